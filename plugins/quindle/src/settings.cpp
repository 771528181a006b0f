#include "quindle/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/program.h"
#include "plugins/names.h"

using namespace plugin_api;

namespace quindle {

namespace {

constexpr size_t kMaxIniLine = 255;
constexpr uint64_t kMaxIniBytes = 64ull << 20;

// The PostScript fragment the RIP runs with the settings: CMYK asks for four separations
// delivered as one page of tones, MONO changes nothing, an unknown colour format does
// nothing either.
constexpr const char kSetupText[] =
    "/MaldrekColorDict 2 dict def\n"
    "MaldrekColorDict begin\n"
    "/CMYK { << /Tones [/Cyan /Magenta /Yellow /Black 1] /Separations false >> setpagedevice }"
    " def\n"
    "/MONO { } def\n"
    "end\n"
    "{ MaldrekColorDict currentpagedevice /PSopColor get get exec } stopped pop\n";
static_assert(sizeof kSetupText <= stio::kSize - stio::kSetupText);

constexpr int32_t kBuiltInDpi[] = {72,   82,   100,  300,  400,  480,  600,  800,  1000, 1016,
                                   1200, 1270, 1524, 1600, 2000, 2032, 2400, 2540, 3000, 3048};
constexpr int32_t kBuiltInLpi[] = {25, 25, 25,  53,  53,  53,  53,  63,  85,  85,
                                   85, 85, 100, 100, 133, 133, 133, 133, 150, 150};
static_assert(std::size(kBuiltInDpi) == std::size(kBuiltInLpi));

const char kEmptyText[] = "";

constexpr StioField Entry(int32_t type, const char* name, size_t offset, int32_t size,
                          int32_t reserved6 = 0) {
    StioField f{};
    f.type = type;
    f.default1 = kEmptyText;
    f.default2 = kEmptyText;
    f.name = name;
    f.offset = static_cast<int32_t>(offset);
    f.size = size;
    f.reserved6 = reserved6;
    return f;
}

const StioField kTemplate[] = {
    Entry(kStioText, "/PSopFile", stio::kFile, 1024),
    Entry(kStioText, "/PSopColor", stio::kColor, 256),
    Entry(kStioText, "/PSopCompress", stio::kCompress, 256),
    Entry(kStioText, "/PSopJSStyle", stio::kJsStyle, 256),
    Entry(kStioText, "/PSopPageDeli", stio::kPageDeli, 32),
    Entry(kStioBoolean, "/PSopBriefColor", stio::kBriefColor, 4),
    Entry(kStioBoolean, "/PSopGenInf", stio::kGenInf, 4),
    Entry(kStioBoolean, "/PSopIsDupFile", stio::kIsDupFile, 4),
    Entry(kStioText, "/PSopDupFolder", stio::kDupFolder, 1024),
    Entry(kStioText, "", stio::kSetupText, 0, 9),
    StioField{},
};
static_assert(std::size(kTemplate) == kTemplateEntries + 1);

struct NamedValue {
    std::string_view name;
    int32_t value;
};
constexpr NamedValue kCompressions[] = {
    {"COMPRESS_NONE", 1},
    {"COMPRESS_G4", 4},
    {"COMPRESS_PACKBITS", 32773},
    {"COMPRESS_ZIP", 32946},
    {"COMPRESS_LZW", 5},
    {"COMPRESS_HUFFMAN", 2},
    {"", 32773},
};
constexpr NamedValue kStyles[] = {
    {"-Color", 1},  {"_Color", 2},     {"(Color)", 0},    {"^Color", 3},
    {"-Color0", 4}, {"$Color.tif", 5}, {" (Color)00", 6}, {"", 1},
};

int32_t GetInt(const uint8_t* block, size_t offset) {
    int32_t v;
    std::memcpy(&v, block + offset, 4);
    return v;
}
std::string GetText(const uint8_t* block, size_t offset, size_t size) {
    return plugins::FieldText(reinterpret_cast<const char*>(block + offset), size);
}
void PutText(uint8_t* block, size_t offset, size_t size, std::string_view text) {
    const size_t n = std::min(text.size(), size - 1);
    if (n)
        std::memcpy(block + offset, text.data(), n);
    std::memset(block + offset + n, 0, size - n);
}

bool IntValue(const char* rest, int32_t& out) {
    return std::sscanf(rest, "%d", &out) == 1;
}
bool FloatValue(const char* rest, float& out) {
    return std::sscanf(rest, "%f", &out) == 1;
}
bool WordValue(const char* rest, std::string& out) {
    while (*rest == ' ' || *rest == '\t')
        ++rest;
    size_t n = std::strcspn(rest, " \t\r\n\f\v");
    if (n == 0)
        return false;
    out.assign(rest, n);
    return true;
}

void ApplyLine(std::string_view rawLine, IniSettings& s, bool& listReplaced) {
    // The whole line is upper-cased, values included.
    const std::string line = win::AnsiUpper(rawLine);
    size_t start = line.find_first_not_of(" \t\r\n\f\v");
    if (start == std::string::npos)
        return;
    size_t end = line.find_first_of(" \t\r\n\f\v", start);
    if (end == std::string::npos)
        end = line.size();
    const std::string key = line.substr(start, end - start);
    const std::string restText = line.substr(end);
    const char* rest = restText.c_str();

    int32_t i = 0;
    float f = 0;
    std::string w;
    if (key == "SETTERWIDTH" && FloatValue(rest, f))
        s.setterWidth = f;
    else if (key == "SETTERHEIGHT" && FloatValue(rest, f))
        s.setterHeight = f;
    else if (key == "DPILPI") {
        int32_t dpi = 0, lpi = 0;
        if (std::sscanf(rest, "%d %d", &dpi, &lpi) != 2)
            return;
        if (!listReplaced) {
            s.resolutions.clear();
            s.rulings.clear();
            listReplaced = true;
        }
        if (s.resolutions.size() < kMaxResolutions) {
            s.resolutions.push_back(dpi);
            s.rulings.push_back(
                static_cast<int32_t>(static_cast<int64_t>(lpi) * 100000 & 0xFFFFFFFF));
        }
    } else if (key == "STRIPSIZE" && IntValue(rest, i))
        s.stripSize = i;
    else if (key == "DEVICETYPE" && IntValue(rest, i)) {
        static const int32_t kCodes[] = {33312, 17472, 5184, 13376};
        s.deviceTypeCode = (i >= 0 && i < 4) ? kCodes[i] : 16928;
    } else if (key == "KEEPJOBEXT" && IntValue(rest, i))
        s.keepJobExt = i != 0;
    else if (key == "IMGDESC" && IntValue(rest, i))
        s.imgDesc = i != 0;
    else if (key == "JOBEXT_EXCEPT" && WordValue(rest, w)) {
        // An extension longer than the entries hold is left out rather than cut short.
        if (w.size() <= kMaxJobExtLength && s.jobExtExcept.size() < kMaxJobExtExcept)
            s.jobExtExcept.push_back(w);
    }
}

}  // namespace

StioValues ReadStio(const uint8_t* b) {
    StioValues v;
    v.file = GetText(b, stio::kFile, stio::kLongText);
    v.color = GetText(b, stio::kColor, stio::kShortText);
    v.compress = GetText(b, stio::kCompress, stio::kShortText);
    v.jsStyle = GetText(b, stio::kJsStyle, stio::kShortText);
    v.pageDeli = GetText(b, stio::kPageDeli, stio::kDeliText);
    v.briefColor = GetInt(b, stio::kBriefColor) != 0;
    v.genInf = GetInt(b, stio::kGenInf) != 0;
    v.isDupFile = GetInt(b, stio::kIsDupFile) != 0;
    v.dupFolder = GetText(b, stio::kDupFolder, stio::kLongText);
    return v;
}

IniSettings BuiltInSettings() {
    IniSettings s;
    for (size_t i = 0; i < std::size(kBuiltInDpi); ++i) {
        s.resolutions.push_back(kBuiltInDpi[i]);
        s.rulings.push_back(kBuiltInLpi[i] * 100000);
    }
    return s;
}

void ApplyIniText(std::string_view text, IniSettings& settings) {
    bool listReplaced = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.size() > kMaxIniLine)
            line = line.substr(0, kMaxIniLine);
        ApplyLine(line, settings, listReplaced);
    }
    if (!settings.resolutions.empty())
        settings.defaultResolution = settings.resolutions.front();
}

