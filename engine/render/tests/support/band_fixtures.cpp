/*
 * Builds the inputs of rendering tests and collects the output. The builders turn plain arguments
 * into layout items, where a nonzero colour number selects the colour variant of the item type. A
 * caller puts such items in a folio, and RenderPage runs it through a device band after band,
 * joining the bands into one Page whose pixels Ink and Pixel then read. WriteImage makes the image
 * files that image items name by path, and TurnedSource predicts which source pixel should appear
 * at a spot of a turned image.
 */
#include "support/band_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "imaging/tif_file.h"

using namespace imaging;

using namespace engine;

namespace bandtest {

bool WriteImage(const std::string& path, int32_t width, int32_t height, int32_t samples,
                int32_t bits, const std::function<uint32_t(int32_t x, int32_t y)>& pixel,
                int32_t rowsPerStrip) {
    ZMIMGINFO info{};
    info.imageType = samples == 3 ? kTifImageRgb : samples == 4 ? kTifImageCmyk : 0;
    info.width = width;
    info.height = height;
    info.samplesPerPixel = samples;
    info.bitsPerSample = bits;
    info.rowsPerStrip = rowsPerStrip;
    info.compression = 1;
    info.xResolution = info.yResolution = 72;
    CTifFile f;
    if (!f.Create(path.c_str(), &info))
        return false;
    // Apart from the 1-bit case, a pixel must fill whole bytes, and no more than four, since they
    // all come from one 32-bit value. One sample of 1 bit gives 0 here and takes the packed path
    // instead, where a width of 10 needs (10 + 7) / 8 = 2 bytes.
    const int64_t pixelBytes = int64_t{samples} * bits / 8;
    const size_t rowBytes = bits * samples == 1 ? (static_cast<size_t>(width) + 7) / 8
                                                : static_cast<size_t>(width * pixelBytes);
    std::vector<uint8_t> row(rowBytes);
    for (int32_t y = 0; y < height; ++y) {
        // The 1-bit branch only sets bits, so without this clearing the ink of the row above would
        // carry over.
        std::fill(row.begin(), row.end(), 0);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t v = pixel(x, y);
            if (bits * samples == 1) {
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
                if (v & 1)
                    row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            } else {
                // The lowest byte goes first, so 0x04030201 in a four-byte pixel is stored as 01
                // 02 03 04.
                for (int64_t b = 0; b < pixelBytes; ++b)
                    row[x * pixelBytes + b] = static_cast<uint8_t>(v >> (8 * b));
            }
        }
        if (!f.WriteLine(row.data()))
            return false;
    }
    // A failure on closing counts as a failed write too.
    return f.Close() != 0;
}

bool Page::Ink(int32_t x, int32_t y) const {
    // Inside Page, Line is the row accessor and hides the item builder of the same name.
    return Line(y)[x / 8] & (0x80 >> (x % 8));
}

const uint8_t* Page::Pixel(int32_t x, int32_t y) const {
    // Here bits is the depth of the whole pixel: at 32 bits, x = 3 lies 12 bytes into the row. At
    // 1 bit the step would be 0, hence Ink.
    return Line(y) + static_cast<size_t>(x) * (bits / 8);
}

Page RenderPage(BandDevice& dev, const PlyFolio& folio, int32_t width, int32_t height,
                const RenderSettings& s) {
    Page page;
    page.width = width;
    page.height = height;
    page.bits = s.bits;
    page.rowBytes = BandRowBytes(width, s.bits);
    page.bytes.assign(static_cast<size_t>(page.rowBytes) * height, 0xAA);
    // Zero or a negative bandLines gives one band as high as the page.
    const int32_t band = s.bandLines > 0 ? s.bandLines : height;
    std::vector<uint8_t> buffer(static_cast<size_t>(page.rowBytes) * band);
    for (int32_t first = 0; first < height; first += band) {
        // The device is told the full band height even for a last band that overhangs the page, so
        // the buffer always holds a full band. If this fails, the bands already copied are dropped
        // and the caller gets a Page with no bytes.
        if (BandDeviceBegin(dev, buffer.data(), width, height, s.resolution, first, band, s.bits) !=
            0)
            return Page{};
        RenderBand(dev, folio, s.colorant, s.overprintAll, s.precise);
        BandDeviceEnd(dev);
        // Only lines on the page are copied. With height 100 and band 30 the last band starts at
        // 90 and yields 10 lines; copying 30 would run past the end of page.bytes.
        const int32_t lines = std::min(band, height - first);
        std::memcpy(page.bytes.data() + static_cast<size_t>(first) * page.rowBytes, buffer.data(),
                    static_cast<size_t>(lines) * page.rowBytes);
    }
    return page;
}

std::unique_ptr<BandDevice> NewDevice() {
    auto dev = std::make_unique<BandDevice>();
    dev->fontConfig = TestFontConfig();
    return dev;
}

