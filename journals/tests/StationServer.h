#pragma once
// The OPC core host and default alias of the journals' tests and benchmarks: a logged-on
// operator, no users alias (unless a test names one), and one alias installed as the default.

#include "opccore/client/zovOpcAlias.h"
#include "opccore/client/zovOpcCoreHost.h"
#include "shell/ShellHelpers.h"

namespace journalstest {

struct StationHost : TzovOpcCoreHost {
    void LockPaintSvgWidgets() override {}
    void UnlockPaintSvgWidgets() override {}
    void LockCheckScreenForms() override {}
    void UnlockCheckScreenForms() override {}
    QString DefaultAliasName() const override { return QStringLiteral("sim"); }
    TzovOpcAlias *usersAlias() const override { return users; }
    bool isUserLogged() const override { return logged; }
    int loggedUserCategory() const override { return 1; }
    void aliasDestroyed(TzovOpcAlias *) override {}

    // A test may make the alias the users' alias and log the operator off.
    TzovOpcAlias *users = nullptr;
    bool logged = true;
};

class StationPort final : public DefaultAliasPort {
public:
    TzovOpcServer *alias = nullptr;
    TzovOpcServer *defaultAlias() const override { return alias; }
    bool isConnected(TzovOpcServer *a) const override { return a && a->Connected(); }
    void setConnectEvents(TzovOpcServer *, QObject *, const Handler &) override {}
    qint32 readFromTag(const QString &name, classlib::Variant &value) override
    {
        if (!alias)
            return qint32(0x80004005);
        quint16 q = 0;
        classlib::TDateTime t = 0;
        return alias->ReadFromTag(name, value, q, t);
    }
};

} // namespace journalstest
