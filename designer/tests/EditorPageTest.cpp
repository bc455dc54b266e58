// The binding editor on a window as the project editor shows it (on a page of the editor's
// main window): the property picker's component tree and its property tree, the colour cells
// of both grids, the status line and the rule captions.

#include "DesignerFixture.h"

#include "components/svgpanel/zovSvgStructure.h"
#include "designer/zovColorCell.h"
#include "designer/zovDesignGlobals.h"
#include "designer/zovOpcDesign.h"
#include "designer/zovOpcDesignText.h"
#include "designer/zovOpcObjTree.h"
#include "designer/zovRulesA.h"
#include "designer/zovRulesW.h"
#include "designer/zovSelectProperty.h"
#include "designer/zovSvgPropsPane.h"
#include "opccore/client/zovOpcCoreHost.h"
#include "opccore/model/zovOpcListSetProperties.h"
#include "opccore/model/zovOpcObjs.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcSetStates.h"
#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/Clock.h"
#include "platform/classlib/Services.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace designertest;

namespace {

// Each test gets a new, empty binding for the window in a temporary project folder. This class
// declares its own binding, which hides WindowFixture::binding; entryOf and the tests read this
// one.
class EditorPageTest : public EditorWindowFixture {
protected:
    void SetUp() override
    {
        EditorWindowFixture::SetUp();
        // Replaces the data folder that WindowFixture::SetUp set as the project path with a new
        // temporary folder, ending in a slash in the same way as bindInTempProject.
        app->setProjectPath(testenv::makeTempDir() + QLatin1Char('/'));
        // The binding is made for class "TForm" with file "MainForm.xml", started empty with
        // New(), and added to the application's widget list before open() hands the application to
        // the editor.
        binding = new TzovOpcVclWidget(app.get(), QStringLiteral("TForm"), QStringLiteral("MainForm.xml"));
        binding->New();
        app->ListVclWidgets()->Add(binding);
    }
    void TearDown() override
    {
        // The QPointer reads null if the editor was already destroyed, and deleting null does
        // nothing. The editor holds the application and the form, so it goes before the base
        // TearDown resets them.
        delete editor.data();
        EditorWindowFixture::TearDown();
    }

    // The editor as the project editor opens it (its filter names the window's class), in full
    // mode.
    TfrmOpcDesign *open()
    {
        // The new editor is also registered as the designer's global editor form. The filter is
        // added before SetRulesForm hands it the window.
        editor = designer::createOpcDesignForm();
        designer::setOpcDesignForm(editor);
        editor->setOpcApplication(app.get());
        editor->addFilterForms({QStringLiteral("TForm")});
        // Called once without a sender, then again below with the cleared easy-mode checkbox as
        // sender, as a click on it would be, so the editor ends in full mode.
        editor->SimplifiedModeChanged(nullptr);
        editor->SetRulesForm(form.get(), QString(), {}, QString(), nullptr);
        editor->cbEasyMode->setChecked(false);
        editor->SimplifiedModeChanged(editor->cbEasyMode);
        // Shown non-modally, so the test goes on. Modal dialogs the editor opens later block their
        // trigger call and must be answered by an onNextModal callback armed beforehand.
        editor->show();
        return editor;
    }

    // Returns null when the named object has no entry in the binding. Tests use this to show that
    // a cancelled pick added nothing.
    TzovOpcObj *entryOf(const QString &aName) { return binding->ListOpcObjs()->GetOpcObjOverNameDynObj(aName); }

