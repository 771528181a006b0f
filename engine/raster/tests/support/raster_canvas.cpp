/*
 * Everything drawn here, fills and strokes alike, comes down to FillSpan, which cuts a run of
 * pixels to the page and paints it into one packed bit buffer. FillPath sends its spans there
 * directly, while StrokePath first breaks the outline into quadrilaterals and dots. Both work with
 * the pool and the page-sized clip table that the constructor prepares. Get, CountInk and WritePbm
 * only read the buffer.
 */
#include "support/raster_canvas.h"

#include <cstdio>

namespace engine {

// Rows are padded to whole 32-bit words: a width of 33 gives 64 / 32 * 4 = 8 bytes.
RasterCanvas::RasterCanvas(int32_t width, int32_t height)
    : width_(width),
      height_(height),
      rowBytes_((width + 31) / 32 * 4),
      bits_(static_cast<size_t>(rowBytes_) * height, 0) {
    slt_init(pool_, 100000);
    slt_limit_rows(pool_, 0, height);
    slt_rect(clip_, 0, 0, width, height);
}

bool RasterCanvas::Get(int32_t x, int32_t y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return false;
    // The leftmost pixel is the high bit: x = 10 is mask 0x20 in byte 1.
    return bits_[static_cast<size_t>(y) * rowBytes_ + x / 8] & (0x80 >> (x % 8));
}

int64_t RasterCanvas::CountInk() const {
    int64_t n = 0;
    for (int32_t y = 0; y < height_; ++y)
        for (int32_t x = 0; x < width_; ++x)
            n += Get(x, y);
    return n;
}

void RasterCanvas::FillSpan(int32_t y, int32_t x0, int32_t x1) {
    if (y < 0 || y >= height_)
        return;
    x0 = x0 < 0 ? 0 : x0;
    // x1 is inclusive, so the last column is width_ - 1.
    x1 = x1 > width_ - 1 ? width_ - 1 : x1;
    if (x0 > x1)
        return;
    if (screen_) {
        screen_fill_span(*screen_, Row(y), y, x0, x1);
        return;
    }
    for (int32_t x = x0; x <= x1; ++x)
        Row(y)[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

bool RasterCanvas::FillPath(const CPath& path) {
    return FillPathSpans(path, pool_, clip_,
                         [this](int32_t y, int32_t x0, int32_t x1) { FillSpan(y, x0, x1); });
}

void RasterCanvas::StrokePath(const CPath& path, float width, int32_t cap, int32_t join) {
    auto span = [this](int32_t y, int32_t x0, int32_t x1) { FillSpan(y, x0, x1); };
    auto quad = [&](float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                    float y3) {
        const float corners[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
        FillQuadSpans(corners, pool_, clip_, span);
    };
    auto dot = [&](float x, float y, float radius) {
        FillDotSpans(x, y, radius, pool_, clip_, span);
    };
    stroke_setup(stroke_, FloatMatrix{}, width, cap, join, 10.0f, 0, nullptr, 0, quad, dot);
    path_stroke(path, stroke_);
}

bool RasterCanvas::WritePbm(const std::string& file) const {
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P4\n%d %d\n", width_, height_);
    // PBM rows end at the byte, so the padding stays out: width 33 writes 5 of 8 bytes.
    const size_t pbmRow = static_cast<size_t>(width_ + 7) / 8;
    bool ok = true;
    for (int32_t y = 0; y < height_; ++y)
        ok = ok && std::fwrite(&bits_[static_cast<size_t>(y) * rowBytes_], 1, pbmRow, f) == pbmRow;
    // The file is closed even after a failed write, and buffered data that cannot be flushed also
    // makes the result false.
    return std::fclose(f) == 0 && ok;
}

}  // namespace engine
