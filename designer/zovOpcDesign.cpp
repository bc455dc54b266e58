#include "designer/zovOpcDesign.h"

#include "designer/zovDesignGlobals.h"
#include "designer/zovOpcObjTree.h"

#include <QHeaderView>
#include <QTreeView>
#include <QVBoxLayout>

TfrmOpcDesign::TfrmOpcDesign(QWidget *aParent)
    : QWidget(aParent, Qt::Window)
{
    setObjectName(QStringLiteral("frmOpcDesign"));
    setWindowTitle(QStringLiteral("Редактор динамизации"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_components = new TzovOpcListObjsFormDataSource(nullptr, nullptr, this);
    m_components->setLookup(&m_lookup);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("tlComponents"));
    m_tree->setModel(m_components);
    m_tree->setColumnHidden(TzovOpcListObjsFormDataSource::ColNode, true);
    auto layout = new QVBoxLayout(this);
    layout->addWidget(m_tree);
    resize(600, 500);
}

TfrmOpcDesign::~TfrmOpcDesign()
{
    // The panels of the designed window must not keep selection observers into this editor.
    TzovOpcListObjsForm::RemoveSelectObservers();
    if (designer::opcDesignForm() == this)
        designer::setOpcDesignForm(nullptr);
}

void TfrmOpcDesign::setOpcApplication(TzovOpcApplication *aOpcApplication)
{
    m_lookup.setOpcApplication(aOpcApplication);
}

void TfrmOpcDesign::SetRulesForm(QWidget *aForm, const QString &aFileForm, TzovOpcSelectVclCompNotify aOnSelectVclComp,
                                 const QString &aSelObjName, IzovOpcUserFuncProvider *aIUserFuncProvider)
{
    Q_UNUSED(aFileForm);
    QObject::disconnect(m_destroyedConnection);
    m_lookup.setRulesForm(aForm);
    if (!aForm) {
        m_components->SetForm(nullptr, false, true);
        m_userFuncProvider = nullptr;
        return;
    }
    m_destroyedConnection =
        connect(aForm, &QObject::destroyed, this, &TfrmOpcDesign::onDesignedWindowDestroyed);
    m_onSelectVclComp = std::move(aOnSelectVclComp);
    m_userFuncProvider = aIUserFuncProvider;
    RefreshDesignComponents();
    SelectObjNode(aSelObjName);
}

void TfrmOpcDesign::onDesignedWindowDestroyed()
{
    SetRulesForm(nullptr, QString(), {}, QString(), nullptr);
}

void TfrmOpcDesign::addFilterForms(const QStringList &aFilterForms)
{
    for (const QString &name : aFilterForms)
        if (!m_filterForms.contains(name))
            m_filterForms.append(name);
    m_filterForms.sort();
}

void TfrmOpcDesign::SimplifiedModeChanged(QObject *aSender)
{
    Q_UNUSED(aSender);
}

void TfrmOpcDesign::RefreshDesignComponents()
{
    m_components->SetForm(m_lookup.RulesForm(), m_simplified, !m_simplified);
    m_tree->expandAll();
}

void TfrmOpcDesign::SelectObjNode(const QString &aName)
{
    TzovOpcListObjsForm *list = m_components->ListObjsForm();
    TzovOpcObjForm *found = nullptr;
    for (int i = 0; i < list->Count() && !found; ++i) {
        bool isSvg = false;
        bool isOrsan = false;
        if (m_lookup.GetObjName(list->Get(i)->GetObj(), true, isSvg, isOrsan, false) == aName)
            found = list->Get(i);
    }
    if (!found && list->Count() > 0)
        found = list->Get(0);
    if (found)
        m_tree->setCurrentIndex(m_components->indexOfNode(found));
}

void TfrmOpcDesign::ApplicationOnIdle(bool &aDone)
{
    Q_UNUSED(aDone);
}

void TfrmOpcDesign::Modified()
{
    if (m_onSetEventModified)
        m_onSetEventModified();
}

TfrmOpcDesign *designer::createOpcDesignForm()
{
    return new TfrmOpcDesign(applicationWindow());
}
