#pragma once
// The QApplication of every program of the system: no exception crosses Qt's event loop,
// and the widget dialogs are the program's UI unless a service is registered.

#include "classlib_export.h"
#include "platform/classlib/ApplicationFace.h"
#include "platform/classlib/WidgetUiServices.h"

#include <QApplication>

namespace classlib {

class CLASSLIB_EXPORT Application : public QApplication, public ApplicationFace {
    Q_OBJECT
public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;

    // The program's title, which its own message boxes are captioned with. It is not Qt's
    // display name: Qt would append that to the caption of every window.
    QString title() const override { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

    UiServices &dialogs() override { return m_dialogs; }

private:
    QString m_title;
    WidgetUiServices m_dialogs;
};

} // namespace classlib
