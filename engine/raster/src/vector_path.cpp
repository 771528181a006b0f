/*
 * Stores paths as a flat stream of 32-bit words, an opcode followed by its coordinates as float
 * bits, and turns them into pixel spans or stroke pieces. The path_ calls append to the stream,
 * and PathForEach decodes it for transforming, bounding, filling and stroking. Filling sends edges
 * to an slt_table. Stroking needs stroke_setup first; path_stroke then drives stroke_moveto,
 * stroke_lineto, stroke_curveto and stroke_finish, which share a StrokeState and hand
 * quadrilaterals and dots to its callbacks. FillQuadSpans and FillDotSpans take such shapes and
 * produce clipped spans.
 */
#include "engine/raster/vector_path.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>
#include <new>

namespace engine {

// --- The path object ---

bool CPath::Append(std::initializer_list<float> words, PathOpcode op) {
    // A failure is sticky: later appends are refused, so the stream cannot continue with a segment
    // missing from its middle.
    if (m_failed)
        return false;
    try {
        // Grows geometrically, at least 100 words at a time.
        size_t need = m_stream.size() + 1 + words.size();
        // Room for the whole record is reserved before its first word goes in, so running out of
        // memory cannot leave an opcode without its coordinates. A full stream of 100 words grows
        // to 200.
        if (need > m_stream.capacity())
            m_stream.reserve(std::max(need, std::max<size_t>(2 * m_stream.capacity(), 100)));
        m_stream.push_back(op);
        for (float w : words)
            m_stream.push_back(std::bit_cast<uint32_t>(w));
    } catch (const std::bad_alloc&) {
        m_failed = true;
        return false;
    }
    return true;
}

// The start and current points move only if the record was stored, so they stay in step with the
// stream.
void CPath::MoveTo(float x, float y) {
    if (Append({x, y}, PATH_MOVETO)) {
        m_startX = m_curX = x;
        m_startY = m_curY = y;
    }
}

void CPath::LineTo(float x, float y) {
    if (Append({x, y}, PATH_LINETO)) {
        m_curX = x;
        m_curY = y;
    }
}

void CPath::CurveTo(float x1, float y1, float x2, float y2, float x3, float y3) {
    if (Append({x1, y1, x2, y2, x3, y3}, PATH_CURVETO)) {
        m_curX = x3;
        m_curY = y3;
    }
}

// Returns the stream position read before the append, or -1 if the append failed. The current
// point is left where it was; readers of the stream go back to the subpath's start themselves.
int32_t CPath::ClosePath() {
    int32_t index = Used();
    return Append({}, PATH_CLOSE) ? index : -1;
}

void PathForEach(const CPath& path, FunctionRef<void(uint32_t op, const float* points)> op) {
    const std::vector<uint32_t>& s = path.Stream();
    float pts[6];
    for (size_t i = 0; i < s.size();) {
        uint32_t code = s[i++];
        // A close has no operands, and neither has an unknown opcode, which is passed on to the
        // callback as it is.
        size_t n = code == PATH_MOVETO || code == PATH_LINETO ? 2 : code == PATH_CURVETO ? 6 : 0;
        // A record cut short at the end of the stream ends the walk before its words are read.
        if (i + n > s.size())
            break;
        for (size_t k = 0; k < n; ++k)
            pts[k] = std::bit_cast<float>(s[i + k]);
        i += n;
        // For a close, pts still holds leftovers or nothing at all, so callbacks must read no more
        // points than the opcode has.
        op(code, pts);
    }
}

// Gives null instead of throwing when memory runs out, which path_transform relies on.
std::unique_ptr<CPath> path_new() {
    return std::unique_ptr<CPath>(new (std::nothrow) CPath());
}

void path_free(std::unique_ptr<CPath>& path) {
    path.reset();
}

void path_moveto(CPath& path, float x, float y) {
    path.MoveTo(x, y);
}

void path_lineto(CPath& path, float x, float y) {
    path.LineTo(x, y);
}

void path_curveto(CPath& path, float x1, float y1, float x2, float y2, float x3, float y3) {
    path.CurveTo(x1, y1, x2, y2, x3, y3);
}

void path_close(CPath& path) {
    path.ClosePath();
}

void path_rect(CPath& path, float x0, float y0, float x1, float y1) {
    path.MoveTo(x0, y0);
    path.LineTo(x1, y0);
    path.LineTo(x1, y1);
    path.LineTo(x0, y1);
    path.ClosePath();
}

void path_ellipse(CPath& path, float x0, float y0, float x1, float y1) {
    const float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
    // The usual control point distance for drawing a quarter circle as one cubic, as a fraction of
    // the radius. For a box from 0 to 100, dx is about 27.6, so the first quarter runs from (50,
    // 0) by way of (77.6, 0) and (100, 22.4) to (100, 50).
    const float k = 0.5522847498307936f;
    const float dx = (x1 - cx) * k, dy = (y1 - cy) * k;
    path.MoveTo(cx, y0);
    path.CurveTo(cx + dx, y0, x1, cy - dy, x1, cy);
    path.CurveTo(x1, cy + dy, cx + dx, y1, cx, y1);
    path.CurveTo(cx - dx, y1, x0, cy + dy, x0, cy);
    path.CurveTo(x0, cy - dy, cx - dx, y0, cx, y0);
    path.ClosePath();
}

// Builds a new path through the ordinary drawing calls, so its start and current points are in the
// new coordinates too. The result is null if it could not be allocated, if an append failed, or if
// the source path had already failed.
std::unique_ptr<CPath> path_transform(const CPath& path, const FloatMatrix& m) {
    auto out = path_new();
    if (!out)
        return out;
    PathForEach(path, [&](uint32_t op, const float* p) {
        float t[6];
        for (int k = 0; k < (op == PATH_CURVETO ? 3 : op == PATH_CLOSE ? 0 : 1); ++k)
            TransformPoint(p[2 * k], p[2 * k + 1], m, t[2 * k], t[2 * k + 1]);
        switch (op) {
            case PATH_MOVETO:
                out->MoveTo(t[0], t[1]);
                break;
            case PATH_LINETO:
                out->LineTo(t[0], t[1]);
                break;
            case PATH_CURVETO:
                out->CurveTo(t[0], t[1], t[2], t[3], t[4], t[5]);
                break;
            case PATH_CLOSE:
                out->ClosePath();
                break;
        }
    });
    if (out->Failed() || path.Failed())
        out.reset();
    return out;
}

// Curve control points count as well. A Bezier curve lies within the hull of its control points,
// so the box holds the curve but can be larger than it.
void path_bbox(const CPath& path, int32_t box[4]) {
    float x0 = 1000000, y0 = 1000000, x1 = -1000000, y1 = -1000000;
    bool any = false;
    PathForEach(path, [&](uint32_t op, const float* p) {
        int n = op == PATH_CURVETO ? 3 : op == PATH_CLOSE ? 0 : 1;
        for (int k = 0; k < n; ++k) {
            any = true;
            x0 = std::min(x0, p[2 * k]);
            x1 = std::max(x1, p[2 * k]);
            y0 = std::min(y0, p[2 * k + 1]);
            y1 = std::max(y1, p[2 * k + 1]);
        }
    });
    // Without a point the starting bounds are still inverted, minimum above maximum, so an empty
    // path gets a zero box instead.
    if (!any) {
        box[0] = box[1] = box[2] = box[3] = 0;
        return;
    }
    box[0] = TruncCoord(x0);
    box[1] = TruncCoord(y0);
    box[2] = TruncCoord(x1);
    box[3] = TruncCoord(y1);
}

// Returns 0 with a trimmed table that the caller must free, or -1 with nothing left for the caller
// to free after an edge error. Subpaths left open are closed with a straight edge, since an area
// needs a complete outline.
int path_fill(const CPath& path, SltPool& pool, slt_table& table) {
    if (path.Failed())
        return -1;
    int32_t box[4];
    path_bbox(path, box);
    if (slt_start(pool, table, box[0], box[1], box[2], box[3], 0) != 0)
        return -1;
    float startX = 0, startY = 0, curX = 0, curY = 0;
    bool open = false;
    PathForEach(path, [&](uint32_t op, const float* p) {
        switch (op) {
            case PATH_MOVETO:
                // The closing edge must be added before the start point is overwritten by the new
                // subpath's.
                if (open)
                    slt_edge_f(table, curX, curY, startX, startY);
                startX = curX = p[0];
                startY = curY = p[1];
                open = true;
                break;
            case PATH_LINETO:
                slt_edge_f(table, curX, curY, p[0], p[1]);
                curX = p[0];
                curY = p[1];
                open = true;
                break;
            case PATH_CURVETO: {
                const float curve[8] = {curX, curY, p[0], p[1], p[2], p[3], p[4], p[5]};
                slt_curve(table, curve);
                curX = p[4];
                curY = p[5];
                open = true;
                break;
            }
            case PATH_CLOSE:
                slt_edge_f(table, curX, curY, startX, startY);
                // A segment that follows a close without a move continues from the closed
                // subpath's start.
                curX = startX;
                curY = startY;
                open = false;
                break;
        }
    });
    if (open)
        slt_edge_f(table, curX, curY, startX, startY);
    // Errors while adding edges collect in the table, so one test after the last edge covers the
    // whole path.
    if (table.error) {
        slt_free(table);
        return -1;
    }
    slt_trim(table);
    return 0;
}

// --- Distances and intersections ---

int line_intersection(float ax, float ay, float bx, float by, float cx, float cy, float dx,
                      float dy, float& outX, float& outY) {
    // Treats both pairs of points as endless lines, so the result may lie outside the segments.
    // For (0,0)-(10,0) and (5,-5)-(5,5), cross is 100 and t is 50 / 100 = 0.5, giving (5, 0).
    const float rx = bx - ax, ry = by - ay, sx = dx - cx, sy = dy - cy;
    const float cross = rx * sy - ry * sx;
    // Written as a negation so that NaN is rejected together with nearly parallel lines. The
    // outputs stay unset in that case.
    if (!(cross < -0.001f || cross > 0.001f))
        return -1;
    const float t = ((cx - ax) * sy - (cy - ay) * sx) / cross;
    outX = ax + t * rx;
    outY = ay + t * ry;
    return 0;
}

float point_distance(float ax, float ay, float bx, float by) {
    return static_cast<float>(
        std::hypot(static_cast<double>(bx) - ax, static_cast<double>(by) - ay));
}

float point_line_distance(float px, float py, float ax, float ay, float bx, float by) {
    return PointLineDistance(px, py, ax, ay, bx, by);
}

// --- The stroker ---

void stroke_segment(StrokeSegment& seg, float x0, float y0, float x1, float y1, float width) {
    // The end points must differ, or the divisions below have a zero length; stroke_lineto checks
    // this. For (0,0)-(10,0) and width 4 the direction is (1, 0), and the corners are p0 (0,-2),
    // p1 (10,-2), p2 (0,2) and p3 (10,2): p0 to p1 is one side, p2 to p3 the other.
    const float len = point_distance(x0, y0, x1, y1);
    seg.ux = (x1 - x0) / len;
    seg.uy = (y1 - y0) / len;
    const float ox = -seg.uy * width / 2, oy = seg.ux * width / 2;
    seg.p0x = x0 - ox;
    seg.p0y = y0 - oy;
    seg.p1x = x1 - ox;
    seg.p1y = y1 - oy;
    seg.p2x = x0 + ox;
    seg.p2y = y0 + oy;
    seg.p3x = x1 + ox;
    seg.p3y = y1 + oy;
}

void stroke_setup(StrokeState& st, const FloatMatrix& m, float width, int32_t cap, int32_t join,
                  float miterLimit, int32_t dashCount, const float* dashes, float dashOffset,
                  StrokeQuadCallback quad, StrokeDotCallback dot) {
    // Clears the running state too, including dashPieces. stroke_moveto does not reset that count,
    // so the limit on dash pieces applies across all subpaths drawn after this call.
    st = StrokeState{};
    st.quad = quad;
    st.dot = dot;
    st.matrixIn = m;
    st.matrix = m;
    st.halfWidth = width / 2;
    st.width = width;
    st.cap = cap;
    st.join = join;
    st.miterLimit = miterLimit;
    // At most ten dash lengths, none negative or non-finite, and some length in all.
    st.dashCount = dashes ? std::clamp(dashCount, 0, kStrokeMaxDashes) : 0;
    double total = 0;
    for (int32_t i = 0; i < st.dashCount; ++i) {
        st.dash[i] = dashes[i];
        if (!std::isfinite(dashes[i]) || dashes[i] < 0)
            total = -1e30;
        total += dashes[i];
    }
    // A pattern of zeros has no length to step through, so it becomes a solid line. DrawSegment
    // divides by the total and needs it positive.
    if (!(total > 0) || !std::isfinite(total))
        st.dashCount = 0;
    st.dashOffset = std::isfinite(dashOffset) ? dashOffset : 0;
}

namespace {

float DashTotal(const StrokeState& st) {
    float total = 0;
    for (int32_t i = 0; i < st.dashCount; ++i)
        total += st.dash[i];
    return total;
}

// Brings a phase into the range from 0 up to but not including total, which must be positive. With
// a total of 10, -3 becomes 7. A tiny negative phase can round up to exactly 10 after the
// addition, and the last line turns that into 0.
float ReducePhase(float phase, float total) {
    phase = std::fmod(phase, total);
    if (phase < 0)
        phase += total;
    return phase >= total ? 0 : phase;
}

void Quad(const StrokeState& st, float x0, float y0, float x1, float y1, float x2, float y2,
          float x3, float y3) {
    if (st.quad)
        st.quad(x0, y0, x1, y1, x2, y2, x3, y3);
}

void Dot(const StrokeState& st, float x, float y) {
    if (st.dot)
        st.dot(x, y, st.halfWidth);
}

// The join of segment a to segment b at the point (jx, jy), a's end and b's start.
void Join(const StrokeState& st, const StrokeSegment& a, const StrokeSegment& b, float jx,
          float jy) {
    if (st.join == JOIN_ROUND) {
        Dot(st, jx, jy);
        return;
    }
    if (st.join == JOIN_MITER) {
        float m1x, m1y, m2x, m2y;
        // Intersects the matching sides of both segments. For a right-angled turn at width 2 the
        // two crossings are 2.83 apart, so the ratio is 1.41: a limit of 2 keeps the miter and a
        // limit of 1 falls through to the bevel. Parallel sides have no crossing and fall through
        // as well.
        if (line_intersection(a.p0x, a.p0y, a.p1x, a.p1y, b.p0x, b.p0y, b.p1x, b.p1y, m1x, m1y) ==
                0 &&
            line_intersection(a.p2x, a.p2y, a.p3x, a.p3y, b.p2x, b.p2y, b.p3x, b.p3y, m2x, m2y) ==
                0 &&
            !(m1x == m2x && m1y == m2y) &&
            point_distance(m1x, m1y, m2x, m2y) / st.width <= st.miterLimit) {
            Quad(st, b.p0x, b.p0y, m1x, m1y, a.p1x, a.p1y, jx, jy);
            Quad(st, b.p2x, b.p2y, m2x, m2y, a.p3x, a.p3y, jx, jy);
            return;
        }
    }
    // Both quadrilaterals use the same four corners around the joint. The second goes round them
    // in order; the first has two sides that cross at the joint.
    Quad(st, a.p1x, a.p1y, b.p0x, b.p0y, b.p2x, b.p2y, a.p3x, a.p3y);
    Quad(st, a.p1x, a.p1y, b.p0x, b.p0y, a.p3x, a.p3y, b.p2x, b.p2y);
}

// The piece of the current segment from distance s to distance t along it.
void Piece(const StrokeState& st, float s, float t) {
    const StrokeSegment& c = st.cur;
    // Slides the segment's starting edge along the unit direction. With corners (0,-2) and (0,2),
    // direction (1, 0), s = 3 and t = 5, the piece covers x from 3 to 5.
    Quad(st, c.p0x + c.ux * s, c.p0y + c.uy * s, c.p0x + c.ux * t, c.p0y + c.uy * t,
         c.p2x + c.ux * t, c.p2y + c.uy * t, c.p2x + c.ux * s, c.p2y + c.uy * s);
}

void DrawSegment(StrokeState& st) {
    const StrokeSegment& c = st.cur;
    const float length = point_distance(st.prevDevX, st.prevDevY, st.curDevX, st.curDevY);
    const float total = st.dashCount ? DashTotal(st) : 0;
    // Estimates how many dashes and gaps this segment needs: a length of 1000 with the pattern 2,
    // 3 gives 1000 / 5 * 2 = 400. Above the limit the segment is drawn solid, so tiny dashes on a
    // long path cannot run up endless pieces.
    const double pieces = st.dashCount ? static_cast<double>(length) / total * st.dashCount : 0;
    if (st.dashCount == 0 || !(pieces + st.dashPieces <= kStrokeMaxDashPieces)) {
        if (!st.noSegment)
            Join(st, st.prev, c, st.prevDevX, st.prevDevY);
        Quad(st, c.p0x, c.p0y, c.p1x, c.p1y, c.p3x, c.p3y, c.p2x, c.p2y);
        return;
    }
    // Find the dash the running phase lies in.
    float phase = ReducePhase(st.dashPhase, total);
    int32_t index = 0;
    float acc = 0;
    // With the pattern 5, 3 and a phase of 7, the first dash is passed and acc is 5; 7 is below 8,
    // so index stays at 1 and remaining is 5 + 3 - 7 = 1.
    for (int32_t k = 0; k < st.dashCount && phase >= acc + st.dash[index]; ++k) {
        acc += st.dash[index];
        index = (index + 1) % st.dashCount;
    }
    float remaining = acc + st.dash[index] - phase;
    bool joined = st.noSegment != 0;
    // Even indices are drawn and odd ones are gaps. A zero-length entry leaves pos unchanged but
    // still moves index on.
    for (float pos = 0; pos < length;) {
        const float end = std::min(length, pos + remaining);
        if (index % 2 == 0) {
            if (!joined) {
                Join(st, st.prev, c, st.prevDevX, st.prevDevY);
                joined = true;
            }
            Piece(st, pos, end);
            if (st.cap == CAP_ROUND) {
                if (pos != 0)
                    Dot(st, st.prevDevX + c.ux * pos, st.prevDevY + c.uy * pos);
                Dot(st, st.prevDevX + c.ux * end, st.prevDevY + c.uy * end);
            }
        }
        pos = end;
        ++st.dashPieces;
        index = (index + 1) % st.dashCount;
        remaining = st.dash[index];
    }
    // Advances by the full segment length so the pattern carries on round the corner. With a total
    // of 8, phase 0 and length 10, the next segment starts at phase 2.
    st.dashPhase = ReducePhase(st.dashPhase + length, total);
}

}  // namespace

// Starts a subpath and restarts the dash pattern. The point is kept both as given and transformed:
// curves and the closing test use the former, segments and their widths the latter.
void stroke_moveto(StrokeState& st, float x, float y) {
    st.noSegment = 1;
    st.dashPhase = st.dashCount ? ReducePhase(st.dashOffset, DashTotal(st)) : 0;
    st.startX = st.curX = x;
    st.startY = st.curY = y;
    TransformPoint(x, y, st.matrix, st.curDevX, st.curDevY);
    st.prevDevX = st.startDevX = st.curDevX;
    st.prevDevY = st.startDevY = st.curDevY;
}

void stroke_lineto(StrokeState& st, float x, float y) {
    st.curX = x;
    st.curY = y;
    st.prevDevX = st.curDevX;
    st.prevDevY = st.curDevY;
    TransformPoint(x, y, st.matrix, st.curDevX, st.curDevY);
    // Two points that coincide after the transform give no direction for a segment. The current
    // point has already been updated, so later drawing still continues from here.
    if (st.curDevX == st.prevDevX && st.curDevY == st.prevDevY)
        return;
    // A zero width draws nothing: no segment, no join, no cap.
    if (st.width == 0)
        return;
    stroke_segment(st.cur, st.prevDevX, st.prevDevY, st.curDevX, st.curDevY, st.width);
    DrawSegment(st);
    // Follows DrawSegment, which needs the old prev for the join. The first segment is also kept,
    // for the starting cap or the closing join.
    st.prev = st.cur;
    if (st.noSegment) {
        st.first = st.cur;
        st.noSegment = 0;
    }
}

void stroke_curveto(StrokeState& st, float x1, float y1, float x2, float y2, float x3, float y3) {
    // Copied up front, because stroke_lineto moves the current point while the curve is being
    // flattened. Every flattened piece is an ordinary line, so joins and dashes run through the
    // curve.
    const float p[8] = {st.curX, st.curY, x1, y1, x2, y2, x3, y3};
    FlattenBezierTolerance(p, kStrokeCurveTolerance,
                           [&st](float, float, float xb, float yb) -> int32_t {
                               stroke_lineto(st, xb, yb);
                               return 0;
                           });
}

void stroke_finish(StrokeState& st, int closed) {
    // A subpath without a drawn segment has no direction, so a lone move leaves no cap.
    if (st.noSegment || st.width == 0)
        return;
    if (!closed) {
        const StrokeSegment& f = st.first;
        const StrokeSegment& c = st.cur;
        const float h = st.halfWidth;
        if (st.cap == CAP_ROUND) {
            Dot(st, st.startDevX, st.startDevY);
            Dot(st, st.curDevX, st.curDevY);
        } else if (st.cap == CAP_SQUARE) {
            // Extends both ends by half the width. For a segment from x = 0 to x = 10 with width
            // 4, the caps cover -2 to 0 and 10 to 12.
            Quad(st, f.p0x, f.p0y, f.p0x - f.ux * h, f.p0y - f.uy * h, f.p2x - f.ux * h,
                 f.p2y - f.uy * h, f.p2x, f.p2y);
            Quad(st, c.p1x, c.p1y, c.p1x + c.ux * h, c.p1y + c.uy * h, c.p3x + c.ux * h,
                 c.p3y + c.uy * h, c.p3x, c.p3y);
        }
        return;
    }
    // Skipped if the path already returned to its start. Otherwise this makes the closing segment
    // st.cur, which the join below then uses.
    if (st.curX != st.startX || st.curY != st.startY)
        stroke_lineto(st, st.startX, st.startY);
    // The last segment joins the first at the subpath's start.
    Join(st, st.cur, st.first, st.startDevX, st.startDevY);
}

void path_stroke(const CPath& path, StrokeState& st) {
    if (path.Failed())
        return;
    bool open = false, closed = false;
    PathForEach(path, [&](uint32_t op, const float* p) {
        if ((op == PATH_LINETO || op == PATH_CURVETO) && closed) {
            // Drawing on after a close starts a new subpath at the closed one's start.
            stroke_moveto(st, st.curX, st.curY);
            open = true;
            closed = false;
        }
        switch (op) {
            // The old subpath must be finished first, because stroke_moveto overwrites the start
            // point and the segment flag its caps depend on.
            case PATH_MOVETO:
                if (open)
                    stroke_finish(st, 0);
                stroke_moveto(st, p[0], p[1]);
                open = true;
                closed = false;
                break;
            case PATH_LINETO:
                stroke_lineto(st, p[0], p[1]);
                break;
            case PATH_CURVETO:
                stroke_curveto(st, p[0], p[1], p[2], p[3], p[4], p[5]);
                break;
            case PATH_CLOSE:
                stroke_finish(st, 1);
                open = false;
                closed = true;
                break;
        }
    });
    if (open)
        stroke_finish(st, 0);
}

// Returns false if no table could be built, in which case no span is sent.
bool FillPathSpans(const CPath& path, SltPool& pool, const slt_table& clip, SpanCallback span) {
    slt_table t;
    if (path_fill(path, pool, t) != 0)
        return false;
    slt_merge(t);
    slt_emit(t, clip, span);
    slt_free(t);
    return true;
}

void FillQuadSpans(const float corners[8], SltPool& pool, const slt_table& clip,
                   SpanCallback span) {
    int32_t c[8];
    for (int k = 0; k < 8; ++k)
        c[k] = TruncCoord(corners[k]);
    int32_t x0 = c[0], y0 = c[1], x1 = c[0], y1 = c[1];
    for (int k = 1; k < 4; ++k) {
        x0 = std::min(x0, c[2 * k]);
        x1 = std::max(x1, c[2 * k]);
        y0 = std::min(y0, c[2 * k + 1]);
        y1 = std::max(y1, c[2 * k + 1]);
    }
    // A stroke of a long path gives many quadrilaterals that miss the band: no table for them.
    if (x1 < clip.x0 || x0 > clip.x1 || y1 < clip.y0 || y0 > clip.y1)
        return;
    slt_table t;
    // A thin stroke can have both long sides land on the same integer points. It is then drawn as
    // a line, not as an outline without area.
    if (c[0] == c[6] && c[1] == c[7] && c[2] == c[4] && c[3] == c[5]) {
        if (slt_line(pool, t, c[0], c[1], c[2], c[3]) != 0)
            return;
    } else {
        if (slt_start(pool, t, x0, y0, x1, y1, 0) != 0)
            return;
        // The modulo joins the last corner to the first: for k = 3 the edge runs from c[6], c[7]
        // to c[0], c[1].
        for (int k = 0; k < 4; ++k)
            slt_edge(t, c[2 * k], c[2 * k + 1], c[(2 * k + 2) % 8], c[(2 * k + 3) % 8]);
    }
    slt_emit(t, clip, span);
    slt_free(t);
}

void FillDotSpans(float x, float y, float radius, SltPool& pool, const slt_table& clip,
                  SpanCallback span) {
    const int32_t cx = TruncCoord(x), cy = TruncCoord(y), r = TruncCoord(radius);
    if (r > 1) {
        // Held in 64 bits so that adding it to a coordinate near the int32_t limits cannot
        // overflow.
        const int64_t reach = std::min(r, kSltMaxDiscRadius);
        if (cy + reach < clip.y0 || cy - reach > clip.y1 || cx + reach < clip.x0 ||
            cx - reach > clip.x1)
            return;
        slt_table t;
        if (slt_disc(pool, t, cx, cy, r) != 0)
            return;
        slt_emit(t, clip, span);
        // A radius of 1 or less after conversion paints a single pixel, if the clip contains it.
        slt_free(t);
    } else if (slt_contains(clip, cx, cy) == 1) {
        span(cy, cx, cx);
    }
}

void TrimInPlace(char* text) {
    if (!text)
        return;
    // Null is left alone and a text of blanks becomes empty. The casts matter because isspace is
    // undefined for negative values, and memmove because the ranges can overlap. For "  ab " begin
    // is 2 and n is 4, so two characters move to the front.
    size_t n = std::strlen(text);
    size_t begin = 0;
    while (begin < n && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (n > begin && std::isspace(static_cast<unsigned char>(text[n - 1])))
        --n;
    std::memmove(text, text + begin, n - begin);
    text[n - begin] = 0;
}

}  // namespace engine
