// The test pages of the benchmarks: a 2400 dpi A4 separation written by CTifFile into a
// temporary folder that is removed, with everything in it, at exit; and, where libtiff is
// there (ZM_HAVE_LIBTIFF), the same page written and read by libtiff as the reference.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "imaging/tif_codec.h"
#include "imaging/tif_file.h"

#ifdef __has_include
#if __has_include(<tiffio.h>)
#include <tiffio.h>
#define ZM_HAVE_LIBTIFF 1
#endif
#endif

namespace benchpages {

using namespace imaging;

constexpr int kWidth = 19843;   // 210 mm at 2400 dpi
constexpr int kHeight = 28063;  // 297 mm
constexpr int64_t kRowBytes = (kWidth + 7) / 8;

// The benchmark's folder for its pages.
inline const std::string& Folder() {
    static std::string folder;
    if (folder.empty()) {
        // ZM_BENCH_DIR puts the benchmarks' files on another file system than /tmp's.
        const char* base = std::getenv("ZM_BENCH_DIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zm-bench-XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            std::abort();
        folder = tmpl;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        });
    }
    return folder;
}

// Whether the build has a row codec for the compression.
inline bool HasCodec(int compression) {
    TifCodec* c = CreateTifDecoder({compression, 64, 1, 1});
    if (!c)
        return false;
    c->free(c);
    return true;
}

// A page of random dots of varying size, a white margin and white bands.
inline void RandomDotRow(int y, std::vector<uint8_t>& row, std::mt19937& rng) {
    std::fill(row.begin(), row.end(), 0);
    if (y < 600 || y > kHeight - 600 || (y / 2000) % 3 == 2)
        return;
    int level = (y / 97) % 64;
    for (int64_t b = 75; b < kRowBytes - 75; ++b) {
        uint8_t v = static_cast<uint8_t>(rng());
        row[b] = (v & 63) < level ? static_cast<uint8_t>(v | 0x18) : 0;
    }
}

// Writes `name` in the folder: the page's rows from `row` (y, row, random generator), 1024
// rows a strip or 512 x 512 tiles. Aborts when it cannot be written.
inline std::string WritePage(
    const std::string& name, int compression, bool tiled,
    const std::function<void(int, std::vector<uint8_t>&, std::mt19937&)>& row) {
    const std::string path = Folder() + "/" + name;
    ZMIMGINFO info{};
    info.imageType = kTifImageWhiteIsZero;
    info.width = kWidth;
    info.height = kHeight;
    info.samplesPerPixel = 1;
    info.bitsPerSample = 1;
    info.compression = compression;
    info.rowsPerStrip = 1024;
    info.xResolution = info.yResolution = 2400;
    info.tiled = tiled;
    info.tileWidth = info.tileLength = 512;
    CTifFile f;
    if (!f.Create(path.c_str(), &info))
        std::abort();
    std::vector<uint8_t> bytes(kRowBytes);
    std::mt19937 rng(1);
    for (int y = 0; y < kHeight; ++y) {
        row(y, bytes, rng);
        if (!f.WriteLine(bytes.data()))
            std::abort();
    }
    if (!f.Close())
        std::abort();
    return path;
}

#ifdef ZM_HAVE_LIBTIFF

// The fields of the page in a file libtiff writes: 1-bit MinIsWhite, `rowsPerStrip` rows a
// strip, in the compression.
inline void SetLibtiffPageFields(TIFF* t, int compression, int rowsPerStrip) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
}

// The benchmark of libtiff decoding the page in `name` once an iteration, row by row.
inline void LibtiffDecodePage(benchmark::State& state, const std::string& name) {
    std::vector<uint8_t> row(kRowBytes);
    for (auto _ : state) {
        TIFF* t = TIFFOpen(name.c_str(), "r");
        if (!t)
            state.SkipWithError("open failed");
        for (int y = 0; y < kHeight; ++y)
            if (TIFFReadScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0)
                state.SkipWithError("read failed");
        benchmark::DoNotOptimize(row.data());
        TIFFClose(t);
    }
    state.SetBytesProcessed(state.iterations() * kRowBytes * kHeight);
}

#endif

}  // namespace benchpages
