// The design surface: hit testing on a fixture window, selecting, moving and resizing with
// the mouse as the window system delivers it.

#include "EditorFixture.h"

#include "editor/TestRunner.h"

#include "editor/PagesForm.h"
#include "editor/PaletteForm.h"
#include "editor/PropertiesForm.h"
#include "editor/StructureForm.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Component.h"
#include "platform/classlib/Controls.h"
#include "platform/testing/TestEnv.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QToolButton>
#include <QTreeWidgetItem>

#include <functional>

using classlib::Answer;

class SurfaceTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        form->project()->create();
        window = form->windows().first();
        // PanelA (Tag 1) holds LabelB (Tag 2) and an inner control (Tag 0); Off is disabled.
        panelA = addControl(form, "TPanel", window, QRect(10, 10, 200, 150), 1, QStringLiteral("PanelA"));
        labelB = addControl(form, "TEdit", panelA, QRect(20, 20, 50, 20), 2, QStringLiteral("LabelB"));
        inner = addControl(form, "TPanel", panelA, QRect(100, 80, 40, 40), 0, QStringLiteral("Inner"));
        off = addControl(form, "TPanel", window, QRect(300, 10, 100, 100), 3, QStringLiteral("Off"));
        off->setEnabled(false);
        form->structure()->AddNode(window, panelA);
        form->project()->SetModified(false);
        // The layout settles as the window system would let it.
        QCoreApplication::processEvents();
        ASSERT_TRUE(window->isVisible());
    }
    // What the window system would address: the widget under the point.
    QWidget *under(const QPoint &global) { return form->childAt(form->mapFromGlobal(global)); }
    QPoint at(int x, int y) { return window->mapToGlobal(QPoint(x, y)); }
    void mouse(QEvent::Type t, const QPoint &global, Qt::MouseButton b = Qt::LeftButton, bool ctrl = false,
               QWidget *target = nullptr)
    {
        form->surface()->mouse(t, b, target ? target : under(global), global, ctrl);
    }

    TFormSvg *window = nullptr;
    TControl *panelA = nullptr, *labelB = nullptr, *inner = nullptr, *off = nullptr;
};

TEST_F(SurfaceTest, HitTestTable)
{
    struct Row {
        QPoint point;
        const char *expected; // nullptr: nothing
    };
    const Row rows[] = {
        {{5, 5}, "Form_1"},     // the window's own surface
        {{15, 15}, "PanelA"},   // a component
        {{35, 35}, "LabelB"},   // the deepest tagged control
        {{120, 100}, "PanelA"}, // an inner control (Tag 0) gives its container
        {{350, 50}, nullptr},   // a disabled control takes no press, nor does the window
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.point.x());
        QWidget *hit =
            form->surface()->HitTest(under(at(row.point.x(), row.point.y())), at(row.point.x(), row.point.y()));
        EXPECT_EQ(hit ? hit->objectName() : QStringLiteral("nothing"),
                  row.expected ? QString::fromLatin1(row.expected) : QStringLiteral("nothing"));
    }
    // Outside the active window nothing is hit.
    EXPECT_EQ(form->surface()->HitTest(form->structure()->TreeView1->viewport(),
                                       form->structure()->mapToGlobal(QPoint(5, 5))),
              nullptr);
    // The hollow frame is hit on its border only.
    form->surface()->SelectObject(panelA);
    QWidget *frame = window->selectionFrame();
    ASSERT_TRUE(frame->isVisible());
    EXPECT_EQ(form->surface()->HitTest(under(at(10, 9)), at(10, 9)), frame);
    EXPECT_EQ(form->surface()->HitTest(under(at(15, 15)), at(15, 15)), panelA);
}

TEST_F(SurfaceTest, PressMovesLiveAndSelectsOnRelease)
{
    mouse(QEvent::MouseButtonPress, at(15, 15));
    EXPECT_EQ(form->surface()->SelectedObject, panelA);
    EXPECT_EQ(form->structure()->SelectedNodeObject(), panelA);
    mouse(QEvent::MouseMove, at(25, 20));
    EXPECT_EQ(panelA->pos(), QPoint(20, 15));
    mouse(QEvent::MouseButtonRelease, at(25, 20));
    // The whole drag is one step, made when the button is let go.
    EXPECT_TRUE(form->project()->Modified);
    EXPECT_EQ(form->actions()->actionUndo->text(), QStringLiteral("Отменить: перемещение ") + panelA->objectName());
    EXPECT_EQ(window->selectionFrame()->geometry(), QRect(19, 14, 203, 153));
    EXPECT_EQ(form->surface()->DraggedControl, nullptr);

    // A window is never moved.
    const QPoint windowPos = window->pos();
    form->project()->SetModified(false);
    mouse(QEvent::MouseButtonPress, at(5, 5));
    mouse(QEvent::MouseMove, at(50, 50));
    mouse(QEvent::MouseButtonRelease, at(50, 50));
    EXPECT_EQ(window->pos(), windowPos);
    EXPECT_FALSE(form->project()->Modified);
    EXPECT_EQ(form->surface()->SelectedObject, window);

    // A press that hits nothing changes nothing.
    QWidget *tree = form->structure()->TreeView1->viewport();
    form->surface()->mouse(QEvent::MouseButtonPress, Qt::LeftButton, tree, tree->mapToGlobal(QPoint(3, 3)), false);
    EXPECT_EQ(form->surface()->SelectedObject, window);
    EXPECT_EQ(form->surface()->DraggedControl, nullptr);
}

