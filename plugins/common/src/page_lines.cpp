/*
 * Moves a device past the ready lines of its band ring, either by passing them to a callback or by
 * marking them taken unread. linesConsumed and linesTaken are set together throughout.
 */
#include "plugins/page_lines.h"

using namespace plugin_api;

namespace plugins {

bool PageGeometryIsValid(const PageHeader& h) {
    return h.xResolution > 0 && h.yResolution > 0 && h.imageWidth > 0 && h.dataWidth > 0 &&
           h.dataWidth % 32 == 0 && h.dataWidth >= h.imageWidth;
}

void TakeAllLines(PluginDevice& device) {
    if (device.linesConsumed < device.linesProduced)
        device.linesConsumed = device.linesTaken = device.linesProduced;
}

void TakeLinesBeyond(PluginDevice& device, int32_t imageHeight) {
    if (device.linesConsumed >= imageHeight && device.linesConsumed < device.linesProduced)
        device.linesConsumed = device.linesTaken = device.linesProduced;
}

bool WalkReadyLines(PluginDevice& device, PageHeader& header, bool negate,
                    const std::function<bool(const RingSegment&)>& store) {
    // The copy lets the caller's header stand in for the device's own; just the two counters are
    // written back.
    PluginDevice ring = device;
    ring.pageHeader = &header;
    if (!RingIsValid(ring))
        return false;
    RingSegment seg;
    while (NextRingSegment(ring, header.imageHeight, seg)) {
        SwapWords(seg.data, seg.rowBytes * static_cast<size_t>(seg.lines), negate);
        // A refusal by store ends the walk and leaves that segment uncounted. The result is still
        // true, since false means an invalid ring.
        if (!store(seg))
            break;
        ring.linesConsumed = ring.linesTaken = seg.firstLine + seg.lines;
    }
    device.linesConsumed = ring.linesConsumed;
    device.linesTaken = ring.linesTaken;
    return true;
}

}  // namespace plugins
