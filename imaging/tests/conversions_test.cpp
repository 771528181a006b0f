/*
 * Runs MakeContone (1-bit separation to 8-bit contone), MakeProof (contone back to 1-bit) and
 * CDitherPipeline on generated TIFF files and checks the headers and pixels that come out. A test
 * writes its sources into its own sandbox through WriteSource, converts them, then reads the
 * target back through InfoOf and ReadImage. Failures come in two kinds that the tests keep apart:
 * a refused source or value leaves an existing target as it was, while a read error half way
 * removes it. Expected sizes follow from the resolutions, including where a fraction is cut, so a
 * change of rounding shows up here.
 */
#include "imaging/conversions.h"

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/dither.h"
#include "imaging/tif_file.h"
#include "platform/files.h"
#include "support/tif_test_support.h"
#include "testsupport/sandbox.h"

using namespace imaging;

namespace {

// A 1-bit checkerboard of single pixels: 50 % ink.
std::vector<uint8_t> Checkerboard(int width, int height) {
    // Rows are padded to whole bytes: 9600 pixels take 1200 bytes, 100 pixels would take 13.
    // Padding bits get the pattern too.
    const size_t rowBytes = (static_cast<size_t>(width) + 7) / 8;
    std::vector<uint8_t> rows(rowBytes * height);
    // 0xAA is 10101010 and 0x55 is 01010101, so swapping them on each row makes every pixel differ
    // from the ones above and below as well as from those beside it.
    for (int y = 0; y < height; ++y)
        for (size_t b = 0; b < rowBytes; ++b)
            rows[y * rowBytes + b] = y % 2 ? 0x55 : 0xAA;
    return rows;
}

// The rows must already be packed for the given depth. Strips are fixed at 32 rows, and
// WriteCutSource depends on that to get exactly two strips from 64 rows.
bool WriteSource(const std::string& path, int width, int height, int bits, double xres, double yres,
                 const std::vector<uint8_t>& rows) {
    ZMIMGINFO info = tiftest::Info(width, height, 1, bits);
    info.xResolution = xres;
    info.yResolution = yres;
    info.rowsPerStrip = 32;
    return tiftest::WriteImage(path, info, rows);
}

// A file that does not open yields an all-zero info instead of an error, so the caller's
// comparison with the expected values is what fails.
ZMIMGINFO InfoOf(const std::string& path) {
    CTifFile f;
    ZMIMGINFO info{};
    if (f.Open(path.c_str()))
        f.GetImgInfo(&info);
    return info;
}

// googletest builds a new fixture object for each test, so no test sees files left by another. The
// two aliases below only give the suites separate names.
struct Fixture : ::testing::Test {
    zmtest::Sandbox box;
    std::string Win(const char* rel) const { return box.WinPath(rel); }
};

using MakeContoneTest = Fixture;
using MakeProofTest = Fixture;

TEST_F(MakeContoneTest, CheckerboardAt2400DpiGivesA175LpiContoneOfHalfInk) {
    // 4 x 1 inch at 2400 dpi, 175 lpi: F = (int)(13.714 + 0.5) = 14, resampled by
    // 14 x 175 / 2400 = 1.0208 to 175 pixels an inch.
    ASSERT_TRUE(
        WriteSource(box.Path("sep.tif"), 9600, 2400, 1, 2400, 2400, Checkerboard(9600, 2400)));
    // Across, 9600 / 14 = 685.7 makes 686 cells, the last one short; down, 2400 / 14 = 171.4 makes
    // 172, and (int)(172 x 1.0208) = 175.
    ASSERT_EQ(MakeContone(Win("sep.tif").c_str(), Win("ct.tif").c_str(), 1, 175, 1, 1.0), 1);
    ZMIMGINFO info = InfoOf(box.Path("ct.tif"));
    EXPECT_EQ(info.width, 700);  // (int)(686 x 1.0208)
    EXPECT_EQ(info.height, 175);
    EXPECT_EQ(info.bitsPerSample, 8);
    EXPECT_EQ(info.samplesPerPixel, 1);
    EXPECT_EQ(info.rowsPerStrip, 64);  // 65536 / 700 = 93, down to a multiple of 32
    EXPECT_EQ(info.compression, 1);
    EXPECT_DOUBLE_EQ(info.xResolution, 175);
    std::vector<uint8_t> pixels = tiftest::ReadImage(box.Path("ct.tif"));
    // Must stop the test on a mismatch, since the loop below indexes the buffer by these
    // dimensions.
    ASSERT_EQ(pixels.size(), 700u * 175);
    // 98 dots of 196 per cell: 127. The last column and row are short cells.
    for (int y = 0; y < 170; ++y)
        for (int x = 0; x < 690; ++x)
            ASSERT_EQ(pixels[y * 700 + x], 127) << x << "," << y;
}

// In the rows with flag 1 the target hits the requested lpi times the scale. With flags 0 the cell
// is a whole number of dots, so 160 lpi becomes 1200 / 8 = 150, and a scale of 2 changes only the
// stated resolution: the width stays 100.
TEST_F(MakeContoneTest, FlagsChooseTheScalerAndTheResolution) {
    // 1200 dpi, 150 lpi: F = 8 exactly, no scaler.
    ASSERT_TRUE(WriteSource(box.Path("s.tif"), 800, 80, 1, 1200, 1200, Checkerboard(800, 80)));
    const struct {
        double lpi;
        unsigned flags;
        double scale;
        int width;
        double resolution;
    } cases[] = {
        {150, 1, 1.0, 100, 150},  // no scaler
        {150, 1, 2.0, 200, 300},  // S = 2: replicated
        {160, 3, 1.0, 107, 160},  // fractional factor 7.5: (800 + 6.5) / 7.5
        {160, 0, 1.0, 100, 150},  // F = (int)(7.5 + 0.5) = 8: 1200 / 8
        {160, 0, 2.0, 100, 300},  // times the scale
        {160, 2, 2.0, 100, 150},  // not times the scale
    };
    for (const auto& c : cases) {
        // All cases write the same target, so a success is asserted before the header is read;
        // otherwise the file of the case before could be measured instead.
        ASSERT_EQ(
            MakeContone(Win("s.tif").c_str(), Win("c.tif").c_str(), 1, c.lpi, c.flags, c.scale), 1)
            << c.lpi << " " << c.flags;
        ZMIMGINFO info = InfoOf(box.Path("c.tif"));
        EXPECT_EQ(info.width, c.width) << c.lpi << " " << c.flags;
        EXPECT_DOUBLE_EQ(info.xResolution, c.resolution) << c.lpi << " " << c.flags;
        EXPECT_DOUBLE_EQ(info.yResolution, c.resolution);
    }
}

// The strip height aims at 65536 bytes: 65536 / width, down to a multiple of 32, at least 32 and
// at most the image height. The last limit is applied after the rounding, which is why 100 rows is
// a valid answer.
TEST_F(MakeContoneTest, RowsPerStripFollowTheRowWidth) {
    // At 1200 dpi and 150 lpi a cell is 8 dots, so each contone side is an eighth of the source:
    // 24000 x 320 becomes 3000 x 40.
    const struct {
        int sourceWidth, sourceHeight;
        int rowsPerStrip;
    } cases[] = {
        {24000, 320, 32},  // width 3000: 21 -> 0 -> raised to 32
        {8000, 800, 64},   // width 1000: 65 -> 64
        {800, 800, 100},   // width 100: 655 -> 640 -> the height, 100
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteSource(box.Path("w.tif"), c.sourceWidth, c.sourceHeight, 1, 1200, 1200,
                                Checkerboard(c.sourceWidth, c.sourceHeight)));
        ASSERT_EQ(MakeContone(Win("w.tif").c_str(), Win("wc.tif").c_str(), 1, 150, 1, 1.0), 1);
        EXPECT_EQ(InfoOf(box.Path("wc.tif")).rowsPerStrip, c.rowsPerStrip) << c.sourceWidth;
    }
}

