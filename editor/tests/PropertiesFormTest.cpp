// The inspector over the program's class dictionaries: which rows appear under which
// captions, and what an edit does to the object, the selection frame and the project.

#include "EditorFixture.h"

#include "editor/PropertiesForm.h"

#include "components/svgpanel/zovSvg.h"
#include "shell/ComponentRegistry.h"
#include "shell/ProjectWindow.h"

#include "opccore/client/zovOpcAlias.h"
#include "opccore/live/zovOpcApplication.h"
#include "opccore/live/zovOpcDesigner.h"
#include "platform/classlib/Format.h"
#include "platform/classlib/PropertyPath.h"
#include "platform/opcda/SimulatedServer.h"
#include "platform/testing/TestEnv.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using Kind = TFormInspector::EditorKind;

namespace {

// Fixture for the inspector tests: every test starts with a created project, its first window
// taken as the target for new controls, and the inspector dock shown, so rows built by a selection
// live in a visible grid.
class InspectorTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // The project has to exist before the next line reads windows().first(), which needs at
        // least one window.
        form->project()->create();
        window = form->windows().first();
        inspector = form->inspector();
        form->inspectorDock()->show();
    }
    // Puts a control of the named class on the fixture's window at the given geometry, 200 by 100
    // at (10, 20) unless told otherwise; the literal 1 goes to addControl as it stands.
    TControl *add(const char *cls, const QString &name, const QRect &r = QRect(10, 20, 200, 100))
    {
        return addControl(form, cls, window, r, 1, name);
    }
    // Selects the object and edits one row as its editor would.
    bool edit(QObject *object, const QString &path, const QString &text, const QString &member = QString())
    {
        // Selection through the design surface is what sets the inspected object; the EXPECT
        // checks that link before any row is looked up.
        form->surface()->SelectObject(object);
        EXPECT_EQ(inspector->inspected(), object);
        // An empty member gives the path's own row; a member such as akRight gives one member row
        // under a set-valued path like Anchors.
        QTreeWidgetItem *row = inspector->row(path, member);
        EXPECT_NE(row, nullptr) << path.toStdString();
        // False covers both a missing row and an applyText that refused the text or changed
        // nothing, so an ASSERT_TRUE on the result checks both at once.
        return row && inspector->applyText(row, text);
    }
    // Reads the PathRole data of each top-level grid row in display order, so a comparison against
    // it is order-sensitive.
    QStringList topLevelPaths() const
    {
        QStringList out;
        for (int i = 0; i < inspector->grid()->topLevelItemCount(); ++i)
            out << inspector->grid()->topLevelItem(i)->data(0, TFormInspector::PathRole).toString();
        return out;
    }

    // Both pointers are filled in SetUp and not owned by the fixture.
    TFormSvg *window = nullptr;
    TFormInspector *inspector = nullptr;
};

} // namespace

