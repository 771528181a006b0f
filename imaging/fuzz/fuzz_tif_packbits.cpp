// PackBits strips through CTifFile. Byte 0 as for the codec target: bits 0-1 samples per
// pixel - 1, bit 2 16-bit samples (else 8-bit).
#include "tif_fuzz_file.h"

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    tiffuzz::Layout l;
    l.compression = 32773;
    l.samples = 1 + (data[0] & 3);
    l.bits = (data[0] & 4) ? 16 : 8;
    l.photometric = l.samples == 3 ? 2 : 1;
    return tiffuzz::Run(data, size, 512, l);
}
