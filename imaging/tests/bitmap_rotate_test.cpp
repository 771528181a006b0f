/*
 * Checks RotateBitmap on bitmaps small enough to work out by hand, at 8, 1 and 24 bits a pixel,
 * and its refusal of malformed ones.
 */
#include "imaging/bitmap_rotate.h"

#include <gtest/gtest.h>

using namespace imaging;

namespace {

TEST(RotateBitmap, QuarterTurns) {
    // 3 x 2 at 8 bits: 1 2 3 / 4 5 6.
    BitmapBuffer src;
    src.width = 3;
    src.height = 2;
    src.bitsPerPixel = 8;
    src.bits = {1, 2, 3, 4, 5, 6};
    // Turn 3 is clockwise: the left column read upwards, 4 then 1, becomes the top row.
    auto cw = RotateBitmap(src, 3);
    ASSERT_NE(cw, nullptr);
    EXPECT_EQ(cw->width, 2);
    EXPECT_EQ(cw->height, 3);
    EXPECT_EQ(cw->bits, (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));
    auto ccw = RotateBitmap(src, 1);
    EXPECT_EQ(ccw->bits, (std::vector<uint8_t>{3, 6, 2, 5, 1, 4}));
    // A turn of 2 is expected to give zeros, not a half turn.
    auto blank = RotateBitmap(src, 2);
    EXPECT_EQ(blank->bits, (std::vector<uint8_t>(6, 0)));

    // 1 bit, 10 x 1 with pixels 0 and 9 set: clockwise gives a column of 10 rows.
    BitmapBuffer mono;
    mono.width = 10;
    mono.height = 1;
    mono.bitsPerPixel = 1;
    mono.bits = {0x80, 0x40};
    auto col = RotateBitmap(mono, 3);
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(col->RowBytes(), 1);
    std::vector<uint8_t> expected(10, 0);
    // Pixel 9 is the second bit of the second source byte; in a column one pixel wide it moves to
    // the top bit of its row.
    expected[0] = expected[9] = 0x80;
    EXPECT_EQ(col->bits, expected);
    // 24 bits keep the byte order of each pixel.
    BitmapBuffer rgb;
    rgb.width = 2;
    rgb.height = 1;
    rgb.bitsPerPixel = 24;
    rgb.bits = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(RotateBitmap(rgb, 1)->bits, (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));

    BitmapBuffer bad = src;
    bad.bitsPerPixel = 12;
    EXPECT_EQ(RotateBitmap(bad, 3), nullptr);
    bad = src;
    bad.bits.resize(5);  // shorter than its rows
    EXPECT_EQ(RotateBitmap(bad, 3), nullptr);
}

}  // namespace
