/*
 * Makes a quarter-turned copy of a packed bitmap, one pixel at a time. RotateBitmap checks depth
 * and buffer size first, because the pixel helpers index the bits unchecked. Each value passes
 * between the helpers as a plain integer, and failure comes back as null.
 */
#include "imaging/bitmap_rotate.h"

#include <new>

namespace imaging {

namespace {

uint32_t GetPixel(const BitmapBuffer& b, int64_t rowBytes, int32_t x, int32_t y) {
    const uint8_t* row = b.bits.data() + y * rowBytes;
    int bpp = b.bitsPerPixel;
    if (bpp < 8) {
        int64_t bit = static_cast<int64_t>(x) * bpp;
        // The leftmost pixel sits in the top bits: at 2 bits per pixel, x = 1 gives bit 2 and
        // shift 8 - 2 - 2 = 4.
        int shift = 8 - bpp - static_cast<int>(bit & 7);
        return (row[bit >> 3] >> shift) & ((1u << bpp) - 1);
    }
    const uint8_t* p = row + static_cast<int64_t>(x) * (bpp / 8);
    uint32_t v = 0;
    for (int i = 0; i < bpp / 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

void SetPixel(BitmapBuffer& b, int64_t rowBytes, int32_t x, int32_t y, uint32_t v) {
    uint8_t* row = b.bits.data() + y * rowBytes;
    int bpp = b.bitsPerPixel;
    if (bpp < 8) {
        int64_t bit = static_cast<int64_t>(x) * bpp;
        int shift = 8 - bpp - static_cast<int>(bit & 7);
        uint8_t mask = static_cast<uint8_t>(((1u << bpp) - 1) << shift);
        // Neighbouring pixels share this byte, so only the masked bits change.
        row[bit >> 3] = static_cast<uint8_t>((row[bit >> 3] & ~mask) | ((v << shift) & mask));
        return;
    }
    // Filled from the last byte backwards, mirroring GetPixel, so the bytes keep their order.
    uint8_t* p = row + static_cast<int64_t>(x) * (bpp / 8);
    for (int i = bpp / 8 - 1; i >= 0; --i, v >>= 8)
        p[i] = static_cast<uint8_t>(v);
}

}  // namespace

std::unique_ptr<BitmapBuffer> RotateBitmap(const BitmapBuffer& source, int sense) {
    const int bpp = source.bitsPerPixel;
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return nullptr;
    // Must precede the size check, whose unsigned casts would turn negatives into huge values.
    if (source.width < 0 || source.height < 0)
        return nullptr;
    const int64_t srcRowBytes = source.RowBytes();
    if (static_cast<uint64_t>(srcRowBytes) * static_cast<uint64_t>(source.height) >
        source.bits.size())
        return nullptr;
    std::unique_ptr<BitmapBuffer> out(new (std::nothrow) BitmapBuffer);
    if (!out)
        return nullptr;
    out->width = source.height;
    out->height = source.width;
    out->bitsPerPixel = bpp;
    const int64_t outRowBytes = out->RowBytes();
    try {
        out->bits.assign(static_cast<size_t>(outRowBytes) * static_cast<size_t>(out->height), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const int32_t w = source.width, h = source.height;
    if (sense != 1 && sense != 3)
        return out;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t v = GetPixel(source, srcRowBytes, x, y);
            // With w = 3 and h = 2, source (0, 0) lands at (1, 0) for sense 3, clockwise if row 0
            // is the top, and at (0, 2) for sense 1.
            if (sense == 3)
                SetPixel(*out, outRowBytes, h - 1 - y, x, v);
            else
                SetPixel(*out, outRowBytes, y, w - 1 - x, v);
        }
    }
    return out;
}

}  // namespace imaging
