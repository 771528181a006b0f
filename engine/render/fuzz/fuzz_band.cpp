// Reads arbitrary bytes as the items of a folio (raw doubles: huge, infinite and not-a-number
// values included; any rotation, angle, paint mode and colour number) and renders one band
// of a small page with them, at any depth and resolution, placing small images of every
// depth (and a damaged one) and drawing text marks with the machine's fonts.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/render/folio_render.h"
#include "imaging/tif_file.h"
#include "testsupport/fuzz_input.h"

using namespace zmtest;

using namespace imaging;

using namespace engine;

namespace {

// Layout values from the input.
class Input : public FuzzInput {
  public:
    using FuzzInput::FuzzInput;
    // Mostly a point on or near the small page, sometimes any double.
    double Coord() {
        // Bytes 250 to 255 ask for a raw double. The others form a number of up to nine bits,
        // shifted and given a fraction, so the result runs from -60.5 to just under 445.5.
        const uint8_t b = Byte();
        return b >= 250 ? Double() : (b | (Byte() & 1) << 8) - 60.5 + Byte() / 256.0;
    }
    std::string Text() {
        std::string s;
        // The length byte is drawn once, giving 0 to 23 characters, and zero bytes may be among
        // them.
        for (uint8_t n = Byte() % 24; n > 0; --n)
            s += static_cast<char>(Byte());
        return s;
    }
};

std::string folder;
std::vector<std::string> images;

void RemoveImages() {
    // The files go first because rmdir only removes an empty folder. The list also names a file
    // that was never made, and its failed removal is ignored.
    for (const std::string& f : images)
        std::remove(f.c_str());
    ::rmdir(folder.c_str());
}

// Writes one TIFF with a fixed byte pattern and adds its path to the list. A failure here aborts,
// as it comes from the machine and not from the fuzz input.
void MakeImage(int32_t width, int32_t height, int32_t samples, int32_t bits, bool damage) {
    const std::string path = folder + "/i" + std::to_string(images.size()) + ".tif";
    ZMIMGINFO info{};
    info.imageType = samples == 4 ? kTifImageCmyk : 0;
    info.width = width;
    info.height = height;
    info.samplesPerPixel = samples;
    info.bitsPerSample = bits;
    info.rowsPerStrip = 5;
    info.compression = 1;
    info.xResolution = info.yResolution = 72;
    CTifFile f;
    if (!f.Create(path.c_str(), &info))
        std::abort();
    // Bits are rounded up to whole bytes: 37 one-bit pixels need (37 + 7) / 8 = 5.
    std::vector<uint8_t> row(static_cast<size_t>((int64_t{width} * samples * bits + 7) / 8));
    for (int32_t y = 0; y < height; ++y) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = static_cast<uint8_t>(i * 37 + y * 11);
        if (!f.WriteLine(row.data()))
            std::abort();
    }
    f.Close();
    // The file is cut only after Close, so no later write can lengthen it again. The 64 x 64
    // one-bit image is given 64 x 8 = 512 bytes of pixels, more than the 200 bytes kept.
    if (damage && ::truncate(path.c_str(), 200) != 0)
        std::abort();
    images.push_back(path);
}

void Setup() {
    // mkdtemp writes the folder's name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/zm-fuzz-band-XXXXXX";
    if (!::mkdtemp(tmpl))
        std::abort();
    folder = tmpl;
    MakeImage(37, 23, 1, 1, false);
    MakeImage(19, 11, 1, 8, false);
    MakeImage(13, 9, 4, 8, false);
    MakeImage(9, 14, 3, 8, false);  // RGB
    MakeImage(64, 64, 1, 1, true);
    // A path with no file behind it lets an image item meet a failed open.
    images.push_back(folder + "/missing.tif");
    std::atexit(RemoveImages);
}

constexpr int32_t kWidth = 256, kHeight = 256;

}  // namespace

