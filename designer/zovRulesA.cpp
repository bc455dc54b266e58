/*
 * Edits one set-rule as a grid: each row is one state of the rule and each column after the fixed
 * columns is one property, with the column set taken from the last state. TzovOpcSetRuleDataSource
 * exposes the rule's states to a QTableView, RulesADelegate picks each cell's inline editor and
 * paints skipped cells, and TfrmRulesA is the pane around them with its toolbar and OPC-name
 * controls. SetCurRule hands a rule to the pane, and ShowCurRule loads it and passes it to the
 * data source. Every change, from a cell, a popup editor or a toolbar action, ends in Modified.
 * fIsInitialization stops the control handlers from writing back while the controls are being
 * filled, and each handler that runs a modal dialog drops its result if the pane's rule changed
 * meanwhile.
 */
#include "designer/zovRulesA.h"

#include "designer/zovArgUserFunc.h"
#include "designer/zovBrowse.h"
#include "designer/zovColorCell.h"
#include "designer/zovDesignGlobals.h"
#include "designer/zovOpcDesign.h"
#include "designer/zovRuleEditors.h"
#include "designer/zovRulesLogic.h"
#include "designer/zovSelectProperty.h"
#include "opccore/client/zovOpcCommonHelpers.h"
#include "opccore/model/zovOpcCoreCommon.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcSetStates.h"
#include "opccore/model/zovOpcUserFunc.h"
#include "platform/classlib/PropertyPath.h"
#include "platform/classlib/UiServices.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The widest a property column gets from its values; wider ones are elided.
constexpr int kPropertyColumnMaxWidth = 120;

// Drag format for a state row; its payload is the dragged row number as decimal text, written by
// mimeData and parsed by dropMimeData.
const QString StateRowMime = QStringLiteral("application/x-ulvenor-set-state-row");

// Enumerations typed Boolean or WordBool are shown and edited as check boxes instead of text;
// data, setData, flags and the delegate all rely on this test.
bool isBooleanProperty(const TzovOpcSetProperty *p)
{
    return p->TypeKind() == classlib::tkEnumeration &&
           (p->NameType() == QLatin1String("Boolean") || p->NameType() == QLatin1String("WordBool"));
}

// Both integer widths are accepted, so colour and brush or pen style properties are recognised
// whichever width they carry.
bool isIntegerKind(int aKind)
{
    return aKind == classlib::tkInteger || aKind == classlib::tkInt64;
}

bool isColorProperty(const TzovOpcSetProperty *p)
{
    // Accepts null because data and UpdateColumns pass the result of Property, which is null for
    // the fixed columns.
    return p && isIntegerKind(p->TypeKind()) && designer::isColorType(p->NameType());
}

QString speedCaption(PzovOpcSpeed aSpeed)
{
    // A null speed gives an empty string, so a state without blink or without a speed shows a
    // blank cell.
    return aSpeed ? aSpeed->Caption.toString() : QString();
}

QComboBox *fixedList(QWidget *aParent, const QStringList &aItems)
{
    // Only the items are added; setEditorData later selects the item whose text matches the cell's
    // value.
    auto *combo = new QComboBox(aParent);
    combo->addItems(aItems);
    return combo;
}

// Yes / No with No the default, titled with the editor's caption.
bool confirm(QWidget *aParent, const QString &aText)
{
    // Only an explicit Yes returns true; every other answer counts as No.
    return classlib::ui().message(classlib::MessageKind::Question, TfrmRulesA::Caption(), aText,
                                  classlib::Buttons::YesNoDefaultNo, aParent) == classlib::Answer::Yes;
}

// The cell editors of the grid and the skip picture.
class RulesADelegate : public QStyledItemDelegate {
public:
    // Parented to the form so it is destroyed with it; m_form gives the delegate the data source
    // and EditCell.
    explicit RulesADelegate(TfrmRulesA *aForm) : QStyledItemDelegate(aForm), m_form(aForm) {}

    // Decides the editor in a fixed order: skip flag cleared, blink column gets the speed
    // captions, then colour, brush or pen style, non-boolean enumeration, and finally a line edit.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        TzovOpcSetRuleDataSource *ds = m_form->DataSource();
        // Runs before any column test, so opening any editor on a skipped writable cell un-skips
        // it and reports a change even if the edit is then cancelled.
        if (ds->ClearSkipOnEdit(index))
            m_form->Modified();
        // Blink offers every entry of zovOpcSpeeds by caption; setData maps the chosen caption
        // back to a speed.
        if (index.column() == TzovOpcSetRuleDataSource::cBlink) {
            QStringList captions;
            for (const TzovOpcSpeed &speed : zovOpcSpeeds)
                captions << speed.Caption.toString();
            return fixedList(parent, captions);
        }
        const TzovOpcSetProperty *p = ds->Property(index);
        // Cells with no property in that row fall back to Qt's default editor.
        if (!p)
            return QStyledItemDelegate::createEditor(parent, option, index);
        // The property's possible values split into one entry per line; only the list editors use
        // them.
        const QStringList values = zovRules::possibleValueLines(p->PossibleValues());
        const int kind = p->TypeKind();
        if (isColorProperty(p))
            return designer::createColorEditor(const_cast<RulesADelegate *>(this), parent, index, Qt::EditRole);
        // Brush and pen styles are integer-typed but chosen by name from the possible values.
        if (isIntegerKind(kind) &&
            (p->NameType() == QLatin1String("tpBrushStyle") || p->NameType() == QLatin1String("tpPenStyle")))
            return fixedList(parent, values);
        if (kind == classlib::tkEnumeration && !isBooleanProperty(p))
            return fixedList(parent, values);
        auto *edit = new QLineEdit(parent);
        // Character kinds hold a single character, so the edit accepts at most one.
        if (kind == classlib::tkChar || kind == classlib::tkWChar)
            edit->setMaxLength(1);
        return edit;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        // A colour editor gets the edit-role value through setValue; a plain combo is matched by
        // the value's text.
        if (auto *colors = qobject_cast<TzovColorCombo *>(editor))
            colors->setValue(index.data(Qt::EditRole).toString());
        else if (auto *combo = qobject_cast<QComboBox *>(editor))
            combo->setCurrentText(index.data(Qt::EditRole).toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // A combo writes the text of its chosen item, so setData receives a speed caption or a
        // value line, not an index.
        if (auto *colors = qobject_cast<TzovColorCombo *>(editor))
            model->setData(index, colors->value());
        else if (auto *combo = qobject_cast<QComboBox *>(editor))
            model->setData(index, combo->currentText());
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }
    // The editor opened here replaces the cell editor only for double-clicks on cells for which
    // opensPopup holds; all other events go to the default handling.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        // The cells with an editor of their own open it in place of a cell editor.
        if (event->type() == QEvent::MouseButtonDblClick && opensPopup(index)) {
            // Consuming the event keeps the view's own double-click trigger from also starting an
            // inline editor.
            m_form->EditCell(index);
            return true;
        }
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Cells that are not skipped draw normally; skipped cells show only the skip icon and no
        // text.
        if (!index.data(TzovOpcSetRuleDataSource::SkipRole).toBool()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // Grown by one pixel on each side to cover the grid lines. For a 100-pixel cell the fill
        // is 102 wide and the 16-pixel icon starts 43 pixels from its left, 2 pixels below the
        // vertical centre.
        const QRect r = option.rect.adjusted(-1, -1, 1, 1);
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(r, selected ? option.palette.highlight() : QBrush(Qt::white));
        const QPixmap skip = m_form->style()->standardIcon(QStyle::SP_MediaSkipForward).pixmap(16, 16);
        painter->drawPixmap(r.left() + (r.width() - skip.width()) / 2, r.center().y() - skip.height() / 2 + 2, skip);
    }

