// Small routines on the lines of a band or an image: mirroring and byte-order reversal by
// pixel size, single pixels and runs of 1-bit pixels at any bit position, and the stretching
// and shrinking of a 1-bit line that compensates a fan-out.
//
// 1-bit lines hold the leftmost pixel in the most significant bit of their first byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// The byte with its bit order reversed.
uint8_t ReverseBitsByte(uint8_t b);
// The 256-entry table of reversed bytes (built at compile time; kept for its callers).
const uint8_t* BuildBitReverseTable();

// A 1-bit line of `bytes` bytes read right to left: byte order and the bits of every byte
// reversed. Bits that lay beyond the image width at the end of the line come first.
void MirrorBitLine(uint8_t* line, size_t bytes);
// Reverses the order of the bytes (an 8-bit line), of 3-byte pixels (24 bits) or of 4-byte
// pixels (32 bits); bytes beyond the last whole pixel stay where they are.
void ReverseBytes(uint8_t* line, size_t bytes);
void Reverse3ByteGroups(uint8_t* line, size_t bytes);
void Reverse4ByteGroups(uint8_t* line, size_t bytes);

// One pixel at a bit index; and the 8 pixels that start at a bit index (reads the byte after
// it when the index is not a multiple of 8).
int GetBit(const uint8_t* line, int64_t index);
void SetBit(uint8_t* line, int64_t index, int bit);
uint8_t GetByteAtBit(const uint8_t* line, int64_t index);

// Copies n pixels from source bit `srcIndex` to destination bit `dstIndex`, replacing the
// destination's pixels; pixels outside the run are kept. Reads no source byte beyond the
// run's last.
void CopyBits(uint8_t* dst, const uint8_t* src, int64_t dstIndex, int64_t srcIndex, int64_t n);
// A run of n pixels to a destination bit offset: with `orFlag` every pixel is OR-ed into the
// destination (overprint); without it the run's pixels replace the destination's (knockout),
// and the pixels before and after the run in its first and last byte are kept.
void CopyBitRun(uint8_t* dst, const uint8_t* src, int64_t dstBit, int64_t srcBit, int64_t n,
                bool orFlag);

// Fan-out compensation of a 1-bit line of `pixels` pixels, keeping its length.
// Stretch (k > 0): interval = pixels / (k + 1), offset -(k / 2); the pixel at every positive
// multiple of the interval is written twice (the offset grows by 1 after it), all others once
// at index + offset; pixels that land outside the line fall away.
// Shrink (k < 0): interval = pixels / |k|; the line is cleared, then from each multiple of the
// interval (0 included) interval - 1 pixels go to index + offset, the offset starting at
// |k| / 2 and falling by 1 each time: one pixel of every interval is dropped.
// A k of 0, or an interval of 0 (more pixels to add or drop than the line has intervals for),
// leaves the line unchanged.
void StretchBitLine(uint8_t* line, int32_t pixels, int32_t k);
void ShrinkBitLine(uint8_t* line, int32_t pixels, int32_t k);

}  // namespace engine
