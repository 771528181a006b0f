// Turning a whole layout by quarter turns, for devices that turn their plates and for the
// layout preview.

#include <algorithm>
#include <cstdint>

#include "engine/geometry/geometry.h"
#include "engine/layout/ply_item_kinds.h"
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

// Turning one item, one entry per kind; folio headers and other items keep their values.
struct ItemTurn {
    const AffineMatrix& m;
    int64_t quarter;

    void operator()(FolioHeader&) const {}
    void operator()(PlyImageItem& image) const {
        ApplyOrdered(m, image.rect1);
        ApplyOrdered(m, image.rect2);
        // Images turn against the layout: r - 90 n, given in 1..360.
        int64_t rest = (90 * quarter + 360 - image.rotation) % 360;
        image.rotation = static_cast<int32_t>(360 - rest);
    }
    void operator()(PlyLineItem& line) const {
        Apply(m, line.x0, line.y0);
        Apply(m, line.x1, line.y1);
    }
    void operator()(PlyRectItem& rect) const {
        if (rect.IsCircleOutline()) {
            ApplyCircle(m, rect.X(), rect.Y(), rect.Diameter());
        } else {
            Apply(m, rect.X0(), rect.Y0());
            Apply(m, rect.X1(), rect.Y1());
        }
    }
    void operator()(PlyEllipseItem& circle) const {
        ApplyCircle(m, circle.x, circle.y, circle.diameter);
    }
    void operator()(PlyPathItem& path) const {
        size_t values =
            std::min(path.points.size(), static_cast<size_t>(std::max(path.n, int32_t{0})));
        for (size_t i = 0; i + 1 < values; i += 2)
            Apply(m, path.points[i], path.points[i + 1]);
    }
    void operator()(PlyTextItem& text) const {
        Apply(m, text.x, text.y);
        ApplyOrdered(m, text.box);
        text.textMode = static_cast<int32_t>((text.textMode + 90 * quarter) % 360);
    }
    void operator()(PlyShortTextItem& text) const { Apply(m, text.x, text.y); }
    void operator()(PlyOtherItem) const {}
};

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
            VisitPlyItem(*item, ItemTurn{m, n});
    return 0;
}

}  // namespace engine
