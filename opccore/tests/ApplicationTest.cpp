// The application object: start and stop, the scan of the open-form registry, the restart
// message, counted locks, component lookups by path, and the SVG engine's callbacks.

#include "LiveFixture.h"

#include "opccore/live/zovOpcDesigner.h"
#include "opccore/live/zovOpcSvgCallbacks.h"
#include "platform/classlib/ApplicationFace.h"
#include "platform/classlib/FailureExit.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

using namespace livetest;

class ApplicationTest : public LiveTest {};

TEST_F(ApplicationTest, StartTwiceSchedulesOneScanAndConnectsOnce)
{
    const int scan = app->IdTimerCheckScreenForms();
    const int connections = device->connectionCount();
    ASSERT_NE(scan, 0);
    app->Start(true);
    EXPECT_EQ(app->IdTimerCheckScreenForms(), scan);
    EXPECT_EQ(device->connectionCount(), connections);
}

TEST_F(ApplicationTest, ScanBindsFormWithoutBindingFile)
{
    TForm other;
    other.setName(QStringLiteral("Other"));
    EXPECT_FALSE(app->GetOpcRunVclWidgetOverWidget(&other));
    app->CheckScreenForms();
    TzovOpcRunVclWidget *live = app->GetOpcRunVclWidgetOverWidget(&other);
    ASSERT_TRUE(live);
    EXPECT_TRUE(live->IsStarted());
    EXPECT_TRUE(live->OpcVclWidget()->FileName().isEmpty());
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());
    EXPECT_NE(app->IdTimerCheckScreenForms(), 0);
}

// The application object is the binding model's host that tells the engineer: an error box
// for every problem, and the orderly exit after an unreadable binding file.
TEST_F(ApplicationTest, BindingProblemsAreShownAndAnUnreadableFileEndsTheProgram)
{
    testenv::writeBytes(app->ProjectPath() + QStringLiteral("/Bad.xml"), "<OpcWidget><ListOpcObjs></OpcWidget>");
    TzovOpcVclWidget missing(app, QStringLiteral("TMissing"), QStringLiteral("Missing.xml"));
    EXPECT_EQ(missing.ListOpcObjs()->Count(), 0);
    TzovOpcVclWidget bad(app, QStringLiteral("TBad"), QStringLiteral("Bad.xml"));
    bool exited = false;
    try {
        bad.ListOpcObjs();
    } catch (const classlib::Exception &e) {
        exited = e.isExit();
    }
    EXPECT_TRUE(exited);
    const QStringList shown = testenv::recorder().messageTexts();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], QStringLiteral("Файл описания динамизации Missing.xml не найден для формы класса TMissing.\n\r"
                                       "Opc динамизация отключена для данной формы."));
    // The file and, on the next line, the parser's reason, in the box and in the log.
    const QString unreadable = QStringLiteral("Ошибка чтения файла %1\nОшибка чтения XML-файла %1: ")
                                   .arg(QDir::toNativeSeparators(bad.getFullFileName()));
    EXPECT_TRUE(shown[1].startsWith(unreadable)) << shown[1].toStdString();
    ASSERT_FALSE(testenv::logTexts(QStringLiteral("opc")).isEmpty());
    EXPECT_EQ(testenv::logTexts(QStringLiteral("opc")).last(), shown[1]);
    for (const auto &record : testenv::recorder().records()) {
        EXPECT_EQ(record.messageKind, classlib::MessageKind::Error);
        EXPECT_EQ(record.caption, classlib::applicationTitle());
    }
}

