#pragma once
// Live objects: one per bound thing of an open window, a component (TzovOpcRunVclObj), an
// SVG element (TzovOpcRunSvgObj) or a schematic object (TzovOpcRunOrsanObj). A live object
// carries the thing's OPC name, its live rules and the item tags they subscribed, and offers
// the rules one set of operations: read and set a property by name, the full relative OPC
// name, start and stop, the form or frame that holds it.

#include "components/basic/zovCommon.h"
#include "kelmond_export.h"
#include "opccore/client/zovOpcItemTag.h"
#include "opccore/live/zovOpcRunRules.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <vector>

class QWidget;
class TzovOpcListSetAlwaysProps;
class TzovOpcApplication;
class TzovOpcObj;
class TzovOpcRunOrsanWidget;
class TzovOpcRunSvgWidget;
class TzovOpcRunVclWidget;
class TzovOrsanPanel;
class TzovSvgPanel;

class KELMOND_EXPORT TzovOpcRunObj {
public:
    explicit TzovOpcRunObj(TzovOpcObj *aOpcObj);
    // Frees the live rules (their animation events go without final calls), then the item
    // tags.
    virtual ~TzovOpcRunObj();
    TzovOpcRunObj(const TzovOpcRunObj &) = delete;
    TzovOpcRunObj &operator=(const TzovOpcRunObj &) = delete;

    // The application object this live object belongs to, as its live widget was given it.
    TzovOpcApplication *Application() const { return fApplication; }
    TzovOpcListItemTag *ListItemTag() { return &fListItemTag; }
    TzovOpcListRunRules *ListRunRules() { return &fListRunRules; }
    bool IsHasRunRules() const { return fListRunRules.Count() > 0; }
    qintptr Tag() const { return m_tag; }
    void setTag(qintptr aTag) { m_tag = aTag; }
    const QString &OpcName() const { return fOpcName; }
    bool VisibleNoConnected() const { return fVisibleNoConnected; }
    void setVisibleNoConnected(bool aValue) { fVisibleNoConnected = aValue; }
    bool VisibleAsParent() const { return fVisibleAsParent; }
    void setVisibleAsParent(bool aValue) { fVisibleAsParent = aValue; }
    bool VisibleChange() const { return m_visibleChange; }
    void setVisibleChange(bool aValue) { m_visibleChange = aValue; }

    // Setting the OPC name restarts the object and what depends on it, unless unchanged.
    virtual void setOpcName(const QString &aOpcName) { SetOpcNameWithCheckEqual(aOpcName, true); }
    // The full name under which the rules subscribe; aStrings receives the arguments of the
    // nearest argument list.
    virtual QString getRelativeOpcName(QStringList *aStrings = nullptr) const;
    virtual void SetPropValue(const QString &aPropName, const QString &aPropValue, bool aApplyForSubElemets,
                              bool aFromChangeConnect);
    virtual QString GetPropValue(const QString &aPropName, bool &aOk) const = 0;
    virtual TzovOpcRunObj *GetIsVisibleAsParent() const = 0;
    virtual void AddRules(TzovOpcObj *aOpcObj, bool aToBegin);
    virtual void Start();
    virtual void Stop();
    virtual QObject *GetParentFormOrFrame() const = 0;
    virtual void SetOpcNameWithCheckEqual(const QString &aOpcName, bool aCheckEqual) = 0;
    virtual QObject *GetCurVclComponent() const = 0;

    void AssignOpcObj(TzovOpcObj *aOpcObj);
    // Offers a panel event to every rule; aAccepted becomes true when one takes it.
    void DoEvent(TzovTypeEvent aTypeEvent, bool &aAccepted);
    void SetItemChangeProperties(TzovOpcRunSetRule *aRunSetRule);
    void SetStateBlink(TzovOpcRunSetRule *aSetRunRule, bool aIsInBlink);
    void SetStateAnimate(TzovOpcRunSetRule *) {}
    void SetVisibleAfterChangeConnect(bool aConnected);
    // The item tag of that full name ("[alias]item") and requested type: the alias, the item
    // id and the type must all match.
    TzovOpcItemTag *GetItemTagOverFullOpcName(const QString &aFullOpcName, quint16 aRequestedType) const;
    // Frees every item tag of the object.
    void FreeItemTags();
    // Sets the name without restarting: for an object that has not started yet.
    void initOpcName(const QString &aName) { fOpcName = aName; }

protected:
    // The names of the enclosing objects, nearest first.
    virtual QStringList enclosingOpcNames() const = 0;
    // True once the thing itself is gone: nothing is read from or written to it any more.
    bool m_gone = false;
    TzovOpcApplication *fApplication = nullptr;

private:
    TzovOpcListItemTag fListItemTag;
    qintptr m_tag = 0;
    QString fOpcName;
    bool fVisibleNoConnected = false;
    bool fVisibleAsParent = true;
    TzovOpcListRunRules fListRunRules;
    bool m_visibleChange = false;

    friend class TzovOpcRunVclObj;
    friend class TzovOpcRunSvgObj;
    friend class TzovOpcRunOrsanObj;
    void storeOpcName(const QString &aName) { fOpcName = aName; }
};