    // The condition, rotation and linear-motion columns always count, even in a row without that
    // action; EditCell then does nothing. Properties count only when set-typed.
    bool opensPopup(const QModelIndex &index) const
    {
        const int c = index.column();
        if (c == TzovOpcSetRuleDataSource::cConditionRulesA || c == TzovOpcSetRuleDataSource::cRotation ||
            c == TzovOpcSetRuleDataSource::cLinearMotion)
            return true;
        const TzovOpcSetProperty *p = m_form->DataSource()->Property(index);
        return p && p->TypeKind() == classlib::tkSet;
    }

private:
    TfrmRulesA *m_form;
};

} // namespace

// --- data source --------------------------------------------------------------------------

TzovOpcSetRuleDataSource::TzovOpcSetRuleDataSource(TzovOpcModifiedNotify aOnModified, QObject *aParent)
    : QAbstractTableModel(aParent), fOnModified(std::move(aOnModified))
{
}

// A model reset is needed because the column count depends on the rule's last state.
void TzovOpcSetRuleDataSource::setSetRule(TzovOpcSetRule *aRule)
{
    beginResetModel();
    fSetRule = aRule;
    endResetModel();
}

// Full reset for structural changes such as added or removed states or properties; views lose
// their current index, which RefreshGrid restores.
void TzovOpcSetRuleDataSource::DataChanged()
{
    beginResetModel();
    endResetModel();
}

bool TzovOpcSetRuleDataSource::readOnly() const
{
    // With no rule the model is read-only, so setData, flags and drops need not test for a null
    // rule again.
    return !fSetRule || fSetRule->ReadOnly();
}

void TzovOpcSetRuleDataSource::modified()
{
    if (fOnModified)
        fOnModified();
}

// Out-of-range rows, including -1 from SelectedRow, give null rather than failing.
TzovOpcSetState *TzovOpcSetRuleDataSource::State(int aRow) const
{
    if (!fSetRule || aRow < 0 || aRow >= fSetRule->ListSetStates()->Count())
        return nullptr;
    return fSetRule->ListSetStates()->Get(aRow);
}

int TzovOpcSetRuleDataSource::PropertyCount() const
{
    // The last state defines the property columns; with no states only the fixed columns remain.
    if (!fSetRule || fSetRule->ListSetStates()->Count() == 0)
        return 0;
    return fSetRule->ListSetStates()->Last()->ListSetProperties()->Count();
}

TzovOpcSetProperty *TzovOpcSetRuleDataSource::Property(const QModelIndex &aIndex) const
{
    TzovOpcSetState *state = State(aIndex.row());
    // Column FirstPropertyColumn maps to property 0. Each row is checked against its own list, so
    // a row with fewer properties shows empty cells there.
    const int k = aIndex.column() - FirstPropertyColumn;
    if (!state || k < 0 || k >= state->ListSetProperties()->Count())
        return nullptr;
    return state->ListSetProperties()->Get(k);
}

int TzovOpcSetRuleDataSource::rowCount(const QModelIndex &parent) const
{
    // Flat table: child indexes have no rows.
    return parent.isValid() || !fSetRule ? 0 : fSetRule->ListSetStates()->Count();
}

int TzovOpcSetRuleDataSource::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FirstPropertyColumn + PropertyCount();
}

QVariant TzovOpcSetRuleDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Rows are numbered from 1 in the vertical header.
    if (orientation == Qt::Vertical)
        return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    // The blink, rotation and linear-motion headers are dark red, and every column from blink
    // onward is centred.
    if (role == Qt::ForegroundRole && section >= cBlink && section <= cLinearMotion)
        return QBrush(QColor(0x80, 0, 0));
    if (role == Qt::TextAlignmentRole && section >= cBlink)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case cConditionRulesA:
        return QStringLiteral("Условие");
    case cBlink:
        return QStringLiteral("Мигание");
    case cRotation:
        return QStringLiteral("Вращение");
    case cLinearMotion:
        return QStringLiteral("Лин. движение");
    default:
        break;
    }
    // Property headers use the names from the last state's list, the same list PropertyCount
    // counts.
    if (fSetRule && section >= FirstPropertyColumn && section < columnCount())
        return fSetRule->ListSetStates()->Last()->ListSetProperties()->Get(section - FirstPropertyColumn)->Name();
    return {};
}

