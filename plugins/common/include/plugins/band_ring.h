// Walking the lines a host has made ready in the plug-in band ring, and turning 1-bit lines
// of the ring (32-bit little-endian words, bit 31 the leftmost pixel) into a most significant
// bit first byte stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugin_api/plugin_interface.h"

namespace plugins {

// Swaps the four bytes of every 32-bit word of `data` (`bytes` a multiple of 4), inverting
// every bit as well when `negate` is set; word-wide.
void SwapWords(uint8_t* data, size_t bytes, bool negate);

// One run of ready lines that lie one after the other in one band.
struct RingSegment {
    int32_t firstLine = 0;  // page line of the first
    int32_t lines = 0;
    uint8_t* data = nullptr;  // the first line's bytes; lines are rowBytes apart
    size_t rowBytes = 0;
};

// Checks that the ring of `device` can be walked: a page header, 1 to 100 bands with a
// pointer table, lines per band above 0, a data width that is a positive multiple of 32, and
// ready-line counts with 0 <= linesConsumed <= linesProduced.
bool RingIsValid(const plugin_api::PluginDevice& device);

// The next segment from linesConsumed: up to the last ready line, the end of its band or
// `lineLimit` (exclusive), whichever comes first. False when no line is ready below the limit
// or a band pointer is null.
bool NextRingSegment(const plugin_api::PluginDevice& device, int32_t lineLimit, RingSegment& out);

}  // namespace plugins
