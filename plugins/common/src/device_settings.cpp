/*
 * Builds the start-up values of a plug-in from ini text or, when the file cannot be read, from a
 * win.ini section, and turns them into the records a host asks for. Text passes from LoadDeviceIni
 * through ApplyIniLines line by line; a key not taken here goes on to the plug-in's own handler.
 * FillCapabilities then copies the finished values out, so it belongs after loading. The block
 * accessors at the end are independent of this and work on raw bytes at given offsets.
 */
#include "plugins/device_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/program.h"
#include "plugins/names.h"

using namespace plugin_api;

namespace plugins {

namespace {

constexpr size_t kMaxIniLine = 255;
constexpr uint64_t kMaxIniBytes = 64ull << 20;

constexpr int32_t kBuiltInDpi[] = {72,   82,   100,  300,  400,  480,  600,  800,  1000, 1016,
                                   1200, 1270, 1524, 1600, 2000, 2032, 2400, 2540, 3000, 3048};
constexpr int32_t kBuiltInLpi[] = {25, 25, 25,  53,  53,  53,  53,  63,  85,  85,
                                   85, 85, 100, 100, 133, 133, 133, 133, 150, 150};
// The two tables are read with one index, so a resolution added to one needs its ruling at the
// same place in the other.
static_assert(std::size(kBuiltInDpi) == std::size(kBuiltInLpi));

// The keys of DeviceIni; false for any other key.
bool ApplyDeviceKey(const std::string& key, const char* rest, DeviceIni& s, bool& listReplaced) {
    int32_t i = 0;
    float f = 0;
    std::string w;
    // A known key whose value does not parse fails its condition and falls through to the final
    // return false, so it reaches the plug-in's own handler like an unknown key. DPILPI is the
    // exception.
    if (key == "SETTERWIDTH" && IniFloatValue(rest, f))
        s.setterWidth = f;
    else if (key == "SETTERHEIGHT" && IniFloatValue(rest, f))
        s.setterHeight = f;
    else if (key == "DPILPI") {
        int32_t dpi = 0, lpi = 0;
        // A malformed pair counts as handled but changes nothing; as this comes before the
        // clearing below, it cannot empty the list.
        if (std::sscanf(rest, "%d %d", &dpi, &lpi) != 2)
            return true;
        // Only the first well-formed pair clears the earlier list; later pairs add to it. The flag
        // belongs to the caller because it must last across lines.
        if (!listReplaced) {
            s.resolutions.clear();
            s.rulings.clear();
            listReplaced = true;
        }
        // Both lists grow together, so entry i of one always matches entry i of the other; pairs
        // past the limit are ignored.
        if (s.resolutions.size() < kMaxResolutions) {
            s.resolutions.push_back(dpi);
            s.rulings.push_back(
                static_cast<int32_t>(static_cast<int64_t>(lpi) * 100000 & 0xFFFFFFFF));
        }
    } else if (key == "STRIPSIZE" && IniIntValue(rest, i))
        s.stripSize = i;
    else if (key == "DEVICETYPE" && IniIntValue(rest, i)) {
        // The ini value is an index here, not the code itself: 1 gives 17472, while 7 or -1 gives
        // 16928.
        static const int32_t kCodes[] = {33312, 17472, 5184, 13376};
        s.deviceTypeCode = (i >= 0 && i < 4) ? kCodes[i] : 16928;
    } else if (key == "KEEPJOBEXT" && IniIntValue(rest, i))
        s.keepJobExt = i != 0;
    else if (key == "JOBEXT_EXCEPT" && IniWordValue(rest, w)) {
        // An extension longer than the entries hold is left out rather than cut short.
        if (w.size() <= kMaxJobExtLength && s.jobExtExcept.size() < kMaxJobExtExcept)
            s.jobExtExcept.push_back(w);
    } else
        return false;
    return true;
}

void ApplyLine(std::string_view rawLine, DeviceIni& s, bool upperWholeLine, IniKeyHandler ownKeys,
               bool& listReplaced) {
    const std::string line = upperWholeLine ? win::AnsiUpper(rawLine) : std::string(rawLine);
    size_t start = line.find_first_not_of(" \t\r\n\f\v");
    if (start == std::string::npos)
        return;
    size_t end = line.find_first_of(" \t\r\n\f\v", start);
    if (end == std::string::npos)
        end = line.size();
    // The key is upper-cased in both modes, since ApplyDeviceKey compares it with upper-case
    // literals; only the value's case depends on the mode.
    const std::string key = upperWholeLine ? line.substr(start, end - start)
                                           : win::AnsiUpper(line.substr(start, end - start));
    // The value is copied into a string of its own because the parsers need zero-terminated text.
    // The pointer handed to the handlers is valid only during this call.
    const std::string restText = line.substr(end);
    const char* rest = restText.c_str();
    if (!ApplyDeviceKey(key, rest, s, listReplaced) && ownKeys)
        ownKeys(key, rest, s);
}

}  // namespace

void AddBuiltInResolutions(DeviceIni& s) {
    for (size_t i = 0; i < std::size(kBuiltInDpi); ++i) {
        s.resolutions.push_back(kBuiltInDpi[i]);
        s.rulings.push_back(kBuiltInLpi[i] * 100000);
    }
}

bool IniIntValue(const char* rest, int32_t& out) {
    // Leading blanks are skipped and trailing text is ignored, so " 12abc" gives 12. Without a
    // number `out` keeps its value.
    return std::sscanf(rest, "%d", &out) == 1;
}
bool IniFloatValue(const char* rest, float& out) {
    return std::sscanf(rest, "%f", &out) == 1;
}
bool IniWordValue(const char* rest, std::string& out) {
    while (*rest == ' ' || *rest == '\t')
        ++rest;
    size_t n = std::strcspn(rest, " \t\r\n\f\v");
    if (n == 0)
        return false;
    out.assign(rest, n);
    return true;
}

void ApplyIniLines(std::string_view text, DeviceIni& settings, bool upperWholeLine,
                   IniKeyHandler ownKeys) {
    bool listReplaced = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline is still applied; the empty view then ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // The excess is dropped, not carried over as a further line.
        if (line.size() > kMaxIniLine)
            line = line.substr(0, kMaxIniLine);
        ApplyLine(line, settings, upperWholeLine, ownKeys, listReplaced);
    }
    // With an empty list the default resolution stays as it was.
    if (!settings.resolutions.empty())
        settings.defaultResolution = settings.resolutions.front();
}

