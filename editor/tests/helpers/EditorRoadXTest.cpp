// The editor's road on a copy of the demo, in a real X server with a window manager: every
// step goes through the editor's own windows (mouse and key events on the real main window,
// its palette, inspector, structure and binding designer), then the test run is watched on
// the screen and the saved project is opened again.

#include "../EditorFixture.h"

#include "editor/PagesForm.h"
#include "editor/PaletteForm.h"
#include "editor/PropertiesForm.h"
#include "editor/SmallDialogs.h"
#include "editor/StructureForm.h"

#include "platform/classlib/Component.h"
#include "platform/testing/TestEnv.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <functional>

namespace {

// Runs act with the next modal dialog once its own loop runs; polled from the event loop a
// bounded number of times so that a missing dialog fails the test instead of hanging it.
void whenModal(std::function<void(QWidget *)> act, int passes = 400)
{
    QTimer::singleShot(10, [act = std::move(act), passes]() mutable {
        QWidget *w = QApplication::activeModalWidget();
        if (w && w->isVisible() && !w->property("answered").toBool()) {
            w->setProperty("answered", true);
            act(w);
        } else if (passes > 0) {
            whenModal(std::move(act), passes - 1);
        }
    });
}

// Distinct colours in an image (bounded count).
int colourCount(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (seen.size() < 64)
                seen.insert(image.pixel(x, y));
    return int(seen.size());
}

class EditorRoadTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (xvfb-run) and the xcb platform";
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    }
    QWindow *win() const { return form->windowHandle(); }
    // A point of a widget in the main window's coordinates.
    QPoint at(QWidget *w, QPoint p) const { return w->mapTo(form.data(), p); }
    void press(QPoint p) { QTest::mousePress(win(), Qt::LeftButton, {}, p); }
    void move(QPoint p) { QTest::mouseMove(win(), p); }
    void release(QPoint p) { QTest::mouseRelease(win(), Qt::LeftButton, {}, p); }
    void click(QWidget *w, QPoint p)
    {
        move(at(w, p));
        press(at(w, p));
        release(at(w, p));
    }
    void key(int k, Qt::KeyboardModifiers m = Qt::ControlModifier) { QTest::keyClick(win(), Qt::Key(k), m); }
    // What the screen shows of a widget of the main window.
    QImage onScreen(QWidget *w) const
    {
        const QPoint g = w->mapToGlobal(QPoint(0, 0));
        return QGuiApplication::primaryScreen()->grabWindow(0, g.x(), g.y(), w->width(), w->height()).toImage();
    }
    QWidget *named(TFormSvg *window, const QString &name) const { return window->findChild<QWidget *>(name); }
    TFormSvg *windowNamed(const QString &name) const
    {
        for (TFormSvg *w : form->windows())
            if (w->objectName() == name)
                return w;
        return nullptr;
    }
};

} // namespace