// In the editor an unreadable binding file ends nothing: the model raises its text to the
// command that asked, the host shows no box of its own, and the binding stays not loaded.
TEST_F(ApplicationTest, InTheEditorAnUnreadableFileIsRaisedToTheCommand)
{
    testenv::writeBytes(app->ProjectPath() + QStringLiteral("/Bad.xml"), "<OpcWidget><ListOpcObjs></OpcWidget>");
    TzovOpcVclWidget bad(app, QStringLiteral("TBad"), QStringLiteral("Bad.xml"));
    bool &configMode = classlib::services().project().configMode;
    const bool wasConfigMode = std::exchange(configMode, true);
    QString raised;
    bool exited = false;
    try {
        bad.ListOpcObjs();
    } catch (const classlib::Exception &e) {
        exited = e.isExit();
        raised = e.message();
    }
    configMode = wasConfigMode;
    EXPECT_FALSE(exited);
    EXPECT_TRUE(raised.startsWith(QStringLiteral("Ошибка чтения файла %1\nОшибка чтения XML-файла %1: ")
                                      .arg(QDir::toNativeSeparators(bad.getFullFileName()))))
        << raised.toStdString();
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());
    EXPECT_FALSE(bad.isLoaded());
}

TEST_F(ApplicationTest, FreedFormAfterStopIsNotHeard)
{
    app->Stop();
    form.reset(); // must not reach the stopped application object
    EXPECT_FALSE(app->IsStarted());
    EXPECT_EQ(app->ListAliases()->Count(), 0);
}

// A running window keeps the live objects, not the binding documents they were built from;
// the designer's save reads the files again and writes what a kept document would have.
TEST_F(ApplicationTest, RunningWindowsGiveUpTheirBindingDocumentsAndSavesStillKeepTheFiles)
{
    TzovOpcVclWidget *formBinding = app->ListVclWidgets()->GetOpcVclWidgetOverClassName(QStringLiteral("TLiveForm"));
    TzovOpcSvgWidget *svg = app->svgWidgetFor(panel->getFullFileName());
    ASSERT_TRUE(formBinding && formBinding->isLoaded() && svg && svg->isLoaded());
    EXPECT_EQ(formBinding->XMLWidget(), nullptr);
    EXPECT_EQ(svg->XMLWidget(), nullptr);
    setItem("Plant\\Current", classlib::Variant::fromInt(3));
    EXPECT_EQ(button->caption(), QStringLiteral("3"));

    const QString kept = testenv::makeTempDir();
    QFile::copy(data(QStringLiteral("mimic.xml")), kept + QStringLiteral("/mimic.xml"));
    TzovOpcOrsanWidget reference(nullptr, kept + QStringLiteral("/mimic.xsde"));
    for (TzovOpcWidget *binding : {static_cast<TzovOpcWidget *>(&reference), static_cast<TzovOpcWidget *>(svg)}) {
        binding->ListOpcObjs()->Get(0)->setOpcName(QStringLiteral("Changed"));
        binding->Modified();
    }
    reference.Save();
    formBinding->Save();
    const QByteArray written = testenv::readBytes(dir + QStringLiteral("/mimic.xml"));
    EXPECT_TRUE(written.contains("OpcName=\"Changed\""));
    EXPECT_EQ(written, testenv::readBytes(kept + QStringLiteral("/mimic.xml")));
}

TEST_F(ApplicationTest, RestartMessageReloadsAndRebinds)
{
    app->postRestart();
    QCoreApplication::processEvents();
    ASSERT_TRUE(app->IsStarted());
    ASSERT_TRUE(app->DefaultAlias() && app->DefaultAlias()->Connected());
    app->CheckScreenForms();
    pump();
    setItem("Plant\\Current", classlib::Variant::fromInt(3));
    EXPECT_EQ(button->caption(), QStringLiteral("3"));
}

