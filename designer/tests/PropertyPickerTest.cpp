// The property picker: what can be chosen, what it returns and its component tree.

#include "DesignerFixture.h"
#include "platform/classlib/Services.h"

#include "designer/zovDesignGlobals.h"
#include "designer/zovOpcObjTree.h"
#include "designer/zovSelectProperty.h"
#include "platform/classlib/Clock.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>

using namespace designertest;

namespace {

// Selects the rows of the named properties ("Font.Color") in the picker's property tree.
void selectProperties(TfrmSelectProperty &picker, const QStringList &fullNames)
{
    // Each name is found by a linear scan of the data source's properties, and every property with
    // that full name is selected. A name that matches nothing selects nothing and does not fail
    // the test. Select|Rows adds to the current selection, so rows selected earlier stay selected.
    TzovOpcPropertiesDataSource *ds = picker.propertiesDataSource();
    for (const QString &fullName : fullNames) {
        const TzovOpcObjectProperties &props = ds->ObjectProperties();
        for (int i = 0; i < props.Count(); ++i)
            if (props.Get(i)->FullName() == fullName)
                picker.tlPublicProperties->selectionModel()->select(
                    ds->indexOfNode(props.Get(i)), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// Returns the first property whose full name matches, or null when none does.
const TzovOpcObjProperty *property(const TzovOpcPropertiesDataSource *ds, const QString &fullName)
{
    for (int i = 0; i < ds->ObjectProperties().Count(); ++i)
        if (ds->ObjectProperties().Get(i)->FullName() == fullName)
            return ds->ObjectProperties().Get(i);
    return nullptr;
}

using PropertyPickerTest = WindowFixture;

} // namespace

TEST_F(PropertyPickerTest, PropertiesOfAButtonComeBackJoinedByLinesWithKindOne)
{
    TfrmSelectProperty picker(button, true, true, false, nullptr);
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("Создание новой привязки компонента Button1 [тип TButton]"));
    selectProperties(picker, {QStringLiteral("Caption"), QStringLiteral("Font.Color")});
    // The full names are joined with CR LF in selection order, here Caption then Font.Color.
    // SelectedText joins the same names with a comma and a blank for display.
    EXPECT_EQ(picker.GetSelectedPropertyFullName(), QStringLiteral("Caption\r\nFont.Color"));
    EXPECT_EQ(picker.SelectedText(), QStringLiteral("Caption, Font.Color"));
    EXPECT_EQ(picker.SelCaption(), QStringLiteral("Выбранные свойства:"));
    // A selection made on the properties page gives trSetProperty; a selection on the events page
    // gives trWrite, as the events test checks.
    EXPECT_EQ(picker.GetSelectedTypeRule(), trSetProperty);
    // A colour shows its type, two blanks and its kind, and its value by identifier.
    const TzovOpcObjProperty *color = property(picker.propertiesDataSource(), QStringLiteral("Font.Color"));
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(picker.propertiesDataSource()->GetValue(color, TzovOpcPropertiesDataSource::ColType).toString(),
              QStringLiteral("TColor  [Integer]"));
    // Only the prefix is checked, so the test does not depend on which colour the button's font
    // holds.
    EXPECT_TRUE(picker.propertiesDataSource()
                    ->GetValue(color, TzovOpcPropertiesDataSource::ColValue)
                    .toString()
                    .startsWith(QStringLiteral("cl")));
}

// The name and type columns show their texts whole, the tree's indentation beside the name.
TEST_F(PropertyPickerTest, NamesAndTypesShowWhole)
{
    TfrmSelectProperty picker(svg, true, true, false, nullptr);
    picker.show();
    QTreeView *tree = picker.tlPublicProperties;
    TzovOpcPropertiesDataSource *ds = picker.propertiesDataSource();
    const QFontMetrics metrics = tree->fontMetrics();
    // A list without rows would pass the widths below whatever they are.
    ASSERT_GT(ds->rowCount(), 3);
    // Holds the widest text of each column, measured with the tree's own font metrics so the
    // numbers match what the view draws. Only top-level rows are measured, since rowCount and
    // index are called without a parent.
    int name = 0, type = 0;
    for (int r = 0; r < ds->rowCount(); ++r) {
        name =
            qMax(name, metrics.horizontalAdvance(ds->index(r, TzovOpcPropertiesDataSource::ColName).data().toString()));
        type =
            qMax(type, metrics.horizontalAdvance(ds->index(r, TzovOpcPropertiesDataSource::ColType).data().toString()));
    }
    // The name column must fit the widest name plus one step of indentation; the type column needs
    // no indentation allowance.
    EXPECT_GE(tree->header()->sectionSize(TzovOpcPropertiesDataSource::ColName), tree->indentation() + name);
    EXPECT_GE(tree->header()->sectionSize(TzovOpcPropertiesDataSource::ColType), type);
}

TEST_F(PropertyPickerTest, ClassPropertiesCannotBeChosenExceptStrings)
{
    struct Case {
        int kind;
        const char *type;
        bool selectable;
    };
    // A class-typed property is selectable only in the TStrings case, while integer and
    // enumeration kinds are selectable. Each node gets the same name "P" and empty other text, so
    // only kind and type differ between cases.
    const Case cases[] = {
        {classlib::tkClass, "TFont", false},
        {classlib::tkClass, "TStrings", true},
        {classlib::tkInteger, "TColor", true},
        {classlib::tkEnumeration, "TAlign", true},
    };
    for (const Case &c : cases) {
        const TzovOpcObjProperty node(QStringLiteral("P"), c.kind, QString::fromLatin1(c.type), QString(), nullptr);
        EXPECT_EQ(TzovOpcPropertiesDataSource::IsSelectable(&node), c.selectable) << c.type;
    }
    // In the tree: a click on Font selects nothing.
    TfrmSelectProperty picker(button, false, false, false, nullptr);
    const TzovOpcObjProperty *font = property(picker.propertiesDataSource(), QStringLiteral("Font"));
    ASSERT_NE(font, nullptr);
    // Font's row lacks ItemIsSelectable, so the selection call that follows leaves nothing
    // selected and the returned full name is empty.
    EXPECT_FALSE(picker.propertiesDataSource()->indexOfNode(font).flags() & Qt::ItemIsSelectable);
    selectProperties(picker, {QStringLiteral("Font")});
    EXPECT_TRUE(picker.GetSelectedPropertyFullName().isEmpty());
}

TEST_F(PropertyPickerTest, EventsReturnNamesWhileTheFieldShowsCaptions)
{
    TfrmSelectProperty picker(button, true, true, false, nullptr);
    // Tab 1 is the events page; the assert stops the test when it is hidden, because selecting
    // items on a hidden page would prove nothing.
    ASSERT_TRUE(picker.pcProperties->isTabVisible(1));
    picker.pcProperties->setCurrentIndex(1);
    picker.tlEvents->topLevelItem(0)->setSelected(true);
    picker.tlEvents->topLevelItem(1)->setSelected(true);
    EXPECT_EQ(picker.GetSelectedTypeRule(), trWrite);
    // The first event's returned name carries a '$' prefix and is followed by CR LF because a
    // second event is also selected. The display text has no '$', so it shows captions rather than
    // these names.
    EXPECT_TRUE(picker.GetSelectedPropertyFullName().startsWith(QStringLiteral("$zovLeftClick\r\n")));
    EXPECT_FALSE(picker.SelectedText().contains(QLatin1Char('$')));
    EXPECT_TRUE(picker.SelCaption().endsWith(QStringLiteral("события:")));

    // No events page for an existing rule's picker, none at all for a non-visual component.
    TfrmSelectProperty noEvents(button, false, false, false, nullptr);
    EXPECT_FALSE(noEvents.pcProperties->isTabVisible(1));
    // timer is the non-visual component, for which both tab 1 and tab 2 stay hidden.
    TfrmSelectProperty component(timer, true, true, false, nullptr);
    EXPECT_FALSE(component.pcProperties->isTabVisible(1));
    EXPECT_FALSE(component.pcProperties->isTabVisible(2));
}

TEST_F(PropertyPickerTest, WithTheComponentTreeEveryNameCarriesItsPath)
{
    // The user screen is set before the picker is built and cleared only after the inner block has
    // destroyed it.
    designer::setUserScreen(qobject_cast<QApplication *>(QCoreApplication::instance()));
    form->show();
    QStringList filter;
    {
        TfrmSelectProperty picker(nullptr, false, false, true, &filter);
        EXPECT_TRUE(picker.pcProperties->tabBar()->isHidden());
        // ObjectPath joins the owner names with dots, from the form down to the component.
        EXPECT_EQ(picker.ObjectPath(okButton), QStringLiteral("MainForm.SwitchFrame.OkButton"));
        TzovOpcListObjsFormDataSource *comps = picker.componentsDataSource();
        // Choose OkButton in the tree.
        QModelIndex ok;
        // If no record holds okButton, ok stays invalid and the assert ends the test.
        for (int i = 0; i < comps->GetRecordCount(); ++i)
            if (comps->GetRecordHandle(i)->GetObj() == okButton)
                ok = comps->indexOfNode(comps->GetRecordHandle(i));
        ASSERT_TRUE(ok.isValid());
        // The tree shows a proxy model, so the source index is mapped into it first. Making
        // OkButton current loads its properties into the property source, as the next check shows.
        picker.tlComponents->setCurrentIndex(
            static_cast<QAbstractProxyModel *>(picker.tlComponents->model())->mapFromSource(ok));
        EXPECT_EQ(picker.propertiesDataSource()->Object(), okButton);
        // Cleared so that no selection left from the previously loaded component reaches the
        // result.
        picker.tlPublicProperties->selectionModel()->clearSelection();
        selectProperties(picker, {QStringLiteral("Caption")});
        // With the component tree, each returned name is prefixed by the component's dotted path
        // in brackets.
        EXPECT_EQ(picker.GetSelectedPropertyFullName(), QStringLiteral("[MainForm.SwitchFrame.OkButton]Caption"));
    }
    designer::setUserScreen(nullptr);
}

TEST_F(PropertyPickerTest, ADoubleClickRightAfterAnExpandDoesNotClose)
{
    // The manual clock replaces the service clock, so time moves only through advance(). It is
    // unregistered after the block, once the picker is gone.
    classlib::ManualClock clock;
    classlib::services().set<classlib::Clock>(&clock);
    {
        TfrmSelectProperty picker(button, false, false, false, nullptr);
        selectProperties(picker, {QStringLiteral("Caption")});
        const TzovOpcObjProperty *font = property(picker.propertiesDataSource(), QStringLiteral("Font"));
        // Expanding Font starts a span in which a double click does not close the picker; after
        // advance(500) the same double click closes it.
        picker.tlPublicProperties->expand(picker.propertiesDataSource()->indexOfNode(font, 0));
        EXPECT_FALSE(picker.PropertyDoubleClickCloses());
        clock.advance(500);
        EXPECT_TRUE(picker.PropertyDoubleClickCloses());
    }
    classlib::services().set<classlib::Clock>(nullptr);
}
