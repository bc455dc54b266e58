/*
 * Keeps a list of item pointers in one array of FCapacity slots, of which the first FCount are in
 * use and the rest stay null. Each change that puts a non-null item into a slot or takes one out
 * goes through Notify; on an owning list, Notify frees the item with the Deleter on lnDeleted.
 * When Sorted, Add uses the binary search of Find to pick its slot, and Insert and Move refuse to
 * work. Assign combines two lists with the set operations of TListAssignOp. Each error throws
 * classlib::Exception with one of the zovListMessages texts.
 */
#pragma once
// The typed pointer list every list of the panels and of the OPC core is made of: a
// contiguous array of item pointers with optional ownership, an optional sort order given
// by a compare function, and a Notify hook for subclasses. A bound item of a large project
// holds several of these lists, so the list itself is kept small: the array as one block,
// the compare as a plain function pointer.

#include "platform/classlib/Exception.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

// lnExtracted is sent only by Extract, which clears the slot first so that no lnDeleted goes out
// for that item.
enum TListNotification { lnAdded = 0, lnExtracted = 1, lnDeleted = 2 };

// laAnd keeps only the items that are also in the source, laOr appends the source items that are
// missing, laXor keeps the items found in exactly one of the two lists, laSrcUnique drops the
// items that are in the source, and laDestUnique replaces the list with the source items it
// lacked.
enum TListAssignOp { laCopy = 0, laAnd = 1, laOr = 2, laXor = 3, laSrcUnique = 4, laDestUnique = 5 };

// Texts of the list errors; "%d" is replaced by the value of the error.
namespace zovListMessages {
inline constexpr const char *SListIndexError = "List index out of bounds (%d)";
inline constexpr const char *SListCapacityError = "List capacity out of bounds (%d)";
inline constexpr const char *SListCountError = "List count out of bounds (%d)";
inline constexpr const char *SSortedListError = "Operation not allowed on sorted list";
inline constexpr const char *SFindFailedError = "Find failed, e.c. CompareItems = NULL";
} // namespace zovListMessages

// Negative when aItem1 orders before aItem2, 0 when equal, positive when after. Null
// slots are passed as they are. Every compare of the system is a plain function (a
// lambda without captures converts to one).
template <typename T> using TzovListSortCompare = int (*)(T *aItem1, T *aItem2);

template <typename T, typename Deleter> class TzovListEnumeratorTemplate;

// Deleter for lists whose items are released elsewhere (the list "frees" without effect).
template <typename T> struct TzovNoRelease {
    // With this deleter, Notify's D()(Item) does nothing, so DestroyItems set to true frees
    // nothing either.
    void operator()(T *) const noexcept {}
};

