// The editor's road on a copy of the demo, in a real X server with a window manager: every
// step goes through the editor's own windows (mouse and key events on the real main window,
// its palette, inspector, structure and binding designer), then the test run is watched on
// the screen and the saved project is opened again.

#include "../EditorFixture.h"

#include "editor/ConfigMode.h"
#include "editor/PagesForm.h"
#include "editor/PaletteForm.h"
#include "editor/ProjectLock.h"
#include "editor/PropertiesForm.h"
#include "editor/SmallDialogs.h"
#include "editor/StructureForm.h"
#include "editor/TestRunner.h"

#include "platform/classlib/AtomicFile.h"
#include "platform/classlib/Component.h"
#include "platform/classlib/Services.h"
#include "platform/classlib/WidgetUiServices.h"
#include "platform/testing/Modal.h"
#include "platform/testing/RoadSteps.h"
#include "platform/testing/TestEnv.h"
#include "shell/Entry.h"
#include "shell/NeighbourServices.h"
#include "shell/Plugins.h"
#include "shell/RecentProjects.h"
#include "shell/WorkHostCore.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>

#include <csignal>
#include <cstdio>
#include <functional>

#include <sys/resource.h>

namespace {

using testenv::whenModal;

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

// Pixels of exactly one colour in an image.
int pixelsOf(const QImage &image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

// The dialog's default button (its OK, whatever its caption).
QPushButton *defaultButton(QWidget *dialog)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->isDefault())
            return b;
    return nullptr;
}

// The first row under parent (recursively) that shows text in one of its first columns; its
// index in column 0.
QModelIndex findText(const QAbstractItemModel *model, const QString &text, const QModelIndex &parent = {})
{
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex i = model->index(r, 0, parent);
        for (int c = 0; c < qMin(3, model->columnCount(parent)); ++c)
            if (model->index(r, c, parent).data().toString() == text)
                return i;
        if (const QModelIndex deeper = findText(model, text, i); deeper.isValid())
            return deeper;
    }
    return {};
}

// Commits a cell editor of a view as the view does when the editor is left.
void commitEditor(QAbstractItemView *view, QWidget *editor)
{
    QMetaObject::invokeMethod(view, "commitData", Q_ARG(QWidget *, editor));
    QMetaObject::invokeMethod(view, "closeEditor", Q_ARG(QWidget *, editor),
                              Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
}

// The designer's widget of a class (its panes are found by class; they have no names).
QWidget *widgetOfClass(QWidget *root, const char *cls)
{
    for (QWidget *w : root->findChildren<QWidget *>())
        if (qstrcmp(w->metaObject()->className(), cls) == 0)
            return w;
    return nullptr;
}

constexpr QRgb kOnColour = 0xFF00FF;  // the rule's colour for "= 1"
constexpr QRgb kOffColour = 0x00FF00; // and for the remaining state

class EditorRoadTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X server (xvfb-run) and the xcb platform";
        form->activateWindow();
        ASSERT_TRUE(testenv::waitOnScreen(QStringLiteral("the editor's main window is on the screen"), form));
    }
    QWindow *win() const { return form->windowHandle(); }
    // A point of a widget in the main window's coordinates.
    QPoint at(QWidget *w, QPoint p) const { return w->mapTo(form.data(), p); }
    void press(QPoint p) { QTest::mousePress(win(), Qt::LeftButton, {}, p); }
    void move(QPoint p) { QTest::mouseMove(win(), p); }
    void release(QPoint p) { QTest::mouseRelease(win(), Qt::LeftButton, {}, p); }
    // Hovered, pressed, dragged by d in two steps and released.
    void dragBy(QPoint from, QPoint d)
    {
        move(from);
        press(from);
        move(from + d / 2);
        move(from + d);
        release(from + d);
    }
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

// The property picker's answer of the road: BrushColor chosen, its default button pressed.
void pickBrushColor(QWidget *picker)
{
    auto *tree = picker->findChild<QTreeView *>(QStringLiteral("tlPublicProperties"));
    const QModelIndex brush = tree ? findText(tree->model(), QStringLiteral("BrushColor")) : QModelIndex();
    if (!brush.isValid() || !defaultButton(picker)) {
        ADD_FAILURE() << "the picker does not offer BrushColor";
        static_cast<QDialog *>(picker)->reject();
        return;
    }
    tree->selectionModel()->select(brush, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    defaultButton(picker)->click();
}

} // namespace

