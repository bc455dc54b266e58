/*
 * Exercises TFormSvg project windows: placing them on monitors, saving and loading window files,
 * storing SVG panel file names, opening rules and closing. The fixture points the global config
 * mode and project/static directories at a temporary project and registers a FakeHost as the
 * WorkModeHost service. Each test then sets gConfigMode itself (true for the editor, false for
 * Work mode) and installs the monitor, frame, event-component or streaming hooks it needs through
 * classlib::services(). TearDown clears the monitor and event-component hooks and restores the
 * saved globals; the other hooks are reset by scope guards inside the tests.
 */
#include "ShellWindowFakes.h"

#include "shell/ComponentStreaming.h"
#include "shell/FrameExtents.h"
#include "shell/ProjectPaths.h"

#include "components/svgpanel/zovSvg.h"
#include "platform/testing/Files.h"
#include "platform/testing/TestEnv.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <gtest/gtest.h>

namespace {

class ProjectWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::recorder().clear();
        RegisterStreamClasses();
        registerProjectWindowClasses();
        // The globals are captured before they are overwritten, so TearDown puts back the values
        // from before the test rather than the temporary project.
        saved = {gConfigMode(), gProjectDir(), gStaticDir()};
        project = testenv::makeTempDir();
        gProjectDir() = project;
        // Window files are saved to and read from this directory, named after the window.
        gStaticDir() = project + QStringLiteral("/Static/");
        QDir().mkpath(gStaticDir());
        // Tests that need windows known to the host fill host.windows; host.exits counts the
        // program ends it was asked for.
        classlib::services().set<WorkModeHost>(&host);
    }
    void TearDown() override
    {
        classlib::services().set<WorkModeHost>(nullptr);
        classlib::services().setHooks(MonitorProvider{});
        classlib::services().setHooks(CurrentEventComponentHook{});
        gConfigMode() = std::get<0>(saved);
        gProjectDir() = std::get<1>(saved);
        gStaticDir() = std::get<2>(saved);
    }
    // If the open fails, readAll gives nothing, so the contains() checks fail instead of crashing.
    static QString read(const QString &file)
    {
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        return QString::fromLatin1(f.readAll());
    }

    // Holds config mode, project dir and static dir, in that order.
    std::tuple<bool, QString, QString> saved;
    QString project;
    FakeHost host;
};

// A 1920x1080 screen whose work area starts 40 pixels down (1040 high); kRight lies to its right
// at x 1920, with its work area from the top and 1000 high.
const MonitorInfo kLeft{QRect(0, 0, 1920, 1080), QRect(0, 40, 1920, 1040)};
const MonitorInfo kRight{QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1000)};

} // namespace

