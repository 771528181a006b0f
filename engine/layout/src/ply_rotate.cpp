// Turning a whole layout by quarter turns, for devices that turn their plates and for the
// layout preview.

#include <algorithm>
#include <cstdint>

#include "engine/geometry/geometry.h"
#include "engine/layout/ply_layout.h"

namespace engine {

namespace {

constexpr double kPi = 3.141592653589793;

void Apply(const AffineMatrix& m, double& x, double& y) {
    AffineApply(x, y, m, x, y);
}

// Both corners transformed, then stored as smaller x, smaller y, larger x, larger y.
void ApplyOrdered(const AffineMatrix& m, double* r) {
    Apply(m, r[0], r[1]);
    Apply(m, r[2], r[3]);
    double x0 = std::min(r[0], r[2]), x1 = std::max(r[0], r[2]);
    double y0 = std::min(r[1], r[3]), y1 = std::max(r[1], r[3]);
    r[0] = x0;
    r[1] = y0;
    r[2] = x1;
    r[3] = y1;
}

// A circle's top-left corner after the turn; the diameter stays.
void ApplyCircle(const AffineMatrix& m, double& x, double& y, double diameter) {
    double ax = x, ay = y, bx = x + diameter, by = y + diameter;
    Apply(m, ax, ay);
    Apply(m, bx, by);
    x = std::min(ax, bx);
    y = std::min(ay, by);
}

void RotateItem(PlyItem& item, const AffineMatrix& m, int64_t quarter) {
    switch (item.type) {
        case PLY_IMAGE:
        case PLY_PLACED_IMAGE:
        case PLY_IMAGE_C:
        case PLY_PLACED_IMAGE_C:
            if (auto* image = dynamic_cast<PlyImageItem*>(&item)) {
                ApplyOrdered(m, image->rect1);
                ApplyOrdered(m, image->rect2);
                // Images turn against the layout: r - 90 n, given in 1..360.
                int64_t rest = (90 * quarter + 360 - image->rotation) % 360;
                image->rotation = static_cast<int32_t>(360 - rest);
            }
            break;
        case PLY_LINE:
        case PLY_LINE_C:
            if (auto* line = dynamic_cast<PlyLineItem*>(&item)) {
                Apply(m, line->x0, line->y0);
                Apply(m, line->x1, line->y1);
            }
            break;
        case PLY_RECT:
        case PLY_RECT_C:
            if (auto* rect = dynamic_cast<PlyRectItem*>(&item)) {
                Apply(m, rect->X0(), rect->Y0());
                Apply(m, rect->X1(), rect->Y1());
            }
            break;
        case PLY_CIRCLE:
        case PLY_CIRCLE_C:
        case PLY_WHITE_CIRCLE:
            if (auto* circle = dynamic_cast<PlyEllipseItem*>(&item))
                ApplyCircle(m, circle->x, circle->y, circle->diameter);
            break;
        case PLY_CIRCLE_OUTLINE:
        case PLY_CIRCLE_OUTLINE_C:
            if (auto* circle = dynamic_cast<PlyRectItem*>(&item))
                ApplyCircle(m, circle->X(), circle->Y(), circle->Diameter());
            break;
        case PLY_TEXT_SHORT:
        case PLY_TEXT_SHORT_C:
            if (auto* text = dynamic_cast<PlyShortTextItem*>(&item))
                Apply(m, text->x, text->y);
            break;
        case PLY_TEXT:
        case PLY_TEXT_C:
            if (auto* text = dynamic_cast<PlyTextItem*>(&item)) {
                Apply(m, text->x, text->y);
                ApplyOrdered(m, text->box);
                text->textMode = static_cast<int32_t>((text->textMode + 90 * quarter) % 360);
            }
            break;
        case PLY_PATH:
        case PLY_PATH_C:
            if (auto* path = dynamic_cast<PlyPathItem*>(&item)) {
                size_t values = std::min(path->points.size(),
                                         static_cast<size_t>(std::max(path->n, int32_t{0})));
                for (size_t i = 0; i + 1 < values; i += 2)
                    Apply(m, path->points[i], path->points[i + 1]);
            }
            break;
        default:  // folio headers and the other records keep their values
            break;
    }
}

}  // namespace

int CPlyLayout::Rotate(int32_t n) {
    double theta = kPi / 2 * n;
    if (theta == 0)
        return 0;
    AffineMatrix m, step;
    AffineIdentity(m);
    AffineTranslate(step, -m_dFolioWidth / 2, -m_dFolioHeight / 2);
    AffineMultiply(m, step, m);
    AffineRotate(step, theta);
    AffineMultiply(m, step, m);
    if (n % 2 != 0)
        std::swap(m_dFolioWidth, m_dFolioHeight);
    AffineTranslate(step, m_dFolioWidth / 2, m_dFolioHeight / 2);
    AffineMultiply(m, step, m);

    for (auto& folio : m_folios)
        for (auto& item : *folio)
            RotateItem(*item, m, n);
    return 0;
}

}  // namespace engine
