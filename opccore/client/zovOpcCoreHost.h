#pragma once
// What the OPC client (servers, aliases, groups, tags) needs of the binding application
// object, gathered in one interface so that the client works before and without it. The
// application object implements it and registers itself with the services object; until then a
// default host answers: no painting or scan to lock, not being destroyed, no default alias
// name, no users object, and the process-wide bridge loader.

#include "kelmond_export.h"
#include <QString>

class TzovOpcAlias;
class TzovQuessel;
namespace classlib {
class Variant;
}

class KELMOND_EXPORT TzovOpcCoreHost {
public:
    virtual ~TzovOpcCoreHost() = default;

    // A group locks SVG painting and the screen-form scan from the moment it posts itself a
    // connect pass until the pass has run; the calls come in pairs.
    virtual void LockPaintSvgWidgets() {}
    virtual void UnlockPaintSvgWidgets() {}
    virtual void LockCheckScreenForms() {}
    virtual void UnlockCheckScreenForms() {}

    // True while the application object is being destroyed: a disconnection then tells
    // subscribers nothing.
    virtual bool isDestroying() const { return false; }

    // The name an empty alias name stands for.
    virtual QString DefaultAliasName() const { return QString(); }

    // The loader of the bridge library; the default is one process-wide loader, made on
    // first use.
    virtual TzovQuessel *bridgeClient();

    // The users object: its alias (none without users), its branch path without alias part
    // ("Users" by default), whether someone is logged on and that user's category id.
    virtual TzovOpcAlias *usersAlias() const { return nullptr; }
    virtual QString usersBranch() const { return QStringLiteral("Users"); }
    virtual bool isUserLogged() const { return false; }
    virtual int loggedUserCategory() const { return 0; }
    // An alias is being destroyed: the users object lets go of it when it is its alias.
    virtual void aliasDestroyed(TzovOpcAlias *aAlias) { Q_UNUSED(aAlias); }
    // An alias connected, disconnected or failed a try (TzovOpcAlias::ConnectionProblem
    // says why), or a group's connect pass has subscribed what was pending: what the
    // operator is told of the servers may have changed.
    virtual void connectionChanged(TzovOpcAlias *aAlias) { Q_UNUSED(aAlias); }
    virtual void itemsSubscribed() {}
    // Every write of an alias asks first: true refuses it (a safety poster forbids it), and
    // the host has told the operator.
    virtual bool refuseWrite(const QString &aItemId, const classlib::Variant &aValue)
    {
        Q_UNUSED(aItemId);
        Q_UNUSED(aValue);
        return false;
    }
};

// The host registered with the services object (services().set<TzovOpcCoreHost>()), or
// the default one; never null.
KELMOND_EXPORT TzovOpcCoreHost *opcCoreHost();