// Subclasses that replace Notify or Clear must call Clear(false, false) in their own
// destructor: the base destructor only reaches the base versions of the two.
template <typename T, typename Deleter = std::default_delete<T>> class TzovListTemplate {
public:
    using Item = T *;
    using Enumerator = TzovListEnumeratorTemplate<T, Deleter>;
    // SetCapacity and SetCount throw for any value above this.
    static constexpr int MaxListSize = 134217727;

    // Starts with no storage; the first Add allocates through Grow. When aSorted is set without
    // any compare, the first Add throws from Find.
    explicit TzovListTemplate(bool aDestroyItems = false, TzovListSortCompare<T> aSortCompare = nullptr,
                              bool aSorted = false)
        : fSortCompare(aSortCompare), fDestroyItems(aDestroyItems), fSorted(aSorted)
    {
    }
    // SetCount(0) deletes from the last slot to the first, so an owning list frees each remaining
    // item here.
    virtual ~TzovListTemplate() { Clear(false, false); }

    TzovListTemplate(const TzovListTemplate &) = delete;
    TzovListTemplate &operator=(const TzovListTemplate &) = delete;

    // Properties.
    int Count() const { return FCount; }
    void SetCount(int NewCount);
    int Capacity() const { return FCapacity; }
    void SetCapacity(int NewCapacity);
    // Null while the list has no storage, even if it once had some.
    T *const *List() const { return FCapacity ? FList.get() : nullptr; }
    bool Sorted() const { return fSorted; }
    void setSorted(bool Value);
    bool DestroyItems() const { return fDestroyItems; }
    void setDestroyItems(bool Value) { fDestroyItems = Value; }
    TzovListSortCompare<T> SortCompare() const { return fSortCompare; }
    void setSortCompare(TzovListSortCompare<T> Value) { fSortCompare = Value; }

    T *Get(int Index) const;
    // Does not check sort order, so on a sorted list it can break the order that Find relies on.
    void Put(int Index, T *Item);
    T *operator[](int Index) const { return Get(Index); }
    T *First() const { return Get(0); }
    T *Last() const { return Get(FCount - 1); }

    int Add(T *Item);
    void Insert(int Index, T *Item, bool aCheckIsSorted = true);
    int IndexOf(const T *Item) const;
    void Delete(int Index);
    void Delete(T *Item);
    int Remove(T *Item);
    T *Extract(T *Item);
    void Exchange(int Index1, int Index2);
    void Move(int CurIndex, int NewIndex);
    TzovListTemplate &Expand();
    void Pack();
    void Sort(TzovListSortCompare<T> aSortCompare = nullptr);
    bool Find(T *Item, int &Index, TzovListSortCompare<T> aSortCompare = nullptr) const;
    virtual void Clear(bool aCheckNextParam = false, bool aDestroyItems = false);
    void Assign(const TzovListTemplate *ListA, TListAssignOp AOperator = laCopy,
                const TzovListTemplate *ListB = nullptr);
    // The enumerator starts before slot 0: call MoveNext before Current.
    std::unique_ptr<Enumerator> GetEnumerator() const { return std::make_unique<Enumerator>(this); }

    // Range-for over slots 0 to Count - 1.
    T *const *begin() const { return FList.get(); }
    T *const *end() const { return FList.get() + FCount; }

    // For example, SListIndexError with 5 gives "List index out of bounds (5)".
    [[noreturn]] static void Error(const QString &Msg, int Data)
    {
        QString text = Msg;
        text.replace(QLatin1String("%d"), QString::number(Data));
        throw classlib::Exception(text);
    }
    [[noreturn]] static void Error(const QString &Msg) { throw classlib::Exception(Msg); }

protected:
    // Virtual, so a subclass can change the growth steps used by Add, Insert and Expand.
    virtual void Grow();
    // An owning list frees an item exactly here, on lnDeleted.
    virtual void Notify(T *Item, TListNotification Action);

private:
    TzovListSortCompare<T> compareFor(TzovListSortCompare<T> aSortCompare) const;
    void checkIndex(int Index) const
    {
        if (Index < 0 || Index >= FCount)
            Error(QLatin1String(zovListMessages::SListIndexError), Index);
    }
    void quickSort(int L, int R, TzovListSortCompare<T> compare);

    // Slots from FCount to FCapacity - 1 are kept null by SetCapacity, Delete and Pack; SetCount
    // relies on this when it grows.
    std::unique_ptr<T *[]> FList; // FCapacity slots
    int FCount = 0;
    int FCapacity = 0;
    TzovListSortCompare<T> fSortCompare;
    bool fDestroyItems;
    bool fSorted;
    // Items that a copy-assignment puts straight back, so they must survive its clear.
    const std::unordered_set<const T *> *m_keepAlive = nullptr;
};

