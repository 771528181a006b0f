/*
 * Paints filled paths, strokes and text marks into a caller's buffer that holds one band of a
 * page, at 1, 8, 24 or 32 bits a pixel. BandDeviceBegin must come first, since it sets the scale,
 * clip, scan-line pool and screen that the drawing calls read. Paths and strokes are cut into
 * horizontal spans that meet in BandDeviceFillSpan, which writes the screen pattern on a 1-bit
 * band and the current colour on deeper ones. Text goes another way: it is rendered to a bitmap,
 * kept under a key and pasted into later bands. BandDeviceEnd closes a band and leaves those
 * caches alone; BandDeviceRelease empties them.
 */
#include "engine/raster/band_device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "band_device_internal.h"
#include "engine/raster/bit_lines.h"
#include "kavrosen/kavrosen.h"

namespace engine {

namespace {

// Only a 1-bit band needs this before its spans are painted; deeper bands take their colour from
// BandDeviceSetColor and ignore the tint.
void SelectPattern(BandDevice& dev, double tint) {
    if (dev.bitsPerPixel == 1)
        screen_pattern(dev.screen, TintLevel(tint));
}

}  // namespace

double BandDevicePointScale(const BandDevice& dev) {
    return static_cast<double>(dev.resolution) / 72.0;
}

// Truncates, so 0.5 gives 127. The negated test also sends NaN to 0, which keeps it away from the
// cast.
int32_t TintLevel(double tint) {
    if (!(tint > 0))
        return 0;
    if (tint >= 1)
        return 255;
    return static_cast<int32_t>(tint * 255);
}

// True only when the rows surely lie outside the band; a value that is not finite answers false,
// so the item is drawn rather than lost. At 720 dots per inch, y 10 to 20 is pixels 100 to 200;
// with a margin of 3 it misses a band starting at 204 but not one starting at 203.
bool BandDeviceMissesRows(const BandDevice& dev, double y0, double y1, double margin) {
    const double s = BandDevicePointScale(dev);
    double a = y0 * s, b = y1 * s;
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(margin))
        return false;
    if (a > b)
        std::swap(a, b);
    return b + margin < dev.firstLine || a - margin >= dev.endLine;
}

// Five widths equal half the width times the miter limit of 10 that BandDeviceStrokePath sets, and
// 3 is added on top: a width of 2 reaches 13.
double StrokeReach(double width) {
    return std::isfinite(width) ? std::fabs(width) * 5 + 3 : 0;
}

// The height is truncated and the width rounded up to a multiple of 32: 595 points at 300 dots per
// inch are 2479 pixels, which become 2496. A size that is not finite, not positive or too large
// gives 0. At a depth of 2 to 7 bits the width is left as the caller had it.
void PointsToPixels(float widthPoints, float heightPoints, float resolution, int32_t& width,
                    int32_t& height, int32_t bitsPerPixel) {
    auto pixels = [&](float points) -> int64_t {
        const double v = static_cast<double>(points) * resolution / 72.0;
        // The 32 held back leaves room for rounding the width up within 32 bits.
        if (!std::isfinite(v) || v <= 0 || v >= INT32_MAX - 32)
            return 0;
        return static_cast<int64_t>(v);
    };
    height = static_cast<int32_t>(pixels(heightPoints));
    if (bitsPerPixel == 1 || bitsPerPixel >= 8)
        width = static_cast<int32_t>((pixels(widthPoints) + 31) / 32 * 32);
}

// Rows are padded to whole groups of 32 pixels: a width of 100 takes 4 groups, so 16 bytes at 1
// bit and 384 at 24 bits. 0 stands for an empty width, an unsupported depth or a row too long for
// 32 bits, and BandDeviceBegin refuses it.
int32_t BandRowBytes(int32_t width, int32_t bitsPerPixel) {
    if (width <= 0)
        return 0;
    const int64_t words = (int64_t{width} + 31) / 32;
    int64_t bytes = 0;
    switch (bitsPerPixel) {
        case 1:
            bytes = words * 4;
            break;
        case 8:
        case 24:
        case 32:
            bytes = words * (bitsPerPixel / 8) * 32;
            break;
        default:
            return 0;
    }
    return bytes > INT32_MAX ? 0 : static_cast<int32_t>(bytes);
}

