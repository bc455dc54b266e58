/*
 * Shows and edits the SVG properties of a selected SVG element in a two-column grid, and records
 * edits as set-always properties on the element's binding entry. showObject fills a
 * QStandardItemModel with one row per entry of TzovSvg::ListSvgProps that the element can read,
 * preferring a stored set-always value over the live one. Clone elements get a category row with a
 * Value child and an Inherited check child. A delegate picks each cell's editor from type data
 * kept on the value item, and itemChanged runs itemEdited, which stores or removes the set-always
 * property and emits edited. m_lockSvgEdit keeps itemEdited quiet while the grid is filled,
 * cleared or restyled.
 */
#include "designer/zovSvgPropsPane.h"

#include "components/svgpanel/zovSvg.h"
#include "components/svgpanel/zovSvgStructure.h"
#include "designer/zovColorCell.h"
#include "designer/zovDesignWidgets.h"
#include "designer/zovOpcDesignLookup.h"
#include "designer/zovOpcDesignText.h"
#include "opccore/client/zovOpcCommonHelpers.h"
#include "opccore/model/zovOpcCoreCommon.h"
#include "opccore/model/zovOpcObjs.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/PropertyPath.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Null-safe check for an SVG element by class ancestry.
bool isSvgObj(const QObject *aObj)
{
    return aObj && CheckParentClass(aObj, "TzovSvgObj");
}

// The editors of the SVG grid, by the property's kind and type name.
class TzovSvgPropsDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *aParent, const QStyleOptionViewItem &aOption,
                          const QModelIndex &aIndex) const override
    {
        // The editor is chosen from the kind and type name stored on the value item. The possible
        // values arrive as one CR LF-separated string, and empty pieces are dropped.
        const int kind = aIndex.data(TzovSvgPropsPane::SvgTypeKindRole).toInt();
        const QString typeName = aIndex.data(TzovSvgPropsPane::SvgTypeNameRole).toString();
        const QStringList values = aIndex.data(TzovSvgPropsPane::SvgPossibleValuesRole)
                                       .toString()
                                       .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        auto fixedList = [&](bool aEditable) {
            auto combo = new QComboBox(aParent);
            combo->setEditable(aEditable);
            combo->addItems(values);
            return combo;
        };
        switch (kind) {
        case classlib::tkInteger:
        case classlib::tkInt64:
            // Colour-typed integers get the colour editor, which reads and writes the raw colour
            // role rather than the display text.
            if (designer::isColorType(typeName))
                return designer::createColorEditor(const_cast<TzovSvgPropsDelegate *>(this), aParent, aIndex,
                                                   TzovSvgPropsPane::SvgColorValueRole);
            // These three type names take their value from a fixed, non-editable list; other
            // integers fall through to the default editor.
            if (typeName == QLatin1String("tpBrushStyle") || typeName == QLatin1String("tpPenStyle") ||
                typeName == QLatin1String("tpCursor"))
                return fixedList(false);
            break;
        case classlib::tkFloat: {
            auto edit = new QLineEdit(aParent);
            // The C locale makes the validator accept '.' as the decimal point whatever the system
            // locale is.
            auto validator = new QDoubleValidator(edit);
            validator->setLocale(QLocale::c());
            edit->setValidator(validator);
            return edit;
        }
        case classlib::tkChar:
        case classlib::tkWChar: {
            auto edit = new QLineEdit(aParent);
            edit->setMaxLength(1);
            return edit;
        }
        case classlib::tkEnumeration:
            // Boolean falls through to the default editor; its rows are checkable, so the check
            // state is what changes.
            if (typeName != QLatin1String("Boolean"))
                return fixedList(false);
            break;
        case classlib::tkString:
        case classlib::tkLString:
        case classlib::tkWString:
        case classlib::tkUString:
            // A gradient is picked from the list. Any other string gets a plain line edit whose
            // tooltip holds the current full value.
            if (typeName == QLatin1String("tpBrushGradient"))
                return fixedList(false);
            {
                auto edit = new QLineEdit(aParent);
                edit->setToolTip(aIndex.data(Qt::EditRole).toString());
                return edit;
            }
        default:
            break;
        }
        return QStyledItemDelegate::createEditor(aParent, aOption, aIndex);
    }

    void setEditorData(QWidget *aEditor, const QModelIndex &aIndex) const override
    {
        // A colour editor is seeded from the raw colour role, not from the formatted text.
        if (auto colors = qobject_cast<TzovColorCombo *>(aEditor)) {
            colors->setValue(aIndex.data(TzovSvgPropsPane::SvgColorValueRole).toString());
            return;
        }
        if (auto combo = qobject_cast<QComboBox *>(aEditor)) {
            const QString value = aIndex.data(Qt::EditRole).toString();
            // A value missing from the list is shown as edit text only in an editable combo; a
            // fixed combo keeps its first item.
            const int row = combo->findText(value);
            if (row >= 0)
                combo->setCurrentIndex(row);
            else if (combo->isEditable())
                combo->setEditText(value);
            return;
        }
        QStyledItemDelegate::setEditorData(aEditor, aIndex);
    }

    void setModelData(QWidget *aEditor, QAbstractItemModel *aModel, const QModelIndex &aIndex) const override
    {
        if (auto colors = qobject_cast<TzovColorCombo *>(aEditor)) {
            // Writing the colour role fires itemChanged, and itemEdited then restyles the cell and
            // stores the value.
            aModel->setData(aIndex, colors->value(), TzovSvgPropsPane::SvgColorValueRole);
            return;
        }
        if (auto combo = qobject_cast<QComboBox *>(aEditor)) {
            aModel->setData(aIndex, combo->currentText(), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(aEditor, aModel, aIndex);
    }
};

} // namespace

