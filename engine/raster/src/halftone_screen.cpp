/*
 * Builds a repeating halftone tile of per-pixel thresholds and paints it into 1-bit lines.
 * screen_set picks between a tile computed by screen_build and a fixed 8 by 8 one, screen_pattern
 * turns a tone level into the bits of `pattern`, and screen_fill_span copies those bits into a
 * span. The state lives in HalftoneScreen and must stay in step: `level` names the tone that
 * `pattern` holds, and BuildRowPattern has to follow a change of `pattern` before anything is
 * painted.
 */
#include "engine/raster/halftone_screen.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <numeric>

#include "engine/geometry/geometry.h"
#include "engine/raster/scanline.h"

namespace engine {

// clang-format off
const SpotTable kDefaultSpotTable = {
    255, 244, 242, 227, 214, 199, 186, 172, 173, 185, 198, 213, 226, 241, 245, 254,
    246, 235, 216, 197, 164, 148, 146, 124, 125, 145, 149, 165, 196, 217, 234, 251,
    240, 218, 188, 162, 126, 112, 106,  91,  90, 105, 113, 127, 161, 191, 223, 239,
    229, 201, 160, 122, 104,  80,  74,  63,  62,  73,  81, 103, 121, 159, 203, 231,
    212, 168, 132, 102,  76,  52,  50,  32,  33,  49,  53,  77, 101, 134, 170, 211,
    205, 150, 114,  82,  54,  34,  30,  21,  20,  29,  35,  59,  87, 119, 155, 207,
    184, 144, 108,  72,  48,  28,  15,   4,   5,  14,  27,  47,  71, 110, 143, 183,
    176, 136,  92,  64,  40,  19,   6,   1,   1,  11,  23,  43,  67,  95, 139, 179,
    178, 138,  94,  66,  42,  22,   7,   2,   3,   8,  18,  41,  65,  93, 137, 177,
    187, 147, 111,  75,  51,  31,  13,   9,  10,  12,  26,  46,  70, 109, 142, 182,
    206, 151, 115,  83,  55,  36,  25,  17,  16,  24,  37,  56,  84, 116, 152, 204,
    215, 171, 135, 107,  78,  57,  45,  38,  39,  44,  58,  79, 100, 133, 169, 210,
    230, 202, 163, 123,  99,  85,  69,  61,  60,  68,  86,  98, 120, 158, 200, 228,
    243, 219, 189, 157, 128, 117,  97,  89,  88,  96, 118, 129, 156, 190, 220, 238,
    247, 233, 221, 195, 166, 153, 141, 130, 131, 140, 154, 167, 194, 222, 232, 248,
    253, 249, 237, 225, 209, 193, 181, 174, 175, 180, 192, 208, 224, 236, 250, 252,
};

// One threshold per pixel, row by row: 1 and then multiples of 4 up to 252, so level 128 reaches
// 33 of the 64.
const uint8_t kFallbackTile[64] = {
      1, 128,  32, 160,   8, 136,  40, 168,
    192,  64, 224,  96, 200,  72, 232, 104,
     48, 176,  16, 144,  56, 184,  24, 152,
    240, 112, 208,  80, 248, 120, 216,  88,
     12, 140,  44, 172,   4, 132,  36, 164,
    204,  76, 236, 108, 196,  68, 228, 100,
     60, 188,  28, 156,  52, 180,  20, 148,
    252, 124, 220,  92, 244, 116, 212,  84,
};
// clang-format on

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kDegrees = 180 / kPi;

// A value of the screen geometry as an int32, or -1 when it is not one.
int32_t ToCount(double v) {
    // The negated test also refuses NaN, and the upper limit keeps the cast in range. Fractions
    // are cut: 11.31 gives 11.
    if (!(v >= 0) || v > 1e9)
        return -1;
    return static_cast<int32_t>(v);
}

// Each pattern row repeated to whole 64-bit words.
void BuildRowPattern(HalftoneScreen& s) {
    const int32_t rb = s.patternRowBytes;
    if (rb <= 0 || s.tileHeight <= 0 || s.pattern.empty()) {
        s.rowPattern.clear();
        s.rowWords = 0;
        return;
    }
    // The shortest whole-word repeat, taken several times over so that spans are copied in
    // pieces of at least 512 bytes.
    const int32_t period = rb / std::gcd(rb, 8);
    // Whole periods only, so that the end joins the start: rb = 3 gives a period of 3 words and 3
    // * 22 = 66 words, 176 repeats of the row.
    s.rowWords = period * ((64 + period - 1) / period);
    s.rowPattern.resize(static_cast<size_t>(s.rowWords) * static_cast<size_t>(s.tileHeight));
    for (int32_t r = 0; r < s.tileHeight; ++r) {
        const uint8_t* row = &s.pattern[static_cast<size_t>(r) * static_cast<size_t>(rb)];
        auto* out = reinterpret_cast<uint8_t*>(
            &s.rowPattern[static_cast<size_t>(r) * static_cast<size_t>(s.rowWords)]);
        const size_t bytes = static_cast<size_t>(s.rowWords) * 8;
        std::memcpy(out, row, static_cast<size_t>(rb));
        // `have` stays a multiple of rb as it doubles, so each copy continues in phase.
        for (size_t have = static_cast<size_t>(rb); have < bytes; have *= 2)
            std::memcpy(out + have, out, std::min(have, bytes - have));
    }
}

void FillPattern(HalftoneScreen& s, uint8_t value) {
    std::fill(s.pattern.begin(), s.pattern.end(), value);
}

// Used when no tile can be computed. The pattern starts at full tone to match level 255; the
// caller still has to run BuildRowPattern.
void UseFallback(HalftoneScreen& s) {
    s.usedFrequency = s.frequency;
    s.usedAngle = s.angle;
    s.tileWidth = 8;
    s.tileHeight = 8;
    s.patternRowBytes = 1;
    s.thresholds.assign(kFallbackTile, kFallbackTile + 64);
    s.pattern.assign(8, 0xFF);
    s.level = 255;
}

struct Sample {
    int32_t x, y;
    double value;
    uint8_t threshold;
};

}  // namespace

