// Rows of the image turned by 90 degrees. A call decodes the image once and turns as many
// columns as the kept buffer holds, so that callers walking forward band by band are served
// from what an earlier call decoded. The kept rows of all open files share one budget; a
// file that needs room drops the rows least recently used, its own first. 1-bit images are turned
// in units of 64 rows by 64 columns by the fastest bit transpose the processor runs (tif_turn.cpp);
// large images are turned by a few threads at once, each on columns of its own.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "imaging/tif_file.h"
#include "platform/simd.h"
#include "tif_internal.h"
#include "tif_turn.h"

namespace imaging {

using namespace tif;

namespace {

// Source columns [cLo, cHi) turned into output rows 0 .. cHi - cLo - 1.
struct Turn {
    uint8_t* out;
    int64_t outRowBytes;
    int64_t pitch;  // from one output row to the next
    bool stream;    // whole cache lines of 1-bit rows bypass the cache
    int64_t height;
    int64_t pixelBytes;  // 0 for 1-bit pixels
    bool counterClockwise;
    int64_t cLo, cHi;  // source columns
    int64_t bLo, bHi;  // source bytes that hold them
    TurnUnitFn kernel;
    const uint8_t* zeros;  // a zero row of 1-bit pixels, bHi - bLo + 8 bytes

    int64_t OutRow(int64_t column) const {
        return counterClockwise ? cHi - 1 - column : column - cLo;
    }

    // Pieces of a block that can be turned apart, each into output rows of its own: 1-bit
    // pixels in strips of 512 columns (64 source bytes), other pixels 64 columns at a time.
    int64_t Pieces() const {
        return pixelBytes == 0 ? (bHi - bLo + 63) / 64 : (cHi - cLo + 63) / 64;
    }

    // Piece `i` of source rows y0 .. y0 + rows - 1 (y0 a multiple of 8), `stride` apart; `src`
    // points at byte bLo of row y0. Every byte of the piece's output rows in the pass is
    // written: 1-bit rows past the last are taken as zero (a later block writes over them).
    // 1-bit pixels are turned through `scratch` (8 units of 64 x 64 bytes, 16-byte aligned).
    void Piece(int64_t i, const uint8_t* src, int64_t stride, int64_t y0, int rows,
               uint8_t (*scratch)[64][64]) const {
        if (pixelBytes == 0)
            Bits(bLo + 64 * i, src, stride, y0, rows, scratch);
        else
            Pixels(cLo + 64 * i, std::min(cHi, cLo + 64 * (i + 1)), src, stride, y0, rows);
    }

    // 1-bit pixels in passes of up to 512 rows over the strip of source bytes from u0: the
    // kernel turns its units of 64 x 64 pixels into the scratch block, which then holds for
    // each column its bytes of the pass (a whole cache line of 512 rows), copied out at once.
    // Eight units side by side share the cache lines of their source rows. Source rows may be
    // read up to 7 bytes beyond bHi; those columns are not used.
    void Bits(int64_t u0, const uint8_t* src, int64_t stride, int64_t y0, int rows,
              uint8_t (*scratch)[64][64]) const {
        constexpr int kUnitsPerPass = 8;
        const int strip = static_cast<int>(std::min<int64_t>(8, (bHi - u0 + 7) / 8));
        for (int p0 = 0; p0 < rows; p0 += 64 * kUnitsPerPass) {
            int units = std::min(kUnitsPerPass, (rows - p0 + 63) / 64);
            // Clockwise the bottom row comes first: the units' rows are taken bottom-up.
            const uint8_t* rowAt[kUnitsPerPass][64];
            for (int g = 0; g < units; ++g)
                for (int r = 0; r < 64; ++r) {
                    int k = p0 + 64 * g + (counterClockwise ? r : 63 - r);
                    rowAt[g][r] = k < rows ? src + k * stride : zeros;
                }
            // Output bytes [lo, lo + 8 * units) of each row; the part inside the row is kept.
            int64_t top = (y0 + p0) / 8;
            int64_t lo = counterClockwise ? top : outRowBytes - top - 8 * units;
            int64_t keepLo = std::max<int64_t>(lo, 0);
            int64_t keepHi = std::min<int64_t>(lo + 8 * units, outRowBytes);
            auto keep = static_cast<size_t>(keepHi - keepLo);
            for (int g = 0; g < units; ++g)
                for (int s = 0; s < strip; ++s)
                    kernel(rowAt[g], u0 + 8 * s - bLo,
                           &scratch[s][0][0] + 8 * (counterClockwise ? g : units - 1 - g), 64);
            for (int s = 0; s < strip; ++s) {
                int64_t c0 = (u0 + 8 * s) * 8;
                int mLo = static_cast<int>(std::max<int64_t>(0, cLo - c0));
                int mHi = static_cast<int>(std::min<int64_t>(64, cHi - c0));
                for (int m = mLo; m < mHi; ++m) {
                    uint8_t* o = out + OutRow(c0 + m) * pitch + keepLo;
                    const uint8_t* from = scratch[s][m] + (keepLo - lo);
                    if (stream && keep == 64 && reinterpret_cast<uintptr_t>(o) % 64 == 0)
                        win::simd::StreamLine(o, from);
                    else
                        std::memcpy(o, from, keep);
                }
            }
        }
    }

