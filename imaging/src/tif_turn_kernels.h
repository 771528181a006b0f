// The byte-mask kernel of the bit turn, written once over a vector type of platform/simd.h
// and built for SSE2 (tif_turn.cpp, every x86-64 processor) and AVX2 (tif_turn_avx2.cpp,
// compiled for it).
//
// Per Rows<V>::kRows rows (16 a unit) a byte transpose in registers gives, for each source
// byte, a vector of that byte of the rows; its byte masks, doubled seven times, are the bits
// of each of its 8 columns. Lane i of each 16 rows takes row 8 (i / 8) + 7 - i % 8, so that
// the masks come out with the first row in the most significant bit of each byte. Everything
// here has internal linkage: each source file that includes it keeps its own copy, built for
// its own processor.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/simd.h"

namespace imaging {

namespace {
namespace turnk {

#define ZM_TI inline __attribute__((always_inline))

// The operations of the turn over a vector type V: 16 rows a unit; with two units rows 0-15
// in the low one, 16-31 in the high one, so that one byte mask gives 32 bits of a column.
template <class V>
struct Rows : V {
    using T = typename V::T;
    using Mask = typename V::Mask;
    static constexpr int kRows = 16 * V::kUnits;
    // Row r of the rows.
    static ZM_TI T LoadRow(const uint8_t* const* rows, int r, int64_t at) {
        if constexpr (V::kUnits == 1)
            return V::LoadLow64(rows[r] + at);
        else
            return V::LoadLow64(rows[r] + at, rows[r + 16] + at);
    }
    static ZM_TI T Lo8(T a, T b) { return V::UnpackLo8(a, b); }
    static ZM_TI T Lo16(T a, T b) { return V::UnpackLo16(a, b); }
    static ZM_TI T Hi16(T a, T b) { return V::UnpackHi16(a, b); }
    static ZM_TI T Lo32(T a, T b) { return V::UnpackLo32(a, b); }
    static ZM_TI T Hi32(T a, T b) { return V::UnpackHi32(a, b); }
    static ZM_TI T Lo64(T a, T b) { return V::UnpackLo64(a, b); }
    static ZM_TI T Hi64(T a, T b) { return V::UnpackHi64(a, b); }
    static ZM_TI T Double(T a) { return V::Add8(a, a); }
    static ZM_TI bool Zero(T a) { return V::AllZero(a); }
    static ZM_TI Mask Bits(T a) { return V::TopBits(a); }
};

// The unit of 64 x 64 pixels as tif_turn.h states it.
template <class V>
void TurnUnit(const uint8_t* const* rows, int64_t at, uint8_t* out, int64_t step) {
    using T = typename V::T;
    constexpr int kParts = 64 / V::kRows;
    T v[kParts][8];  // [rows][source byte]
    T any{};         // the bits of every row: blank units are only cleared
#pragma GCC unroll 4
    for (int s = 0; s < kParts; ++s) {
        const uint8_t* const* part = rows + s * V::kRows;
        T a[16], b[8], c[8], d[8];
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i)
            a[i] = V::LoadRow(part, (i & 8) + 7 - (i & 7), at);
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i)
            any = s == 0 && i == 0 ? a[0] : V::Or(any, a[i]);
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k)
            b[k] = V::Lo8(a[2 * k], a[2 * k + 1]);  // 16-bit unit n: byte n of 2 rows
#pragma GCC unroll 4
        for (int m = 0; m < 4; ++m) {  // 32-bit unit n: byte n (c[2m]) or 4 + n of 4 rows
            c[2 * m] = V::Lo16(b[2 * m], b[2 * m + 1]);
            c[2 * m + 1] = V::Hi16(b[2 * m], b[2 * m + 1]);
        }
#pragma GCC unroll 2
        for (int h = 0; h < 2; ++h)  // d[4h + q]: bytes 2q, 2q + 1 of the 8 rows of half h
#pragma GCC unroll 2
            for (int p = 0; p < 2; ++p) {
                d[4 * h + 2 * p] = V::Lo32(c[4 * h + p], c[4 * h + p + 2]);
                d[4 * h + 2 * p + 1] = V::Hi32(c[4 * h + p], c[4 * h + p + 2]);
            }
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            v[s][2 * q] = V::Lo64(d[q], d[q + 4]);
            v[s][2 * q + 1] = V::Hi64(d[q], d[q + 4]);
        }
    }
    if (V::Zero(any)) {
        for (int c = 0; c < 64; ++c)
            std::memset(out + c * step, 0, 8);
        return;
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        T x[kParts];
#pragma GCC unroll 4
        for (int s = 0; s < kParts; ++s)
            x[s] = v[s][k];
#pragma GCC unroll 8
        for (int j = 0; j < 8; ++j) {
            // Little-endian masks: the first rows in the first bytes.
            uint8_t* o = out + (8 * k + j) * step;
#pragma GCC unroll 4
            for (int s = 0; s < kParts; ++s) {
                typename V::Mask m = V::Bits(x[s]);
                std::memcpy(o + s * sizeof m, &m, sizeof m);
                x[s] = V::Double(x[s]);
            }
        }
    }
}

#undef ZM_TI

}  // namespace turnk
}  // namespace

}  // namespace imaging