TEST_F(EditorRoadTest, TheEditorsRoadOnTheDemo)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();

    // Open through the editor's own command; the file dialog's answer is scripted.
    testenv::recorder().pushFileName(project);
    form->actions()->actionOpen->trigger();
    ASSERT_TRUE(form->project()->ProjectOpen);
    ASSERT_EQ(form->windows().size(), 2);

    // A new window (Ctrl+W) becomes the active tab.
    ASSERT_TRUE(testenv::waitForActive(QStringLiteral("the main window is active for Ctrl+W"), win()));
    key(Qt::Key_W);
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("Ctrl+W adds a window"), [&] { return form->windows().size() == 3; }));
    TFormSvg *added = windowNamed(QStringLiteral("Form_1"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(form->surface()->activeWindow(), added);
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
    auto *panel = qobject_cast<QWidget *>(form->surface()->SelectedObject.data());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), QStringLiteral("SvgPanel_1"));
    EXPECT_EQ(panel->pos(), QPoint(30, 40));
    const QSize size = panel->size();
    QCoreApplication::processEvents();

    // Moved with the mouse: pressed inside, dragged 25 right and 15 down.
    dragBy(at(panel, QPoint(10, 10)), QPoint(25, 15));
    EXPECT_EQ(panel->pos(), QPoint(55, 55));
    EXPECT_EQ(form->surface()->SelectedObject, panel);

    // Resized with the mouse on the selection frame's lower right corner.
    QWidget *frame = added->selectionFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(frame->isVisible());
    dragBy(at(frame, QPoint(frame->width() - 2, frame->height() - 2)), QPoint(40, 30));
    EXPECT_EQ(panel->pos(), QPoint(55, 55));
    EXPECT_EQ(panel->size(), size + QSize(40, 30));

    // Renamed through "Переименовать объект..." and its dialog.
    whenModal(QStringLiteral("the rename dialog"), [](QWidget *w) {
        auto *dialog = qobject_cast<TFormRename *>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->EditNewName->setText(QStringLiteral("RoadSchema"));
        dialog->ButtonOK->click();
    });
    form->actions()->actionRename->trigger();
    EXPECT_EQ(panel->objectName(), QStringLiteral("RoadSchema"));

    // Copied and pasted with the keys on the surface: the copy lands 20, 20 further.
    // The window manager gives the main window back its activation after the dialog.
    ASSERT_TRUE(testenv::waitForActive(QStringLiteral("the main window is active again after the rename"), win()));
    click(panel, QPoint(5, 5));
    ASSERT_EQ(form->surface()->SelectedObject, panel);
    key(Qt::Key_C);
    key(Qt::Key_V);
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("Ctrl+V pastes a copy"), [&] {
        return form->surface()->SelectedObject && form->surface()->SelectedObject != panel;
    }));
    auto *copy = qobject_cast<QWidget *>(form->surface()->SelectedObject.data());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(DesignSurface::WindowOf(copy), added);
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
    ASSERT_TRUE(
        testenv::waitFor(QStringLiteral("Ctrl+S saves the new window"), [&] { return !form->project()->Modified; }));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();

    // A wrong Del on the surface, even saved, is taken back with Ctrl+Z: the component is back
    // where it was, and the save writes the window's file as it was before the Del.
    const QByteArray savedWindow = readBytes(dir + QStringLiteral("/Static/Form_1"));
    click(copy, QPoint(5, 5));
    ASSERT_EQ(form->surface()->SelectedObject, copy);
    testenv::recorder().clear();
    testenv::recorder().pushAnswer(classlib::Answer::Yes);
    key(Qt::Key_Delete, Qt::NoModifier);
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("Del removes the copy"), [&] { return !named(added, copyName); }));
    EXPECT_TRUE(form->project()->Modified);
    EXPECT_EQ(form->actions()->actionUndo->text(), QStringLiteral("Отменить: удаление ") + copyName);
    key(Qt::Key_S);
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("Ctrl+S saves the Del"), [&] { return !form->project()->Modified; }));
    EXPECT_NE(readBytes(dir + QStringLiteral("/Static/Form_1")), savedWindow);
    key(Qt::Key_Z);
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("Ctrl+Z brings the copy back"), [&] {
        return windowNamed(QStringLiteral("Form_1")) && named(windowNamed(QStringLiteral("Form_1")), copyName);
    }));
    // The window was read back from its text: the road goes on with its new objects.
    added = windowNamed(QStringLiteral("Form_1"));
    panel = named(added, QStringLiteral("RoadSchema"));
    copy = named(added, copyName);
    ASSERT_TRUE(panel && copy);
    EXPECT_EQ(copy->pos(), QPoint(75, 300));
    EXPECT_TRUE(form->project()->Modified);
    EXPECT_EQ(form->actions()->actionRedo->text(), QStringLiteral("Повторить: удаление ") + copyName);
    key(Qt::Key_S);
    ASSERT_TRUE(
        testenv::waitFor(QStringLiteral("Ctrl+S saves the undone Del"), [&] { return !form->project()->Modified; }));
    EXPECT_EQ(messages(), QStringList{QStringLiteral("Удаление | Компонент %1 будет удален. Удалить?").arg(copyName)});
    testenv::expectSameBytes(readBytes(dir + QStringLiteral("/Static/Form_1")), savedWindow, QStringLiteral("Form_1"));

    // The surface still shows and takes clicks: the window keeps its components on screen,
    // a click selects one, and the demo's picture is still drawn on its own tab.
    EXPECT_EQ(form->surface()->activeWindow(), added);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(copy->isVisible());
    click(panel, QPoint(8, 8));
    EXPECT_EQ(form->surface()->SelectedObject, panel);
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
    ASSERT_TRUE(
        testenv::waitFor(QStringLiteral("the main scheme's picture is shown"), [&] { return svg->isVisible(); }));
    QCoreApplication::processEvents();
    EXPECT_GT(colourCount(onScreen(svg)), 4) << "the picture is not drawn after the save";
    click(svg, QPoint(100, 100));
    EXPECT_EQ(form->surface()->SelectedObject, svg);

    // A colour rule for the picture's element "headerBand" in the binding designer
    // ("Динамические свойства"), on an item of the simulator that toggles every second.
    {
        QFile space(dir + QStringLiteral("/opc-space.xml"));
        ASSERT_TRUE(space.open(QIODevice::ReadWrite));
        QByteArray text = space.readAll();
        text.replace("</addressSpace>",
                     "  <branch name=\"Road\">\n    <item name=\"Wave\" type=\"I4\" access=\"r\" value=\"0\">\n"
                     "      <generator kind=\"toggle\" interval=\"1000\"/>\n    </item>\n  </branch>\n</addressSpace>");
        space.resize(0);
        space.write(text);
    }
    ASSERT_EQ(form->surface()->SelectedObject, svg);
    form->actions()->actionOpc->trigger();
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("the binding designer opens"),
                                 [&] { return form->DesignForm && form->DesignForm->isVisible(); }));
    QWidget *designer = form->DesignForm;
    auto *easy = designer->findChild<QCheckBox *>(QStringLiteral("cbEasyMode"));
    ASSERT_NE(easy, nullptr);
    if (easy->isChecked())
        easy->click();
    auto *objects = designer->findChild<QTreeView *>(QStringLiteral("tlComponents"));
    ASSERT_NE(objects, nullptr);
    const QModelIndex element = findText(objects->model(), QStringLiteral("headerBand"));
    ASSERT_TRUE(element.isValid());
    objects->setCurrentIndex(element);
    designer->findChild<QLineEdit *>(QStringLiteral("beOpcName"))->setText(QStringLiteral("Road"));

    // The rule's property picked in the picker.
    whenModal(QStringLiteral("the property picker of a new rule"), pickBrushColor);
    designer->findChild<QAction *>(QStringLiteral("aAddRule"))->trigger();
    QWidget *pane = widgetOfClass(designer, "TfrmRulesA");
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->isVisible());
    QLineEdit *item = nullptr;
    for (QGroupBox *g : pane->findChildren<QGroupBox *>())
        if (g->title() == QStringLiteral("Элемент OPC сервера"))
            item = g->findChild<QLineEdit *>();
    ASSERT_NE(item, nullptr);
    item->setText(QStringLiteral("Wave"));

    // A state "Value = 1" through the condition dialog; the colours in the grid's cells.
    whenModal(QStringLiteral("the condition dialog"), [](QWidget *dialog) {
        auto *value = dialog->findChild<QLineEdit *>();
        if (!value || !defaultButton(dialog)) {
            ADD_FAILURE() << "the condition dialog has no value field or OK";
            static_cast<QDialog *>(dialog)->reject();
            return;
        }
        value->setText(QStringLiteral("1"));
        defaultButton(dialog)->click();
    });
    QAction *addState = nullptr;
    for (QAction *a : pane->findChildren<QAction *>())
        if (a->text() == QStringLiteral("Добавить условие"))
            addState = a;
    ASSERT_NE(addState, nullptr);
    addState->trigger();
    auto *states = pane->findChild<QTableView *>();
    ASSERT_NE(states, nullptr);
    ASSERT_EQ(states->model()->rowCount(), 2);
    int brushColumn = -1;
    for (int c = 0; c < states->model()->columnCount(); ++c)
        if (states->model()->headerData(c, Qt::Horizontal).toString().contains(QStringLiteral("BrushColor")))
            brushColumn = c;
    ASSERT_GE(brushColumn, 0);
    auto setCell = [&](int row, const QString &value) {
        const QModelIndex cell = states->model()->index(row, brushColumn);
        states->setCurrentIndex(cell);
        states->edit(cell);
        QWidget *editor = states->indexWidget(cell);
        if (!editor)
            editor = states->viewport()->findChild<QComboBox *>();
        if (!editor)
            editor = states->viewport()->findChild<QLineEdit *>();
        ASSERT_NE(editor, nullptr);
        QPointer<QWidget> open = editor;
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // The colour list: the row of the colour is chosen, as a click on it does.
            int row = -1;
            for (int i = 0; i < combo->count(); ++i)
                if (combo->itemData(i).isValid() && combo->itemData(i).toString() == value)
                    row = i;
            if (row >= 0) {
                combo->setCurrentIndex(row);
                Q_EMIT combo->activated(row);
            } else {
                combo->setCurrentText(value);
            }
        } else if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            line->setText(value);
        }
        if (open && states->isPersistentEditorOpen(cell) == false && open->isVisible())
            commitEditor(states, open);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    setCell(0, QString::number(kOnColour));
    setCell(1, QString::number(kOffColour));
    designer->findChild<QAction *>(QStringLiteral("aSave"))->trigger();
    designer->close();
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("the binding designer closes"),
                                 [&] { return !form->DesignForm || !form->DesignForm->isVisible(); }));

    // Saved by the editor, then the test run (F9): the test host in Work mode on the saved
    // project, on this screen; the element takes both colours as the value toggles.
    form->activateWindow();
    ASSERT_TRUE(testenv::waitForActive(QStringLiteral("the main window is active after the designer"), win()));
    key(Qt::Key_S);
    ASSERT_TRUE(
        testenv::waitFor(QStringLiteral("Ctrl+S saves the binding"), [&] { return !form->project()->Modified; }));
    const QByteArray binding = readBytes(dir + QStringLiteral("/SVG/Main.xml"));
    EXPECT_TRUE(binding.contains("NameObj=\"headerBand\" OpcName=\"Road\"")) << binding.left(400).constData();
    EXPECT_TRUE(binding.contains("OpcName=\"Wave\""));
    EXPECT_TRUE(binding.contains("16711935") && binding.contains("65280")) << "the state colours are not saved";
    const QString runLog = testenv::makeTempDir() + QStringLiteral("/boxes.txt");
    qputenv("ULV_OPCSIM_ADDRESS_SPACE", (dir + QStringLiteral("/opc-space.xml")).toUtf8());
    qputenv("ULV_TEST_UI", runLog.toUtf8());
    qputenv("ULVENOR_LOCK_DIR", testenv::makeTempDir().toUtf8());
    form->testRun()->runner()->setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/UlvenorTestHost"));
    key(Qt::Key_F9, Qt::NoModifier);
    ASSERT_TRUE(form->testRun()->active());
    form->showMinimized();
    bool on = false, off = false;
    const bool both = testenv::waitFor(
        QStringLiteral("the test run shows both colours"),
        [&] {
            const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            on = on || pixelsOf(screen, kOnColour) > 500;
            off = off || pixelsOf(screen, kOffColour) > 500;
            return on && off;
        },
        60000);
    EXPECT_TRUE(both);
    EXPECT_TRUE(on) << "the element never took the colour of \"= 1\"";
    EXPECT_TRUE(off) << "the element never took the colour of the remaining state";
    form->showNormal();
    form->actions()->actionStop->trigger();
    EXPECT_TRUE(testenv::waitFor(QStringLiteral("the test run stops"), [&] {
        return !form->testRun()->runner()->process() ||
               form->testRun()->runner()->process()->state() == QProcess::NotRunning;
    }));
    qunsetenv("ULV_TEST_UI");
    qunsetenv("ULV_OPCSIM_ADDRESS_SPACE");
    qunsetenv("ULVENOR_LOCK_DIR");

    // Reopened: every edit is there.
    form->project()->CloseProject();
    ASSERT_FALSE(form->project()->ProjectOpen);
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    TFormSvg *again = windowNamed(QStringLiteral("Form_1"));
    ASSERT_NE(again, nullptr);
    QWidget *schema = named(again, QStringLiteral("RoadSchema"));
    ASSERT_NE(schema, nullptr);
    EXPECT_EQ(schema->geometry(), QRect(QPoint(55, 55), size + QSize(40, 30)));
    QWidget *copyAgain = named(again, copyName);
    ASSERT_NE(copyAgain, nullptr);
    EXPECT_EQ(copyAgain->geometry(), QRect(QPoint(75, 300), size + QSize(40, 30)));
    EXPECT_EQ(named(again, QStringLiteral("SvgPanel_1")),
              copyName == QStringLiteral("SvgPanel_1") ? copyAgain : nullptr);
    // The binding designer shows the element's rule again.
    TFormSvg *mainAgain = windowNamed(QStringLiteral("Main"));
    ASSERT_NE(mainAgain, nullptr);
    form->structure()->SelectNode(named(mainAgain, QStringLiteral("SvgPanel")));
    form->actions()->actionOpc->trigger();
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("the binding designer opens on the reopened project"),
                                 [&] { return form->DesignForm && form->DesignForm->isVisible(); }));
    auto *easyAgain = form->DesignForm->findChild<QCheckBox *>(QStringLiteral("cbEasyMode"));
    if (easyAgain->isChecked())
        easyAgain->click();
    auto *objectsAgain = form->DesignForm->findChild<QTreeView *>(QStringLiteral("tlComponents"));
    ASSERT_NE(objectsAgain, nullptr);
    const QModelIndex elementAgain = findText(objectsAgain->model(), QStringLiteral("headerBand"));
    ASSERT_TRUE(elementAgain.isValid());
    objectsAgain->setCurrentIndex(elementAgain);
    auto *opcName = form->DesignForm->findChild<QLineEdit *>(QStringLiteral("beOpcName"));
    EXPECT_TRUE(testenv::waitFor(QStringLiteral("the designer shows the element's OPC name"), [&] {
        return opcName->text() == QStringLiteral("Road");
    })) << opcName->text().toStdString();
    auto *rules = form->DesignForm->findChild<QAbstractItemView *>(QStringLiteral("tlRules"));
    ASSERT_NE(rules, nullptr);
    EXPECT_TRUE(findText(rules->model(), QStringLiteral("Wave")).isValid());

    // The element selected in the picture is outlined, not covered: the picture changes only
    // on the outlines' lines.
    QWidget *picture = named(mainAgain, QStringLiteral("SvgPanel"));
    ASSERT_NE(picture, nullptr);
    // First a small element (its outline goes), then the large band.
    const QModelIndex small = findText(objectsAgain->model(), QStringLiteral("Q1_brk"));
    ASSERT_TRUE(small.isValid());
    objectsAgain->setCurrentIndex(small);
    QCoreApplication::processEvents();
    const QImage unselected = picture->grab().toImage();
    objectsAgain->setCurrentIndex(elementAgain);
    QCoreApplication::processEvents();
    const QImage selected = picture->grab().toImage();
    ASSERT_EQ(selected.size(), unselected.size());
    int changed = 0;
    for (int y = 0; y < selected.height(); ++y)
        for (int x = 0; x < selected.width(); ++x)
            changed += selected.pixel(x, y) != unselected.pixel(x, y);
    EXPECT_GT(changed, 0) << "the selection is not shown";
    EXPECT_LT(changed, 2 * (picture->width() + picture->height())) << "the selected element is covered";
    if (const QString shot = qEnvironmentVariable("ULV_ROAD_SELECTION_SHOT"); !shot.isEmpty())
        EXPECT_TRUE(selected.save(shot)) << shot.toStdString();

    // Reopened twice in full mode, the designer has the same width and place each time, on the
    // screen.
    const QRect area = form->screen()->availableGeometry();
    QList<int> widths;
    QList<QPoint> corners;
    for (int i = 0; i < 3; ++i) {
        form->DesignForm->close();
        ASSERT_TRUE(testenv::waitFor(QStringLiteral("the designer closes before reopening %1").arg(i),
                                     [&] { return !form->DesignForm; }));
        form->structure()->SelectNode(mainAgain);
        form->actions()->actionOpc->trigger();
        ASSERT_TRUE(testenv::waitFor(QStringLiteral("the designer reopens %1").arg(i),
                                     [&] { return form->DesignForm && form->DesignForm->isVisible(); }));
        auto *easy = form->DesignForm->findChild<QCheckBox *>(QStringLiteral("cbEasyMode"));
        ASSERT_TRUE(easy->isChecked()) << "every designer starts simplified";
        const int simplified = form->DesignForm->width();
        easy->click();
        // The window manager's answer to the resize.
        testenv::waitFor(QStringLiteral("the designer widens out of simplified mode, reopened %1").arg(i),
                         [&] { return form->DesignForm->width() > simplified; });
        widths.append(form->DesignForm->frameGeometry().width());
        corners.append(form->DesignForm->frameGeometry().topLeft());
        EXPECT_TRUE(area.contains(form->DesignForm->frameGeometry())) << "reopened " << i;
    }
    EXPECT_EQ(widths.count(widths.first()), widths.size()) << widths[0] << " " << widths[1] << " " << widths[2];
    EXPECT_EQ(corners.count(corners.first()), corners.size())
        << "the designer moves on every reopen: " << corners[0].y() << " " << corners[1].y() << " " << corners[2].y();
    form->DesignForm->close();
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("the designer closes"), [&] { return !form->DesignForm; }));

    // A picture's binding file damaged on the disk: "Динамические свойства" on its window says
    // so once and does not open; the editor stays, saves, and leaves the file as it was.
    TFormSvg *feeder = windowNamed(QStringLiteral("Feeder1"));
    ASSERT_NE(feeder, nullptr);
    const QString feederBinding = dir + QStringLiteral("/SVG/Feeder1.xml");
    const QByteArray damaged("<OpcWidget><ListOpcObjs><OpcObj NameObj=");
    writeBytes(feederBinding, damaged);
    form->structure()->SelectNode(feeder);
    testenv::recorder().clear();
    form->actions()->actionOpc->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->DesignForm);
    EXPECT_FALSE(form->actions()->actionOpc->isChecked());
    ASSERT_EQ(testenv::recorder().messageTexts().size(), 1);
    EXPECT_TRUE(testenv::recorder().messageTexts().first().contains(QStringLiteral("Feeder1.xml")));
    ASSERT_TRUE(form->isVisible() && form->project()->ProjectOpen);
    form->activateWindow();
    ASSERT_TRUE(testenv::waitForActive(QStringLiteral("the main window is active after the damaged binding"), win()));
    form->pages()->ActivateTab(feeder);
    testenv::recorder().clear();
    form->project()->SetModified(true);
    key(Qt::Key_S);
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("Ctrl+S saves beside the damaged binding"),
                                 [&] { return !form->project()->Modified; }));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(readBytes(feederBinding), damaged);

    // A save onto a filesystem that fills: past a file-size limit every write fails (its
    // signal ignored, as a full disk fails it). The old files stay whole, the save says
    // "Невозможно сохранить файл проекта!", and the project stays marked as changed.
    {
        const QMap<QString, QByteArray> before = snapshot(dir);
        form->project()->SetModified(true);
        testenv::recorder().clear();
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit full = saved;
        full.rlim_cur = 8;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
        key(Qt::Key_S);
        testenv::waitFor(QStringLiteral("a save past the file-size limit says so"),
                         [&] { return !testenv::recorder().records().isEmpty(); });
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);
        EXPECT_TRUE(form->project()->Modified) << "a failed save is not a save";
        EXPECT_TRUE(messages().join(QLatin1Char('\n')).contains(QStringLiteral("Невозможно сохранить файл проекта!")))
            << messages().join(QLatin1Char('\n')).toStdString();
        const QMap<QString, QByteArray> after = snapshot(dir);
        QStringList changed;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            if (after.value(it.key()) != it.value())
                changed << QStringLiteral("%1 (%2 -> %3 bytes)")
                               .arg(it.key())
                               .arg(it.value().size())
                               .arg(after.value(it.key()).size());
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (!before.contains(it.key()))
                changed << it.key() + QStringLiteral(" (left behind)");
        EXPECT_TRUE(changed.isEmpty()) << changed.join(QStringLiteral(", ")).toStdString();
        // With room again, the project saves and opens.
        testenv::recorder().clear();
        key(Qt::Key_S);
        ASSERT_TRUE(testenv::waitFor(QStringLiteral("Ctrl+S saves with room again"),
                                     [&] { return !form->project()->Modified; }));
        EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
        form->project()->CloseProject();
        form->project()->OpenProject(project);
        EXPECT_TRUE(form->project()->ProjectOpen);
    }
}

