#pragma once
// Elements by id: a binding writes every change by id, so finding one is on the path of
// every write.

#include "svgengine_export.h"
#include <QStringView>
#include <pugixml.hpp>
#include <vector>

namespace svgengine {

// One flat open-addressed table. A slot holds the id's hash and, for ids of up to eight
// characters, the id itself; longer ids are kept in one shared array. A look-up reads one
// slot (and, for a long id, its text) where a hash of strings read three places in memory.
class SVGENGINE_EXPORT IdTable {
public:
    void clear();
    // The first element given an id keeps it.
    void insert(QStringView id, pugi::xml_node n);
    pugi::xml_node find(QStringView id) const;

private:
    static constexpr qsizetype inlineChars = 8;
    struct Slot {
        pugi::xml_node node; // empty: a free slot
        quint32 hash = 0;
        quint32 length = 0;
        // The id itself, or where it starts in m_long when longer than inlineChars.
        union {
            char16_t text[inlineChars];
            quint32 at;
        };
    };
    static_assert(sizeof(Slot) == 32);
    bool matches(const Slot &s, QStringView id, quint32 hash) const;
    void grow();

    std::vector<Slot> m_slots;
    std::vector<char16_t> m_long;
    size_t m_count = 0;
};

} // namespace svgengine
