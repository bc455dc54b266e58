/*
 * Tests TzovSvgPanel together with the per-services panel list that the engine's callbacks use to
 * find the panel owning a view. The tests cover when a panel loads: posted through its window, or
 * at once with no parent or while being read. They also cover how relative names resolve against
 * the base folder, and how missing, unreadable or broken files are reported, either directly or
 * gathered by TzovSvgLoadReport into one box. Click, select and move callbacks reach the panel's
 * observers through zovSvg*ListNodes, and the file watcher, paint lock, element properties, design
 * mode and streaming of a form file are checked as well. SvgUnit brackets every test with
 * initSvgPanels and finalizeSvgPanels, and testenv::recorder() captures message boxes and supplies
 * scripted dialog answers.
 */
#include "components/svgpanel/zovSvg.h"

#include "platform/classlib/ClassRegistry.h"
#include "platform/classlib/ComponentStream.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Log.h"
#include "platform/classlib/PropertyPath.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WidgetUiServices.h"
#include "platform/classlib/WinPath.h"
#include "platform/svgengine/SvgView.h"
#include "platform/testing/Files.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <utility>

namespace {

// The trailing slash lets fixture names be appended by plain concatenation.
const QString dataDir = QStringLiteral(ULV_TEST_DATA "/");

// Copies a fixture into a scratch folder, keeping any subfolder part of the name (for example
// patterns/lamp.svg), and returns the full destination path.
QString copyFixture(const QString &name, const QString &dir)
{
    const QString to = QDir(dir).filePath(name);
    QDir().mkpath(QFileInfo(to).path());
    // QFile::copy refuses to overwrite an existing file, so any earlier copy is removed first.
    QFile::remove(to);
    EXPECT_TRUE(QFile::copy(dataDir + name, to)) << name.toStdString();
    // Owner read/write is set so that later steps can open the copy for writing, as the
    // modified-file test does when it changes the file time.
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    return to;
}

// Keeps only the recorded box texts that begin with "Файл " and end with " не найден". Reports
// about unreadable or broken files share the prefix but not the ending, so they are left out.
QStringList notFoundMessages()
{
    QStringList out;
    for (const QString &text : testenv::recorder().messageTexts())
        if (text.startsWith(QStringLiteral("Файл ")) && text.endsWith(QStringLiteral(" не найден")))
            out << text;
    return out;
}

// A fresh unit per test: the list, its probe and the registrations.
class SvgUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder is cleared before the panels are set up so that boxes from earlier tests
        // are not counted here.
        testenv::recorder().clear();
        initSvgPanels({}, QCoreApplication::applicationDirPath());
    }
    void TearDown() override { finalizeSvgPanels(); }
};

// A panel on a shown window, its base folder the fixture folder, with every change run and
// every click counted.
class SvgPanelTest : public SvgUnit {
protected:
    void SetUp() override
    {
        SvgUnit::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(400, 200);
        // The panel is built without an owner and then given the window as parent. Having a parent
        // is what makes setFileName post its load instead of loading at once.
        panel = new TzovSvgPanel(nullptr);
        panel->setParent(window.get());
        panel->setBounds(0, 0, 400, 200);
        window->show();
        panel->SetFilePath(dataDir);
        // Every completed load runs the change observers, so changes counts loads. The check also
        // ensures the observer is handed this panel.
        panel->AddChangeObjNotify([this](TzovSvgPanel *p) {
            EXPECT_EQ(p, panel);
            ++changes;
        });
    }
    void TearDown() override
    {
        // Resetting the window deletes the panel as its child before finalizeSvgPanels runs.
        window.reset();
        SvgUnit::TearDown();
    }
    // Loads through LoadFromFile directly, so the load and any report happen at once rather than
    // through the posted request.
    void loadNow(const QString &name) { panel->LoadFromFile(name, false, true); }
    svgengine::SvgView *view() const { return panel->HandleSvgWidget(); }
    QPoint at(double x, double y)
    {
        // A frame is rendered first so that the mapping from drawing to widget coordinates matches
        // the current layout.
        view()->renderFrame();
        return view()->rootToWidget().map(QPointF(x, y)).toPoint();
    }

    std::unique_ptr<QWidget> window;
    TzovSvgPanel *panel = nullptr; // child of window
    int changes = 0;
};

} // namespace

