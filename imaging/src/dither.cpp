#include "imaging/dither.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <new>
#include <type_traits>

namespace imaging {

namespace {

// The kernels. Value gives the pixel's value from its source byte, its error-row entry e[0]
// and the carry; Spread distributes the error `err` once the pixel is decided. `s` is the
// distance between neighbouring pixels' entries in the direction of travel (channels, or
// -channels right to left), so e[-s] is the pixel behind and e[s] the one ahead.
struct FsRule {
    static constexpr bool kRandom = false;
    static int Value(int src, const int32_t* e, int32_t c) {
        return src + ((7 * c + e[0] + 8) >> 4);
    }
    static void Spread(int32_t* e, ptrdiff_t s, int err, int32_t& c, bool) {
        e[-s] += 3 * err;
        e[0] = 5 * err + c;
        c = err;
    }
};

struct XeroxRule {
    static constexpr bool kRandom = false;
    static int Value(int src, const int32_t* e, int32_t c) { return src + ((e[0] + c + 4) >> 3); }
    static void Spread(int32_t* e, ptrdiff_t s, int err, int32_t& c, bool) {
        e[-3 * s] += err;
        e[-s] += err;
        e[0] = 2 * err;
        c = 4 * err;
    }
};

struct SpecialRule {
    static constexpr bool kRandom = false;
    static int Value(int src, const int32_t* e, int32_t c) { return src + ((e[0] + c + 8) >> 4); }
    static void Spread(int32_t* e, ptrdiff_t s, int err, int32_t& c, bool) {
        e[-3 * s] += err;
        e[-2 * s] += err;
        e[-s] += 2 * err;
        e[0] = 4 * err;
        c = 8 * err;
    }
};

// The pixel ahead's share goes into its own error-row entry; there is no carry.
struct RandomRule {
    static constexpr bool kRandom = true;
    static int Value(int src, const int32_t* e, int32_t) { return src + (e[0] >> 3); }
    static void Spread(int32_t* e, ptrdiff_t s, int err, int32_t&, bool bit) {
        if (bit) {
            e[0] = 5 * err;
            e[s] += 3 * err;
        } else {
            e[0] = 3 * err;
            e[s] += 5 * err;
        }
    }
};

// One random bit per pixel, most significant first, a new word when 32 are used.
struct RandomBits {
    CRandomMT* random = nullptr;
    uint32_t word = 0;
    uint32_t mask = 0;

    explicit RandomBits(CRandomMT* r) : random(r) {
        if (random) {
            word = random->Next();
            mask = 0x80000000u;
        }
    }
    bool Take() {
        bool bit = (word & mask) != 0;
        mask >>= 1;
        if (!mask) {
            word = random->Next();
            mask = 0x80000000u;
        }
        return bit;
    }
};

template <class R>
bool PixelBit(RandomBits& bits) {
    if constexpr (R::kRandom)
        return bits.Take();
    else
        return false;
}

int Clamp255(int v) {
    return std::min(std::max(v, 0), 255);
}

// The threshold rule: a dot above 127; out-of-range values keep no error.
int Threshold(int v, int& err) {
    int vc = Clamp255(v);
    int dot = vc >> 7;
    err = vc - (dot ? 255 : 0);
    return dot;
}

// One channel, Floyd-Steinberg, built around its one serial dependency: the carry of a pixel
// feeds the next pixel's value. With u = 16 x src + E[x] + 8 + 7 x C the value is u >> 4
// (the source folds into the floor division as a multiple of 16), so the step from one pixel
// to the next is one table load: the entry for u holds 7 x e as a byte offset into the table,
// to be added to the next pixel's own address there. The error of a pixel is at most 127
// either way, so |E| <= 9 x 127 and u stays within [-2024, 6120]; the tables cover that.
struct FsTables {
    static constexpr int kUOffset = 2048;
    static constexpr int kVOffset = 128;
    int16_t sevenErrBytes[8192];  // 7 x e x 2, indexed by u + kUOffset
    int16_t err[512];             // e, indexed by v + kVOffset

