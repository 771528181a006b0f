/*
 * Checks CTifFile from both ends: images written through it are compared byte by byte with the
 * TIFF layout, and files written, built by hand or damaged on purpose are read back through it. A
 * writer goes through Create, optional settings, WriteLines and Close, which completes the file; a
 * reader goes through Open and then reads rows in sequence, after SeekLine, or turned by 90 or 270
 * degrees. Later tests damage compressed strips and make the disk refuse writes, to pin down which
 * rows still count and which calls must fail.
 */
#include "imaging/tif_file.h"

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/codec_io.h"
#include "support/tif_test_support.h"
#include "testsupport/sandbox.h"

using namespace imaging;

using namespace tiftest;

namespace {

// Googletest builds a new fixture for each test, so each has its own sandbox and file names can
// repeat between tests. Name gives the path to hand to CTifFile, while Bytes reads the raw file
// without going through the class under test.
class TifFileTest : public ::testing::Test {
  protected:
    std::string Name(const char* rel) const { return sb.WinPath(rel); }
    std::string Bytes(const char* rel) const { return sb.ReadFile(rel); }
    zmtest::Sandbox sb;
};

// --- Layout of written files --------------------------------------------------------------

TEST_F(TifFileTest, OneStripFileHoldsItsOffsetsInTheEntries) {
    ZMIMGINFO info = Info(10, 3, 1, 1);
    std::vector<uint8_t> rows = {0xAA, 0xC0, 0x55, 0x40, 0xFF, 0xC0};
    ASSERT_TRUE(WriteImage(Name("a.tif"), info, rows));
    std::string b = Bytes("a.tif");
    // The length is passed because the signature holds a zero byte, at which a plain C string
    // would end.
    EXPECT_EQ(b.substr(0, 4), std::string("II*\0", 4));
    EXPECT_EQ(b.substr(8, 6), std::string(rows.begin(), rows.end()));
    EXPECT_EQ(Le32(b, 4), 16u);  // the directory at the end of the data rounded up to 4
    std::vector<Entry> dir = Directory(b);
    std::vector<uint16_t> tags;
    for (const Entry& e : dir)
        tags.push_back(e.tag);
    EXPECT_EQ(tags, (std::vector<uint16_t>{254, 256, 257, 258, 259, 262, 273, 277, 278, 279}));
    // With one strip the offset and the byte count each fit the entry's four value bytes, so the
    // value is the number itself. With several strips it is the position of an array.
    EXPECT_EQ(Find(dir, 273)->value, 8u);
    EXPECT_EQ(Find(dir, 279)->value, 6u);  // 3 rows of 10 pixels, 2 bytes each
    EXPECT_EQ(Find(dir, 278)->value, 3u);  // rowsPerStrip 0: the whole image
    // A directory is a 2-byte entry count, 12 bytes an entry and a 4-byte link to the next
    // directory, here 16 + 2 + 120 + 4 = 142 bytes in all. The zero link checked next says that no
    // directory follows.
    EXPECT_EQ(b.size(), 16u + 2 + 12 * dir.size() + 4);
    EXPECT_EQ(Le32(b, b.size() - 4), 0u);
}

TEST_F(TifFileTest, OutOfLineValuesLieInTheirOrderAfterTheData) {
    ZMIMGINFO info = Info(2, 2, 3, 8, kTifImageRgb);
    info.rowsPerStrip = 1;
    info.xResolution = 2540;
    // A resolution is stored as a fraction of two 32-bit numbers. The whole 2540 becomes 2540/1,
    // while 2540.5 becomes 2540500/1000 to keep its decimals.
    info.yResolution = 2540.5;
    CTifFile f;
    EXPECT_TRUE(f.SetMake("first maker"));  // before Create: the list is kept
    ASSERT_TRUE(f.Create(Name("rgb.tif").c_str(), &info));
    // Ten characters and the closing zero make 11 bytes, too long for the four bytes in the entry,
    // so the text moves out of line.
    EXPECT_TRUE(f.SetImageID("1. job (C)"));
    EXPECT_TRUE(f.SetImageDescription("Cy"));  // 3 bytes: in the entry
    EXPECT_TRUE(f.SetMake("second maker"));    // a tag set twice keeps the last text
    std::vector<uint8_t> rows(12, 0x11);
    ASSERT_EQ(f.WriteLines(rows.data(), 2), 2);
    ASSERT_TRUE(f.Close());

    std::string b = Bytes("rgb.tif");
    EXPECT_EQ(b.find("first maker"), std::string::npos);
    std::vector<Entry> dir = Directory(b);
    // TIFF wants the entries in ascending tag order, whatever the order of the setter calls. Here
    // Make (271) is set before ImageID (32781).
    for (size_t i = 1; i < dir.size(); ++i)
        EXPECT_LT(dir[i - 1].tag, dir[i].tag);
    // Data 8..19, then: ImageID, Make, BitsPerSample, XRes, YRes, offsets, counts.
    EXPECT_EQ(Find(dir, 32781)->value, 20u);
    EXPECT_EQ(Find(dir, 271)->value, 32u);  // 20 + 11 = 31, rounded up
    EXPECT_EQ(b.substr(32, 13), std::string("second maker\0", 13));
    EXPECT_EQ(Find(dir, 270)->value, Le32(std::string("Cy\0\0", 4), 0));
    // Each block starts at a multiple of 4. The maker text ends at 32 + 13 = 45, so this one
    // starts at 48; its three SHORTs end at 54, so the first fraction starts at 56. Two fractions
    // of 8 bytes, two offsets and two counts then lead to 72, 80 and 88, where the directory
    // begins.
    EXPECT_EQ(Find(dir, 258)->value, 48u);
    EXPECT_EQ(Le16(b, 48) + Le16(b, 50) + Le16(b, 52), 24);
    EXPECT_EQ(Find(dir, 282)->value, 56u);
    EXPECT_EQ(Le32(b, 56), 2540u);
    EXPECT_EQ(Le32(b, 60), 1u);
    EXPECT_EQ(Find(dir, 283)->value, 64u);
    EXPECT_EQ(Le32(b, 64), 2540500u);
    EXPECT_EQ(Le32(b, 68), 1000u);
    EXPECT_EQ(Find(dir, 273)->value, 72u);
    EXPECT_EQ(Le32(b, 72), 8u);
    // The strips themselves are not aligned: one row of 2 pixels with 3 bytes each is 6 bytes, so
    // the second strip starts at 8 + 6 = 14.
    EXPECT_EQ(Le32(b, 76), 14u);
    EXPECT_EQ(Find(dir, 279)->value, 80u);
    EXPECT_EQ(Find(dir, 296)->value, 2u);
    EXPECT_EQ(Le32(b, 4), 88u);
}

TEST_F(TifFileTest, TwoSamplesAndNoResolution) {
    ASSERT_TRUE(WriteImage(Name("two.tif"), Info(4, 1, 2, 8), std::vector<uint8_t>(8)));
    std::vector<Entry> dir = Directory(Bytes("two.tif"));
    EXPECT_EQ(Find(dir, 258)->count, 2u);
    EXPECT_EQ(Find(dir, 258)->value, 0x00080008u);  // both SHORTs in the entry
    // Without a resolution the fractions are left out, and the unit (296) goes with them as it
    // would describe nothing.
    EXPECT_EQ(Find(dir, 282), nullptr);
    EXPECT_EQ(Find(dir, 296), nullptr);
}

TEST_F(TifFileTest, TheHeaderComesOnlyWithClose) {
    {
        CTifFile f;
        ZMIMGINFO info = Info(16, 4, 1, 8);
        // A finished strip is flushed, so all 64 bytes are expected on disk although Close is
        // never called.
        info.rowsPerStrip = 1;  // each row a finished strip
        ASSERT_TRUE(f.Create(Name("open.tif").c_str(), &info));
        std::vector<uint8_t> rows(64, 7);
        EXPECT_EQ(f.WriteLines(rows.data(), 4), 4);
    }  // destroyed without Close
    std::string b = Bytes("open.tif");
    // The header's eight bytes are reserved at Create and stay zero until Close fills them in. A
    // write that is broken off thus leaves a file without a TIFF signature, which Open refuses
    // below, instead of one that looks complete.
    EXPECT_EQ(b, std::string(8, '\0') + std::string(64, '\7'));
    CTifFile r;
    EXPECT_FALSE(r.Open(Name("open.tif").c_str()));
}

// --- Create -------------------------------------------------------------------------------

TEST_F(TifFileTest, CreateRefusesWhatItCannotWriteAndLeavesNoFile) {
    // Each edit breaks one property of an 8 x 8 image that is otherwise fine, so a refusal can be
    // traced to that property. The lambdas capture nothing, which lets them convert to plain
    // function pointers. The last case makes a row of 2^30 x 1024 = 2^40 bits, whose byte count of
    // 2^37 does not fit an int.
    struct {
        const char* what;
        void (*edit)(ZMIMGINFO&);
    } cases[] = {
        {"image type 3", [](ZMIMGINFO& i) { i.imageType = 3; }},
        {"compression 7", [](ZMIMGINFO& i) { i.compression = 7; }},
        {"compression 6", [](ZMIMGINFO& i) { i.compression = 6; }},
        {"height 0", [](ZMIMGINFO& i) { i.height = 0; }},
        {"width 0", [](ZMIMGINFO& i) { i.width = 0; }},
        {"bits 0", [](ZMIMGINFO& i) { i.bitsPerSample = 0; }},
        {"rows per strip -1", [](ZMIMGINFO& i) { i.rowsPerStrip = -1; }},
        {"resolution NaN", [](ZMIMGINFO& i) { i.xResolution = std::nan(""); }},
        {"resolution negative", [](ZMIMGINFO& i) { i.yResolution = -300; }},
        {"tile width -32", [](ZMIMGINFO& i) { i.tiled = 1, i.tileWidth = -32; }},
        {"row of 2^40 bits", [](ZMIMGINFO& i) { i.width = 1 << 30, i.bitsPerSample = 1024; }},
    };
    for (const auto& c : cases) {
        ZMIMGINFO info = Info(8, 8, 1, 8);
        c.edit(info);
        CTifFile f;
        EXPECT_FALSE(f.Create(Name("x.tif").c_str(), &info)) << c.what;
        // A refused Create must not leave an empty file behind, whether it never made one or
        // removed it again.
        EXPECT_FALSE(sb.Exists("x.tif")) << c.what;
    }
}

TEST_F(TifFileTest, CreateWithoutACodecLeavesAnExistingFileAsItWas) {
    sb.WriteFile("keep.tif", "precious");
    ZMIMGINFO info = Info(8, 8, 1, 8);
    info.compression = 7;
    CTifFile f;
    // The codec has to be found before the file is opened for writing, because opening first would
    // already have emptied it.
    EXPECT_FALSE(f.Create(Name("keep.tif").c_str(), &info));
    EXPECT_EQ(Bytes("keep.tif"), "precious");
}

TEST_F(TifFileTest, CreateThatCannotOpenTheFileDoesNotDeleteIt) {
    sb.WriteFile("busy.tif", "being written");
    win::File writer;
    ASSERT_TRUE(writer.Open(Name("busy.tif"), win::File::modeReadWrite));  // holds the lock
    ZMIMGINFO info = Info(8, 8, 1, 8);
    CTifFile f;
    // Cleaning up after a failed Create may remove a file that Create itself made, but not one it
    // could not open.
    EXPECT_FALSE(f.Create(Name("busy.tif").c_str(), &info));
    writer.Close();
    EXPECT_EQ(Bytes("busy.tif"), "being written");
}

TEST_F(TifFileTest, StripsOfTheLastFewerRows) {
    ZMIMGINFO info = Info(8, 1000, 1, 8);
    info.rowsPerStrip = 64;
    std::vector<uint8_t> rows = RandomImage(info, 1);
    ASSERT_TRUE(WriteImage(Name("s.tif"), info, rows));
    std::string b = Bytes("s.tif");
    std::vector<Entry> dir = Directory(b);
    // 1000 rows in strips of 64 make 15 full strips, 960 rows, and a sixteenth with the 40 that
    // remain. Its byte count must say 320, not the 512 of a full strip.
    ASSERT_EQ(Find(dir, 273)->count, 16u);
    uint32_t counts = Find(dir, 279)->value;
    EXPECT_EQ(Le32(b, counts), 512u);
    EXPECT_EQ(Le32(b, counts + 15 * 4), 320u);  // 40 rows
    EXPECT_EQ(ReadImage(Name("s.tif")), rows);
}

TEST_F(TifFileTest, TileSizesAreRoundedUpAndWrittenBack) {
    ZMIMGINFO info = Info(300, 200, 1, 8);
    info.tiled = 1;
    info.tileWidth = 100;
    info.tileLength = 0;
    std::vector<uint8_t> rows = RandomImage(info, 2);
    CTifFile f;
    ASSERT_TRUE(f.Create(Name("t.tif").c_str(), &info));
    // Create changes the caller's structure: the width of 100 comes back as 128, not as 112, the
    // next multiple of 16. A length of 0 stays 0 there, and the size really used is found through
    // GetImgInfo.
    EXPECT_EQ(info.tileWidth, 128);
    EXPECT_EQ(info.tileLength, 0);
    ZMIMGINFO got;
    f.GetImgInfo(&got);
    EXPECT_EQ(got.tileWidth, 128);
    EXPECT_EQ(got.tileLength, 128);
    // For a tiled file the rows per strip report the tile length.
    EXPECT_EQ(got.rowsPerStrip, 128);
    ASSERT_EQ(f.WriteLines(rows.data(), 200), 200);
    ASSERT_TRUE(f.Close());
    std::vector<Entry> dir = Directory(Bytes("t.tif"));
    EXPECT_EQ(Find(dir, 322)->value, 128u);
    EXPECT_EQ(Find(dir, 323)->value, 128u);
    // 300 pixels need 3 tiles across and 200 rows need 2 down, 6 in all; the tiles at the right
    // and bottom edges are stored at full size.
    EXPECT_EQ(Find(dir, 324)->count, 6u);
    EXPECT_EQ(ReadImage(Name("t.tif")), rows);
}

TEST_F(TifFileTest, TilesBeyondTheImageHoldNothingOfTheCaller) {
    // Rows of 37 bytes in tiles of 32: the second tile column has 5 image bytes per row.
    ZMIMGINFO info = Info(37, 40, 1, 8);
    info.tiled = 1;
    info.tileWidth = info.tileLength = 32;
    CTifFile f;
    ASSERT_TRUE(f.Create(Name("pad.tif").c_str(), &info));
    // Each row in memory is 64 bytes, 37 of image and 27 spare. Since the whole buffer is 0xEE, a
    // spare byte copied into a tile would show up as 0xEE where a zero is expected.
    f.SetBufRowBytes(64);
    std::vector<uint8_t> rows(64 * 40, 0xEE);  // the stride's spare bytes are not image
    ASSERT_EQ(f.WriteLines(rows.data(), 40), 40);
    ASSERT_TRUE(f.Close());
    std::string b = Bytes("pad.tif");
    std::vector<Entry> dir = Directory(b);
    uint32_t offsets = Find(dir, 324)->value;
    for (int t = 0; t < 4; ++t) {
        // The tiles are uncompressed, so row r of a tile lies exactly r x 32 bytes after its
        // start.
        uint32_t at = Le32(b, offsets + 4 * t);
        for (int r = 0; r < 32; ++r) {
            // The tiles are numbered row by row: 2 and 3 are the lower pair and start at image row
            // 32. Of the 40 image rows 8 are left for them, and their rows 8 to 31 are padding.
            bool belowImage = t >= 2 && r >= 8;
            for (int x = 0; x < 32; ++x) {
                bool image = !belowImage && (t % 2 == 0 || x < 5);
                ASSERT_EQ(static_cast<uint8_t>(b[at + r * 32 + x]), image ? 0xEE : 0)
                    << "tile " << t << " row " << r << " byte " << x;
            }
        }
    }
}

TEST_F(TifFileTest, FewerRowsThanTheHeightStillMakeAValidFile) {
    ZMIMGINFO info = Info(8, 1000, 1, 8);
    info.rowsPerStrip = 64;
    std::vector<uint8_t> rows = RandomImage(info, 3);
    CTifFile f;
    ASSERT_TRUE(f.Create(Name("short.tif").c_str(), &info));
    // The 100 rows fill the first strip of 64 and leave 36 in the second, which is still open when
    // Close is called.
    ASSERT_EQ(f.WriteLines(rows.data(), 100), 100);
    ASSERT_TRUE(f.Close());
    std::string b = Bytes("short.tif");
    std::vector<Entry> dir = Directory(b);
    uint32_t offsets = Find(dir, 273)->value, counts = Find(dir, 279)->value;
    EXPECT_EQ(Le32(b, counts + 4), 36u * 8);  // the second strip, finished at Close
    // Strips that were never begun keep an entry with offset 0 and count 0, so the arrays still
    // have the 16 elements that the height calls for. The reader takes such a strip as the end of
    // the image and returns 100 rows.
    for (int s = 2; s < 16; ++s) {
        EXPECT_EQ(Le32(b, offsets + 4 * s), 0u);
        EXPECT_EQ(Le32(b, counts + 4 * s), 0u);
    }
    CTifFile r;
    ASSERT_TRUE(r.Open(Name("short.tif").c_str()));
    std::vector<uint8_t> back(8 * 1000);
    EXPECT_EQ(r.ReadLines(back.data(), 1000), 100);
    EXPECT_TRUE(std::equal(rows.begin(), rows.begin() + 800, back.begin()));
}

TEST_F(TifFileTest, RowsBeyondTheHeightAreNeitherWrittenNorRead) {
    ZMIMGINFO info = Info(8, 5, 1, 8);
    info.rowsPerStrip = 2;
    std::vector<uint8_t> rows = RandomImage(info, 4);
    // The buffer really holds the eight rows asked for below, so the limit that is tested is the
    // image height and not the end of the memory.
    rows.resize(rows.size() + 8 * 3, 0x55);
    CTifFile f;
    ASSERT_TRUE(f.Create(Name("five.tif").c_str(), &info));
    // The request is cut down to the height and the count of accepted rows returned. Once the
    // image is full, a further row fails.
    EXPECT_EQ(f.WriteLines(rows.data(), 8), 5);
    EXPECT_FALSE(f.WriteLine(rows.data()));
    ASSERT_TRUE(f.Close());
    CTifFile r;
    ASSERT_TRUE(r.Open(Name("five.tif").c_str()));
    std::vector<uint8_t> back(8 * 8);
    EXPECT_EQ(r.ReadLines(back.data(), 8), 5);
    EXPECT_FALSE(r.ReadLine(back.data()));
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + 40, rows.begin()));
}