class TzovOpcRunVclObj : public TzovOpcRunObj {
public:
    TzovOpcRunVclObj(TzovOpcObj *aOpcObj, QObject *aComp, TzovOpcRunVclWidget *aRunVclWidget);
    ~TzovOpcRunVclObj() override;

    QObject *Comp() const { return fComp.data(); }
    // The component's identity, kept also once it is destroyed.
    QObject *compKey() const { return m_compKey; }
    TzovOpcRunVclWidget *OpcRunVclWidget() const { return fRunVclWidget; }

    void SetPropValue(const QString &aPropName, const QString &aPropValue, bool aApplyForSubElemets,
                      bool aFromChangeConnect) override;
    QString GetPropValue(const QString &aPropName, bool &aOk) const override;
    TzovOpcRunObj *GetIsVisibleAsParent() const override;
    void Start() override;
    void Stop() override;
    QObject *GetParentFormOrFrame() const override;
    void SetOpcNameWithCheckEqual(const QString &aOpcName, bool aCheckEqual) override;
    QObject *GetCurVclComponent() const override { return Comp(); }

    // Offers a control event to every rule; repeatEvent comes back true when a refused write
    // showed a message.
    void DoEventToComponent(TzovTypeEvent aTypeEvent, bool &repeatEvent);
    // The component is being destroyed: from now on it is neither read nor written.
    void componentGone();
    // The free notification the live form binding asked for.
    QMetaObject::Connection &watch() { return m_watch; }

    // The live widget of a panel, when none is given: the one aApplication keeps for it.
    static void StartForSvgPanel(TzovOpcApplication *aApplication, TzovSvgPanel *aSvgPanel,
                                 TzovOpcRunSvgWidget *aRunSvgWidget);
    static void StopForSvgPanel(TzovOpcApplication *aApplication, TzovSvgPanel *aSvgPanel,
                                TzovOpcRunSvgWidget *aRunSvgWidget);
    static void StartForOrsanPanel(TzovOpcApplication *aApplication, TzovOrsanPanel *aOrsanPanel,
                                   TzovOpcRunOrsanWidget *aRunOrsanWidget);
    static void StopForOrsanPanel(TzovOpcApplication *aApplication, TzovOrsanPanel *aOrsanPanel,
                                  TzovOpcRunOrsanWidget *aRunOrsanWidget);

protected:
    QStringList enclosingOpcNames() const override;

private:
    QPointer<QObject> fComp;
    QObject *m_compKey;
    TzovOpcRunVclWidget *fRunVclWidget;
    QMetaObject::Connection m_watch;
};

class KELMOND_EXPORT TzovOpcRunSvgObj : public TzovOpcRunObj {
public:
    TzovOpcRunSvgObj(TzovOpcRunSvgWidget *aRunSvgWidget, TzovOpcObj *aOpcObj, const QString &aId);
    ~TzovOpcRunSvgObj() override;

    const QString &Id() const { return fId; }
    TzovOpcRunSvgWidget *RunSvgWidget() const { return fRunSvgWidget; }
    TzovSvgPanel *SvgPanel() const;

    void SetPropValue(const QString &aPropName, const QString &aPropValue, bool aApplyForSubElemets,
                      bool aFromChangeConnect) override;
    QString GetPropValue(const QString &aPropName, bool &aOk) const override;
    TzovOpcRunObj *GetIsVisibleAsParent() const override;
    // Also the always-set properties and the emit-press buttons of the binding object.
    void AddRules(TzovOpcObj *aOpcObj, bool aToBegin) override;
    void Start() override;
    void Stop() override;
    QObject *GetParentFormOrFrame() const override;
    void SetOpcNameWithCheckEqual(const QString &aOpcName, bool aCheckEqual) override;
    QObject *GetCurVclComponent() const override;

    void SetAlwaysProps();
    void panelGone() { m_gone = true; }

protected:
    QStringList enclosingOpcNames() const override;

private:
    // Straight to the panel; a write the panel refuses (no picture, no such element, a value
    // the element cannot take) is logged once per element and property, or once per panel
    // without a picture, until the picture is loaded again.
    void writeSvgProperty(TzovSvgPanel *aPanel, const QString &aPropName, const QVariant &aValue,
                          bool aApplyForSubElements) const;

    QString fId;
    TzovOpcRunSvgWidget *fRunSvgWidget;
    // Made when a binding object brings always-set properties: most elements have none.
    std::unique_ptr<TzovOpcListSetAlwaysProps> fListSetAlwaysProps;
};

class TzovOpcRunOrsanObj : public TzovOpcRunObj {
public:
    TzovOpcRunOrsanObj(TzovOpcRunOrsanWidget *aRunOrsanWidget, TzovOpcObj *aOpcObj, const QString &aId);

    const QString &Id() const { return fId; }
    TzovOpcRunOrsanWidget *RunOrsanWidget() const { return fRunOrsanWidget; }
    TzovOrsanPanel *OrsanPanel() const;

