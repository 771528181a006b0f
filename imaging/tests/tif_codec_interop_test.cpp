// Compressed TIFF files through CTifFile against libtiff: files that libtiff's tools and API
// write in every compression and option read here pixel-identical, and files written here
// in every compression and option read in libtiff without a complaint and equal to their
// source.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/tif_file.h"
#include "support/codec_io.h"
#include "support/tif_test_support.h"
#include "support/tiff_oracle.h"
#include "testsupport/sandbox.h"

using namespace imaging;

namespace {

using zmtest::OracleFile;
using zmtest::OracleImage;
using zmtest::RunTool;

// One pixel format under test. imageType is what CTifFile is told and has to mean the same as the
// photometric tag libtiff's side derives from samples and bits.
struct Kind {
    const char* name;
    int samples, bits, imageType;
};
const Kind kBilevel{"1-bit", 1, 1, kTifImageWhiteIsZero};
const Kind kGrey{"8-bit", 1, 8, kTifImageBlackIsZero};
const Kind kRgb{"RGB", 3, 8, kTifImageRgb};
const Kind kGrey16{"16-bit", 1, 16, kTifImageBlackIsZero};

// The sizes leave ragged edges: 700 one-bit pixels end in half a byte, and neither 150 nor 90 rows
// divide evenly into strips of 23 or tiles of 64.
OracleImage Picture(const Kind& k) {
    if (k.bits == 1)
        return zmtest::MakeOracleImage(700, 150, 1, 1, 41);
    return zmtest::MakeOracleImage(k.samples == 3 ? 160 : 230, 90, k.samples, k.bits, 42);
}

// The pixels as CTifFile delivers them from a file of the given byte order: 16-bit samples
// of big-endian files come unswapped.
std::vector<uint8_t> AsRead(const OracleImage& img, bool bigEndian) {
    // The picture holds native samples, so this fits a little-endian host: 0x1234 lies there as 34
    // 12 and is expected from a big-endian file as 12 34.
    std::vector<uint8_t> px = img.pixels;
    if (img.bits == 16 && bigEndian)
        for (size_t i = 0; i + 1 < px.size(); i += 2)
            std::swap(px[i], px[i + 1]);
    return px;
}

// Sets the Compression entry of a file's first directory (either byte order).
void SetCompressionTag(const std::string& path, uint16_t value) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // The buffer iterators read to the end without setting the stream's end flag, so the seek and
    // write below still work.
    std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A big-endian TIFF begins with MM, a little-endian one with II.
    const bool big = b[0] == 'M';
    auto get = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            uint32_t byte = static_cast<unsigned char>(b[at + i]);
            // The bytes 01 03 in a big-endian file and 03 01 in a little-endian one both give 259.
            v |= big ? byte << (8 * (n - 1 - i)) : byte << (8 * i);
        }
        return v;
    };
    const uint32_t ifd = get(4, 4);
    const uint32_t count = get(ifd, 2);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        if (get(e, 2) == 259) {
            // A 16-bit value sits in the first two of the entry's four value bytes in either
            // order, so just those are replaced. 32946 is 0x80B2, written as 80 B2 or B2 80.
            f.seekp(static_cast<std::streamoff>(e + 8));
            const char v[2] = {static_cast<char>(big ? value >> 8 : value & 0xFF),
                               static_cast<char>(big ? value & 0xFF : value >> 8)};
            f.write(v, 2);
            return;
        }
    }
    ADD_FAILURE() << "no Compression entry in " << path;
}

// Each file has two names here: Linux for libtiff and its tools, Win for CTifFile. Both take the
// same relative name, so one side can read what the other wrote.
class TifCodecInterop : public ::testing::Test {
  protected:
    std::string Linux(const std::string& rel) const { return sb.Path(rel); }
    std::string Win(const std::string& rel) const { return sb.WinPath(rel); }

    // Reads the file through CTifFile and compares with the pixels.
    void ExpectReads(const std::string& rel, const std::vector<uint8_t>& want,
                     const std::string& what) {
        // ReadImage returns an empty vector on failure, which is reported apart from wrong pixels.
        // The assertion leaves only this helper, so a calling loop goes on with its next case.
        std::vector<uint8_t> got = tiftest::ReadImage(Win(rel));
        ASSERT_FALSE(got.empty()) << what << ": not read";
        EXPECT_TRUE(got == want) << what << ": pixels differ";
    }