TEST_F(TifFileTest, PaletteFileNeedsItsColourMapAtClose) {
    ZMIMGINFO info = Info(4, 1, 1, 2, kTifImagePalette);
    CTifFile f;
    ASSERT_TRUE(f.Create(Name("pal.tif").c_str(), &info));
    // 0x1B is 00 01 10 11 in bits: four pixels of 2 bits that use the palette entries 0, 1, 2 and
    // 3.
    uint8_t row = 0x1B;
    ASSERT_TRUE(f.WriteLine(&row));
    // The refusal leaves the writer open with its rows intact, so the map can be supplied
    // afterwards and Close called again.
    EXPECT_FALSE(f.Close());  // refused, not written with a count of 0
    // RGBQUAD lists blue first, then green and red, so {10, 20, 30, 0} has red 30.
    win::RGBQUAD map[4] = {{0, 0, 0, 0}, {10, 20, 30, 0}, {1, 2, 3, 0}, {255, 255, 255, 0}};
    f.SetColorMap(4, map);
    ASSERT_TRUE(f.Close());
    std::vector<Entry> dir = Directory(Bytes("pal.tif"));
    // Three colours for each of the 2^2 = 4 pixel values.
    EXPECT_EQ(Find(dir, 320)->count, 12u);
    CTifFile r;
    ASSERT_TRUE(r.Open(Name("pal.tif").c_str()));
    win::RGBQUAD back[5] = {};
    // The fifth entry is a marker: a map of 2-bit pixels has four, and asking for more must not
    // fill the rest.
    back[4].rgbRed = 99;
    r.GetColorMap(5, back);
    EXPECT_EQ(back[1].rgbRed, 30);  // red from rgbRed
    EXPECT_EQ(back[1].rgbGreen, 20);
    EXPECT_EQ(back[1].rgbBlue, 10);
    EXPECT_EQ(back[3].rgbRed, 255);
    EXPECT_EQ(back[4].rgbRed, 99);  // beyond the map: untouched
}

