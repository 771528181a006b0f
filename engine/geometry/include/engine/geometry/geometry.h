// Small numeric building blocks of the output engine: 2-D affine matrices, the flattening of
// cubic Bezier curves into chords, distances, and the conversion of page coordinates to the
// integers of the scan-line tables.
//
// A point (x, y) maps to (a x + c y + tx, b x + d y + ty). Matrices compose left to right: the
// product of A and B applies A first, then B.
#pragma once

#include <cstdint>

#include "engine/geometry/function_ref.h"

namespace engine {

struct AffineMatrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

// The same six values in single precision (the band device's matrix, the paths' transform).
struct FloatMatrix {
    float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

void AffineIdentity(AffineMatrix& m);
void AffineTranslate(AffineMatrix& m, double tx, double ty);
// (cos, -sin, sin, cos, 0, 0) for an angle in radians.
void AffineRotate(AffineMatrix& m, double angle);
// a *= sx, d *= sy; b, c, tx and ty unchanged.
void AffineScale(AffineMatrix& m, double sx, double sy);
// out = a then b; out may be a or b.
void AffineMultiply(const AffineMatrix& a, const AffineMatrix& b, AffineMatrix& out);
void AffineApply(double x, double y, const AffineMatrix& m, double& outX, double& outY);
// As AffineApply, each result truncated towards zero (held to the int32 range).
void AffineApplyInt(double x, double y, const AffineMatrix& m, int32_t& outX, int32_t& outY);
// Both corners of (x0, y0, x1, y1) transformed and truncated; the corners are not re-ordered.
void AffineApplyRect(const double rect[4], const AffineMatrix& m, int32_t out[4]);
// AffineApply in single precision.
void TransformPoint(float x, float y, const FloatMatrix& m, float& outX, float& outY);

// Distance of P from the line through A and B; 0 when A equals B.
float PointLineDistance(float px, float py, float ax, float ay, float bx, float by);

// A chord of a flattened curve: (xa, ya) to (xb, yb).
using ChordCallback = FunctionRef<int32_t(float xa, float ya, float xb, float yb)>;

// Halvings of a curve before its pieces are taken as chords whatever their flatness: enough for
// a curve of 10^8 tolerance units, and a bound on the work that a hostile curve (huge or
// non-finite points) can cause: at most 2^16 chords.
constexpr int kBezierMaxDepth = 16;

// Flattens the cubic Bezier curve p = (x0, y0, x1, y1, x2, y2, x3, y3) into chords no further
// than `tolerance` from the curve, handed to the callback in curve order; returns the
// callback's result for the last chord.
int32_t FlattenBezierTolerance(const float p[8], float tolerance, ChordCallback chord);
// With the scan-line filler's tolerance of 0.05 (pixels).
int32_t FlattenBezier(float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                      float y3, ChordCallback chord);

// Page coordinates become scan-line integers only inside this range, so that the 64-bit edge
// arithmetic cannot overflow and no float-to-int conversion is undefined.
constexpr int32_t kCoordLimit = 1 << 30;

// Truncated towards zero and held to -kCoordLimit .. kCoordLimit; NaN gives 0.
int32_t TruncCoord(double v);

}  // namespace engine
