// 8-bit grey files for the combining tests, written row by row through CTifFile, and the
// damage the tests do to them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "imaging/tif_file.h"
#include "support/tif_test_support.h"

namespace tiftest {

using Pixel = std::function<uint8_t(int32_t x, int32_t y)>;

struct GreyFile {
    int32_t width = 5;
    int32_t height = 40;
    Pixel value = [](int32_t, int32_t) { return uint8_t{0}; };
    double xResolution = 300;
    double yResolution = 300;
    int32_t imageType = kTifImageWhiteIsZero;
    int32_t bits = 8;
    int32_t rowsPerStrip = 8;
};

// Writes `f` to `name` (1-bit files: value bit 0 of each pixel); false on any failure.
inline bool WriteGrey(const std::string& name, const GreyFile& f) {
    ZMIMGINFO info = Info(f.width, f.height, 1, f.bits, f.imageType);
    info.xResolution = f.xResolution;
    info.yResolution = f.yResolution;
    info.rowsPerStrip = f.rowsPerStrip;
    CTifFile file;
    if (!file.Create(name.c_str(), &info))
        return false;
    std::vector<uint8_t> row((static_cast<size_t>(f.width) * f.bits + 7) / 8);
    for (int32_t y = 0; y < f.height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int32_t x = 0; x < f.width; ++x) {
            const uint8_t v = f.value(x, y);
            if (f.bits == 8)
                row[x] = v;
            else if (f.bits == 16)
                row[2 * x] = row[2 * x + 1] = v;
            else if (f.bits == 1 && (v & 1))
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        if (!file.WriteLine(row.data()))
            return false;
    }
    return file.Close() != 0;
}

// The bytes of a file whose third strip is cut to one byte: it opens, and its rows fail to
// read from that strip on.
inline std::string ShortThirdStrip(const std::string& bytes) {
    std::string b = bytes;
    const std::vector<Entry> dir = Directory(b);
    const Entry* counts = Find(dir, 279);
    if (!counts || counts->type != 4 || counts->count < 3)
        return {};
    const size_t at = counts->value + 8;
    b[at] = 1;
    b[at + 1] = b[at + 2] = b[at + 3] = 0;
    return b;
}

}  // namespace tiftest
