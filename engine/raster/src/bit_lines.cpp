/*
 * Copies, mirrors and stretches lines of packed pixels in which bit 0 is the top bit of byte 0.
 * Bit copies go through BlitBits, which splits a run into a masked first byte, whole bytes and a
 * masked last byte, so bits outside the run keep their value. StretchBitLine and ShrinkBitLine
 * move the line to a per-thread scratch buffer and lay runs of it back, clipped by PutRun. The
 * mirroring routines work in place on whole bytes and know nothing of pixel counts.
 */
#include "engine/raster/bit_lines.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/byte_order.h"

namespace engine {

namespace {

constexpr std::array<uint8_t, 256> MakeReverseTable() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        uint8_t r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b))
                r |= static_cast<uint8_t>(0x80 >> b);
        t[static_cast<size_t>(i)] = r;
    }
    return t;
}

constexpr std::array<uint8_t, 256> kReverse = MakeReverseTable();

// The 8 source bits from bit `bit` (relative to src), reading no byte beyond `lastByte`.
inline uint8_t SourceByte(const uint8_t* src, int64_t bit, int64_t lastByte) {
    const int64_t i = bit >> 3;
    const int sh = static_cast<int>(bit & 7);
    auto v = static_cast<uint8_t>(src[i] << sh);
    // Bits past `lastByte` come out as zero instead of being read, and the caller's mask drops
    // them.
    if (sh && i + 1 <= lastByte)
        v = static_cast<uint8_t>(v | src[i + 1] >> (8 - sh));
    return v;
}

inline void Put(uint8_t& d, uint8_t v, uint8_t mask, bool orFlag) {
    d = orFlag ? static_cast<uint8_t>(d | (v & mask))
               : static_cast<uint8_t>((d & ~mask) | (v & mask));
}

// `dst` and `src` must not overlap: aligned runs use memcpy, and the others read source bytes
// after writing earlier ones.
void BlitBits(uint8_t* dst, int64_t dBit, const uint8_t* src, int64_t sBit, int64_t n,
              bool orFlag) {
    if (n <= 0)
        return;
    dst += dBit >> 3;
    dBit &= 7;
    src += sBit >> 3;
    sBit &= 7;
    const int64_t lastSrc = (sBit + n - 1) >> 3;

    // The first destination byte.
    const int64_t k = std::min<int64_t>(8 - dBit, n);
    // Covers only the k bits from dBit: dBit 3 and k 2 give 0x1F & 0xF8 = 0x18, so a run ending
    // inside this byte spares the bits after it.
    auto mask = static_cast<uint8_t>((0xFF >> dBit) & (0xFF << (8 - dBit - k)));
    Put(dst[0], static_cast<uint8_t>(SourceByte(src, sBit, lastSrc) >> dBit), mask, orFlag);
    int64_t done = k;
    if (done == n)
        return;
    uint8_t* d = dst + 1;
    int64_t sp = sBit + done;  // source bit of the next destination byte
    const int sh = static_cast<int>(sp & 7);
    int64_t whole = (n - done) / 8;
    if (sh == 0) {
        const uint8_t* s = src + (sp >> 3);
        if (orFlag) {
            for (int64_t i = 0; i < whole; ++i)
                d[i] |= s[i];
        } else {
            std::memcpy(d, s, static_cast<size_t>(whole));
        }
    } else {
        int64_t i = 0;
        const uint8_t* s = src + (sp >> 3);
        const int64_t sLast = lastSrc - (sp >> 3);  // last readable byte of s
        // Eight destination bytes at a time while nine source bytes are there.
        for (; i + 8 <= whole && i + 8 <= sLast; i += 8) {
            uint64_t w = win::LoadBe64(s + i) << sh | s[i + 8] >> (8 - sh);
            if (orFlag)
                w |= win::LoadBe64(d + i);
            win::StoreBe64(d + i, w);
        }
        for (; i < whole; ++i) {
            auto v = static_cast<uint8_t>(s[i] << sh);
            if (i + 1 <= sLast)
                v = static_cast<uint8_t>(v | s[i + 1] >> (8 - sh));
            d[i] = orFlag ? static_cast<uint8_t>(d[i] | v) : v;
        }
    }
    done += whole * 8;
    d += whole;
    sp += whole * 8;
    if (done < n) {
        // Between 1 and 7 bits remain, left-aligned: r = 3 gives the mask 0xE0.
        const int64_t r = n - done;
        mask = static_cast<uint8_t>(0xFF << (8 - r));
        Put(d[0], SourceByte(src, sp, lastSrc), mask, orFlag);
    }
}