    TzovOpcVclWidget *binding = nullptr;
    // Guarded pointer, so TearDown stays harmless whatever happened to the editor during the test.
    QPointer<TfrmOpcDesign> editor;
};

// Linear scan of the flat property list by dotted full name, such as "Font.Color". It returns the
// first match, or null if there is none.
const TzovOpcObjProperty *propertyNode(const TzovOpcPropertiesDataSource *ds, const QString &fullName)
{
    for (int i = 0; i < ds->ObjectProperties().Count(); ++i)
        if (ds->ObjectProperties().Get(i)->FullName() == fullName)
            return ds->ObjectProperties().Get(i);
    return nullptr;
}

// The row of a component in the picker's component tree, as the tree shows it.
QModelIndex componentRow(TfrmSelectProperty *aPicker, QObject *aObj)
{
    // The data source may be null; the loop condition checks it before counting records.
    TzovOpcListObjsFormDataSource *comps = aPicker->componentsDataSource();
    // The tree shows a proxy over the data source, so the source index is mapped through the
    // view's model. The cast relies on that model being a proxy. An invalid index is returned when
    // the object is not listed.
    for (int i = 0; comps && i < comps->GetRecordCount(); ++i)
        if (comps->GetRecordHandle(i)->GetObj() == aObj)
            return static_cast<QAbstractProxyModel *>(aPicker->tlComponents->model())
                ->mapFromSource(comps->indexOfNode(comps->GetRecordHandle(i)));
    return QModelIndex();
}

// A double click as a person makes it: a click, then the double click, on the cell's middle.
void doubleClick(QAbstractItemView *aView, const QModelIndex &aIndex)
{
    // The middle of the cell's visual rect, in viewport coordinates, which is where QTest expects
    // the points.
    const QPoint at = aView->visualRect(aIndex).center();
    // A plain click comes first, so handlers that react to the press and selection run before the
    // double-click event, as with a real mouse.
    QTest::mouseClick(aView->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(aView->viewport(), Qt::LeftButton, {}, at);
}

} // namespace

TEST_F(EditorPageTest, TheWriteRulePickerListsTheWindowOnTheEditorsPage)
{
    // Each pick below is armed before the trigger, because the trigger blocks while the modal
    // picker is up and the poller answers it from inside that event loop.
    open();
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Button1")));
    // Page 1 is the events page. Picking the right-button-down event is expected to create a write
    // rule.
    pickNext({QStringLiteral("$zovRightDown")}, 1);
    editor->aAddRule->trigger();
    TzovOpcObj *entry = entryOf(QStringLiteral("Button1"));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->ListRules()->Count(), 1);
    // The cast relies on the single rule being a write rule, which the event pick above is
    // expected to produce.
    auto rule = static_cast<TzovOpcWriteRule *>(entry->ListRules()->Get(0));
    ASSERT_FALSE(editor->frmRulesW->isHidden());

    // The receiver's property button: the picker's tree holds the designed window and its
    // components; OkButton on the frame is chosen there.
    editor->frmRulesW->rbReceivePropComp->click();
    // Collects the name column of every record the picker's component source holds, for the checks
    // after the picker closes.
    QStringList listed;
    onNextModal([&](QWidget *w) {
        auto picker = qobject_cast<TfrmSelectProperty *>(w);
        ASSERT_NE(picker, nullptr);
        for (int i = 0; i < picker->componentsDataSource()->GetRecordCount(); ++i)
            listed << picker->componentsDataSource()
                          ->GetValue(picker->componentsDataSource()->GetRecordHandle(i),
                                     TzovOpcListObjsFormDataSource::ColName)
                          .toString();
        // OkButton is nested in the frame, so finding it also shows that nested components are in
        // the tree.
        const QModelIndex ok = componentRow(picker, okButton);
        ASSERT_TRUE(ok.isValid());
        picker->tlComponents->setCurrentIndex(ok);
        // The component is made current first, so the Caption looked up on page 0 is OkButton's
        // own Caption.
        choosePicked(picker, {QStringLiteral("Caption")}, 0);
        picker->accept();
    });
    // This click opens the picker modally; the callback above runs inside it and fills the list
    // before the click returns.
    editor->frmRulesW->btnReceiveProps->click();
    EXPECT_TRUE(listed.contains(QStringLiteral("MainForm"))) << listed.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(listed.contains(QStringLiteral("Button1")));
    // The receiver is stored as the owner path in brackets followed by the property name, for
    // example "[MainForm.SwitchFrame.OkButton]" followed by "Caption".
    EXPECT_EQ(rule->ReceiveValue(), QStringLiteral("[MainForm.SwitchFrame.OkButton]Caption"));
    EXPECT_EQ(editor->frmRulesW->beReceivePropsComp->text(), rule->ReceiveValue());
}

