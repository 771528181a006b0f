// The bit-block transposes behind the turned reads of 1-bit images, open to the tests.
#pragma once

#include <cstdint>
#include <vector>

namespace imaging {

namespace tif {

// Transposes a unit of 64 x 64 pixels of 1 bit (most significant bit first): row r of the
// unit is the 8 bytes at rows[r] + at; afterwards the 8 bytes at out + c * step (step may be
// negative) hold column c, row 0 in the most significant bit of the first byte.
using TurnUnitFn = void (*)(const uint8_t* const* rows, int64_t at, uint8_t* out, int64_t step);

struct TurnKernel {
    const char* name;
    TurnUnitFn fn;
};

// Every kernel this machine can run, the portable one first.
std::vector<TurnKernel> TurnKernels();

// The kernel the turned reads use: the fastest this machine runs, unless a test chose one
// (nullptr gives the fastest again).
TurnUnitFn ActiveTurnKernel();
void UseTurnKernel(TurnUnitFn fn);

// Threads that turn one pass of `bytes` bytes of turned rows: one for small passes, up to
// four for large ones, unless a test chose a number (0 gives the choice by size again).
int TurnThreads(int64_t bytes);
void UseTurnThreads(int threads);

#if defined(ZM_HAVE_AVX2_KERNELS)
// tif_turn_avx2.cpp: the unit turned with AVX2; only for processors that have it.
void TurnUnitAvx2(const uint8_t* const* rows, int64_t at, uint8_t* out, int64_t step);
#endif

}  // namespace tif

}  // namespace imaging
