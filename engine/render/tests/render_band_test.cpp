/*
 * Tests the band device and RenderBand together, mostly by rendering small folios to whole pages
 * and comparing pixels with values computed in the test. Simple cases run at 72 dpi, where one
 * point is one pixel, so item coordinates can be read as pixel positions. Tests of the device
 * alone use the Band fixture; others drive BandDeviceBegin, RenderBand and BandDeviceEnd by hand
 * to watch the image cache or the rendered text marks between bands. The later tests compare pages
 * cut into bands of different heights, which must not change a single byte.
 */
#include "engine/render/folio_render.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "kavrosen/kavrosen.h"
#include "support/band_fixtures.h"

using namespace engine;

namespace {

using bandtest::Page;
using bandtest::RenderPage;
using bandtest::RenderSettings;

// Pushes the items in argument order, which is also the drawing order, so later arguments lie on
// top. Forwarding lets the items, which have a single owner, be moved into the folio.
template <class... Items>
PlyFolio Folio(Items&&... items) {
    PlyFolio f;
    (f.push_back(std::forward<Items>(items)), ...);
    return f;
}

// A band of `lines` lines from `first` of a page `width` pixels wide at 72 dpi.
struct Band {
    BandDevice dev;
    // The device draws straight into this memory, so it must keep its size and place while the
    // band is in use.
    std::vector<uint8_t> buffer;
    Band(int32_t width, int32_t first, int32_t lines, int32_t bits, int32_t resolution = 72) {
        // The filler 0x55 is neither blank nor full ink at any depth, so a test can tell that
        // BandDeviceBegin really empties the band.
        buffer.assign(static_cast<size_t>(BandRowBytes(width, bits)) * lines, 0x55);
        EXPECT_EQ(BandDeviceBegin(dev, buffer.data(), width, 1000, resolution, first, lines, bits),
                  0);
    }
    ~Band() { BandDeviceRelease(dev); }
    // Takes a line of the page, not of the band: a band that starts at 10 has its first row at y =
    // 10.
    const uint8_t* Line(int32_t y) { return dev.Line(y); }
    // The leftmost pixel is the highest bit of its byte: x = 10 is byte 1 with mask 0x20.
    bool Ink(int32_t x, int32_t y) { return Line(y)[x / 8] & (0x80 >> (x % 8)); }
};

int32_t InkInRow(const Page& p, int32_t y) {
    int32_t n = 0;
    for (int32_t x = 0; x < p.width; ++x)
        n += p.Ink(x, y);
    return n;
}

TEST(BandDevice, PageSizeAndLineBytes) {
    int32_t w = -1, h = -1;
    PointsToPixels(612, 792, 72, w, h, 1);
    EXPECT_EQ(w, 640);  // rounded up to 32
    EXPECT_EQ(h, 792);
    // 595.28 points at 2400 dpi are about 19842.7 pixels, and the next multiple of 32 is 19872.
    // The height is not rounded up that way.
    PointsToPixels(595.28f, 841.89f, 2400, w, h, 32);
    EXPECT_EQ(h, 28063);
    EXPECT_EQ(w, 19872);
    w = 7;
    PointsToPixels(100, 100, 72, w, h, 4);  // other depths leave the width
    EXPECT_EQ(w, 7);
    // A size that is not a number or too large for a pixel count comes out as 0 instead of an
    // undefined conversion.
    PointsToPixels(NAN, 1e30f, 72, w, h, 1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    // A row is sized for the width rounded up to 32 pixels: 100 becomes 128 pixels, which take 16,
    // 128, 384 or 512 bytes. An unsupported depth gives 0.
    EXPECT_EQ(BandRowBytes(100, 1), 16);
    EXPECT_EQ(BandRowBytes(100, 8), 128);
    EXPECT_EQ(BandRowBytes(100, 24), 384);
    EXPECT_EQ(BandRowBytes(100, 32), 512);
    EXPECT_EQ(BandRowBytes(100, 4), 0);

    BandDevice dev;
    uint8_t buf[64];
    // The three refusals are an unsupported depth, a null buffer and a band of no lines.
    EXPECT_EQ(BandDeviceBegin(dev, buf, 32, 10, 72, 0, 1, 4), -1);
    EXPECT_EQ(BandDeviceBegin(dev, nullptr, 32, 10, 72, 0, 1, 1), -1);
    EXPECT_EQ(BandDeviceBegin(dev, buf, 32, 10, 72, 0, 0, 1), -1);
}

TEST(BandDevice, SpansAtEveryDepth) {
    for (int32_t bits : {1, 8, 24, 32}) {
        SCOPED_TRACE(bits);
        Band b(64, 10, 4, bits);
        const int32_t bytes = bits / 8;
        const uint8_t blank = bits == 24 ? 255 : 0;  // no ink: white on an RGB band
        for (int32_t y = 10; y < 14; ++y)
            for (int32_t i = 0; i < b.dev.rowBytes; ++i)
                ASSERT_EQ(b.Line(y)[i], blank);
        BandDeviceSetColor(b.dev, 0, 200, 0, 0);
        // Level 255 makes the screen solid, so on the 1-bit band every pixel of a span is inked
        // and the same expectation holds at all depths.
        screen_pattern(b.dev.screen, 255);
        // Both ends of a span are included, so 5 to 5 paints one pixel. Ends beyond the page are
        // cut: -3 to 2 paints 0 to 2, and 60 to 99 paints 60 to 63.
        BandDeviceFillSpan(b.dev, 11, 5, 5);
        BandDeviceFillSpan(b.dev, 12, -3, 2);
        BandDeviceFillSpan(b.dev, 13, 60, 99);
        BandDeviceFillSpan(b.dev, 9, 0, 63);   // above the band
        BandDeviceFillSpan(b.dev, 14, 0, 63);  // below it
        BandDeviceFillSpan(b.dev, 10, 9, 8);   // empty
        // Tells paint from blank at any depth: a pixel counts as painted when at least one of its
        // bytes differs from the blank value.
        auto painted = [&](int32_t x, int32_t y) {
            if (bits == 1)
                return b.Ink(x, y);
            const uint8_t* p = b.Line(y) + x * bytes;
            for (int32_t k = 0; k < bytes; ++k)
                if (p[k] != blank)
                    return true;
            return false;
        };
        for (int32_t y = 10; y < 14; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                const bool want =
                    (y == 11 && x == 5) || (y == 12 && x <= 2) || (y == 13 && x >= 60);
                ASSERT_EQ(painted(x, y), want) << x << "," << y;
            }
        if (bits == 8) {
            EXPECT_EQ(b.Line(11)[5], 200);
        }
        if (bits == 32) {
            // Pixel 5 starts at byte 20 with four bytes a pixel, and 0xC8 is the 200 set for
            // magenta.
            EXPECT_EQ(std::memcmp(b.Line(11) + 20, "\x00\xC8\x00\x00", 4), 0);
        }
        if (bits == 24) {  // one grey in all three
            const uint8_t* p = b.Line(11) + 15;
            EXPECT_EQ(p[0], p[1]);
            EXPECT_EQ(p[1], p[2]);
        }
        if (bits == 1) {  // white paints clear
            // Pixel 1 of row 12 was inked by the span from -3 to 2, so finding it empty now shows
            // that the mode removed ink.
            BandDeviceSetPaintMode(b.dev, 1);
            BandDeviceFillSpan(b.dev, 12, 0, 63);
            EXPECT_FALSE(b.Ink(1, 12));
        }
    }
}

TEST(BandDevice, ColoursByDepth) {
    Band eight(32, 0, 1, 8);
    BandDeviceSetColor(eight.dev, 0, 0, 7, 9);
    EXPECT_EQ(eight.dev.color[0], 7);  // the first ink that is not 0
    BandDeviceSetColor(eight.dev, 0, 0, 0, 0);
    EXPECT_EQ(eight.dev.color[0], 0);
    Band cmyk(32, 0, 1, 32);
    BandDeviceSetColor(cmyk.dev, 1, 2, 3, 4);
    EXPECT_EQ(std::memcmp(cmyk.dev.color, "\x01\x02\x03\x04", 4), 0);
    // On an RGB band the colour library's red, green and blue, averaged.
    Band rgb(32, 0, 1, 24);
    struct Case {
        uint8_t c, m, y, k;
    };
    for (const Case& c : {Case{0, 0, 0, 0}, Case{0, 0, 0, 255}, Case{255, 0, 0, 0},
                          Case{0, 128, 0, 0}, Case{10, 200, 30, 40}}) {
        unsigned char r, g, b;
        CmykToRgb(c.c, c.m, c.y, c.k, &r, &g, &b);
        BandDeviceSetColor(rgb.dev, c.c, c.m, c.y, c.k);
        // The three channels are summed as integers before the division, so the average is rounded
        // down.
        EXPECT_EQ(rgb.dev.color[0], (r + g + b) / 3);
        EXPECT_EQ(rgb.dev.color[1], rgb.dev.color[0]);
        EXPECT_EQ(rgb.dev.color[2], rgb.dev.color[0]);
    }
    BandDeviceSetColor(rgb.dev, 0, 0, 0, 0);
    EXPECT_EQ(rgb.dev.color[0], 255);  // no ink is white
    BandDeviceSetColor(rgb.dev, 0, 0, 0, 255);
    EXPECT_EQ(rgb.dev.color[0], 0);
}

// A line thinner than one pixel is drawn one pixel (72 / resolution points) wide.
TEST(BandDevice, ThinLineIsOnePixelWide) {
    auto dev = bandtest::NewDevice();
    RenderSettings s;
    s.resolution = 2400;
    // Draws an upright and a level line of the same width. At 2400 dpi a point is 33.3 pixels: the
    // upright one runs from row 10 to 90 near column 16.7, the level one from column 30 to 90 at
    // row 50.
    auto lines = [&](double width) {
        PlyFolio folio = Folio(bandtest::Line(0.5, 0.3, 0.5, 2.7, width, 1.0),
                               bandtest::Line(0.9, 1.5, 2.7, 1.5, width, 1.0));
        return RenderPage(*dev, folio, 96, 96, s);
    };
    // One pixel is 0.03 points here, so the widths 0.01 and 0 must both give exactly the page of
    // 0.03.
    const Page thin = lines(0.01), pixel = lines(72.0 / 2400), zero = lines(0), wide = lines(0.1);
    EXPECT_EQ(thin.bytes, pixel.bytes);
    EXPECT_EQ(zero.bytes, pixel.bytes);
    EXPECT_NE(wide.bytes, pixel.bytes);  // 3.3 pixels
    int32_t rowsOfHorizontal = 0;
    // Each row from 10 to 89 crosses the upright line, which may touch two columns because it does
    // not lie on the pixel grid. A row with more than 10 inked pixels belongs to the level line,
    // and there must be just one.
    for (int32_t y = 10; y < 90; ++y) {
        const int32_t n = InkInRow(thin, y);
        rowsOfHorizontal += n > 10;
        if (n <= 10) {
            EXPECT_GE(n, 1) << y;
            EXPECT_LE(n, 2) << y;
        }
    }
    EXPECT_EQ(rowsOfHorizontal, 1);
}

TEST(BandDevice, WhiteCircleClearsInEveryColorantPass) {
    for (int32_t colorant = 1; colorant <= 4; ++colorant) {
        SCOPED_TRACE(colorant);
        auto dev = bandtest::NewDevice();
        // The disc fills the square from 16 to 48, so (32, 32) and (20, 32) lie inside it and (60,
        // 32) beside it. Its colour number is 0, which no colorant pass would let through without
        // the exception for white circles.
        PlyFolio folio = Folio(bandtest::Rect(0, 0, 64, 64, 1.0, colorant),
                               bandtest::Circle(16, 16, 32, 0, 0, PLY_WHITE_CIRCLE));
        RenderSettings s;
        s.colorant = colorant;
        const Page p = RenderPage(*dev, folio, 64, 64, s);
        EXPECT_FALSE(p.Ink(32, 32));
        EXPECT_FALSE(p.Ink(20, 32));
        EXPECT_TRUE(p.Ink(2, 2));
        EXPECT_TRUE(p.Ink(60, 32));
        // At 32 bits the disc is no ink, the rest the colorant's full ink.
        s.bits = 32;
        // With colorant 0 both items are drawn in one pass, and each ink has its own byte in the
        // pixel, at colorant - 1.
        s.colorant = 0;
        const Page q = RenderPage(*dev, folio, 64, 64, s);
        EXPECT_EQ(q.Pixel(32, 32)[colorant - 1], 0);
        EXPECT_EQ(q.Pixel(2, 2)[colorant - 1], 255);
        // At 24 bits it is white, the rest grey.
        s.bits = 24;
        const Page r = RenderPage(*dev, folio, 64, 64, s);
        EXPECT_EQ(std::memcmp(r.Pixel(32, 32), "\xFF\xFF\xFF", 3), 0);
        EXPECT_LT(r.Pixel(2, 2)[0], 255);
    }
}

TEST(BandDevice, ColorantPassDrawsOnlyItsItems) {
    auto dev = bandtest::NewDevice();
    // The third line has colour number 0. Each line is 2 points wide around its y, so the row
    // sampled at that y is covered by it.
    PlyFolio folio =
        Folio(bandtest::Line(0, 10, 64, 10, 2, 0.5, 1), bandtest::Line(0, 20, 64, 20, 2, 0.5, 2),
              bandtest::Line(0, 30, 64, 30, 2, 1.0, 0));
    RenderSettings s;
    s.bits = 32;
    s.colorant = 2;
    const Page p = RenderPage(*dev, folio, 64, 40, s);
    EXPECT_EQ(std::memcmp(p.Pixel(30, 10), "\0\0\0\0", 4), 0);  // colour 1: not drawn
    EXPECT_EQ(std::memcmp(p.Pixel(30, 30), "\0\0\0\0", 4), 0);  // no colour: not drawn
    EXPECT_EQ(p.Pixel(30, 20)[0], 0);
    // 255 x 0.5 is 127.5, cut down to 127.
    EXPECT_EQ(p.Pixel(30, 20)[1], 127);  // magenta 255 x tint
    // A composite pass draws them all; on an 8-bit band each in its own ink value.
    s.colorant = 0;
    s.bits = 8;
    const Page all = RenderPage(*dev, folio, 64, 40, s);
    EXPECT_EQ(all.Pixel(30, 10)[0], 127);
    EXPECT_EQ(all.Pixel(30, 20)[0], 127);
    EXPECT_EQ(all.Pixel(30, 30)[0], 0);  // no colour number: no ink at all

    // Paths and texts are drawn in full ink whatever their tint.
    PlyFolio path = Folio(bandtest::Path({0, 0, 64, 0, 64, 8, 0, 8}, 0, 0.5, 0, 2));
    s.bits = 32;
    EXPECT_EQ(RenderPage(*dev, path, 64, 10, s).Pixel(30, 4)[1], 255);
}

// --- Images ------------------------------------------------------------------------------

std::string ImagePath(const std::string& name) {
    return bandtest::WorkDir() + "/" + name;
}

// Mixes x and y so that neighbouring pixels differ and a shifted, mirrored or swapped copy shows
// up. A 1-bit image uses the lowest bit; deeper ones take one byte per sample, the lowest byte
// first.
uint32_t Hash(int32_t x, int32_t y) {
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

TEST(BandDevice, ImagePositionWithAndWithoutPrecisePlacement) {
    const std::string path = ImagePath("solid16x4.tif");
    ASSERT_TRUE(bandtest::WriteImage(path, 16, 4, 1, 1, [](int32_t, int32_t) { return 1u; }));
    auto dev = bandtest::NewDevice();
    PlyFolio folio = Folio(bandtest::Image(path, 13, 2, 29, 6));
    for (bool precise : {true, false}) {
        RenderSettings s;
        s.precise = precise;
        const Page p = RenderPage(*dev, folio, 64, 8, s);
        // The item starts at 13. Precise placement inks 13 to 28; rounding down to a whole byte
        // moves the 16 pixels to 8 to 23.
        const int32_t from = precise ? 13 : 8;
        for (int32_t x = 0; x < 64; ++x)
            ASSERT_EQ(p.Ink(x, 3), x >= from && x < from + 16) << precise << " " << x;
        // The image covers rows 2 to 5, so the rows just above and below it must be empty.
        EXPECT_EQ(InkInRow(p, 1), 0);
        EXPECT_EQ(InkInRow(p, 6), 0);
    }
}

// Without overprint an image knocks out what lies under it, its first byte included; with
// overprint its ink is added.
TEST(BandDevice, ImageKnockoutAndOverprint) {
    const std::string path = ImagePath("stripes.tif");
    // The columns go in pairs, two clear and then two inked, so a shift by one or two pixels
    // changes the result.
    ASSERT_TRUE(bandtest::WriteImage(path, 24, 2, 1, 1,
                                     [](int32_t x, int32_t) { return (x / 2) % 2 ? 1u : 0u; }));
    auto dev = bandtest::NewDevice();
    for (bool precise : {true, false})
        for (bool overprint : {false, true}) {
            SCOPED_TRACE(std::to_string(precise) + " " + std::to_string(overprint));
            PlyFolio folio =
                Folio(bandtest::Rect(0, 0, 64, 4, 1.0), bandtest::Image(path, 13, 1, 37, 3));
            RenderSettings s;
            s.precise = precise;
            s.overprintAll = overprint;
            const Page p = RenderPage(*dev, folio, 64, 4, s);
            const int32_t from = precise ? 13 : 8;
            for (int32_t x = 0; x < 64; ++x) {
                // Placed precisely, columns 13 and 14 are clear and 15 and 16 inked. The 24 pixels
                // make three whole bytes, so there are no padding bits to allow for in either
                // mode.
                const bool inImage = x >= from && x < from + 24;
                const bool imageInk = inImage && ((x - from) / 2) % 2;
                // Byte-rounded placement replaces whole bytes: 8 .. 31 here.
                const bool want = overprint || !inImage ? true : imageInk;
                ASSERT_EQ(p.Ink(x, 2), want) << x;
            }
        }
    // The item's placement flags 1 ask for overprint too.
    PlyFolio folio = Folio(bandtest::Rect(0, 0, 64, 4, 1.0), bandtest::Image(path, 13, 1, 37, 3));
    // The layout-wide setting is left alone here, so the ink kept under the image's clear stripes
    // can only come from the item itself. All 64 pixels of the row stay inked.
    static_cast<PlyImageItem*>(folio[1].get())->placementFlags = 1;
    RenderSettings s;
    s.precise = true;
    EXPECT_EQ(InkInRow(RenderPage(*dev, folio, 64, 4, s), 2), 64);
}

// Every rotation at every depth, at an odd position, partly clipped: each band pixel is the
// image pixel the turn puts there.
TEST(BandDevice, RotatedImagesAtEveryDepth) {
    const int32_t W = 21, H = 13;  // neither a multiple of 8
    for (int32_t bits : {1, 8, 24, 32}) {
        const int32_t samples = bits == 1 ? 1 : bits / 8, bps = bits == 1 ? 1 : 8;
        const std::string path = ImagePath("hash" + std::to_string(bits) + ".tif");
        ASSERT_TRUE(bandtest::WriteImage(
            path, W, H, samples, bps, [](int32_t x, int32_t y) { return Hash(x, y); }, 5));
        for (int32_t rotation : {0, 90, 180, 270}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, rotation " + std::to_string(rotation));
            const bool turned = rotation == 90 || rotation == 270;
            const int32_t tw = turned ? H : W, th = turned ? W : H;
            auto dev = bandtest::NewDevice();
            PlyFolio folio = Folio(bandtest::Image(path, 7, 3, 7 + tw, 3 + th, rotation));
            auto* item = static_cast<PlyImageItem*>(folio[0].get());
            item->rect2[0] = 9;  // the clip: two columns and one row cut at the top left
            item->rect2[1] = 4;
            RenderSettings s;
            s.bits = bits;
            s.precise = true;
            // Bands of four lines cut the image at rows 4, 8, 12 and so on, so each turn has to
            // find its source pixels again in the middle of the image.
            s.bandLines = 4;
            const Page p = RenderPage(*dev, folio, 64, 40, s);
            for (int32_t Y = 0; Y < 40; ++Y)
                for (int32_t X = 0; X < 64; ++X) {
                    const bool visible = X >= 9 && X < 7 + tw && Y >= 4 && Y < 3 + th;
                    uint32_t want = bits == 24 ? 0xFFFFFFFFu : 0;  // what a new band holds
                    if (visible) {
                        int32_t x, y;
                        // The source is counted from the placement's corner (7, 3), not from the
                        // clip's (9, 4): clipping hides pixels but does not move the image.
                        bandtest::TurnedSource(rotation, X - 7, Y - 3, W, H, x, y);
                        want = Hash(x, y);
                    }
                    if (bits == 1) {
                        ASSERT_EQ(p.Ink(X, Y), visible && (want & 1)) << X << "," << Y;
                    } else {
                        // Byte k of the pixel is bits 8k to 8k + 7 of the hash, the order in which
                        // the samples were written.
                        for (int32_t k = 0; k < bits / 8; ++k)
                            ASSERT_EQ(p.Pixel(X, Y)[k], static_cast<uint8_t>(want >> (8 * k)))
                                << X << "," << Y << " byte " << k;
                    }
                }
        }
    }
}

TEST(BandDevice, OtherAnglesArePlacedUnturned) {
    const std::string path = ImagePath("wide.tif");
    ASSERT_TRUE(bandtest::WriteImage(path, 40, 6, 1, 1, [](int32_t, int32_t) { return 1u; }));
    auto dev = bandtest::NewDevice();
    // An angle of 45 is no quarter turn. The image keeps its rows 2 to 7 at the full width of 40,
    // while a real turn would have spread it over about 32 rows.
    PlyFolio folio = Folio(bandtest::Image(path, 8, 2, 48, 8, 45));
    const Page p = RenderPage(*dev, folio, 64, 64, RenderSettings{});
    EXPECT_EQ(InkInRow(p, 4), 40);
    EXPECT_EQ(InkInRow(p, 20), 0);
}

// A 1-bit band takes no image of more bits; at 8 bits and more every copy stays inside both
// the band line and the image row.
TEST(BandDevice, ImageDepthsAndCutRows) {
    const std::string grey = ImagePath("grey.tif");
    ASSERT_TRUE(bandtest::WriteImage(
        grey, 100, 4, 1, 8, [](int32_t x, int32_t) { return static_cast<uint32_t>(x + 1); }));
    auto dev = bandtest::NewDevice();
    // The image hangs 30 pixels off the left edge, so page column 0 shows image column 30, whose
    // value is 31. On the right it runs past the page too, which tests the cut at both ends.
    PlyFolio folio = Folio(bandtest::Image(grey, -30, 0, 70, 4));
    EXPECT_EQ(InkInRow(RenderPage(*dev, folio, 64, 4, RenderSettings{}), 1), 0);

    // Wider than the page on both sides.
    RenderSettings s;
    s.bits = 8;
    const Page p = RenderPage(*dev, folio, 32, 4, s);
    for (int32_t x = 0; x < 32; ++x)
        ASSERT_EQ(p.Pixel(x, 1)[0], x + 31);
    // A 1-bit image on an 8-bit band: its row holds 2 bytes; nothing beyond them is read.
    const std::string mono = ImagePath("mono12.tif");
    // Twelve inked pixels pack into the bytes 0xFF and 0xF0. The row is copied by the byte, so
    // those two land on pixels 4 and 5, and pixel 6 keeps the blank value.
    ASSERT_TRUE(bandtest::WriteImage(mono, 12, 2, 1, 1, [](int32_t, int32_t) { return 1u; }));
    PlyFolio monoFolio = Folio(bandtest::Image(mono, 4, 0, 16, 2));
    const Page q = RenderPage(*dev, monoFolio, 32, 2, s);
    EXPECT_EQ(q.Pixel(4, 0)[0], 0xFF);
    EXPECT_EQ(q.Pixel(5, 0)[0], 0xF0);
    EXPECT_EQ(q.Pixel(6, 0)[0], 0);
}

TEST(BandDevice, SecondRectangleNarrowsThePlacement) {
    const std::string path = ImagePath("solid32.tif");
    ASSERT_TRUE(bandtest::WriteImage(path, 32, 32, 1, 1, [](int32_t, int32_t) { return 1u; }));
    auto dev = bandtest::NewDevice();
    RenderSettings s;
    s.precise = true;
    struct Case {
        double rect2[4];
        int32_t ink;  // pixels of the page
    };
    // The placement runs from 8 to 40 both ways, 32 x 32 pixels. The reversed corners (16, 40, 8,
    // 8) span x from 8 to 16 and y from 8 to 40, the same 8 x 32 pixels as the case in normal
    // order.
    const Case cases[] = {
        {{0, 0, 0, 0}, 32 * 32},            // no second rectangle: all of it
        {{8, 8, 16, 40}, 8 * 32},           // inside the placement only
        {{-100, -100, 100, 100}, 32 * 32},  // larger: held to the placement
        {{16, 40, 8, 8}, 8 * 32},           // corners in any order
        {{50, 50, 60, 60}, 0},              // outside the placement
    };
    for (const Case& c : cases) {
        PlyFolio folio = Folio(bandtest::Image(path, 8, 8, 40, 40));
        // Replaces the second rectangle that the item was built with; the placement itself stays
        // the same in all cases.
        std::copy(c.rect2, c.rect2 + 4, static_cast<PlyImageItem*>(folio[0].get())->rect2);
        const Page p = RenderPage(*dev, folio, 64, 64, s);
        int32_t ink = 0;
        for (int32_t y = 0; y < 64; ++y)
            ink += InkInRow(p, y);
        EXPECT_EQ(ink, c.ink) << c.rect2[0];
    }
}

// Two paths alike in their first 300 characters are two images.
TEST(BandDevice, ImageCacheKnowsWholePaths) {
    std::string folder = bandtest::WorkDir();
    // The length comes from three nested folders because file systems commonly limit a single name
    // to 255 characters. The result of mkdir is not looked at: the folder may be there from an
    // earlier run, and a real failure shows when the images are written.
    for (int k = 0; k < 3; ++k) {
        folder += "/" + std::string(100, static_cast<char>('a' + k));
        ::mkdir(folder.c_str(), 0755);
    }
    const std::string one = folder + "/image-one.tif", two = folder + "/image-two.tif";
    ASSERT_GT(one.size(), 300u);
    ASSERT_TRUE(bandtest::WriteImage(one, 8, 2, 1, 1, [](int32_t, int32_t) { return 1u; }));
    ASSERT_TRUE(bandtest::WriteImage(two, 8, 2, 1, 1, [](int32_t, int32_t) { return 0u; }));
    auto dev = bandtest::NewDevice();
    BandDevice& d = *dev;
    std::vector<uint8_t> buf(static_cast<size_t>(BandRowBytes(32, 1)) * 4);
    ASSERT_EQ(BandDeviceBegin(d, buf.data(), 32, 4, 72, 0, 4, 1), 0);
    // The two images lie in different bytes of the row, a in byte 0 and b in byte 2. If the cache
    // took the second path for the first, byte 2 would be 0xFF as well.
    const double a[4] = {0, 0, 8, 2}, b[4] = {16, 0, 24, 2};
    EXPECT_EQ(PlaceImage(d, one, a, a, 0, false, true), 1);
    EXPECT_EQ(PlaceImage(d, two, b, b, 0, false, true), 1);
    EXPECT_EQ(d.Line(0)[0], 0xFF);
    EXPECT_EQ(d.Line(0)[2], 0x00);
    EXPECT_EQ(d.tiffs.entries.size(), 2u);
    EXPECT_NE(TiffCacheFind(d.tiffs, one), TiffCacheFind(d.tiffs, two));
    // A path cut to its first 271 characters must match nothing, so a lookup by prefix would fail
    // here.
    EXPECT_EQ(TiffCacheFind(d.tiffs, one.substr(0, 271)), nullptr);
    BandDeviceEnd(d);
    TiffCacheClear(d);
    EXPECT_TRUE(d.tiffs.entries.empty());
}

// An image is opened only when it meets a band; a missing one is reported once and left out.
TEST(BandDevice, ImagesOpenWhenTheyMeetABand) {
    const std::string path = ImagePath("low.tif");
    ASSERT_TRUE(bandtest::WriteImage(path, 8, 8, 1, 1, [](int32_t, int32_t) { return 1u; }));
    auto dev = bandtest::NewDevice();
    PlyFolio folio = Folio(bandtest::Image(path, 0, 40, 8, 48),
                           bandtest::Image(ImagePath("missing.tif"), 0, 50, 8, 58));
    std::vector<uint8_t> buf(static_cast<size_t>(BandRowBytes(32, 1)) * 16);
    // The bands cover rows 0 to 31 and the images start at 40 and 50, so neither file may be
    // opened and the cache stays empty.
    for (int32_t first : {0, 16}) {
        ASSERT_EQ(BandDeviceBegin(*dev, buf.data(), 32, 64, 72, first, 16, 1), 0);
        RenderBand(*dev, folio, 0, false, false);
        BandDeviceEnd(*dev);
    }
    EXPECT_TRUE(dev->tiffs.entries.empty());
    // Rows 32 to 47 meet the first image and 48 to 63 the missing one. The last band is repeated
    // to show that a second failure adds no further entry, so the count stays at two.
    for (int32_t first : {32, 48, 48}) {
        ASSERT_EQ(BandDeviceBegin(*dev, buf.data(), 32, 64, 72, first, 16, 1), 0);
        RenderBand(*dev, folio, 0, false, false);
        BandDeviceEnd(*dev);
    }
    ASSERT_EQ(dev->tiffs.entries.size(), 2u);
    EXPECT_TRUE(dev->tiffs.entries[0]->file);
    EXPECT_FALSE(dev->tiffs.entries[1]->file);  // remembered as missing
}

TEST(BandDevice, DamagedImageIsCutShort) {
    const std::string path = ImagePath("damaged.tif");
    ASSERT_TRUE(bandtest::WriteImage(
        path, 64, 64, 1, 1, [](int32_t, int32_t) { return 1u; }, 8));
    // Cutting the file in half leaves a header that promises more rows than there is data for.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    auto dev = bandtest::NewDevice();
    // No pixels are compared: the point is that each turn gets through all bands of the damaged
    // file and still delivers a page of full height.
    for (int32_t rotation : {0, 90, 180, 270}) {
        PlyFolio folio = Folio(bandtest::Image(path, 0, 0, 64, 64, rotation));
        RenderSettings s;
        s.bandLines = 16;
        const Page p = RenderPage(*dev, folio, 64, 64, s);
        EXPECT_EQ(p.height, 64);
    }
}

// --- Text marks on bands -----------------------------------------------------------------

int64_t PageInk(const Page& p) {
    int64_t n = 0;
    for (int32_t y = 0; y < p.height; ++y)
        n += InkInRow(p, y);
    return n;
}

TEST(BandDevice, TextOnOneBitBandsLiesOnWholeBytes) {
    auto dev = bandtest::NewDevice();
    // On a 1-bit band the text's x is rounded down to a multiple of 8, so 13 becomes 8 and both
    // folios must give the same bytes.
    PlyFolio at13 = Folio(bandtest::ShortText("Hi", 20, 13, 5, 4));
    PlyFolio at8 = Folio(bandtest::ShortText("Hi", 20, 8, 5, 4));
    const Page a = RenderPage(*dev, at13, 96, 40, RenderSettings{});
    const Page b = RenderPage(*dev, at8, 96, 40, RenderSettings{});
    EXPECT_GT(PageInk(a), 20);
    EXPECT_EQ(a.bytes, b.bytes);
    // At 32 bits the text lies at its pixel: 5 pixels to the right of the one at 8.
    RenderSettings s;
    s.bits = 32;
    const Page c = RenderPage(*dev, at13, 96, 40, s);
    const Page d = RenderPage(*dev, at8, 96, 40, s);
    // Byte 3 is black, the ink of colour number 4. Without rounding, the text at 13 is the one at
    // 8 moved by five pixels.
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x + 5 < 96; ++x)
            ASSERT_EQ(c.Pixel(x + 5, y)[3], d.Pixel(x, y)[3]) << x << "," << y;
    int32_t inked = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 96; ++x)
            inked += c.Pixel(x, y)[3] == 255;
    // Both depths draw the same letters, so the fully inked pixels at 32 bits are as many as the
    // 1-bit page has.
    EXPECT_EQ(inked, PageInk(a));

    // A text partly left of the page: the bytes before the page are skipped.
    PlyFolio left = Folio(bandtest::ShortText("Hi", 20, -11, 5));
    PlyFolio right = Folio(bandtest::ShortText("Hi", 20, 5, 5));  // 16 pixels further
    const Page l = RenderPage(*dev, left, 96, 40, RenderSettings{});
    const Page r = RenderPage(*dev, right, 96, 40, RenderSettings{});
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x + 16 < 96; ++x)
            ASSERT_EQ(l.Ink(x, y), r.Ink(x + 16, y)) << x << "," << y;
}

