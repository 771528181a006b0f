#include "engine/raster/vector_path.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/raster_canvas.h"

using namespace engine;

namespace {

TEST(Path, RectangleAndEllipseStreams) {
    CPath p;
    path_rect(p, 0, 0, 10, 5);
    ASSERT_EQ(p.Stream().size(), 13u);
    EXPECT_EQ(p.Stream()[0], PATH_MOVETO);
    EXPECT_EQ(p.Stream()[3], PATH_LINETO);
    EXPECT_EQ(p.Stream()[12], PATH_CLOSE);
    std::vector<float> expected = {1, 0, 0, 2, 10, 0, 2, 10, 5, 2, 0, 5, 4};
    std::vector<float> words;
    PathForEach(p, [&](uint32_t op, const float* pts) {
        words.push_back(static_cast<float>(op));
        for (int k = 0; k < (op == PATH_CLOSE ? 0 : 2); ++k)
            words.push_back(pts[k]);
    });
    EXPECT_EQ(words, expected);

    CPath e;
    path_ellipse(e, 0, 0, 2, 2);
    std::vector<float> first;
    PathForEach(e, [&](uint32_t op, const float* pts) {
        if (first.empty() && op == PATH_CURVETO)
            first.assign(pts, pts + 6);
    });
    EXPECT_EQ(e.Stream()[0], PATH_MOVETO);
    EXPECT_EQ(std::bit_cast<float>(e.Stream()[1]), 1.f);
    EXPECT_EQ(std::bit_cast<float>(e.Stream()[2]), 0.f);
    ASSERT_EQ(first.size(), 6u);
    EXPECT_NEAR(first[0], 1.5523, 1e-4);
    EXPECT_NEAR(first[1], 0, 1e-6);
    EXPECT_NEAR(first[2], 2, 1e-6);
    EXPECT_NEAR(first[3], 0.4477, 1e-4);
    EXPECT_EQ(first[4], 2);
    EXPECT_EQ(first[5], 1);
    EXPECT_EQ(e.m_curX, 1);  // back at the start
    EXPECT_EQ(e.m_curY, 0);
}

TEST(Path, GrowsAndKeepsItsStream) {
    auto p = path_new();
    ASSERT_TRUE(p);
    path_moveto(*p, -1, -2);
    for (int i = 0; i < 10000; ++i)
        path_lineto(*p, static_cast<float>(i), static_cast<float>(2 * i));
    EXPECT_EQ(p->ClosePath(), 3 + 3 * 10000);
    EXPECT_EQ(p->Used(), 3 + 3 * 10000 + 1);
    int lines = 0;
    PathForEach(*p, [&](uint32_t op, const float* pts) {
        if (op == PATH_LINETO) {
            EXPECT_EQ(pts[0], static_cast<float>(lines));
            EXPECT_EQ(pts[1], static_cast<float>(2 * lines));
            ++lines;
        }
    });
    EXPECT_EQ(lines, 10000);
    EXPECT_EQ(p->m_startX, -1);
    EXPECT_EQ(p->m_reserved[0], 0);
    path_free(p);
    EXPECT_FALSE(p);
}

TEST(Path, BoundingBoxAndTransform) {
    CPath p;
    int32_t box[4] = {1, 1, 1, 1};
    path_bbox(p, box);
    EXPECT_EQ(box[0] | box[1] | box[2] | box[3], 0);  // empty

    p.MoveTo(10.7f, 20);
    p.CurveTo(-5.5f, 30, 40, 99.9f, 12, 22);
    path_bbox(p, box);
    EXPECT_EQ(box[0], -5);
    EXPECT_EQ(box[1], 20);
    EXPECT_EQ(box[2], 40);
    EXPECT_EQ(box[3], 99);

    auto t = path_transform(p, FloatMatrix{2, 0, 0, 3, 1, 1});
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Stream()[0], PATH_MOVETO);
    EXPECT_EQ(t->Stream()[3], PATH_CURVETO);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(t->Stream()[1]), 22.4f);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(t->Stream()[8]), 25);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(t->Stream()[9]), 67);

    // Points far beyond any plate are held to the coordinate range.
    CPath far;
    far.MoveTo(-1e30f, 0);
    far.LineTo(std::numeric_limits<float>::infinity(), 5);
    path_bbox(far, box);
    EXPECT_EQ(box[0], -kCoordLimit);
    EXPECT_EQ(box[2], kCoordLimit);
}