template <typename T, typename Deleter = std::default_delete<T>> class TzovListEnumeratorTemplate {
public:
    explicit TzovListEnumeratorTemplate(const TzovListTemplate<T, Deleter> *AList) : FList(AList) {}
    // Reads Count on every call, so items deleted during the walk shorten it.
    bool MoveNext()
    {
        if (FIndex < FList->Count() - 1) {
            ++FIndex;
            return true;
        }
        return false;
    }
    // Throws when called before the first MoveNext, since FIndex is then -1.
    T *Current() const { return FList->Get(FIndex); }

private:
    int FIndex = -1;
    const TzovListTemplate<T, Deleter> *FList;
};

// ---------------------------------------------------------------------------------------

template <typename T, typename D> T *TzovListTemplate<T, D>::Get(int Index) const
{
    checkIndex(Index);
    return FList[Index];
}

template <typename T, typename D> void TzovListTemplate<T, D>::Put(int Index, T *Item)
{
    checkIndex(Index);
    T *old = FList[Index];
    // Putting an item back into its own slot must not send lnDeleted, or an owning list would free
    // an item it still holds.
    if (old == Item)
        return;
    FList[Index] = Item;
    if (old)
        Notify(old, lnDeleted);
    if (Item)
        Notify(Item, lnAdded);
}

template <typename T, typename D> int TzovListTemplate<T, D>::Add(T *Item)
{
    // For example, adding 4 to [1,3,5]: middle 1 compares 3 < 4 so low = 2; middle 2 compares 5 >
    // 4 so high = 1; the item goes in at 2, giving [1,3,4,5].
    if (fSorted) {
        int index = 0;
        Find(Item, index);
        // false skips the sorted-list check, which would otherwise throw here.
        Insert(index, Item, false);
        return index;
    }
    const int result = FCount;
    if (FCount == FCapacity)
        Grow();
    FList[FCount] = Item;
    ++FCount;
    if (Item)
        Notify(Item, lnAdded);
    return result;
}

template <typename T, typename D> void TzovListTemplate<T, D>::Insert(int Index, T *Item, bool aCheckIsSorted)
{
    if (aCheckIsSorted && fSorted)
        Error(QLatin1String(zovListMessages::SSortedListError));
    if (Index < 0 || Index > FCount)
        Error(QLatin1String(zovListMessages::SListIndexError), Index);
    if (FCount == FCapacity)
        Grow();
    // Shifts the slots from Index to FCount - 1 one place right; Grow has just made room for this.
    // Index equal to FCount appends.
    std::move_backward(FList.get() + Index, FList.get() + FCount, FList.get() + FCount + 1);
    FList[Index] = Item;
    ++FCount;
    if (Item)
        Notify(Item, lnAdded);
}

// Compares by pointer identity and ignores the sort order; returns the first matching slot.
template <typename T, typename D> int TzovListTemplate<T, D>::IndexOf(const T *Item) const
{
    for (int i = 0; i < FCount; ++i) {
        if (FList[i] == Item)
            return i;
    }
    return -1;
}

template <typename T, typename D> void TzovListTemplate<T, D>::Delete(int Index)
{
    checkIndex(Index);
    T *item = FList[Index];
    // Closes the gap first and nulls the freed tail slot, so when the observer is notified the
    // item is no longer listed, which Notify's assertion checks.
    std::move(FList.get() + Index + 1, FList.get() + FCount, FList.get() + Index);
    --FCount;
    FList[FCount] = nullptr;
    if (item)
        Notify(item, lnDeleted);
}

// Removes one occurrence at most; an item that is not listed is ignored. On a sorted list this
// needs a compare.
template <typename T, typename D> void TzovListTemplate<T, D>::Delete(T *Item)
{
    int index = -1;
    if (fSorted) {
        if (!Find(Item, index))
            return;
    } else {
        index = IndexOf(Item);
        if (index < 0)
            return;
    }
    Delete(index);
}

// Returns the index the item had, or -1, and removes one occurrence only.
template <typename T, typename D> int TzovListTemplate<T, D>::Remove(T *Item)
{
    const int index = IndexOf(Item);
    if (index >= 0)
        Delete(index);
    return index;
}

