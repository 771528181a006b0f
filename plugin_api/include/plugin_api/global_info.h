// The job record that the output server exports as the data symbol `gGlobalInfo` (through
// its dynamic symbol list). A plug-in looks it up with dlsym and works without it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plugin_api {

struct GlobalInfo {
    int32_t nVersion;        // 100
    int32_t nSize;           // 1160
    char szJobName[64];      // job file name without folder and extension
    char szColorName[64];    // colour of the page being output
    char szJobColors[1024];  // the layout's colour names joined with commas
};
static_assert(sizeof(GlobalInfo) == 1160);
static_assert(offsetof(GlobalInfo, szColorName) == 72);
static_assert(offsetof(GlobalInfo, szJobColors) == 136);

constexpr int32_t kGlobalInfoVersion = 100;
constexpr const char kGlobalInfoSymbol[] = "gGlobalInfo";

}  // namespace plugin_api
