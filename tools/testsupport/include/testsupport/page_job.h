// Tiny job folders for the page-file tests, fuzz targets and benchmarks: 1-bit separations,
// 8-bit contones and layouts that place them, made in memory or on disk. Header only; the
// user links the imaging library and the layout wing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/layout/ply_layout.h"
#include "imaging/tif_file.h"
#include "platform/files.h"

namespace zmtest {

// A pixel function: value of pixel (x, y); for 1-bit files any non-zero value is a set bit.
using PixelFn = std::function<int(int x, int y)>;

// Writes a TIFF of 1 sample: `bits` 1 or 8, image type 0 (a set bit or 255 is full ink).
inline bool WriteTiff(const std::string& winPath, int width, int height, double dpi, int bits,
                      const PixelFn& pixel, int compression = 1) {
    imaging::ZMIMGINFO info{};
    info.imageType = imaging::kTifImageWhiteIsZero;
    info.width = width;
    info.height = height;
    info.samplesPerPixel = 1;
    info.bitsPerSample = bits;
    info.rowsPerStrip = 16;
    info.compression = compression;
    info.xResolution = info.yResolution = dpi;
    imaging::CTifFile file;
    if (!file.Create(winPath.c_str(), &info))
        return false;
    const size_t rowBytes = bits == 1 ? (static_cast<size_t>(width) + 7) / 8 : width;
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        for (int x = 0; x < width; ++x) {
            const int v = pixel(x, y);
            if (bits == 1) {
                if (v)
                    row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            } else {
                row[x] = static_cast<uint8_t>(v);
            }
        }
        if (!file.WriteLine(row.data()))
            return false;
    }
    return file.Close() != 0;
}

// A screened separation: a dot of `dot` x `dot` pixels in every cell of `cell` pixels.
inline bool WriteSeparation(const std::string& winPath, int width, int height, double dpi,
                            int cell = 4, int dot = 2, int compression = 1) {
    return WriteTiff(
        winPath, width, height, dpi, 1,
        [cell, dot](int x, int y) { return (x % cell) < dot && (y % cell) < dot; }, compression);
}

// A flat 8-bit contone.
inline bool WriteContone(const std::string& winPath, int width, int height, double dpi, int value) {
    return WriteTiff(winPath, width, height, dpi, 8, [value](int, int) { return value; });
}

inline bool SetTime(const std::string& winPath, int64_t seconds) {
    return win::SetFileModTime(winPath, seconds, 0);
}

// A layout of one folio (its header first) at the given resolution and screen ruling.
inline void StartLayout(engine::CPlyLayout& layout, double dpi, double lpi) {
    auto folio = std::make_unique<engine::PlyFolio>();
    auto header = std::make_unique<engine::FolioHeader>();
    header->width = 600;
    header->height = 800;
    header->resolution = dpi;
    header->screenRuling = lpi;
    folio->push_back(std::move(header));
    layout.m_folios.push_back(std::move(folio));
    layout.m_dFolioResolution = dpi;
    layout.m_dFolioScreenRuling = lpi;
}

// Adds an image item (type 2, 10, 16 or 23) to the last folio; `rect2` is its position.
inline engine::PlyImageItem& AddImage(engine::CPlyLayout& layout, int32_t type,
                                      const std::string& path, int32_t color,
                                      std::vector<double> rect2 = {0, 0, 100, 100}) {
    auto item = std::make_unique<engine::PlyImageItem>(type);
    item->usablePath.Assign(path);
    item->storedPath.Assign(path);
    item->networkPath.Assign(path);
    for (int i = 0; i < 4; ++i) {
        item->rect1[i] = rect2[i];
        item->rect2[i] = rect2[i];
    }
    item->colorNumber = color;
    engine::PlyImageItem& ref = *item;
    layout.m_folios.back()->push_back(std::move(item));
    return ref;
}

}  // namespace zmtest
