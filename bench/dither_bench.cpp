// Floyd-Steinberg halftoning of 8-bit rows against a plain per-pixel loop of the same rule,
// measured in the same run. The goal: the halftoner at least twice as fast.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

#include "imaging/dither.h"

using namespace imaging;

namespace {

constexpr int kWidth = 16384;
constexpr int kRows = 8;

// Contone rows: a ramp with noise, as a descreened separation looks.
const std::vector<std::vector<uint8_t>>& Rows() {
    static const auto rows = [] {
        std::mt19937 gen(1);
        std::vector<std::vector<uint8_t>> r(kRows, std::vector<uint8_t>(kWidth));
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kWidth; ++x) {
                int v = x * 255 / kWidth + static_cast<int>(gen() % 41) - 20;
                r[y][x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        return r;
    }();
    return rows;
}

// The rule written plainly: an error row, a carry, a direction, the threshold rule case by
// case and each dot set in the output on its own.
class PlainFs {
  public:
    explicit PlainFs(int width) : width_(width), error_(width + 2, 0) {}
    void Row(const uint8_t* src, uint8_t* dst, bool bidirect) {
        for (int i = 0; i < (width_ + 7) / 8; ++i)
            dst[i] = 0;
        int step = direction_ == 0 ? 1 : -1;
        int x = direction_ == 0 ? 0 : width_ - 1;
        for (int i = 0; i < width_; ++i, x += step) {
            int v = src[x] + ((7 * carry_ + error_[x + 1] + 8) >> 4);
            int e;
            if (v < 0) {
                e = 0;
            } else if (v > 255) {
                e = 0;
                dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            } else if (v >= 128) {
                e = v - 255;
                dst[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            } else {
                e = v;
            }
            error_[x + 1 - step] += 3 * e;
            error_[x + 1] = 5 * e + carry_;
            carry_ = e;
        }
        if (bidirect)
            direction_ ^= 1;
    }

  private:
    int width_;
    std::vector<int> error_;
    int carry_ = 0;
    int direction_ = 0;
};

void BM_FloydSteinberg(benchmark::State& state) {
    const bool bidirect = state.range(0) != 0;
    std::unique_ptr<CErrorDiffusion> d(
        CreateDither(kWidth, 1 << 30, 1, DITHER_FS, bidirect ? DITHER_FLAG_BIDIRECT : 0));
    std::vector<uint8_t> out((kWidth + 7) / 8);
    unsigned char* dst[] = {out.data()};
    const auto& rows = Rows();
    int64_t n = 0;
    for (auto _ : state) {
        d->Process(rows[n++ % kRows].data(), dst);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(n * kWidth);
}

void BM_PlainReference(benchmark::State& state) {
    const bool bidirect = state.range(0) != 0;
    PlainFs plain(kWidth);
    std::vector<uint8_t> out((kWidth + 7) / 8);
    const auto& rows = Rows();
    int64_t n = 0;
    for (auto _ : state) {
        plain.Row(rows[n++ % kRows].data(), out.data(), bidirect);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(n * kWidth);
}

// Both, row by row in turn, so that a busy machine slows both alike; the counter "speedup"
// is the plain loop's time over the halftoner's.
void BM_SpeedupOverPlain(benchmark::State& state) {
    const bool bidirect = state.range(0) != 0;
    std::unique_ptr<CErrorDiffusion> d(
        CreateDither(kWidth, 1 << 30, 1, DITHER_FS, bidirect ? DITHER_FLAG_BIDIRECT : 0));
    PlainFs plain(kWidth);
    std::vector<uint8_t> out((kWidth + 7) / 8), ref((kWidth + 7) / 8);
    unsigned char* dst[] = {out.data()};
    const auto& rows = Rows();
    int64_t n = 0;
    double ours = 0, theirs = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const uint8_t* row = rows[n++ % kRows].data();
        auto t0 = Clock::now();
        d->Process(row, dst);
        auto t1 = Clock::now();
        plain.Row(row, ref.data(), bidirect);
        auto t2 = Clock::now();
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(ref.data());
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
        if (out != ref)
            state.SkipWithError("the halftoner and the plain loop disagree");
    }
    state.counters["speedup"] = theirs / ours;
}

}  // namespace

BENCHMARK(BM_FloydSteinberg)->Arg(0)->Arg(1);
BENCHMARK(BM_PlainReference)->Arg(0)->Arg(1);
BENCHMARK(BM_SpeedupOverPlain)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