// {class, row, member} -> {caption, editor}, over the dictionaries the program ships.
TEST_F(InspectorTest, RowsAndCaptionsComeFromTheClassDictionary)
{
    TControl *panel = add("TzovSvgPanel", QStringLiteral("Svg"));
    TControl *box = add("TEditBox", QStringLiteral("Box"));
    struct Row {
        QObject *object;
        const char *path;
        const char *member;
        const char *caption;
        Kind kind;
    };
    // An empty member names the path's own row, a dotted path such as Margins.Left names a nested
    // row, and Kind::None marks group rows that carry children and no editor of their own.
    const Row rows[] = {
        {panel, "FileName", "", "Файл_мнемосхемы", Kind::SvgFile},
        {panel, "Left", "", "Лево", Kind::Text},
        {panel, "BackgroundColor", "", "Цвет_фона", Kind::Text},
        {panel, "Visible", "", "Показать", Kind::Pick},
        {panel, "Align", "", "Выравнивание", Kind::Pick},
        {panel, "Margins", "", "Отступы", Kind::None},
        {panel, "Margins.Left", "", "Лево", Kind::Text},
        {panel, "Anchors", "", "Закрепить", Kind::None},
        {panel, "Anchors", "akRight", "Справа", Kind::Pick},
        {window, "PanelType", "", "Тип_формы", Kind::Pick},
        {window, "Constraints.MaxHeight", "", "Максимальная_высота", Kind::Text},
        {box, "Font.Style", "fsBold", "Полужирный", Kind::Pick},
        {box, "Font.Color", "", "Цвет", Kind::Text},
        {form->ApplicationObject, "ArchiveOpcName", "", "Хранилище--ОРС-имя", Kind::OpcName},
    };
    for (const Row &row : rows) {
        // Labels any failure inside this iteration with the row's path and member.
        SCOPED_TRACE(std::string(row.path) + " " + row.member);
        // Reselected on every row because the window and the application object have rows of their
        // own, different from the panel's.
        form->surface()->SelectObject(row.object);
        QTreeWidgetItem *item = inspector->row(QString::fromLatin1(row.path), QString::fromLatin1(row.member));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(0), QString::fromUtf8(row.caption));
        EXPECT_EQ(inspector->editorKind(item), row.kind);
    }

    // Only listed paths: the panel's top-level rows are exactly its listed plain names.
    form->surface()->SelectObject(panel);
    // The names the class dictionary lists for the panel's class.
    const std::set<QString> listed = form->ClassRegistry->GetProperties(QStringLiteral("TzovSvgPanel"));
    QStringList expected;
    // The expected list follows the object's published properties in their order, kept only where
    // the dictionary lists them: nothing published but unlisted, and nothing listed but
    // unpublished, may appear as a row.
    for (const QMetaProperty &p : classlib::publishedProperties(panel))
        if (listed.count(QString::fromLatin1(p.name())))
            expected << QString::fromLatin1(p.name());
    EXPECT_EQ(topLevelPaths(), expected);
    EXPECT_FALSE(topLevelPaths().contains(QStringLiteral("Name")));
    EXPECT_FALSE(topLevelPaths().contains(QStringLiteral("Tag")));
    // The pick list for a boolean holds exactly these two texts, in this order.
    EXPECT_EQ(inspector->choices(inspector->row(QStringLiteral("Visible"))),
              (QStringList{QStringLiteral("False"), QStringLiteral("True")}));
    EXPECT_TRUE(inspector->choices(inspector->row(QStringLiteral("Align"))).contains(QStringLiteral("alClient")));

    // A class without a dictionary shows nothing.
    QLabel stray;
    // Set directly rather than through the surface: a QLabel has no dictionary entry, so the grid
    // must come out empty.
    inspector->setInspected(&stray);
    EXPECT_EQ(inspector->grid()->topLevelItemCount(), 0);
}

TEST_F(InspectorTest, AnEditOfLeftMovesTheFrameAndMarksTheProject)
{
    TControl *panel = add("TzovSvgPanel", QStringLiteral("Svg"));
    // Cleared first so the later check shows the edit itself marked the project.
    form->project()->SetModified(false);
    ASSERT_TRUE(edit(panel, QStringLiteral("Left"), QStringLiteral("137")));
    EXPECT_EQ(panel->x(), 137);
    EXPECT_EQ(inspector->valueText(QStringLiteral("Left")), QStringLiteral("137"));
    ASSERT_TRUE(window->selectionFrame());
    // The frame encloses the panel and, by the next two checks, has its x within 128..137, so it
    // moved with the edit and sits at most nine pixels left of the control.
    EXPECT_TRUE(window->selectionFrame()->geometry().contains(panel->geometry()));
    EXPECT_LT(window->selectionFrame()->x(), 137 + 1);
    EXPECT_GT(window->selectionFrame()->x(), 137 - 10);
    EXPECT_TRUE(form->project()->Modified);

    // The same value again is no edit; a value that does not fit is refused and shown.
    form->project()->SetModified(false);
    // Applying the value the row already holds returns false and writes nothing.
    EXPECT_FALSE(edit(panel, QStringLiteral("Left"), QStringLiteral("137")));
    // Text that does not fit an integer is refused, and by the check below it produces the only
    // message; the repeated value produced none.
    EXPECT_FALSE(edit(panel, QStringLiteral("Left"), QStringLiteral("abc")));
    EXPECT_EQ(panel->x(), 137);
    EXPECT_FALSE(form->project()->Modified);
    EXPECT_EQ(messages().size(), 1);
}

