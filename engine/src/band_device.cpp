/*
 * Draws a page one horizontal band at a time into a pixel buffer lent by the caller, at 1, 8, 24
 * or 32 bits per pixel. BandDeviceBegin must come first for each band; RenderBand then walks a
 * folio's items in order, skips those that miss the band, sets the colour and paints. Paths and
 * strokes end in BandDeviceFillSpan, while images and text marks are copied row by row.
 * Coordinates arrive in points and row numbers count from the top of the page, not of the band.
 * Open images, rendered marks and fonts stay in the device between bands until they are released.
 */
#include "engine/band_device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/bit_lines.h"
#include "kavrosen/kavrosen.h"

namespace {

// Layout points to page pixels.
double Scale(const BandDevice& dev) {
    return static_cast<double>(dev.resolution) / 72.0;
}

// Rounds towards minus infinity, where plain division rounds towards zero. A mark or image that
// starts left of the page needs this: pixel -3 lies in byte -1, and -3 / 8 would give byte 0 and
// shift the picture right by a byte.
int64_t FloorDiv8(int64_t v) {
    return v >= 0 ? v / 8 : -((-v + 7) / 8);
}

// Grey level of a tint (0..1): trunc(tint x 255), held to 0..255.
int32_t TintLevel(double tint) {
    // Written as a negation so that a tint that is not a number gives 0 as well; the cast at the
    // end would be undefined for it.
    if (!(tint > 0))
        return 0;
    if (tint >= 1)
        return 255;
    return static_cast<int32_t>(tint * 255);
}

// The colour of an item: component n of (C, M, Y, K) = 255 x tint, the others 0.
void SetItemColor(BandDevice& dev, int32_t n, double tint) {
    // An n outside 1..4 leaves the four components at 0, so the item is drawn with no ink. For n =
    // 2 and a tint of 0.5 the colour becomes (0, 127, 0, 0).
    uint8_t c[4] = {0, 0, 0, 0};
    if (n >= 1 && n <= 4)
        c[n - 1] = static_cast<uint8_t>(TintLevel(tint));
    BandDeviceSetColor(dev, c[0], c[1], c[2], c[3]);
}

// Must run before the spans of a fill or stroke, because screen_fill_span reads the pattern left
// in dev.screen. Deeper bands need no pattern: their tint is already part of dev.color.
void SelectPattern(BandDevice& dev, double tint) {
    if (dev.bitsPerPixel == 1)
        screen_pattern(dev.screen, TintLevel(tint));
}

// True when page rows y0 .. y1 (layout points, either order), widened by `margin` pixels, lie
// wholly outside the band. Coordinates that are not finite are never skipped here.
bool MissesBand(const BandDevice& dev, double y0, double y1, double margin) {
    const double s = Scale(dev);
    double a = y0 * s, b = y1 * s;
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(margin))
        return false;
    if (a > b)
        std::swap(a, b);
    // The two tests differ because endLine is one past the last row. At 300 dpi, y from 72 to 144
    // points covers rows 300 to 600; with a margin of 3 a band that starts at row 604 is skipped,
    // and one that starts at 603 is not.
    return b + margin < dev.firstLine || a - margin >= dev.endLine;
}

// How far a stroke of this width (pixels) reaches beyond its path: miter joins up to the
// miter limit, and the rounding of the corners.
double StrokeReach(double width) {
    // The factor follows from the miter limit of 10 in BandDeviceStrokePath: a miter tip lies at
    // most 10 half widths from the path, which is 5 widths. A stroke of 4 pixels thus reaches up
    // to 23. If that limit is raised, this factor must grow with it, or tips vanish at band edges.
    return std::isfinite(width) ? std::fabs(width) * 5 + 3 : 0;
}

}  // namespace

// Fractions of a pixel are dropped, then the width is rounded up to a multiple of 32: 595 points
// at 300 dpi give 2479 pixels and a width of 2496. The height is not rounded up. For a
// bitsPerPixel other than 1 or 8 and above, width is left as the caller had it.
void PointsToPixels(float widthPoints, float heightPoints, float resolution, int32_t& width,
                    int32_t& height, int32_t bitsPerPixel) {
    auto pixels = [&](float points) -> int64_t {
        const double v = static_cast<double>(points) * resolution / 72.0;
        // Sizes that are not finite, not positive or too large become 0. The 32 held back below
        // INT32_MAX leaves room for rounding the width up without overflow.
        if (!std::isfinite(v) || v <= 0 || v >= INT32_MAX - 32)
            return 0;
        return static_cast<int64_t>(v);
    };
    height = static_cast<int32_t>(pixels(heightPoints));
    if (bitsPerPixel == 1 || bitsPerPixel >= 8)
        width = static_cast<int32_t>((pixels(widthPoints) + 31) / 32 * 32);
}

