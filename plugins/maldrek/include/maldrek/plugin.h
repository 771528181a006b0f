// maldrek: the output plug-in that a RIP loads to store each ripped page in a job folder
// (1-bit separation TIFFs, previews, page-information files, preview.ini and, when asked, a
// one-page PLY layout) instead of exposing it.
#pragma once

#include <cstdint>

#include "plugin_api/plugin_interface.h"

namespace maldrek {

// The PLUGIN entry: dispatches on the low 16 bits of the selector.
uint16_t Plugin(uint32_t selector, plugin_api::PluginDevice* device, void* params);

// Status codes of the page selectors beyond the interface's own.
constexpr int32_t kErrorBadPage = 0x3100;  // a page the plug-in cannot store (no resolution...)

}  // namespace maldrek