TEST_F(EditorPageTest, NestedPropertiesAreDrawnIndentedUnderTheirOwner)
{
    // Built directly, outside the editor, with the editor page's main window as parent.
    TfrmSelectProperty picker(button, true, true, false, nullptr, page.mainWindow.get());
    picker.show();
    TzovOpcPropertiesDataSource *ds = picker.propertiesDataSource();
    const QModelIndex font = ds->indexOfNode(propertyNode(ds, QStringLiteral("Font")));
    const QModelIndex color = ds->indexOfNode(propertyNode(ds, QStringLiteral("Font.Color")));
    const QModelIndex caption = ds->indexOfNode(propertyNode(ds, QStringLiteral("Caption")));
    ASSERT_TRUE(font.isValid() && color.isValid() && caption.isValid());
    // Expansion is keyed on column 0, so the index is moved there first.
    picker.tlPublicProperties->expand(font.siblingAtColumn(0));
    const int indent = picker.tlPublicProperties->indentation();
    // Top rows leave room for the expand mark; a nested row is one step further in.
    EXPECT_GE(picker.tlPublicProperties->visualRect(font).left(), indent);
    EXPECT_EQ(picker.tlPublicProperties->visualRect(color).left(),
              picker.tlPublicProperties->visualRect(font).left() + indent);
    EXPECT_EQ(picker.tlPublicProperties->visualRect(caption).left(),
              picker.tlPublicProperties->visualRect(font).left());
}

