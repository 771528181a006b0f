/* kavrosen: CMYK to RGB through a 16 x 16 x 16 x 16 colour table.
 *
 * Exports, in ordinal order (the order in which the library has always numbered them; this
 * platform binds them by name):
 *   1  CmykToRgb        one pixel given as four ink values
 *   2  CmykPixelToRgb   one pixel given as a 4-byte array C, M, Y, K
 *   3  CmykBufferToRgb  a run of 4-byte pixels into a run of 3-byte pixels
 *
 * The colour table (65,536 entries of R, G, B; entry (c << 12 | m << 8 | y << 4 | k) for the
 * 4-bit ink levels) is the library's data resource 10001. It is shipped as the file
 * "kavrosen.tbl" beside the library file and is loaded when the library is attached to the
 * process. A table that is missing or not exactly 196,608 bytes fails the attach, and the
 * library does not load: like a library the dynamic loader cannot map, the process ends at
 * start-up with exit code 127 and the reason on the standard error stream. Programs bind the
 * library when they load (link it); nothing else in the process can run without it.
 *
 * One pixel: K 255 gives black; otherwise hi = the high nibbles and lo = the low nibbles of
 * C, M, Y, K as a table index, and each channel is clamp[table[hi] + (table[lo] >> 4)], where
 * the clamp table gives 0 for 0..15, v for 16..255 and 255 above. No ink gives 255, 255, 255.
 *
 * The functions only read the tables and may be called from any thread at once. They use
 * the C calling convention of the platform (on 32-bit Windows: arguments on the stack, caller
 * cleans up).
 */
#ifndef KAVROSEN_KAVROSEN_H
#define KAVROSEN_KAVROSEN_H

#include <stdint.h>

#if defined(KAVROSEN_BUILDING)
#define KAVROSEN_API __attribute__((visibility("default")))
#else
#define KAVROSEN_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Ordinal 1. */
KAVROSEN_API void CmykToRgb(unsigned char c, unsigned char m, unsigned char y, unsigned char k,
                            unsigned char* r, unsigned char* g, unsigned char* b);
/* Ordinal 2: cmyk[0..3] = C, M, Y, K; rgb[0..2] = R, G, B. */
KAVROSEN_API void CmykPixelToRgb(const unsigned char* cmyk, unsigned char* rgb);
/* Ordinal 3: count pixels in order; a count of 0 or less does nothing. */
KAVROSEN_API void CmykBufferToRgb(const unsigned char* cmyk, unsigned char* rgb, int32_t count);

#ifdef __cplusplus
}
#endif

/* Sizes of the library's tables. */
#define KAVROSEN_TABLE_ID 10001
#define KAVROSEN_TABLE_BYTES 196608
#define KAVROSEN_CLAMP_BYTES 400
#define KAVROSEN_TABLE_FILE "kavrosen.tbl"

#endif /* KAVROSEN_KAVROSEN_H */
