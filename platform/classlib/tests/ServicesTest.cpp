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
    s.closeProject();
    s.closeProject();
    EXPECT_EQ(opened.count(), 1);
    EXPECT_EQ(closed.count(), 1);
    EXPECT_FALSE(s.projectOpen());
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
