// A 2400 dpi A4 separation placed on its plate and rendered band by band, in the bands that
// the default page buffer gives (128000 KB in 3 bands, 1024 KB host bands): unrotated (the
// reference), turned by 90, 180 and 270 degrees (on the landscape plate). Each iteration is
// one job: the image is opened, every band rendered, the job's files closed.
//
// The separation is stored uncompressed (where decoding costs least, so that turning shows
// most) and group 4 compressed, as RIPs write it; the second is skipped while the build has
// no group 4 codec.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "engine/render/folio_render.h"

using namespace engine;

namespace {

using benchpages::kHeight;
using benchpages::kRowBytes;
using benchpages::kWidth;
constexpr double kWidthPoints = kWidth * 72.0 / 2400, kHeightPoints = kHeight * 72.0 / 2400;

// The page file of a compression; empty when the build has no codec for it.
const std::string& PageFile(int32_t compression) {
    static std::string names[2];
    std::string& name = names[compression == 1 ? 0 : 1];
    if (name.empty() && benchpages::HasCodec(compression))
        name = benchpages::WritePage("page" + std::to_string(compression) + ".tif", compression,
                                     false, benchpages::RandomDotRow);
    return name;
}

// One job: the page placed with a rotation on its plate, rendered in the default bands.
class Job {
  public:
    Job(const std::string& page, int32_t rotation, bool precise) : precise_(precise) {
        const bool turned = rotation == 90 || rotation == 270;
        const double wPt = turned ? kHeightPoints : kWidthPoints;
        const double hPt = turned ? kWidthPoints : kHeightPoints;
        PointsToPixels(static_cast<float>(wPt), static_cast<float>(hPt), 2400, width_, lines_, 1);
        // The default buffers: PageBufSize 128000 KB, NumBandsInPageBuf 3, BandSize 1024 KB.
        const int64_t bpl = width_ / 8, pageBuf = int64_t{128000} * 1024, hostBand = 1024 * 1024;
        const int64_t perRequest = hostBand / bpl;
        perBand_ = static_cast<int32_t>(pageBuf / (bpl * 3) / perRequest * perRequest);
        band_.resize(static_cast<size_t>(perBand_) * BandRowBytes(width_, 1));
        auto item = std::make_unique<PlyImageItem>(PLY_IMAGE);
        SetField(item->usablePath, page);
        const double rect[4] = {0, 0, wPt, hPt};
        std::copy(rect, rect + 4, item->rect1);
        std::copy(rect, rect + 4, item->rect2);
        item->rotation = rotation;
        folio_.push_back(std::move(item));
    }
    ~Job() { BandDeviceRelease(dev_); }

    void Run() {
        for (int32_t first = 0; first < lines_; first += perBand_) {
            BandDeviceBegin(dev_, band_.data(), width_, lines_, 2400, first, perBand_, 1);
            RenderBand(dev_, folio_, 0, false, precise_);
            BandDeviceEnd(dev_);
            benchmark::DoNotOptimize(band_.data());
        }
        TiffCacheClear(dev_);
    }
    int32_t Bands() const { return (lines_ + perBand_ - 1) / perBand_; }
    int32_t LinesPerBand() const { return perBand_; }

  private:
    bool precise_;
    int32_t width_ = 0, lines_ = 0, perBand_ = 0;
    std::vector<uint8_t> band_;
    PlyFolio folio_;
    BandDevice dev_;
};

void PlaceSeparation(benchmark::State& state) {
    const std::string& page = PageFile(static_cast<int32_t>(state.range(2)));
    if (page.empty()) {
        state.SkipWithError("no codec for this compression in the build");
        return;
    }
    Job job(page, static_cast<int32_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state)
        job.Run();
    state.counters["bands"] = job.Bands();
    state.counters["lines/band"] = job.LinesPerBand();
    state.SetBytesProcessed(state.iterations() * kRowBytes * kHeight);
}
BENCHMARK(PlaceSeparation)
    ->ArgsProduct({{0, 90, 180, 270}, {0, 1}, {1, 4}})
    ->ArgNames({"rotation", "precise", "compression"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The four placements in alternating rounds, so that a busy machine slows them alike; the
// counters give each turn's time over the unrotated one's.
void TurnedOverUnrotated(benchmark::State& state) {
    const std::string& page = PageFile(static_cast<int32_t>(state.range(0)));
    if (page.empty()) {
        state.SkipWithError("no codec for this compression in the build");
        return;
    }
    Job jobs[4] = {{page, 0, false}, {page, 90, false}, {page, 180, false}, {page, 270, false}};
    double seconds[4] = {};
    for (auto _ : state)
        for (int k = 0; k < 4; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            jobs[k].Run();
            seconds[k] +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
    const double n = static_cast<double>(state.iterations());
    state.counters["ms0"] = 1000 * seconds[0] / n;
    for (int k = 1; k < 4; ++k) {
        state.counters["ms" + std::to_string(90 * k)] = 1000 * seconds[k] / n;
        state.counters["x" + std::to_string(90 * k)] = seconds[k] / seconds[0];
    }
}
BENCHMARK(TurnedOverUnrotated)
    ->Arg(1)
    ->Arg(4)
    ->ArgName("compression")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
