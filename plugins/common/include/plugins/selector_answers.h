// The answers of an output plug-in's PLUGIN entry that do not deal with pages: errors,
// selector support, the pending message, the device description, the settings block and its
// template, the dialog, the combo strings, the identity and the raster formats. A plug-in
// answers D_INITIALISE, D_OPEN, D_OUTPUT, D_IDLE, D_CLOSE and D_SHUTDOWN itself and hands
// every other selector to AnswerSelector with its description.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "plugin_api/plugin_interface.h"
#include "plugins/device_settings.h"
#include "plugins/message_buffer.h"

namespace plugins {

// What the answers tell of a plug-in.
struct PluginDescription {
    MessageBuffer* messages = nullptr;
    const DeviceIni* ini = nullptr;  // the start-up values
    std::string_view deviceTypeName;
    const plugin_api::StioField* stioTemplate = nullptr;
    const uint8_t* defaults = nullptr;  // the default settings block of stioSize bytes
    size_t stioSize = 0;
    size_t colorOffset = 0;  // of the /PSopColor text (256 bytes) in the settings block
    const plugin_api::DialogObject* dialogObjects = nullptr;
    int32_t dialogObjectCount = 0;
    int32_t dialogTemplateId = 0;
    // The combo box lists; an empty list for a number without one.
    const std::vector<std::string_view>& (*comboList)(int32_t list) = nullptr;
    int32_t colorList = 0;  // the list of the colour formats, in raster format order
    int32_t rasterFormats = 0;
};

// Whether the output plug-ins answer `selector` (D_SELECTOR_SUPPORT).
bool OutputSelectorSupported(int32_t selector);

// Copies `text` into `out` of `size` bytes, cut to size - 1 characters and terminated;
// nothing without a buffer.
void CopyAnswerText(char* out, size_t size, std::string_view text);

// The answers every output plug-in gives alike, for a plug-in that answers the rest itself:
// the settings block and its template (D_CBSTIOTEMPL, D_CBSTIODATA, D_GETSTIOTEMPL,
// D_GETSTIODATA), the dialog definition (D_GETDLGDEFN) and the identity (D_GET_IDENTITY).
uint16_t AnswerSettingsBlock(int32_t selector, void* params,
                             const plugin_api::StioField* stioTemplate, const uint8_t* defaults,
                             size_t stioSize);
uint16_t AnswerDialogDefinition(void* params, int32_t dialogObjectCount, int32_t dialogTemplateId);
uint16_t AnswerIdentity(void* params);

// The answer to a selector other than the page ones; PLUGIN_UNSUPPORTED for one not known.
uint16_t AnswerSelector(int32_t selector, plugin_api::PluginDevice* device, void* params,
                        const PluginDescription& description);

}  // namespace plugins