TEST(Path, FillClosesEverySubpath) {
    RasterCanvas c(64, 64);
    CPath p;
    p.MoveTo(4, 4);
    p.LineTo(20, 4);
    p.LineTo(20, 20);  // left open: closed back to (4, 4) by the next move
    p.MoveTo(30, 30);
    p.LineTo(50, 30);
    p.LineTo(50, 50);
    p.LineTo(30, 50);  // open at the end
    ASSERT_TRUE(c.FillPath(p));
    EXPECT_TRUE(c.Get(18, 6));   // inside the triangle
    EXPECT_FALSE(c.Get(6, 18));  // on the other side of its closing edge
    EXPECT_TRUE(c.Get(40, 40));
    EXPECT_EQ(c.Pool().used, 0);

    RasterCanvas d(64, 64);
    CPath moveOnly;
    moveOnly.MoveTo(10, 10);
    ASSERT_TRUE(d.FillPath(moveOnly));
    EXPECT_EQ(d.CountInk(), 0);

    // A circle of diameter 40: its curves flattened, about pi r^2 pixels.
    RasterCanvas e(64, 64);
    CPath circle;
    path_ellipse(circle, 10, 10, 50, 50);
    ASSERT_TRUE(e.FillPath(circle));
    EXPECT_NEAR(static_cast<double>(e.CountInk()), M_PI * 400, 0.06 * M_PI * 400);
    EXPECT_TRUE(e.Get(30, 30));
    EXPECT_FALSE(e.Get(12, 12));
}

struct Quad {
    float v[8];
};
struct Dot {
    float x, y, r;
};

struct Recorder {
    std::vector<Quad> quads;
    std::vector<Dot> dots;
    StrokeState st;
    std::function<void(float, float, float, float, float, float, float, float)> onQuad =
        [this](float a, float b, float c, float d, float e, float f, float g, float h) {
            quads.push_back({{a, b, c, d, e, f, g, h}});
        };
    std::function<void(float, float, float)> onDot = [this](float x, float y, float r) {
        dots.push_back({x, y, r});
    };
    void Setup(float width, int32_t cap = CAP_BUTT, int32_t join = JOIN_MITER,
               int32_t dashCount = 0, const float* dashes = nullptr) {
        quads.clear();
        dots.clear();
        stroke_setup(st, FloatMatrix{}, width, cap, join, 10.0f, dashCount, dashes, 0, onQuad,
                     onDot);
    }
};

void ExpectQuad(const Quad& q, std::initializer_list<float> corners) {
    int i = 0;
    for (float v : corners) {
        EXPECT_NEAR(q.v[i], v, 1e-4) << "corner value " << i;
        ++i;
    }
}

TEST(Stroke, WidthFourLine) {
    Recorder r;
    r.Setup(4);
    CPath p;
    p.MoveTo(0, 0);
    p.LineTo(10, 0);
    path_stroke(p, r.st);
    ASSERT_EQ(r.quads.size(), 1u);
    ExpectQuad(r.quads[0], {0, -2, 10, -2, 10, 2, 0, 2});
    EXPECT_TRUE(r.dots.empty());

    // Through a matrix: path units to pixels.
    stroke_setup(r.st, FloatMatrix{2, 0, 0, 2, 5, 5}, 4, CAP_BUTT, JOIN_MITER, 10, 0, nullptr, 0,
                 r.onQuad, r.onDot);
    r.quads.clear();
    path_stroke(p, r.st);
    ASSERT_EQ(r.quads.size(), 1u);
    ExpectQuad(r.quads[0], {5, 3, 25, 3, 25, 7, 5, 7});
}