    FsTables() {
        for (int i = 0; i < 512; ++i) {
            int e;
            Threshold(i - kVOffset, e);
            err[i] = static_cast<int16_t>(e);
        }
        for (int i = 0; i < 8192; ++i)
            sevenErrBytes[i] = static_cast<int16_t>(2 * 7 * err[((i - kUOffset) >> 4) + kVOffset]);
    }
};

const FsTables& Fs() {
    static const FsTables tables;
    return tables;
}

template <bool kLtr>
void RowOneFs(const uint8_t* src, uint8_t* dst, int width, int32_t* e, int32_t& carry) {
    const FsTables& t = Fs();
    const char* table = reinterpret_cast<const char*>(t.sevenErrBytes + FsTables::kUOffset);
    const int16_t* errOf = t.err + FsTables::kVOffset;
    int32_t c = carry;
    ptrdiff_t c7Bytes = 2 * 7 * c;
    constexpr int step = kLtr ? 1 : -1;
    int32_t behind = kLtr ? e[-1] : e[width];
    // One pixel: its dot; the error row entry behind it is completed and its own started.
    auto pixel = [&](int x) {
        ptrdiff_t w = ptrdiff_t{e[x]} + 16 * ptrdiff_t{src[x]} + 8;
        ptrdiff_t u = w + (c7Bytes >> 1);
        c7Bytes = *reinterpret_cast<const int16_t*>(table + 2 * w + c7Bytes);
        int32_t err = errOf[u >> 4];
        e[x - step] = behind + 3 * err;
        behind = 5 * err + c;
        c = err;
        return static_cast<unsigned>(u >= 128 * 16);
    };
    if constexpr (kLtr) {
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            unsigned acc = 0;
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k)
                acc = (acc << 1) | pixel(x + k);
            dst[x >> 3] = static_cast<uint8_t>(acc);
        }
        if (x < width) {
            unsigned acc = 0;
            for (int k = x; k < width; ++k)
                acc = (acc << 1) | pixel(k);
            dst[x >> 3] = static_cast<uint8_t>(acc << (8 - (width - x)));
        }
        e[width - 1] = behind;
    } else {
        int x = width - 1;
        const int full = width & ~7;  // pixels below this form whole bytes
        if (x >= full) {
            unsigned acc = 0;
            for (; x >= full; --x)
                acc = (acc >> 1) | (pixel(x) << 7);
            dst[full >> 3] = static_cast<uint8_t>(acc);
        }
        for (; x >= 0; x -= 8) {
            unsigned acc = 0;
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k)
                acc |= pixel(x - k) << k;
            dst[(x - 7) >> 3] = static_cast<uint8_t>(acc);
        }
        e[0] = behind;
    }
    carry = c;
}

template <class R, bool kLtr>
void RowOne(const uint8_t* src, uint8_t* dst, int width, int32_t* e, int32_t& carry,
            RandomBits& bits) {
    if constexpr (std::is_same_v<R, FsRule>) {
        RowOneFs<kLtr>(src, dst, width, e, carry);
        return;
    }
    int32_t c = carry;
    unsigned acc = 0;
    constexpr ptrdiff_t s = kLtr ? 1 : -1;
    for (int i = 0; i < width; ++i) {
        int x = kLtr ? i : width - 1 - i;
        int err;
        int dot = Threshold(R::Value(src[x], e + x, c), err);
        R::Spread(e + x, s, err, c, PixelBit<R>(bits));
        if constexpr (kLtr) {
            acc = (acc << 1) | static_cast<unsigned>(dot);
            if ((x & 7) == 7) {
                dst[x >> 3] = static_cast<uint8_t>(acc);
                acc = 0;
            }
        } else {
            acc = (acc >> 1) | (static_cast<unsigned>(dot) << 7);
            if ((x & 7) == 0) {
                dst[x >> 3] = static_cast<uint8_t>(acc);
                acc = 0;
            }
        }
    }
    if (kLtr && (width & 7))
        dst[width >> 3] = static_cast<uint8_t>(acc << (8 - (width & 7)));
    carry = c;
}

enum Variant { kOne, kMulti, kCmyk32, kCmyK };

// One pixel of four channels C, M, Y, K with the K-first rule.
template <class R>
void PixelCmyk32(const uint8_t* p, int32_t* e, int32_t* carry, ptrdiff_t s, bool bit, int* dot) {
    if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
        // Only K is computed; C, M and Y keep their entries and carries as they stand.
        int vk = Clamp255(R::Value(p[3], e + 3, carry[3]));
        dot[0] = dot[1] = dot[2] = 0;
        dot[3] = vk > 127;
        R::Spread(e + 3, s, vk - (dot[3] ? 255 : 0), carry[3], bit);
        return;
    }
    int v[4], err[4];
    for (int c = 0; c < 4; ++c)
        v[c] = Clamp255(R::Value(p[c], e + c, carry[c]));
    if (v[3] >= 128) {
        for (int c = 0; c < 4; ++c) {
            dot[c] = c == 3;
            err[c] = v[c] - 255;
        }
    } else {
        dot[3] = 0;
        err[3] = v[3];
        for (int c = 0; c < 3; ++c) {
            if (p[c] > p[3]) {
                dot[c] = v[c] > 127;
                err[c] = v[c] - (dot[c] ? 255 : 0);
            } else {
                dot[c] = 0;
                err[c] = v[c];
            }
        }
    }
    for (int c = 0; c < 4; ++c)
        R::Spread(e + c, s, err[c], carry[c], bit);
}

