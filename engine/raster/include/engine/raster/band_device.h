// The band raster device: the renderer of a page one horizontal band at a time. It owns the
// current band (buffer, depth, position on the page, colour, halftone screen and clip), the
// primitives that paint spans, paths, strokes, images and text marks into it.
//
// Pixel formats of a band line: 1 bit: one bit per pixel, 1 = ink, the most significant bit
// of each byte the leftmost pixel (the producer swaps the bytes of 32-bit words afterwards);
// 8 bits: one ink byte per pixel (0 = no ink); 24 bits: red, green, blue (255, 255, 255 =
// white); 32 bits: C, M, Y, K ink bytes (0 = no ink). A new band is cleared to no ink.
//
// A device is one renderer's state (screen, scan-line pool, stroke state, the job's open
// images and text marks, fonts), used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/geometry/geometry.h"
#include "engine/raster/halftone_screen.h"
#include "engine/raster/scanline.h"
#include "engine/raster/text_marks.h"
#include "engine/raster/tiff_cache.h"
#include "engine/raster/vector_path.h"

namespace engine {

// Cells of the scan-line pool a band starts with.
constexpr int32_t kBandPoolCells = 100000;
// Bytes of image rows read at a time while an image is placed.
constexpr int64_t kPlaceChunkBytes = int64_t{1} << 20;
// Bytes of rendered text marks a job keeps; beyond, marks are rendered again where met.
constexpr int64_t kTextMarkCacheBytes = int64_t{256} << 20;

// A text mark rendered once for the job, and where it lies on the page (pixels).
struct TextMark {
    TextBitmap bitmap;
    int32_t left = 0, top = 0;
    int ok = 0;  // 0: nothing to paste
};

struct BandDevice {
    float resolution = 0;  // dots per inch
    float screenFrequency = 0, screenAngle = 0;
    HalftoneScreen screen;
    int32_t width = 0;     // pixels per line
    int32_t height = 0;    // lines of the page
    int32_t rowBytes = 0;  // bytes per band line
    uint8_t* buffer = nullptr;
    uint8_t spot[256] = {};
    int32_t firstLine = 0, endLine = 0;  // page lines first .. end - 1
    int32_t bandLines = 0;
    FloatMatrix matrix;     // layout points to page pixels
    slt_table clip;         // x 0 .. width, y first .. end
    int32_t paintMode = 0;  // 0 the current colour, 1 white
    int32_t bitsPerPixel = 1;
    uint8_t color[4] = {};

    // The renderer's own objects.
    SltPool pool;
    StrokeState stroke;
    TiffCache tiffs;
    std::unordered_map<std::string, TextMark> marks;  // the job's rendered text marks
    int64_t markBytes = 0;
    std::string fontConfig;             // a fontconfig file of its own; empty: the machine's fonts
    std::unique_ptr<FontEngine> fonts;  // made when the first text is drawn
    std::vector<uint8_t> rows;          // image rows being placed
    // Images that could not be read while placed (not opened, or rows that did not decode):
    // how many times, and the text of the last.
    int32_t imageFailures = 0;
    std::string imageError;

    uint8_t* Line(int32_t y) {
        return buffer + static_cast<size_t>(y - firstLine) * static_cast<size_t>(rowBytes);
    }
};

// The page size in pixels: height trunc(h x res / 72); width trunc(w x res / 72) rounded up
// to a multiple of 32 (for 1 bit and 8 bits and more; other depths leave the width as it was).
// Sizes that are not finite or beyond the int32 range give 0.
void PointsToPixels(float widthPoints, float heightPoints, float resolution, int32_t& width,
                    int32_t& height, int32_t bitsPerPixel);

// Layout points to page pixels: resolution / 72.
double BandDevicePointScale(const BandDevice& dev);
// Grey level of a tint (0..1): trunc(tint x 255), held to 0..255.
int32_t TintLevel(double tint);
// True when page rows y0 .. y1 (layout points, either order), widened by `margin` pixels, lie
// wholly outside the band. Coordinates that are not finite are never skipped here.
bool BandDeviceMissesRows(const BandDevice& dev, double y0, double y1, double margin);
// How far a stroke of this width (pixels) reaches beyond its path: miter joins up to the
// miter limit, and the rounding of the corners.
double StrokeReach(double width);

// Bytes of one band line at a depth (0 for a depth the device does not draw).
int32_t BandRowBytes(int32_t width, int32_t bitsPerPixel);

// Starts a band of `lines` lines from page line `first` in `buffer` (lines x BandRowBytes):
// clears it, sets the matrix (resolution / 72), the scan-line pool and clip, the default
// screen (100 lines per inch, 45 degrees, the default spot table) and paint mode 0.
// 0, or -1 for a depth other than 1, 8, 24, 32, a width or line count below 1 or no buffer.
int BandDeviceBegin(BandDevice& dev, uint8_t* buffer, int32_t width, int32_t height,
                    int32_t resolution, int32_t first, int32_t lines, int32_t bitsPerPixel);
// Ends the band: the scan-line pool is freed. The screen's tile is kept for the next band
// (it is rebuilt only when its values change).
void BandDeviceEnd(BandDevice& dev);
// Frees everything the device holds, the job's images and text marks included.
void BandDeviceRelease(BandDevice& dev);

void BandDeviceSetScreen(BandDevice& dev, float frequency, float angle, const SpotTable& spot);
void BandDeviceSetPaintMode(BandDevice& dev, int32_t mode);
void BandDeviceSetColor(BandDevice& dev, uint8_t c, uint8_t m, uint8_t y, uint8_t k);
// Paints pixels x0 .. x1 (inclusive) of page line y.
void BandDeviceFillSpan(BandDevice& dev, int32_t y, int32_t x0, int32_t x1);
// A path in layout points, filled by the non-zero winding rule with the tint's pattern.
void BandDeviceFillPath(BandDevice& dev, const CPath& path, double tint);
// A path in layout points stroked `width` pixels wide (butt caps, miter joins, limit 10). The
// width is held to the page's diagonal.
void BandDeviceStrokePath(BandDevice& dev, const CPath& path, double tint, double width);

// Draws one TIFF image: `place` (points; its first corner is where the image's top-left pixel
// lands, one image pixel per device pixel), the visible part `clip` (points), rotation 0, 90,
// 180 or 270 degrees (any other angle is drawn as 0). 1-bit bands take 1-bit images only.
// Without `precise` a 1-bit image lies at the multiple of 8 pixels at or below its position.
// 1 when the image met the band, 0 when it was left out. An image that does not open, or
// whose rows do not all read, counts in the device's `imageFailures` with its text in
// `imageError`.
int PlaceImage(BandDevice& dev, const std::string& path, const double place[4],
               const double clip[4], int32_t rotation, bool overprint, bool precise);

// Sizes a style for the band: its matrix becomes the device's with a, b, c, d times the size
// in points and no translation, so that a is the cell height in pixels.
void BandDeviceSetTextSize(BandDevice& dev, TextStyle& style, double size);
// A text mark with its top-left at (x, y) points; a boxed or turned one. Each is rendered
// once for the job; only the rows of the band are pasted.
void BandDeviceDrawText(BandDevice& dev, const TextStyle& style, double x, double y,
                        std::string_view text);
void BandDeviceDrawTextBox(BandDevice& dev, const TextStyle& style, double x, double y,
                           std::string_view text, const double box[4], int32_t angle);

// Ends the job: closes its images and forgets its text marks.
void TiffCacheClear(BandDevice& dev);

}  // namespace engine
