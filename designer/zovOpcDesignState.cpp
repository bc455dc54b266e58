#include "designer/zovOpcDesignState.h"

#include "designer/zovOpcObjTree.h"

#include "opccore/live/zovOpcApplication.h"
#include "opccore/model/zovOpcObjs.h"
#include "opccore/model/zovOpcTypesObjs.h"
#include "opccore/model/zovOpcWidgets.h"
#include <QItemSelectionModel>

namespace {

bool isSvgObj(const QObject *aObj)
{
    return aObj && CheckParentClass(aObj, "TzovSvgObj");
}

bool isOrsanObj(const QObject *aObj)
{
    return aObj && CheckParentClass(aObj, "TzovOrsanObj");
}

} // namespace

void TzovOpcDesignState::initState(QObject *aOwner, std::function<void(TzovOrsanPanel *, const QString &)> aOrsanSelect,
                                   std::function<void(TzovSvgPanel *, const QString &, bool &)> aSvgSelect)
{
    m_components = new TzovOpcListObjsFormDataSource(std::move(aOrsanSelect), std::move(aSvgSelect), aOwner);
    m_components->setLookup(&m_lookup);
    m_components->OnAfterSetForm = [this] { updateNames(); };
    m_selection = new QItemSelectionModel(m_components, aOwner);
}

void TzovOpcDesignState::addFilterForms(const QStringList &aFilterForms)
{
    for (const QString &name : aFilterForms)
        if (!m_filterForms.contains(name))
            m_filterForms.append(name);
    m_filterForms.sort();
}

QObject *TzovOpcDesignState::SelectedObj() const
{
    return m_selection ? TzovOpcListObjsFormDataSource::GetObjFromNode(m_selection->currentIndex()) : nullptr;
}

TzovOpcObj *TzovOpcDesignState::GetSelectedOpcObj(bool aGetIsTypeName) const
{
    if (!OpcVclWidget())
        return nullptr;
    QObject *obj = SelectedObj();
    return obj ? m_lookup.GetOpcObjOverObj(obj, aGetIsTypeName, false) : nullptr;
}

QString TzovOpcDesignState::uniqueName(const QObject *aObj) const
{
    if (!aObj)
        return QString();
    bool isSvg = false;
    bool isOrsan = false;
    return m_lookup.GetObjName(aObj, true, isSvg, isOrsan, false);
}

const TzovOpcObjForm *TzovOpcDesignState::nodeOfName(const QString &aName) const
{
    return aName.isEmpty() ? nullptr : m_names.value(aName.toLower());
}

QObject *TzovOpcDesignState::objectAgain(const QPointer<QObject> &aObj, const QString &aName) const
{
    if (aObj)
        return aObj.data();
    const TzovOpcObjForm *node = nodeOfName(aName);
    return node ? node->GetObj() : nullptr;
}

void TzovOpcDesignState::updateNames()
{
    m_names.clear();
    TzovOpcListObjsForm *list = m_components->ListObjsForm();
    for (int i = 0; i < list->Count(); ++i) {
        const QString name = uniqueName(list->Get(i)->GetObj()).toLower();
        if (!m_names.contains(name))
            m_names.insert(name, list->Get(i));
    }
}

void TzovOpcDesignState::CheckDeleteOpcObj(TzovOpcObj *aOpcObj, QObject *aObj)
{
    TzovOpcApplication *app = OpcApplication();
    if (!aOpcObj || !aObj || !app || !OpcVclWidget())
        return;
    if (!aOpcObj->VisibleAsParent() || aOpcObj->ListRules()->Count() > 0 || !aOpcObj->OpcName().isEmpty() ||
        aOpcObj->ListSetAlwaysProps()->Count() > 0)
        return;
    TzovOpcListObjs *list = nullptr;
    if (isSvgObj(aObj)) {
        if (TzovOpcSvgWidget *binding = m_lookup.SvgWidgetOfPanel(static_cast<TzovSvgObj *>(aObj)->Panel()))
            list = binding->ListOpcObjs();
    } else if (isOrsanObj(aObj)) {
        if (app->ListTypesObjs()->IndexOf(aOpcObj) >= 0)
            list = app->ListTypesObjs();
        else {
            auto panel = static_cast<TzovOrsanObj *>(aObj)->OrsanPanel();
            if (TzovOpcOrsanWidget *binding =
                    panel ? app->ListOrsanWidgets()->GetOrsanWidgetOverFullFileName(panel->getFullFileName()) : nullptr)
                list = binding->ListOpcObjs();
        }
    } else {
        list = OpcVclWidget()->ListOpcObjs();
    }
    if (list && list->IndexOf(aOpcObj) >= 0)
        list->Delete(aOpcObj);
}

void TzovOpcDesignState::reportModified(bool aRuleChange)
{
    if (TzovOpcVclWidget *binding = OpcVclWidget()) {
        binding->Modified();
        // Rules of a schematic object live in its type template, saved with the templates.
        if (aRuleChange && isOrsanObj(SelectedObj()) && OpcApplication() && OpcApplication()->ListTypesObjs())
            OpcApplication()->ListTypesObjs()->markModified();
    }
    if (m_onSetEventModified)
        m_onSetEventModified();
}

void TzovOpcDesignState::Modified()
{
    reportModified(true);
}
