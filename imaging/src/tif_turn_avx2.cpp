// The 64 x 64 bit transpose of the turned reads built for AVX2. This file alone is compiled
// for AVX2; the turned reads take it only on processors that have it. It uses nothing but
// the kernel template and the processor's intrinsics, so that no shared inline code is ever
// built here for AVX2.
#if defined(__AVX2__)

#include "tif_turn.h"
#include "tif_turn_kernels.h"

namespace imaging {

namespace tif {

void TurnUnitAvx2(const uint8_t* const* rows, int64_t at, uint8_t* out, int64_t step) {
    turnk::TurnUnit<turnk::Rows<win::simd::VAvx2>>(rows, at, out, step);
}

}  // namespace tif

}  // namespace imaging

#endif
