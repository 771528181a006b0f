// An A3 page at 600 dpi (7016 x 9921 pixels, about 200 MB of RGB) through palvesto's band
// ring, the BGR to RGB rows and the PDF stream of the CUPS surface (into a sink that drops
// the bytes), beside the same RGB rows compressed by zlib at level 1 alone in the same run.
// Goal: palvesto within 2x of the compression alone, and a peak resident memory that stays
// far below the page (reported: goal under 64 MB above the ring).
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "palvesto/pdf_stream.h"
#include "palvesto/plugin.h"
#include "palvesto/settings.h"

using namespace plugin_api;

namespace {

constexpr int32_t kWidth = 7016;
constexpr int32_t kHeight = 9921;
constexpr int32_t kDpi = 600;
constexpr int32_t kDistinctRows = 512;
constexpr int32_t kLinesPerBand = 32;
constexpr int32_t kBands = 100;

std::map<std::string, double> gSeconds;
int64_t gRingKb = 0;

int64_t StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atoll(line.c_str() + std::strlen(key));
    return 0;
}

// Rows of a photograph-like picture (smooth gradients with noise), in BGR as the ring holds
// them and in RGB as zlib is given them.
struct Rows {
    std::vector<uint8_t> bgr, rgb;
    Rows() {
        const size_t row = static_cast<size_t>(kWidth) * 3;
        bgr.resize(row * kDistinctRows);
        rgb.resize(row * kDistinctRows);
        std::mt19937 rng(7);
        for (int32_t y = 0; y < kDistinctRows; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                uint8_t* p = &bgr[y * row + x * 3];
                const int noise = static_cast<int>(rng() % 9) - 4;
                p[0] = static_cast<uint8_t>(std::clamp(x * 255 / kWidth + noise, 0, 255));
                p[1] = static_cast<uint8_t>(std::clamp(y * 255 / kDistinctRows + noise, 0, 255));
                p[2] = static_cast<uint8_t>(
                    std::clamp(((x / 300 + y / 64) % 2) * 180 + noise, 0, 255));
                uint8_t* q = &rgb[y * row + x * 3];
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
            }
    }
};
const Rows& TheRows() {
    static const Rows rows;
    return rows;
}

// The CUPS surface's drawing without the server: the PDF stream into a sink that only
// counts.
class PdfOnlySurface : public palvesto::PrintSurface {
  public:
    uint64_t bytes = 0;
    bool ListPrinters(std::vector<std::string>& names, std::string&) override {
        names = {"bench"};
        return true;
    }
    std::string DefaultPrinter() override { return "bench"; }
    bool GetDeviceMode(const std::string&, palvesto::DeviceMode& m, std::string&) override {
        m = palvesto::DeviceMode{};
        return true;
    }
    bool SetDeviceMode(const std::string&, palvesto::DeviceMode&, std::string&) override {
        return true;
    }
    bool OpenDevice(const std::string&, const palvesto::DeviceMode& m,
                    palvesto::PageGeometry& g) override {
        g = {m.dmPrintQuality, m.dmYResolution, 7016, 9921, 0, 0, 7016, 9921};
        return true;
    }
    bool StartDocument(const std::string&, std::string&) override {
        pdf = std::make_unique<palvesto::PdfStream>([this](const uint8_t*, size_t n) {
            bytes += n;
            return true;
        });
        return pdf->BeginDocument();
    }
    bool StartPage(std::string&) override { return pdf->BeginPage(842, 1191); }
    bool DrawRows(const palvesto::DrawRect& d, int32_t width, int32_t lines, const uint8_t* rgb,
                  size_t stride, std::string&) override {
        return pdf->DrawImage(d.x * 72.0 / kDpi, d.y * 72.0 / kDpi, d.width * 72.0 / kDpi,
                              d.height * 72.0 / kDpi, width, lines, rgb, stride);
    }
    bool EndPage(std::string&) override { return pdf->EndPage(); }
    bool EndDocument(std::string&) override { return pdf->EndDocument(); }
    void AbortDocument() override { pdf.reset(); }
    void CloseDevice() override { pdf.reset(); }

  private:
    std::unique_ptr<palvesto::PdfStream> pdf;
};

void Record(benchmark::State& state, const std::string& name, double seconds) {
    state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * 3 * kHeight);
    gSeconds[name] = seconds / static_cast<double>(state.iterations());
}

void BM_ZlibLevel1(benchmark::State& state) {
    const Rows& rows = TheRows();
    const size_t row = static_cast<size_t>(kWidth) * 3;
    std::vector<uint8_t> out(1 << 16);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        z_stream zs{};
        deflateInit(&zs, 1);
        for (int32_t y = 0; y < kHeight; y += kLinesPerBand) {
            const int32_t n = std::min(kLinesPerBand, kHeight - y);
            // The rows of one band at a time, as palvesto gets them.
            const int32_t first = y % kDistinctRows;
            const int32_t run = std::min(n, kDistinctRows - first);
            for (int part = 0; part < 2; ++part) {
                const uint8_t* in = &rows.rgb[(part == 0 ? first : 0) * row];
                const int32_t lines = part == 0 ? run : n - run;
                zs.next_in = const_cast<Bytef*>(in);
                zs.avail_in = static_cast<uInt>(row * lines);
                do {
                    zs.next_out = out.data();
                    zs.avail_out = static_cast<uInt>(out.size());
                    deflate(&zs, Z_NO_FLUSH);
                    benchmark::DoNotOptimize(out.data());
                } while (zs.avail_in != 0 || zs.avail_out == 0);
            }
        }
        int r;
        do {
            zs.next_out = out.data();
            zs.avail_out = static_cast<uInt>(out.size());
            r = deflate(&zs, Z_FINISH);
        } while (r != Z_STREAM_END);
        deflateEnd(&zs);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, "zlib level 1", total);
}

