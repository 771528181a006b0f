// The vector kernels of the bit reducers, written once over a vector type V of
// platform/simd.h and built for each instruction set the processor may have: SSE2 (every
// x86-64 processor), AVX2 (bit_reduce_avx2.cpp, compiled for it), and the plain build that
// emulates the vector operations on bytes for other processors. Everything here has internal
// linkage: each source file that includes it keeps its own copy, built for its own processor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/simd.h"

namespace imaging {

// The kernels one build offers, chosen once per reducer. Sizes are in bytes; the buffers a
// kernel reads and writes have at least kBitKernelSlack bytes after the counted ones.
struct BitKernelTable {
    int vectorBytes;  // 16 or 32: row parts handed to the folds are multiples of this
    // A cell row of a whole factor n of 2..7: rows[0..n-1] (zero rows for missing ones) into
    // `cells` grey values. k: the grey constant of the factor (see GreyConstant).
    void (*cells[8])(const uint8_t* const* rows, int32_t cells, uint8_t* out, uint32_t k);
    // Adds (or with `store`, writes) the dots of m = 1..3 rows into per-byte counts:
    // [mode][store][m - 1]. Mode 0: W[i] += dots of byte i. Mode 1: also V[i] += dots of byte
    // i under masks[(phase + i) mod period]. Mode 2: W holds a 16-bit count per two bytes.
    void (*fold[3][2][3])(const uint8_t* const* rows, int32_t bytes, uint8_t* w, uint8_t* v,
                          const uint8_t* masks, int32_t period);
    // The same for the fractional reducer: W (dots), A (dots under masks[i]) and B (dots of
    // the pixel just after the masked ones) per byte.
    void (*foldFrac[2][3])(const uint8_t* const* rows, int32_t bytes, uint8_t* w, uint8_t* a,
                           uint8_t* b, const uint8_t* masks);
    // Grey values of cells of 8 x 8 dots whose counts are the bytes of w.
    void (*grey8)(const uint8_t* w, int32_t bytes, uint8_t* out);
    // Factors 9..15 (null without byte shuffles): the grey values of `cells` cells straight
    // from W and V of the folds, k as for `cells`.
    void (*cellsFromCounts)(const uint8_t* w, const uint8_t* v, int n, int32_t cells, uint32_t k,
                            uint8_t* out);
    // The fractional reducer's sums of three count sets s (0..2) with weights f[s]:
    // dots[i] = sum of f[s] x W_s[i]; inner[i] = 128 x sum of f[s] x A_s[i] + cut[i] x sum of
    // f[s] x B_s[i]. counts: W_0, A_0, B_0, W_1, ... in that order.
    void (*fracSums)(const uint8_t* const* counts, const int* f, const uint8_t* cut, int32_t bytes,
                     uint16_t* dots, uint32_t* inner);
};

constexpr int32_t kBitKernelSlack = 256;

namespace {
namespace bitk {

#define ZM_KI inline __attribute__((always_inline))

// The constant k of a cell of n x n dots: the grey value of c dots, c x 255 / (n x n)
// rounded down, is (c x k) >> 16 for every c from 0 to n x n; 0 when no such k exists (then
// the factor has no vector grey step).
inline uint32_t GreyConstant(int n) {
    const uint64_t d = static_cast<uint64_t>(n) * n;
    uint64_t lo = 0, hi = UINT32_MAX;
    for (uint64_t c = 1; c <= d; ++c) {
        // g <= c x k / 65536 < g + 1
        const uint64_t g = c * 255 / d;
        const uint64_t least = (g * 65536 + c - 1) / c, most = ((g + 1) * 65536 + c - 1) / c - 1;
        lo = least > lo ? least : lo;
        hi = most < hi ? most : hi;
    }
    return lo <= hi ? static_cast<uint32_t>(lo) : 0;
}

// Bits 0..n-1 set.
constexpr uint64_t LowBits(int n) {
    return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

// `pattern` repeated in every `width` bits of a 64-bit lane.
constexpr uint64_t Repeat(uint64_t pattern, int width) {
    uint64_t r = 0;
    for (int at = 0; at < 64; at += width)
        r |= pattern << at;
    return r;
}

// The lowest bit of each of `count` n-bit fields at the top of a 64-bit lane.
constexpr uint64_t FieldLowBits(int n, int count = 8) {
    uint64_t r = 0;
    for (int k = 0; k < count; ++k)
        r |= uint64_t{1} << (64 - n * (k + 1));
    return r;
}

template <class V>
struct Kernels {
    using T = typename V::T;
    static constexpr int kBytes = 16 * V::kUnits;

    // Dots per 2-bit field, then per nibble.
    static ZM_KI T Pairs(T x) { return V::Sub8(x, V::And(V::template Shr16<1>(x), V::Set8(0x55))); }
    static ZM_KI T Nibbles(T x) {
        const T m = V::Set8(0x33);
        return V::Add8(V::And(x, m), V::And(V::template Shr16<2>(x), m));
    }

    // Grey values of byte counts c of cells of 4^k dots (k = 1, 2, 3):
    // c x 2^(8 - 2k) - (c != 0), which the arithmetic modulo 256 makes 255 for a full cell.
    template <int kShift>
    static ZM_KI T GreyPow2(T c) {
        const T top = V::Set8((0xFF << kShift) & 0xFF);
        return V::Sub8(V::And(V::template Shl16<kShift>(c), top), V::MinU8(c, V::Set8(1)));
    }

    // Grey values of byte counts through the constant of GreyConstant.
    static ZM_KI T GreyMul(T c, uint32_t k) {
        const T z = V::Zero(), high = V::Set16(static_cast<int>(k >> 16)),
                low = V::Set16(static_cast<int>(k & 0xFFFF));
        T lo = V::UnpackLo8(c, z), hi = V::UnpackHi8(c, z);
        lo = V::Add16(V::MulLo16(lo, high), V::MulHiU16(lo, low));
        hi = V::Add16(V::MulLo16(hi, high), V::MulHiU16(hi, low));
        return V::PackUS16(lo, hi);
    }

    // Factor 2: 16 source bytes of two rows give 64 cells.
    static ZM_KI void Emit2(T x, uint8_t* out) {
        const T m = V::Set8(0x0F);
        const T h = V::And(V::template Shr16<4>(x), m), l = V::And(x, m);
        V::StoreUnits(out, GreyPow2<6>(V::UnpackLo16(h, l)), 64);
        V::StoreUnits(out + 16, GreyPow2<6>(V::UnpackHi16(h, l)), 64);
    }
    static void Cells2(const uint8_t* const* rows, int32_t cells, uint8_t* out, uint32_t) {
        const int32_t step = 64 * V::kUnits;
        const T m = V::Set8(0x33);
        for (int32_t i = 0; i * step < cells; ++i) {
            const T a = Pairs(V::Load(rows[0] + static_cast<ptrdiff_t>(i) * kBytes));
            const T b = Pairs(V::Load(rows[1] + static_cast<ptrdiff_t>(i) * kBytes));
            // Per source byte: cells 0 and 2 in the nibbles of `first`, 1 and 3 in `second`.
            const T second = V::Add8(V::And(a, m), V::And(b, m));
            const T first =
                V::Add8(V::And(V::template Shr16<2>(a), m), V::And(V::template Shr16<2>(b), m));
            uint8_t* o = out + static_cast<ptrdiff_t>(i) * step;
            Emit2(V::UnpackLo8(first, second), o);
            Emit2(V::UnpackHi8(first, second), o + 32);
        }
    }

    // Factor 4: 16 source bytes of four rows give 32 cells.
    static void Cells4(const uint8_t* const* rows, int32_t cells, uint8_t* out, uint32_t) {
        const int32_t step = 32 * V::kUnits;
        const T m = V::Set8(0x0F);
        for (int32_t i = 0; i * step < cells; ++i) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(i) * kBytes;
            // Three rows fit a nibble (12 at most); the fourth is added in bytes.
            const T s = V::Add8(V::Add8(Nibbles(Pairs(V::Load(rows[0] + at))),
                                        Nibbles(Pairs(V::Load(rows[1] + at)))),
                                Nibbles(Pairs(V::Load(rows[2] + at))));
            const T t = Nibbles(Pairs(V::Load(rows[3] + at)));
            const T h =
                V::Add8(V::And(V::template Shr16<4>(s), m), V::And(V::template Shr16<4>(t), m));
            const T l = V::Add8(V::And(s, m), V::And(t, m));
            uint8_t* o = out + static_cast<ptrdiff_t>(i) * step;
            V::StoreUnits(o, GreyPow2<4>(V::UnpackLo8(h, l)), 32);
            V::StoreUnits(o + 16, GreyPow2<4>(V::UnpackHi8(h, l)), 32);
        }
    }

    // Six bytes (16 cells of factor 3) in each 64-bit lane, byte-swapped so that the first
    // column is the top bit: the dots of each 3-bit field.
    static ZM_KI T Fields3(T x) {
        const T m = V::Set64(FieldLowBits(3, 16));
        return V::Add64(V::Add64(V::And(x, m), V::And(V::template Shr64<1>(x), m)),
                        V::And(V::template Shr64<2>(x), m));
    }
    // Eight values in the 6-bit fields of the low 48 bits of each lane into its bytes.
    static ZM_KI T Spread6(T x) {
        x = V::Or(V::And(x, V::Set64(0xFFFFFF)),
                  V::template Shl64<8>(V::And(x, V::Set64(0xFFFFFF000000))));
        x = V::Or(V::And(x, V::Set64(0x00000FFF00000FFF)),
                  V::template Shl64<4>(V::And(x, V::Set64(0x00FFF00000FFF000))));
        return V::Or(V::And(x, V::Set64(0x003F003F003F003F)),
                     V::template Shl64<2>(V::And(x, V::Set64(0x0FC00FC00FC00FC0))));
    }

    // Factor 3: 12 source bytes of three rows give 32 cells.
    static void Cells3(const uint8_t* const* rows, int32_t cells, uint8_t* out, uint32_t k) {
        const int32_t step = 32 * V::kUnits;
        const T even = V::Set64(Repeat(7, 6) & LowBits(48));
        for (int32_t i = 0; i * step < cells; ++i) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(i) * 12 * V::kUnits;
            const T x0 = V::LoadGroups(rows[0] + at, 6), x1 = V::LoadGroups(rows[1] + at, 6),
                    x2 = V::LoadGroups(rows[2] + at, 6);
            // Each column's dots in two bits: ones and twos.
            const T ones = V::Xor(V::Xor(x0, x1), x2);
            const T twos = V::Or(V::And(x0, x1), V::And(x2, V::Xor(x0, x1)));
            const T t0 = V::template Shr64<16>(Fields3(V::Bswap64(ones)));
            const T t1 = V::template Shr64<16>(Fields3(V::Bswap64(twos)));
            // A cell holds up to 9: the odd and even cells go to 6-bit fields of their own.
            T e = V::Add64(V::And(t0, even), V::template Shl64<1>(V::And(t1, even)));
            T o = V::Add64(V::And(V::template Shr64<3>(t0), even),
                           V::template Shl64<1>(V::And(V::template Shr64<3>(t1), even)));
            // Bytes in cell order: the last cell of a lane was its lowest field.
            e = V::Bswap64(Spread6(e));
            o = V::Bswap64(Spread6(o));
            uint8_t* dst = out + static_cast<ptrdiff_t>(i) * step;
            V::StoreUnits(dst, GreyMul(V::UnpackLo8(o, e), k), 32);
            V::StoreUnits(dst + 16, GreyMul(V::UnpackHi8(o, e), k), 32);
        }
    }

