/*
 * Checks that the byte-order helpers place bytes in the expected order at exact widths.
 */
#include "platform/byte_order.h"

#include <gtest/gtest.h>

TEST(ByteOrder, LowByteFirst) {
    // The last 9 lies past both writes (2 + 4 bytes) and must survive, which would expose an
    // overrun.
    uint8_t b[7] = {9, 9, 9, 9, 9, 9, 9};
    win::PutLe16(b, 0xABCD1234u);  // only the low 16 bits
    win::PutLe32(b + 2, 0x89ABCDEFu);
    const uint8_t want[7] = {0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 9};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(b[i], want[i]) << i;
}

TEST(ByteOrder, WordsOfRowsHighByteFirst) {
    uint8_t b[9] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 7};
    EXPECT_EQ(win::LoadBe64(b), 0x0123456789ABCDEFull);
    win::StoreBe64(b, 0xF0E1D2C3B4A59687ull);
    const uint8_t want[9] = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87, 7};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(b[i], want[i]) << i;
}
