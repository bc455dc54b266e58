/*
 * Edits the arguments and name of a user function in a modal dialog. TzovOpcListArgsDataSource
 * presents the TzovOpcUserFunc it is given as a table, one row per argument, and writes accepted
 * cell edits straight into it, reporting each one through its modified callback. ArgsDelegate
 * supplies a type combo and, for OPC-tag rows, a value editor with a browse action, and it
 * remembers the one open editor. TfrmArgUserFunc adds, deletes and clears arguments directly on
 * the function and then resets the model, which refits the columns; whichever way the form closes,
 * done() first commits the open cell editor and then stores the trimmed name. The read-only flag
 * is applied to both the form and the model, and both then refuse every change.
 */
#include "designer/zovArgUserFunc.h"

#include "designer/zovBrowse.h"
#include "designer/zovRulesLogic.h"
#include "opccore/client/zovOpcCommonHelpers.h"
#include "opccore/model/zovOpcCoreConsts.h"
#include "opccore/model/zovOpcRules.h"
#include "opccore/model/zovOpcUserFunc.h"
#include "opccore/model/zovOpcWidgets.h"
#include "platform/classlib/Application.h"
#include "platform/classlib/UiServices.h"
#include "platform/classlib/WidgetUiServices.h"

#include <QAction>
#include <QApplication>
#include <QBrush>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// A linear search of the type table; a type not in it gives an empty caption, which matches no row
// of the type combo.
QString typeCaption(TzovOpcTypeSourceUserFunc aType)
{
    for (const TzovOpcSourceUserFunc &row : zovOpcTypesSourceUserFunc)
        if (row.TypeSource == aType)
            return row.Name.toString();
    return QString();
}

// A reverse lookup by caption; any caption not in the table falls back to tsOpcTag.
TzovOpcTypeSourceUserFunc typeOverCaption(const QString &aCaption)
{
    for (const TzovOpcSourceUserFunc &row : zovOpcTypesSourceUserFunc)
        if (row.Name == aCaption)
            return row.TypeSource;
    return tsOpcTag;
}

// The type combo and the value field with its ellipsis for an item argument. It knows the
// one cell editor that is open, so that closing the form can finish it.
class ArgsDelegate : public QStyledItemDelegate {
public:
    ArgsDelegate(TfrmArgUserFunc *aForm) : QStyledItemDelegate(aForm), m_form(aForm) {}

    // Builds a type combo for the type column, a line edit with a browse action for the value
    // column of a row whose type caption is the OPC-tag one, and the default editor everywhere
    // else. Whichever editor it builds is remembered as the open one.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = nullptr;
        if (index.column() == TzovOpcListArgsDataSource::cTypeSource) {
            auto *combo = new QComboBox(parent);
            for (const TzovOpcSourceUserFunc &row : zovOpcTypesSourceUserFunc)
                combo->addItem(row.Name.toString());
            editor = combo;
        } else if (index.column() == TzovOpcListArgsDataSource::cValue &&
                   index.siblingAtColumn(TzovOpcListArgsDataSource::cTypeSource).data().toString() ==
                       typeCaption(tsOpcTag)) {
            // The line edit is the cell editor itself, so the view sees its focus and keys.
            auto *edit = new QLineEdit(parent);
            // BrowseValue finds the open value editor by this object name.
            edit->setObjectName(QStringLiteral("value"));
            QAction *browse = edit->addAction(edit->style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                              QLineEdit::TrailingPosition);
            browse->setObjectName(QStringLiteral("browse"));
            browse->setToolTip(QStringLiteral("…"));
            // The row is captured when the editor opens; BrowseValue checks it against the current
            // count before using it.
            const int row = index.row();
            connect(browse, &QAction::triggered, m_form, [this, row] { m_form->BrowseValue(row); });
            editor = edit;
        } else {
            editor = QStyledItemDelegate::createEditor(parent, option, index);
        }
        // m_open is a QPointer, so it turns null by itself if the editor is deleted without going
        // through destroyEditor.
        m_open = editor;
        return editor;
    }
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        // Only the editor still recorded as open is forgotten, so destroying an older editor does
        // not clear a newer one.
        if (m_open == editor)
            m_open = nullptr;
        QStyledItemDelegate::destroyEditor(editor, index);
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            combo->setCurrentText(index.data().toString());
        else
            QStyledItemDelegate::setEditorData(editor, index);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // The combo writes its caption text; setData turns it back into a type through
        // typeOverCaption.
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            model->setData(index, combo->currentText());
        else
            QStyledItemDelegate::setModelData(editor, model, index);
    }

    // The open cell editor writes its text into the argument and closes.
    void finishPending()
    {
        // Committing comes before closing, so the editor's text reaches setData while the editor
        // still exists.
        if (QWidget *editor = m_open) {
            Q_EMIT commitData(editor);
            Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // Escape is the form's close key ("Закрыть"), also inside a cell: the form closes and
        // keeps what was typed, as every other way of closing does.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            // reject() ends in done(), which finishes this same editor before the form closes.
            m_form->reject();
            return true;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TfrmArgUserFunc *m_form;
    // Mutable because createEditor and destroyEditor are const overrides.
    mutable QPointer<QWidget> m_open;
};

} // namespace

