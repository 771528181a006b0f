/*
 * Answers selector calls from a plugin's description. AnswerSelector switches on the selector,
 * casts the untyped params to the structure that selector uses, and leaves the longer answers to
 * the helpers before it. Answers that carry data go into memory supplied by the caller. The
 * selector alone decides the type of params, so a mismatched pair cannot be detected here.
 */
#include "plugins/selector_answers.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "plugins/stio_template.h"

using namespace plugin_api;

namespace plugins {

namespace {

// The colour text in the settings block picks the format: its position in the plugin's colour list
// is the format index, so a text equal to the second entry fills format 1. If the caller passes no
// settings, the defaults block is read instead.
uint16_t WhichRasterFormat(RasterFormatChoice* choice, const PluginDescription& d) {
    if (!choice)
        return PLUGIN_UNSUPPORTED;
    const uint8_t* block =
        choice->settings ? static_cast<const uint8_t*>(choice->settings) : d.defaults;
    const std::string color = BlockText(block, d.colorOffset, 256);
    const auto& colors = d.comboList(d.colorList);
    // Entries at or beyond rasterFormats are not compared, so a list longer than the number of
    // formats cannot yield an index without one.
    for (size_t i = 0; i < colors.size() && i < static_cast<size_t>(d.rasterFormats); ++i)
        if (colors[i] == color) {
            FillRasterFormat(static_cast<int32_t>(i), choice->format);
            return PLUGIN_OK;
        }
    return PLUGIN_UNSUPPORTED;
}

}  // namespace

// Membership here does not mean that AnswerSelector handles the selector: D_INITIALISE, D_OPEN,
// D_OUTPUT, D_IDLE, D_CLOSE and D_SHUTDOWN are listed but fall into its default case.
bool OutputSelectorSupported(int32_t selector) {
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

// Cuts the text to leave room for the terminator: "abcdef" with size 4 gives "abc". A null or
// zero-sized target is left untouched.
void CopyAnswerText(char* out, size_t size, std::string_view text) {
    if (!out || size == 0)
        return;
    const size_t n = std::min(text.size(), size - 1);
    // An empty view may have a null data pointer, which memcpy must not be given.
    if (n)
        std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The selectors form two pairs: D_CBSTIOTEMPL gives the byte count that D_GETSTIOTEMPL writes, and
// D_CBSTIODATA the count for D_GETSTIODATA. The caller must provide that much space, as q->size is
// not consulted. A selector outside the first three tested copies the defaults, so callers must
// pass one of these four.
uint16_t AnswerSettingsBlock(int32_t selector, void* params, const StioField* stioTemplate,
                             const uint8_t* defaults, size_t stioSize) {
    auto* q = static_cast<SelectorBuffer*>(params);
    if (!q || !q->data)
        return PLUGIN_UNSUPPORTED;
    if (selector == D_CBSTIOTEMPL)
        *static_cast<int32_t*>(q->data) = TemplateSize(stioTemplate);
    else if (selector == D_CBSTIODATA)
        *static_cast<int32_t*>(q->data) = static_cast<int32_t>(stioSize);
    else if (selector == D_GETSTIOTEMPL)
        return SerialiseTemplate(q->data, stioTemplate);
    else
        std::memcpy(q->data, defaults, stioSize);
    return PLUGIN_OK;
}

uint16_t AnswerDialogDefinition(void* params, int32_t dialogObjectCount, int32_t dialogTemplateId) {
    auto* q = static_cast<DialogDefinition*>(params);
    // The selection must have a positive version and a capabilities pointer; otherwise q is left
    // unwritten.
    if (!q || !q->selection || q->selection->version <= 0 || !q->selection->capabilities)
        return PLUGIN_UNSUPPORTED;
    q->echoedMode = q->mode;
    q->nDoobris = dialogObjectCount;
    q->templateId = dialogTemplateId;
    return PLUGIN_OK;
}

uint16_t AnswerIdentity(void* params) {
    auto* id = static_cast<PluginIdentity*>(params);
    if (!id)
        return PLUGIN_UNSUPPORTED;
    // The major number decides first: 11 passes with any revision, 10 needs a revision of at least
    // 0, and 9 fails. A refusal shows in accepted, while the return value stays PLUGIN_OK.
    id->accepted = id->request > 0 && (id->hostVersion > 10 ||
                                       (id->hostVersion == 10 && id->hostRevision >= 0))
                       ? 1
                       : 0;
    id->word1 = 0;
    id->word2 = 0;
    return PLUGIN_OK;
}

uint16_t AnswerSelector(int32_t selector, PluginDevice* device, void* params,
                        const PluginDescription& d) {
    switch (selector) {
        case D_OPEN_ENDJOB:
        case D_CLOSE_ENDJOB:
            return PLUGIN_OK;
        case D_CLEAR_ERROR:
            if (device)
                device->d_error = 0;
            return PLUGIN_OK;
        case D_ERROR_TEXT: {
            auto* q = static_cast<ErrorTextQuery*>(params);
            if (!q || !q->text)
                return PLUGIN_UNSUPPORTED;
            CopyAnswerText(q->text, kErrorTextSize, ErrorText(q->code & kErrorCodeMask));
            return PLUGIN_OK;
        }
        case D_SELECTOR_SUPPORT:
            // Here params points straight at the selector number being asked about.
            return params && OutputSelectorSupported(*static_cast<int32_t*>(params))
                       ? PLUGIN_OK
                       : PLUGIN_UNSUPPORTED;
        case D_LIB_SELECT:
            // A successful hand-over empties d.messages, so a repeated call without new messages
            // returns an empty text.
            return HandOverMessage(d.messages, static_cast<SelectorBuffer*>(params));
        case D_CAPBILITIES: {
            auto* q = static_cast<CapabilitiesQuery*>(params);
            if (!q || !q->capabilities || !q->defaults)
                return PLUGIN_UNSUPPORTED;
            FillCapabilities(*d.ini, d.deviceTypeName, *q->capabilities, *q->defaults);
            return PLUGIN_OK;
        }
        case D_CBSTIOTEMPL:
        case D_CBSTIODATA:
        case D_GETSTIOTEMPL:
        case D_GETSTIODATA:
            return AnswerSettingsBlock(selector, params, d.stioTemplate, d.defaults, d.stioSize);
        case D_GETDLGDEFN:
            return AnswerDialogDefinition(params, d.dialogObjectCount, d.dialogTemplateId);
        case D_GETDOOBRIS: {
            auto* q = static_cast<DialogObjectQuery*>(params);
            if (!device || !device->capabilities || !q || !q->objects)
                return PLUGIN_UNSUPPORTED;
            // The target needs room for dialogObjectCount entries, the number that D_GETDLGDEFN
            // reports in nDoobris.
            std::memcpy(q->objects, d.dialogObjects,
                        sizeof(DialogObject) * static_cast<size_t>(d.dialogObjectCount));
            return PLUGIN_OK;
        }
        case D_GETSTRING: {
            auto* q = static_cast<GetStringQuery*>(params);
            // An unusable request or an empty list still counts as answered and leaves the
            // caller's text as it was.
            if (!q || !q->text || q->maxLength <= 0)
                return PLUGIN_OK;
            const auto& list = d.comboList(q->list);
            if (list.empty())
                return PLUGIN_OK;
            // An index outside a non-empty list gives an empty string: with three entries, both -1
            // and 3 write just the terminator.
            const std::string_view text =
                q->index >= 0 && static_cast<size_t>(q->index) < list.size()
                    ? list[static_cast<size_t>(q->index)]
                    : std::string_view{};
            CopyAnswerText(q->text, static_cast<size_t>(q->maxLength), text);
            return PLUGIN_OK;
        }
        case D_GET_IDENTITY:
            return AnswerIdentity(params);
        case D_GET_RASTER_FORMAT: {
            auto* q = static_cast<RasterFormatQuery*>(params);
            if (!q)
                return PLUGIN_UNSUPPORTED;
            // An index other than 0 or 1 is no error but sets found to 0, so a caller can count
            // upwards until nothing is found. d.rasterFormats plays no part here.
            if (q->index == 0 || q->index == 1) {
                FillRasterFormat(q->index, q->format);
                q->found = 1;
            } else {
                q->found = 0;
            }
            return PLUGIN_OK;
        }
        case D_WHICH_RASTER_FORMAT:
            return WhichRasterFormat(static_cast<RasterFormatChoice*>(params), d);
        default:
            return PLUGIN_UNSUPPORTED;
    }
}

}  // namespace plugins
