/*
 * Shell helpers: a scoped wait cursor, regex anchoring of names, reading the default alias's type
 * tag, connect/disconnect callback registries, trace output and an MD5 digest of text. The
 * registries are two lists kept in a dispatcher object that lives in the services container.
 * HookServerConnectEvents points the default alias's connect events at DispatchServerNotify. That
 * function runs whichever list matches the alias's current connection state. Entries tied to a
 * context object drop out once that object is destroyed, and entries without a context never
 * expire on their own.
 */
#include "ShellHelpers.h"

#include "platform/classlib/Encoding.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/VariantText.h"

#include <QCryptographicHash>
#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QList>

// ---- busy cursor ----

CSlowOperationAnimator::CSlowOperationAnimator()
{
    // The wait cursor exists only where there is a GUI application to show it.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Override cursors stack, so m_active records that one was pushed and the destructor pops
        // exactly that one.
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_active = true;
    }
}

CSlowOperationAnimator::~CSlowOperationAnimator()
{
    // Restores only when the constructor pushed and a GUI application still exists.
    if (m_active && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

// ---- names ----

QString EscapeRegexName(const QString &name)
{
    // Every listed character gets a backslash, including ones such as '-' or '/' that would match
    // literally anyway.
    static const QString special = QStringLiteral("(){}[]\\*?.~|$^+!#%@&<>=-/,:;`");
    QString escaped;
    escaped.reserve(name.size() * 2);
    for (const QChar c : name) {
        if (special.contains(c))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    // Example: "a.b" becomes "^a\.b.*$", which matches any name starting with "a.b".
    return QLatin1Char('^') + escaped + QStringLiteral(".*$");
}

// ---- default alias ----

DefaultAliasPort *defaultAliasPort()
{
    // Null when no port is registered, so every caller below checks it.
    return classlib::services().get<DefaultAliasPort>();
}

int ReadServerTypeTag()
{
    DefaultAliasPort *port = defaultAliasPort();
    // Returns 0 when there is no port or no default alias, and again when the tag read reports a
    // negative result.
    if (!port || !port->defaultAlias())
        return 0;
    classlib::Variant value;
    if (port->readFromTag(QStringLiteral("Тип"), value) < 0)
        return 0;
    classlib::Variant converted;
    QString error;
    // A value that cannot become an integer throws instead of yielding 0.
    if (!classlib::changeType(value, classlib::VT_I4, converted, classlib::formatSettings(), &error))
        throw classlib::Exception(error);
    return int(converted.toInt64());
}

bool IsServerTypeOne()
{
    return ReadServerTypeTag() == 1;
}

// ---- server notify registry ----

namespace {

struct Registration {
    QPointer<QObject> context;
    bool hasContext = false;
    TServerNotify callback;

    // With no context the entry is always alive. With one, it dies when the QPointer goes null on
    // the object's destruction.
    bool alive() const { return !hasContext || context; }
};

// The object the default alias's events are set to: a child of the services object,
// registered with it, so it goes with it.
class ServerNotifyDispatcher : public QObject {
public:
    using QObject::QObject;
    QList<Registration> connectList;
    QList<Registration> disconnectList;
};

ServerNotifyDispatcher *dispatcher()
{
    classlib::Services &s = classlib::services();
    ServerNotifyDispatcher *d = s.get<ServerNotifyDispatcher>();
    if (!d) {
        // Parented to the services object and stored under its own type, so later calls find this
        // same instance.
        d = new ServerNotifyDispatcher(&s);
        s.set<ServerNotifyDispatcher>(d);
    }
    return d;
}

void dropDead(QList<Registration> &list)
{
    list.removeIf([](const Registration &r) { return !r.alive(); });
}

void runList(QList<Registration> &list, TzovOpcServer *alias)
{
    dropDead(list);
    // A callback may register others while the list runs; they wait for the next event.
    const QList<Registration> snapshot = list;
    for (const Registration &r : snapshot) {
        if (!r.alive()) // destroyed by an earlier callback of this run
            continue;
        classlib::guarded([&] { r.callback(alias); });
    }
}

Registration makeRegistration(QObject *context, const TServerNotify &callback)
{
    Registration r;
    r.context = context;
    r.hasContext = context != nullptr;
    r.callback = callback;
    return r;
}

void registerIn(bool connectList, QObject *context, const TServerNotify &callback, bool callNow)
{
    // Re-hooks on every registration, so an alias that appeared since the last call gets its
    // events. A null callback still triggers the hook but is not stored.
    HookServerConnectEvents();
    if (!callback)
        return;
    ServerNotifyDispatcher *d = dispatcher();
    QList<Registration> &list = connectList ? d->connectList : d->disconnectList;
    // Pruning on each registration keeps destroyed contexts from piling up in the list.
    dropDead(list);
    list.append(makeRegistration(context, callback));
    if (!callNow)
        return;
    DefaultAliasPort *port = defaultAliasPort();
    TzovOpcServer *alias = port ? port->defaultAlias() : nullptr;
    // Fires at once only when the alias state matches the list. For example, a connect
    // registration with a connected alias runs now, while a disconnected alias makes it wait for
    // the event.
    if (alias && port->isConnected(alias) == connectList)
        classlib::guarded([&] { callback(alias); });
}

} // namespace

void HookServerConnectEvents()
{
    ServerNotifyDispatcher *d = dispatcher();
    DefaultAliasPort *port = defaultAliasPort();
    TzovOpcServer *alias = port ? port->defaultAlias() : nullptr;
    // The dispatcher is given as the events' context, and the lambda forwards the alias to
    // DispatchServerNotify.
    if (alias)
        port->setConnectEvents(alias, d, [](TzovOpcServer *a) { DispatchServerNotify(a); });
}

void DispatchServerNotify(TzovOpcServer *alias)
{
    if (!alias)
        return;
    DefaultAliasPort *port = defaultAliasPort();
    // A missing port counts as disconnected, so the disconnect list runs.
    const bool connected = port && port->isConnected(alias);
    ServerNotifyDispatcher *d = dispatcher();
    runList(connected ? d->connectList : d->disconnectList, alias);
}

void RegisterConnectNotify(QObject *context, const TServerNotify &callback, bool callNow)
{
    registerIn(true, context, callback, callNow);
}

void RegisterDisconnectNotify(QObject *context, const TServerNotify &callback, bool callNow)
{
    registerIn(false, context, callback, callNow);
}

void RegisterServerNotify(QObject *context, const TServerNotify &callback, bool callNow)
{
    // The same callback goes into both lists, so it runs on each transition. With callNow, at most
    // one immediate call happens, because the state matches only one list.
    HookServerConnectEvents();
    if (!callback)
        return;
    RegisterConnectNotify(context, callback, callNow);
    RegisterDisconnectNotify(context, callback, callNow);
}

int connectNotifyCount()
{
    // Counts only live entries, because pruning runs first.
    dropDead(dispatcher()->connectList);
    return int(dispatcher()->connectList.size());
}

int disconnectNotifyCount()
{
    dropDead(dispatcher()->disconnectList);
    return int(dispatcher()->disconnectList.size());
}

void resetServerNotify()
{
    // A new dispatcher object, so an alias hooked to the old one counts as not hooked.
    delete classlib::services().get<ServerNotifyDispatcher>();
}

// ---- trace ----

void WriteTraceLine(const QString &text)
{
    Q_UNUSED(text); // the sink is never attached to a file
}

void WriteTraceMarker(const QString &text)
{
    // noquote prints the text without added quotes. Whether it appears depends on the lcTrace
    // category being enabled.
    qCDebug(lcTrace).noquote() << text;
}

// ---- MD5 ----

QString Md5HexOfString(const QString &text)
{
    static const char digits[] = "0123456789abcdrf";
    // Empty input gives a null string, not a digest of zero bytes.
    if (text.isEmpty())
        return QString();
    // Lower-cased as 8-bit text, so a character without a code page 1251 form stays '?'.
    const QByteArray bytes =
        classlib::encodeWindows1251(classlib::decodeWindows1251(classlib::encodeWindows1251(text)).toLower());
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    QString result;
    result.reserve(32);
    for (const char byte : digest) {
        const auto b = static_cast<unsigned char>(byte);
        // Each digest byte becomes two characters from digits, high nibble first, so the 16 MD5
        // bytes give 32 characters.
        result += QLatin1Char(digits[b >> 4]);
        result += QLatin1Char(digits[b & 0x0F]);
    }
    return result;
}
