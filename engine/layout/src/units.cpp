#include "engine/layout/units.h"

#include <cfloat>
#include <cmath>

namespace engine {

double ConvertLength(double value, int fromUnit, int toUnit) {
    if (fromUnit == toUnit)
        return value;
    double inches = value;
    switch (fromUnit) {
        case UNIT_MM:
            inches = value / 25.4;
            break;
        case UNIT_CM:
            inches = value / 2.54;
            break;
        case UNIT_POINT:
            inches = value / 72.0;
            break;
        default:
            break;
    }
    double result = inches;
    switch (toUnit) {
        case UNIT_INCH:
            return inches;
        case UNIT_MM:
            result = inches * 25.4;
            break;
        case UNIT_CM:
            result = inches * 2.54;
            break;
        case UNIT_POINT:
            result = inches * 72.0;
            break;
        default:
            break;
    }
    if (!std::isfinite(result))
        return result;
    // Cut to four decimals toward zero; the nudge of a few units in the last place keeps a
    // value that is whole in decimal (10 mm computed as 9.999999999999998) from losing its
    // last digit.
    double scaled = result * 10000.0;
    scaled = std::trunc(scaled + std::copysign(std::fabs(scaled) * 4 * DBL_EPSILON, scaled));
    return scaled / 10000.0;
}

}  // namespace engine
