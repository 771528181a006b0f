#include "maldrek/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/program.h"
#include "plugins/names.h"

using namespace plugin_api;

namespace maldrek {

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

constexpr StioField Entry(int32_t type, const char* name, int32_t offset, int32_t size,
                          int32_t maximum = 0, int32_t reserved6 = 0) {
    StioField f{};
    f.type = type;
    f.default1 = kEmptyText;
    f.default2 = kEmptyText;
    f.name = name;
    f.offset = offset;
    f.size = size;
    f.reserved6 = reserved6;
    f.minimum = 0;
    f.maximum = maximum;
    return f;
}

const StioField kTemplate[] = {
    Entry(kStioText, "/PSopFile", stio::kFile, 1024),
    Entry(kStioInteger, "/PSPreviewDPI", stio::kPreviewDpi, 4, 3000),
    Entry(kStioText, "/PSopColor", stio::kColor, 256),
    Entry(kStioText, "/PSopCompress", stio::kCompress, 256),
    Entry(kStioBoolean, "/PSopDircetPly", stio::kDircetPly, 4),
    Entry(kStioFloat, "/PSopMargin", stio::kMargin, 4, 30),
    Entry(kStioBoolean, "/PSopLeftMargin", stio::kLeftMargin, 4),
    Entry(kStioBoolean, "/PSopTopMargin", stio::kTopMargin, 4),
    Entry(kStioBoolean, "/PSopRightMargin", stio::kRightMargin, 4),
    Entry(kStioBoolean, "/PSopBottomMargin", stio::kBottomMargin, 4),
    Entry(kStioBoolean, "/PSopDupicateName", stio::kDupicateName, 4),
    Entry(kStioText, "/PSopPlyDir", stio::kPlyDir, 1024),
    Entry(kStioBoolean, "/PSopMoireFree", stio::kMoireFree, 4),
    Entry(kStioBoolean, "/PSopRoomEnable", stio::kRoomEnable, 4),
    Entry(kStioInteger, "/PSopCurLPI", stio::kCurLpi, 4, 3000),
    Entry(kStioInteger, "/PSopCurLPIC", stio::kCurLpiC, 4, 3000),
    Entry(kStioInteger, "/PSopCurLPIM", stio::kCurLpiM, 4, 3000),
    Entry(kStioInteger, "/PSopCurLPIY", stio::kCurLpiY, 4, 3000),
    Entry(kStioInteger, "/PSopCurLPIK", stio::kCurLpiK, 4, 3000),
    Entry(kStioBoolean, "/PSopIsNewPreviewDir", stio::kIsNewPreviewDir, 4),
    Entry(kStioBoolean, "/PSopIsRemoteImpos", stio::kIsRemoteImpos, 4),
    Entry(kStioText, "/PSopPreviewFile", stio::kPreviewFile, 1024),
    Entry(kStioBoolean, "/PSopIsRip2Proof", stio::kIsRip2Proof, 4),
    Entry(kStioText, "/PSopRip2ProofDir", stio::kRip2ProofDir, 1024),
    Entry(kStioBoolean, "/PSopIsRip2CTP", stio::kIsRip2Ctp, 4),
    Entry(kStioText, "/PSopRip2CTPDir", stio::kRip2CtpDir, 1024),
    Entry(kStioBoolean, "/PSopUTF8JobName", stio::kUtf8JobName, 4),
    Entry(kStioText, "", stio::kSetupText, 0, 0, 9),
    StioField{},
};
static_assert(std::size(kTemplate) == kTemplateEntries + 1);

int32_t GetInt(const uint8_t* block, size_t offset) {
    int32_t v;
    std::memcpy(&v, block + offset, 4);
    return v;
}
float GetFloat(const uint8_t* block, size_t offset) {
    float v;
    std::memcpy(&v, block + offset, 4);
    return v;
}
std::string GetText(const uint8_t* block, size_t offset, size_t size) {
    return plugins::FieldText(reinterpret_cast<const char*>(block + offset), size);
}
void PutInt(uint8_t* block, size_t offset, int32_t v) {
    std::memcpy(block + offset, &v, 4);
}
void PutFloat(uint8_t* block, size_t offset, float v) {
    std::memcpy(block + offset, &v, 4);
}
void PutText(uint8_t* block, size_t offset, size_t size, std::string_view text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(block + offset, text.data(), n);
    std::memset(block + offset + n, 0, size - n);
}

// The words of an ini line's value part.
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

void ApplyLine(std::string_view line, IniSettings& s, bool& listReplaced) {
    size_t start = line.find_first_not_of(" \t\r\n\f\v");
    if (start == std::string_view::npos)
        return;
    size_t end = line.find_first_of(" \t\r\n\f\v", start);
    if (end == std::string_view::npos)
        end = line.size();
    const std::string key = win::AnsiUpper(line.substr(start, end - start));
    const std::string restText(line.substr(end));
    const char* rest = restText.c_str();

    int32_t i = 0;
    float f = 0;
    std::string w;
    static const char* const kSides[] = {"LEFT", "TOP", "RIGHT", "BOTTOM"};
    for (int side = 0; side < 4; ++side) {
        if (key == std::string("EXT_") + kSides[side] + "MARGIN" && FloatValue(rest, f))
            s.extMargin[side] = f * 72.0f;
        if (key == std::string("MARGIN_") + kSides[side] && IntValue(rest, i))
            s.marginSide[side] = i;
    }
    if (key == "SETTERWIDTH" && FloatValue(rest, f))
        s.setterWidth = f;
    else if (key == "SETTERHEIGHT" && FloatValue(rest, f))
        s.setterHeight = f;
    else if (key == "PASSADO" && IntValue(rest, i))
        s.passado = i != 0;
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
    else if (key == "JOBEXT_EXCEPT" && WordValue(rest, w)) {
        // An extension longer than the entries hold is left out rather than cut short.
        if (w.size() <= kMaxJobExtLength && s.jobExtExcept.size() < kMaxJobExtExcept)
            s.jobExtExcept.push_back(w);
    } else if (key == "OUTPUT_DIR" && WordValue(rest, w))
        s.outputDir = w;
    else if (key == "PLY_DIR" && WordValue(rest, w))
        s.plyDir = w;
    else if (key == "PREVIEW_DIR" && WordValue(rest, w))
        s.previewDir = w;
    else if (key == "PREVIEW_DPI" && IntValue(rest, i))
        s.previewDpi = i;
    else if (key == "PREVIEW_REDIR" && IntValue(rest, i))
        s.previewRedir = i;
    else if (key == "AUTO_EXT_JOBNAME" && IntValue(rest, i))
        s.autoExtJobName = i;
    else if (key == "DIRECT_OUTPUT" && IntValue(rest, i))
        s.directOutput = i;
    else if (key == "MARGIN_INCH" && FloatValue(rest, f))
        s.marginInch = f;
    else if (key == "TILED_IMAGE" && IntValue(rest, i))
        s.tiledImage = i;
    else if (key == "MIRROR_SIG" && IntValue(rest, i))
        s.mirrorSig = i;
}

}  // namespace