// A file that parses but lacks a required attribute: the reader's own error, naming the
// attribute, reaches the caller, and what was read before it replaces the earlier load. A
// file that does not parse keeps the earlier load whole.
TEST_F(ApplicationTest, ApplicationFileErrorsKeepWhatThePartSays)
{
    app->Stop();
    const QString path = dir + QStringLiteral("/Broken.xml");
    auto write = [&](const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    app->LoadFromFile(dir + QStringLiteral("/Ulvenor.xml"));
    const QString earlierDefault = app->DefaultAliasName();
    const int earlierAliases = app->ListAliases()->Count();
    ASSERT_GT(earlierAliases, 0);
    const int earlierForms = app->ListVclWidgets()->Count();
    ASSERT_GT(earlierForms, 0);

    write("<?xml version=\"1.0\"?>\n<OpcApplication Version=\"1\" DefaultAliasName=\"First\">\n"
          "  <ListOpcAliases Name=\"First\" OpcServerName=\"X.1\" HostName=\"\" Separator=\"\\\" IsAllowWrite=\"True\""
          " IsAutoConnect=\"False\" IntervalPing=\"2000\" IntervalBrowseRead=\"1000\" IsAutoBrowseConnect=\"True\"/>\n"
          "  <ListOpcAliases Name=\"Second\" OpcServerName=\"X.1\" HostName=\"\" Separator=\"\\\""
          " IsAutoConnect=\"False\" IntervalPing=\"2000\" IntervalBrowseRead=\"1000\" IsAutoBrowseConnect=\"True\"/>\n"
          "</OpcApplication>\n");
    QString message;
    bool exitOnly = false;
    try {
        app->LoadFromFile(path);
    } catch (const classlib::Exception &e) {
        message = e.message();
        exitOnly = e.isExit();
    }
    EXPECT_FALSE(exitOnly);
    EXPECT_TRUE(message.contains(QStringLiteral("\"IsAllowWrite\""))) << message.toStdString();
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty()) << "the error is the caller's to show";
    EXPECT_EQ(app->DefaultAliasName(), QStringLiteral("First"));
    ASSERT_EQ(app->ListAliases()->Count(), 1);
    EXPECT_EQ(app->ListAliases()->Get(0)->Name(), QStringLiteral("First"));
    // The form-class bindings come after the aliases: those of the earlier load stay.
    EXPECT_EQ(app->ListVclWidgets()->Count(), earlierForms);
    EXPECT_TRUE(app->ListVclWidgets()->GetOpcVclWidgetOverClassName(QStringLiteral("TLiveForm")));

    app->LoadFromFile(dir + QStringLiteral("/Ulvenor.xml"));
    write("<OpcApplication Version=\"1\"><ListOpcAliases Name=\"A\"</OpcApplication>");
    // A damaged file, and anything under the name that cannot be read (a FIFO, a folder),
    // is not taken for a missing one: the box, then the end of the program as a failure.
    const QString fifo = dir + QStringLiteral("/Fifo.xml"), folder = dir + QStringLiteral("/Folder.xml");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(folder));
    for (const QString &unreadable : {path, fifo, folder}) {
        SCOPED_TRACE(unreadable.toStdString());
        testenv::recorder().clear();
        int exitCode = -1;
        try {
            app->LoadFromFile(unreadable);
        } catch (const classlib::Exception &e) {
            EXPECT_TRUE(e.isExit());
            exitCode = classlib::FailureExit::exitCodeOf(e);
        }
        EXPECT_EQ(exitCode, 1);
        // The box names the file and gives the reader's reason after it.
        const QStringList texts = testenv::recorder().messageTexts();
        ASSERT_EQ(texts.size(), 1);
        EXPECT_TRUE(texts[0].startsWith(QStringLiteral("Ошибка чтения файла ") + unreadable + QLatin1Char('\n')))
            << texts[0].toStdString();
        EXPECT_GT(texts[0].size(), (QStringLiteral("Ошибка чтения файла ") + unreadable).size() + 5);
        EXPECT_EQ(app->ListAliases()->Count(), earlierAliases);
        EXPECT_EQ(app->DefaultAliasName(), earlierDefault);
    }
}

