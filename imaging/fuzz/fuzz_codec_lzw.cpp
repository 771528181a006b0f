// LZW decoder on arbitrary strips, in both code orders. Byte 0: bit 0 Predictor 2, bits 1-2
// samples per pixel - 1, bit 3 16-bit samples (else 8-bit), bit 4 big-endian samples.
#include "codec_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    codecfuzz::Controls controls;
    if (data[0] & 1)
        controls.push_back({317, 2});
    return codecfuzz::Run(data, size, 512, 5, 1 + ((data[0] >> 1) & 3), (data[0] & 8) ? 16 : 8,
                          (data[0] >> 4) & 1, controls);
}
