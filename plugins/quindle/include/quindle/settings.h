// The settings of quindle: the settings block (StioData) with its template, the start-up
// values of its own ini file "Quindle.ini", the device description, the raster formats, the
// configuration dialog's objects and combo lists, and the error texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_api/plugin_interface.h"
#include "plugins/device_settings.h"

namespace quindle {

// Byte offsets of the settings block's values. The two check boxes of entries 5 and 6 lie
// the other way round: /PSopGenInf comes first in the block.
namespace stio {
constexpr size_t kFile = 0;         // /PSopFile, text 1024
constexpr size_t kColor = 1024;     // text 256
constexpr size_t kCompress = 1280;  // text 256
constexpr size_t kJsStyle = 1536;   // text 256
constexpr size_t kPageDeli = 1792;  // text 32
constexpr size_t kGenInf = 1824;
constexpr size_t kBriefColor = 1828;
constexpr size_t kIsDupFile = 1832;
constexpr size_t kDupFolder = 1836;  // text 1024
constexpr size_t kSetupText = 2860;  // to the end of the block
constexpr size_t kSize = 3360;
constexpr size_t kLongText = 1024;
constexpr size_t kShortText = 256;
constexpr size_t kDeliText = 32;
}  // namespace stio
static_assert(stio::kPageDeli + stio::kDeliText == stio::kGenInf);
static_assert(stio::kDupFolder + stio::kLongText == stio::kSetupText);
static_assert(stio::kSize - stio::kSetupText == 500);

// The settings block's values as the page code uses them.
struct StioValues {
    std::string file, color, compress, jsStyle, pageDeli, dupFolder;
    bool briefColor = false, genInf = false, isDupFile = false;
};
// Reads a settings block of stio::kSize bytes (texts within their sizes).
StioValues ReadStio(const uint8_t* block);

// Start-up values of the plug-in.
using plugins::kMaxJobExtExcept;
using plugins::kMaxJobExtLength;
using plugins::kMaxResolutions;
// Besides those of every plug-in (plugins::DeviceIni, strip size 1024):
struct IniSettings : plugins::DeviceIni {
    IniSettings() : DeviceIni(1024) {}

    bool imgDesc = true;
};

// The built-in values (the 20 resolutions and rulings, default 300).
IniSettings BuiltInSettings();
// Applies the lines of an ini file's text to `settings`: each line (at most 255 characters)
// is upper-cased, its first word is the key and the rest the value. After the text the
// default resolution is the first of the list.
void ApplyIniText(std::string_view text, IniSettings& settings);
// The start-up values: "Quindle.ini" in the Windows folder, else the win.ini section MALDREK.
IniSettings LoadSettings();

// The default settings block.
std::array<uint8_t, stio::kSize> DefaultStio();
// The settings template: 10 named entries (the last the setup text) and the closing one.
const plugin_api::StioField* Template();
constexpr int32_t kTemplateEntries = 10;

// Combo box lists, numbered by their dialog objects: 2 colour formats, 3 compressions,
// 4 name styles, each ending in an empty text.
constexpr int32_t kColorList = 2;
constexpr int32_t kCompressList = 3;
constexpr int32_t kStyleList = 4;
const std::vector<std::string_view>& ComboList(int32_t list);

// TIFF compression of a /PSopCompress text (ignoring case; 32773 for any other text).
int32_t CompressionFromText(std::string_view text);
// Name style number of a /PSopJSStyle text (2 for a text not in the list).
int32_t StyleFromText(std::string_view text);

// The configuration dialog.
constexpr int32_t kDialogObjects = 9;
constexpr int32_t kDialogTemplateId = 100;
const std::array<plugin_api::DialogObject, kDialogObjects>& DialogObjects();
// The dialog template 100 as data: its caption and controls (id, kind, text).
using plugins::DialogControl;
constexpr const char kDialogCaption[] = "Quindle Dialog";
const std::vector<DialogControl>& DialogTemplate();

// The device description and the raster formats.
constexpr const char kDeviceTypeName[] = "Quindle";
void FillCapabilities(const IniSettings& settings, plugin_api::DeviceCapabilities& caps,
                      plugin_api::DeviceDefaults& defaults);
constexpr int32_t kRasterFormats = 2;
// Raster format 0 is one 1-bit colour, 1 the four 1-bit plates.
using plugins::FillRasterFormat;

// The text of an error code (d_error AND 0xFFF).
using plugins::ErrorText;

}  // namespace quindle