// The "OPC_CONFIG" switch opens the designer's alias list through the connected loader: a
// missing library says so, a present one is loaded and asked.
TEST_F(ApplicationTest, OpcConfigSwitchReachesTheDesignerLibrary)
{
    app->Stop();
    app->setCommandLine({QStringLiteral("-opc_config")});
    {
        auto missing = connectDesignLibrary(app, dir + QStringLiteral("/libBrantel.so"));
        app->Start(true);
        EXPECT_EQ(testenv::recorder().messageTexts(), QStringList{QStringLiteral("Невозможно загрузить Brantel.dll")});
        EXPECT_FALSE(missing->isLoaded());
        app->Stop();
        app->setDesignerHooks({});
    }
    testenv::recorder().clear();
    auto present = connectDesignLibrary(
        app, QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libFakeDesigner.so")));
    app->Start(true);
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty())
        << testenv::recorder().messageTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(present->isLoaded());
    app->setDesignerHooks({});
    present.reset();
    app->setCommandLine({});
}

TEST_F(ApplicationTest, ScanLocksAreCounted)
{
    app->LockCheckScreenForms();
    app->LockCheckScreenForms();
    EXPECT_EQ(app->IdTimerCheckScreenForms(), 0);
    app->UnlockCheckScreenForms();
    EXPECT_EQ(app->IdTimerCheckScreenForms(), 0);
    app->UnlockCheckScreenForms();
    EXPECT_NE(app->IdTimerCheckScreenForms(), 0);
    app->UnlockCheckScreenForms(); // one too many changes nothing
    EXPECT_NE(app->IdTimerCheckScreenForms(), 0);
}

TEST_F(ApplicationTest, ComponentPathLookup)
{
    EXPECT_EQ(TzovOpcRunWriteRule::FindComponentByPath(app, QStringLiteral("Feeder")), feeder.get());
    EXPECT_EQ(TzovOpcRunWriteRule::FindComponentByPath(app, QStringLiteral("LiveForm.Btn")), button);
    EXPECT_EQ(TzovOpcRunWriteRule::FindComponentByPath(app, QStringLiteral("LiveForm.Frame1.Btn")), button);
    EXPECT_EQ(TzovOpcRunWriteRule::FindComponentByPath(app, QStringLiteral("LiveForm.Nope.Btn")), nullptr);
    EXPECT_EQ(TzovOpcRunWriteRule::FindComponentByPath(app, QStringLiteral("liveform")), nullptr);
}

TEST_F(ApplicationTest, EngineCallbacksAnswerFromLiveBindings)
{
    svgengine::SvgView *view = panel->HandleSvgWidget();
    EXPECT_EQ(ObtainFullOpcName(view, QStringLiteral("breaker1")), QStringLiteral("Plant\\Breaker\r\nPlant\\Cmd"));
    EXPECT_EQ(ObtainFullOpcName(view, QStringLiteral("cell1")), QString(""));
    EXPECT_FALSE(ObtainFullOpcName(view, QStringLiteral("cell1")).isNull());
    EXPECT_TRUE(ObtainFullOpcName(nullptr, QStringLiteral("breaker1")).isNull());
    EXPECT_EQ(ObtainSvgNamesByFullOpcName(view, QStringLiteral("Plant\\Breaker")),
              QStringLiteral("breaker1/copy1/copy2/fan"));

    quint16 quality = 0;
    double stamp = 0;
    qint32 result = -1;
    EXPECT_EQ(Svg_ReadFromTagInt(QStringLiteral("Plant\\Cmd"), quality, stamp, result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Svg_WriteToTagInt(QStringLiteral("Plant\\Cmd"), 4), 0);
    EXPECT_EQ(itemValue("Plant\\Cmd"), 4);

    EXPECT_EQ(Svg_LoggedUserName(), QString());
    EXPECT_EQ(users->dialogs, 1);
    users->logged = true;
    users->category = 1;
    EXPECT_EQ(Svg_LoginUserResult(), 1);
    EXPECT_EQ(Svg_LoggedUserName(), QStringLiteral("oper"));
    EXPECT_EQ(users->dialogs, 1);
}
