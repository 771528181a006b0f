#include "engine/raster/scanline.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/geometry/geometry.h"
#include "platform/debug_assert.h"

namespace engine {

namespace {

// The `next` of a head cell whose scan line holds no crossing yet.
constexpr int32_t kEmpty = -2;
constexpr int32_t kEnd = -1;

int32_t Clamp32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

int64_t Lines(const slt_table& t) {
    return std::max<int64_t>(0, int64_t{t.y1} - t.y0 + 1);
}

bool IsNewest(const slt_table& t) {
    return t.pool && int64_t{t.cells} + t.capacity == t.pool->used;
}

// The pool's order: the storage holds the pool's capacity and the cells in use lie within it.
void CheckPool(const SltPool& pool) {
    ZM_DEBUG_ASSERT(pool.used >= 0 && pool.used <= pool.capacity);
    ZM_DEBUG_ASSERT(static_cast<size_t>(pool.capacity) <= pool.cells.size());
}

// A living crossing table owns a block in the used part of its pool (the newest table the
// block at its end), uses no cell beyond its block and, once started, holds a head cell for
// every scan line.
void CheckTable(const slt_table& t, bool started = true) {
    if (t.kind != 0 || !t.pool)
        return;
    CheckPool(*t.pool);
    ZM_DEBUG_ASSERT(t.cells >= 0 && t.capacity >= 0);
    ZM_DEBUG_ASSERT(int64_t{t.cells} + t.capacity <= t.pool->used);
    ZM_DEBUG_ASSERT(t.used >= 0 && t.used <= t.capacity);
    ZM_DEBUG_ASSERT(!started || t.used >= Lines(t));
}

// A link of a crossing list stays inside the cells its table uses.
void CheckLink(const slt_table& t, int32_t c) {
    ZM_DEBUG_ASSERT(c >= t.cells && int64_t{c} < int64_t{t.cells} + t.used);
}

// Makes room for `capacity` cells, growing the storage geometrically.
bool Reserve(SltPool& pool, int64_t capacity) {
    if (capacity > pool.maxCells)
        return false;
    if (capacity <= static_cast<int64_t>(pool.cells.size()))
        return true;
    int64_t size = std::max<int64_t>(capacity, 2 * static_cast<int64_t>(pool.cells.size()));
    size = std::min<int64_t>(size, pool.maxCells);
    return pool.cells.Grow(static_cast<size_t>(size), static_cast<size_t>(pool.used));
}

// x of `value` on the edge (tx, ty) .. (bx, by) at scan line y, in 64 bits.
int32_t EdgeX(int64_t tx, int64_t ty, int64_t bx, int64_t by, int64_t y) {
    return static_cast<int32_t>(tx + (bx - tx) * (y - ty) / (by - ty));
}

// Puts every line of the table in the order of x, later crossings in front of earlier ones
// of equal x. Cells are taken in the order they were added (a head before the cells behind
// it), so the pool index is the order of adding; the contents move along the line's links.
void SortLines(const slt_table& t) {
    if (t.sorted || t.kind != 0 || !t.pool)
        return;
    CheckTable(t);
    SltCellStore& cells = t.pool->cells;
    std::vector<SltCell>& line = t.pool->sortScratch;
    for (int64_t i = 0; i < Lines(t); ++i) {
        const int32_t head = static_cast<int32_t>(t.cells + i);
        if (cells[static_cast<size_t>(head)].next < 0)
            continue;
        line.clear();
        for (int32_t c = head; c >= 0; c = cells[static_cast<size_t>(c)].next) {
            CheckLink(t, c);
            // A list never holds more crossings than the table has cells.
            ZM_DEBUG_ASSERT(line.size() < static_cast<size_t>(t.used));
            line.push_back(SltCell{cells[static_cast<size_t>(c)].x,
                                   cells[static_cast<size_t>(c)].direction, c});
        }
        std::sort(line.begin(), line.end(), [](const SltCell& a, const SltCell& b) {
            return a.x != b.x ? a.x < b.x : a.next > b.next;
        });
        size_t k = 0;
        for (int32_t c = head; c >= 0; c = cells[static_cast<size_t>(c)].next, ++k) {
            cells[static_cast<size_t>(c)].x = line[k].x;
            cells[static_cast<size_t>(c)].direction = line[k].direction;
        }
    }
    t.sorted = 1;
}

}  // namespace

bool SltCellStore::Grow(size_t size, size_t keep) {
    if (size <= size_)
        return true;
    ZM_DEBUG_ASSERT(keep <= size_);
    std::unique_ptr<SltCell[]> data(new (std::nothrow) SltCell[size]);
    if (!data)
        return false;
    if (keep > 0)
        std::memcpy(data.get(), data_.get(), std::min(keep, size_) * sizeof(SltCell));
    data_ = std::move(data);
    size_ = size;
    return true;
}

int slt_init(SltPool& pool, int32_t cells) {
    slt_reset(pool);
    pool.rowsLimited = false;
    cells = std::max(cells, 0);
    if (!Reserve(pool, cells)) {
        std::fprintf(stderr, "slt_init: %s\n", std::strerror(ENOMEM));
        return -1;
    }
    pool.capacity = cells;
    pool.used = 0;
    CheckPool(pool);
    return 0;
}

void slt_reset(SltPool& pool) {
    pool.cells.Clear();
    pool.capacity = 0;
    pool.used = 0;
}

void slt_limit_rows(SltPool& pool, int32_t y0, int32_t y1) {
    pool.rowsLimited = true;
    pool.rowY0 = y0;
    pool.rowY1 = y1;
}

int slt_expander(slt_table& t, int32_t extra) {
    if (!IsNewest(t) || extra < 0)
        return -1;
    CheckTable(t, false);  // slt_start grows its table before the head cells are counted
    SltPool& pool = *t.pool;
    int64_t capacity = int64_t{pool.capacity} + extra;
    if (!Reserve(pool, capacity)) {
        std::printf("slt_expander(%lld) error\n", static_cast<long long>(capacity));
        return -1;
    }
    pool.capacity = static_cast<int32_t>(capacity);
    pool.used += extra;
    t.capacity += extra;
    // The growth went to the newest table, at the end of the pool.
    ZM_DEBUG_ASSERT(IsNewest(t));
    CheckPool(pool);
    return 0;
}

int slt_start(SltPool& pool, slt_table& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
              int32_t cells) {
    t = slt_table{};
    if (pool.rowsLimited) {
        y0 = std::max(y0, pool.rowY0);
        y1 = std::min(y1, pool.rowY1);
    }
    if (y1 < y0)  // nothing of the box lies on the allowed lines: an empty table
        y1 = y0 - 1;
    t.x0 = x0;
    t.y0 = y0;
    t.x1 = x1;
    t.y1 = y1;
    t.pool = &pool;
    t.cells = pool.used;
    int64_t lines = Lines(t);
    int32_t free = pool.capacity - pool.used;
    int32_t want = cells > 0 ? cells : free;
    t.capacity = std::min(want, free);
    pool.used += t.capacity;
    bool ok = want <= t.capacity || slt_expander(t, want - t.capacity) == 0;
    if (ok && lines > t.capacity) {
        if (2 * lines > pool.maxCells || slt_expander(t, static_cast<int32_t>(2 * lines)) != 0) {
            std::printf("*** slt_start(%d,%d) error ***\n", y0, y1);
            ok = false;
        } else if (lines > t.capacity) {
            std::printf("*** slt_overflow during slt_start ***\n");
            ok = false;
        }
    }
    if (!ok) {
        slt_free(t);
        t.y1 = t.y0 - 1;
        t.error = 1;
        return -1;
    }
    t.used = static_cast<int32_t>(lines);
    for (int32_t i = 0; i < t.used; ++i)
        pool.cells[static_cast<size_t>(t.cells + i)] = SltCell{0, 0, kEmpty};
    // A new table is the newest: its block ends the cells in use.
    ZM_DEBUG_ASSERT(IsNewest(t));
    CheckTable(t);
    return 0;
}

void slt_trim(slt_table& t) {
    if (t.kind != 0 || !IsNewest(t))
        return;
    CheckTable(t);
    t.pool->used -= t.capacity - t.used;
    t.capacity = t.used;
    ZM_DEBUG_ASSERT(IsNewest(t));
}

void slt_free(slt_table& t) {
    if (t.kind == 0 && IsNewest(t)) {
        CheckTable(t, false);  // also a table whose start failed
        t.pool->used -= t.capacity;
        CheckPool(*t.pool);
    }
    // A table freed out of order leaves its block in use until the pool is reset.
    t.capacity = 0;
    t.used = 0;
    t.pool = nullptr;
}

void slt_rect(slt_table& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    t = slt_table{};
    t.kind = 1;
    t.x0 = x0;
    t.y0 = y0;
    t.x1 = x1;
    t.y1 = y1;
}

int slt_add(slt_table& t, int32_t x, int32_t line, int32_t direction) {
    if (t.kind != 0 || t.error || !t.pool || line < 0 || line >= Lines(t))
        return -1;
    CheckTable(t);
    SltCellStore* cells = &t.pool->cells;
    size_t head = static_cast<size_t>(t.cells + line);
    if ((*cells)[head].next == kEmpty) {
        (*cells)[head] = SltCell{x, direction, kEnd};
        return 0;
    }
    if (t.used >= t.capacity && slt_expander(t, kSltGrowStep) != 0) {
        t.error = 1;
        return -1;
    }
    // Linked in behind the head; the line is put in order when it is read.
    ZM_DEBUG_ASSERT(t.used < t.capacity);
    int32_t fresh = t.cells + t.used++;
    (*cells)[static_cast<size_t>(fresh)] = SltCell{x, direction, (*cells)[head].next};
    (*cells)[head].next = fresh;
    t.sorted = 0;
    return 0;
}

int slt_add_at(slt_table& t, int32_t x, int32_t y, int32_t direction) {
    return slt_add(t, x, Clamp32(int64_t{y} - t.y0), direction);
}

void slt_edge(slt_table& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (y0 == y1 || t.kind != 0)
        return;
    int32_t direction = y0 > y1 ? 1 : -1;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    int64_t from = std::max(y0, t.y0);
    int64_t to = std::min(y1, t.y1);  // not included
    for (int64_t y = from; y < to; ++y)
        slt_add(t, EdgeX(x0, y0, x1, y1, y), static_cast<int32_t>(y - t.y0), direction);
}

void slt_edge_f(slt_table& t, float x0, float y0, float x1, float y1) {
    slt_edge(t, TruncCoord(x0), TruncCoord(y0), TruncCoord(x1), TruncCoord(y1));
}

void slt_edge_sampled(slt_table& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t step) {
    if (y0 == y1 || step <= 0 || t.kind != 0)
        return;
    int32_t direction = y0 > y1 ? 1 : -1;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const int64_t s = step, half = step / 2;
    int64_t first = ((y0 + half) / s) * s + half;
    // Only the sample rows of the table's lines.
    first = std::max(first, int64_t{t.y0} * s + half);
    int64_t last = std::min<int64_t>(y1, int64_t{t.y1} * s + half);
    for (int64_t y = first; y <= last; y += s) {
        if (y <= y0)
            continue;
        slt_add(t, EdgeX(x0, y0, x1, y1, y), static_cast<int32_t>(y / s - t.y0), direction);
    }
}

void slt_curve(slt_table& t, const float p[8]) {
    FlattenBezier(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7],
                  [&t](float xa, float ya, float xb, float yb) -> int32_t {
                      slt_edge_f(t, xa, ya, xb, yb);
                      return 0;
                  });
}

