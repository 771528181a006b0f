// The cassette list: any bytes are read without a crash or an unbounded allocation, every
// name read fits the file's bound, and what was read is written back so that it reads again
// the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "tovra/dialogs/cassette_mgr_dlg.h"

using namespace tovra;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<CassetteRecord> read;
    const int result =
        ReadCassetteFile(std::string_view(reinterpret_cast<const char*>(data), size), read);
    if (result != 0 && (result < -5 || result > -2))
        std::abort();
    if (result == -2 || result == -3 || result == -4) {
        if (!read.empty())
            std::abort();
    }
    for (const CassetteRecord& r : read)
        if (r.name.size() > kCassetteNameMax)
            std::abort();
    std::string written;
    if (WriteCassetteFile(read, written) != 0)
        std::abort();
    std::vector<CassetteRecord> again;
    if (ReadCassetteFile(written, again) != 0 || again.size() != read.size())
        std::abort();
    for (size_t i = 0; i < read.size(); ++i) {
        const CassetteRecord& a = read[i];
        const CassetteRecord& b = again[i];
        if (a.name != b.name || a.number != b.number || std::memcmp(&a.width, &b.width, 8) != 0 ||
            std::memcmp(&a.length, &b.length, 8) != 0)
            std::abort();
    }
    return 0;
}