TEST(Stroke, MiterBecomesBevelAtSharpAngles) {
    Recorder r;
    r.Setup(4);
    CPath corner;
    corner.MoveTo(0, 0);
    corner.LineTo(10, 0);
    corner.LineTo(10, 10);
    path_stroke(corner, r.st);
    // Segment, miter join (two quadrilaterals), segment.
    ASSERT_EQ(r.quads.size(), 4u);
    ExpectQuad(r.quads[1], {12, 0, 12, -2, 10, -2, 10, 0});  // the square outer corner
    ExpectQuad(r.quads[2], {8, 0, 8, 2, 10, 2, 10, 0});

    // An angle of about 11 degrees between the segments: the miter is longer than 10 widths.
    for (double degrees : {11.0, 12.0}) {
        r.Setup(4);
        CPath sharp;
        const double a = degrees * M_PI / 180;
        sharp.MoveTo(0, 0);
        sharp.LineTo(100, 0);
        sharp.LineTo(static_cast<float>(100 - 100 * std::cos(a)),
                     static_cast<float>(100 * std::sin(a)));
        path_stroke(sharp, r.st);
        ASSERT_EQ(r.quads.size(), 4u);
        // Bevel: both join quadrilaterals begin with the first segment's end corner p1.
        const bool bevel = std::fabs(r.quads[1].v[0] - 100) < 1e-3 &&
                           std::fabs(r.quads[1].v[1] + 2) < 1e-3 &&
                           std::fabs(r.quads[2].v[0] - 100) < 1e-3;
        EXPECT_EQ(bevel, degrees < 11.5) << degrees;  // 1 / sin(5.75 degrees) = 9.98
    }

    // The bevel join itself.
    r.Setup(4, CAP_BUTT, JOIN_BEVEL);
    path_stroke(corner, r.st);
    ASSERT_EQ(r.quads.size(), 4u);
    ExpectQuad(r.quads[1], {10, -2, 12, 0, 8, 0, 10, 2});
    ExpectQuad(r.quads[2], {10, -2, 12, 0, 10, 2, 8, 0});

    // Round joins are dots at the corner.
    r.Setup(4, CAP_BUTT, JOIN_ROUND);
    path_stroke(corner, r.st);
    EXPECT_EQ(r.quads.size(), 2u);
    ASSERT_EQ(r.dots.size(), 1u);
    EXPECT_EQ(r.dots[0].x, 10);
    EXPECT_EQ(r.dots[0].y, 0);
    EXPECT_EQ(r.dots[0].r, 2);
}

TEST(Stroke, ClosedTriangleJoinsBackToItsStart) {
    Recorder r;
    r.Setup(2, CAP_ROUND, JOIN_ROUND);
    CPath p;
    p.MoveTo(0, 0);
    p.LineTo(40, 0);
    p.LineTo(20, 30);
    p.ClosePath();
    path_stroke(p, r.st);
    EXPECT_EQ(r.quads.size(), 3u);  // the closing segment is drawn
    ASSERT_EQ(r.dots.size(), 3u);   // joins at (40, 0), (20, 30) and back at (0, 0); no caps
    EXPECT_EQ(r.dots[2].x, 0);
    EXPECT_EQ(r.dots[2].y, 0);

    // Miter joins: the join at the start uses the closing and the first segment.
    r.Setup(2);
    path_stroke(p, r.st);
    ASSERT_EQ(r.quads.size(), 9u);  // 3 segments, 3 joins of two
    const Quad& last = r.quads.back();
    EXPECT_EQ(last.v[6], 0);  // its fourth corner is the join point
    EXPECT_EQ(last.v[7], 0);

    // Open, the same points get caps and no closing join.
    CPath open;
    open.MoveTo(0, 0);
    open.LineTo(40, 0);
    open.LineTo(20, 30);
    r.Setup(2, CAP_ROUND, JOIN_ROUND);
    path_stroke(open, r.st);
    EXPECT_EQ(r.quads.size(), 2u);
    ASSERT_EQ(r.dots.size(), 3u);  // the join and two caps
    EXPECT_EQ(r.dots[1].x, 0);
    EXPECT_EQ(r.dots[2].x, 20);
    EXPECT_EQ(r.dots[2].y, 30);

    r.Setup(2, CAP_SQUARE);
    CPath line;
    line.MoveTo(0, 0);
    line.LineTo(10, 0);
    path_stroke(line, r.st);
    ASSERT_EQ(r.quads.size(), 3u);
    ExpectQuad(r.quads[1], {0, -1, -1, -1, -1, 1, 0, 1});
    ExpectQuad(r.quads[2], {10, -1, 11, -1, 11, 1, 10, 1});
}

