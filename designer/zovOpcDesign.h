#pragma once
// The binding editor window that ShowDesign opens: it designs one window of the host, shows
// its objects as a tree and, for the selected object, its OPC name, its own and inherited
// rules (with the set-rule and write-rule editors beside them) and, for an SVG element, the
// property values it always gets. Every edit goes straight into the host's binding model and
// is reported through the modified callback; the editor saves only when asked.

#include "designer/zovOpcDesignLookup.h"
#include "designer/zovRulesTree.h"
#include "opccore/model/zovOpcTypes.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QSplitter;
class QStandardItem;
class QStandardItemModel;
class QStatusBar;
class QToolBar;
class QTreeView;
class TfrmRulesA;
class TfrmRulesW;
class TzovOpcListObjsFormDataSource;
class TzovOpcListRules;
class TzovOpcObj;
class TzovOpcObjForm;
class TzovOpcRule;
class TzovOpcVclWidget;
class TzovOrsanPanel;
class TzovSvgObj;
class TzovSvgPanel;
class TzovSvgPropsPane;

class TfrmOpcDesign : public QWidget {
    Q_OBJECT

public:
    // The per-user settings key that keeps the layout.
    static QString settingsKey();

    explicit TfrmOpcDesign(QWidget *aParent = nullptr);
    ~TfrmOpcDesign() override;

    // The window being designed; null when none.
    QWidget *RulesForm() const { return m_lookup.RulesForm(); }
    TzovOpcApplication *OpcApplication() const { return m_lookup.OpcApplication(); }
    // Also hands the object to both rule editors.
    void setOpcApplication(TzovOpcApplication *aOpcApplication);
    // The callback every change of the editor calls; cleared by an empty one.
    void setOnSetEventModified(TzovOpcSetEventModifiedNotify aNotify) { m_onSetEventModified = std::move(aNotify); }
    // Designs aForm (null: nothing). A window whose class has no binding yet asks for the
    // name of its binding file; cancelling leaves the window designed without a binding.
    void SetRulesForm(QWidget *aForm, const QString &aFileForm, TzovOpcSelectVclCompNotify aOnSelectVclComp,
                      const QString &aSelObjName, IzovOpcUserFuncProvider *aIUserFuncProvider);
    // Adds to the sorted filter of form classes.
    void addFilterForms(const QStringList &aFilterForms);
    QStringList filterForms() const { return m_filterForms; }
    bool CheckSave() const { return m_checkSave; }
    // Also shows the Save toolbar exactly when true.
    void setCheckSave(bool aValue);
    bool SimplifiedMode() const;
    // The simplified-mode switch changed (null sender: the first showing).
    void SimplifiedModeChanged(QObject *aSender);

    // Rebuilds the component tree from the designed window. The selected object is found
    // again by its name and shown with the rule it showed; when it is gone the panes show
    // nothing.
    void RefreshDesignComponents();
    // Selects the node of the unique object name (empty: the first node). A name the tree
    // does not list gives false with aGoNextNode true.
    bool SelectObjNode(const QString &aName, bool &aGoNextNode);
    bool SelectObjNode(const QString &aName);
    QString GetVclCompName(const QObject *aComp) const { return m_lookup.GetVclCompName(aComp); }
    const TzovOpcDesignLookup &lookup() const { return m_lookup; }
    TzovOpcVclWidget *OpcVclWidget() const { return m_lookup.OpcVclWidget(); }
    TzovOpcListObjsFormDataSource *componentsDataSource() const { return m_components; }
    QTreeView *componentsTree() const { return tlComponents; }
    // The object selected in the tree; null when none.
    QObject *SelectedObj() const;
    // The selected object's entry: for rules (aGetIsTypeName) a schematic object's type
    // template. Null without a form-class binding or without a selection.
    TzovOpcObj *GetSelectedOpcObj(bool aGetIsTypeName) const;
    // Drops an entry that holds nothing.
    void CheckDeleteOpcObj(TzovOpcObj *aOpcObj, QObject *aObj);
    // The host's idle processing: every action updated, then both rule editors.
    void ApplicationOnIdle(bool &aDone);
    // Reports a change of the host's binding model to the host. A rule change inside a
    // schematic object's type template marks the template list modified too, so it is saved.
    void Modified();

    // Rule list.
    void tlRulesDataChanged();
    void tlRulesDataRefresh();
    TzovOpcRule *GetSelectedRule() const;
    TzovOpcRule *GetSelectedRootRule() const;
    void SelectRule(TzovOpcRule *aRule);
    void AddRule();
    void DeleteRule();
    bool copyRules(bool aOnlySelected, bool aOnlyCheck);
    bool pasteRules(bool aOnlyCheck);

    // Paint state of a tree node from the cache filled when the tree or the rules change:
    // 0 plain, 1 bound (bold), 2 inherits rules (bold, brown).
    int paintStateOf(const TzovOpcObjForm *aNode) const { return m_paintStates.value(aNode, 0); }

    // Controls (named as in the form's layout).
    QToolBar *tbGeneral = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *StatusPanel0 = nullptr;
    QLabel *StatusPanel1 = nullptr;
    QSplitter *spMain = nullptr;
    QSplitter *Panel1 = nullptr;
    QWidget *pListComponents = nullptr;
    QCheckBox *cbEasyMode = nullptr;
    QTreeView *tlComponents = nullptr;
    QScrollArea *sbListRules = nullptr;
    QLabel *lCompName = nullptr;
    QWidget *pCompConfig = nullptr;
    QWidget *pVisibility = nullptr;
    QLabel *lOpcName = nullptr;
    QLineEdit *beOpcName = nullptr;
    QAction *beOpcNameButton = nullptr;
    QWidget *pRules = nullptr;
    TzovRulesTree *tlRules = nullptr;
    // The SVG pane (TzovSvgPropsPane), its grid and the grid's rows.
    QWidget *pSvgProps = nullptr;
    QTreeView *vgSvgProps = nullptr;
    QStandardItemModel *svgPropsModel = nullptr;
    QWidget *pRulesG = nullptr;
    QWidget *pConfigRules = nullptr;
    TfrmRulesA *frmRulesA = nullptr;
    TfrmRulesW *frmRulesW = nullptr;
    QMenu *pmCopyPaste = nullptr;

