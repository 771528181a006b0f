// The scan-line polygon filler: a table of edge crossings per scan line, kept sorted, from
// which the non-zero winding rule gives horizontal spans, handed to a callback and optionally
// intersected with a clip table.
//
// All crossing cells of a renderer come from one pool (`SltPool`), owned by that renderer, so
// that two renderers can run side by side. Cells in use form a stack: each table owns a
// contiguous block at the end while it lives, so tables are started and freed in stack order
// and only the newest table may grow. Cells link by pool index, so the pool can move when it
// grows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/geometry/function_ref.h"

namespace engine {

// One crossing: its x, its direction (+1 the edge runs upwards in page order, -1 downwards,
// 0 for the two ends of a plain span) and the pool index of the next crossing of its scan line
// (-1 at the end of the line).
struct SltCell {
    int32_t x;
    int32_t direction;
    int32_t next;
};
static_assert(sizeof(SltCell) == 12);

// The most cells a pool holds (200 MB); a table that would need more draws nothing.
constexpr int32_t kSltMaxCells = 1 << 24;
// The most cells `slt_add` asks for at a time when a table is full.
constexpr int32_t kSltGrowStep = 1000;
// Discs are drawn with at most this radius (pixels): far beyond any plate, and a bound on the
// work of the midpoint circle.
constexpr int32_t kSltMaxDiscRadius = 1 << 20;

// The storage of a pool's cells. Growing copies the cells in use; cells are never zeroed, as
// every cell is written before it is read.
class SltCellStore {
  public:
    SltCell& operator[](size_t i) { return data_[i]; }
    const SltCell& operator[](size_t i) const { return data_[i]; }
    size_t size() const { return size_; }
    // Room for `size` cells keeping the first `keep`; false when memory is exhausted.
    bool Grow(size_t size, size_t keep);
    void Clear() {
        data_.reset();
        size_ = 0;
    }

  private:
    std::unique_ptr<SltCell[]> data_;
    size_t size_ = 0;
};

struct SltPool {
    SltCellStore cells;    // storage; at least `capacity` cells
    int32_t capacity = 0;  // cells the pool holds
    int32_t used = 0;      // cells owned by tables
    int32_t maxCells = kSltMaxCells;
    // When set, every table started from this pool covers at most these scan lines.
    bool rowsLimited = false;
    int32_t rowY0 = 0, rowY1 = 0;
    std::vector<int32_t> scratch[3];  // span lists of slt_emit
    std::vector<SltCell> sortScratch;
};

struct slt_table {
    int32_t kind = 0;                        // 1 plain rectangle (no cells), 0 crossing lists
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // bounding box; scan lines y0 .. y1
    int32_t capacity = 0;                    // cells of the block owned by the table
    int32_t used = 0;   // one head cell per scan line, then the extra crossings
    int32_t cells = 0;  // pool index of the block; cell i heads scan line y0 + i
    SltPool* pool = nullptr;
    int32_t error = 0;  // a crossing could not be stored: the table gives no spans
    // Crossings are added in O(1) and each line is put in order when the table is first read
    // after adding, so that many crossings on one line cost n log n, not n^2.
    mutable int32_t sorted = 1;
};

// A span of page line y from x0 to x1 inclusive.
using SpanCallback = FunctionRef<void(int32_t y, int32_t x0, int32_t x1)>;

// 0, or -1 when the cells cannot be allocated ("slt_init" with the system's error text on the
// standard error stream). The row limit is cleared.
int slt_init(SltPool& pool, int32_t cells);
// Frees the pool; capacity and use 0.
void slt_reset(SltPool& pool);
// Limits every table started from now on to scan lines y0 .. y1 (a band and its clip).
void slt_limit_rows(SltPool& pool, int32_t y0, int32_t y1);

// Opens a crossing table on the box with `cells` cells (0: all that are free); 0 or -1.
int slt_start(SltPool& pool, slt_table& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              int32_t cells);
// Grows the pool by `extra` cells and the (newest) table with them; 0 or -1.
int slt_expander(slt_table& t, int32_t extra);
// Gives the table's spare cells back to the pool (capacity = used).
void slt_trim(slt_table& t);
// Gives the table's block back to the pool.
void slt_free(slt_table& t);
// A rectangle table (kind 1) that takes no cells: the band's clip.
void slt_rect(slt_table& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

// Adds a crossing to scan line `line` (0 = the table's y0); its list is kept in the order of
// x, a new crossing in front of crossings of equal x. 0, or -1 when it cannot be stored.
int slt_add(slt_table& t, int32_t x, int32_t line, int32_t direction);
// The same with a page y.
int slt_add_at(slt_table& t, int32_t x, int32_t y, int32_t direction);
// The crossings of a straight edge: scan lines from the top end up to, not including, the
// bottom end; direction +1 when given from bottom to top.
void slt_edge(slt_table& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The same with float end points (truncated, held to the coordinate range).
void slt_edge_f(slt_table& t, float x0, float y0, float x1, float y1);
// An edge on a grid refined by `step`: sample rows k step + step / 2 with top < row <= bottom
// go to scan line row / step - y0 (building halftone cells).
void slt_edge_sampled(slt_table& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t step);
// A cubic Bezier curve (x0, y0, ..., x3, y3) as its flattened chords.
void slt_curve(slt_table& t, const float p[8]);
// The non-zero winding rule: afterwards each line's list alternates span start and end.
void slt_merge(slt_table& t);
// Each span: the crossings of a line taken in pairs (a rectangle: its one span per line).
void slt_foreach(const slt_table& t, SpanCallback callback);
// Each span of the table inside the clip.
void slt_emit(const slt_table& t, const slt_table& clip, SpanCallback callback);
// The x values of page line y, or -1 when y is outside the table or the line is empty.
int32_t slt_get_spans(const slt_table& t, int32_t y, std::vector<int32_t>& out);
// The intersection of two span lists (value pairs); `out` holds at least na + nb values.
int32_t slt_intersect(const int32_t* a, int32_t na, const int32_t* b, int32_t nb, int32_t* out);
// A table holding a one-pixel-wide line; 0 or -1.
int slt_line(SltPool& pool, slt_table& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// One span of page line y (two crossings of direction 0).
void slt_span(slt_table& t, int32_t y, int32_t xa, int32_t xb);
// A table holding a filled disc (midpoint circle); 0 or -1.
int slt_disc(SltPool& pool, slt_table& t, int32_t cx, int32_t cy, int32_t r);
// 1 when (x, y) lies within a span, 0 when not, -1 when y is outside the table.
int32_t slt_contains(const slt_table& t, int32_t x, int32_t y);

}  // namespace engine
