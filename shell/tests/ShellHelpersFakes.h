#pragma once
// A stand-in for the OPC core's default alias: a connection state, the events the
// dispatcher is hooked to, and items to read.

#include "shell/ShellHelpers.h"

#include <QHash>
#include <QPair>
#include <QStringList>

class FakeAliasPort : public DefaultAliasPort {
public:
    // Any distinct address serves: the helpers only pass the alias around.
    static TzovOpcServer *aliasAt(int n)
    {
        static char slots[4];
        return reinterpret_cast<TzovOpcServer *>(&slots[n]);
    }

    TzovOpcServer *alias = nullptr; // the default alias; nullptr: no project loaded
    bool connected = false;
    int hooks = 0;
    QHash<QString, QPair<qint32, classlib::Variant>> items; // name -> (result code, value)
    QStringList reads;

    TzovOpcServer *defaultAlias() const override { return alias; }
    bool isConnected(TzovOpcServer *a) const override { return a && a == alias && connected; }

    // As the alias does it: an event given a handler it did not hold fires at once when
    // the alias is in that event's state; one of the two always is.
    void setConnectEvents(TzovOpcServer *a, QObject *object, const Handler &handler) override
    {
        ++hooks;
        const bool fresh = a != m_hookedAlias || object != m_hookedObject;
        m_hookedAlias = a;
        m_hookedObject = object;
        m_handler = handler;
        if (fresh)
            handler(a);
    }

    qint32 readFromTag(const QString &opcName, classlib::Variant &value) override
    {
        reads << opcName;
        const auto it = items.constFind(opcName);
        if (it == items.cend())
            return qint32(0x80004005); // E_FAIL
        value = it->second;
        return it->first;
    }

    bool hooked() const { return m_handler != nullptr; }
    // The alias's state changes and its event fires for the hooked handler.
    void setConnected(bool state)
    {
        connected = state;
        if (m_handler)
            m_handler(m_hookedAlias);
    }

private:
    TzovOpcServer *m_hookedAlias = nullptr;
    QObject *m_hookedObject = nullptr;
    Handler m_handler;
};