    // The dots of each n-bit field at the top of a lane, in the field's low bits.
    template <int n, int... t>
    static ZM_KI T FieldDots(T x, std::integer_sequence<int, t...>) {
        const T m = V::Set64(FieldLowBits(n));
        T sum = V::Zero();
        ((sum = V::Add64(sum, V::And(V::template Shr64<t>(x), m))), ...);
        return sum;
    }
    // Eight n-bit fields at the bottom of a lane into its bytes.
    template <int n>
    static ZM_KI T SpreadFields(T x) {
        x = V::Or(
            V::And(x, V::Set64(LowBits(4 * n))),
            V::template Shl64<32 - 4 * n>(V::And(x, V::Set64(LowBits(8 * n) & ~LowBits(4 * n)))));
        x = V::Or(V::And(x, V::Set64(Repeat(LowBits(2 * n), 32))),
                  V::template Shl64<16 - 2 * n>(
                      V::And(x, V::Set64(Repeat(LowBits(4 * n) & ~LowBits(2 * n), 32)))));
        return V::Or(V::And(x, V::Set64(Repeat(LowBits(n), 16))),
                     V::template Shl64<8 - n>(
                         V::And(x, V::Set64(Repeat(LowBits(2 * n) & ~LowBits(n), 16)))));
    }

