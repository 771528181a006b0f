// Arbitrary bytes as the file names found in hot folders: separation names, colour names and
// number suffixes.
#include <cstdint>
#include <string>

#include "jobfolder/separation_names.h"

using namespace jobfolder;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string name(reinterpret_cast<const char*>(data), size);
    std::string job, base;
    int32_t letter = 0, page = 0, plate = 0, second = 0;
    ParseSeparationFileName(name, job, letter, page, plate, second);
    if (job.size() > name.size() || plate < 0 || plate > 5)
        __builtin_trap();
    ColorNameToPlate(name, plate);
    for (const char* ext : {".tif", "", ".a-very-long-extension"})
        for (char delimiter : {'~', '_', '-'})
            if (SplitNumberSuffix(name, base, ext, delimiter) < 0 || base.size() > 259)
                __builtin_trap();
    return 0;
}
