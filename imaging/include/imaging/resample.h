// Row-streaming resamplers: CBitReducer turns 1-bit rows into 8-bit grey rows smaller by a
// factor of 1 to 32 (the dot coverage of each output cell becomes its grey value, 0 no ink,
// 255 full ink); CImageScaler resamples 8-bit rows of one or several interleaved channels by
// a factor from 1/32 to 32. Both are fed one source row at a time, in order, and hand each
// finished output row at once to a row callback; images are never held whole.
//
// All per-pixel work is integer: 7-bit fixed-point weights (x128) from precomputed tables,
// sums in 64 bits.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace imaging {

struct BitKernelTable;
struct ScaleKernelTable;

// The longest image side a reducer or scaler takes: 11 m at 2400 dpi, far beyond any plate,
// and a bound on the position tables a hostile image size could ask for.
inline constexpr int kMaxImageSide = 1 << 20;

// Receives one output row (channels interleaved); 0 stops the image.
using RowCallback = int (*)(unsigned char* row, void* context);

// Position tables of a fractional step: start[i] = (int)(i * step), weight[i] = the 7-bit
// fraction there.
struct StepTable {
    std::vector<int32_t> start;
    std::vector<int32_t> weight;
    // `count` entries of `step`; with `end` >= 0 one more entry (end, weight 0).
    bool Build(int count, double step, int end);
};

class CBitReducer {
  public:
    virtual ~CBitReducer();
    // One 1-bit source row per channel; a null entry adds nothing for that channel. 1, or 0
    // as soon as the callback returns 0. Rows after the last one are ignored.
    virtual int PutLine(unsigned char** rows) = 0;
    // 0 on a factor out of range, unusable sizes or short memory.
    virtual int Init(int width, int height, int channels, double factor) = 0;

    void SetCallback(RowCallback callback, void* context) {
        callback_ = callback;
        context_ = context;
    }
    double GetFactor() const { return factor_; }
    int GetChannels() const { return channels_; }
    int GetOutWidth() const { return outWidth_; }
    int GetOutHeight() const { return outHeight_; }

  protected:
    CBitReducer() = default;
    CBitReducer(const CBitReducer&) = delete;
    CBitReducer& operator=(const CBitReducer&) = delete;

    // Sizes and the output row; false when they are unusable or memory is short.
    bool InitCommon(int width, int height, int channels, double factor);
    int Deliver() { return callback_ ? callback_(outRow_.get(), context_) : 1; }
    // 8-bit value of a coverage sum.
    static uint8_t Grey(uint64_t sum, uint64_t fullSum) {
        if (sum == 0)
            return 0;
        if (sum >= fullSum)
            return 255;
        return static_cast<uint8_t>(sum * 255 / fullSum);
    }

    double factor_ = 0;
    int32_t wholeFactor_ = 0;
    int32_t channels_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t outWidth_ = 0;
    int32_t outHeight_ = 0;
    std::unique_ptr<uint8_t[]> outRow_;  // outWidth x channels, interleaved
    RowCallback callback_ = nullptr;
    void* context_ = nullptr;
    int32_t rowsIn_ = 0;
};

// Whole factor n: each output pixel is the dot count of an n x n cell.
class CBitReducerBox : public CBitReducer {
  public:
    int PutLine(unsigned char** rows) override;
    int Init(int width, int height, int channels, double factor) override;

  private:
    // Factors up to 7 keep the rows of a row of cells and count them at its last row;
    // larger factors add the dots of every byte, up to three rows at a time, and sum each
    // cell's bytes at the last row.
    int PutSmall(unsigned char** rows);
    int PutLarge(unsigned char** rows);
    void Stage(const unsigned char* src, int channel, int slot);
    void EndLarge(int channel);
    // Where a vector kernel writes a channel's cells: the output row itself for one channel,
    // else a row of its own that PutChannel then interleaves.
    uint8_t* ChannelCells() { return channels_ == 1 ? outRow_.get() : channelRow_.data(); }
    void PutChannel(int channel);
    const uint8_t* const* Staged(int channel) const {
        return rowPtr_.data() + static_cast<size_t>(channel) * slots_;
    }
    uint8_t* Counts(int channel, int which) {
        return counts_.data() + (static_cast<size_t>(channel) * 2 + which) * stagedBytes_;
    }