// A cell counts as skipped only if what it shows exists: blink needs a speed, rotation and linear
// motion need their action, other cells a property. The condition column is never skipped.
bool TzovOpcSetRuleDataSource::IsSkipped(const QModelIndex &aIndex) const
{
    const TzovOpcSetState *state = State(aIndex.row());
    if (!state)
        return false;
    switch (aIndex.column()) {
    case cBlink:
        return state->OpcSpeedBlink() && state->IsPassBlink();
    case cRotation:
        return state->Rotation() && state->Rotation()->IsPass();
    case cLinearMotion:
        return state->LinearMotion() && state->LinearMotion()->IsPass();
    default:
        break;
    }
    const TzovOpcSetProperty *p = Property(aIndex);
    return p && p->IsPass();
}

// Flips the cell's skip flag. It refuses a read-only rule and cells with nothing to skip, emits
// dataChanged for that cell only, and leaves reporting the change to the caller.
bool TzovOpcSetRuleDataSource::ToggleSkip(const QModelIndex &aIndex)
{
    TzovOpcSetState *state = State(aIndex.row());
    if (!state || readOnly())
        return false;
    if (aIndex.column() == cBlink) {
        if (!state->OpcSpeedBlink())
            return false;
        state->setIsPassBlink(!state->IsPassBlink());
    } else if (aIndex.column() == cRotation || aIndex.column() == cLinearMotion) {
        // Cast to the common base so one pointer serves both action columns.
        TzovOpcAction *action =
            aIndex.column() == cRotation ? static_cast<TzovOpcAction *>(state->Rotation()) : state->LinearMotion();
        if (!action)
            return false;
        action->setIsPass(!action->IsPass());
    } else if (TzovOpcSetProperty *p = Property(aIndex)) {
        p->setIsPass(!p->IsPass());
    } else {
        return false;
    }
    Q_EMIT dataChanged(aIndex, aIndex);
    return true;
}

// Returns true whenever a flag could be cleared, even one that was already clear, so callers call
// Modified each time editing starts on such a cell. Unlike ToggleSkip, blink is cleared even
// without a speed.
bool TzovOpcSetRuleDataSource::ClearSkipOnEdit(const QModelIndex &aIndex)
{
    TzovOpcSetState *state = State(aIndex.row());
    if (!state || readOnly())
        return false;
    if (aIndex.column() == cBlink) {
        state->setIsPassBlink(false);
    } else if (aIndex.column() == cRotation || aIndex.column() == cLinearMotion) {
        TzovOpcAction *action =
            aIndex.column() == cRotation ? static_cast<TzovOpcAction *>(state->Rotation()) : state->LinearMotion();
        if (!action)
            return false;
        action->setIsPass(false);
    } else if (TzovOpcSetProperty *p = Property(aIndex)) {
        p->setIsPass(false);
    } else {
        return false;
    }
    Q_EMIT dataChanged(aIndex, aIndex);
    return true;
}

QVariant TzovOpcSetRuleDataSource::data(const QModelIndex &index, int role) const
{
    const TzovOpcSetState *state = State(index.row());
    if (!state)
        return {};
    const int c = index.column();
    // The skip role is answered before any column-specific role, so paint sees it for every
    // column.
    if (role == SkipRole)
        return IsSkipped(index);
    if (c == cConditionRulesA) {
        // The condition column is bold on a grey background, marking it apart from the value
        // columns.
        if (role == Qt::FontRole) {
            QFont font;
            font.setBold(true);
            return font;
        }
        if (role == Qt::BackgroundRole)
            return QBrush(QColor(0xC0, 0xC0, 0xC0));
    }
    const TzovOpcSetProperty *p = Property(index);
    // Carries the property's address as an integer; it is usable only while that property exists.
    if (role == SetPropertyRole)
        return p ? QVariant::fromValue(quintptr(p)) : QVariant();
    if (p && isBooleanProperty(p)) {
        if (role == Qt::CheckStateRole)
            return p->Value().compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ? Qt::Checked : Qt::Unchecked;
        // Boolean cells return nothing for text roles, so only the check box shows.
        return {};
    }
    if (isColorProperty(p)) {
        // The value stays the colour's number; the cell shows its swatch and name.
        if (role == Qt::DecorationRole) {
            // An invalid swatch returns no decoration, so the cell shows text only.
            const QColor swatch = designer::colorCellSwatch(p->Value());
            return swatch.isValid() ? QVariant(swatch) : QVariant();
        }
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return designer::colorCellText(p->Value());
    }
    // All other roles return an invalid variant.
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::ToolTipRole)
        return {};
    switch (c) {
    case cConditionRulesA:
        // The condition text is built from the state by zovRules::GetConditionStr.
        return zovRules::GetConditionStr(*state);
    case cBlink:
        return speedCaption(state->OpcSpeedBlink());
    case cRotation:
        return state->Rotation() ? speedCaption(state->Rotation()->OpcSpeed()) : QString();
    case cLinearMotion:
        return state->LinearMotion() ? speedCaption(state->LinearMotion()->OpcSpeed()) : QString();
    default:
        // Property cells show the stored value text; cells beyond a short row's list are empty.
        return p ? p->Value() : QVariant();
    }
}

bool TzovOpcSetRuleDataSource::setData(const QModelIndex &index, const QVariant &value, int role)
{
    TzovOpcSetState *state = State(index.row());
    if (!state || readOnly())
        return false;
    TzovOpcSetProperty *p = Property(index);
    // Toggling a boolean cell also clears its skip flag, since it bypasses createEditor, and
    // stores "True" or "False".
    if (role == Qt::CheckStateRole && p && isBooleanProperty(p)) {
        p->setIsPass(false);
        p->setValue(value.toInt() == Qt::Checked ? QStringLiteral("True") : QStringLiteral("False"));
    } else if (role != Qt::EditRole) {
        return false;
    } else if (index.column() == cBlink) {
        // The caption from the blink list is turned back into a speed by GetOpcSpeedOverCaption.
        state->setOpcSpeedBlink(GetOpcSpeedOverCaption(value.toString()));
    } else if (p) {
        // The edited text is stored as it is.
        p->setValue(value.toString());
    } else {
        return false;
    }
    // Every accepted edit refreshes the cell and reports the change through the model's callback.
    Q_EMIT dataChanged(index, index);
    modified();
    return true;
}

