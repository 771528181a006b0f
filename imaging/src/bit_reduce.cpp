// The bit reducers: 1-bit rows into 8-bit grey rows smaller by a whole or fractional factor.
#include "imaging/resample.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

#include "bit_reduce_kernels.h"
#include "platform/simd.h"
#include "resample_shared.h"

namespace imaging {

static_assert(std::endian::native == std::endian::little,
              "the bit reducer kernels take the first byte of a row as the low byte of a word");

#if defined(ZM_HAVE_AVX2_KERNELS)
// bit_reduce_avx2.cpp: the same kernels built for AVX2.
const BitKernelTable& Avx2BitKernels();
#endif

namespace {

constexpr std::array<uint8_t, 256> MakeBitCounts() {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = static_cast<uint8_t>(std::popcount(static_cast<unsigned>(b)));
    return t;
}
constexpr std::array<uint8_t, 256> kBitCount = MakeBitCounts();

}  // namespace

bool StepTable::Build(int count, double step, int end) {
    size_t n = static_cast<size_t>(count) + (end >= 0 ? 1 : 0);
    if (!Resize(start, n) || !Resize(weight, n))
        return false;
    for (int i = 0; i < count; ++i) {
        double pos = i * step;
        int32_t whole = static_cast<int32_t>(pos);
        start[i] = whole;
        weight[i] = static_cast<int32_t>((pos - whole) * 128);
    }
    if (end >= 0) {
        start[count] = end;
        weight[count] = 0;
    }
    return true;
}

CBitReducer::~CBitReducer() = default;

bool CBitReducer::InitCommon(int width, int height, int channels, double factor) {
    if (!(factor >= 1 && factor <= kMaxFactor) || width < 1 || height < 1 || channels < 1 ||
        width > kMaxImageSide || height > kMaxImageSide)
        return false;
    factor_ = factor;
    wholeFactor_ = static_cast<int32_t>(factor);
    channels_ = channels;
    width_ = width;
    height_ = height;
    outWidth_ = ReducedSize(width, factor);
    outHeight_ = ReducedSize(height, factor);
    int64_t rowBytes = static_cast<int64_t>(outWidth_) * channels;
    if (rowBytes > INT32_MAX)
        return false;
    // The vector kernels write up to a vector's worth of cells past the row.
    outRow_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(rowBytes) + kBitKernelSlack]());
    rowsIn_ = 0;
    return outRow_ != nullptr;
}

namespace {

// The kernels of the base build of this file (SSE2 on x86-64, plain bytes elsewhere).
const BitKernelTable& BaseKernels() {
    static const BitKernelTable table = bitk::Kernels<win::simd::VBase>::Table();
    return table;
}

// The kernels of this processor: AVX2 where the processor has it and this build carries it,
// else the base build.
const BitKernelTable& ChooseKernels() {
    static const auto kernels = win::simd::Choose(BaseKernels, ZM_SIMD_AVX2_KERNEL(Avx2BitKernels));
    return kernels();
}

// The grey value of an area sum below 2^24 through the reciprocal of the full sum,
// 2^64 / full rounded up: sum x 255 < 2^32, so the product gives the exact quotient.
inline uint8_t AreaGrey(uint64_t sum, uint64_t full, uint64_t reciprocal) {
    if (sum == 0)
        return 0;
    if (sum >= full)
        return 255;
    return static_cast<uint8_t>((static_cast<unsigned __int128>(sum * 255) * reciprocal) >> 64);
}

// The pixels of the last byte of a row of `width` pixels.
uint8_t LastByteMask(int width) {
    return width % 8 ? static_cast<uint8_t>(0xFF << (8 - width % 8)) : uint8_t{0xFF};
}

// Factor 1: every pixel is 0 or 255.
void ExpandBits(const uint8_t* row, int32_t bytes, uint8_t* out) {
    for (int32_t i = 0; i < bytes; ++i)
        for (int b = 0; b < 8; ++b)
            out[8 * i + b] = (row[i] & (0x80 >> b)) ? 255 : 0;
}

// The cells of a row of cells of factor n >= 9 (n not a multiple of 8 with `masked`) from the
// dots of each byte (w) and the dots before the cell border in the bytes a border cuts (v).
// upTo: room for a count per byte.
template <bool masked>
void SumCells(const uint8_t* w, const uint8_t* v, int32_t n, int32_t rowBytes, int32_t outWidth,
              const uint8_t* grey, uint8_t* out, int stride, uint32_t* upTo) {
    // upTo[i]: the dots before byte i and those of byte i before the border in it.
    uint32_t run = 0;
    for (int32_t i = 0; i < rowBytes; ++i) {
        upTo[i] = masked ? run + v[i] : run;
        run += w[i];
    }
    uint32_t prev = 0;
    int32_t end = n;
    for (int32_t j = 0; j + 1 < outWidth; ++j, end += n) {
        const uint32_t cur = upTo[end >> 3];
        out[static_cast<size_t>(j) * stride] = grey[cur - prev];
        prev = cur;
    }
    out[static_cast<size_t>(outWidth - 1) * stride] = grey[run - prev];
}

}  // namespace