TEST_F(MakeContoneTest, RefusedSourcesAndValuesLeaveTheTargetUntouched) {
    // This source is valid in itself, so the cases that use it can only be refused for their lpi
    // or scale. Each of the other files departs from it in one respect: depth, unequal
    // resolutions, or none at all.
    ASSERT_TRUE(WriteSource(box.Path("ok.tif"), 64, 64, 1, 1200, 1200, Checkerboard(64, 64)));
    ASSERT_TRUE(
        WriteSource(box.Path("grey.tif"), 64, 64, 8, 1200, 1200, std::vector<uint8_t>(64 * 64, 9)));
    ASSERT_TRUE(WriteSource(box.Path("aniso.tif"), 64, 64, 1, 1200, 600, Checkerboard(64, 64)));
    ASSERT_TRUE(WriteSource(box.Path("nores.tif"), 64, 64, 1, 0, 0, Checkerboard(64, 64)));
    {
        // A few bytes of G4 claiming a billion rows: refused before any table is sized.
        const std::string rational("\xB0\x04\0\0\x01\0\0\0", 8);  // 1200/1
        // The 16 data bytes follow the 8-byte TIFF header, which is why the strip offset (273)
        // below is 8 and the byte count (279) is 16. One strip claims all the rows.
        const std::string data(16, '\0');
        box.WriteFile("tall.tif", tiftest::BuildFile(data, {
                                                               tiftest::Long(256, 64),
                                                               tiftest::Long(257, 1000000000),
                                                               tiftest::Short(258, 1),
                                                               tiftest::Short(259, 4),
                                                               tiftest::Short(262, 0),
                                                               tiftest::Long(273, 8),
                                                               tiftest::Short(277, 1),
                                                               tiftest::Long(278, 1000000000),
                                                               tiftest::Long(279, 16),
                                                               {282, 5, 1, rational},
                                                               {283, 5, 1, rational},
                                                           }));
        // Shows that the file opens and its height is read as claimed. Without this, a file that
        // merely failed to open would pass the refusal case below for the wrong reason.
        ASSERT_EQ(InfoOf(box.Path("tall.tif")).height, 1000000000);
    }
    // Every ordered comparison with NaN is false, so a range check written as "value <= 0" lets it
    // through; hence its own cases beside zero and the negatives.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* source;
        double lpi;
        double scale;
    } cases[] = {
        {"missing.tif", 150, 1}, {"grey.tif", 150, 1}, {"aniso.tif", 150, 1}, {"nores.tif", 150, 1},
        {"tall.tif", 150, 1},    {"ok.tif", 0, 1},     {"ok.tif", -150, 1},   {"ok.tif", nan, 1},
        {"ok.tif", inf, 1},      {"ok.tif", 150, 0},   {"ok.tif", 150, nan},  {"ok.tif", 150, -1},
        {"ok.tif", 30, 1},     // F = 40 > 32
        {"ok.tif", 150, 100},  // S = 100 > 32
    };
    for (const auto& c : cases) {
        // Written afresh for each case, so a target damaged by one case cannot affect the next.
        // The checks are EXPECTs, which lets the remaining cases run after a failure.
        box.WriteFile("old.tif", "previous");
        EXPECT_EQ(MakeContone(Win(c.source).c_str(), Win("old.tif").c_str(), 1, c.lpi, 1, c.scale),
                  0)
            << c.source << " " << c.lpi << " " << c.scale;
        EXPECT_EQ(box.ReadFile("old.tif"), "previous") << c.source << " " << c.lpi;
    }
    EXPECT_EQ(MakeContone(nullptr, Win("x.tif").c_str(), 1, 150, 1, 1), 0);
    // A compression without a codec cannot make the target: none is left.
    EXPECT_EQ(MakeContone(Win("ok.tif").c_str(), Win("x.tif").c_str(), 12345, 150, 1, 1), 0);
    EXPECT_FALSE(box.Exists("x.tif"));
    // The folder does not exist, so the target cannot be created although source and values are
    // good.
    EXPECT_EQ(MakeContone(Win("ok.tif").c_str(), Win("no\\such\\x.tif").c_str(), 1, 150, 1, 1), 0);
}

