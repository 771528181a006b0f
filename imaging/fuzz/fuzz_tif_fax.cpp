// CCITT strips through CTifFile. Byte 0 as for the codec target: bits 0-1 the compression
// (0: 2, 1 and 3: 3, 2: 4), bit 2 two-dimensional rows, bit 3 byte-aligned EOLs, bit 4
// FillOrder 2.
#include "tif_fuzz_file.h"

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static const int kCompression[4] = {2, 3, 4, 3};
    tiffuzz::Layout l;
    l.compression = kCompression[data[0] & 3];
    if (l.compression == 3)
        l.t4Options = ((data[0] >> 2) & 1u) | ((data[0] & 8) ? 4u : 0u);
    l.fillOrder = (data[0] & 16) ? 2 : 1;
    return tiffuzz::Run(data, size, 4096, l);
}