// The first byte sets the mode: bits 0-1 choose the depth, bits 2-3 the resolution, bits 4 and 5
// are passed to RenderBand as flags, and bit 6 clears the image cache afterwards. Mode 0x49, for
// example, means 8 bits at 600 with the cache cleared. Three more bytes give the colorant and the
// band, and the rest is read as items.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = false;
    if (!ready) {
        Setup();
        ready = true;
    }
    Input in(data, size);
    const uint8_t mode = in.Byte();
    static const int32_t kDepths[] = {1, 8, 24, 32};
    static const int32_t kResolutions[] = {72, 150, 600, 2400};
    const int32_t bits = kDepths[mode & 3];
    const int32_t resolution = kResolutions[(mode >> 2) & 3];
    const int32_t colorant = in.Byte() % 6;
    // The band starts between -20 and 235 and has 1 to 64 lines, so it can begin above the page or
    // run past its end at 256.
    const int32_t first = in.Byte() - 20;
    const int32_t lines = 1 + in.Byte() % 64;

    PlyFolio folio;
    // Each pass adds one item. Emptiness is tested only between items, so the last one may ask for
    // more bytes than are left.
    while (!in.Empty() && folio.size() < 64) {
        const uint8_t kind = in.Byte();
        // Without the top bit, or when the colour byte is a multiple of 17, the number is 0 and
        // the item takes its plain type; 1 to 16 select the _C type.
        const int32_t color = kind & 0x80 ? in.Byte() % 17 : 0;
        switch (kind % 8) {
            case 0: {
                auto item = std::make_unique<PlyImageItem>(color ? PLY_IMAGE_C : PLY_IMAGE);
                SetField(item->usablePath, images[in.Byte() % images.size()]);
                for (double& v : item->rect1)
                    v = in.Coord();
                for (double& v : item->rect2)
                    v = in.Coord();
                // Half of the byte values allow any integer, the others give 0, 90, 180 or 270.
                item->rotation = in.Byte() & 1 ? in.Int() : 90 * (in.Byte() % 4);
                item->placementFlags = in.Byte() % 8;
                item->colorNumber = color;
                folio.push_back(std::move(item));
                break;
            }
            case 1: {
                auto item = std::make_unique<PlyLineItem>(color ? PLY_LINE_C : PLY_LINE);
                item->x0 = in.Coord(), item->y0 = in.Coord();
                item->x1 = in.Coord(), item->y1 = in.Coord();
                // Tints run from 0 to 255 / 200 = 1.275, so values above 1 are tried too.
                item->tint = in.Byte() / 200.0;
                item->lineWidth = in.Byte() & 1 ? in.Double() : in.Byte() / 10.0;
                item->colorNumber = color;
                folio.push_back(std::move(item));
                break;
            }
            case 2:
            case 3: {
                const bool outline = kind % 8 == 3;
                auto item = std::make_unique<PlyRectItem>(
                    outline ? (color ? PLY_CIRCLE_OUTLINE_C : PLY_CIRCLE_OUTLINE)
                            : (color ? PLY_RECT_C : PLY_RECT));
                for (double& v : item->v)
                    v = in.Coord();
                // This slot, 3 for the outline and 4 for the rectangle, holds a value scaled like
                // the tints. It has to be set after the loop, which fills the whole array with
                // coordinates.
                item->v[outline ? 3 : 4] = in.Byte() / 200.0;
                item->colorNumber = color;
                folio.push_back(std::move(item));
                break;
            }
            case 4: {
                const uint8_t t = in.Byte() % 3;
                auto item = std::make_unique<PlyEllipseItem>(t == 2  ? PLY_WHITE_CIRCLE
                                                             : color ? PLY_CIRCLE_C
                                                                     : PLY_CIRCLE);
                item->x = in.Coord(), item->y = in.Coord(), item->diameter = in.Coord();
                item->tint = in.Byte() / 200.0;
                // The white circle has a single type here, so its colour number is held at 0 to
                // match.
                item->colorNumber = t == 2 ? 0 : color;
                folio.push_back(std::move(item));
                break;
            }
            case 5: {
                auto item = std::make_unique<PlyPathItem>(color ? PLY_PATH_C : PLY_PATH);
                item->paintMode = in.Byte() % 4;
                item->tint = in.Byte() / 200.0;
                item->lineWidth = in.Byte() & 1 ? in.Double() : in.Byte() / 4.0;
                for (uint8_t n = in.Byte() % 40; n > 0; --n)
                    item->points.push_back(in.Coord());
                // n counts single coordinates, not pairs. It can be anything from 0 to 39, so a
                // path may end on half a point.
                item->n = static_cast<int32_t>(item->points.size());
                item->colorNumber = color;
                folio.push_back(std::move(item));
                break;
            }
            case 6:
            case 7: {
                auto item = std::make_unique<PlyTextItem>(color ? PLY_TEXT_C : PLY_TEXT);
                if (kind % 8 == 6)
                    item->type = color ? PLY_TEXT_SHORT_C : PLY_TEXT_SHORT;
                SetField(item->fontName, in.Text());
                // fmod keeps the sign, so 250 becomes 50 and -250 becomes -50.
                const double sz = in.Double();
                // Sizes a page can hold, and the odd value that is not finite.
                item->size = std::isfinite(sz) ? std::fmod(sz, 100.0) : sz;
                item->x = in.Coord(), item->y = in.Coord();
                SetField(item->text, in.Text());
                // Each value is zeroed independently, so boxes without a width or height turn up
                // as well as full ones.
                for (double& v : item->box)
                    v = in.Byte() & 1 ? in.Coord() : 0;
                item->textMode = in.Byte() & 1 ? in.Int() : 90 * (in.Byte() % 4);
                item->colorNumber = color;
                folio.push_back(std::move(item));
                break;
            }
        }
    }

    // The device outlives the call, so images it has cached can serve later inputs until one with
    // mode bit 0x40 clears them.
    static BandDevice dev;
    // The buffer holds exactly the band's rows, so a write beyond the last line leaves the
    // allocation, where a memory checker can notice it.
    std::vector<uint8_t> band(static_cast<size_t>(BandRowBytes(kWidth, bits)) * lines);
    if (BandDeviceBegin(dev, band.data(), kWidth, kHeight, resolution, first, lines, bits) != 0)
        std::abort();
    RenderBand(dev, folio, colorant, mode & 0x10, mode & 0x20);
    // The device was given a pointer into band, so it is ended before that vector goes away on
    // return.
    BandDeviceEnd(dev);
    if (mode & 0x40)
        TiffCacheClear(dev);
    return 0;
}