void slt_merge(slt_table& t) {
    if (t.kind != 0 || !t.pool)
        return;
    SortLines(t);
    CheckTable(t);
    SltCellStore& cells = t.pool->cells;
    for (int64_t line = 0; line < Lines(t); ++line) {
        const int32_t head = static_cast<int32_t>(t.cells + line);
        SltCell& h = cells[static_cast<size_t>(head)];
        if (h.next < 0)  // empty, or a single crossing
            continue;
        int32_t sum = 0;
        int32_t firstKept = kEnd, lastKept = kEnd;
        for (int32_t c = head; c >= 0;) {
            CheckLink(t, c);
            SltCell& cell = cells[static_cast<size_t>(c)];
            int32_t next = cell.next;
            int32_t before = sum;
            sum += cell.direction;
            if ((before == 0) != (sum == 0)) {  // the sum leaves 0 or comes back to 0
                if (lastKept == kEnd)
                    firstKept = c;
                else
                    cells[static_cast<size_t>(lastKept)].next = c;
                lastKept = c;
            }
            c = next;
        }
        if (lastKept != kEnd)
            cells[static_cast<size_t>(lastKept)].next = kEnd;
        if (firstKept == kEnd) {
            h = SltCell{0, 0, kEmpty};
        } else if (firstKept != head) {
            // The list must begin at the head cell: the first kept crossing moves into it.
            h = cells[static_cast<size_t>(firstKept)];
        }
    }
}

