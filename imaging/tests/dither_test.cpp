/*
 * Checks the error-diffusion halftoners by comparing their packed 1-bit rows with hand-worked
 * bytes and with PlainModel, which applies the rule one pixel at a time. Halftone feeds
 * interleaved rows to Process and collects one output row per channel, the order PlainModel::Row
 * also uses, so the two results compare directly. Both keep errors, carries, direction and random
 * state between rows, so a comparison needs a fresh pair given the same rows in order. The random
 * method is seeded from the clock, so tests that rely on its seed read the time around
 * construction.
 */
#include "imaging/dither.h"

#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

using namespace imaging;

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

// Runs a halftoner over rows of `channels` interleaved bytes; the 1-bit output of every row,
// channel after channel.
Rows Halftone(CErrorDiffusion& d, const Rows& src) {
    const int width = d.Width(), channels = d.Channels();
    // A partial last byte counts as a whole one: width 10 needs (10 + 7) / 8 = 2 bytes.
    const size_t bytes = (width + 7) / 8;
    Rows out;
    for (const auto& row : src) {
        // The 0xEE fill makes stale bits show: Process has to set or clear every bit, padding
        // included, for the comparison to succeed.
        std::vector<std::vector<uint8_t>> dst(channels, std::vector<uint8_t>(bytes, 0xEE));
        std::vector<unsigned char*> ptrs;
        for (auto& r : dst)
            ptrs.push_back(r.data());
        EXPECT_EQ(d.Process(row.data(), ptrs.data()), 1);
        for (auto& r : dst)
            out.push_back(r);
    }
    return out;
}

// The rule as the design states it, one pixel at a time: positions by direction, the threshold
// rule with its four cases, bits set one by one.
class PlainModel {
  public:
    PlainModel(int width, int channels, int method, unsigned flags, uint32_t seed)
        : width_(width), channels_(channels), method_(method), flags_(flags), random_(seed) {
        // Four spare pixels on each side take the errors that Spread writes past the row ends, at
        // most three pixels out. Value never reads them.
        error_.assign((width + 8) * channels, 0);
        carry_.assign(channels, 0);
        // The flags count only with four channels, and CMYK32 is tested first, so it wins when
        // both are set. 0 means that each channel is thresholded by itself.
        variant_ = channels != 4                       ? 0
                   : (flags & DITHER_FLAG_CMYK32) != 0 ? 1
                   : (flags & DITHER_FLAG_CMY_K) != 0  ? 2
                                                       : 0;
    }

