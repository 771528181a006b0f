// The small vector types of the SSE2 and AVX2 kernels, the processor's instruction sets found
// once per process, and the choice of a kernel build. Header only (target zm_simd), so that
// libraries that link nothing of ours can use it too.
//
// A kernel is written once over a vector type V and built for each instruction set the
// processor may have: SSE2 (every x86-64 processor; the base build of a source file there),
// AVX2 (in a source file of its own compiled for it, see zm_add_avx2_kernels) and, for other
// processors, VPlain, which emulates the vector operations on bytes.
//
// A vector is one or more 16-byte units; every operation except the loads and stores works on
// each unit on its own (as the AVX2 instructions do on their two 128-bit lanes), so that a
// kernel written for one unit serves any width. The vector types have internal linkage: each
// source file that includes this keeps its own copy, built for its own processor, and no
// shared inline code is ever built for AVX2. A source file compiled for AVX2 uses nothing here
// but the vector types; the detection and the choice belong to the base build.
//
// ZM_SIMD_PORTABLE (a test build) leaves the SSE2 and AVX2 types out and never chooses AVX2,
// so that the plain kernels run on any processor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#if defined(__SSE2__) && !defined(ZM_SIMD_PORTABLE)
#define ZM_SIMD_SSE2 1
#endif
#if defined(__AVX2__) && !defined(ZM_SIMD_PORTABLE)
#define ZM_SIMD_AVX2 1
#endif

// The AVX2 build of a kernel, or a null one where this build has none: ZM_HAVE_AVX2_KERNELS
// is set on the targets whose AVX2 kernel files are compiled for AVX2.
#if defined(ZM_HAVE_AVX2_KERNELS) && !defined(ZM_SIMD_PORTABLE)
#define ZM_SIMD_AVX2_KERNEL(kernel) (kernel)
#else
#define ZM_SIMD_AVX2_KERNEL(kernel) nullptr
#endif

#define ZM_SIMD_INLINE inline __attribute__((always_inline))

namespace win::simd {

// --- Instruction sets and the kernel choice ------------------------------------------------

// What this processor runs of the instruction sets the kernels are built for.
struct Cpu {
    bool avx2 = false;
};

// Found once per process (per shared library for the libraries that keep their inline code
// to themselves). Also safe in the constructors of a shared library, which may run before
// the run-time's own detection.
inline const Cpu& ThisCpu() {
    static const Cpu cpu = [] {
        Cpu c;
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
        __builtin_cpu_init();
        c.avx2 = __builtin_cpu_supports("avx2");
#endif
        return c;
    }();
    return cpu;
}

inline bool HasAvx2() {
    return ThisCpu().avx2;
}

// The kernel to run: `avx2` where this build has one (not null, see ZM_SIMD_AVX2_KERNEL) and
// the processor has AVX2, else the base build's `base`.
template <class Kernel>
Kernel Choose(Kernel base, std::type_identity_t<Kernel> avx2) {
    return avx2 != nullptr && HasAvx2() ? avx2 : base;
}

// --- Vector types --------------------------------------------------------------------------

namespace {

#if defined(ZM_SIMD_SSE2)

struct VSse2 {
    using T = __m128i;
    using Mask = uint16_t;  // a bit per byte
    static constexpr int kUnits = 1;