// One pixel of four channels where full C, M and Y become one K dot.
template <class R>
void PixelCmyK(const uint8_t* p, int32_t* e, int32_t* carry, ptrdiff_t s, bool bit, int* dot) {
    int v[4], err[4];
    for (int c = 0; c < 4; ++c)
        v[c] = Clamp255(R::Value(p[c], e + c, carry[c]));
    if (v[3] > 127) {
        dot[3] = 1;
        err[3] = v[3] - 255;
        for (int c = 0; c < 3; ++c) {
            dot[c] = 0;
            err[c] = v[c];
        }
    } else if (v[0] > 127 && v[1] >= 128 && v[2] >= 128) {
        dot[3] = 1;
        err[3] = v[3];
        for (int c = 0; c < 3; ++c) {
            dot[c] = 0;
            err[c] = v[c] - 255;
        }
    } else {
        dot[3] = 0;
        err[3] = v[3];
        for (int c = 0; c < 3; ++c) {
            dot[c] = v[c] > 127;
            err[c] = v[c] - (dot[c] ? 255 : 0);
        }
    }
    for (int c = 0; c < 4; ++c)
        R::Spread(e + c, s, err[c], carry[c], bit);
}

template <class R, int V, bool kLtr>
void RowMulti(const uint8_t* src, uint8_t** dst, int width, int channels, int32_t* e,
              int32_t* carry, uint8_t* pending, RandomBits& bits) {
    const ptrdiff_t s = kLtr ? channels : -channels;
    int dot4[4];
    for (int i = 0; i < width; ++i) {
        int x = kLtr ? i : width - 1 - i;
        const uint8_t* p = src + static_cast<ptrdiff_t>(x) * channels;
        int32_t* ex = e + static_cast<ptrdiff_t>(x) * channels;
        bool bit = PixelBit<R>(bits);
        if constexpr (V == kMulti) {
            for (int c = 0; c < channels; ++c) {
                int err;
                int dot = Threshold(R::Value(p[c], ex + c, carry[c]), err);
                R::Spread(ex + c, s, err, carry[c], bit);
                pending[c] = kLtr ? static_cast<uint8_t>((pending[c] << 1) | dot)
                                  : static_cast<uint8_t>((pending[c] >> 1) | (dot << 7));
            }
        } else {
            if constexpr (V == kCmyk32)
                PixelCmyk32<R>(p, ex, carry, s, bit, dot4);
            else
                PixelCmyK<R>(p, ex, carry, s, bit, dot4);
            for (int c = 0; c < 4; ++c)
                pending[c] = kLtr ? static_cast<uint8_t>((pending[c] << 1) | dot4[c])
                                  : static_cast<uint8_t>((pending[c] >> 1) | (dot4[c] << 7));
        }
        if ((kLtr && (x & 7) == 7) || (!kLtr && (x & 7) == 0)) {
            for (int c = 0; c < channels; ++c) {
                dst[c][x >> 3] = pending[c];
                pending[c] = 0;
            }
        }
    }
    if (kLtr && (width & 7)) {
        for (int c = 0; c < channels; ++c) {
            dst[c][width >> 3] = static_cast<uint8_t>(pending[c] << (8 - (width & 7)));
            pending[c] = 0;
        }
    }
}

// The row walk shared by every class: the kernel and the variant are chosen at compile time.
template <class R, int V>
int DiffuseRow(CErrorDiffusion& self, int32_t* error, int32_t* carry, uint8_t* pending,
               const unsigned char* src, unsigned char** dstRows, CRandomMT* random) {
    RandomBits bits(random);
    const int width = self.Width();
    const bool ltr = self.Direction() == 0;
    if constexpr (V == kOne) {
        if (ltr)
            RowOne<R, true>(src, dstRows[0], width, error, carry[0], bits);
        else
            RowOne<R, false>(src, dstRows[0], width, error, carry[0], bits);
    } else {
        if (ltr)
            RowMulti<R, V, true>(src, dstRows, width, self.Channels(), error, carry, pending, bits);
        else
            RowMulti<R, V, false>(src, dstRows, width, self.Channels(), error, carry, pending,
                                  bits);
    }
    return 1;
}

}  // namespace

CErrorDiffusion::~CErrorDiffusion() = default;

int CErrorDiffusion::Init(int width, int height, int channels, unsigned flags) {
    buffer_.reset();
    pending_.reset();
    carry_ = error_ = nullptr;
    if (width < 1 || channels < 1 || height < 0)
        return 0;
    // Carries, then the error row with guard entries on both sides.
    int64_t rowEntries = (static_cast<int64_t>(width) + 2 * guard_) * channels;
    if (rowEntries > INT32_MAX)
        return 0;
    size_t entries = static_cast<size_t>(channels) + static_cast<size_t>(rowEntries);
    buffer_.reset(new (std::nothrow) int32_t[entries]());
    if (!buffer_)
        return 0;
    if (channels > 1) {
        pending_.reset(new (std::nothrow) uint8_t[channels]());
        if (!pending_) {
            buffer_.reset();
            return 0;
        }
    }
    carry_ = buffer_.get();
    error_ = carry_ + channels + static_cast<ptrdiff_t>(guard_) * channels;
    channels_ = channels;
    width_ = width;
    height_ = height;
    flags_ = flags;
    direction_ = 0;
    return 1;
}

