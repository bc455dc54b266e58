/*
 * The test fixture runs a simulated server built from the space.xml fixture on a manual clock and
 * connects one client to it. SetUp installs the clock, registers the server under a new progId and
 * connects; TearDown undoes these steps in reverse order. Helpers add groups with the shared
 * DataRecorder advised, add items, and write or read single items through ItemIO. advance() moves
 * the clock, lets the server run its timers and then delivers the callbacks those timers queued
 * into the recorder.
 */
#pragma once
// A simulated server from tests/data/space.xml on a manual clock, with a client group
// whose data sink records every call.

#include "platform/classlib/Clock.h"
#include "platform/opcda/SimulatedServer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace opcda::test {

inline QString fixture(const char *name)
{
    // ULV_TEST_DATA must expand to a string literal, since it is pasted onto "/" at compile time.
    return QStringLiteral(ULV_TEST_DATA "/") + QString::fromLatin1(name);
}

// Each callback is appended to calls in arrival order with the kind "data", "read" or "write"; the
// two result codes are ignored, and cancels are not recorded.
struct DataRecorder : DataCallback {
    struct Call {
        QString kind;
        quint32 transactionId;
        quint32 groupHandle;
        QList<ItemState> items;
    };
    QList<Call> calls;
    HResult onDataChange(quint32 tid, quint32 g, HResult, HResult, const QList<ItemState> &items) override
    {
        calls.append({QStringLiteral("data"), tid, g, items});
        return S_OK;
    }
    HResult onReadComplete(quint32 tid, quint32 g, HResult, HResult, const QList<ItemState> &items) override
    {
        calls.append({QStringLiteral("read"), tid, g, items});
        return S_OK;
    }
    HResult onWriteComplete(quint32 tid, quint32 g, HResult, const QList<ItemState> &items) override
    {
        calls.append({QStringLiteral("write"), tid, g, items});
        return S_OK;
    }
    HResult onCancelComplete(quint32, quint32) override { return S_OK; }
    // Values of the last data change by client handle.
    const ItemState *last(quint32 clientHandle) const
    {
        // Scans from the newest call back over every kind of call and returns the first item with
        // a matching handle, or null. The pointer refers into calls, so read it before more
        // callbacks are recorded.
        for (qsizetype i = calls.size() - 1; i >= 0; --i)
            for (const ItemState &s : calls[i].items)
                if (s.clientHandle == clientHandle)
                    return &s;
        return nullptr;
    }
};

struct ShutdownRecorder : ShutdownSink {
    QStringList reasons;
    HResult shutdownRequest(const QString &reason) override
    {
        reasons.append(reason);
        return S_OK;
    }
};

class SimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        classlib::services().set<classlib::Clock>(&clock);
        SimulatorOptions o;
        // s_counter is shared by all tests and never reset, so each test registers a distinct
        // progId (Test.Sim.1, Test.Sim.2, ...) and never collides with an earlier registration.
        o.progId = QStringLiteral("Test.Sim.%1").arg(++s_counter);
        o.addressSpaceFile = fixture("space.xml");
        device = registerSimulatedServer(o);
        server = connect();
    }
    void TearDown() override
    {
        // The connection is released before the class is unregistered, and pending events are
        // delivered before the clock is removed.
        server.reset();
        ServerRegistry::instance().unregisterClass(device->options().progId);
        processEvents();
        classlib::services().set<classlib::Clock>(nullptr);
    }

    std::shared_ptr<Server> connect()
    {
        HResult r = E_FAIL;
        // Creation reports its result through r. A failure is recorded by EXPECT_EQ, and the test
        // goes on with a null server.
        auto unk = ServerRegistry::instance().createByProgId(device->options().progId, QString(), r);
        EXPECT_EQ(r, S_OK) << hresultName(r).toStdString();
        return unk ? unk->query<Server>() : nullptr;
    }

    // A group with the recorder advised; active as asked.
    std::shared_ptr<ItemMgt> addGroup(bool active = true, quint32 rate = 500, std::shared_ptr<Server> on = nullptr)
    {
        // Every group gets the client handle 77 and a name G1, G2, ... that counts per test;
        // callbacks from all groups land in the one recorder and are told apart by groupHandle.
        AddGroupRequest req;
        req.name = QStringLiteral("G%1").arg(++groupCounter);
        req.active = active;
        req.requestedUpdateRate = rate;
        req.clientGroupHandle = 77;
        quint32 handle = 0, revised = 0;
        std::shared_ptr<ItemMgt> g;
        EXPECT_EQ((on ? on : server)->addGroup(req, handle, revised, g), S_OK);
        auto cpc = g->query<ConnectionPointContainer>();
        std::shared_ptr<ConnectionPoint> point;
        EXPECT_EQ(cpc->findConnectionPoint(InterfaceId::DataCallback, point), S_OK);
        quint32 cookie = 0;
        EXPECT_EQ(point->advise(sink, cookie), S_OK);
        return g;
    }

    QList<quint32> addItems(const std::shared_ptr<ItemMgt> &g, const QStringList &ids,
                            quint16 type = classlib::VT_EMPTY, QList<HResult> *errorsOut = nullptr)
    {
        QList<ItemDef> defs;
        quint32 client = 1;
        for (const QString &id : ids) {
            ItemDef d;
            d.itemId = id;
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
        for (const ItemResult &r : results)
            handles.append(r.serverHandle);
        return handles;
    }

    void processEvents()
    {
        // The second pass picks up events that were posted while the first pass ran.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // Moves the clock, runs the server's timers and delivers what they queued.
    void advance(qint64 ms)
    {
        clock.advance(ms);
        device->tick();
        processEvents();
    }

    HResult writeText(const QString &itemId, const QString &text, std::shared_ptr<Server> on = nullptr)
    {
        auto io = (on ? on : server)->query<ItemIO>();
        ItemVqt v;
        v.value = classlib::Variant::fromString(text);
        QList<HResult> errors;
        const HResult r = io->writeVqt({itemId}, {v}, errors);
        // When the write as a whole fails, the first item's error is returned instead; if there is
        // no per-item error, the overall code is returned.
        return r == S_OK ? S_OK : errors.value(0, r);
    }

    ItemValue read(const QString &itemId)
    {
        QList<ItemValue> values;
        QList<HResult> errors;
        server->query<ItemIO>()->read({itemId}, {0}, values, errors);
        // QList::value gives a default ItemValue when the server returned no values.
        return values.value(0);
    }

    classlib::ManualClock clock;
    std::shared_ptr<SimDevice> device;
    std::shared_ptr<Server> server;
    // The recorder is created with the fixture, so it exists before addGroup advises it.
    std::shared_ptr<DataRecorder> sink = std::make_shared<DataRecorder>();
    int groupCounter = 0;
    static inline int s_counter = 0;
};

} // namespace opcda::test
