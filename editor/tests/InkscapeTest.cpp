// SVG editing in Inkscape without an X server: the checks before the start, and the watch
// that restores the editor when Inkscape (here a stand-in in its own window) ends.

#include "EditorFixture.h"

#include "components/svgpanel/zovSvg.h"
#include "components/svgpanel/zovSvgStructure.h"

#include "platform/classlib/SettingsStore.h"
#include "platform/testing/TestEnv.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMenuBar>
#include <QProcess>
#include <QTest>
#include <QTimer>

namespace {
class InkscapeTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        form->project()->create();
        panel = qobject_cast<TzovSvgPanel *>(addControl(form, "TzovSvgPanel", form->windows().first(),
                                                        QRect(10, 10, 300, 200), 1, QStringLiteral("Svg")));
        form->surface()->SelectObject(panel);
        setInkscape(QStringLiteral(ULV_INKSCAPE_STUB));
    }
    static void setInkscape(const QString &program)
    {
        classlib::SettingsStore::user().writeString(QStringLiteral("Software\\ZOV\\Ulvenor\\Editor"),
                                                    QStringLiteral("InkscapePath"), program);
    }
    // Lets the started stand-in go and the watch restore the editor.
    void endInkscape()
    {
        form->inkscape()->close();
        ASSERT_TRUE(form->inkscape()->session()->process()->waitForFinished(30000));
        form->inkscape()->session()->tick();
        EXPECT_FALSE(form->inkscape()->running());
    }
    TzovSvgPanel *panel = nullptr;
};
} // namespace

