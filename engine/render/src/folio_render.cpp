/*
 * Walks a folio in order and draws, through the band device, the items that touch the band's rows.
 * RenderBand settles the colour number and the colorant filter, then VisitPlyItem picks the
 * ItemDraw overload for the item's kind. Ink and paint mode are state of the device that outlasts
 * an item, so the ink is set before a shape or text is painted and a changed mode is put back.
 * Image failures come back through a counter in the device, not through the helpers' return
 * values.
 */
#include "engine/render/folio_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "engine/layout/ply_item_kinds.h"

namespace engine {

namespace {

// The colour of an item: component n of (C, M, Y, K) = 255 x tint, the others 0.
void SetItemColor(BandDevice& dev, int32_t n, double tint) {
    // A number outside 1 to 4 leaves all four inks at 0, so an item without a colour is painted
    // with no ink. Number 2 with tint 0.5 gives (0, 127, 0, 0).
    uint8_t c[4] = {0, 0, 0, 0};
    if (n >= 1 && n <= 4)
        c[n - 1] = static_cast<uint8_t>(TintLevel(tint));
    BandDeviceSetColor(dev, c[0], c[1], c[2], c[3]);
}

// A text that fills its whole field has no closing zero, so the length is looked for only within
// the field's size.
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
        // k % 2 picks the axis: entries 0 and 2 are held to the x range, 1 and 3 to the y range. A
        // rectangle of (50, 50, 60, 60) beside a placement of 8 to 40 becomes (40, 40, 40, 40),
        // which has no area. Corners keep their given order, so clip[1] may exceed clip[3].
        for (int k = 0; k < 4; ++k)
            clip[k] = std::clamp(r2[k], lo[k % 2], hi[k % 2]);
    }
    // Comes before PlaceImage so that an image is opened, and can fail, only for a band it meets.
    if (BandDeviceMissesRows(dev, clip[1], clip[3], 2))
        return;
    const bool overprint = overprintAll || item.placementFlags == 1;
    PlaceImage(dev, std::string(item.usablePath.view()), place, clip, item.rotation, overprint,
               precise);
}