template <typename T, typename D> T *TzovListTemplate<T, D>::Extract(T *Item)
{
    const int index = IndexOf(Item);
    if (index < 0)
        return nullptr;
    // Nulling the slot first means Delete sends no lnDeleted, so an owning list hands the item to
    // the caller instead of freeing it.
    FList[index] = nullptr;
    Delete(index);
    if (Item)
        Notify(Item, lnExtracted);
    return Item;
}

// Ignores Sorted and sends no notification.
template <typename T, typename D> void TzovListTemplate<T, D>::Exchange(int Index1, int Index2)
{
    checkIndex(Index1);
    checkIndex(Index2);
    std::swap(FList[Index1], FList[Index2]);
}

// For example, Move(0,2) on [a,b,c]: delete gives [b,c], inserting null gives [b,c,null], and
// writing the item gives [b,c,a].
template <typename T, typename D> void TzovListTemplate<T, D>::Move(int CurIndex, int NewIndex)
{
    if (CurIndex == NewIndex)
        return;
    checkIndex(NewIndex);
    checkIndex(CurIndex);
    if (fSorted)
        Error(QLatin1String(zovListMessages::SSortedListError));
    T *item = FList[CurIndex];
    // Moving null through Delete and Insert keeps the item from seeing lnDeleted or lnAdded.
    FList[CurIndex] = nullptr;
    Delete(CurIndex);
    Insert(NewIndex, nullptr, true);
    FList[NewIndex] = item;
}

// Guarantees room for at least one more slot.
template <typename T, typename D> TzovListTemplate<T, D> &TzovListTemplate<T, D>::Expand()
{
    if (FCount == FCapacity)
        Grow();
    return *this;
}

// Drops null slots and keeps the order of the rest; sends no notification and keeps the capacity.
template <typename T, typename D> void TzovListTemplate<T, D>::Pack()
{
    if (FCount == 0)
        return;
    auto last = std::remove(FList.get(), FList.get() + FCount, nullptr);
    const int kept = int(last - FList.get());
    std::fill(last, FList.get() + FCount, nullptr);
    FCount = kept;
}

// Never goes below FCount, so no live slot is lost. The new array is zero-filled, and only the
// live slots are copied into it.
template <typename T, typename D> void TzovListTemplate<T, D>::SetCapacity(int NewCapacity)
{
    if (NewCapacity < FCount || NewCapacity > MaxListSize)
        Error(QLatin1String(zovListMessages::SListCapacityError), NewCapacity);
    if (NewCapacity == FCapacity)
        return;
    if (NewCapacity == 0) {
        FList.reset();
        FCapacity = 0;
        return;
    }
    std::unique_ptr<T *[]> fresh(new T *[size_t(NewCapacity)]());
    if (FCount > 0)
        std::copy_n(FList.get(), FCount, fresh.get());
    FList.swap(fresh);
    FCapacity = NewCapacity;
}

// Growing adds null slots without any notification. Shrinking deletes from the end, so each
// dropped item gets lnDeleted.
template <typename T, typename D> void TzovListTemplate<T, D>::SetCount(int NewCount)
{
    if (NewCount < 0 || NewCount > MaxListSize)
        Error(QLatin1String(zovListMessages::SListCountError), NewCount);
    if (NewCount > FCapacity)
        SetCapacity(NewCount);
    if (NewCount > FCount) {
        std::fill(FList.get() + FCount, FList.get() + NewCount, nullptr);
        FCount = NewCount;
        return;
    }
    for (int i = FCount - 1; i >= NewCount; --i)
        Delete(i);
}

// The argument wins over the list's own compare; when neither is set, this throws
// SFindFailedError.
template <typename T, typename D>
TzovListSortCompare<T> TzovListTemplate<T, D>::compareFor(TzovListSortCompare<T> aSortCompare) const
{
    if (aSortCompare)
        return aSortCompare;
    if (fSortCompare)
        return fSortCompare;
    Error(QLatin1String(zovListMessages::SFindFailedError));
}

