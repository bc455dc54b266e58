#pragma once
// A simulated server on a manual clock and an alias connected to it; item tags whose events
// are written into a shared log.

#include "opccore/client/zovOpcAlias.h"
#include "opccore/client/zovOpcCoreHost.h"
#include "platform/classlib/Clock.h"
#include "platform/opcda/SimulatedServer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <memory>

namespace opccoretest {

inline QString fixture(const char *name)
{
    return QStringLiteral(ULV_TEST_DATA "/") + QString::fromLatin1(name);
}

// Records the lock calls and answers the users questions as a test sets them.
struct TestHost : TzovOpcCoreHost {
    int paintLocks = 0;
    int scanLocks = 0;
    TzovOpcAlias *users = nullptr;
    bool logged = false;
    int category = 0;
    QString defaultAlias;
    void LockPaintSvgWidgets() override { ++paintLocks; }
    void UnlockPaintSvgWidgets() override { --paintLocks; }
    void LockCheckScreenForms() override { ++scanLocks; }
    void UnlockCheckScreenForms() override { --scanLocks; }
    QString DefaultAliasName() const override { return defaultAlias; }
    TzovOpcAlias *usersAlias() const override { return users; }
    bool isUserLogged() const override { return logged; }
    int loggedUserCategory() const override { return category; }
    void aliasDestroyed(TzovOpcAlias *a) override
    {
        if (a == users)
            users = nullptr;
    }
};

// An item tag that logs "name:event[:value]" lines.
struct Subscriber {
    QStringList *log;
    QString name;
    std::unique_ptr<TzovOpcItemTag> tag;

    Subscriber(QStringList *aLog, QString aName) : log(aLog), name(std::move(aName)), tag(new TzovOpcItemTag) {}

    void subscribe(TzovOpcServer *server, const QString &item, quint16 type = 0, bool cached = true)
    {
        server->AddItemTag(
            tag.get(), item, type, [this](TzovOpcItemTag *) { log->append(name + QStringLiteral(":connected")); },
            [this](TzovOpcItemTag *, bool fromServer) {
                log->append(name + (fromServer ? QStringLiteral(":lost") : QStringLiteral(":refused")));
            },
            [this](TzovOpcItemTag *, const classlib::Variant &v, quint16 q, classlib::TDateTime) {
                log->append(QStringLiteral("%1:data:%2:%3").arg(name, text(v)).arg(q));
            },
            [this](TzovOpcItemTag *) { log->append(name + QStringLiteral(":destroy")); }, cached);
    }

    static QString text(const classlib::Variant &v)
    {
        if (v.isEmpty())
            return QStringLiteral("empty");
        if (v.isString())
            return v.string();
        if (v.isFloat())
            return QString::number(v.toDouble());
        return QString::number(v.toInt64());
    }
};

class OpcCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        classlib::services().set<classlib::Clock>(&clock);
        previousHost = classlib::services().get<TzovOpcCoreHost>();
        classlib::services().set<TzovOpcCoreHost>(&host);
        opcda::SimulatorOptions o;
        o.progId = QStringLiteral("Test.Core.%1").arg(++s_counter);
        o.addressSpaceFile = fixture("opc-space.xml");
        device = opcda::registerSimulatedServer(o);
        alias = std::make_unique<TzovOpcAlias>(QStringLiteral("sim"), o.progId, QString(), QLatin1Char('\\'), true,
                                               false, 2000, 1000, true, false, 2700);
    }
    void TearDown() override
    {
        // The alias calls its disconnect handler once more as it goes; a test's handler
        // captures the test's locals, which are gone by now.
        if (alias) {
            alias->setOnConnected({});
            alias->setOnDisconnected({});
        }
        alias.reset();
        processEvents();
        opcda::ServerRegistry::instance().unregisterClass(device->options().progId);
        classlib::services().set<TzovOpcCoreHost>(previousHost);
        classlib::services().set<classlib::Clock>(nullptr);
    }

    void processEvents()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Moves the clock, runs the server and the alias's timer, and delivers what they queued.
    void advance(qint64 ms)
    {
        clock.advance(ms);
        device->tick();
        processEvents();
        alias->ListTimer()->CheckAllExecute();
        processEvents();
    }
    void connect()
    {
        ASSERT_TRUE(alias->Connect());
        processEvents();
    }

    classlib::ManualClock clock;
    TestHost host;
    TzovOpcCoreHost *previousHost = nullptr;
    std::shared_ptr<opcda::SimDevice> device;
    std::unique_ptr<TzovOpcAlias> alias;
    QStringList log;
    static inline int s_counter = 0;
};

} // namespace opccoretest
