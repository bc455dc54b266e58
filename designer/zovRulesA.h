#pragma once
// The set-rule editor: the pane of the binding editor that shows and edits one set rule in
// place (states, their conditions, blinking, rotation, linear motion and property values).
// Every change is written into the rule at once and reported through the modified callback.

#include "opccore/model/zovOpcTypes.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

#include <QWidget>
#include <functional>

class QAction;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QTableView;
class QToolBar;
class QToolButton;
class TzovOpcSetProperty;
class TzovOpcSetState;
class TzovOpcApplication;
class TzovOpcObj;
class TzovOpcSetRule;
class TzovOpcVclWidget;
class IzovOpcUserFuncProvider;

// The grid's model: one row per state of the rule, in order; columns the state (hidden), the
// condition, the blink speed, the rotation, the linear motion, then one per property of the
// states. The condition, rotation and linear-motion cells are changed only through their
// editors; the blink and property cells are written back here.
class TzovOpcSetRuleDataSource : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { cpRulesA = 0, cConditionRulesA, cBlink, cRotation, cLinearMotion, FirstPropertyColumn };
    // Whether a cell is skipped (Boolean).
    static constexpr int SkipRole = Qt::UserRole + 1;
    // The cell's TzovOpcSetProperty (pointer as quintptr), for property columns.
    static constexpr int SetPropertyRole = Qt::UserRole + 2;

    explicit TzovOpcSetRuleDataSource(TzovOpcModifiedNotify aOnModified, QObject *aParent = nullptr);

    TzovOpcSetRule *SetRule() const { return fSetRule; }
    void setSetRule(TzovOpcSetRule *aRule);
    // The rule changed in shape or content: the grid rereads everything.
    void DataChanged();
    TzovOpcSetState *State(int aRow) const;
    TzovOpcSetProperty *Property(const QModelIndex &aIndex) const;
    int PropertyCount() const;

    // The skip flag of a cell; SetSkip toggles it as the skip action does (the blink cell
    // only with a speed, an action cell only with the action).
    bool IsSkipped(const QModelIndex &aIndex) const;
    bool ToggleSkip(const QModelIndex &aIndex);
    // Editing a cell starts: its skip flag is cleared (the blink cell without the speed
    // test); true when it was a cell that has a flag.
    bool ClearSkipOnEdit(const QModelIndex &aIndex);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

    // A drop exchanged two states; the view focuses the target row.
    std::function<void(int aTargetRow)> onStatesSwapped;

private:
    bool readOnly() const;
    void modified();

    TzovOpcSetRule *fSetRule = nullptr;
    TzovOpcModifiedNotify fOnModified;
};

class TfrmRulesA : public QWidget {
    Q_OBJECT

public:
    explicit TfrmRulesA(QWidget *aOwner = nullptr);
    ~TfrmRulesA() override;

    void setOpcApplication(TzovOpcApplication *aOpcApplication) { fOpcApplication = aOpcApplication; }
    TzovOpcApplication *OpcApplication() const { return fOpcApplication; }
    // The binding editor's rule-list refresh (captions) and its modified handling.
    void setOnEditChanged(TzovOpcEditChangedNotify aNotify) { fOnEditChanged = std::move(aNotify); }
    void setOnModified(TzovOpcModifiedNotify aNotify) { fOnModified = std::move(aNotify); }

    // Shows aSetRule of aOpcObj for aObject (the object selected in the binding editor's tree);
    // a null rule clears the editor and hides it.
    void SetCurRule(TzovOpcVclWidget *aOpcVclWidget, TzovOpcSetRule *aSetRule, QObject *aObject,
                    IzovOpcUserFuncProvider *aIUserFuncProvider, TzovOpcObj *aOpcObj);
    TzovOpcSetRule *CurRule() const { return fCurRule; }
    // The object whose properties the rule sets; null once the object tree let it go.
    QObject *CurObject() const { return fObject.data(); }
    // Updates the enabled state of the editor's actions.
    void ApplicationOnIdle(bool &aDone);
    void Modified();

    // The editor's caption, the title of its questions.
    static QString Caption() { return QStringLiteral("Правила динамизации"); }
    // Fills the controls from the current rule (the remaining state is made when missing).
    void ShowCurRule();
    // Sets the enabled and checked states of the actions now.
    void UpdateActions();
    // The row of the selected state, -1 for none.
    int SelectedRow() const;
    // Opens the editor of a cell as a double click does: the condition, rotation or
    // linear-motion popup, the set-value popup of a set-typed property, else the cell editor.
    void EditCell(const QModelIndex &aIndex);
    TzovOpcSetRuleDataSource *DataSource() const { return fDataSource; }

    QToolBar *tbRulesA = nullptr;
    QAction *aAddState = nullptr;
    QAction *aEditState = nullptr;
    QAction *aDeleteState = nullptr;
    QAction *aAddProperty = nullptr;
    QAction *aDeleteProperty = nullptr;
    QAction *aPassProperty = nullptr;
    QGroupBox *gbOpcName = nullptr;
    QLineEdit *beOpcName = nullptr;
    QToolButton *btnBrowseOpcName = nullptr; // button 0
    QToolButton *btnArgsUserFunc = nullptr;  // button 1
    QCheckBox *cbIsAsString = nullptr;
    QCheckBox *cbUserFunc = nullptr;
    QTableView *tvRulesA = nullptr;

protected:
    void EditChanged();

private:
    void AddState();
    void EditState();
    void DeleteState();
    void AddProperty();
    void DeleteProperty();
    void PassProperty();
    void BrowseOpcName();
    void EditArgsUserFunc();
    void OpcNameChanged();
    void IsAsStringChanged();
    void UserFuncChanged();
    void UpdateColumns();
    void RefreshGrid();
    void setUserFuncControls(bool aUserFunc);
    bool isReadOnly() const;
    // Whether the pane still shows aRule with a live object after a modal run, during which
    // the binding editor may have rebuilt its tree and shown another rule or none.
    bool stillShows(const TzovOpcSetRule *aRule) const { return aRule && fCurRule == aRule && fObject; }
    QStringList *filterForms();

    TzovOpcSetRuleDataSource *fDataSource = nullptr;
    bool fIsInitialization = false;
    QStringList m_filterForms;

    TzovOpcApplication *fOpcApplication = nullptr;
    TzovOpcVclWidget *fOpcVclWidget = nullptr;
    TzovOpcSetRule *fCurRule = nullptr;
    // An element wrapper of the object tree, freed when the tree is rebuilt.
    QPointer<QObject> fObject;
    TzovOpcObj *fOpcObj = nullptr;
    IzovOpcUserFuncProvider *fIUserFuncProvider = nullptr;
    TzovOpcEditChangedNotify fOnEditChanged;
    TzovOpcModifiedNotify fOnModified;
};
