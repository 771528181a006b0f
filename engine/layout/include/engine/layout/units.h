// Length units of the settings (the Unit setting and the unit combo boxes) and the one
// conversion between them. Layout coordinates are points; settings hold inches.
#pragma once

namespace engine {

constexpr int UNIT_INCH = 0;
constexpr int UNIT_MM = 1;
constexpr int UNIT_CM = 2;
constexpr int UNIT_POINT = 3;  // 1/72 inch

// A length converted between units. The same unit returns the value untouched; to inches the
// value is returned unrounded; every other target is cut (toward zero) to four decimals.
double ConvertLength(double value, int fromUnit, int toUnit);

}  // namespace engine
