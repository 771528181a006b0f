// LZW (compression 5) through the TifCodec slots, checked against a small reference decoder
// written from the TIFF 6.0 description.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/tif_codec.h"
#include "support/codec_io.h"

using namespace imaging;

namespace {

using zmtest::DecodeStrip;
using zmtest::EncodeStrip;

TifCodecParams Lzw(int width, int samples = 1, int bits = 8) {
    return {5, width, samples, bits};
}

// Reads a TIFF LZW strip code by code (most significant bit first, the width growing when
// the table holds 511, 1023, 2047 entries). `ok` tells whether the strip is well formed: it
// starts with Clear, every code is defined, and it ends with End of Information.
struct Reference {
    std::vector<int> codes;
    std::vector<int> widths;
    std::string bytes;
    bool ok = false;

    explicit Reference(const std::string& strip) {
        size_t bit = 0;
        int width = 9;
        std::vector<std::string> table;
        auto reset = [&] {
            table.clear();
            for (int i = 0; i < 256; ++i)
                table.emplace_back(1, static_cast<char>(i));
            table.emplace_back();  // Clear
            table.emplace_back();  // End of Information
            width = 9;
        };
        reset();
        int prev = -1;
        while (bit + width <= strip.size() * 8) {
            int code = 0;
            for (int i = 0; i < width; ++i, ++bit)
                code =
                    code << 1 | ((static_cast<unsigned char>(strip[bit / 8]) >> (7 - bit % 8)) & 1);
            codes.push_back(code);
            widths.push_back(width);
            if (codes.size() == 1 && code != 256)
                return;
            if (code == 256) {
                reset();
                prev = -1;
                continue;
            }
            if (code == 257) {
                ok = strip.size() == (bit + 7) / 8;
                return;
            }
            std::string s;
            if (code < static_cast<int>(table.size()) && code != 256 && code != 257)
                s = table[code];
            else if (code == static_cast<int>(table.size()) && prev >= 0)
                s = table[prev] + table[prev][0];
            else
                return;
            if (prev >= 0) {
                table.push_back(table[prev] + s[0]);
                if (table.size() == 511 || table.size() == 1023 || table.size() == 2047)
                    ++width;
            }
            bytes += s;
            prev = code;
        }
    }
};

TEST(LzwCodec, FiveThousandZeroBytesMakeA115ByteStrip) {
    std::vector<uint8_t> zeros(5000, 0);
    std::string strip = EncodeStrip(Lzw(5000), {}, zeros);
    EXPECT_EQ(strip.size(), 115u);
    Reference ref(strip);
    ASSERT_TRUE(ref.ok);
    // Clear, the strings of 1, 2, ..., 99 bytes and a last one of 50, End of Information.
    std::vector<int> want = {256, 0};
    for (int k = 2; k <= 99; ++k)
        want.push_back(256 + k);
    want.push_back(256 + 50);
    want.push_back(257);
    EXPECT_EQ(ref.codes, want);
    for (int w : ref.widths)
        EXPECT_EQ(w, 9);
    std::vector<uint8_t> back;
    ASSERT_EQ(DecodeStrip(Lzw(5000), {}, strip, 1, back), 1);
    EXPECT_EQ(back, zeros);
}

// Data whose strings grow: a mix of noise, runs and repeats.
std::vector<uint8_t> Mixed(size_t n, uint32_t seed) {
    auto v = zmtest::RandomBytes(n, seed);
    for (size_t i = 0; i < n; ++i) {
        if ((i / 300) % 3 == 1)
            v[i] = static_cast<uint8_t>(i / 1000);
        else if ((i / 300) % 3 == 2)
            v[i] = static_cast<uint8_t>("prepress"[i % 8]);
    }
    return v;
}

TEST(LzwCodec, StripsAreWellFormedAtEveryCodeWidthAndTableClear) {
    // Lengths around the width changes and the clears, for random and mixed data.
    std::vector<size_t> lengths;
    for (size_t n = 1; n < 2300; n += 1)
        lengths.push_back(n);
    for (size_t n : {5000u, 20000u, 100000u, 1000000u})
        lengths.push_back(n);
    for (size_t n : lengths) {
        auto data = n < 2300 ? zmtest::RandomBytes(n, static_cast<uint32_t>(n)) : Mixed(n, 7);
        std::string strip = EncodeStrip(Lzw(static_cast<int>(n)), {}, data);
        Reference ref(strip);
        ASSERT_TRUE(ref.ok) << n;
        ASSERT_EQ(ref.bytes.size(), n);
        ASSERT_TRUE(std::memcmp(ref.bytes.data(), data.data(), n) == 0) << n;
        std::vector<uint8_t> back;
        ASSERT_EQ(DecodeStrip(Lzw(static_cast<int>(n)), {}, strip, 1, back), 1) << n;
        ASSERT_EQ(back, data) << n;
    }
}

TEST(LzwCodec, StringsCarryOverRowsOfAnyLength) {
    auto data = Mixed(60000, 3);
    for (int width : {1, 3, 7, 100, 4099}) {
        const int rows = static_cast<int>(data.size() / width);
        std::vector<uint8_t> img(data.begin(), data.begin() + rows * width);
        std::string strip = EncodeStrip(Lzw(width), {}, img);
        // One call for all rows, rows one by one, and refills of a single byte.
        std::vector<uint8_t> back;
        ASSERT_EQ(DecodeStrip(Lzw(width), {}, strip, rows, back, 1), rows) << width;
        EXPECT_EQ(back, img);
        TifCodec* dec = CreateTifDecoder(Lzw(width));
        zmtest::MemoryIo io;
        io.bytes = strip;
        dec->setIO(dec, zmtest::MemoryIo::Read, &io);
        dec->start(dec);
        // Rows bottom-up with a wider stride go through the row-by-row path.
        const int stride = width + 5;
        std::vector<uint8_t> laid(static_cast<size_t>(stride) * rows);
        dec->setRowStride(dec, stride, 1);
        int got = 0;
        for (int i = 0; i < rows; i += 17) {
            int k = std::min(17, rows - i);
            got += dec->rows(dec, &laid[static_cast<size_t>(rows - 1 - i) * stride], k);
        }
        dec->free(dec);
        ASSERT_EQ(got, rows);
        for (int y = 0; y < rows; ++y)
            ASSERT_EQ(std::memcmp(&laid[static_cast<size_t>(rows - 1 - y) * stride],
                                  &img[static_cast<size_t>(y) * width], width),
                      0)
                << width << " row " << y;
    }
}

// A strip of hand-made codes, each at the width given.
std::string Codes(const std::vector<std::pair<int, int>>& codes) {
    std::string out;
    uint64_t acc = 0;
    int n = 0;
    for (auto [code, width] : codes) {
        acc = acc << width | static_cast<uint64_t>(code);
        n += width;
        while (n >= 8) {
            n -= 8;
            out.push_back(static_cast<char>(acc >> n));
        }
    }
    if (n)
        out.push_back(static_cast<char>(acc << (8 - n)));
    return out;
}

TEST(LzwCodec, UndefinedCodesEndTheStripData) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> codes;
        std::string want;  // bytes delivered before the data ends
    } cases[] = {
        {"code twice past the table", {{256, 9}, {'A', 9}, {300, 9}, {'B', 9}}, "A"},
        {"code just being defined", {{256, 9}, {'A', 9}, {258, 9}, {257, 9}}, "AAA"},
        {"entry after Clear", {{256, 9}, {'A', 9}, {'B', 9}, {256, 9}, {258, 9}, {'C', 9}}, "AB"},
        {"End of Information after Clear", {{256, 9}, {257, 9}, {'A', 9}}, ""},
        {"no Clear first", {{'A', 9}, {'B', 9}, {258, 9}, {257, 9}}, "ABAB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> back;
        std::string strip = Codes(c.codes);
        EXPECT_EQ(DecodeStrip(Lzw(1), {}, strip, 10, back), static_cast<int>(c.want.size()));
        EXPECT_EQ(std::string(back.begin(), back.begin() + c.want.size()), c.want);
    }
}

