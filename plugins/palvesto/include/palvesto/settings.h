// The settings of palvesto: the settings block (StioData) with its template, the combo box
// lists, the configuration dialog's objects and template, the device description, the raster
// format and the error texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_api/plugin_interface.h"

namespace palvesto {

// Byte offsets of the settings block's values.
namespace stio {
constexpr size_t kPrinter = 0;  // /OpegPrinterSelect, text 128
constexpr size_t kPrinterSize = 128;
constexpr size_t kXResolution = 128;  // /XResoulation
constexpr size_t kYResolution = 132;  // /YResoulation
constexpr size_t kPaper = 136;        // /OpegPaperSelect, text 128
constexpr size_t kPaperSize = 128;
constexpr size_t kSetupText = 264;  // to the end of the block
constexpr size_t kSetupTextSize = 128000;
constexpr size_t kSize = 128264;
}  // namespace stio
static_assert(stio::kSetupText + stio::kSetupTextSize == stio::kSize);
static_assert(stio::kPaper + stio::kPaperSize == stio::kSetupText);

// The settings block's values as the page code uses them.
struct StioValues {
    std::string printer;
    int32_t xResolution = 0;
    int32_t yResolution = 0;
    std::string paper;
};
// Reads a settings block of stio::kSize bytes (texts within their fields).
StioValues ReadStio(const uint8_t* block);

// Writes the default block: the printer name (cut to 127 characters), 600 x 600 dpi,
// "Auto Select" and the setup text.
void DefaultStio(uint8_t* block, std::string_view printer);
// The PostScript fragment of the setup text: the raster's tones for setpagedevice.
const char* SetupText();

// The settings template: 5 named entries (the last the setup text) and the closing one.
const plugin_api::StioField* Template();
constexpr int32_t kTemplateEntries = 5;

// Paper modes by the exact text of /OpegPaperSelect.
constexpr int32_t kPaperAuto = 1;    // "Auto Select": the paper chosen from the image
constexpr int32_t kPaperFit = 2;     // "Fit Current Paper": scaled to the printable area
constexpr int32_t kPaperCustom = 3;  // anything else: the printer's own paper, by resolution
int32_t PaperMode(std::string_view text);

// Combo box lists: 1 printers, 4 paper modes.
constexpr int32_t kPrinterList = 1;
constexpr int32_t kPaperList = 4;
constexpr size_t kMaxPrinters = 12;
constexpr size_t kMaxPrinterName = 127;
const std::vector<std::string_view>& PaperModeList();  // without the closing empty text

// The configuration dialog.
constexpr int32_t kDialogObjects = 4;
constexpr int32_t kDialogTemplateId = 101;
const plugin_api::DialogObject* DialogObjects();
struct DialogControl {
    int32_t id;
    const char* kind;  // "combo", "edit", "label", "button"
    const char* text;
};
constexpr const char kDialogCaption[] = "Palvesto";
const std::vector<DialogControl>& DialogTemplate();

// The device description and the raster format.
constexpr const char kDeviceTypeName[] = "Palvesto";
constexpr int32_t kDeviceTypeCode = 17472;
void FillCapabilities(plugin_api::DeviceCapabilities& caps, plugin_api::DeviceDefaults& defaults);
void FillRasterFormat(plugin_api::RasterFormat& format);

// The selectors D_SELECTOR_SUPPORT says yes to.
bool SelectorSupported(int32_t selector);

// Texts of the plug-in (error texts, notices and boxes).
namespace text {
constexpr const char kCaption[] = "Palvesto";
constexpr const char kNoPrinters[] = "No printers installed";
constexpr const char kEnumFailed[] = "EnumPrinters failed";
constexpr const char kAllocFailed[] = "LocalAlloc failed";
constexpr const char kNoDefault[] = "Cannot get the default printer!";
constexpr const char kTooLarge[] = "The image area exceed A3 limit!";
constexpr const char kNoPrinter[] = "Did not select which printer to use!";
constexpr const char kNoSetting[] = "Cannot get the setting of the printer!";
constexpr const char kCreateDc[] = "CreateDc fail!";
constexpr const char kBitBlt[] = "BitBlt Failed";
// Pages this plug-in cannot place: a header older than version 10, no resolution, lines
// shorter than the image or a page without its settings.
constexpr const char kOldHeader[] = "The page header is not supported!";
constexpr const char kZeroResolution[] = "The resolution of the page or the printer is zero!";
constexpr const char kShortLines[] = "The raster lines are shorter than the image width!";
constexpr const char kNoSettings[] = "The page has no printer settings!";
constexpr const char kNoPage[] = "No page is open on the printer!";
}  // namespace text

}  // namespace palvesto