StioValues ReadStio(const uint8_t* b) {
    StioValues v;
    v.file = GetText(b, stio::kFile, stio::kLongText);
    v.previewDpi = GetInt(b, stio::kPreviewDpi);
    v.color = GetText(b, stio::kColor, stio::kShortText);
    v.compress = GetText(b, stio::kCompress, stio::kShortText);
    v.dircetPly = GetInt(b, stio::kDircetPly) != 0;
    v.margin = GetFloat(b, stio::kMargin);
    v.leftMargin = GetInt(b, stio::kLeftMargin) != 0;
    v.topMargin = GetInt(b, stio::kTopMargin) != 0;
    v.rightMargin = GetInt(b, stio::kRightMargin) != 0;
    v.bottomMargin = GetInt(b, stio::kBottomMargin) != 0;
    v.dupicateName = GetInt(b, stio::kDupicateName) != 0;
    v.plyDir = GetText(b, stio::kPlyDir, stio::kLongText);
    v.moireFree = GetInt(b, stio::kMoireFree) != 0;
    v.roomEnable = GetInt(b, stio::kRoomEnable) != 0;
    v.curLpi = GetInt(b, stio::kCurLpi);
    v.curLpiC = GetInt(b, stio::kCurLpiC);
    v.curLpiM = GetInt(b, stio::kCurLpiM);
    v.curLpiY = GetInt(b, stio::kCurLpiY);
    v.curLpiK = GetInt(b, stio::kCurLpiK);
    v.isNewPreviewDir = GetInt(b, stio::kIsNewPreviewDir) != 0;
    v.isRemoteImpos = GetInt(b, stio::kIsRemoteImpos) != 0;
    v.previewFile = GetText(b, stio::kPreviewFile, stio::kLongText);
    v.isRip2Proof = GetInt(b, stio::kIsRip2Proof) != 0;
    v.rip2ProofDir = GetText(b, stio::kRip2ProofDir, stio::kLongText);
    v.isRip2Ctp = GetInt(b, stio::kIsRip2Ctp) != 0;
    v.rip2CtpDir = GetText(b, stio::kRip2CtpDir, stio::kLongText);
    v.utf8JobName = GetInt(b, stio::kUtf8JobName) != 0;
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
    if (win::ReadWholeFile(folder + "Maldrek.ini", text, kMaxIniBytes)) {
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

std::array<uint8_t, stio::kSize> DefaultStio(const IniSettings& s) {
    std::array<uint8_t, stio::kSize> b{};
    uint8_t* p = b.data();
    PutText(p, stio::kFile, stio::kLongText, s.outputDir);
    PutInt(p, stio::kPreviewDpi, s.previewDpi);
    PutText(p, stio::kColor, stio::kShortText, "MONO");
    PutText(p, stio::kCompress, stio::kShortText, "COMPRESS_G4");
    PutInt(p, stio::kDircetPly, s.directOutput);
    PutFloat(p, stio::kMargin, s.marginInch);
    PutInt(p, stio::kLeftMargin, s.marginSide[0]);
    PutInt(p, stio::kTopMargin, s.marginSide[1]);
    PutInt(p, stio::kRightMargin, s.marginSide[2]);
    PutInt(p, stio::kBottomMargin, s.marginSide[3]);
    PutInt(p, stio::kDupicateName, s.autoExtJobName);
    PutText(p, stio::kPlyDir, stio::kLongText, s.plyDir);
    for (size_t off :
         {stio::kCurLpi, stio::kCurLpiC, stio::kCurLpiM, stio::kCurLpiY, stio::kCurLpiK})
        PutInt(p, off, 175);
    PutInt(p, stio::kIsNewPreviewDir, s.previewRedir);
    PutText(p, stio::kPreviewFile, stio::kLongText, s.previewDir);
    PutText(p, stio::kRip2ProofDir, stio::kLongText, " ");
    PutText(p, stio::kRip2CtpDir, stio::kLongText, " ");
    std::memcpy(p + stio::kSetupText, kSetupText, sizeof kSetupText);
    return b;
}

const StioField* Template() {
    return kTemplate;
}

int32_t CompressionFromText(std::string_view text) {
    if (win::EqualNoCase(text, "COMPRESS_G4"))
        return 4;
    if (win::EqualNoCase(text, "COMPRESS_PACKBITS"))
        return 32773;
    if (win::EqualNoCase(text, "COMPRESS_ZIP"))
        return 32946;
    if (win::EqualNoCase(text, "COMPRESS_HUFFMAN"))
        return 2;
    return 32773;
}

const std::vector<std::string_view>& ComboList(int32_t list) {
    static const std::vector<std::string_view> kColors = {"MONO", ""};
    static const std::vector<std::string_view> kCompressions = {
        "COMPRESS_G4", "COMPRESS_PACKBITS", "COMPRESS_ZIP", "COMPRESS_HUFFMAN", ""};
    static const std::vector<std::string_view> kNone;
    return list == kColorList ? kColors : list == kCompressList ? kCompressions : kNone;
}

const std::array<DialogObject, kDialogObjects>& DialogObjects() {
    enum { kCheck = 0, kInt = 1, kFloat = 2, kCombo = 4, kFolder = 6 };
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
        o(1, kFolder, 0, 1001, 1000, 0), o(2, kInt, 1, 1002, 0, 1003),
        o(3, kCombo, 2, 1011, 0, 1012),  o(4, kCombo, 3, 1005, 0, 1004),
        o(5, kCheck, 4, 1006, 0, 0),     o(6, kFloat, 5, 1016, 0, 1017),
        o(7, kCheck, 6, 1019, 0, 0),     o(8, kCheck, 7, 1018, 0, 0),
        o(9, kCheck, 8, 1020, 0, 0),     o(10, kCheck, 9, 1021, 0, 0),
        o(11, kCheck, 10, 1007, 0, 0),   o(12, kFolder, 11, 1009, 1008, 0),
        o(13, kCheck, 12, 1010, 0, 0),   o(14, kCheck, 13, 1013, 0, 0),
        o(15, kInt, 14, 1014, 0, 1015),  o(16, kInt, 15, 1027, 0, 1015),
        o(17, kInt, 16, 1025, 0, 1015),  o(18, kInt, 17, 1028, 0, 1015),
        o(19, kInt, 18, 1026, 0, 1015),  o(20, kCheck, 19, 1022, 0, 0),
        o(21, kCheck, 20, 1029, 0, 0),   o(22, kFolder, 21, 1024, 1023, 0),
        o(23, kCheck, 22, 1032, 0, 0),   o(24, kFolder, 23, 1034, 1033, 0),
        o(25, kCheck, 24, 1035, 0, 0),   o(26, kFolder, 25, 1037, 1036, 0),
        o(27, kCheck, 26, 1038, 0, 0),
    };
    return kObjects;
}

const std::vector<DialogControl>& DialogTemplate() {
    static const std::vector<DialogControl> kControls = {
        {-1, "group", "Preview"},
        {1000, "button", "&Output Directory"},
        {1001, "edit", ""},
        {1003, "label", "Preview Resolution"},
        {1002, "edit", ""},
        {-1, "label", "DPI"},
        {1012, "label", "Color format"},
        {1011, "combo", ""},
        {1004, "label", "Compress method"},
        {1005, "combo", ""},
        {1010, "check", "Moire-free for Preview (time consuming)"},
        {1022, "check", "Preview Redirect"},
        {1023, "button", "Preview Directory"},
        {1024, "edit", ""},
        {-1, "group", "Direct to imagesetter"},
        {1006, "check", "Direct To Tovrane"},
        {1008, "button", "Spool"},
        {1009, "edit", ""},
        {1017, "label", "Margin"},
        {1016, "edit", ""},
        {-1, "label", "Inches"},
        {1019, "check", "Left"},
        {1018, "check", "Top"},
        {1020, "check", "Right"},
        {1021, "check", "Bottom"},
        {1007, "check", "Automatically extend jobname when duplicated"},
        {1029, "check", "Remote imposition"},
        {1038, "check", "UTF8 Jobname"},
        {-1, "group", "Proof"},
        {1013, "check", "Enable Zelmoran Cantrel"},
        {1015, "label", "Image Screen Frequency"},
        {1014, "edit", ""},
        {-1, "label", "LPI"},
        {-1, "label", "(HPS)  C:"},
        {1027, "edit", ""},
        {-1, "label", "M:"},
        {1025, "edit", ""},
        {-1, "label", "Y:"},
        {1028, "edit", ""},
        {-1, "label", "K:"},
        {1026, "edit", ""},
        {1032, "check", "Enable Rip twice proof"},
        {1033, "button", "RIP2 Directory"},
        {1034, "edit", ""},
        {1035, "check", "Enable Rip twice for CTP/CTF (RIP2CTP)"},
        {1036, "button", "RIP2CTP directory"},
        {1037, "edit", ""},
        {1, "button", "OK"},
        {2, "button", "Cancel"},
    };
    return kControls;
}

void FillCapabilities(const IniSettings& s, DeviceCapabilities& caps, DeviceDefaults& defaults) {
    const size_t n = std::min(s.resolutions.size(), kMaxResolutions);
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

}  // namespace maldrek
