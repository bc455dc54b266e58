#include "platform/classlib/Services.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/UiServices.h"
#include "platform/testing/TestEnv.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace classlib;

namespace {

struct Port {
    virtual ~Port() = default;
    int id = 0;
};
struct PortObject : QObject {
    int id = 7;
};
struct FirstRole {};
struct SecondRole {};
struct Hooks {
    std::function<int()> answer;
    int value = 3;
};

} // namespace

TEST(Services, RegistersAndFindsByInterfaceAndRole)
{
    Services s;
    Port a, b;
    EXPECT_EQ(s.get<Port>(), nullptr);
    s.set<Port>(&a);
    s.set<Port, FirstRole>(&b);
    EXPECT_EQ(s.get<Port>(), &a);
    EXPECT_EQ((s.get<Port, FirstRole>()), &b);
    EXPECT_EQ((s.get<Port, SecondRole>()), nullptr);
    s.set<Port>(nullptr);
    EXPECT_EQ(s.get<Port>(), nullptr);

    // A registered QObject drops out when destroyed.
    auto object = std::make_unique<PortObject>();
    s.set<PortObject>(object.get());
    EXPECT_EQ(s.get<PortObject>(), object.get());
    object.reset();
    EXPECT_EQ(s.get<PortObject>(), nullptr);

    // Hooks are copied in; a default-made value answers while none is set.
    EXPECT_FALSE(s.hooks<Hooks>().answer);
    EXPECT_EQ(s.hooks<Hooks>().value, 3);
    s.setHooks(Hooks{[] { return 42; }, 5});
    EXPECT_EQ(s.hooks<Hooks>().answer(), 42);
    EXPECT_EQ(s.hooks<Hooks>().value, 5);
}

// An interface a QObject implements, or hooks that call into it, are registered with the
// QObject as owner: every such entry drops out when the owner goes, whatever it was.
TEST(Services, EntriesRegisteredWithTheirOwnerGoWithIt)
{
    Services s;
    Port port;
    auto owner = std::make_unique<QObject>();
    s.set<Port>(&port, owner.get());
    s.set<Port, FirstRole>(&port, owner.get());
    s.setHooks(Hooks{[] { return 42; }, 5}, owner.get());
    EXPECT_EQ(s.get<Port>(), &port);
    EXPECT_EQ((s.get<Port, FirstRole>()), &port);
    EXPECT_EQ(s.hooks<Hooks>().value, 5);
    owner.reset();
    EXPECT_EQ(s.get<Port>(), nullptr);
    EXPECT_EQ((s.get<Port, FirstRole>()), nullptr);
    EXPECT_FALSE(s.hooks<Hooks>().answer);
    EXPECT_EQ(s.hooks<Hooks>().value, 3);
    // Registered again, and without an owner, it stays.
    s.set<Port>(&port);
    s.setHooks(Hooks{nullptr, 6});
    EXPECT_EQ(s.get<Port>(), &port);
    EXPECT_EQ(s.hooks<Hooks>().value, 6);
}

