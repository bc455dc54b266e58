#pragma once
// Elements by id: a binding writes every change by id, so finding one is on the path of
// every write.

#include "svgengine_export.h"
#include <QStringView>
#include <pugixml.hpp>
#include <vector>

namespace svgengine {

// One flat open-addressed table of 16-byte slots: the element, its id's hash and length.
// The id's text is the element's own attribute in the tree, compared in place: a look-up
// reads one slot and, when hash and length agree, that text; the table keeps no copy of
// the ids (a drawing of some thousand elements would otherwise hold them twice).
// The elements must keep their ids while they are in the table (the document indexes
// again after any change of its elements).
class SVGENGINE_EXPORT IdTable {
public:
    void clear();
    // The first element given an id keeps it. The id is the element's "id" attribute.
    void insert(pugi::xml_node n);
    pugi::xml_node find(QStringView id) const;

private:
    struct Slot {
        pugi::xml_node node; // empty: a free slot
        quint32 hash = 0;
        quint32 length = 0; // in UTF-16 code units
    };
    static_assert(sizeof(Slot) == 16);
    static bool matches(const Slot &s, QStringView id, quint32 hash);
    void grow();

    std::vector<Slot> m_slots;
    size_t m_count = 0;
};

} // namespace svgengine
