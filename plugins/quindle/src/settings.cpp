/*
 * Holds the fixed tables of the plug-in and converts between them, the settings block and the
 * values the page code works with. The ini values and the default block are loaded at D_INITIALISE
 * and kept in the shared State. OpenPage then reads the block of the page, or the default one,
 * through ReadStio and turns its texts into numbers with the lookup functions. Template entries,
 * dialog objects and dialog controls refer to one another by position or id, so they have to be
 * changed together.
 */
#include "quindle/settings.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"

using namespace plugin_api;

namespace quindle {

namespace {

using plugins::BlockInt;
using plugins::BlockText;
using plugins::IniIntValue;
using plugins::PutBlockText;
using plugins::StioEntry;

// Bound as a reference so that an array keeps its type and sizeof gives its full size; DefaultStio
// copies that many bytes.
constexpr const auto& kSetupText = plugins::kColorSetupText;
// Stops the build if the setup text outgrows the 500 bytes left at the end of the block, where the
// copy would overrun it.
static_assert(sizeof kSetupText <= stio::kSize - stio::kSetupText);

// The order matters: DialogObjects refers to these entries by index, 0 for /PSopFile up to 8 for
// /PSopDupFolder. The sizes repeat those behind the stio offsets.
const StioField kTemplate[] = {
    StioEntry(kStioText, "/PSopFile", stio::kFile, 1024),
    StioEntry(kStioText, "/PSopColor", stio::kColor, 256),
    StioEntry(kStioText, "/PSopCompress", stio::kCompress, 256),
    StioEntry(kStioText, "/PSopJSStyle", stio::kJsStyle, 256),
    StioEntry(kStioText, "/PSopPageDeli", stio::kPageDeli, 32),
    StioEntry(kStioBoolean, "/PSopBriefColor", stio::kBriefColor, 4),
    StioEntry(kStioBoolean, "/PSopGenInf", stio::kGenInf, 4),
    StioEntry(kStioBoolean, "/PSopIsDupFile", stio::kIsDupFile, 4),
    StioEntry(kStioText, "/PSopDupFolder", stio::kDupFolder, 1024),
    StioEntry(kStioText, "", stio::kSetupText, 0, 0, 9),
    StioField{},
};
// Ties the count in the header to the table, so an entry cannot be added or removed without
// updating it.
static_assert(std::size(kTemplate) == kTemplateEntries + 1);

struct NamedValue {
    std::string_view name;
    int32_t value;
};
// Serves both as the lookup table of CompressionFromText and as the source of the combo list, in
// this order. A new method needs only a row, placed before the closing one.
constexpr NamedValue kCompressions[] = {
    {"COMPRESS_NONE", 1},
    {"COMPRESS_G4", 4},
    {"COMPRESS_PACKBITS", 32773},
    {"COMPRESS_ZIP", 32946},
    {"COMPRESS_LZW", 5},
    {"COMPRESS_HUFFMAN", 2},
    {"", 32773},
};
// The numbers are the cases TempPath switches on, while the row order is the order of the combo
// list; the two differ on purpose of neither function, so rows may move but numbers may not.
constexpr NamedValue kStyles[] = {
    {"-Color", 1},  {"_Color", 2},     {"(Color)", 0},    {"^Color", 3},
    {"-Color0", 4}, {"$Color.tif", 5}, {" (Color)00", 6}, {"", 1},
};

// The key of quindle's own value.
void ApplyOwnKey(const std::string& key, const char* rest, plugins::DeviceIni& base) {
    // Valid only because ApplyIniText and LoadSettings both pass an IniSettings; with a plain
    // DeviceIni the cast would be undefined behaviour.
    IniSettings& s = static_cast<IniSettings&>(base);
    int32_t i = 0;
    // The key is compared in capitals because the lines arrive upper-cased. A value that cannot be
    // read leaves the setting alone; 0 makes CreateOutputs skip the image description, ID and
    // make.
    if (key == "IMGDESC" && IniIntValue(rest, i))
        s.imgDesc = i != 0;
}

}  // namespace

// The texts are copied into strings, so the values stay usable after the host's block is gone. Any
// non-zero number counts as a ticked box.
StioValues ReadStio(const uint8_t* b) {
    StioValues v;
    v.file = BlockText(b, stio::kFile, stio::kLongText);
    v.color = BlockText(b, stio::kColor, stio::kShortText);
    v.compress = BlockText(b, stio::kCompress, stio::kShortText);
    v.jsStyle = BlockText(b, stio::kJsStyle, stio::kShortText);
    v.pageDeli = BlockText(b, stio::kPageDeli, stio::kDeliText);
    v.briefColor = BlockInt(b, stio::kBriefColor) != 0;
    v.genInf = BlockInt(b, stio::kGenInf) != 0;
    v.isDupFile = BlockInt(b, stio::kIsDupFile) != 0;
    v.dupFolder = BlockText(b, stio::kDupFolder, stio::kLongText);
    return v;
}

IniSettings BuiltInSettings() {
    IniSettings s;
    plugins::AddBuiltInResolutions(s);
    return s;
}

void ApplyIniText(std::string_view text, IniSettings& settings) {
    // The whole line is upper-cased, values included.
    plugins::ApplyIniLines(text, settings, true, ApplyOwnKey);
}

IniSettings LoadSettings() {
    // Starts from the built-in values, and as an IniSettings, which the cast in ApplyOwnKey
    // requires.
    IniSettings s = BuiltInSettings();
    plugins::LoadDeviceIni("Quindle.ini", "MALDREK", true, ApplyOwnKey, s);
    return s;
}

std::array<uint8_t, stio::kSize> DefaultStio() {
    // Zeroed first: the three check boxes therefore start unticked and the secondary folder empty
    // without being set below.
    std::array<uint8_t, stio::kSize> b{};
    uint8_t* p = b.data();
    PutBlockText(p, stio::kFile, stio::kLongText, "c:\\data.zm");
    // This exact text selects the single-file path in OpenPage; any other colour text there means
    // four plates.
    PutBlockText(p, stio::kColor, stio::kShortText, "MONO");
    PutBlockText(p, stio::kCompress, stio::kShortText, "COMPRESS_G4");
    PutBlockText(p, stio::kJsStyle, stio::kShortText, "-Color");
    PutBlockText(p, stio::kPageDeli, stio::kDeliText, "-");
    std::memcpy(p + stio::kSetupText, kSetupText, sizeof kSetupText);
    return b;
}

const StioField* Template() {
    return kTemplate;
}

// The lists are built on first use and live until the process ends, so the returned reference
// stays valid. Their views point at string literals and need no storage of their own.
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
    // Returned for an unknown list number, so callers get an empty list instead of a null.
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
    // The first match wins and case is ignored: "compress_g4" gives 4.
    for (const NamedValue& c : kCompressions)
        if (win::EqualNoCase(text, c.name))
            return c.value;
    return 32773;
}

int32_t StyleFromText(std::string_view text) {
    // Unlike the compression lookup this one respects case: "-color" does not match "-Color" and
    // falls through to 2, so TempPath writes "_C" instead of "-C".
    for (const NamedValue& c : kStyles)
        if (text == c.name)
            return c.value;
    return 2;
}

const std::array<DialogObject, kDialogObjects>& DialogObjects() {
    enum { kCheck = 0, kText = 3, kCombo = 4, kFolder = 6 };
    constexpr auto o = plugins::MakeDialogObject;
    // The third number is the index of the template entry, the fourth the control that holds the
    // value, and the last two its button or label. Object 6, for example, ties entry 5,
    // /PSopBriefColor, to check box 1027.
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
    // The ids have to match those in DialogObjects. The group box has -1 because no object refers
    // to it, and 1 and 2 are the usual Windows ids of OK and Cancel.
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
    // Passes the same device name that Description hands to the shared answers, so both report one
    // name.
    plugins::FillCapabilities(s, kDeviceTypeName, caps, defaults);
}

}  // namespace quindle
