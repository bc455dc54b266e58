/*
 * Shared scaffolding for the bridge tests: it launches the bridge server as a child process,
 * builds client settings, and provides callback sinks that record what they receive. It also has
 * helpers that add a group and its items to a server. Daemon::start must succeed before port()
 * means anything, and the machine settings written by writeMachineSettings are where the client
 * reads its token and port. The sinks append every callback in arrival order, and tests inspect
 * them once events have been pumped with waitUntil.
 */
#pragma once
// What the bridge tests share: the bridge server as a separate process, sinks that record
// what they hear, and the machine settings the client reads its token from.

#include "platform/bridge/transport/BridgeClient.h"
#include "platform/bridge/transport/BridgeProtocol.h"
#include "platform/bridge/transport/BridgeSettings.h"
#include "platform/classlib/SettingsStore.h"
#include "platform/opcda/OpcInterfaces.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace bridgetest {

using namespace opcda;

inline const QString kToken = QStringLiteral("s3cret-token-for-tests");
inline const QString kProgId = QStringLiteral("Test.Bridge.1");

inline QString fixture(const char *name)
{
    // ULV_TEST_DATA is a string literal joined at compile time with the slash, so
    // fixture("space.xml") yields that directory followed by "/space.xml".
    return QStringLiteral(ULV_TEST_DATA "/") + QString::fromLatin1(name);
}

// Pumps events until pred holds; the deadline only guards against a hang.
inline bool waitUntil(const std::function<bool()> &pred, int guardMs = 10000)
{
    // The guard's timeout is itself an event, so the blocking processEvents below wakes up by the
    // deadline even when nothing else happens.
    bool expired = false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { expired = true; });
    guard.start(guardMs);
    while (!pred() && !expired)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The predicate is tested once more after the loop, so a condition that became true just as
    // the guard fired still counts as success.
    return pred();
}

// A failed write aborts the calling test through ASSERT_TRUE, which returns from this void
// function early.
inline void writeMachineSettings(const QString &token, quint16 port)
{
    auto store = classlib::SettingsStore::machine(true);
    const QString key = QString::fromLatin1(opcbridge::kSettingsKey);
    ASSERT_TRUE(store.writeString(key, QStringLiteral("Token"), token));
    ASSERT_TRUE(store.writeInt(key, QStringLiteral("Port"), port));
}

// opcbridged with a manual clock and the simulated server kProgId on tests/data/space.xml.
class Daemon {
public:
    ~Daemon() { kill(); }

    // port 0: a free one, read back from the program's first line.
    bool start(quint16 port = 0, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        // Both buffers are cleared so a restart, such as after kill(), is matched only against the
        // new process's output.
        m_out.clear();
        m_err.clear();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(env);
        // Standard error is gathered only when the event loop runs, so tests read it through
        // waitUntil rather than straight away.
        QObject::connect(m_process.get(), &QProcess::readyReadStandardError,
                         [this] { m_err += QString::fromUtf8(m_process->readAllStandardError()); });
        m_process->start(QStringLiteral(ULV_BRIDGE_DAEMON),
                         {QStringLiteral("--port"), QString::number(port), QStringLiteral("--test-clock"),
                          QStringLiteral("--simulate"), kProgId + QLatin1Char('=') + fixture("space.xml")});
        if (!m_process->waitForStarted(10000))
            return false;
        static const QRegularExpression re(QStringLiteral("listening on \\S+ port (\\d+)"));
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            // A process that exits before announcing its port fails at once instead of waiting out
            // the deadline.
            if (m_process->state() != QProcess::Running)
                return false;
            m_process->waitForReadyRead(200);
            m_out += QString::fromUtf8(m_process->readAllStandardOutput());
            const auto match = re.match(m_out);
            if (match.hasMatch()) {
                m_port = quint16(match.captured(1).toUInt());
                return true;
            }
        }
        return false;
    }

    void kill()
    {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(10000);
        }
        // Whatever is left on standard error is drained before the process is destroyed, so
        // standardError() still shows the final lines after a kill. The port and standard output
        // are kept.
        m_err += QString::fromUtf8(m_process->readAllStandardError());
        m_process.reset();
    }

    // The process itself, for tests that stop or watch it.
    QProcess *process() { return m_process.get(); }
    quint16 port() const { return m_port; }
    QString standardError() const { return m_err; }
    QString standardOutput() const { return m_out; }

private:
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_out;
    QString m_err;
};

inline opcbridge::BridgeSettings clientSettings(const QString &token = kToken)
{
    // Only the token is set; every other field keeps its default, and tests override fields such
    // as tls or callTimeoutMs themselves.
    opcbridge::BridgeSettings s;
    s.token = token;
    return s;
}