    // Factors 5, 6 and 7: 2n source bytes of n rows give 16 cells.
    template <int n>
    static void CellsN(const uint8_t* const* rows, int32_t cells, uint8_t* out, uint32_t k) {
        const int32_t step = 16 * V::kUnits;
        for (int32_t i = 0; i * step < cells; ++i) {
            const ptrdiff_t at = static_cast<ptrdiff_t>(i) * 2 * n * V::kUnits;
            // Each column's dots in three bits.
            T bit[3] = {V::Zero(), V::Zero(), V::Zero()};
            for (int r = 0; r < n; ++r) {
                T carry = V::LoadGroups(rows[r] + at, n);
                for (int p = 0; p < 3; ++p) {
                    const T next = V::And(bit[p], carry);
                    bit[p] = V::Xor(bit[p], carry);
                    carry = next;
                }
            }
            const auto seq = std::make_integer_sequence<int, n>();
            const T d0 = FieldDots<n>(V::Bswap64(bit[0]), seq);
            const T d1 = FieldDots<n>(V::Bswap64(bit[1]), seq);
            const T d2 = FieldDots<n>(V::Bswap64(bit[2]), seq);
            // At most n x n dots: the sum stays in its field.
            T c = V::Add64(d0, V::Add64(V::template Shl64<1>(d1), V::template Shl64<2>(d2)));
            c = V::Bswap64(SpreadFields<n>(V::template Shr64<64 - 8 * n>(c)));
            V::Store(out + static_cast<ptrdiff_t>(i) * step, GreyMul(c, k));
        }
    }

