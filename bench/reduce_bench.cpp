// Descreening 1-bit rows into 8-bit grey, in bytes of packed input per second, against a plain
// loop that counts every dot bit by bit, measured in the same run:
//   BoxReducer      every whole factor from 2 to 32;
//   ContoneFactor   the factor 2400 / ruling of a 2400 dpi plate at the usual contone rulings
//                   (a fractional factor unless the ruling divides 2400);
//   PlainReference  the per-bit count at factor 14.
// The goal: at least 1 GB/s of packed input.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "imaging/resample.h"

using namespace imaging;

namespace {

constexpr int kWidth = 96000;  // 40 inches at 2400 dpi
constexpr int kRowBytes = (kWidth + 7) / 8;

// A screened separation: dots in runs, as a halftone at a mid tone looks.
const std::vector<std::vector<uint8_t>>& Rows() {
    static const auto rows = [] {
        std::mt19937 gen(3);
        std::vector<std::vector<uint8_t>> r(64, std::vector<uint8_t>(kRowBytes));
        for (auto& row : r)
            for (auto& b : row)
                b = static_cast<uint8_t>(gen() & gen());
        return r;
    }();
    return rows;
}

int Sink(unsigned char* row, void*) {
    benchmark::DoNotOptimize(row);
    return 1;
}

void RunReducer(benchmark::State& state, double factor) {
    const auto& rows = Rows();
    int64_t n = 0;
    std::unique_ptr<CBitReducer> r;
    for (auto _ : state) {
        if (n % (1 << 20) == 0) {
            r.reset(CreateBitReducer(kWidth, 1 << 20, 1, factor));
            r->SetCallback(Sink, nullptr);
        }
        unsigned char* in[] = {const_cast<unsigned char*>(rows[n % rows.size()].data())};
        r->PutLine(in);
        ++n;
    }
    state.SetBytesProcessed(n * kRowBytes);
}

void BM_BoxReducer(benchmark::State& state) {
    RunReducer(state, static_cast<double>(state.range(0)));
}

void BM_ContoneFactor(benchmark::State& state) {
    RunReducer(state, 2400.0 / static_cast<double>(state.range(0)));
}

// Every bit on its own: the count of each cell's dots, then the grey value.
void BM_PlainReference(benchmark::State& state) {
    const int factor = static_cast<int>(state.range(0));
    const int outWidth = (kWidth + factor - 1) / factor;
    std::vector<uint32_t> counts(outWidth);
    std::vector<uint8_t> out(outWidth);
    const auto& rows = Rows();
    int64_t n = 0;
    int inCell = 0;
    for (auto _ : state) {
        const uint8_t* row = rows[n % rows.size()].data();
        for (int x = 0; x < kWidth; ++x)
            if (row[x >> 3] & (0x80 >> (x & 7)))
                ++counts[x / factor];
        if (++inCell == factor) {
            const uint32_t full = factor * factor;
            for (int j = 0; j < outWidth; ++j) {
                out[j] = static_cast<uint8_t>(counts[j] >= full ? 255 : counts[j] * 255 / full);
                counts[j] = 0;
            }
            benchmark::DoNotOptimize(out.data());
            inCell = 0;
        }
        ++n;
    }
    state.SetBytesProcessed(n * kRowBytes);
}

}  // namespace

BENCHMARK(BM_BoxReducer)->DenseRange(2, 32)->ArgName("factor");
BENCHMARK(BM_ContoneFactor)->Arg(175)->Arg(150)->Arg(133)->Arg(120)->Arg(85)->ArgName("lpi");
BENCHMARK(BM_PlainReference)->Arg(14);
BENCHMARK_MAIN();