TEST(WindowPlacement, OffsetsFromTheWorkArea)
{
    struct Case {
        QPoint saved;
        QSize window;
        QPoint expected;
    };
    // A saved point is an offset from the work area's corner (0,40): (100,50) becomes (100,90). An
    // x or y reaching the monitor's width or height goes back to the edge. A window lying wholly
    // off the monitor goes to the corner, while (-399,1079) keeps one pixel column on it and stays
    // put.
    const Case cases[] = {
        {{100, 50}, {400, 300}, {100, 90}},
        {{1920, 50}, {400, 300}, {0, 90}},   // at the monitor's width: back to the edge
        {{-400, -300}, {400, 300}, {0, 40}}, // no pixel left on the monitor
        {{-399, 1079}, {400, 300}, {-399, 1119}},
        {{10, 1080}, {400, 300}, {10, 40}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(placeOnMonitor(kLeft, c.saved, c.window), c.expected) << c.saved.x() << "," << c.saved.y();
    // An index outside the monitor list, whether too large or negative, falls back to monitor 0.
    EXPECT_EQ(effectiveMonitorIndex(5, 1), 0);
    EXPECT_EQ(effectiveMonitorIndex(-1, 2), 0);
    EXPECT_EQ(effectiveMonitorIndex(1, 2), 1);
    // Halves truncate toward zero.
    EXPECT_EQ(centreOn(QRect(-5, 0, 101, 51), QSize(30, 31)), QPoint(-5 + 50 - 15, 25 - 15));
}

TEST_F(ProjectWindow, DisplayPlacesTheWindowOnItsMonitorInWorkMode)
{
    gConfigMode() = false;
    classlib::services().setHooks(MonitorProvider{[] { return QList<MonitorInfo>{kLeft, kRight}; }});
    TFormSvg w;
    w.setSavedLeft(100);
    w.setSavedTop(20);
    // Monitor 1 is kRight, with its work area at (1920,0): the offset (100,20) becomes (2020,20),
    // and the saved left is rewritten to the screen position.
    w.SetDisplay(1);
    EXPECT_EQ(w.pos(), QPoint(2020, 20));
    EXPECT_EQ(w.savedLeft(), 2020);

    TFormSvg far;
    far.setSavedLeft(5000);
    far.setSavedTop(10);
    // With no fifth monitor, kLeft is used: x 5000 is past its width and goes back to 0, and y
    // becomes 10+40. GetDisplay still reports the requested index.
    far.SetDisplay(5); // no such monitor: the first
    EXPECT_EQ(far.pos(), QPoint(0, 50));
    EXPECT_EQ(far.GetDisplay(), 5);

    // Partly off the monitor to the left and above: the frame stays in the work area.
    TFormSvg off;
    // The raw offset would give (-100,-20). The test expects the frame to be pushed into the work
    // area, and the saved position to be rewritten to match.
    off.setBounds(0, 0, 400, 300);
    off.setSavedLeft(-100);
    off.setSavedTop(-60);
    off.SetDisplay(0);
    EXPECT_EQ(off.pos(), QPoint(0, 40));
    EXPECT_EQ(QPoint(off.savedLeft(), off.savedTop()), QPoint(0, 40));

    // In the editor, SetDisplay leaves the window where it is.
    gConfigMode() = true;
    TFormSvg editorWindow;
    editorWindow.SetDisplay(1);
    EXPECT_EQ(editorWindow.pos(), QPoint(0, 0));
}

TEST_F(ProjectWindow, TheMainWindowCannotBeHiddenAtStartInTheEditor)
{
    gConfigMode() = true;
    TFormSvg w;
    w.SetIsMainForm(true);
    EXPECT_TRUE(w.autoStart());
    // Refused for the main window in the editor: the value stays true and exactly one message is
    // recorded.
    w.SetAutoStart(false);
    EXPECT_TRUE(w.autoStart());
    EXPECT_EQ(testenv::recorder().messageTexts(),
              QStringList{QStringLiteral("Главное окно не может быть скрыто при старте!")});
}

TEST_F(ProjectWindow, SavedFileHoldsNoRunTimeStateAndNoSelectionFrame)
{
    gConfigMode() = true;
    auto *w = new TFormSvg;
    w->setName(QStringLiteral("Scheme1"));
    w->setPanelType(TFormSvg::tpMnemopnl);
    w->setWindowType(TFormSvg::wtModal);
    w->setModality(true);
    w->setOpenAtCursor(true);
    w->setStoredPosition(TForm::poScreenCenter);
    w->SetTopmost(true);
    w->setStoredAlign(TControl::alClient);
    // Shows the selection frame on the window itself, so the save has a frame to leave out of the
    // file and show again afterwards.
    TFormSvg::ShowSelection(w, w);
    ASSERT_TRUE(TFormSvg::Save(w));
    EXPECT_TRUE(w->selectionFrame()->isVisibleProperty()); // back after the save

    const QString text = read(gStaticDir() + QStringLiteral("Scheme1"));
    // Modality, topmost, open-at-cursor, stored position and the selection panel must all be
    // missing from the file, while panel type and the default border icons are written.
    for (const char *absent : {"Modality", "Topmost", "OpenAtCursor", "StoredPosition", "Panel_Selection"})
        EXPECT_FALSE(text.contains(QLatin1String(absent))) << absent;
    EXPECT_TRUE(text.contains(QStringLiteral("PanelType = tpMnemopnl")));
    EXPECT_TRUE(text.contains(QStringLiteral("StoredBorderIcons = [biSystemMenu, biMinimize, biMaximize]")));
    delete w;

    gConfigMode() = false;
    TFormSvg back;
    ASSERT_TRUE(TFormSvg::LoadFromFile(&back, gStaticDir() + QStringLiteral("Scheme1")));
    EXPECT_EQ(back.panelType(), TFormSvg::tpMnemopnl);
    EXPECT_EQ(back.windowType(), TFormSvg::wtModal);
    EXPECT_EQ(back.storedAlign(), TControl::alClient);
    // Because the position was not written, it reads back as poDefault even though poScreenCenter
    // was set before the save.
    EXPECT_EQ(back.storedPosition(), TForm::poDefault);
}

TEST_F(ProjectWindow, LoadingReportsWhatItCannotRead)
{
    gConfigMode() = false;
    TFormSvg w;
    w.setCaption(QStringLiteral("untouched"));
    const QString panelFile = gStaticDir() + QStringLiteral("NotAWindow");
    QFile f(panelFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A readable stream whose root is a TPanel, not a window, so the load must fail without
    // changing the target window.
    f.write("object Panel9: TPanel\r\n  Caption = 'x'\r\nend\r\n");
    f.close();
    EXPECT_FALSE(TFormSvg::LoadFromFile(&w, panelFile));
    EXPECT_FALSE(TFormSvg::LoadFromFile(&w, gStaticDir() + QStringLiteral("Missing")));
    const QString expanded = QFileInfo(panelFile).absoluteFilePath();
    // One message for the panel file and one for the missing file; the first names the file by its
    // absolute path.
    ASSERT_EQ(testenv::recorder().messageTexts().size(), 2);
    EXPECT_EQ(testenv::recorder().messageTexts()[0],
              QStringLiteral("Не получается загрузить окно из файла ") + expanded + QStringLiteral(" !"));
    EXPECT_EQ(w.caption(), QStringLiteral("untouched"));

    // A class no module registered is the reader's error; in Work mode the program then ends
    // once the load is over.
    const QString unknownFile = gStaticDir() + QStringLiteral("Unknown");
    testenv::writeBytes(unknownFile, "object Unknown1: TNoSuchWindow\r\n  Caption = 'x'\r\nend\r\n");
    bool terminated = false;
    // The hook's callback stands in for ending the program, so the test can see it was asked for.
    classlib::services().setHooks(StreamingHooks{true, [&] { terminated = true; }});
    // Resets the streaming hooks even when an assertion returns early.
    const auto restoreHooks = qScopeGuard([] { classlib::services().setHooks(StreamingHooks{}); });
    testenv::recorder().clear();
    EXPECT_FALSE(TFormSvg::LoadFromFile(&w, unknownFile));
    EXPECT_EQ(testenv::recorder().messageTexts(),
              QStringList{QStringLiteral("Ошибка чтения из файла ") + QFileInfo(unknownFile).absoluteFilePath() +
                          QStringLiteral(": Класс TNoSuchWindow не найден")});
    EXPECT_TRUE(terminated);
    EXPECT_EQ(w.caption(), QStringLiteral("untouched"));

    // With no project directory, the load fails before the file is read and says so.
    gProjectDir().clear();
    EXPECT_FALSE(TFormSvg::LoadFromFile(&w, panelFile));
    EXPECT_EQ(testenv::recorder().messageTexts().last(),
              QStringLiteral("Невозможно загрузить данные. Не задан путь к файлу проекта!"));
}

TEST_F(ProjectWindow, SvgFileNamesAreStoredRelativeToTheProject)
{
    gConfigMode() = true;
    initSvgPanels({}, QCoreApplication::applicationDirPath());
    QDir().mkpath(project + QStringLiteral("/SVG"));
    QFile svg(project + QStringLiteral("/SVG/a.svg"));
    ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
    svg.write(
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect id='r' width='5' height='5'/></svg>");
    svg.close();
    {
        auto *w = new TFormSvg;
        w->setName(QStringLiteral("Scheme2"));
        auto *panel = new TzovSvgPanel(w, true);
        panel->setName(QStringLiteral("zovSvgPanel1"));
        panel->setParentControl(w);
        // The panel is given the absolute path inside the project.
        panel->LoadFromFile(project + QStringLiteral("/SVG/a.svg"), false, true);
        ASSERT_TRUE(TFormSvg::Save(w));
        // Saving writes a relative name but leaves the panel's own file name absolute.
        EXPECT_EQ(panel->FileName(), project + QStringLiteral("/SVG/a.svg"));
        delete w;
    }
    const QString text = read(gStaticDir() + QStringLiteral("Scheme2"));
    // The stored name is relative to the project and uses a backslash separator.
    EXPECT_TRUE(text.contains(QStringLiteral("FileName = 'SVG\\a.svg'"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("NotifyIfFileNotFound = False")));

    TFormSvg back;
    ASSERT_TRUE(TFormSvg::LoadFromFile(&back, gStaticDir() + QStringLiteral("Scheme2")));
    auto *panel = back.findChild<TzovSvgPanel *>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->FileName(), project + QStringLiteral("/SVG/a.svg"));
    // After reading, the panel reports true even though the file stores False.
    EXPECT_TRUE(panel->NotifyIfFileNotFound());
    // Paired with initSvgPanels at the start of the test.
    finalizeSvgPanels();
}

// Work mode reads the windows' bindings ahead from the names the window files give: they must
// be the files the panels show once the windows are read.
TEST_F(ProjectWindow, SvgFilesOfNamesWhatThePanelsShowOnceRead)
{
    gConfigMode() = false;
    initSvgPanels({}, QCoreApplication::applicationDirPath());
    QDir().mkpath(project + QStringLiteral("/SVG/Подстанция"));
    for (const char *name : {"SVG/a.svg", "SVG/Подстанция/b.svg"})
        testenv::writeBytes(project + QLatin1Char('/') + QString::fromUtf8(name),
                            "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>");
    const QString file = gStaticDir() + QStringLiteral("Scheme3");
    // The inner panel's directory is written as character codes, which the reader must assemble
    // into the Cyrillic directory created above. The panel named Empty has no FileName.
    testenv::writeBytes(file, "object Scheme3: TFormSvg\r\n"
                              "  object Top: TzovSvgPanel\r\n    FileName = 'SVG\\a.svg'\r\n  end\r\n"
                              "  object Box: TPanel\r\n"
                              "    object Inner: TzovSvgPanel\r\n"
                              "      FileName = 'SVG\\'#1055#1086#1076#1089#1090#1072#1085#1094#1080#1103'\\b.svg'\r\n"
                              "    end\r\n"
                              "    object Empty: TzovSvgPanel\r\n    end\r\n"
                              "  end\r\n"
                              "end\r\n");
    {
        TFormSvg window;
        ASSERT_TRUE(TFormSvg::LoadFromFile(&window, file));
        QStringList shown;
        for (const char *name : {"Top", "Inner"}) {
            auto *panel = window.findChild<TzovSvgPanel *>(QString::fromLatin1(name));
            ASSERT_NE(panel, nullptr) << name;
            shown << panel->getFullFileName();
        }
        EXPECT_TRUE(shown.at(1).endsWith(QStringLiteral("/SVG/Подстанция/b.svg"))) << shown.at(1).toStdString();
        // SvgFilesOf must list exactly the full names the loaded panels show, in file order; the
        // panel without a FileName adds nothing.
        EXPECT_EQ(TFormSvg::SvgFilesOf(file), shown);
    }
    // A file that cannot be read names none, and says nothing: its window's read does.
    testenv::writeBytes(file, "object Scheme3: TFormSvg\r\n  object Top: TzovSvgPanel\r\n");
    testenv::recorder().clear();
    EXPECT_TRUE(TFormSvg::SvgFilesOf(file).isEmpty());
    EXPECT_TRUE(TFormSvg::SvgFilesOf(gStaticDir() + QStringLiteral("Missing")).isEmpty());
    // Neither the truncated nor the missing file records a message.
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());
    finalizeSvgPanels();
}

TEST_F(ProjectWindow, OpenPlacesByTheWindowPositionRule)
{
    gConfigMode() = false;
    classlib::services().setHooks(MonitorProvider{[] { return QList<MonitorInfo>{kLeft}; }});
    TFormSvg owner;
    owner.setBounds(100, 100, 400, 300);
    TComponent button(&owner);
    QObject *eventComponent = &button;
    // The current event component is a button owned by owner, so the owner-centred popup centres
    // on owner.
    classlib::services().setHooks(CurrentEventComponentHook{[&] { return eventComponent; }});

    TFormSvg popup;
    popup.setBounds(0, 0, 200, 100);
    popup.setSavedLeft(7);
    popup.setSavedTop(8);
    popup.setWindowPosition(TFormSvg::wpOwnerFormCenter);
    host.windows = {&owner, &popup};
    popup.setCmdOpen(true);
    EXPECT_TRUE(popup.isVisible());
    // Where the window is put; the platform may still shift a shown window by its frame.
    EXPECT_EQ(QPoint(popup.savedLeft(), popup.savedTop()), QPoint(100 + 200 - 100, 100 + 150 - 50));
    popup.hide();

    // No window owns the event component: the designed place.
    eventComponent = nullptr;
    popup.setSavedLeft(7);
    popup.setSavedTop(8);
    popup.setCmdOpen(true);
    // With no event component there is no owner form, and the saved place (7,8) is kept.
    EXPECT_EQ(QPoint(popup.savedLeft(), popup.savedTop()), QPoint(7, 8));
}

// A centred window larger than the work area keeps its title bar and left edge on it, when it
// is opened by its command and when the project starts.
TEST_F(ProjectWindow, CentredFramesStayInsideTheWorkArea)
{
    gConfigMode() = false;
    classlib::services().setHooks(MonitorProvider{[] { return QList<MonitorInfo>{kLeft}; }});
    struct Case {
        const char *what;
        TFormSvg::TWindowPosition position;
        QSize size;
        QPoint expected;
    } cases[] = {
        {"fits", TFormSvg::wpScreenCenter, {400, 300}, {760, 390}},
        {"taller than the work area", TFormSvg::wpScreenCenter, {400, 1200}, {760, 40}},
        {"wider than the screen", TFormSvg::wpDesktopCenter, {2400, 300}, {0, 390}},
    };
    for (const Case &c : cases) {
        // Each case is checked both on the start path (ApplyStoredSettings) and on the command
        // path (setCmdOpen).
        for (bool atStart : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (atStart ? ", at start" : ", by its command"));
            TFormSvg w;
            w.setBounds(0, 0, c.size.width(), c.size.height());
            w.setWindowPosition(c.position);
            if (atStart)
                TFormSvg::ApplyStoredSettings(&w);
            else
                w.setCmdOpen(true);
            EXPECT_EQ(QPoint(w.left(), w.top()), c.expected);
            EXPECT_EQ(QPoint(w.savedLeft(), w.savedTop()), c.expected);
            w.hide();
        }
    }
}

// A window never shown has no frame Qt knows of: its first opening counts the frame the
// window manager announced, so it lands where the later openings do, the whole frame on the
// screen, not a title bar lower.
TEST_F(ProjectWindow, TheFirstOpeningCountsTheAnnouncedFrame)
{
    gConfigMode() = false;
    const MonitorInfo full{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080)};
    classlib::services().setHooks(MonitorProvider{[full] { return QList<MonitorInfo>{full}; }});
    // The announced frame: 4 pixels on the left, right and bottom, and 25 for the title bar.
    const QMargins frame(4, 25, 4, 4);
    classlib::services().setHooks(FrameExtentsHooks{[frame](const QWidget *) { return std::optional(frame); }});
    const auto noHooks = qScopeGuard([] { classlib::services().setHooks(FrameExtentsHooks{}); });
    struct Case {
        const char *what;
        TFormSvg::TWindowPosition position;
        QSize size;
        QPoint cursor;
        QPoint expected; // the frame's top-left
    } cases[] = {
        // Centred by the frame's size: 540 - 1069 / 2.
        {"a tall window centred on the screen", TFormSvg::wpScreenCenter, {400, 1040}, {}, {756, 6}},
        // Moved up by the whole frame's height: 1080 - 329.
        {"a window at the cursor near the bottom", TFormSvg::wpCursor, {400, 300}, {100, 900}, {100, 751}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.position == TFormSvg::wpCursor) {
            QCursor::setPos(c.cursor);
            // Where the cursor cannot be moved, the cursor case is skipped rather than failed.
            if (QCursor::pos() != c.cursor)
                continue; // the platform keeps no cursor
        }
        TFormSvg w;
        w.setBounds(0, 0, c.size.width(), c.size.height());
        w.setWindowPosition(c.position);
        TFormSvg::ApplyStoredSettings(&w);
        w.setCmdOpen(true);
        EXPECT_EQ(QPoint(w.savedLeft(), w.savedTop()), c.expected);
        // The whole frame ends within the work area: 751+25+300+4 = 1080, which is not more than
        // the work area's bottom plus one.
        EXPECT_LE(w.savedTop() + frame.top() + c.size.height() + frame.bottom(), full.workArea.bottom() + 1);
        w.hide();
    }
}

// Frames of a single line are not sizeable in Work mode: their size is fixed when shown, and
// stays fixed at the sizes the program gives; embedded windows and sizeable frames are free.
TEST_F(ProjectWindow, SingleLineFramesHaveAFixedSize)
{
    gConfigMode() = false;
    classlib::services().setHooks(MonitorProvider{[] { return QList<MonitorInfo>{kLeft}; }});
    using S = TForm::TFormBorderStyle;
    for (S style : {S::bsSingle, S::bsDialog, S::bsToolWindow, S::bsSizeable}) {
        SCOPED_TRACE(int(style));
        const bool fixedFrame = style != S::bsSizeable;
        TFormSvg w;
        w.setBounds(0, 0, 300, 200);
        w.SetStoredBorderStyle(style);
        TFormSvg::ApplyStoredSettings(&w);
        w.show();
        // Showing a window with any style but bsSizeable pins its minimum and maximum size to its
        // current 300x200.
        EXPECT_EQ(w.minimumSize() == QSize(300, 200) && w.maximumSize() == QSize(300, 200), fixedFrame);
        w.setBounds(10, 10, 320, 210);
        EXPECT_EQ(w.size(), QSize(320, 210));
        // Resizing from code still takes effect, and the frame stays fixed at the new size.
        EXPECT_EQ(w.minimumSize() == w.maximumSize(), fixedFrame);
        w.hide();
    }
    // A window embedded in another form is not fixed, even with a single-line border.
    TForm host;
    TFormSvg embedded;
    embedded.SetStoredBorderStyle(S::bsSingle);
    embedded.setParentControl(&host);
    host.show();
    embedded.show();
    EXPECT_NE(embedded.minimumSize(), embedded.maximumSize());
}

// The main window sits inside the control form; centring on it uses its place on the screen.
TEST_F(ProjectWindow, OpenCentresOnAnEmbeddedMainWindowInScreenCoordinates)
{
    gConfigMode() = false;
    classlib::services().setHooks(MonitorProvider{[] { return QList<MonitorInfo>{kLeft}; }});
    TForm controlForm;
    controlForm.setBounds(300, 200, 800, 600);
    TFormSvg main;
    main.setParentControl(&controlForm);
    // In controlForm's coordinates the main window sits at (0,50); on screen that is about
    // (300,250) plus controlForm's frame.
    main.setBounds(0, 50, 800, 550);
    main.setVisibleProperty(true);
    controlForm.show();
    struct MainHost : FakeHost {
        TFormSvg *main = nullptr;
        TFormSvg *mainWindow() const override { return main; }
    } mainHost;
    mainHost.main = &main;
    classlib::services().set<WorkModeHost>(&mainHost);

    TFormSvg popup;
    popup.setBounds(0, 0, 200, 100);
    popup.setWindowPosition(TFormSvg::wpMainFormCenter);
    popup.setCmdOpen(true);
    const QPoint mainOnScreen = main.mapToGlobal(QPoint(0, 0));
    // Main window centre (400,275) on screen, minus half the popup (100,50).
    EXPECT_EQ(QPoint(popup.savedLeft(), popup.savedTop()),
              QPoint(mainOnScreen.x() + 400 - 100, mainOnScreen.y() + 275 - 50));
    EXPECT_GE(popup.savedLeft(), 300);
    // Centring in controlForm's coordinates would give a top of 50+225 = 275 minus nothing from
    // the screen origin, or 225 without the offset. Requiring at least 300 and 250 rules out
    // placement in the parent's coordinates.
    EXPECT_GE(popup.savedTop(), 250);
    popup.hide();
    // Registers the fixture's host again before mainHost goes out of scope.
    classlib::services().set<WorkModeHost>(&host);
}

TEST_F(ProjectWindow, ClosingTheLastSchemeWindowEndsTheWorkstation)
{
    gConfigMode() = false;
    classlib::services().setHooks(MonitorProvider{[] { return QList<MonitorInfo>{kLeft}; }});
    TFormSvg main, other, free;
    main.setPanelType(TFormSvg::tpMain);
    other.setPanelType(TFormSvg::tpMnemopnl);
    // main is the tpMain window, other a scheme window, and free keeps its default panel type.
    host.windows = {&main, &other, &free};
    main.show();
    other.show();
    free.show();

    // Closing the main window only hides it while another scheme window is still shown.
    EXPECT_TRUE(main.close());
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(host.exits, 0);
    // free is still shown, yet the host is asked to end the program: only scheme windows count.
    EXPECT_FALSE(other.close()); // the last one: the host ends the program
    EXPECT_EQ(host.exits, 1);

    gConfigMode() = true;
    TFormSvg editorWindow;
    editorWindow.show();
    // In the editor, closing is refused and the window stays shown.
    EXPECT_FALSE(editorWindow.close());
    EXPECT_TRUE(editorWindow.isVisible());
}
