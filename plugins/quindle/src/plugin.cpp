// The PLUGIN dispatch of quindle and its answers that describe the plug-in.
#include "quindle/plugin.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "plugins/message_buffer.h"
#include "plugins/stio_template.h"
#include "quindle/settings.h"
#include "state.h"

using namespace plugin_api;

namespace quindle {

State& TheState() {
    static State state;
    return state;
}

namespace {

void CopyText(char* out, size_t size, std::string_view text) {
    if (!out || size == 0)
        return;
    const size_t n = std::min(text.size(), size - 1);
    if (n)
        std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

bool Supported(int32_t selector) {
    static const int32_t kSupported[] = {D_INITIALISE,
                                         D_OPEN,
                                         D_OUTPUT,
                                         D_IDLE,
                                         D_CLOSE,
                                         D_SHUTDOWN,
                                         D_CLEAR_ERROR,
                                         D_OPEN_ENDJOB,
                                         D_CLOSE_ENDJOB,
                                         D_ERROR_TEXT,
                                         D_SELECTOR_SUPPORT,
                                         D_LIB_SELECT,
                                         D_CAPBILITIES,
                                         D_CBSTIOTEMPL,
                                         D_CBSTIODATA,
                                         D_GETSTIOTEMPL,
                                         D_GETSTIODATA,
                                         D_GETDLGDEFN,
                                         D_GETDOOBRIS,
                                         D_GETSTRING,
                                         D_GET_IDENTITY,
                                         D_GET_RASTER_FORMAT,
                                         D_WHICH_RASTER_FORMAT};
    return std::find(std::begin(kSupported), std::end(kSupported), selector) !=
           std::end(kSupported);
}

void FreePrivateBlock(State& st, PluginDevice* device) {
    if (!st.privateBlock)
        return;
    if (device && device->privateData == st.privateBlock)
        device->privateData = nullptr;
    delete[] st.privateBlock;
    st.privateBlock = nullptr;
}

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
    st.messages = nullptr;
    FreePrivateBlock(st, device);
    return PLUGIN_OK;
}

uint16_t WhichRasterFormat(RasterFormatChoice* choice) {
    if (!choice)
        return PLUGIN_UNSUPPORTED;
    const State& st = TheState();
    const uint8_t* block =
        choice->settings ? static_cast<const uint8_t*>(choice->settings) : st.defaults.data();
    const std::string color = ReadStio(block).color;
    const auto& colors = ComboList(kColorList);
    for (size_t i = 0; i < colors.size() && i < static_cast<size_t>(kRasterFormats); ++i)
        if (colors[i] == color) {
            FillRasterFormat(static_cast<int32_t>(i), choice->format);
            return PLUGIN_OK;
        }
    return PLUGIN_UNSUPPORTED;
}

}  // namespace

uint16_t Plugin(uint32_t selectorWord, PluginDevice* device, void* params) {
    const int32_t selector = static_cast<int32_t>(selectorWord & 0xFFFF);
    State& st = TheState();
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
        case D_OPEN_ENDJOB:
        case D_CLOSE_ENDJOB:
            return PLUGIN_OK;
        case D_SHUTDOWN:
            return Shutdown(device);
        case D_CLEAR_ERROR:
            if (device)
                device->d_error = 0;
            return PLUGIN_OK;
        case D_ERROR_TEXT: {
            auto* q = static_cast<ErrorTextQuery*>(params);
            if (!q || !q->text)
                return PLUGIN_UNSUPPORTED;
            CopyText(q->text, kErrorTextSize, ErrorText(q->code & kErrorCodeMask));
            return PLUGIN_OK;
        }
        case D_SELECTOR_SUPPORT:
            return params && Supported(*static_cast<int32_t*>(params)) ? PLUGIN_OK
                                                                       : PLUGIN_UNSUPPORTED;
        case D_LIB_SELECT:
            return plugins::HandOverMessage(st.messages, static_cast<SelectorBuffer*>(params));
        case D_CAPBILITIES: {
            auto* q = static_cast<CapabilitiesQuery*>(params);
            if (!q || !q->capabilities || !q->defaults)
                return PLUGIN_UNSUPPORTED;
            FillCapabilities(st.ini, *q->capabilities, *q->defaults);
            return PLUGIN_OK;
        }
        case D_CBSTIOTEMPL:
        case D_CBSTIODATA:
        case D_GETSTIOTEMPL:
        case D_GETSTIODATA: {
            auto* q = static_cast<SelectorBuffer*>(params);
            if (!q || !q->data)
                return PLUGIN_UNSUPPORTED;
            if (selector == D_CBSTIOTEMPL)
                *static_cast<int32_t*>(q->data) = plugins::TemplateSize(Template());
            else if (selector == D_CBSTIODATA)
                *static_cast<int32_t*>(q->data) = static_cast<int32_t>(stio::kSize);
            else if (selector == D_GETSTIOTEMPL)
                return plugins::SerialiseTemplate(q->data, Template());
            else
                std::memcpy(q->data, st.defaults.data(), stio::kSize);
            return PLUGIN_OK;
        }
        case D_GETDLGDEFN: {
            auto* d = static_cast<DialogDefinition*>(params);
            if (!d || !d->selection || d->selection->version <= 0 || !d->selection->capabilities)
                return PLUGIN_UNSUPPORTED;
            d->echoedMode = d->mode;
            d->nDoobris = kDialogObjects;
            d->templateId = kDialogTemplateId;
            return PLUGIN_OK;
        }
        case D_GETDOOBRIS: {
            auto* q = static_cast<DialogObjectQuery*>(params);
            if (!device || !device->capabilities || !q || !q->objects)
                return PLUGIN_UNSUPPORTED;
            std::memcpy(q->objects, DialogObjects().data(), sizeof(DialogObject) * kDialogObjects);
            return PLUGIN_OK;
        }
        case D_GETSTRING: {
            auto* q = static_cast<GetStringQuery*>(params);
            if (!q || !q->text || q->maxLength <= 0)
                return PLUGIN_OK;
            const auto& list = ComboList(q->list);
            if (list.empty())
                return PLUGIN_OK;
            const std::string_view text =
                q->index >= 0 && static_cast<size_t>(q->index) < list.size()
                    ? list[static_cast<size_t>(q->index)]
                    : std::string_view{};
            CopyText(q->text, static_cast<size_t>(q->maxLength), text);
            return PLUGIN_OK;
        }
        case D_GET_IDENTITY: {
            auto* id = static_cast<PluginIdentity*>(params);
            if (!id)
                return PLUGIN_UNSUPPORTED;
            id->accepted = id->request > 0 && (id->hostVersion > 10 ||
                                               (id->hostVersion == 10 && id->hostRevision >= 0))
                               ? 1
                               : 0;
            id->word1 = 0;
            id->word2 = 0;
            return PLUGIN_OK;
        }
        case D_GET_RASTER_FORMAT: {
            auto* q = static_cast<RasterFormatQuery*>(params);
            if (!q)
                return PLUGIN_UNSUPPORTED;
            if (q->index == 0 || q->index == 1) {
                FillRasterFormat(q->index, q->format);
                q->found = 1;
            } else {
                q->found = 0;
            }
            return PLUGIN_OK;
        }
        case D_WHICH_RASTER_FORMAT:
            return WhichRasterFormat(static_cast<RasterFormatChoice*>(params));
        default:
            return PLUGIN_UNSUPPORTED;
    }
}

}  // namespace quindle