TEST_F(SurfaceTest, FrameResizeIsAppliedOnRelease)
{
    form->surface()->SelectObject(panelA);
    QWidget *frame = window->selectionFrame();
    // The pointer over the frame's lower right corner grabs both edges.
    window->PanelSelectionMouseMove(Qt::NoButton, frame->width() - 1, frame->height() - 1);
    const QPoint corner = frame->mapToGlobal(QPoint(frame->width() - 1, frame->height() - 1));
    mouse(QEvent::MouseButtonPress, corner, Qt::LeftButton, false, frame);
    EXPECT_EQ(form->surface()->DragMode, 1);
    mouse(QEvent::MouseMove, corner + QPoint(10, 5), Qt::LeftButton, false, frame);
    EXPECT_EQ(panelA->size(), QSize(200, 150)); // not yet
    mouse(QEvent::MouseButtonRelease, corner + QPoint(10, 5), Qt::LeftButton, false, frame);
    EXPECT_EQ(panelA->geometry(), QRect(10, 10, 210, 155));
    EXPECT_TRUE(form->project()->Modified);
    EXPECT_EQ(form->surface()->SelectedObject, panelA);
}

// The frame's edges are grabbed within a band a mouse can hit: a few pixels outside the
// drawn line (on the window) and inside it (on the component itself).
TEST_F(SurfaceTest, TheFramesEdgesAreGrabbedWithinABandAroundItsLine)
{
    struct Row {
        const char *what;
        QPoint press; // in the window
        QPoint drag;
        QRect after;
    } rows[] = {
        // panelA is at (10, 10) 200 x 150; its frame's line runs from 9 to 11 and 208 to 210.
        {"outside the lower right corner", QPoint(214, 164), QPoint(10, 5), QRect(10, 10, 210, 155)},
        {"inside the right edge", QPoint(206, 80), QPoint(-20, 0), QRect(10, 10, 180, 150)},
        {"outside the top edge", QPoint(100, 7), QPoint(0, 8), QRect(10, 18, 200, 142)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        panelA->setBounds(10, 10, 200, 150);
        form->surface()->SelectObject(panelA);
        TFormSvg::ShowSelection(window, panelA);
        mouse(QEvent::MouseButtonPress, at(r.press.x(), r.press.y()));
        EXPECT_EQ(form->surface()->DragMode, 1);
        mouse(QEvent::MouseMove, at(r.press.x(), r.press.y()) + r.drag);
        mouse(QEvent::MouseButtonRelease, at(r.press.x(), r.press.y()) + r.drag);
        EXPECT_EQ(panelA->geometry(), r.after);
        EXPECT_EQ(form->surface()->SelectedObject, panelA);
    }
    // Well inside, a press moves the component as before.
    panelA->setBounds(10, 10, 200, 150);
    TFormSvg::ShowSelection(window, panelA);
    mouse(QEvent::MouseButtonPress, at(60, 100));
    EXPECT_EQ(form->surface()->DragMode, 0);
    mouse(QEvent::MouseButtonRelease, at(60, 100));
}

TEST_F(SurfaceTest, RightButtonSelectsAndCtrlSuppressesThePopup)
{
    mouse(QEvent::MouseButtonPress, at(35, 35), Qt::RightButton);
    EXPECT_EQ(form->surface()->SelectedObject, labelB);
    mouse(QEvent::MouseButtonRelease, at(35, 35), Qt::RightButton, true);
    EXPECT_FALSE(form->actions()->popupMenu()->isVisible());
    mouse(QEvent::MouseButtonPress, at(35, 35), Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, at(35, 35), Qt::RightButton, false);
    EXPECT_TRUE(form->actions()->popupMenu()->isVisible());
    form->actions()->popupMenu()->hide();
}

TEST_F(SurfaceTest, SelectionFollowsTreeAndTabs)
{
    TFormSvg *second = form->commands()->NewWindow();
    ASSERT_EQ(form->pages()->activeWindow(), second);
    form->structure()->SelectNode(labelB);
    EXPECT_EQ(form->surface()->SelectedObject, labelB);
    EXPECT_EQ(form->pages()->activeWindow(), window);
    EXPECT_TRUE(window->selectionFrame()->isVisible());
    EXPECT_FALSE(second->selectionFrame()->isVisible());

    // A hidden tab moves to the end and comes back when its window is selected.
    form->pages()->hideActiveTab();
    EXPECT_FALSE(form->pages()->isTabVisible(window));
    EXPECT_EQ(form->pages()->tabCaptions(), (QStringList{QStringLiteral("Form_2"), QStringLiteral("Form_1")}));
    form->structure()->SelectNode(window);
    EXPECT_TRUE(form->pages()->isTabVisible(window));
    EXPECT_EQ(form->pages()->activeWindow(), window);
    form->pages()->hideActiveTab();
    form->pages()->hideActiveTab();
    EXPECT_EQ(form->pages()->VisibleTabCount(), 0);
    EXPECT_FALSE(form->pages()->closeButton()->isVisible());
}

// A component dragged in the tree onto another window takes its selection frame along; a
// press beside every node selects nothing, and the node commands and the inspector let go.
TEST_F(SurfaceTest, TheSelectionFollowsATreeDragAndLeavesOnAPressBesideTheNodes)
{
    TFormSvg *second = form->commands()->NewWindow();
    TFormStructure *s = form->structure();
    s->SelectNode(labelB);
    ASSERT_TRUE(window->selectionFrame()->isVisible());
    ASSERT_EQ(s->drop(labelB, true, second), labelB);
    EXPECT_EQ(form->surface()->SelectedObject, labelB);
    EXPECT_EQ(form->pages()->activeWindow(), second);
    EXPECT_TRUE(second->selectionFrame()->isVisible());
    EXPECT_FALSE(window->selectionFrame()->isVisible()) << "no stale frame on the old window";

    QTreeWidget *tree = s->TreeView1;
    tree->resize(300, 400);
    QCoreApplication::processEvents();
    const QPoint beside(5, tree->viewport()->height() - 5);
    ASSERT_EQ(tree->itemAt(beside), nullptr);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, beside);
    EXPECT_EQ(s->SelectedNodeObject(), nullptr);
    EXPECT_EQ(form->surface()->SelectedObject, nullptr);
    EXPECT_FALSE(second->selectionFrame()->isVisible());
    EXPECT_EQ(form->inspector()->inspected(), nullptr);
    EXPECT_FALSE(s->actionDelete->isEnabled());
    EXPECT_FALSE(s->actionCopy->isEnabled());
    EXPECT_FALSE(s->actionCut->isEnabled());
    EXPECT_FALSE(form->commands()->DeleteSelected());
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(labelB->parentWidget(), second);
}

