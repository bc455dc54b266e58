#pragma once
// The bindings of a project as the application object holds them: the form-class, SVG-file
// and schematic-file bindings, the object-type templates and the folders they are found in.
// The application object builds on it and plugs in the process's SVG panels.

#include "opccore/model/zovOpcTypesObjs.h"
#include "opccore/model/zovOpcWidgets.h"
#include "opcmodel_export.h"

#include <QString>

#include <functional>
#include <memory>

class OPCMODEL_EXPORT TzovOpcBindings : public TzovOpcWidgetHost {
public:
    TzovOpcBindings();
    ~TzovOpcBindings() override;
    TzovOpcBindings(const TzovOpcBindings &) = delete;
    TzovOpcBindings &operator=(const TzovOpcBindings &) = delete;

    QString ProjectPath() const override { return m_projectPath; }
    void setProjectPath(const QString &aPath) { m_projectPath = aPath; }
    QString ProjectXMLPath() const override { return m_projectXMLPath; }
    void setProjectXMLPath(const QString &aPath) { m_projectXMLPath = aPath; }

    TzovOpcListVclWidgets *ListVclWidgets() const { return m_listVclWidgets.get(); }
    TzovOpcListSvgWidgets *ListSvgWidgets() const override { return m_listSvgWidgets.get(); }
    TzovOpcListOrsanWidgets *ListOrsanWidgets() const override { return m_listOrsanWidgets.get(); }
    TzovOpcListTypesObjs *ListTypesObjs() const override { return m_listTypesObjs.get(); }

    // The binding of an SVG or schematic file; made, not yet loaded, and inserted at its place
    // when there is none.
    TzovOpcSvgWidget *svgWidgetFor(const QString &aFullFileName);
    TzovOpcOrsanWidget *orsanWidgetFor(const QString &aFullFileName);

    // Where the process's SVG panels are asked which of them shows a file.
    using SvgPanelFinder = std::function<const TzovSvgPanelDocument *(const QString &aFullFileName)>;
    void setSvgPanelFinder(SvgPanelFinder aFinder) { m_svgPanelFinder = std::move(aFinder); }
    const TzovSvgPanelDocument *SvgPanelShowing(const QString &aFullFileName) const override;

    // Starts parsing the binding files of these SVG files on worker threads, so that the
    // bindings find them parsed when they load (a window being opened); see
    // TzovOpcBindingPrefetch. What is not taken is dropped by dropPrefetchedBindings.
    void prefetchSvgBindings(const QStringList &aSvgFullFileNames);
    void dropPrefetchedBindings() { m_prefetch.clear(); }
    std::unique_ptr<TzovOpcParsedBinding> takeParsedBinding(const QString &aFileName) override
    {
        return m_prefetch.take(aFileName);
    }

private:
    QString m_projectPath;
    QString m_projectXMLPath;
    // Declared first, freed last: the bindings below save into it.
    std::unique_ptr<TzovOpcListTypesObjs> m_listTypesObjs;
    std::unique_ptr<TzovOpcListSvgWidgets> m_listSvgWidgets;
    std::unique_ptr<TzovOpcListOrsanWidgets> m_listOrsanWidgets;
    std::unique_ptr<TzovOpcListVclWidgets> m_listVclWidgets;
    SvgPanelFinder m_svgPanelFinder;
    // Last, so it is freed first: its workers may still be reading when the bindings go.
    TzovOpcBindingPrefetch m_prefetch;
};