    Rows Row(const std::vector<uint8_t>& src) {
        Rows dst(channels_, std::vector<uint8_t>((width_ + 7) / 8, 0));
        uint32_t word = 0, mask = 0;
        // Each row starts on a new word and drops the bits left over. The refill below follows the
        // use of a bit, so a row of 64 pixels draws three words; the halftoner must draw as many
        // to stay in step.
        if (method_ == DITHER_RANDOM) {
            word = random_.Next();
            mask = 0x80000000u;
        }
        const int d = dir_ == 0 ? 1 : -1;
        for (int i = 0; i < width_; ++i) {
            const int x = dir_ == 0 ? i : width_ - 1 - i;
            bool bit = false;
            // One random bit serves all channels of the pixel, and it is taken even where C, M and
            // Y are skipped.
            if (method_ == DITHER_RANDOM) {
                bit = (word & mask) != 0;
                mask >>= 1;
                if (!mask) {
                    word = random_.Next();
                    mask = 0x80000000u;
                }
            }
            int v[12] = {}, e[12] = {}, dot[12] = {};
            const uint8_t* p = &src[x * channels_];
            // The test looks at the source bytes, not at the values with error added, so C, M and
            // Y error still waiting here does not end the K-only case.
            bool onlyK = variant_ == 1 && p[0] == 0 && p[1] == 0 && p[2] == 0;
            for (int c = 0; c < channels_; ++c) {
                v[c] = Value(c, x, p[c]);
                // Clamping does for the CMYK rules what the two out-of-range cases do for
                // independent channels: the excess beyond 0..255 is dropped and not passed on.
                if (variant_ != 0)
                    v[c] = v[c] < 0 ? 0 : v[c] > 255 ? 255 : v[c];
            }
            if (variant_ == 0) {
                for (int c = 0; c < channels_; ++c) {
                    // Out-of-range values leave no error, so e stays within -127..127: 200 gives a
                    // dot and -55, 100 no dot and 100, 270 a dot and 0.
                    if (v[c] < 0) {
                        dot[c] = 0;
                        e[c] = 0;
                    } else if (v[c] > 255) {
                        dot[c] = 1;
                        e[c] = 0;
                    } else if (v[c] >= 128) {
                        dot[c] = 1;
                        e[c] = v[c] - 255;
                    } else {
                        dot[c] = 0;
                        e[c] = v[c];
                    }
                }
            } else if (variant_ == 1) {
                for (int c = 0; c < 4; ++c)
                    dot[c] = 0;
                if (onlyK) {
                    dot[3] = v[3] > 127;
                    e[3] = dot[3] ? v[3] - 255 : v[3];
                } else if (v[3] >= 128) {
                    // The K dot stands for all four inks, so C, M and Y are charged as if they had
                    // printed: 200 leaves -55, and 0 leaves -255.
                    dot[3] = 1;
                    for (int c = 0; c < 4; ++c)
                        e[c] = v[c] - 255;
                } else {
                    e[3] = v[3];
                    for (int c = 0; c < 3; ++c) {
                        // The source bytes decide whether an ink may print, the value with error
                        // whether it does. With K 100, C 200 prints and leaves -55, while M 50
                        // passes on its 50.
                        dot[c] = p[c] > p[3] && v[c] > 127;
                        e[c] = dot[c] ? v[c] - 255 : v[c];
                    }
                }
            } else {
                for (int c = 0; c < 4; ++c)
                    dot[c] = 0;
                // Here a K dot charges K alone: C, M and Y pass on their whole value, so 255
                // leaves an error of 255.
                if (v[3] > 127) {
                    dot[3] = 1;
                    e[3] = v[3] - 255;
                    for (int c = 0; c < 3; ++c)
                        e[c] = v[c];
                } else if (v[0] > 127 && v[1] >= 128 && v[2] >= 128) {
                    // Three inks that would all print are replaced by one K dot. They pay for it,
                    // 200 leaving -55 each, and K still passes on its own value in full.
                    dot[3] = 1;
                    e[3] = v[3];
                    for (int c = 0; c < 3; ++c)
                        e[c] = v[c] - 255;
                } else {
                    e[3] = v[3];
                    for (int c = 0; c < 3; ++c) {
                        dot[c] = v[c] > 127;
                        e[c] = dot[c] ? v[c] - 255 : v[c];
                    }
                }
            }
            for (int c = 0; c < channels_; ++c) {
                // Without Spread the stored error at x and the carry stay as they are, so C, M and
                // Y error waits across K-only pixels instead of being used up.
                if (onlyK && c < 3)
                    continue;
                Spread(c, x, d, e[c], bit);
                if (dot[c])
                    dst[c][x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
        if (flags_ & DITHER_FLAG_BIDIRECT)
            dir_ ^= 1;
        return dst;
    }

  private:
    int& E(int x, int c) { return error_[(x + 4) * channels_ + c]; }

    // E(x, c) holds what was left for this pixel, and the carry comes from the pixel processed
    // before it, at a row start the last one of the previous row. The shift rounds down for
    // negative sums: a carry of -127 alone gives (-889 + 8) >> 4 = -56.
    int Value(int c, int x, int src) {
        int C = carry_[c];
        switch (method_) {
            case DITHER_FS:
                return src + ((7 * C + E(x, c) + 8) >> 4);
            case DITHER_XEROX:
                return src + ((E(x, c) + C + 4) >> 3);
            case DITHER_SPECIAL:
                return src + ((E(x, c) + C + 8) >> 4);
            default:
                return src + (E(x, c) >> 3);
        }
    }

    // One buffer serves two rows. Value has already read E(x, c), so it can be overwritten with
    // the next row's share, and positions behind x already belong to that row and are added to.
    // The weights of each kernel sum to the divisor in Value: 16, 8, 16 and 8.
    void Spread(int c, int x, int d, int e, bool bit) {
        int& C = carry_[c];
        switch (method_) {
            case DITHER_FS:
                E(x - d, c) += 3 * e;
                // C is still the preceding pixel's error, whose 1/16 share falls diagonally ahead
                // of it, so it must be read before the next line replaces it. With e = -127 and no
                // carry this stores -635.
                E(x, c) = 5 * e + C;
                C = e;
                break;
            case DITHER_XEROX:
                E(x - 3 * d, c) += e;
                E(x - d, c) += e;
                E(x, c) = 2 * e;
                C = 4 * e;
                break;
            case DITHER_SPECIAL:
                E(x - 3 * d, c) += e;
                E(x - 2 * d, c) += e;
                E(x - d, c) += 2 * e;
                E(x, c) = 4 * e;
                C = 8 * e;
                break;
            default:
                // The random bit swaps the 5/8 and 3/8 shares between the pixel below and the
                // pixel ahead. The share ahead is read within this same row, so this kernel needs
                // no carry.
                E(x, c) = (bit ? 5 : 3) * e;
                E(x + d, c) += (bit ? 3 : 5) * e;
                break;
        }
    }

    int width_, channels_, method_;
    unsigned flags_;
    int variant_;
    CRandomMT random_;
    std::vector<int> error_, carry_;
    int dir_ = 0;
};

struct HandCase {
    const char* what;
    int method;
    unsigned flags;
    int width;
    int channels;
    Rows src;
    Rows expected;  // per row, channel after channel
};

TEST(Dither, HandComputedRows) {
    // Unused bits of the last byte are expected as zero: a full row of 10 pixels ends in 0xC0, one
    // of 13 in 0xF8.
    const HandCase cases[] = {
        {"all 0, width 10", DITHER_FS, 0, 10, 1, {Rows::value_type(10, 0)}, {{0x00, 0x00}}},
        {"all 255, width 10, both ways",
         DITHER_FS,
         DITHER_FLAG_BIDIRECT,
         10,
         1,
         {Rows::value_type(10, 255), Rows::value_type(10, 255)},
         {{0xFF, 0xC0}, {0xFF, 0xC0}}},
        {"all 255, width 13, Xerox",
         DITHER_XEROX,
         DITHER_FLAG_BIDIRECT,
         13,
         1,
         {Rows::value_type(13, 255), Rows::value_type(13, 255)},
         {{0xFF, 0xF8}, {0xFF, 0xF8}}},
        // 128: dot (e -127); 128 - 56 = 72: none; 128 + 32: dot; 128 - 42: none. The next
        // row starts with the carry 86 of the last pixel.
        {"constant 128",
         DITHER_FS,
         0,
         4,
         1,
         {{128, 128, 128, 128}, {128, 128, 128, 128}},
         {{0xA0}, {0xA0}}},
        // Row 0 leaves carry -127 and error -635: 200 + ((-889 - 635 + 8) >> 4) = 105.
        {"carry reaches the next row", DITHER_FS, 0, 1, 1, {{128}, {200}}, {{0x80}, {0x00}}},
        // Row 1 runs right to left: 0, then 100, then 100 + 44 = 144 at pixel 0.
        {"bidirectional order",
         DITHER_FS,
         DITHER_FLAG_BIDIRECT,
         3,
         1,
         {{0, 0, 0}, {100, 100, 0}, {100, 100, 0}},
         {{0x00}, {0x80}, {0x00}}},
        {"one way", DITHER_FS, 0, 3, 1, {{0, 0, 0}, {100, 100, 0}}, {{0x00}, {0x40}}},
        // C, M, Y, K of one pixel.
        {"CMYK32: K alone",
         DITHER_FS,
         DITHER_FLAG_CMYK32,
         1,
         4,
         {{0, 0, 0, 200}},
         {{0x00}, {0x00}, {0x00}, {0x80}}},
        {"CMYK32: K below 128, C above K fires, M below K does not",
         DITHER_FS,
         DITHER_FLAG_CMYK32,
         1,
         4,
         {{200, 50, 0, 100}},
         {{0x80}, {0x00}, {0x00}, {0x00}}},
        {"CMYK32: K from 128 takes the pixel",
         DITHER_FS,
         DITHER_FLAG_CMYK32,
         1,
         4,
         {{200, 200, 200, 130}},
         {{0x00}, {0x00}, {0x00}, {0x80}}},
        {"CmyK: full C, M, Y become K",
         DITHER_FS,
         DITHER_FLAG_CMY_K,
         1,
         4,
         {{200, 200, 200, 50}},
         {{0x00}, {0x00}, {0x00}, {0x80}}},
        {"CmyK: K dot leaves C, M, Y",
         DITHER_XEROX,
         DITHER_FLAG_CMY_K,
         1,
         4,
         {{255, 0, 255, 200}},
         {{0x00}, {0x00}, {0x00}, {0x80}}},
        {"CmyK: C and Y alone",
         DITHER_SPECIAL,
         DITHER_FLAG_CMY_K,
         1,
         4,
         {{200, 100, 200, 50}},
         {{0x80}, {0x00}, {0x80}, {0x00}}},
        {"four channels without a CMYK flag are independent",
         DITHER_FS,
         0,
         1,
         4,
         {{200, 200, 200, 50}},
         {{0x80}, {0x80}, {0x80}, {0x00}}},
    };
    for (const HandCase& t : cases) {
        std::unique_ptr<CErrorDiffusion> d(
            CreateDither(t.width, static_cast<int>(t.src.size()), t.channels, t.method, t.flags));
        ASSERT_NE(d, nullptr) << t.what;
        EXPECT_EQ(Halftone(*d, t.src), t.expected) << t.what;
    }
}

TEST(Dither, DirectionFlipsOnlyWhenBidirectional) {
    std::unique_ptr<CErrorDiffusion> both(CreateDither(5, 3, 1, DITHER_FS, DITHER_FLAG_BIDIRECT));
    std::unique_ptr<CErrorDiffusion> one(CreateDither(5, 3, 1, DITHER_FS, 0));
    Rows row = {Rows::value_type(5, 90)};
    EXPECT_EQ(both->Direction(), 0);
    Halftone(*both, row);
    EXPECT_EQ(both->Direction(), 1);
    Halftone(*both, row);
    EXPECT_EQ(both->Direction(), 0);
    Halftone(*one, row);
    Halftone(*one, row);
    EXPECT_EQ(one->Direction(), 0);
}

// Every class against the plain model over noisy rows of awkward widths, both directions.
TEST(Dither, EveryClassMatchesThePlainRule) {
    std::mt19937 gen(12345);
    // Widths lie on and around the byte border; 64 and 67 end on and just past a 32-bit random
    // word.
    const int widths[] = {1, 7, 8, 9, 17, 64, 67};
    const struct {
        int channels;
        unsigned flags;
    } shapes[] = {{1, 0},
                  {1, DITHER_FLAG_BIDIRECT},
                  {3, DITHER_FLAG_BIDIRECT},
                  {4, 0},
                  {4, DITHER_FLAG_CMYK32 | DITHER_FLAG_BIDIRECT},
                  {4, DITHER_FLAG_CMYK32 | DITHER_FLAG_CMY_K},
                  {4, DITHER_FLAG_CMY_K | DITHER_FLAG_BIDIRECT},
                  {2, DITHER_FLAG_CMYK32}};
    for (int method = 0; method < 4; ++method) {
        for (const auto& shape : shapes) {
            for (int width : widths) {
                Rows src(9, Rows::value_type(width * shape.channels));
                for (size_t r = 0; r < src.size(); ++r) {
                    for (auto& v : src[r]) {
                        // Mix flat rows, zeros (the K-only path) and noise.
                        int pick = static_cast<int>(gen() % 8);
                        // A byte is zero slightly more than one time in eight, so C, M and Y are
                        // all zero in about one pixel of 500.
                        v = pick == 0 ? 0 : pick == 1 ? 255 : static_cast<uint8_t>(gen());
                        if (r == 3)
                            v = 128;
                    }
                }
                // The random kernels are seeded with the time in seconds: retry across a
                // second boundary.
                for (int attempt = 0; attempt < 3; ++attempt) {
                    // Equal readings before and after prove the second in which the halftoner was
                    // made, so the model can be given the same seed.
                    std::time_t before = std::time(nullptr);
                    std::unique_ptr<CErrorDiffusion> d(
                        CreateDither(width, 9, shape.channels, method, shape.flags));
                    std::time_t after = std::time(nullptr);
                    ASSERT_NE(d, nullptr);
                    if (before != after)
                        continue;
                    PlainModel model(width, shape.channels, method, shape.flags,
                                     static_cast<uint32_t>(before));
                    Rows expected;
                    for (const auto& row : src)
                        for (auto& ch : model.Row(row))
                            expected.push_back(ch);
                    ASSERT_EQ(Halftone(*d, src), expected)
                        << "method " << method << " channels " << shape.channels << " flags "
                        << shape.flags << " width " << width;
                    break;
                }
            }
        }
    }
}

TEST(Dither, RandomHalftonersOfOneSecondAgree) {
    Rows src(4, Rows::value_type(40));
    for (size_t r = 0; r < src.size(); ++r)
        for (size_t x = 0; x < src[r].size(); ++x)
            src[r][x] = static_cast<uint8_t>(60 + 3 * x + 7 * r);
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::time_t before = std::time(nullptr);
        std::unique_ptr<CErrorDiffusion> a(CreateDither(40, 4, 1, DITHER_RANDOM, 0));
        std::unique_ptr<CErrorDiffusion> b(CreateDither(40, 4, 1, DITHER_RANDOM, 0));
        // When the second changed, a and b may have different seeds, so that pair is thrown away.
        if (std::time(nullptr) != before)
            continue;
        EXPECT_EQ(Halftone(*a, src), Halftone(*b, src));
        return;
    }
    FAIL() << "clock kept changing";
}

TEST(Dither, FactoryChoosesTheClassAndRefusesBadArguments) {
    const struct {
        int method;
        int channels;
        unsigned flags;
        const std::type_info& type;
    } picks[] = {
        {DITHER_FS, 1, DITHER_FLAG_CMYK32, typeid(CDitherFS)},
        {DITHER_FS, 3, DITHER_FLAG_CMYK32, typeid(CDitherFSMulti)},
        {DITHER_FS, 4, 0, typeid(CDitherFSMulti)},
        {DITHER_FS, 4, DITHER_FLAG_CMYK32 | DITHER_FLAG_CMY_K, typeid(CDitherFSCmyk32)},
        {DITHER_XEROX, 4, DITHER_FLAG_CMY_K, typeid(CDitherXeroxCmyK)},
        {DITHER_SPECIAL, 4, DITHER_FLAG_CMYK32, typeid(CDitherSpecialCmyk32)},
        {DITHER_SPECIAL, 1, 0, typeid(CDitherSpecial)},
        {DITHER_RANDOM, 2, 0, typeid(CDitherRandomMulti)},
        {DITHER_RANDOM, 4, DITHER_FLAG_CMY_K, typeid(CDitherRandomCmyK)},
        {DITHER_RANDOM, 4, DITHER_FLAG_CMYK32, typeid(CDitherRandomCmyk32)},
    };
    for (const auto& p : picks) {
        std::unique_ptr<CErrorDiffusion> d(CreateDither(16, 2, p.channels, p.method, p.flags));
        ASSERT_NE(d, nullptr);
        // typeid gives the class of the object itself for an expression of the polymorphic type,
        // not for a pointer to it.
        const CErrorDiffusion& object = *d;
        EXPECT_EQ(typeid(object), p.type) << p.type.name();
        EXPECT_EQ(d->Flags(), p.flags);
    }
    // Methods 4 and -1 lie just outside 0..3. In the last case 2^30 pixels by 8 channels exceed a
    // 32-bit int.
    EXPECT_EQ(CreateDither(16, 2, 1, 4, 0), nullptr);
    EXPECT_EQ(CreateDither(16, 2, 1, -1, 0), nullptr);
    EXPECT_EQ(CreateDither(0, 2, 1, DITHER_FS, 0), nullptr);
    EXPECT_EQ(CreateDither(16, 2, 0, DITHER_FS, 0), nullptr);
    EXPECT_EQ(CreateDither(1 << 30, 2, 8, DITHER_FS, 0), nullptr);
}

// Error diffusion keeps the tone: a flat grey gives its share of dots with every kernel.
TEST(Dither, FlatGreyKeepsItsDotShare) {
    for (int method = 0; method < 4; ++method) {
        for (int grey : {13, 77, 128, 200}) {
            const int size = 96;
            std::unique_ptr<CErrorDiffusion> d(
                CreateDither(size, size, 1, method, DITHER_FLAG_BIDIRECT));
            // 96 is a multiple of 8, so out has no padding bits that could be counted as dots. It
            // is not cleared between rows, so Process has to overwrite it.
            std::vector<uint8_t> row(size, static_cast<uint8_t>(grey)), out(size / 8);
            unsigned char* dst[] = {out.data()};
            int dots = 0;
            for (int r = 0; r < size; ++r) {
                d->Process(row.data(), dst);
                for (uint8_t b : out)
                    dots += __builtin_popcount(b);
            }
            // The tolerance of 0.03 is about 276 of the 9216 pixels; grey 77 should give about
            // 2783 dots.
            EXPECT_NEAR(dots / double(size * size), grey / 255.0, 0.03)
                << "method " << method << " grey " << grey;
        }
    }
}

}  // namespace