// The fan-out routines work from a copy of the line in a scratch line (one per thread); the
// line itself starts cleared.
const uint8_t* MoveToScratch(uint8_t* line, int32_t pixels) {
    thread_local std::vector<uint8_t> scratch;
    const size_t bytes = (static_cast<size_t>(pixels) + 7) / 8;
    // The buffer only grows, and the next call on the same thread overwrites it, so the returned
    // pointer serves one fan-out at a time.
    if (scratch.size() < bytes)
        scratch.resize(bytes);
    std::memcpy(scratch.data(), line, bytes);
    std::memset(line, 0, bytes);
    return scratch.data();
}

// Source pixels [from, from + count) to destination index dest + (i - from), clipped to the
// line's pixels.
void PutRun(uint8_t* line, const uint8_t* src, int64_t pixels, int64_t from, int64_t count,
            int64_t dest) {
    // What falls off the left edge is skipped: dest -1, from 0 and count 4 become pixels 1 to 3 at
    // index 0.
    if (dest < 0) {
        from -= dest;
        count += dest;
        dest = 0;
    }
    count = std::min(count, pixels - dest);
    count = std::min(count, pixels - from);
    if (count > 0)
        CopyBits(line, src, dest, from, count);
}

}  // namespace

uint8_t ReverseBitsByte(uint8_t b) {
    return kReverse[b];
}

const uint8_t* BuildBitReverseTable() {
    return kReverse.data();
}

namespace {

// The 64 bits of a word in the other order.
inline uint64_t ReverseBits64(uint64_t x) {
    // Byte order is reversed first, then nibbles, bit pairs and single bits swap inside each byte;
    // together that moves bit i to bit 63 - i.
    x = __builtin_bswap64(x);
    x = (x & 0x0F0F0F0F0F0F0F0Full) << 4 | ((x >> 4) & 0x0F0F0F0F0F0F0F0Full);
    x = (x & 0x3333333333333333ull) << 2 | ((x >> 2) & 0x3333333333333333ull);
    x = (x & 0x5555555555555555ull) << 1 | ((x >> 1) & 0x5555555555555555ull);
    return x;
}

}  // namespace

// Padding bits in the last byte count as pixels here and end up at the front of the line.
void MirrorBitLine(uint8_t* line, size_t bytes) {
    if (!line || bytes == 0)
        return;
    // Eight bytes from each end at a time: a word read in memory order and reversed bit for
    // bit is the mirrored piece (whatever the machine's byte order).
    size_t i = 0, j = bytes;
    // At least 16 bytes must remain so that the two words do not overlap.
    for (; j - i >= 16; i += 8, j -= 8) {
        uint64_t a, b;
        std::memcpy(&a, line + i, 8);
        std::memcpy(&b, line + j - 8, 8);
        if constexpr (std::endian::native == std::endian::big) {
            a = __builtin_bswap64(a);
            b = __builtin_bswap64(b);
        }
        a = ReverseBits64(a);
        b = ReverseBits64(b);
        if constexpr (std::endian::native == std::endian::big) {
            a = __builtin_bswap64(a);
            b = __builtin_bswap64(b);
        }
        std::memcpy(line + i, &b, 8);
        std::memcpy(line + j - 8, &a, 8);
    }
    std::reverse(line + i, line + j);
    for (; i < j; ++i)
        line[i] = kReverse[line[i]];
}

void ReverseBytes(uint8_t* line, size_t bytes) {
    if (line)
        std::reverse(line, line + bytes);
}

