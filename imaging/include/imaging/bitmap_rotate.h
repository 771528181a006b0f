// Bitmaps in memory turned by a quarter.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace imaging {

// A bitmap in memory: rows of packed pixels, most significant bit first, each row padded to
// a whole byte.
struct BitmapBuffer {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 1;  // 1, 2, 4, 8, 16, 24 or 32
    std::vector<uint8_t> bits;

    int64_t RowBytes() const { return (static_cast<int64_t>(width) * bitsPerPixel + 7) / 8; }
};

// A new bitmap with width and height exchanged: sense 3 turns a quarter clockwise (source
// pixel (x, y) goes to (H - 1 - y, x)), sense 1 a quarter counter-clockwise ((x, y) goes to
// (y, W - 1 - x)); any other sense leaves it blank. Null when it cannot be made.
std::unique_ptr<BitmapBuffer> RotateBitmap(const BitmapBuffer& source, int sense);

}  // namespace imaging