TEST_F(EditorPageTest, ADoubleClickOnAPropertyWithNestedOnesOnlyOpensIt)
{
    // A manual clock replaces the service clock, so the test alone moves time forward, by one
    // second before each double click.
    classlib::ManualClock clock;
    classlib::services().set<classlib::Clock>(&clock);
    open();
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Button1")));
    bool stayedOpen = false;
    bool expanded = false;
    onNextModal([&](QWidget *w) {
        auto picker = qobject_cast<TfrmSelectProperty *>(w);
        ASSERT_NE(picker, nullptr);
        choosePicked(picker, {QStringLiteral("Caption")}, 0);
        TzovOpcPropertiesDataSource *ds = picker->propertiesDataSource();
        const QModelIndex font = ds->indexOfNode(propertyNode(ds, QStringLiteral("Font")));
        // The second passes before the double click, so the earlier choice does not count as part
        // of it.
        clock.advance(1000);
        doubleClick(picker->tlPublicProperties, font);
        // Both results are read inside the callback because the picker is gone once reject
        // returns.
        expanded = picker->tlPublicProperties->isExpanded(font.siblingAtColumn(0));
        stayedOpen = picker->isVisible();
        // A double click on Font only opens the branch: the selection made earlier stays Caption.
        EXPECT_EQ(picker->GetSelectedPropertyFullName(), QStringLiteral("Caption"));
        picker->reject();
    });
    editor->aAddRule->trigger();
    EXPECT_TRUE(expanded);
    EXPECT_TRUE(stayedOpen);
    // Rejecting the picker leaves the object without any entry, not an entry with no rules.
    EXPECT_EQ(entryOf(QStringLiteral("Button1")), nullptr) << "no rule was added";

    // A double click on a property without nested ones chooses it, once the expand is past.
    onNextModal([&](QWidget *w) {
        auto picker = qobject_cast<TfrmSelectProperty *>(w);
        ASSERT_NE(picker, nullptr);
        TzovOpcPropertiesDataSource *ds = picker->propertiesDataSource();
        clock.advance(1000);
        doubleClick(picker->tlPublicProperties, ds->indexOfNode(propertyNode(ds, QStringLiteral("Caption"))));
        // A double click on a leaf is expected to accept and close the picker. The reject only
        // runs if it stayed open, and then the rule count check fails.
        if (picker->isVisible())
            picker->reject();
    });
    editor->aAddRule->trigger();
    TzovOpcObj *entry = entryOf(QStringLiteral("Button1"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ListRules()->Count(), 1);
    // Clears the clock service so later tests do not reach this local clock.
    classlib::services().set<classlib::Clock>(nullptr);
}

TEST_F(EditorPageTest, ThePickersCaptionKeepsItsFirstTextUntilTheChoiceIsUpdated)
{
    TfrmSelectProperty picker(button, true, true, false, nullptr, page.mainWindow.get());
    // Before anything is selected, the caption holds the plural "properties/events" text.
    EXPECT_EQ(picker.SelCaption(), QStringLiteral("Выбранные свойства/события:"));
    choosePicked(&picker, {QStringLiteral("Caption")}, 0);
    // Once a single property is selected, the caption switches to the singular form.
    EXPECT_EQ(picker.SelCaption(), QStringLiteral("Выбранное свойство:"));
}

TEST_F(EditorPageTest, AColourInTheSetRuleGridShowsASwatchAndItsNameAndIsChosenFromTheListOrTheDialog)
{
    button->font()->setColor(0x2E2A26); // #262A2E, a colour without a name
    open();
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Button1")));
    pickNext({QStringLiteral("Font.Color")});
    editor->aAddRule->trigger();
    auto rule = static_cast<TzovOpcSetRule *>(entryOf(QStringLiteral("Button1"))->ListRules()->Get(0));
    TzovOpcSetProperty *color = rule->ListSetStates()->Get(0)->ListSetProperties()->Get(0);
    // The colour is stored as a decimal string: 0x2E2A26 = 46·65536 + 42·256 + 38 = 3025446. Its
    // low byte 0x26 is red, which gives the shown #262A2E.
    EXPECT_EQ(color->Value(), QStringLiteral("3025446"));

    QTableView *grid = editor->frmRulesA->tvRulesA;
    // Row 0 is the rule's only state; the colour sits in the first property column.
    const QModelIndex cell = grid->model()->index(0, TzovOpcSetRuleDataSource::FirstPropertyColumn);
    // One cell gives three views: the shown text, a swatch in the decoration role and the stored
    // number in the edit role.
    EXPECT_EQ(cell.data(Qt::DisplayRole).toString(), QStringLiteral("#262A2E"));
    EXPECT_EQ(cell.data(Qt::DecorationRole).value<QColor>(), QColor(0x26, 0x2A, 0x2E));
    EXPECT_EQ(cell.data(Qt::EditRole).toString(), QStringLiteral("3025446"));

    // The drop-down lists the named colours; clRed is stored as its number.
    grid->setCurrentIndex(cell);
    // The delegate's editor is created as a descendant of the grid, which is why findChild on the
    // grid finds it.
    grid->edit(cell);
    auto combo = grid->findChild<TzovColorCombo *>();
    ASSERT_NE(combo, nullptr);
    EXPECT_GT(combo->count(), 16);
    EXPECT_EQ(combo->currentText(), QStringLiteral("#262A2E"));
    {
        // Its field shows the swatch and a name as long as "clWindowText" whole.
        QStyleOptionComboBox option;
        // The edit field's width comes from the style's sub-control rect, as the combo paints it.
        // It must hold the icon, 4 pixels and the full text "clWindowText".
        option.initFrom(combo);
        option.frame = true;
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        EXPECT_GE(field.width(), combo->iconSize().width() + 4 +
                                     combo->fontMetrics().horizontalAdvance(QStringLiteral("clWindowText")))
            << "the colour cell's editor is " << combo->width() << " wide";
    }
    const int red = combo->findText(QStringLiteral("clRed"));
    ASSERT_GE(red, 0);
    combo->setCurrentIndex(red);
    // setCurrentIndex does not emit activated, so the signal is sent as a user's choice would send
    // it; that is what writes the value.
    Q_EMIT combo->activated(red);
    EXPECT_EQ(color->Value(), QString::number(classlib::clRed));
    EXPECT_EQ(cell.data(Qt::DisplayRole).toString(), QStringLiteral("clRed"));

    // Its last entry opens the colour dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(grid->findChild<TzovColorCombo *>(), nullptr) << "the editor closed";
    grid->edit(cell);
    combo = grid->findChild<TzovColorCombo *>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), QStringLiteral("clRed"));
    // Armed before the activation below, because choosing the last entry opens the colour dialog
    // modally.
    onNextModal([](QWidget *w) {
        auto dialog = qobject_cast<QColorDialog *>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->setCurrentColor(QColor(0x10, 0x20, 0x30));
        dialog->accept();
    });
    combo->setCurrentIndex(combo->otherColorRow());
    Q_EMIT combo->activated(combo->otherColorRow());
    // QColor(0x10, 0x20, 0x30) is stored with red in the low byte: 0x302010. It is shown as
    // #102030.
    EXPECT_EQ(color->Value(), QString::number(0x302010));
    EXPECT_EQ(cell.data(Qt::DisplayRole).toString(), QStringLiteral("#102030"));
}

