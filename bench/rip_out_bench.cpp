// A full plate through the band pipeline: 2400 dpi, 30 x 40 inches, 1 bit (72000 x 96000
// pixels, 864 MB), four A4 separations placed on it with a tint, lines and the film-time
// text, output through the real plug-in host into the no-op plug-in, in the default buffers
// (128000 KB page buffer in 3 bands, 1024 KB host bands, 10240 KB host ring).
//
// References measured in the same run:
//   - uncompressed separations: decoding the four images with CTifFile plus one memcpy of the
//     plate's bytes (goal: the plate within 1.5 x);
//   - group 4 separations: decoding the four images alone (goal: within 1.25 x);
//   - one separation turned by 90 degrees against the same plate unturned (goal: 1.5 x).
// A separated CMYK job (four plates) reports its time per plate and its peak memory, which
// stays within the page buffer plus the kept image rows, far below a plate.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_pages.h"
#include "engine/jobs/rip_out.h"
#include "engine/output/device_store.h"
#include "platform/paths.h"
#include "platform/settings.h"
#include "testsupport/ply_builder.h"

using namespace engine;

namespace {

constexpr double kPlateWidthPoints = 30 * 72.0, kPlateHeightPoints = 40 * 72.0;
constexpr int64_t kPlateBytes = int64_t{72000} / 8 * 96000;
constexpr double kA4W = benchpages::kWidth * 72.0 / 2400, kA4H = benchpages::kHeight * 72.0 / 2400;
// Where the four separations lie (top-left corners, points).
constexpr double kPlaces[4][2] = {
    {100, 100}, {100 + kA4W + 150, 100}, {100, 200 + kA4H}, {100 + kA4W + 150, 200 + kA4H}};

struct Bench {
    std::string dir;
    std::map<int, std::vector<std::string>> pages;  // by compression: the four files
    std::unique_ptr<CDeviceStore> store;
    RipOutApp app;
    std::unique_ptr<CRipOut> rip;

    Bench() {
        dir = benchpages::Folder();
        std::filesystem::create_directories(dir + "/program/SW/DEVICES");
        std::filesystem::create_directories(dir + "/windows");
        std::filesystem::create_directories(dir + "/temp");
        std::filesystem::copy_file(ZM_TEST_PLUGIN, dir + "/program/SW/DEVICES/noop.i32");
        ::setenv("ZM_PROGRAM_DIR", (dir + "/program").c_str(), 1);
        ::setenv("ZM_WINDOWS_DIR", (dir + "/windows").c_str(), 1);
        ::setenv("ZM_PLATFORM_INI", (dir + "/platform.ini").c_str(), 1);
        win::ReloadPlatformSettings();
        for (int compression : {1, 4}) {
            if (!benchpages::HasCodec(compression))
                continue;
            const std::string first =
                benchpages::WritePage("sep" + std::to_string(compression) + "_0.tif", compression,
                                      false, benchpages::RandomDotRow);
            std::vector<std::string>& files = pages[compression];
            files.push_back(first);
            for (int i = 1; i < 4; ++i) {
                const std::string copy =
                    dir + "/sep" + std::to_string(compression) + "_" + std::to_string(i) + ".tif";
                std::filesystem::copy_file(first, copy);
                files.push_back(copy);
            }
        }
        store = std::make_unique<CDeviceStore>(win::ToWindowsPath(dir + "/program/SW"), 0, 0);
        if (!store->GetHost()->Attach("Test Device", "bench", 0))
            std::abort();
        app.store = store.get();
        auto settings = std::make_shared<RipOutSettings>();
        settings->textSizeInFilmTime = 24;
        settings->tempDir = win::ToWindowsPath(dir + "/temp");
        settings->programDir = win::ToWindowsPath(dir + "/program");
        app.settings = settings;
        auto device = std::make_shared<RipDeviceValues>();
        device->deviceName = "bench";
        device->extProof = 1;
        app.device = device;
        app.title = "tovra";
        rip = std::make_unique<CRipOut>(app);
    }
    ~Bench() {
        rip.reset();
        app.store = nullptr;
        store.reset();
    }

