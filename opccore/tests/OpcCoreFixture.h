#pragma once
// The simulated server and its alias (SimulatedServerFixture.h) with a host that records
// the lock calls; item tags whose events are written into a shared log.

#include "opccore/tests/SimulatedServerFixture.h"

#include "opccore/client/zovOpcAlias.h"
#include "opccore/client/zovOpcCoreHost.h"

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

class OpcCoreTest : public SimulatedServerTest {
protected:
    void SetUp() override { startServer(&host, QStringLiteral("Test.Core"), fixture("opc-space.xml")); }
    void TearDown() override { stopServer(); }

    void connect()
    {
        ASSERT_TRUE(alias->Connect());
        processEvents();
    }

    TestHost host;
    QStringList log;
};

} // namespace opccoretest