// --- data source --------------------------------------------------------------------------

TzovOpcListArgsDataSource::TzovOpcListArgsDataSource(TzovOpcUserFunc *aUserFunc, QObject *aParent)
    : QAbstractTableModel(aParent), fUserFunc(aUserFunc)
{
}

// A full reset rather than row signals, run after each add, delete, clear or browse; modelReset
// triggers fitColumns in the form.
void TzovOpcListArgsDataSource::DataChanged()
{
    beginResetModel();
    endResetModel();
}

int TzovOpcListArgsDataSource::rowCount(const QModelIndex &parent) const
{
    // A flat table: child indexes and a missing function give no rows.
    return parent.isValid() || !fUserFunc ? 0 : fUserFunc->Count();
}

int TzovOpcListArgsDataSource::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TzovOpcListArgsDataSource::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display headings are given; cArg and any other section get none.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case cIndex:
        return QStringLiteral("Индекс");
    case cName:
        return QStringLiteral("Имя");
    case cTypeSource:
        return QStringLiteral("Тип параметра");
    case cValue:
        return QStringLiteral("Имя тэга / Значение");
    case cIsAsString:
        return QStringLiteral("Как строка");
    default:
        return {};
    }
}

QVariant TzovOpcListArgsDataSource::data(const QModelIndex &index, int role) const
{
    // Rows past Count give nothing, so an index left over from before a delete reads as empty.
    if (!index.isValid() || !fUserFunc || index.row() >= fUserFunc->Count())
        return {};
    const TzovOpcArgUserFunc *arg = fUserFunc->Get(index.row());
    const bool isConst = arg->TypeSource() == tsConst;
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
        case cIndex:
            // The index column shows the zero-based row number.
            return index.row();
        case cName:
            return arg->Name();
        case cTypeSource:
            return typeCaption(arg->TypeSource());
        case cValue:
            return arg->Value();
        case cIsAsString:
            // Constant rows show a placeholder text and no check state in the as-string column;
            // other rows show only a check box there.
            return isConst ? QVariant(QStringLiteral("<не задается>")) : QVariant();
        default:
            return {};
        }
    }
    if (role == Qt::CheckStateRole && index.column() == cIsAsString && !isConst)
        return arg->IsAsString() ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::ForegroundRole && index.column() == cIsAsString && isConst)
        return QBrush(Qt::gray);
    // The index column is painted with the button colour of the application palette.
    if (role == Qt::BackgroundRole && index.column() == cIndex)
        return QApplication::palette().button();
    return {};
}

Qt::ItemFlags TzovOpcListArgsDataSource::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Read-only mode returns only the base flags, so no cell is editable or checkable.
    if (!index.isValid() || m_readOnly || !fUserFunc || index.row() >= fUserFunc->Count())
        return f;
    const bool isConst = fUserFunc->Get(index.row())->TypeSource() == tsConst;
    switch (index.column()) {
    case cName:
    case cTypeSource:
    case cValue:
        return f | Qt::ItemIsEditable;
    case cIsAsString:
        // Constant rows are not checkable in the as-string column.
        return isConst ? f : f | Qt::ItemIsUserCheckable;
    default:
        return f;
    }
}

