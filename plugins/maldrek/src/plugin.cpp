// The PLUGIN dispatch of maldrek: its own answers to the page selectors, the rest through
// the shared answers with the description of maldrek.
#include "maldrek/plugin.h"

#include "maldrek/settings.h"
#include "plugins/message_buffer.h"
#include "plugins/selector_answers.h"
#include "state.h"

using namespace plugin_api;

namespace maldrek {

// Built on the first call, so the pointers that Description takes into it stay valid until the
// process exits.
State& TheState() {
    static State state;
    return state;
}

namespace {

// Can run again without a shutdown in between: the old page and message buffer are released before
// new ones are made. Returns PLUGIN_UNSUPPORTED without params or when no message buffer can be
// created.
uint16_t Initialise(PluginDevice* device, void* params) {
    if (!params)
        return PLUGIN_UNSUPPORTED;
    State& st = TheState();
    // Comes first, so a leftover page is discarded while the settings and messages it was opened
    // with are still in place.
    EndPage(true);
    st.ini = LoadSettings();
    st.defaults = DefaultStio(st.ini);
    st.lastJobNumber = -1;
    plugins::DestroyMessageBuffer(st.messages);
    st.messages = plugins::CreateMessageBuffer(device, 0);
    if (!st.messages)
        return PLUGIN_UNSUPPORTED;
    // The result is ignored, so start-up succeeds even when nobody listens. A pipe that is already
    // open is kept.
    if (st.ini.passado)
        st.pipe.Connect();
    return PLUGIN_OK;
}

uint16_t Shutdown() {
    State& st = TheState();
    EndPage(true);
    plugins::DestroyMessageBuffer(st.messages);
    st.messages = nullptr;
    st.pipe.Close();
    return PLUGIN_OK;
}

// Built anew for each selector passed on, so it carries the current message buffer and defaults.
// It owns nothing and points into the state and the static tables.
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
    // Only the low 16 bits choose the selector: 0x00020005 is handled as 5.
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
            return Shutdown();
        default:
            return plugins::AnswerSelector(selector, device, params, Description());
    }
}

}  // namespace maldrek
