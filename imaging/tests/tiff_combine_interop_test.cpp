// Combined contone files read by libtiff's tiffinfo and by Pillow.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/tif_codec.h"
#include "imaging/tiff_combine.h"
#include "support/grey_tiff.h"
#include "support/tif_test_support.h"
#include "testsupport/run_command.h"
#include "testsupport/sandbox.h"

using namespace imaging;
using namespace tiftest;

namespace {

// What tiffinfo prints of the file; reading every strip (-D) must succeed without a word on
// the error stream.
std::string TiffInfo(const std::string& path) {
    // The file is run through tiffinfo twice: once for its complaints, once for its text.
    std::string errors, out;
    // The redirections apply left to right: the error stream first takes over the captured output,
    // then standard output goes to /dev/null, so errors holds just the complaints. The second sh
    // fills $0 and the path arrives as a quoted $1, so a path with spaces stays one argument.
    EXPECT_EQ(
        zmtest::RunCommand({"sh", "-c", "tiffinfo -D \"$1\" 2>&1 >/dev/null", "sh", path}, errors),
        0);
    EXPECT_EQ(errors, "");
    EXPECT_EQ(zmtest::RunCommand({"tiffinfo", path}, out, true), 0) << out;
    return out;
}

// Pillow's mode, size and pixel bytes of the file: "CMYK 37 40 00ff...".
std::string Pillow(const std::string& path) {
    // The one line printed has the format that Expect builds, so the two are compared as whole
    // strings; print adds the newline at the end.
    const char* script =
        "import sys\n"
        "from PIL import Image\n"
        "im = Image.open(sys.argv[1])\n"
        "print(im.mode, im.size[0], im.size[1], im.tobytes().hex())\n";
    std::string out;
    EXPECT_EQ(zmtest::RunCommand({zmtest::PythonPath(), "-c", script, path}, out, true), 0) << out;
    return out;
}

// Builds the line the Pillow script prints, two lower-case hex digits to a byte: mode L, 1 by 1
// and the byte 10 give "L 1 1 0a" and a newline.
std::string Expect(const char* mode, int32_t width, int32_t height,
                   const std::vector<uint8_t>& pixels) {
    static const char kHex[] = "0123456789abcdef";
    std::string s =
        std::string(mode) + " " + std::to_string(width) + " " + std::to_string(height) + " ";
    for (uint8_t v : pixels) {
        s += kHex[v >> 4];
        s += kHex[v & 15];
    }
    return s + "\n";
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Keeps the functions that made the four inputs' pixels, so the tests can work out the expected
// bytes without reading the inputs back.
class TiffCombineInterop : public ::testing::Test {
  protected:
    TiffCombineInterop() {
        sb.MakeDir("tmp");
        sb.SetPlatformIni("[Machine]\nComputerName=TESTHOST\nTempPath=" + sb.Path("tmp") + "\n");
        for (int c = 0; c < 4; ++c) {
            GreyFile f;
            f.width = c == 2 ? 30 : 37;  // Y narrower: its tail stays 0
            f.height = 40;
            // The cast wraps modulo 256: x 36, y 39 and c 3 make 252 + 117 + 3 = 372, stored as
            // 116. The inputs differ by c, so channels that change places fail the comparison.
            f.value = [c](int32_t x, int32_t y) { return static_cast<uint8_t>(x * 7 + y * 3 + c); };
            EXPECT_TRUE(WriteGrey(sb.WinPath(names[c]), f));
            files[c] = f;
            paths[c] = sb.WinPath(names[c]);
        }
    }
    // The interleaved pixels of the inputs marked present, each through its table.
    std::vector<uint8_t> Interleaved(int count, const bool present[],
                                     const unsigned char* const tables[]) const {
        // An absent channel stays at this 0, and so do columns 30 to 36 of Y. Tables act on pixels
        // of an input, so an inverting table must not turn this padding into 255.
        std::vector<uint8_t> out(size_t{37} * 40 * count, 0);
        for (int c = 0; c < count; ++c) {
            if (!present[c])
                continue;
            for (int32_t y = 0; y < 40; ++y)
                for (int32_t x = 0; x < files[c].width; ++x) {
                    const uint8_t v = files[c].value(x, y);
                    // With 4 channels, x 2 and y 1 of channel 3 land at (37 + 2) x 4 + 3 = 159.
                    out[(size_t{37} * y + x) * count + c] = tables && tables[c] ? tables[c][v] : v;
                }
        }
        return out;
    }

    zmtest::Sandbox sb;
    const char* names[4] = {"c.ct", "m.ct", "y.ct", "k.ct"};
    GreyFile files[4];
    std::string paths[4];
    // Must stay declared after sb: members are initialised in order of declaration, and this one
    // calls sb.
    std::string out = sb.WinPath("out.tif");
};

TEST_F(TiffCombineInterop, CmykWithAnAbsentChannelReadsAsWritten) {
    std::vector<std::pair<int, const char*>> compressions = {{1, "None"}};
    if (HasCodec(5))
        compressions.push_back({5, "LZW"});
    if (HasCodec(32946))
        compressions.push_back({32946, "Deflate"});
    if (HasCodec(32773))
        compressions.push_back({32773, "PackBits"});
    unsigned char invert[256];
    for (int v = 0; v < 256; ++v)
        invert[v] = static_cast<unsigned char>(255 - v);
    // A null entry passes its channel through unchanged. Y is inverted although it is the narrow
    // input, which tests that its padding is left out of the table.
    const unsigned char* const tables[4] = {nullptr, nullptr, invert, invert};
    const bool present[4] = {true, false, true, true};
    const char* inputs[4] = {paths[0].c_str(), nullptr, paths[2].c_str(), paths[3].c_str()};
    for (const auto& [code, name] : compressions)
        for (bool withTables : {false, true}) {
            SCOPED_TRACE(std::string(name) + (withTables ? " tables" : ""));
            const unsigned char* const* t = withTables ? tables : nullptr;
            // Resolution 0 with scale 1.0 keeps the size and the 300 pixels per inch of the
            // inputs; 1 is the result for success.
            ASSERT_EQ(CombineTiffs(inputs, out.c_str(), 4, code, 0, 1.0, t), 1);
            const std::string info = TiffInfo(sb.Path("out.tif"));
            EXPECT_TRUE(Has(info, "Image Width: 37 Image Length: 40")) << info;
            EXPECT_TRUE(Has(info, "Samples/Pixel: 4")) << info;
            EXPECT_TRUE(Has(info, "Bits/Sample: 8")) << info;
            EXPECT_TRUE(Has(info, "Rows/Strip: 32")) << info;
            EXPECT_TRUE(Has(info, "separated")) << info;
            EXPECT_TRUE(Has(info, std::string("Compression Scheme: ") + name)) << info;
            EXPECT_TRUE(Has(info, "Resolution: 300, 300 pixels/inch")) << info;
            EXPECT_EQ(Pillow(sb.Path("out.tif")),
                      Expect("CMYK", 37, 40, Interleaved(4, present, t)));
        }
}

TEST_F(TiffCombineInterop, ThreeInputsReadAsRgb) {
    const char* inputs[3] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str()};
    const bool present[3] = {true, true, true};
    ASSERT_EQ(CombineTiffs(inputs, out.c_str(), 3, 5, 0, 1.0, nullptr), 1);
    const std::string info = TiffInfo(sb.Path("out.tif"));
    EXPECT_TRUE(Has(info, "Photometric Interpretation: RGB color")) << info;
    EXPECT_EQ(Pillow(sb.Path("out.tif")), Expect("RGB", 37, 40, Interleaved(3, present, nullptr)));
}

TEST_F(TiffCombineInterop, HalfScaleReadsAtHalfSize) {
    const char* inputs[4] = {paths[0].c_str(), paths[1].c_str(), paths[2].c_str(),
                             paths[3].c_str()};
    // Half of 37 is 18.5, which comes out as 19 columns; 40 rows become 20. The resolution stays
    // 300, since the scale changes the pixel count alone.
    ASSERT_EQ(CombineTiffs(inputs, out.c_str(), 4, 1, 0, 0.5, nullptr), 1);
    const std::string info = TiffInfo(sb.Path("out.tif"));
    EXPECT_TRUE(Has(info, "Image Width: 19 Image Length: 20")) << info;
    EXPECT_TRUE(Has(info, "Resolution: 300, 300 pixels/inch")) << info;
    // Pillow reads the scaled pixels as the library wrote them.
    const std::vector<uint8_t> pixels = ReadImage(out);
    ASSERT_EQ(pixels.size(), size_t{19} * 20 * 4);
    EXPECT_EQ(Pillow(sb.Path("out.tif")), Expect("CMYK", 19, 20, pixels));
}

TEST_F(TiffCombineInterop, SpotFoldedIntoAChannelReadsAsWritten) {
    GreyFile spot;
    spot.width = 37;
    // Two columns of three carry no spot, so both the untouched target and the mixed pixels occur.
    spot.value = [](int32_t x, int32_t y) { return static_cast<uint8_t>(x % 3 ? 0 : 6 * (x + y)); };
    ASSERT_TRUE(WriteGrey(sb.WinPath("spot.ct"), spot));
    // The second path is input and output at once: the result is read from m.ct below.
    ASSERT_EQ(
        CombineTiffPair(sb.WinPath("spot.ct").c_str(), paths[1].c_str(), 32946, 0, 128 / 255.0), 1);
    const std::string info = TiffInfo(sb.Path("m.ct"));
    EXPECT_TRUE(Has(info, "Image Width: 37 Image Length: 40")) << info;
    EXPECT_TRUE(Has(info, "min-is-white")) << info;
    EXPECT_TRUE(Has(info, "Rows/Strip: 32")) << info;
    // Pillow shows a min-is-white file inverted: 255 is no ink.
    std::vector<uint8_t> expected;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 37; ++x) {
            const int v = spot.value(x, y);
            const int target = files[1].value(x, y);
            // At x 36, y 6 the spot is 252 and the target 271 wrapped to 15. The tint is
            // (int)126.49 = 126, it beats 15, and Pillow shows 255 - 126 = 129.
            const int u = static_cast<int>(v * (128 / 255.0));
            expected.push_back(static_cast<uint8_t>(255 - (v && u > target ? u : target)));
        }
    EXPECT_EQ(Pillow(sb.Path("m.ct")), Expect("L", 37, 40, expected));
}

}  // namespace