// A save that cannot write one window leaves the project as it was; a second editor started
// on the project is told who holds it and changes nothing; once the name is free the save
// completes and the project opens with every window.
TEST_F(EditorRoadTest, ASaveThatFailsAndASecondEditor)
{
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    testenv::recorder().pushFileName(project);
    form->actions()->actionOpen->trigger();
    ASSERT_TRUE(form->project()->ProjectOpen);
    ASSERT_TRUE(testenv::waitForActive(QStringLiteral("the main window is active on the opened project"), win()));
    auto projectFiles = [&dir] {
        QMap<QString, QByteArray> files = snapshot(dir);
        files.remove(ProjectLock::FileName);
        return files;
    };

    // "Переименовать объект..." on Feeder1: a name longer than a file name may be is refused
    // in the dialog, which stays open for another.
    TFormSvg *feeder = windowNamed(QStringLiteral("Feeder1"));
    ASSERT_NE(feeder, nullptr);
    form->structure()->SelectNode(feeder);
    testenv::recorder().clear();
    bool stayedOpen = false;
    whenModal(QStringLiteral("the rename dialog refusing a name too long"), [&stayedOpen](QWidget *w) {
        auto *dialog = qobject_cast<TFormRename *>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->EditNewName->setText(QLatin1Char('F') + QString(299, QLatin1Char('a')));
        dialog->ButtonOK->click();
        stayedOpen = dialog->isVisible();
        dialog->EditNewName->setText(QStringLiteral("FeederNew"));
        dialog->ButtonOK->click();
    });
    form->actions()->actionRename->trigger();
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().first().contains(QStringLiteral("Имя окна длиннее 255 символов")))
        << messages().first().toStdString();
    EXPECT_EQ(feeder->objectName(), QStringLiteral("FeederNew"));
    ASSERT_TRUE(form->project()->Modified);

    // Its file cannot be written (a folder stands at the name): Ctrl+S says so, and every file,
    // the window list among them, is as it was; the project stays modified.
    QDir(dir).mkpath(QStringLiteral("Static/FeederNew"));
    const QMap<QString, QByteArray> before = projectFiles();
    testenv::recorder().clear();
    key(Qt::Key_S);
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("a save onto a folder says so"),
                                 [&] { return !testenv::recorder().records().isEmpty(); }));
    EXPECT_TRUE(messages().join(QLatin1Char('\n')).contains(dir + QStringLiteral("/Static/FeederNew")))
        << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(form->project()->Modified);
    EXPECT_TRUE(form->actions()->actionSave->isEnabled());
    EXPECT_EQ(projectFiles(), before);
    EXPECT_TRUE(readBytes(dir + QStringLiteral("/Static/ListOfForms.xml")).contains("\"Feeder1\""));

    // A second editor on the project: the program itself, in Config mode, opening its most
    // recent project (this one). Told who holds it, it opens nothing ("Нет"), or opens it
    // read-only ("Да"); either way no file changes and the lock stays this editor's.
    const QString pid = QString::number(QCoreApplication::applicationPid());
    for (const char *answer : {"no", "yes"}) {
        SCOPED_TRACE(answer);
        const QString boxes = testenv::makeTempDir() + QStringLiteral("/boxes.txt");
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ULV_TEST_UI"), boxes);
        env.insert(QStringLiteral("ULV_TEST_UI_ANSWERS"), QString::fromLatin1(answer));
        env.insert(QStringLiteral("ULV_TEST_CLOSE_AFTER_LOAD"), QStringLiteral("1"));
        second.setProcessEnvironment(env);
        second.start(QCoreApplication::applicationDirPath() + QStringLiteral("/UlvenorTestHost"),
                     {QStringLiteral("/cfg")});
        ASSERT_TRUE(second.waitForStarted(10000));
        const bool ended = testenv::waitFor(
            QStringLiteral("the second editor closes"), [&] { return second.state() == QProcess::NotRunning; }, 60000);
        if (!ended) {
            second.kill();
            second.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << "the second editor did not close";
        const QString told = QString::fromUtf8(readBytes(boxes));
        EXPECT_TRUE(told.contains(QStringLiteral("уже открыт в другом редакторе")) &&
                    told.contains(QStringLiteral("процесс ") + pid))
            << told.toStdString();
        EXPECT_EQ(projectFiles(), before);
        ProjectLock::Holder holder;
        ASSERT_TRUE(ProjectLock::readHolder(dir, &holder));
        EXPECT_EQ(QString::number(holder.pid), pid);
    }

    // With the name free, the save completes; only then does the old window's file go.
    QDir(dir + QStringLiteral("/Static/FeederNew")).removeRecursively();
    form->activateWindow();
    ASSERT_TRUE(testenv::waitForActive(QStringLiteral("the main window is active after the second editor"), win()));
    testenv::recorder().clear();
    key(Qt::Key_S);
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("Ctrl+S saves with the name free"),
                                 [&] { return !form->project()->Modified; }));
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/Static/Feeder1")));
    form->project()->CloseProject();
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    EXPECT_NE(windowNamed(QStringLiteral("Main")), nullptr);
    EXPECT_NE(windowNamed(QStringLiteral("FeederNew")), nullptr);
    EXPECT_EQ(form->windows().size(), 2);

    // A new window, and a folder takes the place of Main's file once the commit has put the
    // first file in place: Ctrl+S puts every file back and says that nothing changed on disk.
    // Closed with "Нет" and opened again, the project is whole, as last saved.
    ASSERT_TRUE(testenv::waitForActive(QStringLiteral("the main window is active on the reopened project"), win()));
    form->commands()->NewWindow();
    const QMap<QString, QByteArray> saved = projectFiles();
    const QString main = dir + QStringLiteral("/Static/Main");
    struct FolderAtMain final : classlib::WriteObserver {
        QString path;
        QByteArray old;
        void fileWritten(const QString &) override
        {
            if (!old.isEmpty())
                return;
            old = EditorTest::readBytes(path);
            QFile::remove(path);
            QDir().mkpath(path);
        }
    } folder;
    folder.path = main;
    classlib::services().set<classlib::WriteObserver>(&folder);
    testenv::recorder().clear();
    key(Qt::Key_S);
    const bool told = testenv::waitFor(QStringLiteral("a save that loses Main's file says so"),
                                       [&] { return !testenv::recorder().records().isEmpty(); });
    classlib::services().set<classlib::WriteObserver>(&form->session()->stamps(), form.data());
    ASSERT_TRUE(told);
    EXPECT_TRUE(messages().join(QLatin1Char('\n')).contains(main + QStringLiteral(": Is a directory")))
        << messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(form->statusText(), QStringLiteral("Проект не сохранен: файлы на диске не изменены"));
    EXPECT_TRUE(form->project()->Modified);
    QMap<QString, QByteArray> now = projectFiles();
    EXPECT_FALSE(now.contains(QStringLiteral("Static/Main")));
    now.insert(QStringLiteral("Static/Main"), folder.old);
    EXPECT_EQ(now, saved);
    QDir(main).removeRecursively();
    writeBytes(main, folder.old);
    testenv::recorder().clear();
    testenv::recorder().pushAnswer(classlib::Answer::No);
    form->actions()->actionClose->trigger();
    ASSERT_FALSE(form->project()->ProjectOpen);
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    EXPECT_EQ(form->windows().size(), 2);
    EXPECT_EQ(projectFiles(), saved);
}