// Returns the insertion point when the item is not found (0 on an empty list). On a match it
// returns the index of an equal item, which is not always the first of several equal ones.
template <typename T, typename D>
bool TzovListTemplate<T, D>::Find(T *Item, int &Index, TzovListSortCompare<T> aSortCompare) const
{
    const TzovListSortCompare<T> compare = compareFor(aSortCompare);
    int low = 0;
    int high = FCount - 1;
    bool found = false;
    while (low <= high) {
        const int middle = (low + high) >> 1;
        const int c = compare(FList[middle], Item);
        if (c < 0) {
            low = middle + 1;
        } else {
            high = middle - 1;
            // Setting low to middle ends the loop at once, because high is now below it.
            if (c == 0) {
                found = true;
                low = middle;
            }
        }
    }
    Index = low;
    return found;
}

template <typename T, typename D> void TzovListTemplate<T, D>::Sort(TzovListSortCompare<T> aSortCompare)
{
    const TzovListSortCompare<T> compare = compareFor(aSortCompare);
    if (FCount > 0)
        quickSort(0, FCount - 1, compare);
}

// Hoare partition around the middle element. It recurses on the left part and loops on the right
// part.
template <typename T, typename D> void TzovListTemplate<T, D>::quickSort(int L, int R, TzovListSortCompare<T> compare)
{
    int I;
    do {
        I = L;
        int J = R;
        T *pivot = FList[(L + R) >> 1];
        do {
            // The bounds only matter for a compare that is not a consistent order.
            while (I < R && compare(FList[I], pivot) < 0)
                ++I;
            while (J > L && compare(FList[J], pivot) > 0)
                --J;
            if (I <= J) {
                std::swap(FList[I], FList[J]);
                ++I;
                --J;
            }
        } while (I <= J);
        if (L < J)
            quickSort(L, J, compare);
        L = I;
    } while (I < R);
}

template <typename T, typename D> void TzovListTemplate<T, D>::setSorted(bool Value)
{
    if (Value == fSorted)
        return;
    if (Value) {
        // A list is made unsorted mostly to append to its sorted run: only what follows the
        // run is sorted, then merged in, so a pass of appends costs its own size and one
        // walk of the list instead of a sort of the whole.
        const TzovListSortCompare<T> compare = compareFor(nullptr);
        // run is the length of the leading non-decreasing prefix. For example, [1,4,7,2,3] gives
        // run 3; then [2,3] is sorted and merged in, giving [1,2,3,4,7]. Turning Sorted off never
        // reorders.
        int run = 1;
        while (run < FCount && compare(FList[run - 1], FList[run]) <= 0)
            ++run;
        if (FCount > 1 && run < FCount) {
            quickSort(run, FCount - 1, compare);
            std::inplace_merge(FList.get(), FList.get() + run, FList.get() + FCount,
                               [compare](T *a, T *b) { return compare(a, b) < 0; });
        }
    }
    fSorted = Value;
}

template <typename T, typename D> void TzovListTemplate<T, D>::Clear(bool aCheckNextParam, bool aDestroyItems)
{
    // Puts fDestroyItems back even when a notification throws, so Clear(true, false) can empty an
    // owning list without freeing its items and leave it owning.
    struct Restore {
        bool &flag;
        bool saved;
        ~Restore() { flag = saved; }
    } restore{fDestroyItems, fDestroyItems};
    if (aCheckNextParam)
        fDestroyItems = aDestroyItems;
    SetCount(0);
    SetCapacity(0);
}

