/*
 * Builds the four binding lists, hands out SVG and schematic bindings on demand, and forwards
 * prefetch work and panel lookups. The type-object list gets this object as its host, so its
 * bindings can reach the project paths and the other lists through it.
 */
#include "opccore/model/zovOpcBindings.h"

TzovOpcBindings::TzovOpcBindings()
    : m_listTypesObjs(std::make_unique<TzovOpcListTypesObjs>(this)),
      m_listSvgWidgets(std::make_unique<TzovOpcListSvgWidgets>(true)),
      m_listOrsanWidgets(std::make_unique<TzovOpcListOrsanWidgets>(true)),
      m_listVclWidgets(std::make_unique<TzovOpcListVclWidgets>())
{
}

TzovOpcBindings::~TzovOpcBindings() = default;

void TzovOpcBindings::prefetchSvgBindings(const QStringList &aSvgFullFileNames)
{
    QStringList files;
    files.reserve(aSvgFullFileNames.size());
    for (const QString &name : aSvgFullFileNames) {
        // A binding read already takes nothing.
        const TzovOpcSvgWidget *binding = m_listSvgWidgets->GetSvgWidgetOverSvgFullFileName(name);
        // Empty names and bindings already loaded are skipped; each remaining name is mapped to
        // its binding file name before the prefetch starts.
        if (!name.isEmpty() && !(binding && binding->isLoaded()))
            files.append(zovOpcExistingBindingFileNameOf(name));
    }
    m_prefetch.prefetch(files);
}

TzovOpcSvgWidget *TzovOpcBindings::svgWidgetFor(const QString &aFullFileName)
{
    int index = 0;
    // On a miss, the index filled in by the lookup is where the new, not yet loaded binding is
    // inserted.
    if (TzovOpcSvgWidget *widget = m_listSvgWidgets->GetSvgWidgetOverSvgFullFileName(aFullFileName, index))
        return widget;
    auto *widget = new TzovOpcSvgWidget(this, aFullFileName);
    m_listSvgWidgets->Insert(index, widget);
    return widget;
}

TzovOpcOrsanWidget *TzovOpcBindings::orsanWidgetFor(const QString &aFullFileName)
{
    int index = 0;
    if (TzovOpcOrsanWidget *widget = m_listOrsanWidgets->GetOrsanWidgetOverFullFileName(aFullFileName, index))
        return widget;
    auto *widget = new TzovOpcOrsanWidget(this, aFullFileName);
    m_listOrsanWidgets->Insert(index, widget);
    return widget;
}

const TzovSvgPanelDocument *TzovOpcBindings::SvgPanelShowing(const QString &aFullFileName) const
{
    // Without a finder set, no panel is reported as showing the file.
    return m_svgPanelFinder ? m_svgPanelFinder(aFullFileName) : nullptr;
}
