// The 64 x 64 bit transposes of the turned reads: a portable one on 64-bit words, one on SSE2
// byte masks (the base build on x86-64) and, where the processor has it, one on AVX2.
#include "tif_turn.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "platform/byte_order.h"
#include "platform/simd.h"
#include "tif_turn_kernels.h"

namespace imaging {

namespace tif {
namespace {

// Transposes an 8 x 8 bit block: byte i (from the most significant) holds row i, most
// significant bit first. Afterwards byte j holds column j, row 0 in its most significant bit.
inline uint64_t Transpose8(uint64_t x) {
    uint64_t t;
    t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

inline void SwapBytesOf(uint64_t& a, uint64_t& b, int shift, uint64_t mask) {
    uint64_t t = (a ^ (b >> shift)) & mask;
    a ^= t;
    b ^= t << shift;
}

// Eight words as an 8 x 8 matrix of bytes (word i is row i, its most significant byte
// column 0), transposed.
inline void TransposeBytes(uint64_t w[8]) {
    constexpr uint64_t m8 = 0x00FF00FF00FF00FFull, m16 = 0x0000FFFF0000FFFFull,
                       m32 = 0x00000000FFFFFFFFull;
    SwapBytesOf(w[0], w[1], 8, m8);
    SwapBytesOf(w[2], w[3], 8, m8);
    SwapBytesOf(w[4], w[5], 8, m8);
    SwapBytesOf(w[6], w[7], 8, m8);
    SwapBytesOf(w[0], w[2], 16, m16);
    SwapBytesOf(w[1], w[3], 16, m16);
    SwapBytesOf(w[4], w[6], 16, m16);
    SwapBytesOf(w[5], w[7], 16, m16);
    SwapBytesOf(w[0], w[4], 32, m32);
    SwapBytesOf(w[1], w[5], 32, m32);
    SwapBytesOf(w[2], w[6], 32, m32);
    SwapBytesOf(w[3], w[7], 32, m32);
}

// Per 8 rows a byte transpose and eight 8 x 8 bit transposes; then per 8 columns a byte
// transpose gives each column its 8 bytes.
void TurnUnitPortable(const uint8_t* const* rows, int64_t at, uint8_t* out, int64_t step) {
    uint64_t t[8][8] = {};  // [8 columns][8 rows]
    for (int g = 0; g < 8; ++g) {
        uint64_t w[8];
        uint64_t all = 0;
        for (int i = 0; i < 8; ++i) {
            w[i] = win::LoadBe64(rows[8 * g + i] + at);
            all |= w[i];
        }
        if (all == 0)
            continue;
        TransposeBytes(w);
        for (int k = 0; k < 8; ++k)
            t[k][g] = w[k] ? Transpose8(w[k]) : 0;
    }
    for (int k = 0; k < 8; ++k) {
        TransposeBytes(t[k]);  // t[k][j]: column 8k + j
        for (int j = 0; j < 8; ++j)
            win::StoreBe64(out + (8 * k + j) * step, t[k][j]);
    }
}

#if defined(ZM_SIMD_SSE2)
void TurnUnitSse2(const uint8_t* const* rows, int64_t at, uint8_t* out, int64_t step) {
    turnk::TurnUnit<turnk::Rows<win::simd::VSse2>>(rows, at, out, step);
}
#endif

// The base build: SSE2 where it has it, else the portable kernel.
#if defined(ZM_SIMD_SSE2)
constexpr TurnUnitFn kBaseKernel = TurnUnitSse2;
#else
constexpr TurnUnitFn kBaseKernel = TurnUnitPortable;
#endif

TurnUnitFn Fastest() {
    return win::simd::Choose(kBaseKernel, ZM_SIMD_AVX2_KERNEL(TurnUnitAvx2));
}

std::atomic<TurnUnitFn> chosen{nullptr};
std::atomic<int> chosenThreads{0};

// Below this many bytes of turned rows a pass is turned on the calling thread.
constexpr int64_t kThreadedTurnBytes = int64_t{4} << 20;
constexpr int kMostTurnThreads = 4;

}  // namespace

std::vector<TurnKernel> TurnKernels() {
    std::vector<TurnKernel> kernels{{"portable", TurnUnitPortable}};
#if defined(ZM_SIMD_SSE2)
    kernels.push_back({"sse2", TurnUnitSse2});
#endif
    if (TurnUnitFn avx2 = ZM_SIMD_AVX2_KERNEL(TurnUnitAvx2); avx2 && win::simd::HasAvx2())
        kernels.push_back({"avx2", avx2});
    return kernels;
}

TurnUnitFn ActiveTurnKernel() {
    static const TurnUnitFn fastest = Fastest();
    TurnUnitFn fn = chosen.load(std::memory_order_relaxed);
    return fn ? fn : fastest;
}

void UseTurnKernel(TurnUnitFn fn) {
    chosen.store(fn, std::memory_order_relaxed);
}

int TurnThreads(int64_t bytes) {
    if (int n = chosenThreads.load(std::memory_order_relaxed); n > 0)
        return n;
    if (bytes < kThreadedTurnBytes)
        return 1;
    static const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::min(kMostTurnThreads, cores);
}

void UseTurnThreads(int threads) {
    chosenThreads.store(std::max(threads, 0), std::memory_order_relaxed);
}

}  // namespace tif

}  // namespace imaging
