// A test page with every kind of layout item, rendered band by band, written as TIFF files
// (a 1-bit separation, an RGB page and a CMYK page) and read back by libtiff's tools and by Pillow,
// which also makes PNG pictures of them. The files stay in the test's folder "band_page" for a
// person to look at.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/raster/band_device.h"
#include "imaging/tif_file.h"
#include "support/band_fixtures.h"
#include "testsupport/run_command.h"

using namespace imaging;

using namespace engine;

namespace {

// A letter F, to show how an image is turned.
uint32_t LetterF(int32_t x, int32_t y) {
    return x < 12 || y < 12 || (y >= 34 && y < 46 && x < 40) ? 1u : 0u;
}

PlyFolio TestPage(const std::string& image) {
    PlyFolio f;
    f.push_back(bandtest::Rect(6, 6, 282, 210, 0.08, 3));  // a light yellow ground
    for (int k = 0; k < 4; ++k) {
        const int32_t rotation = 90 * k;
        const bool turned = k % 2;
        const double x = 12 + 52 * k, y = 14;
        const double w = turned ? 40 : 30, h = turned ? 30 : 40;  // 60 x 80 pixels at 150 dpi
        f.push_back(bandtest::Image(image, x, y, x + w, y + h, rotation, 4));
        f.push_back(bandtest::Text(std::to_string(rotation), 8, x, 58, 0, nullptr, 4));
    }
    for (int k = 0; k < 5; ++k)  // tints of cyan and magenta
        f.push_back(bandtest::Rect(12 + 22 * k, 72, 32 + 22 * k, 100, 0.2 * (k + 1), 1 + k % 2));
    f.push_back(bandtest::Circle(130, 70, 40, 1.0, 2));
    f.push_back(bandtest::Circle(140, 80, 20, 0, 0, PLY_WHITE_CIRCLE));
    f.push_back(bandtest::CircleOutline(180, 70, 40, 1.0, 3, 1));
    f.push_back(bandtest::Path({228, 70, 276, 90, 236, 110, 252, 80}, 2, 0.5, 2, 4));
    f.push_back(bandtest::Line(12, 110, 276, 110, 0.5, 1.0, 4));
    f.push_back(bandtest::Line(12, 114, 276, 130, 2, 1.0, 1));
    f.push_back(bandtest::ShortText("Plate 1 & 2 - \xC9tude, 50\x80", 12, 12, 136, 4));
    const double box[4] = {12, 160, 150, 180};
    f.push_back(bandtest::Text("Job 4711 Cyan", 14, 16, 162, 0, box, 4));
    f.push_back(bandtest::Text("Up", 12, 190, 200, 90, nullptr, 4));
    f.push_back(bandtest::Text("Down", 12, 250, 200, 180, nullptr, 4));
    f.push_back(bandtest::Text("Side", 12, 270, 150, 270, nullptr, 2));
    return f;
}

TEST(BandPage, TiffAndPngOfATestPage) {
    const std::string dir = "band_page";
    ::mkdir(dir.c_str(), 0755);
    // The letter as a 1-bit separation, and as an RGB and a CMYK image in black.
    const std::string mono = dir + "/letter_f.tif", cmyk = dir + "/letter_f_cmyk.tif",
                      rgb = dir + "/letter_f_rgb.tif";
    ASSERT_TRUE(bandtest::WriteImage(mono, 60, 80, 1, 1, LetterF));
    ASSERT_TRUE(bandtest::WriteImage(
        cmyk, 60, 80, 4, 8, [](int32_t x, int32_t y) { return LetterF(x, y) ? 0xFF000000u : 0u; }));
    ASSERT_TRUE(bandtest::WriteImage(
        rgb, 60, 80, 3, 8, [](int32_t x, int32_t y) { return LetterF(x, y) ? 0u : 0xFFFFFFu; }));
    const int32_t width = 608, height = 450;  // 4 x 3 inches at 150 dpi, width to 32

    struct Kind {
        const char* name;
        int32_t bits;
    };
    for (const Kind kind :
         {Kind{"test_page_1bit", 1}, Kind{"test_page_rgb", 24}, Kind{"test_page_cmyk", 32}}) {
        SCOPED_TRACE(kind.name);
        const PlyFolio folio = TestPage(kind.bits == 1 ? mono : kind.bits == 24 ? rgb : cmyk);
        auto dev = bandtest::NewDevice();
        bandtest::RenderSettings s;
        s.resolution = 150;
        s.bits = kind.bits;
        s.bandLines = 64;
        s.precise = true;
        const bandtest::Page page = bandtest::RenderPage(*dev, folio, width, height, s);
        ASSERT_EQ(page.height, height);

        ZMIMGINFO info{};
        info.imageType = kind.bits == 1    ? kTifImageWhiteIsZero
                         : kind.bits == 24 ? kTifImageRgb
                                           : kTifImageCmyk;
        info.width = width;
        info.height = height;
        info.samplesPerPixel = kind.bits == 1 ? 1 : kind.bits / 8;
        info.bitsPerSample = kind.bits == 1 ? 1 : 8;
        info.rowsPerStrip = 64;
        info.compression = 1;
        info.xResolution = info.yResolution = 150;
        const std::string tif = dir + "/" + kind.name + ".tif";
        CTifFile f;
        ASSERT_TRUE(f.Create(tif.c_str(), &info));
        for (int32_t y = 0; y < height; ++y)
            ASSERT_TRUE(f.WriteLine(page.Line(y)));
        ASSERT_TRUE(f.Close());

        // libtiff reads it whole: it recompresses it (group 4, LZW) and finds the same
        // pixels in both files.
        std::string text;
        EXPECT_EQ(zmtest::RunCommand({"tiffinfo", tif}, text, true), 0) << text;
        EXPECT_NE(text.find("Image Width: 608 Image Length: 450"), std::string::npos) << text;
        const std::string packed = dir + "/" + kind.name + "_libtiff.tif";
        const std::string codec = kind.bits == 1 ? "g4" : "lzw";
        EXPECT_EQ(zmtest::RunCommand({"tiffcp", "-c", codec, tif, packed}, text, true), 0) << text;
        EXPECT_EQ(zmtest::RunCommand({"tiffcmp", "-t", tif, packed}, text, true), 0) << text;
        EXPECT_EQ(text.find("Scanline"), std::string::npos) << text;

        // Pillow reads the same pixels and writes the picture. It prints a checksum of every
        // row: the sum of (x + 1) x value over the row, with value the ink (1 bit) or the sum
        // of the pixel's samples.
        const std::string png = dir + "/" + kind.name + ".png";
        const std::string script = dir + "/read_page.py";
        FILE* py = std::fopen(script.c_str(), "w");
        ASSERT_TRUE(py);
        std::fputs(
            "import sys\n"
            "from PIL import Image\n"
            "im = Image.open(sys.argv[1])\n"
            "im.load()\n"
            "print(im.mode, im.size[0], im.size[1])\n"
            "px = im.load()\n"
            "w, h = im.size\n"
            "for y in range(h):\n"
            "    if im.mode == '1':\n"
            "        s = sum((x + 1) for x in range(w) if px[x, y] == 0)\n"
            "    else:\n"
            "        s = sum((x + 1) * sum(px[x, y]) for x in range(w))\n"
            "    print(s)\n"
            "(im.convert('RGB') if im.mode == 'CMYK' else im).save(sys.argv[2])\n",
            py);
        std::fclose(py);
        ASSERT_EQ(zmtest::RunCommand({zmtest::PythonPath(), script, tif, png}, text), 0) << text;
        std::istringstream out(text);
        std::string mode;
        int32_t w = 0, h = 0;
        out >> mode >> w >> h;
        EXPECT_EQ(mode, kind.bits == 1 ? "1" : kind.bits == 24 ? "RGB" : "CMYK");
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
        int64_t inked = 0;
        for (int32_t y = 0; y < height; ++y) {
            int64_t want = 0;
            for (int32_t x = 0; x < width; ++x) {
                if (kind.bits == 1) {
                    want += page.Ink(x, y) ? x + 1 : 0;
                } else {
                    const uint8_t* p = page.Pixel(x, y);
                    int64_t sum = 0;
                    for (int32_t k = 0; k < kind.bits / 8; ++k)
                        sum += p[k];
                    want += int64_t{x + 1} * sum;
                }
            }
            int64_t got = -1;
            out >> got;
            ASSERT_EQ(got, want) << "row " << y;
            inked += want != 0;
        }
        EXPECT_GT(inked, height / 2);  // (at 24 bits: rows not all black)
        struct stat st {};
        EXPECT_EQ(::stat(png.c_str(), &st), 0);
        EXPECT_GT(st.st_size, 1000);
    }
}

}  // namespace
