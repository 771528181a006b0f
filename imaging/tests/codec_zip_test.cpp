// Deflate (compression 32946) and the horizontal predictor through the TifCodec slots.
#include <zlib.h>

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

constexpr int kPredictor = 317;

TifCodecParams Zip(int width, int samples = 1, int bits = 8, int bigEndian = 0) {
    return {32946, width, samples, bits, bigEndian};
}

// Any zlib reader takes our strips.
std::vector<uint8_t> Inflate(const std::string& strip, size_t size) {
    std::vector<uint8_t> out(size);
    uLongf n = size;
    EXPECT_EQ(
        uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(strip.data()), strip.size()),
        Z_OK);
    out.resize(n);
    return out;
}

TEST(ZipCodec, StripsAreCompleteZlibStreams) {
    auto img = zmtest::RandomBytes(500 * 30, 1);
    for (size_t i = 0; i < img.size(); ++i)
        if ((i / 100) % 2)
            img[i] = 0;
    std::string strip = EncodeStrip(Zip(500), {}, img);
    EXPECT_EQ(Inflate(strip, img.size()), img);
    std::vector<uint8_t> back;
    ASSERT_EQ(DecodeStrip(Zip(500), {}, strip, 30, back, 5), 30);
    EXPECT_EQ(back, img);
}

TEST(ZipCodec, PredictorOfEqualRgbPixelsLeavesTheFirstPixelThenZeros) {
    std::vector<uint8_t> row;
    for (int x = 0; x < 10; ++x)
        row.insert(row.end(), {10, 20, 30});
    const std::vector<uint8_t> original = row;
    std::string strip = EncodeStrip(Zip(10, 3), {{kPredictor, 2}}, row);
    // The caller's row is left as it was.
    EXPECT_EQ(row, original);
    std::vector<uint8_t> want(30, 0);
    want[0] = 10;
    want[1] = 20;
    want[2] = 30;
    EXPECT_EQ(Inflate(strip, 30), want);
    std::vector<uint8_t> back;
    ASSERT_EQ(DecodeStrip(Zip(10, 3), {{kPredictor, 2}}, strip, 1, back), 1);
    EXPECT_EQ(back, original);
}

TEST(ZipCodec, SixteenBitPredictorWorksInTheFilesByteOrder) {
    // Samples 0x00FF, 0x0100, 0x0080 in big-endian order: differences 0x0001, 0xFF80.
    const std::vector<uint8_t> row = {0x00, 0xFF, 0x01, 0x00, 0x00, 0x80};
    std::string strip = EncodeStrip(Zip(3, 1, 16, 1), {{kPredictor, 2}}, row);
    EXPECT_EQ(Inflate(strip, 6), (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0x01, 0xFF, 0x80}));
    std::vector<uint8_t> back;
    ASSERT_EQ(DecodeStrip(Zip(3, 1, 16, 1), {{kPredictor, 2}}, strip, 1, back), 1);
    EXPECT_EQ(back, row);
    // The same samples in little-endian order.
    const std::vector<uint8_t> le = {0xFF, 0x00, 0x00, 0x01, 0x80, 0x00};
    strip = EncodeStrip(Zip(3, 1, 16, 0), {{kPredictor, 2}}, le);
    EXPECT_EQ(Inflate(strip, 6), (std::vector<uint8_t>{0xFF, 0x00, 0x01, 0x00, 0x80, 0xFF}));
    ASSERT_EQ(DecodeStrip(Zip(3, 1, 16, 0), {{kPredictor, 2}}, strip, 1, back), 1);
    EXPECT_EQ(back, le);
}

