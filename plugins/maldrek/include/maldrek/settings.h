// The settings of maldrek: the settings block (StioData) with its template, the start-up
// values of its own ini file "Maldrek.ini", the device description, the raster formats, the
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

namespace maldrek {

// Byte offsets of the settings block's values.
namespace stio {
constexpr size_t kFile = 0;  // /PSopFile, text 1024
constexpr size_t kPreviewDpi = 1024;
constexpr size_t kColor = 1028;     // text 256
constexpr size_t kCompress = 1284;  // text 256
constexpr size_t kDircetPly = 1540;
constexpr size_t kMargin = 1544;  // float
constexpr size_t kLeftMargin = 1548;
constexpr size_t kTopMargin = 1552;
constexpr size_t kRightMargin = 1556;
constexpr size_t kBottomMargin = 1560;
constexpr size_t kDupicateName = 1564;
constexpr size_t kPlyDir = 1568;  // text 1024
constexpr size_t kMoireFree = 2592;
constexpr size_t kRoomEnable = 2596;
constexpr size_t kCurLpi = 2600;
constexpr size_t kCurLpiC = 2604;
constexpr size_t kCurLpiM = 2608;
constexpr size_t kCurLpiY = 2612;
constexpr size_t kCurLpiK = 2616;
constexpr size_t kIsNewPreviewDir = 2620;
constexpr size_t kIsRemoteImpos = 2624;
constexpr size_t kPreviewFile = 2628;  // text 1024
constexpr size_t kIsRip2Proof = 3652;
constexpr size_t kRip2ProofDir = 3656;  // text 1024
constexpr size_t kIsRip2Ctp = 4680;
constexpr size_t kRip2CtpDir = 4684;  // text 1024
constexpr size_t kUtf8JobName = 5708;
constexpr size_t kSetupText = 5712;  // to the end of the block
constexpr size_t kSize = 6212;
constexpr size_t kLongText = 1024;
constexpr size_t kShortText = 256;
}  // namespace stio
static_assert(stio::kSize - stio::kSetupText == 500);

// The settings block's values as the page code uses them.
struct StioValues {
    std::string file, color, compress, plyDir, previewFile, rip2ProofDir, rip2CtpDir;
    int32_t previewDpi = 0;
    bool dircetPly = false;
    float margin = 0;
    bool leftMargin = false, topMargin = false, rightMargin = false, bottomMargin = false;
    bool dupicateName = false, moireFree = false, roomEnable = false;
    int32_t curLpi = 0, curLpiC = 0, curLpiM = 0, curLpiY = 0, curLpiK = 0;
    bool isNewPreviewDir = false, isRemoteImpos = false, isRip2Proof = false, isRip2Ctp = false;
    bool utf8JobName = false;
};
// Reads a settings block of stio::kSize bytes (texts within their sizes).
StioValues ReadStio(const uint8_t* block);

// Start-up values of the plug-in.
using plugins::kMaxJobExtExcept;
using plugins::kMaxJobExtLength;
using plugins::kMaxResolutions;
// Besides those of every plug-in (plugins::DeviceIni, strip size 32):
struct IniSettings : plugins::DeviceIni {
    IniSettings() : DeviceIni(32) {}

    float extMargin[4] = {};  // left, top, right, bottom, in points
    bool passado = false;
    std::string outputDir = "c:\\data.zm", plyDir = "c:\\data.zm", previewDir = " ";
    int32_t previewDpi = 72;
    int32_t previewRedir = 0;
    int32_t autoExtJobName = 1;
    int32_t directOutput = 0;
    float marginInch = 0;
    int32_t marginSide[4] = {};  // left, top, right, bottom
    int32_t tiledImage = 0;
    int32_t mirrorSig = 0;
};

// The built-in values (the 20 resolutions and rulings, default 300).
IniSettings BuiltInSettings();
// Applies the lines of an ini file's text to `settings`: each line (at most 255 characters)
// gives a key (its first word, compared without regard to case) and a value; values keep
// their case. After the text the default resolution is the first of the list.
void ApplyIniText(std::string_view text, IniSettings& settings);
// The start-up values: "Maldrek.ini" in the Windows folder, else the win.ini section MALDREK.
IniSettings LoadSettings();

// The default settings block with the start-up values' defaults.
std::array<uint8_t, stio::kSize> DefaultStio(const IniSettings& settings);
// The settings template: 28 named entries (the last the setup text) and the closing one.
const plugin_api::StioField* Template();
constexpr int32_t kTemplateEntries = 28;

// TIFF compression of a /PSopCompress text.
int32_t CompressionFromText(std::string_view text);

// Combo box lists: 3 colour formats, 4 compressions, each ending in an empty text.
constexpr int32_t kColorList = 3;
constexpr int32_t kCompressList = 4;
const std::vector<std::string_view>& ComboList(int32_t list);

// The configuration dialog.
constexpr int32_t kDialogObjects = 27;
constexpr int32_t kDialogTemplateId = 100;
const std::array<plugin_api::DialogObject, kDialogObjects>& DialogObjects();
// The dialog template 100 as data: its caption and controls (id, kind, text).
using plugins::DialogControl;
constexpr const char kDialogCaption[] = "Maldrek Dialog";
const std::vector<DialogControl>& DialogTemplate();

// The device description and the raster formats.
constexpr const char kDeviceTypeName[] = "Maldrek";
void FillCapabilities(const IniSettings& settings, plugin_api::DeviceCapabilities& caps,
                      plugin_api::DeviceDefaults& defaults);
constexpr int32_t kRasterFormats = 2;
// Raster format 0 is one 1-bit colour, 1 the four 1-bit plates.
using plugins::FillRasterFormat;

// The text of an error code (d_error AND 0xFFF).
using plugins::ErrorText;

}  // namespace maldrek
