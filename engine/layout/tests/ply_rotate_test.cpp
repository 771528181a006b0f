/*
 * Exercises CPlyLayout::Rotate, which turns a whole layout by n quarter turns and rewrites its
 * items in place. The expected values come from one point mapping per turn, based on the width and
 * height before it, and odd turns exchange those two sizes. Boxes and circles need more than the
 * point mapping, because a different corner becomes the lowest one. Results are read through raw
 * pointers to items that the folio owns.
 */
#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "engine/geometry/geometry.h"
#include "engine/layout/ply_layout.h"

using namespace engine;

namespace {

constexpr double kNear = 1e-9;

struct RotatedLayout : ::testing::Test {
    CPlyLayout layout;
    PlyFolio* folio = nullptr;

    void SetUp() override {
        layout.m_dFolioWidth = 600;
        layout.m_dFolioHeight = 800;
        layout.m_folios.push_back(std::make_unique<PlyFolio>());
        folio = layout.m_folios.back().get();
    }
    // Ownership goes to the folio at once; the raw pointer lets a test set fields before the turn
    // and check them after it.
    template <class T>
    T* Add(int32_t type) {
        auto item = std::make_unique<T>(type);
        T* raw = item.get();
        folio->push_back(std::move(item));
        return raw;
    }
};

TEST_F(RotatedLayout, NoTurnChangesNothing) {
    auto* line = Add<PlyLineItem>(PLY_LINE);
    line->x0 = 12.5;
    line->y1 = 7;
    // Values are compared exactly below, not within kNear, since a turn of 0 must leave them as
    // they are.
    EXPECT_EQ(layout.Rotate(0), 0);
    EXPECT_EQ(layout.m_dFolioWidth, 600);
    EXPECT_EQ(layout.m_dFolioHeight, 800);
    EXPECT_EQ(line->x0, 12.5);
    EXPECT_EQ(line->y1, 7);
}

TEST(LayoutRotate, QuarterTurnsMapPoints) {
    // n = 1: (x, y) -> (y, W - x); n = 2: (W - x, H - y); n = 3: (H - y, x).
    struct {
        // The start point is (30, 70) on a 600 x 800 folio, so n = 1 gives (70, 570). A turn of -1
        // must equal a turn of 3.
        int32_t n;
        double x, y;
        double width, height;
    } cases[] = {{1, 70, 600 - 30, 800, 600},
                 {2, 600 - 30, 800 - 70, 600, 800},
                 {3, 800 - 70, 30, 800, 600},
                 {-1, 800 - 70, 30, 800, 600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        CPlyLayout layout;
        layout.m_dFolioWidth = 600;
        layout.m_dFolioHeight = 800;
        auto folio = std::make_unique<PlyFolio>();
        auto header = std::make_unique<FolioHeader>();
        header->width = 600;
        header->height = 800;
        auto line = std::make_unique<PlyLineItem>(PLY_LINE_C);
        line->x0 = 30;
        line->y0 = 70;
        auto path = std::make_unique<PlyPathItem>(PLY_PATH);
        path->n = 4;
        path->points = {30, 70, 30, 70};
        // Taken before the moves below, which leave the unique_ptrs empty.
        const FolioHeader* h = header.get();
        const PlyLineItem* l = line.get();
        const PlyPathItem* p = path.get();
        folio->push_back(std::move(header));
        folio->push_back(std::move(line));
        folio->push_back(std::move(path));
        layout.m_folios.push_back(std::move(folio));

        EXPECT_EQ(layout.Rotate(c.n), 0);
        EXPECT_EQ(layout.m_dFolioWidth, c.width);
        EXPECT_EQ(layout.m_dFolioHeight, c.height);
        EXPECT_NEAR(l->x0, c.x, kNear);
        EXPECT_NEAR(l->y0, c.y, kNear);
        // The path holds the same point twice, at indexes 0 and 2, which shows that later pairs
        // are mapped as well as the first.
        for (int i : {0, 2}) {
            EXPECT_NEAR(p->points[i], c.x, kNear);
            EXPECT_NEAR(p->points[i + 1], c.y, kNear);
        }
        EXPECT_EQ(h->width, 600);  // a folio header keeps its size
        EXPECT_EQ(h->height, 800);
    }
}

TEST_F(RotatedLayout, ImagesTextsAndCirclesFollowTheTurn) {
    auto* image = Add<PlyImageItem>(PLY_IMAGE);
    double r[4] = {0, 0, 100, 50};
    std::copy(r, r + 4, image->rect1);
    std::copy(r, r + 4, image->rect2);
    auto* turned = Add<PlyImageItem>(PLY_PLACED_IMAGE_C);
    turned->rotation = 90;
    auto* text = Add<PlyTextItem>(PLY_TEXT);
    text->x = 10;
    text->y = 20;
    double box[4] = {10, 20, 110, 40};
    std::copy(box, box + 4, text->box);
    auto* circle = Add<PlyEllipseItem>(PLY_WHITE_CIRCLE);
    circle->x = 10;
    circle->y = 20;
    circle->diameter = 30;
    auto* outline = Add<PlyRectItem>(PLY_CIRCLE_OUTLINE);
    outline->X() = 10;
    outline->Y() = 20;
    outline->Diameter() = 30;
    auto* rect = Add<PlyRectItem>(PLY_RECT);
    rect->X0() = 0;
    rect->Y0() = 0;
    rect->X1() = 100;
    rect->Y1() = 50;
    auto* shortText = Add<PlyShortTextItem>(PLY_TEXT_SHORT);
    shortText->x = 1;
    shortText->y = 2;

    layout.Rotate(1);
    EXPECT_EQ(layout.m_dFolioWidth, 800);
    EXPECT_EQ(layout.m_dFolioHeight, 600);
    // Corners (0, 0) and (100, 50) map to (0, 600) and (50, 500); the box is then re-ordered so
    // that the lower values come first.
    const double expected[4] = {0, 500, 50, 600};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(image->rect1[i], expected[i], kNear);
        EXPECT_NEAR(image->rect2[i], expected[i], kNear);
    }
    // An image loses 90 degrees here: 0 - 90 wraps to 270, and 90 - 90 = 0 is stored as 360.
    EXPECT_EQ(image->rotation, 270);  // images and texts turn in opposite senses
    EXPECT_EQ(turned->rotation, 360);
    EXPECT_EQ(text->textMode, 90);
    EXPECT_NEAR(text->x, 20, kNear);
    EXPECT_NEAR(text->y, 590, kNear);
    const double textBox[4] = {20, 490, 40, 590};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(text->box[i], textBox[i], kNear);
    EXPECT_NEAR(circle->x, 20, kNear);
    // A circle is held by its lowest corner, and the turn makes the old right edge the bottom: 600
    // - (10 + 30) = 560.
    EXPECT_NEAR(circle->y, 560, kNear);
    EXPECT_EQ(circle->diameter, 30);
    EXPECT_NEAR(outline->X(), 20, kNear);
    EXPECT_NEAR(outline->Y(), 560, kNear);
    // A filled rectangle's corners are not re-ordered.
    EXPECT_NEAR(rect->X0(), 0, kNear);
    EXPECT_NEAR(rect->Y0(), 600, kNear);
    EXPECT_NEAR(rect->X1(), 50, kNear);
    EXPECT_NEAR(rect->Y1(), 500, kNear);
    EXPECT_NEAR(shortText->x, 2, kNear);
    EXPECT_NEAR(shortText->y, 599, kNear);

    // Three more quarter turns: text angle 90 + 270 = 360 -> 0; a text at 300 with n = 3 -> 210.
    text->textMode = 300;
    // This turn starts from the size 800 x 600, so corner (0, 500) goes to (600 - 500, 0) = (100,
    // 0) and the image box returns to where it began.
    layout.Rotate(3);
    EXPECT_EQ(text->textMode, 210);
    EXPECT_EQ(image->rotation, 360);  // 270 - 270, given as a whole turn
    EXPECT_EQ(layout.m_dFolioWidth, 600);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(image->rect1[i], r[i], 1e-6);
}

}  // namespace
