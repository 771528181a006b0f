// The PLUGIN dispatch of quindle: its own answers to the page selectors, the rest through
// the shared answers with the description of quindle.
#include "quindle/plugin.h"

#include <cstring>
#include <new>

#include "plugins/message_buffer.h"
#include "plugins/selector_answers.h"
#include "quindle/settings.h"
#include "state.h"

using namespace plugin_api;

namespace quindle {

// The one State shared by all selectors, constructed on the first call and kept until the process
// ends. Nothing here locks it.
State& TheState() {
    static State state;
    return state;
}

namespace {

void FreePrivateBlock(State& st, PluginDevice* device) {
    if (!st.privateBlock)
        return;
    // The host's pointer is cleared only while it still refers to this block, and before the block
    // is deleted, so it is not left dangling.
    if (device && device->privateData == st.privateBlock)
        device->privateData = nullptr;
    delete[] st.privateBlock;
    st.privateBlock = nullptr;
}

// May run again without a shutdown: the open page, the message buffer and the private block of the
// earlier run are released before new ones are made. params is only tested for null.
uint16_t Initialise(PluginDevice* device, void* params) {
    if (!params)
        return PLUGIN_UNSUPPORTED;
    State& st = TheState();
    DiscardPage();
    st.ini = LoadSettings();
    st.defaults = DefaultStio();
    plugins::DestroyMessageBuffer(st.messages);
    FreePrivateBlock(st, device);
    st.messages = plugins::CreateMessageBuffer(device, 0);
    if (!st.messages)
        return PLUGIN_UNSUPPORTED;
    // A failed allocation is tolerated: the plug-in starts without private data, whereas a missing
    // message buffer refuses the start.
    st.privateBlock = new (std::nothrow) char[kPrivateSize];
    if (st.privateBlock) {
        std::memcpy(st.privateBlock, kPrivateText, kPrivateSize);
        if (device)
            device->privateData = st.privateBlock;
    }
    return PLUGIN_OK;
}

uint16_t Shutdown(PluginDevice* device) {
    State& st = TheState();
    DiscardPage();
    plugins::DestroyMessageBuffer(st.messages);
    // Cleared so that a second shutdown or a later D_INITIALISE does not destroy the same buffer
    // twice.
    st.messages = nullptr;
    FreePrivateBlock(st, device);
    return PLUGIN_OK;
}

// The result points into the shared State, so it is built for each call; one kept across
// D_INITIALISE or D_SHUTDOWN could name a destroyed message buffer.
plugins::PluginDescription Description() {
    const State& st = TheState();
    plugins::PluginDescription d;
    d.messages = st.messages;
    d.ini = &st.ini;
    d.deviceTypeName = kDeviceTypeName;
    d.stioTemplate = Template();
    d.defaults = st.defaults.data();
    d.stioSize = stio::kSize;
    d.colorOffset = stio::kColor;
    d.dialogObjects = DialogObjects().data();
    d.dialogObjectCount = kDialogObjects;
    d.dialogTemplateId = kDialogTemplateId;
    d.comboList = ComboList;
    d.colorList = kColorList;
    d.rasterFormats = kRasterFormats;
    return d;
}

}  // namespace

uint16_t Plugin(uint32_t selectorWord, PluginDevice* device, void* params) {
    // The high half is dropped before the switch, so 0x00020005 is handled as selector 5.
    const int32_t selector = static_cast<int32_t>(selectorWord & 0xFFFF);
    switch (selector) {
        case D_INITIALISE:
            return Initialise(device, params);
        case D_OPEN:
            return OpenPage(device);
        case D_OUTPUT:
        case D_IDLE:
            return OutputLines(device);
        case D_CLOSE:
            return ClosePage(device, static_cast<const CloseParams*>(params));
        case D_SHUTDOWN:
            return Shutdown(device);
        default:
            return plugins::AnswerSelector(selector, device, params, Description());
    }
}

}  // namespace quindle