// The binding designer in front of the editor: once the property picker closes, the keyboard is
// the designer's (Del and Ctrl+D leave the editor's component alone, Ins and Ctrl+Del are the
// designer's own); the browse dialog is the active window while it is open; and a designer
// closed in simplified mode shows its rule editors again, as wide, when reopened in full mode.
TEST_F(EditorRoadTest, TheDesignerKeepsTheKeyboardAndItsRulePaneAcrossModes)
{
    const QString project = copyDemo();
    testenv::recorder().pushFileName(project);
    form->actions()->actionOpen->trigger();
    ASSERT_TRUE(form->project()->ProjectOpen);
    TFormSvg *main = windowNamed(QStringLiteral("Main"));
    ASSERT_NE(main, nullptr);
    form->pages()->ActivateTab(main);
    QWidget *svg = named(main, QStringLiteral("SvgPanel"));
    ASSERT_NE(svg, nullptr);
    ASSERT_TRUE(
        testenv::waitFor(QStringLiteral("the main scheme's picture is shown"), [&] { return svg->isVisible(); }));
    ASSERT_TRUE(testenv::waitForActive(QStringLiteral("the main window is active"), win()));
    click(svg, QPoint(100, 100));
    ASSERT_EQ(form->surface()->SelectedObject, svg);
    const int children = main->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size();

    // Keys go where the keyboard is.
    auto keyboard = [] { return QGuiApplication::focusWindow(); };
    auto press = [&](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        ASSERT_NE(keyboard(), nullptr);
        QTest::keyClick(keyboard(), Qt::Key(k), m);
    };
    auto openDesigner = [&] {
        form->structure()->SelectNode(svg);
        form->actions()->actionOpc->trigger();
        return testenv::waitFor(QStringLiteral("the binding designer opens"),
                                [&] { return form->DesignForm && form->DesignForm->isVisible(); }) &&
               testenv::waitForActive(QStringLiteral("the binding designer is active"), form->DesignForm.data());
    };
    auto untick = [&] {
        auto *easy = form->DesignForm->findChild<QCheckBox *>(QStringLiteral("cbEasyMode"));
        if (!easy->isChecked())
            return;
        const int simplified = form->DesignForm->width();
        easy->click();
        // The window manager's answer to the resize.
        testenv::waitFor(QStringLiteral("the designer widens out of simplified mode"),
                         [&] { return form->DesignForm->width() > simplified; });
    };

    ASSERT_TRUE(openDesigner());
    QWidget *designer = form->DesignForm;
    untick();
    auto *objects = designer->findChild<QTreeView *>(QStringLiteral("tlComponents"));
    ASSERT_NE(objects, nullptr);
    const QModelIndex element = findText(objects->model(), QStringLiteral("headerBand"));
    ASSERT_TRUE(element.isValid());
    objects->setCurrentIndex(element);
    objects->setFocus();

    // The browse dialog of the OPC-name field is the active window while it is open, so its
    // first click counts; the designer has the keyboard again after it.
    auto *opcName = designer->findChild<QLineEdit *>(QStringLiteral("beOpcName"));
    ASSERT_NE(opcName, nullptr);
    QToolButton *browse = opcName->findChild<QToolButton *>();
    ASSERT_NE(browse, nullptr);
    bool browseActive = false;
    whenModal(QStringLiteral("the OPC name's browse dialog"), [&](QWidget *dialog) {
        browseActive = testenv::waitForActive(QStringLiteral("the browse dialog is active"), dialog);
        static_cast<QDialog *>(dialog)->reject();
    });
    QTest::mouseClick(browse, Qt::LeftButton);
    EXPECT_TRUE(browseActive) << "the browse dialog is not the active window";
    EXPECT_TRUE(testenv::waitFor(QStringLiteral("the designer has the keyboard after the browse dialog"),
                                 [&] { return keyboard() == designer->windowHandle(); }))
        << "after the browse dialog the keyboard is in " << (keyboard() ? qPrintable(keyboard()->title()) : "none");

    // A rule added through the picker; the keyboard is the designer's after it.
    whenModal(QStringLiteral("the property picker of a rule added by Ins"), pickBrushColor);
    press(Qt::Key_Insert);
    auto *rules = designer->findChild<QAbstractItemView *>(QStringLiteral("tlRules"));
    ASSERT_NE(rules, nullptr);
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("Ins adds a rule"), [&] { return rules->model()->rowCount() == 1; }))
        << "Ins added no rule";
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("the designer has the keyboard after the picker"),
                                 [&] { return keyboard() == designer->windowHandle(); }))
        << "after the picker the keyboard is in " << (keyboard() ? qPrintable(keyboard()->title()) : "none");

    // Del and Ctrl+D: nothing of the editor's is asked about, deleted or duplicated.
    testenv::recorder().clear();
    press(Qt::Key_Delete);
    press(Qt::Key_D, Qt::ControlModifier);
    QCoreApplication::processEvents();
    for (const QString &text : testenv::recorder().messageTexts())
        EXPECT_FALSE(text.contains(QStringLiteral("будет удален"))) << text.toStdString();
    EXPECT_EQ(form->surface()->SelectedObject, svg);
    EXPECT_EQ(main->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).size(), children);
    EXPECT_EQ(named(main, QStringLiteral("SvgPanel")), svg);

    // Ctrl+Del is the designer's: it asks about the rule (No, unscripted, keeps it).
    const QModelIndex rule = rules->model()->index(0, 0);
    QTest::mouseClick(rules->viewport(), Qt::LeftButton, {}, rules->visualRect(rule).center());
    auto *deleteRule = designer->findChild<QAction *>(QStringLiteral("aDeleteRule"));
    ASSERT_NE(deleteRule, nullptr);
    // Enabled by the designer's idle handling (when the event loop waits) once the rule is
    // selected.
    ASSERT_TRUE(testenv::waitIdleFor(QStringLiteral("the selected rule can be deleted"),
                                     [&] { return deleteRule->isEnabled(); }));
    testenv::recorder().clear();
    press(Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(testenv::recorder().messageTexts().size(), 1);
    EXPECT_TRUE(testenv::recorder().messageTexts().first().contains(QStringLiteral("будет удалена")))
        << testenv::recorder().messageTexts().first().toStdString();
    EXPECT_EQ(rules->model()->rowCount(), 1);

    // Closed in simplified mode, reopened in full mode: the rule editors are there, as wide, in
    // a window as wide, each time.
    QWidget *pane = widgetOfClass(designer, "TfrmRulesA");
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(pane->isVisible());
    const int paneWidth = pane->width();
    const int fullWidth = designer->width();
    for (int i = 1; i <= 2; ++i) {
        auto *easy = form->DesignForm->findChild<QCheckBox *>(QStringLiteral("cbEasyMode"));
        easy->click();
        ASSERT_TRUE(easy->isChecked());
        form->DesignForm->close();
        ASSERT_TRUE(testenv::waitFor(QStringLiteral("the designer closes in simplified mode, %1").arg(i),
                                     [&] { return !form->DesignForm; }));
        ASSERT_TRUE(openDesigner());
        untick();
        auto *objectsAgain = form->DesignForm->findChild<QTreeView *>(QStringLiteral("tlComponents"));
        const QModelIndex again = findText(objectsAgain->model(), QStringLiteral("headerBand"));
        ASSERT_TRUE(again.isValid());
        objectsAgain->setCurrentIndex(again);
        auto *rulesAgain = form->DesignForm->findChild<QAbstractItemView *>(QStringLiteral("tlRules"));
        ASSERT_EQ(rulesAgain->model()->rowCount(), 1);
        const QModelIndex ruleAgain = rulesAgain->model()->index(0, 0);
        QTest::mouseClick(rulesAgain->viewport(), Qt::LeftButton, {}, rulesAgain->visualRect(ruleAgain).center());
        QWidget *paneAgain = widgetOfClass(form->DesignForm, "TfrmRulesA");
        ASSERT_NE(paneAgain, nullptr);
        EXPECT_TRUE(testenv::waitFor(QStringLiteral("the rule pane is shown, reopened %1").arg(i),
                                     [&] { return paneAgain->isVisible(); }))
            << "reopened " << i;
        EXPECT_EQ(paneAgain->width(), paneWidth) << "reopened " << i;
        EXPECT_EQ(form->DesignForm->width(), fullWidth) << "reopened " << i;
    }
    form->DesignForm->close();
    ASSERT_TRUE(testenv::waitFor(QStringLiteral("the designer closes"), [&] { return !form->DesignForm; }));
}