// Arguments are checked before the device is touched, so -1 leaves it as it was. The buffer stays
// the caller's and must hold lines times BandRowBytes bytes. Kept marks and open images carry over
// from the band before.
int BandDeviceBegin(BandDevice& dev, uint8_t* buffer, int32_t width, int32_t height,
                    int32_t resolution, int32_t first, int32_t lines, int32_t bitsPerPixel) {
    const int32_t rowBytes = BandRowBytes(width, bitsPerPixel);
    if (!buffer || rowBytes == 0 || lines < 1 || height < 0 || resolution <= 0 ||
        int64_t{first} + lines > INT32_MAX)
        return -1;
    dev.resolution = static_cast<float>(resolution);
    dev.width = width;
    dev.height = height;
    dev.rowBytes = rowBytes;
    dev.buffer = buffer;
    dev.firstLine = first;
    dev.endLine = first + lines;
    dev.bandLines = lines;
    dev.bitsPerPixel = bitsPerPixel;
    // On an RGB band white is all ones; at the other depths zero means no ink.
    std::memset(buffer, bitsPerPixel == 24 ? 0xFF : 0,
                static_cast<size_t>(rowBytes) * static_cast<size_t>(lines));
    const float a = dev.resolution / 72.0f;
    dev.matrix = FloatMatrix{a, 0, 0, a, 0, 0};
    slt_init(dev.pool, kBandPoolCells);
    slt_limit_rows(dev.pool, dev.firstLine, dev.endLine);
    slt_rect(dev.clip, 0, dev.firstLine, width, dev.endLine);
    // The screen is built from dev.resolution, so this must follow its assignment above.
    BandDeviceSetScreen(dev, 100.0f, 45.0f, kDefaultSpotTable);
    dev.paintMode = 0;
    std::memset(dev.color, 0, sizeof dev.color);
    return 0;
}

// With the buffer null, spans and text calls return without drawing until the next
// BandDeviceBegin.
void BandDeviceEnd(BandDevice& dev) {
    slt_reset(dev.pool);
    dev.buffer = nullptr;
}

void BandDeviceRelease(BandDevice& dev) {
    BandDeviceEnd(dev);
    screen_free(dev.screen);
    // This overload takes the device and so drops the text marks along with the image files.
    TiffCacheClear(dev);
    dev.fonts.reset();
    dev.rows.clear();
    dev.rows.shrink_to_fit();
}

// The table is copied into the device first and the screen is set from that copy, so the caller's
// table need not outlive the call.
void BandDeviceSetScreen(BandDevice& dev, float frequency, float angle, const SpotTable& spot) {
    dev.screenFrequency = frequency;
    dev.screenAngle = angle;
    std::memcpy(dev.spot, spot, sizeof dev.spot);
    screen_set(dev.screen, dev.resolution, frequency, angle, dev.spot);
}

// Only spans on a 1-bit band look at the mode: 1 clears pixels, any other value lays down the
// pattern. BandDeviceBegin puts it back to 0.
void BandDeviceSetPaintMode(BandDevice& dev, int32_t mode) {
    dev.paintMode = mode;
}

namespace {

// Marks on an RGB band are drawn in grey: the mean of the colour's red, green and blue.
uint8_t CmykGrey(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
    unsigned char r = 0, g = 0, b = 0;
    CmykToRgb(c, m, y, k, &r, &g, &b);
    return static_cast<uint8_t>((r + g + b) / 3);
}

}  // namespace

