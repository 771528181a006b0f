#include "engine/raster/bit_lines.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

using namespace engine;

namespace {

std::vector<int> Pixels(const std::vector<uint8_t>& line, int n) {
    std::vector<int> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out[static_cast<size_t>(i)] = GetBit(line.data(), i);
    return out;
}

std::vector<uint8_t> FromPixels(const std::vector<int>& px) {
    std::vector<uint8_t> line((px.size() + 7) / 8, 0);
    for (size_t i = 0; i < px.size(); ++i)
        SetBit(line.data(), static_cast<int64_t>(i), px[i]);
    return line;
}

TEST(BitLines, ReversedBytesAndMirroredLines) {
    EXPECT_EQ(ReverseBitsByte(0x01), 0x80);
    EXPECT_EQ(ReverseBitsByte(0xC4), 0x23);
    const uint8_t* table = BuildBitReverseTable();
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(table[ReverseBitsByte(static_cast<uint8_t>(i))], i);

    // A 12-pixel image in 2 bytes read right to left: its first pixel is bit 16 - 12 = 4.
    std::vector<uint8_t> line = {0b10110000, 0b00010000};  // pixels 0, 2, 3 and 11
    MirrorBitLine(line.data(), line.size());
    EXPECT_EQ(line[0], 0b00001000);  // pixel 11 at bit 4
    EXPECT_EQ(line[1], 0b00001101);  // pixels 3, 2, 0 at bits 12, 13, 15

    // Lines of every length against pixel-by-pixel mirroring.
    std::mt19937 rng(11);
    for (size_t n = 1; n < 70; ++n) {
        std::vector<uint8_t> l(n);
        for (auto& b : l)
            b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> m = l;
        MirrorBitLine(m.data(), n);
        for (size_t k = 0; k < 8 * n; ++k)
            ASSERT_EQ(GetBit(m.data(), static_cast<int64_t>(k)),
                      GetBit(l.data(), static_cast<int64_t>(8 * n - 1 - k)))
                << n << " " << k;
    }

    std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    ReverseBytes(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, (std::vector<uint8_t>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
    bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Reverse3ByteGroups(bytes.data(), bytes.size());
    EXPECT_EQ(bytes, (std::vector<uint8_t>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
    bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Reverse4ByteGroups(bytes.data(), bytes.size());  // the ninth byte is no whole pixel
    EXPECT_EQ(bytes, (std::vector<uint8_t>{5, 6, 7, 8, 1, 2, 3, 4, 9}));

    const uint8_t two[2] = {0x0F, 0xF0};
    EXPECT_EQ(GetByteAtBit(two, 4), 0xFF);
    EXPECT_EQ(GetByteAtBit(two, 0), 0x0F);
}

// Runs at every pair of bit offsets, lengths across byte and word boundaries, with and
// without OR, against pixel-by-pixel copying.
TEST(BitLines, BitRunsMatchPixelCopies) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 3000; ++trial) {
        const int64_t dstBit = static_cast<int64_t>(rng() % 8);
        const int64_t srcBit = static_cast<int64_t>(rng() % 8);
        const int64_t n = 1 + static_cast<int64_t>(rng() % 300);
        const bool orFlag = rng() & 1;
        // The source holds exactly the run's bytes, so reading beyond would be caught by the
        // sanitizers.
        std::vector<uint8_t> src(static_cast<size_t>((srcBit + n + 7) / 8));
        for (auto& b : src)
            b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> dst(static_cast<size_t>((dstBit + n + 7) / 8 + 1));
        for (auto& b : dst)
            b = static_cast<uint8_t>(rng());
        std::vector<uint8_t> want = dst;
        for (int64_t i = 0; i < n; ++i) {
            const int s = GetBit(src.data(), srcBit + i);
            SetBit(want.data(), dstBit + i, orFlag ? (s | GetBit(want.data(), dstBit + i)) : s);
        }
        CopyBitRun(dst.data(), src.data(), dstBit, srcBit, n, orFlag);
        ASSERT_EQ(dst, want) << "dst " << dstBit << " src " << srcBit << " n " << n << " or "
                             << orFlag;
    }
    // CopyBits takes any bit index.
    std::vector<uint8_t> src = {0xFF, 0x00, 0xFF}, dst(4, 0);
    CopyBits(dst.data(), src.data(), 13, 4, 16);
    EXPECT_EQ(Pixels(dst, 32), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1,
                                                 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0}));
}

// The rule of a stretch, pixel by pixel: every positive multiple of the interval is written
// twice, the offset starting at -(k / 2).
std::vector<int> StretchedByRule(const std::vector<int>& px, int k) {
    const int n = static_cast<int>(px.size());
    const int interval = n / (k + 1);
    std::vector<int> out(px.size(), 0);
    int offset = -(k / 2);
    auto put = [&](int at, int v) {
        if (at >= 0 && at < n)
            out[static_cast<size_t>(at)] = v;
    };
    for (int i = 0; i < n; ++i) {
        if (i > 0 && i % interval == 0) {
            put(i + offset, px[static_cast<size_t>(i)]);
            ++offset;
        }
        put(i + offset, px[static_cast<size_t>(i)]);
    }
    return out;
}

TEST(BitLines, StretchDoublesAPixelEveryInterval) {
    // 100 pixels, k = 4: interval 20; pixels 20, 40, 60, 80 doubled, the first 2 fall away.
    std::vector<int> px(100);
    for (int i = 0; i < 100; ++i)
        px[static_cast<size_t>(i)] = (i * 7 + i / 3) % 2;
    std::vector<uint8_t> line = FromPixels(px);
    StretchBitLine(line.data(), 100, 4);
    const std::vector<int> out = Pixels(line, 100);
    EXPECT_EQ(out, StretchedByRule(px, 4));
    EXPECT_EQ(out[0], px[2]);    // the first two pixels fell away
    EXPECT_EQ(out[18], px[20]);  // pixel 20 written at 18 and 19
    EXPECT_EQ(out[19], px[20]);
    EXPECT_EQ(out[20], px[21]);
    EXPECT_EQ(out[99], px[97]);  // two more doublings later

    std::mt19937 rng(3);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 20 + static_cast<int>(rng() % 500);
        const int k = 1 + static_cast<int>(rng() % 12);
        std::vector<int> p(static_cast<size_t>(n));
        for (auto& v : p)
            v = rng() & 1;
        std::vector<uint8_t> l = FromPixels(p);
        StretchBitLine(l.data(), n, k);
        ASSERT_EQ(Pixels(l, n), StretchedByRule(p, k)) << n << " " << k;
    }
}

TEST(BitLines, ShrinkDropsAPixelEveryIntervalCentred) {
    // 20 pixels, k = -4: interval 5; from 0, 5, 10, 15 four pixels each, offset 2, 1, 0, -1.
    std::vector<int> px(20);
    for (int i = 0; i < 20; ++i)
        px[static_cast<size_t>(i)] = 1;
    px[4] = px[9] = px[14] = px[19] = 0;  // the dropped ones hold no ink
    px[0] = 0;
    std::vector<uint8_t> line = FromPixels(px);
    ShrinkBitLine(line.data(), 20, -4);
    EXPECT_EQ(Pixels(line, 20),
              (std::vector<int>{0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0}));
}

TEST(BitLines, FanOutsWithoutIntervalLeaveTheLine) {
    const std::vector<uint8_t> orig = {0xA5, 0x3C};
    for (int k : {0, 20, -20}) {
        std::vector<uint8_t> line = orig;
        StretchBitLine(line.data(), 16, k);
        ShrinkBitLine(line.data(), 16, k);
        EXPECT_EQ(line, orig) << k;
    }
}

}  // namespace