bool ReadWindowsIni(std::string_view fileName, std::string& text) {
    std::string folder = win::GetWindowsDirectory();
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    folder += fileName;
    return win::ReadWholeFile(folder, text, kMaxIniBytes);
}

void ReadProfileDevice(const char* section, DeviceIni& s) {
    char value[64];
    win::GetProfileString(section, "DEVICETYPE", "16928", value, sizeof value);
    // Unlike the ini file's DEVICETYPE, this number is stored as the code itself, without the
    // table lookup.
    s.deviceTypeCode = std::atoi(value);
    win::GetProfileString(section, "SETTERWIDTH", "16928", value, sizeof value);
    s.setterWidth = static_cast<float>(std::atof(value));
    win::GetProfileString(section, "SETTERLENGTH", "16928", value, sizeof value);
    s.setterHeight = static_cast<float>(std::atof(value));
}

void LoadDeviceIni(std::string_view fileName, const char* section, bool upperWholeLine,
                   IniKeyHandler ownKeys, DeviceIni& settings) {
    std::string text;
    // The fallback sets only the device type and the setter size; resolutions, strip size and job
    // extension values stay as the caller prepared them.
    if (ReadWindowsIni(fileName, text))
        ApplyIniLines(text, settings, upperWholeLine, ownKeys);
    else
        ReadProfileDevice(section, settings);
}

