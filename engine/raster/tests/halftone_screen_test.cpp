/*
 * Tests halftone screens from their geometry down to painted spans. The geometry tests compare
 * cell sizes and angles with worked numbers, and the tile tests check that thresholds cover the
 * tile and that patterns grow steadily with the level. Further tests cover the fallback tile,
 * rebuilding on changed settings and cells too large to sample fully. The last one compares span
 * painting with a pixel-by-pixel reference on random data. Most tests build a screen, choose a
 * level with screen_pattern and then count or compare bits.
 */
#include "engine/raster/halftone_screen.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

using namespace engine;

namespace {

// The leftmost pixel is the highest bit of its byte. Column 10 is in byte 1 under the mask 0x80 >>
// 2 = 0x20.
bool PatternBit(const HalftoneScreen& s, int32_t col, int32_t row) {
    return s.pattern[static_cast<size_t>(row * s.patternRowBytes + col / 8)] & (0x80 >> (col % 8));
}

int CountPattern(const HalftoneScreen& s) {
    int n = 0;
    for (int32_t r = 0; r < s.tileHeight; ++r)
        for (int32_t c = 0; c < s.tileWidth; ++c)
            n += PatternBit(s, c, r);
    return n;
}

TEST(ScreenGeometry, TheWorkedNumbers) {
    // 2400 dpi, 100 lines per inch, 45 degrees.
    int32_t n45;
    double f45;
    screen_cell_45(2400, 100, n45, f45);
    EXPECT_EQ(n45, 34);  // trunc(33.94) = 33, made even
    EXPECT_NEAR(f45, 99.83, 0.005);
    ScreenGeometry g = screen_geometry(2400, 100, 45);
    EXPECT_EQ(g.numerator, 1);
    EXPECT_EQ(g.denominator, 1);
    EXPECT_EQ(g.cellSize, 34);
    EXPECT_NEAR(g.usedFrequency, 99.83, 0.005);
    EXPECT_NEAR(g.usedAngle, 45, 1e-9);
    EXPECT_NEAR(2400 / g.usedFrequency, 24.04, 0.005);  // the cell edge in pixels

    HalftoneScreen s;
    ScreenBuildInfo info;
    ASSERT_EQ(screen_build(s, 2400, 100, 45, kDefaultSpotTable, &info), 0);
    // A row of 34 pixels does not fill whole bytes. Four repeats are the fewest that do: 4 * 34 =
    // 136 pixels, or 17 bytes.
    EXPECT_EQ(s.tileWidth, 136);  // widened four times
    EXPECT_EQ(s.tileHeight, 34);
    EXPECT_EQ(s.patternRowBytes, 17);
    EXPECT_EQ(info.repeats, 4);
    EXPECT_EQ(info.cells, 4);  // i = -1, 0 and j = 0, 1
    EXPECT_NEAR(s.usedFrequency, 99.83, 0.005);
    // A built tile paints level 0 (clear) until a pattern is chosen.
    uint8_t line[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // The line starts all ones, so this also proves that a span writes the pattern's clear bits
    // and does not merely add set ones.
    screen_fill_span(s, line, 0, 0, 31);
    EXPECT_EQ(line[0] | line[1] | line[2] | line[3], 0);
    // The four repeats carry the same thresholds.
    for (int32_t r = 0; r < 34; ++r)
        for (int32_t c = 0; c < 34; ++c)
            for (int rep = 1; rep < 4; ++rep)
                ASSERT_EQ(s.thresholds[static_cast<size_t>(r * 136 + c)],
                          s.thresholds[static_cast<size_t>(r * 136 + c + 34 * rep)]);
}

TEST(ScreenGeometry, Angles) {
    struct {
        double angle;
        int32_t a, b;
        double used;
    } cases[] = {
        {45, 1, 1, 45},       {0, 0, 1, 0},
        {88, 1, 0, 90},        // between 85 and 90: exactly 90
        {190, 3, 17, 10.008},  // 190 is treated as 10
        {100, 3, 17, 10.008},  // and so is 100
        {-45, 1, 1, 45},      {15, 4, 15, 14.931},
        {1.0, 0, 1, 0},  // no pair within 0.1 degree: the best one
    };
    // The two integers are the tangent of the angle used: 4 / 15 is 0.2667, which is 14.931
    // degrees, and 3 / 17 gives 10.008. Angles a quarter or half turn apart share a result because
    // a square grid looks the same after such a turn.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.angle);
        double used;
        int32_t a, b;
        screen_angle(c.angle, used, a, b);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(b, c.b);
        EXPECT_NEAR(used, c.used, 0.001);
    }
    // 0 and 90 degrees are one cell: the whole tile. Its size comes from the 45-degree
    // ruling (1200 / 100: a cell of 16 at 106.07 lpi), so 11.31 pixels give n = 11.
    for (float angle : {0.f, 90.f, 88.f}) {
        HalftoneScreen s;
        ScreenBuildInfo info;
        ASSERT_EQ(screen_build(s, 1200, 100, angle, kDefaultSpotTable, &info), 0);
        EXPECT_EQ(info.cells, 1);
        EXPECT_EQ(s.tileHeight, 11);
        // An odd tile size needs eight repeats before a row ends on a byte boundary: 8 * 11 = 88.
        EXPECT_EQ(s.tileWidth, 88);
        EXPECT_EQ(info.repeats, 8);
    }
}

TEST(Screen, FallbackTile) {
    HalftoneScreen s;
    // A frequency of 0 asks for no ruling, and the requested frequency and angle are reported back
    // as the used ones.
    ASSERT_EQ(screen_set(s, 2400, 0, 45, kDefaultSpotTable), 0);
    EXPECT_EQ(s.tileWidth, 8);
    EXPECT_EQ(s.tileHeight, 8);
    EXPECT_EQ(s.patternRowBytes, 1);
    EXPECT_EQ(s.level, 255);
    EXPECT_EQ(s.usedFrequency, 0);
    EXPECT_EQ(s.usedAngle, 45);
    EXPECT_EQ(std::memcmp(s.thresholds.data(), kFallbackTile, 64), 0);
    EXPECT_EQ(CountPattern(s), 64);
    struct {
        int32_t level;
        int count;
    } levels[] = {{0, 0}, {1, 1}, {128, 33}, {254, 64}, {255, 64}, {4, 2}};
    // A pixel is set when its threshold is at most the level. Level 0 therefore stays clear, and
    // 254 already sets all 64 pixels.
    for (const auto& l : levels) {
        screen_pattern(s, l.level);
        EXPECT_EQ(CountPattern(s), l.count) << l.level;
    }
    screen_pattern(s, 1);
    EXPECT_TRUE(PatternBit(s, 0, 0));  // only the position of threshold 1

    // A build that cannot be made falls back too.
    for (float dpi : {0.f, -1.f, std::nanf("")}) {
        // The call still reports success; the fallback shows in the 8-pixel tile and in a used
        // frequency equal to the requested one. NaN is in the list because ordinary comparisons
        // with it are false.
        ASSERT_EQ(screen_set(s, dpi, 150, 15, kDefaultSpotTable), 0);
        EXPECT_EQ(s.tileWidth, 8) << dpi;
        EXPECT_EQ(s.usedFrequency, 150);
    }
    ASSERT_EQ(screen_set(s, 2400, 1e-30f, 15, kDefaultSpotTable), 0);  // a tile far too big
    EXPECT_EQ(s.tileWidth, 8);
}

TEST(Screen, EveryTilePixelGetsOneThreshold) {
    struct {
        float dpi, lpi, angle;
    } cases[] = {
        {2400, 100, 45}, {2400, 150, 15},  {2400, 133, 75}, {1200, 85, 0},
        {2540, 175, 30}, {600, 60, 22.5f}, {300, 50, 45},   {3600, 200, 60},
        {1270, 120, 10}, {2400, 100, 88},  {1000, 70, 37},  {720, 90, -15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dpi << " dpi " << c.lpi << " lpi " << c.angle);
        HalftoneScreen s;
        ScreenBuildInfo info;
        ASSERT_EQ(screen_build(s, c.dpi, c.lpi, c.angle, kDefaultSpotTable, &info), 0);
        const int64_t pixels = int64_t{s.tileWidth} * s.tileHeight;
        EXPECT_EQ(info.unsampled, 0);
        EXPECT_EQ(info.written, pixels);  // every pixel at least once, so each exactly once
        // Sampled thresholds stay within 1 to 254, so level 0 leaves the tile clear and level 255
        // fills it, whatever the ruling.
        for (uint8_t v : s.thresholds)
            ASSERT_TRUE(v >= 1 && v <= 254) << int(v);
        EXPECT_EQ(s.tileWidth % 8, 0);
        // Removing the repeats must leave a square tile.
        EXPECT_EQ(s.tileWidth / info.repeats, s.tileHeight);
    }
}

TEST(Screen, PatternsAreNested) {
    for (float angle : {45.f, 15.f}) {
        HalftoneScreen s;
        ASSERT_EQ(screen_set(s, 1200, 120, angle, kDefaultSpotTable), 0);
        screen_pattern(s, 0);
        std::vector<uint8_t> previous = s.pattern;
        EXPECT_EQ(CountPattern(s), 0);
        int count = 0;
        for (int32_t level = 1; level <= 255; ++level) {
            screen_pattern(s, level);
            // A bit set in the previous pattern and clear in the new one would survive this mask.
            // None may, since a darker level should add pixels without taking others away.
            for (size_t i = 0; i < previous.size(); ++i)
                ASSERT_EQ(previous[i] & ~s.pattern[i], 0) << "level " << level;
            int now = CountPattern(s);
            EXPECT_GE(now, count);
            count = now;
            previous = s.pattern;
        }
        EXPECT_EQ(count, s.tileWidth * s.tileHeight);
        // A mid tone covers about half the tile.
        screen_pattern(s, 128);
        // The tolerance is five percent of the tile's pixels, as the thresholds need not split
        // exactly in half.
        EXPECT_NEAR(CountPattern(s), s.tileWidth * s.tileHeight / 2.0,
                    0.05 * s.tileWidth * s.tileHeight);
    }
}

TEST(Screen, TheDotGrowsFromTheCellCentre) {
    // At 0 degrees the tile is one cell: the first positions to turn black lie at its centre.
    HalftoneScreen s;
    ASSERT_EQ(screen_set(s, 1600, 100, 0, kDefaultSpotTable), 0);
    ASSERT_EQ(s.tileHeight, 16);
    screen_pattern(s, 16);
    int n = CountPattern(s);
    EXPECT_GT(n, 0);
    for (int32_t r = 0; r < 16; ++r)
        for (int32_t c = 0; c < 16; ++c)
            if (PatternBit(s, c, r)) {
                // The centre of 16 columns lies between 7 and 8, at 7.5. A tolerance of 3 admits
                // rows and columns 5 to 10.
                EXPECT_NEAR(r, 7.5, 3);
                EXPECT_NEAR(c, 7.5, 3);
            }
    // A table value v comes back as 1 - v / 255, so the entry at the centre is 3 and the corner
    // entry is 255. The 0.7 lies outside the cell and is held at its edge.
    EXPECT_NEAR(screen_spot(kDefaultSpotTable, 0, 0), 1 - 3 / 255.0, 1e-12);
    EXPECT_NEAR(screen_spot(kDefaultSpotTable, -0.5, -0.5), 0, 1e-12);  // row 0, column 0
    EXPECT_NEAR(screen_spot(kDefaultSpotTable, 0.7, 0.5), 1 - 252 / 255.0, 1e-12);  // held
}

TEST(Screen, SetBuildsOnlyWhenSomethingChanged) {
    HalftoneScreen s;
    ASSERT_EQ(screen_set(s, 2400, 100, 45, kDefaultSpotTable), 0);
    EXPECT_EQ(s.level, 255);
    EXPECT_EQ(CountPattern(s), s.tileWidth * s.tileHeight);
    // Level 100 serves as a marker: a rebuild would put the level back to 255. The unchanged data
    // pointer shows as well that the thresholds were left in place.
    screen_pattern(s, 100);
    const uint8_t* thresholds = s.thresholds.data();
    ASSERT_EQ(screen_set(s, 2400, 100, 45, kDefaultSpotTable), 0);
    EXPECT_EQ(s.thresholds.data(), thresholds);
    EXPECT_EQ(s.level, 100);

    ASSERT_EQ(screen_set(s, 1200, 100, 45, kDefaultSpotTable), 0);  // another resolution
    EXPECT_EQ(s.level, 255);
    EXPECT_EQ(s.tileHeight, 16);
    SpotTable other;
    std::memcpy(other, kDefaultSpotTable, 256);
    other[0] = 1;
    ASSERT_EQ(screen_set(s, 2400, 100, 45, other), 0);
    EXPECT_EQ(s.level, 255);
    screen_free(s);
    EXPECT_TRUE(s.thresholds.empty());
    EXPECT_EQ(s.tileWidth, 0);
    EXPECT_EQ(s.frequency, 0);
}

TEST(Screen, CellsBeyondTheSampleLimitLeaveNoStalePixels) {
    // 20 lines per inch at 2400 dpi: cells of about 14400 pixels, more than a cell samples.
    HalftoneScreen s;
    ScreenBuildInfo info;
    // The overflow message goes to standard output, so it is captured around the build and checked
    // afterwards.
    testing::internal::CaptureStdout();
    ASSERT_EQ(screen_build(s, 2400, 20, 0, kDefaultSpotTable, &info), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("*** screen_count(10000) overflow ***\n"), std::string::npos);
    EXPECT_GT(info.unsampled, 0);
    int64_t white = 0;
    for (uint8_t v : s.thresholds) {
        // Zero would be a pixel nobody wrote. Pixels without a sample get 255, which lies outside
        // the sampled range, so counting that value must give info.unsampled.
        ASSERT_NE(v, 0);
        white += v == 255;
    }
    EXPECT_EQ(white, info.unsampled);
    EXPECT_EQ(info.written + info.unsampled, int64_t{s.tileWidth} * s.tileHeight);
}

// Pixel by pixel, as the band's spans are defined: pattern row y mod height, byte x / 8 mod
// row bytes.
void ReferenceSpan(const HalftoneScreen& s, uint8_t* line, int32_t y, int32_t x0, int32_t x1) {
    // The pattern is tied to the line's origin, not to x0. With 17 bytes in a row, x = 150 is in
    // line byte 18, which takes pattern byte 18 % 17 = 1, under the mask 0x80 >> 6 = 0x02.
    const int32_t row = y % s.tileHeight;
    for (int32_t x = x0; x <= x1; ++x) {
        uint8_t byte =
            s.pattern[static_cast<size_t>(row * s.patternRowBytes + (x / 8) % s.patternRowBytes)];
        uint8_t bit = static_cast<uint8_t>(0x80 >> (x % 8));
        // Replaces this one bit, set or clear, and keeps its neighbours.
        line[x / 8] = static_cast<uint8_t>((line[x / 8] & ~bit) | (byte & bit));
    }
}

TEST(Screen, SpansPaintThePatternWordByWord) {
    std::mt19937 rng(7);
    const int32_t width = 4000, bytes = width / 8;
    HalftoneScreen screens[3];
    // Three different tiles: one with 17-byte rows, the fallback with a single byte per row, and
    // one at a slanted angle.
    ASSERT_EQ(screen_set(screens[0], 2400, 100, 45, kDefaultSpotTable), 0);
    ASSERT_EQ(screen_set(screens[1], 2400, 0, 0, kDefaultSpotTable), 0);
    ASSERT_EQ(screen_set(screens[2], 2400, 150, 15, kDefaultSpotTable), 0);
    for (HalftoneScreen& s : screens) {
        screen_pattern(s, 77);
        // Odd line offsets too: a band line need not be word-aligned.
        std::vector<uint8_t> mine(bytes + 3), ref(bytes + 3);
        for (int i = 0; i < 3000; ++i) {
            // Both buffers get the same random background, so a byte changed outside the span
            // shows up as a difference.
            for (size_t k = 0; k < mine.size(); ++k)
                mine[k] = ref[k] = static_cast<uint8_t>(rng());
            int32_t x0 = static_cast<int32_t>(rng() % width);
            // Every third span is at most 20 pixels long, so that spans starting and ending within
            // one byte or word are covered too.
            int32_t len =
                i % 3 == 0 ? static_cast<int32_t>(rng() % 20) : static_cast<int32_t>(rng() % width);
            int32_t x1 = std::min(width - 1, x0 + len);
            int32_t y = static_cast<int32_t>(rng() % 1000);
            // Shifts the line start by 0 to 3 bytes, which the three spare bytes in each buffer
            // make room for.
            size_t offset = static_cast<size_t>(i % 4);
            screen_fill_span(s, mine.data() + offset, y, x0, x1);
            ReferenceSpan(s, ref.data() + offset, y, x0, x1);
            ASSERT_EQ(mine, ref) << "span " << x0 << ".." << x1 << " line " << y;

            // Clearing runs on the line just painted, so pattern bits inside the span must go
            // while the background on both sides stays.
            screen_clear_span(mine.data() + offset, x0, x1);
            for (int32_t x = x0; x <= x1; ++x)
                ref[offset + static_cast<size_t>(x / 8)] &=
                    static_cast<uint8_t>(~(0x80 >> (x % 8)));
            ASSERT_EQ(mine, ref);
        }
    }
}

}  // namespace
