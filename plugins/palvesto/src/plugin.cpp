// The PLUGIN dispatch of palvesto and its answers that describe the plug-in.
#include "palvesto/plugin.h"

#include <algorithm>
#include <cstring>

#include "palvesto/settings.h"
#include "platform/messages.h"
#include "plugins/message_buffer.h"
#include "plugins/selector_answers.h"
#include "plugins/stio_template.h"
#include "state.h"

using namespace plugin_api;

namespace palvesto {

State& TheState() {
    static State state;
    return state;
}

// The open page is discarded first, while the surface it was opened on still exists.
void SetPrintSurface(std::unique_ptr<PrintSurface> surface) {
    DiscardPage();
    TheState().surface = std::move(surface);
}

std::string RecordedErrorText() {
    return TheState().errorText;
}

// The text is cut to leave room for the ending zero that D_ERROR_TEXT adds. The notice is appended
// as given, so the caller supplies its line break. The device may be null; text and notice are
// still recorded.
void Fail(PluginDevice* device, int32_t dError, const std::string& errorText, const char* notice) {
    State& st = TheState();
    st.errorText = errorText.substr(0, kErrorTextSize - 1);
    if (notice)
        plugins::AppendNotice(st.messages, notice);
    if (device)
        device->d_error = dError;
}

namespace {

// Cuts text that is too long and always ends it with a zero. The size must be at least 1, or size
// - 1 wraps round.
void CopyText(char* out, size_t size, std::string_view text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// Builds a block without a printer name when the settings are asked for before D_INITIALISE has
// filled one.
const std::vector<uint8_t>& Defaults() {
    State& st = TheState();
    if (st.defaults.size() != stio::kSize) {
        st.defaults.assign(stio::kSize, 0);
        DefaultStio(st.defaults.data(), {});
    }
    return st.defaults;
}

// Starts afresh even when called twice: the old page and message buffer go before new ones are
// made. Having no printers refuses the start-up, while having no default printer merely records an
// error.
uint16_t Initialise(PluginDevice* device, void* params) {
    if (!params)
        return PLUGIN_UNSUPPORTED;
    State& st = TheState();
    DiscardPage();
    plugins::DestroyMessageBuffer(st.messages);
    st.messages = plugins::CreateMessageBuffer(device, 0);
    if (!st.messages)
        return PLUGIN_UNSUPPORTED;
    // A surface given earlier through SetPrintSurface is kept.
    if (!st.surface)
        st.surface = MakeDefaultSurface();

    st.printers.clear();
    std::vector<std::string> names;
    std::string error;
    // A failed listing just warns here; if it left no names, the check for an empty list below
    // refuses the start-up.
    if (!st.surface->ListPrinters(names, error))
        win::MessageBox(nullptr, text::kEnumFailed, text::kCaption, win::MB_ICONWARNING);
    for (const std::string& name : names) {
        if (st.printers.size() == kMaxPrinters)
            break;
        st.printers.push_back(name.substr(0, kMaxPrinterName));
    }
    if (st.printers.empty()) {
        win::MessageBox(nullptr, text::kNoPrinters, text::kCaption, win::MB_OK);
        // A refused start-up is not followed by D_SHUTDOWN: nothing may stay behind.
        plugins::DestroyMessageBuffer(st.messages);
        st.messages = nullptr;
        return PLUGIN_UNSUPPORTED;
    }

    const std::string printer = st.surface->DefaultPrinter();
    st.defaults.assign(stio::kSize, 0);
    DefaultStio(st.defaults.data(), printer);
    // Comes after the message buffer is made, since Fail appends the notice to it. The start-up
    // still succeeds, with an empty printer name in the defaults.
    if (printer.empty())
        Fail(device, kErrorPrinterFailure, text::kNoDefault,
             (std::string(text::kNoDefault) + "\n").c_str());
    return PLUGIN_OK;
}

// The surface, the printer list and the defaults stay; the next D_INITIALISE refills the last two.
uint16_t Shutdown() {
    State& st = TheState();
    DiscardPage();
    plugins::DestroyMessageBuffer(st.messages);
    st.messages = nullptr;
    return PLUGIN_OK;
}

// With the three paper modes, indexes 0 to 2 give the entries, 3 gives the empty end text and 4 is
// refused.
uint16_t GetString(GetStringQuery* q) {
    if (!q || !q->text || q->maxLength <= 0)
        return PLUGIN_UNSUPPORTED;
    const State& st = TheState();
    std::vector<std::string_view> list;
    if (q->list == kPrinterList)
        list.assign(st.printers.begin(), st.printers.end());
    else if (q->list == kPaperList)
        list = PaperModeList();
    else
        return PLUGIN_UNSUPPORTED;
    // The entries, then one empty text that ends the list; nothing beyond.
    if (q->index < 0 || static_cast<size_t>(q->index) > list.size())
        return PLUGIN_UNSUPPORTED;
    const std::string_view text =
        static_cast<size_t>(q->index) < list.size() ? list[static_cast<size_t>(q->index)] : "";
    // A text that does not fit with its ending zero is refused, not cut, because a shortened
    // printer name would name another queue or none.
    if (text.size() >= static_cast<size_t>(q->maxLength))
        return PLUGIN_UNSUPPORTED;
    CopyText(q->text, static_cast<size_t>(q->maxLength), text);
    return PLUGIN_OK;
}

}  // namespace

// Each selector casts params to its own structure, so the host must pass the one that belongs to
// the selector. Unknown selectors are answered as unsupported.
uint16_t Plugin(uint32_t selectorWord, PluginDevice* device, void* params) {
    // The selector is the low 16 bits; 0x10005 is handled as 5.
    const int32_t selector = static_cast<int32_t>(selectorWord & 0xFFFF);
    State& st = TheState();
    switch (selector) {
        case D_INITIALISE:
            return Initialise(device, params);
        case D_OPEN:
            return OpenPage(device);
        // Idle calls do the same work as output calls, so OutputLines must cope with being called
        // when no new lines have come.
        case D_OUTPUT:
        case D_IDLE:
            return OutputLines(device);
        case D_CLOSE:
            return ClosePage(device, static_cast<const CloseParams*>(params));
        case D_SHUTDOWN:
            return Shutdown();
        case D_CLEAR_ERROR:
        case D_OPEN_ENDJOB:
        case D_CLOSE_ENDJOB:
            return PLUGIN_OK;
        case D_ERROR_TEXT: {
            auto* q = static_cast<ErrorTextQuery*>(params);
            if (!q || !q->text || (q->code & kErrorCodeMask) != 0x033)
                return PLUGIN_UNSUPPORTED;
            // The query's size is not consulted: the caller's buffer must hold kErrorTextSize
            // bytes.
            CopyText(q->text, kErrorTextSize, st.errorText);
            return PLUGIN_OK;
        }
        case D_SELECTOR_SUPPORT:
            return params && SelectorSupported(*static_cast<int32_t*>(params)) ? PLUGIN_OK
                                                                               : PLUGIN_UNSUPPORTED;
        case D_LIB_SELECT:
            return plugins::HandOverMessage(st.messages, static_cast<SelectorBuffer*>(params));
        case D_CAPBILITIES: {
            auto* q = static_cast<CapabilitiesQuery*>(params);
            if (!q || !q->capabilities || !q->defaults)
                return PLUGIN_UNSUPPORTED;
            FillCapabilities(*q->capabilities, *q->defaults);
            return PLUGIN_OK;
        }
        // The four settings selectors share one helper, which gets the selector to tell them
        // apart.
        case D_CBSTIOTEMPL:
        case D_CBSTIODATA:
        case D_GETSTIOTEMPL:
        case D_GETSTIODATA:
            return plugins::AnswerSettingsBlock(selector, params, Template(), Defaults().data(),
                                                stio::kSize);
        case D_GETDLGDEFN:
            return plugins::AnswerDialogDefinition(params, kDialogObjects, kDialogTemplateId);
        case D_GETDOOBRIS: {
            auto* q = static_cast<DialogObjectQuery*>(params);
            if (!q || !q->objects)
                return PLUGIN_UNSUPPORTED;
            // The host gets a copy, so the flag set below does not reach the shared table.
            std::memcpy(q->objects, DialogObjects(), sizeof(DialogObject) * kDialogObjects);
            if (q->mode == 1)
                q->objects[0].flags |= 2;  // the printer cannot be changed
            return PLUGIN_OK;
        }
        case D_GETSTRING:
            return GetString(static_cast<GetStringQuery*>(params));
        case D_GET_IDENTITY:
            return plugins::AnswerIdentity(params);
        case D_GET_RASTER_FORMAT: {
            auto* q = static_cast<RasterFormatQuery*>(params);
            if (!q)
                return PLUGIN_UNSUPPORTED;
            // There is a single format. Higher indexes still return PLUGIN_OK, with found at 0,
            // which tells the host that the list has ended.
            if (q->index == 0) {
                FillRasterFormat(q->format);
                q->found = 1;
            } else {
                q->found = 0;
            }
            return PLUGIN_OK;
        }
        case D_WHICH_RASTER_FORMAT: {
            auto* c = static_cast<RasterFormatChoice*>(params);
            if (!c)
                return PLUGIN_UNSUPPORTED;
            // The answer is the same format whatever the host offers.
            FillRasterFormat(c->format);
            return PLUGIN_OK;
        }
        default:
            return PLUGIN_UNSUPPORTED;
    }
}

}  // namespace palvesto