TEST_F(TifFileTest, EightBitColourMapValuesAreTakenUnchanged) {
    // TIFF stores a colour map as all reds, then all greens, then all blues, in 16-bit numbers.
    // Entry 2 is therefore red 255, green 3, blue 7. Here no number exceeds 255, so the map counts
    // as an 8-bit one; scaling down from 16 bits would turn it almost black.
    std::string file =
        BuildFile(std::string(1, '\x01'),
                  {Long(256, 1), Long(257, 1), Short(258, 2), Short(262, 3), Long(273, 8),
                   Long(279, 1), Shorts(320, {0, 200, 255, 255, 1, 2, 3, 4, 9, 8, 7, 6})});
    sb.WriteFile("p8.tif", file);
    CTifFile r;
    ASSERT_TRUE(r.Open(Name("p8.tif").c_str()));
    win::RGBQUAD map[4];
    r.GetColorMap(4, map);
    EXPECT_EQ(map[1].rgbRed, 200);
    EXPECT_EQ(map[2].rgbGreen, 3);
    EXPECT_EQ(map[3].rgbBlue, 6);
}

TEST_F(TifFileTest, UserTagsAreLimitedToSixteen) {
    CTifFile f;
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(f.SetMake("m"));
    // Repeats of one tag use up places too: 16 calls of SetMake fill the list, although a single
    // maker text would be written. The limit holds before Create as well.
    EXPECT_FALSE(f.SetImageDescription("seventeenth"));
    EXPECT_FALSE(f.SetImageID(nullptr));
}