    const BitKernelTable* kernels_ = nullptr;
    int32_t rowBytes_ = 0;
    int32_t stagedBytes_ = 0;  // a kept row with the room the kernels read beyond it
    int32_t foldBytes_ = 0;    // the part of a row the kernels count
    uint8_t lastMask_ = 0xFF;  // the pixels of the last byte of a row
    int32_t slots_ = 0;        // rows kept per channel
    int32_t rowsInCell_ = 0;
    int32_t blockRows_ = 0;  // rows kept for the next count (larger factors)
    int32_t foldMode_ = 0;
    int32_t maskPeriod_ = 0;
    uint32_t greyConstant_ = 0;
    std::vector<uint8_t> zero_;    // a row without dots
    std::vector<uint8_t> staged_;  // slots_ rows per channel
    std::vector<const uint8_t*> rowPtr_;
    std::vector<uint8_t> counts_;  // larger factors: dots per byte, and before the border in it
    std::vector<uint8_t> masks_;   // the pixels before the cell border in each byte
    std::vector<uint8_t> channelRow_;
    std::vector<uint32_t> upTo_;  // dots up to each byte's cell border
    std::vector<uint8_t> grey_;   // the grey value of each dot count of a cell
};

// Fractional factor: cells share the source pixels and rows that their borders cut, each
// with its 7-bit fraction.
class CBitReducerFrac : public CBitReducer {
  public:
    int PutLine(unsigned char** rows) override;
    int Init(int width, int height, int channels, double factor) override;

  private:
    // Factors of 8 and more whose cells hold at most 31 whole rows add the dots of every byte,
    // up to three rows at a time, and weigh the cut pixels and rows once per output row; the
    // others sum every cell of every row.
    bool CountsFit() const;
    bool InitCounts();
    int PutCounted(unsigned char** rows);
    int PutPlain(unsigned char** rows);
    void Stage(const unsigned char* src, int channel, int slot);
    void FoldWholeRows();
    void EmitCounted(int bottomSet, int bottomWeight);
    uint8_t* Counts(int channel, int set, int which) {
        return counts_.data() +
               ((static_cast<size_t>(channel) * 3 + set) * 3 + which) * stagedBytes_;
    }

    StepTable columns_, rows_;
    uint64_t fullSum_ = 0;
    uint64_t reciprocal_ = 0;  // 2^64 / fullSum_ rounded up
    int32_t rowBytes_ = 0;
    int32_t outRowsDone_ = 0;
    std::vector<uint8_t> row_;         // the source row with a zero byte after it
    std::vector<uint32_t> before_;     // dots before each byte of the row
    std::vector<int64_t> sums_, acc_;  // per output pixel and channel

    const BitKernelTable* kernels_ = nullptr;
    bool counted_ = false;
    int32_t stagedBytes_ = 0;
    int32_t foldBytes_ = 0;
    uint8_t lastMask_ = 0xFF;
    int32_t blockRows_ = 0;
    int32_t wholeRows_ = 0;  // whole rows counted for the output row in progress
    bool topShared_ = false;
    int32_t topSet_ = 1;  // which of the two shared-row count sets holds the top row
    std::vector<uint8_t> zero_, staged_;
    std::vector<uint8_t> masks_;          // the pixels before the cell border in each byte
    std::vector<uint8_t> cut_;            // the fraction of the pixel that border cuts
    std::vector<int32_t> cellByte_;       // the byte of each cell's start (rowBytes_: past the row)
    std::vector<const uint8_t*> rowPtr_;  // three per channel
    // Per channel: the whole rows' counts (set 0) and two shared rows' (sets 1, 2); each
    // set: dots, dots before the cell border, dots of the pixel the border cuts.
    std::vector<uint8_t> counts_;
    // A channel's counts with the rows' weights: dots per byte, the dots before each byte, and
    // the weighted dots of the border's byte before the cell's start.
    std::vector<uint16_t> dots_;
    std::vector<uint32_t> upTo_, inner_;
};

// 1 for factors 1..32 (whole factors give the box reducer, others the fractional one);
// null for any other factor, NaN included, or when Init fails.
CBitReducer* CreateBitReducer(int width, int height, int channels, double factor);

