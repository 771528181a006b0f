// What the bit reducers (bit_reduce.cpp) and the image scalers (image_scale.cpp) share: the
// factor range, the output sizes of a reduction, the row sharing of the area averages.
#pragma once

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "imaging/resample.h"

namespace imaging {

namespace {

constexpr double kMaxFactor = 32.0;

// The output size of a reduction by ratio r, computed in floating point as the design does.
inline int ReducedSize(int in, double r) {
    return static_cast<int>((in + r - 1) / r);
}

inline int32_t RoundUp(int32_t v, int32_t unit) {
    return (v + unit - 1) / unit * unit;
}

template <class T>
bool Resize(std::vector<T>& v, size_t n) {
    try {
        v.assign(n, T{});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// Vertical sharing of the area averages: source row r adds its horizontal sums to the output
// row in progress (k) whole (x128), or, at a border of weight w that cuts it, w to the row
// that ends there and 128 - w to the next one. `emit` turns the accumulators into the
// finished row and hands it on.
template <class Emit>
int AddAreaRow(const StepTable& rows, int32_t r, int32_t& k, int32_t outRows,
               const std::vector<int64_t>& sums, std::vector<int64_t>& acc, Emit emit) {
    if (k >= outRows)
        return 1;
    const int32_t border = rows.start[k + 1];
    const int32_t w = rows.weight[k + 1];
    const size_t n = sums.size();
    if (w != 0 && r == border) {
        for (size_t i = 0; i < n; ++i)
            acc[i] += sums[i] * w;
        ++k;
        if (!emit())
            return 0;
        for (size_t i = 0; i < n; ++i)
            acc[i] = sums[i] * (128 - w);
    } else {
        for (size_t i = 0; i < n; ++i)
            acc[i] += sums[i] * 128;
        if (w == 0 && r >= border - 1) {
            ++k;
            if (!emit())
                return 0;
            std::fill(acc.begin(), acc.end(), 0);
        }
    }
    return 1;
}

}  // namespace

}  // namespace imaging
