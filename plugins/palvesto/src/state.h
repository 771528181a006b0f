// The process-wide state of palvesto: the print surface, the pending message, the printers
// found at start-up, the default settings, the recorded error text and the page in progress.
// One page at a time; the host calls from one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "palvesto/page_math.h"
#include "palvesto/print_surface.h"
#include "plugin_api/plugin_interface.h"
#include "plugins/message_buffer.h"

namespace palvesto {

struct PageState {
    bool deviceOpen = false;    // the device context
    bool documentOpen = false;  // StartDocument succeeded, the document not yet ended
    bool pageOpen = false;      // StartPage succeeded, the page not yet ended
    Placement placement;
    int32_t imageWidth = 0, imageHeight = 0;
    std::vector<uint8_t> rgb;  // the rows of one segment, converted
};

struct State {
    std::unique_ptr<PrintSurface> surface;
    plugins::MessageBuffer* messages = nullptr;
    std::vector<std::string> printers;
    std::vector<uint8_t> defaults;  // stio::kSize bytes
    std::string errorText;          // at most 255 characters
    PageState page;
};

State& TheState();

// Records a failure of page work: the error text, the notice (when given) and d_error.
void Fail(plugin_api::PluginDevice* device, int32_t dError, const std::string& errorText,
          const char* notice = nullptr);

// The page selectors.
uint16_t OpenPage(plugin_api::PluginDevice* device);
uint16_t OutputLines(plugin_api::PluginDevice* device);
uint16_t ClosePage(plugin_api::PluginDevice* device, const plugin_api::CloseParams* params);
// Discards whatever a page left open on the surface.
void DiscardPage();

}  // namespace palvesto
