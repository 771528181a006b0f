/*
 * Draws a line of text into a 1-bit mask with FreeType, using fonts that fontconfig picks by name,
 * and turns the mask into a text bitmap. FontEngine::Render does the measuring and drawing and
 * gets its face from FindFace, which caches both the name lookup and the opened faces.
 * RenderTextBitmap converts the mask as it is; RenderTextBoxBitmap first composes it with an
 * optional filled box and a quarter turn. When either of them fails, the output bitmap is left
 * empty.
 */
#include "engine/raster/text_marks.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/raster/bit_lines.h"
#include "platform/codepage.h"

namespace engine {

namespace {

// Fonts are made up to this cell height (pixels): 35 cm at 2400 dpi.
constexpr int32_t kMaxTextHeight = 32767;
// Face names and faces kept open at most; beyond, the tables start again.
constexpr size_t kMaxFaceNames = 256;
constexpr size_t kMaxFaces = 16;

FT_Library Library(void* p) {
    return static_cast<FT_Library>(p);
}

inline void SetMaskBit(MonoBitmap& m, int64_t x, int64_t y, bool ink) {
    uint8_t& b = m.Row(static_cast<int32_t>(y))[x >> 3];
    const auto bit = static_cast<uint8_t>(0x80 >> (x & 7));
    b = ink ? static_cast<uint8_t>(b | bit) : static_cast<uint8_t>(b & ~bit);
}

// Sets pixels x0 .. x1 - 1 of a 1-bit row.
void SetBitRange(uint8_t* row, int64_t x0, int64_t x1) {
    // Single bits up to a byte boundary, then whole bytes, then the rest: 5 .. 20 sets bits 5 to
    // 7, one full byte, and bits 16 to 19.
    for (; x0 < x1 && (x0 & 7); ++x0)
        row[x0 >> 3] |= static_cast<uint8_t>(0x80 >> (x0 & 7));
    const int64_t whole = (x1 - x0) / 8;
    if (whole > 0) {
        std::memset(row + (x0 >> 3), 0xFF, static_cast<size_t>(whole));
        x0 += whole * 8;
    }
    for (; x0 < x1; ++x0)
        row[x0 >> 3] |= static_cast<uint8_t>(0x80 >> (x0 & 7));
}

// A 1-bit bitmap (set bit = black) as text bitmap rows: the bits as they are, or blue, green,
// red bytes with black for set bits and white for the others.
int ToTextBitmap(const MonoBitmap& m, TextBitmap& out) {
    // The caller chooses the format in `out` beforehand; only the size and the bits are filled in
    // here.
    const bool rgb = out.Rgb();
    const int64_t rowBytes = rgb ? (int64_t{m.width} * 24 + 31) / 32 * 4 : m.rowBytes;
    // Checked again because three bytes per pixel can exceed the limit although the 1-bit mask did
    // not.
    if (rowBytes * m.height > kMonoBitmapMaxBytes)
        return 0;
    try {
        out.bits.assign(static_cast<size_t>(rowBytes * m.height), rgb ? 255 : 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    out.width = m.width;
    out.height = m.height;
    out.rowBytes = static_cast<int32_t>(rowBytes);
    for (int32_t y = 0; y < m.height; ++y) {
        const uint8_t* src = m.Row(y);
        uint8_t* dst = out.bits.data() + static_cast<size_t>(y) * rowBytes;
        if (!rgb) {
            std::memcpy(dst, src, static_cast<size_t>(rowBytes));
            continue;
        }
        for (int32_t x = 0; x < m.width; ++x)
            if (src[x >> 3] & (0x80 >> (x & 7)))
                std::memset(dst + 3 * static_cast<size_t>(x), 0, 3);
    }
    return 1;
}

void Fail(TextBitmap& bitmap) {
    bitmap.width = bitmap.height = bitmap.rowBytes = 0;
    bitmap.bits.clear();
}

}  // namespace

// Owns one open FreeType face, together with the metrics that turn a requested height into a size.
// It must be destroyed before the library it was opened from.
struct FontEngine::Face {
    FT_Face face = nullptr;
    int64_t cellUnits = 0;  // Windows ascent + descent, design units
    int64_t ascentUnits = 0;
    int64_t unitsPerEm = 0;
    bool symbol = false;  // a symbol font: 8-bit codes at U+F000
    ~Face() {
        if (face)
            FT_Done_Face(face);
    }
};

// The shared first step of both public constructors; the argument only selects this overload. If
// FreeType does not start, library_ is not assigned here, and FindFace refuses to work without it.
FontEngine::FontEngine(int) {
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) == 0)
        library_ = lib;
}

// A configuration of its own rather than the process's current one: no state is shared with
// other engines, and everything is freed with the engine.
FontEngine::FontEngine() : FontEngine(0) {
    config_ = FcInitLoadConfigAndFonts();
}

FontEngine::FontEngine(const std::string& configFile) : FontEngine(0) {
    FcConfig* c = FcConfigCreate();
    if (c &&
        FcConfigParseAndLoad(c, reinterpret_cast<const FcChar8*>(configFile.c_str()), FcTrue) &&
        FcConfigBuildFonts(c)) {
        config_ = c;
    } else if (c) {
        FcConfigDestroy(c);  // no fonts rather than the machine's
    }
}

FontEngine::~FontEngine() {
    // FT_Done_FreeType also closes the faces still open in the library, so the cache has to
    // release its own first or they would be closed twice.
    faces_.clear();
    if (library_)
        FT_Done_FreeType(Library(library_));
    if (config_)
        FcConfigDestroy(static_cast<FcConfig*>(config_));
}

// Looks up in two stages: files_ maps a name to a key such as "0:/fonts/a.ttf" (face index and
// path), and faces_ maps that key to the open face, so names that resolve to the same file share
// one face. The returned pointer belongs to faces_ and is valid only until that table is cleared,
// which a later call may do.
FontEngine::Face* FontEngine::FindFace(const std::string& name) {
    if (!library_ || !config_)
        return nullptr;
    auto fileIt = files_.find(name);
    if (fileIt == files_.end()) {
        if (files_.size() >= kMaxFaceNames)
            files_.clear();
        auto* config = static_cast<FcConfig*>(config_);
        FcPattern* pattern = FcPatternCreate();
        if (!pattern)
            return nullptr;
        if (!name.empty())
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        // Fontconfig expects both substitutions before a match. The match is the nearest font, so
        // an unknown name usually still yields a face.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = FcFontMatch(config, pattern, &result);
        FcPatternDestroy(pattern);
        std::string key;
        if (match) {
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
                FcPatternGetInteger(match, FC_INDEX, 0, &index);
                // The path belongs to `match`, so it is copied into the key before the pattern is
                // destroyed.
                key = std::to_string(index) + ":" + reinterpret_cast<const char*>(file);
            }
            FcPatternDestroy(match);
        }
        // A failed match is stored too, as an empty key, so the same name is not searched for
        // again while the entry lasts.
        fileIt = files_.emplace(name, key).first;
    }
    const std::string& key = fileIt->second;
    if (key.empty())
        return nullptr;
    auto faceIt = faces_.find(key);
    if (faceIt != faces_.end())
        return faceIt->second.get();
    if (faces_.size() >= kMaxFaces)
        faces_.clear();
    // The index has no colon in it, so the first one ends it, even if the path contains others.
    const size_t colon = key.find(':');
    const long index = std::strtol(key.c_str(), nullptr, 10);
    auto face = std::make_unique<Face>();
    if (FT_New_Face(Library(library_), key.c_str() + colon + 1, index, &face->face) != 0) {
        face->face = nullptr;
        return nullptr;
    }
    FT_Face f = face->face;
    if (!FT_IS_SCALABLE(f) || f->units_per_EM == 0)
        return nullptr;
    face->unitsPerEm = f->units_per_EM;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    // Version 0xFFFF marks a missing OS/2 table. The fallback subtracts the descender because it
    // is normally negative: 800 and -200 give a cell of 1000 units.
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        face->ascentUnits = os2->usWinAscent;
        face->cellUnits = int64_t{os2->usWinAscent} + os2->usWinDescent;
    } else {
        face->ascentUnits = f->ascender;
        face->cellUnits = int64_t{f->ascender} - f->descender;
    }
    if (face->cellUnits <= 0 || face->ascentUnits < 0)
        return nullptr;
    if (FT_Select_Charmap(f, FT_ENCODING_UNICODE) != 0)
        face->symbol = FT_Select_Charmap(f, FT_ENCODING_MS_SYMBOL) == 0;
    return faces_.emplace(key, std::move(face)).first->second.get();
}

