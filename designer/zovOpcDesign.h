#pragma once
// The binding editor window that ShowDesign opens: it designs one window of the host, shows
// its objects as a tree and, for the selected object, its OPC name, its own and inherited
// rules (with the set-rule and write-rule editors beside them) and, for an SVG element, the
// property values it always gets. Every edit goes straight into the host's binding model and
// is reported through the modified callback; the editor saves only when asked.
//
// The window is the design state (TzovOpcDesignState) its panes share and the place where
// the panes (zovOpcDesignPanes.h, TzovSvgPropsPane) are laid out and wired together.

#include "designer/zovOpcDesignState.h"
#include "designer/zovRulesTree.h"

#include <QStringList>
#include <QWidget>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QSplitter;
class QStandardItemModel;
class QStatusBar;
class QToolBar;
class QTreeView;
class TfrmRulesA;
class TfrmRulesW;
class TzovDesignObjectPane;
class TzovDesignObjectTree;
class TzovDesignRuleEditors;
class TzovDesignRuleList;
class TzovDesignWindowLayout;
class TzovOpcObjForm;
class TzovOpcRule;
class TzovSvgPropsPane;

class TfrmOpcDesign : public QWidget, public TzovOpcDesignState {
    Q_OBJECT

public:
    // The per-user settings key that keeps the layout.
    static QString settingsKey();

    explicit TfrmOpcDesign(QWidget *aParent = nullptr);
    ~TfrmOpcDesign() override;

    // Also hands the object to both rule editors.
    void setOpcApplication(TzovOpcApplication *aOpcApplication);
    // Designs aForm (null: nothing). A window whose class has no binding yet asks for the
    // name of its binding file; cancelling leaves the window designed without a binding.
    void SetRulesForm(QWidget *aForm, const QString &aFileForm, TzovOpcSelectVclCompNotify aOnSelectVclComp,
                      const QString &aSelObjName, IzovOpcUserFuncProvider *aIUserFuncProvider);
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
    // The host's idle processing: every action updated, then both rule editors.
    void ApplicationOnIdle(bool &aDone);

    // Rule list.
    void tlRulesDataChanged();
    void tlRulesDataRefresh();
    TzovOpcRule *GetSelectedRule() const;
    void SelectRule(TzovOpcRule *aRule);
    void AddRule();
    void DeleteRule();
    bool copyRules(bool aOnlySelected, bool aOnlyCheck);
    bool pasteRules(bool aOnlyCheck);

    // Paint state of a tree node from the cache filled when the tree or the rules change:
    // 0 plain, 1 bound (bold), 2 inherits rules (bold, brown).
    int paintStateOf(const TzovOpcObjForm *aNode) const;
    // The SVG pane shows the selected object.
    void vgSvgPropsDataChanged();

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
    // Undo and redo of the editor's steps, named after the step ("Отменить: удаление привязки").
    QAction *aUndo = nullptr;
    QAction *aRedo = nullptr;

protected:
    void closeEvent(QCloseEvent *aEvent) override;

private:
    // The actions, the panes and the window's layout, wired together.
    void buildLayout();
    // The object the tree selects, shown in every pane.
    void changeRules(QObject *aObj);
    // The user selected a tree node: shown here and in the designed window.
    void showSelection();

    TzovDesignObjectTree *m_tree = nullptr;
    TzovDesignObjectPane *m_object = nullptr;
    TzovDesignRuleList *m_rules = nullptr;
    TzovDesignRuleEditors *m_editors = nullptr;
    TzovSvgPropsPane *m_svgProps = nullptr;
    TzovDesignWindowLayout *m_layout = nullptr;
    QList<QAction *> m_actions;
    // The row of the object's own rule shown before a step's undo or redo, shown again after.
    int m_stepRuleRow = -1;
    // The window last let go of while it lived, and what was shown of it.
    struct TzovDesignLetGo {
        QString className;
        QString formName;
        QString selected; // unique tree name
        int ruleRow = -1;
    };
    TzovDesignLetGo m_let;
    bool m_designedGone = false;
    bool m_closing = false;
    QMetaObject::Connection m_destroyedConnection;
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
