#include "shell/Entry.h"
#include "shell/ProjectPaths.h"

#include "platform/classlib/Exception.h"
#include "platform/testing/TestEnv.h"

#include <QDate>
#include <QGuiApplication>
#include <QTranslator>

#include <memory>

#include <gtest/gtest.h>

TEST(Entry, CommandLineTokensAndSwitches)
{
    struct Case {
        const char *text;
        QStringList tokens;
        bool config;
        bool upgrade;
    } cases[] = {
        {"", {}, false, false},
        {"/cfg", {"/cfg"}, true, false},
        {"key:/cfg", {"key", "/cfg"}, true, false},
        {"/cfg:key", {"/cfg", "key"}, true, false},
        {"  a ::  b  ", {"a", "b"}, false, false},
        {"/CFG /cfgx /cfg_ cfg", {"/CFG", "/cfgx", "/cfg_", "cfg"}, false, false},
        {"/upgrade", {"/upgrade"}, false, true},
        {"/server host /upgrade:/cfg", {"/server", "host", "/upgrade", "/cfg"}, true, true},
        {"{6F1E0A2C-1111} run-key", {"{6F1E0A2C-1111}", "run-key"}, false, false},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(SplitCommandLine(text), c.tokens) << c.text;
        gConfigMode() = false;
        gFileNamesCompatibility() = false;
        ParseCommandLine(text);
        EXPECT_EQ(gConfigMode(), c.config) << c.text;
        EXPECT_EQ(gFileNamesCompatibility(), c.upgrade) << c.text;
    }
    gConfigMode() = false;
    gFileNamesCompatibility() = false;
}

// The one handler around the entry: "Exit" ends quietly with 0; anything else is shown once
// and the program reports the failure.
TEST(Entry, TopLevelHandler)
{
    struct Case {
        const char *what;
        std::function<bool()> starter;
        int code;
        QStringList messages;
    } cases[] = {
        {"Exit", []() -> bool { throw classlib::Exception::exit(); }, ExitOk, {}},
        {"error",
         []() -> bool { throw classlib::Exception(QStringLiteral("Сбой загрузки")); },
         ExitFailed,
         {QStringLiteral("Сбой загрузки")}},
        {"foreign", []() -> bool { throw 42; }, ExitFailed, {QString()}},
    };
    for (const Case &c : cases) {
        testenv::recorder().clear();
        classlib::services().setHooks(ConfigModeStarter{c.starter});
        EXPECT_EQ(RunUlvenor({QStringLiteral("/cfg")}), c.code) << c.what;
        EXPECT_EQ(testenv::recorder().messageTexts(), c.messages) << c.what;
        // The box is the program's, under its title; Qt's display name stays unset, so no
        // window caption gets the title appended.
        for (const auto &record : testenv::recorder().records())
            EXPECT_EQ(record.caption, QStringLiteral("ВЕСК")) << c.what;
        EXPECT_NE(QGuiApplication::applicationDisplayName(), QStringLiteral("ВЕСК"));
    }
    classlib::services().setHooks(ConfigModeStarter{});
    testenv::recorder().clear();
    EXPECT_EQ(RunUlvenor({QStringLiteral("/cfg")}), ExitFailed);
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_TRUE(testenv::recorder().messageTexts().first().contains(QStringLiteral("/cfg")));
    gConfigMode() = false;
}

// The program leaves its project when it ends, however the mode ended: the modules hear
// projectClosed, and nothing names the closed folder afterwards.
TEST(Entry, ProjectIsClosedAtExit)
{
    classlib::Services &services = classlib::services();
    const QString project = testenv::makeTempDir();
    QStringList heard;
    QObject::connect(&services, &classlib::Services::projectClosed,
                     [&] { heard << QStringLiteral("closed ") + gProjectDir(); });
    for (const bool started : {false, true}) {
        heard.clear();
        services.setHooks(ConfigModeStarter{[&]() -> bool {
            EXPECT_TRUE(SetProjectFolders(project));
            if (started)
                throw classlib::Exception::exit();
            return false;
        }});
        RunUlvenor({QStringLiteral("/cfg")});
        EXPECT_EQ(heard, QStringList{QStringLiteral("closed ") + project}) << started;
        EXPECT_FALSE(services.projectOpen());
        EXPECT_TRUE(gProjectDir().isEmpty());
        EXPECT_TRUE(gStaticDir().isEmpty());
    }
}

// Qt's own buttons and dialogs speak Russian: the Yes and No of a question among them.
TEST(Entry, QtsOwnTextsAreRussian)
{
    const QString english = QCoreApplication::translate("QPlatformTheme", "&Yes");
    const std::unique_ptr<QTranslator> translator(loadQtTranslations(nullptr));
    ASSERT_TRUE(translator) << "the package qt6-translations-l10n is missing";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Да"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&No"), QStringLiteral("&Нет"));
    EXPECT_NE(QCoreApplication::translate("QPlatformTheme", "&Yes"), english);
}

// The program formats dates and numbers as a Russian workstation does, whatever the machine's
// locale, and gives the locale before back when it ends.
TEST(Entry, DefaultLocaleIsRussianWhileTheProgramRuns)
{
    const QLocale before = QLocale();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    {
        const RussianLocale russian;
        const QLocale locale;
        EXPECT_EQ(locale.language(), QLocale::Russian);
        EXPECT_EQ(locale.decimalPoint(), QStringLiteral(","));
        EXPECT_EQ(locale.standaloneMonthName(1), QStringLiteral("январь"));
        EXPECT_EQ(locale.toString(QDate(2024, 3, 5), QStringLiteral("d MMM yyyy")), QStringLiteral("5 мар. 2024"));
    }
    EXPECT_EQ(QLocale().language(), QLocale::English);
    QLocale::setDefault(before);
}
