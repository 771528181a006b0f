// CMYK to RGB through the colour library: the buffer form against the one-pixel form and a
// reference that only moves the same bytes (4-byte pixels to 3-byte pixels), over random
// pixels (scattered table reads) and a smooth vignette (neighbouring pixels share entries).
// Goal: at least 200 Mpx/s for CmykBufferToRgb.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kavrosen/kavrosen.h"

namespace {

constexpr int kPixels = 1 << 20;  // one band of a plate preview or an RGB output

const std::vector<unsigned char>& RandomPixels() {
    static const std::vector<unsigned char> pixels = [] {
        std::vector<unsigned char> p(kPixels * 4);
        std::mt19937 rng(7);
        for (auto& v : p)
            v = static_cast<unsigned char>(rng());
        return p;
    }();
    return pixels;
}

const std::vector<unsigned char>& VignettePixels() {
    static const std::vector<unsigned char> pixels = [] {
        std::vector<unsigned char> p(kPixels * 4);
        for (int i = 0; i < kPixels; ++i) {
            int x = i % 1024, y = i / 1024;
            p[i * 4 + 0] = static_cast<unsigned char>(x / 4);
            p[i * 4 + 1] = static_cast<unsigned char>(y / 4);
            p[i * 4 + 2] = static_cast<unsigned char>((x + y) / 8);
            p[i * 4 + 3] = static_cast<unsigned char>(x % 64);
        }
        return p;
    }();
    return pixels;
}

void Finish(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.SetBytesProcessed(state.iterations() * kPixels * 7);
}

void BM_CmykBufferToRgb(benchmark::State& state, const std::vector<unsigned char>& in) {
    std::vector<unsigned char> out(kPixels * 3);
    for (auto _ : state) {
        CmykBufferToRgb(in.data(), out.data(), kPixels);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Finish(state);
}

void BM_CmykToRgbPerPixel(benchmark::State& state, const std::vector<unsigned char>& in) {
    std::vector<unsigned char> out(kPixels * 3);
    for (auto _ : state) {
        const unsigned char* p = in.data();
        unsigned char* q = out.data();
        for (int i = 0; i < kPixels; ++i, p += 4, q += 3)
            CmykToRgb(p[0], p[1], p[2], p[3], q, q + 1, q + 2);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Finish(state);
}

// Reference: the same bytes moved without a conversion.
void BM_ReferenceMoveBytes(benchmark::State& state, const std::vector<unsigned char>& in) {
    std::vector<unsigned char> out(kPixels * 3);
    for (auto _ : state) {
        const unsigned char* p = in.data();
        unsigned char* q = out.data();
        for (int i = 0; i < kPixels; ++i, p += 4, q += 3) {
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Finish(state);
}

BENCHMARK_CAPTURE(BM_CmykBufferToRgb, random, RandomPixels());
BENCHMARK_CAPTURE(BM_CmykBufferToRgb, vignette, VignettePixels());
BENCHMARK_CAPTURE(BM_CmykToRgbPerPixel, random, RandomPixels());
BENCHMARK_CAPTURE(BM_ReferenceMoveBytes, random, RandomPixels());

}  // namespace

BENCHMARK_MAIN();
