// The process-wide state of quindle: start-up settings, the pending message, the private
// block and the page being written. One page at a time; the host calls from one thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/tif_file.h"
#include "plugin_api/plugin_interface.h"
#include "plugins/message_buffer.h"
#include "quindle/settings.h"

namespace quindle {

struct PlateOutput {
    std::string plateColor;  // "Cyan".. in four-plate mode, else the page's colour name
    std::string tempPath;
    std::unique_ptr<imaging::CTifFile> tif;
};

struct PageState {
    bool open = false;
    plugin_api::PageHeader header{};  // the page's header as it was at D_OPEN
    StioValues stio;
    std::string jobName;  // cleaned
    std::string colorName;
    bool fourPlate = false;
    std::vector<PlateOutput> outputs;  // one, or C, M, Y, K in four-plate mode
    size_t lineOutput = 0;             // the output that receives the lines
    int32_t linesDone = 0;
    bool failed = false;  // a write of this page failed
};

struct State {
    IniSettings ini = BuiltInSettings();
    std::array<uint8_t, stio::kSize> defaults = DefaultStio();
    plugins::MessageBuffer* messages = nullptr;
    char* privateBlock = nullptr;
    PageState page;
};

State& TheState();

// The page selectors.
uint16_t OpenPage(plugin_api::PluginDevice* device);
uint16_t OutputLines(plugin_api::PluginDevice* device);
uint16_t ClosePage(plugin_api::PluginDevice* device, const plugin_api::CloseParams* params);
// Closes what a page left open and removes its temporary files.
void DiscardPage();

}  // namespace quindle