// Draws the circle in the square whose corner of least x and y is (x, y). A null strokeWidth fills
// it; otherwise it is outlined with that width, already in device pixels, and the row test is
// widened by the stroke's reach.
void DrawEllipse(BandDevice& dev, double x, double y, double diameter, double tint,
                 const double* strokeWidth) {
    const double reach = strokeWidth ? StrokeReach(*strokeWidth) : 3;
    if (BandDeviceMissesRows(dev, y, y + diameter, reach))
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
    // Points are flat x, y pairs; a lone number at the end is dropped.
    const size_t n = item.points.size() / 2;
    if (n == 0)
        return;
    const bool fill = item.paintMode == 0 || item.paintMode == 2;
    const bool stroke = item.paintMode == 1 || item.paintMode == 2;
    if (!fill && !stroke)
        return;
    // The lowest and highest y decide whether the path meets the band. A NaN or infinite y makes
    // the range unbounded, which switches off the row test below.
    double y0 = item.points[1], y1 = item.points[1];
    for (size_t i = 0; i < n; ++i) {
        const double v = item.points[2 * i + 1];
        if (!std::isfinite(v)) {
            y0 = -INFINITY, y1 = INFINITY;  // let the filler decide
            break;
        }
        y0 = std::min(y0, v), y1 = std::max(y1, v);
    }
    if (std::isfinite(y0) &&
        BandDeviceMissesRows(dev, y0, y1, stroke ? StrokeReach(item.lineWidth) : 3))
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

// Serves both text classes, since it needs only the font name, size, position and text. A
// PlyTextItem drawn here loses its box and text mode.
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

// Drawing one item, one entry per kind, in the colour number `n`.
struct ItemDraw {
    BandDevice& dev;
    int32_t n;
    double onePixel;  // points
    double scale;
    bool overprintAll;
    bool precise;

    void operator()(const FolioHeader&) const {}
    void operator()(const PlyImageItem& image) const {
        DrawImage(dev, image, overprintAll, precise);
    }
    void operator()(const PlyLineItem& line) const {
        double width = line.lineWidth;
        // Written as a negation so that a NaN width also becomes one pixel. At 2400 dpi one pixel
        // is 0.03 points, so a width of 0.01 is raised to that.
        if (!(width >= onePixel))
            width = onePixel;
        const double pixels = width * scale;
        if (BandDeviceMissesRows(dev, line.y0, line.y1, StrokeReach(pixels)))
            return;
        SetItemColor(dev, n, line.tint);
        CPath path;
        path_moveto(path, static_cast<float>(line.x0), static_cast<float>(line.y0));
        path_lineto(path, static_cast<float>(line.x1), static_cast<float>(line.y1));
        BandDeviceStrokePath(dev, path, line.tint, pixels);
    }
    void operator()(const PlyRectItem& r) const {
        PlyRectItem v = r;
        // One item class holds either a rectangle or a circle outline, and this test decides which
        // set of accessors has meaning.
        if (v.IsCircleOutline()) {
            SetItemColor(dev, n, v.CircleTint());
            const double width = v.LineWidth() * scale;
            DrawEllipse(dev, v.X(), v.Y(), v.Diameter(), v.CircleTint(), &width);
            return;
        }
        if (BandDeviceMissesRows(dev, v.Y0(), v.Y1(), 3))
            return;
        SetItemColor(dev, n, v.RectTint());
        CPath path;
        path_rect(path, static_cast<float>(v.X0()), static_cast<float>(v.Y0()),
                  static_cast<float>(v.X1()), static_cast<float>(v.Y1()));
        BandDeviceFillPath(dev, path, v.RectTint());
    }
    void operator()(const PlyEllipseItem& e) const {
        if (e.type == PLY_WHITE_CIRCLE) {
            BandDeviceSetColor(dev, 0, 0, 0, 0);
            // Paint mode 1 makes the disc clear pixels on a 1-bit band. It must go back to 0
            // afterwards, or the items that follow would clear too.
            BandDeviceSetPaintMode(dev, 1);
            DrawEllipse(dev, e.x, e.y, e.diameter, e.tint, nullptr);
            BandDeviceSetPaintMode(dev, 0);
            return;
        }
        SetItemColor(dev, n, e.tint);
        DrawEllipse(dev, e.x, e.y, e.diameter, e.tint, nullptr);
    }
    void operator()(const PlyPathItem& p) const {
        SetItemColor(dev, n, 1.0);  // full ink; the tint screens 1-bit bands
        DrawPath(dev, p);
    }
    void operator()(const PlyTextItem& t) const {
        SetItemColor(dev, n, 1.0);
        DrawBoxText(dev, t);
    }
    void operator()(const PlyShortTextItem& t) const {
        SetItemColor(dev, n, 1.0);
        DrawShortText(dev, t);
    }
    // A short-form type on a long-form text (other code may put one there) draws as a short
    // text; anything else is not drawn.
    void operator()(PlyOtherItem other) const {
        const int32_t type = other.item.type;
        if (type != PLY_TEXT_SHORT && type != PLY_TEXT_SHORT_C)
            return;
        SetItemColor(dev, n, 1.0);
        // The type number does not prove the class, so the cast decides; an item of another class
        // is left out.
        if (auto* t = dynamic_cast<const PlyTextItem*>(&other.item))
            DrawShortText(dev, *t);
    }
};

}  // namespace

int RenderBand(BandDevice& dev, const PlyFolio& folio, int32_t colorant, bool overprintAll,
               bool precise) {
    // A device without a band buffer has nothing to draw into, which counts as success.
    if (!dev.buffer)
        return 1;
    const double onePixel = 72.0 / dev.resolution;  // points
    const double scale = BandDevicePointScale(dev);
    // The counter keeps running from band to band, so only its growth during this call tells
    // whether this band failed.
    const int32_t failuresBefore = dev.imageFailures;
    for (const std::unique_ptr<PlyItem>& owned : folio) {
        const PlyItem* item = owned.get();
        if (!item)
            continue;
        const int32_t type = item->type;
        // An item without a colour field counts as number 0: a pass over all colours still visits
        // it, a pass for one colorant drops it.
        const int32_t* field = item->ColorField();
        const int32_t n = field ? *field : 0;
        // The white circle passes whatever its number, because it has to clear its area in each
        // separation.
        if (colorant > 0 && type != PLY_WHITE_CIRCLE && n != colorant)
            continue;
        VisitPlyItem(*item, ItemDraw{dev, n, onePixel, scale, overprintAll, precise});
    }
    return dev.imageFailures == failuresBefore ? 1 : 0;
}

}  // namespace engine