void BM_Palvesto(benchmark::State& state) {
    const Rows& rows = TheRows();
    auto owned = std::make_unique<PdfOnlySurface>();
    PdfOnlySurface* surface = owned.get();
    palvesto::SetPrintSurface(std::move(owned));
    PluginDevice device{};
    uint8_t* bandPointers[kMaxBands] = {};
    device.bandPointers = bandPointers;
    device.messageLevel = 3;
    int32_t three = 3;
    if (palvesto::Plugin(D_INITIALISE, &device, &three) != PLUGIN_OK)
        std::abort();
    std::vector<uint8_t> settings(palvesto::stio::kSize);
    SelectorBuffer sb{0, 0, settings.data()};
    palvesto::Plugin(D_GETSTIODATA, &device, &sb);
    std::memcpy(&settings[palvesto::stio::kPaper], "Use Custom Paper", 17);
    PageHeader header{};
    header.pageHeaderVersion = kImagePageVersion;
    header.xResolution = header.yResolution = kDpi;
    header.imageWidth = kWidth;
    header.imageHeight = kHeight;
    header.dataWidth = (kWidth * 24 + 31) / 32 * 32;
    header.noCopies = 1;
    std::strcpy(header.jobName, "1. Bench");
    header.settings = settings.data();
    device.pageHeader = &header;
    const size_t rowBytes = static_cast<size_t>(header.dataWidth) / 8;
    std::vector<uint8_t> ring(rowBytes * kLinesPerBand * kBands);
    for (int32_t k = 0; k < kBands; ++k)
        bandPointers[k] = ring.data() + rowBytes * kLinesPerBand * k;
    device.bandCount = kBands;
    device.linesPerBand = kLinesPerBand;
    const size_t row = static_cast<size_t>(kWidth) * 3;

    double total = 0;
    for (auto _ : state) {
        device.linesProduced = device.linesTaken = device.linesConsumed = 0;
        auto start = std::chrono::steady_clock::now();
        palvesto::Plugin(D_OPEN, &device, nullptr);
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        while (device.linesProduced < kHeight) {
            // The host's filling of the band is not the plug-in's time.
            const int32_t first = device.linesProduced;
            const int32_t n = std::min(kLinesPerBand, kHeight - first);
            uint8_t* band = bandPointers[(first / kLinesPerBand) % kBands];
            for (int32_t i = 0; i < n; ++i)
                std::memcpy(band + rowBytes * i, &rows.bgr[((first + i) % kDistinctRows) * row],
                            row);
            device.linesProduced += n;
            start = std::chrono::steady_clock::now();
            palvesto::Plugin(D_OUTPUT, &device, nullptr);
            seconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        start = std::chrono::steady_clock::now();
        CloseParams close{0};
        palvesto::Plugin(D_CLOSE, &device, &close);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (device.d_error != 0 || device.linesConsumed != kHeight)
            std::abort();
        total += seconds;
    }
    Record(state, "palvesto", total);
    state.counters["pdf MB"] = static_cast<double>(surface->bytes) / state.iterations() / 1e6;
    palvesto::Plugin(D_SHUTDOWN, &device, nullptr);
    palvesto::SetPrintSurface(nullptr);
    gRingKb = static_cast<int64_t>(ring.size() / 1024);
}

}  // namespace

BENCHMARK(BM_ZlibLevel1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Palvesto)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
    TheRows();
    benchmark::Initialize(&argc, argv);
    const int64_t before = StatusKb("VmRSS:");
    benchmark::RunSpecifiedBenchmarks();
    if (gSeconds.count("palvesto") && gSeconds.count("zlib level 1") &&
        gSeconds["zlib level 1"] > 0)
        std::printf("palvesto / zlib level 1: %.2fx (goal: at most 2.0x)\n",
                    gSeconds["palvesto"] / gSeconds["zlib level 1"]);
    const int64_t peak = StatusKb("VmHWM:");
    std::printf(
        "peak resident memory %lld KB: %lld KB above the program and its rows before the "
        "runs, of which the ring is %lld KB (goal: under 64 MB above the ring); the page "
        "is %lld KB of RGB\n",
        static_cast<long long>(peak), static_cast<long long>(peak - before),
        static_cast<long long>(gRingKb),
        static_cast<long long>(int64_t{kWidth} * kHeight * 3 / 1024));
    benchmark::Shutdown();
    return 0;
}