TzovSvgPropsPane::TzovSvgPropsPane(const TzovOpcDesignLookup &aLookup, QWidget *aParent)
    : QWidget(aParent), m_lookup(aLookup)
{
    setObjectName(QStringLiteral("pSvgProps"));
    auto svgLayout = new QVBoxLayout(this);
    svgLayout->addWidget(designHeaderPanel(this, QStringLiteral("Свойства SVG объекта:")));
    m_view = new QTreeView(this);
    m_view->setObjectName(QStringLiteral("vgSvgProps"));
    // Column 0 holds captions and column 1 holds values, and only the value column gets the custom
    // delegate.
    m_model = new QStandardItemModel(0, 2, this);
    m_view->setModel(m_model);
    m_view->setHeaderHidden(true);
    m_view->setColumnWidth(0, 137);
    m_view->setItemDelegateForColumn(1, new TzovSvgPropsDelegate(m_view));
    // Editing starts on any trigger, so a single click on a value opens its editor.
    m_view->setEditTriggers(QAbstractItemView::AllEditTriggers);
    svgLayout->addWidget(m_view);
    // Every item change, including check-state toggles, goes to itemEdited through
    // classlib::guarded.
    connect(m_model, &QStandardItemModel::itemChanged, this,
            [this](QStandardItem *item) { classlib::guarded([this, item] { itemEdited(item); }); });
}

void TzovSvgPropsPane::clear()
{
    // The lock is held while rows are removed and is restored to its previous value on exit.
    const QScopedValueRollback lock(m_lockSvgEdit, true);
    m_object.clear();
    m_model->removeRows(0, m_model->rowCount());
}

