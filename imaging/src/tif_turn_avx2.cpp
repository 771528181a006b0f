// The 64 x 64 bit transpose of the turned reads built for AVX2. This file alone is compiled
// for AVX2; the turned reads take it only on processors that have it. It uses nothing but
// the processor's intrinsics, so that no shared inline code is ever built here for AVX2.
#if defined(__AVX2__)

#include <immintrin.h>

#include "tif_turn.h"

namespace tif {

// As the SSE2 kernel, with 32 rows a vector: rows 0-15 of each half in the low lane, rows
// 16-31 in the high one, so that one byte mask gives 32 bits of a column.
void TurnUnitAvx2(const uint8_t* const* rows, int64_t at, uint8_t* out, int64_t step) {
    __m256i v[2][8];  // [32 rows][source byte]
#pragma GCC unroll 16
    for (int h = 0; h < 2; ++h) {
        __m256i a[16];
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i) {
            int r = 32 * h + (i & 8) + 7 - (i & 7);
            __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[r] + at));
            __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[r + 16] + at));
            a[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
        }
        __m256i b[8], c[8], d[8];
#pragma GCC unroll 16
        for (int k = 0; k < 8; ++k)
            b[k] = _mm256_unpacklo_epi8(a[2 * k], a[2 * k + 1]);
#pragma GCC unroll 16
        for (int m = 0; m < 4; ++m) {
            c[2 * m] = _mm256_unpacklo_epi16(b[2 * m], b[2 * m + 1]);
            c[2 * m + 1] = _mm256_unpackhi_epi16(b[2 * m], b[2 * m + 1]);
        }
#pragma GCC unroll 16
        for (int g = 0; g < 2; ++g)
#pragma GCC unroll 16
            for (int p = 0; p < 2; ++p) {
                d[4 * g + 2 * p] = _mm256_unpacklo_epi32(c[4 * g + p], c[4 * g + p + 2]);
                d[4 * g + 2 * p + 1] = _mm256_unpackhi_epi32(c[4 * g + p], c[4 * g + p + 2]);
            }
#pragma GCC unroll 16
        for (int p = 0; p < 4; ++p) {
            v[h][2 * p] = _mm256_unpacklo_epi64(d[p], d[p + 4]);
            v[h][2 * p + 1] = _mm256_unpackhi_epi64(d[p], d[p + 4]);
        }
    }
#pragma GCC unroll 16
    for (int k = 0; k < 8; ++k) {
        __m256i x0 = v[0][k], x1 = v[1][k];
#pragma GCC unroll 16
        for (int j = 0; j < 8; ++j) {
            // Little-endian halves: rows 0-31 in the first 4 bytes.
            uint8_t* o = out + (8 * k + j) * step;
            int lo = _mm256_movemask_epi8(x0), hi = _mm256_movemask_epi8(x1);
            __builtin_memcpy(o, &lo, 4);
            __builtin_memcpy(o + 4, &hi, 4);
            x0 = _mm256_add_epi8(x0, x0);
            x1 = _mm256_add_epi8(x1, x1);
        }
    }
}

}  // namespace tif

#endif