TEST_F(InspectorTest, PanelTypeMainMakesTheWindowMain)
{
    TFormSvg *second = form->commands()->NewWindow();
    ASSERT_TRUE(second);
    ASSERT_TRUE(edit(second, QStringLiteral("PanelType"), QStringLiteral("tpMain")));
    EXPECT_TRUE(second->isMainForm());
    // Making the second window main takes main status from the first, whose panel type drops to
    // tpNone.
    EXPECT_FALSE(window->isMainForm());
    EXPECT_EQ(window->panelType(), TFormSvg::tpNone);
}

TEST_F(InspectorTest, ColourSetAndFontEditsSurviveSaveAndReopen)
{
    TControl *panel = add("TzovSvgPanel", QStringLiteral("Svg"));
    TControl *box = add("TEditBox", QStringLiteral("Box"), QRect(300, 20, 100, 24));
    ASSERT_TRUE(edit(panel, QStringLiteral("BackgroundColor"), QStringLiteral("clRed")));
    // Set members are edited one at a time as True or False under the set's path.
    ASSERT_TRUE(edit(box, QStringLiteral("Anchors"), QStringLiteral("True"), QStringLiteral("akRight")));
    ASSERT_TRUE(edit(box, QStringLiteral("Font.Style"), QStringLiteral("True"), QStringLiteral("fsBold")));
    ASSERT_TRUE(edit(box, QStringLiteral("Font.Size"), QStringLiteral("14")));
    ASSERT_TRUE(edit(box, QStringLiteral("Font.Color"), QStringLiteral("$000080FF")));
    EXPECT_EQ(inspector->valueText(QStringLiteral("Font.Style"), QStringLiteral("fsBold")), QStringLiteral("True"));
    // The whole anchor text is read before saving so the reopened object is compared with what
    // this object held, defaults included.
    const QString anchors = classlib::propertyText(box, QStringLiteral("Anchors"));
    EXPECT_TRUE(anchors.contains(QStringLiteral("akRight")));

    const QString project = testenv::makeTempDir() + QStringLiteral("/Edited.veskx");
    // The recorder answers the next file dialog with this name, so SaveProjectAs writes here
    // without user input.
    testenv::recorder().pushFileName(project);
    ASSERT_TRUE(form->project()->SaveProjectAs());
    // Closing and reopening makes every check below read values loaded from the saved file.
    form->project()->CloseProject();
    form->project()->OpenProject(project);
    ASSERT_TRUE(form->project()->ProjectOpen);
    QObject *svg = form->windows().first()->findChild<QObject *>(QStringLiteral("Svg"));
    QObject *reopened = form->windows().first()->findChild<QObject *>(QStringLiteral("Box"));
    ASSERT_TRUE(svg && reopened);
    EXPECT_EQ(classlib::propertyText(svg, QStringLiteral("BackgroundColor")), QStringLiteral("clRed"));
    EXPECT_EQ(classlib::propertyText(reopened, QStringLiteral("Anchors")), anchors);
    // A set reads back as its members in brackets.
    EXPECT_EQ(classlib::propertyText(reopened, QStringLiteral("Font.Style")), QStringLiteral("[fsBold]"));
    EXPECT_EQ(classlib::propertyText(reopened, QStringLiteral("Font.Size")), QStringLiteral("14"));
    EXPECT_EQ(classlib::propertyText(reopened, QStringLiteral("Font.Color")), QStringLiteral("$000080FF"));
    // The whole save-and-reopen round trip must report nothing.
    EXPECT_TRUE(messages().isEmpty()) << messages().join(QLatin1Char('\n')).toStdString();
}

