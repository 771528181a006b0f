// CCITT codecs (compressions 2, 3, 4) through the TifCodec slots, in memory.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/tif_codec.h"
#include "support/codec_io.h"

using namespace imaging;

namespace {

using zmtest::CodecControls;
using zmtest::DecodeStrip;
using zmtest::EncodeStrip;

constexpr int kFillOrder = 266;
constexpr int kT4Options = 292;

// Bytes from a string of '0' and '1' (other characters ignored), 0-filled to a byte.
std::string Bits(const std::string& text) {
    std::string out;
    int n = 0;
    unsigned acc = 0;
    for (char c : text) {
        if (c != '0' && c != '1')
            continue;
        acc = acc << 1 | (c == '1');
        if (++n == 8) {
            out.push_back(static_cast<char>(acc));
            n = 0;
            acc = 0;
        }
    }
    if (n)
        out.push_back(static_cast<char>(acc << (8 - n)));
    return out;
}

TifCodecParams Fax(int compression, int width) {
    return {compression, width, 1, 1};
}

// A 1-bit image of `rows` rows; pixel(x, y) gives ink.
template <typename F>
std::vector<uint8_t> Image(int width, int rows, F pixel) {
    const int rowBytes = (width + 7) / 8;
    std::vector<uint8_t> img(static_cast<size_t>(rowBytes) * rows, 0);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < width; ++x)
            if (pixel(x, y))
                img[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return img;
}

bool Pixel(const std::vector<uint8_t>& img, int width, int x, int y) {
    return img[y * ((width + 7) / 8) + x / 8] & (0x80 >> (x % 8));
}

struct Variant {
    int compression;
    unsigned t4;
    const char* name;
};
const Variant kVariants[] = {{2, 0, "mh"},      {3, 0, "g3"},         {3, 1, "g3-2d"},
                             {3, 4, "g3-fill"}, {3, 5, "g3-2d-fill"}, {4, 0, "g4"}};

CodecControls Controls(const Variant& v) {
    if (v.compression == 3 && v.t4)
        return {{kT4Options, v.t4}};
    return {};
}

TEST(FaxCodec, ByteExactRows) {
    const std::vector<uint8_t> white1728(216, 0);
    // Make-up 1728, terminating 0, 7 fill bits.
    EXPECT_EQ(EncodeStrip(Fax(2, 1728), {}, white1728), Bits("010011011 00110101 0000000"));
    // The same after an EOL, not aligned; then with the EOL ending on a byte boundary.
    EXPECT_EQ(EncodeStrip(Fax(3, 1728), {}, white1728),
              Bits("000000000001 010011011 00110101 000"));
    EXPECT_EQ(EncodeStrip(Fax(3, 1728), {{kT4Options, 4}}, white1728),
              Bits("0000 000000000001 010011011 00110101 0000000"));
    // A row starting black codes a white run of 0 first: W0 B1 W7.
    EXPECT_EQ(EncodeStrip(Fax(2, 8), {}, std::vector<uint8_t>{0x80}), Bits("00110101 010 1111 0"));
    // 5000 white: make-up 2560, make-up 2432, terminating 8.
    EXPECT_EQ(EncodeStrip(Fax(2, 5000), {}, std::vector<uint8_t>(625, 0)),
              Bits("000000011111 000000011101 10011 000"));
    // A group 4 strip: V0 for the white row, then the end-of-facsimile block.
    EXPECT_EQ(EncodeStrip(Fax(4, 1728), {}, white1728),
              Bits("1 000000000001 000000000001 0000000"));
}

// The tag bit after every EOL of a compression 3 strip with T4Options bit 0.
std::string TagBits(const std::string& strip) {
    std::string tags;
    int zeros = 0;
    bool afterEol = false;
    for (unsigned char byte : strip)
        for (int b = 7; b >= 0; --b) {
            int bit = byte >> b & 1;
            if (afterEol) {
                tags.push_back(static_cast<char>('0' + bit));
                afterEol = false;
                zeros = 0;
                continue;
            }
            if (bit && zeros >= 11)
                afterEol = true;
            zeros = bit ? 0 : zeros + 1;
        }
    return tags;
}

TEST(FaxCodec, TwoDimensionalGroupsRunOnAcrossStrips) {
    const int width = 64;
    auto img = Image(width, 10, [](int x, int y) { return (x + y) % 9 < 3; });
    TifCodec* enc = CreateTifEncoder(Fax(3, width));
    ASSERT_NE(enc, nullptr);
    ASSERT_EQ(enc->control(enc, kT4Options, 1), 1);
    std::string strips[2];
    for (auto& strip : strips) {
        zmtest::MemoryIo io;
        enc->setIO(enc, zmtest::MemoryIo::Write, &io);
        enc->start(enc);
        ASSERT_EQ(enc->rows(enc, img.data(), 10), 10);
        enc->finish(enc);
        strip = io.bytes;
    }
    enc->free(enc);
    EXPECT_EQ(TagBits(strips[0]), "1000100010");
    // Every strip starts one-dimensional; the group count goes on from the last strip.
    EXPECT_EQ(TagBits(strips[1]), "1001000100");
    for (const auto& strip : strips) {
        std::vector<uint8_t> back;
        ASSERT_EQ(DecodeStrip(Fax(3, width), {{kT4Options, 1}}, strip, 10, back), 10);
        EXPECT_EQ(back, img);
    }
}

struct Pattern {
    const char* name;
    bool (*pixel)(int x, int y);
};
const Pattern kPatterns[] = {
    {"white", [](int, int) { return false; }},
    {"black", [](int, int) { return true; }},
    // Starts black and alternates every pixel: width + 1 runs per row.
    {"alternate", [](int x, int) { return x % 2 == 0; }},
    {"checker", [](int x, int y) { return (x + y) % 2 == 0; }},
    {"stripes", [](int x, int y) { return (x / 3 + y / 5) % 2 == 0; }},
    {"dots",
     [](int x, int y) {
         int u = x % 16 - 8, v = y % 16 - 8;
         return u * u + v * v < 20 + (x / 97 + y / 13) % 30;
     }},
    {"noise",
     [](int x, int y) {
         uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
         h ^= h >> 13;
         h *= 0x5bd1e995u;
         return ((h >> 15) & 7) < 3;
     }},
    {"long-runs", [](int x, int y) { return x > y * 37 % 4000 && x < 3000 + y; }},
};

TEST(FaxCodec, RoundTripsEveryVariantWidthAndPattern) {
    const int widths[] = {1, 2, 7, 8, 9, 63, 64, 65, 200, 1728, 2623, 2624, 5000};
    for (const auto& v : kVariants)
        for (int width : widths)
            for (const auto& pat : kPatterns) {
                SCOPED_TRACE(std::string(v.name) + " " + pat.name + " " + std::to_string(width));
                const int rows = 9;
                auto img = Image(width, rows, pat.pixel);
                std::string strip = EncodeStrip(Fax(v.compression, width), Controls(v), img);
                std::vector<uint8_t> back;
                int32_t error = -1;
                ASSERT_EQ(DecodeStrip(Fax(v.compression, width), Controls(v), strip, rows, back,
                                      size_t{1} << 30, &error),
                          rows);
                ASSERT_EQ(back, img);
                ASSERT_EQ(error, 0);  // sound data is never taken for damaged
                // Refills of a single byte give the same rows.
                ASSERT_EQ(DecodeStrip(Fax(v.compression, width), Controls(v), strip, rows, back, 1),
                          rows);
                ASSERT_EQ(back, img);
            }
}

TEST(FaxCodec, FillOrder2ReadsBitReversedBytes) {
    const int width = 300;
    auto img = Image(width, 12, kPatterns[5].pixel);
    for (const auto& v : kVariants) {
        SCOPED_TRACE(v.name);
        std::string strip = EncodeStrip(Fax(v.compression, width), Controls(v), img);
        for (auto& c : strip) {
            unsigned char b = static_cast<unsigned char>(c), r = 0;
            for (int i = 0; i < 8; ++i)
                r |= ((b >> i) & 1) << (7 - i);
            c = static_cast<char>(r);
        }
        CodecControls controls = Controls(v);
        controls.push_back({kFillOrder, 2});
        std::vector<uint8_t> back;
        ASSERT_EQ(DecodeStrip(Fax(v.compression, width), controls, strip, 12, back, 7), 12);
        EXPECT_EQ(back, img);
    }
}

TEST(FaxCodec, StripCutInsideARowDeliversTheCompleteRows) {
    const int width = 500, rows = 20;
    auto img = Image(width, rows, kPatterns[6].pixel);
    for (const auto& v : kVariants) {
        SCOPED_TRACE(v.name);
        std::string strip = EncodeStrip(Fax(v.compression, width), Controls(v), img);
        std::vector<uint8_t> back;
        // More rows asked than the strip holds: the complete ones come back.
        if (v.compression != 4) {
            EXPECT_EQ(DecodeStrip(Fax(v.compression, width), Controls(v), strip, rows + 3, back),
                      rows);
        }
        std::string cut = strip.substr(0, strip.size() / 2);
        int got = DecodeStrip(Fax(v.compression, width), Controls(v), cut, rows, back);
        ASSERT_GT(got, 0);
        ASSERT_LT(got, rows);
        const int rowBytes = (width + 7) / 8;
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + got * rowBytes, img.begin()));
        // The cut row is written: what was decoded of it, then white to its end.
        int x = 0;
        while (x < width && Pixel(back, width, x, got) == Pixel(img, width, x, got))
            ++x;
        for (; x < width; ++x)
            ASSERT_FALSE(Pixel(back, width, x, got)) << x;
    }
}

