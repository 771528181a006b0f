// Text marks: job names, colour names, dates and notes on a plate, drawn with the machine's
// fonts (FreeType, fonts found through fontconfig) into small bitmaps that a renderer pastes
// where the mark lies. Fonts are sized the way Windows sizes a logical font for a cell
// height, glyphs are black and white, advances whole pixels, and 8-bit text goes through the
// code page. Quarter turns turn the bitmap; a boxed text is a filled box with the letters
// left clear.
//
// A font engine is owned by one renderer and used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/raster/mono_bitmap.h"

namespace engine {

// Faces GDI takes from a face name: at most 31 characters.
constexpr size_t kFaceNameChars = 31;
// Style kind of TextStyleNew.
constexpr int32_t kTextStyleKind = 2;

struct TextStyle {
    char face[128] = {};  // zero-terminated, at most 127 characters
    int32_t kind = 0;
    // Text matrix a, b, c, d, tx, ty; a is the font height in device pixels.
    float matrix[6] = {10, 0, 0, 10, 0, 0};
};

void TextStyleInit(TextStyle& style, const char* face, int32_t kind);
std::unique_ptr<TextStyle> TextStyleNew(const char* face);
void TextStyleDelete(std::unique_ptr<TextStyle>& style);
void TextStyleSetMatrix(TextStyle& style, const float m[6]);

// A rendered text: top row first, rows a multiple of 4 bytes. 1 sample of 1 bit (a set bit is
// ink) or 3 samples of 8 bits (blue, green, red); the caller sets samples and bits before
// rendering.
struct TextBitmap {
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowBytes = 0;
    int32_t samples = 1;
    int32_t bitsPerSample = 1;
    std::vector<uint8_t> bits;

    bool Rgb() const { return samples == 3 && bitsPerSample == 8; }
    const uint8_t* Row(int32_t y) const { return bits.data() + static_cast<size_t>(y) * rowBytes; }
};

// Faces and sizes of the machine's fonts.
class FontEngine {
  public:
    // Fonts of the machine's fontconfig set-up.
    FontEngine();
    // Fonts of a fontconfig configuration file of its own (tests: one fixed font file).
    explicit FontEngine(const std::string& configFile);
    ~FontEngine();
    FontEngine(const FontEngine&) = delete;
    FontEngine& operator=(const FontEngine&) = delete;

    // Lays the 8-bit text out in the face (cut to 31 characters; the best match the fonts
    // have) for a logical font height: positive the cell height, negative the character
    // height, in pixels. cx is the sum of the whole-pixel advances, cy the cell height. With
    // `mask`, the glyphs are drawn into it: a new 1-bit bitmap of cx x cy, top row first, a set
    // bit ink (left empty when cx is 0). 1 on success; 0 when no font or size can be had or the
    // bitmap cannot be created.
    int Render(const char* face, int32_t height, std::string_view text, int32_t& cx, int32_t& cy,
               MonoBitmap* mask);

  private:
    struct Face;
    explicit FontEngine(int);
    Face* FindFace(const std::string& name);

    void* library_ = nullptr;                             // FT_Library
    void* config_ = nullptr;                              // FcConfig, owned; null: no fonts
    std::map<std::string, std::string> files_;            // face name -> "index:file"
    std::map<std::string, std::unique_ptr<Face>> faces_;  // "index:file" -> face
};

// The cell height in pixels for a style: its matrix's a, truncated.
int32_t TextStyleHeight(const TextStyle& style);

// The text unrotated in the style's font, in a new bitmap exactly its size: at 1 x 1 black
// letters (set bits) on nothing, at 3 x 8 black letters on white. 1 on success; on failure
// the bitmap is 0 x 0 and 0 is returned.
int RenderTextBitmap(FontEngine& fonts, const TextStyle& style, std::string_view text,
                     TextBitmap& bitmap);

// The text turned by a quarter-turn angle (degrees counter-clockwise; other angles draw it
// unturned) with its reference point at (x, y) pixels, and a box (x0, y0, x1, y1 pixels, any
// corner order) behind it when `box` is given and has both a width and a height: the box is
// filled black and the letters are white. The bitmap covers the union of the text and the
// box; its top-left goes to (left, top). By angle the text's top-left is 0: (x, y); 90:
// (x, y - cx); 180: (x - cx, y - cy); 270: (x - cy, y). 1 on success; on failure the bitmap is
// 0 x 0 and 0 is returned.
int RenderTextBoxBitmap(FontEngine& fonts, const TextStyle& style, std::string_view text,
                        TextBitmap& bitmap, int32_t x, int32_t y, const int32_t* box, int32_t angle,
                        int32_t& left, int32_t& top);

}  // namespace engine
