// Reads arbitrary bytes as a calibration curve file, from memory and from a file; a curve that
// loads is turned into tables, composed with itself, written and read back.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "imaging/calibration.h"
#include "platform/paths.h"
#include "testsupport/fuzz_scratch.h"

using namespace imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zmtest::FuzzScratch scratch("cal");
    static const std::string path = scratch.dir + "/in.cal";
    auto curve = DecodeCalFile(data, size);

    if (scratch.WriteFile(path, data, size)) {
        auto fromFile = ReadCalFile(win::ToWindowsPath(path));
        if ((fromFile == nullptr) != (curve == nullptr))
            std::abort();
    }
    if (!curve)
        return 0;

    uint8_t table[256];
    for (int c = -1; c <= curve->GetChannelCount(); ++c)
        curve->MakeLut(c, table, 1.0);
    curve->MakeLut(0, table, 0.5);
    std::string bytes;
    if (!EncodeCalFile(*curve, bytes))
        std::abort();
    auto again = DecodeCalFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    if (!again || again->GetPointCount() != curve->GetPointCount() ||
        again->GetChannelCount() != curve->GetChannelCount())
        std::abort();
    if (curve->GetPointCount() <= 4096) {
        CCalibrationCurve composed = *curve;
        composed.Compose(*again);
        composed.MakeLut(0, table, 1.0);
    }
    return 0;
}
