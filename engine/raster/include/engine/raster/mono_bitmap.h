// Device-independent bitmaps in memory, in which text marks and plate previews are drawn: a
// bitmap header with its palette and the bits, rows a multiple of 4 bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi_types.h"

namespace engine {

// Kinds of bitmap.
constexpr int32_t kMonoGreyWhiteFirst = 0;       // grey palette, entry 0 white
constexpr int32_t kMonoRgb = 1;                  // 24-bit, blue, green, red per pixel
constexpr int32_t kMonoPaletteZero = 2;          // palette left zero
constexpr int32_t kMonoGreyBlackFirst = 0x4000;  // grey palette, entry 0 black

// Largest bitmap made (bytes of bits); a larger one is not created.
constexpr int64_t kMonoBitmapMaxBytes = int64_t{256} << 20;

struct MonoBitmap {
    win::BITMAPINFOHEADER header;       // as made by MonoBitmapCreate
    std::vector<win::RGBQUAD> palette;  // 2^bits entries, none for kind 1
    std::vector<uint8_t> bits;          // rowBytes x height; empty when creation failed
    int32_t kind = 0;
    int32_t width = 0;
    int32_t height = 0;  // absolute
    int32_t samples = 0;
    int32_t bitsPerSample = 0;
    int32_t rowBytes = 0;

    uint8_t* Row(int32_t y) { return bits.data() + static_cast<size_t>(y) * rowBytes; }
    const uint8_t* Row(int32_t y) const { return bits.data() + static_cast<size_t>(y) * rowBytes; }
};

// A new bitmap, cleared and created; kinds 1 and 0x4000 are filled with 255 (white). A bitmap
// whose creation failed is still returned (with no bits).
std::unique_ptr<MonoBitmap> MonoBitmapNew(int32_t kind, int32_t width, int32_t height,
                                          int32_t samples, int32_t bits);
// Builds the header (height as given: negative for the top row first), the palette and the
// bits (zero). Kinds 0, 2 and 0x4000 take 1 sample of 1 to 8 bits, kind 1 3 samples of 8 bits;
// anything else, an empty size or more than kMonoBitmapMaxBytes fails. 1 on success, else 0.
int MonoBitmapCreate(MonoBitmap& bitmap, int32_t kind, int32_t width, int32_t height,
                     int32_t samples, int32_t bits);
// Zeroes the record and frees what it holds.
void MonoBitmapClear(MonoBitmap& bitmap);
void MonoBitmapFree(std::unique_ptr<MonoBitmap>& bitmap);

}  // namespace engine