int CBitReducerBox::Init(int width, int height, int channels, double factor) {
    if (!InitCommon(width, height, channels, factor) || factor != wholeFactor_)
        return 0;
    kernels_ = &ChooseKernels();
    const int n = wholeFactor_;
    rowBytes_ = (width + 7) / 8;
    lastMask_ = LastByteMask(width);
    foldBytes_ = RoundUp(rowBytes_, kernels_->vectorBytes);
    stagedBytes_ = RoundUp(rowBytes_, 64) + kBitKernelSlack;
    rowsInCell_ = 0;
    blockRows_ = 0;
    slots_ = n <= 7 ? n : 3;
    greyConstant_ = n <= 15 ? bitk::GreyConstant(n) : 0;
    const uint64_t fullSum = static_cast<uint64_t>(n) * n * 128;
    if (!Resize(grey_, static_cast<size_t>(n) * n + 1))
        return 0;
    for (size_t dots = 0; dots < grey_.size(); ++dots)
        grey_[dots] = Grey(dots * 128, fullSum);
    const size_t perChannel = static_cast<size_t>(slots_) * stagedBytes_;
    if (!Resize(zero_, static_cast<size_t>(stagedBytes_)) ||
        !Resize(staged_, perChannel * channels) ||
        !Resize(rowPtr_, static_cast<size_t>(slots_) * channels) ||
        (channels > 1 && !Resize(channelRow_, static_cast<size_t>(outWidth_) + kBitKernelSlack)))
        return 0;
    if (n >= 8) {
        foldMode_ = n == 32 ? 2 : n % 8 ? 1 : 0;
        if (!Resize(counts_, static_cast<size_t>(channels) * 2 * stagedBytes_) ||
            !Resize(upTo_, static_cast<size_t>(rowBytes_)))
            return 0;
        if (foldMode_ == 1) {
            // The border pattern repeats every n bytes; a whole number of vectors holds it.
            maskPeriod_ = n * 32 / std::gcd(n, 32);
            if (!Resize(masks_, static_cast<size_t>(maskPeriod_)))
                return 0;
            for (int32_t x = n; x < 8 * maskPeriod_; x += n)
                if (x & 7)
                    masks_[x >> 3] = static_cast<uint8_t>(0xFF << (8 - (x & 7)));
        }
    }
    return 1;
}

void CBitReducerBox::PutChannel(int channel) {
    if (channels_ == 1)
        return;
    for (int32_t j = 0; j < outWidth_; ++j)
        outRow_[static_cast<size_t>(j) * channels_ + channel] = channelRow_[j];
}

void CBitReducerBox::Stage(const unsigned char* src, int channel, int slot) {
    const uint8_t*& ptr = rowPtr_[static_cast<size_t>(channel) * slots_ + slot];
    if (!src) {
        ptr = zero_.data();
        return;
    }
    uint8_t* dst = staged_.data() + (static_cast<size_t>(channel) * slots_ + slot) * stagedBytes_;
    std::memcpy(dst, src, static_cast<size_t>(rowBytes_));
    dst[rowBytes_ - 1] &= lastMask_;  // the padding bits count for nothing
    ptr = dst;
}

int CBitReducerBox::PutLine(unsigned char** rows) {
    if (rowsIn_ >= height_)
        return 1;
    ++rowsIn_;
    return wholeFactor_ <= 7 ? PutSmall(rows) : PutLarge(rows);
}

int CBitReducerBox::PutSmall(unsigned char** rows) {
    const int n = wholeFactor_;
    for (int c = 0; c < channels_; ++c)
        Stage(rows ? rows[c] : nullptr, c, rowsInCell_);
    if (++rowsInCell_ < n && rowsIn_ < height_)
        return 1;
    for (int c = 0; c < channels_; ++c) {
        // A short last row of cells: the missing rows have no dots.
        for (int slot = rowsInCell_; slot < n; ++slot)
            rowPtr_[static_cast<size_t>(c) * slots_ + slot] = zero_.data();
        uint8_t* out = ChannelCells();
        if (n == 1)
            ExpandBits(Staged(c)[0], rowBytes_, out);
        else
            kernels_->cells[n](Staged(c), outWidth_, out, greyConstant_);
        PutChannel(c);
    }
    rowsInCell_ = 0;
    return Deliver();
}