    QAction *aAddRule = nullptr;
    QAction *aDeleteRule = nullptr;
    QAction *aSave = nullptr;
    QAction *aCopyOneRule = nullptr;
    QAction *aCopyAllRules = nullptr;
    QAction *aPasteAllRules = nullptr;
    QList<QAction *> actionList() const { return m_actions; }

    // The SVG pane shows the selected object.
    void vgSvgPropsDataChanged();

protected:
    void showEvent(QShowEvent *aEvent) override;
    void hideEvent(QHideEvent *aEvent) override;
    void closeEvent(QCloseEvent *aEvent) override;

private:
    void buildLayout();
    void buildActions();
    // Rebuilds the tree. The old nodes and their element wrappers are freed, so every pane
    // lets go of them first and shows nothing until something is selected.
    void rebuildTree();
    // The unique tree name of an object; empty for null.
    QString uniqueName(const QObject *aObj) const;
    // aObj while it lives, else the object the tree lists under aName now (null when none):
    // the tree may be rebuilt during a modal run.
    QObject *objectAgain(const QPointer<QObject> &aObj, const QString &aName) const;
    // Makes aRule the current rule of the list (with the focus when aFocus); false when the
    // list does not show it.
    bool selectRuleItem(TzovOpcRule *aRule, bool aFocus);
    void componentsSelectionChanged();
    void changeRules(QObject *aObj);
    // Both rule panes show nothing (before the rules or objects they show may go away).
    void clearRulePanes();
    void selectInWindow(QObject *aObj);
    void opcNameEdited();
    void opcNameButtonClicked();
    // The status line: the object's resulting relative OPC name and its live tag.
    void showStatus(QObject *aObj);
    void rulesSelectionChanged();
    void rulesReordered();
    void AddListRules(QTreeWidgetItem *aNode, TzovOpcListRules *aListRules, bool aReadOnly);
    void addInheritedSvgGroups(TzovOpcSvgWidget *aSvgWidget, const TzovSvgObj *aSvgObj, bool aFromCheckExtern,
                               const QString &aPrefix);
    void addExternSvgGroups(TzovOpcSvgWidget *aSvgWidget, const TzovSvgObj *aSvgObj);
    void onSvgSelect(TzovSvgPanel *aPanel, const QString &aListIdObjs, bool &aGoNextNode);
    void onOrsanSelect(TzovOrsanPanel *aPanel, const QString &aIdObj);
    void onDesignedWindowDestroyed();
    void refreshPaintCache();
    void updateListObjNamesForSelect();
    void reportModified(bool aRuleChange);
    QString askBindingFileName(const QString &aWindowName);
    void setAlwaysPropTrue(TzovOpcObj *aEntry, const QString &aName);
    void saveLayout() const;
    void restoreLayout();
    // The window frame's widths; none while neither this window nor the host was shown.
    QMargins frameMargins() const;
    // g (the client area) moved and cut down to fit the work area of its screen, frame
    // included; placeOnScreen gives the window that geometry.
    QRect fittedToScreen(QRect g) const;
    void placeOnScreen(const QRect &aGeometry);
    void setTransientParentWindow();

    TzovOpcDesignLookup m_lookup;
    TzovOpcSetEventModifiedNotify m_onSetEventModified;
    TzovOpcSelectVclCompNotify m_onSelectVclComp;
    IzovOpcUserFuncProvider *m_userFuncProvider = nullptr;
    QStringList m_filterForms;
    bool m_checkSave = false;
    bool fLockModified = false;
    bool m_tlComponentsLockSelectionChanged = false;
    bool m_lockOpcNameEdit = false;
    bool m_closing = false;
    // The width full mode comes back to when the box is unticked: the stored width when the
    // layout was stored in full mode, else the width full mode last had; 0 for none yet.
    int m_fullWidth = 0;
    // The right pane's width as full mode last showed it (or as stored); 0 for none yet. A
    // hidden pane has no width of its own, so the simplified mode stores and restores this one.
    int m_rulesGWidth = 0;
    QMetaObject::Connection m_destroyedConnection;
    TzovOpcListObjsFormDataSource *m_components = nullptr;
    TzovSvgPropsPane *m_svgProps = nullptr;
    QHash<QString, const TzovOpcObjForm *> fListObjNamesForSelect; // keys lower-cased
    QHash<const TzovOpcObjForm *, int> m_paintStates;
    QList<QAction *> m_actions;
};

namespace designer {
// Makes the binding editor window (without owner). The one place that decides which editor
// ShowDesign opens.
TfrmOpcDesign *createOpcDesignForm();
// The modal input dialog of the designer: caption, word-wrapped prompt, a one-line edit of at
// most 255 characters holding aValue (all selected), "OK" and "Отмена". Centred on
// aCenterForm when given, else on the screen. OK copies the text into aValue and gives true.
// The dialog is kept above aCenterForm's window, else aOwner's (designer::dialogOwner).
bool zovInputQuery(const QString &aCaption, const QString &aPrompt, QString &aValue, QWidget *aCenterForm,
                   QWidget *aOwner = nullptr);
} // namespace designer