TEST_F(InspectorTest, OwnEditors)
{
    TControl *panel = add("TzovSvgPanel", QStringLiteral("Svg"));
    form->surface()->SelectObject(panel);
    QTreeWidgetItem *file = inspector->row(QStringLiteral("FileName"));
    ASSERT_TRUE(file);

    // The file dialog: OK takes the chosen file's full path; Cancel changes nothing.
    const QString svg = testenv::makeTempDir() + QStringLiteral("/Pic.svg");
    // A minimal valid SVG document, so the chosen file exists.
    writeBytes(svg, "<svg xmlns='http://www.w3.org/2000/svg'/>");
    form->project()->SetModified(false);
    testenv::recorder().pushFileName(svg);
    // With a name queued the dialog acts as OK: the editor returns true and stores the chosen
    // file's full path.
    EXPECT_TRUE(inspector->runEditor(file));
    EXPECT_EQ(classlib::propertyText(panel, QStringLiteral("FileName")), svg);
    EXPECT_TRUE(form->project()->Modified);
    // The last record holds the dialog's filter text.
    EXPECT_EQ(testenv::recorder().records().last().text, QStringLiteral("Файлы Svg (*.svg)"));
    form->project()->SetModified(false);
    // Nothing is queued this time, so the dialog acts as Cancel: false, the value unchanged and
    // the project left unmarked.
    EXPECT_FALSE(inspector->runEditor(file));
    EXPECT_EQ(classlib::propertyText(panel, QStringLiteral("FileName")), svg);
    EXPECT_FALSE(form->project()->Modified);

    // A path typed in is kept as it is.
    EXPECT_EQ(TFormInspector::svgFileNameValue(QStringLiteral("SVG\\Main.svg")), QStringLiteral("SVG\\Main.svg"));
    EXPECT_EQ(TFormInspector::svgFileNameValue(QStringLiteral("/srv/Main.svg")), QStringLiteral("/srv/Main.svg"));

    // The OPC-name editor goes to the binding designer's picker; without the library its
    // load failure is reported and the value stays.
    TzovOpcDesignLibrary missing(testenv::makeTempDir() + QStringLiteral("/libBrantel.so"), TzovOpcDesignHost{});
    // The picker hook is replaced so running the OPC-name editor goes to this library's browse
    // call.
    inspector->BrowseOpcName = [&missing] { return missing.dll_User_SelectBrowseOpcName(QString()); };
    form->surface()->SelectObject(form->ApplicationObject);
    QTreeWidgetItem *opc = inspector->row(QStringLiteral("ArchiveOpcName"));
    ASSERT_TRUE(opc);
    const QString before = classlib::propertyText(form->ApplicationObject, QStringLiteral("ArchiveOpcName"));
    testenv::recorder().clear();
    form->project()->SetModified(false);
    EXPECT_FALSE(inspector->runEditor(opc));
    ASSERT_EQ(messages().size(), 1);
    EXPECT_TRUE(messages().first().contains(QStringLiteral("Невозможно загрузить")))
        << messages().first().toStdString();
    EXPECT_EQ(classlib::propertyText(form->ApplicationObject, QStringLiteral("ArchiveOpcName")), before);
    EXPECT_FALSE(form->project()->Modified);
}

TEST_F(InspectorTest, AnObjectFreedWhileInspectedLeavesNoRows)
{
    TControl *panel = add("TzovSvgPanel", QStringLiteral("Svg"));
    form->surface()->SelectObject(panel);
    ASSERT_GT(inspector->grid()->topLevelItemCount(), 0);
    QTreeWidgetItem *left = inspector->row(QStringLiteral("Left"));
    // Freed while selected: the inspector drops it at once, and the grid rows go only after events
    // are processed.
    delete panel;
    EXPECT_EQ(inspector->inspected(), nullptr);
    // The row pointer read before the delete is still an item of the grid here; applying to it
    // must refuse rather than reach the freed panel.
    EXPECT_FALSE(inspector->applyText(left, QStringLiteral("5")));
    QCoreApplication::processEvents();
    EXPECT_EQ(inspector->grid()->topLevelItemCount(), 0);
}