TEST(BandDevice, TextAddsInkAndBoxesClearLettersOnOneBit) {
    auto dev = bandtest::NewDevice();
    // Over a black rectangle a 1-bit text adds only ink: the rectangle stays black.
    PlyFolio over = Folio(bandtest::Rect(0, 0, 96, 40, 1.0), bandtest::Text("Ho", 20, 8, 5));
    EXPECT_EQ(PageInk(RenderPage(*dev, over, 96, 40, RenderSettings{})), 96 * 40);

    // A boxed text is an inked box with the letters clear.
    const double box[4] = {8, 4, 60, 30};
    PlyFolio boxed = Folio(bandtest::Text("Ho", 20, 8, 5, 0, box));
    PlyFolio plain = Folio(bandtest::Text("Ho", 20, 8, 5));
    const Page b = RenderPage(*dev, boxed, 96, 40, RenderSettings{});
    const Page t = RenderPage(*dev, plain, 96, 40, RenderSettings{});
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 96; ++x) {
            // Inside the box the ink is the opposite of the plain text at the same position;
            // outside there is none. The right and lower edges are not included, so the box covers
            // columns 8 to 59 and rows 4 to 29.
            const bool inBox = x >= 8 && x < 60 && y >= 4 && y < 30;
            ASSERT_EQ(b.Ink(x, y), inBox && !t.Ink(x, y)) << x << "," << y;
        }
}

