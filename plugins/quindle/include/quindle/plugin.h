// quindle: the output plug-in that the output server loads to write each output page or
// separation as a 1-bit TIFF file into a folder instead of sending it to a device.
#pragma once

#include <cstdint>

#include "plugin_api/plugin_interface.h"

namespace quindle {

// The PLUGIN entry: dispatches on the low 16 bits of the selector.
uint16_t Plugin(uint32_t selector, plugin_api::PluginDevice* device, void* params);

// Status codes of the page selectors beyond the interface's own.
constexpr int32_t kErrorBadPage = 0x3100;  // a page the plug-in cannot store (no resolution...)

// The text of the private block that D_INITIALISE hangs into privateData.
constexpr char kPrivateText[] = "ZMProof";
constexpr size_t kPrivateSize = 8;
static_assert(sizeof kPrivateText == kPrivateSize);

}  // namespace quindle
