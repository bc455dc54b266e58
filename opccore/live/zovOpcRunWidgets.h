#pragma once
// Live widgets: the live binding of one open form (TzovOpcRunVclWidget) and of each SVG or
// schematic panel on it (TzovOpcRunSvgWidget, TzovOpcRunOrsanWidget). A live widget finds
// the components, elements and objects its binding names, makes their live objects with
// their live rules, starts and stops them, rebuilds itself when a panel loads another file
// and routes mouse events to the live objects.
//
// The application object keeps the live form bindings per form-class binding and the live
// panel widgets per file binding (TzovOpcApplication::runVclWidgets / runSvgWidgets /
// runOrsanWidgets); the binding model itself knows nothing of them.

#include "components/basic/zovCommon.h"
#include "components/schematic/zovOrsan.h"
#include "components/svgpanel/zovSvg.h"
#include "kelmond_export.h"
#include "opccore/live/zovOpcRunObjs.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

class TzovOpcApplication;
class TzovOpcObj;
class TzovOpcOrsanWidget;
class TzovOpcSvgWidget;
class TzovOpcVclWidget;
struct TzovSvgNode;

class KELMOND_EXPORT TzovOpcRunVclWidget {
public:
    // aApplication keeps this live binding; its panels' widgets, objects and rules ask it.
    TzovOpcRunVclWidget(TzovOpcApplication *aApplication, QWidget *aWidget, TzovOpcVclWidget *aOpcVclWidget);
    // Stops (freeing the live objects).
    ~TzovOpcRunVclWidget();
    TzovOpcRunVclWidget(const TzovOpcRunVclWidget &) = delete;
    TzovOpcRunVclWidget &operator=(const TzovOpcRunVclWidget &) = delete;

    TzovOpcApplication *Application() const { return fApplication; }
    QWidget *Widget() const { return fWidget.data(); }
    QObject *widgetKey() const { return m_widgetKey; }
    TzovOpcVclWidget *OpcVclWidget() const { return fOpcVclWidget; }
    TzovOpcListRunVclObjs *ListRunVclObjs() { return &fListRunVclObjs; }
    bool IsStarted() const { return fIsStarted; }

    void Start();
    void Stop();
    void Restart();
    // The live object of aComp (when aForComp), then those of its child controls, recursively,
    // children from the last to the first.
    void Start(QObject *aComp, bool aForComp);
    void Stop(QObject *aComp, bool aForComp);
    // Binds the objects of a form or frame binding to the components under aWidget.
    void AddRunVclObjs(TzovOpcVclWidget *aOpcVclWidget, QWidget *aWidget);
    TzovOpcRunSvgWidget *CheckAddSvgWidget(TzovSvgPanel *aSvgPanel);
    TzovOpcRunOrsanWidget *CheckAddOrsanWidget(TzovOrsanPanel *aOrsanPanel);
    // The relative OPC name of one of this form's panels (its live object's), or empty.
    QString panelOpcName(const QObject *aPanel) const;
    void DoEventToComponent(TzovTypeEvent aTypeEvent, QObject *aControl, bool &repeatEvent);

    // The live object of the component, made (without binding object, inserted, watched)
    // when there is none.
    TzovOpcRunVclObj *findOrCreateObj(QObject *aComp, TzovOpcObj *aOpcObj, bool *aCreated = nullptr);
    // What the free notification of a watched component runs.
    void componentDestroyed(QObject *aComp);
    // The form is being destroyed: none of its components is touched any more.
    void formGone();

private:
    void walkControls(QWidget *aParent);
    void watch(TzovOpcRunVclObj *aObj);
    void releasePanel(TzovOpcRunVclObj *aObj);

    TzovOpcApplication *fApplication;
    QPointer<QWidget> fWidget;
    QObject *m_widgetKey;
    TzovOpcVclWidget *fOpcVclWidget;
    TzovOpcListRunVclObjs fListRunVclObjs;
    bool fIsStarted = false;
};

class KELMOND_EXPORT TzovOpcRunSvgWidget {
public:
    TzovOpcRunSvgWidget(TzovOpcSvgWidget *aOpcSvgWidget, TzovSvgPanel *aSvgPanel, TzovOpcRunVclWidget *aRunVclWidget);
    // Frees the live objects and leaves the panel's change observers.
    ~TzovOpcRunSvgWidget();
    TzovOpcRunSvgWidget(const TzovOpcRunSvgWidget &) = delete;
    TzovOpcRunSvgWidget &operator=(const TzovOpcRunSvgWidget &) = delete;

    TzovSvgPanel *SvgPanel() const { return fSvgPanel.data(); }
    TzovSvgPanel *panelKey() const { return m_panelKey; }
    TzovOpcSvgWidget *OpcSvgWidget() const { return fOpcSvgWidget; }
    TzovOpcListRunSvgObjs *ListRunSvgObjs() { return &fListRunSvgObjs; }
    TzovOpcRunVclWidget *RunVclWidget() const { return fRunVclWidget; }
    TzovOpcApplication *Application() const { return fRunVclWidget ? fRunVclWidget->Application() : nullptr; }