    zmtest::Sandbox sb;
};

// Every coding is combined with both byte orders and three layouts: strips of 23 rows, one strip
// for the whole image, and tiles that overhang its edges. With 26 codings that makes 156 files,
// each made by tiffcp from one uncompressed source per kind.
TEST_F(TifCodecInterop, LibtiffFilesOfEveryCompressionReadPixelIdentical) {
    struct Case {
        Kind kind;
        // These words go after -c, and RunTool splits them at blanks, so an entry can carry a
        // further option such as the bit order.
        std::vector<std::string> codings;
    } cases[] = {
        {kBilevel,
         {"g3", "g3:2d", "g3:2d:fill", "g3:fill", "g4", "lzw", "packbits", "zip", "g3 -f lsb2msb",
          "g3:2d -f lsb2msb", "g3:2d:fill -f lsb2msb", "g4 -f lsb2msb"}},
        {kGrey, {"lzw", "lzw:2", "packbits", "zip", "zip:2"}},
        {kRgb, {"lzw", "lzw:2", "packbits", "zip", "zip:2"}},
        {kGrey16, {"lzw", "lzw:2", "packbits", "zip:2"}},
    };
    for (const auto& c : cases) {
        OracleImage img = Picture(c.kind);
        ASSERT_TRUE(zmtest::OracleWrite(Linux("src.tif"), img));
        for (const auto& coding : c.codings)
            for (bool big : {false, true})
                for (const char* layout : {"-r 23", "-r 1000", "-t -w 128 -l 64"}) {
                    const std::string what = std::string(c.kind.name) + " -c " + coding +
                                             (big ? " -B " : " -L ") + layout;
                    std::string cmd =
                        std::string("tiffcp ") + (big ? "-B " : "-L ") + layout + " -c " + coding;
                    std::string out;
                    ASSERT_EQ(RunTool(cmd, {Linux("src.tif"), Linux("dst.tif")}, &out), 0)
                        << cmd << "\n"
                        << out;
                    // Matches every coding that begins with zip, with or without the predictor.
                    if (coding.rfind("zip", 0) == 0) {
                        // libtiff writes Deflate as 8, which is refused here; the same data
                        // under 32946 reads.
                        CTifFile f;
                        EXPECT_FALSE(f.Open(Win("dst.tif").c_str())) << what;
                        SetCompressionTag(Linux("dst.tif"), 32946);
                    }
                    ExpectReads("dst.tif", AsRead(img, big), what);
                }
    }
}

TEST_F(TifCodecInterop, CompressionsWithoutACodecAreRefused) {
    // JPEG (7), old JPEG (6) and Adobe Deflate (8): a file libtiff reads well, marked so.
    OracleImage img = Picture(kGrey);
    ASSERT_TRUE(zmtest::OracleWrite(Linux("src.tif"), img));
    // tiffcp writes a fresh file each time and only the tag is changed, so the refusal hangs on
    // the tag. For 8 the tag and the data really do belong together.
    for (uint16_t compression : {6, 7, 8}) {
        std::string out;
        ASSERT_EQ(RunTool("tiffcp -c zip", {Linux("src.tif"), Linux("z.tif")}, &out), 0) << out;
        SetCompressionTag(Linux("z.tif"), compression);
        CTifFile f;
        EXPECT_FALSE(f.Open(Win("z.tif").c_str())) << compression;
    }
}

