#pragma once
// Small services shared by the shell, the station model windows and the journals: the busy
// cursor, a regular expression for names, the server type item, callbacks for the default
// alias connecting and disconnecting, the trace sink and the MD5 text of a string.

#include "platform/classlib/Services.h"
#include "platform/classlib/Variant.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class TzovOpcServer;

// Shows the wait cursor while it lives; the previous cursor comes back at its end.
class CSlowOperationAnimator {
public:
    CSlowOperationAnimator();
    ~CSlowOperationAnimator();
    CSlowOperationAnimator(const CSlowOperationAnimator &) = delete;
    CSlowOperationAnimator &operator=(const CSlowOperationAnimator &) = delete;

private:
    bool m_active = false;
};

// "^" + name with a backslash before every regular-expression character + ".*$": matches
// every text that begins with the name.
QString EscapeRegexName(const QString &name);

// What the helpers need of the binding application object's default alias. The OPC core
// installs its implementation; without one there is no default alias.
class DefaultAliasPort : public QObject {
public:
    using Handler = std::function<void(TzovOpcServer *alias)>;

    // The default alias of the moment; nullptr when there is none (no project loaded).
    virtual TzovOpcServer *defaultAlias() const = 0;
    virtual bool isConnected(TzovOpcServer *alias) const = 0;
    // Sets the alias's OnConnected and OnDisconnected events to `handler` of `handlerObject`,
    // replacing what they held. An event that did not hold this handler yet calls it at once
    // when the alias is in the event's state.
    virtual void setConnectEvents(TzovOpcServer *alias, QObject *handlerObject, const Handler &handler) = 0;
    // A synchronous read of one item through the default alias; the result code is negative
    // when the read failed.
    virtual qint32 readFromTag(const QString &opcName, classlib::Variant &value) = 0;
    // One synchronous batch read through the default alias: one value and one result code
    // per name. The overall result is negative when the read failed as a whole.
    virtual qint32 readListTag(const QStringList &opcNames, QList<classlib::Variant> &values, QList<qint32> &results)
    {
        Q_UNUSED(opcNames);
        Q_UNUSED(values);
        Q_UNUSED(results);
        return qint32(0x80004005); // E_FAIL: a port without batch reads
    }
};

// The port registered with the services object (services().set<DefaultAliasPort>(), not
// owned; dropped when it is destroyed), or nullptr.
DefaultAliasPort *defaultAliasPort();

// The item "Тип" of the default alias as an integer; 0 when it cannot be read. A value
// that does not convert to an integer raises classlib::Exception.
int ReadServerTypeTag();
bool IsServerTypeOne();

// A callback run with the alias when the default alias connects or disconnects.
using TServerNotify = std::function<void(TzovOpcServer *alias)>;

// Hooks the default alias's connect and disconnect events to the one dispatcher.
void HookServerConnectEvents();
// Runs the connect list when the alias is connected, else the disconnect list, in
// registration order. Each callback runs guarded: one failing does not stop the rest.
void DispatchServerNotify(TzovOpcServer *alias);

// Appends to the connect (disconnect) list. The registration is dropped when `context` is
// destroyed; a null context lives as long as the services object. An empty callback is not
// added.
// With callNow, the callback also runs at once when the default alias exists and is
// connected (for the disconnect list: is not connected).
void RegisterConnectNotify(QObject *context, const TServerNotify &callback, bool callNow);
void RegisterDisconnectNotify(QObject *context, const TServerNotify &callback, bool callNow);
// Appends to both lists; the callback tells the events apart by the alias's state.
void RegisterServerNotify(QObject *context, const TServerNotify &callback, bool callNow);

// Number of live registrations in each list (for diagnostics and tests).
int connectNotifyCount();
int disconnectNotifyCount();
// Forgets every registration and the hook (the finish of the shared units).
void resetServerNotify();

// The trace sink: it accepts lines and writes them nowhere, so the program keeps no trace
// file. Markers go to the debug output.
void WriteTraceLine(const QString &text);
void WriteTraceMarker(const QString &text);

// MD5 of the lower-cased text as Windows-1251 bytes, written with the digit table
// "0123456789abcdrf" (14 is "r": stored folder names depend on it). Empty text gives "".
QString Md5HexOfString(const QString &text);