// Rows are padded to a whole number of 32-pixel groups. A width of 100 makes 4 groups: 16 bytes at
// 1 bit, 384 bytes at 24 bits. A result of 0 means the width or depth cannot be used, or the row
// would not fit an int32_t, and BandDeviceBegin refuses it.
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

// The buffer must hold BandRowBytes(width, bitsPerPixel) x lines bytes and stay valid until
// BandDeviceEnd. Arguments are checked before anything is stored, so a return of -1 leaves the
// device as it was.
int BandDeviceBegin(BandDevice& dev, uint8_t* buffer, int32_t width, int32_t height,
                    int32_t resolution, int32_t first, int32_t lines, int32_t bitsPerPixel) {
    const int32_t rowBytes = BandRowBytes(width, bitsPerPixel);
    // The sum is taken in 64 bits because endLine, which is first + lines, has to fit an int32_t.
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
    // An empty band is 0xFF at 24 bits, where the bytes are RGB and full values are white, and 0
    // at the other depths, where the bytes or bits stand for ink.
    std::memset(buffer, bitsPerPixel == 24 ? 0xFF : 0,
                static_cast<size_t>(rowBytes) * static_cast<size_t>(lines));
    const float a = dev.resolution / 72.0f;
    // The matrix scales points to pixels and has no offset, so paths come out in page rows. The
    // row limits of the pool and the clip rectangle cut them to the band; both must be set anew
    // for each band.
    dev.matrix = FloatMatrix{a, 0, 0, a, 0, 0};
    slt_init(dev.pool, kBandPoolCells);
    slt_limit_rows(dev.pool, dev.firstLine, dev.endLine);
    slt_rect(dev.clip, 0, dev.firstLine, width, dev.endLine);
    // Needs dev.resolution, which is set above. It also puts back the default screen, so a caller
    // who wants another one must set it after each BandDeviceBegin.
    BandDeviceSetScreen(dev, 100.0f, 45.0f, kDefaultSpotTable);
    dev.paintMode = 0;
    std::memset(dev.color, 0, sizeof dev.color);
    return 0;
}

// Drops the pointer without freeing the buffer, which remains the caller's. The null pointer also
// turns later spans, images and text into no-ops. Open images, marks and fonts are kept, so the
// next band of the job can use them again.
void BandDeviceEnd(BandDevice& dev) {
    slt_reset(dev.pool);
    dev.buffer = nullptr;
}

// For the end of the job: unlike BandDeviceEnd it also gives up the screen, the open images, the
// marks and the fonts. Drawing again needs a new BandDeviceBegin, which sets up the screen; fonts
// are made again on demand.
void BandDeviceRelease(BandDevice& dev) {
    BandDeviceEnd(dev);
    screen_free(dev.screen);
    TiffCacheClear(dev);
    dev.fonts.reset();
    dev.rows.clear();
    dev.rows.shrink_to_fit();
}

void BandDeviceSetScreen(BandDevice& dev, float frequency, float angle, const SpotTable& spot) {
    dev.screenFrequency = frequency;
    dev.screenAngle = angle;
    std::memcpy(dev.spot, spot, sizeof dev.spot);
    // The screen is built from the device's own copy of the table, so the caller's table need not
    // outlive this call for the sake of dev.spot.
    screen_set(dev.screen, dev.resolution, frequency, angle, dev.spot);
}

void BandDeviceSetPaintMode(BandDevice& dev, int32_t mode) {
    dev.paintMode = mode;
}

namespace {

// Marks on an RGB band are drawn in grey: the mean of the colour's red, green and blue.
uint8_t CmykGrey(uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
    unsigned char r = 0, g = 0, b = 0;
    CmykToRgb(c, m, y, k, &r, &g, &b);
    // The sum is computed as an int, so it cannot wrap at 255: red 200, green 100 and blue 50 add
    // up to 350 and give 116.
    return static_cast<uint8_t>((r + g + b) / 3);
}

}  // namespace

