// Limits and small helpers shared by the parts of the TIFF file class.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <new>

namespace imaging {

namespace tif {

// Field types.
constexpr uint16_t kByte = 1;
constexpr uint16_t kAscii = 2;
constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint16_t kRational = 5;
constexpr uint16_t kSByte = 6;
constexpr uint16_t kUndefined = 7;
constexpr uint16_t kSShort = 8;
constexpr uint16_t kSLong = 9;

// Tags.
constexpr uint16_t kNewSubfileType = 254;
constexpr uint16_t kImageWidth = 256;
constexpr uint16_t kImageLength = 257;
constexpr uint16_t kBitsPerSample = 258;
constexpr uint16_t kCompression = 259;
constexpr uint16_t kPhotometric = 262;
constexpr uint16_t kFillOrder = 266;
constexpr uint16_t kImageDescription = 270;
constexpr uint16_t kMake = 271;
constexpr uint16_t kStripOffsets = 273;
constexpr uint16_t kSamplesPerPixel = 277;
constexpr uint16_t kRowsPerStrip = 278;
constexpr uint16_t kStripByteCounts = 279;
constexpr uint16_t kXResolution = 282;
constexpr uint16_t kYResolution = 283;
constexpr uint16_t kPlanarConfiguration = 284;
constexpr uint16_t kT4Options = 292;
constexpr uint16_t kResolutionUnit = 296;
constexpr uint16_t kPredictor = 317;
constexpr uint16_t kColorMap = 320;
constexpr uint16_t kTileWidth = 322;
constexpr uint16_t kTileLength = 323;
constexpr uint16_t kTileOffsets = 324;
constexpr uint16_t kTileByteCounts = 325;
constexpr uint16_t kImageID = 32781;

// Offsets in a file are 32-bit: nothing is written at or beyond 4 GiB.
constexpr uint64_t kMaxFileEnd = 0xFFFFFFFFu;
// The largest packed row of any image this system handles (a 16-bit CMYK row of two
// million pixels); rows said to be longer are refused.
constexpr int64_t kMaxRowBytes = int64_t{16} << 20;
// The largest row of decoded tiles held in memory.
constexpr int64_t kMaxTileRowBufferBytes = int64_t{256} << 20;
// The most strips or tiles a file may have.
constexpr int64_t kMaxStrips = int64_t{1} << 28;
// Most bytes of turned rows one file keeps between rotated reads.
constexpr int64_t kTurnedCacheBytes = int64_t{128} << 20;
// Most bytes of turned rows all open files keep together, unless set otherwise.
constexpr int64_t kTurnedBudgetBytes = 2 * kTurnedCacheBytes;
constexpr int kMaxUserTags = 16;

// The turned rows one file keeps between rotated reads (tif_rotate.cpp). The rows of every
// open file share one budget: the least recently used are dropped first when a file needs
// room. A file's entry is touched by other threads when they drop its rows, so every field
// is guarded by the budget's lock. The rows themselves are shared with the views handed out
// (TifKeptRows): dropping them only lets go of the entry's share.
struct TurnedKeep {
    std::shared_ptr<uint8_t[]> rows;  // none when nothing is kept
    int64_t bytes = 0;                // counted against the budget while listed
    int32_t direction = 0;            // 90 or 270 while rows are kept
    int32_t first = 0;                // the first turned row kept
    int32_t count = 0;
    bool listed = false;  // in the order of use, counted (rows may still be being made)
    std::list<TurnedKeep*>::iterator at;
};

// Lets go of a file's kept rows (a view still holding them keeps them alive).
void DropTurned(TurnedKeep& keep);

// (width x samples x bits + 7) / 8, or -1 when a value is out of range or the row is
// longer than kMaxRowBytes.
inline int64_t PackedRowBytes(int64_t width, int64_t samples, int64_t bits) {
    if (width < 1 || width > INT32_MAX || samples < 1 || samples > 65535 || bits < 1 || bits > 64)
        return -1;
    int64_t bytes = (width * samples * bits + 7) / 8;
    return bytes <= kMaxRowBytes ? bytes : -1;
}

// A zeroed array, or null when memory is short.
template <class T>
std::unique_ptr<T[]> NewZeroed(size_t n) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]());
}

}  // namespace tif

}  // namespace imaging