// The input field's type replaces the field with a new object: the inspector lets go of the
// old one and nothing touches it after it is freed.
TEST_F(InspectorTest, AnEditThatReplacesTheObject)
{
    // A QPointer turns null once the old field is freed, which the check after the event flush
    // relies on.
    QPointer<TControl> box = add("TEditBox", QStringLiteral("Box"));
    form->surface()->SelectObject(box);
    QTreeWidgetItem *type = inspector->row(QStringLiteral("AaaType"));
    ASSERT_TRUE(type);
    const QStringList types = inspector->choices(type);
    ASSERT_GE(types.size(), 2);
    // Picks a choice other than the current one: index 1 when the current value is first,
    // otherwise index 0; with choices A, B, C and current B, the pick is A, and with current A it
    // is B.
    const QString other = types.at(types.indexOf(inspector->valueText(QStringLiteral("AaaType"))) == 0 ? 1 : 0);
    form->project()->SetModified(false);
    EXPECT_TRUE(inspector->applyText(type, other));
    // Events run, deferred deletions are flushed and events run again, so the old field's
    // deleteLater and anything the inspector queues after it have both finished.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_FALSE(box);
    EXPECT_TRUE(form->project()->Modified);
    // Either the new field or nothing, never rows of the freed one.
    if (inspector->inspected())
        EXPECT_EQ(inspector->valueText(QStringLiteral("AaaType")), other);
    else
        EXPECT_EQ(inspector->grid()->topLevelItemCount(), 0);
}

// The SVG file name typed as a bare name: the configuration path from the default alias
// when the server answers, else the project's SVG folder at once (a new panel would otherwise
// look beside the program until the window is read again); the alias is left connected only
// when it was.
TEST_F(EditorTest, SvgBareNameTakesTheConfigurationPath)
{
    // A copy of the demo project, so saving writes into a throwaway folder.
    const QString project = copyDemo();
    const QString dir = QFileInfo(project).absolutePath();
    form->project()->OpenProject(project);
    ASSERT_TRUE(gOpcApplication && gOpcApplication->DefaultAlias());
    TzovOpcAlias *alias = gOpcApplication->DefaultAlias();
    const QString progId = alias->OpcServerName();
    // The alias starts disconnected; the lookups below must leave it so.
    ASSERT_FALSE(alias->Connected());
    // With no server answering, a bare name and a backslash folder name both resolve under the
    // project's SVG folder with forward slashes.
    EXPECT_EQ(TFormInspector::svgFileNameValue(QStringLiteral("Main.svg")), dir + QStringLiteral("/SVG/Main.svg"));
    EXPECT_EQ(TFormInspector::svgFileNameValue(QStringLiteral("SVG\\Feeder1.svg")),
              dir + QStringLiteral("/SVG/Feeder1.svg"));
    EXPECT_FALSE(alias->Connected());
    // Typed into a new panel, the name shows the project's picture, and is stored relative.
    TFormSvg *window = form->commands()->NewWindow();
    TControl *panel = addControl(form, "TzovSvgPanel", window, QRect(10, 10, 300, 200), 1, QStringLiteral("Pic"));
    form->surface()->SelectObject(panel);
    QTreeWidgetItem *file = form->inspector()->row(QStringLiteral("FileName"));
    ASSERT_TRUE(file);
    ASSERT_TRUE(form->inspector()->applyText(file, QStringLiteral("Main.svg")));
    // The new panel finds the project's picture at once rather than beside the program.
    EXPECT_EQ(qobject_cast<TzovSvgPanel *>(panel)->getFullFileName(), dir + QStringLiteral("/SVG/Main.svg"));
    ASSERT_TRUE(form->project()->SaveProject());
    // The saved window file keeps the name relative, with the backslash as it was typed.
    EXPECT_TRUE(
        readBytes(dir + QStringLiteral("/Static/") + window->objectName()).contains("FileName = 'SVG\\Main.svg'"));

    const QString space = testenv::makeTempDir() + QStringLiteral("/space.xml");
    // An address space with one readable string item whose value is the configuration path the
    // lookup reads.
    writeBytes(space,
               QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><addressSpace>"
                              "<item name=\"Путь_к_конфигурации\" type=\"BSTR\" access=\"r\" value=\"/srv/station\"/>"
                              "</addressSpace>")
                   .toUtf8());
    opcda::SimulatorOptions options;
    options.progId = progId;
    options.addressSpaceFile = space;
    // Registered under the alias's own ProgID, so the default alias reaches this simulated server.
    opcda::registerSimulatedServer(options);
    // Now the lookup takes the server's path: /srv/station plus /SVG/Main.svg; the alias is left
    // disconnected, as it was found.
    EXPECT_EQ(TFormInspector::svgFileNameValue(QStringLiteral("Main.svg")),
              QStringLiteral("/srv/station/SVG/Main.svg"));
    EXPECT_FALSE(alias->Connected());
    // Connected before the lookup, the alias stays connected after it.
    ASSERT_TRUE(alias->Connect());
    EXPECT_EQ(TFormInspector::svgFileNameValue(QStringLiteral("Main.svg")),
              QStringLiteral("/srv/station/SVG/Main.svg"));
    EXPECT_TRUE(alias->Connected());
    alias->Disconnect();

    // The server as the other tests know it.
    opcda::SimulatorOptions plain;
    plain.progId = progId;
    // Registered again without an address space file so later tests see the server without the
    // configuration item.
    opcda::registerSimulatedServer(plain);
}

