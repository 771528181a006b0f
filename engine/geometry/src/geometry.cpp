/*
 * Does the arithmetic for page transforms and curve drawing: builds, composes and applies affine
 * matrices, halves cubic curves until the pieces are flat, and turns doubles into integers. The
 * integer transforms go through AffineApply and then a clamp to the int32 range, while TruncCoord
 * holds the narrower kCoordLimit. Both flattening entry points share one recursive helper, which
 * judges flatness by PointLineDistance and hands chords to the callback. No state is kept between
 * calls.
 */
#include "engine/geometry/geometry.h"

#include <cmath>
#include <limits>

namespace engine {

void AffineIdentity(AffineMatrix& m) {
    m = AffineMatrix{1, 0, 0, 1, 0, 0};
}

void AffineTranslate(AffineMatrix& m, double tx, double ty) {
    m = AffineMatrix{1, 0, 0, 1, tx, ty};
}

// A quarter turn takes (1, 0) to (0, -1).
void AffineRotate(AffineMatrix& m, double angle) {
    double c = std::cos(angle), s = std::sin(angle);
    m = AffineMatrix{c, -s, s, c, 0, 0};
}

// With b and c at 0 this equals applying the scale before m.
void AffineScale(AffineMatrix& m, double sx, double sy) {
    m.a *= sx;
    m.d *= sy;
}

void AffineMultiply(const AffineMatrix& a, const AffineMatrix& b, AffineMatrix& out) {
    // Collected in a local because out may be a or b; writing out directly would change terms
    // still to be read.
    AffineMatrix r;
    r.a = a.a * b.a + a.b * b.c;
    r.b = a.a * b.b + a.b * b.d;
    r.c = a.c * b.a + a.d * b.c;
    r.d = a.c * b.b + a.d * b.d;
    r.tx = a.tx * b.a + a.ty * b.c + b.tx;
    r.ty = a.tx * b.b + a.ty * b.d + b.ty;
    out = r;
}

void AffineApply(double x, double y, const AffineMatrix& m, double& outX, double& outY) {
    double rx = m.a * x + m.c * y + m.tx;
    double ry = m.b * x + m.d * y + m.ty;
    outX = rx;
    outY = ry;
}

namespace {

int32_t TruncInt32(double v) {
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    constexpr double lo = std::numeric_limits<int32_t>::min();
    constexpr double hi = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v);
}

}  // namespace

void AffineApplyInt(double x, double y, const AffineMatrix& m, int32_t& outX, int32_t& outY) {
    double rx, ry;
    AffineApply(x, y, m, rx, ry);
    outX = TruncInt32(rx);
    outY = TruncInt32(ry);
}

void AffineApplyRect(const double rect[4], const AffineMatrix& m, int32_t out[4]) {
    int32_t r[4];
    AffineApplyInt(rect[0], rect[1], m, r[0], r[1]);
    AffineApplyInt(rect[2], rect[3], m, r[2], r[3]);
    for (int i = 0; i < 4; ++i)
        out[i] = r[i];
}

void TransformPoint(float x, float y, const FloatMatrix& m, float& outX, float& outY) {
    float rx = m.a * x + m.c * y + m.tx;
    float ry = m.b * x + m.d * y + m.ty;
    outX = rx;
    outY = ry;
}

float PointLineDistance(float px, float py, float ax, float ay, float bx, float by) {
    float dx = ax - bx, dy = ay - by;
    // Squared in double: a difference of 1e30 gives 1e60, which a float cannot hold.
    double l2 = static_cast<double>(dy) * dy + static_cast<double>(dx) * dx;
    if (l2 == 0)
        return 0;
    // Twice the area of triangle PAB; divided by the length of AB it gives the height of P. For P
    // (0, 5), A (-3, 0), B (7, 0): 15 + 35 = 50, over 10, is 5.
    float cross = (ax - px) * (by - py) - (bx - px) * (ay - py);
    return static_cast<float>(std::fabs(cross) / std::sqrt(l2));
}

namespace {

// A piece is flat when both control points lie within the tolerance of its chord. A distance
// that is not a number (a curve through non-finite points) can never become flat by halving,
// so it counts as flat.
bool Flat(const float* p, float tolerance) {
    float d1 = PointLineDistance(p[2], p[3], p[0], p[1], p[6], p[7]);
    if (std::isnan(d1))
        return true;
    // The comparison is strict, so a distance equal to the tolerance still splits the curve.
    if (!(d1 < tolerance))
        return false;
    float d2 = PointLineDistance(p[4], p[5], p[0], p[1], p[6], p[7]);
    return std::isnan(d2) || d2 < tolerance;
}

float Mid(float a, float b) {
    return static_cast<float>((a + b) / 2.0);
}

// Recurses on the first half only and loops on the second, so the depth grows with the curve's
// size in tolerance units, not with the number of chords; both are bounded by kBezierMaxDepth.
int32_t Flatten(const float* in, float tolerance, int depth, ChordCallback chord) {
    float p[8];
    for (int i = 0; i < 8; ++i)
        p[i] = in[i];
    for (;;) {
        if (depth >= kBezierMaxDepth || Flat(p, tolerance))
            return chord(p[0], p[1], p[6], p[7]);
        // Splits at t = 1/2 by repeated midpoints. For x values 0, 0, 600, 600 the first round
        // gives 0, 300, 600, the second 150 and 450, and the split point is 300.
        float l1x = Mid(p[0], p[2]), l1y = Mid(p[1], p[3]);
        float mx = Mid(p[2], p[4]), my = Mid(p[3], p[5]);
        float r2x = Mid(p[4], p[6]), r2y = Mid(p[5], p[7]);
        float l2x = Mid(l1x, mx), l2y = Mid(l1y, my);
        float r1x = Mid(mx, r2x), r1y = Mid(my, r2y);
        float qx = Mid(l2x, r1x), qy = Mid(l2y, r1y);
        const float first[8] = {p[0], p[1], l1x, l1y, l2x, l2y, qx, qy};
        ++depth;
        // Runs before the second half to keep the chords in curve order. Its result is dropped, so
        // a callback cannot stop the flattening by what it returns.
        Flatten(first, tolerance, depth, chord);
        const float second[8] = {qx, qy, r1x, r1y, r2x, r2y, p[6], p[7]};
        for (int i = 0; i < 8; ++i)
            p[i] = second[i];
    }
}

}  // namespace

int32_t FlattenBezierTolerance(const float p[8], float tolerance, ChordCallback chord) {
    return Flatten(p, tolerance, 0, chord);
}

int32_t FlattenBezier(float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                      float y3, ChordCallback chord) {
    const float p[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
    return Flatten(p, 0.05f, 0, chord);
}

int32_t TruncCoord(double v) {
    if (std::isnan(v))
        return 0;
    if (v < -kCoordLimit)
        return -kCoordLimit;
    if (v > kCoordLimit)
        return kCoordLimit;
    return static_cast<int32_t>(v);
}

}  // namespace engine