// Replaces the angle by one with a rational tangent a / b, so that the lattice repeats along both
// pixel axes. The sign is dropped and the angle folds into 0 up to 90: 120 becomes 30, which
// yields a = 11, b = 19 and a used angle of about 30.07.
void screen_angle(double angle, double& usedAngle, int32_t& a, int32_t& b) {
    double t = std::fabs(angle);
    if (!std::isfinite(t))
        t = 0;
    t = std::fmod(t, 180.0);  // 180 subtracted while it is at least 180
    if (t >= 90)
        t -= 90;
    // Above 85 degrees the angle snaps to 90, marked by b = 0; code that divides by b must test
    // for it.
    if (t > 85 && t < 95) {
        usedAngle = 90;
        a = 1;
        b = 0;
        return;
    }
    double best = 1e30;
    int32_t bestA = 0, bestB = 1;
    for (int32_t den = 1; den < 20; ++den) {
        for (int32_t num = 0; num < 20; ++num) {
            double diff = std::fabs(std::atan(static_cast<double>(num) / den) * kDegrees - t);
            if (diff < best) {
                best = diff;
                bestA = num;
                bestB = den;
            }
            // Setting den to 20 ends the outer loop too, so the first fraction within 0.1 degree
            // wins; 45 degrees stops at 1 / 1.
            if (diff < 0.1) {
                den = 20;
                break;
            }
        }
    }
    a = bestA;
    b = bestB;
    usedAngle = std::atan(static_cast<double>(a) / b) * kDegrees;
}

// A cell of q pixels at 45 degrees repeats after q * sqrt(2) pixels. That length is cut to an
// integer, raised to at least 5 and made even. Resolution 600 and frequency 75 give 11.31, then n
// = 12 and a used frequency of about 70.71.
void screen_cell_45(double resolution, double frequency, int32_t& n, double& usedFrequency) {
    double q = resolution / frequency;
    n = ToCount(std::sqrt(2 * q * q));
    if (n < 0) {
        usedFrequency = 0;
        return;
    }
    n = std::max(n, 5);
    if (n % 2 != 0)
        ++n;
    usedFrequency = resolution / std::sqrt(static_cast<double>(n) * n / 2);
}

