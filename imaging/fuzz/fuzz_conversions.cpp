// Arbitrary bytes as the source of MakeContone and MakeProof: every call either makes a
// complete target or fails and leaves none.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imaging/conversions.h"
#include "imaging/dither.h"
#include "platform/paths.h"
#include "testsupport/fuzz_scratch.h"

using namespace imaging;

namespace {

bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zmtest::FuzzScratch scratch("conv");
    static const std::string in = scratch.dir + "/in.tif";
    static const std::string out = scratch.dir + "/out.tif";
    if (!scratch.WriteFile(in, data, size))
        return 0;
    const std::string winIn = win::ToWindowsPath(in), winOut = win::ToWindowsPath(out);
    std::remove(out.c_str());
    // The flags and the ruling come from the first byte, so that every branch is reached.
    const unsigned flags = size ? data[0] & 3u : 1u;
    const double lpi = size > 1 ? 20.0 + data[1] : 150.0;
    int made = MakeContone(winIn.c_str(), winOut.c_str(), 1, lpi, flags, 1.0);
    if (made != (Exists(out) ? 1 : 0))
        std::abort();
    std::remove(out.c_str());
    made = MakeProof(winIn.c_str(), winOut.c_str(), nullptr, 1, size > 2 ? 30.0 + data[2] : 300,
                     1.0, size > 3 ? data[3] % 4 : DITHER_FS, DITHER_FLAG_BIDIRECT);
    if (made != (Exists(out) ? 1 : 0))
        std::abort();
    std::remove(out.c_str());
    return 0;
}