    // The dots of each byte of up to three rows: ones and twos of each column.
    template <int m>
    static ZM_KI void Columns(const uint8_t* const* rows, ptrdiff_t at, T& ones, T& twos) {
        const T x0 = V::Load(rows[0] + at);
        if constexpr (m == 1) {
            ones = x0;
            twos = V::Zero();
        } else if constexpr (m == 2) {
            const T x1 = V::Load(rows[1] + at);
            ones = V::Xor(x0, x1);
            twos = V::And(x0, x1);
        } else {
            const T x1 = V::Load(rows[1] + at), x2 = V::Load(rows[2] + at);
            const T s = V::Xor(x0, x1);
            ones = V::Xor(s, x2);
            twos = V::Or(V::And(x0, x1), V::And(x2, s));
        }
    }
    template <int m>
    static ZM_KI T Dots(T ones, T twos) {
        T d = V::PopcntBytes(ones);
        if constexpr (m > 1) {
            const T t = V::PopcntBytes(twos);
            d = V::Add8(d, V::Add8(t, t));
        }
        return d;
    }
    template <bool store>
    static ZM_KI void Put8(uint8_t* p, T v) {
        V::Store(p, store ? v : V::Add8(V::Load(p), v));
    }

    template <int mode, bool store, int m>
    static void Fold(const uint8_t* const* rows, int32_t bytes, uint8_t* w, uint8_t* v,
                     const uint8_t* masks, int32_t period) {
        int32_t phase = 0;
        for (int32_t at = 0; at < bytes; at += kBytes) {
            T ones, twos;
            Columns<m>(rows, at, ones, twos);
            const T d = Dots<m>(ones, twos);
            if constexpr (mode == 2) {
                const T pairs = V::Add16(V::And(d, V::Set16(0xFF)), V::template Shr16<8>(d));
                V::Store(w + at, store ? pairs : V::Add16(V::Load(w + at), pairs));
            } else {
                Put8<store>(w + at, d);
            }
            if constexpr (mode == 1) {
                const T mask = V::Load(masks + phase);
                Put8<store>(v + at, Dots<m>(V::And(ones, mask), V::And(twos, mask)));
                phase += kBytes;
                if (phase == period)
                    phase = 0;
            }
        }
    }

