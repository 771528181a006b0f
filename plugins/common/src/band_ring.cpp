/*
 * Finds the ready lines of the ring one run at a time, each within a single band, and converts
 * their words in place. NextRingSegment divides by the band's line count and reads the page header
 * unchecked, so RingIsValid has to hold first. It moves no counter either: the caller advances
 * linesConsumed to reach the next run.
 */
#include "plugins/band_ring.h"

#include <cstring>

using namespace plugin_api;

namespace plugins {

void SwapWords(uint8_t* data, size_t bytes, bool negate) {
    // XOR with all ones inverts every bit and XOR with zero changes nothing, so the same loops
    // serve both cases.
    const uint32_t mask = negate ? 0xFFFFFFFFu : 0u;
    size_t i = 0;
    // Eight words a step: the compiler turns this into vector shuffles.
    for (; i + 32 <= bytes; i += 32) {
        uint32_t w[8];
        std::memcpy(w, data + i, sizeof w);
        for (uint32_t& x : w)
            x = __builtin_bswap32(x) ^ mask;
        std::memcpy(data + i, w, sizeof w);
    }
    for (; i + 4 <= bytes; i += 4) {
        uint32_t x;
        std::memcpy(&x, data + i, 4);
        x = __builtin_bswap32(x) ^ mask;
        std::memcpy(data + i, &x, 4);
    }
}

bool RingIsValid(const PluginDevice& device) {
    const PageHeader* page = device.pageHeader;
    return page && device.bandPointers && device.bandCount >= 1 && device.bandCount <= kMaxBands &&
           device.linesPerBand > 0 && page->dataWidth > 0 && page->dataWidth % 32 == 0 &&
           device.linesConsumed >= 0 && device.linesConsumed <= device.linesProduced;
}

bool NextRingSegment(const PluginDevice& device, int32_t lineLimit, RingSegment& out) {
    const int32_t first = device.linesConsumed;
    int32_t end = device.linesProduced < lineLimit ? device.linesProduced : lineLimit;
    if (first >= end)
        return false;
    const int32_t bandEnd = (first / device.linesPerBand + 1) * device.linesPerBand;
    if (bandEnd > first && bandEnd < end)
        end = bandEnd;
    const int32_t band = BandOfLine(first, device.linesPerBand, device.bandCount);
    uint8_t* start = device.bandPointers[band];
    if (!start)
        return false;
    out.firstLine = first;
    out.lines = end - first;
    out.rowBytes = static_cast<size_t>(device.pageHeader->dataWidth) / 8;
    out.data = start + LineOffsetInBand(first, device.linesPerBand, device.pageHeader->dataWidth);
    return true;
}

}  // namespace plugins
