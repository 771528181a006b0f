#include "engine/render/folio_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The colour of an item: component n of (C, M, Y, K) = 255 x tint, the others 0.
void SetItemColor(BandDevice& dev, int32_t n, double tint) {
    uint8_t c[4] = {0, 0, 0, 0};
    if (n >= 1 && n <= 4)
        c[n - 1] = static_cast<uint8_t>(TintLevel(tint));
    BandDeviceSetColor(dev, c[0], c[1], c[2], c[3]);
}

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
        for (int k = 0; k < 4; ++k)
            clip[k] = std::clamp(r2[k], lo[k % 2], hi[k % 2]);
    }
    if (BandDeviceMissesRows(dev, clip[1], clip[3], 2))
        return;
    const bool overprint = overprintAll || item.placementFlags == 1;
    PlaceImage(dev, std::string(item.usablePath.view()), place, clip, item.rotation, overprint,
               precise);
}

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

int RenderBand(BandDevice& dev, const PlyFolio& folio, int32_t colorant, bool overprintAll,
               bool precise) {
    if (!dev.buffer)
        return 1;
    const double onePixel = 72.0 / dev.resolution;  // points
    const double scale = BandDevicePointScale(dev);
    for (const std::unique_ptr<PlyItem>& owned : folio) {
        const PlyItem* item = owned.get();
        if (!item)
            continue;
        const int32_t type = item->type;
        const int32_t* field = item->ColorField();
        const int32_t n = field ? *field : 0;
        if (colorant > 0 && type != PLY_WHITE_CIRCLE && n != colorant)
            continue;
        switch (type) {
            case PLY_IMAGE:
            case PLY_PLACED_IMAGE:
            case PLY_IMAGE_C:
            case PLY_PLACED_IMAGE_C:
                if (auto* image = dynamic_cast<const PlyImageItem*>(item))
                    DrawImage(dev, *image, overprintAll, precise);
                break;
            case PLY_LINE:
            case PLY_LINE_C:
                if (auto* line = dynamic_cast<const PlyLineItem*>(item)) {
                    double width = line->lineWidth;
                    if (!(width >= onePixel))
                        width = onePixel;
                    const double pixels = width * scale;
                    if (BandDeviceMissesRows(dev, line->y0, line->y1, StrokeReach(pixels)))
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
                    if (BandDeviceMissesRows(dev, v.Y0(), v.Y1(), 3))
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
