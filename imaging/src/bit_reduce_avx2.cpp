// The bit reducer kernels built for AVX2. This file alone is compiled for AVX2; the reducers
// take its kernels only on processors that have it. It uses nothing but the kernels and the
// vector types, so that no shared inline code is ever built here for AVX2.
#if defined(__AVX2__)

#include "bit_reduce_kernels.h"

namespace imaging {

const BitKernelTable& Avx2BitKernels() {
    static const BitKernelTable table = bitk::Kernels<win::simd::VAvx2>::Table();
    return table;
}

}  // namespace imaging

#endif