// A second editor started on the project another editor holds asks whether to open it
// read-only while its own main window is shown but not yet placed by the window manager: the
// question is centred on the screen, as the other boxes of the start are, and still belongs to
// the main window, which gets the keyboard back when it closes.
TEST_F(EditorRoadTest, TheReadOnlyQuestionAtStartUpIsCentredOnTheScreen)
{
    const QString project = copyDemo();
    ProjectLock first; // the first editor's
    ASSERT_EQ(first.take(QFileInfo(project).absolutePath()), ProjectLock::Result::Taken);
    ASSERT_TRUE(AddRecentProject(project));
    delete form.data(); // this editor starts as the program starts one
    classlib::WidgetUiServices boxes;
    classlib::services().set<classlib::UiServices>(&boxes);
    QString text;
    QWidget *owner = nullptr;
    QRect placed, area;
    whenModal(QStringLiteral("the read-only question at the start"), [&](QWidget *box) {
        text = static_cast<QMessageBox *>(box)->text();
        owner = box->parentWidget();
        area = box->screen()->availableGeometry();
        testenv::waitOnScreen(QStringLiteral("the read-only question is on the screen"), box);
        placed = box->frameGeometry();
        static_cast<QMessageBox *>(box)->button(QMessageBox::No)->click();
    });
    form = new TFormConfig;
    editor::connectEditorToShell(form);
    form->showMaximized();
    form->createEditorForms(true);
    classlib::services().set<classlib::UiServices>(&testenv::recorder());
    EXPECT_TRUE(text.contains(QStringLiteral("Открыть его только для чтения?"))) << text.toStdString();
    EXPECT_EQ(owner, form.data());
    // Within a title bar of the centre.
    const QPoint off = placed.center() - area.center();
    EXPECT_LE(qAbs(off.x()), 40) << "box " << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                 << placed.height() << " on " << area.width() << "x" << area.height();
    EXPECT_LE(qAbs(off.y()), 40) << "box " << placed.x() << "," << placed.y() << " " << placed.width() << "x"
                                 << placed.height() << " on " << area.width() << "x" << area.height();
    EXPECT_FALSE(form->project()->ProjectOpen);
}