TEST(LzwCodec, TableStopsGrowingAtItsSize) {
    // A writer that never clears: 6000 literal codes after one Clear, at the widths a reader
    // uses while its table fills; past 4096 entries the table stays full.
    std::vector<std::pair<int, int>> codes = {{256, 9}};
    std::string want;
    int entries = 258, width = 9;
    for (int i = 0; i < 6000; ++i) {
        int c = (i * 7) % 256;
        codes.push_back({c, width});
        want.push_back(static_cast<char>(c));
        if (i > 0 && entries < 4096) {
            ++entries;
            if (entries == 511 || entries == 1023 || entries == 2047)
                ++width;
        }
    }
    codes.push_back({257, width});
    std::vector<uint8_t> back;
    ASSERT_EQ(DecodeStrip(Lzw(6000), {}, Codes(codes), 1, back), 1);
    EXPECT_EQ(std::string(back.begin(), back.end()), want);
}

TEST(LzwCodec, GarbageNeverHangsOrOverruns) {
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        auto data = zmtest::RandomBytes(2000, seed);
        data[0] = seed & 1 ? 0x80 : 0;  // both code orders
        data[1] = static_cast<uint8_t>(data[1] | (seed & 1 ? 0 : 1));
        std::vector<uint8_t> out;
        EXPECT_LE(DecodeStrip(Lzw(13), {}, std::string(data.begin(), data.end()), 300, out), 300);
    }
}

TEST(LzwCodec, PredictorRoundTripsAndEndsEarlyWithTheCompleteRows) {
    auto img = zmtest::RandomBytes(3 * 50 * 40, 9);
    for (size_t i = 0; i < img.size(); ++i)
        img[i] = static_cast<uint8_t>(img[i] % 16 + i % 150);  // smooth-ish rows
    const TifCodecParams p = Lzw(50, 3, 8);
    std::string strip = EncodeStrip(p, {{317, 2}}, img);
    std::vector<uint8_t> back;
    ASSERT_EQ(DecodeStrip(p, {{317, 2}}, strip, 40, back), 40);
    EXPECT_EQ(back, img);
    // Cut: the rows before the cut come back restored.
    int got = DecodeStrip(p, {{317, 2}}, strip.substr(0, strip.size() / 2), 40, back);
    ASSERT_GT(got, 0);
    ASSERT_LT(got, 40);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + got * 150, img.begin()));
}

}  // namespace
