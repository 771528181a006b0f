// The vector kernels of the image scalers, written once over a vector type V of
// platform/simd.h and built for SSE2 (every x86-64 processor), AVX2 (image_scale_avx2.cpp,
// compiled for it) and the plain build of other processors. Everything here has internal
// linkage: each source file that includes it keeps its own copy, built for its own processor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/simd.h"

namespace imaging {

// The kernels one build offers, chosen once per scaler. Sizes are in bytes; the buffers a
// kernel reads and writes have at least kScaleKernelSlack bytes after the counted ones.
struct ScaleKernelTable {
    int vectorBytes;  // 16 or 32
    // The scalers' row blend: out[i] = (a[i] x w + b[i] x (128 - w)) >> 7.
    void (*blend)(const uint8_t* a, const uint8_t* b, int w, int32_t bytes, uint8_t* out);
    // Enlarging one channel (null without byte shuffles): output pixel x of block b (16
    // pixels) is (p x share[x] + q x (128 - share[x])) >> 7, p the source pixel
    // base[b] + offset[x] and q the one after it. `blocks` is a multiple of vectorBytes / 16.
    void (*widen1)(const uint8_t* src, const int32_t* base, const uint8_t* offset,
                   const uint8_t* share, int32_t blocks, uint8_t* dst);
};

constexpr int32_t kScaleKernelSlack = 256;

namespace {
namespace scalek {

template <class V>
struct Kernels {
    using T = typename V::T;
    static constexpr int kBytes = 16 * V::kUnits;

    static void Blend(const uint8_t* a, const uint8_t* b, int w, int32_t bytes, uint8_t* out) {
        const T z = V::Zero(), wa = V::Set16(w), wb = V::Set16(128 - w);
        for (int32_t at = 0; at < bytes; at += kBytes) {
            const T x = V::Load(a + at), y = V::Load(b + at);
            const T lo = V::template Shr16<7>(
                V::Add16(V::MulLo16(V::UnpackLo8(x, z), wa), V::MulLo16(V::UnpackLo8(y, z), wb)));
            const T hi = V::template Shr16<7>(
                V::Add16(V::MulLo16(V::UnpackHi8(x, z), wa), V::MulLo16(V::UnpackHi8(y, z), wb)));
            V::Store(out + at, V::PackUS16(lo, hi));
        }
    }

    static void Widen1(const uint8_t* src, const int32_t* base, const uint8_t* offset,
                       const uint8_t* share, int32_t blocks, uint8_t* dst) {
        if constexpr (V::kShuffle) {
            const T z = V::Zero(), all = V::Set16(128);
            for (int32_t b = 0; b < blocks; b += V::kUnits) {
                const ptrdiff_t apart = base[b + V::kUnits - 1] - base[b];
                const uint8_t* from = src + base[b];
                const T at = V::Load(offset + 16 * static_cast<ptrdiff_t>(b));
                const T a = V::Load(share + 16 * static_cast<ptrdiff_t>(b));
                const T p = V::Shuffle8(V::LoadUnits(from, apart), at);
                const T q = V::Shuffle8(V::LoadUnits(from + 1, apart), at);
                const T alo = V::UnpackLo8(a, z), ahi = V::UnpackHi8(a, z);
                const T lo = V::template Shr16<7>(
                    V::Add16(V::MulLo16(V::UnpackLo8(p, z), alo),
                             V::MulLo16(V::UnpackLo8(q, z), V::Sub16(all, alo))));
                const T hi = V::template Shr16<7>(
                    V::Add16(V::MulLo16(V::UnpackHi8(p, z), ahi),
                             V::MulLo16(V::UnpackHi8(q, z), V::Sub16(all, ahi))));
                V::Store(dst + 16 * static_cast<ptrdiff_t>(b), V::PackUS16(lo, hi));
            }
        }
    }

    static ScaleKernelTable Table() {
        ScaleKernelTable t{};
        t.vectorBytes = kBytes;
        t.blend = Blend;
        if constexpr (V::kShuffle)
            t.widen1 = Widen1;
        return t;
    }
};

}  // namespace scalek
}  // namespace

}  // namespace imaging
