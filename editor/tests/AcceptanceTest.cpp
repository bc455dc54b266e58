// An engineer's session on the demo: a new window, an SVG panel from the palette, moved with
// the mouse, renamed, copied into another window and deleted; saved; then the program runs
// the saved project in Work mode.

#include "EditorFixture.h"

#include "editor/PagesForm.h"
#include "editor/PaletteForm.h"
#include "editor/StructureForm.h"

#include "shell/ComponentStreaming.h"
#include "shell/FormList.h"
#include "shell/ProjectPaths.h"
#include "shell/RecentProjects.h"

#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace {
// The program in Work mode on a project; its message boxes as "kind | caption | text".
QStringList runWorkMode(const QString &projectFile, int *exitCode)
{
    const QString home = testenv::makeTempDir();
    const QByteArray oldHome = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", home.toUtf8());
    AddRecentProject(projectFile);
    qputenv("XDG_CONFIG_HOME", oldHome);
    const QString log = home + QStringLiteral("/boxes.txt");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ULV_TEST_UI"), log);
    env.insert(QStringLiteral("ULV_TEST_UI_ANSWERS"), QStringLiteral("yes"));
    env.insert(QStringLiteral("ULV_TEST_CLOSE_AFTER_LOAD"), QStringLiteral("1"));
    env.insert(QStringLiteral("ULV_OPCSIM_ADDRESS_SPACE"),
               QFileInfo(projectFile).absolutePath() + QStringLiteral("/opc-space.xml"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/UlvenorTestHost"), QStringList());
    *exitCode = -1;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    QFile file(log);
    return file.open(QIODevice::ReadOnly | QIODevice::Text)
               ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
               : QStringList();
}

// A window file read back as Work mode reads it.
std::unique_ptr<TFormSvg> readWindow(const QString &file)
{
    auto window = std::make_unique<TFormSvg>(nullptr);
    EXPECT_TRUE(TFormSvg::LoadFromFile(window.get(), file)) << file.toStdString();
    return window;
}
} // namespace

TEST_F(EditorTest, EditSaveAndRunInWorkMode)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    const QMap<QString, QByteArray> before = snapshot(dir);
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);

    TFormSvg *added = form->commands()->NewWindow();
    ASSERT_EQ(added->objectName(), QStringLiteral("Form_1"));
    TFormPalette::SelectedClassId = 3; // "Мнемосхема"
    auto *panel = qobject_cast<QWidget *>(form->commands()->ComponentDragDrop(added, 30, 40));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), QStringLiteral("SvgPanel_1"));
    QCoreApplication::processEvents();

    // Dragged 25 right and 15 down.
    const QPoint grab = panel->mapToGlobal(QPoint(10, 10));
    auto target = [&](const QPoint &g) { return form->childAt(form->mapFromGlobal(g)); };
    form->surface()->mouse(QEvent::MouseButtonPress, Qt::LeftButton, target(grab), grab, false);
    form->surface()->mouse(QEvent::MouseMove, Qt::LeftButton, target(grab), grab + QPoint(25, 15), false);
    form->surface()->mouse(QEvent::MouseButtonRelease, Qt::LeftButton, target(grab), grab + QPoint(25, 15), false);
    EXPECT_EQ(panel->pos(), QPoint(55, 55));

    form->structure()->SelectNode(panel);
    form->commands()->RenameSelected(QStringLiteral("Schema"));
    form->commands()->CopySelected();
    TFormSvg *feeder = form->windows().at(1);
    form->structure()->SelectNode(feeder);
    ASSERT_TRUE(form->commands()->PasteFromClipboard(form->structure()->PasteParent));
    QObject *pasted = form->surface()->SelectedObject;
    EXPECT_EQ(pasted->objectName(), QStringLiteral("SvgPanel_1"));
    form->structure()->SelectNode(panel);
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    ASSERT_TRUE(form->commands()->DeleteSelected());
    testenv::recorder().clear();
    ASSERT_TRUE(form->project()->SaveProject());
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();

    // On disk: the new window listed last, the copy in Feeder1 at (0, 0) with the original's
    // size, the original gone.
    const IXMLListOfForms list = LoadFormList(dir + QStringLiteral("/Static/ListOfForms.xml"));
    ASSERT_EQ(list->Count(), 3);
    EXPECT_EQ(list->Item(2).FormName(), QStringLiteral("Form_1"));
    {
        auto form1 = readWindow(dir + QStringLiteral("/Static/Form_1"));
        EXPECT_EQ(form1->findChild<QWidget *>(QStringLiteral("Schema")), nullptr);
        auto feeder1 = readWindow(dir + QStringLiteral("/Static/Feeder1"));
        auto *copy = feeder1->findChild<QWidget *>(QStringLiteral("SvgPanel_1"));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->geometry(), QRect(0, 0, 185, 41));
        EXPECT_NE(feeder1->findChild<QWidget *>(QStringLiteral("SvgPanel")), nullptr);
    }
    // Pictures, their bindings and the simulator's space are as they were.
    const QMap<QString, QByteArray> after = snapshot(dir);
    for (const QString &file : before.keys())
        if (file.startsWith(QLatin1String("SVG/")) || file.startsWith(QLatin1String("Dynamic/")) ||
            file == QLatin1String("opc-space.xml"))
            testenv::expectSameBytes(after.value(file), before.value(file), file);

    // Work mode runs the saved project: no complaint, only the operator's exit question.
    form->project()->SetModified(false);
    form->project()->CloseProject();
    int code = -1;
    const QStringList boxes = runWorkMode(project, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(boxes, QStringList{QStringLiteral("question | Выход | Вы действительно хотите выйти?")});
}
