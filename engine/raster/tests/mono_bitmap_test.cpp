#include "engine/raster/mono_bitmap.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

TEST(MonoBitmap, KindsPalettesAndRows) {
    // 1 bit, white first: entry 0 white, entry 1 black; a set bit is black.
    auto mono = MonoBitmapNew(kMonoGreyWhiteFirst, 33, -7, 1, 1);
    ASSERT_FALSE(mono->bits.empty());
    EXPECT_EQ(mono->rowBytes, 8);  // (33 + 31) / 8 = 8, a multiple of 4
    EXPECT_EQ(mono->height, 7);
    EXPECT_EQ(mono->header.biSize, 40u);
    EXPECT_EQ(mono->header.biHeight, -7);  // top row first
    EXPECT_EQ(mono->header.biBitCount, 1);
    EXPECT_EQ(mono->header.biSizeImage, 56u);
    ASSERT_EQ(mono->palette.size(), 2u);
    EXPECT_EQ(mono->palette[0].rgbRed, 255);
    EXPECT_EQ(mono->palette[1].rgbRed, 0);
    EXPECT_EQ(mono->bits[0], 0);

    // 2 bits, black first: 0, 85, 170, 255; filled white.
    auto grey = MonoBitmapNew(kMonoGreyBlackFirst, 10, 3, 1, 2);
    ASSERT_EQ(grey->palette.size(), 4u);
    EXPECT_EQ(grey->palette[1].rgbGreen, 85);
    EXPECT_EQ(grey->palette[3].rgbBlue, 255);
    EXPECT_EQ(grey->rowBytes, 4);
    EXPECT_EQ(grey->bits[0], 255);

    auto zero = MonoBitmapNew(kMonoPaletteZero, 10, 3, 1, 8);
    ASSERT_EQ(zero->palette.size(), 256u);
    EXPECT_EQ(zero->palette[200].rgbRed, 0);

    // 24-bit RGB: no palette, filled white.
    auto rgb = MonoBitmapNew(kMonoRgb, 5, 2, 3, 8);
    EXPECT_TRUE(rgb->palette.empty());
    EXPECT_EQ(rgb->rowBytes, 16);
    EXPECT_EQ(rgb->header.biBitCount, 24);
    EXPECT_EQ(rgb->bits[15], 255);
}

TEST(MonoBitmap, RefusedShapesStillGiveARecord) {
    struct Case {
        int32_t kind, width, height, samples, bits;
    };
    const Case cases[] = {
        {kMonoRgb, 4, 4, 1, 8},             // RGB needs 3 samples of 8 bits
        {kMonoGreyWhiteFirst, 4, 4, 3, 8},  // grey kinds one sample
        {kMonoGreyWhiteFirst, 4, 4, 1, 9},
        {7, 4, 4, 1, 1},  // no such kind
        {kMonoGreyWhiteFirst, 0, 4, 1, 1},
        {kMonoRgb, 1 << 20, 1 << 20, 3, 8},  // far too large
    };
    for (const Case& c : cases) {
        auto b = MonoBitmapNew(c.kind, c.width, c.height, c.samples, c.bits);
        ASSERT_TRUE(b);
        EXPECT_TRUE(b->bits.empty());
        EXPECT_EQ(b->width, 0);
        MonoBitmap r;
        EXPECT_EQ(MonoBitmapCreate(r, c.kind, c.width, c.height, c.samples, c.bits), 0);
        MonoBitmapFree(b);
        EXPECT_FALSE(b);
    }
}

}  // namespace