TEST_F(TifFileTest, EncodeParamsOnlyBeforeTheFirstRowOfAWriter) {
    ZMIMGINFO info = Info(8, 2, 1, 8);
    CTifFile f;
    // Without an open writer there is no codec that could take the parameter.
    EXPECT_FALSE(f.SetEncodeParams(317, 2));
    ASSERT_TRUE(f.Create(Name("p.tif").c_str(), &info));
    EXPECT_TRUE(f.SetEncodeParams(317, 2));  // uncompressed: ignored, accepted
    uint8_t row[8] = {};
    ASSERT_TRUE(f.WriteLine(row));
    EXPECT_FALSE(f.SetEncodeParams(317, 2));  // would not hold for the rows written
    ASSERT_TRUE(f.Close());
    // An ignored parameter must not reach the directory either, or a reader would undo a step that
    // was never applied to the pixels.
    EXPECT_EQ(Find(Directory(Bytes("p.tif")), 317), nullptr);
}

TEST_F(TifFileTest, CallsThatDoNotFitTheStateFail) {
    CTifFile f;
    uint8_t row[16] = {};
    EXPECT_FALSE(f.Close());
    EXPECT_FALSE(f.ReadLine(row));
    EXPECT_FALSE(f.WriteLine(row));
    EXPECT_FALSE(f.SeekLine(0));
    ZMIMGINFO info = Info(16, 2, 1, 8);
    ASSERT_TRUE(f.Create(Name("w.tif").c_str(), &info));
    // An object holds one file at a time. This refusal and those of the reads must not disturb the
    // writer, which still takes both its rows and closes properly below.
    EXPECT_FALSE(f.Open(Name("w.tif").c_str()));
    EXPECT_FALSE(f.ReadLine(row));
    EXPECT_FALSE(f.ReadLinesR90(row, 0, 1));
    EXPECT_EQ(f.WriteLines(row, 1), 1);
    EXPECT_EQ(f.WriteLines(row, 1), 1);
    ASSERT_TRUE(f.Close());
    CTifFile r;
    ASSERT_TRUE(r.Open(Name("w.tif").c_str()));
    EXPECT_FALSE(r.WriteLine(row));
}

TEST_F(TifFileTest, AllocRowBuffer) {
    CTifFile f;
    ZMIMGINFO info = Info(10, 1, 3, 1);
    int rowBytes = 0;
    unsigned char* row = f.AllocRowBuffer(&info, &rowBytes, 0);
    ASSERT_NE(row, nullptr);
    // 10 pixels x 3 samples x 1 bit are 30 bits, rounded up to 4 bytes. The size comes back
    // through the pointer, and no file has to be open.
    EXPECT_EQ(rowBytes, 4);
    f.ReleaseRowBuffer(row);
    f.ReleaseRowBuffer(nullptr);
    EXPECT_EQ(f.AllocRowBuffer(nullptr, &rowBytes, 0), nullptr);
    info.width = 0;
    EXPECT_EQ(f.AllocRowBuffer(&info, &rowBytes, 0), nullptr);
}

// --- Reading ------------------------------------------------------------------------------

