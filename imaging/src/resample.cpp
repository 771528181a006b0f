#include "imaging/resample.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

static_assert(std::endian::native == std::endian::little,
              "the column counters of the box reducer are laid out for little-endian words");

namespace {

constexpr double kMaxFactor = 32.0;

// The output size of a reduction by ratio r, computed in floating point as the design does.
int ReducedSize(int in, double r) {
    return static_cast<int>((in + r - 1) / r);
}

// Per byte of a 1-bit row, its 8 bits spread into the 8 bytes of a word, leftmost pixel in
// the lowest byte.
constexpr std::array<uint64_t, 256> MakeSpreadTable() {
    std::array<uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
        uint64_t v = 0;
        for (int k = 0; k < 8; ++k)
            v |= static_cast<uint64_t>((b >> (7 - k)) & 1) << (8 * k);
        t[b] = v;
    }
    return t;
}
constexpr std::array<uint64_t, 256> kSpread = MakeSpreadTable();

constexpr std::array<uint8_t, 256> MakeBitCounts() {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = static_cast<uint8_t>(std::popcount(static_cast<unsigned>(b)));
    return t;
}
constexpr std::array<uint8_t, 256> kBitCount = MakeBitCounts();

template <class T>
bool Resize(std::vector<T>& v, size_t n) {
    try {
        v.assign(n, T{});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// Vertical sharing of the area averages: source row r adds its horizontal sums to the output
// row in progress (k) whole (x128), or, at a border of weight w that cuts it, w to the row
// that ends there and 128 - w to the next one. `emit` turns the accumulators into the
// finished row and hands it on.
template <class Emit>
int AddAreaRow(const StepTable& rows, int32_t r, int32_t& k, int32_t outRows,
               const std::vector<int64_t>& sums, std::vector<int64_t>& acc, Emit emit) {
    if (k >= outRows)
        return 1;
    const int32_t border = rows.start[k + 1];
    const int32_t w = rows.weight[k + 1];
    const size_t n = sums.size();
    if (w != 0 && r == border) {
        for (size_t i = 0; i < n; ++i)
            acc[i] += sums[i] * w;
        ++k;
        if (!emit())
            return 0;
        for (size_t i = 0; i < n; ++i)
            acc[i] = sums[i] * (128 - w);
    } else {
        for (size_t i = 0; i < n; ++i)
            acc[i] += sums[i] * 128;
        if (w == 0 && r >= border - 1) {
            ++k;
            if (!emit())
                return 0;
            std::fill(acc.begin(), acc.end(), 0);
        }
    }
    return 1;
}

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

// --- Bit reducers --------------------------------------------------------------------------

CBitReducer::~CBitReducer() = default;

bool CBitReducer::InitCommon(int width, int height, int channels, double factor) {
    if (!(factor >= 1 && factor <= kMaxFactor) || width < 1 || height < 1 || channels < 1)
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
    outRow_.reset(new (std::nothrow) uint8_t[static_cast<size_t>(rowBytes)]());
    rowsIn_ = 0;
    return outRow_ != nullptr;
}

int CBitReducerBox::Init(int width, int height, int channels, double factor) {
    if (!InitCommon(width, height, channels, factor) || factor != wholeFactor_)
        return 0;
    rowBytes_ = (width + 7) / 8;
    rowsInCell_ = 0;
    return Resize(columnCounts_, static_cast<size_t>(rowBytes_) * channels) ? 1 : 0;
}

int CBitReducerBox::PutLine(unsigned char** rows) {
    if (rowsIn_ >= height_)
        return 1;
    const size_t words = static_cast<size_t>(rowBytes_);
    for (int c = 0; c < channels_; ++c) {
        const uint8_t* src = rows ? rows[c] : nullptr;
        if (!src)
            continue;
        uint64_t* counts = columnCounts_.data() + words * c;
        for (size_t i = 0; i < words; ++i)
            counts[i] += kSpread[src[i]];
    }
    ++rowsIn_;
    if (++rowsInCell_ < wholeFactor_ && rowsIn_ < height_)
        return 1;

    const int n = wholeFactor_;
    const uint64_t fullSum = static_cast<uint64_t>(n) * n * 128;
    for (int c = 0; c < channels_; ++c) {
        const uint8_t* counts = reinterpret_cast<const uint8_t*>(columnCounts_.data() + words * c);
        for (int32_t j = 0, x = 0; j < outWidth_; ++j) {
            const int32_t end = std::min(x + n, width_);
            uint32_t dots = 0;
            for (; x < end; ++x)
                dots += counts[x];
            outRow_[static_cast<size_t>(j) * channels_ + c] = Grey(uint64_t{dots} * 128, fullSum);
        }
    }
    std::fill(columnCounts_.begin(), columnCounts_.end(), 0);
    rowsInCell_ = 0;
    return Deliver();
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
    return 1;
}

int CBitReducerFrac::PutLine(unsigned char** rows) {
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

// --- Scalers -------------------------------------------------------------------------------

CImageScaler::~CImageScaler() = default;

bool CImageScaler::InitCommon(int width, int height, int channels, double factor, int outWidth,
                              int outHeight) {
    if (width < 1 || height < 1 || channels < 1 || outWidth < 1 || outHeight < 1)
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
    return Resize(out_, static_cast<size_t>(OutRowBytes()));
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
    if (!columns_.Build(width, factor, outWidth_) || !rows_.Build(height, factor, outHeight_) ||
        !Resize(previous_, static_cast<size_t>(OutRowBytes())) ||
        !Resize(current_, static_cast<size_t>(OutRowBytes())))
        return 0;
    return 1;
}

void CScalerReplicate::Widen(const uint8_t* src, uint8_t* dst) const {
    const int ch = channels_;
    for (int32_t i = 0; i < width_; ++i) {
        const uint8_t* p = src + static_cast<size_t>(i) * ch;
        int32_t from = columns_.start[i] + (columns_.weight[i] != 0 ? 1 : 0);
        const int32_t next = std::min(columns_.start[i + 1], outWidth_);
        for (int32_t x = from; x < next; ++x) {
            uint8_t* d = dst + static_cast<size_t>(x) * ch;
            for (int c = 0; c < ch; ++c)
                d[c] = p[c];
        }
        const int32_t w = columns_.weight[i + 1];
        if (w != 0 && next < outWidth_) {
            uint8_t* d = dst + static_cast<size_t>(next) * ch;
            for (int c = 0; c < ch; ++c)
                d[c] = static_cast<uint8_t>((p[c] * w + p[ch + c] * (128 - w)) >> 7);
        }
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
        for (size_t i = 0; i < n; ++i)
            out_[i] = static_cast<uint8_t>((previous_[i] * w + current_[i] * (128 - w)) >> 7);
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
    const size_t cells = static_cast<size_t>(OutRowBytes());
    if (!columns_.Build(outWidth_, ratio, width) || !rows_.Build(outHeight_, ratio, height) ||
        !Resize(sums_, cells) || !Resize(acc_, cells))
        return 0;
    return 1;
}

int CScalerReduce::PutLine(const unsigned char* row) {
    if (rowsIn_ >= height_)
        return 1;
    const int32_t r = rowsIn_++;
    const int ch = channels_;
    for (int32_t j = 0; j < outWidth_; ++j) {
        const int32_t s0 = columns_.start[j], w0 = columns_.weight[j];
        const int32_t s1 = std::min(columns_.start[j + 1], width_), w1 = columns_.weight[j + 1];
        int64_t* sum = sums_.data() + static_cast<size_t>(j) * ch;
        for (int c = 0; c < ch; ++c) {
            int32_t first = s0;
            int64_t shared = 0;
            if (w0 != 0) {
                shared += int64_t{128 - w0} * row[static_cast<size_t>(s0) * ch + c];
                ++first;
            }
            if (w1 != 0 && s1 < width_)
                shared += int64_t{w1} * row[static_cast<size_t>(s1) * ch + c];
            int64_t whole = 0;
            for (int32_t x = first; x < s1; ++x)
                whole += row[static_cast<size_t>(x) * ch + c];
            sum[c] = 128 * whole + shared;
        }
    }
    return AddAreaRow(rows_, r, outRowsDone_, outHeight_, sums_, acc_, [&] {
        for (size_t i = 0; i < acc_.size(); ++i) {
            uint64_t v = acc_[i] <= 0 ? 0 : static_cast<uint64_t>(acc_[i]) / fullSum_;
            out_[i] = static_cast<uint8_t>(std::min<uint64_t>(v, 255));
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
    std::memcpy(out_.data(), row, out_.size());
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