    void Pixels(int64_t from, int64_t to, const uint8_t* src, int64_t stride, int64_t y0,
                int rows) const {
        for (int64_t c = from; c < to; ++c) {
            uint8_t* o = out + OutRow(c) * pitch;
            const uint8_t* s = src + (c * pixelBytes - bLo);
            for (int i = 0; i < rows; ++i) {
                int64_t y = y0 + i;
                int64_t at = (counterClockwise ? y : height - 1 - y) * pixelBytes;
                std::memcpy(o + at, s + i * stride, static_cast<size_t>(pixelBytes));
            }
        }
    }
};

// Turns the blocks of a pass, one after the other. With more than one thread, helpers that
// live as long as the crew take pieces of the block in hand while the calling thread decodes
// the next block into another buffer, then joins in; a block is done before the next is
// handed out. Each thread has its scratch block.
class TurnCrew {
  public:
    TurnCrew(const Turn& turn, int threads, uint8_t (*scratch)[8][64][64])
        : turn_(turn), scratch_(scratch) {
        try {
            for (int id = 1; id < threads; ++id)
                helpers_.emplace_back([this, id] { Help(id); });
        } catch (const std::exception&) {
            // Fewer helpers: the calling thread turns what they don't.
        }
    }

    ~TurnCrew() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : helpers_)
            t.join();
    }

    TurnCrew(const TurnCrew&) = delete;
    TurnCrew& operator=(const TurnCrew&) = delete;

    // Whether the blocks are turned on other threads too: then a block handed out must be
    // left alone until the next one is started or Finish() returns.
    bool Threaded() const { return !helpers_.empty(); }

    // Hands out a block (see Turn::Piece) once the previous one is done; without helpers it
    // is turned before this returns.
    void Start(const uint8_t* src, int64_t stride, int64_t y0, int rows) {
        Finish();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            block_ = Block{src, stride, y0, rows};
            next_ = 0;
            finished_ = 0;
            pieces_ = turn_.Pieces();
        }
        if (Threaded())
            wake_.notify_all();
        else
            Finish();
    }

    // Turns what is left of the block handed out and waits until all of it is done.
    void Finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        TakePieces(lock, 0);
        done_.wait(lock, [this] { return finished_ == pieces_; });
    }

  private:
    struct Block {
        const uint8_t* src;
        int64_t stride, y0;
        int rows;
    };

    // Turns pieces of the block until none is left to take; `lock` is held on entry and exit.
    void TakePieces(std::unique_lock<std::mutex>& lock, int id) {
        while (next_ < pieces_) {
            int64_t i = next_++;
            Block b = block_;
            lock.unlock();
            turn_.Piece(i, b.src, b.stride, b.y0, b.rows, scratch_[id]);
            if (id != 0)
                win::simd::StreamsDone();  // the calling thread orders its own streams
            lock.lock();
            if (++finished_ == pieces_)
                done_.notify_all();
        }
    }

    void Help(int id) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stop_) {
            TakePieces(lock, id);
            wake_.wait(lock, [this] { return stop_ || next_ < pieces_; });
        }
    }

    const Turn& turn_;
    uint8_t (*scratch_)[8][64][64];
    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    Block block_{};
    int64_t next_ = 0, finished_ = 0, pieces_ = 0;
    bool stop_ = false;
};

