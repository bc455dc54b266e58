/*
 * Tests the loader that brings in the external designer library on demand and forwards design
 * actions to it. A fake library built next to the test records every call it receives in a string
 * log, which each test compares with the expected calls and arguments. Loading happens only on a
 * design action, never at construction. Once loaded, the loader hands over the host objects in a
 * fixed order, hooks an idle handler into the event loop, and undoes this on free or destruction.
 * A missing library or export yields the action's empty result and an error message on every try.
 */
#include "opccore/live/zovOpcDesigner.h"
#include "opccore/live/zovOpcDesignerApi.h"

#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "platform/classlib/Exception.h"
#include "platform/testing/TestEnv.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <functional>
#include <memory>

namespace {

// Builds a path in the test program's own folder, where the fake libraries are placed.
QString binFile(const char *name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// Writes an address the way the fake library writes it in its log (lowercase hex, or "null"), so
// expected call strings can be built and compared directly.
QString ptr(const void *p)
{
    return p ? QString::number(quintptr(p), 16) : QStringLiteral("null");
}

// Message text the loader shows when the library cannot be loaded; the tests compare messages
// verbatim.
const QString kLoadError = QStringLiteral("Невозможно загрузить Brantel.dll");

// Message text the loader shows when an action's export is missing from the loaded library.
QString missingExport(const char *name)
{
    return QStringLiteral("Функция \"%1\" не найдена в библиотеке Brantel.dll").arg(QString::fromLatin1(name));
}

// A fake designer library with its call log. The test holds the file open by itself (not
// through QLibrary, whose instances share one load count), so the log outlives the loader's
// unloads; it is emptied for every test.
class FakeDesignerFile {
public:
    // Opens the same file the loader will use, so the dynamic loader keeps one copy and both sides
    // share the fake's static call log. EXPECT is used instead of ASSERT because this is a
    // constructor.
    explicit FakeDesignerFile(const char *name) : m_fileName(binFile(name))
    {
        m_handle = dlopen(QFile::encodeName(m_fileName).constData(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(m_handle, nullptr) << dlerror();
        // The fake exports FakeDesignerCalls, which returns a pointer to its call log.
        auto fn = m_handle ? reinterpret_cast<QStringList *(*)()>(dlsym(m_handle, "FakeDesignerCalls")) : nullptr;
        EXPECT_NE(fn, nullptr);
        // If the open or lookup fails, calls() falls back to an empty local list, so the tests
        // fail on their expectations instead of dereferencing null.
        m_calls = fn ? fn() : &m_none;
        // The log lives in the shared library and outlives earlier tests, so it is emptied here.
        m_calls->clear();
    }
    // Releases only this object's own handle; the loader's loads and unloads are counted
    // separately.
    ~FakeDesignerFile()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    QString fileName() const { return m_fileName; }
    QStringList &calls() { return *m_calls; }

private:
    QString m_fileName;
    void *m_handle = nullptr;
    QStringList m_none;
    QStringList *m_calls = nullptr;
};

// Stands for the binding application object: the bridge only passes its address on.
struct FakeOpcApplication {
    int unused = 0;
};

class DesignerBridgeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testenv::recorder().clear();
        mainWindow.setObjectName(QStringLiteral("MainWindow"));
        host.opcApplication = reinterpret_cast<TzovOpcApplication *>(&opcApplication);
        host.listSvgPanels = reinterpret_cast<TzovSvgListPanels *>(&svgListStandIn);
        host.listOrsanPanels = reinterpret_cast<TzovOrsanListPanels *>(&orsanListStandIn);
        host.applicationWindow = &mainWindow;
    }

    QStringList messages() const { return testenv::recorder().messageTexts(); }

    FakeOpcApplication opcApplication;
    int svgListStandIn = 0;
    int orsanListStandIn = 0;
    QWidget mainWindow;
    TzovOpcDesignHost host;
};

} // namespace

TEST_F(DesignerBridgeTest, TheLibraryIsLookedForInTheProgramFolder)
{
    // The default file is libBrantel.so in the program folder, not a bare name resolved along the
    // search path.
    EXPECT_EQ(TzovOpcDesignLibrary::defaultFileName(), binFile("libBrantel.so"));
}

// Every design action, each with the empty result it must give when nothing can be done.
struct DesignAction {
    const char *name;
    // Returns true when the action gave its empty result; actions without a result return true
    // after running, so only the messages and load state tell.
    std::function<bool(TzovOpcDesignLibrary &)> runGivesEmptyResult;
};

// Covers each public action, so the missing-library test can check that every one of them tries to
// load.
static const DesignAction kActions[] = {
    {"OpcDesignEdit",
     [](TzovOpcDesignLibrary &l) {
         QWidget window;
         return l.OpcDesignEdit(&window, {QStringLiteral("TFormSvg")}, false, [] {}) == nullptr;
     }},
    {"ShowListAlias", [](TzovOpcDesignLibrary &l) { return l.dll_User_ShowListAlias() == 0; }},
    {"SelectBrowseOpcName",
     [](TzovOpcDesignLibrary &l) { return l.dll_User_SelectBrowseOpcName(QStringLiteral("A.B")).isEmpty(); }},
    {"SelectProperty",
     [](TzovOpcDesignLibrary &l) {
         QObject o;
         return l.dll_User_SelectProperty(&o).isEmpty();
     }},
    {"SelectDesignComponent",
     [](TzovOpcDesignLibrary &l) {
         QObject o;
         l.SelectDesignComponent(&o);
         return true;
     }},
    {"RefreshDesignComponents",
     [](TzovOpcDesignLibrary &l) {
         l.RefreshDesignComponents(false);
         return true;
     }},
    {"CloseDesign",
     [](TzovOpcDesignLibrary &l) {
         l.OpcCloseDesign();
         return true;
     }},
    {"RefreshDesign",
     [](TzovOpcDesignLibrary &l) {
         l.dll_User_RefreshDesign(nullptr, {}, QString(), QString(), nullptr);
         return true;
     }},
};

TEST_F(DesignerBridgeTest, AMissingLibraryFailsEveryActionWithItsMessageEachTime)
{
    // Three ways to miss: an absolute path to a file that does not exist, a bare name, and a name
    // relative to the current folder.
    const QString missing = QDir(testenv::makeTempDir()).filePath(QStringLiteral("libBrantel.so"));
    // A bare name must not be found along the library search path (the program folder is on
    // it), and a present file must not be taken from the current folder either.
    const QString oldCurrent = QDir::currentPath();
    // With the current folder set to where the fake library sits, "./libFakeDesigner.so" would
    // load if the current folder were consulted, so its failure proves it is not.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    for (const QString &file :
         {missing, QStringLiteral("libFakeDesigner.so"), QStringLiteral("./libFakeDesigner.so")}) {
        TzovOpcDesignLibrary library(file, host);
        for (const DesignAction &action : kActions) {
            SCOPED_TRACE(std::string(action.name) + " " + file.toStdString());
            testenv::recorder().clear();
            // Each action runs twice, and each run must retry the load and show the message again,
            // so a failed load is not remembered.
            for (int attempt = 0; attempt < 2; ++attempt)
                EXPECT_TRUE(action.runGivesEmptyResult(library));
            EXPECT_EQ(messages(), QStringList({kLoadError, kLoadError}));
            EXPECT_FALSE(library.isLoaded());
            // After a failed load no application events object exists.
            EXPECT_EQ(library.applicationEvents(), nullptr);
        }
    }
    // Restores the current folder so later tests resolve relative paths as before.
    QDir::setCurrent(oldCurrent);
    const auto records = testenv::recorder().records();
    ASSERT_FALSE(records.isEmpty());
    // The failure is shown as an error message box with an OK button only.
    EXPECT_EQ(records.first().messageKind, classlib::MessageKind::Error);
    EXPECT_EQ(records.first().buttons, classlib::Buttons::Ok);
}