Qt::ItemFlags TzovOpcSetRuleDataSource::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // A read-only rule gets only the default flags: no drag, drop, editing or check boxes.
    if (!index.isValid() || readOnly())
        return f;
    const TzovOpcSetState *state = State(index.row());
    // The remaining state cannot be dragged, so it keeps its place in the list.
    if (state && !zovRules::IsRemainingState(state))
        f |= Qt::ItemIsDragEnabled;
    // Every cell accepts drops; canDropMimeData decides whether a drop is valid.
    f |= Qt::ItemIsDropEnabled;
    if (index.column() == cBlink)
        return f | Qt::ItemIsEditable;
    if (const TzovOpcSetProperty *p = Property(index)) {
        // Boolean cells are checkable, not editable. Set-typed cells are neither, because they
        // open the set editor through the delegate instead.
        if (isBooleanProperty(p))
            return f | Qt::ItemIsUserCheckable;
        if (p->TypeKind() != classlib::tkSet)
            return f | Qt::ItemIsEditable;
    }
    return f;
}

QStringList TzovOpcSetRuleDataSource::mimeTypes() const
{
    return {StateRowMime};
}

QMimeData *TzovOpcSetRuleDataSource::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    // Only the first index's row is encoded; with single selection by rows, every dragged index is
    // in that row.
    data->setData(StateRowMime, QByteArray::number(indexes.first().row()));
    return data;
}

bool TzovOpcSetRuleDataSource::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int,
                                               const QModelIndex &parent) const
{
    // The drop must land on a row, which drag-drop overwrite mode in the view provides, and that
    // row must not be the remaining state.
    return !readOnly() && data && data->hasFormat(StateRowMime) && parent.isValid() &&
           !zovRules::IsRemainingState(State(parent.row()));
}

bool TzovOpcSetRuleDataSource::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                            const QModelIndex &parent)
{
    // Only a drop onto a row other than the last exchanges the two states.
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    bool ok = false;
    // An unparsable payload or a failed swap leaves the rule unchanged.
    const int from = data->data(StateRowMime).toInt(&ok);
    if (!ok || !fSetRule || !zovRules::swapStates(*fSetRule, from, parent.row()))
        return false;
    // Refreshes every row from the lower to the higher of the two swapped rows, across all
    // columns.
    Q_EMIT dataChanged(index(qMin(from, parent.row()), 0), index(qMax(from, parent.row()), columnCount() - 1));
    // Lets the pane select the row the dragged state landed on.
    if (onStatesSwapped)
        onStatesSwapped(parent.row());
    modified();
    return false; // nothing for the view to remove
}

// Both actions are offered; the view's default drop action is Copy.
Qt::DropActions TzovOpcSetRuleDataSource::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

Qt::DropActions TzovOpcSetRuleDataSource::supportedDragActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

// --- the editor -----------------------------------------------------------------------------