TEST_F(SvgPanelTest, AClickOnANestedElementReachesTheObserversWithItsIds)
{
    panel->setFileName(QStringLiteral("scheme.svg"));
    // A panel with a parent loads when the posted request is handled.
    EXPECT_EQ(changes, 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(changes, 1);
    EXPECT_EQ(panel->LoadedFullFileName(), QDir::cleanPath(dataDir + QStringLiteral("scheme.svg")));
    ASSERT_TRUE(panel->SvgStructure()->GetNodeOverNodeId(QStringLiteral("sw_body")));

    QStringList clicks;
    panel->AddClickObjNotify([&](TzovSvgPanel *p, const QString &ids, TzovTypeEvent kind) {
        EXPECT_EQ(p, panel);
        // Ids arrive joined by newlines, innermost element first. They are rewritten with commas
        // to keep the expected strings short.
        clicks << typeEventName(kind) + QLatin1Char(' ') + QString(ids).replace(QLatin1Char('\n'), QLatin1Char(','));
    });
    QList<QStringList> eventIds;
    // The published event receives the same ids already split into a list. Only the click kind is
    // kept here.
    panel->setOnClickSvgObjs([&](TzovSvgPanel *, const QStringList &ids, TzovTypeEvent kind) {
        if (kind == teLeftClick)
            eventIds << ids;
    });

    // A single mouse click yields down, up and click events for the clicked element and its two
    // enclosing groups.
    QTest::mouseClick(view(), Qt::LeftButton, {}, at(60, 50));
    EXPECT_EQ(clicks,
              (QStringList{QStringLiteral("teLeftDown sw_body,sw,bay"), QStringLiteral("teLeftUp sw_body,sw,bay"),
                           QStringLiteral("teLeftClick sw_body,sw,bay")}));
    ASSERT_EQ(eventIds.size(), 1);
    EXPECT_EQ(eventIds[0], (QStringList{QStringLiteral("sw_body"), QStringLiteral("sw"), QStringLiteral("bay")}));

    // A view that no panel owns is ignored.
    svgengine::SvgView stray;
    // The stray view is owned by no panel, so the call finds no panel and the click count stays at
    // 3.
    zovSvgClickListNodes(&stray, QStringLiteral("x"), teLeftClick);
    EXPECT_EQ(clicks.size(), 3);
}

TEST_F(SvgPanelTest, FileNameLoadsOnceAndAtOnceWhileReadFromAFile)
{
    panel->setFileName(QStringLiteral("scheme.svg"));
    // Setting the same name again posts no second request, so only one load follows.
    panel->setFileName(QStringLiteral("scheme.svg")); // the same name: no second request
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);

    // While the component is being read, setFileName loads at once without posting: the change
    // count rises before any event processing.
    panel->setComponentState(classlib::csReading, true);
    panel->setFileName(QStringLiteral("other.svg"));
    EXPECT_EQ(changes, 2); // no posted request while reading
    EXPECT_TRUE(panel->SvgStructure()->GetNodeOverNodeId(QStringLiteral("dot")));
    panel->setComponentState(classlib::csReading, false);

    // Without a parent there is no window to post to: the load is immediate.
    TzovSvgPanel loose(nullptr);
    loose.SetFilePath(dataDir);
    loose.setFileName(QStringLiteral("other.svg"));
    EXPECT_TRUE(loose.SvgStructure()->GetNodeOverNodeId(QStringLiteral("dot")));
}

