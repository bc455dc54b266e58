/*
 * Builds and searches the open-addressed id table: insert decodes the element's id, grows the
 * table to keep it at most half full and probes linearly from the hash to a free slot; find probes
 * the same way until it meets the id or a free slot, and the stored hash and length spare most
 * probes from reading the tree's text.
 */
#include "platform/svgengine/IdTable.h"

#include <QHashFunctions>
#include <QString>
#include <QVarLengthArray>
#include <algorithm>
#include <cstring>

namespace svgengine {

namespace {

quint32 hashOf(QStringView id)
{
    const size_t h = qHash(id, 0);
    return quint32(h ^ (h >> 32));
}

// The UTF-8 text of the tree against a UTF-16 id: ASCII compared unit by unit, anything
// else through a decoded copy.
bool sameText(QStringView id, const char *text)
{
    for (qsizetype i = 0; i < id.size(); ++i) {
        const char16_t c = id[i].unicode();
        const unsigned char t = static_cast<unsigned char>(text[i]);
        // One character can take several UTF-8 bytes, so once either side leaves ASCII,
        // unit-by-unit comparison no longer lines up and the whole decoded text decides.
        if (c >= 0x80 || t >= 0x80)
            return id == QString::fromUtf8(text);
        if (c != t)
            return false;
    }
    return text[id.size()] == '\0';
}

} // namespace

void IdTable::clear()
{
    m_slots.clear();
    m_count = 0;
}

bool IdTable::matches(const Slot &s, QStringView id, quint32 hash)
{
    return s.hash == hash && s.length == quint32(id.size()) && sameText(id, s.node.attribute("id").value());
}

pugi::xml_node IdTable::find(QStringView id) const
{
    if (m_slots.empty() || id.isEmpty())
        return {};
    const quint32 hash = hashOf(id);
    const size_t mask = m_slots.size() - 1;
    // The loop ends because insert keeps at least half the slots free; the mask wraps because the
    // size is always a power of two.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &s = m_slots[i];
        if (!s.node)
            return {};
        if (matches(s, id, hash))
            return s.node;
    }
}

void IdTable::insert(pugi::xml_node n)
{
    const char *text = n.attribute("id").value();
    if (!n || !*text)
        return;
    // Decoded on the stack: ids are short, and most are ASCII.
    QVarLengthArray<char16_t, 64> units;
    for (const char *p = text; *p; ++p)
        units.append(char16_t(static_cast<unsigned char>(*p)));
    QString decoded;
    QStringView id(units.constData(), units.size());
    if (std::any_of(units.cbegin(), units.cend(), [](char16_t c) { return c >= 0x80; })) {
        decoded = QString::fromUtf8(text);
        id = decoded;
    }
    // Kept at most half full, so that a missing id ends its probe soon.
    if ((m_count + 1) * 2 > m_slots.size())
        grow();
    const quint32 hash = hashOf(id);
    const size_t mask = m_slots.size() - 1;
    size_t i = hash & mask;
    // Meeting the same id stops the insert: the element indexed first keeps the id.
    for (; m_slots[i].node; i = (i + 1) & mask)
        if (matches(m_slots[i], id, hash))
            return;
    m_slots[i] = Slot{n, hash, quint32(id.size())};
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
        // Placed by the stored hash, without reading any id's text again; no comparison is needed,
        // as the old entries are already distinct.
        size_t i = s.hash & mask;
        while (m_slots[i].node)
            i = (i + 1) & mask;
        m_slots[i] = s;
    }
}

} // namespace svgengine
