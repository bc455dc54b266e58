#pragma once
// Observer lists: a subscriber registers a method, gets an id, and unsubscribes with that
// id. One template serves every panel list and the core's lists; they differ only in the
// method type an entry holds.

#include "components/basic/zovListTemplate.h"

#include <limits>
#include <memory>
#include <utility>

template <typename Fn> class TzovNotifyT {
public:
    TzovNotifyT(Fn aEvent, int aId) : fEvent(std::move(aEvent)), fId(aId) {}

    Fn fEvent; // an empty function means "method unset": the entry is skipped by runs
    int fId;
    quint64 fAddedAt = 0; // list generation when added; tells runs which entries are new
};

// Keeps its entries in ascending id order (sorted lists through the sorted Add, the others
// by inserting at the id's place), which the halving search by id relies on.
template <typename Fn> class TzovListNotifyT : public TzovListTemplate<TzovNotifyT<Fn>> {
    using Base = TzovListTemplate<TzovNotifyT<Fn>>;

public:
    using Entry = TzovNotifyT<Fn>;

    explicit TzovListNotifyT(bool aSorted = true) : Base(true, &CompareId, aSorted) {}
    ~TzovListNotifyT() override = default;

    // Three-way on the ids (a difference could overflow); a null slot orders first.
    static int CompareId(Entry *aItem1, Entry *aItem2)
    {
        if (!aItem1 || !aItem2)
            return int(aItem1 != nullptr) - int(aItem2 != nullptr);
        return aItem1->fId < aItem2->fId ? -1 : (aItem1->fId > aItem2->fId ? 1 : 0);
    }

    // Subscribes under the next id of this list; ids start at 1 and are never handed out
    // twice, also not one that an explicit Add(aEvent, aId) has taken.
    int Add(Fn aEvent)
    {
        int index = 0;
        do {
            if (fCurId == std::numeric_limits<int>::max())
                Base::Error(QStringLiteral("No free subscription id"));
            ++fCurId;
        } while (findId(fCurId, index));
        insertEntry(index, std::move(aEvent), fCurId);
        return fCurId;
    }

    // Subscribes under a given id unless that id is taken; the id counter is not moved.
    void Add(Fn aEvent, int aId)
    {
        int index = 0;
        if (!findId(aId, index))
            insertEntry(index, std::move(aEvent), aId);
    }

    // Unsubscribes; an unknown id is ignored.
    void Remove(int aId)
    {
        int index = 0;
        if (findId(aId, index))
            this->Delete(index);
    }

    bool Contains(int aId) const
    {
        int index = 0;
        return findId(aId, index);
    }

    int CurId() const { return fCurId; }

    // Calls every entry that was subscribed when the run started and is still subscribed
    // when its turn comes, once each, in id order; entries with an unset method are
    // skipped. Observers may unsubscribe themselves or others, subscribe anew, or destroy
    // the list while the run is under way. Arguments are passed on as given, so a
    // reference such as a shared goNextNode flag reaches every observer and the caller.
    template <typename... Args> void RunNotify(Args &&...args)
    {
        const std::weak_ptr<int> alive = m_life;
        const quint64 startedAt = m_generation;
        int index = 0;
        while (index < this->Count()) {
            Entry *entry = this->Get(index);
            if (!entry || entry->fAddedAt > startedAt || !entry->fEvent) {
                ++index;
                continue;
            }
            const int id = entry->fId;
            // A copy: the entry, with whatever its method holds, may go during the call.
            Fn event = entry->fEvent;
            event(args...);
            if (alive.expired())
                return;
            // Go on behind the id just called, wherever the entries have moved meanwhile.
            if (findId(id, index))
                ++index;
        }
    }

protected:
    int fCurId = 0;

private:
    bool findId(int aId, int &index) const
    {
        Entry probe(Fn{}, aId);
        return this->Find(&probe, index, &CompareId);
    }

    void insertEntry(int index, Fn aEvent, int aId)
    {
        auto entry = std::make_unique<Entry>(std::move(aEvent), aId);
        entry->fAddedAt = ++m_generation;
        this->Insert(index, entry.get(), false);
        entry.release();
    }

    quint64 m_generation = 0;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

// The panel units' three entry and list classes; each panel names its own method types:
// e.g. TzovListNotify2<std::function<void(Panel *, const QString &, bool &goNextNode)>>.
template <typename Fn> using TzovNotify1 = TzovNotifyT<Fn>;
template <typename Fn> using TzovNotify2 = TzovNotifyT<Fn>;
template <typename Fn> using TzovNotify3 = TzovNotifyT<Fn>;
template <typename Fn> using TzovListNotify1 = TzovListNotifyT<Fn>;
template <typename Fn> using TzovListNotify2 = TzovListNotifyT<Fn>;
template <typename Fn> using TzovListNotify3 = TzovListNotifyT<Fn>;
