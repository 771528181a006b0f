/*
 * Checks three CMYK to RGB entry points (separate channels, one pixel, a buffer of pixels) against
 * fixed results and against a second calculation made here from the table file. Convert gives the
 * separate-channel call a value result, while LoadedTable and Expected supply the independent
 * answer. Fixed cases pin the black shortcut, the clamping and chosen table rows. The random test
 * then holds the three entry points to the same answer, and the last test checks how much of the
 * output a buffer call touches.
 */
#include "kavrosen/kavrosen.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Rgb = std::array<int, 3>;

Rgb Convert(int c, int m, int y, int k) {
    // Three different start values, none of them a possible result after clamping, so a channel
    // left unwritten fails the comparison.
    unsigned char r = 1, g = 2, b = 3;
    CmykToRgb(static_cast<unsigned char>(c), static_cast<unsigned char>(m),
              static_cast<unsigned char>(y), static_cast<unsigned char>(k), &r, &g, &b);
    return {r, g, b};
}

// The table file the library loaded: the one beside the library file.
std::vector<unsigned char> LoadedTable() {
    Dl_info info{};
    EXPECT_NE(::dladdr(reinterpret_cast<void*>(&CmykToRgb), &info), 0);
    std::string path = info.dli_fname;
    // With no slash in the path, rfind gives npos and adding 1 wraps to 0, which leaves the bare
    // table name. A file that cannot be opened yields an empty vector.
    path = path.substr(0, path.rfind('/') + 1) + KAVROSEN_TABLE_FILE;
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The conversion as the table's documentation states it, from the table file.
Rgb Expected(const std::vector<unsigned char>& table, int c, int m, int y, int k) {
    if (k == 255)
        return {0, 0, 0};
    // The high nibbles form one index and the low nibbles another, C first: 0x12, 0x34, 0x56, 0x78
    // gives hi 0x1357 and lo 0x2468.
    int hi = (c >> 4) << 12 | (m >> 4) << 8 | (y >> 4) << 4 | (k >> 4);
    int lo = (c & 15) << 12 | (m & 15) << 8 | (y & 15) << 4 | (k & 15);
    Rgb out;
    for (int ch = 0; ch < 3; ++ch) {
        // The fine entry adds at most 15, so the sum can reach 270 and needs the upper clamp.
        // Paper gives 240 + (240 >> 4) = 255, while sums below 16 become 0.
        int v = table[hi * 3 + ch] + (table[lo * 3 + ch] >> 4);
        out[ch] = v < 16 ? 0 : v > 255 ? 255 : v;
    }
    return out;
}

TEST(Kavrosen, EdgeResults) {
    EXPECT_EQ(Convert(0, 0, 0, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(Convert(0, 0, 0, 255), (Rgb{0, 0, 0}));
    EXPECT_EQ(Convert(255, 255, 255, 255), (Rgb{0, 0, 0}));
    EXPECT_EQ(Convert(17, 200, 3, 255), (Rgb{0, 0, 0}));
    // hi 0xF000 and lo 0xF000: R = clamp[15 + 0], G = clamp[155 + 9], B = clamp[189 + 11].
    EXPECT_EQ(Convert(255, 0, 0, 0), (Rgb{0, 164, 200}));
    // K 254 uses the table: hi 65535 (black) and lo 65534 (nearly black).
    EXPECT_EQ(Convert(255, 255, 255, 254), (Rgb{0, 0, 0}));
}

// Each measured row, hit with low nibbles 0 (whose entry is paper: a correction of 15).
TEST(Kavrosen, TellingRowsComeThroughTheCoarseLookUp) {
    struct Row {
        int c, m, y, k, r, g, b;
    };
    const Row rows[] = {
        {0, 0, 0, 0, 240, 240, 240}, {15, 0, 0, 0, 15, 155, 189}, {0, 15, 0, 0, 233, 6, 128},
        {0, 0, 15, 0, 240, 239, 14}, {0, 0, 0, 15, 14, 14, 14},   {15, 15, 0, 0, 29, 9, 121},
        {0, 15, 15, 0, 240, 13, 8},  {15, 0, 15, 0, 14, 136, 57}, {8, 0, 0, 0, 120, 195, 214},
        {0, 0, 0, 8, 120, 120, 120}, {15, 15, 15, 15, 0, 0, 0},
    };
    auto clamp = [](int v) { return v < 16 ? 0 : v > 255 ? 255 : v; };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.c << "," << row.m << "," << row.y << "," << row.k);
        // Shifting puts the row in the high nibbles. Row 15,15,15,15 becomes 240 in each channel,
        // so K is not 255 and the table is used: 0 + 15 is below 16 and gives 0.
        EXPECT_EQ(Convert(row.c << 4, row.m << 4, row.y << 4, row.k << 4),
                  (Rgb{clamp(row.r + 15), clamp(row.g + 15), clamp(row.b + 15)}));
    }
}

TEST(Kavrosen, ThreeExportsAgreeWithTheTableOverRandomPixels) {
    const std::vector<unsigned char> table = LoadedTable();
    // Must stop the test here, because Expected indexes the table without a bounds check.
    ASSERT_EQ(table.size(), static_cast<size_t>(KAVROSEN_TABLE_BYTES));
    std::mt19937 rng(20240611);
    constexpr int kPixels = 200000;
    std::vector<unsigned char> cmyk(kPixels * 4);
    for (auto& v : cmyk)
        v = static_cast<unsigned char>(rng());
    for (int i = 0; i < kPixels; i += 97)
        cmyk[i * 4 + 3] = 255;  // black with any C, M, Y
    std::vector<unsigned char> rgb(kPixels * 3, 0xAB);
    CmykBufferToRgb(cmyk.data(), rgb.data(), kPixels);
    for (int i = 0; i < kPixels; ++i) {
        const unsigned char* p = &cmyk[i * 4];
        Rgb want = Expected(table, p[0], p[1], p[2], p[3]);
        unsigned char one[3] = {1, 2, 3};
        CmykPixelToRgb(p, one);
        Rgb fromPixel{one[0], one[1], one[2]};
        Rgb fromBuffer{rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]};
        ASSERT_EQ(Convert(p[0], p[1], p[2], p[3]), want) << "pixel " << i;
        ASSERT_EQ(fromPixel, want) << "pixel " << i;
        ASSERT_EQ(fromBuffer, want) << "pixel " << i;
    }
}