struct DataRecorder : DataCallback {
    struct Call {
        QString kind;
        quint32 transactionId;
        quint32 groupHandle;
        QList<ItemState> items;
    };
    QList<Call> calls;
    // Set by tests around their own calls: a sink entered then would be a re-entry.
    static inline bool s_clientCallRunning = false;
    bool reentered = false;

    void record(const char *kind, quint32 tid, quint32 g, const QList<ItemState> &items)
    {
        // Once a re-entry is seen it stays recorded, even if later callbacks arrive outside a
        // client call.
        reentered = reentered || s_clientCallRunning;
        calls.append({QString::fromLatin1(kind), tid, g, items});
    }
    HResult onDataChange(quint32 tid, quint32 g, HResult, HResult, const QList<ItemState> &items) override
    {
        record("data", tid, g, items);
        return S_OK;
    }
    HResult onReadComplete(quint32 tid, quint32 g, HResult, HResult, const QList<ItemState> &items) override
    {
        record("read", tid, g, items);
        return S_OK;
    }
    HResult onWriteComplete(quint32 tid, quint32 g, HResult, const QList<ItemState> &items) override
    {
        record("write", tid, g, items);
        return S_OK;
    }
    HResult onCancelComplete(quint32 tid, quint32 g) override
    {
        record("cancel", tid, g, {});
        return S_OK;
    }
    // Value of the last report for a client handle.
    const ItemState *last(quint32 clientHandle) const
    {
        // The search runs from the newest call backwards. The returned pointer points into calls,
        // so it must not be kept across a clear or an append.
        for (qsizetype i = calls.size() - 1; i >= 0; --i)
            for (const ItemState &s : calls[i].items)
                if (s.clientHandle == clientHandle)
                    return &s;
        return nullptr;
    }
};

struct ShutdownRecorder : ShutdownSink {
    QStringList reasons;
    std::function<void()> onShutdown;
    HResult shutdownRequest(const QString &reason) override
    {
        // The reason is recorded before the callback runs, so a callback that drops the connection
        // still leaves it counted.
        reasons.append(reason);
        if (onShutdown)
            onShutdown();
        return S_OK;
    }
};

// A group with the recorder advised; the client group handle is 77.
inline std::shared_ptr<ItemMgt> addGroup(const std::shared_ptr<Server> &server,
                                         const std::shared_ptr<DataCallback> &sink, bool active, quint32 rate = 100,
                                         quint32 *serverHandle = nullptr)
{
    AddGroupRequest req;
    req.name = QStringLiteral("DefaultOpcGroup");
    req.active = active;
    req.requestedUpdateRate = rate;
    req.clientGroupHandle = 77;
    quint32 handle = 0, revised = 0;
    std::shared_ptr<ItemMgt> g;
    // EXPECT is used rather than ASSERT, so a failure is reported while the helper goes on to
    // return nullptr.
    EXPECT_EQ(server->addGroup(req, handle, revised, g), S_OK);
    if (!g)
        return nullptr;
    if (serverHandle)
        *serverHandle = handle;
    std::shared_ptr<ConnectionPoint> point;
    EXPECT_EQ(g->query<ConnectionPointContainer>()->findConnectionPoint(InterfaceId::DataCallback, point), S_OK);
    quint32 cookie = 0;
    if (point) {
        // The cookie is discarded, so the sink stays advised for as long as the group lives.
        EXPECT_EQ(point->advise(sink, cookie), S_OK);
    }
    return g;
}

// Client handles are 1..n in the order of ids.
inline QList<quint32> addItems(const std::shared_ptr<ItemMgt> &g, const QStringList &ids,
                               QList<HResult> *errorsOut = nullptr, quint16 type = classlib::VT_EMPTY)
{
    QList<ItemDef> defs;
    quint32 client = 1;
    for (const QString &id : ids) {
        ItemDef d;
        d.itemId = id;
        // The first id gets client handle 1, which is what DataRecorder::last(1) looks up.
        d.clientHandle = client++;
        d.requestedDataType = type;
        defs.append(d);
    }
    QList<ItemResult> results;
    QList<HResult> errors;
    g->addItems(defs, results, errors);
    if (errorsOut)
        *errorsOut = errors;
    QList<quint32> handles;
    // The server handles come back in the order of the results, one for each returned entry.
    for (const ItemResult &r : results)
        handles.append(r.serverHandle);
    return handles;
}

inline HResult activate(const std::shared_ptr<ItemMgt> &g, bool active = true)
{
    GroupStateChange change;
    // Only the active flag is sent in the change; the revised rate is discarded.
    change.active = active;
    quint32 revised = 0;
    return g->query<GroupStateMgt>()->setState(change, revised);
}

} // namespace bridgetest
