// A small 1-bit page for tests: paths are filled and stroked into it the way the band device
// does (spans through a clip, convex quadrilaterals without a winding pass, discs for dots),
// and it is written as a PBM picture that a person, or Pillow, can open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/raster/halftone_screen.h"
#include "engine/raster/scanline.h"
#include "engine/raster/vector_path.h"

namespace engine {

class RasterCanvas {
  public:
    RasterCanvas(int32_t width, int32_t height);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t RowBytes() const { return rowBytes_; }
    uint8_t* Row(int32_t y) { return &bits_[static_cast<size_t>(y) * rowBytes_]; }
    bool Get(int32_t x, int32_t y) const;
    int64_t CountInk() const;

    // With a screen, spans are painted with its current pattern; without, solid.
    void SetScreen(const HalftoneScreen* screen) { screen_ = screen; }
    void FillSpan(int32_t y, int32_t x0, int32_t x1);
    // The path in pixels, non-zero winding; false when its table could not be made.
    bool FillPath(const CPath& path);
    // A stroke of `width` pixels with the given caps and joins (miter limit 10).
    void StrokePath(const CPath& path, float width, int32_t cap = CAP_BUTT,
                    int32_t join = JOIN_MITER);

    // "P4" binary PBM: 1 is black. True when the file was written whole.
    bool WritePbm(const std::string& file) const;

    SltPool& Pool() { return pool_; }
    const slt_table& Clip() const { return clip_; }

  private:
    int32_t width_, height_, rowBytes_;
    std::vector<uint8_t> bits_;
    const HalftoneScreen* screen_ = nullptr;
    SltPool pool_;
    slt_table clip_;
    StrokeState stroke_;
};

}  // namespace engine
