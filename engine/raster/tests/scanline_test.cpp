#include "engine/raster/scanline.h"

#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/raster/vector_path.h"

using namespace engine;

namespace {

using Spans = std::vector<std::vector<int32_t>>;  // per line: y, x0, x1

Spans Collect(const slt_table& t) {
    Spans out;
    slt_foreach(t, [&](int32_t y, int32_t x0, int32_t x1) { out.push_back({y, x0, x1}); });
    return out;
}

Spans Emitted(const slt_table& t, const slt_table& clip) {
    Spans out;
    slt_emit(t, clip, [&](int32_t y, int32_t x0, int32_t x1) { out.push_back({y, x0, x1}); });
    return out;
}

// The pixels of a table's spans through a clip.
std::set<std::pair<int32_t, int32_t>> Pixels(const slt_table& t, const slt_table& clip) {
    std::set<std::pair<int32_t, int32_t>> px;
    slt_emit(t, clip, [&](int32_t y, int32_t x0, int32_t x1) {
        for (int32_t x = x0; x <= x1; ++x)
            px.insert({x, y});
    });
    return px;
}

struct Pool : ::testing::Test {
    SltPool pool;
    slt_table clip;
    void SetUp() override {
        ASSERT_EQ(slt_init(pool, 1000), 0);
        slt_rect(clip, 0, 0, 100000, 100000);
    }
    // A closed polygon's edges (points in order) in a fresh table, merged.
    void Polygon(slt_table& t, std::initializer_list<std::pair<int32_t, int32_t>> pts,
                 bool start = true) {
        std::vector<std::pair<int32_t, int32_t>> p(pts);
        if (start) {
            ASSERT_EQ(slt_start(pool, t, 0, 0, 200, 200, 0), 0);
        }
        for (size_t i = 0; i < p.size(); ++i) {
            auto a = p[i], b = p[(i + 1) % p.size()];
            slt_edge(t, a.first, a.second, b.first, b.second);
        }
    }
};

TEST_F(Pool, EdgeRowsIncludeTheTopAndNotTheBottom) {
    slt_table t;
    ASSERT_EQ(slt_start(pool, t, 0, 0, 20, 20, 0), 0);
    slt_edge(t, 10, 5, 10, 9);  // given downwards: direction -1
    slt_edge(t, 3, 9, 3, 5);    // upwards: +1
    slt_edge(t, 0, 2, 19, 2);   // horizontal: nothing
    std::vector<int32_t> v;
    for (int32_t y = 0; y <= 20; ++y) {
        int32_t n = slt_get_spans(t, y, v);
        if (y >= 5 && y <= 8) {
            ASSERT_EQ(n, 2) << y;
            EXPECT_EQ(v, (std::vector<int32_t>{3, 10}));
        } else {
            EXPECT_EQ(n, -1) << y;
        }
    }
    const SltCell& head = pool.cells[static_cast<size_t>(t.cells + 5)];
    EXPECT_EQ(head.x, 3);
    EXPECT_EQ(head.direction, 1);
    EXPECT_EQ(pool.cells[static_cast<size_t>(head.next)].direction, -1);
    EXPECT_EQ(slt_get_spans(t, 21, v), -1);
    slt_free(t);
    EXPECT_EQ(pool.used, 0);
}

TEST_F(Pool, NonZeroWindingGivesUnionsAndHoles) {
    // Two overlapping squares of the same sense fill their union.
    slt_table t;
    Polygon(t, {{10, 10}, {50, 10}, {50, 50}, {10, 50}});
    Polygon(t, {{30, 30}, {70, 30}, {70, 70}, {30, 70}}, false);
    slt_merge(t);
    auto px = Pixels(t, clip);
    EXPECT_TRUE(px.count({40, 40}));
    EXPECT_TRUE(px.count({20, 20}));
    EXPECT_TRUE(px.count({60, 60}));
    std::vector<int32_t> v;
    ASSERT_EQ(slt_get_spans(t, 40, v), 2);  // one span 10 .. 70
    EXPECT_EQ(v, (std::vector<int32_t>{10, 70}));
    slt_free(t);

    // A square with a hole of the other sense leaves the hole empty.
    Polygon(t, {{10, 10}, {90, 10}, {90, 90}, {10, 90}});
    Polygon(t, {{30, 30}, {30, 70}, {70, 70}, {70, 30}}, false);
    slt_merge(t);
    px = Pixels(t, clip);
    EXPECT_TRUE(px.count({20, 50}));
    EXPECT_FALSE(px.count({50, 50}));
    EXPECT_TRUE(px.count({80, 50}));
    EXPECT_EQ(slt_contains(t, 50, 50), 0);
    EXPECT_EQ(slt_contains(t, 20, 50), 1);
    EXPECT_EQ(slt_contains(t, 20, 500), -1);
    slt_free(t);
}

TEST_F(Pool, CrossingsWithEqualXKeepSpansWhole) {
    // Two squares sharing the edge x = 50, and a third meeting them at a corner column.
    slt_table t;
    Polygon(t, {{10, 10}, {50, 10}, {50, 40}, {10, 40}});
    Polygon(t, {{50, 10}, {90, 10}, {90, 40}, {50, 40}}, false);
    slt_merge(t);
    Spans spans = Collect(t);
    ASSERT_EQ(spans.size(), 30u);
    for (const auto& s : spans)  // the shared edge leaves no gap
        EXPECT_EQ(s, (std::vector<int32_t>{s[0], 10, 90}));
    slt_free(t);

    // A new crossing goes in front of crossings of equal x.
    ASSERT_EQ(slt_start(pool, t, 0, 0, 10, 0, 0), 0);
    slt_add(t, 5, 0, 1);
    slt_add(t, 5, 0, -1);
    slt_add(t, 5, 0, 0);
    slt_add(t, 2, 0, 1);
    std::vector<int32_t> v;
    ASSERT_EQ(slt_get_spans(t, 0, v), 4);
    EXPECT_EQ(v, (std::vector<int32_t>{2, 5, 5, 5}));
    int32_t c = pool.cells[static_cast<size_t>(t.cells)].next;
    std::vector<int32_t> dirs;
    for (; c >= 0; c = pool.cells[static_cast<size_t>(c)].next)
        dirs.push_back(pool.cells[static_cast<size_t>(c)].direction);
    EXPECT_EQ(dirs, (std::vector<int32_t>{0, -1, 1}));
    slt_free(t);
}

TEST_F(Pool, SelfIntersectingStarFillsItsCentre) {
    // A five-pointed star drawn in one stroke: the centre pentagon has winding 2.
    std::vector<std::pair<int32_t, int32_t>> pts;
    for (int k = 0; k < 5; ++k) {
        double a = -M_PI / 2 + k * 4 * M_PI / 5;
        pts.push_back({static_cast<int32_t>(100 + 90 * std::cos(a)),
                       static_cast<int32_t>(100 + 90 * std::sin(a))});
    }
    slt_table t;
    ASSERT_EQ(slt_start(pool, t, 0, 0, 200, 200, 0), 0);
    for (size_t i = 0; i < pts.size(); ++i)
        slt_edge(t, pts[i].first, pts[i].second, pts[(i + 1) % 5].first, pts[(i + 1) % 5].second);
    // Even-odd pairing of the raw crossings leaves the centre empty...
    auto raw = Pixels(t, clip);
    EXPECT_FALSE(raw.count({100, 105}));
    // ...the non-zero rule fills it.
    slt_merge(t);
    auto px = Pixels(t, clip);
    EXPECT_TRUE(px.count({100, 105}));
    EXPECT_TRUE(px.count({100, 20}));    // the top point
    EXPECT_FALSE(px.count({100, 165}));  // between the two lower points
    EXPECT_FALSE(px.count({5, 5}));
    slt_free(t);
}

TEST_F(Pool, Discs) {
    slt_table t;
    ASSERT_EQ(slt_disc(pool, t, 50, 60, 1), 0);
    // Only the centre line: the top and bottom lines get one unpaired crossing each.
    EXPECT_EQ(Emitted(t, clip), (Spans{{60, 49, 51}}));
    slt_free(t);

    ASSERT_EQ(slt_disc(pool, t, 500, 500, 100), 0);
    auto px = Pixels(t, clip);
    EXPECT_NEAR(static_cast<double>(px.size()), M_PI * 100 * 100, 0.03 * M_PI * 100 * 100);
    EXPECT_TRUE(px.count({500, 500}));
    EXPECT_TRUE(px.count({599, 500}));
    EXPECT_TRUE(px.count({401, 500}));
    EXPECT_FALSE(px.count({600 + 1, 500}));
    EXPECT_FALSE(px.count({575, 575}));  // outside the circle, inside its box
    slt_free(t);

    // A huge radius is drawn with the bounded radius, only on the allowed lines.
    slt_limit_rows(pool, 0, 10);
    ASSERT_EQ(slt_disc(pool, t, 0, 0, 2000000000), 0);
    EXPECT_EQ(t.y1 - t.y0 + 1, 11);
    EXPECT_EQ(Emitted(t, clip).size(), 11u);
    slt_free(t);
}

TEST_F(Pool, EmitThroughTheClip) {
    slt_table t, small;
    slt_rect(small, 20, 10, 40, 12);
    ASSERT_EQ(slt_start(pool, t, 0, 0, 100, 100, 0), 0);
    slt_span(t, 11, 0, 30);
    slt_span(t, 11, 35, 90);
    slt_span(t, 12, 50, 60);  // right of the clip
    slt_span(t, 50, 0, 99);   // below it
    EXPECT_EQ(Emitted(t, small), (Spans{{11, 20, 30}, {11, 35, 40}}));

    // Two crossing tables: the spans of both.
    slt_table other;
    ASSERT_EQ(slt_start(pool, other, 0, 0, 100, 100, 0), 0);
    slt_span(other, 11, 25, 37);
    slt_span(other, 11, 80, 200);
    EXPECT_EQ(Emitted(t, other), (Spans{{11, 25, 30}, {11, 35, 37}, {11, 80, 90}}));
    EXPECT_EQ(Emitted(other, t), Emitted(t, other));
    slt_free(other);
    slt_free(t);

    // Lines above the clip give nothing; a rectangle in a rectangle is cut to both.
    slt_table above, rect;
    ASSERT_EQ(slt_start(pool, above, 0, 0, 100, 9, 0), 0);
    slt_span(above, 5, 0, 100);
    EXPECT_TRUE(Emitted(above, small).empty());
    slt_free(above);
    slt_rect(rect, 30, 0, 100, 11);
    EXPECT_EQ(Emitted(rect, small), (Spans{{10, 30, 40}, {11, 30, 40}}));
}

TEST(SltIntersect, Lists) {
    struct {
        std::vector<int32_t> a, b, out;
    } cases[] = {
        {{0, 10}, {5, 20}, {5, 10}},
        {{0, 10, 20, 30}, {5, 25}, {5, 10, 20, 25}},
        {{0, 4}, {5, 9}, {}},
        {{0, 10}, {10, 10}, {10, 10}},
        {{0, 10, 12, 14}, {0, 10, 12, 14}, {0, 10, 12, 14}},
        {{0}, {0, 10}, {}},  // fewer than two values
    };
    for (const auto& c : cases) {
        std::vector<int32_t> out(c.a.size() + c.b.size());
        int32_t n = slt_intersect(c.a.data(), static_cast<int32_t>(c.a.size()), c.b.data(),
                                  static_cast<int32_t>(c.b.size()), out.data());
        out.resize(static_cast<size_t>(n));
        EXPECT_EQ(out, c.out);
    }
}

TEST_F(Pool, ZeroAndNegativeXKeepTheirPlace) {
    // A crossing at x = 0 is emitted as 0; a one-pixel line on column 0 is drawn; a shape left
    // of the page is not.
    slt_table t;
    ASSERT_EQ(slt_start(pool, t, -10, 0, 10, 10, 0), 0);
    slt_edge(t, 0, 0, 0, 5);
    slt_edge(t, 4, 5, 4, 0);
    slt_edge(t, -9, 6, -9, 8);
    slt_edge(t, -3, 8, -3, 6);
    slt_merge(t);
    EXPECT_EQ(Emitted(t, clip), (Spans{{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}}));
    slt_free(t);

    ASSERT_EQ(slt_line(pool, t, 0, 3, 0, 6), 0);
    EXPECT_EQ(Emitted(t, clip), (Spans{{3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}}));
    slt_free(t);
}

TEST_F(Pool, LinesStayConnected) {
    slt_table t;
    // Shallow: each line's span reaches from just beyond the previous x.
    ASSERT_EQ(slt_line(pool, t, 0, 0, 30, 3), 0);
    EXPECT_EQ(Emitted(t, clip), (Spans{{0, 0, 0}, {1, 1, 10}, {2, 11, 20}, {3, 21, 30}}));
    slt_free(t);
    // Steep and right to left.
    ASSERT_EQ(slt_line(pool, t, 5, 4, 3, 0), 0);
    EXPECT_EQ(Emitted(t, clip), (Spans{{0, 3, 3}, {1, 3, 3}, {2, 4, 4}, {3, 4, 4}, {4, 5, 5}}));
    slt_free(t);
    // Horizontal: one span.
    ASSERT_EQ(slt_line(pool, t, 9, 7, 2, 7), 0);
    EXPECT_EQ(Emitted(t, clip), (Spans{{7, 2, 9}}));
    slt_free(t);
    EXPECT_EQ(pool.used, 0);
}

TEST(SltPlate, EdgeOverAWholePlateHeightInABand) {
    // 2400 dpi, 30 x 40 inches: 72000 x 96000 pixels. The products of the edge overflow 32
    // bits; the table covers only the band's lines.
    SltPool pool;
    ASSERT_EQ(slt_init(pool, 100000), 0);
    const int32_t first = 60000, end = 60256;
    slt_limit_rows(pool, first, end);
    slt_table clip, t;
    slt_rect(clip, 0, first, 72000, end);
    CPath path;
    path.MoveTo(0, 0);
    path.LineTo(72000, 96000);
    path.LineTo(0, 96000);
    path.ClosePath();
    ASSERT_EQ(path_fill(path, pool, t), 0);
    EXPECT_EQ(t.y0, first);
    EXPECT_EQ(t.y1, end);
    slt_merge(t);
    int32_t lines = 0;
    slt_emit(t, clip, [&](int32_t y, int32_t x0, int32_t x1) {
        ++lines;
        EXPECT_EQ(x0, 0);
        EXPECT_EQ(x1, static_cast<int32_t>(int64_t{72000} * y / 96000)) << y;
    });
    EXPECT_EQ(lines, end - first);  // the last line of the table gets no crossings
    slt_free(t);
    EXPECT_EQ(pool.used, 0);

    // A band far below the shape: an empty table, nothing drawn.
    slt_limit_rows(pool, 200000, 200100);
    ASSERT_EQ(path_fill(path, pool, t), 0);
    EXPECT_TRUE(Collect(t).empty());
    slt_free(t);
}

TEST(SltPool, GrowsByIndicesAndKeepsStackOrder) {
    SltPool pool;
    ASSERT_EQ(slt_init(pool, 4), 0);
    slt_table t;
    ASSERT_EQ(slt_start(pool, t, 0, 0, 1000, 9, 0), 0);  // 10 lines do not fit: grown
    EXPECT_GE(t.capacity, 10);
    // 5000 crossings on one line: many growths, the list stays sorted and whole.
    for (int32_t i = 0; i < 5000; ++i)
        ASSERT_EQ(slt_add(t, (i * 7919) % 5000 + 1, 3, 1), 0);
    std::vector<int32_t> v;
    ASSERT_EQ(slt_get_spans(t, 3, v), 5000);
    for (int32_t i = 0; i < 5000; ++i)
        ASSERT_EQ(v[static_cast<size_t>(i)], i + 1);
    EXPECT_EQ(pool.used, t.capacity);

    // Only the newest table may grow.
    slt_table newer;
    ASSERT_EQ(slt_start(pool, newer, 0, 0, 10, 0, 0), 0);
    int32_t before = t.capacity;
    for (int32_t i = 0; i < 2000 && t.error == 0; ++i)
        slt_add(t, i + 1, 4, 1);
    EXPECT_EQ(t.error, 1);
    EXPECT_EQ(t.capacity, before);
    EXPECT_TRUE(Collect(t).empty());  // a table that lost crossings gives nothing
    slt_free(newer);
    slt_free(t);
    EXPECT_EQ(pool.used, 0);
    slt_reset(pool);
    EXPECT_EQ(pool.capacity, 0);
}

TEST(SltPool, LimitsEndInAFailureNotAnAllocation) {
    SltPool pool;
    ASSERT_EQ(slt_init(pool, 100), 0);
    pool.maxCells = 1000;
    slt_table t;
    testing::internal::CaptureStdout();
    EXPECT_EQ(slt_start(pool, t, 0, -2000000000, 10, 2000000000, 0), -1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("*** slt_start("), std::string::npos);
    EXPECT_EQ(pool.used, 0);

    CPath path;
    path.MoveTo(0, 0);
    for (int i = 0; i < 400; ++i)
        path.LineTo(i % 2 ? 100.f : 0.f, i % 2 ? 100.f : 0.f);  // many crossings per line
    testing::internal::CaptureStdout();
    EXPECT_EQ(path_fill(path, pool, t), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(pool.used, 0);
}

TEST(SltRect, ForeachAndContains) {
    slt_table r;
    slt_rect(r, 2, 3, 5, 4);
    EXPECT_EQ(Collect(r), (Spans{{3, 2, 5}, {4, 2, 5}}));
    EXPECT_EQ(slt_contains(r, 2, 3), 1);
    EXPECT_EQ(slt_contains(r, 6, 3), 0);
    EXPECT_EQ(slt_contains(r, 3, 5), -1);
}

}  // namespace
