// MakeContone on a 2400 dpi A4 separation (175 lpi, resampled to 175 pixels an inch), against
// the parts it is made of, measured in the same run:
//   DecodeOnly       every row of the separation read with CTifFile, nothing else: what
//                    MakeContone cannot go below;
//   ReduceOnly       the reduction and resampling of the same rows from memory;
//   LibtiffG4Decode  libtiff decoding the page stored as CCITT group 4, the usual compression
//                    of screened separations: the decoding cost a compressed page brings.
// The goal: MakeContone bounded by the decoding, not by the reduction. Each compression runs
// when its row codec exists.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "imaging/conversions.h"
#include "imaging/resample.h"
#include "imaging/tif_codec.h"
#include "imaging/tif_file.h"

using namespace imaging;

namespace {

using benchpages::Folder;
using benchpages::HasCodec;
using benchpages::kHeight;
using benchpages::kRowBytes;
using benchpages::kWidth;

// A screened page: round-ish dots of a 175 lpi screen whose tone varies over the page.
void PageRow(int y, std::vector<uint8_t>& row) {
    std::fill(row.begin(), row.end(), 0);
    const int cell = 14;
    for (int x = 0; x < kWidth; ++x) {
        int tone = (x / 1000 + y / 1500) % 10;  // 0..9 tenths of full ink
        int dx = x % cell - cell / 2, dy = y % cell - cell / 2;
        if ((dx * dx + dy * dy) * 10 < tone * cell * cell * 4 / 10)
            row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
}

// The page written by CTifFile in the compression, once; "" when there is no codec for it.
std::string PageFile(int compression) {
    static std::string names[3];
    std::string& name = names[compression == 1 ? 0 : compression == 4 ? 1 : 2];
    if (!name.empty() || !HasCodec(compression))
        return name;
    name = benchpages::WritePage(
        "page" + std::to_string(compression) + ".tif", compression, false,
        [](int y, std::vector<uint8_t>& row, std::mt19937&) { PageRow(y, row); });
    return name;
}

void SetPageCounters(benchmark::State& state) {
    state.SetBytesProcessed(state.iterations() * kRowBytes * kHeight);
}

void BM_MakeContone(benchmark::State& state) {
    const std::string page = PageFile(static_cast<int>(state.range(0)));
    if (page.empty()) {
        state.SkipWithError("no codec for this compression yet");
        return;
    }
    const std::string out = Folder() + "/ct.tif";
    for (auto _ : state) {
        if (!MakeContone(page.c_str(), out.c_str(), 1, 175, 1, 1.0))
            state.SkipWithError("MakeContone failed");
    }
    SetPageCounters(state);
}

void BM_DecodeOnly(benchmark::State& state) {
    const std::string page = PageFile(static_cast<int>(state.range(0)));
    if (page.empty()) {
        state.SkipWithError("no codec for this compression yet");
        return;
    }
    std::vector<uint8_t> row(kRowBytes);
    for (auto _ : state) {
        CTifFile f;
        if (!f.Open(page.c_str()))
            state.SkipWithError("open failed");
        for (int y = 0; y < kHeight; ++y)
            if (!f.ReadLine(row.data()))
                state.SkipWithError("read failed");
        benchmark::DoNotOptimize(row.data());
        f.Close();
    }
    SetPageCounters(state);
}

int Sink(unsigned char* row, void*) {
    benchmark::DoNotOptimize(row);
    return 1;
}

void BM_ReduceOnly(benchmark::State& state) {
    // 64 distinct rows of the page, cycled.
    std::vector<std::vector<uint8_t>> rows(64, std::vector<uint8_t>(kRowBytes));
    for (int i = 0; i < 64; ++i)
        PageRow(i * 437, rows[i]);
    for (auto _ : state) {
        std::unique_ptr<CBitReducer> r(CreateBitReducer(kWidth, kHeight, 1, 14));
        std::unique_ptr<CImageScaler> s(
            CreateScaler(r->GetOutWidth(), r->GetOutHeight(), 1, 14 * 175 / 2400.0, 0));
        r->SetCallback(PutLineCallback, s.get());
        s->SetCallback(Sink, nullptr);
        for (int y = 0; y < kHeight; ++y) {
            unsigned char* in[] = {rows[y % 64].data()};
            r->PutLine(in);
        }
    }
    SetPageCounters(state);
}

#ifdef ZM_HAVE_LIBTIFF

const std::string& LibtiffG4Page() {
    static std::string name;
    if (!name.empty())
        return name;
    name = Folder() + "/page-g4.tif";
    TIFF* t = TIFFOpen(name.c_str(), "w");
    if (!t)
        std::abort();
    benchpages::SetLibtiffPageFields(t, COMPRESSION_CCITTFAX4, 1024);
    std::vector<uint8_t> row(kRowBytes);
    for (int y = 0; y < kHeight; ++y) {
        PageRow(y, row);
        if (TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) < 0)
            std::abort();
    }
    TIFFClose(t);
    return name;
}

void BM_LibtiffG4Decode(benchmark::State& state) {
    benchpages::LibtiffDecodePage(state, LibtiffG4Page());
}
BENCHMARK(BM_LibtiffG4Decode)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

BENCHMARK(BM_MakeContone)
    ->Arg(1)
    ->Arg(4)
    ->Arg(32773)
    ->ArgName("compression")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeOnly)
    ->Arg(1)
    ->Arg(4)
    ->Arg(32773)
    ->ArgName("compression")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReduceOnly)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