// Measures the text and, if `mask` is given, draws it there, with set bits for ink. On failure it
// returns 0 with cx and cy at 0. Text without width is a success with cx 0 and an empty mask, so
// callers that need pixels must test cx as well.
int FontEngine::Render(const char* faceName, int32_t height, std::string_view text, int32_t& cx,
                       int32_t& cy, MonoBitmap* mask) {
    cx = cy = 0;
    if (mask)
        MonoBitmapClear(*mask);
    std::string name;
    for (size_t i = 0; faceName && faceName[i] && i < kFaceNameChars; ++i)
        name += faceName[i];
    Face* face = FindFace(win::AnsiToUtf8(name));
    if (!face || height == 0 || height < -kMaxTextHeight || height > kMaxTextHeight)
        return 0;
    FT_Face f = face->face;

    // A positive height is the cell (Windows ascent + descent), a negative one the em.
    double ppem;
    // With 1000 units per em and a cell of 1250 units, height 20 gives 16 pixels per em, and
    // height -16 gives the same em and a cell of 20.
    int64_t cell;
    if (height > 0) {
        cell = height;
        ppem = static_cast<double>(height) * face->unitsPerEm / face->cellUnits;
    } else {
        ppem = -static_cast<double>(height);
        cell = std::llround(ppem * face->cellUnits / face->unitsPerEm);
    }
    if (cell <= 0 || cell > kMaxTextHeight || ppem > 0xFFFF)
        return 0;
    // FreeType takes sizes in 1/64 point, and at 72 dpi a point is one pixel, so 16 pixels become
    // 1024.
    const auto size26 = static_cast<FT_F26Dot6>(std::llround(ppem * 64));
    if (size26 <= 0 || FT_Set_Char_Size(f, 0, size26, 72, 72) != 0)
        return 0;
    const int64_t ascent =
        (cell * face->ascentUnits * 2 + face->cellUnits) / (2 * face->cellUnits);  // rounded
    const std::u32string chars = win::AnsiToUtf32(text);
    std::vector<FT_UInt> glyphs;
    glyphs.reserve(chars.size());
    for (char32_t c : chars) {
        // In a symbol font code 0x41 is looked up as 0xF041. A character the font lacks gives
        // glyph 0, which stays in the list and is drawn as the font's missing glyph.
        FT_UInt g = FT_Get_Char_Index(f, face->symbol && c < 0x100 ? 0xF000 | c : c);
        glyphs.push_back(g);
    }

    // Whole-pixel advances of the hinted glyphs.
    constexpr FT_Int32 kLoad = FT_LOAD_TARGET_MONO;
    int64_t width = 0;
    std::vector<int64_t> pens;
    pens.reserve(glyphs.size());
    // The first pass only adds up advances, since the mask cannot be created before its width is
    // known. Each glyph gets a pen position even if it fails to load, which keeps `pens` and
    // `glyphs` parallel.
    for (FT_UInt g : glyphs) {
        pens.push_back(width);
        if (FT_Load_Glyph(f, g, kLoad) != 0)
            continue;
        // Advances are in 1/64 pixel and are rounded to the nearest: 650 gives (650 + 32) >> 6 =
        // 10.
        width += (f->glyph->advance.x + 32) >> 6;
        if (width > INT32_MAX)
            return 0;
    }
    width = std::max<int64_t>(width, 0);
    cx = static_cast<int32_t>(width);
    cy = static_cast<int32_t>(cell);
    if (!mask || width == 0)
        return 1;
    // The negative height asks for a top-down bitmap, matching the row arithmetic below, where y
    // grows downwards from the top of the cell.
    if (!MonoBitmapCreate(*mask, kMonoGreyWhiteFirst, cx, -cy, 1, 1)) {
        cx = cy = 0;
        return 0;
    }
    for (size_t i = 0; i < glyphs.size(); ++i) {
        if (FT_Load_Glyph(f, glyphs[i], kLoad | FT_LOAD_RENDER) != 0)
            continue;
        // The face has a single glyph slot that the next load overwrites, so each bitmap is used
        // up within its own turn of the loop.
        const FT_GlyphSlot slot = f->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        const int64_t x0 = pens[i] + slot->bitmap_left;
        // bitmap_top counts upwards from the baseline: with an ascent of 16 and a top of 12 the
        // glyph starts in row 4. Rows and columns outside the cell are cut off.
        const int64_t y0 = ascent - slot->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r) {
            const int64_t y = y0 + r;
            if (y < 0 || y >= cell)
                continue;
            const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                // The glyph row's columns that fall inside the cell, OR-ed in a run.
                const int64_t c0 = std::max<int64_t>(0, -x0);
                // For x0 = -3, a glyph 8 wide and a text width of 10, columns 3 to 7 remain and
                // land on pixels 0 to 4.
                const int64_t c1 = std::min<int64_t>(bm.width, width - x0);
                if (c1 > c0)
                    CopyBitRun(mask->Row(static_cast<int32_t>(y)), src, x0 + c0, c0, c1 - c0, true);
                continue;
            }
            for (unsigned c = 0; c < bm.width; ++c) {
                // Grey glyphs count as ink from half coverage; other pixel modes leave no mark.
                const bool ink = bm.pixel_mode == FT_PIXEL_MODE_GRAY && src[c] >= 128;
                const int64_t x = x0 + c;
                if (ink && x >= 0 && x < width)
                    SetMaskBit(*mask, x, y, true);
            }
        }
    }
    return 1;
}

