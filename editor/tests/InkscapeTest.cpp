// SVG editing in Inkscape without an X server: the checks before the start, and the watch
// that restores the editor when Inkscape (here a stand-in in its own window) ends.

#include "EditorFixture.h"

#include "components/svgpanel/zovSvg.h"

#include "platform/classlib/SettingsStore.h"
#include "platform/testing/TestEnv.h"

#include <QAction>
#include <QMenuBar>
#include <QProcess>
#include <QTimer>

namespace {
class InkscapeTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        form->actionCreateExecute();
        panel = qobject_cast<TzovSvgPanel *>(
            addControl(form, "TzovSvgPanel", form->windows().first(), QRect(10, 10, 300, 200), 1, QStringLiteral("Svg")));
        form->SelectObject(panel);
        setInkscape(QStringLiteral(ULV_INKSCAPE_STUB));
    }
    static void setInkscape(const QString &program)
    {
        classlib::SettingsStore::user().writeString(QStringLiteral("Software\\ZOV\\Ulvenor\\Editor"),
                                                   QStringLiteral("InkscapePath"), program);
    }
    TzovSvgPanel *panel = nullptr;
};
} // namespace

TEST_F(InkscapeTest, ChecksBeforeTheStart)
{
    // No project file yet: no folder for a new picture.
    form->actionEditSvgExecute();
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Конструктор ВЕСКа | Не удалось создать новый SVG файл!")});
    EXPECT_FALSE(form->inkscapeRunning());

    // A file that is set but missing starts nothing and says nothing.
    testenv::recorder().clear();
    panel->setFileName(QStringLiteral("/nowhere/Missing.svg"));
    form->updateActions();
    EXPECT_FALSE(form->actionEditSvg->isEnabled());
    form->actionEditSvgExecute();
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_FALSE(form->inkscapeRunning());

    setInkscape(QStringLiteral("/nowhere/inkscape"));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nowhere");
    form->EditSvgInInkscape(QString());
    qputenv("PATH", path);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Конструктор ВЕСКа | Не удалось запустить Inkscape. Возможно программа "
                                                     "не установлена на данный компьютер")});
}

TEST_F(InkscapeTest, WithoutX11TheWatchStillRestoresTheEditor)
{
    const QString file = testenv::makeTempDir() + QStringLiteral("/Pic.svg");
    writeBytes(file, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    panel->setFileName(file);
    form->updateActions();
    EXPECT_EQ(form->actionEditSvg->text(), QStringLiteral("Редактировать мнемосхему"));
    form->actionEditSvgExecute();
    ASSERT_TRUE(form->inkscapeRunning());
    EXPECT_TRUE(form->actionExitInkscape->isVisible());
    form->EditSvgInInkscape(file);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Конструктор ВЕСКа | Inkscape уже запущен!")});

    // Closing the editor closes Inkscape first and stays open.
    EXPECT_FALSE(form->close());
    ASSERT_TRUE(form->InkscapeProcess->waitForFinished(30000));
    form->TimerInkscapeTimer();
    EXPECT_FALSE(form->TimerInkscape->isActive());
    EXPECT_FALSE(form->actionExitInkscape->isVisible());
    EXPECT_EQ(form->InkscapeContainer, nullptr);
}