// A good file whose second strip lies past the end of the file: reading fails half way.
void WriteCutSource(zmtest::Sandbox& box, const char* rel, int bits) {
    // 64 rows in strips of 32 make two strips: the first stays readable, the second is sent
    // astray. A failed ASSERT in here only leaves this helper; the calling test carries on.
    const int width = 64, height = 64;
    std::vector<uint8_t> rows =
        bits == 1 ? Checkerboard(width, height) : std::vector<uint8_t>(width * height, 100);
    ASSERT_TRUE(WriteSource(box.Path(rel), width, height, bits, 1200, 1200, rows));
    std::string bytes = box.ReadFile(rel);
    auto dir = tiftest::Directory(bytes);
    // Tag 273 holds the strip offsets. Two 4-byte offsets do not fit in the entry's own 4-byte
    // value field, so that field gives the position of the array in the file, and the second
    // offset lies 4 bytes further on.
    const tiftest::Entry* offsets = tiftest::Find(dir, 273);
    ASSERT_NE(offsets, nullptr);
    ASSERT_EQ(offsets->count, 2u);
    // Far beyond the end of this small file, yet still positive as a signed 32-bit number. The
    // loop stores it low byte first: 00 FF FF 7F.
    const uint32_t past = 0x7FFFFF00;
    for (int k = 0; k < 4; ++k)
        bytes[offsets->value + 4 + k] = static_cast<char>((past >> (8 * k)) & 0xFF);
    box.WriteFile(rel, bytes);
}

