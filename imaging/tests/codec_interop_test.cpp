// The row codecs against libtiff: strips and tiles that libtiff and its tools wrote decode here
// to the pixels libtiff decodes from them, and strips and tiles coded here read in libtiff's
// tools without a complaint and equal to their source.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/tif_codec.h"
#include "support/codec_io.h"
#include "support/tiff_oracle.h"

using namespace imaging;

namespace {

using zmtest::CodecControls;
using zmtest::OracleFile;
using zmtest::OracleImage;
using zmtest::RunTool;
using zmtest::TempFolder;

// TIFF tag numbers. They double as the keys of the control slot, so each value must match the tag
// it sets.
constexpr int kFillOrder = 266;
constexpr int kT4Options = 292;
constexpr int kPredictor = 317;

// Swaps the two bytes of each pair in place, so 12 34 becomes 34 12. A last byte without a partner
// stays as it is.
void Swap16(std::string& s) {
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        std::swap(s[i], s[i + 1]);
}

// Decodes every strip or tile of the file with our codecs and compares with libtiff's pixels.
void ExpectOursDecodeAsLibtiff(const OracleFile& f, const std::string& what) {
    // A failed ASSERT below leaves only this function and the calling test goes on, so the trace
    // is what ties a failure to its file.
    SCOPED_TRACE(what);
    // Without pieces the loop below would compare nothing and the test would pass.
    ASSERT_FALSE(f.raw.empty());
    // Compression 8 holds the same zlib streams as 32946.
    const int compression = f.compression == 8 ? 32946 : f.compression;
    // A tile is coded at its full width even where it reaches past the image's right edge, so its
    // rows are tileWidth pixels long.
    const int pieceWidth = f.tiled ? f.tileWidth : f.width;
    TifCodecParams p{compression, pieceWidth, f.samples, f.bits, f.bigEndian ? 1 : 0};
    CodecControls controls;
    // T4Options has a meaning for compression 3 alone; the group 4 decoder, for one, answers 0 to
    // it.
    if (f.compression == 3 && f.t4Options)
        controls.push_back({kT4Options, f.t4Options});
    // 1 is the TIFF default for both FillOrder and Predictor, so only other values are passed on.
    if (f.fillOrder != 1)
        controls.push_back({kFillOrder, static_cast<unsigned>(f.fillOrder)});
    if (f.predictor != 1)
        controls.push_back({kPredictor, static_cast<unsigned>(f.predictor)});
    const int64_t rowBytes = zmtest::CodecRowBytes(p);
    for (size_t i = 0; i < f.raw.size(); ++i) {
        // The last strip holds only the rows that are left: 300 rows in strips of 37 make eight
        // full strips (296 rows) and a ninth of 4. Tiles at the bottom edge still decode to the
        // full tileLength.
        int rows = f.tiled ? f.tileLength
                           : std::min<int>(f.rowsPerStrip,
                                           f.height - static_cast<int>(i) * f.rowsPerStrip);
        std::vector<uint8_t> out;
        ASSERT_EQ(zmtest::DecodeStrip(p, controls, f.raw[i], rows, out), rows) << "piece " << i;
        std::string ours(out.begin(), out.end());
        if (f.bits == 16 && f.bigEndian)
            Swap16(ours);  // ours come in the file's order, libtiff's in the machine's
        ASSERT_EQ(static_cast<int64_t>(f.decoded[i].size()), rows * rowBytes) << "piece " << i;
        // Compared inside ASSERT_TRUE so that a mismatch prints the piece number and not the bytes
        // of the whole strip.
        ASSERT_TRUE(ours == f.decoded[i]) << "piece " << i;
    }
}

// The sizes leave partial pieces at the edges. 1000 pixels in tiles of 128 need 8 tiles, with 104
// pixels in the last; 150 rows in strips of 37 leave a strip of 2. With bits == 1 the samples
// argument is ignored.
OracleImage Picture(int samples, int bits) {
    if (bits == 1)
        return zmtest::MakeOracleImage(1000, 300, 1, 1, 11);
    if (bits == 16)
        return zmtest::MakeOracleImage(150, 100, samples, 16, 12);
    return zmtest::MakeOracleImage(samples == 3 ? 200 : 300, 150, samples, 8, 13);
}

TEST(CodecInterop, LibtiffStripsAndTilesDecodeHereToTheSamePixels) {
    TempFolder tmp;
    struct Kind {
        int samples, bits;
        std::vector<std::string> codings;
    } kinds[] = {
        {1,
         1,
         {"g3", "g3:2d", "g3:2d:fill", "g3:fill", "g4", "lzw", "packbits", "zip", "g3 -f lsb2msb",
          "g3:2d:fill -f lsb2msb", "g4 -f lsb2msb"}},
        {1, 8, {"lzw", "lzw:2", "packbits", "zip", "zip:2"}},
        {3, 8, {"lzw", "lzw:2", "packbits", "zip", "zip:2"}},
        {1, 16, {"lzw", "lzw:2", "packbits", "zip:2"}},
    };
    for (const auto& k : kinds) {
        const std::string src = tmp.Path("src.tif");
        ASSERT_TRUE(zmtest::OracleWrite(src, Picture(k.samples, k.bits)));
        // A coding may carry more options after its name, such as "g4 -f lsb2msb". This works
        // because it is put last in the command, right behind -c.
        for (const auto& coding : k.codings)
            for (const char* order : {"-B", "-L"})
                for (const char* layout : {"-r 37", "-t -w 128 -l 64"}) {
                    const std::string dst = tmp.Path("dst.tif");
                    std::string cmd =
                        std::string("tiffcp ") + order + " " + layout + " -c " + coding;
                    std::string out;
                    ASSERT_EQ(RunTool(cmd, {src, dst}, &out), 0) << cmd << "\n" << out;
                    OracleFile f;
                    ASSERT_TRUE(zmtest::OracleRead(dst, f)) << cmd;
                    ExpectOursDecodeAsLibtiff(f, cmd);
                }
    }
}

TEST(CodecInterop, LibtiffApiFilesOfModifiedHuffmanAndSixteenBitPrediction) {
    TempFolder tmp;
    const std::string path = tmp.Path("api.tif");
    OracleFile f;
    ASSERT_TRUE(zmtest::OracleWrite(path, Picture(1, 1), 2, 40));
    ASSERT_TRUE(zmtest::OracleRead(path, f));
    // Confirms the file really holds modified Huffman data; otherwise the comparison could pass on
    // some other coding.
    EXPECT_EQ(f.compression, 2);
    ExpectOursDecodeAsLibtiff(f, "compression 2");
    // The 16-bit predictor adds whole samples, so a carry crosses from the low byte to the high
    // one: 0x00FF + 1 is 0x0100. Where the high byte lies depends on the byte order, hence both
    // orders. With 3 samples each difference is taken to the same channel of the pixel before.
    for (bool big : {false, true})
        for (int compression : {5, 8})
            for (int samples : {1, 3}) {
                ASSERT_TRUE(
                    zmtest::OracleWrite(path, Picture(samples, 16), compression, 33, big, 0, 2));
                ASSERT_TRUE(zmtest::OracleRead(path, f));
                // A file written without the predictor would decode equally well and prove
                // nothing, so the tag is checked first.
                ASSERT_EQ(f.predictor, 2);
                ASSERT_EQ(f.bigEndian, big);
                ExpectOursDecodeAsLibtiff(f, "16-bit predictor " + std::to_string(compression) +
                                                 (big ? " big-endian" : " little-endian"));
            }
}

TEST(CodecInterop, Fax2tiffFilesDecodeHere) {
    TempFolder tmp;
    // Raw group 3 data to start from: the single strip of a libtiff file 1728 pixels wide.
    OracleImage img = zmtest::MakeOracleImage(1728, 120, 1, 1, 21);
    const std::string src = tmp.Path("g3.tif");
    ASSERT_TRUE(zmtest::OracleWrite(src, img, 3, 0));
    OracleFile f;
    ASSERT_TRUE(zmtest::OracleRead(src, f));
    // The raw file must hold the whole page as one stream, which f.raw[0] does only if there is a
    // single strip.
    ASSERT_EQ(f.raw.size(), 1u);
    const std::string raw = tmp.Path("page.raw");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before fax2tiff opens it.
    std::ofstream(raw, std::ios::binary) << f.raw[0];
    for (const char* options : {"", "-8", "-5 -p", "-m", "-8 -m", "-r 16"}) {
        const std::string dst = tmp.Path("fax.tif");
        // The command ends in -o, so the first path given to RunTool, dst, is the output and the
        // second is the input. The order is the reverse of the tiffcp calls.
        std::string cmd = std::string("fax2tiff -M -1 -X 1728 ") + options + " -o";
        std::string out;
        ASSERT_EQ(RunTool(cmd, {dst, raw}, &out), 0) << cmd << "\n" << out;
        OracleFile fx;
        ASSERT_TRUE(zmtest::OracleRead(dst, fx)) << cmd;
        // The decoder's settings come from the tags fax2tiff wrote, so the options above need no
        // table of expected values.
        ExpectOursDecodeAsLibtiff(fx, cmd);
    }
}

// --- Ours to libtiff --------------------------------------------------------------------------

struct Coding {
    int compression;
    // T4Options bits: 1 is two-dimensional coding, 4 is fill bits before each EOL, 5 is both. 0
    // sends no control.
    unsigned t4;
    // 1 is no prediction and 2 horizontal differencing.
    int predictor;
    const char* name;
};

// Codes the image as strips (rowsPerStrip) or tiles (tileWidth x tileLength) with our
// encoders and lays them out in a file through libtiff.
void WriteOurs(const std::string& path, const OracleImage& img, const Coding& c, int rowsPerStrip,
               int tileWidth, int tileLength) {
    // libtiff decodes by these tags alone, so they must agree with the parameters and controls
    // given to the encoder below.
    zmtest::RawLayout l;
    l.width = img.width;
    l.height = img.height;
    l.samples = img.samples;
    l.bits = img.bits;
    l.compression = c.compression;
    l.t4Options = c.t4;
    l.predictor = c.predictor;
    CodecControls controls;
    if (c.t4)
        controls.push_back({kT4Options, c.t4});
    if (c.predictor != 1)
        controls.push_back({kPredictor, static_cast<unsigned>(c.predictor)});
    std::vector<std::string> pieces;
    const int64_t rowBytes = img.RowBytes();
    // A tileWidth of 0 selects strips.
    if (tileWidth) {
        l.tileWidth = tileWidth;
        l.tileLength = tileLength;
        TifCodecParams p{c.compression, tileWidth, img.samples, img.bits};
        const int64_t tileRow = zmtest::CodecRowBytes(p);
        const int bitsPerPixel = img.samples * img.bits;
        for (int ty = 0; ty < img.height; ty += tileLength)
            for (int tx = 0; tx < img.width; tx += tileWidth) {
                // Each tile is coded at full size, and the zeros fill whatever the image does not
                // cover. With 300 rows and tiles of 64, the fifth row of tiles takes 44 image rows
                // and keeps 20 empty ones.
                std::vector<uint8_t> tile(static_cast<size_t>(tileRow * tileLength), 0);
                // A byte offset, so tx must start on a whole byte: 128 one-bit pixels are 16
                // bytes, and tx = 896 gives 112.
                const int64_t from = int64_t{tx} * bitsPerPixel / 8;
                for (int y = 0; y < tileLength && ty + y < img.height; ++y) {
                    // Keeps the copy inside the image row. At 1000 one-bit pixels a row has 125
                    // bytes, so the tile at byte 112 copies 13 of its 16.
                    int64_t n = std::min(tileRow, rowBytes - from);
                    std::memcpy(&tile[static_cast<size_t>(y * tileRow)],
                                &img.pixels[static_cast<size_t>((ty + y) * rowBytes + from)],
                                static_cast<size_t>(n));
                    // Pixels past the image's right edge are white.
                    if (img.bits == 1 && tx + tileWidth > img.width) {
                        // With tx = 896 and width 1000, keep is 104 and pixels 104 to 127 are
                        // cleared. When the width is no multiple of 8, the last copied byte also
                        // holds padding bits of the image row, which this clears too.
                        int keep = img.width - tx;
                        for (int x = keep; x < tileWidth; ++x)
                            tile[static_cast<size_t>(y * tileRow + x / 8)] &=
                                static_cast<uint8_t>(~(0x80 >> (x % 8)));
                    }
                }
                // Pieces are gathered left to right, then top to bottom, the order in which TIFF
                // numbers tiles.
                pieces.push_back(zmtest::EncodeStrip(p, controls, tile));
            }
    } else {
        l.rowsPerStrip = rowsPerStrip;
        TifCodecParams p{c.compression, img.width, img.samples, img.bits};
        for (int y = 0; y < img.height; y += rowsPerStrip) {
            int rows = std::min(rowsPerStrip, img.height - y);
            pieces.push_back(zmtest::EncodeStrip(
                p, controls, &img.pixels[static_cast<size_t>(y * rowBytes)], rows));
        }
    }
    ASSERT_TRUE(zmtest::OracleWriteRaw(path, l, pieces));
}

TEST(CodecInterop, OurStripsAndTilesReadInLibtiffEqualToTheSource) {
    TempFolder tmp;
    const Coding fax[] = {
        {2, 0, 1, "mh"},      {3, 0, 1, "g3"},           {3, 1, 1, "g3:2d"},
        {3, 4, 1, "g3:fill"}, {3, 5, 1, "g3:2d:fill"},   {4, 0, 1, "g4"},
        {5, 0, 1, "lzw"},     {32773, 0, 1, "packbits"}, {32946, 0, 1, "deflate"}};
    const Coding bytes[] = {{5, 0, 1, "lzw"},
                            {5, 0, 2, "lzw:2"},
                            {32773, 0, 1, "packbits"},
                            {32946, 0, 1, "deflate"},
                            {32946, 0, 2, "deflate:2"}};
    struct Kind {
        int samples, bits;
        std::vector<Coding> codings;
    } kinds[] = {{1, 1, {std::begin(fax), std::end(fax)}},
                 {1, 8, {std::begin(bytes), std::end(bytes)}},
                 {3, 8, {std::begin(bytes), std::end(bytes)}},
                 {1, 16, {std::begin(bytes), std::end(bytes)}}};
    for (const auto& k : kinds) {
        OracleImage img = Picture(k.samples, k.bits);
        const std::string src = tmp.Path("src.tif");
        // Uncompressed and in strips of 37 rows, the same form as the plain copy it is compared
        // with.
        ASSERT_TRUE(zmtest::OracleWrite(src, img, 1, 37));
        for (const auto& c : k.codings)
            for (bool tiles : {false, true}) {
                std::string what = std::string(c.name) + " " + std::to_string(k.samples) + "x" +
                                   std::to_string(k.bits) + (tiles ? " tiles" : " strips");
                SCOPED_TRACE(what);
                const std::string ours = tmp.Path("ours.tif");
                WriteOurs(ours, img, c, 37, tiles ? 128 : 0, 64);
                EXPECT_EQ(zmtest::LibtiffComplaints(ours), "");
                // libtiff decodes ours into a plain file (tiffcmp also compares the
                // compression tag and reads no tiles), which must equal the source.
                const std::string plain = tmp.Path("plain.tif");
                std::string out;
                ASSERT_EQ(RunTool("tiffcp -c none -s -r 37", {ours, plain}, &out), 0) << out;
                // A libtiff warning need not change the exit status, so the output must be empty
                // as well.
                EXPECT_EQ(out, "");
                EXPECT_EQ(RunTool("tiffcmp", {src, plain}, &out), 0) << out;
                EXPECT_EQ(out, "");
            }
    }
}

// --- The old LZW code order -------------------------------------------------------------------

TEST(CodecInterop, OldOrderLzwStripsReadHereAsInLibtiff) {
    TempFolder tmp;
    OracleImage img = zmtest::MakeOracleImage(400, 120, 1, 8, 31);
    const int rowsPerStrip = 60;
    std::vector<std::string> strips;
    // The range below is not cut at the image's end, so the height must be a multiple of
    // rowsPerStrip: 120 rows give two strips of 60.
    for (int y = 0; y < img.height; y += rowsPerStrip) {
        auto first = img.pixels.begin() + y * img.RowBytes();
        strips.push_back(zmtest::OldOrderLzw(
            std::vector<uint8_t>(first, first + rowsPerStrip * img.RowBytes())));
        // In the old order codes are packed from the least significant bit. The opening Clear, 256
        // in 9 bits, puts its eight low zeros in the first byte and its top bit in bit 0 of the
        // second. The usual order would start with 0x80.
        ASSERT_EQ(strips.back()[0], 0);
        ASSERT_EQ(strips.back()[1] & 1, 1);
    }
    // Filled by position: width, height, samples, bits, compression, rowsPerStrip.
    zmtest::RawLayout l{img.width, img.height, 1, 8, 5, rowsPerStrip};
    const std::string path = tmp.Path("old.tif");
    ASSERT_TRUE(zmtest::OracleWriteRaw(path, l, strips));
    // libtiff takes the strips for old-order ones too: the fixture is what it claims.
    const std::string src = tmp.Path("src.tif");
    ASSERT_TRUE(zmtest::OracleWrite(src, img));
    std::string out;
    EXPECT_EQ(RunTool("tiffcmp", {src, path}, &out), 0) << out;
    OracleFile f;
    ASSERT_TRUE(zmtest::OracleRead(path, f));
    // No control or parameter names the code order, so our decoder has to tell it from the strip's
    // own bytes.
    ExpectOursDecodeAsLibtiff(f, "old-order LZW");
}

}  // namespace
