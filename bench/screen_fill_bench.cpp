// A 50% screened tint over a whole 2400 dpi plate of 30 x 40 inches, band by band, the way the
// band device paints it (screen built per band, a rectangle path transformed, filled through
// the band's clip and painted span by span from the pattern), against memset of the same bytes
// in the same run. Goal: at least 25% of memset's bandwidth.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/raster/halftone_screen.h"
#include "engine/raster/scanline.h"
#include "engine/raster/vector_path.h"

using namespace engine;

namespace {

constexpr float kDpi = 2400;
constexpr int32_t kWidth = 30 * 2400, kHeight = 40 * 2400;  // pixels
constexpr int32_t kRowBytes = (kWidth + 31) / 32 * 4;
constexpr int32_t kBandLines = 1000;
constexpr int32_t kRingBands = 8;  // 72 MB of bands, beyond the caches

std::vector<uint8_t>& Ring() {
    static std::vector<uint8_t> ring(static_cast<size_t>(kRowBytes) * kBandLines * kRingBands, 0);
    return ring;
}

int64_t PageBytes() {
    return int64_t{kRowBytes} * kHeight;
}

void BM_MemsetBandSet(benchmark::State& state) {
    std::vector<uint8_t>& ring = Ring();
    for (auto _ : state) {
        for (int32_t first = 0, band = 0; first < kHeight; first += kBandLines, ++band) {
            int32_t lines = std::min(kBandLines, kHeight - first);
            uint8_t* buffer =
                &ring[static_cast<size_t>(band % kRingBands) * kRowBytes * kBandLines];
            std::memset(buffer, 0x55, static_cast<size_t>(kRowBytes) * lines);
            benchmark::DoNotOptimize(buffer);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * PageBytes());
}

void BM_ScreenedTintBandSet(benchmark::State& state) {
    std::vector<uint8_t>& ring = Ring();
    CPath page;  // the tint in layout points
    path_rect(page, 0, 0, 30 * 72, 40 * 72);
    const FloatMatrix device{kDpi / 72, 0, 0, kDpi / 72, 0, 0};
    for (auto _ : state) {
        for (int32_t first = 0, band = 0; first < kHeight; first += kBandLines, ++band) {
            const int32_t end = std::min(first + kBandLines, kHeight);
            uint8_t* buffer =
                &ring[static_cast<size_t>(band % kRingBands) * kRowBytes * kBandLines];
            // Band begin: pool, clip and screen.
            SltPool pool;
            slt_init(pool, 100000);
            slt_limit_rows(pool, first, end);
            slt_table clip;
            slt_rect(clip, 0, first, kWidth, end);
            HalftoneScreen screen;
            screen_set(screen, kDpi, 100, 45, kDefaultSpotTable);
            screen_pattern(screen, 128);
            // The fill.
            auto pixels = path_transform(page, device);
            FillPathSpans(*pixels, pool, clip, [&](int32_t y, int32_t x0, int32_t x1) {
                if (y < first || y >= end)
                    return;
                x1 = std::min(x1, kWidth - 1);
                screen_fill_span(screen, buffer + static_cast<size_t>(y - first) * kRowBytes, y,
                                 std::max(x0, 0), x1);
            });
            // Band end.
            slt_reset(pool);
            screen_free(screen);
            benchmark::DoNotOptimize(buffer);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * PageBytes());
}

BENCHMARK(BM_MemsetBandSet)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ScreenedTintBandSet)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Prints the screened fill's bandwidth as a share of memset's after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
                rates_[run.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double memset = 0, fill = 0;
        for (const auto& [name, rate] : rates_) {
            if (name.find("BM_MemsetBandSet") == 0)
                memset = rate;
            if (name.find("BM_ScreenedTintBandSet") == 0)
                fill = rate;
        }
        if (memset > 0 && fill > 0)
            std::printf(
                "screened tint: %.1f%% of memset bandwidth (%.2f vs %.2f GB/s; goal 25%%)\n",
                100 * fill / memset, fill / 1e9, memset / 1e9);
    }

  private:
    std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
