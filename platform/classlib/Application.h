#pragma once
// The QApplication of every program of the system: no exception crosses Qt's event loop.

#include <QApplication>

namespace classlib {

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace classlib