void BandDeviceSetColor(BandDevice& dev, uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
    switch (dev.bitsPerPixel) {
        case 32:
            dev.color[0] = c, dev.color[1] = m, dev.color[2] = y, dev.color[3] = k;
            break;
        case 8:
            // The single byte is the first of the four inks that is not zero: 0, 0, 40, 200 gives
            // 40.
            dev.color[0] = c ? c : m ? m : y ? y : k;
            break;
        case 24: {
            const uint8_t g = CmykGrey(c, m, y, k);
            dev.color[0] = dev.color[1] = dev.color[2] = g;
            break;
        }
        default:
            break;  // the tint selects the pattern
    }
}

// Both x0 and x1 are painted. Spans are cut to the band and page here, so callers may pass ones
// that stick out.
void BandDeviceFillSpan(BandDevice& dev, int32_t y, int32_t x0, int32_t x1) {
    if (!dev.buffer || y < dev.firstLine || y >= dev.endLine)
        return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, dev.width - 1);
    if (x0 > x1)
        return;
    uint8_t* line = dev.Line(y);
    const size_t n = static_cast<size_t>(x1 - x0) + 1;
    switch (dev.bitsPerPixel) {
        case 1:
            if (dev.paintMode == 1)
                screen_clear_span(line, x0, x1);
            else
                screen_fill_span(dev.screen, line, y, x0, x1);
            break;
        case 8:
            std::memset(line + x0, dev.color[0], n);
            break;
        case 24:  // the three bytes are one grey
            std::memset(line + 3 * static_cast<size_t>(x0), dev.color[0], 3 * n);
            break;
        case 32: {
            uint8_t* p = line + 4 * static_cast<size_t>(x0);
            std::memcpy(p, dev.color, 4);
            // The painted part doubles as the source of the next copy, and a copy is never longer
            // than that part, so the two do not overlap: 7 pixels are done after copies of 1, 2
            // and 3.
            for (size_t done = 1; done < n;) {
                const size_t k = std::min(done, n - done);
                std::memcpy(p + 4 * done, p, 4 * k);
                done += k;
            }
            break;
        }
        default:
            break;
    }
}

namespace {

auto SpanPainter(BandDevice& dev) {
    return [&dev](int32_t y, int32_t x0, int32_t x1) { BandDeviceFillSpan(dev, y, x0, x1); };
}

}  // namespace

void BandDeviceFillPath(BandDevice& dev, const CPath& path, double tint) {
    SelectPattern(dev, tint);
    // FillPathSpans works in device pixels, so the path is scaled first; when memory runs out
    // nothing is drawn.
    std::unique_ptr<CPath> pixels = path_transform(path, dev.matrix);
    if (!pixels)
        return;
    FillPathSpans(*pixels, dev.pool, dev.clip, SpanPainter(dev));
}

