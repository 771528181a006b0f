// Rows of the image turned by 90 degrees. A call decodes the image once and turns as many
// columns as the kept buffer holds, so that callers walking forward band by band are served
// from what an earlier call decoded. 1-bit images are turned in 8 x 8 bit blocks.
#include <algorithm>
#include <cstring>

#include "imaging/tif_file.h"
#include "tif_internal.h"

using namespace tif;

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

    void Bits(const uint8_t* src, int64_t stride, int64_t y0, int rows) const {
        int blocks = (rows + 7) / 8;
        for (int64_t b = bLo; b < bHi; ++b) {
            const uint8_t* s = src + (b - bLo);
            int64_t c0 = b * 8;
            int jLo = static_cast<int>(std::max<int64_t>(0, cLo - c0));
            int jHi = static_cast<int>(std::min<int64_t>(8, cHi - c0));
            for (int blk = 0; blk < blocks; ++blk) {
                const uint8_t* p = s + blk * 8 * stride;
                uint64_t x = 0;
                // Turned clockwise the bottom row comes first: row y0 + 7 is the most
                // significant bit of its output byte.
                for (int i = 0; i < 8; ++i)
                    x |= uint64_t{p[i * stride]} << (counterClockwise ? 56 - 8 * i : 8 * i);
                if (x == 0)
                    continue;
                x = Transpose8(x);
                int64_t at = y0 / 8 + blk;
                if (!counterClockwise)
                    at = outRowBytes - 1 - at;
                for (int j = jLo; j < jHi; ++j)
                    out[OutRow(c0 + j) * outRowBytes + at] =
                        static_cast<uint8_t>(x >> (56 - 8 * j));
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

// Rows per block of source rows: a multiple of 8, at most 64, about 4 MB.
int BlockRows(int64_t rowBytes) {
    int64_t rows = (int64_t{4} << 20) / std::max<int64_t>(rowBytes, 1) / 8 * 8;
    return static_cast<int>(std::clamp<int64_t>(rows, 8, 64));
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
        auto rows = NewZeroed<uint8_t>(static_cast<size_t>(block * stride));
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
    auto rows = NewZeroed<uint8_t>(static_cast<size_t>(block * wide));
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