// The "Настройки" dialog opens where it was left, the same each time: three openings (closed
// by Esc, "Отмена" and the frame's close) put its client area at one place; moved by the
// engineer, it opens where it was moved to.
TEST_F(EditorRoadTest, TheSettingsDialogOpensWhereItWasLeft)
{
    QList<QPoint> places;
    const auto open = [&](const std::function<void(QDialog *)> &close) {
        whenModal(QStringLiteral("the settings dialog"), [&](QWidget *w) {
            auto *dialog = qobject_cast<QDialog *>(w);
            if (!dialog || !testenv::waitOnScreen(QStringLiteral("the settings dialog is on the screen"), dialog)) {
                ADD_FAILURE() << "the settings dialog did not come up";
                if (dialog)
                    dialog->reject();
                return;
            }
            places << dialog->geometry().topLeft();
            close(dialog);
        });
        // The one dialog, opened again.
        if (auto *dialog = form->findChild<QDialog *>(QStringLiteral("DlgSettings")))
            dialog->setProperty("answered", false);
        form->actions()->actionShowSettingsDialog->trigger();
    };
    open([](QDialog *d) { QTest::keyClick(d, Qt::Key_Escape); });
    open([](QDialog *d) { d->findChild<QPushButton *>(QStringLiteral("m_BtnCancel"))->click(); });
    open([](QDialog *d) { d->close(); });
    ASSERT_EQ(places.size(), 3);
    EXPECT_EQ(places[1], places[0]);
    EXPECT_EQ(places[2], places[0]);

    QPoint moved;
    open([&](QDialog *d) {
        const QPoint before = d->geometry().topLeft();
        d->move(d->frameGeometry().topLeft() + QPoint(60, -30));
        EXPECT_TRUE(testenv::waitFor(QStringLiteral("the settings dialog is moved"),
                                     [&] { return d->geometry().topLeft() != before; }));
        moved = d->geometry().topLeft();
        d->reject();
    });
    open([](QDialog *d) { d->reject(); });
    ASSERT_EQ(places.size(), 5);
    EXPECT_EQ(places[4], moved);
}

