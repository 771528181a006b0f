// The page side of an output plug-in's D_OPEN, D_OUTPUT, D_IDLE and D_CLOSE: the check of a
// page header's geometry, the taking of the lines the host has made ready and the completion
// of a file that received fewer lines than the page has.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "plugin_api/plugin_interface.h"
#include "plugins/band_ring.h"

namespace plugins {

// Whether the page's lines can be stored: both resolutions and the image width above 0, and
// a data width that is a positive multiple of 32 and holds the image width.
bool PageGeometryIsValid(const plugin_api::PageHeader& header);

// Marks every produced line consumed and taken, when some are not yet: lines a plug-in does
// not store are taken so that the host can go on.
void TakeAllLines(plugin_api::PluginDevice& device);
// Lines beyond the page's height are not part of it: once the page's lines are consumed, the
// rest are taken as well.
void TakeLinesBeyond(plugin_api::PluginDevice& device, int32_t imageHeight);

// Walks the ready lines of the ring of `device` read with `header` (the page's header as it
// was at D_OPEN) up to the page's height: each run of lines has its words swapped (inverted
// too with `negate`) and goes to `store`; a run it keeps is consumed and taken, one it
// refuses stays unconsumed and ends the walk. False, with nothing walked, when the ring
// cannot be walked.
bool WalkReadyLines(plugin_api::PluginDevice& device, plugin_api::PageHeader& header, bool negate,
                    const std::function<bool(const RingSegment&)>& store);

// The image information of a page's 1-bit separation file (the imaging library's record,
// given as `Info`): the page's size and resolutions, one sample of one bit, image type 0.
template <class Info>
Info OneBitPageInfo(const plugin_api::PageHeader& h, int32_t rowsPerStrip, int32_t compression) {
    Info info{};
    info.imageType = 0;
    info.width = h.imageWidth;
    info.height = h.imageHeight;
    info.samplesPerPixel = 1;
    info.bitsPerSample = 1;
    info.rowsPerStrip = rowsPerStrip;
    info.compression = compression;
    info.xResolution = h.xResolution;
    info.yResolution = h.yResolution;
    return info;
}

// Completes `file` (anything with WriteLines(data, count) returning the lines written) with
// blank rows from `written` up to the page's height, 256 rows at a time. False when a write
// falls short.
template <class File>
bool PadWithBlankRows(File& file, const plugin_api::PageHeader& h, int32_t written) {
    const size_t rowBytes = static_cast<size_t>(h.dataWidth) / 8;
    constexpr int32_t kChunk = 256;
    std::vector<uint8_t> blank;
    while (written < h.imageHeight) {
        const int32_t n = std::min(kChunk, h.imageHeight - written);
        if (blank.empty())
            blank.assign(rowBytes * kChunk, 0);
        if (file.WriteLines(blank.data(), n) != n)
            return false;
        written += n;
    }
    return true;
}

}  // namespace plugins
