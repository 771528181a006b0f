// A 2400 dpi A4 separation (19843 x 28063 pixels) through the RIP stand-in and maldrek into a
// job folder, beside the same rows written by CTifFile alone in the same run: with group 4
// (goal: within 1.2x of our G4 encode alone) and with PackBits, maldrek's other row
// compression (goal: within 1.5x). The plug-in's part is the ring walk, the word swap, the
// preview sampler and the page's small files; the stand-in's is filling the band ring.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "bench_pages.h"
#include "maldrek/plugin.h"
#include "rip_stand_in.h"
#include "testsupport/sandbox.h"

using namespace imaging;
using benchpages::kHeight;
using benchpages::kRowBytes;
using benchpages::kWidth;

namespace {

std::map<std::string, double> gSeconds;

const zmtest::RipImage& Page() {
    static const zmtest::RipImage page = [] {
        zmtest::RipImage img;
        img.width = kWidth;
        img.height = kHeight;
        img.rows.resize(static_cast<size_t>(kRowBytes) * kHeight);
        std::vector<uint8_t> row(kRowBytes);
        std::mt19937 rng(1);
        for (int y = 0; y < kHeight; ++y) {
            benchpages::RandomDotRow(y, row, rng);
            std::copy(row.begin(), row.end(),
                      img.rows.begin() + static_cast<int64_t>(y) * kRowBytes);
        }
        return img;
    }();
    return page;
}

zmtest::Sandbox& Box() {
    static zmtest::Sandbox box;
    return box;
}

void Record(benchmark::State& state, const std::string& name, double seconds) {
    state.SetBytesProcessed(state.iterations() * kRowBytes * kHeight);
    gSeconds[name] = seconds / static_cast<double>(state.iterations());
}

void CTifFileAlone(benchmark::State& state, int compression, const std::string& name) {
    const zmtest::RipImage& page = Page();
    const std::string path = Box().WinPath("alone.tif");
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        ZMIMGINFO info{};
        info.imageType = kTifImageWhiteIsZero;
        info.width = kWidth;
        info.height = kHeight;
        info.samplesPerPixel = 1;
        info.bitsPerSample = 1;
        info.compression = compression;
        info.rowsPerStrip = 32;
        info.xResolution = info.yResolution = 2400;
        CTifFile f;
        if (!f.Create(path.c_str(), &info))
            std::abort();
        for (int y = 0; y < kHeight; y += 1024) {
            const int n = std::min(1024, kHeight - y);
            if (f.WriteLines(page.rows.data() + static_cast<int64_t>(y) * kRowBytes, n) != n)
                std::abort();
        }
        if (!f.Close())
            std::abort();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, name, total);
}

void ThroughMaldrek(benchmark::State& state, const char* compress, const std::string& name) {
    zmtest::Sandbox& box = Box();
    zmtest::RipStandIn rip(&maldrek::Plugin);
    std::string error;
    if (!rip.Attach(error) || !rip.SetSetting("/PSopFile", box.WinPath("out")) ||
        !rip.SetSetting("/PSopCompress", compress))
        std::abort();
    zmtest::RipPage page;
    page.xResolution = page.yResolution = 2400;
    page.image = Page();
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (rip.OutputPage(1, "1. Bench", page, zmtest::RipRing{100, 64, 1}) != 0)
            std::abort();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, name, total);
}

void BM_CTifFileG4(benchmark::State& s) {
    CTifFileAlone(s, 4, "ctif g4");
}
void BM_MaldrekG4(benchmark::State& s) {
    ThroughMaldrek(s, "COMPRESS_G4", "maldrek g4");
}
void BM_CTifFilePackBits(benchmark::State& s) {
    CTifFileAlone(s, 32773, "ctif packbits");
}
void BM_MaldrekPackBits(benchmark::State& s) {
    ThroughMaldrek(s, "COMPRESS_PACKBITS", "maldrek packbits");
}
void BM_CTifFileUncompressed(benchmark::State& s) {
    CTifFileAlone(s, 1, "ctif none");
}

}  // namespace

BENCHMARK(BM_CTifFileG4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_MaldrekG4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CTifFilePackBits)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_MaldrekPackBits)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CTifFileUncompressed)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    auto ratio = [](const char* a, const char* b, double goal) {
        if (gSeconds.count(a) && gSeconds.count(b) && gSeconds[b] > 0)
            std::printf("%s / %s: %.2fx (goal: at most %.1fx)\n", a, b, gSeconds[a] / gSeconds[b],
                        goal);
    };
    ratio("maldrek g4", "ctif g4", 1.2);
    ratio("maldrek packbits", "ctif packbits", 1.5);
    benchmark::Shutdown();
    return 0;
}
