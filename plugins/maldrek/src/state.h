// The process-wide state of maldrek: start-up settings, the pending message, the notice pipe,
// the current job and the page being stored. One page at a time; the host calls from one
// thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/tif_file.h"
#include "jobfolder/preview_file.h"
#include "maldrek/pipe_client.h"
#include "maldrek/settings.h"
#include "plugin_api/plugin_interface.h"
#include "plugins/message_buffer.h"

namespace maldrek {

struct SeparationOutput {
    char letter = 'K';
    std::string path;
    std::string previewPath;
    std::unique_ptr<imaging::CTifFile> tif;
    std::unique_ptr<jobfolder::CPreviewFile> preview;
};

struct PageState {
    bool open = false;
    plugin_api::PageHeader header{};  // the page's header as it was at D_OPEN
    StioValues stio;
    std::string outputFolder, jobName;
    int32_t pageInNames = 0;
    std::vector<SeparationOutput> outputs;  // one, or C, M, Y, K in four-plate mode
    size_t lineOutput = 0;                  // the output that receives the lines
    jobfolder::PreviewGeometry preview;
    int32_t previewDpi = 0;
    int32_t lastPreviewRow = -1;
    std::vector<int64_t> columnSource;
    int32_t moireStep = 0;
    std::vector<uint8_t> previewRow;
    uint32_t random = 1;
    int32_t linesDone = 0;
    bool failed = false;  // a write of this page failed
};

struct State {
    IniSettings ini = BuiltInSettings();
    std::array<uint8_t, stio::kSize> defaults{};
    plugins::MessageBuffer* messages = nullptr;
    PipeClient pipe;
    int32_t lastJobNumber = -1;
    std::string baseName, currentName;
    int32_t duplicate = 0;
    bool fourPlate = false;
    PageState page;
};

State& TheState();

// The page selectors.
uint16_t OpenPage(plugin_api::PluginDevice* device);
uint16_t OutputLines(plugin_api::PluginDevice* device);
uint16_t ClosePage(plugin_api::PluginDevice* device, const plugin_api::CloseParams* params);
// Closes what a page left open; with `discard` its files are removed.
void EndPage(bool discard);

}  // namespace maldrek