int CBitReducerBox::PutLarge(unsigned char** rows) {
    for (int c = 0; c < channels_; ++c)
        Stage(rows ? rows[c] : nullptr, c, blockRows_);
    ++blockRows_;
    const bool lastRow = ++rowsInCell_ >= wholeFactor_ || rowsIn_ >= height_;
    if (blockRows_ < 3 && !lastRow)
        return 1;
    const bool first = rowsInCell_ == blockRows_;  // the first count of the row of cells
    const auto fold = kernels_->fold[foldMode_][first ? 1 : 0][blockRows_ - 1];
    for (int c = 0; c < channels_; ++c)
        fold(Staged(c), foldBytes_, Counts(c, 0), Counts(c, 1), masks_.data(), maskPeriod_);
    blockRows_ = 0;
    if (!lastRow)
        return 1;
    for (int c = 0; c < channels_; ++c)
        EndLarge(c);
    rowsInCell_ = 0;
    return Deliver();
}

void CBitReducerBox::EndLarge(int channel) {
    const int n = wholeFactor_;
    const uint8_t* w = Counts(channel, 0);
    if (n == 8) {
        // A cell is a byte.
        uint8_t* out = ChannelCells();
        kernels_->grey8(w, foldBytes_, out);
        PutChannel(channel);
        return;
    }
    if (n <= 15 && kernels_->cellsFromCounts) {
        uint8_t* out = ChannelCells();
        kernels_->cellsFromCounts(w, Counts(channel, 1), n, outWidth_, greyConstant_, out);
        PutChannel(channel);
        return;
    }
    uint8_t* out = outRow_.get() + channel;
    if (foldMode_ == 2) {
        // Factor 32: a cell is two 16-bit counts of two bytes each.
        for (int32_t j = 0; j < outWidth_; ++j) {
            uint16_t pair[2];
            std::memcpy(pair, w + 4 * static_cast<size_t>(j), sizeof pair);
            out[static_cast<size_t>(j) * channels_] = grey_[pair[0] + pair[1]];
        }
    } else if (foldMode_ == 1) {
        SumCells<true>(w, Counts(channel, 1), n, rowBytes_, outWidth_, grey_.data(), out, channels_,
                       upTo_.data());
    } else {
        SumCells<false>(w, nullptr, n, rowBytes_, outWidth_, grey_.data(), out, channels_,
                        upTo_.data());
    }
}

int CBitReducerFrac::Init(int width, int height, int channels, double factor) {
    if (!InitCommon(width, height, channels, factor) || factor == wholeFactor_)
        return 0;
    fullSum_ = static_cast<uint64_t>(factor * factor * 16384 + 0.5);
    rowBytes_ = (width + 7) / 8;
    outRowsDone_ = 0;
    size_t cells = static_cast<size_t>(outWidth_) * channels;
    if (!columns_.Build(outWidth_, factor, width) || !rows_.Build(outHeight_, factor, height) ||
        !Resize(row_, static_cast<size_t>(rowBytes_) + 1) ||
        !Resize(before_, static_cast<size_t>(rowBytes_) + 1) || !Resize(sums_, cells) ||
        !Resize(acc_, cells))
        return 0;
    reciprocal_ = UINT64_MAX / fullSum_ + 1;
    kernels_ = &ChooseKernels();
    counted_ = CountsFit();
    return !counted_ || InitCounts() ? 1 : 0;
}

// Byte counts serve when no byte holds two cell borders and no output row more than 31 whole
// source rows (8 dots x 31 rows fit a byte).
bool CBitReducerFrac::CountsFit() const {
    if (factor_ < 8)
        return false;
    for (int32_t j = 1; j < outWidth_; ++j)
        if (columns_.start[j] - columns_.start[j - 1] < 8)
            return false;
    for (int32_t k = 0; k < outHeight_; ++k)
        if (rows_.start[k + 1] - rows_.start[k] - (rows_.weight[k] != 0 ? 1 : 0) > 31)
            return false;
    return true;
}