// On an RGB band a text mark brings its white background: letters black, the rest of its
// cell white, over what was there.
TEST(BandDevice, TextOnRgbBandsBringsItsBackground) {
    auto dev = bandtest::NewDevice();
    PlyFolio over = Folio(bandtest::Rect(0, 0, 96, 40, 1.0, 4), bandtest::Text("Ho", 20, 9, 5));
    PlyFolio plain = Folio(bandtest::Text("Ho", 20, 9, 5));
    RenderSettings s;
    s.bits = 24;
    const Page p = RenderPage(*dev, over, 96, 40, s);
    const Page t = RenderPage(*dev, plain, 96, 40, RenderSettings{});  // 1 bit: the letters
    // Renders the same text directly at 20 pixels, the size it has at 72 dpi. The bitmap gives
    // both the extent of the cell and the letter pixels that the page must show.
    TextBitmap probe;
    FontEngine fonts(bandtest::TestFontConfig());
    TextStyle style;
    TextStyleInit(style, "Test Sans", kTextStyleKind);
    const float m[6] = {20, 0, 0, 20, 0, 0};
    TextStyleSetMatrix(style, m);
    ASSERT_EQ(RenderTextBitmap(fonts, style, "Ho", probe), 1);
    int32_t letters = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 96; ++x) {
            const uint8_t* px = p.Pixel(x, y);
            const bool cell = x >= 9 && x < 9 + probe.width && y >= 5 && y < 5 + probe.height;
            if (!cell) {
                ASSERT_EQ(px[0], 0) << x << "," << y;  // the black rectangle
                continue;
            }
            // The bit is counted from the cell's left edge at 9: an RGB band puts the text at its
            // exact pixel, not at a multiple of 8.
            const bool ink = probe.Row(y - 5)[(x - 9) / 8] & (0x80 >> ((x - 9) % 8));
            ASSERT_EQ(px[0], ink ? 0 : 255) << x << "," << y;
            ASSERT_EQ(px[1], px[0]);
            ASSERT_EQ(px[2], px[0]);
            letters += ink;
        }
    EXPECT_GT(letters, 20);
    EXPECT_GT(PageInk(t), 20);
}