TEST_F(TifFileTest, OneStripWithoutByteCountsRunsToTheEnd) {
    // The image is 2 x 3 bytes, and the entries below place it at offset 8, right after the
    // header. The byte count tag (279) is absent, so the reader has to work out the length of the
    // strip itself.
    std::string pixels = "\x12\x34\x56\x78\x9A\xBC";
    std::string file =
        BuildFile(pixels, {Long(256, 2), Long(257, 3), Short(258, 8), Short(262, 1), Long(273, 8)});
    sb.WriteFile("nc.tif", file);
    std::vector<uint8_t> back = ReadImage(Name("nc.tif"));
    EXPECT_EQ(std::string(back.begin(), back.end()), pixels);
    // The same with the strip said to start past the end of the file.
    std::string past = BuildFile(
        pixels, {Long(256, 2), Long(257, 3), Short(258, 8), Short(262, 1), Long(273, 4000)});
    sb.WriteFile("past.tif", past);
    CTifFile r;
    // A start at 4000 leaves no bytes before the end of the file, so Open refuses instead of
    // working with a negative length.
    EXPECT_FALSE(r.Open(Name("past.tif").c_str()));
}

TEST_F(TifFileTest, SeekLineForwardAndBackInStripsAndTiles) {
    ZMIMGINFO info = Info(40, 100, 1, 8);
    info.rowsPerStrip = 16;
    std::vector<uint8_t> rows = RandomImage(info, 5);
    ASSERT_TRUE(WriteImage(Name("s.tif"), info, rows));
    info.tiled = 1;
    info.tileWidth = info.tileLength = 32;
    ASSERT_TRUE(WriteImage(Name("t.tif"), info, rows));
    for (const char* name : {"s.tif", "t.tif"}) {
        CTifFile r;
        ASSERT_TRUE(r.Open(Name(name).c_str()));
        std::vector<uint8_t> row(40);
        // The order covers a step to the row that is next anyway (51), jumps forward and back into
        // other strips, and both ends. 31 and 32 lie on either side of a border in strips of 16 as
        // well as in tiles of 32, and a negative line counts as 0.
        for (int line : {50, 51, 70, 3, 99, 0, 31, 32, -5}) {
            ASSERT_TRUE(r.SeekLine(line)) << name << " " << line;
            ASSERT_TRUE(r.ReadLine(row.data()));
            int y = line < 0 ? 0 : line;
            EXPECT_TRUE(std::equal(row.begin(), row.end(), rows.begin() + 40 * y))
                << name << " " << line;
        }
        // The position just after the last row is a valid one, where reads fail; one further is
        // refused.
        EXPECT_TRUE(r.SeekLine(100));
        EXPECT_FALSE(r.ReadLine(row.data()));
        EXPECT_FALSE(r.SeekLine(101));
    }
}

TEST_F(TifFileTest, TiledRowsAreWholeWhateverTheStride) {
    // 100-byte rows in tiles of 32 bytes: the last tile column holds 4 bytes of each row.
    ZMIMGINFO info = Info(100, 50, 1, 8);
    info.tiled = 1;
    info.tileWidth = info.tileLength = 32;
    std::vector<uint8_t> rows = RandomImage(info, 6);
    ASSERT_TRUE(WriteImage(Name("t.tif"), info, rows));
    // 100 is the row itself and 130 leaves room behind it. 128 is exactly four tiles, the width at
    // which a decoder could be tempted to write whole tiles straight into the buffer; the 28
    // padding bytes of the last tile must not reach the caller.
    for (int stride : {100, 130, 128}) {
        CTifFile r;
        ASSERT_TRUE(r.Open(Name("t.tif").c_str()));
        r.SetBufRowBytes(stride);
        std::vector<uint8_t> back(static_cast<size_t>(stride) * 50, 0x77);
        ASSERT_EQ(r.ReadLines(back.data(), 50), 50);
        for (int y = 0; y < 50; ++y) {
            ASSERT_TRUE(std::equal(rows.begin() + 100 * y, rows.begin() + 100 * (y + 1),
                                   back.begin() + stride * y))
                << "stride " << stride << " row " << y;
            for (int x = 100; x < stride; ++x)
                ASSERT_EQ(back[stride * y + x], 0x77) << "stride " << stride;
        }
    }
}

TEST_F(TifFileTest, CodecStrideFollowsSetBufRowBytesBothWays) {
    ZMIMGINFO info = Info(24, 12, 1, 8);
    std::vector<uint8_t> rows = RandomImage(info, 7);
    CTifFile f;
    ASSERT_TRUE(f.Create(Name("st.tif").c_str(), &info));
    // The same rows spread out to 48 bytes, with 24 zeros behind each.
    std::vector<uint8_t> wide(48 * 6);
    for (int y = 0; y < 6; ++y)
        std::memcpy(&wide[48 * y], &rows[24 * y], 24);
    f.SetBufRowBytes(48);
    ASSERT_EQ(f.WriteLines(wide.data(), 6), 6);
    // The whole image is one strip, so the stride changes in the middle of it and the codec has to
    // follow without starting again.
    f.SetBufRowBytes(24);  // smaller again: the codec takes it too
    ASSERT_EQ(f.WriteLines(&rows[24 * 6], 6), 6);
    ASSERT_TRUE(f.Close());
    EXPECT_EQ(ReadImage(Name("st.tif")), rows);

    CTifFile r;
    ASSERT_TRUE(r.Open(Name("st.tif").c_str()));
    r.SetBufRowBytes(48);
    std::vector<uint8_t> back(48 * 6);
    ASSERT_EQ(r.ReadLines(back.data(), 6), 6);
    r.SetBufRowBytes(24);
    std::vector<uint8_t> rest(24 * 6);
    ASSERT_EQ(r.ReadLines(rest.data(), 6), 6);
    // This compares the spare bytes too: both buffers start as zeros, and the reader may fill just
    // the first 24 bytes of each 48.
    EXPECT_EQ(back, wide);
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), rows.begin() + 24 * 6));
}

// --- Turned reads -------------------------------------------------------------------------