IniSettings LoadSettings() {
    IniSettings s = BuiltInSettings();
    std::string folder = win::GetWindowsDirectory();
    if (folder.empty() || folder.back() != '\\')
        folder += '\\';
    std::string text;
    if (win::ReadWholeFile(folder + "Quindle.ini", text, kMaxIniBytes)) {
        ApplyIniText(text, s);
        return s;
    }
    char value[64];
    win::GetProfileString("MALDREK", "DEVICETYPE", "16928", value, sizeof value);
    s.deviceTypeCode = std::atoi(value);
    win::GetProfileString("MALDREK", "SETTERWIDTH", "16928", value, sizeof value);
    s.setterWidth = static_cast<float>(std::atof(value));
    win::GetProfileString("MALDREK", "SETTERLENGTH", "16928", value, sizeof value);
    s.setterHeight = static_cast<float>(std::atof(value));
    return s;
}

std::array<uint8_t, stio::kSize> DefaultStio() {
    std::array<uint8_t, stio::kSize> b{};
    uint8_t* p = b.data();
    PutText(p, stio::kFile, stio::kLongText, "c:\\data.zm");
    PutText(p, stio::kColor, stio::kShortText, "MONO");
    PutText(p, stio::kCompress, stio::kShortText, "COMPRESS_G4");
    PutText(p, stio::kJsStyle, stio::kShortText, "-Color");
    PutText(p, stio::kPageDeli, stio::kDeliText, "-");
    std::memcpy(p + stio::kSetupText, kSetupText, sizeof kSetupText);
    return b;
}