void FillCapabilities(const DeviceIni& s, std::string_view typeName, DeviceCapabilities& caps,
                      DeviceDefaults& defaults) {
    // The shortest of the lists and the limit bounds every copy below; array entries from n on are
    // not written.
    const size_t n = std::min({s.resolutions.size(), s.rulings.size(), kMaxResolutions});
    std::memset(caps.deviceTypeName, 0, sizeof caps.deviceTypeName);
    // Copying at most size - 1 characters over the zeroed field leaves a terminating zero even
    // when the name is cut.
    std::memcpy(caps.deviceTypeName, typeName.data(),
                std::min(typeName.size(), sizeof caps.deviceTypeName - 1));
    caps.deviceTypeCode = s.deviceTypeCode;
    caps.resolutionCount = static_cast<int32_t>(n);
    caps.resolutionCount2 = static_cast<int32_t>(n);
    for (size_t i = 0; i < n; ++i) {
        caps.resolutions[i] = s.resolutions[i];
        caps.resolutions2[i] = s.resolutions[i];
    }
    caps.word304 = 1;
    caps.setterWidth = s.setterWidth;
    caps.setterHeight = s.setterHeight;
    caps.flags = 2;
    caps.word372 = 0;
    defaults.xResolution = s.defaultResolution;
    defaults.yResolution = s.defaultResolution;
    defaults.word12 = 0;
    for (size_t i = 0; i < n; ++i)
        defaults.screenRulings[i] = s.rulings[i];
    defaults.word144 = 0;
    defaults.word148 = 0;
}

void FillRasterFormat(int32_t index, RasterFormat& f) {
    f.version = kRasterFormatVersion;
    f.runLength = 0;
    f.screensRequired = 1;
    if (index == 0) {
        f.colorType = 1;
        const int32_t bits[4] = {1, 0, 0, 0};
        std::memcpy(f.colorBits, bits, sizeof bits);
        std::memset(f.colorValues, 0, sizeof f.colorValues);
    } else {
        f.colorType = 6;
        for (int i = 0; i < 4; ++i) {
            f.colorBits[i] = 1;
            f.colorValues[i] = i + 1;
        }
    }
}

const char* ErrorText(int32_t code) {
    // The class digit must already be masked off: 0x3101 arrives here as 0x101.
    switch (code) {
        case 0:
            return "";
        case 0x100:
            return "Undefined error!  Please report.";
        case 0x101:
            return "Can not write the job - maybe the disk is full?";
        case 0x102:
            return "Illegal Parent directory";
        default:
            return "Software error!  Please report.";
    }
}

int32_t BlockInt(const uint8_t* block, size_t offset) {
    // Copying the bytes lets a value sit at any offset, aligned or not.
    int32_t v;
    std::memcpy(&v, block + offset, 4);
    return v;
}
float BlockFloat(const uint8_t* block, size_t offset) {
    float v;
    std::memcpy(&v, block + offset, 4);
    return v;
}
std::string BlockText(const uint8_t* block, size_t offset, size_t size) {
    return FieldText(reinterpret_cast<const char*>(block + offset), size);
}
void PutBlockInt(uint8_t* block, size_t offset, int32_t value) {
    std::memcpy(block + offset, &value, 4);
}
void PutBlockFloat(uint8_t* block, size_t offset, float value) {
    std::memcpy(block + offset, &value, 4);
}
void PutBlockText(uint8_t* block, size_t offset, size_t size, std::string_view text) {
    // `size` must be at least 1, or size - 1 wraps around. With size 4, "abcdef" is stored as
    // "abc" and one zero.
    const size_t n = std::min(text.size(), size - 1);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (n)
        std::memcpy(block + offset, text.data(), n);
    std::memset(block + offset + n, 0, size - n);
}

}  // namespace plugins
