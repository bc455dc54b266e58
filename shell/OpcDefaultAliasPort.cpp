/*
 * Gives the shell helpers read and connect-event access to the default alias that a supplied
 * function names at each call. Every method tolerates a missing alias: reads then fail with a
 * generic failure code, and isConnected answers false.
 */
#include "OpcDefaultAliasPort.h"

#include "opccore/client/zovOpcServer.h"
#include "opccore/client/zovOpcVQTag.h"

namespace {
constexpr qint32 E_FAIL_CODE = qint32(0x80004005);
}

bool OpcDefaultAliasPort::isConnected(TzovOpcServer *alias) const
{
    // A null alias counts as not connected.
    return alias && alias->Connected();
}

void OpcDefaultAliasPort::setConnectEvents(TzovOpcServer *alias, QObject *handlerObject, const Handler &handler)
{
    // The server calls a newly set handler at once when it is in that state; setting the same
    // one again would run every registered callback a second time.
    if (m_hooked.value(alias) == handlerObject)
        return;
    // Recording the handler object per alias is what lets a repeated call be recognised above.
    m_hooked.insert(alias, handlerObject);
    // One handler is set for both connecting and disconnecting.
    alias->setOnConnected(handler);
    alias->setOnDisconnected(handler);
}

qint32 OpcDefaultAliasPort::readFromTag(const QString &opcName, classlib::Variant &value)
{
    TzovOpcServer *alias = defaultAlias();
    if (!alias)
        return E_FAIL_CODE;
    // Quality and timestamp are required by the server call but dropped; only the value and result
    // code reach the caller.
    quint16 quality = 0;
    classlib::TDateTime stamp = 0;
    return alias->ReadFromTag(opcName, value, quality, stamp);
}

qint32 OpcDefaultAliasPort::readListTag(const QStringList &opcNames, QList<classlib::Variant> &values,
                                        QList<qint32> &results)
{
    TzovOpcServer *alias = defaultAlias();
    if (!alias)
        return E_FAIL_CODE;
    TzovOpcListVQTag batch(true);
    for (const QString &name : opcNames)
        batch.Add(new TzovOpcVQTag(name));
    const qint32 result = alias->ReadListTag(batch);
    // Both output lists are rebuilt even when the batch read fails, one entry per tag in batch
    // order.
    values.clear();
    results.clear();
    for (int i = 0; i < batch.Count(); ++i) {
        values.append(batch.Get(i)->Value());
        results.append(batch.Get(i)->Result());
    }
    return result;
}
