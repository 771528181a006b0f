// PackBits decoder on arbitrary strips. Byte 0: bits 0-1 samples per pixel - 1; bit 2
// 16-bit samples (else 8-bit).
#include "codec_fuzz.h"

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    return codecfuzz::Run(data, size, 512, 32773, 1 + (data[0] & 3), (data[0] & 4) ? 16 : 8, 0, {});
}
