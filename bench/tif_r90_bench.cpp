// Turned reads of a 1-bit separation: a 2400 dpi A4 page read with ReadLinesR90 in bands
// of 100 rows, as the renderer reads a placed image turned by 90 degrees.
//
// References measured in the same run:
//   LibtiffDecodePage   libtiff decoding the page once, row by row: the least any way of
//                       turning it can cost;
//   WholeDecodePerBand  one band the plain way: the whole page decoded (by libtiff) and the
//                       band's columns taken out pixel by pixel. A page costs this once per
//                       band.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "imaging/tif_file.h"

using namespace imaging;

namespace {

using benchpages::kHeight;
using benchpages::kRowBytes;
using benchpages::kWidth;
constexpr int kBand = 100;
constexpr int64_t kOutRowBytes = (kHeight + 7) / 8;

// The test page, written once per tiling.
const std::string& PageFile(bool tiled) {
    static std::string names[2];
    std::string& name = names[tiled];
    if (name.empty())
        name = benchpages::WritePage(tiled ? "page-tiled.tif" : "page.tif", 1, tiled,
                                     benchpages::RandomDotRow);
    return name;
}

void OursR90Page(benchmark::State& state) {
    const std::string& name = PageFile(state.range(0) != 0);
    std::vector<uint8_t> band(kOutRowBytes * kBand);
    for (auto _ : state) {
        CTifFile f;
        if (!f.Open(name.c_str()))
            state.SkipWithError("open failed");
        for (int first = 0; first < kWidth; first += kBand) {
            int n = std::min(kBand, kWidth - first);
            if (!f.ReadLinesR90(band.data(), first, n))
                state.SkipWithError("read failed");
            benchmark::DoNotOptimize(band.data());
        }
        f.Close();
    }
    state.SetBytesProcessed(state.iterations() * kRowBytes * kHeight);
    state.counters["pages/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(OursR90Page)->Arg(0)->Arg(1)->ArgName("tiled")->Unit(benchmark::kMillisecond);

#ifdef ZM_HAVE_LIBTIFF

void LibtiffDecodePage(benchmark::State& state) {
    benchpages::LibtiffDecodePage(state, PageFile(false));
}
BENCHMARK(LibtiffDecodePage)->Unit(benchmark::kMillisecond);

void WholeDecodePerBand(benchmark::State& state) {
    const std::string& name = PageFile(false);
    std::vector<uint8_t> row(kRowBytes), band(kOutRowBytes * kBand);
    int first = kWidth / 2;
    for (auto _ : state) {
        std::fill(band.begin(), band.end(), 0);
        TIFF* t = TIFFOpen(name.c_str(), "r");
        if (!t)
            state.SkipWithError("open failed");
        for (int y = 0; y < kHeight; ++y) {
            TIFFReadScanline(t, row.data(), static_cast<uint32_t>(y), 0);
            int64_t bit = 8 * kOutRowBytes - 1 - y;
            for (int k = 0; k < kBand; ++k) {
                int x = first + k;
                if (row[x / 8] & (0x80 >> (x % 8)))
                    band[kOutRowBytes * k + bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
            }
        }
        benchmark::DoNotOptimize(band.data());
        TIFFClose(t);
    }
    state.counters["bands per page"] = (kWidth + kBand - 1) / kBand;
}
BENCHMARK(WholeDecodePerBand)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

BENCHMARK_MAIN();