void screen_cell_size(double resolution, double frequency, int32_t a, int32_t b, int32_t& n,
                      double& usedFrequency) {
    double qb = b * resolution / frequency, qa = a * resolution / frequency;
    double d = std::sqrt(qb * qb + qa * qa);
    n = ToCount(d + 0.5);
    usedFrequency = n > 0 ? frequency * d / n : 0;
}

ScreenGeometry screen_geometry(double resolution, double frequency, double angle) {
    ScreenGeometry g;
    screen_angle(angle, g.usedAngle, g.numerator, g.denominator);
    int32_t n45 = 0;
    double f45 = 0;
    screen_cell_45(resolution, frequency, n45, f45);
    if (n45 < 0 || !(f45 != 0) || !std::isfinite(f45)) {
        g.cellSize = -1;
        return g;
    }
    screen_cell_size(resolution, f45, g.numerator, g.denominator, g.cellSize, g.usedFrequency);
    return g;
}

// Across a cell x and y run from -0.5 to 0.5; values beyond clamp to the edge entries, and NaN
// falls to index 0. Small table entries give high results and so get the lowest thresholds in
// screen_build.
double screen_spot(const SpotTable& spot, double x, double y) {
    auto index = [](double v) {
        double i = (v + 0.5) * 16;
        return !(i >= 0) ? 0 : i >= 15 ? 15 : static_cast<int>(i);
    };
    return 1 - spot[index(y) * 16 + index(x)] / 255.0;
}

