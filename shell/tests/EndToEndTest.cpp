// The program itself, run as the operator starts it: offscreen, message boxes answered and
// logged through the program's test hook (ULV_TEST_UI), the project taken from the recent
// list of a private per-user store.

#include "shell/RecentProjects.h"

#include "platform/system/InstanceLock.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

struct ProgramRun {
    int exitCode = -1;
    QStringList boxes; // "kind | caption | text"
};

QString copyProject(const QString &name)
{
    const QString source = QStringLiteral(ULV_TEST_DATA "/projects/") + name;
    const QString target = testenv::makeTempDir() + QLatin1Char('/') + name;
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString copy = target + file.mid(source.size());
        QDir().mkpath(QFileInfo(copy).absolutePath());
        QFile::copy(file, copy);
    }
    return target;
}

ProgramRun runProgram(const QString &projectFile, const QStringList &arguments, const QString &answers, bool closeAfterLoad)
{
    const QString home = testenv::makeTempDir();
    // The recent list lives in the child's per-user store.
    const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.toUtf8());
    AddRecentProject(projectFile);
    qputenv("XDG_CONFIG_HOME", oldHome);

    const QString log = home + QStringLiteral("/boxes.txt");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ULV_TEST_UI"), log);
    env.insert(QStringLiteral("ULV_TEST_UI_ANSWERS"), answers);
    if (closeAfterLoad)
        env.insert(QStringLiteral("ULV_TEST_CLOSE_AFTER_LOAD"), QStringLiteral("1"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/Ulvenor"), arguments);
    ProgramRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    QFile file(log);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        run.boxes = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

} // namespace

// Load with one window file missing, then the operator closes the control form and confirms.
TEST(EndToEnd, LoadsWarnsOnceAndExitsWhenConfirmed)
{
    const QString dir = copyProject(QStringLiteral("basic"));
    const ProgramRun run = runProgram(dir + QStringLiteral("/Basic.veskx"), {}, QStringLiteral("yes"), true);
    EXPECT_EQ(run.exitCode, 0);
    const QString missing = QDir::toNativeSeparators(dir + QStringLiteral("/Static/Missing"));
    EXPECT_EQ(run.boxes, (QStringList{
                             QStringLiteral("warning | Чтение конфигурации | Не найден файл ") + missing + QStringLiteral(" !"),
                             QStringLiteral("question | Выход | Вы действительно хотите выйти?"),
                         }));
}

TEST(EndToEnd, SecondStartOfASingleInstanceProjectEnds)
{
    const QString dir = copyProject(QStringLiteral("basic"));
    // This test process stands for the first workstation.
    ulvsystem::InstanceLock::Outcome outcome;
    auto first = ulvsystem::InstanceLock::tryAcquire(QStringLiteral("{B0A4D1C2-3E5F-4A6B-8C7D-9E0F1A2B3C4D}"), &outcome);
    ASSERT_TRUE(first);
    const ProgramRun run = runProgram(dir + QStringLiteral("/Basic.veskx"), {}, QString(), false);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.boxes, QStringList{QStringLiteral("information | Запуск ВЕСК | ВЕСК уже запущен на этом компьютере!")});
}

TEST(EndToEnd, ProjectChoiceAndConfigMode)
{
    const QString dir = copyProject(QStringLiteral("empty"));
    // An empty project loads and says so on the control form; the operator may then leave.
    ProgramRun run = runProgram(dir + QStringLiteral("/Empty.veskx"), {}, QStringLiteral("yes"), true);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.boxes, QStringList{QStringLiteral("question | Выход | Вы действительно хотите выйти?")});

    // Refusing to choose a project ends with the failure code.
    run = runProgram(dir + QStringLiteral("/Gone.veskx"), {}, QStringLiteral("no"), false);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.boxes.size(), 1);
    EXPECT_TRUE(run.boxes.first().startsWith(QStringLiteral("question | Выбор проекта |")));

    // Config mode opens the editor on the recent project; closing it unmodified ends quietly.
    run = runProgram(dir + QStringLiteral("/Empty.veskx"), {QStringLiteral("/cfg")}, QString(), true);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.isEmpty()) << run.boxes.join(QLatin1Char('\n')).toStdString();
}