void TzovSvgPropsPane::showObject(QObject *aObj)
{
    // The lock is held for the whole fill, so setting texts, roles and check states does not reach
    // itemEdited.
    m_lockSvgEdit = true;
    m_object = aObj;
    m_model->removeRows(0, m_model->rowCount());
    QObject *obj = aObj;
    // Only an SVG element with a panel gets rows. Otherwise the grid stays empty, but its height
    // is still recomputed.
    if (isSvgObj(obj) && static_cast<TzovSvgObj *>(obj)->Panel()) {
        auto svgObj = static_cast<TzovSvgObj *>(obj);
        const TzovOpcObj *entry = m_lookup.GetOpcObjOverObj(obj, true, false);
        for (const TzovSvgPropertyBase &row : TzovSvg::ListSvgProps()) {
            bool ok = false;
            // Through the element's property back-end: the binding's terms, no application object needed.
            QString value = GetObjPropValue(svgObj, row.name, ok).toString();
            // Properties the element cannot read are left out of the grid.
            if (!ok)
                continue;
            bool inherited = true;
            // A stored set-always value replaces the live one, and only on clones does its
            // inherited flag carry over. Without a stored value a cursor shows "crNoChange".
            if (const TzovOpcSetAlwaysProp *prop =
                    entry ? entry->ListSetAlwaysProps()->GetPropOverName(row.name) : nullptr) {
                value = prop->Value();
                if (svgObj->IsClone())
                    inherited = prop->Inherited_();
            } else if (row.typeProperty == tpCursor) {
                value = QStringLiteral("crNoChange");
            }
            auto caption = new QStandardItem(row.name);
            caption->setEditable(false);
            auto valueItem = new QStandardItem(value);
            // These roles carry the property name and type for the delegate and for itemEdited.
            valueItem->setData(row.name, SvgPropNameRole);
            valueItem->setData(int(row.typeKind), SvgTypeKindRole);
            valueItem->setData(NameType(svgObj, row.name), SvgTypeNameRole);
            valueItem->setData(GetPossibleValues(svgObj, row.name), SvgPossibleValuesRole);
            if ((row.typeKind == classlib::tkInteger || row.typeKind == classlib::tkInt64) &&
                designer::isColorType(NameType(svgObj, row.name)))
                showColorValue(valueItem, value);
            // A Boolean row is a check box that is checked when the value equals "True" in any
            // letter case.
            if (NameType(svgObj, row.name) == QLatin1String("Boolean")) {
                valueItem->setCheckable(true);
                valueItem->setCheckState(
                    value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ? Qt::Checked : Qt::Unchecked);
            }
            // For clones the category row keeps the property name, because itemEdited reads the
            // name from the category text; the caption child is renamed "Value".
            if (svgObj->IsClone()) {
                // A category row with the value and whether it is inherited.
                auto category = new QStandardItem(row.name);
                category->setEditable(false);
                auto categoryValue = new QStandardItem();
                categoryValue->setEditable(false);
                caption->setText(QStringLiteral("Value"));
                auto inheritedCaption = new QStandardItem(QStringLiteral("Inherited"));
                inheritedCaption->setEditable(false);
                auto inheritedItem = new QStandardItem();
                inheritedItem->setCheckable(true);
                inheritedItem->setEditable(false);
                inheritedItem->setCheckState(inherited ? Qt::Checked : Qt::Unchecked);
                inheritedItem->setData(row.name, SvgPropNameRole);
                category->appendRow({caption, valueItem});
                category->appendRow({inheritedCaption, inheritedItem});
                m_model->appendRow({category, categoryValue});
            } else {
                m_model->appendRow({caption, valueItem});
            }
        }
        // Expanded so the Value and Inherited children of clone rows are visible.
        m_view->expandAll();
    }
    int rows = 0;
    // Counts top rows plus their children: two clone properties give 2 + 2 × 2 = 6.
    for (int r = 0; r < m_model->rowCount(); ++r)
        rows += 1 + m_model->item(r, 0)->rowCount();
    const int rowHeight = qMax(m_view->fontMetrics().height(), 16);
    // The grid is sized to fit its rows without scrolling. With 6 rows and a 14-pixel font,
    // rowHeight becomes 16 and the height is 7 × 19 + 10 = 143.
    m_view->setFixedHeight((rows + 1) * (rowHeight + 3) + 10);
    m_lockSvgEdit = false;
}