bool TzovOpcListArgsDataSource::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (m_readOnly || !index.isValid() || !fUserFunc || index.row() >= fUserFunc->Count())
        return false;
    TzovOpcArgUserFunc *arg = fUserFunc->Get(index.row());
    // The check role is accepted only on the as-string column of an OPC-tag row. On any other
    // cell, and in any role other than EditRole, nothing is written and false is returned.
    if (role == Qt::CheckStateRole && index.column() == cIsAsString && arg->TypeSource() == tsOpcTag)
        arg->setIsAsString(value.toInt() == Qt::Checked);
    else if (role != Qt::EditRole)
        return false;
    else if (index.column() == cName)
        arg->setName(value.toString());
    else if (index.column() == cTypeSource)
        arg->setTypeSource(typeOverCaption(value.toString()));
    else if (index.column() == cValue)
        arg->setValue(value.toString());
    else
        return false;
    // The whole row is reported, since a type change alters how the value and as-string cells of
    // that row show; for example, setting a row's type to "Константа" turns its check box into the
    // placeholder.
    Q_EMIT dataChanged(index.siblingAtColumn(0), index.siblingAtColumn(ColumnCount - 1));
    // Each accepted write is reported once through the modified callback.
    if (m_onModified)
        m_onModified();
    return true;
}

// --- form ---------------------------------------------------------------------------------

TfrmArgUserFunc::TfrmArgUserFunc(QWidget *aOwner, TzovOpcUserFunc *aUserFunc, TzovOpcApplication *aOpcApplication,
                                 TzovOpcVclWidget *aOpcVclWidget, TzovOpcModifiedNotify aOnModified,
                                 IzovOpcUserFuncProvider *aIUserFuncProvider, TzovOpcTypeRule aTypeRule, bool aReadOnly)
    : QDialog(aOwner, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      fUserFunc(aUserFunc), fOpcApplication(aOpcApplication), fOpcVclWidget(aOpcVclWidget),
      fOnModified(std::move(aOnModified)), fIUserFuncProvider(aIUserFuncProvider), fTypeRule(aTypeRule),
      m_readOnly(aReadOnly)
{
    setWindowTitle(QStringLiteral("Аргументы пользовательской функции"));
    setMinimumSize(440, 220);
    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Название функции:"), this));
    cbNameFunc = new QComboBox(this);
    cbNameFunc->setEditable(true);
    cbNameFunc->setEditText(aUserFunc ? aUserFunc->Name() : QString());
    top->addWidget(cbNameFunc, 1);
    btnGoFunc = new QPushButton(QStringLiteral("→"), this);
    // The jump button needs the IDE, a provider and an editable form.
    btnGoFunc->setEnabled(IntoIDE() && aIUserFuncProvider && !aReadOnly);
    top->addWidget(btnGoFunc);
    layout->addLayout(top);

    auto *centre = new QHBoxLayout;
    tlArgs = new QTableView(this);
    // The model works directly on the function's argument list; the form owns the model.
    m_dataSource = new TzovOpcListArgsDataSource(aUserFunc, this);
    m_dataSource->setReadOnly(aReadOnly);
    m_dataSource->setOnModified([this] { modified(); });
    tlArgs->setModel(m_dataSource);
    m_delegate = new ArgsDelegate(this);
    tlArgs->setItemDelegate(m_delegate);
    // The cArg column stays hidden, and fitColumns skips it.
    tlArgs->setColumnHidden(TzovOpcListArgsDataSource::cArg, true);
    tlArgs->setSelectionBehavior(QAbstractItemView::SelectRows);
    tlArgs->setSelectionMode(QAbstractItemView::SingleSelection);
    tlArgs->verticalHeader()->hide();
    tlArgs->horizontalHeader()->setStretchLastSection(true);
    // Column widths are refitted after any reset, cell change or inserted row.
    connect(m_dataSource, &QAbstractItemModel::modelReset, this, [this] { fitColumns(); });
    connect(m_dataSource, &QAbstractItemModel::dataChanged, this, [this] { fitColumns(); });
    connect(m_dataSource, &QAbstractItemModel::rowsInserted, this, [this] { fitColumns(); });
    fitColumns();
    centre->addWidget(tlArgs, 1);
    auto *buttons = new QVBoxLayout;
    btnNew = new QPushButton(QStringLiteral("Новый"), this);
    btnDelete = new QPushButton(QStringLiteral("Удалить"), this);
    btnClear = new QPushButton(QStringLiteral("Очистить"), this);
    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    for (QPushButton *b : {btnNew, btnDelete, btnClear, btnClose})
        buttons->addWidget(b);
    buttons->addStretch(1);
    centre->addLayout(buttons);
    layout->addLayout(centre, 1);

    // Nothing of an inherited rule can change here: the edits would land in a binding that
    // is not saved.
    cbNameFunc->setEnabled(!aReadOnly);
    btnNew->setEnabled(!aReadOnly);
    btnDelete->setEnabled(!aReadOnly);
    btnClear->setEnabled(!aReadOnly);
    if (aReadOnly)
        tlArgs->setEditTriggers(QAbstractItemView::NoEditTriggers);

    connect(btnNew, &QPushButton::clicked, this, &TfrmArgUserFunc::NewArg);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmArgUserFunc::DeleteArg);
    connect(btnClear, &QPushButton::clicked, this, &TfrmArgUserFunc::ClearArgs);
    // Close rejects. The arguments are already written by then, and done() stores the name.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // Every edit of the name text is reported; fillNames blocks the combo's signals, so its refill
    // is not.
    connect(cbNameFunc, &QComboBox::editTextChanged, this, [this] {
        if (!m_readOnly)
            modified();
    });
    connect(btnGoFunc, &QPushButton::clicked, this, [this] {
        const QString name = cbNameFunc->currentText().trimmed();
        // An empty trimmed name gets an error message, and the form stays open.
        if (name.isEmpty()) {
            classlib::ui().message(classlib::MessageKind::Error, classlib::applicationTitle(),
                                   QStringLiteral("Задайте название пользовательской функции."), classlib::Buttons::Ok,
                                   this);
            return;
        }
        // The function is created and shown before done(1) closes the form; done() then stores the
        // name again and creates the function once more through the provider.
        fIUserFuncProvider->CreateUserFunc(name, fTypeRule);
        fIUserFuncProvider->ShowUserFunc(name);
        done(1);
    });
    // Filled after the connections, relying on the signal block inside fillNames.
    fillNames();
    // With an owner, the form is at least 560 by 300 and centred on the owner window's frame.
    if (aOwner) {
        const QRect r = aOwner->window()->frameGeometry();
        resize(qMax(width(), 560), qMax(height(), 300));
        move(r.left() + (r.width() - width()) / 2, r.top() + (r.height() - height()) / 2);
    }
}