namespace {

// Walks the value list of a line; `fn` gets each x in order.
template <class F>
void ForEachValue(const slt_table& t, int64_t line, F&& fn) {
    const SltCellStore& cells = t.pool->cells;
    int32_t c = static_cast<int32_t>(t.cells + line);
    if (cells[static_cast<size_t>(c)].next == kEmpty)
        return;
    for (; c >= 0; c = cells[static_cast<size_t>(c)].next) {
        CheckLink(t, c);
        fn(cells[static_cast<size_t>(c)].x);
    }
}

// True when the table has crossing lists to read, then in order.
bool HasCells(const slt_table& t) {
    if (t.kind != 0 || t.error || !t.pool)
        return false;
    SortLines(t);
    CheckTable(t);
    return true;
}

}  // namespace

void slt_foreach(const slt_table& t, SpanCallback callback) {
    if (t.kind == 1) {
        for (int64_t y = t.y0; y <= t.y1; ++y)
            callback(static_cast<int32_t>(y), t.x0, t.x1);
        return;
    }
    if (!HasCells(t))
        return;
    for (int64_t line = 0; line < Lines(t); ++line) {
        int32_t y = static_cast<int32_t>(t.y0 + line);
        bool open = false;
        int32_t start = 0;
        ForEachValue(t, line, [&](int32_t x) {
            if (open)
                callback(y, start, x);
            else
                start = x;
            open = !open;
        });
    }
}