const StioField* Template() {
    return kTemplate;
}

const std::vector<std::string_view>& ComboList(int32_t list) {
    static const std::vector<std::string_view> kColors = {"MONO", ""};
    static const std::vector<std::string_view> kCompressNames = [] {
        std::vector<std::string_view> v;
        for (const NamedValue& c : kCompressions)
            v.push_back(c.name);
        return v;
    }();
    static const std::vector<std::string_view> kStyleNames = [] {
        std::vector<std::string_view> v;
        for (const NamedValue& c : kStyles)
            v.push_back(c.name);
        return v;
    }();
    static const std::vector<std::string_view> kNone;
    switch (list) {
        case kColorList:
            return kColors;
        case kCompressList:
            return kCompressNames;
        case kStyleList:
            return kStyleNames;
        default:
            return kNone;
    }
}

int32_t CompressionFromText(std::string_view text) {
    for (const NamedValue& c : kCompressions)
        if (win::EqualNoCase(text, c.name))
            return c.value;
    return 32773;
}

int32_t StyleFromText(std::string_view text) {
    for (const NamedValue& c : kStyles)
        if (text == c.name)
            return c.value;
    return 2;
}

const std::array<DialogObject, kDialogObjects>& DialogObjects() {
    enum { kCheck = 0, kText = 3, kCombo = 4, kFolder = 6 };
    auto o = [](int32_t id, int32_t kind, int32_t field, int32_t control, int32_t browse,
                int32_t label) {
        DialogObject d{};
        d.id = id;
        d.kind = kind;
        d.field = field;
        d.controlId = control;
        d.browseId = browse;
        d.labelId = label;
        return d;
    };
    static const std::array<DialogObject, kDialogObjects> kObjects = {
        o(1, kFolder, 0, 1001, 1000, 0), o(2, kCombo, 1, 1011, 0, 1012),
        o(3, kCombo, 2, 1005, 0, 1004),  o(4, kCombo, 3, 1007, 0, 1006),
        o(5, kText, 4, 1025, 0, 1024),   o(6, kCheck, 5, 1027, 0, 0),
        o(7, kCheck, 6, 1026, 0, 0),     o(8, kCheck, 7, 1028, 0, 0),
        o(9, kFolder, 8, 1003, 1002, 0),
    };
    return kObjects;
}

const std::vector<DialogControl>& DialogTemplate() {
    static const std::vector<DialogControl> kControls = {
        {1000, "button", "&Output Directory"},
        {1001, "edit", ""},
        {1012, "label", "Color format"},
        {1011, "combo", ""},
        {1004, "label", "Compress method"},
        {1005, "combo", ""},
        {-1, "group", "Output Tiff Name Style:"},
        {1006, "label", "Color delimeter"},
        {1007, "combo", ""},
        {1024, "label", "Page delimeter"},
        {1025, "edit", ""},
        {1027, "check", "Simplify the Standard Color Name"},
        {1026, "check", "Generate INF file."},
        {1028, "check", "Duplicate the file in secondary folder."},
        {1002, "button", "&Secondary folder"},
        {1003, "edit", ""},
        {1, "button", "OK"},
        {2, "button", "Cancel"},
    };
    return kControls;
}

void FillCapabilities(const IniSettings& s, DeviceCapabilities& caps, DeviceDefaults& defaults) {
    const size_t n = std::min({s.resolutions.size(), s.rulings.size(), kMaxResolutions});
    std::memset(caps.deviceTypeName, 0, sizeof caps.deviceTypeName);
    std::memcpy(caps.deviceTypeName, kDeviceTypeName, sizeof kDeviceTypeName);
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

}  // namespace quindle