// Rows per block of source rows: a multiple of 8, up to 512 (so that every output row
// receives whole cache lines from one block), about 8 MB at most.
int BlockRows(int64_t rowBytes) {
    int64_t rows = (int64_t{8} << 20) / std::max<int64_t>(rowBytes, 1) / 8 * 8;
    return static_cast<int>(std::clamp<int64_t>(rows, 8, 512));
}

}  // namespace

// --- The budget of kept rows --------------------------------------------------------------

namespace {

struct TurnedBudget {
    std::mutex mutex;
    std::list<TurnedKeep*> order;  // listed entries, least recently used first
    int64_t kept = 0;              // bytes of the listed entries
    std::atomic<int64_t> budget{kTurnedBudgetBytes};
};

TurnedBudget& Budget() {
    static auto* budget = new TurnedBudget;  // files closed at exit still find it
    return *budget;
}

// Under the lock: takes an entry out of the order and lets go of its rows.
void Unlist(TurnedBudget& b, TurnedKeep& keep) {
    if (keep.listed) {
        b.order.erase(keep.at);
        b.kept -= keep.bytes;
        keep.listed = false;
    }
    keep.rows.reset();
    keep.bytes = 0;
    keep.direction = 0;
}

// Under the lock: drops the least recently used entries until `bytes` more fit the budget.
void MakeRoom(TurnedBudget& b, int64_t bytes) {
    const int64_t budget = b.budget.load(std::memory_order_relaxed);
    while (!b.order.empty() && b.kept + bytes > budget)
        Unlist(b, *b.order.front());
}

}  // namespace

void tif::DropTurned(TurnedKeep& keep) {
    TurnedBudget& b = Budget();
    std::lock_guard<std::mutex> lock(b.mutex);
    Unlist(b, keep);
}

int64_t SetTifTurnedRowsBudget(int64_t bytes) {
    TurnedBudget& b = Budget();
    std::lock_guard<std::mutex> lock(b.mutex);
    const int64_t before = b.budget.exchange(std::max<int64_t>(bytes, 0));
    MakeRoom(b, 0);
    return before;
}

int64_t TifTurnedRowsKept() {
    TurnedBudget& b = Budget();
    std::lock_guard<std::mutex> lock(b.mutex);
    return b.kept;
}

int CTifFile::ReadLinesR90(void* rows, int first, int n) {
    return ReadRotated(rows, first, n, false);
}

int CTifFile::ReadLinesR270(void* rows, int first, int n) {
    return ReadRotated(rows, first, n, true);
}

int64_t CTifFile::TurnedRowBytes() const {
    int64_t pixelBits = int64_t{samplesPerPixel_} * bitsPerSample_;
    return pixelBits == 1 ? (int64_t{height_} + 7) / 8 : int64_t{height_} * pixelBits / 8;
}

// The kept rows lie in whole cache lines, `pitch` apart: counter-clockwise each row begins a
// line, clockwise it ends one (its first bytes are the rows past the bottom). Finding them
// makes them the most recently used.
TifKeptRows CTifFile::KeptTurned(int first, int n, int direction) const {
    TifKeptRows view;
    std::shared_ptr<uint8_t[]> rows;
    int32_t keptFirst = 0;
    {
        TurnedBudget& b = Budget();
        std::lock_guard<std::mutex> lock(b.mutex);
        TurnedKeep& k = *turned_;
        if (!k.rows || k.direction != direction || first < k.first ||
            int64_t{first} + n > int64_t{k.first} + k.count)
            return view;
        b.order.splice(b.order.end(), b.order, k.at);
        rows = k.rows;
        keptFirst = k.first;
    }
    const int64_t outRowBytes = TurnedRowBytes();
    view.pitch_ = (outRowBytes + 63) / 64 * 64;
    const int64_t keptShift = direction == 270 ? 0 : view.pitch_ - outRowBytes;
    view.rows_ = std::shared_ptr<const uint8_t>(
        rows, rows.get() + keptShift + (first - keptFirst) * view.pitch_);
    return view;
}

