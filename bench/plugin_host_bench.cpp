// A 1 GB page (a 2400 dpi plate separation) through the plug-in host into a no-op plug-in,
// with a band-fill callback that copies the lines from a page buffer, against plain memcpy of
// the same bytes into the same ring in the same run. Goal: the host keeps at least 50% of the
// memcpy bandwidth.
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/output/plugin_host.h"
#include "platform/paths.h"
#include "platform/settings.h"

using namespace plugin_api;

using namespace engine;

namespace {

constexpr int32_t kBytesPerLine = 4096;  // 32768 pixels
constexpr int32_t kPageLines = 262144;   // 1 GiB
constexpr size_t kBandBytes = 1 << 20;   // BandSize 1024 KB
constexpr int32_t kBands = 10;           // PrinterBufSize 10240 KB
constexpr int32_t kLinesPerBand = kBandBytes / kBytesPerLine;
constexpr size_t kSourceBytes = size_t{128} << 20;  // PageBufSize 128000 KB, rounded
constexpr int32_t kSourceLines = kSourceBytes / kBytesPerLine;

struct Fixture {
    std::string dir;
    std::vector<uint8_t> source = std::vector<uint8_t>(kSourceBytes);
    std::vector<uint8_t> ring = std::vector<uint8_t>(kBandBytes * kBands);
    std::unique_ptr<CPluginHost> host;

    Fixture() {
        char tmpl[] = "/tmp/zm-bench-XXXXXX";
        dir = ::mkdtemp(tmpl);
        std::filesystem::create_directories(dir + "/program/SW/DEVICES");
        std::filesystem::create_directories(dir + "/windows");
        std::filesystem::copy_file(ZM_TEST_PLUGIN, dir + "/program/SW/DEVICES/noop.i32");
        ::setenv("ZM_PROGRAM_DIR", (dir + "/program").c_str(), 1);
        ::setenv("ZM_WINDOWS_DIR", (dir + "/windows").c_str(), 1);
        ::setenv("ZM_PLATFORM_INI", (dir + "/platform.ini").c_str(), 1);
        win::ReloadPlatformSettings();
        for (size_t i = 0; i < source.size(); ++i)
            source[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
        host = std::make_unique<CPluginHost>(win::ToWindowsPath(dir + "/program/SW"), 0);
        if (!host->Attach("Test Device", "bench", 0))
            std::abort();
        RasterFormat format{};
        host->PrepareJob(format, nullptr);
    }
    ~Fixture() {
        host.reset();
        std::filesystem::remove_all(dir);
    }
};

Fixture& Get() {
    static Fixture f;
    return f;
}

int32_t CopyLines(uint8_t* band, int32_t first, int32_t lines, int32_t, void* context) {
    if (!band)
        return 0;
    auto* f = static_cast<Fixture*>(context);
    size_t from = static_cast<size_t>(first % kSourceLines) * kBytesPerLine;
    std::memcpy(band, f->source.data() + from, static_cast<size_t>(lines) * kBytesPerLine);
    return 0;
}

double gMemcpyBytesPerSecond = 0, gHostBytesPerSecond = 0;

void BM_MemcpyReference(benchmark::State& state) {
    Fixture& f = Get();
    for (auto _ : state) {
        for (int32_t line = 0; line < kPageLines; line += kLinesPerBand) {
            size_t band = static_cast<size_t>(line / kLinesPerBand % kBands);
            size_t from = static_cast<size_t>(line % kSourceLines) * kBytesPerLine;
            std::memcpy(f.ring.data() + band * kBandBytes, f.source.data() + from, kBandBytes);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kPageLines} * kBytesPerLine);
}

void BM_OutPage(benchmark::State& state) {
    Fixture& f = Get();
    PageHeader header{};
    for (auto _ : state) {
        header = PageHeader{};
        header.imageWidth = kBytesPerLine * 8;
        header.dataWidth = kBytesPerLine * 8;
        header.imageHeight = kPageLines;
        int32_t status = f.host->OutPage(&header, f.ring.data(), f.ring.size(), kBands,
                                         kLinesPerBand, &CopyLines, &f, 1, 1);
        if (status != 0)
            state.SkipWithError("page failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kPageLines} * kBytesPerLine);
}

class Collector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            if (it == r.counters.end())
                continue;
            if (r.benchmark_name().find("BM_MemcpyReference") == 0)
                gMemcpyBytesPerSecond = it->second;
            else if (r.benchmark_name().find("BM_OutPage") == 0)
                gHostBytesPerSecond = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

BENCHMARK(BM_MemcpyReference)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OutPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (gMemcpyBytesPerSecond > 0 && gHostBytesPerSecond > 0)
        std::printf("plug-in host / memcpy bandwidth: %.1f%% (goal: at least 50%%)\n",
                    100.0 * gHostBytesPerSecond / gMemcpyBytesPerSecond);
    benchmark::Shutdown();
    return 0;
}
