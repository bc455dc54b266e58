#include "shell/Entry.h"
#include "shell/ProjectPaths.h"

#include "platform/classlib/Exception.h"
#include "platform/testing/TestEnv.h"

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
        {"Exit", [] () -> bool { throw classlib::Exception::exit(); }, ExitOk, {}},
        {"error", [] () -> bool { throw classlib::Exception(QStringLiteral("Сбой загрузки")); }, ExitFailed,
         {QStringLiteral("Сбой загрузки")}},
        {"foreign", [] () -> bool { throw 42; }, ExitFailed, {QString()}},
    };
    for (const Case &c : cases) {
        testenv::recorder().clear();
        classlib::services().setHooks(ConfigModeStarter{c.starter});
        EXPECT_EQ(RunUlvenor({QStringLiteral("/cfg")}), c.code) << c.what;
        EXPECT_EQ(testenv::recorder().messageTexts(), c.messages) << c.what;
    }
    classlib::services().setHooks(ConfigModeStarter{});
    testenv::recorder().clear();
    EXPECT_EQ(RunUlvenor({QStringLiteral("/cfg")}), ExitFailed);
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_TRUE(testenv::recorder().messageTexts().first().contains(QStringLiteral("/cfg")));
    gConfigMode() = false;
}
