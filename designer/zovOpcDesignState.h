#pragma once
// What the binding editor's panes share, held once: the designed window with its host's
// binding application object (the lookup), the objects of that window as the tree model, the
// current selection, the host's callbacks and the form filter, and the report of changes.
// The panes get a reference to it and keep no copy of any of it.

#include "designer/zovOpcDesignLookup.h"
#include "opccore/model/zovOpcTypes.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>

#include <functional>

class QAction;
class QItemSelectionModel;
class QObject;
class QUndoStack;
class TzovOpcListObjs;
class TzovOpcListObjsFormDataSource;
class TzovOpcObj;
class TzovOpcObjForm;
class TzovOrsanPanel;
class TzovSvgPanel;

// Where an entry of the binding model lives, found again by names each time it is needed:
// the binding of a form class, of an SVG or schematic file (by full file name), or the
// object-type templates; and the entry's name there.
struct TzovDesignEntryPlace {
    enum Kind { None, Form, Svg, Orsan, Types };
    Kind kind = None;
    QString key;
    QString name;
    bool operator==(const TzovDesignEntryPlace &aOther) const = default;
};

// The entries of one object (its rules' entry and its OPC name's entry, once when they are
// the same), each as the text the binding file holds for it; empty text for no entry.
struct TzovDesignSnapshot {
    QString objName; // the object's unique tree name
    QList<QPair<TzovDesignEntryPlace, QString>> entries;
    bool operator==(const TzovDesignSnapshot &aOther) const = default;
};

class TzovOpcDesignState {
public:
    TzovOpcDesignState() = default;
    TzovOpcDesignState(const TzovOpcDesignState &) = delete;
    TzovOpcDesignState &operator=(const TzovOpcDesignState &) = delete;
    virtual ~TzovOpcDesignState() = default;

    const TzovOpcDesignLookup &lookup() const { return m_lookup; }
    // The window being designed; null when none.
    QWidget *RulesForm() const { return m_lookup.RulesForm(); }
    TzovOpcApplication *OpcApplication() const { return m_lookup.OpcApplication(); }
    TzovOpcVclWidget *OpcVclWidget() const { return m_lookup.OpcVclWidget(); }

    // The callback every change of the editor calls; cleared by an empty one.
    void setOnSetEventModified(TzovOpcSetEventModifiedNotify aNotify) { m_onSetEventModified = std::move(aNotify); }
    TzovOpcSelectVclCompNotify onSelectVclComp() const { return m_onSelectVclComp; }
    IzovOpcUserFuncProvider *userFuncProvider() const { return m_userFuncProvider; }
    // Adds to the sorted filter of form classes.
    void addFilterForms(const QStringList &aFilterForms);
    QStringList filterForms() const { return m_filterForms; }
    QStringList *filterFormsList() { return &m_filterForms; }
    bool CheckSave() const { return m_checkSave; }

    // The objects of the designed window and which of them is selected.
    TzovOpcListObjsFormDataSource *componentsDataSource() const { return m_components; }
    QItemSelectionModel *componentsSelection() const { return m_selection; }
    // The object selected in the tree; null when none.
    QObject *SelectedObj() const;
    // The selected object's entry: for rules (aGetIsTypeName) a schematic object's type
    // template. Null without a form-class binding or without a selection.
    TzovOpcObj *GetSelectedOpcObj(bool aGetIsTypeName) const;
    // The unique tree name of an object; empty for null.
    QString uniqueName(const QObject *aObj) const;
    // The node the tree lists under a unique name (compared without case); null when none.
    const TzovOpcObjForm *nodeOfName(const QString &aName) const;
    // aObj while it lives, else the object the tree lists under aName now (null when none):
    // the tree may be rebuilt during a modal run.
    QObject *objectAgain(const QPointer<QObject> &aObj, const QString &aName) const;

    // Drops an entry that holds nothing.
    void CheckDeleteOpcObj(TzovOpcObj *aOpcObj, QObject *aObj);
    // Reports a change of the host's binding model to the host. A rule change inside a
    // schematic object's type template marks the template list modified too, so it is saved.
    // The change becomes a step of the undo stack: the selected object's entries as they
    // were at the last step (or when it was selected) and as they are now.
    void Modified();
    void reportModified(bool aRuleChange);

    // The editor's steps. Undo and redo put the entries of the step's object back as they
    // were, and report that to the host as every change.
    QUndoStack *undoStack() const { return m_undo; }
    // The name of the step the next reported change makes ("добавление привязки"); the
    // default names a change of a rule.
    void nameNextStep(const QString &aText) { m_nextStepText = aText; }
    // The selected object's entries are now what the next step starts from.
    void takeBaseline();
    TzovDesignSnapshot snapshot(const QObject *aObj) const;
    // The text of one entry as the binding file holds it; empty for null.
    static QString entryText(const TzovOpcObj *aEntry);
    TzovDesignEntryPlace placeOf(const QObject *aObj, bool aGetIsTypeName) const;
    // The list of the place; with aCreate a missing file binding is made.
    TzovOpcListObjs *listOf(const TzovDesignEntryPlace &aPlace, bool aCreate) const;
    // Puts the entries back as the snapshot has them.
    void restore(const TzovDesignSnapshot &aSnapshot);

protected:
    // The tree model and the selection, owned by aOwner; the tree's selection callbacks of
    // SVG and schematic panels go to the two handlers.
    void initState(QObject *aOwner, std::function<void(TzovOrsanPanel *, const QString &)> aOrsanSelect,
                   std::function<void(TzovSvgPanel *, const QString &, bool &)> aSvgSelect);
    void setOnSelectVclComp(TzovOpcSelectVclCompNotify aNotify) { m_onSelectVclComp = std::move(aNotify); }
    void setUserFuncProvider(IzovOpcUserFuncProvider *aProvider) { m_userFuncProvider = aProvider; }
    // What the window does around a step's undo or redo: let go of the rules shown before,
    // show the step's object (by its unique name) after.
    void setStepHooks(std::function<void()> aBefore, std::function<void(const QString &)> aAfter)
    {
        m_beforeStep = std::move(aBefore);
        m_afterStep = std::move(aAfter);
    }

    TzovOpcDesignLookup m_lookup;
    bool m_checkSave = false;

private:
    friend class TzovDesignStep;
    void updateNames();
    void recordStep();
    void applyStep(const TzovDesignSnapshot &aSnapshot);

    TzovOpcSetEventModifiedNotify m_onSetEventModified;
    TzovOpcSelectVclCompNotify m_onSelectVclComp;
    IzovOpcUserFuncProvider *m_userFuncProvider = nullptr;
    QStringList m_filterForms;
    TzovOpcListObjsFormDataSource *m_components = nullptr;
    QItemSelectionModel *m_selection = nullptr;
    QHash<QString, const TzovOpcObjForm *> m_names; // keys lower-cased
    QUndoStack *m_undo = nullptr;
    TzovDesignSnapshot m_baseline;
    QString m_nextStepText;
    bool m_applying = false;
    // True until the event loop runs again after a step: the changes one action reports
    // together (a dialog's OK) are one step.
    bool m_stepOpen = false;
    QObject *m_owner = nullptr;
    std::function<void()> m_beforeStep;
    std::function<void(const QString &)> m_afterStep;
};