TfrmRulesA::TfrmRulesA(QWidget *aOwner) : QWidget(aOwner)
{
    // The pane is titled with the same caption that confirm uses for its questions.
    setWindowTitle(Caption());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    tbRulesA = new QToolBar(this);
    // Each toolbar action uses a standard style icon and its caption as tooltip.
    auto makeAction = [this](const QString &aCaption, QStyle::StandardPixmap aPixmap) {
        auto *action = new QAction(style()->standardIcon(aPixmap), aCaption, this);
        action->setToolTip(aCaption);
        tbRulesA->addAction(action);
        return action;
    };
    aAddState = makeAction(QStringLiteral("Добавить условие"), QStyle::SP_FileDialogNewFolder);
    aEditState = makeAction(QStringLiteral("Изменить условие"), QStyle::SP_FileDialogDetailedView);
    aDeleteState = makeAction(QStringLiteral("Удалить условие"), QStyle::SP_TrashIcon);
    tbRulesA->addSeparator();
    aAddProperty = makeAction(QStringLiteral("Добавить свойство"), QStyle::SP_FileDialogListView);
    aDeleteProperty = makeAction(QStringLiteral("Удалить свойство"), QStyle::SP_DialogDiscardButton);
    aPassProperty = makeAction(QStringLiteral("Пропустить свойство"), QStyle::SP_MediaSkipForward);
    aPassProperty->setToolTip(QStringLiteral("Пропускать или нет из рассмотрения свойство"));
    // Checkable so it mirrors the skip flag of the current cell; UpdateActions keeps it in step.
    aPassProperty->setCheckable(true);
    layout->addWidget(tbRulesA);

    gbOpcName = new QGroupBox(QStringLiteral("Элемент OPC сервера"), this);
    auto *box = new QVBoxLayout(gbOpcName);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(QStringLiteral("OPC имя элемента:"), gbOpcName));
    beOpcName = new QLineEdit(gbOpcName);
    nameRow->addWidget(beOpcName, 1);
    btnBrowseOpcName = new QToolButton(gbOpcName);
    btnBrowseOpcName->setText(QStringLiteral("…"));
    btnBrowseOpcName->setToolTip(QStringLiteral("Выбрать OPC имя элемента"));
    nameRow->addWidget(btnBrowseOpcName);
    btnArgsUserFunc = new QToolButton(gbOpcName);
    btnArgsUserFunc->setText(QStringLiteral("f(x)"));
    btnArgsUserFunc->setToolTip(QStringLiteral("Аргументы пользовательской функции"));
    // Shown instead of the browse button only while the rule uses a user function.
    btnArgsUserFunc->hide();
    nameRow->addWidget(btnArgsUserFunc);
    box->addLayout(nameRow);
    auto *checks = new QHBoxLayout;
    cbIsAsString = new QCheckBox(QStringLiteral("Как строка"), gbOpcName);
    cbUserFunc = new QCheckBox(QStringLiteral("Пользовательская функция"), gbOpcName);
    checks->addWidget(cbIsAsString);
    checks->addWidget(cbUserFunc);
    checks->addStretch(1);
    box->addLayout(checks);
    layout->addWidget(gbOpcName);

    // Grid edits reach the pane's own change handler through this callback.
    fDataSource = new TzovOpcSetRuleDataSource([this] { Modified(); }, this);
    tvRulesA = new QTableView(this);
    tvRulesA->setModel(fDataSource);
    // An edited value widens its column at once (never narrows it), within the column's limit.
    connect(fDataSource, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &aFrom, const QModelIndex &aTo) {
                QHeaderView *header = tvRulesA->horizontalHeader();
                // Starts at the first property column, so the fixed columns keep the widths
                // UpdateColumns gave them. For example, width 80 with content 150 becomes
                // min(150,120) = 120, and width 130 with content 90 stays 130.
                for (int c = qMax(aFrom.column(), int(TzovOpcSetRuleDataSource::FirstPropertyColumn));
                     c <= aTo.column(); ++c) {
                    if (tvRulesA->isColumnHidden(c))
                        continue;
                    const int before = header->sectionSize(c);
                    tvRulesA->resizeColumnToContents(c);
                    header->resizeSection(c, qMax(before, qMin(header->sectionSize(c), kPropertyColumnMaxWidth)));
                }
            });
    tvRulesA->setItemDelegate(new RulesADelegate(this));
    tvRulesA->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvRulesA->setSelectionMode(QAbstractItemView::SingleSelection);
    // The cpRulesA column is always hidden; UpdateColumns hides it again after each reset.
    tvRulesA->setColumnHidden(TzovOpcSetRuleDataSource::cpRulesA, true);
    // Edit triggers for a writable rule; ShowCurRule replaces them with none for a read-only one.
    tvRulesA->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                              QAbstractItemView::EditKeyPressed);
    tvRulesA->setDragEnabled(true);
    tvRulesA->setAcceptDrops(true);
    tvRulesA->setDragDropMode(QAbstractItemView::DragDrop);
    // Copy is the default action, and overwrite mode makes a drop land on a row instead of between
    // rows, which canDropMimeData requires.
    tvRulesA->setDefaultDropAction(Qt::CopyAction);
    tvRulesA->setDragDropOverwriteMode(true);
    tvRulesA->horizontalHeader()->setMinimumSectionSize(60);
    layout->addWidget(tvRulesA, 1);
    // After a swap the moved state stays selected and the grid is repainted.
    fDataSource->onStatesSwapped = [this](int aRow) {
        tvRulesA->selectRow(aRow);
        tvRulesA->viewport()->update();
    };

    connect(aAddState, &QAction::triggered, this, &TfrmRulesA::AddState);
    connect(aEditState, &QAction::triggered, this, &TfrmRulesA::EditState);
    connect(aDeleteState, &QAction::triggered, this, &TfrmRulesA::DeleteState);
    connect(aAddProperty, &QAction::triggered, this, &TfrmRulesA::AddProperty);
    connect(aDeleteProperty, &QAction::triggered, this, &TfrmRulesA::DeleteProperty);
    connect(aPassProperty, &QAction::triggered, this, &TfrmRulesA::PassProperty);
    connect(btnBrowseOpcName, &QToolButton::clicked, this, &TfrmRulesA::BrowseOpcName);
    connect(btnArgsUserFunc, &QToolButton::clicked, this, &TfrmRulesA::EditArgsUserFunc);
    connect(beOpcName, &QLineEdit::textChanged, this, &TfrmRulesA::OpcNameChanged);
    connect(cbIsAsString, &QCheckBox::toggled, this, &TfrmRulesA::IsAsStringChanged);
    connect(cbUserFunc, &QCheckBox::toggled, this, &TfrmRulesA::UserFuncChanged);
    // Each move of the current cell re-evaluates which toolbar actions are enabled.
    connect(tvRulesA->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateActions(); });
    // Hidden until a rule is shown.
    hide();
}

TfrmRulesA::~TfrmRulesA() = default;

bool TfrmRulesA::isReadOnly() const
{
    // No rule counts as read-only, so handlers that pass this check can use fCurRule directly.
    return !fCurRule || fCurRule->ReadOnly();
}

// Stores the rule's context for later dialogs. A null rule empties the grid and hides the pane;
// the actions are updated either way.
void TfrmRulesA::SetCurRule(TzovOpcVclWidget *aOpcVclWidget, TzovOpcSetRule *aSetRule, QObject *aObject,
                            IzovOpcUserFuncProvider *aIUserFuncProvider, TzovOpcObj *aOpcObj)
{
    fOpcVclWidget = aOpcVclWidget;
    fCurRule = aSetRule;
    fObject = aObject;
    fIUserFuncProvider = aIUserFuncProvider;
    fOpcObj = aOpcObj;
    if (aSetRule) {
        ShowCurRule();
    } else {
        fDataSource->setSetRule(nullptr);
        hide();
    }
    UpdateActions();
}

void TfrmRulesA::setUserFuncControls(bool aUserFunc)
{
    // A user function replaces the browse button with the arguments button, and the name field
    // then shows the function's caption read-only.
    btnBrowseOpcName->setVisible(!aUserFunc);
    btnArgsUserFunc->setVisible(aUserFunc);
    const bool readOnly = isReadOnly();
    beOpcName->setReadOnly(readOnly || aUserFunc);
    cbIsAsString->setEnabled(!aUserFunc && !readOnly);
    cbUserFunc->setEnabled(!readOnly);
    btnBrowseOpcName->setEnabled(!readOnly);
    // Reachable for a rule that cannot change: it then shows the arguments only.
    btnArgsUserFunc->setEnabled(true);
}

