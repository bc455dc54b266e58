#pragma once
// The binding editor window that ShowDesign opens. This is the editor's frame: it designs one
// window of the host (the lookups of its binding entries and the component tree of that
// window) and answers the calls the exports make. The rule list, the rule editors and the
// simplified-mode switch are added to it by the editor's own sources; until then the window
// shows the component tree alone.

#include "designer/zovOpcDesignLookup.h"
#include "opccore/model/zovOpcTypes.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QTreeView;
class TzovOpcListObjsFormDataSource;

class TfrmOpcDesign : public QWidget {
    Q_OBJECT

public:
    explicit TfrmOpcDesign(QWidget *aParent = nullptr);
    ~TfrmOpcDesign() override;

    // The window being designed; null when none.
    QWidget *RulesForm() const { return m_lookup.RulesForm(); }
    TzovOpcApplication *OpcApplication() const { return m_lookup.OpcApplication(); }
    void setOpcApplication(TzovOpcApplication *aOpcApplication);
    // The callback every change of the editor calls; cleared by an empty one.
    void setOnSetEventModified(TzovOpcSetEventModifiedNotify aNotify) { m_onSetEventModified = std::move(aNotify); }
    // Designs aForm (null: nothing).
    void SetRulesForm(QWidget *aForm, const QString &aFileForm, TzovOpcSelectVclCompNotify aOnSelectVclComp,
                      const QString &aSelObjName, IzovOpcUserFuncProvider *aIUserFuncProvider);
    // Adds to the sorted filter of form classes.
    void addFilterForms(const QStringList &aFilterForms);
    QStringList filterForms() const { return m_filterForms; }
    bool CheckSave() const { return m_checkSave; }
    void setCheckSave(bool aValue) { m_checkSave = aValue; }
    bool SimplifiedMode() const { return m_simplified; }
    // The simplified-mode switch changed (null sender: the first showing).
    void SimplifiedModeChanged(QObject *aSender);

    // Rebuilds the component tree from the designed window.
    void RefreshDesignComponents();
    // Selects the node of the tree name; the first node when it is not found.
    void SelectObjNode(const QString &aName);
    QString GetVclCompName(const QObject *aComp) const { return m_lookup.GetVclCompName(aComp); }
    const TzovOpcDesignLookup &lookup() const { return m_lookup; }
    TzovOpcListObjsFormDataSource *componentsDataSource() const { return m_components; }
    QTreeView *componentsTree() const { return m_tree; }
    // The host's idle processing (action updates).
    void ApplicationOnIdle(bool &aDone);
    // Reports a change of the host's binding model to the host.
    void Modified();

private:
    void onDesignedWindowDestroyed();

    TzovOpcDesignLookup m_lookup;
    TzovOpcSetEventModifiedNotify m_onSetEventModified;
    TzovOpcSelectVclCompNotify m_onSelectVclComp;
    IzovOpcUserFuncProvider *m_userFuncProvider = nullptr;
    QStringList m_filterForms;
    bool m_checkSave = false;
    bool m_simplified = false;
    QMetaObject::Connection m_destroyedConnection;
    TzovOpcListObjsFormDataSource *m_components = nullptr;
    QTreeView *m_tree = nullptr;
};

namespace designer {
// Makes the binding editor window (without owner). The one place that decides which editor
// ShowDesign opens.
TfrmOpcDesign *createOpcDesignForm();
} // namespace designer