namespace {

template <size_t N>
void ReverseGroups(uint8_t* line, size_t bytes) {
    if (!line)
        return;
    size_t n = bytes / N;
    // An incomplete group at the end stays put: 10 bytes in groups of 3 swap bytes 0-2 with 6-8
    // and leave byte 9. The test on n keeps n - 1 from wrapping.
    for (size_t i = 0, j = n ? n - 1 : 0; i < j; ++i, --j)
        std::swap_ranges(line + i * N, line + i * N + N, line + j * N);
}

}  // namespace

void Reverse3ByteGroups(uint8_t* line, size_t bytes) {
    ReverseGroups<3>(line, bytes);
}

void Reverse4ByteGroups(uint8_t* line, size_t bytes) {
    ReverseGroups<4>(line, bytes);
}

int GetBit(const uint8_t* line, int64_t index) {
    return (line[index >> 3] >> (7 - (index & 7))) & 1;
}

void SetBit(uint8_t* line, int64_t index, int bit) {
    const auto m = static_cast<uint8_t>(0x80 >> (index & 7));
    if (bit)
        line[index >> 3] |= m;
    else
        line[index >> 3] &= static_cast<uint8_t>(~m);
}

// Unless index is a multiple of 8 this reads two bytes, so the byte after the indexed one must be
// readable.
uint8_t GetByteAtBit(const uint8_t* line, int64_t index) {
    const int sh = static_cast<int>(index & 7);
    const uint8_t* p = line + (index >> 3);
    return sh ? static_cast<uint8_t>(p[0] << sh | p[1] >> (8 - sh)) : p[0];
}

void CopyBits(uint8_t* dst, const uint8_t* src, int64_t dstIndex, int64_t srcIndex, int64_t n) {
    BlitBits(dst, dstIndex, src, srcIndex, n, false);
}

void CopyBitRun(uint8_t* dst, const uint8_t* src, int64_t dstBit, int64_t srcBit, int64_t n,
                bool orFlag) {
    BlitBits(dst, dstBit, src, srcBit, n, orFlag);
}

// Pixels at multiples of the interval are doubled, and the negative start offset shares the growth
// between both ends. With 12 pixels and k = 2 the interval is 4: pixels 4 and 8 appear twice,
// while 0 and 11 are pushed off the ends.
void StretchBitLine(uint8_t* line, int32_t pixels, int32_t k) {
    if (!line || pixels <= 0 || k <= 0)
        return;
    const int64_t interval = int64_t{pixels} / (int64_t{k} + 1);
    // Has to return before MoveToScratch, which clears the line; a k of `pixels` or more thus
    // changes nothing.
    if (interval == 0)
        return;
    const uint8_t* src = MoveToScratch(line, pixels);
    int64_t offset = -(k / 2);
    PutRun(line, src, pixels, 0, std::min<int64_t>(interval, pixels), offset);
    for (int64_t m = interval; m < pixels; m += interval) {
        PutRun(line, src, pixels, m, 1, m + offset);  // written twice
        ++offset;
        PutRun(line, src, pixels, m, std::min<int64_t>(interval, pixels - m), m + offset);
    }
}

// Takes a negative k and leaves out the last pixel of each full interval. With 12 pixels and k =
// -2, pixels 5 and 11 vanish, 0 to 4 move to 1 to 5, 6 to 10 stay, and positions 0 and 11 remain
// clear.
void ShrinkBitLine(uint8_t* line, int32_t pixels, int32_t k) {
    if (!line || pixels <= 0 || k >= 0)
        return;
    const int64_t drop = -int64_t{k};
    const int64_t interval = int64_t{pixels} / drop;
    if (interval == 0)
        return;
    const uint8_t* src = MoveToScratch(line, pixels);
    int64_t offset = drop / 2;
    for (int64_t m = 0; m < pixels; m += interval) {
        PutRun(line, src, pixels, m, std::min<int64_t>(interval - 1, pixels - m), m + offset);
        --offset;
    }
}

}  // namespace engine
