// Reads arbitrary bytes as the points of a path from a layout (raw floats: huge, infinite and
// not-a-number values included), then fills and strokes it into one band of a 2400 dpi plate
// the way the band device does, with a screened tint.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/raster/halftone_screen.h"
#include "engine/raster/scanline.h"
#include "engine/raster/vector_path.h"
#include "testsupport/fuzz_input.h"

using namespace zmtest;

using namespace engine;

namespace {

constexpr int32_t kWidth = 2048, kLines = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t mode = in.Byte();
    const int32_t first = (in.Byte() | in.Byte() << 8) * 2 - 20000;  // bands above the page too
    const float width = in.Float();
    const float dashes[3] = {in.Float(), in.Float(), in.Float()};

    CPath path;
    while (!in.Empty() && path.Used() < 60000) {
        switch (in.Byte() % 6) {
            case 0:
                path.MoveTo(in.Float(), in.Float());
                break;
            case 1:
            case 2:
                path.LineTo(in.Float(), in.Float());
                break;
            case 3: {
                float p[6];
                for (float& v : p)
                    v = in.Float();
                path.CurveTo(p[0], p[1], p[2], p[3], p[4], p[5]);
                break;
            }
            case 4:
                path.ClosePath();
                break;
            case 5: {
                float p[4];
                for (float& v : p)
                    v = in.Float();
                (mode & 0x40) ? path_ellipse(path, p[0], p[1], p[2], p[3])
                              : path_rect(path, p[0], p[1], p[2], p[3]);
                break;
            }
        }
    }

    static HalftoneScreen screen;
    screen_set(screen, 2400, 100, 45, kDefaultSpotTable);
    screen_pattern(screen, mode);
    std::vector<uint8_t> band(static_cast<size_t>(kWidth / 8) * kLines);
    SltPool pool;
    if (slt_init(pool, 100000) != 0)
        return 0;
    slt_limit_rows(pool, first, first + kLines);
    slt_table clip;
    slt_rect(clip, 0, first, kWidth, first + kLines);
    auto span = [&](int32_t y, int32_t x0, int32_t x1) {
        if (y < first || y >= first + kLines)
            return;
        x0 = x0 < 0 ? 0 : x0;
        x1 = x1 > kWidth - 1 ? kWidth - 1 : x1;
        if (x0 <= x1)
            screen_fill_span(screen, &band[static_cast<size_t>(y - first) * (kWidth / 8)], y, x0,
                             x1);
    };

    // Layout points to pixels at 2400 dpi.
    const FloatMatrix device{2400.f / 72, 0, 0, 2400.f / 72, 0, 0};
    if (auto pixels = path_transform(path, device))
        FillPathSpans(*pixels, pool, clip, span);

    // The band device's stroke (butt caps, miter joins), and the other caps, joins and dashes
    // with widths the round shapes can bear.
    auto quad = [&](float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                    float y3) {
        const float corners[8] = {x0, y0, x1, y1, x2, y2, x3, y3};
        FillQuadSpans(corners, pool, clip, span);
    };
    auto dot = [&](float x, float y, float r) { FillDotSpans(x, y, r, pool, clip, span); };
    StrokeState st;
    // Widths are held to the band's height: a wider stroke only paints the band over and over.
    const bool plain = (mode & 3) == 0;
    const float w = plain ? (std::fabs(width) <= kLines ? width : kLines)
                          : (width >= 0 && width <= 40 ? width : 3);
    stroke_setup(st, device, w, plain ? CAP_BUTT : mode % 3, plain ? JOIN_MITER : (mode >> 2) % 3,
                 10, plain ? 0 : (mode >> 4) % 4, dashes, 0, quad, dot);
    path_stroke(path, st);
    if (pool.used != 0)
        __builtin_trap();  // every table went back to the pool
    return 0;
}