bool CBitReducerFrac::InitCounts() {
    lastMask_ = LastByteMask(width_);
    foldBytes_ = RoundUp(rowBytes_, kernels_->vectorBytes);
    stagedBytes_ = RoundUp(rowBytes_, 64) + kBitKernelSlack;
    blockRows_ = 0;
    wholeRows_ = 0;
    topShared_ = false;
    topSet_ = 1;
    const size_t bytes = static_cast<size_t>(stagedBytes_);
    if (!Resize(zero_, bytes) || !Resize(masks_, bytes) || !Resize(cut_, bytes) ||
        !Resize(staged_, bytes * 3 * channels_) ||
        !Resize(rowPtr_, static_cast<size_t>(3) * channels_) ||
        !Resize(counts_, bytes * 9 * channels_) || !Resize(dots_, bytes) || !Resize(upTo_, bytes) ||
        !Resize(inner_, bytes) || !Resize(cellByte_, static_cast<size_t>(outWidth_) + 1))
        return false;
    // In the byte each cell border falls in: the pixels before it and its fraction; past the
    // last pixel a cell ends at all the row's dots (at rowBytes_).
    for (int32_t j = 1; j <= outWidth_; ++j) {
        const int32_t x = columns_.start[j];
        if (j == outWidth_ || x >= width_) {
            cellByte_[j] = rowBytes_;
            continue;
        }
        cellByte_[j] = x >> 3;
        masks_[x >> 3] = static_cast<uint8_t>(0xFF << (8 - (x & 7)));
        cut_[x >> 3] = static_cast<uint8_t>(columns_.weight[j]);
    }
    return true;
}

void CBitReducerFrac::Stage(const unsigned char* src, int channel, int slot) {
    const uint8_t*& ptr = rowPtr_[static_cast<size_t>(channel) * 3 + slot];
    if (!src) {
        ptr = zero_.data();
        return;
    }
    uint8_t* dst = staged_.data() + (static_cast<size_t>(channel) * 3 + slot) * stagedBytes_;
    std::memcpy(dst, src, static_cast<size_t>(rowBytes_));
    dst[rowBytes_ - 1] &= lastMask_;
    ptr = dst;
}

int CBitReducerFrac::PutLine(unsigned char** rows) {
    return counted_ ? PutCounted(rows) : PutPlain(rows);
}

// Follows the row sharing of the area average (AddAreaRow): the whole rows of an output row
// are counted into set 0; a row its lower border cuts is counted into a set of its own, used
// with its fraction for this output row and with the rest for the next.
int CBitReducerFrac::PutCounted(unsigned char** rows) {
    if (rowsIn_ >= height_)
        return 1;
    const int32_t r = rowsIn_++;
    if (outRowsDone_ >= outHeight_)
        return 1;
    const int32_t border = rows_.start[outRowsDone_ + 1];
    const int32_t w = rows_.weight[outRowsDone_ + 1];
    if (w != 0 && r == border) {
        FoldWholeRows();
        const int set = 3 - topSet_;
        for (int c = 0; c < channels_; ++c) {
            Stage(rows ? rows[c] : nullptr, c, 0);
            kernels_->foldFrac[1][0](rowPtr_.data() + 3 * c, foldBytes_, Counts(c, set, 0),
                                     Counts(c, set, 1), Counts(c, set, 2), masks_.data());
        }
        EmitCounted(set, w);
        topShared_ = true;
        topSet_ = set;
        wholeRows_ = 0;
        ++outRowsDone_;
        return Deliver();
    }
    for (int c = 0; c < channels_; ++c)
        Stage(rows ? rows[c] : nullptr, c, blockRows_);
    ++blockRows_;
    const bool lastRow = w == 0 && r >= border - 1;
    if (blockRows_ < 3 && !lastRow && !(w != 0 && r + 1 == border))
        return 1;
    FoldWholeRows();
    if (!lastRow)
        return 1;
    EmitCounted(0, 0);
    topShared_ = false;
    wholeRows_ = 0;
    ++outRowsDone_;
    return Deliver();
}

void CBitReducerFrac::FoldWholeRows() {
    if (blockRows_ == 0)
        return;
    const auto fold = kernels_->foldFrac[wholeRows_ == 0 ? 1 : 0][blockRows_ - 1];
    for (int c = 0; c < channels_; ++c)
        fold(rowPtr_.data() + 3 * c, foldBytes_, Counts(c, 0, 0), Counts(c, 0, 1), Counts(c, 0, 2),
             masks_.data());
    wholeRows_ += blockRows_;
    blockRows_ = 0;
}

