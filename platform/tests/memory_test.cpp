/*
 * Checks that AllocLargeBuffer returns zeroed memory aligned to 4096 bytes and writable up to its
 * last byte, and null for sizes it cannot supply.
 */
#include "platform/memory.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

TEST(LargeBuffer, ZeroedAlignedWritableAndNullWhenImpossible) {
    for (size_t size : {size_t{1}, size_t{4096}, (size_t{2} << 20) + 3, size_t{9} << 20}) {
        win::LargeBuffer b = win::AllocLargeBuffer(size);
        ASSERT_NE(b, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.get()) % 4096, 0u) << size;
        EXPECT_EQ(b[0], 0);
        EXPECT_EQ(b[size - 1], 0);
        b[0] = 1;
        b[size - 1] = 2;
        EXPECT_EQ(b[size - 1], 2);
    }
    EXPECT_EQ(win::AllocLargeBuffer(0), nullptr);
    // Rounding this size up to whole pages would wrap around to a tiny number, so it must be
    // refused first.
    EXPECT_EQ(win::AllocLargeBuffer(SIZE_MAX - 100), nullptr);
    EXPECT_EQ(win::AllocLargeBuffer(size_t{1} << 62), nullptr);
}

}  // namespace