void TfrmArgUserFunc::modified()
{
    if (fOnModified)
        fOnModified();
}

void TfrmArgUserFunc::fitColumns()
{
    QHeaderView *header = tlArgs->horizontalHeader();
    int total = 0;
    // Each visible column takes the larger of its contents width and its header hint.
    for (int c = 0; c < m_dataSource->columnCount(); ++c) {
        if (tlArgs->isColumnHidden(c))
            continue;
        tlArgs->resizeColumnToContents(c);
        header->resizeSection(c, qMax(header->sectionSize(c), header->sectionSizeHint(c)));
        total += header->sectionSize(c);
    }
    // The table's minimum width is the sum of those widths plus both frame edges and a vertical
    // scroll bar's width, so the layout cannot squeeze the columns.
    tlArgs->setMinimumWidth(total + 2 * tlArgs->frameWidth() + tlArgs->verticalScrollBar()->sizeHint().width());
}

void TfrmArgUserFunc::fillNames()
{
    // The typed text is kept across the refill, which would otherwise replace it.
    const QString text = cbNameFunc->currentText();
    QSignalBlocker block(cbNameFunc);
    cbNameFunc->clear();
    // Names come from the provider inside the IDE, otherwise from the widget's list; with neither,
    // the list stays empty.
    if (IntoIDE() && fIUserFuncProvider)
        cbNameFunc->addItems(fIUserFuncProvider->GetUserFuncNames(fTypeRule));
    else if (fOpcVclWidget)
        cbNameFunc->addItems(fOpcVclWidget->ListUserFuncNames());
    cbNameFunc->setEditText(text);
}

void TfrmArgUserFunc::NewArg()
{
    if (m_readOnly || !fUserFunc)
        return;
    // A new argument is an OPC tag with an empty value, not marked as string, and named by
    // zovRules::newArgName.
    fUserFunc->Add(new TzovOpcArgUserFunc(zovRules::newArgName(*fUserFunc), QString(), tsOpcTag, false));
    modified();
    m_dataSource->DataChanged();
}