TEST_F(EditorPageTest, AColourInTheSvgGridShowsItsNameAndStoresItsNumber)
{
    open();
    // The SVG element is addressed as the panel name and the element id joined by a colon.
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Svg1:rect1")));
    QStandardItemModel *model = editor->svgPropsModel;
    QStandardItem *colorItem = nullptr;
    // Takes the first row whose value column has the type name TColor.
    for (int r = 0; r < model->rowCount() && !colorItem; ++r)
        if (model->item(r, 1)->data(TzovSvgPropsPane::SvgTypeNameRole).toString() == QLatin1String("TColor"))
            colorItem = model->item(r, 1);
    ASSERT_NE(colorItem, nullptr);
    const QString stored = colorItem->data(TzovSvgPropsPane::SvgColorValueRole).toString();
    bool isNumber = false;
    stored.toInt(&isNumber);
    EXPECT_TRUE(isNumber) << stored.toStdString();
    EXPECT_EQ(colorItem->text(), designer::colorCellText(stored));
    // This fails both when the text parses to a non-zero number and when it parses at all, so a
    // text like "0" also fails.
    EXPECT_FALSE(colorItem->text().toInt(&isNumber) || isNumber) << "shown by name or #RRGGBB";
    EXPECT_TRUE(colorItem->data(Qt::DecorationRole).value<QColor>().isValid());

    // The property name is kept so the stored value can be looked up in the entry's set-always
    // list after the edit.
    const QString name = colorItem->data(TzovSvgPropsPane::SvgPropNameRole).toString();
    editor->vgSvgProps->setCurrentIndex(colorItem->index());
    editor->vgSvgProps->edit(colorItem->index());
    auto combo = editor->vgSvgProps->findChild<TzovColorCombo *>();
    ASSERT_NE(combo, nullptr);
    const int lime = combo->findText(QStringLiteral("clLime"));
    combo->setCurrentIndex(lime);
    Q_EMIT combo->activated(lime);
    // A temporary wrapper for the panel and its rect1 node, used only to look up the object's
    // entry.
    TzovSvgObj rect(svg, svg->SvgStructure()->GetNodeOverNodeId(QStringLiteral("rect1")));
    TzovOpcObj *entry = editor->lookup().GetOpcObjOverObj(&rect, true, false);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->ListSetAlwaysProps()->GetPropOverName(name), nullptr);
    EXPECT_EQ(entry->ListSetAlwaysProps()->GetPropOverName(name)->Value(), QString::number(classlib::clLime));
    EXPECT_EQ(colorItem->text(), QStringLiteral("clLime"));
}

TEST_F(EditorPageTest, ARuleOnTheObjectsOwnItemSaysSo)
{
    open();
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Button1")));
    pickNext({QStringLiteral("Caption")});
    editor->aAddRule->trigger();
    // The new set rule is the only item in the rule tree; its caption marks the object's own item.
    ASSERT_EQ(editor->tlRules->topLevelItemCount(), 1);
    EXPECT_EQ(editor->tlRules->topLevelItem(0)->text(0), QStringLiteral("<элемент объекта>"));

    struct Case {
        TzovOpcTypeWrite receiver;
        const char *value;
        const char *caption;
    };
    // Receiver cases: an OPC tag with no value, an OPC tag with a value, and a property of a
    // component with no value.
    const Case cases[] = {
        {trOpcTag, "", "<элемент объекта>"},
        {trOpcTag, "Cmd", "Cmd"},
        {trPropComp, "", "<не задано>"},
    };
    for (const Case &c : cases) {
        // Built with no owner, only to feed the caption function.
        TzovOpcWriteRule write(nullptr, trOpcTag, QString(), c.receiver, QString::fromUtf8(c.value), false, 192, false,
                               true, false);
        EXPECT_EQ(TzovDesignCaptions::ruleCaption(&write), QString::fromUtf8(c.caption)) << c.value;
    }
}

