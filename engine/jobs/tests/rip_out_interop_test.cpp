// The pre-pass file of the band pipeline read by libtiff's tools.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/jobs/rip_out.h"
#include "engine/raster/bit_lines.h"
#include "imaging/tif_file.h"
#include "platform/paths.h"
#include "support/rip_out_fixture.h"
#include "testsupport/run_command.h"

using namespace engine;
using namespace zmtest;

namespace {

class RipOutInteropTest : public RipOutFixture {};

TEST_F(RipOutInteropTest, PrePassFileIsTheDirectRenderOfTheLayout) {
    PlyBytes b = Layout(512, 1000);
    b.Int(PLY_RECT).Dbls({8, 0, 20, 1000, 1.0});
    b.Int(PLY_RECT).Dbls({301, 500, 509, 993, 1.0});
    b.Int(PLY_LINE).Dbls({0, 0, 512, 1000, 1.0, 3.0});
    b.Int(PLY_CIRCLE).Dbls({100, 600, 150, 1.0});
    const std::string path = WriteLayout("plate.ply", b);
    // With allowStopStart at 0 the page is rendered into the temporary file first and sent from
    // there. A finished job leaves the file in place, so the tools below can open it.
    device.allowStopStart = 0;
    ASSERT_EQ(Run(path), kRipDone) << app.errorText;
    const std::string file = box.Path("temp/~zmtmp~.zmf");

    std::string info;
    // The -D option makes tiffinfo read and decode the image data as well as the tags, so a
    // damaged strip shows up here.
    ASSERT_EQ(RunCommand({"tiffinfo", "-D", file}, info, true), 0) << info;
    EXPECT_NE(info.find("Image Width: 512 Image Length: 1000"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;
    EXPECT_NE(info.find("Rows/Strip: 1024"), std::string::npos) << info;
    EXPECT_NE(info.find("Deflate"), std::string::npos) << info;
    EXPECT_EQ(box.ReadFile("temp/~zmtmp~.zmf").substr(0, 4), std::string("II*\0", 4));
    EXPECT_EQ(info.find("Error"), std::string::npos) << info;

    // The same layout rendered in one piece, written plainly.
    const auto lines = ExpectedLines(path, 0, false);
    imaging::ZMIMGINFO ti{};
    ti.imageType = imaging::kTifImageWhiteIsZero;
    ti.width = 512;
    ti.height = 1000;
    ti.samplesPerPixel = ti.bitsPerSample = 1;
    ti.rowsPerStrip = 1024;
    ti.compression = 1;
    ti.xResolution = ti.yResolution = 72;
    const std::string direct = box.WinPath("temp/direct.tif");
    imaging::CTifFile f;
    ASSERT_TRUE(f.Create(direct.c_str(), &ti));
    for (const std::string& line : lines)
        ASSERT_EQ(f.WriteLines(line.data(), 1), 1);
    ASSERT_TRUE(f.Close());
    std::string cmp;
    // tiffcmp compares the decoded pixels; -t passes over differing tags, which are expected
    // because one file is Deflate and the other uncompressed.
    EXPECT_EQ(RunCommand({"tiffcmp", "-t", file, box.Path("temp/direct.tif")}, cmp, true), 0)
        << cmp;
}

TEST_F(RipOutInteropTest, YFanOutKeepsTheHeight) {
    PlyBytes b = Layout(512, 2000);
    b.Int(PLY_RECT).Dbls({8, 0, 400, 2000, 1.0});
    // Both records hold percent with 100 as no change: 100.5 is +0.5 %, so k = 10 for 2000 lines,
    // and 99.0 is -1 %, 5 pixels of 512. allowStopStart is left alone here, and the pre-pass file
    // must exist all the same.
    b.Int(PLY_FANOUT_Y).Dbl(100.5).Dbl(0);
    b.Int(PLY_FANOUT_X).Dbl(99.0).Dbl(0);
    const std::string path = WriteLayout("fan.ply", b);
    ASSERT_EQ(Run(path), kRipDone) << app.errorText;
    std::string info;
    ASSERT_EQ(RunCommand({"tiffinfo", "-D", box.Path("temp/~zmtmp~.zmf")}, info, true), 0) << info;
    EXPECT_NE(info.find("Image Width: 512 Image Length: 2000"), std::string::npos) << info;
    EXPECT_EQ(info.find("Error"), std::string::npos) << info;
    ASSERT_EQ(script.pages.size(), 1u);
    EXPECT_EQ(script.pages[0].header.imageHeight, 2000);

    // Line i of the page is the layout's line map[i] shrunk by 5 pixels (1 % of 512).
    std::vector<int32_t> map;
    ASSERT_EQ(YFanOutLineMap(2000, 0.5, map), 0);
    const auto direct = ExpectedLines(path, 0, false);
    ASSERT_EQ(script.lines.size(), 2000u);
    size_t differing = 0;
    for (size_t i = 0; i < 2000; ++i) {
        std::string want(64, '\0');
        // The two blank marks are no line numbers and must not index direct; such a line keeps its
        // 64 zero bytes.
        if (map[i] != kFanOutBlankBefore && map[i] != kFanOutBlankAfter) {
            want = direct[static_cast<size_t>(map[i])];
            ShrinkBitLine(reinterpret_cast<uint8_t*>(want.data()), 512, -5);
        }
        // The host's lines hold the bytes of a 32-bit word in reverse order: 0 1 2 3 becomes 3 2 1
        // 0. The swap follows the shrink, which needs the pixels in left-to-right order.
        for (size_t w = 0; w + 4 <= want.size(); w += 4) {
            std::swap(want[w], want[w + 3]);
            std::swap(want[w + 1], want[w + 2]);
        }
        differing += script.lines[i] != want;
    }
    EXPECT_EQ(differing, 0u);
}

}  // namespace