void TextStyleInit(TextStyle& style, const char* face, int32_t kind) {
    style = TextStyle{};
    for (size_t i = 0; face && face[i] && i < sizeof(style.face) - 1; ++i)
        style.face[i] = face[i];
    style.kind = kind;
}

std::unique_ptr<TextStyle> TextStyleNew(const char* face) {
    auto style = std::make_unique<TextStyle>();
    TextStyleInit(*style, face, kTextStyleKind);
    return style;
}

void TextStyleDelete(std::unique_ptr<TextStyle>& style) {
    style.reset();
}

void TextStyleSetMatrix(TextStyle& style, const float m[6]) {
    std::copy(m, m + 6, style.matrix);
}

// The text height is the first matrix element, cut towards zero: 12.9 gives 12. Its sign is kept,
// because Render reads positive as cell height and negative as em. Values that are not finite or
// too large give 0, which Render rejects; testing them first also keeps the conversion to an
// integer defined.
int32_t TextStyleHeight(const TextStyle& style) {
    const float a = style.matrix[0];
    if (!std::isfinite(a) || std::fabs(a) > kMaxTextHeight)
        return 0;
    return static_cast<int32_t>(a);
}

int RenderTextBitmap(FontEngine& fonts, const TextStyle& style, std::string_view text,
                     TextBitmap& bitmap) {
    MonoBitmap mask;
    int32_t cx = 0, cy = 0;
    // Text without width counts as a failure here, unlike in RenderTextBoxBitmap, where a box may
    // still have to be drawn.
    if (!fonts.Render(style.face, TextStyleHeight(style), text, cx, cy, &mask) || cx == 0 ||
        !ToTextBitmap(mask, bitmap)) {
        Fail(bitmap);
        return 0;
    }
    return 1;
}

