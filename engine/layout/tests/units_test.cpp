#include "engine/layout/units.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

TEST(ConvertLength, WorkedExamples) {
    const struct {
        double value;
        int from, to;
        double expected;
    } cases[] = {
        {1000, UNIT_POINT, UNIT_MM, 352.7777},
        {1, UNIT_INCH, UNIT_POINT, 72},
        {1, UNIT_INCH, UNIT_MM, 25.4},
        {2.99999999, UNIT_CM, UNIT_MM, 29.9999},  // cut to four decimals, not rounded to 30
        {1, UNIT_CM, UNIT_MM, 10},                // computed as 9.99999999..., still 10
        {0.5, UNIT_INCH, UNIT_MM, 12.7},
        {100, UNIT_MM, UNIT_CM, 10},
        {-1000, UNIT_POINT, UNIT_MM, -352.7777},  // toward zero
        {72, UNIT_POINT, 9, 1},                   // an unknown target is inches, cut
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ConvertLength(c.value, c.from, c.to), c.expected)
            << c.value << " " << c.from << "->" << c.to;
    // The same unit and the inch target are returned untouched.
    EXPECT_EQ(ConvertLength(2.99999999, UNIT_MM, UNIT_MM), 2.99999999);
    EXPECT_EQ(ConvertLength(1, UNIT_INCH, UNIT_INCH), 1);
    EXPECT_EQ(ConvertLength(1, UNIT_MM, UNIT_INCH), 1 / 25.4);
}

}  // namespace