int32_t slt_get_spans(const slt_table& t, int32_t y, std::vector<int32_t>& out) {
    out.clear();
    if (y < t.y0 || y > t.y1)
        return -1;
    if (t.kind == 1) {
        out = {t.x0, t.x1};
        return 2;
    }
    if (!HasCells(t))
        return -1;
    ForEachValue(t, int64_t{y} - t.y0, [&](int32_t x) { out.push_back(x); });
    return out.empty() ? -1 : static_cast<int32_t>(out.size());
}

int32_t slt_intersect(const int32_t* a, int32_t na, const int32_t* b, int32_t nb, int32_t* out) {
    int32_t n = 0;
    int32_t i = 0, j = 0;
    while (i + 1 < na && j + 1 < nb) {
        int32_t lo = std::max(a[i], b[j]), hi = std::min(a[i + 1], b[j + 1]);
        if (lo <= hi) {
            out[n++] = lo;
            out[n++] = hi;
        }
        int32_t ea = a[i + 1], eb = b[j + 1];
        if (ea <= eb)
            i += 2;
        if (eb <= ea)
            j += 2;
    }
    return n;
}

void slt_emit(const slt_table& t, const slt_table& clip, SpanCallback callback) {
    if ((t.kind == 0 && !HasCells(t)) || (clip.kind == 0 && !HasCells(clip)))
        return;
    int64_t from = std::max(t.y0, clip.y0), to = std::min(t.y1, clip.y1);
    if (t.kind == 1 && clip.kind == 1) {
        int32_t x0 = std::max(t.x0, clip.x0), x1 = std::min(t.x1, clip.x1);
        if (x0 <= x1)
            for (int64_t y = from; y <= to; ++y)
                callback(static_cast<int32_t>(y), x0, x1);
        return;
    }
    if (clip.kind == 1 || t.kind == 1) {
        // One side is a rectangle: each span of the other, cut to it.
        const slt_table& lists = t.kind == 1 ? clip : t;
        const slt_table& rect = t.kind == 1 ? t : clip;
        for (int64_t y = from; y <= to; ++y) {
            bool open = false;
            int32_t start = 0;
            int32_t yy = static_cast<int32_t>(y);
            ForEachValue(lists, y - lists.y0, [&](int32_t x) {
                if (open) {
                    int32_t x0 = std::max(start, rect.x0), x1 = std::min(x, rect.x1);
                    if (x0 <= x1)
                        callback(yy, x0, x1);
                } else {
                    start = x;
                }
                open = !open;
            });
        }
        return;
    }
    std::vector<int32_t>& a = t.pool->scratch[0];
    std::vector<int32_t>& b = t.pool->scratch[1];
    std::vector<int32_t>& both = t.pool->scratch[2];
    for (int64_t y = from; y <= to; ++y) {
        int32_t yy = static_cast<int32_t>(y);
        int32_t na = slt_get_spans(t, yy, a), nb = slt_get_spans(clip, yy, b);
        if (na < 2 || nb < 2)
            continue;
        both.resize(static_cast<size_t>(na + nb));
        int32_t n = slt_intersect(a.data(), na, b.data(), nb, both.data());
        for (int32_t k = 0; k + 1 < n; k += 2)
            callback(yy, both[static_cast<size_t>(k)], both[static_cast<size_t>(k + 1)]);
    }
}

