#include "platform/svgengine/IdTable.h"

#include <QHashFunctions>
#include <cstring>

namespace svgengine {

namespace {

quint32 hashOf(QStringView id)
{
    const size_t h = qHash(id, 0);
    return quint32(h ^ (h >> 32));
}

} // namespace

void IdTable::clear()
{
    m_slots.clear();
    m_long.clear();
    m_count = 0;
}

bool IdTable::matches(const Slot &s, QStringView id, quint32 hash) const
{
    if (s.hash != hash || s.length != quint32(id.size()))
        return false;
    const char16_t *text = id.size() <= inlineChars ? s.text : m_long.data() + s.at;
    return std::memcmp(text, id.utf16(), size_t(id.size()) * sizeof(char16_t)) == 0;
}

pugi::xml_node IdTable::find(QStringView id) const
{
    if (m_slots.empty() || id.isEmpty())
        return {};
    const quint32 hash = hashOf(id);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &s = m_slots[i];
        if (!s.node)
            return {};
        if (matches(s, id, hash))
            return s.node;
    }
}

void IdTable::insert(QStringView id, pugi::xml_node n)
{
    if (id.isEmpty() || !n)
        return;
    // Kept at most half full, so that a missing id ends its probe soon.
    if ((m_count + 1) * 2 > m_slots.size())
        grow();
    const quint32 hash = hashOf(id);
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    for (; m_slots[i].node; i = (i + 1) & mask)
        if (matches(m_slots[i], id, hash))
            return;
    Slot &s = m_slots[i];
    s.node = n;
    s.hash = hash;
    s.length = quint32(id.size());
    if (id.size() <= inlineChars) {
        std::memcpy(s.text, id.utf16(), size_t(id.size()) * sizeof(char16_t));
    } else {
        s.at = quint32(m_long.size());
        m_long.insert(m_long.end(), id.utf16(), id.utf16() + id.size());
    }
    ++m_count;
}

void IdTable::grow()
{
    std::vector<Slot> old(std::max<size_t>(16, m_slots.size() * 2));
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const Slot &s : old) {
        if (!s.node)
            continue;
        size_t i = s.hash & mask;
        while (m_slots[i].node)
            i = (i + 1) & mask;
        m_slots[i] = s;
    }
}

} // namespace svgengine