// Returns 0 with the thresholds filled and the pattern clear, or -1 with both vectors empty.
int screen_build(HalftoneScreen& s, float resolution, float frequency, float angle,
                 const SpotTable& spot, ScreenBuildInfo* info) {
    s.thresholds.clear();
    s.pattern.clear();
    if (info)
        *info = ScreenBuildInfo{};
    const double r = resolution;
    if (!(r > 0) || !std::isfinite(r) || !std::isfinite(frequency) || frequency == 0)
        return -1;

    // 1. The lattice of cells: (U, V) lies at X = U c + V s, Y = V c - U s.
    const ScreenGeometry g = screen_geometry(r, frequency, angle);
    const int32_t a = g.numerator, b = g.denominator, n = g.cellSize;
    if (n <= 0 || !(g.usedFrequency > 0))
        return -1;
    // Side of one cell in pixels, equal to n / sqrt(a * a + b * b). The tile corners (n, 0), (0,
    // n) and (n, n) therefore fall on the lattice points (b, a), (-a, b) and (b - a, a + b), which
    // lets the tile repeat without a seam.
    const double e = r / g.usedFrequency;
    const double c = b == 0 ? 0 : std::cos(std::atan(static_cast<double>(a) / b));
    const double sn = b == 0 ? 1 : std::sin(std::atan(static_cast<double>(a) / b));
    auto deviceX = [&](int32_t i, int32_t j) { return (i * e) * c + (j * e) * sn; };
    auto deviceY = [&](int32_t i, int32_t j) { return (j * e) * c - (i * e) * sn; };

    // 2. The square of a + b cells a side that covers the tile, and the refinement F.
    const int32_t bigI[4] = {-a, b, b, -a}, bigJ[4] = {0, 0, a + b, a + b};
    double minX = 1e300, maxX = -1e300, minY = 1e300, maxY = -1e300;
    for (int k = 0; k < 4; ++k) {
        minX = std::min(minX, deviceX(bigI[k], bigJ[k]));
        maxX = std::max(maxX, deviceX(bigI[k], bigJ[k]));
        minY = std::min(minY, deviceY(bigI[k], bigJ[k]));
        maxY = std::max(maxY, deviceY(bigI[k], bigJ[k]));
    }
    const int64_t extent = int64_t{TruncCoord(maxY)} - TruncCoord(std::min(minY, 0.0)) + 1;  // E
    int32_t f = 1;
    // Finds the largest factor that keeps f * E under 768, but at least 1; it is then made even so
    // that f / 2 is exact. An extent of 100 gives 7, then 8.
    for (int64_t k = 2; k * extent < 768; ++k)
        ++f;
    if (f % 2 != 0)
        ++f;

    // 3. Refined coordinates, shifted to be positive.
    const int32_t shiftX = (TruncCoord(std::min(minX * f, 0.0)) / f - 1) * f;
    // Both shifts are negative multiples of f, so pixel centres keep their place within a step.
    // With f = 8 and a truncated minimum of -25 the shift is (-3 - 1) * 8 = -32.
    const int32_t shiftY = (TruncCoord(std::min(minY * f, 0.0)) / f - 1) * f;
    const int64_t m = (int64_t{TruncCoord(maxY * f)} - shiftY) / f + 1;

    // 4. The tile: n rows, n columns doubled until a whole number of bytes.
    int32_t width = n, repeats = 1;
    // n = 12 becomes 24 with 2 repeats; an odd n needs 8.
    while (width % 8 != 0) {
        width *= 2;
        repeats *= 2;
    }
    if (int64_t{width} * n > kScreenMaxTileBytes || m > kCoordLimit / f)
        return -1;
    try {
        s.thresholds.assign(static_cast<size_t>(width) * static_cast<size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "screen_malloc th: %s\n", std::strerror(ENOMEM));
        return -1;
    }
    try {
        s.pattern.assign(static_cast<size_t>(width / 8) * static_cast<size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "screen_malloc mask: %s\n", std::strerror(ENOMEM));
        s.thresholds.clear();
        return -1;
    }
    s.tileWidth = width;
    s.tileHeight = n;
    s.patternRowBytes = width / 8;
    s.usedFrequency = static_cast<float>(g.usedFrequency);
    s.usedAngle = static_cast<float>(g.usedAngle);
    if (info) {
        info->refinement = f;
        info->cells = (a + b) * (a + b);
        info->repeats = repeats;
    }

    std::vector<Sample> samples;
    samples.reserve(kScreenMaxSamples);
    SltPool pool;
    if (slt_init(pool, static_cast<int32_t>(std::min<int64_t>(2 * m + 1000, kSltMaxCells))) != 0) {
        screen_free(s);
        return -1;
    }
    const double t = g.usedAngle / kDegrees;
    const double cosT = std::cos(t), sinT = std::sin(t);
    const double h = f * e / 2;
    const int32_t half = f / 2;

    // 5. Each cell: its pixels ordered by the spot function get thresholds 1 .. 254.
    for (int32_t i = -a; i < b; ++i) {
        for (int32_t j = 0; j < a + b; ++j) {
            const int32_t ci[4] = {i, i + 1, i + 1, i}, cj[4] = {j, j, j + 1, j + 1};
            double cx[4], cy[4];
            for (int k = 0; k < 4; ++k) {
                cx[k] = deviceX(ci[k], cj[k]) * f - shiftX;
                cy[k] = deviceY(ci[k], cj[k]) * f - shiftY;
            }
            slt_table table;
            if (slt_start(pool, table, 0, 0, static_cast<int32_t>(m), static_cast<int32_t>(m), 0) !=
                0) {
                screen_free(s);
                return -1;
            }
            for (int k = 0; k < 4; ++k)
                slt_edge_sampled(table, TruncCoord(cx[k]), TruncCoord(cy[k]),
                                 TruncCoord(cx[(k + 1) % 4]), TruncCoord(cy[(k + 1) % 4]), f);

            samples.clear();
            const double centreX = (cx[0] + cx[2]) / 2, centreY = (cy[0] + cy[2]) / 2;
            slt_foreach(table, [&](int32_t k, int32_t x0, int32_t x1) {  // screen_count
                // Keeps centres in (x0, x1], so one on an edge shared by two cells belongs to just
                // one. With f = 8 the centre of p = 2 is 20: a span starting at 20 begins at p =
                // 3, one ending there includes p = 2.
                for (int32_t p = (x0 + half) / f; p <= (x1 - half) / f; ++p) {
                    if (samples.size() >= static_cast<size_t>(kScreenMaxSamples)) {
                        std::printf("*** screen_count(%d) overflow ***\n", kScreenMaxSamples);
                        return;
                    }
                    Sample sample{f * p + half, f * k + half, 0, 0};
                    // Turns the offset from the centre back into the cell's own axes, the inverse
                    // of deviceX and deviceY, scaled to the range screen_spot expects.
                    double dx = (sample.x - centreX) / h, dy = (sample.y - centreY) / h;
                    double u = (dx * cosT - dy * sinT) / 2, v = (dy * cosT + dx * sinT) / 2;
                    sample.value = screen_spot(spot, u, v);
                    samples.push_back(sample);
                }
            });
            slt_free(table);

            // Highest value first; equal values keep the order in which they came.
            std::stable_sort(samples.begin(), samples.end(),
                             [](const Sample& l, const Sample& r) { return l.value > r.value; });
            const int64_t count = static_cast<int64_t>(samples.size());
            for (int64_t k = 0; k < count; ++k) {
                Sample& sample = samples[static_cast<size_t>(k)];
                // Ranks spread evenly over 0 .. 254, as k stays below count. Rank 0 is lifted to 1
                // because 0 marks a pixel without a sample. With 64 samples the second gets 3 and
                // the last 63 * 255 / 64 = 251.
                int64_t th = k * 255 / count;
                sample.threshold = static_cast<uint8_t>(th == 0 ? 1 : th);
                int64_t x = int64_t{sample.x} + shiftX, y = int64_t{sample.y} + shiftY;
                // Centres lie half a step off the multiples of f, so the inclusive test admits no
                // extra column: with f = 8 and n = 12, 92 is column 11 and the next centre, 100,
                // exceeds 96.
                if (x < 0 || x > int64_t{f} * n || y < 0 || y > int64_t{f} * n)
                    continue;
                int64_t col = (x - half) / f, row = (y - half) / f;
                for (int32_t rep = 0; rep < repeats; ++rep) {
                    s.thresholds[static_cast<size_t>(row * width + col + int64_t{rep} * n)] =
                        sample.threshold;
                    if (info)
                        ++info->written;
                }
            }
        }
    }
    slt_reset(pool);

    // Pixels that no cell sampled (a cell of more than kScreenMaxSamples pixels) stay white
    // until the full tone.
    for (uint8_t& v : s.thresholds)
        if (v == 0) {
            v = 255;
            if (info)
                ++info->unsampled;
        }
    s.level = 0;  // the pattern is clear
    BuildRowPattern(s);
    return 0;
}