void slt_span(slt_table& t, int32_t y, int32_t xa, int32_t xb) {
    slt_add_at(t, std::min(xa, xb), y, 0);
    slt_add_at(t, std::max(xa, xb), y, 0);
}

int slt_line(SltPool& pool, slt_table& t, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    if (slt_start(pool, t, std::min(x0, x1), y0, std::max(x0, x1), y1, 0) != 0)
        return -1;
    if (y0 == y1) {
        slt_span(t, y0, x0, x1);
    } else {
        const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
        auto xAt = [&](int64_t y) { return static_cast<int32_t>(x0 + dx * (y - y0) / dy); };
        int64_t from = std::max(y0, t.y0), to = std::min(y1, t.y1);
        for (int64_t y = from; y <= to; ++y) {
            int32_t x = xAt(y);
            int32_t start = x;
            if (y > y0) {
                // From one step beyond the previous line's x, so the line stays connected.
                int32_t prev = xAt(y - 1);
                start = x > prev ? prev + 1 : x < prev ? prev - 1 : x;
            }
            slt_span(t, static_cast<int32_t>(y), start, x);
        }
    }
    slt_trim(t);
    return 0;
}

int slt_disc(SltPool& pool, slt_table& t, int32_t cx, int32_t cy, int32_t r) {
    const int64_t radius = std::min(r, kSltMaxDiscRadius);
    if (slt_start(pool, t, Clamp32(cx - radius), Clamp32(cy - radius), Clamp32(cx + radius),
                  Clamp32(cy + radius), 0) != 0)
        return -1;
    auto add = [&](int64_t x, int64_t y, int32_t direction) {
        if (y >= t.y0 && y <= t.y1)
            slt_add(t, Clamp32(x), static_cast<int32_t>(y - t.y0), direction);
    };
    auto plot = [&](int64_t x, int64_t y) {
        add(cx + x, cy - y, 1);
        add(cx + x, cy + y, 1);
        if (x > 0) {
            add(cx - x, cy - y, -1);
            add(cx - x, cy + y, -1);
        }
        add(cx + y, cy - x, 1);
        add(cx + y, cy + x, 1);
        if (y > 0) {
            add(cx - y, cy - x, -1);
            add(cx - y, cy + x, -1);
        }
    };
    int64_t x = 0, y = radius, d = 3 - 2 * radius;
    while (x < y) {
        plot(x, y);
        if (d >= 0) {
            d += 4 * (x - y) + 10;
            --y;
        } else {
            d += 4 * x + 6;
        }
        ++x;
    }
    if (x == y)
        plot(x, y);
    slt_trim(t);
    slt_merge(t);
    return 0;
}

int32_t slt_contains(const slt_table& t, int32_t x, int32_t y) {
    if (y < t.y0 || y > t.y1)
        return -1;
    if (t.kind == 1)
        return t.x0 <= x && x <= t.x1;
    if (!HasCells(t))
        return 0;
    bool open = false, inside = false;
    int32_t start = 0;
    ForEachValue(t, int64_t{y} - t.y0, [&](int32_t v) {
        if (open && start <= x && x <= v)
            inside = true;
        else if (!open)
            start = v;
        open = !open;
    });
    return inside ? 1 : 0;
}

}  // namespace engine