// The demo's panels carry a Tag of their own (a hand-given name: -1), so the editor lists them
// under their windows and a press on one selects it; opening and pressing marks nothing.
TEST_F(EditorTest, TheDemoPanelsAreListedAndSelectable)
{
    form->project()->OpenProject(copyDemo());
    ASSERT_TRUE(form->project()->ProjectOpen);
    auto *tree = form->structure()->TreeView1;
    for (TFormSvg *window : form->windows()) {
        SCOPED_TRACE(window->objectName().toStdString());
        auto *panel = window->findChild<QWidget *>(QStringLiteral("SvgPanel"));
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(classlib::componentOf(panel)->tag(), -1);

        QTreeWidgetItem *node = nullptr;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            if (tree->topLevelItem(i)->text(0) == window->objectName())
                node = tree->topLevelItem(i);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->childCount(), 1);
        EXPECT_EQ(node->child(0)->text(0), QStringLiteral("SvgPanel"));

        form->structure()->SelectNode(window);
        QCoreApplication::processEvents();
        const QPoint global = window->mapToGlobal(QPoint(40, 40));
        QWidget *under = form->childAt(form->mapFromGlobal(global));
        EXPECT_EQ(form->surface()->HitTest(under, global), panel);
        form->surface()->mouse(QEvent::MouseButtonPress, Qt::LeftButton, under, global, false);
        form->surface()->mouse(QEvent::MouseButtonRelease, Qt::LeftButton, under, global, false);
        EXPECT_EQ(form->surface()->SelectedObject, panel);
        EXPECT_EQ(form->structure()->SelectedNodeObject(), panel);
    }
    EXPECT_FALSE(form->project()->Modified);
}

