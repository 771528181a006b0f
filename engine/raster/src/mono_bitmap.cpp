/*
 * Builds, resets and frees uncompressed bitmaps held in memory, with one grey or palette sample of
 * 1 to 8 bits or three samples of 8 bits. MonoBitmapCreate clears its target before it checks
 * anything and sets the fields only once the pixel store exists, so a failed call leaves an empty
 * bitmap. MonoBitmapNew does the same on the heap and fills two of the kinds with 255.
 */
#include "engine/raster/mono_bitmap.h"

#include <cstdlib>
#include <new>

namespace engine {

int MonoBitmapCreate(MonoBitmap& bitmap, int32_t kind, int32_t width, int32_t height,
                     int32_t samples, int32_t bits) {
    MonoBitmapClear(bitmap);
    const bool grey =
        kind == kMonoGreyWhiteFirst || kind == kMonoPaletteZero || kind == kMonoGreyBlackFirst;
    if (!(grey && samples == 1 && bits >= 1 && bits <= 8) &&
        !(kind == kMonoRgb && samples == 3 && bits == 8))
        return 0;
    const int64_t w = width, h = std::llabs(int64_t{height});
    if (w <= 0 || h <= 0)
        return 0;
    // Rows are padded to 4 bytes: 33 pixels of 1 bit give (33 + 31) / 32 * 4 = 8 bytes.
    const int64_t rowBytes = (w * samples * bits + 31) / 32 * 4;
    if (rowBytes > INT32_MAX || rowBytes * h > kMonoBitmapMaxBytes)
        return 0;
    try {
        bitmap.bits.assign(static_cast<size_t>(rowBytes * h), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    bitmap.kind = kind;
    bitmap.width = width;
    bitmap.height = static_cast<int32_t>(h);
    bitmap.samples = samples;
    bitmap.bitsPerSample = bits;
    bitmap.rowBytes = static_cast<int32_t>(rowBytes);

    win::BITMAPINFOHEADER& hd = bitmap.header;
    hd = win::BITMAPINFOHEADER{};
    hd.biWidth = width;
    hd.biHeight = height;
    hd.biBitCount = static_cast<uint16_t>(samples * bits);
    hd.biSizeImage = static_cast<uint32_t>(rowBytes * h);

    if (kind != kMonoRgb) {
        const int n = 1 << bits;
        bitmap.palette.assign(static_cast<size_t>(n), win::RGBQUAD{});
        // Whole-number steps: 2 bits give 85 and the greys 0, 85, 170, 255, while 3 bits give 36
        // and end at 252.
        const int step = n > 1 ? 255 / (n - 1) : 0;
        for (int i = 0; i < n && kind != kMonoPaletteZero; ++i) {
            const auto v =
                static_cast<uint8_t>((kind == kMonoGreyWhiteFirst ? n - 1 - i : i) * step);
            bitmap.palette[static_cast<size_t>(i)] = win::RGBQUAD{v, v, v, 0};
        }
    }
    return 1;
}

void MonoBitmapClear(MonoBitmap& bitmap) {
    bitmap = MonoBitmap{};
}

std::unique_ptr<MonoBitmap> MonoBitmapNew(int32_t kind, int32_t width, int32_t height,
                                          int32_t samples, int32_t bits) {
    auto bitmap = std::unique_ptr<MonoBitmap>(new (std::nothrow) MonoBitmap);
    if (!bitmap)
        return nullptr;
    MonoBitmapClear(*bitmap);
    // A failed creation still returns the object, empty; null means only that the object itself
    // could not be allocated.
    if (MonoBitmapCreate(*bitmap, kind, width, height, samples, bits) &&
        (kind == kMonoRgb || kind == kMonoGreyBlackFirst))
        std::fill(bitmap->bits.begin(), bitmap->bits.end(), uint8_t{255});
    return bitmap;
}

void MonoBitmapFree(std::unique_ptr<MonoBitmap>& bitmap) {
    bitmap.reset();
}

}  // namespace engine