void TfrmRulesA::ShowCurRule()
{
    if (!fCurRule)
        return;
    // Raised for this scope only, so the toggled and textChanged handlers ignore the values being
    // loaded.
    const QScopedValueRollback<bool> initialization(fIsInitialization, true);

    cbIsAsString->setChecked(fCurRule->IsAsString());
    const bool userFunc = fCurRule->UserFunc() != nullptr;
    cbUserFunc->setChecked(userFunc);
    beOpcName->setText(userFunc ? fCurRule->UserFunc()->GetCaption() : fCurRule->OpcName());
    setUserFuncControls(userFunc);

    // A rule without states gets its remaining state; this is no change of the binding.
    zovRules::ensureRemainingState(*fCurRule);
    // For a writable rule with an object, each property of each state gets its type kind and
    // possible values read again from the object, so the editors match it.
    if (!isReadOnly() && fObject) {
        for (TzovOpcSetState *state : *fCurRule->ListSetStates())
            for (TzovOpcSetProperty *p : *state->ListSetProperties()) {
                p->setTypeKind(quint16(PropType(fObject, p->Name())));
                p->setPossibleValues(GetPossibleValues(fObject, p->Name()));
            }
    }
    fDataSource->setSetRule(fCurRule);
    // A read-only rule gets no edit triggers; toggling check boxes is already barred by flags.
    tvRulesA->setEditTriggers(isReadOnly() ? QAbstractItemView::NoEditTriggers
                                           : QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                                                 QAbstractItemView::EditKeyPressed);
    UpdateColumns();
    show();
    // Shown and raised, as the pane starts hidden.
    raise();
}

void TfrmRulesA::UpdateColumns()
{
    if (!fCurRule)
        return;
    // Columns for actions the rule does not use are hidden. Widths are fitted to contents and then
    // clamped; a condition column fitted to 300 pixels becomes 200.
    tvRulesA->setColumnHidden(TzovOpcSetRuleDataSource::cpRulesA, true);
    tvRulesA->setColumnHidden(TzovOpcSetRuleDataSource::cBlink, !fCurRule->IsBlink());
    tvRulesA->setColumnHidden(TzovOpcSetRuleDataSource::cRotation, !fCurRule->IsRotation());
    tvRulesA->setColumnHidden(TzovOpcSetRuleDataSource::cLinearMotion, !fCurRule->IsLinearMotion());
    tvRulesA->resizeColumnsToContents();
    QHeaderView *header = tvRulesA->horizontalHeader();
    const auto clampWidth = [&](int aColumn, int aMin, int aMax) {
        header->resizeSection(aColumn, qBound(aMin, header->sectionSize(aColumn), aMax));
    };
    clampWidth(TzovOpcSetRuleDataSource::cConditionRulesA, 120, 200);
    for (int c = TzovOpcSetRuleDataSource::cBlink; c <= TzovOpcSetRuleDataSource::cLinearMotion; ++c)
        clampWidth(c, 80, 200);
    // A colour column is as wide as its editor: a narrower one clipped the list to its first
    // letter and its arrow.
    const int colorWidth = designer::colorEditorWidth(tvRulesA->font());
    for (int c = TzovOpcSetRuleDataSource::FirstPropertyColumn; c < fDataSource->columnCount(); ++c) {
        const TzovOpcSetProperty *p = fDataSource->Property(fDataSource->index(0, c));
        if (isColorProperty(p))
            clampWidth(c, colorWidth, qMax(colorWidth, kPropertyColumnMaxWidth));
        else
            clampWidth(c, 60, kPropertyColumnMaxWidth);
    }
}

void TfrmRulesA::RefreshGrid()
{
    // Row and column are saved before the reset, which drops the current index.
    const int row = SelectedRow();
    const int column = tvRulesA->currentIndex().column();
    fDataSource->DataChanged();
    UpdateColumns();
    if (row >= 0 && row < fDataSource->rowCount())
        tvRulesA->setCurrentIndex(fDataSource->index(row, qMax(column, 1)));
    UpdateActions();
}

int TfrmRulesA::SelectedRow() const
{
    // A current cell whose row is not selected counts as no row, so state actions need a visible
    // selection.
    const QModelIndex current = tvRulesA->currentIndex();
    if (!current.isValid() || !tvRulesA->selectionModel()->isRowSelected(current.row()))
        return -1;
    return current.row();
}

// The idle hook only refreshes the actions; aDone is left alone.
void TfrmRulesA::ApplicationOnIdle(bool &aDone)
{
    (void)aDone;
    UpdateActions();
}

void TfrmRulesA::UpdateActions()
{
    const bool rule = fCurRule != nullptr;
    const bool writable = rule && !fCurRule->ReadOnly();
    const int row = SelectedRow();
    const TzovOpcSetState *state = fDataSource->State(row);
    // Editing or deleting needs a selected state other than the remaining one.
    const bool stateEditable = writable && state && !zovRules::IsRemainingState(state);
    const QModelIndex current = tvRulesA->currentIndex();
    const int column = current.isValid() ? current.column() : -1;
    const bool propertyCell = state && fDataSource->Property(current);
    const bool actionColumn = column == TzovOpcSetRuleDataSource::cBlink ||
                              column == TzovOpcSetRuleDataSource::cRotation ||
                              column == TzovOpcSetRuleDataSource::cLinearMotion;
    // Deleting or skipping needs a property cell, or a visible blink, rotation or linear-motion
    // column; the condition column never qualifies.
    const bool cellActions = writable && (propertyCell || (actionColumn && !tvRulesA->isColumnHidden(column)));
    aAddState->setEnabled(writable);
    aEditState->setEnabled(stateEditable);
    aDeleteState->setEnabled(stateEditable);
    aAddProperty->setEnabled(writable);
    aDeleteProperty->setEnabled(cellActions);
    aPassProperty->setEnabled(cellActions);
    // The skip button shows whether the current cell is skipped.
    aPassProperty->setChecked(state && fDataSource->IsSkipped(current));
}

void TfrmRulesA::Modified()
{
    if (fOnModified)
        fOnModified();
}