TEST_F(SvgPanelTest, RelativeNamesFollowTheBaseFolder)
{
    const QString dir = testenv::makeTempDir();
    copyFixture(QStringLiteral("other.svg"), dir);
    copyFixture(QStringLiteral("scheme.svg"), dir + QStringLiteral("/Sub"));

    TzovSvgPanel loose(nullptr);
    // The default base folder is the program folder with a trailing slash.
    EXPECT_EQ(loose.FilePath(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    // Stored names may use backslashes and another letter case than the disk.
    loose.LoadFromFile(QStringLiteral("sub\\SCHEME.svg"), false, false);
    EXPECT_EQ(loose.getFullFileName(),
              QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/sub/SCHEME.svg")));

    int loads = 0;
    loose.AddChangeObjNotify([&](TzovSvgPanel *) { ++loads; });
    // Changing the base folder reloads the stored relative name. The loaded name takes the case
    // found on disk ("Sub/scheme.svg") although "sub\\SCHEME.svg" was asked for.
    loose.SetFilePath(dir);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(loose.LoadedFullFileName(), dir + QStringLiteral("/Sub/scheme.svg"));
    EXPECT_TRUE(loose.SvgStructure()->GetNodeOverNodeId(QStringLiteral("sw")));
    // The same folder spelt differently resolves to the same file: no reload.
    loose.SetFilePath(dir + QStringLiteral("/./"));
    EXPECT_EQ(loads, 1);
    // A relative base folder counts from the program's folder, never the current directory.
    EXPECT_EQ(svgFullFileName(QStringLiteral("a.svg"), QStringLiteral("x")),
              QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/x/a.svg")));
    EXPECT_EQ(svgFullFileName(QString(), dir), QString());
}

// A folder or FIFO at the drawing's name is not a missing drawing: the box says why it was not
// read, at once.
TEST_F(SvgPanelTest, SomethingNotAFileAtTheDrawingsNameIsToldWhyItWasNotRead)
{
    const QString dir = testenv::makeTempDir();
    QDir(dir).mkpath(QStringLiteral("folder.svg"));
    testenv::makeFifo(dir + QStringLiteral("/fifo.svg"));
    // For both a folder and a FIFO the load must produce exactly one box, saying the file was not
    // read and why, and no not-found message.
    for (const QString name : {QStringLiteral("folder.svg"), QStringLiteral("fifo.svg")}) {
        SCOPED_TRACE(name.toStdString());
        testenv::recorder().clear();
        TzovSvgPanel other(nullptr);
        other.SetFilePath(dir);
        other.LoadFromFile(name, false, true);
        EXPECT_TRUE(notFoundMessages().isEmpty());
        const QStringList texts = testenv::recorder().messageTexts();
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts.first().startsWith(QStringLiteral("Файл %1/%2 не прочитан: ").arg(dir, name)))
            << texts.first().toStdString();
    }
}

TEST_F(SvgPanelTest, AMissingFileIsReportedOncePerLoadRequest)
{
    panel->setFileName(QStringLiteral("nowhere.svg"));
    QCoreApplication::processEvents();
    // The not-found text names the cleaned full path.
    const QString full = QDir::cleanPath(dataDir + QStringLiteral("nowhere.svg"));
    EXPECT_EQ(notFoundMessages(), QStringList{QStringLiteral("Файл %1 не найден").arg(full)});
    // The view still loads, though empty, so the change observers run once.
    EXPECT_EQ(changes, 1); // the view still loads (empty) and the observers run
    EXPECT_EQ(testenv::recorder().records().first().messageKind, classlib::MessageKind::Error);

    // Asking again for the same name is no new request.
    panel->setFileName(QStringLiteral("nowhere.svg"));
    QCoreApplication::processEvents();
    EXPECT_EQ(notFoundMessages().size(), 1);
    // Two requests handled together load only what was asked last: still the same file.
    panel->setFileName(QStringLiteral("scheme.svg"));
    panel->setFileName(QStringLiteral("nowhere.svg"));
    QCoreApplication::processEvents();
    EXPECT_EQ(notFoundMessages().size(), 1);
    // Handling each request separately makes nowhere.svg a new request again, so a second box
    // appears.
    panel->setFileName(QStringLiteral("scheme.svg"));
    QCoreApplication::processEvents();
    panel->setFileName(QStringLiteral("nowhere.svg"));
    QCoreApplication::processEvents();
    EXPECT_EQ(notFoundMessages().size(), 2);

    // A pattern panel and a panel told not to never show it.
    testenv::recorder().clear();
    // The second constructor argument makes a pattern panel. Neither the pattern panel nor the
    // panel with NotifyIfFileNotFound off shows a box.
    TzovSvgPanel pattern(nullptr, true);
    EXPECT_TRUE(pattern.IsPattern());
    pattern.LoadFromFile(QStringLiteral("nowhere.svg"), false, true);
    TzovSvgPanel quiet(nullptr);
    quiet.setNotifyIfFileNotFound(false);
    quiet.LoadFromFile(QStringLiteral("nowhere.svg"), false, true);
    EXPECT_TRUE(notFoundMessages().isEmpty());
    // Reload(true) of the still-missing file returns false.
    EXPECT_FALSE(quiet.Reload(true));
}

// The message log names a missing picture whatever the panel may tell; a load that could not
// tell it (the panel still being read, keeping quiet) is told by the next request for the
// same file; an opening of several panels tells them in one box.
TEST_F(SvgUnit, AMissingPictureIsLoggedAndToldOnceInOneBoxPerOpening)
{
    const QString dir = testenv::makeTempDir();
    const QString gone = dir + QStringLiteral("/gone");
    // Collects the texts of message-log entries tagged "svg", which receive every missing-file
    // line whether or not a box was shown.
    const auto svgLog = [] {
        QStringList texts;
        for (const classlib::LogEntry &e : classlib::services().messageLog().entries())
            if (e.tag == QStringLiteral("svg"))
                texts << e.text;
        return texts;
    };
    const auto missing = [](const QString &full) { return QStringLiteral("Файл %1 не найден").arg(full); };
    classlib::services().messageLog().clear();

    TzovSvgPanel quiet(nullptr);
    quiet.SetFilePath(dir);
    quiet.setNotifyIfFileNotFound(false);
    quiet.LoadFromFile(QStringLiteral("quiet.svg"), false, true);
    TzovSvgPanel pattern(nullptr, true);
    pattern.SetFilePath(dir);
    pattern.LoadFromFile(QStringLiteral("pattern.svg"), false, true);
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());
    // Both panels stay silent in boxes, yet each missing file has its own log line.
    EXPECT_EQ(svgLog(), (QStringList{missing(dir + QStringLiteral("/quiet.svg")),
                                     missing(dir + QStringLiteral("/pattern.svg"))}));

    // A window's panel is read keeping quiet with a name of its own folder, which the window
    // then asks for again with the message allowed: that request tells it.
    classlib::registerBaseControls();
    classlib::services().messageLog().clear();
    // The form file stores an absolute file name with backslashes and turns NotifyIfFileNotFound
    // off, so reading it must show nothing.
    const QByteArray text = "object W: TForm\r\n  object P: TzovSvgPanel\r\n    NotifyIfFileNotFound = False\r\n"
                            "    FileName = '" +
                            classlib::toBackslashes(gone + QStringLiteral("/Main.svg")).toUtf8() +
                            "'\r\n  end\r\nend\r\n";
    std::unique_ptr<QObject> form(classlib::readComponentText(text, nullptr));
    ASSERT_TRUE(form);
    auto *read = form->findChild<TzovSvgPanel *>(QStringLiteral("P"));
    ASSERT_TRUE(read);
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());
    EXPECT_TRUE(svgLog().isEmpty()); // nothing yet of a name the window has not placed
    // Once notification is allowed again, the repeated request for the same file shows exactly one
    // box, and the log gets exactly one line.
    read->setNotifyIfFileNotFound(true);
    read->LoadFromFile(gone + QStringLiteral("/Main.svg"), false, true);
    read->SetFilePath(dir + QLatin1Char('/'));
    EXPECT_EQ(testenv::recorder().messageTexts(), QStringList{missing(gone + QStringLiteral("/Main.svg"))});
    EXPECT_EQ(svgLog(), QStringList{missing(gone + QStringLiteral("/Main.svg"))});

    // Several panels of one opening, one picture twice: one box, each picture named once.
    testenv::recorder().clear();
    classlib::services().messageLog().clear();
    {
        // While a report object is alive, missing-file messages are collected instead of shown. A
        // nested report hands its messages to the outer one, so the inner Tell shows nothing.
        TzovSvgLoadReport opening;
        TzovSvgPanel first(nullptr), second(nullptr), same(nullptr);
        for (TzovSvgPanel *p : {&first, &second, &same})
            p->SetFilePath(dir);
        first.LoadFromFile(QStringLiteral("a.svg"), false, true);
        {
            TzovSvgLoadReport inner; // an opening inside another tells with the outer one
            second.LoadFromFile(QStringLiteral("b.svg"), false, true);
            inner.Tell();
        }
        // The same picture requested by a second panel is named only once in the box.
        same.LoadFromFile(QStringLiteral("a.svg"), false, true);
        EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());
        // Tell shows all collected names in one error box joined by a newline. A second Tell shows
        // nothing more.
        opening.Tell();
        EXPECT_EQ(testenv::recorder().messageTexts(),
                  QStringList{missing(dir + QStringLiteral("/a.svg")) + QLatin1Char('\n') +
                              missing(dir + QStringLiteral("/b.svg"))});
        EXPECT_EQ(testenv::recorder().records().first().messageKind, classlib::MessageKind::Error);
        opening.Tell();
        EXPECT_EQ(testenv::recorder().messageTexts().size(), 1);
    }
    // The log still gets one line per panel, three in all, including the repeated a.svg.
    EXPECT_EQ(svgLog().size(), 3); // a line per panel
    // With the opening over a panel tells at once again.
    TzovSvgPanel later(nullptr);
    later.SetFilePath(dir);
    // With no report object alive the panel shows its box at once, bringing the count to two.
    later.LoadFromFile(QStringLiteral("c.svg"), false, true);
    EXPECT_EQ(testenv::recorder().messageTexts().size(), 2);

    // The program ending on a termination signal: no box, the log has them.
    testenv::recorder().clear();
    {
        TzovSvgLoadReport opening;
        TzovSvgPanel panel(nullptr);
        panel.SetFilePath(dir);
        panel.LoadFromFile(QStringLiteral("d.svg"), false, true);
        // With the program ending on a signal, Tell shows no box, but the missing file is still
        // logged.
        classlib::setEndingOnSignal(true);
        opening.Tell();
        classlib::setEndingOnSignal(false);
    }
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());
    EXPECT_EQ(svgLog().last(), missing(dir + QStringLiteral("/d.svg")));
}

