// Vector paths (move, line, cubic curve, close, in single-precision coordinates), the filler
// that turns a path into the edges of a scan-line table, and the stroker that turns a path and
// a line width into filled quadrilaterals and round dots with caps, joins and optional dashes.
//
// The stroke state is an object of its own (`StrokeState`), held by the renderer that strokes,
// so that two renderers can stroke side by side.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/geometry/function_ref.h"
#include "engine/geometry/geometry.h"
#include "engine/raster/scanline.h"

namespace engine {

enum PathOpcode : uint32_t {
    PATH_MOVETO = 1,   // x, y
    PATH_LINETO = 2,   // x, y
    PATH_CURVETO = 3,  // x1, y1, x2, y2, x3, y3: a cubic Bezier curve from the current point
    PATH_CLOSE = 4,
};

// A path: a stream of 32-bit words, each opcode followed by its float coordinates.
class CPath {
  public:
    CPath() = default;
    CPath(const CPath&) = default;
    CPath& operator=(const CPath&) = default;

    void MoveTo(float x, float y);
    void LineTo(float x, float y);
    void CurveTo(float x1, float y1, float x2, float y2, float x3, float y3);
    // Returns the index of the close opcode in the stream.
    int32_t ClosePath();

    const std::vector<uint32_t>& Stream() const { return m_stream; }
    int32_t Used() const { return static_cast<int32_t>(m_stream.size()); }
    // The stream could not grow (memory exhausted): the path is incomplete and draws nothing.
    bool Failed() const { return m_failed; }

    int32_t m_reserved[2] = {0, 0};
    float m_startX = 0, m_startY = 0;  // subpath start
    float m_curX = 0, m_curY = 0;      // current point

  private:
    bool Append(std::initializer_list<float> words, PathOpcode op);