void BandDeviceStrokePath(BandDevice& dev, const CPath& path, double tint, double width) {
    SelectPattern(dev, tint);
    // A stroke wider than the page's diagonal paints nothing more than one that wide, and a
    // hostile width would otherwise repaint the band once per chord.
    const double diagonal =
        std::hypot(static_cast<double>(dev.width), static_cast<double>(dev.height)) + 2;
    // Catches NaN as well as negative widths. It has to come before the minimum, which would let a
    // NaN through.
    if (!(width > 0))
        width = 0;
    width = std::min(width, diagonal);
    // The painter and both callbacks are named locals because they must live until path_stroke
    // returns. The stroke state keeps referring to them afterwards, so it needs a new stroke_setup
    // before it is used again.
    auto span = SpanPainter(dev);
    auto quad = [&](float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                    float y3) {
        const float corners[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
        FillQuadSpans(corners, dev.pool, dev.clip, span);
    };
    auto dot = [&](float x, float y, float radius) {
        FillDotSpans(x, y, radius, dev.pool, dev.clip, span);
    };
    stroke_setup(dev.stroke, dev.matrix, static_cast<float>(width), CAP_BUTT, JOIN_MITER, 10.0f, 0,
                 nullptr, 0, quad, dot);
    // The path goes in untransformed, since the stroke state applies the device matrix itself; the
    // width is already in pixels.
    path_stroke(path, dev.stroke);
}

// --- Text marks --------------------------------------------------------------------------

void BandDeviceSetTextSize(BandDevice& dev, TextStyle& style, double size) {
    // The matrix's a becomes the font height in pixels: size 12 at 720 dots per inch gives 120.
    const auto z = static_cast<float>(size);
    const float m[6] = {
        dev.matrix.a * z, dev.matrix.b * z, dev.matrix.c * z, dev.matrix.d * z, 0, 0};
    TextStyleSetMatrix(style, m);
}

namespace {

// Built at the first mark that must be rendered and kept until BandDeviceRelease, so a job without
// text never loads fonts.
FontEngine& Fonts(BandDevice& dev) {
    if (!dev.fonts)
        dev.fonts = dev.fontConfig.empty() ? std::make_unique<FontEngine>()
                                           : std::make_unique<FontEngine>(dev.fontConfig);
    return *dev.fonts;
}

// Pastes the rows of a mark that lie in the band.
void PasteMark(BandDevice& dev, const TextMark& mark) {
    const TextBitmap& bm = mark.bitmap;
    if (!mark.ok || bm.width <= 0 || bm.height <= 0)
        return;
    const int64_t y0 = std::max<int64_t>(mark.top, dev.firstLine);
    const int64_t y1 = std::min<int64_t>(int64_t{mark.top} + bm.height, dev.endLine);
    const int64_t left = mark.left;
    const int64_t x0 = std::max<int64_t>(left, 0);
    const int64_t x1 = std::min<int64_t>(left + bm.width, dev.width);
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t* src = bm.Row(static_cast<int32_t>(y - mark.top));
        uint8_t* line = dev.Line(static_cast<int32_t>(y));
        if (bm.Rgb()) {
            if (dev.bitsPerPixel != 24)
                return;
            for (int64_t x = x0; x < x1; ++x) {
                const uint8_t* p = src + 3 * (x - left);
                uint8_t* q = line + 3 * x;
                // The bitmap holds blue, green, red; the band takes red first.
                q[0] = p[2], q[1] = p[1], q[2] = p[0];
            }
            continue;
        }
        if (dev.bitsPerPixel == 1) {
            // Byte by byte from the byte that holds the position: the mark lies at the
            // multiple of 8 pixels at or below it.
            const int64_t b0 = FloorDiv8(left);
            const int64_t bytes = (int64_t{bm.width} + 7) / 8;
            // Starts at the first byte on the page: a left of -20 gives b0 = -3, so three bytes
            // are skipped.
            for (int64_t s = std::max<int64_t>(0, -b0); s < bytes; ++s) {
                const int64_t b = b0 + s;
                if (b >= dev.rowBytes)
                    break;
                // Ink is only added, so the clear letters of a filled box show whatever the band
                // already held there.
                line[b] |= src[s];
            }
            continue;
        }
        const int64_t pixelBytes = dev.bitsPerPixel / 8;
        for (int64_t x = x0; x < x1; ++x) {
            const int64_t u = x - left;
            // The highest bit is the leftmost pixel: u = 10 tests 0x20 in byte 1. The colour is
            // applied at pasting, which is why the key need not hold it.
            if (src[u >> 3] & (0x80 >> (u & 7)))
                std::memcpy(line + pixelBytes * x, dev.color, static_cast<size_t>(pixelBytes));
        }
    }
}

// The mark for a key, rendered when first met in the job.
template <class Render>
void DrawMark(BandDevice& dev, const std::string& key, Render&& render) {
    auto it = dev.marks.find(key);
    if (it != dev.marks.end()) {
        PasteMark(dev, it->second);
        return;
    }
    TextMark mark;
    // The renderer reads the format from the bitmap, so it is set before the call.
    mark.bitmap.samples = dev.bitsPerPixel == 24 ? 3 : 1;
    mark.bitmap.bitsPerSample = dev.bitsPerPixel == 24 ? 8 : 1;
    // A failed mark is kept too, so that it is not tried again for every band.
    mark.ok = render(Fonts(dev), mark);
    // Pasted before the mark is moved into the map. Once the cache is full, a mark is still drawn
    // but has to be rendered again in the next band.
    PasteMark(dev, mark);
    const auto bytes =
        static_cast<int64_t>(mark.bitmap.bits.size()) + static_cast<int64_t>(key.size()) + 64;
    if (dev.markBytes + bytes <= kTextMarkCacheBytes) {
        dev.markBytes += bytes;
        dev.marks.emplace(key, std::move(mark));
    }
}

// What a mark's bitmap depends on.
std::string MarkKey(const BandDevice& dev, const TextStyle& style, std::string_view text,
                    std::initializer_list<int64_t> values) {
    // Zero bytes part the face from the numbers and the numbers from the text. The text comes
    // last, so nothing in it can be taken for another field.
    std::string key(style.face, strnlen(style.face, sizeof style.face));
    key += '\0';
    for (int64_t v : {int64_t{TextStyleHeight(style)}, int64_t{dev.bitsPerPixel == 24}})
        key += std::to_string(v) + ',';
    for (int64_t v : values)
        key += std::to_string(v) + ',';
    key += '\0';
    key += text;
    return key;
}

// The band's rows of a mark: every mark met before is known by its place; others are
// rendered (a mark not yet rendered may lie anywhere).
bool MarkMissesBand(const BandDevice& dev, const std::string& key) {
    auto it = dev.marks.find(key);
    if (it == dev.marks.end())
        return false;
    const TextMark& m = it->second;
    // The bottom row is exclusive: a mark at top 10 with height 5 misses a band that starts at 15.
    // Failed marks count as missing.
    return !m.ok || int64_t{m.top} + m.bitmap.height <= dev.firstLine || m.top >= dev.endLine;
}

void PointToPixel(const BandDevice& dev, double x, double y, int32_t& px, int32_t& py) {
    const double s = BandDevicePointScale(dev);
    px = TruncCoord(x * s);
    py = TruncCoord(y * s);
}

}  // namespace