    static ZM_SIMD_INLINE T Load(const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const T*>(p));
    }
    static ZM_SIMD_INLINE void Store(uint8_t* p, T v) {
        _mm_storeu_si128(reinterpret_cast<T*>(p), v);
    }
    // Unit u: the 8 bytes at p + 2u x stride, then the 8 at p + (2u + 1) x stride.
    static ZM_SIMD_INLINE T LoadGroups(const uint8_t* p, ptrdiff_t stride) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const T*>(p)),
                                  _mm_loadl_epi64(reinterpret_cast<const T*>(p + stride)));
    }
    // The 8 bytes at p in the low half of the unit, the high half 0.
    static ZM_SIMD_INLINE T LoadLow64(const uint8_t* p) {
        return _mm_loadl_epi64(reinterpret_cast<const T*>(p));
    }
    // Unit u to p + u x stride.
    static ZM_SIMD_INLINE void StoreUnits(uint8_t* p, T v, ptrdiff_t) { Store(p, v); }
    static ZM_SIMD_INLINE T Zero() { return _mm_setzero_si128(); }
    static ZM_SIMD_INLINE T Set8(int v) { return _mm_set1_epi8(static_cast<char>(v)); }
    static ZM_SIMD_INLINE T Set16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }
    static ZM_SIMD_INLINE T Set64(uint64_t v) { return _mm_set1_epi64x(static_cast<long long>(v)); }
    static ZM_SIMD_INLINE T And(T a, T b) { return _mm_and_si128(a, b); }
    static ZM_SIMD_INLINE T AndNot(T a, T b) { return _mm_andnot_si128(a, b); }  // ~a & b
    static ZM_SIMD_INLINE T Or(T a, T b) { return _mm_or_si128(a, b); }
    static ZM_SIMD_INLINE T Xor(T a, T b) { return _mm_xor_si128(a, b); }
    static ZM_SIMD_INLINE T Add8(T a, T b) { return _mm_add_epi8(a, b); }
    static ZM_SIMD_INLINE T Sub8(T a, T b) { return _mm_sub_epi8(a, b); }
    static ZM_SIMD_INLINE T Add16(T a, T b) { return _mm_add_epi16(a, b); }
    static ZM_SIMD_INLINE T Sub16(T a, T b) { return _mm_sub_epi16(a, b); }
    static ZM_SIMD_INLINE T Add64(T a, T b) { return _mm_add_epi64(a, b); }
    template <int k>
    static ZM_SIMD_INLINE T Shl64(T a) {
        return _mm_slli_epi64(a, k);
    }
    template <int k>
    static ZM_SIMD_INLINE T Shr64(T a) {
        return _mm_srli_epi64(a, k);
    }
    template <int k>
    static ZM_SIMD_INLINE T Shl16(T a) {
        return _mm_slli_epi16(a, k);
    }
    template <int k>
    static ZM_SIMD_INLINE T Shr16(T a) {
        return _mm_srli_epi16(a, k);
    }
    static ZM_SIMD_INLINE T UnpackLo8(T a, T b) { return _mm_unpacklo_epi8(a, b); }
    static ZM_SIMD_INLINE T UnpackHi8(T a, T b) { return _mm_unpackhi_epi8(a, b); }
    static ZM_SIMD_INLINE T UnpackLo16(T a, T b) { return _mm_unpacklo_epi16(a, b); }
    static ZM_SIMD_INLINE T UnpackHi16(T a, T b) { return _mm_unpackhi_epi16(a, b); }
    static ZM_SIMD_INLINE T UnpackLo32(T a, T b) { return _mm_unpacklo_epi32(a, b); }
    static ZM_SIMD_INLINE T UnpackHi32(T a, T b) { return _mm_unpackhi_epi32(a, b); }
    static ZM_SIMD_INLINE T UnpackLo64(T a, T b) { return _mm_unpacklo_epi64(a, b); }
    static ZM_SIMD_INLINE T UnpackHi64(T a, T b) { return _mm_unpackhi_epi64(a, b); }
    static ZM_SIMD_INLINE T MinU8(T a, T b) { return _mm_min_epu8(a, b); }
    static ZM_SIMD_INLINE T MulLo16(T a, T b) { return _mm_mullo_epi16(a, b); }
    static ZM_SIMD_INLINE T MulHiU16(T a, T b) { return _mm_mulhi_epu16(a, b); }
    static ZM_SIMD_INLINE T PackUS16(T a, T b) { return _mm_packus_epi16(a, b); }
    static ZM_SIMD_INLINE T MAdd16(T a, T b) { return _mm_madd_epi16(a, b); }
    // Unit u: the 16 bytes at p + u x stride.
    static ZM_SIMD_INLINE T LoadUnits(const uint8_t* p, ptrdiff_t) { return Load(p); }
    static ZM_SIMD_INLINE bool AllZero(T a) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(a, _mm_setzero_si128())) == 0xFFFF;
    }
    // The top bit of every byte, byte 0 in bit 0.
    static ZM_SIMD_INLINE Mask TopBits(T a) { return static_cast<Mask>(_mm_movemask_epi8(a)); }
    static constexpr bool kShuffle = false;
    static ZM_SIMD_INLINE T Bswap64(T x) {
        x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
        x = _mm_shufflelo_epi16(x, 0x1B);
        return _mm_shufflehi_epi16(x, 0x1B);
    }
    static ZM_SIMD_INLINE T PopcntBytes(T x) {
        x = _mm_sub_epi8(x, _mm_and_si128(_mm_srli_epi16(x, 1), Set8(0x55)));
        x = _mm_add_epi8(_mm_and_si128(x, Set8(0x33)),
                         _mm_and_si128(_mm_srli_epi16(x, 2), Set8(0x33)));
        return _mm_and_si128(_mm_add_epi8(x, _mm_srli_epi16(x, 4)), Set8(0x0F));
    }
};

#endif

#if defined(ZM_SIMD_AVX2)