int RenderTextBoxBitmap(FontEngine& fonts, const TextStyle& style, std::string_view text,
                        TextBitmap& bitmap, int32_t x, int32_t y, const int32_t* box, int32_t angle,
                        int32_t& left, int32_t& top) {
    // Preset to the anchor, so that is what the caller finds after a failure; only success
    // replaces them with the bitmap's top-left corner.
    left = x;
    top = y;
    MonoBitmap mask;
    int32_t cx = 0, cy = 0;
    if (!fonts.Render(style.face, TextStyleHeight(style), text, cx, cy, &mask)) {
        Fail(bitmap);
        return 0;
    }
    // Brings negative angles into 0 .. 359, so -90 becomes 270. Angles that are not quarter turns
    // are drawn unturned.
    int32_t turn = ((angle % 360) + 360) % 360;
    if (turn % 90 != 0)
        turn = 0;
    const bool across = turn == 0 || turn == 180;
    const int64_t w = across ? cx : cy, h = across ? cy : cx;
    // The anchor (x, y) is the corner where the turned text has its own top-left: the top-left at
    // 0, bottom-left at 90, bottom-right at 180 and top-right at 270 degrees.
    int64_t tx = x, ty = y;  // the text's top-left
    if (turn == 180) {
        tx -= w;
        ty -= h;
    } else if (turn == 90) {
        ty -= h;
    } else if (turn == 270) {
        tx -= w;
    }
    const bool hasText = cx > 0 && cy > 0;
    const bool hasBox = box && box[0] != box[2] && box[1] != box[3];
    // Inverted extremes, so that a box without text sets the area alone through min and max.
    int64_t ax0 = INT64_MAX, ay0 = INT64_MAX, ax1 = INT64_MIN, ay1 = INT64_MIN;
    if (hasText) {
        ax0 = tx, ay0 = ty, ax1 = tx + w, ay1 = ty + h;
    }
    int64_t bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    if (hasBox) {
        bx0 = std::min(box[0], box[2]), bx1 = std::max(box[0], box[2]);
        by0 = std::min(box[1], box[3]), by1 = std::max(box[1], box[3]);
        ax0 = std::min(ax0, bx0), ay0 = std::min(ay0, by0);
        ax1 = std::max(ax1, bx1), ay1 = std::max(ay1, by1);
    }
    MonoBitmap area;
    // The first test must stay in front: with neither text nor box the extremes are still in
    // place, and subtracting them would overflow.
    if ((!hasText && !hasBox) || ax1 - ax0 > INT32_MAX || ay1 - ay0 > INT32_MAX ||
        ax0 < INT32_MIN || ay0 < INT32_MIN ||
        !MonoBitmapCreate(area, kMonoGreyWhiteFirst, static_cast<int32_t>(ax1 - ax0),
                          -static_cast<int32_t>(ay1 - ay0), 1, 1)) {
        Fail(bitmap);
        return 0;
    }
    if (hasBox)
        for (int64_t yy = by0; yy < by1; ++yy)
            SetBitRange(area.Row(static_cast<int32_t>(yy - ay0)), bx0 - ax0, bx1 - ax0);
    if (hasText) {
        // Glyph pixel (u, v) of the unturned text to its place in the area.
        const int64_t ox = tx - ax0, oy = ty - ay0;
        for (int32_t v = 0; v < cy; ++v) {
            const uint8_t* row = mask.Row(v);
            for (int32_t u = 0; u < cx; ++u) {
                if (row[u >> 3] == 0) {
                    // Jumps to the last bit of an empty byte; the loop's increment then begins the
                    // next one.
                    u |= 7;
                    continue;
                }
                if (!(row[u >> 3] & (0x80 >> (u & 7))))
                    continue;
                int64_t col = u, line = v;
                if (turn == 90) {
                    col = v, line = cx - 1 - u;
                } else if (turn == 180) {
                    col = cx - 1 - u, line = cy - 1 - v;
                } else if (turn == 270) {
                    col = cy - 1 - v, line = u;
                }
                // Over a box the glyphs clear bits and appear white on black; without one they set
                // bits and appear black.
                SetMaskBit(area, ox + col, oy + line, !hasBox);
            }
        }
    }
    if (!ToTextBitmap(area, bitmap)) {
        Fail(bitmap);
        return 0;
    }
    left = static_cast<int32_t>(ax0);
    top = static_cast<int32_t>(ay0);
    return 1;
}

}  // namespace engine