TEST_F(TifCodecInterop, LibtiffApiFilesReadPixelIdentical) {
    // Modified Huffman, which tiffcp does not write.
    OracleImage bw = Picture(kBilevel);
    // Strips of 40 rows split the 150 into three full ones and one of 30.
    ASSERT_TRUE(zmtest::OracleWrite(Linux("mh.tif"), bw, 2, 40));
    ExpectReads("mh.tif", bw.pixels, "compression 2");
    // 16-bit samples with the predictor, both byte orders, LZW and Deflate (32946).
    for (int samples : {1, 3})
        for (int compression : {5, 32946})
            for (bool big : {false, true}) {
                OracleImage img = zmtest::MakeOracleImage(120, 60, samples, 16, 43);
                // Predictor 2 takes differences of whole 16-bit samples, so undoing it must carry
                // between the bytes in the file's order: 0x00FF plus 1 is 0x0100. The 17 rows per
                // strip leave 9 for the last, and the sums start anew in every row.
                ASSERT_TRUE(zmtest::OracleWrite(Linux("p16.tif"), img, compression, 17, big, 0, 2));
                ExpectReads("p16.tif", AsRead(img, big),
                            "16-bit predictor " + std::to_string(compression) +
                                (big ? " big-endian" : " little-endian") + " x" +
                                std::to_string(samples));
            }
}

TEST_F(TifCodecInterop, Fax2tiffFilesRead) {
    OracleImage img = zmtest::MakeOracleImage(1728, 100, 1, 1, 44);
    // With 0 rows per strip the whole page becomes one strip, so raw[0] below is the complete
    // Group 3 data for fax2tiff to take in.
    ASSERT_TRUE(zmtest::OracleWrite(Linux("g3.tif"), img, 3, 0));
    OracleFile f;
    ASSERT_TRUE(zmtest::OracleRead(Linux("g3.tif"), f));
    std::ofstream(Linux("page.raw"), std::ios::binary) << f.raw[0];
    for (const char* options : {"", "-8", "-5 -p", "-m", "-8 -m", "-r 9"}) {
        // The command ends in -o, so the first path, fax.tif, is the output and page.raw the
        // input.
        std::string cmd = std::string("fax2tiff -M -1 -X 1728 ") + options + " -o";
        std::string out;
        ASSERT_EQ(RunTool(cmd, {Linux("fax.tif"), Linux("page.raw")}, &out), 0) << cmd << "\n"
                                                                                << out;
        OracleFile fx;
        ASSERT_TRUE(zmtest::OracleRead(Linux("fax.tif"), fx));
        // The expected pixels are libtiff's decoding of fax.tif, its strips joined in order, and
        // not the picture itself. The test asks that both readers agree on whatever fax2tiff
        // wrote.
        std::string want;
        for (const auto& s : fx.decoded)
            want += s;
        ExpectReads("fax.tif", std::vector<uint8_t>(want.begin(), want.end()), cmd);
    }
}

// --- Ours to libtiff --------------------------------------------------------------------------

struct Coding {
    // The value for the file's Compression tag: 2, 3 and 4 are the fax codings, 5 is LZW, 32773
    // PackBits and 32946 Deflate.
    int compression;
    unsigned tag;  // 292 or 317, with `value`; 0: none
    // For 292 the 1 asks for two-dimensional coding and the 4 for fill bits, so 5 is both; for 317
    // the 2 is horizontal differencing.
    unsigned value;
    const char* name;
};

// Writes the image through CTifFile.
bool WriteOurs(const std::string& name, const OracleImage& img, const Kind& k, const Coding& c,
               bool tiles) {
    ZMIMGINFO info = tiftest::Info(img.width, img.height, img.samples, img.bits, k.imageType);
    info.compression = c.compression;
    info.rowsPerStrip = 23;
    // The strip and tile sizes are both filled in whatever the layout; this flag says which one is
    // wanted.
    info.tiled = tiles;
    info.tileWidth = 128;
    info.tileLength = 64;
    info.xResolution = info.yResolution = 2400;
    CTifFile f;
    if (!f.Create(name.c_str(), &info))
        return false;
    // The option changes how rows are coded, so it is set after Create and before the first row.
    if (c.tag && !f.SetEncodeParams(c.tag, c.value))
        return false;
    if (f.WriteLines(img.pixels.data(), img.height) != img.height)
        return false;
    return f.Close() != 0;
}

