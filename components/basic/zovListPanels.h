#pragma once
// The list of live panels of one kind that the panel units keep in the services object:
// panels join it when made and leave it when destroyed, and its one observer (the OPC core)
// hears of each. The unit's init function makes the list as a child of the current services
// object and registers it there under the list's own type, so every services object (one per
// test) has its own list, gone with it at the latest. GUI thread only.

#include "components/basic/zovListTemplate.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/Services.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

template <typename T> using TzovListPanelsNotify = std::function<void(T *Ptr, TListNotification Action)>;

// Does not own its panels. A panel keeps a guarded pointer to the list it joined and leaves
// that one, whichever services object is current by then.
template <typename T> class TzovListPanels : public QObject, public TzovListTemplate<T, TzovNoRelease<T>> {
public:
    using Base = TzovListTemplate<T, TzovNoRelease<T>>;

    explicit TzovListPanels(TzovListSortCompare<T> aSortCompare = {}, bool aSorted = false)
        : Base(false, std::move(aSortCompare), aSorted)
    {
    }
    // Every panel still listed goes, last to first, and the observer hears of each
    // (lnDeleted). A panel the observer destroys meanwhile leaves by itself, so the observer
    // never hears of a freed one; a panel made meanwhile joins nothing.
    ~TzovListPanels() override
    {
        m_closing = true;
        while (this->Count() > 0)
            classlib::guarded([this] { this->Delete(this->Count() - 1); });
    }

    // The list's one observer; a later one replaces it, an empty one removes it.
    void SetNotify(TzovListPanelsNotify<T> aNotify) { fNotify = std::move(aNotify); }

    // Lists a new panel, then tells the observer; an observer's error is shown and the panel
    // stays listed, so it is never left behind half-made. False while the list is going.
    bool Join(T *aPanel)
    {
        if (m_closing)
            return false;
        classlib::guarded([&] { this->Add(aPanel); });
        return true;
    }
    // Every slot that holds the panel goes. The observer may free this list meanwhile
    // (the unit's end): nothing of it is touched after that.
    void Leave(T *aPanel)
    {
        const QPointer<QObject> self(this);
        classlib::guarded([&] {
            while (self && this->Remove(aPanel) >= 0) {
            }
        });
    }

protected:
    void Notify(T *Ptr, TListNotification Action) override
    {
        Base::Notify(Ptr, Action);
        if (fNotify) {
            // A copy: the observer may replace itself.
            const TzovListPanelsNotify<T> notify = fNotify;
            notify(Ptr, Action);
        }
    }

private:
    TzovListPanelsNotify<T> fNotify;
    bool m_closing = false;
};

// The list of type List registered with the current services object; nullptr when none.
template <typename List> List *currentPanelList()
{
    return classlib::services().get<List>();
}

// Makes the current services object's list of type List unless it has one already.
template <typename List> List *installPanelList()
{
    classlib::Services &services = classlib::services();
    if (List *list = services.get<List>())
        return list;
    auto *list = new List;
    list->setParent(&services);
    services.set<List>(list);
    return list;
}

// Frees the current services object's list of type List. It is taken out of the services
// first, so a panel the observer makes meanwhile joins none.
template <typename List> void removePanelList()
{
    classlib::Services &services = classlib::services();
    List *list = services.get<List>();
    services.set<List>(nullptr);
    delete list;
}