// One output row from the whole rows (weight 128), the top row shared with the previous
// output row (128 - its border's fraction) and the bottom row shared with the next (its
// border's fraction; bottomSet 0: none). A cell's sum is D(j + 1) - D(j), D(j) being the
// weighted dots before the fractional column position j x factor:
// (128 - w) x C(start) + w x C(start + 1), C(x) the weighted dots before column x.
void CBitReducerFrac::EmitCounted(int bottomSet, int bottomWeight) {
    const int weights[3] = {wholeRows_ ? 128 : 0, topShared_ ? 128 - rows_.weight[outRowsDone_] : 0,
                            bottomWeight};
    const int32_t* cellByte = cellByte_.data();
    const int32_t cells = outWidth_, stride = channels_;
    const uint64_t full = fullSum_, reciprocal = reciprocal_;
    for (int c = 0; c < channels_; ++c) {
        const uint8_t* counts[9];
        for (int i = 0; i < 3; ++i) {
            counts[i] = wholeRows_ ? Counts(c, 0, i) : zero_.data();
            counts[3 + i] = topShared_ ? Counts(c, topSet_, i) : zero_.data();
            counts[6 + i] = bottomSet ? Counts(c, bottomSet, i) : zero_.data();
        }
        uint16_t* dots = dots_.data();
        uint32_t* upTo = upTo_.data();
        uint32_t* inner = inner_.data();
        kernels_->fracSums(counts, weights, cut_.data(), foldBytes_, dots, inner);
        // upTo[i]: the weighted dots before byte i; at rowBytes_ all of them.
        uint32_t run = 0;
        for (int32_t i = 0; i < rowBytes_; ++i) {
            upTo[i] = run;
            run += dots[i];
        }
        upTo[rowBytes_] = run;
        inner[rowBytes_] = 0;
        // Modulo 2^32: a cell's sum is below 2^24.
        uint8_t* out = outRow_.get() + c;
        uint32_t prev = 0;
        for (int32_t j = 1; j <= cells; ++j) {
            const int32_t at = cellByte[j];
            const uint32_t d = 128 * upTo[at] + inner[at];
            out[static_cast<size_t>(j - 1) * stride] = AreaGrey(d - prev, full, reciprocal);
            prev = d;
        }
    }
}

int CBitReducerFrac::PutPlain(unsigned char** rows) {
    if (rowsIn_ >= height_)
        return 1;
    const int32_t r = rowsIn_++;
    for (int c = 0; c < channels_; ++c) {
        const uint8_t* src = rows ? rows[c] : nullptr;
        if (!src) {
            for (int32_t j = 0; j < outWidth_; ++j)
                sums_[static_cast<size_t>(j) * channels_ + c] = 0;
            continue;
        }
        std::memcpy(row_.data(), src, static_cast<size_t>(rowBytes_));
        uint32_t running = 0;
        for (int32_t i = 0; i <= rowBytes_; ++i) {
            before_[i] = running;
            running += kBitCount[row_[i]];
        }
        // Dots of the source pixels before x (x <= width).
        auto dotsBefore = [&](int32_t x) {
            uint8_t head = static_cast<uint8_t>(row_[x >> 3] & ~(0xFFu >> (x & 7)));
            return before_[x >> 3] + kBitCount[head];
        };
        auto dot = [&](int32_t x) { return (row_[x >> 3] >> (7 - (x & 7))) & 1; };
        for (int32_t j = 0; j < outWidth_; ++j) {
            const int32_t s0 = columns_.start[j], w0 = columns_.weight[j];
            const int32_t s1 = columns_.start[j + 1], w1 = columns_.weight[j + 1];
            int64_t sum = 0;
            int32_t first = s0;
            if (w0 != 0) {
                sum += (128 - w0) * dot(s0);
                ++first;
            }
            if (s1 > first)
                sum += 128 * static_cast<int64_t>(dotsBefore(s1) - dotsBefore(first));
            if (w1 != 0 && s1 < width_)
                sum += w1 * dot(s1);
            sums_[static_cast<size_t>(j) * channels_ + c] = sum;
        }
    }
    return AddAreaRow(rows_, r, outRowsDone_, outHeight_, sums_, acc_, [&] {
        for (size_t i = 0; i < acc_.size(); ++i)
            outRow_[i] = Grey(static_cast<uint64_t>(acc_[i]), fullSum_);
        return Deliver();
    });
}

CBitReducer* CreateBitReducer(int width, int height, int channels, double factor) {
    if (!(factor >= 1 && factor <= kMaxFactor))
        return nullptr;
    CBitReducer* reducer = nullptr;
    if (factor == std::trunc(factor))
        reducer = new (std::nothrow) CBitReducerBox;
    else
        reducer = new (std::nothrow) CBitReducerFrac;
    if (reducer && !reducer->Init(width, height, channels, factor)) {
        delete reducer;
        reducer = nullptr;
    }
    return reducer;
}

}  // namespace imaging
