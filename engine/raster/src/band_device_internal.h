// What the parts of the band device share inside the library.
#pragma once

#include <cstdint>

namespace engine {

// v / 8 rounded toward minus infinity.
inline int64_t FloorDiv8(int64_t v) {
    return v >= 0 ? v / 8 : -((-v + 7) / 8);
}

}  // namespace engine