struct VAvx2 {
    using T = __m256i;
    using Mask = uint32_t;
    static constexpr int kUnits = 2;

    static ZM_SIMD_INLINE T Load(const uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const T*>(p));
    }
    static ZM_SIMD_INLINE void Store(uint8_t* p, T v) {
        _mm256_storeu_si256(reinterpret_cast<T*>(p), v);
    }
    static ZM_SIMD_INLINE T LoadGroups(const uint8_t* p, ptrdiff_t stride) {
        const __m128i a =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
        const __m128i b =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 * stride)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 3 * stride)));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
    }
    // The 8 bytes at p0 in the low half of unit 0, those at p1 in the low half of unit 1.
    static ZM_SIMD_INLINE T LoadLow64(const uint8_t* p0, const uint8_t* p1) {
        __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0));
        __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    }
    static ZM_SIMD_INLINE void StoreUnits(uint8_t* p, T v, ptrdiff_t stride) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + stride), _mm256_extracti128_si256(v, 1));
    }
    static ZM_SIMD_INLINE T Zero() { return _mm256_setzero_si256(); }
    static ZM_SIMD_INLINE T Set8(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    static ZM_SIMD_INLINE T Set16(int v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    static ZM_SIMD_INLINE T Set64(uint64_t v) {
        return _mm256_set1_epi64x(static_cast<long long>(v));
    }
    static ZM_SIMD_INLINE T And(T a, T b) { return _mm256_and_si256(a, b); }
    static ZM_SIMD_INLINE T AndNot(T a, T b) { return _mm256_andnot_si256(a, b); }
    static ZM_SIMD_INLINE T Or(T a, T b) { return _mm256_or_si256(a, b); }
    static ZM_SIMD_INLINE T Xor(T a, T b) { return _mm256_xor_si256(a, b); }
    static ZM_SIMD_INLINE T Add8(T a, T b) { return _mm256_add_epi8(a, b); }
    static ZM_SIMD_INLINE T Sub8(T a, T b) { return _mm256_sub_epi8(a, b); }
    static ZM_SIMD_INLINE T Add16(T a, T b) { return _mm256_add_epi16(a, b); }
    static ZM_SIMD_INLINE T Sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
    static ZM_SIMD_INLINE T Add64(T a, T b) { return _mm256_add_epi64(a, b); }
    template <int k>
    static ZM_SIMD_INLINE T Shl64(T a) {
        return _mm256_slli_epi64(a, k);
    }
    template <int k>
    static ZM_SIMD_INLINE T Shr64(T a) {
        return _mm256_srli_epi64(a, k);
    }
    template <int k>
    static ZM_SIMD_INLINE T Shl16(T a) {
        return _mm256_slli_epi16(a, k);
    }
    template <int k>
    static ZM_SIMD_INLINE T Shr16(T a) {
        return _mm256_srli_epi16(a, k);
    }
    static ZM_SIMD_INLINE T UnpackLo8(T a, T b) { return _mm256_unpacklo_epi8(a, b); }
    static ZM_SIMD_INLINE T UnpackHi8(T a, T b) { return _mm256_unpackhi_epi8(a, b); }
    static ZM_SIMD_INLINE T UnpackLo16(T a, T b) { return _mm256_unpacklo_epi16(a, b); }
    static ZM_SIMD_INLINE T UnpackHi16(T a, T b) { return _mm256_unpackhi_epi16(a, b); }
    static ZM_SIMD_INLINE T UnpackLo32(T a, T b) { return _mm256_unpacklo_epi32(a, b); }
    static ZM_SIMD_INLINE T UnpackHi32(T a, T b) { return _mm256_unpackhi_epi32(a, b); }
    static ZM_SIMD_INLINE T UnpackLo64(T a, T b) { return _mm256_unpacklo_epi64(a, b); }
    static ZM_SIMD_INLINE T UnpackHi64(T a, T b) { return _mm256_unpackhi_epi64(a, b); }
    static ZM_SIMD_INLINE T MinU8(T a, T b) { return _mm256_min_epu8(a, b); }
    static ZM_SIMD_INLINE T MulLo16(T a, T b) { return _mm256_mullo_epi16(a, b); }
    static ZM_SIMD_INLINE T MulHiU16(T a, T b) { return _mm256_mulhi_epu16(a, b); }
    static ZM_SIMD_INLINE T PackUS16(T a, T b) { return _mm256_packus_epi16(a, b); }
    static ZM_SIMD_INLINE T MAdd16(T a, T b) { return _mm256_madd_epi16(a, b); }
    static ZM_SIMD_INLINE T LoadUnits(const uint8_t* p, ptrdiff_t stride) {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride)), 1);
    }
    static ZM_SIMD_INLINE bool AllZero(T a) { return _mm256_testz_si256(a, a) != 0; }
    static ZM_SIMD_INLINE Mask TopBits(T a) { return static_cast<Mask>(_mm256_movemask_epi8(a)); }
    // Byte i of each unit: byte idx[i] of the unit of `table`, 0 where idx[i] has bit 7.
    static constexpr bool kShuffle = true;
    static ZM_SIMD_INLINE T Shuffle8(T table, T idx) { return _mm256_shuffle_epi8(table, idx); }
    static ZM_SIMD_INLINE T Bswap64(T x) {
        const T order = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                         5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
        return _mm256_shuffle_epi8(x, order);
    }
    static ZM_SIMD_INLINE T PopcntBytes(T x) {
        const T counts = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                                          2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
        const T low = Set8(0x0F);
        return _mm256_add_epi8(_mm256_shuffle_epi8(counts, _mm256_and_si256(x, low)),
                               _mm256_shuffle_epi8(counts, _mm256_and_si256(Shr16<4>(x), low)));
    }
};