    // "visible" in any case becomes the parameter "видимость" with "виден" / "не_виден".
    void SetPropValue(const QString &aPropName, const QString &aPropValue, bool aApplyForSubElemets,
                      bool aFromChangeConnect) override;
    QString GetPropValue(const QString &aPropName, bool &aOk) const override;
    TzovOpcRunObj *GetIsVisibleAsParent() const override;
    QObject *GetParentFormOrFrame() const override;
    void SetOpcNameWithCheckEqual(const QString &aOpcName, bool aCheckEqual) override;
    QObject *GetCurVclComponent() const override;
    void panelGone() { m_gone = true; }

protected:
    QStringList enclosingOpcNames() const override;

private:
    QString fId;
    TzovOpcRunOrsanWidget *fRunOrsanWidget;
};

// An owning list kept in key order; lookups halve, new entries go in at the found index.
template <typename T, typename Key> class TzovOpcSortedRunList {
public:
    using KeyOf = Key (*)(const T *);
    explicit TzovOpcSortedRunList(KeyOf aKeyOf) : m_keyOf(aKeyOf) {}

    int Count() const { return int(m_items.size()); }
    T *Get(int aIndex) const { return m_items[size_t(aIndex)].get(); }
    // The item of that key or nullptr; aIndex where it is or would go.
    T *Find(const Key &aKey, int *aIndex = nullptr) const
    {
        const auto it =
            std::lower_bound(m_items.begin(), m_items.end(), aKey,
                             [this](const std::unique_ptr<T> &item, const Key &k) { return m_keyOf(item.get()) < k; });
        if (aIndex)
            *aIndex = int(it - m_items.begin());
        return it != m_items.end() && !(aKey < m_keyOf(it->get())) ? it->get() : nullptr;
    }
    void Insert(int aIndex, T *aItem) { m_items.insert(m_items.begin() + aIndex, std::unique_ptr<T>(aItem)); }
    void Append(T *aItem) { m_items.emplace_back(aItem); }
    void Sort()
    {
        std::stable_sort(m_items.begin(), m_items.end(),
                         [this](const std::unique_ptr<T> &a, const std::unique_ptr<T> &b) {
                             return m_keyOf(a.get()) < m_keyOf(b.get());
                         });
    }
    // Takes the item out without freeing it.
    std::unique_ptr<T> Extract(T *aItem)
    {
        for (auto it = m_items.begin(); it != m_items.end(); ++it)
            if (it->get() == aItem) {
                std::unique_ptr<T> taken = std::move(*it);
                m_items.erase(it);
                return taken;
            }
        return nullptr;
    }
    bool Contains(const T *aItem) const
    {
        for (const auto &item : m_items)
            if (item.get() == aItem)
                return true;
        return false;
    }
    // Frees the items from the last to the first; an item freed meanwhile is not freed twice.
    void Clear()
    {
        while (!m_items.empty()) {
            std::unique_ptr<T> last = std::move(m_items.back());
            m_items.pop_back();
        }
    }
    QList<T *> snapshot() const
    {
        QList<T *> list;
        list.reserve(qsizetype(m_items.size()));
        for (const auto &item : m_items)
            list.append(item.get());
        return list;
    }

private:
    std::vector<std::unique_ptr<T>> m_items;
    KeyOf m_keyOf;
};

inline quintptr zovOpcRunVclObjKey(const TzovOpcRunVclObj *aObj)
{
    return quintptr(aObj->compKey());
}
inline QString zovOpcRunSvgObjKey(const TzovOpcRunSvgObj *aObj)
{
    return aObj->Id();
}
inline QString zovOpcRunOrsanObjKey(const TzovOpcRunOrsanObj *aObj)
{
    return aObj->Id();
}

// Live objects of a form by component identity.
class TzovOpcListRunVclObjs : public TzovOpcSortedRunList<TzovOpcRunVclObj, quintptr> {
public:
    TzovOpcListRunVclObjs() : TzovOpcSortedRunList(&zovOpcRunVclObjKey) {}
    TzovOpcRunVclObj *GetRunVclObjOverComponent(const QObject *aComp, int *aIndex = nullptr) const
    {
        return Find(quintptr(aComp), aIndex);
    }
};

// Live SVG objects by id (ordinal, case-sensitive).
class TzovOpcListRunSvgObjs : public TzovOpcSortedRunList<TzovOpcRunSvgObj, QString> {
public:
    TzovOpcListRunSvgObjs() : TzovOpcSortedRunList(&zovOpcRunSvgObjKey) {}
    TzovOpcRunSvgObj *GetRunSvgObjOverId(const QString &aId, int *aIndex = nullptr) const { return Find(aId, aIndex); }
};

// Live schematic objects by binding id.
class TzovOpcListRunOrsanObjs : public TzovOpcSortedRunList<TzovOpcRunOrsanObj, QString> {
public:
    TzovOpcListRunOrsanObjs() : TzovOpcSortedRunList(&zovOpcRunOrsanObjKey) {}
    TzovOpcRunOrsanObj *GetRunOrsanObjOverId(const QString &aId, int *aIndex = nullptr) const
    {
        return Find(aId, aIndex);
    }
};