    // The plate's layout: the four separations (colour 1..4 when separated), one of them
    // turned by 90 degrees on request, a tint, register lines and a frame.
    std::string Layout(int compression, bool turned, bool separated) {
        zmtest::PlyBytes b;
        b.FolioStart(kPlateWidthPoints, kPlateHeightPoints, 2400, 150);
        const std::vector<std::string>& files = pages.at(compression);
        for (int i = 0; i < 4; ++i) {
            const double x = kPlaces[i][0], y = kPlaces[i][1];
            const bool turn = turned && i == 3;
            const double w = turn ? kA4H : kA4W, h = turn ? kA4W : kA4H;
            const int32_t type = separated ? PLY_IMAGE_C : PLY_IMAGE;
            b.Image(type, win::ToWindowsPath(files[static_cast<size_t>(i)]), {x, y, x + w, y + h},
                    turn ? 90 : 0, separated ? i + 1 : 0);
        }
        for (int k = 0; k < (separated ? 4 : 1); ++k) {
            const int32_t colour = separated ? k + 1 : 0;
            const double band[5] = {100, 1900, 2000, 2000, 0.4};
            if (colour)
                b.Int(PLY_RECT_C).Dbls({band[0], band[1], band[2], band[3], band[4]}).Int(colour);
            else
                b.Int(PLY_RECT).Dbls({band[0], band[1], band[2], band[3], band[4]});
            for (double y = 50; y < kPlateHeightPoints; y += 400) {
                if (colour)
                    b.Int(PLY_LINE_C).Dbls({20, y, 80, y, 1.0, 0.5}).Int(colour);
                else
                    b.Int(PLY_LINE).Dbls({20, y, 80, y, 1.0, 0.5});
            }
        }
        b.FolioEnd();
        const std::string name = dir + "/plate" + std::to_string(compression) +
                                 (turned ? "t" : "") + (separated ? "s" : "") + ".ply";
        std::ofstream(name, std::ios::binary) << b.Bytes();
        return win::ToWindowsPath(name);
    }
};

Bench& Get() {
    static Bench b;
    return b;
}

std::map<std::string, double> gSeconds;  // seconds per iteration, by benchmark name

void DecodeImages(benchmark::State& state, int compression, bool withMemcpy) {
    Bench& b = Get();
    if (!b.pages.count(compression)) {
        state.SkipWithError("no codec");
        return;
    }
    std::vector<uint8_t> rows(static_cast<size_t>(benchpages::kRowBytes) * 1024);
    const size_t chunk = size_t{64} << 20;
    std::vector<uint8_t> from(withMemcpy ? chunk : 0, 1), to(withMemcpy ? chunk : 1);
    bool warm = false;
    for (auto _ : state) {
        if (!warm) {
            // The files read once before the clock runs, as the plates are.
            state.PauseTiming();
            for (const std::string& file : b.pages[compression]) {
                std::ifstream in(file, std::ios::binary);
                std::vector<char> bytes(1 << 20);
                while (in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
                    ;
            }
            warm = true;
            state.ResumeTiming();
        }
        for (const std::string& file : b.pages[compression]) {
            imaging::CTifFile f;
            if (!f.Open(win::ToWindowsPath(file).c_str()))
                state.SkipWithError("open failed");
            for (int y = 0; y < benchpages::kHeight; y += 1024)
                f.ReadLines(rows.data(), std::min(1024, benchpages::kHeight - y));
            benchmark::DoNotOptimize(rows.data());
        }
        if (withMemcpy)
            for (int64_t done = 0; done < kPlateBytes; done += static_cast<int64_t>(chunk)) {
                std::memcpy(to.data(), from.data(),
                            static_cast<size_t>(std::min<int64_t>(chunk, kPlateBytes - done)));
                benchmark::ClobberMemory();
            }
    }
}

void BM_DecodeAndCopyUncompressed(benchmark::State& state) {
    DecodeImages(state, 1, true);
}
void BM_DecodeGroup4(benchmark::State& state) {
    DecodeImages(state, 4, false);
}

void Plate(benchmark::State& state, int compression, bool turned) {
    Bench& b = Get();
    if (!b.pages.count(compression)) {
        state.SkipWithError("no codec");
        return;
    }
    const std::string path = b.Layout(compression, turned, false);
    b.rip->RipJob(path);  // the buffers touched and the files read once before the clock runs
    for (auto _ : state) {
        if (b.rip->RipJob(path) != kRipDone)
            state.SkipWithError(b.app.errorText.c_str());
    }
    state.SetBytesProcessed(state.iterations() * kPlateBytes);
}

void BM_PlateUncompressed(benchmark::State& state) {
    Plate(state, 1, false);
}
void BM_PlateGroup4(benchmark::State& state) {
    Plate(state, 4, false);
}
void BM_PlateUncompressedTurned(benchmark::State& state) {
    Plate(state, 1, true);
}

int64_t PeakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtoll(line.c_str() + 6, nullptr, 10);
    return -1;
}

void BM_SeparatedCmykPerPlate(benchmark::State& state) {
    Bench& b = Get();
    const int compression = b.pages.count(4) ? 4 : 1;
    const std::string path = b.Layout(compression, false, true);
    // The peak of this job alone (the kernel restarts the count).
    std::ofstream("/proc/self/clear_refs") << "5";
    const int64_t before = PeakRssKb();
    for (auto _ : state) {
        if (b.rip->RipJob(path) != kRipDone)
            state.SkipWithError(b.app.errorText.c_str());
    }
    const int64_t peak = PeakRssKb();
    state.counters["plates"] = 4;
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
    state.counters["peak_before_MB"] = static_cast<double>(before) / 1024.0;
    state.SetBytesProcessed(state.iterations() * 4 * kPlateBytes);
}

class Collector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.error_occurred == false && r.iterations > 0)
                gSeconds[r.run_name.function_name] =
                    r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

void Ratio(const char* what, const char* run, const char* reference, double goal) {
    auto a = gSeconds.find(run), b = gSeconds.find(reference);
    if (a == gSeconds.end() || b == gSeconds.end() || b->second <= 0)
        return;
    std::printf("%s: %.2f s against %.2f s = %.2f x (goal: at most %.2f x)\n", what, a->second,
                b->second, a->second / b->second, goal);
}

}  // namespace

BENCHMARK(BM_DecodeAndCopyUncompressed)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlateUncompressed)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_DecodeGroup4)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlateGroup4)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlateUncompressedTurned)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SeparatedCmykPerPlate)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    Ratio("uncompressed plate / (decode + memcpy)", "BM_PlateUncompressed",
          "BM_DecodeAndCopyUncompressed", 1.5);
    Ratio("group 4 plate / decode", "BM_PlateGroup4", "BM_DecodeGroup4", 1.25);
    Ratio("turned plate / plate", "BM_PlateUncompressedTurned", "BM_PlateUncompressed", 1.5);
    if (auto it = gSeconds.find("BM_SeparatedCmykPerPlate"); it != gSeconds.end())
        std::printf("separated CMYK job: %.2f s per plate\n", it->second / 4);
    benchmark::Shutdown();
    return 0;
}