namespace {

TFormConfig *runningEditor()
{
    return dynamic_cast<TFormConfig *>(editorHost());
}

} // namespace

// SIGTERM while the engineer has an edit unsaved and the "Настройки" dialog up: the dialog
// closes as cancelled, the editor ends without its question and saves nothing, the project's
// lock goes, and the program ends with 0. The child ends with 96 when the lock is left, 97
// when a file of the project changed.
TEST_F(EditorRoadTest, ASignalUnderADialogEndsTheEditorWithoutSavingAndLetsGoOfTheLock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const QString project = copyDemo();
    const QString folder = QFileInfo(project).absolutePath();
    const QString lock = folder + QLatin1Char('/') + ProjectLock::FileName;
    const auto atOpen = std::make_shared<QMap<QString, QByteArray>>();
    const QList<testenv::RoadSteps::Step> steps{
        {"the project is open",
         [] {
             TFormConfig *editor = runningEditor();
             return editor && editor->project()->ProjectOpen && editor->windowHandle() &&
                    editor->windowHandle()->isExposed() && !QApplication::activeModalWidget();
         },
         [folder, atOpen] {
             *atOpen = snapshot(folder);
             // An edit the engineer has not saved.
             TFormConfig *editor = runningEditor();
             editor->windows().first()->setCaption(QStringLiteral("Не сохранено"));
             editor->project()->SetModified(true);
             editor->actions()->actionShowSettingsDialog->trigger();
         }},
        {"the settings dialog is up",
         [] {
             QWidget *dialog = QApplication::activeModalWidget();
             return dialog && dialog->windowTitle() == QStringLiteral("Настройки") && dialog->windowHandle() &&
                    dialog->windowHandle()->isExposed();
         },
         [] { std::raise(SIGTERM); }},
    };
    const auto endOnASignal = [&] {
        // The program starts its editor itself, as "Ulvenor /cfg" does.
        delete form.data();
        UnloadPlugins();
        finishSharedUnits();
        if (!AddRecentProject(project))
            std::_Exit(98);
        classlib::WidgetUiServices boxes;
        classlib::services().set<classlib::UiServices>(&boxes);
        editor::installEditor();
        const testenv::RoadSteps engineer(steps);
        const int code = RunUlvenor({QStringLiteral("/cfg")});
        editor::uninstallEditor();
        if (QFileInfo::exists(lock))
            std::_Exit(96);
        QMap<QString, QByteArray> now = snapshot(folder);
        now.remove(ProjectLock::FileName);
        atOpen->remove(ProjectLock::FileName);
        if (now != *atOpen)
            std::_Exit(97);
        std::_Exit(code);
    };
    EXPECT_EXIT(endOnASignal(), testing::ExitedWithCode(0), "");
}