    template <bool store, int m>
    static void FoldFrac(const uint8_t* const* rows, int32_t bytes, uint8_t* w, uint8_t* a,
                         uint8_t* b, const uint8_t* masks) {
        const T one = V::Set8(1);
        for (int32_t at = 0; at < bytes; at += kBytes) {
            T ones, twos;
            Columns<m>(rows, at, ones, twos);
            const T mask = V::Load(masks + at);
            // The pixel after the masked top bits of each byte.
            const T next = V::AndNot(
                mask, V::Or(V::And(V::template Shr16<1>(mask), V::Set8(0x7F)), V::Set8(0x80)));
            Put8<store>(w + at, Dots<m>(ones, twos));
            Put8<store>(a + at, Dots<m>(V::And(ones, mask), V::And(twos, mask)));
            T shared = V::MinU8(V::And(ones, next), one);
            if constexpr (m > 1) {
                const T t = V::MinU8(V::And(twos, next), one);
                shared = V::Add8(shared, V::Add8(t, t));
            }
            Put8<store>(b + at, shared);
        }
    }

    static void Grey8(const uint8_t* w, int32_t bytes, uint8_t* out) {
        for (int32_t at = 0; at < bytes; at += kBytes)
            V::Store(out + at, GreyPow2<2>(V::Load(w + at)));
    }

    // Factors 9..15: a group of 8 cells spans the n bytes from g x n on (and the border
    // byte after them); every cell takes the same bytes of its group: the dots of the bytes
    // it starts in (one or two), less the dots before its first border, plus those before
    // its second.
    static void CellsFromCounts(const uint8_t* w, const uint8_t* v, int n, int32_t cells,
                                uint32_t k, uint8_t* out) {
        if constexpr (V::kShuffle) {
            uint8_t pick[4][16];
            for (int c = 0; c < 8; ++c) {
                const int first = c * n / 8, next = (c + 1) * n / 8;
                const uint8_t index[4] = {static_cast<uint8_t>(first),
                                          static_cast<uint8_t>(next - first > 1 ? first + 1 : 0x80),
                                          static_cast<uint8_t>(first), static_cast<uint8_t>(next)};
                for (int i = 0; i < 4; ++i) {
                    pick[i][2 * c] = index[i];
                    pick[i][2 * c + 1] = 0x80;
                }
            }
            T sel[4];
            for (int i = 0; i < 4; ++i)
                sel[i] = V::LoadUnits(pick[i], 0);
            const T high = V::Set16(static_cast<int>(k >> 16)),
                    low = V::Set16(static_cast<int>(k & 0xFFFF));
            for (int32_t g = 0; 8 * g < cells; g += V::kUnits) {
                const T wg = V::LoadUnits(w + static_cast<ptrdiff_t>(g) * n, n);
                const T vg = V::LoadUnits(v + static_cast<ptrdiff_t>(g) * n, n);
                const T dots =
                    V::Sub16(V::Add16(V::Add16(V::Shuffle8(wg, sel[0]), V::Shuffle8(wg, sel[1])),
                                      V::Shuffle8(vg, sel[3])),
                             V::Shuffle8(vg, sel[2]));
                const T grey = V::Add16(V::MulLo16(dots, high), V::MulHiU16(dots, low));
                V::StoreUnits(out + 8 * static_cast<ptrdiff_t>(g), V::PackUS16(grey, grey), 8);
            }
        }
    }