// A module's state is made on first use, is the services object's own (a fresh object has a
// fresh one), and goes with it, the last made first.
TEST(Services, StatesAreOwnedAndGoLastMadeFirst)
{
    static QStringList gone;
    struct First {
        int value = 1;
        ~First() { gone << QStringLiteral("first"); }
    };
    struct Second {
        ~Second() { gone << QStringLiteral("second"); }
    };
    gone.clear();
    {
        Services s;
        EXPECT_EQ(s.findState<First>(), nullptr);
        s.state<First>().value = 5;
        s.state<Second>();
        EXPECT_EQ(s.state<First>().value, 5);
        Services other;
        EXPECT_EQ(other.state<First>().value, 1);
        other.dropState<First>();
        EXPECT_EQ(gone, QStringList{QStringLiteral("first")});
        EXPECT_EQ(other.findState<First>(), nullptr);
        gone.clear();
    }
    EXPECT_EQ(gone, (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
}

TEST(Services, CurrentObjectIsFreshPerTestAndComesBackInOrder)
{
    Services &perTest = services();
    // The test main gives every test its own object with the recorder as UI.
    EXPECT_EQ(&ui(), &testenv::recorder());
    EXPECT_EQ(perTest.get<Port>(), nullptr);
    ManualClock clock;
    {
        Services inner;
        inner.makeCurrent();
        EXPECT_EQ(&services(), &inner);
        // Nothing registered: the built-in defaults answer.
        EXPECT_NE(&ui(), &testenv::recorder());
        EXPECT_NE(&appClock(), &clock);
        inner.set<Clock>(&clock);
        EXPECT_EQ(&appClock(), &clock);
        inner.project().staticDir = QStringLiteral("/p/Static/");
    }
    EXPECT_EQ(&services(), &perTest);
    EXPECT_NE(&appClock(), &clock);
    EXPECT_TRUE(perTest.project().staticDir.isEmpty());
}

TEST(Services, ProjectOpenAndCloseAreAnnounced)
{
    Services s;
    QSignalSpy opened(&s, &Services::projectOpened);
    QSignalSpy closed(&s, &Services::projectClosed);
    s.closeProject(); // nothing open: nothing to announce
    EXPECT_EQ(closed.count(), 0);
    s.openProject();
    EXPECT_TRUE(s.projectOpen());
    s.project().configMode = true;
    s.project().programDir = QStringLiteral("/opt/p");
    s.project().projectDir = QStringLiteral("/srv/station");
    s.project().staticDir = QStringLiteral("/srv/station/Static/");
    s.project().listOfFormsFile = QStringLiteral("/srv/station/Static/ListOfForms.xml");
    QString heardDir;
    QObject::connect(&s, &Services::projectClosed, [&] { heardDir = s.project().projectDir; });
    s.closeProject();
    s.closeProject();
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(s.projectOpen());
    // Announced while the folders still name the project, then they are emptied; how the
    // process was started stays.
    EXPECT_EQ(heardDir, QStringLiteral("/srv/station"));
    EXPECT_TRUE(s.project().projectDir.isEmpty());
    EXPECT_TRUE(s.project().staticDir.isEmpty());
    EXPECT_EQ(s.project().listOfFormsFile, QStringLiteral("ListOfForms.xml"));
    EXPECT_TRUE(s.project().configMode);
    EXPECT_EQ(s.project().programDir, QStringLiteral("/opt/p"));
}

namespace {
constexpr int kCheckLine = __LINE__ + 3;
int half(int value)
{
    ULV_CHECK(value % 2 == 0, return -1);
    return value / 2;
}
// The action binds to the caller's loop, not to anything inside the macro.
QList<int> halves(const QList<int> &values)
{
    QList<int> out;
    for (int v : values) {
        ULV_CHECK(v % 2 == 0, continue);
        out.append(v / 2);
    }
    return out;
}
} // namespace

TEST(MessageLog, AFailedCheckLogsTheConditionWithFileAndLineAndRunsTheAction)
{
    const QList<LogEntry> &entries = services().messageLog().entries();
    EXPECT_EQ(half(4), 2);
    EXPECT_TRUE(entries.isEmpty());

    EXPECT_EQ(half(3), -1);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].severity, Severity::Error);
    EXPECT_EQ(entries[0].tag, QStringLiteral("check"));
    EXPECT_EQ(
        entries[0].text,
        QStringLiteral("Check failed: value % 2 == 0 (platform/classlib/tests/ServicesTest.cpp:%1)").arg(kCheckLine));

    EXPECT_EQ(halves({2, 5, 8, 7}), QList<int>({1, 4}));
    EXPECT_EQ(entries.size(), 3);
}

TEST(MessageLog, KeepsTaggedEntriesWithTheClockAndDropsTheOldest)
{
    ManualClock clock(0, 46000.5);
    services().set<Clock>(&clock);
    MessageLog &log = services().messageLog();
    QSignalSpy written(&log, &MessageLog::written);
    logMessage(Severity::Warning, QStringLiteral("opc"), QStringLiteral("update dropped"));
    ASSERT_EQ(log.entries().size(), 1);
    EXPECT_EQ(log.entries()[0].tag, QStringLiteral("opc"));
    EXPECT_EQ(log.entries()[0].severity, Severity::Warning);
    EXPECT_EQ(log.entries()[0].text, QStringLiteral("update dropped"));
    EXPECT_DOUBLE_EQ(log.entries()[0].time, 46000.5);
    EXPECT_EQ(written.count(), 1);

    for (int i = 0; i < MessageLog::Capacity + 5; ++i)
        log.write(Severity::Info, QStringLiteral("t"), QString::number(i));
    EXPECT_EQ(log.entries().size(), MessageLog::Capacity);
    EXPECT_EQ(log.entries().last().text, QString::number(MessageLog::Capacity + 4));
    EXPECT_EQ(log.entries().first().text, QStringLiteral("5"));
}

TEST(Log, TraceMarkersAreOffByDefault)
{
    EXPECT_FALSE(lcTrace().isDebugEnabled());
    EXPECT_TRUE(lcOpc().isWarningEnabled());
}