TEST(Stroke, NothingToDrawDrawsNothing) {
    Recorder r;
    // First a real stroke, so that the state holds segments of its own.
    r.Setup(6, CAP_ROUND);
    CPath p;
    p.MoveTo(0, 0);
    p.LineTo(50, 0);
    p.LineTo(50, 50);
    path_stroke(p, r.st);
    ASSERT_FALSE(r.quads.empty());

    // Zero width: nothing, not even the previous stroke's segments.
    r.Setup(0, CAP_ROUND, JOIN_ROUND);
    path_stroke(p, r.st);
    CPath closed = p;
    closed.ClosePath();
    path_stroke(closed, r.st);
    EXPECT_TRUE(r.quads.empty());
    EXPECT_TRUE(r.dots.empty());

    // A move and no line: nothing, caps included.
    r.Setup(4, CAP_SQUARE);
    CPath move;
    move.MoveTo(3, 3);
    move.MoveTo(5, 5);
    path_stroke(move, r.st);
    EXPECT_TRUE(r.quads.empty());

    // A line to the current point adds no segment and no join.
    r.Setup(4);
    CPath same;
    same.MoveTo(0, 0);
    same.LineTo(10, 0);
    same.LineTo(10, 0);
    same.LineTo(20, 0);
    path_stroke(same, r.st);
    ASSERT_EQ(r.quads.size(), 2u + 2u);  // two segments and their (straight) miter join
}

TEST(Stroke, CurvesAreFlattenedAndBounded) {
    Recorder r;
    r.Setup(1);
    CPath p;
    p.MoveTo(0, 0);
    p.CurveTo(0, 100, 100, 100, 100, 0);
    path_stroke(p, r.st);
    EXPECT_GT(r.quads.size(), 8u);
    EXPECT_NEAR(r.st.curDevX, 100, 1e-4);  // the stroke ends at the curve's end
    EXPECT_NEAR(r.st.curDevY, 0, 1e-4);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float v : {nan, 1e38f, std::numeric_limits<float>::infinity()}) {
        r.Setup(1);
        CPath bad;
        bad.MoveTo(0, 0);
        bad.CurveTo(v, 0, 0, v, 5, 5);
        path_stroke(bad, r.st);
        EXPECT_LE(r.quads.size(), 2 * (size_t{1} << kBezierMaxDepth));
    }
}