void BandDeviceSetColor(BandDevice& dev, uint8_t c, uint8_t m, uint8_t y, uint8_t k) {
    switch (dev.bitsPerPixel) {
        case 32:
            dev.color[0] = c, dev.color[1] = m, dev.color[2] = y, dev.color[3] = k;
            break;
        case 8:
            // One plane holds one ink, so the first component that is not 0 is taken, in the order
            // C, M, Y, K. SetItemColor fills at most one component, which means the item's ink
            // level lands here whichever ink it is.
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

// Both ends are inclusive, and x1 < x0 paints nothing. The cuts to the band's rows and the page
// width are what keep the writes inside the buffer, so the fillers may pass spans that stick out.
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
            // Paint mode 1 clears bits instead of setting them, without looking at the pattern. It
            // has no effect at other depths, where erasing means painting with the colour set
            // beforehand.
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
            // Fills by doubling: one pixel is written, then the finished part is copied behind
            // itself. For 10 pixels the finished count goes 1, 2, 4, 8, 10. As k is never more
            // than done, source and target do not overlap, which memcpy requires.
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

// The returned painter holds a reference to the device, so it must not outlive it.
auto SpanPainter(BandDevice& dev) {
    return [&dev](int32_t y, int32_t x0, int32_t x1) { BandDeviceFillSpan(dev, y, x0, x1); };
}

}  // namespace

void BandDeviceFillPath(BandDevice& dev, const CPath& path, double tint) {
    SelectPattern(dev, tint);
    std::unique_ptr<CPath> pixels = path_transform(path, dev.matrix);
    if (!pixels)
        return;
    FillPathSpans(*pixels, dev.pool, dev.clip, SpanPainter(dev));
}

// The path is in points but the width is in pixels; callers with a width in points multiply by the
// scale first. stroke_setup receives the matrix for the path, and the quads and dots it leads to
// are filled as they come, as page pixels.
void BandDeviceStrokePath(BandDevice& dev, const CPath& path, double tint, double width) {
    SelectPattern(dev, tint);
    // A stroke wider than the page's diagonal paints nothing more than one that wide, and a
    // hostile width would otherwise repaint the band once per chord.
    const double diagonal =
        std::hypot(static_cast<double>(dev.width), static_cast<double>(dev.height)) + 2;
    // Catches a negative width and one that is not a number, before the upper limit is applied.
    if (!(width > 0))
        width = 0;
    width = std::min(width, diagonal);
    auto span = SpanPainter(dev);
    auto quad = [&](float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                    float y3) {
        const float corners[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
        FillQuadSpans(corners, dev.pool, dev.clip, span);
    };
    auto dot = [&](float x, float y, float radius) {
        FillDotSpans(x, y, radius, dev.pool, dev.clip, span);
    };
    // The callbacks refer to locals of this function, so the setup is good for this one stroke.
    // Calling path_stroke later with dev.stroke not set up again would go through dead references.
    stroke_setup(dev.stroke, dev.matrix, static_cast<float>(width), CAP_BUTT, JOIN_MITER, 10.0f, 0,
                 nullptr, 0, quad, dot);
    path_stroke(path, dev.stroke);
}

// --- Images ------------------------------------------------------------------------------

namespace {

// The job's open file of an image for a way of reading; null when it does not open (which is
// remembered, so that a missing file is reported once).
CTifFile* OpenImage(BandDevice& dev, const std::string& path, int32_t reader) {
    // The reading mode is part of the key, so an image placed both upright and turned has a
    // separate open file for each. An entry with a null file records a failed open, and returning
    // that null avoids a second try and a second message.
    if (TiffCacheEntry* known = TiffCacheLookup(dev.tiffs, path, reader))
        return known->file.get();
    auto file = std::unique_ptr<CTifFile>(new (std::nothrow) CTifFile);
    if (!file || !file->Open(path.c_str())) {
        std::fprintf(stderr, "PlaceImage: can't open image %s\n", path.c_str());
        TiffCacheAdd(dev.tiffs, path, nullptr, reader);
        return nullptr;
    }
    return TiffCacheAdd(dev.tiffs, path, std::move(file), reader)->file.get();
}

// Reverses the whole row, padding included. In a 1-bit row the padding bits therefore end up in
// front of the first pixel, which is what Placement::lead makes up for.
void MirrorRow(uint8_t* row, int64_t bytes, int64_t pixelBits) {
    switch (pixelBits) {
        case 1:
            MirrorBitLine(row, static_cast<size_t>(bytes));
            break;
        case 8:
            ReverseBytes(row, static_cast<size_t>(bytes));
            break;
        case 24:
            Reverse3ByteGroups(row, static_cast<size_t>(bytes));
            break;
        case 32:
            Reverse4ByteGroups(row, static_cast<size_t>(bytes));
            break;
        default:
            break;  // other pixel sizes are not mirrored
    }
}

// How one placed image's rows go into band lines.
struct Placement {
    int64_t px = 0;            // page pixel of the image's (turned) left column
    int64_t vx0 = 0, vx1 = 0;  // visible page pixels vx0 .. vx1 - 1
    int64_t lead = 0;          // 1 bit: bits before the first pixel of a delivered row
    int64_t rowBytes = 0;      // bytes of a delivered row
    int64_t origin = 0;        // 1 bit, byte-rounded: page pixel of a row's first bit
    // Both matter on 1-bit bands alone. precise places the image to the pixel instead of the byte;
    // overprint adds its set bits to the band instead of replacing what is there.
    bool precise = false, overprint = false;

    // Expects y inside the band and vx0 .. vx1 inside the page; PlaceImage sees to both before it
    // calls.
    void CopyRow(BandDevice& dev, int32_t y, const uint8_t* row) const {
        uint8_t* line = dev.Line(y);
        if (dev.bitsPerPixel == 1) {
            if (precise) {
                // The source bit is counted from the start of the delivered row. With px = 100,
                // vx0 = 110 and lead = 1, copying starts at bit 11 of the row.
                CopyBitRun(line, row, vx0, lead + (vx0 - px), vx1 - vx0, overprint);
                return;
            }
            // Whole bytes: band byte b takes row byte b - origin / 8.
            const int64_t shift = origin / 8;
            // The visible range is widened to whole bytes: pixels 13 to 20 (vx1 = 21) give bytes 1
            // and 2, so pixels 8 to 23 are written. The limits by shift and rowBytes stop this
            // from reading outside the image's row.
            const int64_t b0 = std::max(vx0 / 8, shift);
            const int64_t b1 = std::min({(vx1 + 7) / 8, int64_t{dev.rowBytes}, shift + rowBytes});
            if (b1 <= b0)
                return;
            const uint8_t* src = row + (b0 - shift);
            if (overprint) {
                for (int64_t i = 0; i < b1 - b0; ++i)
                    line[b0 + i] |= src[i];
            } else {
                std::memcpy(line + b0, src, static_cast<size_t>(b1 - b0));
            }
            return;
        }
        // Whole bytes, replacing the band's, cut to both rows.
        const int64_t bytesPerPixel = dev.bitsPerPixel / 8;
        const int64_t d = vx0 * bytesPerPixel, s = (vx0 - px) * bytesPerPixel;
        // The last term keeps the read inside the source row when the image has fewer bytes per
        // pixel than the band: a row of 100 bytes yields at most 100, even if 100 pixels of the
        // band would take 300.
        const int64_t n =
            std::min({(vx1 - vx0) * bytesPerPixel, int64_t{dev.rowBytes} - d, rowBytes - s});
        if (n > 0 && s >= 0)
            std::memcpy(line + d, row + s, static_cast<size_t>(n));
    }
};

}  // namespace

// The image is laid down pixel for pixel at its own size: place gives the position through its
// first two values, and nothing is scaled. Returns 0 when nothing is to be drawn or the image
// cannot be used, and 1 once drawing has begun, even if the file breaks off part of the way.
int PlaceImage(BandDevice& dev, const std::string& path, const double place[4],
               const double clip[4], int32_t rotation, bool overprint, bool precise) {
    if (!dev.buffer)
        return 0;
    const double s = Scale(dev);
    const int64_t px = TruncCoord(place[0] * s), py = TruncCoord(place[1] * s);
    int64_t cx0 = TruncCoord(clip[0] * s), cx1 = TruncCoord(clip[2] * s);
    int64_t cy0 = TruncCoord(clip[1] * s), cy1 = TruncCoord(clip[3] * s);
    // The clip may be given with its corners in either order. After the swap and the clamp to the
    // page the ranges are half-open, so a clip with no width or height ends in the return below,
    // before the file is opened.
    if (cx0 > cx1)
        std::swap(cx0, cx1);
    if (cy0 > cy1)
        std::swap(cy0, cy1);
    cx0 = std::clamp<int64_t>(cx0, 0, dev.width);
    cx1 = std::clamp<int64_t>(cx1, 0, dev.width);
    cy0 = std::clamp<int64_t>(cy0, 0, dev.height);
    cy1 = std::clamp<int64_t>(cy1, 0, dev.height);
    const int64_t rowLo = std::max<int64_t>(cy0, dev.firstLine);
    const int64_t rowHi = std::min<int64_t>(cy1, dev.endLine);
    if (rowLo >= rowHi || cx0 >= cx1)
        return 0;

    // Brings negative angles into 0..359, so -90 becomes 270. Angles other than the three quarter
    // and half turns are drawn upright.
    int32_t turn = ((rotation % 360) + 360) % 360;
    if (turn != 90 && turn != 180 && turn != 270)
        turn = 0;
    const int32_t reader = turn == 90 ? kTiffReadR90 : turn == 270 ? kTiffReadR270 : kTiffReadRows;
    CTifFile* file = OpenImage(dev, path, reader);
    if (!file)
        return 0;
    ZMIMGINFO info{};
    file->GetImgInfo(&info);
    const int64_t pixelBits = int64_t{info.samplesPerPixel} * info.bitsPerSample;
    if (info.width <= 0 || info.height <= 0 || pixelBits <= 0)
        return 0;
    // A 1-bit band takes 1-bit images only: the bytes of any other would land as pixels.
    if (dev.bitsPerPixel == 1 && pixelBits != 1)
        return 0;

    const bool turned = turn == 90 || turn == 270;
    // tw and th are the image's size as it lies on the page; a quarter turn swaps width and
    // height. The row arithmetic below is in these terms, not in the file's.
    const int64_t tw = turned ? info.height : info.width;
    const int64_t th = turned ? info.width : info.height;
    Placement pl;
    pl.px = px;
    pl.precise = precise;
    pl.overprint = overprint;
    pl.rowBytes = (tw * pixelBits + 7) / 8;
    // Bits of padding that come before the first pixel when the row arrives reversed. A row of
    // 2479 pixels takes 310 bytes, or 2480 bits, so its first pixel is bit 1.
    if (pixelBits == 1 && (turn == 90 || turn == 180))
        pl.lead = 8 * pl.rowBytes - tw;
    const int64_t r0 = std::max(rowLo, py), r1 = std::min(rowHi, py + th);
    if (dev.bitsPerPixel == 1 && !precise) {
        // Without precise placement the image moves left to a byte boundary: px = 13 gives 8, and
        // px = -3 gives -8. The visible range then covers the full bytes of the row, padding
        // included.
        pl.origin = FloorDiv8(px) * 8;
        pl.vx0 = std::max(cx0, pl.origin);
        pl.vx1 = std::min(cx1, pl.origin + 8 * pl.rowBytes);
    } else {
        pl.vx0 = std::max(cx0, px);
        pl.vx1 = std::min(cx1, px + tw);
    }
    if (r0 >= r1 || pl.vx0 >= pl.vx1)
        return 0;

    // The visible rows, a piece at a time.
    const int64_t chunk = std::clamp<int64_t>(kPlaceChunkBytes / pl.rowBytes, 1, r1 - r0);
    try {
        dev.rows.resize(static_cast<size_t>(chunk * pl.rowBytes));
    } catch (const std::bad_alloc&) {
        return 0;
    }
    uint8_t* buf = dev.rows.data();
    const int64_t pieces = (r1 - r0 + chunk - 1) / chunk;
    for (int64_t k = 0; k < pieces; ++k) {
        // A half turn reads the image bottom-up: the band's last piece first, so that the
        // file is read forward.
        const int64_t c0 = r0 + (turn == 180 ? pieces - 1 - k : k) * chunk;
        const int64_t cn = std::min(chunk, r1 - c0);
        const int64_t t0 = c0 - py;  // first row of the turned image
        int64_t got = 0;
        // Turned rows the file keeps from an earlier read are taken where they lie.
        const uint8_t* rows = buf;
        int64_t pitch = pl.rowBytes;
        switch (turn) {
            case 90:
            case 270: {
                const int f = static_cast<int>(t0), m = static_cast<int>(cn);
                // Kept rows have their own distance from one to the next, returned through pitch,
                // so rows and pitch must be used together. After a miss the rows are read into
                // buf, and pitch is set back to match it.
                if (const uint8_t* kept = file->KeptTurnedRows(f, m, turn, &pitch)) {
                    rows = kept;
                    got = cn;
                } else if (turn == 90 ? file->ReadLinesR90(buf, f, m)
                                      : file->ReadLinesR270(buf, f, m)) {
                    pitch = pl.rowBytes;
                    got = cn;
                }
                break;
            }
            case 180:
                // Finds where the turned rows lie in the file, counted from its end. With th =
                // 1000, t0 = 100 and cn = 50, file rows 850 to 899 are read; row 850 is turned row
                // 149 and goes to the last line of the piece.
                if (file->SeekLine(static_cast<int>(th - t0 - cn)))
                    got = file->ReadLines(buf, static_cast<int>(cn));
                break;
            default:
                if (file->SeekLine(static_cast<int>(t0)))
                    got = file->ReadLines(buf, static_cast<int>(cn));
                break;
        }
        for (int64_t i = 0; i < got; ++i) {
            int64_t y = c0 + i;
            if (turn == 180) {
                // The row is reversed in place, which is allowed because a half turn always reads
                // into buf and never uses kept rows.
                MirrorRow(buf + i * pl.rowBytes, pl.rowBytes, pixelBits);
                y = c0 + cn - 1 - i;
            }
            pl.CopyRow(dev, static_cast<int32_t>(y), rows + i * pitch);
        }
        if (got < cn)
            break;  // a damaged image: the rest is left out
    }
    return 1;
}

// --- Text marks --------------------------------------------------------------------------

void BandDeviceSetTextSize(BandDevice& dev, TextStyle& style, double size) {
    const auto z = static_cast<float>(size);
    const float m[6] = {
        dev.matrix.a * z, dev.matrix.b * z, dev.matrix.c * z, dev.matrix.d * z, 0, 0};
    TextStyleSetMatrix(style, m);
}

namespace {

// The engine is made when the first mark has to be rendered, so a job without text does not build
// one. fontConfig is read at that moment; changing it later has no effect until BandDeviceRelease.
FontEngine& Fonts(BandDevice& dev) {
    if (!dev.fonts)
        dev.fonts = dev.fontConfig.empty() ? std::make_unique<FontEngine>()
                                           : std::make_unique<FontEngine>(dev.fontConfig);
    return *dev.fonts;
}

// Pastes the rows of a mark that lie in the band.
void PasteMark(BandDevice& dev, const TextMark& mark) {
    const TextBitmap& bm = mark.bitmap;
    // A failed mark is kept in the cache like the others, so this test is also what makes its
    // later uses do nothing.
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
                // The mark's pixels have their first and third bytes the other way round from the
                // band's. The whole rectangle replaces what was there, background included, and
                // dev.color is not used.
                q[0] = p[2], q[1] = p[1], q[2] = p[0];
            }
            continue;
        }
        if (dev.bitsPerPixel == 1) {
            // Byte by byte from the byte that holds the position: the mark lies at the
            // multiple of 8 pixels at or below it.
            const int64_t b0 = FloorDiv8(left);
            const int64_t bytes = (int64_t{bm.width} + 7) / 8;
            // For left = 21 the mark starts at byte 2, pixel 16; for left = -3 it starts at byte
            // -1, so its first byte is skipped. Set bits are added and clear bits leave the band
            // alone.
            for (int64_t s = std::max<int64_t>(0, -b0); s < bytes; ++s) {
                const int64_t b = b0 + s;
                if (b >= dev.rowBytes)
                    break;
                line[b] |= src[s];
            }
            continue;
        }
        const int64_t pixelBytes = dev.bitsPerPixel / 8;
        for (int64_t x = x0; x < x1; ++x) {
            const int64_t u = x - left;
            // The leftmost pixel is the top bit of a byte: for u = 10 that is byte 1, mask 0x20.
            // Set bits take the current colour and clear bits leave the band as it is.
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
    // A 24-bit band asks for a mark of three 8-bit samples, the others for a 1-bit shape that is
    // coloured when pasted. The format has to be set before render, which is handed this same
    // mark.
    TextMark mark;
    mark.bitmap.samples = dev.bitsPerPixel == 24 ? 3 : 1;
    mark.bitmap.bitsPerSample = dev.bitsPerPixel == 24 ? 8 : 1;
    mark.ok = render(Fonts(dev), mark);
    // Pasted before it is stored, since storing moves the bitmap away. A mark that would exceed
    // the limit is not kept and is rendered again when next drawn; nothing is thrown out to make
    // room.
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
    // The face and the numbers cannot contain a zero byte, so the separators keep the parts apart,
    // and the text comes last, where its content cannot be confused with them. The item's ink is
    // not in the key, because the renderers are not given it.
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
    // A stored top row can be trusted for the same key because the pixel position is part of it. A
    // mark that failed to render counts as missing the band, so it is not tried again.
    return !m.ok || int64_t{m.top} + m.bitmap.height <= dev.firstLine || m.top >= dev.endLine;
}

void PointToPixel(const BandDevice& dev, double x, double y, int32_t& px, int32_t& py) {
    const double s = Scale(dev);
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
    // The leading 0 marks text at a point; BandDeviceDrawTextBox uses 1. Without it, two kinds of
    // mark could share a key. Since the position is included, the same text elsewhere on the page
    // is a mark of its own.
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
    // Here the renderer decides where the bitmap goes and returns its left and top, unlike
    // BandDeviceDrawText, where the given point is the top left corner. Both are stored with the
    // mark, so later bands need not render it to find its place.
    DrawMark(dev, key, [&](FontEngine& fonts, TextMark& mark) {
        return RenderTextBoxBitmap(fonts, style, text, mark.bitmap, px, py, b, angle, mark.left,
                                   mark.top);
    });
}

// The byte count must go back to 0 together with the marks; otherwise the limit would stay used up
// and new marks would no longer be kept.
void TiffCacheClear(BandDevice& dev) {
    TiffCacheClear(dev.tiffs);
    dev.marks.clear();
    dev.markBytes = 0;
}

// --- The items of a folio ------------------------------------------------------------------

namespace {

// The field may fill its array to the last byte without a closing zero, so the search for the end
// is bounded by the array's size.
std::string FieldText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

void DrawImage(BandDevice& dev, const PlyImageItem& item, bool overprintAll, bool precise) {
    const double* r1 = item.rect1;
    double place[4] = {r1[0], r1[1], r1[2], r1[3]};
    // The visible part: the second rectangle narrowed to lie inside the first; a second
    // rectangle without a width or a height shows the whole placement.
    const double lo[2] = {std::min(r1[0], r1[2]), std::min(r1[1], r1[3])};
    const double hi[2] = {std::max(r1[0], r1[2]), std::max(r1[1], r1[3])};
    const double* r2 = item.rect2;
    double clip[4];
    if (r2[0] == r2[2] || r2[1] == r2[3]) {
        clip[0] = lo[0], clip[1] = lo[1], clip[2] = hi[0], clip[3] = hi[1];
    } else {
        // Even k are x values and odd k are y values. If rect1 spans 100 to 300 in x, then 50 to
        // 200 becomes 100 to 200. A second rectangle wholly outside, such as 400 to 500, collapses
        // to 300 to 300, and PlaceImage draws nothing.
        for (int k = 0; k < 4; ++k)
            clip[k] = std::clamp(r2[k], lo[k % 2], hi[k % 2]);
    }
    if (MissesBand(dev, clip[1], clip[3], 2))
        return;
    const bool overprint = overprintAll || item.placementFlags == 1;
    PlaceImage(dev, FieldText(item.usablePath, sizeof item.usablePath), place, clip, item.rotation,
               overprint, precise);
}

// Position and diameter are in points, but the stroke width is in pixels. A null strokeWidth means
// a filled ellipse. The caller must have set the colour.
void DrawEllipse(BandDevice& dev, double x, double y, double diameter, double tint,
                 const double* strokeWidth) {
    const double reach = strokeWidth ? StrokeReach(*strokeWidth) : 3;
    if (MissesBand(dev, y, y + diameter, reach))
        return;
    CPath path;
    path_ellipse(path, static_cast<float>(x), static_cast<float>(y),
                 static_cast<float>(x + diameter), static_cast<float>(y + diameter));
    if (strokeWidth)
        BandDeviceStrokePath(dev, path, tint, *strokeWidth);
    else
        BandDeviceFillPath(dev, path, tint);
}

void DrawPath(BandDevice& dev, const PlyPathItem& item) {
    // Points are stored as x, y pairs; an odd value at the end is dropped by the division.
    const size_t n = item.points.size() / 2;
    if (n == 0)
        return;
    const bool fill = item.paintMode == 0 || item.paintMode == 2;
    const bool stroke = item.paintMode == 1 || item.paintMode == 2;
    if (!fill && !stroke)
        return;
    double y0 = item.points[1], y1 = item.points[1];
    for (size_t i = 0; i < n; ++i) {
        const double v = item.points[2 * i + 1];
        // Tested by hand because min and max would pass over a value that is not a number, and the
        // path could then be skipped on bounds that do not describe it.
        if (!std::isfinite(v)) {
            y0 = -INFINITY, y1 = INFINITY;  // let the filler decide
            break;
        }
        y0 = std::min(y0, v), y1 = std::max(y1, v);
    }
    if (std::isfinite(y0) && MissesBand(dev, y0, y1, stroke ? StrokeReach(item.lineWidth) : 3))
        return;
    CPath path;
    path_moveto(path, static_cast<float>(item.points[0]), static_cast<float>(item.points[1]));
    for (size_t i = 1; i < n; ++i)
        path_lineto(path, static_cast<float>(item.points[2 * i]),
                    static_cast<float>(item.points[2 * i + 1]));
    if (fill)
        BandDeviceFillPath(dev, path, item.tint);
    if (stroke)
        BandDeviceStrokePath(dev, path, item.tint, item.lineWidth);
}

// A template because two item classes carry short text in fields of the same names.
template <class Text>
void DrawShortText(BandDevice& dev, const Text& item) {
    TextStyle style;
    TextStyleInit(style, FieldText(item.fontName, sizeof item.fontName).c_str(), kTextStyleKind);
    BandDeviceSetTextSize(dev, style, item.size);
    BandDeviceDrawText(dev, style, item.x, item.y, FieldText(item.text, sizeof item.text));
}

void DrawBoxText(BandDevice& dev, const PlyTextItem& item) {
    TextStyle style;
    TextStyleInit(style, FieldText(item.fontName, sizeof item.fontName).c_str(), kTextStyleKind);
    BandDeviceSetTextSize(dev, style, item.size);
    BandDeviceDrawTextBox(dev, style, item.x, item.y, FieldText(item.text, sizeof item.text),
                          item.box, item.textMode);
}

}  // namespace

// Items are painted in folio order, so later ones lie over earlier ones. A colorant above 0 draws
// the items of that ink, for a separation; 0 or less draws the items of every ink. Returns 1 in
// each case, also when no band is open.
int RenderBand(BandDevice& dev, const PlyFolio& folio, int32_t colorant, bool overprintAll,
               bool precise) {
    if (!dev.buffer)
        return 1;
    const double onePixel = 72.0 / dev.resolution;  // points
    const double scale = Scale(dev);
    for (const std::unique_ptr<PlyItem>& owned : folio) {
        const PlyItem* item = owned.get();
        if (!item)
            continue;
        const int32_t type = item->type;
        const int32_t* field = item->ColorField();
        const int32_t n = field ? *field : 0;
        // White circles pass for each colorant, because they erase and must do so on every
        // separation. An item without a colour field counts as 0 and is left out when a colorant
        // is asked for.
        if (colorant > 0 && type != PLY_WHITE_CIRCLE && n != colorant)
            continue;
        switch (type) {
            case PLY_IMAGE:
            case PLY_PLACED_IMAGE:
            case PLY_IMAGE_C:
            case PLY_PLACED_IMAGE_C:
                // The type number and the object's class are checked separately; an item whose
                // class does not fit its type is passed over.
                if (auto* image = dynamic_cast<const PlyImageItem*>(item))
                    DrawImage(dev, *image, overprintAll, precise);
                break;
            case PLY_LINE:
            case PLY_LINE_C:
                if (auto* line = dynamic_cast<const PlyLineItem*>(item)) {
                    double width = line->lineWidth;
                    // Thin lines are drawn at least one pixel wide, which is 0.24 points at 300
                    // dpi, so that they do not vanish. The negated test also catches a width that
                    // is not a number.
                    if (!(width >= onePixel))
                        width = onePixel;
                    const double pixels = width * scale;
                    if (MissesBand(dev, line->y0, line->y1, StrokeReach(pixels)))
                        break;
                    SetItemColor(dev, n, line->tint);
                    CPath path;
                    path_moveto(path, static_cast<float>(line->x0), static_cast<float>(line->y0));
                    path_lineto(path, static_cast<float>(line->x1), static_cast<float>(line->y1));
                    BandDeviceStrokePath(dev, path, line->tint, pixels);
                }
                break;
            case PLY_RECT:
            case PLY_RECT_C:
            case PLY_CIRCLE_OUTLINE:
            case PLY_CIRCLE_OUTLINE_C:
                if (auto* r = dynamic_cast<const PlyRectItem*>(item)) {
                    PlyRectItem v = *r;
                    if (v.IsCircleOutline()) {
                        SetItemColor(dev, n, v.CircleTint());
                        const double width = v.LineWidth() * scale;
                        DrawEllipse(dev, v.X(), v.Y(), v.Diameter(), v.CircleTint(), &width);
                        break;
                    }
                    if (MissesBand(dev, v.Y0(), v.Y1(), 3))
                        break;
                    SetItemColor(dev, n, v.RectTint());
                    CPath path;
                    path_rect(path, static_cast<float>(v.X0()), static_cast<float>(v.Y0()),
                              static_cast<float>(v.X1()), static_cast<float>(v.Y1()));
                    BandDeviceFillPath(dev, path, v.RectTint());
                }
                break;
            case PLY_CIRCLE:
            case PLY_CIRCLE_C:
                if (auto* e = dynamic_cast<const PlyEllipseItem*>(item)) {
                    SetItemColor(dev, n, e->tint);
                    DrawEllipse(dev, e->x, e->y, e->diameter, e->tint, nullptr);
                }
                break;
            case PLY_WHITE_CIRCLE:
                if (auto* e = dynamic_cast<const PlyEllipseItem*>(item)) {
                    BandDeviceSetColor(dev, 0, 0, 0, 0);
                    // Clears bits on a 1-bit band; at other depths the no-ink colour set above
                    // does the erasing. The mode has to return to 0 afterwards, or the items that
                    // follow would clear the band instead of marking it.
                    BandDeviceSetPaintMode(dev, 1);
                    DrawEllipse(dev, e->x, e->y, e->diameter, e->tint, nullptr);
                    BandDeviceSetPaintMode(dev, 0);
                }
                break;
            case PLY_PATH:
            case PLY_PATH_C:
                if (auto* p = dynamic_cast<const PlyPathItem*>(item)) {
                    SetItemColor(dev, n, 1.0);  // full ink; the tint screens 1-bit bands
                    DrawPath(dev, *p);
                }
                break;
            case PLY_TEXT_SHORT:
            case PLY_TEXT_SHORT_C:
                // Text uses full ink and no screen pattern: marks are pasted straight into the
                // band and do not pass through BandDeviceFillSpan.
                SetItemColor(dev, n, 1.0);
                if (auto* t = dynamic_cast<const PlyShortTextItem*>(item))
                    DrawShortText(dev, *t);
                else if (auto* tl = dynamic_cast<const PlyTextItem*>(item))
                    DrawShortText(dev, *tl);
                break;
            case PLY_TEXT:
            case PLY_TEXT_C:
                if (auto* t = dynamic_cast<const PlyTextItem*>(item)) {
                    SetItemColor(dev, n, 1.0);
                    DrawBoxText(dev, *t);
                }
                break;
            default:
                break;  // not drawn
        }
    }
    return 1;
}
