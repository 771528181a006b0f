/*
 * Resizes images one source row at a time: the bit reducers turn rows of one-bit dots into smaller
 * grey rows, the scalers enlarge, reduce or copy rows of bytes. A factory picks the class by the
 * factor and runs its Init, which builds the tables and buffers; PutLine then takes the rows from
 * top to bottom and passes each finished row to Deliver, so one call may yield no row or several.
 * Positions that fall inside a pixel are split into a whole part and a weight in 128ths, and the
 * reductions by area share AddAreaRow for the vertical direction. A 0 from Deliver is passed back
 * to the caller, while rows past the stated height are ignored with a 1.
 */
#include "imaging/resample.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// ReduceRow swaps the bytes of each plane word to bring the leftmost column to the high bit, which
// holds only for words loaded in little-endian order.
static_assert(std::endian::native == std::endian::little,
              "the count planes of the box reducer hold a row's bytes in little-endian words");

namespace {

constexpr double kMaxFactor = 32.0;

// The output size of a reduction by ratio r, computed in floating point as the design does.
int ReducedSize(int in, double r) {
    // A whole ratio rounds up: 10 by 4 gives 13 / 4 = 3. With a fractional ratio a remainder below
    // one source pixel makes no cell of its own: 8 by 2.5 gives 9.5 / 2.5 = 3, and the last cell
    // takes in the extra half pixel.
    return static_cast<int>((in + r - 1) / r);
}

constexpr std::array<uint8_t, 256> MakeBitCounts() {
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = static_cast<uint8_t>(std::popcount(static_cast<unsigned>(b)));
    return t;
}
constexpr std::array<uint8_t, 256> kBitCount = MakeBitCounts();

// Sets the vector to n zero elements whatever it held before, and turns a failed allocation or an
// impossible size into false, so that an Init can report it as 0 instead of throwing.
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
    // The end of output row k is entry k + 1, so the table needs its closing entry. With ratio 2.5
    // the first border is 2 with weight 64: source rows 0 and 1 count 128 each and row 2 gives 64
    // to output row 0 and 64 to row 1. The next border is 5 with weight 0, so row 4 completes
    // output row 1 without being shared.
    const int32_t border = rows.start[k + 1];
    const int32_t w = rows.weight[k + 1];
    const size_t n = sums.size();
    if (w != 0 && r == border) {
        for (size_t i = 0; i < n; ++i)
            acc[i] += sums[i] * w;
        ++k;
        // The row must be emitted before the accumulators are overwritten with the share of the
        // next one.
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

// Entry i is the position i x step, its fraction cut to 128ths: step 2.5 gives 0, then 2 with
// weight 64, then 5. Each position is computed from i and not by repeated adding, so rounding
// errors don't pile up. With end >= 0 a closing entry of weight 0 is added, which lets loops read
// entry i + 1 for the last i and find no shared pixel there.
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
    // Written as a negated condition so that a NaN factor is refused too.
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
    // Words for one plane so far: the row rounded up to pairs, and the zero pair after it.
    // SumCellsBody reads that pair when the width is a multiple of 128: at width 128 the last cell
    // ends at word 2, just past the row's only pair.
    planeWords_ = (static_cast<size_t>(rowBytes_ + 15) / 16 + 1) * 2;
    rowsInCell_ = 0;
    const int n = wholeFactor_;
    planes_ = std::bit_width(static_cast<unsigned>(n));  // counts up to n fit
    const uint64_t fullSum = static_cast<uint64_t>(n) * n * 128;
    // A grey value for each possible dot count, 0 to n x n, so that finishing a cell is one table
    // access; a factor of 4 needs 17 entries.
    if (!Resize(grey_, static_cast<size_t>(n) * n + 1))
        return 0;
    for (size_t dots = 0; dots < grey_.size(); ++dots)
        grey_[dots] = Grey(dots * 128, fullSum);
    planeWords_ *= planes_;
    return Resize(planeBits_, planeWords_ * channels) &&
                   Resize(wordCounts_, static_cast<size_t>(width >> 6) + 1)
               ? 1
               : 0;
}

namespace {

// The box reducer counts with bit-sliced counters: for every 64 source columns, P words
// hold bit p of each column's dot count in the cell row in progress (P = the bits of the
// factor), so that adding a source row costs a few logical operations per 64 columns. Words
// go in pairs (128 columns, one vector register): pair b holds plane p in words
// 2P b + 2p and 2P b + 2p + 1. While rows are added a word holds the row's 8 bytes as they
// lie in memory; at the end of a cell row they are byte-swapped so that the leftmost column
// is the high bit. One zero pair follows the row.
template <int P>
inline void AddPair(uint64_t* q, const uint8_t* src) {
#if defined(__SSE2__)
    __m128i carry = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    __m128i* v = reinterpret_cast<__m128i*>(q);
#pragma GCC unroll 6
    // A binary addition done on 128 columns at once: each plane takes the carry by exclusive or
    // and passes on the columns where both bits were set. A column at 3 (planes 1, 1, 0) that gets
    // a dot becomes 0, 0, 1, which is 4. No carry leaves the last plane, since a cell row has at
    // most n rows and the planes hold counts up to n.
    for (int p = 0; p < P; ++p) {
        __m128i x = _mm_loadu_si128(v + p);
        _mm_storeu_si128(v + p, _mm_xor_si128(x, carry));
        carry = _mm_and_si128(x, carry);
    }
#else
    // The same addition in two halves of 64 columns; h selects the word of the pair, so the layout
    // is that of the SSE2 branch.
    for (int h = 0; h < 2; ++h) {
        uint64_t carry;
        std::memcpy(&carry, src + 8 * h, 8);
        for (int p = 0; p < P; ++p) {
            uint64_t t = q[2 * p + h] & carry;
            q[2 * p + h] ^= carry;
            carry = t;
        }
    }
#endif
}

template <int P>
void AddToPlanes(const uint8_t* src, int32_t rowBytes, uint64_t* planes) {
    const int32_t whole = rowBytes / 16;
    for (int32_t b = 0; b < whole; ++b)
        AddPair<P>(planes + static_cast<size_t>(b) * 2 * P, src + 16 * static_cast<size_t>(b));
    // The bytes that don't fill a pair go through a zeroed buffer, so nothing is read past the end
    // of the source row and the columns added by the padding count no dots. A row of 20 bytes has
    // one whole pair and a tail of 4 bytes.
    if (whole * 16 < rowBytes) {
        uint8_t tail[16] = {};
        std::memcpy(tail, src + 16 * static_cast<size_t>(whole),
                    static_cast<size_t>(rowBytes - 16 * whole));
        AddPair<P>(planes + static_cast<size_t>(whole) * 2 * P, tail);
    }
}

// The dots of the columns in `mask` of word i.
template <int P>
__attribute__((always_inline)) inline uint32_t WordDots(const uint64_t* __restrict planes,
                                                        int32_t i, uint64_t mask) {
    // Word 3 with P = 3 is the second half of pair 1, so its planes lie at 7, 9 and 11; a set bit
    // in plane p stands for 2^p dots.
    const uint64_t* q = planes + static_cast<size_t>(i >> 1) * 2 * P + (i & 1);
    uint32_t sum = 0;
#pragma GCC unroll 6
    for (int p = 0; p < P; ++p)
        sum += static_cast<uint32_t>(__builtin_popcountll(q[2 * p] & mask)) << p;
    return sum;
}

// The grey value of every cell of the row of cells just completed: a cell's dots are the
// count of the row up to its last column less the count up to its first, a count up to a
// column being the sum of the whole words before it and the first columns of its word. A
// short last cell is still divided by the full cell. `prefix` has room for a count per word.
template <int P>
__attribute__((always_inline)) inline void SumCellsBody(const uint64_t* __restrict planes,
                                                        int32_t width, int n, int32_t outWidth,
                                                        const uint8_t* __restrict grey,
                                                        uint8_t* __restrict out, int stride,
                                                        uint32_t* __restrict prefix) {
    const int32_t words = width >> 6;
    uint32_t running = 0;
    // prefix[i] becomes the dots of all words before i, so the loop over the cells needs one
    // partial word per cell, however wide the cells are.
    for (int32_t i = 0; i < words; ++i) {
        prefix[i] = running;
        running += WordDots<P>(planes, i, ~uint64_t{0});
    }
    prefix[words] = running;
    uint32_t before = 0;
    for (int32_t j = 0; j < outWidth; ++j) {
        // Width 10 and n = 4 give the ends 4, 8 and 10. The mask for the columns before the end is
        // shifted in two steps because an end on a word border needs a shift by 64, which C++
        // leaves undefined for a 64-bit word; in two steps it gives 0, and no column of that word
        // is counted.
        const int32_t end = std::min((j + 1) * n, width);
        // The first (end mod 64) columns of the word: its high bits.
        const uint64_t first = (~uint64_t{0} << (63 - (end & 63))) << 1;
        const uint32_t upToEnd = prefix[end >> 6] + WordDots<P>(planes, end >> 6, first);
        out[static_cast<size_t>(j) * stride] = grey[upToEnd - before];
        before = upToEnd;
    }
}

// The same for cells of whole bytes (a factor of 8, 16 or 24): the weighted dot counts of
// the 8 bytes of a word at once, each byte's count in a byte of its own (at most 8 x 31),
// then a cell's bytes added.
template <int P>
void SumByteCells(const uint64_t* __restrict planes, int32_t width, int n, int32_t outWidth,
                  const uint8_t* __restrict grey, uint8_t* __restrict out, int stride) {
    const int32_t bytesPerCell = n / 8;
    const int32_t words = (width + 63) >> 6;
    int32_t j = 0, inCell = 0;
    uint32_t cell = 0;
    for (int32_t i = 0; i < words && j < outWidth; ++i) {
        // Columns past the width count for nothing.
        const int32_t left = width - 64 * i;
        // The leftmost column is the high bit, so 10 columns left keep the top 10 bits. A full
        // word is handled apart, again because a shift by 64 is undefined.
        const uint64_t valid = left >= 64 ? ~uint64_t{0} : ~(~uint64_t{0} >> left);
        uint64_t counts = 0;
        const uint64_t* q = planes + static_cast<size_t>(i >> 1) * 2 * P + (i & 1);
#pragma GCC unroll 5
        // Each plane's bits are summed in pairs, then in fours, then in bytes, and the sums stay
        // in their bytes instead of being added up across the word. Shifting by p weights the
        // plane; the bytes can't carry into each other as long as P is at most 5.
        for (int p = 0; p < P; ++p) {
            uint64_t x = q[2 * p] & valid;
            x = x - ((x >> 1) & 0x5555555555555555ull);
            x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
            x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
            counts += x << p;
        }
        const int32_t bytes = std::min<int32_t>(8, (left + 7) / 8);
        for (int32_t k = 0; k < bytes; ++k) {
            cell += static_cast<uint32_t>(counts >> (56 - 8 * k)) & 0xFF;
            // The cell and its byte count live across words, since a cell of 3 bytes (factor 24)
            // doesn't divide the 8 bytes of a word.
            if (++inCell == bytesPerCell) {
                out[static_cast<size_t>(j++) * stride] = grey[cell];
                cell = 0;
                inCell = 0;
            }
        }
    }
    // A last cell cut off by the width is still open here: width 20 with n = 16 has 3 bytes, two
    // for the first cell and one for this.
    if (j < outWidth)
        out[static_cast<size_t>(j) * stride] = grey[cell];
}

// Built with and without the processor's population count instruction (x86 processors have
// one from 2008 on; elsewhere the plain build serves).
#if defined(__x86_64__) || defined(__i386__)
#define ZM_POPCNT_TARGET __attribute__((target("popcnt")))
#define ZM_HAS_POPCNT() __builtin_cpu_supports("popcnt")
#else
#define ZM_POPCNT_TARGET
#define ZM_HAS_POPCNT() false
#endif

// The body is forced inline so that it is compiled once more under this function's target, where
// the population count builtin can become the instruction. It must run only after the processor
// test in ReduceRow, as a processor without the instruction would fault.
template <int P>
ZM_POPCNT_TARGET void SumCellsPopcnt(const uint64_t* planes, int32_t width, int n, int32_t outWidth,
                                     const uint8_t* grey, uint8_t* out, int stride,
                                     uint32_t* prefix) {
    SumCellsBody<P>(planes, width, n, outWidth, grey, out, stride, prefix);
}

template <int P>
void SumCellsPlain(const uint64_t* planes, int32_t width, int n, int32_t outWidth,
                   const uint8_t* grey, uint8_t* out, int stride, uint32_t* prefix) {
    SumCellsBody<P>(planes, width, n, outWidth, grey, out, stride, prefix);
}

template <int P>
void ReduceRow(const uint8_t* const* rows, int channels, int32_t rowBytes, size_t planeWords,
               uint64_t* planeBits, bool endOfCells, int32_t width, int n, int32_t outWidth,
               const uint8_t* grey, uint8_t* out, uint32_t* prefix) {
    static const bool popcnt = ZM_HAS_POPCNT();
    for (int c = 0; c < channels; ++c) {
        // A null row, or a null channel within it, adds no dots but still counts as a source row
        // in PutLine.
        if (rows && rows[c])
            AddToPlanes<P>(rows[c], rowBytes, planeBits + planeWords * c);
    }
    if (!endOfCells)
        return;
    // From here on the planes are byte-swapped and can take no further rows; PutLine clears them
    // before the next cell row.
    for (int c = 0; c < channels; ++c) {
        uint64_t* planes = planeBits + planeWords * c;
        for (size_t i = 0; i < planeWords; ++i)
            planes[i] = __builtin_bswap64(planes[i]);
        // A factor of 32 is divisible by 8 as well but needs 6 planes, and a byte of 8 columns
        // could then reach 8 x 32 = 256, too much for the byte sums of SumByteCells.
        if (n % 8 == 0 && P <= 5)
            SumByteCells<P>(planes, width, n, outWidth, grey, out + c, channels);
        else if (popcnt)
            SumCellsPopcnt<P>(planes, width, n, outWidth, grey, out + c, channels, prefix);
        else
            SumCellsPlain<P>(planes, width, n, outWidth, grey, out + c, channels, prefix);
    }
}

}  // namespace

int CBitReducerBox::PutLine(unsigned char** rows) {
    if (rowsIn_ >= height_)
        return 1;
    ++rowsIn_;
    // The last source row closes a short cell row too: height 10 with factor 4 delivers after rows
    // 4, 8 and 10. The increment stands on the left of the || so that it happens for every row.
    const bool endOfCells = ++rowsInCell_ >= wholeFactor_ || rowsIn_ >= height_;
    using Fn = void (*)(const uint8_t* const*, int, int32_t, size_t, uint64_t*, bool, int32_t, int,
                        int32_t, const uint8_t*, uint8_t*, uint32_t*);
    // The plane count is a template argument so that the inner loops have a fixed length; factors
    // 1 to 32 need 1 to 6 planes, which is the range of this table.
    static constexpr Fn kByPlanes[] = {ReduceRow<1>, ReduceRow<2>, ReduceRow<3>,
                                       ReduceRow<4>, ReduceRow<5>, ReduceRow<6>};
    kByPlanes[planes_ - 1](rows, channels_, rowBytes_, planeWords_, planeBits_.data(), endOfCells,
                           width_, wholeFactor_, outWidth_, grey_.data(), outRow_.get(),
                           wordCounts_.data());
    if (!endOfCells)
        return 1;
    std::fill(planeBits_.begin(), planeBits_.end(), 0);
    rowsInCell_ = 0;
    return Deliver();
}

int CBitReducerFrac::Init(int width, int height, int channels, double factor) {
    if (!InitCommon(width, height, channels, factor) || factor == wholeFactor_)
        return 0;
    // The weight of a full cell: factor x factor pixels, each counted 128 across and 128 down.
    // Factor 2.5 gives 6.25 x 16384 = 102400.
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
        // The byte of row_ after the copied ones stays zero as Init left it. dotsBefore(width)
        // reads it when the width is a multiple of 8.
        std::memcpy(row_.data(), src, static_cast<size_t>(rowBytes_));
        uint32_t running = 0;
        for (int32_t i = 0; i <= rowBytes_; ++i) {
            before_[i] = running;
            running += kBitCount[row_[i]];
        }
        // Dots of the source pixels before x (x <= width).
        auto dotsBefore = [&](int32_t x) {
            // For x = 11 this takes the dots before byte 1 and the top 3 bits of that byte (mask
            // 0xE0). Padding bits after the width are therefore never counted.
            uint8_t head = static_cast<uint8_t>(row_[x >> 3] & ~(0xFFu >> (x & 7)));
            return before_[x >> 3] + kBitCount[head];
        };
        auto dot = [&](int32_t x) { return (row_[x >> 3] >> (7 - (x & 7))) & 1; };
        for (int32_t j = 0; j < outWidth_; ++j) {
            // A cell is a cut first pixel, whole pixels and a cut last pixel. With factor 2.5 cell
            // 0 takes pixels 0 and 1 whole and 64/128 of pixel 2; cell 1 takes the other 64/128 of
            // it and pixels 3 and 4 whole. Both weigh 64 + 2 x 128 = 320.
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

// Box counting serves whole factors and weighted sums the others; each Init refuses the other's
// factors. Returns null for a bad factor or size or when memory runs out; otherwise the caller
// owns the reducer.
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
    // The row sizes in bytes, before and after scaling, must fit 32 bits; the products are formed
    // in 64 bits so that the test itself can't overflow.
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
    // The tables run from output to source: output pixel j lies at j / factor. They need no
    // closing entry, as each pixel uses only its own entry.
    const double step = 1.0 / factor;
    if (!columns_.Build(outWidth_, step, -1) || !rows_.Build(outHeight_, step, -1) ||
        !Resize(previous_, static_cast<size_t>(OutRowBytes())) ||
        !Resize(current_, static_cast<size_t>(OutRowBytes())))
        return 0;
    // From tailStart_ on the source pixel is the last one and has no right neighbour to blend
    // with. Width 4 at factor 2 gives the starts 0, 0, 1, 1, 2, 2, 3, 3 and a tail from 6; PutLine
    // repeats the last pixel there and so never reads past the row.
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
    // The row before becomes previous_ without a copy, and the buffer of the one before that is
    // reused. Both hold values times 128, unrounded until the vertical blend.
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
        // Output rows between source rows r - 1 and r can be finished only now that both are
        // known. At factor 2 source row 1 yields rows 0 and 1, with weights 0 and 64. The shift by
        // 14 removes both weights, 128 x 128.
        while (outRowsDone_ < outHeight_ && rows_.start[outRowsDone_] < r) {
            const int32_t w = rows_.weight[outRowsDone_];
            for (size_t i = 0; i < n; ++i)
                out_[i] = static_cast<uint8_t>((previous_[i] * (128 - w) + current_[i] * w) >> 14);
            ++outRowsDone_;
            if (!Deliver(out_.data()))
                return 0;
        }
    }
    // Output rows at or below the last source row have no row beneath to blend with and repeat it;
    // only the horizontal weight is left to remove, hence the shift by 7.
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
    // Here the tables run from source to output: source pixel i fills the output from i x factor
    // to (i + 1) x factor.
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
        // An output pixel cut by the border before source pixel i was already written as a blend
        // in the step for i - 1, so filling starts after it. At factor 2.5 pixel 0 fills 0 and 1,
        // output 2 is half pixel 0 and half pixel 1, and pixel 1 fills 3 and 4.
        int32_t from = columns_.start[i] + (columns_.weight[i] != 0 ? 1 : 0);
        const int32_t next = std::min(columns_.start[i + 1], outWidth_);
        for (int32_t x = from; x < next; ++x) {
            uint8_t* d = dst + static_cast<size_t>(x) * ch;
            for (int c = 0; c < ch; ++c)
                d[c] = p[c];
        }
        const int32_t w = columns_.weight[i + 1];
        // The closing entry has weight 0, so the last source pixel never blends with one past the
        // row.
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
    // The output row cut by the border above source row r had to wait for this row; it must go out
    // before the whole rows of r to keep the output in order.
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
    // The caller's factor is below 1 or equal to it; the work is done with its inverse, so 0.4
    // becomes a ratio of 2.5, and that ratio is what factor_ keeps.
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
        // The sums are 64-bit because a full white cell at ratio 32 reaches 255 x 1024 x 16384,
        // about 4.28 billion, beyond a signed 32-bit value.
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
            // The last cell can cover more than a full one: 8 white pixels at ratio 2.5 leave 3
            // for the last cell, which would give 255 x 3 / 2.5 = 306 in a row of full height, so
            // the result is capped.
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
    // Copies exactly width x channels bytes, which the source row must hold.
    std::memcpy(out_.data(), row, out_.size());
    ++outRowsDone_;
    return Deliver(out_.data());
}

// The flags matter only for enlargements. The caller owns the result, which is null if the factor
// is not positive (NaN included), if Init refuses the sizes or factor, or if memory runs out.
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

// Lets a C-style row callback feed a scaler. The context must have been a CImageScaler pointer
// when it was turned into void*, since the cast back adjusts and checks nothing.
int PutLineCallback(unsigned char* row, void* context) {
    return static_cast<CImageScaler*>(context)->PutLine(row);
}