int screen_free(HalftoneScreen& s) {
    s = HalftoneScreen{};
    return 0;
}

// Always returns 0, since a failed build ends in the fallback tile. A new request leaves the
// screen at full tone, while a repeated one keeps its current level.
int screen_set(HalftoneScreen& s, float resolution, float frequency, float angle,
               const SpotTable& spot) {
    // The resolution is compared too: a tile is only right for the resolution it was built at.
    if (s.frequency == frequency && s.angle == angle && s.resolution == resolution &&
        std::memcmp(s.spot, spot, 256) == 0 && !s.thresholds.empty() && !s.pattern.empty())
        return 0;
    screen_free(s);
    s.frequency = frequency;
    s.angle = angle;
    s.resolution = resolution;
    std::memcpy(s.spot, spot, 256);
    if (frequency != 0 && screen_build(s, resolution, frequency, angle, spot) == 0) {
        // screen_build leaves the pattern clear at level 0. Bits and level change together because
        // screen_pattern does nothing when the level already matches.
        FillPattern(s, 0xFF);
        s.level = 255;
    } else {
        UseFallback(s);
    }
    BuildRowPattern(s);
    return 0;
}

void screen_pattern(HalftoneScreen& s, int32_t level) {
    level = std::clamp(level, 0, 255);
    if (level == s.level || s.pattern.empty())
        return;
    s.level = level;
    // Gives the same result as comparing: thresholds run from 1 to 255, so 0 reaches none and 255
    // reaches all.
    if (level == 0 || level == 255) {
        FillPattern(s, level == 0 ? 0x00 : 0xFF);
    } else {
        FillPattern(s, 0x00);
        const int32_t rb = s.patternRowBytes;
        for (int32_t r = 0; r < s.tileHeight; ++r)
            for (int32_t col = 0; col < s.tileWidth; ++col)
                if (level >= s.thresholds[static_cast<size_t>(r * s.tileWidth + col)])
                    s.pattern[static_cast<size_t>(r * rb + col / 8)] |=
                        static_cast<uint8_t>(0x80 >> (col % 8));
    }
    BuildRowPattern(s);
}

