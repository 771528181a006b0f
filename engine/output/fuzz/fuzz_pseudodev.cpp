// The pseudo-device file: any bytes are read without a crash or an unbounded allocation, and
// whatever was read is written back so that it reads again the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/output/device_store.h"

using namespace plugin_api;

using namespace engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<PseudoDevEntry> read;
    int result =
        ReadPseudoDevFile(std::string_view(reinterpret_cast<const char*>(data), size), read);
    if (result != 0 && result != -2 && result != -3)
        std::abort();
    std::vector<std::unique_ptr<PseudoDevEntry>> table;
    for (const PseudoDevEntry& e : read) {
        if (e.name.size() > kPseudoDevStringMax || e.deviceType.size() > kPseudoDevStringMax ||
            e.address.size() > kPseudoDevStringMax)
            std::abort();
        table.push_back(std::make_unique<PseudoDevEntry>(e));
    }
    std::string written = WritePseudoDevFile(table);
    std::vector<PseudoDevEntry> again;
    if (ReadPseudoDevFile(written, again) != 0)
        std::abort();
    size_t stored = 0;
    for (const PseudoDevEntry& e : read) {
        if (e.kind != kDeviceOfOperator)
            continue;
        const PseudoDevEntry& r = again.at(stored++);
        if (r.name != e.name || r.deviceType != e.deviceType || r.address != e.address)
            std::abort();
    }
    if (stored != again.size())
        std::abort();
    return 0;
}
