#pragma once
// The panes of the binding editor, each over the one design state it is given: the object
// tree of the designed window, the selected object's header with its OPC name, the rule list
// with its add, delete, reorder, copy and paste, and the set-rule and write-rule editors. The
// SVG property pane is TzovSvgPropsPane. The editor window lays them out and wires them.

#include "designer/zovRulesTree.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTreeView;
class QTreeWidgetItem;
class TfrmRulesA;
class TfrmRulesW;
class TzovOpcApplication;
class TzovOpcDesignState;
class TzovOpcListRules;
class TzovOpcObjForm;
class TzovOpcRule;
class TzovOpcSvgWidget;
class TzovSvgObj;

// The objects of the designed window as a tree (the state's model and selection), with the
// simplified-mode switch above it. Bound objects are painted bold, objects inheriting rules
// bold and brown, from a cache filled when the tree or the bindings change.
class TzovDesignObjectTree : public QWidget {
    Q_OBJECT

public:
    TzovDesignObjectTree(TzovOpcDesignState &aState, QWidget *aParent);

    QCheckBox *easyMode() const { return cbEasyMode; }
    QTreeView *view() const { return tlComponents; }
    bool simplified() const;
    // Rebuilds the tree. The old nodes and their element wrappers are freed, so every pane
    // lets go of them first and shows nothing until something is selected.
    void rebuild();
    // Selects the node without showing it back in the designed window.
    void selectNode(const TzovOpcObjForm *aNode);
    // The unique names of the selected node and its ancestors, nearest first.
    QStringList selectedPath() const;
    // Paint state of a node: 0 plain, 1 bound (bold), 2 inherits rules (bold, brown).
    int paintStateOf(const TzovOpcObjForm *aNode) const { return m_paintStates.value(aNode, 0); }
    // Pattern and inheritance lookups may load binding files; they run here, never in paint.
    void refreshPaintCache();
    void clearPaintCache() { m_paintStates.clear(); }
    // Shows the object selected in the designed window (a component through the host).
    void selectInWindow(QObject *aObj);

Q_SIGNALS:
    // The user selected another node (not the editor itself).
    void userSelected();

private:
    TzovOpcDesignState &m_state;
    QCheckBox *cbEasyMode = nullptr;
    QTreeView *tlComponents = nullptr;
    bool m_lockSelectionChanged = false;
    QHash<const TzovOpcObjForm *, int> m_paintStates;
};

// The selected object's name and OPC name, and the status line's resulting name and tag.
class TzovDesignObjectPane : public QWidget {
    Q_OBJECT

public:
    TzovDesignObjectPane(TzovOpcDesignState &aState, QLabel *aStatusName, QLabel *aStatusTag, QWidget *aParent);

    // Name, OPC name and status of aObj (null: none); the OPC name in its simplified form.
    void showObject(QObject *aObj, bool aSimplified);
    // The status line: the object's resulting relative OPC name and its live tag.
    void showStatus(QObject *aObj);
    void setSimplified(bool aSimplified);
    // While set (a tree selection being shown) the OPC-name button does nothing.
    void setLocked(bool aLocked) { m_locked = aLocked; }

    QLabel *lCompName = nullptr;
    QWidget *pCompConfig = nullptr;
    QWidget *pVisibility = nullptr;
    QLabel *lOpcName = nullptr;
    QLineEdit *beOpcName = nullptr;
    QAction *beOpcNameButton = nullptr;

Q_SIGNALS:
    // The selected object's OPC name was stored.
    void opcNameChanged();

private:
    void opcNameEdited();
    void opcNameButtonClicked();

    TzovOpcDesignState &m_state;
    QLabel *m_statusName;
    QLabel *m_statusTag;
    bool m_locked = false;
    bool m_lockEdit = false;
    bool m_simplified = true;
};

// The selected object's rules: the groups it inherits (read-only) and its own rules.
class TzovDesignRuleList : public QWidget {
    Q_OBJECT

public:
    TzovDesignRuleList(TzovOpcDesignState &aState, QAction *aAdd, QAction *aDelete, QWidget *aParent);

    TzovRulesTree *tree() const { return tlRules; }
    // Rebuilds the list for the selected object; the first rule becomes current.
    void rebuild();
    // Empties the list without telling anyone (its rules may go away).
    void clear();
    // Rewrites the caption of every rule node.
    void refreshCaptions();
    TzovOpcRule *selectedRule() const;
    TzovOpcRule *selectedRootRule() const;
    // Makes aRule the current rule of the list (with the focus when aFocus); false when the
    // list does not show it.
    bool selectRule(TzovOpcRule *aRule, bool aFocus);
    void addRule();
    void deleteRule();
    bool copyRules(bool aOnlySelected, bool aOnlyCheck);
    bool pasteRules(bool aOnlyCheck);

Q_SIGNALS:
    // The current rule changed (also after every rebuild).
    void currentRuleChanged();
    // A rule is about to go: whatever shows one lets go of it.
    void rulesAboutToChange();
    // Rules of the selected object were added, deleted or pasted.
    void rulesChanged();
    // The always-set properties of the selected object changed with a click rule.
    void alwaysPropsChanged();

private:
    void addListRules(QTreeWidgetItem *aNode, TzovOpcListRules *aListRules, bool aReadOnly);
    void addInheritedSvgGroups(TzovOpcSvgWidget *aSvgWidget, const TzovSvgObj *aSvgObj, bool aFromCheckExtern,
                               const QString &aPrefix);
    void addExternSvgGroups(TzovOpcSvgWidget *aSvgWidget, const TzovSvgObj *aSvgObj);
    void reordered();

    TzovOpcDesignState &m_state;
    TzovRulesTree *tlRules = nullptr;
};

// The set-rule and write-rule editors; the one that fits the current rule is shown.
class TzovDesignRuleEditors : public QWidget {
    Q_OBJECT

public:
    TzovDesignRuleEditors(TzovOpcDesignState &aState, QWidget *aParent);

    // aRule from the rule list; null or a group shows none (the set-rule editor still knows
    // the selected object's own entry).
    void showRule(TzovOpcRule *aRule);
    // Both editors show nothing (before the rules or objects they show may go away).
    void clear();
    void setOpcApplication(TzovOpcApplication *aOpcApplication);
    void idle(bool &aDone);

    QWidget *pConfigRules = nullptr;
    TfrmRulesA *frmRulesA = nullptr;
    TfrmRulesW *frmRulesW = nullptr;

private:
    TzovOpcDesignState &m_state;
};

// Ctrl+Z undoes, Ctrl+Y and Ctrl+Shift+Z redo wherever the focus is in the window, a text
// field included (its own undo would otherwise take the keys); with no step to take, the keys
// are left to the host, whose undo comes next. The window's activation tells
// aActivated, as the host may have changed the bindings meanwhile.
class TzovDesignUndoKeys : public QObject {
public:
    TzovDesignUndoKeys(QWidget *aWindow, QAction *aUndo, QAction *aRedo, std::function<void()> aActivated);

protected:
    bool eventFilter(QObject *aWatched, QEvent *aEvent) override;

private:
    QWidget *m_window;
    QAction *m_undo;
    QAction *m_redo;
    std::function<void()> m_activated;
};