TEST(ZipCodec, PredictorControlTakesOneAndTwoForWholeByteSamples) {
    struct Case {
        TifCodecParams p;
        unsigned value;
        int want;
    } cases[] = {
        {Zip(10, 1, 1), 2, 0},       {Zip(10, 1, 4), 2, 0}, {Zip(10, 1, 8), 2, 1},
        {Zip(10, 3, 16), 2, 1},      {Zip(10, 1, 8), 3, 0}, {Zip(10, 1, 8), 1, 1},
        {Zip(10, 1, 8), 0x10002, 1}, {{5, 10, 1, 1}, 2, 0}, {{5, 10, 1, 8}, 3, 0},
        {{5, 10, 1, 16}, 2, 1},
    };
    for (const auto& c : cases)
        for (bool encoder : {false, true}) {
            TifCodec* codec = encoder ? CreateTifEncoder(c.p) : CreateTifDecoder(c.p);
            ASSERT_NE(codec, nullptr);
            EXPECT_EQ(codec->control(codec, kPredictor, c.value), c.want)
                << c.p.compression << " " << c.p.bitsPerSample << " " << c.value;
            EXPECT_EQ(codec->control(codec, 292, 1), 0);
            codec->free(codec);
        }
}

TEST(ZipCodec, RowsPastTheStreamEndAreZeroAndCutDataGivesCompleteRows) {
    auto img = zmtest::RandomBytes(64 * 4, 2);
    std::string strip = EncodeStrip(Zip(64), {}, img);
    // Four rows asked of a strip of four and of one of two: rows past the end are zero,
    // not whatever the buffer held.
    TifCodec* dec = CreateTifDecoder(Zip(64));
    zmtest::MemoryIo io;
    io.bytes = EncodeStrip(Zip(64), {}, img.data(), 2);
    dec->setIO(dec, zmtest::MemoryIo::Read, &io);
    dec->start(dec);
    std::vector<uint8_t> back(64 * 4, 0xEE);
    EXPECT_EQ(dec->rows(dec, back.data(), 4), 4);
    dec->free(dec);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 128, img.begin()));
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 128, back.end()), std::vector<uint8_t>(128, 0));
    // Data that stops before the stream ends: only the complete rows.
    int got = DecodeStrip(Zip(64), {}, strip.substr(0, strip.size() / 2), 4, back);
    EXPECT_LT(got, 4);
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + got * 64, img.begin()));
}

TEST(ZipCodec, DamagedDataResumesAtTheNextFlushPoint) {
    // Three rows, each ended by a full flush point; the first block is then damaged.
    const int width = 100;
    auto img = zmtest::RandomBytes(width * 3, 4);
    z_stream z{};
    ASSERT_EQ(deflateInit(&z, 1), Z_OK);
    std::string strip(4096, '\0');
    z.next_out = reinterpret_cast<Bytef*>(strip.data());
    z.avail_out = static_cast<uInt>(strip.size());
    for (int r = 0; r < 3; ++r) {
        z.next_in = img.data() + r * width;
        z.avail_in = width;
        ASSERT_NE(deflate(&z, r < 2 ? Z_FULL_FLUSH : Z_FINISH), Z_STREAM_ERROR);
    }
    strip.resize(z.total_out);
    deflateEnd(&z);
    strip[2] = static_cast<char>(0xFF);  // the first block gets an invalid block type
    std::vector<uint8_t> back;
    int32_t error = 0;
    ASSERT_EQ(DecodeStrip(Zip(width), {}, strip, 3, back, size_t{1} << 30, &error), 3);
    EXPECT_EQ(error, 1);  // the damage is noted at the first row, which is repaired
    // What follows the first flush point lands where the damage stopped the output.
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 2 * width, img.begin() + width));
    EXPECT_EQ(std::vector<uint8_t>(back.begin() + 2 * width, back.end()),
              std::vector<uint8_t>(width, 0));
}

TEST(ZipCodec, GarbageNeverHangsOrOverruns) {
    for (uint32_t seed = 1; seed <= 100; ++seed) {
        auto data = zmtest::RandomBytes(1500, seed);
        data[0] = 0x78;
        data[1] = 0x01;
        std::vector<uint8_t> out;
        EXPECT_LE(DecodeStrip(Zip(31), {}, std::string(data.begin(), data.end()), 100, out), 100);
    }
}

}  // namespace
