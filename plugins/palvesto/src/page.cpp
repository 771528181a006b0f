// The page selectors: D_OPEN builds the device mode of the page, opens the printer, starts
// the document and its page and works out the placement; D_OUTPUT and D_IDLE draw the lines
// the host has made ready; D_CLOSE ends the page and the document, or discards them.
#include <algorithm>
#include <limits>

#include "palvesto/page_math.h"
#include "palvesto/plugin.h"
#include "palvesto/settings.h"
#include "platform/messages.h"
#include "plugins/band_ring.h"
#include "plugins/names.h"
#include "state.h"

using namespace plugin_api;

namespace palvesto {

namespace {

// Clamps rather than wraps: a row of 3000000000 becomes 2147483647, not a negative position.
int32_t ToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// The BGR pixels of the ring's lines as RGB rows of width x 3 bytes.
void ToRgb(const uint8_t* bgr, size_t stride, int32_t width, int32_t lines, uint8_t* rgb) {
    // Input rows may be padded beyond width x 3 bytes, output rows are packed; `rgb` must hold
    // width x 3 x lines bytes.
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int32_t y = 0; y < lines; ++y) {
        const uint8_t* s = bgr + static_cast<size_t>(y) * stride;
        uint8_t* d = rgb + static_cast<size_t>(y) * rowBytes;
        for (size_t i = 0; i < rowBytes; i += 3) {
            d[i] = s[i + 2];
            d[i + 1] = s[i + 1];
            d[i + 2] = s[i];
        }
    }
}

}  // namespace

// Uses the flags in PageState to undo only what was opened, document before device, and then
// clears them, so it can be called at any stage and again.
void DiscardPage() {
    State& st = TheState();
    PageState& p = st.page;
    if (st.surface) {
        if (p.documentOpen)
            st.surface->AbortDocument();
        if (p.deviceOpen)
            st.surface->CloseDevice();
    }
    p = PageState{};
}

// Checks the page first, then opens device, document and page in that order, setting each flag as
// soon as its step succeeds so that DiscardPage can undo a later failure. Failures go through Fail
// and still answer PLUGIN_OK; only a null device gives PLUGIN_UNSUPPORTED.
uint16_t OpenPage(PluginDevice* device) {
    if (!device)
        return PLUGIN_UNSUPPORTED;
    State& st = TheState();
    device->d_error = 0;
    // A page the host left open (it sends no D_CLOSE after a failed D_OUTPUT) is discarded.
    DiscardPage();
    const PageHeader* h = device->pageHeader;
    if (!h || h->pageHeaderVersion < 10) {
        Fail(device, kErrorPrinterFailure, text::kOldHeader);
        return PLUGIN_OK;
    }
    if (!h->settings || !st.surface) {
        Fail(device, kErrorPrinterFailure, text::kNoSettings);
        return PLUGIN_OK;
    }
    const StioValues s = ReadStio(static_cast<const uint8_t*>(h->settings));
    const int32_t mode = PaperMode(s.paper);
    // Every resolution below is divided by.
    if (s.xResolution <= 0 || s.yResolution <= 0 || h->xResolution <= 0 || h->yResolution <= 0) {
        Fail(device, kErrorPrinterFailure, text::kZeroResolution);
        return PLUGIN_OK;
    }
    // dataWidth counts bits. ToRgb reads imageWidth x 3 bytes from each line, so a width of 1000
    // needs 3000 bytes, 24000 bits; 23999 gives 2999 and is refused. The product is made in 64
    // bits so that a huge width cannot overflow.
    if (h->imageWidth < 0 || h->imageHeight < 0 || h->dataWidth < 0 ||
        (h->imageHeight > 0 && int64_t{h->dataWidth} / 8 < int64_t{h->imageWidth} * 3)) {
        Fail(device, kErrorPrinterFailure, text::kShortLines);
        return PLUGIN_OK;
    }
    if (mode == kPaperAuto && !FitsAutoLimit(h->imageWidth, h->imageHeight, h->xResolution)) {
        Fail(device, kErrorPrinterFailure, text::kTooLarge,
             (std::string(text::kTooLarge) + "\n").c_str());
        return PLUGIN_OK;
    }
    if (s.printer.empty()) {
        Fail(device, kErrorPrinterFailure, text::kNoPrinter,
             (std::string(text::kNoPrinter) + "\n").c_str());
        return PLUGIN_OK;
    }

    DeviceMode dm;
    std::string notice;
    // The page's fields are laid over the printer's current settings, and SetDeviceMode then gives
    // back the settings the printer will use; OpenDevice must get that result.
    bool haveMode = st.surface->GetDeviceMode(s.printer, dm, notice);
    if (haveMode) {
        ApplyPageToDeviceMode(dm, mode, h->imageWidth, h->imageHeight, h->noCopies, s.xResolution,
                              s.yResolution);
        haveMode = st.surface->SetDeviceMode(s.printer, dm, notice);
    }
    // Either step may have failed; `notice` tells which, while the device gets the same text for
    // both.
    if (!haveMode) {
        plugins::AppendNotice(st.messages, notice.c_str());
        Fail(device, kErrorPrinterFailure, text::kNoSetting,
             (std::string(text::kNoSetting) + "\n").c_str());
        return PLUGIN_OK;
    }

    PageState& p = st.page;
    PageGeometry geometry;
    if (!st.surface->OpenDevice(s.printer, dm, geometry)) {
        Fail(device, kErrorPrinterDcNotCreated, text::kCreateDc,
             (std::string(text::kCreateDc) + "\n").c_str());
        return PLUGIN_OK;
    }
    p.deviceOpen = true;
    std::string error;
    // A document that cannot start leaves nothing open: the device context goes at once.
    if (!st.surface->StartDocument(plugins::FieldText(h->jobName), error)) {
        DiscardPage();
        Fail(device, kErrorPrinterFailure, error);
        return PLUGIN_OK;
    }
    p.documentOpen = true;
    if (!st.surface->StartPage(error)) {
        DiscardPage();
        Fail(device, kErrorPrinterFailure, error, "StartPage fail\n");
        return PLUGIN_OK;
    }
    p.pageOpen = true;
    // Needs the geometry of the opened device, so it comes last. The resolutions are the header's,
    // which belong to the image; those of the settings went into the device mode.
    if (!PlacePage(mode, geometry, h->imageWidth, h->imageHeight, h->xResolution, h->yResolution,
                   p.placement)) {
        DiscardPage();
        Fail(device, kErrorPrinterFailure, text::kZeroResolution);
        return PLUGIN_OK;
    }
    p.imageWidth = h->imageWidth;
    p.imageHeight = h->imageHeight;
    return PLUGIN_OK;
}

