#pragma once
// The argument editor of a rule's user function: its name and its arguments (name, OPC item
// or constant, value, "as string"), made for one modal run. Every edit is written into the
// function at once and reported through the caller's modified callback. Opened view-only
// for a rule that cannot be changed.

#include "opccore/model/zovOpcTypes.h"

#include <QAbstractTableModel>
#include <QDialog>

class QComboBox;
class QPushButton;
class QStyledItemDelegate;
class QTableView;
class TzovOpcApplication;
class TzovOpcRule;
class TzovOpcUserFunc;
class TzovOpcVclWidget;

// One row per argument: the argument (hidden), "Индекс", "Имя", "Тип параметра", "Имя тэга /
// Значение", "Как строка".
class TzovOpcListArgsDataSource : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { cArg = 0, cIndex, cName, cTypeSource, cValue, cIsAsString, ColumnCount };

    explicit TzovOpcListArgsDataSource(TzovOpcUserFunc *aUserFunc, QObject *aParent = nullptr);
    void setReadOnly(bool aValue) { m_readOnly = aValue; }
    void setOnModified(TzovOpcModifiedNotify aNotify) { m_onModified = std::move(aNotify); }
    void DataChanged();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    TzovOpcUserFunc *fUserFunc;
    bool m_readOnly = false;
    TzovOpcModifiedNotify m_onModified;
};

class TfrmArgUserFunc : public QDialog {
    Q_OBJECT

public:
    TfrmArgUserFunc(QWidget *aOwner, TzovOpcUserFunc *aUserFunc, TzovOpcApplication *aOpcApplication,
                    TzovOpcVclWidget *aOpcVclWidget, TzovOpcModifiedNotify aOnModified,
                    IzovOpcUserFuncProvider *aIUserFuncProvider, TzovOpcTypeRule aTypeRule, bool aReadOnly);

    TzovOpcListArgsDataSource *dataSource() const { return m_dataSource; }
    bool isReadOnly() const { return m_readOnly; }

    QComboBox *cbNameFunc;
    QPushButton *btnGoFunc;
    QPushButton *btnNew;
    QPushButton *btnDelete;
    QPushButton *btnClear;
    QPushButton *btnClose;
    QTableView *tlArgs;

    // "Новый", "Удалить" (the selected argument), "Очистить".
    void NewArg();
    void DeleteArg();
    void ClearArgs();
    // The ellipsis of a value cell: the OPC item picker for the argument of the row.
    void BrowseValue(int aRow);

    void done(int r) override;

private:
    void modified();
    void fillNames();
    // Columns as wide as their headings and values; the table at least as wide as them.
    void fitColumns();

    TzovOpcUserFunc *fUserFunc;
    TzovOpcApplication *fOpcApplication;
    TzovOpcVclWidget *fOpcVclWidget;
    TzovOpcModifiedNotify fOnModified;
    IzovOpcUserFuncProvider *fIUserFuncProvider;
    TzovOpcTypeRule fTypeRule;
    bool m_readOnly;
    bool m_closing = false;
    TzovOpcListArgsDataSource *m_dataSource;
    QStyledItemDelegate *m_delegate = nullptr;
};

namespace designer {
// Runs the argument editor modally and returns its modal result; aReadOnly shows the
// function without letting it be changed (the rule is inherited).
int ShowSelectArgsUserFunc(QWidget *aOwner, TzovOpcUserFunc *aUserFunc, TzovOpcApplication *aOpcApplication,
                           TzovOpcVclWidget *aOpcVclWidget, TzovOpcModifiedNotify aOnModified,
                           IzovOpcUserFuncProvider *aIUserFuncProvider, TzovOpcTypeRule aTypeRule,
                           bool aReadOnly = false);
// The argument editor for a rule's user function, owned by aPane's parent (view-only for a
// read-only rule); the function's caption afterwards, empty without a function.
QString ShowRuleArgs(QWidget *aPane, TzovOpcRule *aRule, TzovOpcApplication *aOpcApplication,
                     TzovOpcVclWidget *aOpcVclWidget, TzovOpcModifiedNotify aOnModified,
                     IzovOpcUserFuncProvider *aIUserFuncProvider);
} // namespace designer