TEST(BandDevice, TextAcrossBandsEqualsTextInOneBand) {
    auto dev = bandtest::NewDevice();
    PlyFolio folio =
        Folio(bandtest::ShortText("Wg", 30, 8, 16), bandtest::Text("Up", 24, 70, 60, 90));
    const Page whole = RenderPage(*dev, folio, 128, 64, RenderSettings{});
    RenderSettings s;
    s.bandLines = 20;  // the first text crosses lines 20 and 40
    EXPECT_EQ(RenderPage(*dev, folio, 128, 64, s).bytes, whole.bytes);
    // Its glyph rows that start on a band's first line are drawn there.
    RenderSettings at;
    at.bandLines = 16;  // bands start at 16, where the text's cell starts
    EXPECT_EQ(RenderPage(*dev, folio, 128, 64, at).bytes, whole.bytes);
    EXPECT_GT(PageInk(whole), 100);
}

// A mark is rendered when the job first meets it; later bands paste the rows they hold.
TEST(BandDevice, TextIsRenderedOncePerJob) {
    auto dev = bandtest::NewDevice();
    PlyFolio folio = Folio(bandtest::ShortText("Mark", 30, 4, 4));
    const Page want = RenderPage(*dev, folio, 96, 48, RenderSettings{});
    // Empties the rendered marks along with the images, so the loop below starts with nothing left
    // over from the page just drawn.
    TiffCacheClear(*dev);
    EXPECT_TRUE(dev->marks.empty());

    std::vector<uint8_t> buf(static_cast<size_t>(BandRowBytes(96, 1)) * 16);
    // Copies the wanted page only for its size. Three bands of 16 rows overwrite all 48 of them,
    // so the comparison at the end does not see the copied bytes.
    Page got = want;
    for (int32_t first = 0; first < 48; first += 16) {
        ASSERT_EQ(BandDeviceBegin(*dev, buf.data(), 96, 48, 72, first, 16, 1), 0);
        RenderBand(*dev, folio, 0, false, false);
        BandDeviceEnd(*dev);
        std::memcpy(got.bytes.data() + static_cast<size_t>(first) * got.rowBytes, buf.data(),
                    buf.size());
        // From now on the device has no fonts at all.
        dev->fonts = std::make_unique<FontEngine>(bandtest::WorkDir() + "/no-fonts.conf");
    }
    EXPECT_EQ(got.bytes, want.bytes);
    EXPECT_EQ(dev->marks.size(), 1u);
}