// An input field as the palette makes it, the real main window's native window, and the
// field's point in it: the mouse and the keys arrive as the window system delivers them.
TEST_F(SurfaceTest, ComponentsTakeNoKeyboardAndShowOnlyTheEditorsPopup)
{
    TFormPalette::SelectedClassId = 7; // "Поле ввода"
    auto *field = qobject_cast<TEdit *>(form->commands()->ComponentDragDrop(window, 300, 200));
    ASSERT_NE(field, nullptr);
    field->setText(QStringLiteral("abc"));
    QCoreApplication::processEvents();
    QApplication::setActiveWindow(form);
    QWindow *native = form->windowHandle();
    const QPoint p = field->mapTo(form, QPoint(30, field->height() / 2));

    QTest::mouseClick(native, Qt::LeftButton, {}, p);
    EXPECT_EQ(form->surface()->SelectedObject, field);
    QWidget *focus = QApplication::focusWidget();
    EXPECT_FALSE(focus && (focus == field || field->isAncestorOf(focus)));
    // Typing and Del leave the text alone.
    QTest::keyClick(native, Qt::Key_X);
    QTest::keyClick(native, Qt::Key_Backspace);
    EXPECT_EQ(field->text(), QStringLiteral("abc"));

    // Ctrl+C and Ctrl+V are the editor's copy and paste.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(native, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("object ") + field->objectName()));
    const int before = int(form->windows().first()->findChildren<TEdit *>().size());
    QTest::keyClick(native, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(form->windows().first()->findChildren<TEdit *>().size(), before + 1);

    // A right click shows the editor's popup and no menu of the field's own.
    form->structure()->SelectNode(field);
    QTest::mouseClick(native, Qt::RightButton, {}, p);
    QStringList menus;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu *>(w) && w->isVisible())
            menus << (w == form->actions()->popupMenu() ? QStringLiteral("editor") : QStringLiteral("other"));
    EXPECT_EQ(menus, QStringList{QStringLiteral("editor")});
    form->actions()->popupMenu()->hide();
    EXPECT_EQ(form->surface()->SelectedObject, field);

    // Del is the editor's delete.
    testenv::recorder().pushAnswer(Answer::Yes);
    const QString name = field->objectName();
    QPointer<TEdit> gone = field;
    QTest::keyClick(native, Qt::Key_Delete);
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(messages().contains(QStringLiteral("Удаление | Компонент %1 будет удален. Удалить?").arg(name)))
        << messages().join(QLatin1Char('\n')).toStdString();
}

// Every way a save happens leaves the windows on their tabs as they were: shown, hit by the
// mouse, with the Visible property their files store.
TEST_F(EditorTest, EverySaveLeavesTheDesignSurfaceAsItWas)
{
    const QString record = testenv::makeTempDir() + QStringLiteral("/record.txt");
    qputenv("ULV_RECORD_FILE", record.toUtf8());
    qunsetenv("ULV_RECORD_WAIT");
    form->testRun()->runner()->setProgram(QStringLiteral(ULV_RECORD_RUN));
    struct Route {
        const char *name;
        std::function<void(const QString &dir)> save;
    };
    const Route routes[] = {
        {"Ctrl+S", [this](const QString &) { form->actions()->actionSave->trigger(); }},
        {"Save As",
         [this](const QString &) {
             testenv::recorder().pushFileName(testenv::makeTempDir() + QStringLiteral("/Copy.veskx"));
             form->actions()->actionSaveAs->trigger();
         }},
        {"a failed save",
         [this](const QString &dir) {
             // The second window's file cannot be written: a folder stands in its place.
             QFile::remove(dir + QStringLiteral("/Static/Feeder1"));
             QDir(dir).mkpath(QStringLiteral("Static/Feeder1/x"));
             EXPECT_FALSE(form->project()->SaveProject());
         }},
        {"the save before a test run",
         [this](const QString &) {
             testenv::recorder().pushAnswer(Answer::Yes);
             ASSERT_TRUE(form->testRun()->start());
             ASSERT_TRUE(form->testRun()->runner()->process()->waitForFinished(30000));
         }},
    };
    for (const Route &route : routes) {
        SCOPED_TRACE(route.name);
        const QString project = copyDemo();
        form->project()->OpenProject(project);
        ASSERT_TRUE(form->project()->ProjectOpen);
        form->project()->SetModified(true);
        QMap<QString, bool> stored;
        for (TFormSvg *w : form->windows())
            stored.insert(w->objectName(), w->isVisibleProperty());

        route.save(QFileInfo(project).absolutePath());

        for (TFormSvg *w : form->windows()) {
            SCOPED_TRACE(w->objectName().toStdString());
            EXPECT_EQ(w->isVisibleProperty(), stored.value(w->objectName()));
            form->structure()->SelectNode(w);
            QCoreApplication::processEvents();
            ASSERT_TRUE(w->isVisible());
            auto *panel = w->findChild<QWidget *>(QStringLiteral("SvgPanel"));
            const QPoint global = w->mapToGlobal(QPoint(40, 40));
            QWidget *under = form->childAt(form->mapFromGlobal(global));
            EXPECT_EQ(form->surface()->HitTest(under, global), panel);
        }
        form->project()->SetModified(false);
        form->project()->CloseProject();
    }
}