template <typename T, typename D>
void TzovListTemplate<T, D>::Assign(const TzovListTemplate *ListA, TListAssignOp AOperator,
                                    const TzovListTemplate *ListB)
{
    // A null ListA acts as an empty list.
    const TzovListTemplate none;
    if (!ListA)
        ListA = &none;
    const TzovListTemplate *source = ListA;
    // With ListB, this list first becomes a copy of ListA, and the operator then applies with
    // ListB as the source; for example, laAnd gives the items in both A and B.
    if (ListB) {
        Assign(ListA, laCopy);
        source = ListB;
    }

    switch (AOperator) {
    case laCopy: {
        // Taken first: the source may be this list, or share items with it.
        const std::vector<T *> items(source->begin(), source->end());
        const int capacity = source->Capacity();
        const std::unordered_set<const T *> keep(items.begin(), items.end());
        // Without this, Clear on an owning list would free the items that Add puts straight back.
        // Reset clears the pointer on every exit, including an exception.
        m_keepAlive = &keep;
        struct Reset {
            const std::unordered_set<const T *> *&slot;
            ~Reset() { slot = nullptr; }
        } reset{m_keepAlive};
        Clear(false, false);
        SetCapacity(capacity);
        // On a sorted list, Add places the items in sort order rather than in source order.
        for (T *item : items)
            Add(item);
        break;
    }
    case laAnd:
        // Walks backwards so that a deletion does not shift slots that have not been visited yet.
        for (int i = FCount - 1; i >= 0; --i) {
            if (source->IndexOf(FList[i]) == -1)
                Delete(i);
        }
        break;
    case laOr:
        for (int i = 0; i < source->Count(); ++i) {
            T *item = source->Get(i);
            // Also checks the items added earlier in this loop, so a source duplicate is added
            // only once.
            if (IndexOf(item) == -1)
                Add(item);
        }
        break;
    case laXor: {
        // temp does not own its items, so its destruction frees nothing. It collects the missing
        // source items before the deletions below. For example, [a,b] with source [b,c] gives temp
        // [c], then [a], then [a,c].
        TzovListTemplate temp;
        temp.SetCapacity(source->Count());
        for (int i = 0; i < source->Count(); ++i) {
            T *item = source->Get(i);
            if (IndexOf(item) == -1)
                temp.Add(item);
        }
        for (int i = FCount - 1; i >= 0; --i) {
            if (source->IndexOf(FList[i]) >= 0)
                Delete(i);
        }
        if (FCapacity < FCount + temp.Count())
            SetCapacity(FCount + temp.Count());
        for (T *item : temp)
            Add(item);
        break;
    }
    case laSrcUnique:
        for (int i = FCount - 1; i >= 0; --i) {
            if (source->IndexOf(FList[i]) >= 0)
                Delete(i);
        }
        break;
    case laDestUnique: {
        TzovListTemplate temp;
        // Walks the source backwards, so an unsorted result lists the items in reverse source
        // order.
        for (int i = source->Count() - 1; i >= 0; --i) {
            T *item = source->Get(i);
            if (IndexOf(item) == -1)
                temp.Add(item);
        }
        Assign(&temp, laCopy);
        break;
    }
    }
}

template <typename T, typename D> void TzovListTemplate<T, D>::Grow()
{
    // Grows by 4 up to a capacity of 8, by 16 up to 64, and by a quarter above that: 0, 4, 8, 12,
    // 28, 44, 60, 76, 95.
    int delta = 4;
    if (FCapacity > 64)
        delta = FCapacity / 4;
    else if (FCapacity > 8)
        delta = 16;
    SetCapacity(FCapacity + delta);
}

template <typename T, typename D> void TzovListTemplate<T, D>::Notify(T *Item, TListNotification Action)
{
    if (Action != lnDeleted || !fDestroyItems)
        return;
    // Skips the items that a copy-assignment is about to put back.
    if (m_keepAlive && m_keepAlive->count(Item))
        return;
    // Dropping an item that another slot still holds would free it twice.
    Q_ASSERT_X(IndexOf(Item) < 0, "TzovListTemplate", "an owning list frees an item that it still holds");
    D()(Item);
}