TEST_F(MakeContoneTest, AReadErrorHalfWayLeavesNoTarget) {
    WriteCutSource(box, "cut.tif", 1);
    box.WriteFile("out.tif", "previous");
    EXPECT_EQ(MakeContone(Win("cut.tif").c_str(), Win("out.tif").c_str(), 1, 150, 1, 1.0), 0);
    // Unlike a refusal, this failure comes after the target was replaced, so the previous file is
    // gone as well and no partial image stays behind.
    EXPECT_FALSE(box.Exists("out.tif"));
}

TEST_F(MakeProofTest, ContoneBackToOneBit) {
    ASSERT_TRUE(
        WriteSource(box.Path("sep.tif"), 2400, 1200, 1, 2400, 2400, Checkerboard(2400, 1200)));
    ASSERT_EQ(MakeContone(Win("sep.tif").c_str(), Win("ct.tif").c_str(), 1, 175, 1, 1.0), 1);
    // The source is the contone made one step earlier, so this covers the whole way from 1 bit to
    // 8 and back.
    ASSERT_EQ(MakeProof(Win("ct.tif").c_str(), Win("pf.tif").c_str(), nullptr, 1, 720, 1.0,
                        DITHER_FS, DITHER_FLAG_BIDIRECT),
              1);
    ZMIMGINFO ct = InfoOf(box.Path("ct.tif"));
    ZMIMGINFO pf = InfoOf(box.Path("pf.tif"));
    EXPECT_EQ(pf.bitsPerSample, 1);
    EXPECT_EQ(pf.rowsPerStrip, 32);
    EXPECT_DOUBLE_EQ(pf.xResolution, 720);
    // Computed from the contone's real size with the fraction cut off: at 720 / 175 = 4.114, a
    // height of 87 gives (int)357.9 = 357.
    EXPECT_EQ(pf.width, static_cast<int>(ct.width * (720.0 / 175)));
    EXPECT_EQ(pf.height, static_cast<int>(ct.height * (720.0 / 175)));
    std::vector<uint8_t> bits = tiftest::ReadImage(box.Path("pf.tif"));
    ASSERT_FALSE(bits.empty());
    size_t dots = 0;
    // Counts whole bytes, so any padding bits at the row ends would be included; the tolerance
    // below easily absorbs them.
    for (uint8_t b : bits)
        dots += static_cast<size_t>(__builtin_popcount(b));
    // The contone is 127 of 255 nearly everywhere, so about 49.8 % of the proof's dots should be
    // set.
    EXPECT_NEAR(dots / double(pf.width) / pf.height, 127 / 255.0, 0.02);
}