TEST_F(EditorPageTest, TheStatusLineFollowsTheSelectionAndTheOpcNamesAroundTheObject)
{
    // Names continue one another on the default alias, with its separator.
    app->ListAliases()->Add(new TzovOpcAlias(QStringLiteral("Main"), QStringLiteral("Test.NoServer"), QString(),
                                             QLatin1Char('\\'), false, false, 2000, 1000, false, false, 2700));
    app->setDefaultAliasName(QStringLiteral("Main"));
    classlib::services().set<TzovOpcCoreHost>(app.get());
    // The guard clears the host service even when an assertion leaves the test early.
    const auto restoreHost = qScopeGuard([] { classlib::services().set<TzovOpcCoreHost>(nullptr); });
    open();
    // Selects the named node and returns the first status panel's text. EXPECT is used inside so a
    // failed selection is reported without stopping the test.
    auto status = [this](const QString &aObjName) {
        EXPECT_TRUE(editor->SelectObjNode(aObjName)) << aObjName.toStdString();
        return editor->StatusPanel0->text().toStdString();
    };
    auto line = [](const char *aName) {
        return QStringLiteral("Результирующее относительное OPC-имя: \"%1\"")
            .arg(QString::fromUtf8(aName))
            .toStdString();
    };
    // No object on the path has an OPC name yet, so the result is empty.
    EXPECT_EQ(status(QStringLiteral("Button1")), line(""));
    // Names typed into the field count at once, and enclosing names continue into the
    // objects inside.
    status(QStringLiteral("MainForm"));
    editor->beOpcName->setText(QStringLiteral("Plant"));
    // Typing alone updates the status line. The separator also goes before the first name.
    EXPECT_EQ(editor->StatusPanel0->text().toStdString(), line("\\Plant"));
    status(QStringLiteral("SwitchFrame"));
    editor->beOpcName->setText(QStringLiteral("Bay1"));
    // Traced: MainForm "Plant" plus SwitchFrame "Bay1" gives "\Plant\Bay1" for OkButton, which has
    // no name of its own yet.
    EXPECT_EQ(status(QStringLiteral("SwitchFrame.OkButton")), line("\\Plant\\Bay1"));
    editor->beOpcName->setText(QStringLiteral("Q1"));
    EXPECT_EQ(editor->StatusPanel0->text().toStdString(), line("\\Plant\\Bay1\\Q1"));
    // Button1 and the non-visual Timer1 sit directly on the form, so only the form's name applies
    // to them.
    EXPECT_EQ(status(QStringLiteral("Button1")), line("\\Plant"));
    EXPECT_EQ(status(QStringLiteral("Timer1")), line("\\Plant"));
    EXPECT_EQ(status(QStringLiteral("SwitchFrame.OkButton")), line("\\Plant\\Bay1\\Q1"));
    // An SVG element continues its panel's name.
    status(QStringLiteral("Svg1"));
    editor->beOpcName->setText(QStringLiteral("Pic"));
    // Traced: the form's "Plant" plus the panel's "Pic" gives "\Plant\Pic" for the element.
    EXPECT_EQ(status(QStringLiteral("Svg1:rect1")), line("\\Plant\\Pic"));
}