void TfrmRulesA::EditChanged()
{
    if (fOnEditChanged)
        fOnEditChanged();
}

void TfrmRulesA::AddState()
{
    // Requires the remaining state; ShowCurRule ensures it exists for any rule shown.
    if (isReadOnly() || fCurRule->ListSetStates()->Count() == 0)
        return;
    TzovOpcSetRule *rule = fCurRule;
    // The new state is owned here until inserted, so a cancelled dialog or a rule switched during
    // the modal dialog frees it.
    std::unique_ptr<TzovOpcSetState> state(zovRules::newStateLike(*fCurRule));
    if (!designer::ShowEditConditionState(state.get(), true, window()) || fCurRule != rule)
        return;
    // The insert position comes from zovRules::insertIndex for the selected row, which is -1 when
    // none is selected.
    fCurRule->ListSetStates()->Insert(zovRules::insertIndex(*fCurRule, SelectedRow()), state.release());
    RefreshGrid();
    Modified();
}

void TfrmRulesA::EditState()
{
    TzovOpcSetState *state = fDataSource->State(SelectedRow());
    if (isReadOnly() || !state || zovRules::IsRemainingState(state))
        return;
    TzovOpcSetRule *rule = fCurRule;
    // The dialog writes the state only on OK, so a cancel leaves it untouched; a rule switched
    // meanwhile is not refreshed here.
    if (!designer::ShowEditConditionState(state, false, window()) || fCurRule != rule)
        return;
    RefreshGrid();
    Modified();
}

void TfrmRulesA::DeleteState()
{
    const int row = SelectedRow();
    TzovOpcSetState *state = fDataSource->State(row);
    if (isReadOnly() || !state || zovRules::IsRemainingState(state))
        return;
    // Deleting asks first, with No the default.
    if (!confirm(this, QStringLiteral("Выбранное условие будет удалено. Продолжить?")))
        return;
    fCurRule->ListSetStates()->Delete(row);
    RefreshGrid();
    Modified();
}

QStringList *TfrmRulesA::filterForms()
{
    // The binding editor that holds this pane keeps the form filter.
    TfrmOpcDesign *design = designer::owningDesignForm(this);
    m_filterForms = design ? design->filterForms() : QStringList();
    return &m_filterForms;
}

void TfrmRulesA::AddProperty()
{
    if (isReadOnly() || !fObject)
        return;
    TzovOpcSetRule *rule = fCurRule;
    QString names;
    TzovOpcTypeRule kind = trNone;
    // Only OK (1) continues; names holds the chosen names one per line and kind tells set
    // properties from extra ones.
    if (designer::SelectProperty(fObject, false, false, false, filterForms(), names, kind, this) != 1)
        return;
    // The values are read from the object the pane shows now: a reloaded picture gave the
    // element a new wrapper, and a choice for a rule no longer shown is dropped.
    if (!stillShows(rule))
        return;
    const QStringList chosen = zovRules::possibleValueLines(names);
    TzovOpcListSetStates *states = fCurRule->ListSetStates();
    if (kind == trSetProperty) {
        // Each chosen property is appended to every state with the object's current value, empty
        // when reading fails, and not skipped, so all rows keep the same columns.
        for (int i = states->Count() - 1; i >= 0; --i)
            for (const QString &name : chosen) {
                bool ok = false;
                const QVariant value = GetObjPropValue(fObject, name, ok);
                states->Get(i)->ListSetProperties()->Add(
                    new TzovOpcSetProperty(NameType(fObject, name), quint16(PropType(fObject, name)), name,
                                           ok ? value.toString() : QString(), GetPossibleValues(fObject, name), false));
            }
        RefreshGrid();
    } else if (kind == trExtraProperty) {
        for (const QString &name : chosen) {
            PzovOpcExtraProperty extra = GetExtraPropertyOverName(name);
            if (!extra)
                continue;
            // Blink is a flag of the rule; rotation and linear motion are objects created in every
            // state that lacks one.
            if (extra->TypeProperty == tepBlink)
                fCurRule->setIsBlink(true);
            for (TzovOpcSetState *state : *states) {
                if (extra->TypeProperty == tepRotation && !state->Rotation())
                    state->setRotation(new TzovOpcRotation);
                if (extra->TypeProperty == tepLinearMotion && !state->LinearMotion())
                    state->setLinearMotion(new TzovOpcLinearMotion);
            }
        }
        // ShowCurRule brings up the new action columns; nothing is reloaded when no name was
        // chosen.
        if (!chosen.isEmpty())
            ShowCurRule();
        UpdateActions();
    }
    // Reached whenever the choice was accepted for the rule still shown, whatever its kind.
    Modified();
}

void TfrmRulesA::DeleteProperty()
{
    if (isReadOnly())
        return;
    const QModelIndex current = tvRulesA->currentIndex();
    const int column = current.column();
    TzovOpcListSetStates *states = fCurRule->ListSetStates();
    // A property cell removes that column's property from every state long enough to have it,
    // after confirmation.
    if (const TzovOpcSetProperty *p = fDataSource->Property(current)) {
        if (!confirm(this, QStringLiteral("Выбранное свойство \"%1\" будет удалено. Продолжить?").arg(p->Name())))
            return;
        const int k = column - TzovOpcSetRuleDataSource::FirstPropertyColumn;
        for (int i = states->Count() - 1; i >= 0; --i)
            if (k < states->Get(i)->ListSetProperties()->Count())
                states->Get(i)->ListSetProperties()->Delete(k);
    } else if (column == TzovOpcSetRuleDataSource::cBlink) {
        if (!confirm(this, QStringLiteral("Выбранное свойство \"Мигание\" будет удалено. Продолжить?")))
            return;
        // Removing blink clears the rule's flag and every state's speed and skip flag, so no state
        // keeps a hidden blink.
        fCurRule->setIsBlink(false);
        for (TzovOpcSetState *state : *states) {
            state->setOpcSpeedBlink(nullptr);
            state->setIsPassBlink(false);
        }
    } else if (column == TzovOpcSetRuleDataSource::cRotation) {
        if (!confirm(this, QStringLiteral("Выбранное свойство \"Вращение\" будет удалено. Продолжить?")))
            return;
        // Rotation and linear motion are removed from every state, and UpdateColumns then hides
        // their column.
        for (TzovOpcSetState *state : *states)
            state->setRotation(nullptr);
    } else if (column == TzovOpcSetRuleDataSource::cLinearMotion) {
        if (!confirm(this, QStringLiteral("Выбранное свойство \"Линейное движение\" будет удалено. Продолжить?")))
            return;
        for (TzovOpcSetState *state : *states)
            state->setLinearMotion(nullptr);
    } else {
        // Other columns, the condition among them, delete nothing.
        return;
    }
    RefreshGrid();
    Modified();
}