#endif

// The same operations on plain bytes, for processors without a vector build.
struct VPlain {
    struct T {
        uint8_t b[16];
    };
    static constexpr int kUnits = 1;

    static uint64_t Lane(const T& v, int i) {
        uint64_t q;
        std::memcpy(&q, v.b + 8 * i, 8);
        return q;
    }
    static void SetLane(T& v, int i, uint64_t q) { std::memcpy(v.b + 8 * i, &q, 8); }
    static uint16_t Word(const T& v, int i) {
        return static_cast<uint16_t>(v.b[2 * i] | v.b[2 * i + 1] << 8);
    }
    static void SetWord(T& v, int i, unsigned w) {
        v.b[2 * i] = static_cast<uint8_t>(w);
        v.b[2 * i + 1] = static_cast<uint8_t>(w >> 8);
    }
    template <class F>
    static T Bytes(T a, T b, F f) {
        T r;
        for (int i = 0; i < 16; ++i)
            r.b[i] = static_cast<uint8_t>(f(a.b[i], b.b[i]));
        return r;
    }
    template <class F>
    static T Words(T a, T b, F f) {
        T r;
        for (int i = 0; i < 8; ++i)
            SetWord(r, i, f(Word(a, i), Word(b, i)) & 0xFFFF);
        return r;
    }
    template <class F>
    static T Lanes(T a, F f) {
        T r;
        for (int i = 0; i < 2; ++i)
            SetLane(r, i, f(Lane(a, i)));
        return r;
    }

