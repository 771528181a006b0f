#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "plugin_api/plugin_interface.h"

using namespace plugin_api;

namespace {

TEST(PluginApi, ErrorClassesOrderBySeverity) {
    // Lowest to highest: 0x0000 (and 0x5000..0xF000), 0x2000, 0x3000, 0x1000, 0x4000.
    std::vector<int32_t> classes = {0x4000, 0x0000, 0x1000, 0x3000, 0x2000};
    std::stable_sort(classes.begin(), classes.end(),
                     [](int32_t a, int32_t b) { return ErrorSeverity(a) < ErrorSeverity(b); });
    EXPECT_EQ(classes, (std::vector<int32_t>{0x0000, 0x2000, 0x3000, 0x1000, 0x4000}));
    for (int32_t c = 0x5000; c <= 0xF000; c += 0x1000)
        EXPECT_EQ(ErrorSeverity(c | 0x123), 0) << std::hex << c;
    EXPECT_EQ(ErrorClass(0x3101), 0x3000);
    EXPECT_EQ(ErrorCode(0x3101), 0x101);
    EXPECT_TRUE(IsPageEndingClass(0x1001));
    EXPECT_TRUE(IsPageEndingClass(0x3101));
    EXPECT_TRUE(IsPageEndingClass(0x4000));
    EXPECT_FALSE(IsPageEndingClass(0x2010));
    EXPECT_FALSE(IsPageEndingClass(0x0005));
    EXPECT_FALSE(IsPageEndingClass(0x5000));
}

TEST(PluginApi, DeviceErrorTable) {
    EXPECT_STREQ(DeviceErrorText(0x00), "No error.");
    EXPECT_STREQ(DeviceErrorText(0x14), "Output unit's cover is open.");
    EXPECT_STREQ(DeviceErrorText(0x92), "The required cassette is in another device.");
    EXPECT_EQ(DeviceErrorText(0x101), nullptr);
    EXPECT_EQ(DeviceErrorText(0x91), nullptr);
    EXPECT_EQ(sizeof kDeviceErrorTexts / sizeof kDeviceErrorTexts[0], 32u);
}

TEST(PluginApi, BandRingGeometry) {
    // 150 bands asked over 15,000,000 bytes: 100 bands of 100,000 bytes.
    size_t bandBytes = 15000000 / 150;
    EXPECT_EQ(bandBytes, 100000u);
    for (size_t k = 0; k < 100; ++k)
        EXPECT_EQ(BandStartOffset(k, bandBytes), k * 100000);
    // Band starts stay on 32-bit words when the band size is not a multiple of 4.
    EXPECT_EQ(BandStartOffset(1, 1001), 1000u);
    EXPECT_EQ(BandStartOffset(3, 1001), 3000u);
    // Offsets of a large ring do not wrap in 32 bits.
    EXPECT_EQ(BandStartOffset(99, size_t{40} << 20), size_t{99} * (size_t{40} << 20));

    // Lines cross into the next band in ring order, and band 0 follows the last band.
    EXPECT_EQ(BandOfLine(15, 16, 4), 0);
    EXPECT_EQ(BandOfLine(16, 16, 4), 1);
    EXPECT_EQ(BandOfLine(63, 16, 4), 3);
    EXPECT_EQ(BandOfLine(64, 16, 4), 0);
    EXPECT_EQ(LineOffsetInBand(17, 16, 64), 8u);
    EXPECT_EQ(LineOffsetInBand(0x7FFFFFFE, 0x7FFFFFFF, 0x7FFFFFE0),
              size_t{0x7FFFFFFE} * (0x7FFFFFE0 / 8));

    EXPECT_EQ(FreeBandCount(4, 16, 0, 0), 4);
    EXPECT_EQ(FreeBandCount(4, 16, 16, 0), 3);
    EXPECT_EQ(FreeBandCount(4, 16, 17, 0), 2);  // a band partly taken is not free
    EXPECT_EQ(FreeBandCount(4, 16, 64, 0), 0);
    EXPECT_EQ(FreeBandCount(4, 16, 64, 64), 4);
}

TEST(PluginApi, RingLinesOfADevice) {
    uint8_t ring[4 * 16 * 8] = {};
    uint8_t* bands[kMaxBands] = {};
    for (int k = 0; k < 4; ++k)
        bands[k] = ring + k * 16 * 8;
    PageHeader header{};
    header.dataWidth = 64;
    PluginDevice device{};
    device.bandCount = 4;
    device.linesPerBand = 16;
    device.bandPointers = bands;
    device.pageHeader = &header;
    EXPECT_EQ(RingLine(device, 0), ring);
    EXPECT_EQ(RingLine(device, 17), ring + 16 * 8 + 8);
    EXPECT_EQ(RingLine(device, 64 + 3), ring + 3 * 8);
}

}  // namespace