TEST(FaxCodec, Group4StripThatStopsMidRowReturnsCompleteRowsOnly) {
    const int width = 64;
    auto img = Image(width, 3, [](int x, int y) { return x == 10 + y; });
    std::string strip = EncodeStrip(Fax(4, width), {}, img);
    // Without the closing block and one more row's codes the third row is cut.
    std::string cut = strip.substr(0, strip.size() - 4);
    std::vector<uint8_t> back;
    EXPECT_EQ(DecodeStrip(Fax(4, width), {}, cut, 3, back), 2);
}

// Rows of 16 pixels from hand-made code words.
std::vector<uint8_t> Decode16(int compression, const std::string& bits, int rows, int* got,
                              CodecControls controls = {}) {
    std::vector<uint8_t> back;
    *got = DecodeStrip(Fax(compression, 16), controls, Bits(bits), rows, back);
    return back;
}

TEST(FaxCodec, HostileCodesEndTheRowAndAreRepaired) {
    struct Case {
        const char* name;
        int compression;
        const char* bits;
        int rows;
        std::vector<uint8_t> want;  // the rows expected (2 bytes each)
    } cases[] = {
        // W4, then a black run of 1728 + 0: cut at the row end.
        {"run past the row end", 2, "1011 0000001100101 0000110111", 1, {0x0F, 0xFF}},
        // W4 B2, then an EOL inside the row: the rest is white.
        {"eol inside a row", 3, "000000000001 1011 11 000000000001", 1, {0x0C, 0x00}},
        // W3 B2, then the uncompressed-mode extension: not supported, row ends.
        {"extension code", 2, "1000 11 000000001111", 1, {0x18, 0x00}},
        // Row 1: H W1 B15. Row 2: VL3 against b1 = 1 puts a1 left of the row start.
        {"a1 left of a0", 4, "001 000111 000011000  0000010", 2, {0x7F, 0xFF, 0x00, 0x00}},
        // Row 1 against white: VR3 puts a1 past the row end.
        {"a1 past the row end", 4, "0000011", 1, {0x00, 0x00}},
        // Row 1: H W2 B1, V0. Row 2: V0 (a1 = 2), then VL3 against b1 = 3 lands left of a0.
        {"vertical left of a0", 4, "001 0111 010 1  1 0000010", 2, {0x20, 0x00, 0x00, 0x00}},
        // A horizontal run made of make-up codes that would overflow any counter.
        {"make-up chain",
         4,
         "001 000000011111 000000011111 000000011111 000000011111 000000011111 "
         "000000011111 000000011111 000000011111 00110101 0000110111",
         1,
         {0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int got = 0;
        auto back = Decode16(c.compression, c.bits, c.rows, &got);
        back.resize(c.want.size());
        EXPECT_EQ(back, c.want);
    }
}

TEST(FaxCodec, DamagedRowsAreRecordedAndDecodingGoesOnPastTheBadCode) {
    struct Case {
        const char* name;
        int compression;
        const char* bits;
        int rows;
        std::vector<uint8_t> want;  // the rows expected (2 bytes each)
        int32_t error;              // 1 + the first damaged row
    } cases[] = {
        // W16; a bad white code; W0 B16. Each row on a byte boundary: the third is read
        // from the byte after the bad code.
        {"bad code then a sound row",
         2,
         "101010 00  000000000010 0000  00110101 0000010111 000000",
         3,
         {0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF},
         2},
        // W4 B2, then an EOL inside the row; the next row follows the EOL: W0 B16.
        {"eol inside a row",
         3,
         "000000000001 1011 11 000000000001 00110101 0000010111",
         2,
         {0x0C, 0x00, 0xFF, 0xFF},
         1},
        // Row 1: V0 (white). Row 2: the extension code, then rows of V0.
        {"extension code in group 4",
         4,
         "1 0000001111 11111111 11111111",
         2,
         {0x00, 0x00, 0x00, 0x00},
         2},
        // A group 4 strip that closes before its rows: the rows after it are not white rows.
        {"end of block too early", 4, "1 000000000001 000000000001 11111111 11111111", 3, {}, 2},
        // Row 1 against white: VR3 puts a1 past the row end.
        {"a1 past the row end", 4, "0000011 11111111 11111111", 2, {0x00, 0x00}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> back;
        int32_t error = 0;
        int got = DecodeStrip(Fax(c.compression, 16), {}, Bits(c.bits), c.rows, back,
                              size_t{1} << 30, &error);
        EXPECT_EQ(got, c.rows);
        EXPECT_EQ(error, c.error);
        if (!c.want.empty()) {
            back.resize(c.want.size());
            EXPECT_EQ(back, c.want);
        }
    }
    // Random bytes read as group 4: damage is found, not taken for white rows.
    auto data = zmtest::RandomBytes(4096, 7);
    std::vector<uint8_t> back;
    int32_t error = 0;
    DecodeStrip(Fax(4, 1728), {}, std::string(data.begin(), data.end()), 200, back, size_t{1} << 30,
                &error);
    EXPECT_GT(error, 0);
    // Start clears the record.
    TifCodec* dec = CreateTifDecoder(Fax(4, 16));
    ASSERT_NE(dec, nullptr);
    dec->state->error = 5;
    zmtest::MemoryIo io;
    io.bytes = Bits("1 1");
    dec->setIO(dec, zmtest::MemoryIo::Read, &io);
    dec->start(dec);
    EXPECT_EQ(dec->state->error, 0);
    dec->free(dec);
}

TEST(FaxCodec, RowsOfEndlessZeroRunsStayInsideTheRunArray) {
    // A modified Huffman row of 16 pixels made of thousands of empty runs, then more rows.
    std::string bits;
    for (int i = 0; i < 5000; ++i)
        bits += "00110101 0000110111 ";
    int got = 0;
    auto back = Decode16(2, bits, 4, &got);
    EXPECT_EQ(back[0], 0);
    EXPECT_EQ(back[1], 0);
    // The same in group 4: horizontal mode with two empty runs, over and over.
    bits.clear();
    for (int i = 0; i < 5000; ++i)
        bits += "001 00110101 0000110111 ";
    back = Decode16(4, bits, 4, &got);
    EXPECT_EQ(back[0], 0);
    // And rows of a width whose every pixel changes, longer than the first run array.
    const int width = 10001;
    auto img = Image(width, 3, [](int x, int) { return x % 2 == 0; });
    for (const auto& v : kVariants) {
        std::vector<uint8_t> out;
        std::string strip = EncodeStrip(Fax(v.compression, width), Controls(v), img);
        ASSERT_EQ(DecodeStrip(Fax(v.compression, width), Controls(v), strip, 3, out), 3);
        EXPECT_EQ(out, img) << v.name;
    }
}

TEST(FaxCodec, GarbageNeverHangsOrOverruns) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        auto data = zmtest::RandomBytes(700, seed);
        std::string s(data.begin(), data.end());
        for (const auto& v : kVariants) {
            std::vector<uint8_t> out;
            int got = DecodeStrip(Fax(v.compression, 37 + seed), Controls(v), s, 50, out);
            EXPECT_LE(got, 50);
        }
    }
}

TEST(FaxCodec, ControlsTakeOnlyTheirTags) {
    TifCodec* d4 = CreateTifDecoder(Fax(4, 100));
    TifCodec* d3 = CreateTifDecoder(Fax(3, 100));
    TifCodec* e4 = CreateTifEncoder(Fax(4, 100));
    TifCodec* e3 = CreateTifEncoder(Fax(3, 100));
    ASSERT_TRUE(d4 && d3 && e4 && e3);
    EXPECT_EQ(d4->control(d4, kT4Options, 1), 0);
    EXPECT_EQ(d3->control(d3, kT4Options, 1), 1);
    EXPECT_EQ(d4->control(d4, kFillOrder, 2), 1);
    EXPECT_EQ(d4->control(d4, 317, 2), 0);
    EXPECT_EQ(e4->control(e4, kT4Options, 1), 0);
    EXPECT_EQ(e3->control(e3, kT4Options, 5), 1);
    EXPECT_EQ(e3->control(e3, kFillOrder, 2), 0);
    for (TifCodec* c : {d4, d3, e4, e3})
        c->free(c);
}

TEST(FaxCodec, RowsWithStrideAndFlip) {
    const int width = 40, rows = 5;
    auto img = Image(width, rows, kPatterns[4].pixel);
    const int rowBytes = 5, stride = 8;
    // The rows laid out bottom-up, 8 bytes apart.
    std::vector<uint8_t> laid(stride * rows, 0xEE);
    for (int y = 0; y < rows; ++y)
        std::memcpy(&laid[(rows - 1 - y) * stride], &img[y * rowBytes], rowBytes);
    TifCodec* enc = CreateTifEncoder(Fax(4, width));
    enc->setRowStride(enc, stride, 1);
    zmtest::MemoryIo io;
    enc->setIO(enc, zmtest::MemoryIo::Write, &io);
    enc->start(enc);
    ASSERT_EQ(enc->rows(enc, &laid[(rows - 1) * stride], rows), rows);
    enc->finish(enc);
    enc->free(enc);
    std::vector<uint8_t> back;
    ASSERT_EQ(DecodeStrip(Fax(4, width), {}, io.bytes, rows, back), rows);
    EXPECT_EQ(back, img);
}

}  // namespace