    static T Load(const uint8_t* p) {
        T v;
        std::memcpy(v.b, p, 16);
        return v;
    }
    static void Store(uint8_t* p, T v) { std::memcpy(p, v.b, 16); }
    static T LoadGroups(const uint8_t* p, ptrdiff_t stride) {
        T v;
        std::memcpy(v.b, p, 8);
        std::memcpy(v.b + 8, p + stride, 8);
        return v;
    }
    static void StoreUnits(uint8_t* p, T v, ptrdiff_t) { Store(p, v); }
    static T Zero() { return T{}; }
    static T Set8(int x) {
        T v;
        std::memset(v.b, x & 0xFF, 16);
        return v;
    }
    static T Set16(int x) {
        T v;
        for (int i = 0; i < 8; ++i)
            SetWord(v, i, static_cast<unsigned>(x) & 0xFFFF);
        return v;
    }
    static T Set64(uint64_t x) {
        T v;
        SetLane(v, 0, x);
        SetLane(v, 1, x);
        return v;
    }
    static T And(T a, T b) {
        return Bytes(a, b, [](unsigned x, unsigned y) { return x & y; });
    }
    static T AndNot(T a, T b) {
        return Bytes(a, b, [](unsigned x, unsigned y) { return ~x & y; });
    }
    static T Or(T a, T b) {
        return Bytes(a, b, [](unsigned x, unsigned y) { return x | y; });
    }
    static T Xor(T a, T b) {
        return Bytes(a, b, [](unsigned x, unsigned y) { return x ^ y; });
    }
    static T Add8(T a, T b) {
        return Bytes(a, b, [](unsigned x, unsigned y) { return x + y; });
    }
    static T Sub8(T a, T b) {
        return Bytes(a, b, [](unsigned x, unsigned y) { return x - y; });
    }
    static T MinU8(T a, T b) {
        return Bytes(a, b, [](unsigned x, unsigned y) { return x < y ? x : y; });
    }
    static T Add16(T a, T b) {
        return Words(a, b, [](unsigned x, unsigned y) { return x + y; });
    }
    static T Sub16(T a, T b) {
        return Words(a, b, [](unsigned x, unsigned y) { return x - y; });
    }
    static T MulLo16(T a, T b) {
        return Words(a, b, [](unsigned x, unsigned y) { return x * y; });
    }
    static T MulHiU16(T a, T b) {
        return Words(a, b, [](unsigned x, unsigned y) { return (x * y) >> 16; });
    }
    static T Add64(T a, T b) {
        T r;
        for (int i = 0; i < 2; ++i)
            SetLane(r, i, Lane(a, i) + Lane(b, i));
        return r;
    }
    template <int k>
    static T Shl64(T a) {
        return Lanes(a, [](uint64_t q) { return q << k; });
    }
    template <int k>
    static T Shr64(T a) {
        return Lanes(a, [](uint64_t q) { return q >> k; });
    }
    template <int k>
    static T Shl16(T a) {
        return Words(a, a, [](unsigned x, unsigned) { return x << k; });
    }
    template <int k>
    static T Shr16(T a) {
        return Words(a, a, [](unsigned x, unsigned) { return x >> k; });
    }
    static T UnpackLo8(T a, T b) {
        T r;
        for (int i = 0; i < 8; ++i) {
            r.b[2 * i] = a.b[i];
            r.b[2 * i + 1] = b.b[i];
        }
        return r;
    }
    static T UnpackHi8(T a, T b) {
        T r;
        for (int i = 0; i < 8; ++i) {
            r.b[2 * i] = a.b[8 + i];
            r.b[2 * i + 1] = b.b[8 + i];
        }
        return r;
    }
    static T UnpackLo16(T a, T b) {
        T r;
        for (int i = 0; i < 4; ++i) {
            SetWord(r, 2 * i, Word(a, i));
            SetWord(r, 2 * i + 1, Word(b, i));
        }
        return r;
    }
    static T UnpackHi16(T a, T b) {
        T r;
        for (int i = 0; i < 4; ++i) {
            SetWord(r, 2 * i, Word(a, 4 + i));
            SetWord(r, 2 * i + 1, Word(b, 4 + i));
        }
        return r;
    }
    static T PackUS16(T a, T b) {
        T r;
        for (int i = 0; i < 8; ++i) {
            const int x = static_cast<int16_t>(Word(a, i)), y = static_cast<int16_t>(Word(b, i));
            r.b[i] = static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
            r.b[8 + i] = static_cast<uint8_t>(y < 0 ? 0 : y > 255 ? 255 : y);
        }
        return r;
    }
    static T MAdd16(T a, T b) {
        T r;
        for (int i = 0; i < 4; ++i) {
            const int32_t sum =
                static_cast<int16_t>(Word(a, 2 * i)) * static_cast<int16_t>(Word(b, 2 * i)) +
                static_cast<int16_t>(Word(a, 2 * i + 1)) * static_cast<int16_t>(Word(b, 2 * i + 1));
            std::memcpy(r.b + 4 * i, &sum, 4);
        }
        return r;
    }
    static T LoadUnits(const uint8_t* p, ptrdiff_t) { return Load(p); }
    static constexpr bool kShuffle = true;
    static T Shuffle8(T table, T idx) {
        T r;
        for (int i = 0; i < 16; ++i)
            r.b[i] = idx.b[i] & 0x80 ? 0 : table.b[idx.b[i] & 15];
        return r;
    }
    static T Bswap64(T a) {
        return Lanes(a, [](uint64_t q) { return __builtin_bswap64(q); });
    }
    static T PopcntBytes(T a) {
        return Bytes(a, a, [](unsigned x, unsigned) { return __builtin_popcount(x); });
    }
};

// The vector type of the base build: SSE2 where the base build has it, else plain bytes.
#if defined(ZM_SIMD_SSE2)
using VBase = VSse2;
#else
using VBase = VPlain;
#endif

// Copies one 64-byte cache line to `to` (64-byte aligned) past the caches, where the build
// has SSE2; StreamsDone orders the streamed lines before what follows.
ZM_SIMD_INLINE void StreamLine(uint8_t* to, const uint8_t* from) {
#if defined(ZM_SIMD_SSE2)
    for (int i = 0; i < 64; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_load_si128(reinterpret_cast<const __m128i*>(from + i)));
#else
    std::memcpy(to, from, 64);
#endif
}

ZM_SIMD_INLINE void StreamsDone() {
#if defined(ZM_SIMD_SSE2)
    _mm_sfence();
#endif
}

}  // namespace
}  // namespace win::simd