void TfrmArgUserFunc::DeleteArg()
{
    if (m_readOnly || !fUserFunc)
        return;
    const QModelIndex current = tlArgs->selectionModel()->currentIndex();
    // Only a current row that is also selected is deleted; modified and the reset run in either
    // case.
    if (current.isValid() && current.row() < fUserFunc->Count() &&
        tlArgs->selectionModel()->isRowSelected(current.row()))
        fUserFunc->Delete(current.row());
    modified();
    m_dataSource->DataChanged();
}

void TfrmArgUserFunc::ClearArgs()
{
    if (m_readOnly || !fUserFunc)
        return;
    fUserFunc->Clear(false, true);
    modified();
    m_dataSource->DataChanged();
}

void TfrmArgUserFunc::BrowseValue(int aRow)
{
    if (m_readOnly || !fUserFunc || aRow < 0 || aRow >= fUserFunc->Count())
        return;
    // An empty name from the browse dialog changes nothing.
    const QString name = designer::SelectBrowseOpcName(fOpcApplication, QString(), this);
    if (name.isEmpty())
        return;
    // An open cell editor would write its old text back over the chosen name.
    for (QLineEdit *edit : tlArgs->viewport()->findChildren<QLineEdit *>(QStringLiteral("value")))
        edit->setText(name);
    // The argument is written directly, not through setData, so this write reports no
    // modification.
    fUserFunc->Get(aRow)->setValue(name);
    m_dataSource->DataChanged();
}

void TfrmArgUserFunc::done(int r)
{
    // m_closing makes the commit and the storing of the name happen once per form, even if done()
    // is reached again.
    if (!m_closing) {
        m_closing = true;
        // A pending cell edit is finished first, whichever way the form closes.
        static_cast<ArgsDelegate *>(m_delegate)->finishPending();
        // A read-only form or a missing function writes nothing back.
        if (fUserFunc && !m_readOnly) {
            const QString name = cbNameFunc->currentText().trimmed();
            // The trimmed name is stored even when it is empty, so a name of blanks only clears
            // the function's name.
            fUserFunc->setName(name);
            if (fIUserFuncProvider) {
                // The provider creates the function only for a non-empty name, then refreshes the
                // widget's name list from its own names when there is a widget.
                if (!name.isEmpty())
                    fIUserFuncProvider->CreateUserFunc(name, fTypeRule);
                if (fOpcVclWidget)
                    fOpcVclWidget->ListUserFuncNames() = fIUserFuncProvider->GetUserFuncNames(fTypeRule);
            }
        }
    }
    QDialog::done(r);
}

namespace designer {

int ShowSelectArgsUserFunc(QWidget *aOwner, TzovOpcUserFunc *aUserFunc, TzovOpcApplication *aOpcApplication,
                           TzovOpcVclWidget *aOpcVclWidget, TzovOpcModifiedNotify aOnModified,
                           IzovOpcUserFuncProvider *aIUserFuncProvider, TzovOpcTypeRule aTypeRule, bool aReadOnly)
{
    // The form lives on the stack for one modal run, and the result of execDialog is returned.
    TfrmArgUserFunc form(aOwner, aUserFunc, aOpcApplication, aOpcVclWidget, std::move(aOnModified), aIUserFuncProvider,
                         aTypeRule, aReadOnly);
    return classlib::execDialog(form);
}

QString ShowRuleArgs(QWidget *aPane, TzovOpcRule *aRule, TzovOpcApplication *aOpcApplication,
                     TzovOpcVclWidget *aOpcVclWidget, TzovOpcModifiedNotify aOnModified,
                     IzovOpcUserFuncProvider *aIUserFuncProvider)
{
    // With no rule or no user function, no dialog is shown and the caption is empty.
    if (!aRule || !aRule->UserFunc())
        return QString();
    // The dialog is owned by the pane's parent when there is one, otherwise by the pane itself.
    QWidget *owner = aPane && aPane->parentWidget() ? aPane->parentWidget() : aPane;
    ShowSelectArgsUserFunc(owner, aRule->UserFunc(), aOpcApplication, aOpcVclWidget, std::move(aOnModified),
                           aIUserFuncProvider, aRule->TypeRule(), aRule->ReadOnly());
    // The caption is read after the dialog has closed, so any edits made in it are already
    // applied.
    return aRule->UserFunc() ? aRule->UserFunc()->GetCaption() : QString();
}

} // namespace designer