void BandDeviceDrawText(BandDevice& dev, const TextStyle& style, double x, double y,
                        std::string_view text) {
    if (!dev.buffer)
        return;
    int32_t px, py;
    PointToPixel(dev, x, y, px, py);
    // The leading 0 keeps plain text apart from boxed text, whose key has 1 there. The place is
    // part of the key, so the same words elsewhere are another mark.
    const std::string key = MarkKey(dev, style, text, {0, px, py});
    if (MarkMissesBand(dev, key))
        return;
    DrawMark(dev, key, [&](FontEngine& fonts, TextMark& mark) {
        mark.left = px;
        mark.top = py;
        return RenderTextBitmap(fonts, style, text, mark.bitmap);
    });
}

void BandDeviceDrawTextBox(BandDevice& dev, const TextStyle& style, double x, double y,
                           std::string_view text, const double box[4], int32_t angle) {
    if (!dev.buffer)
        return;
    int32_t px, py, b[4];
    PointToPixel(dev, x, y, px, py);
    PointToPixel(dev, box[0], box[1], b[0], b[1]);
    PointToPixel(dev, box[2], box[3], b[2], b[3]);
    const std::string key = MarkKey(dev, style, text, {1, px, py, b[0], b[1], b[2], b[3], angle});
    if (MarkMissesBand(dev, key))
        return;
    // Left and top come from the renderer, because the bitmap covers the union of the turned text
    // and the box.
    DrawMark(dev, key, [&](FontEngine& fonts, TextMark& mark) {
        return RenderTextBoxBitmap(fonts, style, text, mark.bitmap, px, py, b, angle, mark.left,
                                   mark.top);
    });
}

void TiffCacheClear(BandDevice& dev) {
    TiffCacheClear(dev.tiffs);
    dev.marks.clear();
    // Must be reset together with the map, or the dropped marks would go on using up the cache's
    // limit.
    dev.markBytes = 0;
}

}  // namespace engine