TEST_F(EditorRoadTest, TheEditorsRoadOnTheDemo)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();

    // Open through the editor's own command; the file dialog's answer is scripted.
    testenv::recorder().pushFileName(project);
    form->actionOpen->trigger();
    ASSERT_TRUE(form->ProjectOpen);
    ASSERT_EQ(form->windows().size(), 2);

    // A new window (Ctrl+W) becomes the active tab.
    ASSERT_TRUE(QTest::qWaitForWindowActive(win()));
    key(Qt::Key_W);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->windows().size() == 3; }, 5000));
    TFormSvg *added = windowNamed(QStringLiteral("Form_1"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(form->activeWindow(), added);
    QCoreApplication::processEvents();

    // "Мнемосхема" dragged from the palette and dropped on the window at (30, 40): the drop
    // carries what the palette's own drag carries.
    PaletteList *list = form->paletteForm()->JvListView1;
    const QList<QListWidgetItem *> items = list->findItems(QStringLiteral("Мнемосхема"), Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    std::unique_ptr<QMimeData> drag(list->model()->mimeData({list->model()->index(list->row(items.first()), 0)}));
    ASSERT_TRUE(drag->hasFormat(PaletteList::MimeType));
    {
        QDragEnterEvent enter(QPoint(30, 40), Qt::CopyAction, drag.get(), Qt::LeftButton, {});
        QApplication::sendEvent(added, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(30, 40), Qt::CopyAction, drag.get(), Qt::LeftButton, {});
        QApplication::sendEvent(added, &drop);
    }
    auto *panel = qobject_cast<QWidget *>(form->SelectedObject.data());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), QStringLiteral("SvgPanel_1"));
    EXPECT_EQ(panel->pos(), QPoint(30, 40));
    const QSize size = panel->size();
    QCoreApplication::processEvents();

    // Moved with the mouse: pressed inside, dragged 25 right and 15 down.
    const QPoint grab = at(panel, QPoint(10, 10));
    move(grab);
    press(grab);
    move(grab + QPoint(10, 5));
    move(grab + QPoint(25, 15));
    release(grab + QPoint(25, 15));
    EXPECT_EQ(panel->pos(), QPoint(55, 55));
    EXPECT_EQ(form->SelectedObject, panel);

    // Resized with the mouse on the selection frame's lower right corner.
    QWidget *frame = added->selectionFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->isVisible());
    const QPoint corner = at(frame, QPoint(frame->width() - 2, frame->height() - 2));
    move(corner);
    press(corner);
    move(corner + QPoint(20, 10));
    move(corner + QPoint(40, 30));
    release(corner + QPoint(40, 30));
    EXPECT_EQ(panel->pos(), QPoint(55, 55));
    EXPECT_EQ(panel->size(), size + QSize(40, 30));

    // Renamed through "Переименовать объект..." and its dialog.
    whenModal([](QWidget *w) {
        auto *dialog = qobject_cast<TFormRename *>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->EditNewName->setText(QStringLiteral("RoadSchema"));
        dialog->ButtonOK->click();
    });
    form->actionRename->trigger();
    EXPECT_EQ(panel->objectName(), QStringLiteral("RoadSchema"));

    // Copied and pasted with the keys on the surface: the copy lands 20, 20 further.
    click(panel, QPoint(5, 5));
    ASSERT_EQ(form->SelectedObject, panel);
    key(Qt::Key_C);
    key(Qt::Key_V);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->SelectedObject && form->SelectedObject != panel; }, 5000));
    auto *copy = qobject_cast<QWidget *>(form->SelectedObject.data());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(TFormConfig::WindowOf(copy), added);
    EXPECT_EQ(copy->pos(), QPoint(75, 75));
    EXPECT_EQ(copy->size(), panel->size());
    const QString copyName = copy->objectName();
    EXPECT_NE(copyName, QStringLiteral("RoadSchema"));

    // The inspector's own line editor gives the copy a new Top.
    QTreeWidget *grid = form->inspector()->grid();
    QTreeWidgetItem *top = form->inspector()->row(QStringLiteral("Top"));
    ASSERT_NE(top, nullptr);
    grid->editItem(top, 1);
    auto *line = grid->findChild<QLineEdit *>();
    ASSERT_NE(line, nullptr);
    line->setText(QStringLiteral("300"));
    // Committed as the grid commits a cell it leaves.
    QMetaObject::invokeMethod(grid, "commitData", Q_ARG(QWidget *, line));
    QMetaObject::invokeMethod(grid, "closeEditor", Q_ARG(QWidget *, line),
                              Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    EXPECT_EQ(copy->y(), 300);

    // Saved with Ctrl+S.
    testenv::recorder().clear();
    key(Qt::Key_S);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Modified; }, 10000));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();

    // The surface still shows and takes clicks: the window keeps its components on screen,
    // a click selects one, and the demo's picture is still drawn on its own tab.
    EXPECT_EQ(form->activeWindow(), added);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(copy->isVisible());
    click(panel, QPoint(8, 8));
    EXPECT_EQ(form->SelectedObject, panel);
    EXPECT_EQ(form->inspector()->inspected(), panel);
    // The documentation's picture of the editor after a save, when asked for.
    if (const QString shot = qEnvironmentVariable("ULV_ROAD_SHOT"); !shot.isEmpty()) {
        EXPECT_TRUE(onScreen(form).save(shot)) << shot.toStdString();
    }
    TFormSvg *main = windowNamed(QStringLiteral("Main"));
    ASSERT_NE(main, nullptr);
    form->pages()->ActivateTab(main);
    QWidget *svg = named(main, QStringLiteral("SvgPanel"));
    ASSERT_NE(svg, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return svg->isVisible(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_GT(colourCount(onScreen(svg)), 4) << "the picture is not drawn after the save";
    click(svg, QPoint(100, 100));
    EXPECT_EQ(form->SelectedObject, svg);

    // Reopened: every edit is there.
    form->CloseProject();
    ASSERT_FALSE(form->ProjectOpen);
    form->OpenProject(project);
    ASSERT_TRUE(form->ProjectOpen);
    TFormSvg *again = windowNamed(QStringLiteral("Form_1"));
    ASSERT_NE(again, nullptr);
    QWidget *schema = named(again, QStringLiteral("RoadSchema"));
    ASSERT_NE(schema, nullptr);
    EXPECT_EQ(schema->geometry(), QRect(QPoint(55, 55), size + QSize(40, 30)));
    QWidget *copyAgain = named(again, copyName);
    ASSERT_NE(copyAgain, nullptr);
    EXPECT_EQ(copyAgain->geometry(), QRect(QPoint(75, 300), size + QSize(40, 30)));
    EXPECT_EQ(named(again, QStringLiteral("SvgPanel_1")), copyName == QStringLiteral("SvgPanel_1") ? copyAgain : nullptr);
}