TEST(Kavrosen, BufferWritesExactlyCountPixels) {
    std::mt19937 rng(5);
    std::vector<unsigned char> cmyk(64 * 4);
    for (auto& v : cmyk)
        v = static_cast<unsigned char>(rng());
    // None of these counts may write a byte. INT32_MIN also cannot be negated or scaled to a byte
    // count in 32 bits.
    for (int32_t count : {0, -1, INT32_MIN}) {
        unsigned char rgb[6] = {7, 7, 7, 7, 7, 7};
        CmykBufferToRgb(cmyk.data(), rgb, count);
        for (unsigned char v : rgb)
            EXPECT_EQ(v, 7) << count;
    }
    // Runs of every short length, each followed by untouched bytes.
    for (int32_t count = 1; count <= 40; ++count) {
        // Even the longest run, 40 pixels or 120 bytes, leaves 72 filler bytes behind it to reveal
        // an overrun.
        std::vector<unsigned char> rgb(64 * 3, 0xEE);
        CmykBufferToRgb(cmyk.data(), rgb.data(), count);
        for (int32_t i = 0; i < count; ++i) {
            unsigned char one[3];
            CmykPixelToRgb(&cmyk[i * 4], one);
            ASSERT_TRUE(std::equal(one, one + 3, &rgb[i * 3])) << count << " " << i;
        }
        for (size_t b = static_cast<size_t>(count) * 3; b < rgb.size(); ++b)
            ASSERT_EQ(rgb[b], 0xEE) << count << " " << b;
    }
}

}  // namespace