void TfrmRulesA::PassProperty()
{
    // A change is reported only when the flag really flipped.
    if (fDataSource->ToggleSkip(tvRulesA->currentIndex())) {
        tvRulesA->viewport()->update();
        Modified();
    }
    // Run even when the toggle is refused, so the checkable action returns to the cell's real
    // state.
    UpdateActions();
}

void TfrmRulesA::EditCell(const QModelIndex &aIndex)
{
    TzovOpcSetState *state = fDataSource->State(aIndex.row());
    if (!state || isReadOnly())
        return;
    // The cell becomes current so the toolbar and the popup refer to it. The popup is anchored to
    // the cell's rectangle in the viewport's coordinates.
    tvRulesA->setCurrentIndex(aIndex);
    const QRect cell = tvRulesA->visualRect(aIndex);
    QWidget *anchor = tvRulesA->viewport();
    int result = 0;
    switch (aIndex.column()) {
    case TzovOpcSetRuleDataSource::cConditionRulesA: {
        TfrmConditionState *editor = designer::conditionStateEditor();
        // Reset before loading so a result of 1 from an earlier run is not taken for this one.
        editor->resetResult();
        editor->setSetState(state);
        result = TzovPopupEditHost::popup(editor, anchor, cell);
        break;
    }
    case TzovOpcSetRuleDataSource::cRotation:
    case TzovOpcSetRuleDataSource::cLinearMotion: {
        const bool rotation = aIndex.column() == TzovOpcSetRuleDataSource::cRotation;
        // Without the action in this row nothing opens; AddProperty creates the actions.
        if (rotation ? !state->Rotation() : !state->LinearMotion())
            return;
        if (fDataSource->ClearSkipOnEdit(aIndex))
            Modified();
        if (rotation) {
            TfrmRotationSet *editor = designer::rotationSetEditor();
            editor->resetResult();
            editor->setRotation(state->Rotation());
            result = TzovPopupEditHost::popup(editor, anchor, cell);
        } else {
            TfrmLinearMotionSet *editor = designer::linearMotionSetEditor();
            editor->resetResult();
            editor->setLinearMotion(state->LinearMotion());
            result = TzovPopupEditHost::popup(editor, anchor, cell);
        }
        break;
    }
    default: {
        TzovOpcSetProperty *p = fDataSource->Property(aIndex);
        if (!p)
            return;
        if (p->TypeKind() != classlib::tkSet) {
            // Non-set properties use the inline editor chosen by the delegate.
            tvRulesA->edit(aIndex);
            return;
        }
        // Clearing the skip flag counts as a change even if the popup is then cancelled.
        if (fDataSource->ClearSkipOnEdit(aIndex))
            Modified();
        TfrmEditSet *editor = designer::editSetEditor();
        editor->resetResult();
        editor->setSetProperty(p);
        result = TzovPopupEditHost::popup(editor, anchor, cell);
        break;
    }
    }
    // Both cancel (2) and closing otherwise (0) leave the grid as it is.
    if (result != 1)
        return;
    RefreshGrid();
    Modified();
}

void TfrmRulesA::BrowseOpcName()
{
    if (isReadOnly())
        return;
    TzovOpcSetRule *rule = fCurRule;
    const QString name = designer::SelectBrowseOpcName(fOpcApplication, QString(), this);
    // An empty name means nothing was chosen. Setting the text triggers OpcNameChanged, which
    // stores the name in the rule.
    if (!name.isEmpty() && fCurRule == rule)
        beOpcName->setText(name);
}

void TfrmRulesA::EditArgsUserFunc()
{
    // Open for read-only rules too, but only when the rule uses a user function.
    if (!fCurRule || !fCurRule->UserFunc())
        return;
    TzovOpcSetRule *rule = fCurRule;
    const QString caption = designer::ShowRuleArgs(
        this, fCurRule, fOpcApplication, fOpcVclWidget, [this] { Modified(); }, fIUserFuncProvider);
    if (fCurRule != rule)
        return;
    // The returned caption is shown without OpcNameChanged taking it for an OPC name.
    fIsInitialization = true;
    beOpcName->setText(caption);
    fIsInitialization = false;
}

void TfrmRulesA::OpcNameChanged()
{
    // Ignored while loading, for a read-only rule, and while a user function owns the field.
    if (fIsInitialization || isReadOnly() || fCurRule->UserFunc())
        return;
    fCurRule->setOpcName(beOpcName->text());
    EditChanged();
    Modified();
}

void TfrmRulesA::IsAsStringChanged()
{
    if (fIsInitialization || isReadOnly())
        return;
    // Ignored while loading, so showing a rule never counts as a change.
    fCurRule->setIsAsString(cbIsAsString->isChecked());
    Modified();
}

void TfrmRulesA::UserFuncChanged()
{
    if (fIsInitialization || isReadOnly())
        return;
    const bool on = cbUserFunc->isChecked();
    // zovRules::switchUserFunc switches the rule and returns the field's new text. The flag keeps
    // that text from being stored as an OPC name.
    const QString text = zovRules::switchUserFunc(*fCurRule, on, beOpcName->text());
    setUserFuncControls(on);
    fIsInitialization = true;
    beOpcName->setText(text);
    fIsInitialization = false;
    Modified();
}
