/*
 * Exercises the helpers that move lines from the host's ring to a file: the geometry check, the
 * blank-row padding and the walk over ready lines. The walk hands runs to a callback and counts
 * lines as consumed when the callback accepts them. The take functions advance the same counter
 * without a callback.
 */
#include "plugins/page_lines.h"

#include <gtest/gtest.h>

#include <vector>

using namespace plugin_api;
using namespace plugins;

namespace {

// Accepts lines up to `limit` and returns how many it took, so a full file shows as a short count.
struct CountingFile {
    int32_t lines = 0;
    int32_t limit = 1 << 30;
    int32_t WriteLines(const uint8_t*, int32_t n) {
        const int32_t written = std::min(n, limit - lines);
        lines += written;
        return written;
    }
};

TEST(PageLines, GeometryAndPadding) {
    PageHeader h{};
    h.xResolution = h.yResolution = 300;
    h.imageWidth = 60;
    h.dataWidth = 64;
    h.imageHeight = 600;
    EXPECT_TRUE(PageGeometryIsValid(h));
    // 48 pixels of row data cannot hold an image 60 wide.
    h.dataWidth = 48;
    EXPECT_FALSE(PageGeometryIsValid(h));
    h.dataWidth = 64;
    CountingFile f;
    // 100 of 600 rows exist, so 500 are added.
    EXPECT_TRUE(PadWithBlankRows(f, h, 100));
    EXPECT_EQ(f.lines, 500);
    CountingFile full;
    full.limit = 10;
    EXPECT_FALSE(PadWithBlankRows(full, h, 0));
}

TEST(PageLines, ARefusedRunStaysUnconsumed) {
    std::vector<uint8_t> band(8 * 4);
    uint8_t* pointers[kMaxBands] = {band.data()};
    PageHeader h{};
    h.dataWidth = 64;
    h.imageHeight = 6;
    PluginDevice d{};
    d.bandPointers = pointers;
    d.bandCount = 1;
    d.linesPerBand = 4;
    d.linesProduced = 3;
    int runs = 0;
    EXPECT_TRUE(WalkReadyLines(d, h, false, [&](const RingSegment& seg) {
        ++runs;
        EXPECT_EQ(seg.lines, 3);
        return false;
    }));
    // A refusal ends the walk after one run but is no failure: the walk returns true and the same
    // three lines are offered again.
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(d.linesConsumed, 0);
    EXPECT_TRUE(WalkReadyLines(d, h, false, [](const RingSegment&) { return true; }));
    EXPECT_EQ(d.linesConsumed, 3);
    EXPECT_EQ(d.linesTaken, 3);
    d.linesProduced = 9;
    // Only 3 of the page's 6 lines are consumed, so nothing counts as beyond it yet.
    TakeLinesBeyond(d, h.imageHeight);
    EXPECT_EQ(d.linesConsumed, 3);
    TakeAllLines(d);
    EXPECT_EQ(d.linesConsumed, 9);
    // A ring without bands fails the walk itself.
    d.bandCount = 0;
    EXPECT_FALSE(WalkReadyLines(d, h, false, [](const RingSegment&) { return true; }));
}

}  // namespace
