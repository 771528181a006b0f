/*
 * Holds a layout as folios, each a list of typed items, and offers the passes that fill, query and
 * change it. A type number picks the item class; later passes walk folio by folio and let the type
 * or the colour field decide whether an item takes part. Alternate paths are matched against pages
 * already loaded, so that pass has to run after the folios and the pair list are filled. Pages and
 * text values stay owned here, while query results go into strings, vectors or buffers of the
 * caller.
 */
#include "engine/layout/ply_layout.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include "engine/layout/ply_item_kinds.h"
#include "engine/layout/ply_read_counters.h"
#include "platform/codepage.h"

namespace engine {

// Several types can share one class, so the type is passed on to the constructor; FolioHeader
// takes none. A type of kind none gives null, which callers have to check.
std::unique_ptr<PlyItem> MakePlyItem(int32_t type) {
    switch (PlyItemKindOf(type).kind) {
        case PlyItemKind::header:
            return std::make_unique<FolioHeader>();
        case PlyItemKind::image:
            return std::make_unique<PlyImageItem>(type);
        case PlyItemKind::line:
            return std::make_unique<PlyLineItem>(type);
        case PlyItemKind::rect:
            return std::make_unique<PlyRectItem>(type);
        case PlyItemKind::ellipse:
            return std::make_unique<PlyEllipseItem>(type);
        case PlyItemKind::path:
            return std::make_unique<PlyPathItem>(type);
        case PlyItemKind::text:
            return std::make_unique<PlyTextItem>(type);
        case PlyItemKind::shortText:
            return std::make_unique<PlyShortTextItem>(type);
        case PlyItemKind::none:
            break;
    }
    return nullptr;
}

// A null item, an item without a colour field and a stored 0 all give 0. Code that must tell them
// apart asks ColorField itself, as GetColorNames does.
int32_t GetItemColor(const PlyItem* item) {
    const int32_t* field = item ? item->ColorField() : nullptr;
    return field ? *field : 0;
}

void SetItemColor(PlyItem* item, int32_t color) {
    if (int32_t* field = item ? item->ColorField() : nullptr)
        *field = color;
}

// One drive slot per letter, indexed by letter minus 'A', and twenty folio names; folios past the
// twentieth go unnamed.
CPlyLayout::CPlyLayout() : m_driveTable(26), m_folioNames(20) {}

CPlyLayout::~CPlyLayout() {
    Clear();
}

// Pointers handed out by GetFolio dangle after this. Tables, texts and flags keep their values.
void CPlyLayout::Clear() {
    m_folios.clear();
    m_pageGroups.clear();
}

// The folio gets the image alone, without a FolioHeader, so index 0 is an image here.
void CPlyLayout::AddImageFolio(const std::string& path, double width, double height) {
    auto image = std::make_unique<PlyImageItem>(PLY_IMAGE);
    SetField(image->usablePath, path);
    // Corner order is x0, y0, x1, y1: a page of 100 by 50 gives {0, 0, 100, 50} in both
    // rectangles.
    double rect[4] = {0, 0, width, height};
    std::memcpy(image->rect1, rect, sizeof rect);
    std::memcpy(image->rect2, rect, sizeof rect);
    auto folio = std::make_unique<PlyFolio>();
    folio->push_back(std::move(image));
    m_folios.push_back(std::move(folio));
}

PlyFolio* CPlyLayout::GetFolio(int index) {
    // Negative values must be caught before the cast, which would turn -1 into a huge index.
    if (index < 0 || index >= GetFolioCount())
        return nullptr;
    return m_folios[static_cast<size_t>(index)].get();
}

const PlyFolio* CPlyLayout::GetFolio(int index) const {
    return const_cast<CPlyLayout*>(this)->GetFolio(index);
}

void CPlyLayout::GetSeparationName(std::string& out) const {
    switch (m_cSeparation) {
        case 'C':
            out = "Cyan";
            break;
        case 'M':
            out = "Magenta";
            break;
        case 'Y':
            out = "Yellow";
            break;
        case 'K':
            out = "Black";
            break;
        case 'S':
            out = m_strSpotName;
            break;
        default:
            out = "Composite";
            break;
    }
    // Tested last, so that an explicit separation name wins over the name derived from the letter.
    if (!m_strSeparationName.empty())
        out = m_strSeparationName;
}

namespace plytext {

// Count, size and characters share one block: "ab" needs the bytes before chars plus 3. The count
// starts at 1, a reference the caller gives back through Release.
Rep* Make(std::string_view text) {
    void* raw = ::operator new(offsetof(Rep, chars) + text.size() + 1);
    Rep* rep = static_cast<Rep*>(raw);
    // Raw memory holds no object yet, so the atomic has to be constructed in place.
    new (&rep->refs) std::atomic<uint32_t>(1);
    rep->size = static_cast<uint32_t>(text.size());
    std::memcpy(rep->chars, text.data(), text.size());
    rep->chars[text.size()] = 0;
    return rep;
}

void Release(Rep* rep) noexcept {
    // fetch_sub returns the count before the decrement, so 1 means that this was the last
    // reference. The acquire-release order makes other threads' earlier uses finish before the
    // block is freed.
    if (rep && rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        rep->refs.~atomic();
        ::operator delete(rep);
    }
}

}  // namespace plytext

PlyReadCounters& ThisThreadPlyReadCounters() {
    thread_local PlyReadCounters counters;
    return counters;
}

// Looks each page up in a hash map instead of comparing it with each pair, so the cost grows with
// pages plus pairs, not with their product.
void CPlyLayout::ApplyAlternatePaths() {
    if (m_alternatePaths.empty())
        return;
    // Paths are equal ignoring case when their upper-case forms are the same bytes; the case
    // map of the code page is taken once.
    unsigned char upper[256];
    for (int c = 0; c < 256; ++c)
        upper[c] = static_cast<unsigned char>(win::AnsiToUpper(static_cast<char>(c)));
    auto fold = [&](std::string_view s) {
        std::string out(s);
        // The byte goes through unsigned char because a char above 127 may be negative and would
        // index before the table.
        for (char& c : out)
            c = static_cast<char>(upper[static_cast<unsigned char>(c)]);
        return out;
    };
    // Every pair that names a page writes its replacement there, so of the pairs with the
    // same stored path the last one is what the page keeps.
    std::unordered_map<std::string, const PlyPathPair*> byStored;
    byStored.reserve(m_alternatePaths.size());
    // The map points into m_alternatePaths, which must not change while the map is in use.
    for (const PlyPathPair& pair : m_alternatePaths)
        byStored[fold(pair.stored)] = &pair;
    PlyReadCounters& counters = ThisThreadPlyReadCounters();
    for (auto& folio : m_folios)
        for (auto& item : *folio)
            if (IsPageImage(item->type)) {
                auto& image = static_cast<PlyImageItem&>(*item);
                ++counters.alternatePathComparisons;
                auto found = byStored.find(fold(image.usablePath));
                if (found != byStored.end())
                    SetField(image.alternatePath, found->second->replacement);
            }
}

int CPlyLayout::CountImages() const {
    int n = 0;
    for (const auto& folio : m_folios)
        for (const auto& item : *folio)
            n += IsPageImage(item->type) ? 1 : 0;
    return n;
}

// Appends to the vector without clearing it; the result counts the paths added, not the vector's
// size.
int CPlyLayout::GetImagePaths(std::vector<std::string>& paths) const {
    int n = 0;
    for (const auto& folio : m_folios)
        for (const auto& item : *folio)
            if (IsPageImage(item->type)) {
                paths.emplace_back(static_cast<const PlyImageItem&>(*item).usablePath);
                ++n;
            }
    return n;
}

// Colour 0 becomes 4, which GetColorNumberName calls Black. Items without a colour field also read
// as 0, but SetItemColor leaves them alone.
void CPlyLayout::DefaultItemColors() {
    for (auto& folio : m_folios)
        for (auto& item : *folio)
            if (GetItemColor(item.get()) == 0)
                SetItemColor(item.get(), 4);
}

// Clones the source's items into the last folio, so the source's division into folios is lost.
// Without a source or a folio to append to, the result is -1.
int CPlyLayout::AppendItems(const CPlyLayout* source) {
    if (!source || m_folios.empty())
        return -1;
    PlyFolio& target = *m_folios.back();
    for (const auto& folio : source->m_folios) {
        for (const auto& item : *folio) {
            switch (item->type) {
                case PLY_PATH:
                case PLY_PATH_C:
                case PLY_FOLIO_START:
                    break;
                default:
                    // The range test depends on PLY_IMAGE and PLY_WHITE_CIRCLE bounding the item
                    // type numbers.
                    if (item->type >= PLY_IMAGE && item->type <= PLY_WHITE_CIRCLE)
                        target.push_back(item->Clone());
                    break;
            }
        }
    }
    return 0;
}

void CPlyLayout::GetColorNumberName(std::string& out, int32_t colorNumber) const {
    switch (colorNumber) {
        case 1:
            out = "Cyan";
            return;
        case 2:
            out = "Magenta";
            return;
        case 3:
            out = "Yellow";
            return;
        default:
            break;
    }
    // Spot colours have names only for the numbers that the tables hold.
    if (colorNumber > 4 && colorNumber < kPlyColorSlots)
        out = m_spotNames[colorNumber];
    else
        out = "Black";
}

// A colour table, when there is one, is used as it stands. Otherwise names come from the items in
// order of first appearance, duplicates dropped ignoring case.
void CPlyLayout::GetColorNames(std::string& out) const {
    out.clear();
    std::vector<std::string> names;
    if (!m_colorTable.empty()) {
        names = m_colorTable;
    } else {
        for (const auto& folio : m_folios)
            for (const auto& item : *folio) {
                // Folio headers and white circles carry no colour and name none.
                if (!item->ColorField())
                    continue;
                std::string name;
                GetColorNumberName(name, GetItemColor(item.get()));
                bool seen = false;
                for (const std::string& n : names)
                    seen = seen || win::EqualNoCase(n, name);
                if (!seen)
                    names.push_back(name);
            }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        if (i)
            out += ',';
        out += names[i];
    }
}

void CPlyLayout::AddTextMarks(std::string_view text, int32_t size) {
    for (auto& folio : m_folios) {
        auto mark = std::make_unique<PlyTextItem>(PLY_TEXT);
        mark->size = size;
        mark->x = 0;
        // With a folio height of 800 and size 12 the mark lands at y = 787.
        mark->y = m_dFolioHeight - size - 1;
        SetField(mark->text, text);
        folio->push_back(std::move(mark));
    }
}

// Produces zero-terminated strings closed by an empty one. The result is the size needed, whatever
// the capacity, so a call with a null buffer measures and a result above the capacity means the
// text was cut.
int32_t CPlyLayout::ItemListText(char* buffer, size_t capacity) const {
    size_t count = 0;
    auto put = [&](const char* bytes, size_t n) {
        if (buffer && count < capacity)
            std::memcpy(buffer + count, bytes, std::min(n, capacity - count));
        // Counts bytes that were not copied too: 5 bytes with room for 3 copy 3 and add 5.
        count += n;
    };
    for (const auto& folio : m_folios)
        for (const auto& item : *folio) {
            if (!IsPageImage(item->type))
                continue;
            const auto& image = static_cast<const PlyImageItem&>(*item);
            if (!image.alternatePath[0])
                continue;
            char line[400];
            int n = std::snprintf(line, sizeof line, "%s:(%.04f,%.04f)",
                                  image.alternatePath.c_str(), image.rect1[0], image.rect1[2]);
            if (n < 0)
                continue;
            // snprintf reports the length it wanted: 450 is limited to the 399 characters that
            // line holds, plus the zero.
            put(line, std::min(static_cast<size_t>(n), sizeof line - 1) + 1);  // with its zero
        }
    put("", 1);
    return static_cast<int32_t>(count);
}

}  // namespace engine
