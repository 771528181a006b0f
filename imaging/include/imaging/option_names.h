// The symbolic names that settings use for TIFF compressions and error-diffusion options
// ("COMPRESS_ZIP", "DITHER_FS", "DITHER_FLAG_BIDIRECT+DITHER_FLAG_CMY_K"). Names are compared
// ignoring case; the functions have no state.
#pragma once

#include <cstdint>
#include <string>

namespace imaging {

// TIFF compression code of a name; any other text (the empty one too) gives 32773
// (PackBits).
int32_t CompressionFromName(std::string text);
// Error-diffusion kernel 0..3 of a name; any other text gives 0 (DITHER_FS).
int32_t DitherMethodFromName(std::string text);
// The flag bits of a list of names separated by ',' or '+'; words that name no flag are
// ignored, and a flag named twice is added twice.
int32_t DitherFlagsFromNames(std::string text);

}  // namespace imaging
