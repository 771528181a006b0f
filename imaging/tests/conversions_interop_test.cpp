// Contone and proof files checked with libtiff's tiffinfo and with Pillow.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/conversions.h"
#include "imaging/dither.h"
#include "imaging/tif_codec.h"
#include "support/tif_test_support.h"
#include "testsupport/run_command.h"
#include "testsupport/sandbox.h"

using namespace imaging;
using tiftest::HasCodec;

namespace {

// The check is an EXPECT because ASSERT macros only compile in functions returning void. After a
// failed run the text is still returned, so the caller's searches go on and print it.
std::string TiffInfo(const std::string& path) {
    std::string out;
    EXPECT_EQ(zmtest::RunCommand({"tiffinfo", path}, out, true), 0) << out;
    return out;
}

// Mean, minimum and maximum of the pixels as Pillow reads them (1-bit: the share of set bits
// in the file, as "1" mode maps them).
std::string PillowStats(const std::string& path) {
    std::string out;
    // Prints one line: mode, width, height, mean, minimum, maximum. The callers compare the start
    // of it and read the mean at a fixed offset, so the order and the single spaces matter. The
    // path arrives as sys.argv[1] and needs no quoting inside the script.
    const char* script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "px = list(im.getdata())\n"
        "print(im.mode, im.size[0], im.size[1], round(sum(px) / len(px), 2), min(px), max(px))\n";
    EXPECT_EQ(zmtest::RunCommand({zmtest::PythonPath(), "-c", script, path}, out, true), 0) << out;
    return out;
}

TEST(ConversionsInterop, ContoneAndProofReadWithLibtiffAndPillow) {
    zmtest::Sandbox box;
    // A 2400 dpi 50 % checkerboard, 4 x 1 inch.
    ZMIMGINFO info = tiftest::Info(9600, 2400, 1, 1);
    info.xResolution = info.yResolution = 2400;
    info.rowsPerStrip = 64;
    std::vector<uint8_t> rows(1200 * 2400);
    for (int y = 0; y < 2400; ++y)
        for (int b = 0; b < 1200; ++b)
            rows[y * 1200 + b] = y % 2 ? 0x55 : 0xAA;
    ASSERT_TRUE(tiftest::WriteImage(box.Path("sep.tif"), info, rows));

    // Uncompressed is tried in any case, the others only where the codec is present. The second
    // member is the text tiffinfo must print after "Compression Scheme: ".
    std::vector<std::pair<int, const char*>> compressions = {{1, "None"}};
    if (HasCodec(32946))
        compressions.push_back({32946, "Deflate"});  // libtiff calls 8 AdobeDeflate
    if (HasCodec(32773))
        compressions.push_back({32773, "PackBits"});
    if (HasCodec(5))
        compressions.push_back({5, "LZW"});
    for (const auto& [code, name] : compressions) {
        SCOPED_TRACE(name);
        // The cell is (int)(2400 / 175 + 0.5) = 14 dots, which gives 686 x 172 cells. Resampling
        // by 14 x 175 / 2400 = 1.0208 and cutting the fraction makes that 700 x 175.
        ASSERT_EQ(MakeContone(box.WinPath("sep.tif").c_str(), box.WinPath("ct.tif").c_str(), code,
                              175, 1, 1.0),
                  1);
        std::string ct = TiffInfo(box.Path("ct.tif"));
        EXPECT_NE(ct.find("Image Width: 700 Image Length: 175"), std::string::npos) << ct;
        EXPECT_NE(ct.find("Bits/Sample: 8"), std::string::npos) << ct;
        EXPECT_NE(ct.find("Rows/Strip: 64"), std::string::npos) << ct;
        EXPECT_NE(ct.find(std::string("Compression Scheme: ") + name), std::string::npos) << ct;
        EXPECT_NE(ct.find("Resolution: 175, 175 pixels/inch"), std::string::npos) << ct;
        EXPECT_NE(ct.find("min-is-white"), std::string::npos) << ct;
        // About 127 everywhere but the short cells of the last column and row.
        std::string stats = PillowStats(box.Path("ct.tif"));
        // rfind from position 0 tests for a prefix. "L 700 175 " has 10 characters, so the mean
        // starts at offset 10, and the ASSERT keeps atof from reading somewhere else.
        ASSERT_EQ(stats.rfind("L 700 175 ", 0), 0u) << stats;
        double mean = std::atof(stats.c_str() + 10);
        // Half ink is 127, or 128 if a reader inverts min-is-white samples; the tolerance takes
        // both, along with the short cells at the edges.
        EXPECT_NEAR(mean, 127, 1.5) << stats;

        // The source is the contone just written with the same compression, so each codec is read
        // back here as well as written. The factor 1200 / 175 turns 700 x 175 into 4800 x 1200.
        ASSERT_EQ(MakeProof(box.WinPath("ct.tif").c_str(), box.WinPath("pf.tif").c_str(), nullptr,
                            code, 1200, 1.0, DITHER_FS, DITHER_FLAG_BIDIRECT),
                  1);
        std::string pf = TiffInfo(box.Path("pf.tif"));
        EXPECT_NE(pf.find("Image Width: 4800 Image Length: 1200"), std::string::npos) << pf;
        EXPECT_NE(pf.find("Bits/Sample: 1"), std::string::npos) << pf;
        EXPECT_NE(pf.find("Rows/Strip: 32"), std::string::npos) << pf;
        EXPECT_NE(pf.find("Resolution: 1200, 1200 pixels/inch"), std::string::npos) << pf;
        // Pillow maps a set bit of a min-is-white file to 0: half the pixels are 0.
        std::string proofStats = PillowStats(box.Path("pf.tif"));
        ASSERT_EQ(proofStats.rfind("1 4800 1200 ", 0), 0u) << proofStats;
        double white = std::atof(proofStats.c_str() + 12);
        // Pixels of mode "1" come out as 0 or 255, so half coverage averages 127.5; two per cent
        // of 255 allows about 5 either way.
        EXPECT_NEAR(white, 255 * 0.5, 255 * 0.02) << proofStats;
    }

    // The separation as libtiff rewrites it (big-endian, one row a strip) gives the same
    // contone.
    std::string out;
    ASSERT_EQ(zmtest::RunCommand({"tiffcp", "-B", "-r", "1", "-c", "none", box.Path("sep.tif"),
                                  box.Path("sep-be.tif")},
                                 out, true),
              0)
        << out;
    ASSERT_EQ(
        MakeContone(box.WinPath("sep.tif").c_str(), box.WinPath("a.tif").c_str(), 1, 175, 1, 1.0),
        1);
    ASSERT_EQ(MakeContone(box.WinPath("sep-be.tif").c_str(), box.WinPath("b.tif").c_str(), 1, 175,
                          1, 1.0),
              1);
    std::vector<uint8_t> a = tiftest::ReadImage(box.Path("a.tif"));
    // Two empty images would compare equal, so one of them must be shown to hold pixels first.
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, tiftest::ReadImage(box.Path("b.tif")));
}

}  // namespace