namespace {

// Paints pixels x0 .. x1 of a 1-bit line: `byteOf(b)` gives the value of byte b, `whole(b,
// end)` fills the whole bytes b .. end - 1, b being a multiple of 8.
template <class ByteOf, class Whole>
void PaintBits(uint8_t* line, int32_t x0, int32_t x1, ByteOf&& byteOf, Whole&& whole) {
    // x1 is inclusive and is not clamped, so it must lie within the line.
    if (x0 < 0)
        x0 = 0;
    if (x0 > x1)
        return;
    const int64_t b0 = x0 >> 3, b1 = x1 >> 3;
    // x0 = 5 gives 0x07 and x1 = 10 gives 0xE0; within a single byte the two masks are combined.
    const uint8_t m0 = static_cast<uint8_t>(0xFF >> (x0 & 7));
    const uint8_t m1 = static_cast<uint8_t>(0xFF << (7 - (x1 & 7)));
    auto mix = [&](int64_t b, uint8_t mask) {
        line[b] = static_cast<uint8_t>((line[b] & ~mask) | (byteOf(b) & mask));
    };
    if (b0 == b1) {
        mix(b0, m0 & m1);
        return;
    }
    mix(b0, m0);
    mix(b1, m1);
    int64_t b = b0 + 1;
    // Single bytes up to a multiple of 8, then blocks, then single bytes again: for b0 = 5 and b1
    // = 30 these are 6 and 7, 8 to 23, and 24 to 29.
    for (; b < b1 && (b & 7) != 0; ++b)
        line[b] = byteOf(b);
    int64_t end = b + ((b1 - b) & ~int64_t{7});
    if (end > b)
        whole(b, end);
    for (b = end > b ? end : b; b < b1; ++b)
        line[b] = byteOf(b);
}

}  // namespace

// The pattern is anchored at the start of the line, not at x0, so spans painted separately join
// up. A screen without a row pattern paints nothing.
void screen_fill_span(const HalftoneScreen& s, uint8_t* line, int32_t y, int32_t x0, int32_t x1) {
    if (s.tileHeight <= 0 || s.rowWords <= 0)
        return;
    int32_t row = y % s.tileHeight;
    if (row < 0)
        row += s.tileHeight;
    const int32_t rb = s.patternRowBytes;
    const uint8_t* pattern = &s.pattern[static_cast<size_t>(row) * static_cast<size_t>(rb)];
    const uint64_t* words =
        &s.rowPattern[static_cast<size_t>(row) * static_cast<size_t>(s.rowWords)];
    // A multiple of rb, so byte b of the line matches byte b % period of the repeated row: with a
    // period of 528, b = 536 starts at offset 8.
    const int64_t period = int64_t{s.rowWords} * 8;  // bytes
    PaintBits(
        line, x0, x1, [&](int64_t b) { return pattern[b % rb]; },
        [&](int64_t b, int64_t end) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(words);
            // Up to the start of a period, then whole periods, then the rest.
            int64_t offset = b % period;
            if (offset != 0) {
                int64_t n = std::min(period - offset, end - b);
                std::memcpy(line + b, bytes + offset, static_cast<size_t>(n));
                b += n;
            }
            for (; b + period <= end; b += period)
                std::memcpy(line + b, bytes, static_cast<size_t>(period));
            if (b < end)
                std::memcpy(line + b, bytes, static_cast<size_t>(end - b));
        });
}

void screen_clear_span(uint8_t* line, int32_t x0, int32_t x1) {
    PaintBits(
        line, x0, x1, [](int64_t) { return uint8_t{0}; },
        [&](int64_t b, int64_t end) { std::memset(line + b, 0, static_cast<size_t>(end - b)); });
}

}  // namespace engine