    void AddRunSvgObjs();
    void CheckInheritedRulesSvgNode(const TzovSvgNode *aSvgNode);
    // The live object of the id, made (with aOpcObj, OPC name emptied) when there is none.
    TzovOpcRunSvgObj *findOrCreateObj(const QString &aId, TzovOpcObj *aOpcObj, bool aClearOpcName);
    void OnEventToSvgObj(const QString &aIdObjs, TzovTypeEvent aTypeEvent);
    // The panel is being destroyed: its objects are told and the widget leaves its binding.
    void panelGone();
    // True the first time a write of this key is refused. The widget is made again with each
    // load of the picture, so what a new picture refuses is told afresh.
    bool firstRefusal(const QString &aKey)
    {
        if (m_toldRefusals.contains(aKey))
            return false;
        m_toldRefusals.insert(aKey);
        return true;
    }

private:
    void collectPatternBindings(const TzovSvgNode *aNode, QList<TzovOpcSvgWidget *> &aBindings,
                                QSet<const TzovSvgNode *> &aVisited) const;
    void addUseChainRules(const TzovSvgNode *aNode, TzovOpcSvgWidget *aBinding, bool aByExtLink);
    TzovOpcSvgWidget *patternBinding(const QString &aLinkExtFile);

    QPointer<TzovSvgPanel> fSvgPanel;
    TzovSvgPanel *m_panelKey;
    TzovOpcSvgWidget *fOpcSvgWidget;
    int fIdNotifyChange = 0;
    TzovOpcListRunSvgObjs fListRunSvgObjs;
    TzovOpcRunVclWidget *fRunVclWidget;
    QSet<QString> m_toldRefusals;
};

class TzovOpcRunOrsanWidget {
public:
    TzovOpcRunOrsanWidget(TzovOpcOrsanWidget *aOpcOrsanWidget, TzovOrsanPanel *aOrsanPanel,
                          TzovOpcRunVclWidget *aRunVclWidget);
    ~TzovOpcRunOrsanWidget();
    TzovOpcRunOrsanWidget(const TzovOpcRunOrsanWidget &) = delete;
    TzovOpcRunOrsanWidget &operator=(const TzovOpcRunOrsanWidget &) = delete;

    TzovOrsanPanel *OrsanPanel() const { return fOrsanPanel.data(); }
    TzovOrsanPanel *panelKey() const { return m_panelKey; }
    TzovOpcOrsanWidget *OpcOrsanWidget() const { return fOpcOrsanWidget; }
    TzovOpcListRunOrsanObjs *ListRunOrsanObjs() { return &fListRunOrsanObjs; }
    TzovOpcRunVclWidget *RunVclWidget() const { return fRunVclWidget; }
    TzovOpcApplication *Application() const { return fRunVclWidget ? fRunVclWidget->Application() : nullptr; }

    void AddRunOrsanObjs();
    void OnEventToOrsanObj(const QString &aIdObjs, TzovTypeEvent aTypeEvent);
    // The panel is being destroyed: the objects go and the panel is forgotten.
    void panelGone();

private:
    void addTyped(const QString &aParamName);

    QPointer<TzovOrsanPanel> fOrsanPanel;
    TzovOrsanPanel *m_panelKey;
    TzovOpcOrsanWidget *fOpcOrsanWidget;
    int fIdNotifyChange = 0;
    TzovOpcListRunOrsanObjs fListRunOrsanObjs;
    TzovOpcRunVclWidget *fRunVclWidget;
};

inline quintptr zovOpcRunVclWidgetKey(const TzovOpcRunVclWidget *aWidget)
{
    return quintptr(aWidget->widgetKey());
}
inline quintptr zovOpcRunSvgWidgetKey(const TzovOpcRunSvgWidget *aWidget)
{
    return quintptr(aWidget->panelKey());
}
inline quintptr zovOpcRunOrsanWidgetKey(const TzovOpcRunOrsanWidget *aWidget)
{
    return quintptr(aWidget->panelKey());
}

// The live bindings of the open forms of one class, by form identity.
class TzovOpcListRunVclWidgets : public TzovOpcSortedRunList<TzovOpcRunVclWidget, quintptr> {
public:
    TzovOpcListRunVclWidgets() : TzovOpcSortedRunList(&zovOpcRunVclWidgetKey) {}
    TzovOpcRunVclWidget *GetOpcRunVclWidgetOverWidget(const QObject *aWidget, int *aIndex = nullptr) const
    {
        return Find(quintptr(aWidget), aIndex);
    }
};

// The live widgets of the panels that show one file, by panel identity.
class TzovOpcListRunSvgWidgets : public TzovOpcSortedRunList<TzovOpcRunSvgWidget, quintptr> {
public:
    TzovOpcListRunSvgWidgets() : TzovOpcSortedRunList(&zovOpcRunSvgWidgetKey) {}
    TzovOpcRunSvgWidget *GetRunSvgWidgetOverSvgPanel(const TzovSvgPanel *aSvgPanel, int *aIndex = nullptr) const
    {
        return Find(quintptr(aSvgPanel), aIndex);
    }
};

class TzovOpcListRunOrsanWidgets : public TzovOpcSortedRunList<TzovOpcRunOrsanWidget, quintptr> {
public:
    TzovOpcListRunOrsanWidgets() : TzovOpcSortedRunList(&zovOpcRunOrsanWidgetKey) {}
    TzovOpcRunOrsanWidget *GetRunOrsanWidgetOverOrsanPanel(const TzovOrsanPanel *aPanel, int *aIndex = nullptr) const
    {
        return Find(quintptr(aPanel), aIndex);
    }
};