    std::vector<uint32_t> m_stream;
    bool m_failed = false;
};

// Reads a path's stream: `op` gets each opcode with its points (1 for moves and lines, 3 for
// curves, 0 for a close).
void PathForEach(const CPath& path, FunctionRef<void(uint32_t op, const float* points)> op);

std::unique_ptr<CPath> path_new();
void path_free(std::unique_ptr<CPath>& path);
void path_moveto(CPath& path, float x, float y);
void path_lineto(CPath& path, float x, float y);
void path_curveto(CPath& path, float x1, float y1, float x2, float y2, float x3, float y3);
void path_close(CPath& path);
// Move to (x0, y0), lines to (x1, y0), (x1, y1), (x0, y1), close.
void path_rect(CPath& path, float x0, float y0, float x1, float y1);
// The ellipse in the box as four curves, starting at the top middle.
void path_ellipse(CPath& path, float x0, float y0, float x1, float y1);
// A new path with every point transformed (null when memory is exhausted).
std::unique_ptr<CPath> path_transform(const CPath& path, const FloatMatrix& m);
// Smallest and largest x and y over all points, truncated; all 0 for an empty path.
void path_bbox(const CPath& path, int32_t box[4]);
// Starts a scan-line table on the path's box and adds its edges, every subpath closed; the
// caller applies the winding rule, emits and frees. -1 (and no table) when the table cannot be
// started or filled.
int path_fill(const CPath& path, SltPool& pool, slt_table& table);

// One straight piece of a stroke: corners p0 = start - o, p1 = end - o, p2 = start + o,
// p3 = end + o, and the unit direction u, where o = (-u.y, u.x) x width / 2.
struct StrokeSegment {
    float p0x = 0, p0y = 0, p1x = 0, p1y = 0, p2x = 0, p2y = 0, p3x = 0, p3y = 0;
    float ux = 0, uy = 0;
};

// Quadrilateral: four corners in order around the shape. Dot: centre and radius.
using StrokeQuadCallback = FunctionRef<void(float x0, float y0, float x1, float y1, float x2,
                                            float y2, float x3, float y3)>;
using StrokeDotCallback = FunctionRef<void(float x, float y, float radius)>;

enum StrokeCap : int32_t { CAP_BUTT = 0, CAP_ROUND = 1, CAP_SQUARE = 2 };
enum StrokeJoin : int32_t { JOIN_MITER = 0, JOIN_ROUND = 1, JOIN_BEVEL = 2 };
constexpr int32_t kStrokeMaxDashes = 10;
// Dash pieces one stroke draws at most; a segment that would go beyond is drawn solid.
constexpr int64_t kStrokeMaxDashPieces = 1 << 16;
// Curves are stroked as chords within this distance (path units) of the curve.
constexpr float kStrokeCurveTolerance = 0.5f;

struct StrokeState {
    FloatMatrix matrixIn;            // path coordinates to device pixels, as passed in
    FloatMatrix matrix;              // as used
    float width = 0, halfWidth = 0;  // pixels
    int32_t cap = CAP_BUTT;
    int32_t join = JOIN_MITER;
    float miterLimit = 10;
    int32_t dashCount = 0;
    float dash[kStrokeMaxDashes] = {};
    float dashOffset = 0;
    int32_t noSegment = 1;  // no segment drawn yet in the current subpath
    float startX = 0, startY = 0, curX = 0, curY = 0;  // path coordinates
    float startDevX = 0, startDevY = 0;                // device pixels
    float prevDevX = 0, prevDevY = 0, curDevX = 0, curDevY = 0;
    StrokeSegment first, prev, cur;
    // The callbacks must outlive the stroke.
    StrokeQuadCallback quad;
    StrokeDotCallback dot;
    float dashPhase = 0;
    int64_t dashPieces = 0;  // drawn so far
};

void stroke_setup(StrokeState& st, const FloatMatrix& m, float width, int32_t cap, int32_t join,
                  float miterLimit, int32_t dashCount, const float* dashes, float dashOffset,
                  StrokeQuadCallback quad, StrokeDotCallback dot);
void stroke_moveto(StrokeState& st, float x, float y);
void stroke_lineto(StrokeState& st, float x, float y);
void stroke_curveto(StrokeState& st, float x1, float y1, float x2, float y2, float x3, float y3);
// Ends the subpath: caps when open, the closing segment and its join when closed.
void stroke_finish(StrokeState& st, int closed);
void stroke_segment(StrokeSegment& seg, float x0, float y0, float x1, float y1, float width);
// Strokes a path with the state set by stroke_setup.
void path_stroke(const CPath& path, StrokeState& st);

// The crossing of the line through (ax, ay), (bx, by) with the line through (cx, cy),
// (dx, dy): 0, or -1 when they are parallel.
int line_intersection(float ax, float ay, float bx, float by, float cx, float cy, float dx,
                      float dy, float& outX, float& outY);
float point_distance(float ax, float ay, float bx, float by);
float point_line_distance(float px, float py, float ax, float ay, float bx, float by);

// --- Spans of the band's shapes: what a renderer's fill, quadrilateral and dot do ---

// Fills a path (device pixels) by the non-zero winding rule through the clip; false when its
// table could not be made (nothing is drawn).
bool FillPathSpans(const CPath& path, SltPool& pool, const slt_table& clip, SpanCallback span);
// A stroke quadrilateral (four corners in order, device pixels): truncated; a quadrilateral
// whose corner 0 equals corner 3 and corner 1 equals corner 2 is a one-pixel line, any other
// is filled convex (no winding pass).
void FillQuadSpans(const float corners[8], SltPool& pool, const slt_table& clip, SpanCallback span);
// A stroke dot: a disc above a radius of one pixel, else the single pixel when in the clip.
void FillDotSpans(float x, float y, float radius, SltPool& pool, const slt_table& clip,
                  SpanCallback span);

// Removes blanks at both ends of a zero-terminated text, in place.
void TrimInPlace(char* text);

}  // namespace engine