TEST_F(MakeProofTest, TablesAndTheNullTable) {
    std::vector<uint8_t> ramp(256 * 8);
    // Each row runs from 0 to 255, so every entry of a table is looked up.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<uint8_t>(i % 256);
    ASSERT_TRUE(WriteSource(box.Path("ramp.tif"), 256, 8, 8, 300, 300, ramp));
    std::vector<uint8_t> identity(256), full(256, 255), none(256, 0);
    std::iota(identity.begin(), identity.end(), 0);
    // Each call overwrites p.tif and returns its pixels, so the results can be compared in memory.
    // EXPECT is used because the lambda returns a value.
    auto proof = [&](const unsigned char* table) {
        EXPECT_EQ(MakeProof(Win("ramp.tif").c_str(), Win("p.tif").c_str(), table, 1, 300, 1.0,
                            DITHER_FS, 0),
                  1);
        return tiftest::ReadImage(box.Path("p.tif"));
    };
    std::vector<uint8_t> plain = proof(nullptr);
    // A null table must act like the identity. The exact comparison also needs the halftoner to
    // give the same dots on every run.
    EXPECT_EQ(proof(identity.data()), plain);
    // At 256 pixels a row fills 32 bytes with no padding, so full ink can be compared as bytes of
    // 0xFF and no ink as 0x00.
    EXPECT_EQ(proof(full.data()), std::vector<uint8_t>(plain.size(), 0xFF));
    EXPECT_EQ(proof(none.data()), std::vector<uint8_t>(plain.size(), 0x00));
    // Factor 1: the copy scaler; the proof has the contone's size.
    EXPECT_EQ(InfoOf(box.Path("p.tif")).width, 256);
}

TEST_F(MakeProofTest, RefusedSourcesAndValuesLeaveTheTargetUntouched) {
    ASSERT_TRUE(
        WriteSource(box.Path("ct.tif"), 64, 64, 8, 150, 150, std::vector<uint8_t>(64 * 64, 100)));
    // The depth rule is the reverse of MakeContone's: here the 1-bit file is refused and 8 bits
    // are required.
    ASSERT_TRUE(WriteSource(box.Path("bits.tif"), 64, 64, 1, 150, 150, Checkerboard(64, 64)));
    ASSERT_TRUE(WriteSource(box.Path("aniso.tif"), 64, 64, 8, 150, 300,
                            std::vector<uint8_t>(64 * 64, 100)));
    ASSERT_TRUE(
        WriteSource(box.Path("nores.tif"), 64, 64, 8, 0, 0, std::vector<uint8_t>(64 * 64, 100)));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* source;
        double dpi, scale;
        int method;
    } cases[] = {
        {"missing.tif", 300, 1, 0}, {"bits.tif", 300, 1, 0}, {"aniso.tif", 300, 1, 0},
        {"nores.tif", 300, 1, 0},   {"ct.tif", 0, 1, 0},     {"ct.tif", -300, 1, 0},
        {"ct.tif", nan, 1, 0},      {"ct.tif", 300, 0, 0},   {"ct.tif", 300, nan, 0},
        {"ct.tif", 300, 1, 7},       // no such halftoner
        {"ct.tif", 150 * 40, 1, 0},  // factor 40 > 32
    };
    for (const auto& c : cases) {
        box.WriteFile("old.tif", "previous");
        EXPECT_EQ(MakeProof(Win(c.source).c_str(), Win("old.tif").c_str(), nullptr, 1, c.dpi,
                            c.scale, c.method, 0),
                  0)
            << c.source << " " << c.dpi;
        EXPECT_EQ(box.ReadFile("old.tif"), "previous") << c.source << " " << c.dpi;
    }
    // The header is sound and the first strip can be read, so the failure comes during the
    // conversion. The previous target is therefore removed, not kept as in the cases above.
    WriteCutSource(box, "cut.tif", 8);
    box.WriteFile("out.tif", "previous");
    EXPECT_EQ(MakeProof(Win("cut.tif").c_str(), Win("out.tif").c_str(), nullptr, 1, 150, 1.0,
                        DITHER_FS, 0),
              0);
    EXPECT_FALSE(box.Exists("out.tif"));
}