TEST_F(SvgPanelTest, ABrokenFileIsReportedAndLeavesTheFileAlone)
{
    // The file is read before loading so the test can prove the failed load does not rewrite it.
    const QString before = QString::fromUtf8([] {
        QFile f(dataDir + QStringLiteral("broken.svg"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }());
    loadNow(QStringLiteral("broken.svg"));
    const QStringList texts = testenv::recorder().messageTexts();
    ASSERT_EQ(texts.size(), 1);
    // The broken file yields one box beginning "Файл " that is not a not-found message, and the
    // structure stays empty.
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Файл "))) << texts[0].toStdString();
    EXPECT_TRUE(notFoundMessages().isEmpty());
    EXPECT_EQ(panel->SvgStructure()->FirstNode(), nullptr);
    QFile f(dataDir + QStringLiteral("broken.svg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(f.readAll()), before);
}

TEST_F(SvgPanelTest, AFileLoadAfterAMemoryLoadAlwaysReloads)
{
    loadNow(QStringLiteral("scheme.svg"));
    QFile f(dataDir + QStringLiteral("other.svg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Loading from memory switches the panel to memory mode and clears FileName. Reload has no
    // file to go back to and returns false.
    panel->LoadFromMemory(QString::fromUtf8(f.readAll()));
    EXPECT_EQ(panel->LoadMode(), lmFromMem);
    EXPECT_TRUE(panel->FileName().isEmpty());
    EXPECT_TRUE(panel->SvgStructure()->GetNodeOverNodeId(QStringLiteral("dot")));
    EXPECT_FALSE(panel->Reload(true)); // memory mode: nothing to reload
    EXPECT_EQ(changes, 2);

    // Loading scheme.svg again reloads even though it was the file loaded before the memory load,
    // raising changes to 3.
    loadNow(QStringLiteral("scheme.svg"));
    EXPECT_EQ(panel->LoadMode(), lmFromFile);
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(panel->SvgStructure()->GetNodeOverNodeId(QStringLiteral("sw_body")));
}

TEST_F(SvgPanelTest, SelectionsShareTheFlagAndAreRemembered)
{
    loadNow(QStringLiteral("scheme.svg"));
    bool goNext = true;
    // The last selection is recorded even when no select observer is registered.
    zovSvgSelectListNodes(view(), QStringLiteral("sw_body\nsw"), goNext);
    EXPECT_TRUE(goNext);
    EXPECT_EQ(panel->LastSelListIdObj(), QStringLiteral("sw_body\nsw")); // also with no observer

    QList<bool> seen;
    // All observers share one flag in order: the first sets it false, the second sees false, and
    // the caller's variable ends false.
    panel->AddSelectObjNotify([](TzovSvgPanel *, const QString &, bool &go) { go = false; });
    panel->AddSelectObjNotify([&](TzovSvgPanel *, const QString &, bool &go) { seen << go; });
    zovSvgSelectListNodes(view(), QStringLiteral("bay"), goNext);
    EXPECT_FALSE(goNext);
    EXPECT_EQ(seen, QList<bool>{false});
    EXPECT_EQ(panel->LastSelListIdObj(), QStringLiteral("bay"));
    // A load forgets the last selection.
    loadNow(QStringLiteral("other.svg"));
    EXPECT_TRUE(panel->LastSelListIdObj().isEmpty());
}

TEST_F(SvgPanelTest, PaintLockCountsAndNeverGoesBelowZero)
{
    // Locks are counted: the view stays frozen until every lock is released. An extra unlock
    // leaves the count at 0 rather than below it.
    panel->LockPaint();
    panel->LockPaint();
    EXPECT_FALSE(view()->viewUpdatesEnabled());
    panel->UnlockPaint();
    EXPECT_FALSE(view()->viewUpdatesEnabled());
    panel->UnlockPaint();
    panel->UnlockPaint();
    EXPECT_TRUE(view()->viewUpdatesEnabled());
    EXPECT_EQ(panel->LockCount(), 0);
    panel->LockPaint();
    EXPECT_FALSE(view()->viewUpdatesEnabled());
    panel->UnlockPaint();

    // A positive update interval also turns view updates off, and 0 turns them back on.
    panel->setIntervalUpdate(50);
    EXPECT_FALSE(view()->viewUpdatesEnabled());
    panel->setIntervalUpdate(0);
    EXPECT_TRUE(view()->viewUpdatesEnabled());
}

TEST_F(SvgPanelTest, ElementPropertiesAndPressButtonsGoThroughTheEngine)
{
    loadNow(QStringLiteral("scheme.svg"));
    panel->setEmitPressButtons(QStringLiteral("sw"), mbLeftButton | mbRightButton);
    // The left-plus-right button set reaches the engine as 3 and reads back unchanged.
    EXPECT_EQ(view()->getEmitPressButtons(QStringLiteral("sw")), 3);
    EXPECT_EQ(panel->getEmitPressButtons(QStringLiteral("sw")), mbLeftButton | mbRightButton);

    // Colours travel as class library colours and reach the engine as 0xAARRGGBB.
    EXPECT_TRUE(panel->SetSvgProperty(tpBrushColor, QStringLiteral("sw_body"), int(classlib::clLime), false));
    bool ok = false;
    // A colour set as a class-library value reads back as the engine's 0xAARRGGBB in signed
    // decimal: clRed becomes 0xFFFF0000, that is -65536.
    EXPECT_EQ(panel->GetSvgProperty(tpBrushColor, QStringLiteral("sw_body"), ok), QString::number(qint32(0xFF00FF00)));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(panel->SetSvgProperty(tpPenColor, QStringLiteral("sw_body"), QStringLiteral("clRed"), false));
    EXPECT_EQ(panel->GetSvgProperty(tpPenColor, QStringLiteral("sw_body"), ok), QStringLiteral("-65536"));
    // Colour text that names no colour throws rather than returning false.
    EXPECT_THROW(panel->SetSvgProperty(tpBrushColor, QStringLiteral("sw_body"), QStringLiteral("reddish"), false),
                 classlib::Exception);
    EXPECT_TRUE(panel->SetSvgProperty(tpCursor, QStringLiteral("sw_body"), QStringLiteral("crHandPoint"), false));
    // The cursor is set by name and read back as the engine value 13, which matches the forward
    // cursor table for -21.
    EXPECT_EQ(panel->GetSvgProperty(tpCursor, QStringLiteral("sw_body"), ok), QStringLiteral("13"));
    EXPECT_TRUE(panel->SetSvgProperty(tpVisible, QStringLiteral("sw"), false, false));
    EXPECT_EQ(panel->GetSvgProperty(tpVisible, QStringLiteral("sw"), ok), QStringLiteral("False"));
    // An element id that is not in the drawing makes the setter return false.
    EXPECT_FALSE(panel->SetSvgProperty(tpWidth, QStringLiteral("no_such"), 3, false));
}

TEST_F(SvgPanelTest, PublishedEventsKeepOneSubscriptionEach)
{
    const int before = panel->MoveSubscriptionCount();
    int moves = 0;
    // A second assignment replaces the earlier handler instead of adding one. The count rises by
    // one only, and only the later handler runs (moves becomes 10).
    panel->setOnMouseMoveSvgObjs([&](TzovSvgPanel *, const QStringList &, TzovTypeEvent) { ++moves; });
    panel->setOnMouseMoveSvgObjs([&](TzovSvgPanel *, const QStringList &, TzovTypeEvent) { moves += 10; });
    EXPECT_EQ(panel->MoveSubscriptionCount(), before + 1);
    zovSvgMoveListNodes(view(), QStringLiteral("bay"), teNone);
    EXPECT_EQ(moves, 10);
    // Assigning an empty handler removes the subscription.
    panel->setOnMouseMoveSvgObjs({});
    EXPECT_EQ(panel->MoveSubscriptionCount(), before);
}

TEST_F(SvgPanelTest, ChangeFileNameDialogTellsWhetherTheNameChanged)
{
    loadNow(QStringLiteral("scheme.svg"));
    auto &rec = testenv::recorder();
    // The recorder answers the next file dialog with this name. Choosing the file already loaded
    // reports no change.
    rec.pushFileName(QStringLiteral("scheme.svg"));
    EXPECT_FALSE(panel->ChangeFileNameDialog()); // same file again
    rec.pushFileName(dataDir + QStringLiteral("other.svg"));
    EXPECT_TRUE(panel->ChangeFileNameDialog());
    EXPECT_TRUE(panel->SvgStructure()->GetNodeOverNodeId(QStringLiteral("dot"))); // loaded at once
    // With no queued name the dialog counts as cancelled and returns false. All three dialogs are
    // recorded with the same caption.
    EXPECT_FALSE(panel->ChangeFileNameDialog());                                  // cancelled
    ASSERT_EQ(rec.records().size(), 3);
    EXPECT_EQ(rec.records()[0].caption, QStringLiteral("Выберите файл SVG графики"));
}

TEST_F(SvgPanelTest, AChangedFileReloadsOrAsksFirst)
{
    const QString dir = testenv::makeTempDir();
    const QString file = copyFixture(QStringLiteral("scheme.svg"), dir);
    panel->SetFilePath(dir);
    loadNow(QStringLiteral("scheme.svg"));
    const int loaded = changes;
    // No watcher exists until automatic reload is switched on.
    EXPECT_EQ(panel->CheckModifiedFile(), nullptr);

    panel->setAutoReloadIfModified(true);
    ASSERT_NE(panel->CheckModifiedFile(), nullptr);
    EXPECT_EQ(panel->CheckModifiedFile()->FileName(), file);
    // Checking right after the watcher starts finds nothing changed and does not reload.
    panel->CheckModifiedFile()->checkNow(); // nothing changed since it started watching
    EXPECT_EQ(changes, loaded);

    // Moves the modification time into the future by the given seconds. Each call uses a larger
    // offset, so every check sees a newer time.
    auto touch = [&](int seconds) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(seconds), QFileDevice::FileModificationTime));
    };
    touch(10);
    panel->CheckModifiedFile()->checkNow();
    EXPECT_EQ(changes, loaded + 1);

    // Switched to asking: the running watcher now asks, and No keeps the picture.
    panel->setQueryReloadIfModified(true);
    EXPECT_FALSE(panel->AutoReloadIfModified());
    ASSERT_NE(panel->CheckModifiedFile(), nullptr);
    testenv::recorder().pushAnswer(classlib::Answer::No);
    touch(20);
    panel->CheckModifiedFile()->checkNow();
    EXPECT_EQ(changes, loaded + 1);
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(testenv::recorder().records()[0].caption, QStringLiteral("Вопрос"));
    EXPECT_EQ(testenv::recorder().records()[0].text,
              QStringLiteral("Дата файла \"%1\" изменилась. Обновить SVG-изображение?").arg(file));
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    touch(30);
    panel->CheckModifiedFile()->checkNow();
    EXPECT_EQ(changes, loaded + 2);

    // After this call the watcher is gone.
    panel->setAutoReloadIfModified(false);
    EXPECT_EQ(panel->CheckModifiedFile(), nullptr);
}

TEST_F(SvgUnit, ThePanelListIsSortedByHandleAndFindsPanels)
{
    // Probe panels carry whatever handle they are given and are in no list by themselves.
    std::unique_ptr<TzovSvgPanel> p100(TzovSvgPanel::CreateAsTmp()), p300(TzovSvgPanel::CreateAsTmp()),
        p200(TzovSvgPanel::CreateAsTmp());
    p100->setHandleSvgWidget(reinterpret_cast<svgengine::SvgView *>(quintptr(100)));
    p300->setHandleSvgWidget(reinterpret_cast<svgengine::SvgView *>(quintptr(300)));
    p200->setHandleSvgWidget(reinterpret_cast<svgengine::SvgView *>(quintptr(200)));
    svgPanelList()->Add(p100.get());
    svgPanelList()->Add(p300.get());
    svgPanelList()->Add(p200.get());
    ASSERT_EQ(svgPanelList()->Count(), 3);
    // The list is ordered by handle from highest to lowest: 300, 200, 100.
    EXPECT_EQ(svgPanelList()->Get(0), p300.get());
    EXPECT_EQ(svgPanelList()->Get(1), p200.get());
    EXPECT_EQ(svgPanelList()->Get(2), p100.get());
    EXPECT_EQ(svgPanelList()->GetPanelOverHandle(reinterpret_cast<svgengine::SvgView *>(quintptr(200))), p200.get());
    // A handle that matches no panel gives null and does not change the list.
    EXPECT_EQ(svgPanelList()->GetPanelOverHandle(reinterpret_cast<svgengine::SvgView *>(quintptr(250))), nullptr);
    EXPECT_EQ(svgPanelList()->Count(), 3);
    // Handles far apart compare correctly (a difference would overflow 32 bits).
    EXPECT_LT(TzovSvgListPanels::SortCompare(p300.get(), p100.get()), 0);
    std::unique_ptr<TzovSvgPanel> high(TzovSvgPanel::CreateAsTmp());
    // 0xF0000000 against 100 must still sort first. A plain subtraction of the two handles would
    // not fit in 32 bits.
    high->setHandleSvgWidget(reinterpret_cast<svgengine::SvgView *>(quintptr(0xF0000000u)));
    EXPECT_LT(TzovSvgListPanels::SortCompare(high.get(), p100.get()), 0);
    EXPECT_GT(TzovSvgListPanels::SortCompare(p100.get(), high.get()), 0);
    for (TzovSvgPanel *p : {p100.get(), p200.get(), p300.get()})
        svgPanelList()->Remove(p);
}

TEST_F(SvgUnit, TheOneObserverHearsPanelsComeAndGo)
{
    QStringList heard;
    // Only one observer is held at a time. It hears additions as 0 and removals as 2.
    svgPanelList()->SetNotify([&](TzovSvgPanel *p, TListNotification action) {
        heard << QStringLiteral("first %1").arg(int(action));
        if (action == lnAdded) {
            // Joined before it has an owner or a name, with its lists ready.
            EXPECT_EQ(p->owner(), nullptr);
            EXPECT_TRUE(p->objectName().isEmpty());
            EXPECT_GT(p->AddClickObjNotify([](TzovSvgPanel *, const QString &, TzovTypeEvent) {}), 0);
        }
    });
    QObject owner;
    auto *a = new TzovSvgPanel(&owner);
    EXPECT_EQ(a->owner(), &owner);
    EXPECT_EQ(svgPanelList()->GetPanelOverHandle(a->HandleSvgWidget()), a);
    delete a;
    EXPECT_EQ(heard, (QStringList{QStringLiteral("first 0"), QStringLiteral("first 2")}));
    EXPECT_EQ(svgPanelList()->Count(), 0);

    // Setting a new observer replaces the first one, so panel b adds exactly two "second" entries.
    svgPanelList()->SetNotify([&](TzovSvgPanel *, TListNotification) { heard << QStringLiteral("second"); });
    {
        TzovSvgPanel b(nullptr);
    }
    EXPECT_EQ(heard.size(), 4);
    EXPECT_EQ(heard.last(), QStringLiteral("second"));
}

TEST_F(SvgUnit, TheEngineFindsPanelsThroughTheCurrentServicesObjectsList)
{
    TzovSvgListPanels *outer = svgPanelList();
    ASSERT_NE(outer, nullptr);
    TzovSvgPanel outerPanel(nullptr);
    int clicks = 0;
    const auto countClick = [&](TzovSvgPanel *, const QString &, TzovTypeEvent) { ++clicks; };
    outerPanel.AddClickObjNotify(countClick);
    std::unique_ptr<TzovSvgPanel> survivor;
    {
        // A new current services object starts with no panel list. initSvgPanels gives it its own,
        // separate from the outer one.
        classlib::Services inner;
        inner.makeCurrent();
        inner.set<classlib::UiServices>(&testenv::recorder());
        EXPECT_EQ(svgPanelList(), nullptr); // a fresh services object starts without one
        initSvgPanels({}, QCoreApplication::applicationDirPath());
        ASSERT_NE(svgPanelList(), nullptr);
        EXPECT_NE(svgPanelList(), outer);

        survivor = std::make_unique<TzovSvgPanel>(nullptr);
        survivor->AddClickObjNotify(countClick);
        EXPECT_EQ(svgPanelList()->GetPanelOverHandle(survivor->HandleSvgWidget()), survivor.get());
        EXPECT_EQ(svgPanelList()->GetPanelOverHandle(outerPanel.HandleSvgWidget()), nullptr);
        // The outer panel is missing from the inner list, so only the survivor's click counts.
        zovSvgClickListNodes(outerPanel.HandleSvgWidget(), QStringLiteral("a"), teLeftClick);
        zovSvgClickListNodes(survivor->HandleSvgWidget(), QStringLiteral("a"), teLeftClick);
        EXPECT_EQ(clicks, 1);
    } // the inner list goes with its services object
    // Destroying the inner services object restores the outer list. The survivor is destroyed
    // afterwards without touching the outer list, which keeps only outerPanel.
    EXPECT_EQ(svgPanelList(), outer);
    EXPECT_EQ(outer->Count(), 1);
    survivor.reset(); // its list is gone: it touches none
    zovSvgClickListNodes(outerPanel.HandleSvgWidget(), QStringLiteral("a"), teLeftClick);
    EXPECT_EQ(clicks, 2);
}

TEST_F(SvgUnit, PanelsAreFoundByTheirFileNameAsSet)
{
    TzovSvgPanel first(nullptr), second(nullptr);
    first.SetFilePath(dataDir);
    second.SetFilePath(dataDir);
    first.LoadFromFile(QStringLiteral("scheme.svg"), false, false);
    second.LoadFromFile(QStringLiteral("scheme.svg"), false, false);
    const int i1 = svgPanelList()->IndexOf(&first), i2 = svgPanelList()->IndexOf(&second);
    TzovSvgPanel *higher = i1 > i2 ? &first : &second;
    // Lookup compares the name exactly as it was set. With two matches it answers the panel at the
    // higher list index, and a full path or another letter case finds nothing.
    EXPECT_EQ(svgPanelList()->GetPanelOverFileName(QStringLiteral("scheme.svg")), higher);
    EXPECT_EQ(svgPanelList()->GetPanelOverFileName(first.getFullFileName()), nullptr);
    EXPECT_EQ(svgPanelList()->GetPanelOverFileName(QStringLiteral("SCHEME.svg")), nullptr);
}

TEST_F(SvgUnit, GlobalOptionsReachEveryPanelAndNewViews)
{
    TzovSvgPanel a(nullptr), b(nullptr);
    const bool old = GetOptionGlobal(OPT_FontAntialias);
    // The global option reaches panels that already exist and panels created afterwards. The old
    // value is restored at the end.
    SetOptionGlobal(OPT_FontAntialias, !old);
    EXPECT_EQ(a.GetFontAntialias(), !old);
    EXPECT_EQ(b.GetFontAntialias(), !old);
    TzovSvgPanel c(nullptr);
    EXPECT_EQ(c.GetFontAntialias(), !old);
    SetOptionGlobal(OPT_FontAntialias, old);
}

TEST(SvgSyncSwitch, EachSwitchSynchronisesEverySvgOfTheFolder)
{
    const QString dir = testenv::makeTempDir();
    const QString linked = copyFixture(QStringLiteral("linked.svg"), dir);
    copyFixture(QStringLiteral("other.svg"), dir);
    copyFixture(QStringLiteral("patterns/lamp.svg"), dir);
    // scheme.svg is placed in a subfolder and lamp.svg under patterns, so only linked.svg and
    // other.svg sit in the folder itself.
    copyFixture(QStringLiteral("scheme.svg"), dir + QStringLiteral("/notes.txt.d")); // not in the folder itself

    const struct {
        QStringList params;
        int passes;
    } cases[] = {
        {{}, 0},
        {{QStringLiteral("/sync-svg")}, 1},
        {{QStringLiteral("/sync-svg"), QStringLiteral("/cfg"), QStringLiteral("-sync-svg")}, 2},
        {{QStringLiteral("/SYNC-SVG"), QStringLiteral("sync-svg"), QStringLiteral("/sync-svg ")}, 0},
    };
    for (const auto &c : cases) {
        const QStringList passed = syncSvgFilesWithPatterns(c.params, dir);
        EXPECT_EQ(passed.size(), 2 * c.passes) << c.params.join(QLatin1Char(' ')).toStdString();
        if (c.passes == 2) {
            EXPECT_EQ(passed, (QStringList{linked, dir + QStringLiteral("/other.svg"), linked,
                                           dir + QStringLiteral("/other.svg")}));
        }
    }
    QFile f(linked);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // After the passes, linked.svg no longer holds lampCopy_old and contains #ffff00.
    EXPECT_FALSE(text.contains(QStringLiteral("lampCopy_old")));
    EXPECT_TRUE(text.contains(QStringLiteral("#ffff00")));
}

TEST_F(SvgUnit, AWindowFileWithAPanelStreamsBackByteForByte)
{
    classlib::registerBaseControls();
    ASSERT_TRUE(classlib::ClassRegistry::instance().isRegistered(QStringLiteral("TzovSvgPanel")));
    QFile f(dataDir + QStringLiteral("Window"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    std::unique_ptr<QObject> form(classlib::readComponentText(original, nullptr));
    ASSERT_TRUE(form);
    auto *panel = form->findChild<TzovSvgPanel *>(QStringLiteral("SvgPanel1"));
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->owner(), form.get());
    EXPECT_EQ(panel->FileName(), QStringLiteral("SVG\\Подстанция.svg"));
    EXPECT_FALSE(panel->NotifyIfFileNotFound());
    EXPECT_FALSE(panel->Stretch());
    EXPECT_EQ(panel->AlignmentImage()->Horizontal(), TzovSvgAlignment::alLeft);
    EXPECT_EQ(panel->HandleSvgWidget()->alignment(), svgengine::align::Left | svgengine::align::VCenter);
    EXPECT_TRUE(panel->AutoReloadIfModified());
    EXPECT_TRUE(notFoundMessages().isEmpty()); // read with NotifyIfFileNotFound False first
    // Writing the form back must give the original bytes exactly.
    EXPECT_EQ(QString::fromLatin1(classlib::writeComponentText(form.get())).toStdString(),
              QString::fromLatin1(original).toStdString());

    // The view's starting values are defaults: not written; any other value is.
    const struct {
        const char *property;
        QVariant other;
        const char *line;
    } rows[] = {
        {"Scale", 2.5, "Scale = 2.5"},
        {"BackgroundColor", int(classlib::clRed), "BackgroundColor = clRed"},
        {"MinimumScale", 0.5, "MinimumScale = 0.5"},
        {"MaximumScale", 40.0, "MaximumScale = 40"},
    };
    for (const auto &row : rows) {
        EXPECT_FALSE(original.contains(row.property)) << row.property;
        ASSERT_TRUE(panel->setProperty(row.property, row.other)) << row.property;
        EXPECT_TRUE(classlib::writeComponentText(form.get()).contains(row.line)) << row.line;
    }
}

// What the panel holds only at run time is not the window's to store: the scale that Stretch
// fits to the panel's size, and view options that follow the workstation's setting.
TEST_F(SvgUnit, RunTimeStateIsNotWrittenToTheWindowFile)
{
    classlib::registerBaseControls();
    QFile f(dataDir + QStringLiteral("Window"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    std::unique_ptr<QObject> form(classlib::readComponentText(f.readAll(), nullptr));
    ASSERT_TRUE(form);
    auto *panel = form->findChild<TzovSvgPanel *>(QStringLiteral("SvgPanel1"));
    ASSERT_TRUE(panel);
    const auto written = [&] { return classlib::writeComponentText(form.get()); };

    // Stretched, the scale is whatever the size gives; fixed, it is the window's own.
    panel->setStretch(true);
    panel->setScale(0.75);
    EXPECT_FALSE(written().contains("Scale =")) << written().toStdString();
    panel->setStretch(false);
    panel->setScale(0.75);
    EXPECT_TRUE(written().contains("Scale = 0.75"));

    // The view options: stored where the panel differs from the setting every panel gets.
    using Option = std::pair<const char *, TzovSvgWOption>;
    for (const auto &[property, option] :
         {Option("BlurEnabled", OPT_Blur), Option("FontAntialiasing", OPT_FontAntialias),
          Option("PosterActionsEnabled", OPT_PosterActionsEnabled)}) {
        SCOPED_TRACE(property);
        const bool before = GetOptionGlobal(option);
        // For both global settings the property is absent while the panel follows the setting, and
        // is written with the opposite value once the panel differs.
        for (bool global : {false, true}) {
            SetOptionGlobal(option, global); // reaches the panel too
            EXPECT_FALSE(written().contains(property)) << written().toStdString();
            ASSERT_TRUE(panel->setProperty(property, !global));
            EXPECT_TRUE(written().contains(QByteArray(property) + (global ? " = False" : " = True")))
                << written().toStdString();
        }
        SetOptionGlobal(option, before);
    }
}

TEST_F(SvgUnit, ElementsAreReadAndWrittenThroughThePropertyFacade)
{
    TzovSvgPanel panel(nullptr);
    panel.SetFilePath(dataDir);
    panel.LoadFromFile(QStringLiteral("scheme.svg"), false, false);
    TzovSvgObj obj(&panel, panel.SvgStructure()->GetNodeOverNodeId(QStringLiteral("sw_body")));
    TzovSvgObj lamp(&panel, panel.SvgStructure()->GetNodeOverNodeId(QStringLiteral("lamp")));
    // The lamp element is a use clone, and its link names lampShape.
    EXPECT_TRUE(lamp.IsClone());
    EXPECT_EQ(lamp.NodeIdUseLink(), QStringLiteral("lampShape"));

    EXPECT_TRUE(classlib::hasProperty(&obj, QStringLiteral("BrushColor")));
    // Property names are case sensitive. The type names are TColor for colours, Boolean for
    // Visible, and the enumerator name for PenWidth.
    EXPECT_FALSE(classlib::hasProperty(&obj, QStringLiteral("brushcolor")));
    EXPECT_EQ(classlib::propertyTypeName(&obj, QStringLiteral("BrushColor")), QStringLiteral("TColor"));
    EXPECT_EQ(classlib::propertyTypeName(&obj, QStringLiteral("Visible")), QStringLiteral("Boolean"));
    EXPECT_EQ(classlib::propertyTypeName(&obj, QStringLiteral("PenWidth")), QStringLiteral("tpPenWidth"));
    EXPECT_EQ(classlib::propertyTypeKind(&obj, QStringLiteral("RotateAngle")), int(classlib::tkFloat));
    EXPECT_EQ(classlib::propertyText(&obj, QStringLiteral("BrushColor")), QStringLiteral("clRed"));
    EXPECT_EQ(classlib::propertyPossibleValues(&obj, QStringLiteral("Visible")),
              (QStringList{QStringLiteral("True"), QStringLiteral("False")}));

    classlib::setPropertyText(&obj, QStringLiteral("BrushColor"), QStringLiteral("clBlue"));
    bool ok = false;
    EXPECT_EQ(classlib::propertyValue(&obj, QStringLiteral("BrushColor"), &ok).toInt(), int(classlib::clBlue));
    EXPECT_TRUE(ok);
    // Setting a property that does not exist throws.
    EXPECT_THROW(classlib::setPropertyText(&obj, QStringLiteral("NoSuch"), QStringLiteral("1")), classlib::Exception);

    // The wrapper follows its element across a reload, and lets go when the element or
    // the panel is gone.
    panel.LoadFromFile(QStringLiteral("other.svg"), false, false);
    EXPECT_EQ(obj.SvgNode(), nullptr);
    panel.LoadFromFile(QStringLiteral("scheme.svg"), false, false);
    ASSERT_NE(obj.SvgNode(), nullptr);
    EXPECT_EQ(obj.SvgNode(), panel.SvgStructure()->GetNodeOverNodeId(QStringLiteral("sw_body")));
}

TEST_F(SvgUnit, DesignModeReachesPanelsBelowAControl)
{
    QWidget top;
    QWidget box(&top);
    TzovSvgPanel direct(nullptr), nested(nullptr);
    direct.setParent(&top);
    nested.setParent(&box);
    // Design mode set on the top widget reaches both the direct child and the panel nested inside
    // box.
    SetSvgDesign(&top, true);
    EXPECT_TRUE(direct.Design());
    EXPECT_TRUE(nested.Design());
    SetSvgDesign(&top, false);
    EXPECT_FALSE(nested.Design());
}