std::unique_ptr<PlyImageItem> Image(const std::string& path, double x0, double y0, double x1,
                                    double y1, int32_t rotation, int32_t color) {
    auto item = std::make_unique<PlyImageItem>(color ? PLY_IMAGE_C : PLY_IMAGE);
    SetField(item->usablePath, path);
    const double r[4] = {x0, y0, x1, y1};
    // Both rectangles of the item get the same corners.
    std::copy(r, r + 4, item->rect1);
    std::copy(r, r + 4, item->rect2);
    item->rotation = rotation;
    item->colorNumber = color;
    return item;
}

std::unique_ptr<PlyLineItem> Line(double x0, double y0, double x1, double y1, double width,
                                  double tint, int32_t color) {
    auto item = std::make_unique<PlyLineItem>(color ? PLY_LINE_C : PLY_LINE);
    item->x0 = x0, item->y0 = y0, item->x1 = x1, item->y1 = y1;
    item->lineWidth = width;
    item->tint = tint;
    item->colorNumber = color;
    return item;
}

std::unique_ptr<PlyRectItem> Rect(double x0, double y0, double x1, double y1, double tint,
                                  int32_t color) {
    auto item = std::make_unique<PlyRectItem>(color ? PLY_RECT_C : PLY_RECT);
    item->X0() = x0, item->Y0() = y0, item->X1() = x1, item->Y1() = y1;
    item->RectTint() = tint;
    item->colorNumber = color;
    return item;
}

std::unique_ptr<PlyEllipseItem> Circle(double x, double y, double d, double tint, int32_t color,
                                       int32_t type) {
    // Only the plain circle switches to its colour variant; another type passed in stays as given,
    // and a white circle drops its colour number below.
    if (type == PLY_CIRCLE && color)
        type = PLY_CIRCLE_C;
    auto item = std::make_unique<PlyEllipseItem>(type);
    item->x = x, item->y = y, item->diameter = d, item->tint = tint;
    item->colorNumber = type == PLY_WHITE_CIRCLE ? 0 : color;
    return item;
}

std::unique_ptr<PlyRectItem> CircleOutline(double x, double y, double d, double tint, double width,
                                           int32_t color) {
    // An outline is carried by the same item class as a rectangle, but filled through the circle
    // accessors.
    auto item = std::make_unique<PlyRectItem>(color ? PLY_CIRCLE_OUTLINE_C : PLY_CIRCLE_OUTLINE);
    item->X() = x, item->Y() = y, item->Diameter() = d, item->CircleTint() = tint;
    item->LineWidth() = width;
    item->colorNumber = color;
    return item;
}

std::unique_ptr<PlyPathItem> Path(std::vector<double> points, int32_t mode, double tint,
                                  double width, int32_t color) {
    auto item = std::make_unique<PlyPathItem>(color ? PLY_PATH_C : PLY_PATH);
    item->paintMode = mode;
    item->tint = tint;
    item->lineWidth = width;
    // Counts coordinates, not points: a triangle of three x, y pairs gives 6. It must be read
    // before the move below, which takes the contents of the vector.
    item->n = static_cast<int32_t>(points.size());
    item->points = std::move(points);
    item->colorNumber = color;
    return item;
}

std::unique_ptr<PlyTextItem> Text(const std::string& text, double size, double x, double y,
                                  int32_t angle, const double* box, int32_t color) {
    auto item = std::make_unique<PlyTextItem>(color ? PLY_TEXT_C : PLY_TEXT);
    SetField(item->fontName, "Test Sans");
    SetField(item->text, text);
    item->size = size, item->x = x, item->y = y;
    item->textMode = angle;
    // A given box must hold four values; with null the item keeps the box it was constructed with.
    if (box)
        std::copy(box, box + 4, item->box);
    item->colorNumber = color;
    return item;
}

std::unique_ptr<PlyShortTextItem> ShortText(const std::string& text, double size, double x,
                                            double y, int32_t color) {
    auto item = std::make_unique<PlyShortTextItem>(color ? PLY_TEXT_SHORT_C : PLY_TEXT_SHORT);
    SetField(item->fontName, "Test Sans");
    SetField(item->text, text);
    item->size = size, item->x = x, item->y = y;
    item->colorNumber = color;
    return item;
}

void TurnedSource(int32_t rotation, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t& x,
                  int32_t& y) {
    // W and H are the source size, so for 90 and 270 X runs below H and Y below W. With W = 4 and
    // H = 3, turned pixel (0, 1) comes from (1, 2) at 90, (3, 1) at 180 and (2, 0) at 270. An
    // angle not listed counts as unturned.
    switch (rotation) {
        case 90:
            x = Y, y = H - 1 - X;
            break;
        case 180:
            x = W - 1 - X, y = H - 1 - Y;
            break;
        case 270:
            x = W - 1 - Y, y = X;
            break;
        default:
            x = X, y = Y;
    }
}

}  // namespace bandtest
