// Arbitrary bytes as the text of Maldrek.ini: the start-up values stay within their bounds.
#include <cstdint>
#include <string_view>

#include "maldrek/settings.h"
#include "plugin_fuzz_checks.h"

using namespace maldrek;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IniSettings s = BuiltInSettings();
    ApplyIniText(std::string_view(reinterpret_cast<const char*>(data), size), s);
    plugins::checks::TrapUnlessInBounds(s);
    // A line has at most 255 characters, so no folder value taken from one can be longer.
    if (s.outputDir.size() > 255 || s.plyDir.size() > 255 || s.previewDir.size() > 255)
        __builtin_trap();
    plugin_api::DeviceCapabilities caps{};
    plugin_api::DeviceDefaults defaults{};
    FillCapabilities(s, caps, defaults);
    // Sends the values through the settings block and back: a text that fills its whole field
    // would leave no room for the terminating zero.
    auto block = DefaultStio(s);
    StioValues v = ReadStio(block.data());
    if (v.file.size() >= stio::kLongText || v.previewFile.size() >= stio::kLongText)
        __builtin_trap();
    return 0;
}