TEST_F(TifFileTest, TurnedRowsMatchTheTurnPixelByPixel) {
    // Pixels of 1, 8, 24 and 32 bits.
    struct Kind {
        int spp, bps;
    } kinds[] = {{1, 1}, {1, 8}, {3, 8}, {4, 8}};
    // Widths and heights that do and do not fill whole bytes and whole tiles, from smaller than
    // one tile of 32 to several tiles each way.
    struct Size {
        int w, h;
    } sizes[] = {{37, 10}, {64, 64}, {150, 77}, {9, 130}};
    int seed = 10;
    for (Kind kind : kinds) {
        for (Size size : sizes) {
            ZMIMGINFO info = Info(size.w, size.h, kind.spp, kind.bps);
            std::vector<uint8_t> image = RandomImage(info, ++seed);
            ZMIMGINFO strips = info, tiles = info;
            // Turned 1-bit rows pack 8 source rows into a byte. With strips of 7 rows a full byte
            // has to be gathered from more than one strip.
            strips.rowsPerStrip = 7;
            tiles.tiled = 1;
            tiles.tileWidth = tiles.tileLength = 32;
            ASSERT_TRUE(WriteImage(Name("s.tif"), strips, image));
            ASSERT_TRUE(WriteImage(Name("t.tif"), tiles, image));
            for (bool ccw : {false, true}) {
                std::vector<uint8_t> want = TurnedByHand(image, info, ccw);
                // The turned image has as many rows as the source has columns, so this is the
                // length of one turned row in bytes.
                size_t out = want.size() / size.w;
                for (const char* name : {"s.tif", "t.tif"}) {
                    // Single rows, bands of 7 that leave a shorter last band, and the whole image
                    // at once must all give the same bytes.
                    for (int band : {1, 7, size.w}) {
                        CTifFile r;
                        ASSERT_TRUE(r.Open(Name(name).c_str()));
                        std::vector<uint8_t> got(want.size() + 16, 0xCC);
                        for (int first = 0; first < size.w; first += band) {
                            int n = std::min(band, size.w - first);
                            // first and n count columns of the source, and each column becomes one
                            // row of output.
                            ASSERT_TRUE(ccw ? r.ReadLinesR270(&got[out * first], first, n)
                                            : r.ReadLinesR90(&got[out * first], first, n));
                        }
                        EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()))
                            << name << " " << size.w << "x" << size.h << " bits "
                            << kind.spp * kind.bps << (ccw ? " R270" : " R90") << " band " << band;
                        EXPECT_EQ(got[want.size()], 0xCC);  // exactly n rows written
                    }
                }
            }
        }
    }
}

TEST_F(TifFileTest, TurnedReadsInAnyOrderAndThenSeekLine) {
    ZMIMGINFO info = Info(203, 61, 1, 1);
    std::vector<uint8_t> image = RandomImage(info, 30);
    info.rowsPerStrip = 9;
    ASSERT_TRUE(WriteImage(Name("s.tif"), info, image));
    info.tiled = 1;
    info.tileWidth = info.tileLength = 64;
    ASSERT_TRUE(WriteImage(Name("t.tif"), info, image));
    std::vector<uint8_t> want = TurnedByHand(image, info, false);
    std::vector<uint8_t> wantCcw = TurnedByHand(image, info, true);
    // Turned, the 61 rows become 61 bits, which take 8 bytes. An upright row of 203 bits takes 26.
    size_t out = 8;
    for (const char* name : {"s.tif", "t.tif"}) {
        CTifFile r;
        ASSERT_TRUE(r.Open(Name(name).c_str()));
        std::vector<uint8_t> row(26);
        // One upright row is read first, so the turned reads start while a strip is partly
        // decoded.
        ASSERT_TRUE(r.ReadLine(row.data()));
        std::vector<uint8_t> got(out * 20);
        // 120 continues where the columns from 100 ended, 5 goes back, and 183 + 20 = 203 ends
        // exactly at the last column.
        for (int first : {100, 120, 5, 150, 183}) {
            ASSERT_TRUE(r.ReadLinesR90(got.data(), first, 20));
            EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin() + out * first))
                << name << " " << first;
            ASSERT_TRUE(r.ReadLinesR270(got.data(), first, 20));
            EXPECT_TRUE(std::equal(got.begin(), got.end(), wantCcw.begin() + out * first))
                << name << " " << first;
        }
        // After turned reads SeekLine must bring the upright reading back to a known row, also one
        // step backwards from 40 to 39.
        for (int line : {0, 40, 39, 60}) {
            ASSERT_TRUE(r.SeekLine(line));
            ASSERT_EQ(r.ReadLines(row.data(), 1), 1);
            EXPECT_TRUE(std::equal(row.begin(), row.end(), image.begin() + 26 * line))
                << name << " " << line;
        }
    }
}