TifKeptRows CTifFile::KeptTurnedRows(int first, int n, int direction) const {
    if (!stream_ || writing_ || first < 0 || n < 1 || int64_t{first} + n >= width_)
        return {};
    return KeptTurned(first, n, direction);
}

int CTifFile::ReadRotated(void* rows, int first, int n, bool counterClockwise) {
    if (!stream_ || writing_ || !rows || first < 0 || n < 1 || int64_t{first} + n > width_)
        return 0;
    int64_t pixelBits = int64_t{samplesPerPixel_} * bitsPerSample_;
    const int64_t outRowBytes = TurnedRowBytes();
    auto* out = static_cast<uint8_t*>(rows);
    if (pixelBits != 1 && pixelBits != 8 && pixelBits != 24 && pixelBits != 32) {
        std::memset(out, 0, static_cast<size_t>(n * outRowBytes));
        return 1;  // other pixel sizes are not turned: the rows are zero
    }

    const int64_t pitch = (outRowBytes + 63) / 64 * 64;
    const int64_t keptShift = counterClockwise ? 0 : pitch - outRowBytes;
    const int direction = counterClockwise ? 270 : 90;
    TifKeptRows kept = KeptTurned(first, n, direction);
    const uint8_t* from = kept.Rows();
    int64_t keptPitch = kept.Pitch();
    std::shared_ptr<uint8_t[]> made;  // rows turned by this call, kept or not
    if (!from) {
        TurnedBudget& budget = Budget();
        // The file's former rows are let go of; their buffer is used again when it is large
        // enough and no view holds it.
        std::shared_ptr<uint8_t[]> former;
        int64_t formerBytes = 0;
        {
            std::lock_guard<std::mutex> lock(budget.mutex);
            former = std::move(turned_->rows);
            formerBytes = turned_->bytes;
            Unlist(budget, *turned_);
        }
        const int64_t room =
            std::min(kTurnedCacheBytes, budget.budget.load(std::memory_order_relaxed));
        int64_t count = std::min<int64_t>(width_ - first, std::max<int64_t>(n, room / pitch));
        if (count > n) {
            int64_t bytes = count * pitch;
            // use_count is exact here: the entry no longer holds the rows and views of them
            // are only made from the entry, on this file's thread.
            if (former && former.use_count() == 1 && formerBytes >= bytes && formerBytes <= room)
                bytes = formerBytes;
            else
                former.reset();
            {
                // The room is made before the buffer is had, so that the rows of all files
                // stay within the budget.
                std::lock_guard<std::mutex> lock(budget.mutex);
                MakeRoom(budget, bytes);
                budget.order.push_back(turned_.get());
                turned_->at = std::prev(budget.order.end());
                turned_->listed = true;
                turned_->bytes = bytes;
                budget.kept += bytes;
            }
            made =
                former
                    ? std::move(former)
                    : std::shared_ptr<uint8_t[]>(win::AllocLargeBuffer(static_cast<size_t>(bytes)));
            if (made) {
                if (!RotatePass(made.get() + keptShift, first, count, outRowBytes, pitch, true,
                                counterClockwise)) {
                    DropTurned(*turned_);
                    std::memset(out, 0, static_cast<size_t>(n * outRowBytes));
                    return 0;
                }
                win::simd::StreamsDone();
                from = made.get() + keptShift;
                keptPitch = pitch;
                std::lock_guard<std::mutex> lock(budget.mutex);
                // Another file may have dropped the entry meanwhile: then the rows serve
                // this call only.
                if (turned_->listed) {
                    turned_->rows = made;
                    turned_->direction = direction;
                    turned_->first = first;
                    turned_->count = static_cast<int32_t>(count);
                }
            } else {
                DropTurned(*turned_);
            }
        }
        if (!from &&
            !RotatePass(out, first, n, outRowBytes, outRowBytes, false, counterClockwise)) {
            std::memset(out, 0, static_cast<size_t>(n * outRowBytes));
            return 0;
        }
    }
    if (from)
        for (int i = 0; i < n; ++i)
            std::memcpy(out + i * outRowBytes, from + i * keptPitch,
                        static_cast<size_t>(outRowBytes));
    if (int64_t{first} + n == width_)
        DropTurned(*turned_);  // the walk has reached the last column
    return 1;
}