// The documentation's screenshot of the binding editor with a colour rule and the picker
// showing Font's children. Runs only when asked, on a real X server with a window manager:
//   xvfb-run -a -s "-screen 0 1600x1000x24" sh -c 'openbox & sleep 1; \
//     QT_QPA_PLATFORM=xcb ULV_DESIGNER_SHOT=docs/designer-colour-rule.png \
//     build/bin/Brantel_tests --gtest_filter=EditorPageTest.DocumentationScreenshot'
TEST_F(EditorPageTest, DocumentationScreenshot)
{
    const QString out = qEnvironmentVariable("ULV_DESIGNER_SHOT");
    // Skips unless the variable gives a file path for the picture.
    if (out.isEmpty())
        GTEST_SKIP() << "ULV_DESIGNER_SHOT names the picture to take";
    app->ListAliases()->Add(new TzovOpcAlias(QStringLiteral("Main"), QStringLiteral("Test.NoServer"), QString(),
                                             QLatin1Char('\\'), false, false, 2000, 1000, false, false, 2700));
    app->setDefaultAliasName(QStringLiteral("Main"));
    classlib::services().set<TzovOpcCoreHost>(app.get());
    const auto restoreHost = qScopeGuard([] { classlib::services().set<TzovOpcCoreHost>(nullptr); });
    page.mainWindow->setWindowTitle(QStringLiteral("Редактор"));
    // Places the project editor's main window to the right of the binding editor, which is set at
    // x 10 with width 1060 below.
    page.mainWindow->setGeometry(1090, 30, 500, 300);
    button->setCaption(QStringLiteral("Пуск"));
    button->font()->setColor(0x2E2A26);
    open();
    editor->setGeometry(10, 30, 1060, 900);
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("MainForm")));
    editor->beOpcName->setText(QStringLiteral("Plant"));
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Button1")));
    editor->beOpcName->setText(QStringLiteral("Q1"));
    pickNext({QStringLiteral("Font.Color")});
    editor->aAddRule->trigger();
    // A second state: red while the item is 1.
    auto rule = static_cast<TzovOpcSetRule *>(entryOf(QStringLiteral("Button1"))->ListRules()->Get(0));
    rule->setOpcName(QStringLiteral("Состояние"));
    // The new state is inserted at position 0, so it comes before the rule's first state. It
    // copies that state's property type and name, with clRed as the value.
    auto state = new TzovOpcSetState(false, QStringLiteral("1"), QStringLiteral("="), 0);
    const TzovOpcSetProperty *own = rule->ListSetStates()->Get(0)->ListSetProperties()->Get(0);
    state->ListSetProperties()->Add(new TzovOpcSetProperty(own->NameType(), own->TypeKind(), own->Name(),
                                                           QString::number(classlib::clRed), QString(), false));
    rule->ListSetStates()->Insert(0, state, false);
    // The rule was changed through its lists and not through the editor, so the rule views are
    // told to refresh.
    editor->tlRulesDataChanged();

    TfrmSelectProperty picker(button, true, true, false, nullptr, editor);
    picker.setGeometry(560, 360, 822, 573);
    picker.show();
    TzovOpcPropertiesDataSource *ds = picker.propertiesDataSource();
    // Column 0 is asked for, because the tree expands and scrolls on the first column.
    const QModelIndex font = ds->indexOfNode(propertyNode(ds, QStringLiteral("Font")), 0);
    picker.tlPublicProperties->expand(font);
    choosePicked(&picker, {QStringLiteral("Font.Color")}, 0);
    picker.tlPublicProperties->scrollTo(font, QAbstractItemView::PositionAtTop);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    QTest::qWait(1500); // the window manager places and paints the frames
    // Grabbing window 0 takes the whole screen, so the window manager's frames are in the picture
    // too.
    ASSERT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(out));
}