TEST(Stroke, Dashes) {
    Recorder r;
    const float dashes[2] = {3, 2};
    r.Setup(2, CAP_BUTT, JOIN_MITER, 2, dashes);
    CPath p;
    p.MoveTo(0, 0);
    p.LineTo(12, 0);
    path_stroke(p, r.st);
    // On 0..3, 5..8, 10..12.
    ASSERT_EQ(r.quads.size(), 3u);
    ExpectQuad(r.quads[0], {0, -1, 3, -1, 3, 1, 0, 1});
    ExpectQuad(r.quads[1], {5, -1, 8, -1, 8, 1, 5, 1});
    ExpectQuad(r.quads[2], {10, -1, 12, -1, 12, 1, 10, 1});
    // The phase runs on into the next segment: 12 lies one unit into the dash at 10.
    p.LineTo(12, 10);
    r.Setup(2, CAP_BUTT, JOIN_MITER, 2, dashes);
    path_stroke(p, r.st);
    // Segment 2 starts with the join and the piece 0..1 of the dash begun at 10.
    ASSERT_GE(r.quads.size(), 6u);
    EXPECT_NEAR(r.quads[5].v[3], 1, 1e-4);

    // Dash arrays that cannot be walked are no dashes.
    const float zero[2] = {0, 0}, negative[2] = {3, -3};
    for (const float* d : {zero, negative}) {
        r.Setup(2, CAP_BUTT, JOIN_MITER, 2, d);
        EXPECT_EQ(r.st.dashCount, 0);
    }
    const float many[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    r.Setup(2, CAP_BUTT, JOIN_MITER, 12, many);
    EXPECT_EQ(r.st.dashCount, kStrokeMaxDashes);
    // Pieces far too small for the segment: drawn solid.
    const float tiny[2] = {1e-6f, 1e-6f};
    r.Setup(2, CAP_BUTT, JOIN_MITER, 2, tiny);
    CPath longLine;
    longLine.MoveTo(0, 0);
    longLine.LineTo(100000, 0);
    path_stroke(longLine, r.st);
    EXPECT_EQ(r.quads.size(), 1u);
}

TEST(Stroke, Intersections) {
    float x, y;
    EXPECT_EQ(line_intersection(0, 0, 10, 0, 5, -5, 5, 5, x, y), 0);
    EXPECT_FLOAT_EQ(x, 5);
    EXPECT_FLOAT_EQ(y, 0);
    EXPECT_EQ(line_intersection(0, 0, 10, 0, 0, 1, 10, 1, x, y), -1);  // parallel
    EXPECT_FLOAT_EQ(point_distance(0, 0, 3, 4), 5);
    EXPECT_FLOAT_EQ(point_line_distance(5, 5, 0, 0, 10, 0), 5);
}

TEST(TrimInPlace, Blanks) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"  a b  ", "a b"}, {"", ""}, {"   ", ""}, {"x", "x"}, {"\tplug.i32\r\n", "plug.i32"}};
    for (const auto& c : cases) {
        char buf[32];
        std::strcpy(buf, c.in);
        TrimInPlace(buf);
        EXPECT_STREQ(buf, c.out);
    }
    TrimInPlace(nullptr);
}

}  // namespace

namespace {

// Two renderers, each with its own pool, stroke state and screen (the band renderer and the
// preview thread), draw side by side and get what each gets alone.
void DrawScene(RasterCanvas& c, HalftoneScreen& screen, int seed) {
    screen_set(screen, 1200, 60 + seed, 45, kDefaultSpotTable);
    c.SetScreen(&screen);
    for (int k = 0; k < 40; ++k) {
        screen_pattern(screen, (k * 37 + seed) % 256);
        CPath p;
        path_ellipse(p, 5.f + k * 7, 5.f + (k * 13) % 150, 60.f + k * 7, 70.f + (k * 13) % 150);
        c.FillPath(p);
        CPath l;
        l.MoveTo(static_cast<float>(k * 9), 0);
        l.LineTo(static_cast<float>(300 - k * 5), 230);
        l.LineTo(static_cast<float>(k * 3), 120);
        c.StrokePath(l, 1.f + k % 7);
    }
}

TEST(Renderers, TwoDrawSideBySide) {
    RasterCanvas alone1(320, 240), alone2(320, 240);
    HalftoneScreen s1, s2;
    DrawScene(alone1, s1, 1);
    DrawScene(alone2, s2, 2);

    RasterCanvas side1(320, 240), side2(320, 240);
    HalftoneScreen t1, t2;
    std::thread a([&] { DrawScene(side1, t1, 1); });
    std::thread b([&] { DrawScene(side2, t2, 2); });
    a.join();
    b.join();
    for (int32_t y = 0; y < 240; ++y) {
        ASSERT_EQ(std::memcmp(side1.Row(y), alone1.Row(y), static_cast<size_t>(side1.RowBytes())),
                  0);
        ASSERT_EQ(std::memcmp(side2.Row(y), alone2.Row(y), static_cast<size_t>(side2.RowBytes())),
                  0);
    }
    EXPECT_GT(alone1.CountInk(), 0);
}

}  // namespace
