// LZW strips through CTifFile (options: tif_fuzz_file.h).
#include "tif_fuzz_file.h"

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return tiffuzz::RunPredicted(data, size, 5);
}
