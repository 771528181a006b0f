// The image scaler kernels built for AVX2. This file alone is compiled for AVX2; the scalers
// take its kernels only on processors that have it. It uses nothing but the kernels and the
// vector types, so that no shared inline code is ever built here for AVX2.
#if defined(__AVX2__)

#include "image_scale_kernels.h"

namespace imaging {

const ScaleKernelTable& Avx2ScaleKernels() {
    static const ScaleKernelTable table = scalek::Kernels<win::simd::VAvx2>::Table();
    return table;
}

}  // namespace imaging

#endif
