#pragma once
// The users object on a simulated server with the users of data/users-space.xml (admin
// "admin", oper 'pa ss,"q"', guest with an empty password, chief "chief", a free fifth
// slot), a manual clock, and a second client for what other workstations do.

#include "OpcCoreFixture.h"

#include "opccore/client/zovOpcAdmin.h"
#include "opccore/client/zovOpcAlias.h"
#include "opccore/model/zovOpcCommaText.h"
#include "opccore/model/zovOpcQuality.h"
#include "opccore/ui/zovOpcUserDialogs.h"
#include "platform/testing/TestEnv.h"

#include <QDialog>
#include <QHash>

#include <deque>
#include <functional>
#include <memory>

namespace userstest {

// Logs every command as "item <- comma text". A forced answer, keyed by that line or by the
// command word alone, replaces the server's answer (and nothing is written then).
class RecordingAdmin : public TzovOpcAdmin {
public:
    using TzovOpcAdmin::TzovOpcAdmin;
    QStringList sent;
    QHash<QString, opcda::HResult> forced;

protected:
    opcda::HResult sendCommand(TzovOpcItemTag *aItem, const QStringList &aFields) override
    {
        const QString line =
            (aItem ? aItem->OpcName() : QStringLiteral("(none)")) + QStringLiteral(" <- ") + zovCommaText(aFields);
        sent << line;
        if (forced.contains(line))
            return forced.value(line);
        if (!aFields.isEmpty() && forced.contains(aFields.first()))
            return forced.value(aFields.first());
        return TzovOpcAdmin::sendCommand(aItem, aFields);
    }
};

// An owner with an alias list, started or not.
struct TestOwner : TzovOpcAdminOwner {
    bool started = true;
    TzovOpcListAliases *aliases = nullptr;
    bool IsStarted() const override { return started; }
    TzovOpcListAliases *ListAliases() const override { return aliases; }
};

// Shows the users object's dialogs without a modal loop: each opening runs the next
// scripted step on the shown dialog; a dialog the step leaves open is cancelled.
struct ModalScript {
    std::deque<std::function<void(QDialog *)>> steps;
    QStringList opened;

    int run(QDialog *aDialog)
    {
        opened << aDialog->windowTitle();
        aDialog->setResult(0);
        aDialog->show();
        if (!steps.empty()) {
            auto step = std::move(steps.front());
            steps.pop_front();
            step(aDialog);
        }
        if (aDialog->isVisible())
            aDialog->reject();
        return aDialog->result();
    }
};

class UsersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::recorder().clear();
        classlib::services().set<classlib::Clock>(&clock);
        previousHost = classlib::services().get<TzovOpcCoreHost>();
        classlib::services().set<TzovOpcCoreHost>(&host);
        opcda::SimulatorOptions o;
        o.progId = QStringLiteral("Test.Users.%1").arg(++s_counter);
        o.addressSpaceFile = opccoretest::fixture("users-space.xml");
        device = opcda::registerSimulatedServer(o);
        alias = makeAlias(QStringLiteral("sim"));
        ASSERT_TRUE(alias->Connect());
        host.users = alias.get();
        admin = std::make_unique<RecordingAdmin>();
        admin->setOpcAlias(alias.get());
        settle();
        classlib::services().setHooks(TzovOpcModalHooks{[this](QDialog *d) { return modal.run(d); }});
    }
    void TearDown() override
    {
        classlib::services().setHooks(TzovOpcModalHooks{});
        admin.reset();
        other.reset();
        alias.reset();
        pump();
        opcda::ServerRegistry::instance().unregisterClass(device->options().progId);
        classlib::services().set<TzovOpcCoreHost>(previousHost);
        classlib::services().set<classlib::Clock>(nullptr);
    }

    std::unique_ptr<TzovOpcAlias> makeAlias(const QString &aName)
    {
        return std::make_unique<TzovOpcAlias>(aName, device->options().progId, QString(), QLatin1Char('\\'), true,
                                              false, 2000, 1000, true, false, 2700);
    }
    void pump()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::processEvents();
    }
    // Lets connect passes run and the server report what changed.
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            pump();
            clock.advance(600);
            device->tick();
            pump();
        }
    }

    // A second workstation on the same server, logged on as aUser.
    void otherLogsOn(const QString &aUser, const QString &aPwd)
    {
        other = makeAlias(QStringLiteral("other"));
        ASSERT_TRUE(other->Connect());
        ASSERT_EQ(other->WriteToTag(
                      QStringLiteral("Users"),
                      classlib::Variant::fromString(zovCommaText({QStringLiteral("logon"), aUser, aPwd, QString()})),
                      false, 0),
                  opcda::S_OK);
    }
    opcda::HResult otherWrites(const QString &aItem, const QStringList &aFields)
    {
        return other->WriteToTag(aItem, classlib::Variant::fromString(zovCommaText(aFields)), false, 0);
    }

    TzovOpcUser *user(const QString &aName) const { return admin->UserByName(aName); }
    void logOn(const QString &aName, const QString &aPwd)
    {
        TzovOpcUser *u = user(aName);
        ASSERT_NE(u, nullptr) << aName.toStdString();
        u->Logon(aPwd);
        settle();
        admin->sent.clear();
    }
    // The names in the server's slots, "-" for a free one.
    QStringList slotNames() const
    {
        QStringList names;
        for (int i = 1; i <= 5; ++i) {
            opcda::ItemValue v;
            device->readValue(QStringLiteral("Users\\List\\%1\\UserName").arg(i), v);
            names << (QualityIsGood(v.quality) ? v.value.string() : QStringLiteral("-"));
        }
        return names;
    }
    QStringList messages() const { return testenv::recorder().messageTexts(); }

    classlib::ManualClock clock;
    opccoretest::TestHost host;
    TzovOpcCoreHost *previousHost = nullptr;
    std::shared_ptr<opcda::SimDevice> device;
    std::unique_ptr<TzovOpcAlias> alias;
    std::unique_ptr<TzovOpcAlias> other;
    std::unique_ptr<RecordingAdmin> admin;
    ModalScript modal;
    static inline int s_counter = 0;
};

// Catches the one exception type and gives its text; empty when nothing was raised.
template <typename Fn> QString raised(Fn &&aFn)
{
    try {
        aFn();
    } catch (const classlib::Exception &e) {
        return e.message();
    }
    return QString();
}

} // namespace userstest