TEST_F(DesignerBridgeTest, NothingLoadsTheLibraryButADesignAction)
{
    FakeDesignerFile fake("libFakeDesigner.so");
    {
        TzovOpcDesignLibrary library(fake.fileName(), host);
        // The true form of RefreshDesignComponents acts only on an already loaded library, so it
        // does not load it; freeing an unloaded library calls nothing.
        library.RefreshDesignComponents(true);
        library.FreeDesignLibrary();
        EXPECT_FALSE(library.isLoaded());
    }
    EXPECT_TRUE(fake.calls().isEmpty());

    TzovOpcDesignLibrary library(fake.fileName(), host);
    // The false form loads the library first, then forwards the call.
    library.RefreshDesignComponents(false);
    EXPECT_TRUE(library.isLoaded());
    EXPECT_EQ(fake.calls().last(), QStringLiteral("RefreshDesignComponents"));
    // Once loaded, the "only when loaded" form reaches the library too.
    library.RefreshDesignComponents(true);
    EXPECT_EQ(fake.calls().count(QStringLiteral("RefreshDesignComponents")), 2);
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(DesignerBridgeTest, LoadsOnceAndHandsTheHostObjectsOverInOrder)
{
    FakeDesignerFile fake("libFakeDesigner.so");
    TzovOpcDesignLibrary library(fake.fileName(), host);
    QObject component;
    component.setObjectName(QStringLiteral("Button1"));
    // Two actions, one load: the setup calls appear once and in this order before the forwarded
    // actions.
    library.SelectDesignComponent(&component);
    library.SelectDesignComponent(&component);

    const QStringList expected{
        QStringLiteral("SetApplicationEvents"),
        QStringLiteral("SetListSvgPanels:") + ptr(&svgListStandIn),
        QStringLiteral("SetListOrsanPanels:") + ptr(&orsanListStandIn),
        QStringLiteral("SetApplicationHandle:") + ptr(&mainWindow),
        QStringLiteral("SetUserScreen:") + ptr(qApp),
        QStringLiteral("dxInitializeGDIPlus"),
        QStringLiteral("SelectDesignComponent:Button1"),
        QStringLiteral("SelectDesignComponent:Button1"),
    };
    // The setup order is SetApplicationEvents, then the two panel lists, then the main window,
    // then qApp as the user screen, then dxInitializeGDIPlus.
    EXPECT_EQ(fake.calls(), expected);
    EXPECT_TRUE(messages().isEmpty());
    ASSERT_NE(library.applicationEvents(), nullptr);
    // Loading installs an idle handler in the events object.
    EXPECT_TRUE(bool(library.applicationEvents()->OnIdle));
}

TEST_F(DesignerBridgeTest, ListsTheHostDoesNotHaveAreNotHandedOver)
{
    // A fresh services object has no panel lists until the units start.
    ASSERT_EQ(svgPanelList(), nullptr);
    ASSERT_EQ(orsanPanelList(), nullptr);
    FakeDesignerFile fake("libFakeDesigner.so");
    host.listSvgPanels = nullptr;
    host.listOrsanPanels = nullptr;
    host.applicationWindow = nullptr;
    // A null panel list is not handed over at all, while a null application window is still passed
    // as null.
    TzovOpcDesignLibrary library(fake.fileName(), host);
    ASSERT_TRUE(library.LoadDesignLibrary());
    EXPECT_EQ(fake.calls(),
              QStringList({QStringLiteral("SetApplicationEvents"), QStringLiteral("SetApplicationHandle:null"),
                           QStringLiteral("SetUserScreen:") + ptr(qApp), QStringLiteral("dxInitializeGDIPlus")}));
}

TEST_F(DesignerBridgeTest, WrappersPassTheirArgumentsAndReturnTheLibrarysAnswers)
{
    FakeDesignerFile fake("libFakeDesigner.so");
    TzovOpcDesignLibrary library(fake.fileName(), host);
    ASSERT_TRUE(library.LoadDesignLibrary());
    // Clears the setup calls so only the wrapper calls are checked below.
    fake.calls().clear();
    const QString app = ptr(qApp);
    const QString opcApp = ptr(&opcApplication);

    QWidget window;
    window.setObjectName(QStringLiteral("FormSvg1"));
    int modified = 0;
    // The short form fills the full call with blanks: "-" for no select callback, empty file and
    // component names, "null" for the pointer argument, and its modified callback in the slot the
    // full form leaves unset. The fake invokes that callback once.
    QPointer<QWidget> editor =
        library.OpcDesignEdit(&window, {QStringLiteral("TFormSvg")}, false, [&modified] { ++modified; });
    ASSERT_FALSE(editor.isNull());
    EXPECT_EQ(editor->objectName(), QStringLiteral("frmOpcDesign"));
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(fake.calls().last(),
              QStringList({QStringLiteral("ShowDesign"), app, opcApp, QStringLiteral("FormSvg1"), QStringLiteral("-"),
                           QString(), QString(), QStringLiteral("null"), QStringLiteral("modified"),
                           QStringLiteral("TFormSvg"), QStringLiteral("-")})
                  .join(QLatin1Char(':')));

    // The full form: every argument in its place; an unset callback crosses as none.
    QObject *selected = nullptr;
    // The full form: the select callback, file name, component name, class list joined by commas,
    // and true, which shows as "check".
    QPointer<QWidget> second = library.dll_OpcDesignEdit(
        &window, [&selected](QObject *c) { selected = c; }, QStringLiteral("Form1.dfm"), QStringLiteral("Label1"),
        nullptr, {}, {QStringLiteral("TForm1"), QStringLiteral("TForm2")}, true);
    // The fake frees the earlier editor when it shows a new one, and the QPointer turns null.
    EXPECT_TRUE(editor.isNull()); // the library frees the earlier editor
    ASSERT_FALSE(second.isNull());
    // The fake reports the edited window through the select callback.
    EXPECT_EQ(selected, &window);
    EXPECT_EQ(fake.calls().last(), QStringList({QStringLiteral("ShowDesign"), app, opcApp, QStringLiteral("FormSvg1"),
                                                QStringLiteral("select"), QStringLiteral("Form1.dfm"),
                                                QStringLiteral("Label1"), QStringLiteral("null"), QStringLiteral("-"),
                                                QStringLiteral("TForm1,TForm2"), QStringLiteral("check")})
                                       .join(QLatin1Char(':')));

    // Empty and null arguments cross as "-" and "null"; the two strings pass through unchanged.
    library.dll_User_RefreshDesign(&window, {}, QStringLiteral("F"), QStringLiteral("O"), nullptr);
    EXPECT_EQ(fake.calls().last(), QStringLiteral("RefreshDesign:%1:%2:FormSvg1:-:F:O:null").arg(app, opcApp));

    library.dll_User_CloseDesign();
    // Closing the design frees the open editor.
    EXPECT_TRUE(second.isNull());

    EXPECT_EQ(library.dll_User_ShowListAlias(), 1);
    EXPECT_EQ(fake.calls().last(), QStringLiteral("ShowListAlias:%1:%2").arg(app, opcApp));

    // The wrapper returns the fake's answers unchanged: a full name for an empty start and a short
    // one for "Alias1.Cell".
    EXPECT_EQ(library.dll_User_SelectBrowseOpcName(QString()), QStringLiteral("Alias1.Item"));
    EXPECT_EQ(library.dll_User_SelectBrowseOpcName(QStringLiteral("Alias1.Cell")), QStringLiteral("Item"));
    EXPECT_TRUE(fake.calls().last().endsWith(QStringLiteral(":%1:%2:Alias1.Cell").arg(app, opcApp)));

    QObject chosen;
    chosen.setObjectName(QStringLiteral("Label1"));
    // The property list comes back CRLF-joined. A component named "cancel" makes the fake give an
    // empty answer, and this call passes qApp but not the binding application.
    EXPECT_EQ(library.dll_User_SelectProperty(&chosen), QStringLiteral("Caption\r\nFont.Size"));
    QObject cancelled;
    cancelled.setObjectName(QStringLiteral("cancel"));
    EXPECT_EQ(library.dll_User_SelectProperty(&cancelled), QString());
    EXPECT_EQ(fake.calls().last(), QStringLiteral("SelectProperty:%1:cancel").arg(app));

    // A null window gives nullptr without a message.
    EXPECT_EQ(library.OpcDesignEdit(nullptr, {}, false, {}), nullptr);
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(DesignerBridgeTest, MissingExportsAreReportedOnlyForActionsAndTheRestWorks)
{
    // The partial fake lacks ShowDesign and SetUserScreen: loading still succeeds, and only the
    // missing action export is reported.
    FakeDesignerFile fake("libFakeDesignerPartial.so");
    TzovOpcDesignLibrary library(fake.fileName(), host);
    QWidget window;
    int modified = 0;
    EXPECT_EQ(library.OpcDesignEdit(&window, {}, false, [&modified] { ++modified; }), nullptr);
    EXPECT_TRUE(library.isLoaded());
    // The modified callback is not called when ShowDesign is missing.
    EXPECT_EQ(modified, 0);
    // The missing SetUserScreen is skipped silently while loading.
    EXPECT_EQ(messages(), QStringList{missingExport("ShowDesign")});
    EXPECT_FALSE(fake.calls().join(QLatin1Char(' ')).contains(QStringLiteral("SetUserScreen")));
    EXPECT_TRUE(fake.calls().contains(QStringLiteral("dxInitializeGDIPlus")));

    // Other actions keep working and add no message.
    EXPECT_EQ(library.dll_User_ShowListAlias(), 1);
    EXPECT_EQ(messages().size(), 1);
}

TEST_F(DesignerBridgeTest, FreeingFinalisesDropsTheIdleHandlerAndALaterActionLoadsAgain)
{
    FakeDesignerFile fake("libFakeDesigner.so");
    TzovOpcDesignLibrary library(fake.fileName(), host);
    ASSERT_TRUE(library.LoadDesignLibrary());

    // The library's idle handling runs whenever the event loop is about to wait.
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    ASSERT_NE(dispatcher, nullptr);
    // Emitting aboutToBlock stands for the event loop going idle; the loader's idle handler
    // forwards this to the library as "idle".
    Q_EMIT dispatcher->aboutToBlock();
    EXPECT_EQ(fake.calls().count(QStringLiteral("idle")), 1);

    // Freeing calls dxFinalizeGDIPlus last, drops the events object and disconnects the idle hook,
    // so a later aboutToBlock no longer reaches the library.
    library.FreeDesignLibrary();
    EXPECT_FALSE(library.isLoaded());
    EXPECT_EQ(library.applicationEvents(), nullptr);
    EXPECT_EQ(fake.calls().last(), QStringLiteral("dxFinalizeGDIPlus"));
    Q_EMIT dispatcher->aboutToBlock();
    EXPECT_EQ(fake.calls().count(QStringLiteral("idle")), 1);

    library.FreeDesignLibrary(); // a second free does nothing
    EXPECT_EQ(fake.calls().count(QStringLiteral("dxFinalizeGDIPlus")), 1);

    // An action after a free loads again and repeats the whole setup sequence.
    library.RefreshDesignComponents(false);
    EXPECT_EQ(fake.calls().count(QStringLiteral("SetApplicationEvents")), 2);
    EXPECT_EQ(fake.calls().count(QStringLiteral("dxInitializeGDIPlus")), 2);
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(DesignerBridgeTest, TheOwnerFreeingTheLoaderUnloadsTheLibrary)
{
    FakeDesignerFile fake("libFakeDesigner.so");
    {
        TzovOpcDesignLibrary library(fake.fileName(), host);
        // Destroying a loaded loader unloads the library and finalizes it.
        library.RefreshDesignComponents(false);
    }
    EXPECT_EQ(fake.calls().last(), QStringLiteral("dxFinalizeGDIPlus"));
}

TEST(ApplicationEventsTest, AnIdleHandlerIsNeitherReenteredNorLetThrowIntoTheEventLoop)
{
    testenv::recorder().clear();
    // DoIdle calls OnIdle with the events object as sender and done set to true.
    TApplicationEvents events;
    int calls = 0;
    events.OnIdle = [&](QObject *sender, bool &done) {
        EXPECT_EQ(sender, &events);
        EXPECT_TRUE(done);
        ++calls;
        // The nested DoIdle inside the handler is ignored, so the count stays at one.
        events.DoIdle(); // a handler that spins the loop itself
        // The exception does not escape DoIdle: its text is shown as a message.
        throw classlib::Exception(QStringLiteral("boom"));
    };
    events.DoIdle();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(testenv::recorder().messageTexts(), QStringList{QStringLiteral("boom")});
    // The re-entry guard is released even though the handler threw, so the next DoIdle calls the
    // handler again.
    events.DoIdle(); // the guard was released by the throw
    EXPECT_EQ(calls, 2);
}