TEST_F(TifFileTest, HeightTenTurnedClockwise) {
    ZMIMGINFO info = Info(3, 10, 1, 1);
    std::vector<uint8_t> image(10, 0);
    image[0] = 0x80;  // row 0, column 0
    image[9] = 0x80;  // row 9, column 0
    ASSERT_TRUE(WriteImage(Name("ten.tif"), info, image));
    CTifFile r;
    ASSERT_TRUE(r.Open(Name("ten.tif").c_str()));
    uint8_t row[3] = {0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(r.ReadLinesR90(row, 0, 1));
    // A clockwise turn puts the bottom source row first. The ten pixels stand at the right end of
    // the two bytes, behind 16 - 10 = 6 unused bits, so source row r lands on bit 15 - r, counted
    // from the left.
    EXPECT_EQ(row[0], 0x02);  // source row 9 on bit 6
    EXPECT_EQ(row[1], 0x01);  // source row 0 on bit 15
    // The third byte lies beyond the turned row and keeps its value.
    EXPECT_EQ(row[2], 0xFF);
}

TEST_F(TifFileTest, TurnedReadsCheckTheirColumnsAndLeaveOtherDepthsZero) {
    ZMIMGINFO info = Info(10, 4, 1, 16);
    std::vector<uint8_t> image = RandomImage(info, 31);
    ASSERT_TRUE(WriteImage(Name("16.tif"), info, image));
    CTifFile r;
    ASSERT_TRUE(r.Open(Name("16.tif").c_str()));
    std::vector<uint8_t> rows(8 * 10, 0xAB);
    // Columns run from 0 to 9. The calls start before the first, run past the last (9 + 2 = 11),
    // ask for none, and ask for one too many.
    EXPECT_FALSE(r.ReadLinesR90(rows.data(), -1, 2));
    EXPECT_FALSE(r.ReadLinesR90(rows.data(), 9, 2));
    EXPECT_FALSE(r.ReadLinesR270(rows.data(), 0, 0));
    EXPECT_FALSE(r.ReadLinesR270(rows.data(), 0, 11));
    EXPECT_FALSE(r.ReadLinesR90(nullptr, 0, 1));
    // The call succeeds, yet the 10 rows of 4 x 16 bits, 8 bytes each, come back as zeros. The
    // 0xAB fill proves that they were really written.
    ASSERT_TRUE(r.ReadLinesR90(rows.data(), 0, 10));
    EXPECT_EQ(rows, std::vector<uint8_t>(80, 0));  // 16-bit pixels are not turned
}

// --- Damaged fax data ---------------------------------------------------------------------

struct FaxVariant {
    int compression;
    // Written as tag 292 when it is not zero; 1 selects two-dimensional coding in group 3.
    unsigned t4Options;
    const char* name;
};
const FaxVariant kFaxVariants[] = {{2, 0, "mh"}, {3, 0, "g3"}, {3, 1, "g3-2d"}, {4, 0, "g4"}};

// A 1-bit page of blocks in 4 strips of 30 rows (or tiles of 64 x 64).
ZMIMGINFO FaxPage(const FaxVariant& v, bool tiled, const std::string& name,
                  std::vector<uint8_t>& rows) {
    // 300 pixels of 1 bit make rows of 38 bytes, with the last 4 bits unused.
    ZMIMGINFO info = Info(300, 120, 1, 1);
    info.compression = v.compression;
    info.rowsPerStrip = 30;
    info.tiled = tiled;
    info.tileWidth = info.tileLength = 64;
    rows.assign(38 * 120, 0);
    // Blocks of 13 x 7 pixels, of which each third one along a row or a column is set. The colour
    // changes in every row, so all rows carry real codes, and the leftmost pixel is the high bit
    // of its byte.
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 300; ++x)
            if ((x / 13 + y / 7) % 3 == 0)
                rows[y * 38 + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    CTifFile f;
    // EXPECT and not ASSERT: a googletest ASSERT returns without a value, which a function with a
    // result cannot do.
    EXPECT_TRUE(f.Create(name.c_str(), &info));
    // This has to come before the rows, since the codec refuses parameters once a row has been
    // written.
    if (v.t4Options)
        f.SetEncodeParams(292, v.t4Options);
    EXPECT_EQ(f.WriteLines(rows.data(), 120), 120);
    EXPECT_TRUE(f.Close());
    return info;
}

// Offsets and byte counts of the strips (or tiles) of a little-endian file of several.
std::vector<std::pair<uint32_t, uint32_t>> Strips(const std::string& b) {
    std::vector<Entry> dir = Directory(b);
    // A file has either the strip tags or the tile tags, and the same code serves both.
    const Entry* offsets = Find(dir, 273) ? Find(dir, 273) : Find(dir, 324);
    const Entry* counts = Find(dir, 279) ? Find(dir, 279) : Find(dir, 325);
    std::vector<std::pair<uint32_t, uint32_t>> out;
    // The values are positions of arrays, which holds for two or more strips. A single one would
    // have its number in the entry itself.
    for (uint32_t i = 0; i < offsets->count; ++i)
        out.emplace_back(Le32(b, offsets->value + 4 * i), Le32(b, counts->value + 4 * i));
    return out;
}

TEST_F(TifFileTest, FaxStripsOfRandomBytesFailTheReadWithAnErrorText) {
    for (bool tiled : {false, true})
        for (const auto& v : kFaxVariants) {
            SCOPED_TRACE(std::string(v.name) + (tiled ? " tiled" : ""));
            std::vector<uint8_t> rows;
            FaxPage(v, tiled, Name("page.tif"), rows);
            std::string b = Bytes("page.tif");
            uint32_t seed = 1;
            for (auto [at, count] : Strips(b)) {
                // The noise has the length of the data it replaces, so the directory and all
                // offsets stay valid and the decoder alone meets the damage.
                auto noise = zmtest::RandomBytes(count, seed++);
                std::copy(noise.begin(), noise.end(), b.begin() + at);
            }
            sb.WriteFile("noise.tif", b);
            CTifFile f;
            std::vector<uint8_t> back(rows.size());
            // Open of a tiled file decodes its first row of tiles: it may fail already.
            const bool opened = f.Open(Name("noise.tif").c_str());
            // Opening a file in strips decodes nothing yet, so there it has to succeed.
            EXPECT_TRUE(opened || tiled);
            if (opened) {
                EXPECT_LT(f.ReadLines(back.data(), 120), 120);
            }
            if (v.compression != 3) {  // random bytes seldom hold the EOLs of group 3 rows
                EXPECT_NE(f.ErrorText().find("damaged"), std::string::npos) << f.ErrorText();
            }
            if (!opened)
                continue;
            // A turned row of 120 pixels is 15 bytes. Each column runs through every strip, so a
            // turned read fails even for the ten columns asked for last.
            std::vector<uint8_t> turned(15 * 300);
            EXPECT_FALSE(f.ReadLinesR90(turned.data(), 0, 300));
            EXPECT_FALSE(f.ReadLinesR270(turned.data(), 0, 10));
        }
}

// A Deflate strip whose first block is damaged (an invalid block type): the read fails at
// that strip's first row with the error text, and the other strips read as written.
TEST_F(TifFileTest, ADamagedDeflateStripFailsItsReadAndTheOtherStripsRead) {
    if (!HasCodec(32946))
        GTEST_SKIP() << "no Deflate codec in this build";
    ZMIMGINFO info = Info(64, 120, 1, 8);
    info.compression = 32946;
    info.rowsPerStrip = 30;
    const std::vector<uint8_t> rows = RandomImage(info, 7);
    ASSERT_TRUE(WriteImage(Name("page.tif"), info, rows));
    std::string b = Bytes("page.tif");
    auto strips = Strips(b);
    ASSERT_EQ(strips.size(), 4u);
    // In 0xFF the two bits of the block type are both set, a value that Deflate reserves, so
    // decoding stops before the block yields a byte.
    b[strips[2].first + 2] = '\xff';  // after the two bytes of the zlib header
    sb.WriteFile("hurt.tif", b);

    CTifFile f;
    ASSERT_TRUE(f.Open(Name("hurt.tif").c_str()));
    std::vector<uint8_t> row(64);
    int y = 0;
    for (; y < 120 && f.ReadLine(row.data()); ++y)
        ASSERT_TRUE(std::equal(row.begin(), row.end(), rows.begin() + 64 * y)) << y;
    // Two sound strips of 30 rows come first, and the third fails at its first row. The error text
    // counts strips from 0, hence strip 2.
    EXPECT_EQ(y, 60);
    EXPECT_NE(f.ErrorText().find("row 60 (strip 2)"), std::string::npos) << f.ErrorText();
    // Row 90 starts the last strip. The seek goes straight to that strip's own data and does not
    // have to decode the damaged one.
    ASSERT_TRUE(f.SeekLine(90));
    std::vector<uint8_t> block(64 * 30);
    ASSERT_EQ(f.ReadLines(block.data(), 30), 30);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), rows.begin() + 64 * 90));
}

