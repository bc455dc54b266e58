#pragma once
// The QApplication of every program of the system: no exception crosses Qt's event loop.

#include "platform/classlib/ApplicationTitle.h"

#include <QApplication>

namespace classlib {

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // The program's title, which its own message boxes are captioned with. It is not Qt's
    // display name: Qt would append that to the caption of every window.
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

private:
    QString m_title;
};

} // namespace classlib