void CErrorDiffusion::ClearGuards() {
    size_t n = static_cast<size_t>(guard_) * channels_;
    std::memset(error_ - n, 0, n * sizeof(int32_t));
    std::memset(error_ + static_cast<ptrdiff_t>(width_) * channels_, 0, n * sizeof(int32_t));
}

#define ZM_DITHER_PROCESS(Class, Rule, V, Random)                                         \
    int Class::Process(const unsigned char* src, unsigned char** dstRows) {               \
        ClearGuards();                                                                    \
        DiffuseRow<Rule, V>(*this, error_, carry_, pending_.get(), src, dstRows, Random); \
        EndRow();                                                                         \
        return 1;                                                                         \
    }

ZM_DITHER_PROCESS(CDitherFS, FsRule, kOne, nullptr)
ZM_DITHER_PROCESS(CDitherFSMulti, FsRule, kMulti, nullptr)
ZM_DITHER_PROCESS(CDitherFSCmyk32, FsRule, kCmyk32, nullptr)
ZM_DITHER_PROCESS(CDitherFSCmyK, FsRule, kCmyK, nullptr)
ZM_DITHER_PROCESS(CDitherXerox, XeroxRule, kOne, nullptr)
ZM_DITHER_PROCESS(CDitherXeroxMulti, XeroxRule, kMulti, nullptr)
ZM_DITHER_PROCESS(CDitherXeroxCmyk32, XeroxRule, kCmyk32, nullptr)
ZM_DITHER_PROCESS(CDitherXeroxCmyK, XeroxRule, kCmyK, nullptr)
ZM_DITHER_PROCESS(CDitherSpecial, SpecialRule, kOne, nullptr)
ZM_DITHER_PROCESS(CDitherSpecialMulti, SpecialRule, kMulti, nullptr)
ZM_DITHER_PROCESS(CDitherSpecialCmyk32, SpecialRule, kCmyk32, nullptr)
ZM_DITHER_PROCESS(CDitherSpecialCmyK, SpecialRule, kCmyK, nullptr)
ZM_DITHER_PROCESS(CDitherRandom, RandomRule, kOne, &random_)
ZM_DITHER_PROCESS(CDitherRandomMulti, RandomRule, kMulti, &random_)
ZM_DITHER_PROCESS(CDitherRandomCmyk32, RandomRule, kCmyk32, &random_)
ZM_DITHER_PROCESS(CDitherRandomCmyK, RandomRule, kCmyK, &random_)

#undef ZM_DITHER_PROCESS

CDitherRandom::CDitherRandom()
    : CErrorDiffusion(1), random_(static_cast<uint32_t>(std::time(nullptr))) {}

namespace {

template <class One, class Multi, class Cmyk32, class CmyK>
CErrorDiffusion* NewKernel(int channels, unsigned flags) {
    if (channels == 1)
        return new (std::nothrow) One;
    if (channels == 4 && (flags & DITHER_FLAG_CMYK32))
        return new (std::nothrow) Cmyk32;
    if (channels == 4 && (flags & DITHER_FLAG_CMY_K))
        return new (std::nothrow) CmyK;
    return new (std::nothrow) Multi;
}

}  // namespace

CErrorDiffusion* CreateDither(int width, int height, int channels, int method, unsigned flags) {
    CErrorDiffusion* d = nullptr;
    switch (method) {
        case DITHER_FS:
            d = NewKernel<CDitherFS, CDitherFSMulti, CDitherFSCmyk32, CDitherFSCmyK>(channels,
                                                                                     flags);
            break;
        case DITHER_XEROX:
            d = NewKernel<CDitherXerox, CDitherXeroxMulti, CDitherXeroxCmyk32, CDitherXeroxCmyK>(
                channels, flags);
            break;
        case DITHER_SPECIAL:
            d = NewKernel<CDitherSpecial, CDitherSpecialMulti, CDitherSpecialCmyk32,
                          CDitherSpecialCmyK>(channels, flags);
            break;
        case DITHER_RANDOM:
            d = NewKernel<CDitherRandom, CDitherRandomMulti, CDitherRandomCmyk32,
                          CDitherRandomCmyK>(channels, flags);
            break;
        default:
            return nullptr;
    }
    if (d && !d->Init(width, height, channels, flags)) {
        delete d;
        d = nullptr;
    }
    return d;
}

}  // namespace imaging
