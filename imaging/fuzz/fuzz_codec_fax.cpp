// CCITT decoders on arbitrary strips. Byte 0: bits 0-1 the compression (0: 2, 1 and 3: 3,
// 2: 4), bit 2 two-dimensional rows, bit 3 byte-aligned EOLs, bit 4 FillOrder 2.
#include "codec_fuzz.h"

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const int kCompression[4] = {2, 3, 4, 3};
    const int compression = kCompression[data[0] & 3];
    codecfuzz::Controls controls, readOnly;
    if (compression == 3)
        controls.push_back({292, ((data[0] >> 2) & 1u) | ((data[0] & 8) ? 4u : 0u)});
    if (data[0] & 16)
        readOnly.push_back({266, 2});
    return codecfuzz::Run(data, size, 4096, compression, 1, 1, 0, controls, readOnly);
}
