#pragma once
// Stand-ins for what the project windows and the control form need of the host, the users
// object and the default alias.

#include "shell/ControlPanel.h"
#include "shell/ProjectWindow.h"
#include "shell/ShellHelpers.h"

#include "opccore/client/zovOpcServer.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QStringList>

class FakeHost : public WorkModeHost {
public:
    QList<QPointer<TFormSvg>> windows;
    int exits = 0;
    QList<TFormSvg *> loadedWindows() const override
    {
        QList<TFormSvg *> out;
        for (const auto &w : windows)
            if (w)
                out << w.data();
        return out;
    }
    void exitApplication() override { ++exits; }
};

class FakeUsers : public WorkstationUsers {
public:
    bool logged = false;
    QString name, category;
    int categoryId = 0;
    int logonDialogs = 0;
    // What the logon dialog does when it is shown: log this user on, or nothing (cancelled).
    bool logonSucceeds = false;

    bool Logged() const override { return logged; }
    QString UserName() const override { return name; }
    QString CtgCaption() const override { return category; }
    int CtgID() const override { return categoryId; }
    void LogonDlg() override
    {
        ++logonDialogs;
        if (logonSucceeds)
            logged = true;
    }
};

// The printer of the control panel, recording what it is given.
class RecordingPrinter : public WindowPrinter {
public:
    QList<QImage> images;
    QStringList titles;
    void print(const QImage &image, const QString &title) override
    {
        images << image;
        titles << title;
    }
};

// The default alias with its writes recorded.
class RecordingAlias : public TzovOpcServer {
public:
    struct Write {
        QString name;
        QString value;
        bool qualitySpecified;
        quint16 quality;
    };
    QList<Write> writes;
    opcda::HResult WriteToTag(const QString &aFullOpcName, const classlib::Variant &aValue, bool aQualitySpecified,
                              quint16 aQuality) override;
};

class AliasPort : public DefaultAliasPort {
public:
    TzovOpcServer *alias = nullptr;
    TzovOpcServer *defaultAlias() const override { return alias; }
    bool isConnected(TzovOpcServer *a) const override { return a != nullptr; }
    void setConnectEvents(TzovOpcServer *, QObject *, const Handler &) override {}
    qint32 readFromTag(const QString &, classlib::Variant &) override { return -1; }
};
