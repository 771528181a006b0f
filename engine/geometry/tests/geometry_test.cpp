/*
 * Checks the matrix functions, the distance and truncation helpers and the curve flattening
 * against values worked out by hand. Inputs are mostly chosen so that a swapped field, a wrong
 * order or a different rounding changes the result. The curve tests collect the chords through a
 * callback and look at their number, order and joins. Non-finite and huge inputs are included to
 * pin down the clamping and the bound on the recursion.
 */
#include "engine/geometry/geometry.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

using namespace engine;

namespace {

// Slack for results that carry rounding, such as a cosine that should be 0; exact cases use plain
// equality.
constexpr double kNear = 1e-9;

TEST(Affine, BuildingBlocks) {
    AffineMatrix m;
    AffineTranslate(m, 3, -4);
    double x, y;
    AffineApply(1, 2, m, x, y);
    EXPECT_DOUBLE_EQ(x, 4);
    EXPECT_DOUBLE_EQ(y, -2);

    AffineRotate(m, std::acos(-1.0) / 2);  // (cos, -sin, sin, cos)
    EXPECT_NEAR(m.a, 0, kNear);
    EXPECT_NEAR(m.b, -1, kNear);
    EXPECT_NEAR(m.c, 1, kNear);
    // The point (1, 0) picks out a and b, here cos and -sin.
    AffineApply(1, 0, m, x, y);
    EXPECT_NEAR(x, 0, kNear);
    EXPECT_NEAR(y, -1, kNear);

    // Six different values, so scaling or overwriting the wrong field shows up: only a (1 * 10)
    // and d (4 * 100) may change.
    m = AffineMatrix{1, 2, 3, 4, 5, 6};
    AffineScale(m, 10, 100);
    EXPECT_EQ(m.a, 10);
    EXPECT_EQ(m.b, 2);
    EXPECT_EQ(m.c, 3);
    EXPECT_EQ(m.d, 400);
    EXPECT_EQ(m.tx, 5);
    EXPECT_EQ(m.ty, 6);
    // m still holds the scaled values, so this also shows that the identity replaces all six.
    AffineIdentity(m);
    AffineApply(7, 8, m, x, y);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
}

TEST(Affine, MultiplyAppliesFirstThenSecondAndMayWriteItsInput) {
    const AffineMatrix a{1, 2, 3, 4, 5, 6}, b{-2, 1, 0.5, 3, 7, -1};
    AffineMatrix separate;
    AffineMultiply(a, b, separate);
    double x1, y1, x2, y2;
    // By hand: a takes (1.5, -2.5) to (-1, -1), and b takes that to (8.5, -5). The product must
    // reach the same point in one step.
    AffineApply(1.5, -2.5, a, x1, y1);
    // Input and output may be the same variables because the coordinates are passed by value.
    AffineApply(x1, y1, b, x1, y1);
    AffineApply(1.5, -2.5, separate, x2, y2);
    EXPECT_NEAR(x1, x2, kNear);
    EXPECT_NEAR(y1, y2, kNear);

    AffineMatrix intoA = a, intoB = b;
    // The same arithmetic runs whether or not the output is an input, so the fields are compared
    // exactly.
    AffineMultiply(intoA, b, intoA);
    AffineMultiply(a, intoB, intoB);
    for (const AffineMatrix* m : {&intoA, &intoB}) {
        EXPECT_EQ(m->a, separate.a);
        EXPECT_EQ(m->b, separate.b);
        EXPECT_EQ(m->c, separate.c);
        EXPECT_EQ(m->d, separate.d);
        EXPECT_EQ(m->tx, separate.tx);
        EXPECT_EQ(m->ty, separate.ty);
    }
}

TEST(Affine, IntegerResultsTruncateTowardsZero) {
    AffineMatrix m;
    // The negative value tells truncation from rounding down, which would give -3 instead of -2.
    AffineTranslate(m, 2.9, -2.9);
    int32_t x, y;
    AffineApplyInt(0, 0, m, x, y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, -2);

    // Corners transformed, not re-ordered.
    AffineScale(m, -1, 1);
    const double rect[4] = {1, 1, 3, 2};
    int32_t out[4];
    // The x scale of -1 mirrors the rectangle but leaves tx at 2.9, so the first corner ends up to
    // the right of the second, 1 against 0.
    AffineApplyRect(rect, m, out);
    EXPECT_EQ(out[0], 1);   // -1 + 2.9
    EXPECT_EQ(out[1], -1);  // 1 - 2.9
    EXPECT_EQ(out[2], 0);   // -3 + 2.9 = -0.1
    EXPECT_EQ(out[3], 0);   // 2 - 2.9 = -0.9

    // Out of range and not a number: held, never undefined.
    AffineApplyInt(1e300, -1e300, AffineMatrix{}, x, y);
    EXPECT_EQ(x, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(y, std::numeric_limits<int32_t>::min());
    AffineApplyInt(std::numeric_limits<double>::quiet_NaN(), 0, AffineMatrix{}, x, y);
    EXPECT_EQ(x, 0);
}

TEST(Affine, TransformPointInSinglePrecision) {
    const FloatMatrix m{2, 0.5f, -1, 3, 10, 20};
    float x, y;
    TransformPoint(4, 5, m, x, y);
    // c is -1, so y = 5 takes 5 away: 8 - 5 + 10 = 13.
    EXPECT_FLOAT_EQ(x, 2 * 4 - 5 + 10);
    EXPECT_FLOAT_EQ(y, 0.5f * 4 + 3 * 5 + 20);
}

TEST(Geometry, PointLineDistance) {
    EXPECT_FLOAT_EQ(PointLineDistance(0, 5, -3, 0, 7, 0), 5);
    EXPECT_FLOAT_EQ(PointLineDistance(1, 1, 0, 0, 2, 2), 0);
    EXPECT_FLOAT_EQ(PointLineDistance(3, 4, 0, 0, 0, 0), 0);  // A equals B
    // The line is y = x: the cross product is 1 and AB has length sqrt(2), giving about 0.707.
    EXPECT_NEAR(PointLineDistance(0, 1, 0, 0, 1, 1), std::sqrt(0.5), 1e-6);
}

TEST(Geometry, TruncCoordHoldsTheRange) {
    EXPECT_EQ(TruncCoord(2.9), 2);
    EXPECT_EQ(TruncCoord(-2.9), -2);
    // The limit here is 2^30, not the int32 maximum that AffineApplyInt holds to.
    EXPECT_EQ(TruncCoord(1e20), kCoordLimit);
    EXPECT_EQ(TruncCoord(-std::numeric_limits<double>::infinity()), -kCoordLimit);
    EXPECT_EQ(TruncCoord(std::numeric_limits<double>::quiet_NaN()), 0);
}

struct Chord {
    float xa, ya, xb, yb;
};

// Gathers the chords of one curve at the default tolerance; the value returned to the flattener is
// the running count, which this helper ignores.
std::vector<Chord> Flatten(const float p[8]) {
    std::vector<Chord> chords;
    FlattenBezier(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7],
                  [&](float xa, float ya, float xb, float yb) -> int32_t {
                      chords.push_back({xa, ya, xb, yb});
                      return static_cast<int32_t>(chords.size());
                  });
    return chords;
}

TEST(FlattenBezier, StraightAndClosedCurvesGiveOneChord) {
    // Both control points lie on the chord, so their distances are 0 and no split happens.
    const float straight[8] = {0, 0, 10, 10, 20, 20, 30, 30};
    auto chords = Flatten(straight);
    ASSERT_EQ(chords.size(), 1u);
    EXPECT_EQ(chords[0].xa, 0);
    EXPECT_EQ(chords[0].xb, 30);
    EXPECT_EQ(chords[0].yb, 30);

    // P0 = P3: both distances are 0, one chord of zero length.
    const float loop[8] = {5, 5, 100, 0, 0, 100, 5, 5};
    chords = Flatten(loop);
    ASSERT_EQ(chords.size(), 1u);
    EXPECT_EQ(chords[0].xa, chords[0].xb);
    EXPECT_EQ(chords[0].ya, chords[0].yb);
}

TEST(FlattenBezier, ChordsFollowTheCurveInOrder) {
    const float p[8] = {0, 0, 0, 400, 600, 400, 600, 0};
    int32_t last = 0;
    std::vector<Chord> chords;
    int32_t result = FlattenBezier(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7],
                                   [&](float xa, float ya, float xb, float yb) -> int32_t {
                                       chords.push_back({xa, ya, xb, yb});
                                       return ++last;
                                   });
    ASSERT_GT(chords.size(), 16u);
    // The callback returns 1, 2, 3 and so on, so a result equal to the count must come from the
    // last call.
    EXPECT_EQ(result, static_cast<int32_t>(chords.size()));  // the last chord's result
    EXPECT_EQ(chords.front().xa, 0);
    EXPECT_EQ(chords.back().xb, 600);
    EXPECT_EQ(chords.back().yb, 0);
    for (size_t i = 1; i < chords.size(); ++i) {
        // Exact equality holds because a split writes the same midpoint as the end of one half and
        // the start of the other.
        EXPECT_EQ(chords[i].xa, chords[i - 1].xb);
        EXPECT_EQ(chords[i].ya, chords[i - 1].yb);
    }
    // The curve's top (t = 1/2 lies at (300, 300)) is reached within the tolerance.
    float top = 0;
    for (const Chord& c : chords)
        top = std::max({top, c.ya, c.yb});
    // The height at t = 1/2 is (3 * 400 + 3 * 400) / 8 = 300, and the first split already lands
    // there.
    EXPECT_NEAR(top, 300, 0.05);
}

TEST(FlattenBezier, HostilePointsEndWithBoundedChords) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float cases[][8] = {
        {0, 0, nan, 5, 10, 10, 20, 0},                       // a NaN control point
        {nan, nan, nan, nan, nan, nan, nan, nan},            // all NaN
        {0, 0, inf, 0, 0, -inf, 10, 10},                     // infinite control points
        {-3e38f, 0, 3e38f, 3e38f, -3e38f, 3e38f, 3e38f, 0},  // sums overflow to infinity
        {0, 0, 0, 1e30f, 1e30f, 1e30f, 1e30f, 0},            // finite but far beyond any plate
    };
    for (const auto& p : cases) {
        auto chords = Flatten(p);
        // A NaN distance counts as flat, so the first two cases end at once with a single chord;
        // even then the callback must be called.
        EXPECT_GE(chords.size(), 1u);
        // Each level at most doubles the pieces, so 16 levels allow 65536 chords.
        EXPECT_LE(chords.size(), size_t{1} << kBezierMaxDepth);
    }
}

}  // namespace
