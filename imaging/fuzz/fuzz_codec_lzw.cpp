// LZW decoder on arbitrary strips, in both code orders (options: codec_fuzz.h).
#include "codec_fuzz.h"

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return codecfuzz::RunPredicted(data, size, 5);
}
