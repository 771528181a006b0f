// Rows of the image turned by 90 degrees. A call decodes the image once and turns as many
// columns as the kept buffer holds, so that callers walking forward band by band are served
// from what an earlier call decoded. 1-bit images are turned in 8 x 8 bit blocks, 64 rows
// by 64 columns at a time.
#include <algorithm>
#include <bit>
#include <cstring>

#include "imaging/tif_file.h"
#include "tif_internal.h"

using namespace tif;

namespace {

// Transposes an 8 x 8 bit block: byte i (from the most significant) holds row i, most
// significant bit first. Afterwards byte j holds column j, row 0 in its most significant bit.
[[gnu::always_inline]] inline uint64_t Transpose8(uint64_t x) {
    uint64_t t;
    t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

inline uint64_t LoadBigEndian(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    return v;
}

inline void StoreBigEndian(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

inline void StoreLittleEndian(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::big)
        v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

[[gnu::always_inline]] inline void SwapBytesOf(uint64_t& a, uint64_t& b, int shift, uint64_t mask) {
    uint64_t t = (a ^ (b >> shift)) & mask;
    a ^= t;
    b ^= t << shift;
}

// Eight words as an 8 x 8 matrix of bytes (word i is row i, its most significant byte
// column 0), transposed.
[[gnu::always_inline]] inline void TransposeBytes(uint64_t w[8]) {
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

// Source columns [cLo, cHi) turned into output rows 0 .. cHi - cLo - 1.
struct Turn {
    uint8_t* out;
    int64_t outRowBytes;
    int64_t height;
    int64_t pixelBytes;  // 0 for 1-bit pixels
    bool counterClockwise;
    int64_t cLo, cHi;  // source columns
    int64_t bLo, bHi;  // source bytes that hold them

    int64_t OutRow(int64_t column) const {
        return counterClockwise ? cHi - 1 - column : column - cLo;
    }

    // Source rows y0 .. y0 + rows - 1 (y0 a multiple of 8), `stride` apart; `src` points at
    // byte bLo of row y0. For 1-bit pixels the rows up to the next multiple of 8 are zero.
    void Rows(const uint8_t* src, int64_t stride, int64_t y0, int rows) const {
        if (pixelBytes == 0)
            Bits(src, stride, y0, rows);
        else
            Pixels(src, stride, y0, rows);
    }

    // 1-bit pixels in units of 64 rows by 64 columns: per 8 rows eight 64-bit loads, a byte
    // transpose and eight 8 x 8 bit transposes; then per 8 columns a byte transpose gives
    // each column its 8 output bytes, stored at once. Source rows may be read up to 7 bytes
    // beyond bHi; those columns are not used.
    void Bits(const uint8_t* src, int64_t stride, int64_t y0, int rows) const {
        int groups = (rows + 7) / 8;
        for (int64_t u = bLo; u < bHi; u += 8) {
            int64_t c0 = u * 8;
            int mLo = static_cast<int>(std::max<int64_t>(0, cLo - c0));
            int mHi = static_cast<int>(std::min<int64_t>(64, cHi - c0));
            for (int g0 = 0; g0 < groups; g0 += 8) {
                int gn = std::min(8, groups - g0);
                uint64_t t[8][8] = {};  // [8 columns][group]
                bool any = false;
                for (int g = 0; g < gn; ++g) {
                    uint64_t w[8];
                    const uint8_t* p = src + (u - bLo) + 8 * (g0 + g) * stride;
                    uint64_t all = 0;
                    for (int i = 0; i < 8; ++i) {
                        // Turned clockwise the bottom row comes first: row 7 of the group
                        // becomes the most significant bit of its output byte.
                        w[i] = LoadBigEndian(p + (counterClockwise ? i : 7 - i) * stride);
                        all |= w[i];
                    }
                    if (all == 0)
                        continue;
                    any = true;
                    TransposeBytes(w);
                    for (int k = 0; k < 8; ++k)
                        t[k][g] = w[k] ? Transpose8(w[k]) : 0;
                }
                if (!any)
                    continue;              // the output is zero already
                int64_t at = y0 / 8 + g0;  // output byte of group g0, turned counter-clockwise
                int64_t step = counterClockwise ? -outRowBytes : outRowBytes;
                uint8_t* o0 = out + OutRow(c0) * outRowBytes +
                              (counterClockwise ? at : outRowBytes - at - gn);
                for (int k = 0; k < 8; ++k) {
                    TransposeBytes(t[k]);  // t[k][j]: column 8k + j, group 0 first
                    for (int j = 0; j < 8; ++j) {
                        int m = 8 * k + j;
                        if (m < mLo || m >= mHi)
                            continue;
                        uint8_t* o = o0 + m * step;
                        // Clockwise the groups run backwards from the end of the row.
                        uint64_t v = t[k][j];
                        if (gn == 8) {
                            if (counterClockwise)
                                StoreBigEndian(o, v);
                            else
                                StoreLittleEndian(o, v);
                        } else {
                            uint8_t bytes[8];
                            if (counterClockwise) {
                                StoreBigEndian(bytes, v);
                                std::memcpy(o, bytes, static_cast<size_t>(gn));
                            } else {
                                StoreLittleEndian(bytes, v);
                                std::memcpy(o, bytes + 8 - gn, static_cast<size_t>(gn));
                            }
                        }
                    }
                }
            }
        }
    }

    void Pixels(const uint8_t* src, int64_t stride, int64_t y0, int rows) const {
        for (int64_t c = cLo; c < cHi; ++c) {
            uint8_t* o = out + OutRow(c) * outRowBytes;
            const uint8_t* s = src + (c * pixelBytes - bLo);
            for (int i = 0; i < rows; ++i) {
                int64_t y = y0 + i;
                int64_t at = (counterClockwise ? y : height - 1 - y) * pixelBytes;
                std::memcpy(o + at, s + i * stride, static_cast<size_t>(pixelBytes));
            }
        }
    }
};

// Rows per block of source rows: a multiple of 8, up to 512 (so that every output row
// receives whole cache lines from one block), about 8 MB at most.
int BlockRows(int64_t rowBytes) {
    int64_t rows = (int64_t{8} << 20) / std::max<int64_t>(rowBytes, 1) / 8 * 8;
    return static_cast<int>(std::clamp<int64_t>(rows, 8, 512));
}

}  // namespace

int CTifFile::ReadLinesR90(void* rows, int first, int n) {
    return ReadRotated(rows, first, n, false);
}

int CTifFile::ReadLinesR270(void* rows, int first, int n) {
    return ReadRotated(rows, first, n, true);
}

int CTifFile::ReadRotated(void* rows, int first, int n, bool counterClockwise) {
    if (!stream_ || writing_ || !rows || first < 0 || n < 1 || int64_t{first} + n > width_)
        return 0;
    int64_t pixelBits = int64_t{samplesPerPixel_} * bitsPerSample_;
    int64_t outRowBytes =
        pixelBits == 1 ? (int64_t{height_} + 7) / 8 : int64_t{height_} * pixelBits / 8;
    auto* out = static_cast<uint8_t*>(rows);
    std::memset(out, 0, static_cast<size_t>(n * outRowBytes));
    if (pixelBits != 1 && pixelBits != 8 && pixelBits != 24 && pixelBits != 32)
        return 1;  // other pixel sizes are not turned: the rows stay zero

    int direction = counterClockwise ? 270 : 90;
    bool kept = turned_ && turnedDirection_ == direction && first >= turnedFirst_ &&
                int64_t{first} + n <= int64_t{turnedFirst_} + turnedCount_;
    if (!kept) {
        turnedDirection_ = 0;
        int64_t count = std::min<int64_t>(width_ - first,
                                          std::max<int64_t>(n, kTurnedCacheBytes / outRowBytes));
        if (count > n) {
            auto bytes = static_cast<size_t>(count * outRowBytes);
            if (turnedSize_ < static_cast<int64_t>(bytes)) {
                turned_.reset(new (std::nothrow) uint8_t[bytes]);
                turnedSize_ = turned_ ? static_cast<int64_t>(bytes) : 0;
            }
            if (turned_) {
                std::memset(turned_.get(), 0, bytes);
                if (!RotatePass(turned_.get(), first, count, outRowBytes, counterClockwise))
                    return 0;
                turnedDirection_ = direction;
                turnedFirst_ = first;
                turnedCount_ = static_cast<int32_t>(count);
                kept = true;
            }
        }
        if (!kept && !RotatePass(out, first, n, outRowBytes, counterClockwise))
            return 0;
    }
    if (kept)
        std::memcpy(out, turned_.get() + (first - turnedFirst_) * outRowBytes,
                    static_cast<size_t>(n * outRowBytes));
    if (int64_t{first} + n == width_) {
        turned_.reset();  // the walk has reached the last column
        turnedSize_ = 0;
        turnedDirection_ = 0;
    }
    return 1;
}

// Decodes the whole image once and turns `count` output rows from output row `first` into
// `out` (zeroed), `outRowBytes` apart.
int CTifFile::RotatePass(uint8_t* out, int first, int64_t count, int64_t outRowBytes,
                         bool counterClockwise) {
    Turn turn{};
    turn.out = out;
    turn.outRowBytes = outRowBytes;
    turn.height = height_;
    turn.pixelBytes = int64_t{samplesPerPixel_} * bitsPerSample_ / 8;
    turn.counterClockwise = counterClockwise;
    turn.cLo = counterClockwise ? width_ - first - count : first;
    turn.cHi = turn.cLo + count;
    turn.bLo = turn.pixelBytes ? turn.cLo * turn.pixelBytes : turn.cLo / 8;
    turn.bHi = turn.pixelBytes ? turn.cHi * turn.pixelBytes : (turn.cHi - 1) / 8 + 1;

    if (!tiledFlag_) {
        if (!SeekLine(0))
            return 0;
        int64_t stride = codecStride_;
        int block = BlockRows(stride);
        auto rows = NewZeroed<uint8_t>(static_cast<size_t>(block * stride + 8));
        if (!rows)
            return 0;
        for (int64_t y0 = 0; y0 < height_; y0 += block) {
            int want = static_cast<int>(std::min<int64_t>(block, height_ - y0));
            if (ReadStripRows(rows.get(), want, stride) != want)
                return 0;
            if (want < block)
                std::memset(rows.get() + want * stride, 0,
                            static_cast<size_t>((block - want) * stride));
            turn.Rows(rows.get() + turn.bLo, stride, y0, want);
        }
        return 1;
    }

    // Tiles: only the tile columns that hold the wanted columns are decoded; their rows are
    // put together in a block of rows of the wanted bytes.
    loadedTileRow_ = -1;  // the tile buffers are reused here
    int64_t wide = turn.bHi - turn.bLo;
    int block = BlockRows(wide);
    auto rows = NewZeroed<uint8_t>(static_cast<size_t>(block * wide + 8));
    if (!rows)
        return 0;
    int64_t tLo = turn.bLo / tileRowBytes_;
    int64_t tHi = (turn.bHi - 1) / tileRowBytes_;
    int64_t y0 = 0;
    for (int64_t tr = 0; tr < tilesDown_; ++tr) {
        for (int64_t t = tLo; t <= tHi; ++t)
            if (!DecodeTile(static_cast<int>(tr * tilesAcross_ + t),
                            TileBuffer(static_cast<int>(t))))
                return 0;
        int64_t top = tr * tileLength_;
        int64_t end = std::min<int64_t>(height_, top + tileLength_);
        for (int64_t y = top; y < end; ++y) {
            uint8_t* w = rows.get() + (y - y0) * wide;
            for (int64_t t = tLo; t <= tHi; ++t) {
                int64_t lo = std::max(turn.bLo, t * tileRowBytes_);
                int64_t hi = std::min(turn.bHi, (t + 1) * tileRowBytes_);
                std::memcpy(w + (lo - turn.bLo),
                            TileBuffer(static_cast<int>(t)) + (y - top) * tileRowBytes_ +
                                (lo - t * tileRowBytes_),
                            static_cast<size_t>(hi - lo));
            }
            int filled = static_cast<int>(y - y0 + 1);
            if (filled == block || y == height_ - 1) {
                if (filled < block)
                    std::memset(rows.get() + filled * wide, 0,
                                static_cast<size_t>((block - filled) * wide));
                turn.Rows(rows.get(), wide, y0, filled);
                y0 += block;
            }
        }
    }
    return 1;
}