TEST(DitherPipeline, InterleavesChannelsThroughTheirTables) {
    zmtest::Sandbox box;
    // Four 8-bit channels of 16 x 4: C full, M empty (inverted by its table), Y mid, K empty.
    const char* names[] = {"c.tif", "m.tif", "y.tif", "k.tif"};
    const uint8_t values[] = {255, 0, 128, 0};
    for (int c = 0; c < 4; ++c)
        ASSERT_TRUE(WriteSource(box.Path(names[c]), 16, 4, 8, 100, 100,
                                std::vector<uint8_t>(64, values[c])));
    // The vectors own the files and the arrays below only borrow them, so the vectors must outlive
    // Run. Holding unique_ptrs keeps the borrowed addresses valid while the vectors grow.
    std::vector<std::unique_ptr<CTifFile>> in, out;
    CTifFile* inputs[4];
    CTifFile* outputs[4];
    for (int c = 0; c < 4; ++c) {
        in.push_back(std::make_unique<CTifFile>());
        ASSERT_TRUE(in.back()->Open(box.WinPath(names[c]).c_str()));
        inputs[c] = in.back().get();
        // Stays null for Y: the pipeline must accept a channel without an output and still write
        // the others.
        outputs[c] = nullptr;
        if (c != 2) {  // no output file for Y
            out.push_back(std::make_unique<CTifFile>());
            // The output has to be created at the scaled size before the pipeline runs: 16 x 4
            // times 2.0 is 32 x 8.
            ZMIMGINFO info = tiftest::Info(32, 8, 1, 1);
            ASSERT_TRUE(
                out.back()->Create(box.WinPath(std::string("o") + names[c]).c_str(), &info));
            outputs[c] = out.back().get();
        }
    }
    std::vector<uint8_t> invert(256);
    for (int v = 0; v < 256; ++v)
        invert[v] = static_cast<uint8_t>(255 - v);
    // Tables go by channel index, and a null entry leaves that channel's values unchanged.
    unsigned char* tables[] = {nullptr, invert.data(), nullptr, nullptr};
    CDitherPipeline pipeline;
    ASSERT_EQ(pipeline.Init(16, 4, 4, 2.0, DITHER_FS, 0), 1);
    EXPECT_EQ(pipeline.GetOutWidth(), 32);
    EXPECT_EQ(pipeline.GetOutHeight(), 8);
    ASSERT_EQ(pipeline.Run(inputs, outputs, tables), 1);
    // Closed before the files are read back by path, with the result checked so that a failed
    // close is not mistaken for wrong pixels.
    for (auto& f : out)
        ASSERT_TRUE(f->Close());
    // 32 pixels are 4 bytes a row, times 8 rows is 32 bytes. M and K both start from 0 and differ
    // only by the table, so the opposite results show that each table reached its own channel.
    EXPECT_EQ(tiftest::ReadImage(box.Path("oc.tif")), std::vector<uint8_t>(32, 0xFF));
    EXPECT_EQ(tiftest::ReadImage(box.Path("om.tif")), std::vector<uint8_t>(32, 0xFF));  // inverted
    EXPECT_EQ(tiftest::ReadImage(box.Path("ok.tif")), std::vector<uint8_t>(32, 0x00));

    // A scale of 0 and an unknown method are each refused, and Run on a pipeline that was never
    // initialised successfully returns 0.
    CDitherPipeline refused;
    EXPECT_EQ(refused.Init(16, 4, 1, 0.0, DITHER_FS, 0), 0);
    EXPECT_EQ(refused.Init(16, 4, 1, 1.0, 9, 0), 0);
    EXPECT_EQ(refused.Run(inputs, outputs, nullptr), 0);
}

}  // namespace