// Draws the lines produced but not yet consumed, segment by segment; a call with nothing new to
// draw is fine.
uint16_t OutputLines(PluginDevice* device) {
    if (!device || !device->pageHeader)
        return PLUGIN_OK;
    State& st = TheState();
    PageState& p = st.page;
    if (device->linesConsumed >= device->linesProduced)
        return PLUGIN_OK;
    // Checked only when lines are waiting, so an idle call without an open page is no error.
    if (!p.pageOpen || !plugins::RingIsValid(*device)) {
        Fail(device, kErrorPrinterFailure, text::kNoPage);
        return PLUGIN_OK;
    }
    plugins::RingSegment seg;
    while (plugins::NextRingSegment(*device, p.imageHeight, seg)) {
        const Placement& pl = p.placement;
        // Both edges come from the page's line count, so the bottom of one segment is the top of
        // the next: edges at rows 3 and 7 give a height of 4, and the next segment starts at 7.
        const int64_t top = RowOfLine(pl, seg.firstLine);
        const int64_t bottom = RowOfLine(pl, int64_t{seg.firstLine} + seg.lines);
        DrawRect dest;
        dest.x = pl.xOffset;
        dest.y = ToInt32(pl.yOffset + top);
        dest.width = pl.destWidth;
        dest.height = ToInt32(bottom - top);
        // When the page is drawn smaller, a short segment can cover no row; it is skipped but
        // still counted as consumed below.
        if (dest.width > 0 && dest.height > 0 && p.imageWidth > 0) {
            const size_t rowBytes = static_cast<size_t>(p.imageWidth) * 3;
            p.rgb.resize(rowBytes * static_cast<size_t>(seg.lines));
            ToRgb(seg.data, seg.rowBytes, p.imageWidth, seg.lines, p.rgb.data());
            std::string error;
            if (!st.surface->DrawRows(dest, p.imageWidth, seg.lines, p.rgb.data(), rowBytes,
                                      error)) {
                // Returns before the counters move, so the failed segment stays unconsumed, and
                // the page stays open until ClosePage or the next OpenPage.
                win::MessageBox(nullptr, text::kBitBlt, text::kCaption, win::MB_ICONWARNING);
                Fail(device, kErrorPrinterFailure, error);
                return PLUGIN_OK;
            }
        }
        device->linesTaken = device->linesConsumed = seg.firstLine + seg.lines;
    }
    return PLUGIN_OK;
}

uint16_t ClosePage(PluginDevice* device, const CloseParams* params) {
    State& st = TheState();
    PageState& p = st.page;
    // Missing parameters mean a normal close.
    const bool abort = params && params->abort != 0;
    if (!st.surface || !p.deviceOpen) {
        p = PageState{};
        return PLUGIN_OK;
    }
    if (abort) {
        // No page end: the document is discarded, nothing of it is printed.
        if (p.documentOpen)
            st.surface->AbortDocument();
    } else if (p.documentOpen) {
        std::string error;
        // EndDocument runs only after a good EndPage; otherwise the document is discarded.
        if (!st.surface->EndPage(error)) {
            st.surface->AbortDocument();
            Fail(device, kErrorPrinterFailure, error, "EndPage fail!\n");
        } else if (!st.surface->EndDocument(error)) {
            // No AbortDocument is needed here, as CloseDevice below discards a document that is
            // still open.
            Fail(device, kErrorPrinterFailure, error, "EndDoc fail!\n");
        }
    }
    st.surface->CloseDevice();
    p = PageState{};
    return PLUGIN_OK;
}

}  // namespace palvesto