TEST_F(InkscapeTest, ChecksBeforeTheStart)
{
    // No project file yet: no folder for a new picture.
    form->inkscape()->editSelected();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Конструктор ВЕСКа | Не удалось создать новый SVG файл!")});
    EXPECT_FALSE(form->inkscape()->running());

    // A file that is set but missing starts nothing and says nothing.
    testenv::recorder().clear();
    panel->setFileName(QStringLiteral("/nowhere/Missing.svg"));
    form->actions()->updateActions();
    EXPECT_FALSE(form->actions()->actionEditSvg->isEnabled());
    form->inkscape()->editSelected();
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_FALSE(form->inkscape()->running());

    setInkscape(QStringLiteral("/nowhere/inkscape"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nowhere");
    form->inkscape()->EditSvgInInkscape(QString());
    qputenv("PATH", path);
    EXPECT_EQ(messages(),
              QStringList{QStringLiteral("Конструктор ВЕСКа | Не удалось запустить Inkscape. Возможно программа "
                                         "не установлена на данный компьютер")});
}

TEST_F(InkscapeTest, WithoutX11TheWatchStillRestoresTheEditor)
{
    const QString file = testenv::makeTempDir() + QStringLiteral("/Pic.svg");
    writeBytes(file, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    panel->setFileName(file);
    form->actions()->updateActions();
    EXPECT_EQ(form->actions()->actionEditSvg->text(), QStringLiteral("Редактировать мнемосхему"));
    form->inkscape()->editSelected();
    ASSERT_TRUE(form->inkscape()->running());
    EXPECT_TRUE(form->inkscape()->actionExitInkscape->isVisible());
    form->inkscape()->EditSvgInInkscape(file);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Конструктор ВЕСКа | Inkscape уже запущен!")});

    // Closing the editor closes Inkscape first and stays open.
    EXPECT_FALSE(form->close());
    ASSERT_TRUE(form->inkscape()->session()->process()->waitForFinished(30000));
    form->inkscape()->session()->tick();
    EXPECT_FALSE(form->inkscape()->session()->watching());
    EXPECT_FALSE(form->inkscape()->actionExitInkscape->isVisible());
    EXPECT_EQ(form->inkscape()->session()->container(), nullptr);
}

// A double click on the selected SVG panel, as the window system delivers it to the main
// window, edits the picture as the popup item does; with Ctrl held it does nothing.
TEST_F(InkscapeTest, DoubleClickOnThePanelEditsItsPicture)
{
    QCoreApplication::processEvents();
    QWindow *native = form->windowHandle();
    const QPoint p = panel->mapTo(form, QPoint(50, 50));

    setInkscape(QStringLiteral("/nowhere/inkscape"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nowhere");
    QTest::mouseDClick(native, Qt::LeftButton, Qt::ControlModifier, p);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    QTest::mouseDClick(native, Qt::LeftButton, {}, p);
    qputenv("PATH", path);
    EXPECT_EQ(messages(),
              QStringList{QStringLiteral("Конструктор ВЕСКа | Не удалось запустить Inkscape. Возможно программа "
                                         "не установлена на данный компьютер")});
    EXPECT_EQ(form->surface()->SelectedObject, panel);

    testenv::recorder().clear();
    setInkscape(QStringLiteral(ULV_INKSCAPE_STUB));
    const QString file = testenv::makeTempDir() + QStringLiteral("/Pic.svg");
    writeBytes(file, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    panel->setFileName(file);
    QTest::mouseDClick(native, Qt::LeftButton, {}, p);
    ASSERT_TRUE(form->inkscape()->running()) << messages().join(QLatin1Char('\n')).toStdString();
    endInkscape();
}

// The program folder the build makes (not a test-made one) holds the drawing a new picture
// starts from and the pattern pictures a new project gets.
TEST_F(InkscapeTest, TheProgramFolderShipsTheNewPictureDrawingAndThePatterns)
{
    const QString program = QStringLiteral(ULV_PROGRAM_DIR);
    classlib::services().project().programDir = program;
    const QString dir = testenv::makeTempDir();
    testenv::recorder().pushFileName(dir + QStringLiteral("/New.veskx"));
    ASSERT_TRUE(form->project()->SaveProject());

    const QStringList shipped = QDir(program + QStringLiteral("/patterns")).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(QDir(dir + QStringLiteral("/SVG/patterns")).entryList(QDir::Files, QDir::Name), shipped);
    // A picture linked to each pattern takes its drawing over.
    const QString scheme = dir + QStringLiteral("/SVG/Scheme.svg");
    writeBytes(scheme, "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:ulv=\"urn:ulvenor:svg\">"
                       "<g id=\"q1\" ulv:linkExtFile=\"breaker.svg\" ulv:nodeIdExtLink=\"breaker\"/>"
                       "<g id=\"qs1\" ulv:linkExtFile=\"disconnector.svg\" ulv:nodeIdExtLink=\"disconnector\"/>"
                       "<g id=\"h1\" ulv:linkExtFile=\"lamp.svg\" ulv:nodeIdExtLink=\"lamp\"/></svg>");
    QString error;
    ASSERT_TRUE(TzovSvg::SynchronizationWithPatterns(scheme, &error)) << error.toStdString();
    const QByteArray linked = readBytes(scheme);
    for (const char *part : {"q1_breakerBody", "qs1_disconnectorBlade", "h1_lampGlass"})
        EXPECT_TRUE(linked.contains(part)) << part;

    // "Создать мнемосхему" with Inkscape installed: the panel's new picture is the program's
    // drawing, and the panel shows it when Inkscape ends.
    form->actions()->updateActions();
    EXPECT_EQ(form->actions()->actionEditSvg->text(), QStringLiteral("Создать мнемосхему"));
    testenv::recorder().clear();
    form->inkscape()->editSelected();
    ASSERT_TRUE(form->inkscape()->running()) << messages().join(QLatin1Char('\n')).toStdString();
    const QString created = dir + QStringLiteral("/SVG/Svg_1.svg");
    EXPECT_EQ(readBytes(created), readBytes(program + QStringLiteral("/SVGPattern.svg")));
    endInkscape();
    EXPECT_EQ(panel->FileName(), created);
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
}
