#include "platform/byte_order.h"

#include <gtest/gtest.h>

TEST(ByteOrder, LowByteFirst) {
    uint8_t b[7] = {9, 9, 9, 9, 9, 9, 9};
    win::PutLe16(b, 0xABCD1234u);  // only the low 16 bits
    win::PutLe32(b + 2, 0x89ABCDEFu);
    const uint8_t want[7] = {0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 9};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(b[i], want[i]) << i;
}
