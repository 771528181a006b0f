/*
 * Checks the band ring helpers on small in-memory data: swapping words, splitting ready lines into
 * contiguous segments, and recognising unusable rings. The Ring fixture links a page, band
 * pointers and a device into a valid but empty ring. The ring tests then set counters or damage a
 * field to reach the case they want.
 */
#include "plugins/band_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace plugin_api;
using namespace plugins;

namespace {

TEST(BandRing, SwapAndNegateEveryWordOfLongAndShortRuns) {
    // Lengths around eight words, plus 1 and 33, would reach both the main loop and the leftovers
    // of a block-wise implementation.
    for (size_t words : {1u, 7u, 8u, 9u, 33u}) {
        std::vector<uint8_t> data(words * 4);
        // Steps of 7 make the four bytes of a word differ, so a wrong byte order shows.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 7 + 1);
        std::vector<uint8_t> swapped = data, negated = data;
        SwapWords(swapped.data(), swapped.size(), false);
        SwapWords(negated.data(), negated.size(), true);
        for (size_t i = 0; i < data.size(); ++i) {
            // Mirrors the index within its 4-byte word: for i = 6 the word starts at 4, and the
            // source is 4 + 3 - 2 = 5.
            const size_t from = (i & ~size_t{3}) + 3 - (i & 3);
            EXPECT_EQ(swapped[i], data[from]) << words << " words, byte " << i;
            EXPECT_EQ(negated[i], static_cast<uint8_t>(~data[from]));
        }
    }
}

// A ring of 3 bands of 4 lines, 64 pixels (8 bytes) a line.
struct Ring {
    std::vector<std::vector<uint8_t>> bands{3, std::vector<uint8_t>(32)};
    uint8_t* pointers[kMaxBands] = {};
    PageHeader page{};
    PluginDevice device{};
    Ring() {
        page.dataWidth = 64;
        for (int i = 0; i < 3; ++i)
            pointers[i] = bands[i].data();
        // The device points at members of this same object, so a copied Ring would still refer to
        // the original.
        device.pageHeader = &page;
        device.bandPointers = pointers;
        device.bandCount = 3;
        device.linesPerBand = 4;
    }
};

TEST(BandRing, SegmentsStopAtBandEndsAndWrapToBandZero) {
    Ring r;
    r.device.linesConsumed = 10;
    r.device.linesProduced = 14;
    ASSERT_TRUE(RingIsValid(r.device));
    RingSegment s;
    ASSERT_TRUE(NextRingSegment(r.device, 100, s));
    EXPECT_EQ(s.firstLine, 10);
    EXPECT_EQ(s.lines, 2);  // lines 10 and 11 end band 2
    EXPECT_EQ(s.data, r.bands[2].data() + 2 * 8);
    EXPECT_EQ(s.rowBytes, 8u);
    r.device.linesConsumed = 12;
    ASSERT_TRUE(NextRingSegment(r.device, 100, s));
    EXPECT_EQ(s.lines, 2);
    EXPECT_EQ(s.data, r.bands[0].data());  // line 12 lies in band 0 again
    // The page's last line limits a segment; nothing ready gives none.
    ASSERT_TRUE(NextRingSegment(r.device, 13, s));
    EXPECT_EQ(s.lines, 1);
    r.device.linesConsumed = 14;
    EXPECT_FALSE(NextRingSegment(r.device, 100, s));
}

TEST(BandRing, BrokenRingsAreRecognised) {
    Ring r;
    EXPECT_TRUE(RingIsValid(r.device));
    // Starts from a fresh valid ring for each change, so a rejection can be traced to that change
    // alone.
    auto broken = [](auto change) {
        Ring x;
        change(x);
        return !RingIsValid(x.device);
    };
    EXPECT_TRUE(broken([](Ring& x) { x.device.pageHeader = nullptr; }));
    EXPECT_TRUE(broken([](Ring& x) { x.device.bandPointers = nullptr; }));
    EXPECT_TRUE(broken([](Ring& x) { x.device.bandCount = 0; }));
    EXPECT_TRUE(broken([](Ring& x) { x.device.bandCount = 101; }));
    EXPECT_TRUE(broken([](Ring& x) { x.device.linesPerBand = 0; }));
    // 60 pixels do not fill whole 32-bit words.
    EXPECT_TRUE(broken([](Ring& x) { x.page.dataWidth = 60; }));
    EXPECT_TRUE(broken([](Ring& x) { x.device.linesConsumed = 5; }));  // beyond produced
    r.pointers[1] = nullptr;
    r.device.linesConsumed = 4;
    r.device.linesProduced = 6;
    RingSegment s;
    EXPECT_FALSE(NextRingSegment(r.device, 100, s));
}

}  // namespace
