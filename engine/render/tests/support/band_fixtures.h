// Helpers of the band device tests: a private font set-up holding one fixed font file, small
// TIFF images made to order, layout items, and whole pages rendered band by band.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/layout/ply_layout.h"
#include "engine/render/folio_render.h"
#include "testsupport/test_fonts.h"

namespace bandtest {

using namespace engine;

using zmtest::TestFontConfig;
inline const std::string& WorkDir() {
    return zmtest::TestWorkDir();
}

// Writes an image whose pixel (x, y) sample bytes come from `pixel` (for 1 bit only the low
// bit of the first byte counts). False on failure.
bool WriteImage(const std::string& path, int32_t width, int32_t height, int32_t samples,
                int32_t bits, const std::function<uint32_t(int32_t x, int32_t y)>& pixel,
                int32_t rowsPerStrip = 16);

// One page rendered in bands of `bandLines` lines (0: the whole page in one band); the
// device keeps its job caches between the bands.
struct Page {
    int32_t width = 0, height = 0, rowBytes = 0, bits = 1;
    std::vector<uint8_t> bytes;
    const uint8_t* Line(int32_t y) const {
        return bytes.data() + static_cast<size_t>(y) * rowBytes;
    }
    bool Ink(int32_t x, int32_t y) const;              // 1 bit
    const uint8_t* Pixel(int32_t x, int32_t y) const;  // 8 bits and more
};

struct RenderSettings {
    int32_t resolution = 72;
    int32_t bits = 1;
    int32_t bandLines = 0;
    int32_t colorant = 0;
    bool overprintAll = false;
    bool precise = false;
};
Page RenderPage(BandDevice& dev, const PlyFolio& folio, int32_t width, int32_t height,
                const RenderSettings& s);

// A device with the test fonts.
std::unique_ptr<BandDevice> NewDevice();

// The source pixel (x, y) of pixel (X, Y) of an image W x H turned by 0, 90 (clockwise: turned
// row k is source column k, bottom row first), 180 or 270 degrees.
void TurnedSource(int32_t rotation, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t& x,
                  int32_t& y);

// Items.
std::unique_ptr<PlyImageItem> Image(const std::string& path, double x0, double y0, double x1,
                                    double y1, int32_t rotation = 0, int32_t color = 0);
std::unique_ptr<PlyLineItem> Line(double x0, double y0, double x1, double y1, double width,
                                  double tint, int32_t color = 0);
std::unique_ptr<PlyRectItem> Rect(double x0, double y0, double x1, double y1, double tint,
                                  int32_t color = 0);
std::unique_ptr<PlyEllipseItem> Circle(double x, double y, double d, double tint, int32_t color = 0,
                                       int32_t type = PLY_CIRCLE);
std::unique_ptr<PlyRectItem> CircleOutline(double x, double y, double d, double tint, double width,
                                           int32_t color = 0);
std::unique_ptr<PlyPathItem> Path(std::vector<double> points, int32_t mode, double tint,
                                  double width, int32_t color = 0);
std::unique_ptr<PlyTextItem> Text(const std::string& text, double size, double x, double y,
                                  int32_t angle = 0, const double* box = nullptr,
                                  int32_t color = 0);
std::unique_ptr<PlyShortTextItem> ShortText(const std::string& text, double size, double x,
                                            double y, int32_t color = 0);

}  // namespace bandtest
