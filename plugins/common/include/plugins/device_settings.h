// What the output plug-ins share in their settings: the start-up values every one reads from
// its own ini file (setter size, resolutions and rulings, strip size, device type, job
// extensions), the reading of that file with the win.ini fallback, the device description,
// the raster formats, the error texts, the colour setup text of the settings block, the
// settings block's value access and the pieces of the template and the dialog.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_api/plugin_interface.h"

namespace plugins {

constexpr size_t kMaxResolutions = 32;
constexpr size_t kMaxJobExtExcept = 32;
constexpr size_t kMaxJobExtLength = 8;

// The start-up values every output plug-in has; a plug-in's own values derive from it.
struct DeviceIni {
    explicit DeviceIni(int32_t defaultStripSize) : stripSize(defaultStripSize) {}

    float setterWidth = 0, setterHeight = 0;
    std::vector<int32_t> resolutions, rulings;  // rulings in lines per inch x 100000
    int32_t defaultResolution = 300;
    int32_t stripSize;
    int32_t deviceTypeCode = 16928;
    bool keepJobExt = false;
    std::vector<std::string> jobExtExcept;
};

// Appends the 20 built-in resolutions with their rulings.
void AddBuiltInResolutions(DeviceIni& settings);

// The words of an ini line's value part.
bool IniIntValue(const char* rest, int32_t& out);
bool IniFloatValue(const char* rest, float& out);
bool IniWordValue(const char* rest, std::string& out);

// A plug-in's own keys: `key` upper-cased, `rest` the line after the key.
using IniKeyHandler = void (*)(const std::string& key, const char* rest, DeviceIni& settings);

// Applies the lines of an ini file's text: each line (at most 255 characters) gives a key, its
// first word compared without regard to case, and a value. With `upperWholeLine` the values
// are upper-cased too, else they keep their case. The keys of DeviceIni are handled here
// (SETTERWIDTH, SETTERHEIGHT, DPILPI - the first replaces the list -, STRIPSIZE, DEVICETYPE,
// KEEPJOBEXT, JOBEXT_EXCEPT), every other one goes to `ownKeys`. After the text the default
// resolution is the first of the list.
void ApplyIniLines(std::string_view text, DeviceIni& settings, bool upperWholeLine,
                   IniKeyHandler ownKeys);

// Reads `fileName` in the Windows folder (at most 64 MiB). False when it cannot be read.
bool ReadWindowsIni(std::string_view fileName, std::string& text);
// The start-up values from the ini file `fileName` in the Windows folder (as ApplyIniLines
// applies them), else from the win.ini section `section` (ReadProfileDevice).
void LoadDeviceIni(std::string_view fileName, const char* section, bool upperWholeLine,
                   IniKeyHandler ownKeys, DeviceIni& settings);
// The fallback without an ini file: DEVICETYPE, SETTERWIDTH and SETTERLENGTH of the win.ini
// section `section`.
void ReadProfileDevice(const char* section, DeviceIni& settings);

// The device description of the start-up values with the device type name `typeName`.
void FillCapabilities(const DeviceIni& settings, std::string_view typeName,
                      plugin_api::DeviceCapabilities& caps, plugin_api::DeviceDefaults& defaults);
// The raster formats: 0 one 1-bit colour, 1 the four 1-bit plates.
void FillRasterFormat(int32_t index, plugin_api::RasterFormat& format);
// The text of an error code (d_error AND 0xFFF).
const char* ErrorText(int32_t code);

// The PostScript fragment the RIP runs with the settings: CMYK asks for four separations
// delivered as one page of tones, MONO changes nothing, an unknown colour format does
// nothing either.
inline constexpr char kColorSetupText[] =
    "/MaldrekColorDict 2 dict def\n"
    "MaldrekColorDict begin\n"
    "/CMYK { << /Tones [/Cyan /Magenta /Yellow /Black 1] /Separations false >> setpagedevice }"
    " def\n"
    "/MONO { } def\n"
    "end\n"
    "{ MaldrekColorDict currentpagedevice /PSopColor get get exec } stopped pop\n";

// The empty text the template's default pointers point at.
inline constexpr char kEmptyFieldText[] = "";

// A settings template entry.
constexpr plugin_api::StioField StioEntry(int32_t type, const char* name, size_t offset,
                                          int32_t size, int32_t maximum = 0,
                                          int32_t reserved6 = 0) {
    plugin_api::StioField f{};
    f.type = type;
    f.default1 = kEmptyFieldText;
    f.default2 = kEmptyFieldText;
    f.name = name;
    f.offset = static_cast<int32_t>(offset);
    f.size = size;
    f.reserved6 = reserved6;
    f.minimum = 0;
    f.maximum = maximum;
    return f;
}

// Values of a settings block: 32-bit numbers and zero-terminated texts of a fixed size. A
// text put is cut to size - 1 characters and zero-filled to the end of its field.
int32_t BlockInt(const uint8_t* block, size_t offset);
float BlockFloat(const uint8_t* block, size_t offset);
std::string BlockText(const uint8_t* block, size_t offset, size_t size);
void PutBlockInt(uint8_t* block, size_t offset, int32_t value);
void PutBlockFloat(uint8_t* block, size_t offset, float value);
void PutBlockText(uint8_t* block, size_t offset, size_t size, std::string_view text);

// The configuration dialog's pieces: an object, and a control of the template as data.
constexpr plugin_api::DialogObject MakeDialogObject(int32_t id, int32_t kind, int32_t field,
                                                    int32_t control, int32_t browse,
                                                    int32_t label) {
    plugin_api::DialogObject d{};
    d.id = id;
    d.kind = kind;
    d.field = field;
    d.controlId = control;
    d.browseId = browse;
    d.labelId = label;
    return d;
}
struct DialogControl {
    int32_t id;
    const char* kind;  // "button", "edit", "combo", "check", "label", "group"
    const char* text;
};

}  // namespace plugins