void TzovSvgPropsPane::showColorValue(QStandardItem *aItem, const QString &aValue)
{
    // The raw value stays in the colour role, and the text and swatch are derived from it; an
    // invalid swatch clears the decoration.
    aItem->setData(aValue, SvgColorValueRole);
    aItem->setText(designer::colorCellText(aValue));
    const QColor swatch = designer::colorCellSwatch(aValue);
    aItem->setData(swatch.isValid() ? QVariant(swatch) : QVariant(), Qt::DecorationRole);
}

void TzovSvgPropsPane::storeAlwaysProp(TzovOpcObj *aEntry, const QString &aName, const QString &aValue)
{
    int index = 0;
    // An existing property gets the new value and is marked not inherited. Otherwise a new one is
    // inserted at the index the lookup left in index.
    if (TzovOpcSetAlwaysProp *prop = aEntry->ListSetAlwaysProps()->GetPropOverName(aName, index)) {
        prop->setValue(aValue);
        prop->setInherited_(false);
    } else {
        aEntry->ListSetAlwaysProps()->Insert(index, new TzovOpcSetAlwaysProp(aName, false, aValue), false);
    }
}

void TzovSvgPropsPane::removeAlwaysProp(TzovOpcObj *aEntry, const QString &aName)
{
    // Nothing happens when no set-always property of that name exists.
    if (TzovOpcSetAlwaysProp *prop = aEntry->ListSetAlwaysProps()->GetPropOverName(aName))
        aEntry->ListSetAlwaysProps()->Delete(prop);
}

void TzovSvgPropsPane::itemEdited(QStandardItem *aItem)
{
    // Ignored while locked, and for caption cells. Both the value and Inherited items are in
    // column 1.
    if (m_lockSvgEdit || !aItem || aItem->column() != 1)
        return;
    QObject *obj = m_object.data();
    if (!isSvgObj(obj))
        return;
    auto svgObj = static_cast<TzovSvgObj *>(obj);
    TzovOpcObj *entry = m_lookup.GetOpcObjOverObj(obj, true, true);
    // Without a binding entry there is nowhere to store the edit.
    if (!entry)
        return;
    // Booleans become "True" or "False", colours give their raw value, and anything else gives the
    // cell text.
    auto textOf = [](const QStandardItem *aValue) {
        if (aValue->isCheckable() && aValue->data(SvgTypeNameRole).toString() == QLatin1String("Boolean"))
            return aValue->checkState() == Qt::Checked ? QStringLiteral("True") : QStringLiteral("False");
        const QVariant color = aValue->data(SvgColorValueRole);
        return color.isValid() ? color.toString() : aValue->text();
    };
    // A colour row shows the colour it now holds.
    if (aItem->data(SvgColorValueRole).isValid()) {
        // Restyling sets the text and data of the item being handled, which would fire itemChanged
        // again. The lock stops that re-entry.
        const QScopedValueRollback lock(m_lockSvgEdit, true);
        showColorValue(aItem, aItem->data(SvgColorValueRole).toString());
    }
    // In clone rows the name comes from the category text, and an edit to either child is handled
    // the same way: a checked Inherited removes the override, and an unchecked one stores the
    // Value child's text.
    if (QStandardItem *category = aItem->parent()) {
        const QString name = category->text();
        QStandardItem *value = category->child(0, 1);
        QStandardItem *inherited = category->child(1, 1);
        if (inherited->checkState() == Qt::Checked)
            removeAlwaysProp(entry, name);
        else
            storeAlwaysProp(entry, name, textOf(value));
    } else {
        const QString name = aItem->data(SvgPropNameRole).toString();
        const QString value = textOf(aItem);
        bool ok = false;
        const QString current = GetObjPropValue(svgObj, name, ok).toString();
        // A value equal to the element's live value removes the override rather than storing it,
        // so setting a property back to its current value clears the entry.
        if (zovSameSvgValue(value, current))
            removeAlwaysProp(entry, name);
        else
            storeAlwaysProp(entry, name, value);
    }
    // Emitted after every stored or removed override, with the entry and the element.
    Q_EMIT edited(entry, obj);
}