// Through the grid's own editors: captions are not editable, a pick list and a text cell
// write the object when committed.
TEST_F(InspectorTest, TheGridsEditorsWriteTheObject)
{
    TControl *panel = add("TzovSvgPanel", QStringLiteral("Svg"));
    form->surface()->SelectObject(panel);
    QTreeWidget *grid = inspector->grid();
    // commitData and closeEditor are protected slots of the view, so they are reached through the
    // meta-object; together they do what a delegate's commit and close signals would.
    auto commit = [grid](QWidget *editor) {
        ASSERT_TRUE(editor);
        QMetaObject::invokeMethod(grid, "commitData", Q_ARG(QWidget *, editor));
        QMetaObject::invokeMethod(grid, "closeEditor", Q_ARG(QWidget *, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    };

    QTreeWidgetItem *visible = inspector->row(QStringLiteral("Visible"));
    // Column 0 holds the captions: opening it must create no line editor.
    grid->editItem(visible, 0);
    EXPECT_EQ(grid->findChild<QLineEdit *>(), nullptr);

    grid->editItem(visible, 1);
    auto *box = grid->findChild<QComboBox *>();
    ASSERT_TRUE(box);
    // The pick list opens on the current value.
    EXPECT_EQ(box->currentText(), QStringLiteral("True"));
    box->setCurrentText(QStringLiteral("False"));
    commit(box);
    EXPECT_EQ(classlib::propertyText(panel, QStringLiteral("Visible")), QStringLiteral("False"));
    // Flushes the closed combo box's deferred deletion so the next findChild sees only the new
    // editor.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QTreeWidgetItem *top = inspector->row(QStringLiteral("Top"));
    grid->editItem(top, 1);
    auto *line = grid->findChild<QLineEdit *>();
    ASSERT_TRUE(line);
    line->setText(QStringLiteral("44"));
    commit(line);
    EXPECT_EQ(panel->y(), 44);
    EXPECT_EQ(top->text(1), QStringLiteral("44"));
    EXPECT_TRUE(form->project()->Modified);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A cell with its own editor button: Return in its line writes what was typed.
    QTreeWidgetItem *file = inspector->row(QStringLiteral("FileName"));
    grid->editItem(file, 1);
    auto *fileLine = grid->findChild<QLineEdit *>();
    ASSERT_TRUE(fileLine);
    // The FileName cell carries a line and a tool button for its own dialog.
    ASSERT_TRUE(grid->findChild<QToolButton *>());
    fileLine->setText(QStringLiteral("SVG\\Main.svg"));
    // Return commits the typed text without running the dialog, and the value is kept as typed.
    QTest::keyClick(fileLine, Qt::Key_Return);
    EXPECT_EQ(classlib::propertyText(panel, QStringLiteral("FileName")), QStringLiteral("SVG\\Main.svg"));
    EXPECT_EQ(file->text(1), QStringLiteral("SVG\\Main.svg"));
}

// The date of a date field: shown as the class library's date text, edited in a date-time
// editor; a date opened and left as it was keeps its stored value to the last bit, a changed
// one is the editor's date and time, and typed text goes through the class library's reading.
TEST_F(InspectorTest, TheDateOfADateFieldRoundTripsThroughItsEditor)
{
    auto *box = qobject_cast<TcxDateEdit *>(add("TDateEditBox", QStringLiteral("Day"), QRect(10, 150, 120, 24)));
    ASSERT_NE(box, nullptr);
    // 0.4270833333333333 is 615 of 1440 minutes, that is 10:15; the extra 1.234e-9 of a day is
    // about 0.1 ms, below what the editor's 10:15 shows.
    const double stored = classlib::encodeDate(2024, 5, 14) + 0.4270833333333333 + 1.234e-9; // 10:15, and a little
    box->setDate(stored);
    form->surface()->SelectObject(box);
    QTreeWidgetItem *row = inspector->row(QStringLiteral("Date"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(inspector->editorKind(row), Kind::Date);
    EXPECT_EQ(row->text(1), classlib::dateTimeToStr(stored));

    QTreeWidget *grid = inspector->grid();
    auto open = [&] {
        grid->editItem(row, 1);
        return grid->findChild<QDateTimeEdit *>();
    };
    auto commit = [grid](QWidget *editor) {
        QMetaObject::invokeMethod(grid, "commitData", Q_ARG(QWidget *, editor));
        QMetaObject::invokeMethod(grid, "closeEditor", Q_ARG(QWidget *, editor),
                                  Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    form->project()->SetModified(false);
    QDateTimeEdit *edit = open();
    ASSERT_NE(edit, nullptr);
    // The editor shows the whole 10:15 without the small remainder.
    EXPECT_EQ(edit->dateTime(), QDateTime(QDate(2024, 5, 14), QTime(10, 15)));
    commit(edit);
    // Committing an unchanged editor must leave the stored double untouched instead of writing
    // back the editor's rounded time, and must not mark the project.
    EXPECT_EQ(box->date(), stored); // bit for bit
    EXPECT_FALSE(form->project()->Modified);

    edit = open();
    ASSERT_NE(edit, nullptr);
    edit->setDateTime(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5)));
    commit(edit);
    // A changed editor stores its date plus its time of day, with no remainder.
    EXPECT_EQ(box->date(), classlib::encodeDate(2025, 1, 2) + classlib::encodeTime(3, 4, 5, 0));
    EXPECT_EQ(row->text(1), classlib::dateTimeToStr(box->date()));
    EXPECT_TRUE(form->project()->Modified);

    const double before = box->date();
    // The text the row shows stands for the current value, so applying it is no edit and returns
    // false.
    EXPECT_FALSE(inspector->applyText(row, row->text(1))); // the shown text stands for the value
    // Text the class library cannot read as a date is refused with a message, the only one so far.
    EXPECT_FALSE(inspector->applyText(row, QStringLiteral("не дата")));
    EXPECT_EQ(box->date(), before);
    EXPECT_EQ(messages().size(), 1);
    // A date-only text reads back as that day at midnight.
    ASSERT_TRUE(inspector->applyText(row, classlib::dateTimeToStr(classlib::encodeDate(2023, 12, 31))));
    EXPECT_EQ(box->date(), classlib::encodeDate(2023, 12, 31));
}