// Each file is checked three ways: tiffinfo must read it without complaint, tiffcmp must find it
// equal to the source after both were unpacked by tiffcp, and CTifFile must return the same
// pixels.
TEST_F(TifCodecInterop, OurFilesOfEveryCompressionReadInLibtiffEqualToTheSource) {
    const std::vector<Coding> bilevel = {
        {2, 0, 0, "mh"},        {3, 0, 0, "g3"},           {3, 292, 1, "g3:2d"},
        {3, 292, 4, "g3:fill"}, {3, 292, 5, "g3:2d:fill"}, {4, 0, 0, "g4"},
        {5, 0, 0, "lzw"},       {32773, 0, 0, "packbits"}, {32946, 0, 0, "deflate"}};
    const std::vector<Coding> bytes = {{5, 0, 0, "lzw"},
                                       {5, 317, 2, "lzw:2"},
                                       {32773, 0, 0, "packbits"},
                                       {32946, 0, 0, "deflate"},
                                       {32946, 317, 2, "deflate:2"}};
    struct Case {
        Kind kind;
        // A reference, so the lists above must outlive the cases; bytes serves three kinds.
        const std::vector<Coding>& codings;
    } cases[] = {{kBilevel, bilevel}, {kGrey, bytes}, {kRgb, bytes}, {kGrey16, bytes}};
    for (const auto& c : cases) {
        OracleImage img = Picture(c.kind);
        // tiffcmp compares pixels only where the tags agree: both sides go to one-row
        // uncompressed strips through tiffcp first.
        ASSERT_TRUE(zmtest::OracleWrite(Linux("src.tif"), img));
        std::string out;
        // Done once per kind, since all codings of that kind are compared with the same unpacked
        // source.
        ASSERT_EQ(RunTool("tiffcp -c none -s -r 1", {Linux("src.tif"), Linux("src1.tif")}, &out),
                  0);
        for (const auto& coding : c.codings)
            for (bool tiles : {false, true}) {
                const std::string what =
                    std::string(c.kind.name) + " " + coding.name + (tiles ? " tiles" : " strips");
                SCOPED_TRACE(what);
                ASSERT_TRUE(WriteOurs(Win("ours.tif"), img, c.kind, coding, tiles));
                EXPECT_EQ(zmtest::LibtiffComplaints(Linux("ours.tif")), "");
                ASSERT_EQ(RunTool("tiffcp -c none -s -r 1", {Linux("ours.tif"), Linux("ours1.tif")},
                                  &out),
                          0)
                    << out;
                // tiffcp can warn and still exit with 0, so its output is checked as well as its
                // status.
                EXPECT_EQ(out, "");
                EXPECT_EQ(RunTool("tiffcmp", {Linux("src1.tif"), Linux("ours1.tif")}, &out), 0)
                    << out;
                EXPECT_EQ(out, "");
                // And back here.
                ExpectReads("ours.tif", img.pixels, what);
            }
    }
}

TEST_F(TifCodecInterop, OldOrderLzwFixtureReads) {
    // Written in the code order of early TIFF writers (least significant bit first, the
    // width growing a code late), one strip of 8-bit rows; libtiff agrees it holds the image.
    OracleImage img = zmtest::MakeOracleImage(64, 16, 1, 8, 45);
    // The 1024 pixels add at most 1023 table entries, so the next code stays at or below 1281, far
    // from the 4095 that would force a second clear code.
    const std::string strip = zmtest::OldOrderLzw(img.pixels);
    // These two bytes are how a reader tells the old order: 256 in 9 bits with the low bits first
    // starts with a zero byte and then a set lowest bit, while the usual order starts with 0x80.
    ASSERT_EQ(strip[0], 0);
    ASSERT_EQ(strip[1] & 1, 1);
    // Compression 5 with as many rows per strip as the image has, so the single piece is the whole
    // file's data.
    zmtest::RawLayout l{img.width, img.height, 1, 8, 5, img.height};
    ASSERT_TRUE(zmtest::OracleWriteRaw(Linux("old.tif"), l, {strip}));
    ASSERT_TRUE(zmtest::OracleWrite(Linux("src.tif"), img));
    std::string out;
    // libtiff judges the fixture first: a failure here points to the coded strip, one only in the
    // next check to the reader.
    EXPECT_EQ(RunTool("tiffcmp", {Linux("src.tif"), Linux("old.tif")}, &out), 0) << out;
    ExpectReads("old.tif", img.pixels, "old-order LZW");
}

}  // namespace
