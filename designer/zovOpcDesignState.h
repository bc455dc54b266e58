#pragma once
// What the binding editor's panes share, held once: the designed window with its host's
// binding application object (the lookup), the objects of that window as the tree model, the
// current selection, the host's callbacks and the form filter, and the report of changes.
// The panes get a reference to it and keep no copy of any of it.

#include "designer/zovOpcDesignLookup.h"
#include "opccore/model/zovOpcTypes.h"

#include <QHash>
#include <QPointer>
#include <QStringList>

#include <functional>

class QItemSelectionModel;
class QObject;
class TzovOpcListObjsFormDataSource;
class TzovOpcObj;
class TzovOpcObjForm;
class TzovOrsanPanel;
class TzovSvgPanel;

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
    void Modified();
    void reportModified(bool aRuleChange);

protected:
    // The tree model and the selection, owned by aOwner; the tree's selection callbacks of
    // SVG and schematic panels go to the two handlers.
    void initState(QObject *aOwner, std::function<void(TzovOrsanPanel *, const QString &)> aOrsanSelect,
                   std::function<void(TzovSvgPanel *, const QString &, bool &)> aSvgSelect);
    void setOnSelectVclComp(TzovOpcSelectVclCompNotify aNotify) { m_onSelectVclComp = std::move(aNotify); }
    void setUserFuncProvider(IzovOpcUserFuncProvider *aProvider) { m_userFuncProvider = aProvider; }

    TzovOpcDesignLookup m_lookup;
    bool m_checkSave = false;

private:
    void updateNames();

    TzovOpcSetEventModifiedNotify m_onSetEventModified;
    TzovOpcSelectVclCompNotify m_onSelectVclComp;
    IzovOpcUserFuncProvider *m_userFuncProvider = nullptr;
    QStringList m_filterForms;
    TzovOpcListObjsFormDataSource *m_components = nullptr;
    QItemSelectionModel *m_selection = nullptr;
    QHash<QString, const TzovOpcObjForm *> m_names; // keys lower-cased
};