TEST_F(TifFileTest, ADamagedFaxStripFailsAtItsRowAndTheOtherStripsRead) {
    for (const auto& v : kFaxVariants) {
        SCOPED_TRACE(v.name);
        std::vector<uint8_t> rows;
        FaxPage(v, false, Name("page.tif"), rows);
        std::string b = Bytes("page.tif");
        // The undamaged page is checked first, so the failures below come from the zeros and not
        // from the codec's normal work.
        EXPECT_EQ(ReadImage(Name("page.tif")), rows);
        auto strips = Strips(b);
        ASSERT_EQ(strips.size(), 4u);
        // Zeros over six bytes in the middle of the third strip: no code word is all zeros.
        std::fill_n(b.begin() + strips[2].first + strips[2].second / 2, 6, '\0');
        sb.WriteFile("hurt.tif", b);

        CTifFile f;
        ASSERT_TRUE(f.Open(Name("hurt.tif").c_str()));
        std::vector<uint8_t> row(38);
        int y = 0;
        for (; y < 120 && f.ReadLine(row.data()); ++y)
            ASSERT_TRUE(std::equal(row.begin(), row.end(), rows.begin() + 38 * y)) << y;
        // Where the zeros fall depends on the coding, so the failing row is known just to lie in
        // the third strip, rows 60 to 89. The rows before it must still be right, which the loop
        // has checked.
        EXPECT_GE(y, 60);
        EXPECT_LT(y, 90);
        EXPECT_NE(f.ErrorText().find("row " + std::to_string(y) + " (strip 2)"), std::string::npos)
            << f.ErrorText();
        // Reading the row again meets the damage again.
        ASSERT_TRUE(f.SeekLine(y));
        EXPECT_FALSE(f.ReadLine(row.data()));
        // Row 89 ends the same strip. Its data has no fixed position, so getting there means
        // decoding past the damage.
        EXPECT_FALSE(f.SeekLine(89));
        // The block of rows stops before it.
        std::vector<uint8_t> block(38 * 120);
        ASSERT_TRUE(f.SeekLine(0));
        // A block read reports the rows it got before the failure, the same number as the reads
        // row by row.
        EXPECT_EQ(f.ReadLines(block.data(), 120), y);
        // The strips after it are sound.
        ASSERT_TRUE(f.SeekLine(90));
        ASSERT_EQ(f.ReadLines(block.data(), 30), 30);
        EXPECT_TRUE(std::equal(block.begin(), block.begin() + 38 * 30, rows.begin() + 38 * 90));
        std::vector<uint8_t> turned(15 * 10);
        // Ten columns are enough to fail, since each of them crosses the damaged rows.
        EXPECT_FALSE(f.ReadLinesR90(turned.data(), 0, 10));
    }
}

// --- Write failures -----------------------------------------------------------------------

// Writes beyond `limit` bytes fail with EFBIG while it lives.
class FileSizeLimit {
  public:
    // Takes effect for the whole process. Passing the limit raises SIGXFSZ, which by default ends
    // the process; ignored, it lets the write return its error. The signal stays ignored after the
    // object is gone.
    explicit FileSizeLimit(rlim_t limit) {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // Just the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without special rights.
        rlimit l = saved_;
        l.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

  private:
    rlimit saved_{};
};

TEST_F(TifFileTest, AFailedWriteIsNeverReportedAsSuccessLater) {
    // The image needs 2 MiB and the limit below is 1 MiB. Strips of 64 KiB start after the 8
    // header bytes, so the sixteenth would end 8 bytes past it.
    ZMIMGINFO info = Info(1024, 2048, 1, 8);
    info.rowsPerStrip = 64;
    std::vector<uint8_t> rows(1024 * 64, 0x5A);
    CTifFile f;
    ASSERT_TRUE(f.Create(Name("big.tif").c_str(), &info));
    {
        FileSizeLimit limit(1 << 20);
        int written = 0;
        while (written < 2048 && f.WriteLines(rows.data(), 64) == 64)
            written += 64;
        EXPECT_LT(written, 2048);
        // The failure sticks: once a strip is lost, later rows would land in a file with a gap, so
        // no further row is accepted.
        EXPECT_EQ(f.WriteLines(rows.data(), 64), 0);
        EXPECT_FALSE(f.WriteLine(rows.data()));
    }
    // The limit is lifted by now and the disk would take the data, but Close must still fail
    // because of the rows lost before. The header stays zero, so the file does not pass for a
    // finished one.
    EXPECT_FALSE(f.Close());
    EXPECT_EQ(Bytes("big.tif").substr(0, 8), std::string(8, '\0'));
}

TEST_F(TifFileTest, WritingPastFourGigabytesFails) {
    uint64_t freeBytes = 0, totalBytes = 0;
    if (!win::GetDiskFreeSpace(Name(""), freeBytes, totalBytes) || freeBytes < (uint64_t{6} << 30))
        GTEST_SKIP() << "needs 6 GiB of free disk for a 4 GiB file";
    // 1-bit rows of 128 KB: 32768 rows make 4 GiB.
    ZMIMGINFO info = Info(1 << 20, 40000, 1, 1);
    std::vector<uint8_t> rows(size_t{1} << 27);  // 1024 rows
    CTifFile f;
    ASSERT_TRUE(f.Create(Name("huge.tif").c_str(), &info));
    int written = 0;
    // Each call offers 1024 rows, 128 MiB, from the same buffer of zeros; a short count ends the
    // loop.
    while (written < info.height) {
        int k = f.WriteLines(rows.data(), 1024);
        written += k;
        if (k < 1024)
            break;
    }
    // Rows held in the codec's buffer count as accepted; the failure shows at the latest
    // with the next call and at Close.
    EXPECT_LE(written, 32768);
    // 31 full calls give 31744 rows, so the thirty-second must still take some: the failure may
    // not come much before the real limit.
    EXPECT_GT(written, 32000);
    EXPECT_EQ(f.WriteLines(rows.data(), 1024), 0);
    // As with the full disk, Close repeats the earlier failure instead of completing a file that
    // lacks rows.
    EXPECT_FALSE(f.Close());
    EXPECT_TRUE(win::DeleteFile(Name("huge.tif")));
}

}  // namespace
