// A folio of a plate layout rendered into a band of the band device: the walk over the
// folio's items that draws each item meeting the band.
#pragma once

#include <cstdint>

#include "engine/layout/ply_layout.h"
#include "engine/raster/band_device.h"

namespace engine {

// Draws the items of a folio that meet the band, in folio order. With a colorant above 0 only
// the items of that colour number are drawn (and the white circle). `overprintAll` is the
// layout's flag 35, `precise` the precise image placement setting. Returns 1, or 0 when an
// image of the band could not be read (the device's `imageError` says which).
int RenderBand(BandDevice& dev, const PlyFolio& folio, int32_t colorant, bool overprintAll,
               bool precise);

}  // namespace engine
