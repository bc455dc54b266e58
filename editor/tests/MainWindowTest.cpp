// The editor's main window as the engineer meets it: the tool bar, what is enabled with and
// without a project, the start-up selection, where the file dialogs start and the small
// dialogs' captions.

#include "EditorFixture.h"

#include "editor/PropertiesForm.h"
#include "editor/SmallDialogs.h"
#include "editor/StructureForm.h"

#include "shell/ProjectPaths.h"
#include "shell/RecentProjects.h"

#include "platform/classlib/ApplicationFace.h"
#include "platform/classlib/UiServices.h"
#include "platform/testing/TestEnv.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QToolBar>
#include <QTreeWidget>

namespace {

// Keeps the folder every file dialog was opened in and cancels it.
class DialogFolders final : public classlib::UiServices {
public:
    classlib::Answer message(classlib::MessageKind, const QString &, const QString &, classlib::Buttons,
                             QWidget *) override
    {
        return classlib::Answer::No;
    }
    QString openFileName(const QString &caption, const QString &folder, const QString &, QWidget *) override
    {
        folders.append({caption, folder});
        return {};
    }
    QString saveFileName(const QString &caption, const QString &folder, const QString &, QWidget *) override
    {
        folders.append({caption, folder});
        return {};
    }
    QString existingDirectory(const QString &, const QString &, QWidget *) override { return {}; }

    QList<std::pair<QString, QString>> folders;
};

} // namespace

// Every tool bar button shows a picture of its own.
TEST_F(EditorTest, ToolBarButtonsHaveTheirOwnImages)
{
    auto *bar = form->findChild<QToolBar *>(QStringLiteral("ToolBar1"));
    ASSERT_TRUE(bar);
    QSet<qint64> images;
    int buttons = 0;
    for (QAction *a : bar->actions()) {
        if (a->isSeparator())
            continue;
        ++buttons;
        SCOPED_TRACE(a->text().toStdString());
        const QPixmap picture = a->icon().pixmap(bar->iconSize());
        ASSERT_FALSE(picture.isNull());
        const QImage image = picture.toImage();
        images.insert(qHash(QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes())));
    }
    EXPECT_EQ(buttons, 14);
    EXPECT_EQ(images.size(), buttons);
}

// Without a project nothing can be deleted: at start, after a close and after an open that
// failed, which also says that no project is open.
TEST_F(EditorTest, WithoutAProjectDeleteIsOffAndTheStatusSaysSo)
{
    QAction *del = form->structure()->actionDelete;
    EXPECT_FALSE(del->isEnabled()) << "at start";

    const QString project = copyDemo();
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    form->structure()->SelectNode(form->windows().first());
    EXPECT_TRUE(del->isEnabled());
    form->project()->close();
    ASSERT_FALSE(form->project()->ProjectOpen);
    EXPECT_FALSE(del->isEnabled()) << "after a close";
    EXPECT_EQ(form->statusText(), QStringLiteral("Ни один проект не открыт"));

    QFile::remove(QFileInfo(project).absolutePath() + QStringLiteral("/Static/Application"));
    form->project()->OpenProject(project);
    ASSERT_FALSE(form->project()->ProjectOpen);
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Ошибка открытия проекта | Невозможно открыть проект!")});
    EXPECT_FALSE(del->isEnabled()) << "after a failed open";
    EXPECT_EQ(form->statusText(), QStringLiteral("Ни один проект не открыт"));
}

// At start-up the most recent project opens with its first window selected in the tree and
// shown in the inspector, before the event loop has run.
TEST_F(EditorTest, StartUpShowsTheFirstWindowInTheInspector)
{
    AddRecentProject(copyDemo());
    form->project()->OpenLastProject();
    ASSERT_TRUE(form->project()->ProjectOpen);
    TFormSvg *first = form->windows().first();
    EXPECT_EQ(form->structure()->SelectedNodeObject(), first);
    EXPECT_EQ(form->inspector()->inspected(), first);
    EXPECT_GT(form->inspector()->grid()->topLevelItemCount(), 0);
}

// The file dialogs start in the project's folder (the SVG folder for a picture), and before
// any project is open in the most recent project's; never where the program was started.
TEST_F(EditorTest, FileDialogsStartInTheProjectsFolder)
{
    DialogFolders dialogs;
    classlib::services().set<classlib::UiServices>(&dialogs);
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    ASSERT_NE(QDir::currentPath(), dir);
    AddRecentProject(project);

    form->project()->open();
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    form->project()->open();
    form->project()->SaveProjectAs();
    QObject *panel = form->windows().first()->findChild<QObject *>(QStringLiteral("SvgPanel"));
    ASSERT_TRUE(panel);
    panel->setProperty("FileName", QString());
    form->surface()->SelectObject(panel);
    QTreeWidgetItem *file = form->inspector()->row(QStringLiteral("FileName"));
    ASSERT_TRUE(file);
    form->inspector()->runEditor(file);

    const QList<std::pair<QString, QString>> expected = {
        {QStringLiteral("Открыть проект"), dir},
        {QStringLiteral("Открыть проект"), dir},
        {QStringLiteral("Сохранить проект как"), dir},
        {QStringLiteral("Открыть"), dir + QStringLiteral("/SVG")},
    };
    ASSERT_EQ(dialogs.folders.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(dialogs.folders[i].first, expected[i].first);
        EXPECT_EQ(QDir::cleanPath(dialogs.folders[i].second), QDir::cleanPath(expected[i].second));
    }
    classlib::services().set<classlib::UiServices>(&testenv::recorder());
}

// Every box shown while the editor runs, the binding core's and the designer's among them,
// carries the editor's title; the program's own title comes back when the editor goes.
TEST_F(EditorTest, BoxesCarryTheEditorsTitle)
{
    EXPECT_EQ(classlib::applicationTitle(), QStringLiteral("Конструктор ВЕСКа"));
    delete form.data();
    EXPECT_NE(classlib::applicationTitle(), QStringLiteral("Конструктор ВЕСКа"));
}

// The small dialogs are wide enough for the title bar to show their whole caption.
TEST_F(EditorTest, SmallDialogsShowTheirWholeCaption)
{
    TFormOptions options(form);
    TFormRename rename(form);
    for (QDialog *d : {static_cast<QDialog *>(&options), static_cast<QDialog *>(&rename)}) {
        SCOPED_TRACE(d->windowTitle().toStdString());
        d->show();
        QFont bold = d->font();
        bold.setBold(true);
        // The caption in a bold title font beside an icon and three title buttons.
        EXPECT_GE(d->width(), QFontMetrics(bold).horizontalAdvance(d->windowTitle()) + 4 * 24);
        d->hide();
    }
    EXPECT_EQ(options.windowTitle(), QStringLiteral("Параметры запуска"));
}

// The rename dialog is as wide as its prompt, the component's name included, however long.
TEST_F(EditorTest, TheRenameDialogShowsItsWholePrompt)
{
    for (const QString &name :
         {QStringLiteral("SvgPanel"), QStringLiteral("ОченьДлинноеИмяКомпонентаНаОкнеПодстанции_12")}) {
        TFormRename rename(form);
        rename.setPrompt(QStringLiteral("Введите новое имя для ") + name);
        rename.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(rename.LabelPrompt->text(), QStringLiteral("Введите новое имя для ") + name);
        EXPECT_GE(rename.LabelPrompt->width(),
                  rename.LabelPrompt->fontMetrics().horizontalAdvance(rename.LabelPrompt->text()))
            << name.toStdString() << " label " << rename.LabelPrompt->width() << " dialog " << rename.width() << " min "
            << rename.minimumWidth();
    }
}
