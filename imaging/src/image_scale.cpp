// The image scalers: 8-bit rows of one or several interleaved channels enlarged by
// interpolation or replication, reduced by area averages, or copied.
#include "imaging/resample.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "image_scale_kernels.h"
#include "platform/simd.h"
#include "resample_shared.h"

namespace imaging {

#if defined(ZM_HAVE_AVX2_KERNELS)
// image_scale_avx2.cpp: the same kernels built for AVX2.
const ScaleKernelTable& Avx2ScaleKernels();
#endif

namespace {

// The kernels of the base build of this file (SSE2 on x86-64, plain bytes elsewhere).
const ScaleKernelTable& BaseKernels() {
    static const ScaleKernelTable table = scalek::Kernels<win::simd::VBase>::Table();
    return table;
}

// The kernels of this processor: AVX2 where the processor has it and this build carries it,
// else the base build.
const ScaleKernelTable& ChooseKernels() {
    static const auto kernels =
        win::simd::Choose(BaseKernels, ZM_SIMD_AVX2_KERNEL(Avx2ScaleKernels));
    return kernels();
}

}  // namespace

CImageScaler::~CImageScaler() = default;

bool CImageScaler::InitCommon(int width, int height, int channels, double factor, int outWidth,
                              int outHeight) {
    if (width < 1 || height < 1 || channels < 1 || outWidth < 1 || outHeight < 1 ||
        width > kMaxImageSide || height > kMaxImageSide)
        return false;
    if (static_cast<int64_t>(outWidth) * channels > INT32_MAX ||
        static_cast<int64_t>(width) * channels > INT32_MAX)
        return false;
    factor_ = factor;
    channels_ = channels;
    width_ = width;
    height_ = height;
    outWidth_ = outWidth;
    outHeight_ = outHeight;
    rowsIn_ = 0;
    outRowsDone_ = 0;
    return Resize(out_, static_cast<size_t>(OutRowBytes()) + kScaleKernelSlack);
}

namespace {

// The output size of an enlargement, or 0 when it does not fit.
int EnlargedSize(int in, double factor) {
    double out = in * factor;
    return out >= 1 && out <= INT32_MAX ? static_cast<int>(out) : 0;
}

bool EnlargingFactor(double factor) {
    return factor >= 1 && factor <= kMaxFactor;
}

}  // namespace

int CScalerBilinear::Init(int width, int height, int channels, double factor) {
    if (!EnlargingFactor(factor) || width < 1 || height < 1 ||
        !InitCommon(width, height, channels, factor, EnlargedSize(width, factor),
                    EnlargedSize(height, factor)))
        return 0;
    const double step = 1.0 / factor;
    if (!columns_.Build(outWidth_, step, -1) || !rows_.Build(outHeight_, step, -1) ||
        !Resize(previous_, static_cast<size_t>(OutRowBytes())) ||
        !Resize(current_, static_cast<size_t>(OutRowBytes())))
        return 0;
    tailStart_ = outWidth_;
    for (int32_t j = 0; j < outWidth_; ++j) {
        columns_.start[j] = std::min(columns_.start[j], width - 1);
        if (columns_.start[j] >= width - 1) {
            tailStart_ = j;
            break;
        }
    }
    for (int32_t j = tailStart_; j < outWidth_; ++j)
        columns_.start[j] = width - 1;
    return 1;
}

int CScalerBilinear::PutLine(const unsigned char* row) {
    if (rowsIn_ >= height_)
        return 1;
    const int32_t r = rowsIn_++;
    std::swap(previous_, current_);
    const int ch = channels_;
    int32_t* dst = current_.data();
    for (int32_t j = 0; j < outWidth_; ++j) {
        const uint8_t* p = row + static_cast<size_t>(columns_.start[j]) * ch;
        int32_t* d = dst + static_cast<size_t>(j) * ch;
        if (j < tailStart_) {
            const int32_t w = columns_.weight[j];
            for (int c = 0; c < ch; ++c)
                d[c] = p[ch + c] * w + p[c] * (128 - w);
        } else {
            for (int c = 0; c < ch; ++c)
                d[c] = p[c] * 128;
        }
    }
    const size_t n = static_cast<size_t>(OutRowBytes());
    if (r >= 1) {
        while (outRowsDone_ < outHeight_ && rows_.start[outRowsDone_] < r) {
            const int32_t w = rows_.weight[outRowsDone_];
            for (size_t i = 0; i < n; ++i)
                out_[i] = static_cast<uint8_t>((previous_[i] * (128 - w) + current_[i] * w) >> 14);
            ++outRowsDone_;
            if (!Deliver(out_.data()))
                return 0;
        }
    }
    if (rowsIn_ == height_) {
        while (outRowsDone_ < outHeight_) {
            for (size_t i = 0; i < n; ++i)
                out_[i] = static_cast<uint8_t>(current_[i] >> 7);
            ++outRowsDone_;
            if (!Deliver(out_.data()))
                return 0;
        }
    }
    return 1;
}

int CScalerReplicate::Init(int width, int height, int channels, double factor) {
    if (!EnlargingFactor(factor) || width < 1 || height < 1 ||
        !InitCommon(width, height, channels, factor, EnlargedSize(width, factor),
                    EnlargedSize(height, factor)))
        return 0;
    kernels_ = &ChooseKernels();
    const size_t rowBytes = static_cast<size_t>(OutRowBytes()) + kScaleKernelSlack;
    if (!columns_.Build(width, factor, outWidth_) || !rows_.Build(height, factor, outHeight_) ||
        !Resize(previous_, rowBytes) || !Resize(current_, rowBytes) ||
        !Resize(pick_, static_cast<size_t>(outWidth_)) ||
        !Resize(share_, static_cast<size_t>(RoundUp(outWidth_, 64))))
        return 0;
    // Source pixel i fills the output pixels from its start (one later when the border
    // before it was blended) to the next start - 1; a border with a fraction w blends the
    // pixels on both sides.
    for (int32_t i = 0; i < width_; ++i) {
        const int32_t from = columns_.start[i] + (columns_.weight[i] != 0 ? 1 : 0);
        const int32_t next = std::min(columns_.start[i + 1], outWidth_);
        for (int32_t x = from; x < next; ++x) {
            pick_[x] = i;
            share_[x] = 128;
        }
        const int32_t w = columns_.weight[i + 1];
        if (w != 0 && next < outWidth_) {
            pick_[next] = i;
            share_[next] = static_cast<uint8_t>(w);
        }
    }
    vectorBlocks_ = 0;
    if (channels == 1 && kernels_->widen1) {
        // A factor of 1 or more moves on by at most one source pixel per output pixel.
        const int32_t units = kernels_->vectorBytes / 16;
        const int32_t blocks = RoundUp((outWidth_ + 15) / 16, units);
        if (!Resize(blockBase_, static_cast<size_t>(blocks)) ||
            !Resize(blockOffset_, static_cast<size_t>(blocks) * 16))
            return 0;
        for (int32_t b = 0; b < blocks; ++b) {
            const int32_t first = std::min(16 * b, outWidth_ - 1);
            blockBase_[b] = pick_[first];
            for (int32_t x = 16 * b; x < 16 * b + 16; ++x) {
                if (x < outWidth_) {
                    blockOffset_[x] = static_cast<uint8_t>(pick_[x] - blockBase_[b]);
                } else {
                    share_[x] = 128;  // past the row: a copy of the block's first pixel
                }
            }
        }
        // Each block reads 17 source pixels from its first on.
        while (vectorBlocks_ + units <= blocks &&
               blockBase_[vectorBlocks_ + units - 1] + 17 <= width_)
            vectorBlocks_ += units;
    }
    return 1;
}

void CScalerReplicate::Widen(const uint8_t* src, uint8_t* dst) const {
    const int ch = channels_;
    const int32_t* pick = pick_.data();
    const uint8_t* share = share_.data();
    const int32_t cells = outWidth_;
    // A copy takes all of its pixel (the second term is then 0).
    if (ch == 1) {
        int32_t x = 0;
        if (vectorBlocks_ > 0) {
            kernels_->widen1(src, blockBase_.data(), blockOffset_.data(), share, vectorBlocks_,
                             dst);
            x = std::min(16 * vectorBlocks_, cells);
        }
        for (; x < cells; ++x) {
            const int a = share[x];
            const uint8_t* p = src + pick[x];
            dst[x] = static_cast<uint8_t>((p[0] * a + p[a < 128 ? 1 : 0] * (128 - a)) >> 7);
        }
        return;
    }
    for (int32_t x = 0; x < cells; ++x) {
        const int a = share[x];
        const uint8_t* p = src + static_cast<size_t>(pick[x]) * ch;
        const uint8_t* q = a < 128 ? p + ch : p;
        uint8_t* d = dst + static_cast<size_t>(x) * ch;
        for (int c = 0; c < ch; ++c)
            d[c] = static_cast<uint8_t>((p[c] * a + q[c] * (128 - a)) >> 7);
    }
}

int CScalerReplicate::PutLine(const unsigned char* row) {
    if (rowsIn_ >= height_)
        return 1;
    const int32_t r = rowsIn_++;
    std::swap(previous_, current_);
    Widen(row, current_.data());
    const size_t n = static_cast<size_t>(OutRowBytes());
    const int32_t w = rows_.weight[r];
    if (r >= 1 && w != 0 && outRowsDone_ < outHeight_) {
        kernels_->blend(previous_.data(), current_.data(), w, static_cast<int32_t>(n), out_.data());
        ++outRowsDone_;
        if (!Deliver(out_.data()))
            return 0;
    }
    const int32_t end = std::min(rows_.start[r + 1], outHeight_);
    while (outRowsDone_ < end) {
        std::memcpy(out_.data(), current_.data(), n);
        ++outRowsDone_;
        if (!Deliver(out_.data()))
            return 0;
    }
    return 1;
}

int CScalerReduce::Init(int width, int height, int channels, double factor) {
    if (!(factor > 0))
        return 0;
    const double ratio = 1.0 / factor;
    if (!(ratio >= 1 && ratio <= kMaxFactor) || width < 1 || height < 1 ||
        !InitCommon(width, height, channels, ratio, ReducedSize(width, ratio),
                    ReducedSize(height, ratio)))
        return 0;
    fullSum_ = static_cast<uint64_t>(ratio * ratio * 16384);
    reciprocal_ = UINT64_MAX / fullSum_ + 1;
    const size_t cells = static_cast<size_t>(OutRowBytes());
    if (!columns_.Build(outWidth_, ratio, width) || !rows_.Build(outHeight_, ratio, height) ||
        !Resize(sums_, cells) || !Resize(acc_, cells) ||
        !Resize(before_, (static_cast<size_t>(width) + 1) * channels))
        return 0;
    return 1;
}

int CScalerReduce::PutLine(const unsigned char* row) {
    if (rowsIn_ >= height_)
        return 1;
    const int32_t r = rowsIn_++;
    const int ch = channels_;
    const size_t values = static_cast<size_t>(width_) * ch;
    // before[x x ch + c]: the sum of channel c over the pixels before x.
    uint32_t* before = before_.data();
    for (int c = 0; c < ch; ++c)
        before[c] = 0;
    for (size_t i = 0; i < values; ++i)
        before[i + ch] = before[i] + row[i];
    // A cell's horizontal sum is D(j + 1) - D(j), D(j) = 128 x before(start) + w x value(start)
    // for the start and fraction w of border j: the whole pixels 128 each, the pixels a border
    // cuts by their fractions. Modulo 2^32, as a cell's sum is far below it.
    const int32_t* start = columns_.start.data();
    const int32_t* weight = columns_.weight.data();
    const int32_t width = width_, cells = outWidth_;
    int64_t* sums = sums_.data();
    for (int c = 0; c < ch; ++c) {
        uint32_t prev = 0;  // border 0: start 0, no fraction
        for (int32_t j = 1; j <= cells; ++j) {
            const int32_t x = std::min(start[j], width);
            const size_t at = static_cast<size_t>(x) * ch + c;
            const uint32_t d = 128 * before[at] + (x < width ? weight[j] * row[at] : 0);
            sums[static_cast<size_t>(j - 1) * ch + c] = d - prev;
            prev = d;
        }
    }
    return AddAreaRow(rows_, r, outRowsDone_, outHeight_, sums_, acc_, [&] {
        const uint64_t reciprocal = reciprocal_;
        const int64_t* acc = acc_.data();
        uint8_t* out = out_.data();
        for (size_t i = 0; i < acc_.size(); ++i) {
            // The reciprocal gives the exact quotient: a sum is below 2^40, full below 2^24.
            const uint64_t v =
                acc[i] <= 0 ? 0
                            : static_cast<uint64_t>(
                                  (static_cast<unsigned __int128>(acc[i]) * reciprocal) >> 64);
            out[i] = static_cast<uint8_t>(std::min<uint64_t>(v, 255));
        }
        return Deliver(out_.data());
    });
}

int CScalerCopy::Init(int width, int height, int channels, double factor) {
    if (factor != 1.0)
        return 0;
    return InitCommon(width, height, channels, factor, width, height) ? 1 : 0;
}

int CScalerCopy::PutLine(const unsigned char* row) {
    if (rowsIn_ >= height_)
        return 1;
    ++rowsIn_;
    std::memcpy(out_.data(), row, static_cast<size_t>(OutRowBytes()));
    ++outRowsDone_;
    return Deliver(out_.data());
}

CImageScaler* CreateScaler(int width, int height, int channels, double factor, unsigned flags) {
    if (!(factor > 0))
        return nullptr;
    CImageScaler* scaler = nullptr;
    if (factor < 1)
        scaler = new (std::nothrow) CScalerReduce;
    else if (factor == 1)
        scaler = new (std::nothrow) CScalerCopy;
    else if (flags & SCALER_FLAG_BILINEAR)
        scaler = new (std::nothrow) CScalerBilinear;
    else
        scaler = new (std::nothrow) CScalerReplicate;
    if (scaler && !scaler->Init(width, height, channels, factor)) {
        delete scaler;
        scaler = nullptr;
    }
    return scaler;
}

int PutLineCallback(unsigned char* row, void* context) {
    return static_cast<CImageScaler*>(context)->PutLine(row);
}

}  // namespace imaging