// --- Banding invariance ------------------------------------------------------------------

// One layout with every kind of item, rendered in bands of 1, 7 and 64 lines and as one band,
// gives the same page at every depth, with and without precise placement.
TEST(BandDevice, BandHeightsGiveIdenticalPages) {
    // Neither side is a multiple of 8, so the rows end inside a byte in the upright and the turned
    // placements alike.
    const int32_t W = 23, H = 17;
    std::string images[4];
    const int32_t depths[4] = {1, 8, 24, 32};
    for (int k = 0; k < 4; ++k) {
        const int32_t bits = depths[k];
        images[k] = ImagePath("inv" + std::to_string(bits) + ".tif");
        ASSERT_TRUE(bandtest::WriteImage(
            images[k], W, H, bits == 1 ? 1 : bits / 8, bits == 1 ? 1 : 8,
            [](int32_t x, int32_t y) { return Hash(x, y); }, 3));
    }
    const double box[4] = {150, 100, 215, 122};
    for (int k = 0; k < 4; ++k) {
        const int32_t bits = depths[k];
        PlyFolio folio =
            Folio(bandtest::Rect(2, 2, 90, 60, 0.35, 1), bandtest::Rect(40, 30, 140, 90, 1.0, 4),
                  bandtest::Image(images[k], 13, 7, 13 + W, 7 + H, 0),
                  bandtest::Image(images[k], 51, 9, 51 + H, 9 + W, 90),
                  bandtest::Image(images[k], 77, 41, 77 + W, 41 + H, 180, 2),
                  bandtest::Image(images[k], 105, 47, 105 + H, 47 + W, 270));
        // The only image that overprints; the four before it knock out, so both ways of combining
        // ink are cut by band edges.
        auto over = bandtest::Image(images[k], 119, 21, 119 + W, 21 + H, 0, 3);
        over->placementFlags = 1;
        folio.push_back(std::move(over));
        folio.push_back(bandtest::Line(5, 100, 140, 130, 3.5, 1.0, 4));
        folio.push_back(bandtest::Line(10, 133, 200, 133, 0.2, 0.6, 2));
        folio.push_back(bandtest::Circle(150, 10, 40, 0.7, 3));
        folio.push_back(bandtest::CircleOutline(160, 55, 38, 1.0, 4, 4));
        folio.push_back(bandtest::Path({20, 70, 60, 95, 30, 120, 5, 90}, 2, 0.8, 3, 1));
        folio.push_back(bandtest::Path({100, 95, 130, 120, 90, 125}, 1, 1.0, 2, 4));
        folio.push_back(bandtest::Circle(60, 20, 30, 0, 0, PLY_WHITE_CIRCLE));
        folio.push_back(bandtest::ShortText("Band 1&2", 13, 7, 62, 4));
        folio.push_back(bandtest::Text("Job A", 11, 150, 104, 0, box, 4));
        folio.push_back(bandtest::Text("Up", 12, 222, 60, 90, nullptr, 1));
        folio.push_back(bandtest::Text("Down", 12, 240, 130, 180, nullptr, 2));
        folio.push_back(bandtest::Text("Left", 12, 185, 70, 270, nullptr, 3));
        folio.push_back(bandtest::Text("\xC9tat", 10, 90, 136, 0, nullptr, 4));
        for (bool precise : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, precise " + std::to_string(precise));
            auto dev = bandtest::NewDevice();
            RenderSettings s;
            s.bits = bits;
            s.precise = precise;
            const Page whole = RenderPage(*dev, folio, 256, 150, s);
            ASSERT_EQ(whole.height, 150);
            // One line per band makes each row stand alone. Heights 7 and 64 do not divide 150, so
            // the last bands hold 3 and 22 lines.
            for (int32_t lines : {1, 7, 64}) {
                s.bandLines = lines;
                // A new device has no images or text marks kept from the whole page, so the banded
                // run has to load and render them itself.
                auto fresh = bandtest::NewDevice();
                const Page banded = RenderPage(*fresh, folio, 256, 150, s);
                ASSERT_EQ(banded.bytes.size(), whole.bytes.size());
                for (int32_t y = 0; y < 150; ++y)
                    ASSERT_EQ(std::memcmp(banded.Line(y), whole.Line(y),
                                          static_cast<size_t>(whole.rowBytes)),
                              0)
                        << "band height " << lines << ", line " << y;
            }
            // Something of everything is there.
            int64_t inked = 0;
            // Two blank pages would also be equal, so at least an eighth of the bytes must differ
            // from the blank value, which is 255 at 24 bits and 0 otherwise.
            for (uint8_t v : whole.bytes)
                inked += v != (bits == 24 ? 255 : 0);
            EXPECT_GT(inked, static_cast<int64_t>(whole.bytes.size() / 8));
        }
    }
}

// A stroke as wide as a plate around a circle ends promptly and covers the page.
TEST(BandDevice, HugeStrokeWidthIsHeldToThePage) {
    auto dev = bandtest::NewDevice();
    PlyFolio folio = Folio(bandtest::CircleOutline(30, 30, 4, 1.0, 1e12));
    RenderSettings s;
    // The circle itself lies within rows 30 to 34, yet the bands that start at 0 and 48 must be
    // inked as well. They are reached only because the row test is widened by the stroke's reach.
    s.bandLines = 16;
    const Page p = RenderPage(*dev, folio, 64, 64, s);
    EXPECT_EQ(PageInk(p), 64 * 64);
}

}  // namespace
