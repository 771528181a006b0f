// GDI records that cross module interfaces by value.
#pragma once

#include <cstdint>

namespace win {

// One colour of a palette: blue, green, red and a reserved byte, in this order.
struct RGBQUAD {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
};
static_assert(sizeof(RGBQUAD) == 4);

}  // namespace win
