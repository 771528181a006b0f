// PackBits (compression 32773) through the TifCodec slots.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/tif_codec.h"
#include "support/codec_io.h"

using namespace imaging;

namespace {

using zmtest::DecodeStrip;
using zmtest::EncodeStrip;

TifCodecParams PackBits(int width) {
    return {32773, width, 1, 8};
}

std::string S(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

TEST(PackBitsCodec, RecordsAsWritten) {
    struct Case {
        std::vector<uint8_t> row;
        std::string want;
    } cases[] = {
        {std::vector<uint8_t>(200, 7), S({-127, 7, -71, 7})},
        {{1, 2, 3}, S({2, 1, 2, 3})},
        {{5, 5, 6}, S({-1, 5, 0, 6})},
        // The byte left over from a run of 129 joins the literal after it.
        {[] {
             std::vector<uint8_t> r(129, 9);
             r.push_back(1);
             return r;
         }(),
         S({-127, 9, 1, 9, 1})},
    };
    for (const auto& c : cases) {
        const int width = static_cast<int>(c.row.size());
        std::string strip = EncodeStrip(PackBits(width), {}, c.row);
        EXPECT_EQ(strip, c.want) << width;
        std::vector<uint8_t> back;
        ASSERT_EQ(DecodeStrip(PackBits(width), {}, strip, 1, back), 1);
        EXPECT_EQ(back, c.row);
    }
}

TEST(PackBitsCodec, RecordsPastTheRowEndAreCut) {
    // Row 1: a literal of 6 bytes for a row of 4 (2 skipped); row 2: -128 (nothing), then a
    // run of 3 and a run of 9 cut to 1; row 3: the data ends inside it.
    std::string strip = S({5, 'a', 'b', 'c', 'd', 'e', 'f', -128, -2, 'x', -8, 'y', 1, 'p'});
    std::vector<uint8_t> back;
    EXPECT_EQ(DecodeStrip(PackBits(4), {}, strip, 3, back), 2);
    EXPECT_EQ(std::string(back.begin(), back.begin() + 8), "abcdxxxy");
}

TEST(PackBitsCodec, RoundTripsRowByRow) {
    auto img = zmtest::RandomBytes(333 * 20, 5);
    for (size_t i = 0; i < img.size(); ++i)
        if ((i / 37) % 2)
            img[i] = static_cast<uint8_t>(i / 500);
    std::string strip = EncodeStrip(PackBits(333), {}, img);
    std::vector<uint8_t> back;
    ASSERT_EQ(DecodeStrip(PackBits(333), {}, strip, 20, back, 3), 20);
    EXPECT_EQ(back, img);
    TifCodec* c = CreateTifDecoder(PackBits(4));
    EXPECT_EQ(c->control(c, 317, 1), 0);  // PackBits takes no control
    c->free(c);
}

}  // namespace
