#pragma once
// A table of at most a given number of entries that makes room for a new one by letting go
// of one old one. Emptied whole when full, it made one frame pay for freeing every entry and
// the frames after it for drawing again all that had been shared; here each insertion pays
// for one entry at most.
//
// The entries sit in a ring of slots. A hand goes round the ring when room is needed: an
// entry used since the hand last passed is given another round (its mark cleared), the
// first one not used is let go and its slot takes the new entry. Looks shown again and
// again stay; a run of looks never seen again goes in the order it came.

#include <QHash>
#include <algorithm>
#include <vector>

namespace svgengine {

template <typename Key, typename Value> class ClockTable {
public:
    explicit ClockTable(qsizetype limit) : m_limit(std::max<qsizetype>(1, limit)) {}

    // Lets go of everything; the storage for limit entries is taken again with the next one.
    void clear()
    {
        m_table.clear();
        m_keys.clear();
        m_used.clear();
        m_hand = 0;
    }
    // Empties the table: a smaller limit would have to let go of many entries at once. At
    // least one entry is kept.
    void setLimit(qsizetype limit)
    {
        clear();
        m_limit = std::max<qsizetype>(1, limit);
    }
    qsizetype limit() const { return m_limit; }
    qsizetype size() const { return m_table.size(); }

    // A look-up that marks nothing: several threads may look up at once while none inserts.
    struct Found {
        const Value *value = nullptr;
        int slot = -1;
        explicit operator bool() const { return value != nullptr; }
    };
    Found find(const Key &key) const
    {
        const auto it = m_table.constFind(key);
        if (it == m_table.cend())
            return {};
        return {&it->value, it->slot};
    }
    // The entry found was used: it stays for another round of the hand. On the owner's thread.
    void markUsed(int slot)
    {
        if (slot >= 0 && size_t(slot) < m_used.size())
            m_used[size_t(slot)] = 1;
    }
    // find and markUsed at once, on the owner's thread.
    const Value *use(const Key &key)
    {
        const Found f = find(key);
        markUsed(f.slot);
        return f.value;
    }

    // The value under key, replacing one there; when the table is full one entry not used
    // lately is let go first. Returns the value as kept. Pointers from find may move.
    const Value &insert(const Key &key, Value value)
    {
        if (auto it = m_table.find(key); it != m_table.end()) {
            it->value = std::move(value);
            m_used[size_t(it->slot)] = 1;
            return it->value;
        }
        // Room for all from the first entry: a table doubling as it filled rehashed every
        // key in one frame.
        if (m_table.isEmpty())
            m_table.reserve(m_limit);
        size_t slot = m_keys.size();
        if (qsizetype(m_keys.size()) < m_limit) {
            m_keys.push_back(key);
            m_used.push_back(0);
        } else {
            // At most one round: the first pass clears every mark it meets.
            while (m_used[m_hand]) {
                m_used[m_hand] = 0;
                m_hand = (m_hand + 1) % m_keys.size();
            }
            slot = m_hand;
            m_table.remove(m_keys[slot]);
            m_keys[slot] = key;
            m_hand = (m_hand + 1) % m_keys.size();
        }
        return m_table.insert(key, Entry{std::move(value), int(slot)})->value;
    }

private:
    struct Entry {
        Value value;
        int slot = -1;
    };
    QHash<Key, Entry> m_table;
    std::vector<Key> m_keys;  // by slot
    std::vector<char> m_used; // by slot: used since the hand last passed
    size_t m_hand = 0;
    qsizetype m_limit;
};

} // namespace svgengine
