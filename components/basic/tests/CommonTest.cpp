/*
 * Google Test cases for the helpers from zovCommon.h: CheckParentClass by meta-object and by class
 * name, the type-event name table, the mapping of version numbers to Windows families,
 * GetFileSize, and the TzovCheckModifiedFile watcher. The watcher tests share a fixture that
 * writes a file with a fixed modification time and counts calls of the change handler. They drive
 * the checks with checkNow() instead of waiting for the timer.
 */
#include "components/basic/zovCommon.h"

#include "platform/testing/TestEnv.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

// Expected to return a meta-object with the same class name as TestPanelBase that is a different
// object, as the checks below assert.
const QMetaObject &otherModulePanelBase();

namespace {

// TestPanel and TestSibling both derive from TestPanelBase, giving chains to test and a sibling
// that is not on TestPanel's chain.
class TestPanelBase : public QObject {
    Q_OBJECT
};
class TestPanel : public TestPanelBase {
    Q_OBJECT
};
class TestSibling : public TestPanelBase {
    Q_OBJECT
};

TEST(CommonTest, CheckParentClassGoesByNameAlongTheChain)
{
    TestPanel panel;
    TestPanelBase base;
    struct Case {
        const QObject *object;
        const QMetaObject &parent;
        bool expected;
    };
    // The otherModulePanelBase case expects true, so a match goes by class name along the chain,
    // not by meta-object identity; a null object gives false.
    const Case cases[] = {
        {&panel, TestPanel::staticMetaObject, true}, {&panel, TestPanelBase::staticMetaObject, true},
        {&panel, QObject::staticMetaObject, true},   {&panel, TestSibling::staticMetaObject, false},
        {&base, TestPanel::staticMetaObject, false}, {&panel, otherModulePanelBase(), true}, // same name, another class
        {nullptr, QObject::staticMetaObject, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parent.className());
        EXPECT_EQ(CheckParentClass(c.object, c.parent), c.expected);
    }
    EXPECT_STREQ(otherModulePanelBase().className(), TestPanelBase::staticMetaObject.className());
    EXPECT_NE(&otherModulePanelBase(), &TestPanelBase::staticMetaObject);
    // The name overload matches case exactly, and a null name never matches.
    EXPECT_TRUE(CheckParentClass(&panel, "QObject"));
    EXPECT_FALSE(CheckParentClass(&panel, "qobject")); // exact case
    EXPECT_FALSE(CheckParentClass(&panel, nullptr));
}

TEST(CommonTest, TypeEventNamesAndNumbers)
{
    EXPECT_EQ(typeEventName(teNone), QStringLiteral("teNone"));
    EXPECT_EQ(typeEventName(teLeftUp), QStringLiteral("teLeftUp"));
    EXPECT_EQ(int(teLeftUp), 10);
    EXPECT_EQ(typeEventName(teMidUp), QStringLiteral("teMidUp"));
    // Values outside the table (13, -1) have empty names; the loop checks that every value from
    // teNone to teMidUp survives a round trip, and an unknown name gives nullopt.
    EXPECT_TRUE(typeEventName(13).isEmpty());
    EXPECT_TRUE(typeEventName(-1).isEmpty());
    for (int v = teNone; v <= teMidUp; ++v)
        EXPECT_EQ(typeEventFromName(typeEventName(v)), TzovTypeEvent(v));
    EXPECT_EQ(typeEventFromName(QStringLiteral("teleftclick")), std::nullopt);
}

TEST(CommonTest, WinVersionFamilies)
{
    // The test expects wvUnknown from GetWinVersion() where it runs.
    EXPECT_EQ(GetWinVersion(), wvUnknown);
    struct Case {
        int major, minor, platform;
        TWinVersion expected;
    };
    // Each case is major, minor, platform id: platform 1 picks the 95/98/ME line and 2 the NT
    // line. Unlisted pairs such as 4.3, 5.3 and 10.0 give wvUnknown, while 6.3 still maps to
    // wvVista.
    const Case cases[] = {
        {3, 51, 2, wvNT3}, {4, 0, 2, wvNT4},     {4, 0, 1, wv95},    {4, 10, 1, wv98},
        {4, 90, 1, wvME},  {4, 3, 2, wvUnknown}, {5, 0, 2, wvW2K},   {5, 1, 2, wvXP},
        {5, 2, 2, wv2003}, {5, 3, 2, wvUnknown}, {6, 3, 2, wvVista}, {10, 0, 2, wvUnknown},
    };
    for (const Case &c : cases)
        EXPECT_EQ(winVersionOf(c.major, c.minor, c.platform), c.expected) << c.major << "." << c.minor;
}

TEST(CommonTest, GetFileSize)
{
    const QString dir = testenv::makeTempDir();
    // A Cyrillic file name covers non-ASCII paths; a missing file and an empty name give -1, and a
    // directory gives 0.
    const QString name = dir + QStringLiteral("/пример.svg");
    EXPECT_EQ(GetFileSize(name), -1);
    EXPECT_EQ(GetFileSize(QString()), -1);
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    EXPECT_EQ(GetFileSize(name), 5);
    EXPECT_EQ(GetFileSize(dir), 0);
}

class CheckModifiedFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        name = testenv::makeTempDir() + QStringLiteral("/схема.svg");
        writeFile(base);
    }

    void writeFile(const QDateTime &modified)
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<svg/>");
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    // Opening ReadWrite keeps the contents and changes only the modification time.
    void touch(const QDateTime &modified)
    {
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    QString name;
    // A fixed UTC time, so every offset in the tests is exact.
    const QDateTime base = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
    int changes = 0;
    QObject *sender = nullptr;
    // The handler counts calls and records the sender, letting the tests check both.
    TNotifyEvent onChange = [this](QObject *s) {
        ++changes;
        sender = s;
    };
};