constexpr unsigned SCALER_FLAG_BILINEAR = 0x20;

class CImageScaler {
  public:
    virtual ~CImageScaler();
    // One source row, channels interleaved. 1, or 0 as soon as the callback returns 0.
    virtual int PutLine(const unsigned char* row) = 0;
    virtual int Init(int width, int height, int channels, double factor) = 0;

    void SetCallback(RowCallback callback, void* context) {
        callback_ = callback;
        context_ = context;
    }
    double GetFactor() const { return factor_; }
    int GetChannels() const { return channels_; }
    int GetOutWidth() const { return outWidth_; }
    int GetOutHeight() const { return outHeight_; }

  protected:
    CImageScaler() = default;
    CImageScaler(const CImageScaler&) = delete;
    CImageScaler& operator=(const CImageScaler&) = delete;

    bool InitCommon(int width, int height, int channels, double factor, int outWidth,
                    int outHeight);
    int Deliver(uint8_t* row) { return callback_ ? callback_(row, context_) : 1; }
    int64_t OutRowBytes() const { return static_cast<int64_t>(outWidth_) * channels_; }

    double factor_ = 0;  // the reduction ratio 1 / factor for CScalerReduce
    int32_t channels_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t outWidth_ = 0;
    int32_t outHeight_ = 0;
    RowCallback callback_ = nullptr;
    void* context_ = nullptr;
    int32_t rowsIn_ = 0;
    int32_t outRowsDone_ = 0;
    std::vector<uint8_t> out_;  // the row handed to the callback
};

// Enlarges by interpolating between neighbouring source pixels and rows.
class CScalerBilinear : public CImageScaler {
  public:
    int PutLine(const unsigned char* row) override;
    int Init(int width, int height, int channels, double factor) override;

  private:
    StepTable columns_, rows_;
    int32_t tailStart_ = 0;  // first output column whose source index is width - 1 or more
    std::vector<int32_t> previous_, current_;  // widened rows, x128
};

// Enlarges by repeating pixels and rows; a pixel or row cut by a source border is blended.
class CScalerReplicate : public CImageScaler {
  public:
    int PutLine(const unsigned char* row) override;
    int Init(int width, int height, int channels, double factor) override;

  private:
    void Widen(const uint8_t* src, uint8_t* dst) const;

    const ScaleKernelTable* kernels_ = nullptr;
    StepTable columns_, rows_;
    // Per output column: the source pixel and its share in 128ths (128: a copy; else the
    // blend with the next pixel at a cut border).
    std::vector<int32_t> pick_;
    std::vector<uint8_t> share_;
    // One channel with byte shuffles: per block of 16 output pixels the first source pixel,
    // per output pixel the source pixel after it; the blocks whose 17 source pixels lie in
    // the row.
    std::vector<int32_t> blockBase_;
    std::vector<uint8_t> blockOffset_;
    int32_t vectorBlocks_ = 0;
    std::vector<uint8_t> previous_, current_;  // widened rows, alternating
};

// Reduces by averaging areas, sharing cut pixels and rows by their fractions.
class CScalerReduce : public CImageScaler {
  public:
    int PutLine(const unsigned char* row) override;
    int Init(int width, int height, int channels, double factor) override;

  private:
    StepTable columns_, rows_;
    uint64_t fullSum_ = 0;
    uint64_t reciprocal_ = 0;       // 2^64 / fullSum_ rounded up
    std::vector<uint32_t> before_;  // per channel, the sum of the row's values before each pixel
    std::vector<int64_t> sums_, acc_;
};

// Factor 1: rows pass unchanged.
class CScalerCopy : public CImageScaler {
  public:
    int PutLine(const unsigned char* row) override;
    int Init(int width, int height, int channels, double factor) override;
};

// Null for a factor <= 0 (or NaN); below 1 CScalerReduce, exactly 1 CScalerCopy, above 1
// CScalerBilinear with SCALER_FLAG_BILINEAR, else CScalerReplicate; null when Init fails.
CImageScaler* CreateScaler(int width, int height, int channels, double factor, unsigned flags);

// Hands the row to PutLine of the CImageScaler given as context.
int PutLineCallback(unsigned char* row, void* context);

}  // namespace imaging
