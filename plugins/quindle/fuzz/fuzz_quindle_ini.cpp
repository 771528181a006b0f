// Arbitrary bytes as the text of Quindle.ini: the start-up values stay within their bounds.
#include <cstdint>
#include <string_view>

#include "plugin_fuzz_checks.h"
#include "quindle/settings.h"

using namespace quindle;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IniSettings s = BuiltInSettings();
    ApplyIniText(std::string_view(reinterpret_cast<const char*>(data), size), s);
    plugins::checks::TrapUnlessInBounds(s);
    plugin_api::DeviceCapabilities caps{};
    plugin_api::DeviceDefaults defaults{};
    FillCapabilities(s, caps, defaults);
    if (caps.resolutionCount < 0 || caps.resolutionCount > static_cast<int32_t>(kMaxResolutions))
        __builtin_trap();
    return 0;
}