TEST_F(CheckModifiedFileTest, FirstTickReportsAnExistingFileOnce)
{
    QObject owner;
    // The watcher is owned by owner and deleted with it; it starts active with a 1000 ms interval.
    auto *watcher = new TzovCheckModifiedFile(&owner, name, onChange);
    EXPECT_TRUE(watcher->isActive());
    EXPECT_EQ(watcher->interval(), 1000);
    EXPECT_EQ(watcher->parent(), &owner);
    // The first check reports an existing file once. After that any change of time counts, even
    // one millisecond or a move back.
    watcher->checkNow();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(sender, watcher);
    watcher->checkNow();
    EXPECT_EQ(changes, 1);

    touch(base.addMSecs(1)); // a millisecond counts
    watcher->checkNow();
    EXPECT_EQ(changes, 2);
    touch(base.addSecs(-3600)); // so does an earlier time
    watcher->checkNow();
    EXPECT_EQ(changes, 3);
}

TEST_F(CheckModifiedFileTest, NewFileNameTakesItsCurrentTimeAsSeen)
{
    const QString other = name + QStringLiteral(".bak");
    QFile::copy(name, other);
    // Switching to another name records that file's current time as seen, so nothing is reported
    // until it changes.
    TzovCheckModifiedFile watcher(nullptr, other, onChange);
    watcher.setFileName(name);
    watcher.checkNow();
    EXPECT_EQ(changes, 0);
    touch(base.addSecs(5));
    watcher.checkNow();
    EXPECT_EQ(changes, 1);
}

TEST_F(CheckModifiedFileTest, SameFileNameAgainRefreshesNothing)
{
    TzovCheckModifiedFile watcher(nullptr, name, onChange);
    // Setting the same name again leaves the pending first-tick report in place.
    watcher.setFileName(name);
    watcher.checkNow();
    EXPECT_EQ(changes, 1); // still the first-tick report
}

TEST_F(CheckModifiedFileTest, MissingFileReportsNothingUntilItComesBack)
{
    TzovCheckModifiedFile watcher(nullptr, name, onChange);
    watcher.checkNow();
    ASSERT_EQ(changes, 1);
    // A missing file reports nothing. When it comes back, even with its old time, that counts as a
    // change.
    QFile::remove(name);
    watcher.checkNow();
    watcher.checkNow();
    EXPECT_EQ(changes, 1);
    writeFile(base); // the same time as before it went
    watcher.checkNow();
    EXPECT_EQ(changes, 2);
}

TEST_F(CheckModifiedFileTest, EmptyNameOrNoHandlerIsHarmless)
{
    // An empty name and an empty handler must both be tolerated without a call.
    TzovCheckModifiedFile watcher(nullptr, QString(), TNotifyEvent{});
    watcher.checkNow();
    watcher.setFileName(name);
    touch(base.addSecs(1));
    watcher.checkNow();
    EXPECT_EQ(changes, 0);
}

} // namespace

#include "CommonTest.moc"