// Every modal dialog the binding editor opens stays above the editor, not above the project
// editor's main window behind it, and the editor has the keyboard again once the dialog
// closes: its Ins and Ctrl+Del are then the editor's, not the main window's Del and Ctrl+D.
TEST_F(EditorPageTest, DialogsOpenedFromTheEditorStayAboveItAndGiveItTheKeyboardBack)
{
    // The designer is told which window belongs to the host, and the guard clears this again at
    // the end.
    designer::setApplicationWindow(page.mainWindow.get());
    const auto noHostWindow = qScopeGuard([] { designer::setApplicationWindow(nullptr); });
    open();
    editor->activateWindow();
    // The editor must hold activation first, since keyboardBack compares the active window with
    // it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor));
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Button1")));
    QStringList owners;
    auto ownerOf = [](QWidget *aDialog) {
        return aDialog->parentWidget() ? aDialog->parentWidget()->window()->objectName() : QStringLiteral("<none>");
    };
    auto keyboardBack = [this] {
        // Polls for up to 2000 ms until the editor is the active window again.
        return QTest::qWaitFor([this] { return QApplication::activeWindow() == editor; }, 2000);
    };

    // The picker for a set rule, then for a click, which asks about the press imitation.
    onNextModal([&](QWidget *w) {
        owners << ownerOf(w);
        auto picker = qobject_cast<TfrmSelectProperty *>(w);
        ASSERT_NE(picker, nullptr);
        choosePicked(picker, {QStringLiteral("Caption")}, 0);
        picker->accept();
    });
    editor->aAddRule->trigger();
    EXPECT_TRUE(keyboardBack()) << "after the picker";
    onNextModal([&](QWidget *w) {
        owners << ownerOf(w);
        auto picker = qobject_cast<TfrmSelectProperty *>(w);
        ASSERT_NE(picker, nullptr);
        choosePicked(picker, {QStringLiteral("$zovLeftClick")}, 1);
        picker->accept();
    });
    // Cleared just before, so the one record counts only the question asked while adding the click
    // rule. That question goes to the recorder, not through onNextModal.
    testenv::recorder().clear();
    editor->aAddRule->trigger();
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(testenv::recorder().records()[0].parent, editor.data()) << "the press-imitation question";
    TzovOpcObj *entry = entryOf(QStringLiteral("Button1"));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->ListRules()->Count(), 2);

    // The delete question.
    testenv::recorder().clear();
    editor->SelectRule(entry->ListRules()->Get(0));
    editor->aDeleteRule->trigger();
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(testenv::recorder().records()[0].parent, editor.data()) << "the delete question";

    // The browse dialogs of the OPC-name field and of the set-rule pane, the condition dialog.
    for (int i = 0; i < 3; ++i)
        onNextModal([&](QWidget *w) {
            owners << ownerOf(w);
            static_cast<QDialog *>(w)->reject();
        });
    editor->beOpcNameButton->trigger();
    EXPECT_TRUE(keyboardBack()) << "after the browse dialog";
    // The first pick made a set rule. Selecting it brings up the set-rule pane with its browse
    // button.
    for (int i = 0; i < entry->ListRules()->Count(); ++i)
        if (entry->ListRules()->Get(i)->TypeRule() == trSetProperty)
            editor->SelectRule(entry->ListRules()->Get(i));
    ASSERT_FALSE(editor->frmRulesA->isHidden());
    editor->frmRulesA->btnBrowseOpcName->click();
    EXPECT_TRUE(keyboardBack()) << "after the set-rule pane's browse dialog";
    editor->frmRulesA->aAddState->trigger();
    EXPECT_TRUE(keyboardBack()) << "after the condition dialog";
    // Five owners: the two pickers and the three dialogs, each placed on the editor.
    EXPECT_EQ(owners, QStringList(5, editor->objectName()));
}

// The picker's component tree shows every name whole, nested ones included, as its property
// tree does: names that start alike ("EditBox…") are not cut to look the same.
TEST_F(EditorPageTest, ThePickersComponentTreeShowsTheNamesWhole)
{
    open();
    ASSERT_TRUE(editor->SelectObjNode(QStringLiteral("Button1")));
    pickNext({QStringLiteral("$zovRightDown")}, 1);
    editor->aAddRule->trigger();
    ASSERT_FALSE(editor->frmRulesW->isHidden());
    editor->frmRulesW->rbReceivePropComp->click();
    int shown = 0, needed = 0;
    onNextModal([&](QWidget *w) {
        auto picker = qobject_cast<TfrmSelectProperty *>(w);
        ASSERT_NE(picker, nullptr);
        QTreeView *tree = picker->tlComponents;
        // Opened branch by branch, as clicks open them.
        std::function<void(const QModelIndex &)> open = [&](const QModelIndex &aParent) {
            for (int r = 0; r < tree->model()->rowCount(aParent); ++r) {
                const QModelIndex row = tree->model()->index(r, 0, aParent);
                if (tree->model()->hasChildren(row)) {
                    tree->setExpanded(row, true);
                    open(row);
                }
            }
        };
        open(QModelIndex());
        // Lets the view act on the expansions before the column width is measured.
        QCoreApplication::processEvents();
        shown = tree->header()->sectionSize(TzovOpcListObjsFormDataSource::ColName);
        // Called through the base class, where sizeHintForColumn is public. The call still goes to
        // the tree's own version.
        needed = static_cast<QAbstractItemView *>(tree)->sizeHintForColumn(TzovOpcListObjsFormDataSource::ColName);
        picker->reject();
    });
    editor->frmRulesW->btnReceiveProps->click();
    EXPECT_GT(needed, 0);
    EXPECT_GE(shown, needed);
    EXPECT_GE(shown, 135);
}