    static ZM_KI T Weigh(const uint8_t* const* counts, int which, ptrdiff_t at, const T* f,
                         bool high) {
        const T z = V::Zero();
        T sum = V::Zero();
        for (int set = 0; set < 3; ++set) {
            const T x = V::Load(counts[3 * set + which] + at);
            sum = V::Add16(sum, V::MulLo16(high ? V::UnpackHi8(x, z) : V::UnpackLo8(x, z), f[set]));
        }
        return sum;
    }

    static void FracSums(const uint8_t* const* counts, const int* weights, const uint8_t* cut,
                         int32_t bytes, uint16_t* dots, uint32_t* inner) {
        const T f[3] = {V::Set16(weights[0]), V::Set16(weights[1]), V::Set16(weights[2])};
        const T z = V::Zero(), full = V::Set16(128);
        for (int32_t at = 0; at < bytes; at += kBytes) {
            uint8_t* d = reinterpret_cast<uint8_t*>(dots + at);
            V::StoreUnits(d, Weigh(counts, 0, at, f, false), 32);
            V::StoreUnits(d + 16, Weigh(counts, 0, at, f, true), 32);
            const T c = V::Load(cut + at);
            uint8_t* in = reinterpret_cast<uint8_t*>(inner + at);
            for (int half = 0; half < 2; ++half) {
                const T a = Weigh(counts, 1, at, f, half), b = Weigh(counts, 2, at, f, half);
                const T cw = half ? V::UnpackHi8(c, z) : V::UnpackLo8(c, z);
                // 128 x A + cut x B in 32 bits, two bytes' worth per multiply-add pair.
                V::StoreUnits(in + 32 * half,
                              V::MAdd16(V::UnpackLo16(a, b), V::UnpackLo16(full, cw)), 64);
                V::StoreUnits(in + 32 * half + 16,
                              V::MAdd16(V::UnpackHi16(a, b), V::UnpackHi16(full, cw)), 64);
            }
        }
    }

    static BitKernelTable Table() {
        BitKernelTable t{};
        t.vectorBytes = kBytes;
        t.cells[2] = Cells2;
        t.cells[3] = Cells3;
        t.cells[4] = Cells4;
        t.cells[5] = CellsN<5>;
        t.cells[6] = CellsN<6>;
        t.cells[7] = CellsN<7>;
        FillFolds<0>(t);
        FillFolds<1>(t);
        FillFolds<2>(t);
        t.foldFrac[0][0] = FoldFrac<false, 1>;
        t.foldFrac[0][1] = FoldFrac<false, 2>;
        t.foldFrac[0][2] = FoldFrac<false, 3>;
        t.foldFrac[1][0] = FoldFrac<true, 1>;
        t.foldFrac[1][1] = FoldFrac<true, 2>;
        t.foldFrac[1][2] = FoldFrac<true, 3>;
        t.grey8 = Grey8;
        if constexpr (V::kShuffle)
            t.cellsFromCounts = CellsFromCounts;
        t.fracSums = FracSums;
        return t;
    }
    template <int mode>
    static void FillFolds(BitKernelTable& t) {
        t.fold[mode][0][0] = Fold<mode, false, 1>;
        t.fold[mode][0][1] = Fold<mode, false, 2>;
        t.fold[mode][0][2] = Fold<mode, false, 3>;
        t.fold[mode][1][0] = Fold<mode, true, 1>;
        t.fold[mode][1][1] = Fold<mode, true, 2>;
        t.fold[mode][1][2] = Fold<mode, true, 3>;
    }
};

#undef ZM_KI

}  // namespace bitk
}  // namespace

}  // namespace imaging
