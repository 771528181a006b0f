/*
 * Runs TIFF codecs with no file around them: an encoder packs rows into a memory sink and a
 * decoder reads the same bytes back. A codec is a set of function pointers that take the codec
 * itself as first argument, called in the order create, setIO, start, rows, finish for an encoder,
 * free. Parameters that describe no usable row give a null codec.
 */
#include "imaging/tif_codec.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/codec_io.h"

using namespace imaging;

namespace {

using Sink = zmtest::MemoryIo;

TEST(TifCodec, UncompressedRowsRoundTrip) {
    TifCodec* enc = CreateTifEncoder({1, 10, 1, 1});
    ASSERT_NE(enc, nullptr);
    Sink sink;
    enc->setIO(enc, Sink::Write, &sink);
    enc->start(enc);
    uint8_t rows[3][2] = {{0xAA, 0xC0}, {0x55, 0x40}, {0xFF, 0xC0}};
    EXPECT_EQ(enc->rows(enc, rows, 3), 3);
    enc->finish(enc);
    enc->free(enc);
    EXPECT_EQ(sink.bytes.size(), 6u);  // 3 rows of 10 pixels, 2 bytes each

    TifCodec* dec = CreateTifDecoder({1, 10, 1, 1});
    ASSERT_NE(dec, nullptr);
    sink.chunk = 1;  // refills of one byte cross rows
    dec->setIO(dec, Sink::Read, &sink);
    dec->start(dec);
    uint8_t back[5][2] = {};
    // Five rows are asked for and three exist: the short count is how the end of the data shows.
    EXPECT_EQ(dec->rows(dec, back, 5), 3);
    EXPECT_EQ(std::memcmp(back, rows, 6), 0);
    EXPECT_EQ(dec->rows(dec, back, 1), 0);
    dec->free(dec);
}

TEST(TifCodec, StrideOnlyGrowsAndFlipWalksBackwards) {
    TifCodec* enc = CreateTifEncoder({1, 8, 1, 8});
    ASSERT_NE(enc, nullptr);
    enc->setRowStride(enc, 4, 0);  // smaller than a row: kept at 8
    EXPECT_EQ(enc->state->stride, 8);
    enc->setRowStride(enc, 16, 1);
    EXPECT_EQ(enc->state->stride, 16);
    Sink sink;
    enc->setIO(enc, Sink::Write, &sink);
    enc->start(enc);
    std::vector<uint8_t> image(48);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i);
    // The pointer names the last row in memory, 2 x 16 = 32, since the flip makes each step
    // subtract the stride.
    EXPECT_EQ(enc->rows(enc, image.data() + 32, 3), 3);  // rows at 32, 16, 0
    enc->finish(enc);
    enc->free(enc);
    ASSERT_EQ(sink.bytes.size(), 24u);
    EXPECT_EQ(static_cast<uint8_t>(sink.bytes[0]), 32);
    EXPECT_EQ(static_cast<uint8_t>(sink.bytes[8]), 16);
    EXPECT_EQ(static_cast<uint8_t>(sink.bytes[16]), 0);
}

TEST(TifCodec, UnusableParametersAndUnknownCompressionsMakeNoCodec) {
    struct {
        // The last case is a size overflow: 0x7FFFFFFF pixels of 16 x 16 bits need about 2^36
        // bytes a row, beyond an int.
        TifCodecParams p;
    } cases[] = {{{1, 0, 1, 1}},  {{1, 10, 0, 1}}, {{1, 10, 1, 0}},
                 {{7, 10, 1, 8}}, {{6, 10, 3, 8}}, {{1, 0x7FFFFFFF, 16, 16}}};
    for (const auto& c : cases) {
        EXPECT_EQ(CreateTifDecoder(c.p), nullptr) << c.p.compression << " " << c.p.width;
        EXPECT_EQ(CreateTifEncoder(c.p), nullptr) << c.p.compression << " " << c.p.width;
    }
}

}  // namespace