// Decodes the whole image once and turns `count` output rows from output row `first` into
// `out`, `pitch` apart; every byte of them is written. With `stream` the whole cache lines of
// 1-bit rows (64-byte aligned) are written past the caches.
int CTifFile::RotatePass(uint8_t* out, int first, int64_t count, int64_t outRowBytes, int64_t pitch,
                         bool stream, bool counterClockwise) {
    Turn turn{};
    turn.out = out;
    turn.outRowBytes = outRowBytes;
    turn.pitch = pitch;
    turn.stream = stream;
    turn.height = height_;
    turn.pixelBytes = int64_t{samplesPerPixel_} * bitsPerSample_ / 8;
    turn.counterClockwise = counterClockwise;
    turn.cLo = counterClockwise ? width_ - first - count : first;
    turn.cHi = turn.cLo + count;
    turn.bLo = turn.pixelBytes ? turn.cLo * turn.pixelBytes : turn.cLo / 8;
    turn.bHi = turn.pixelBytes ? turn.cHi * turn.pixelBytes : (turn.cHi - 1) / 8 + 1;
    turn.kernel = ActiveTurnKernel();
    // The zero row, then a scratch block of 8 units per thread, on a multiple of 64 bytes.
    const int threads = std::max(TurnThreads(count * outRowBytes), 1);
    const int64_t zeroBytes = (turn.bHi - turn.bLo + 8 + 63) / 64 * 64;
    auto work = NewZeroed<uint8_t>(static_cast<size_t>(zeroBytes + threads * 8 * 64 * 64));
    if (!work)
        return 0;
    turn.zeros = work.get();
    auto* scratch = reinterpret_cast<uint8_t(*)[8][64][64]>(work.get() + zeroBytes);

    // Blocks of source rows: two when others turn one while the next is decoded.
    auto blocks = [&](int64_t bytes, std::unique_ptr<uint8_t[]>(&buffers)[2]) {
        for (int b = 0; b < (threads > 1 ? 2 : 1); ++b)
            if (!(buffers[b] = NewZeroed<uint8_t>(static_cast<size_t>(bytes))))
                return false;
        return true;
    };
    std::unique_ptr<uint8_t[]> buffers[2];

    if (!tiledFlag_) {
        if (!SeekLine(0))
            return 0;
        int64_t stride = codecStride_;
        int block = BlockRows(stride);
        if (!blocks(block * stride + 8, buffers))
            return 0;
        TurnCrew crew(turn, threads, scratch);
        int k = 0;
        for (int64_t y0 = 0; y0 < height_; y0 += block) {
            uint8_t* rows = buffers[crew.Threaded() ? k++ % 2 : 0].get();
            int want = static_cast<int>(std::min<int64_t>(block, height_ - y0));
            if (ReadStripRows(rows, want, stride) != want)
                return 0;
            crew.Start(rows + turn.bLo, stride, y0, want);
        }
        crew.Finish();
        return 1;
    }

    // Tiles: only the tile columns that hold the wanted columns are decoded; their rows are
    // put together in a block of rows of the wanted bytes.
    loadedTileRow_ = -1;  // the tile buffers are reused here
    int64_t wide = turn.bHi - turn.bLo;
    int block = BlockRows(wide);
    if (!blocks(block * wide + 8, buffers))
        return 0;
    TurnCrew crew(turn, threads, scratch);
    int k = 0;
    uint8_t* rows = buffers[0].get();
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
            uint8_t* w = rows + (y - y0) * wide;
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
                crew.Start(rows, wide, y0, filled);
                rows = buffers[crew.Threaded() ? ++k % 2 : 0].get();
                y0 += block;
            }
        }
    }
    crew.Finish();
    return 1;
}

}  // namespace imaging
