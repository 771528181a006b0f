// The kinds of layout items in one table, and the one way of working on an item by its kind.
//
// Each row gives an item type, the kind (the item class) that holds it and whether its record
// ends with a colour number. An operation on items (reading, writing, turning, drawing, ...)
// is an object with one entry per kind,
//
//     void operator()(FolioHeader&);      void operator()(PlyImageItem&);
//     void operator()(PlyLineItem&);      void operator()(PlyRectItem&);
//     void operator()(PlyEllipseItem&);   void operator()(PlyPathItem&);
//     void operator()(PlyTextItem&);      void operator()(PlyShortTextItem&);
//     void operator()(PlyOtherItem);
//
// (const references for operations that only look), called by `VisitPlyItem`. The last entry
// takes items that fit no row: a type without a row, or an item whose class is not the one
// its type's row names. A new kind is a row here, its class, and an entry in every operation:
// an operation that lacks the entry does not compile.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "engine/layout/ply_layout.h"

namespace engine {

enum class PlyItemKind : uint8_t {
    none,  // not an item
    header,
    image,
    line,
    rect,  // filled rectangles and circle outlines
    ellipse,
    path,
    text,
    shortText,
};

struct PlyItemKindRow {
    int32_t type;
    PlyItemKind kind;
    bool hasColour;  // the record ends with an int32 colour number
};

inline constexpr PlyItemKindRow kPlyItemKinds[] = {
    {PLY_FOLIO_START, PlyItemKind::header, false},
    {PLY_IMAGE, PlyItemKind::image, false},
    {PLY_PLACED_IMAGE, PlyItemKind::image, false},
    {PLY_IMAGE_C, PlyItemKind::image, true},
    {PLY_PLACED_IMAGE_C, PlyItemKind::image, true},
    {PLY_LINE, PlyItemKind::line, false},
    {PLY_LINE_C, PlyItemKind::line, true},
    {PLY_RECT, PlyItemKind::rect, false},
    {PLY_RECT_C, PlyItemKind::rect, true},
    {PLY_CIRCLE_OUTLINE, PlyItemKind::rect, false},
    {PLY_CIRCLE_OUTLINE_C, PlyItemKind::rect, true},
    {PLY_CIRCLE, PlyItemKind::ellipse, false},
    {PLY_CIRCLE_C, PlyItemKind::ellipse, true},
    {PLY_WHITE_CIRCLE, PlyItemKind::ellipse, false},
    {PLY_PATH, PlyItemKind::path, false},
    {PLY_PATH_C, PlyItemKind::path, true},
    {PLY_TEXT, PlyItemKind::text, false},
    {PLY_TEXT_C, PlyItemKind::text, true},
    {PLY_TEXT_SHORT, PlyItemKind::shortText, false},
    {PLY_TEXT_SHORT_C, PlyItemKind::shortText, true},
};

namespace plykinds {

constexpr int32_t kTypeLimit = 32;  // item types lie below this

constexpr std::array<PlyItemKindRow, kTypeLimit> ByType() {
    std::array<PlyItemKindRow, kTypeLimit> rows{};
    for (int32_t t = 0; t < kTypeLimit; ++t)
        rows[static_cast<size_t>(t)] = {t, PlyItemKind::none, false};
    for (const PlyItemKindRow& row : kPlyItemKinds)
        rows[static_cast<size_t>(row.type)] = row;
    return rows;
}

inline constexpr std::array<PlyItemKindRow, kTypeLimit> kByType = ByType();

}  // namespace plykinds

// The row of an item type; kind none for any other value.
constexpr PlyItemKindRow PlyItemKindOf(int32_t type) {
    if (type >= 0 && type < plykinds::kTypeLimit)
        return plykinds::kByType[static_cast<size_t>(type)];
    return {type, PlyItemKind::none, false};
}

// An item that fits no row of the table (see above).
struct PlyOtherItem {
    const PlyItem& item;
};

namespace plykinds {

template <class Item, class Target>
using Like = std::conditional_t<std::is_const_v<Item>, const Target, Target>;

template <class Target, class Item, class Op>
bool Call(Item& item, Op& op) {
    if (auto* x = dynamic_cast<Like<Item, Target>*>(&item)) {
        op(*x);
        return true;
    }
    return false;
}

}  // namespace plykinds

// Calls the entry of `op` for the kind of `item` (a PlyItem or a const PlyItem).
template <class Item, class Op>
void VisitPlyItem(Item& item, Op&& op) {
    static_assert(std::is_same_v<std::remove_const_t<Item>, PlyItem>);
    using namespace plykinds;
    bool done = false;
    switch (PlyItemKindOf(item.type).kind) {
        case PlyItemKind::header:
            done = Call<FolioHeader>(item, op);
            break;
        case PlyItemKind::image:
            done = Call<PlyImageItem>(item, op);
            break;
        case PlyItemKind::line:
            done = Call<PlyLineItem>(item, op);
            break;
        case PlyItemKind::rect:
            done = Call<PlyRectItem>(item, op);
            break;
        case PlyItemKind::ellipse:
            done = Call<PlyEllipseItem>(item, op);
            break;
        case PlyItemKind::path:
            done = Call<PlyPathItem>(item, op);
            break;
        case PlyItemKind::text:
            done = Call<PlyTextItem>(item, op);
            break;
        case PlyItemKind::shortText:
            done = Call<PlyShortTextItem>(item, op);
            break;
        case PlyItemKind::none:
            break;
    }
    if (!done)
        op(PlyOtherItem{item});
}

// A new zero-filled item of the class that the type's row names; null for types without a row.
std::unique_ptr<PlyItem> MakePlyItem(int32_t type);

}  // namespace engine
