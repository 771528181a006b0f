/*
 * Turns Maldrek.ini into settings, and settings into the byte block of page options that the host
 * edits and the plugin reads back. Built-in values come first, the ini keys overwrite them,
 * DefaultStio writes the result into a block, and ReadStio decodes such a block into typed values.
 * The field template, the dialog objects and the dialog controls describe the same block to the
 * host and to the dialog, so offsets, row order and control ids have to agree between them.
 */
#include "maldrek/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"

using namespace plugin_api;

namespace maldrek {

namespace {

using plugins::BlockFloat;
using plugins::BlockInt;
using plugins::BlockText;
using plugins::IniFloatValue;
using plugins::IniIntValue;
using plugins::IniWordValue;
using plugins::PutBlockFloat;
using plugins::PutBlockInt;
using plugins::PutBlockText;
using plugins::StioEntry;

// A reference rather than a pointer, so sizeof gives the size of the whole text in the check below
// and in the memcpy of DefaultStio.
constexpr const auto& kSetupText = plugins::kColorSetupText;
// The text is copied to its offset without a run-time check; this keeps the copy inside the block.
static_assert(sizeof kSetupText <= stio::kSize - stio::kSetupText);

// One row per field: kind, key, offset in the block and size, with a further limit on some
// numbers. Row order matters, because DialogObjects refers to rows by their index from 0:
// /PSopFile is 0 and /PSopUTF8JobName is 26. The setup text in row 27 has no dialog object. A new
// row therefore goes after the existing ones, or the indexes there must move too. The empty last
// row closes the table.
const StioField kTemplate[] = {
    StioEntry(kStioText, "/PSopFile", stio::kFile, 1024),
    StioEntry(kStioInteger, "/PSPreviewDPI", stio::kPreviewDpi, 4, 3000),
    StioEntry(kStioText, "/PSopColor", stio::kColor, 256),
    StioEntry(kStioText, "/PSopCompress", stio::kCompress, 256),
    StioEntry(kStioBoolean, "/PSopDircetPly", stio::kDircetPly, 4),
    StioEntry(kStioFloat, "/PSopMargin", stio::kMargin, 4, 30),
    StioEntry(kStioBoolean, "/PSopLeftMargin", stio::kLeftMargin, 4),
    StioEntry(kStioBoolean, "/PSopTopMargin", stio::kTopMargin, 4),
    StioEntry(kStioBoolean, "/PSopRightMargin", stio::kRightMargin, 4),
    StioEntry(kStioBoolean, "/PSopBottomMargin", stio::kBottomMargin, 4),
    StioEntry(kStioBoolean, "/PSopDupicateName", stio::kDupicateName, 4),
    StioEntry(kStioText, "/PSopPlyDir", stio::kPlyDir, 1024),
    StioEntry(kStioBoolean, "/PSopMoireFree", stio::kMoireFree, 4),
    StioEntry(kStioBoolean, "/PSopRoomEnable", stio::kRoomEnable, 4),
    StioEntry(kStioInteger, "/PSopCurLPI", stio::kCurLpi, 4, 3000),
    StioEntry(kStioInteger, "/PSopCurLPIC", stio::kCurLpiC, 4, 3000),
    StioEntry(kStioInteger, "/PSopCurLPIM", stio::kCurLpiM, 4, 3000),
    StioEntry(kStioInteger, "/PSopCurLPIY", stio::kCurLpiY, 4, 3000),
    StioEntry(kStioInteger, "/PSopCurLPIK", stio::kCurLpiK, 4, 3000),
    StioEntry(kStioBoolean, "/PSopIsNewPreviewDir", stio::kIsNewPreviewDir, 4),
    StioEntry(kStioBoolean, "/PSopIsRemoteImpos", stio::kIsRemoteImpos, 4),
    StioEntry(kStioText, "/PSopPreviewFile", stio::kPreviewFile, 1024),
    StioEntry(kStioBoolean, "/PSopIsRip2Proof", stio::kIsRip2Proof, 4),
    StioEntry(kStioText, "/PSopRip2ProofDir", stio::kRip2ProofDir, 1024),
    StioEntry(kStioBoolean, "/PSopIsRip2CTP", stio::kIsRip2Ctp, 4),
    StioEntry(kStioText, "/PSopRip2CTPDir", stio::kRip2CtpDir, 1024),
    StioEntry(kStioBoolean, "/PSopUTF8JobName", stio::kUtf8JobName, 4),
    StioEntry(kStioText, "", stio::kSetupText, 0, 0, 9),
    StioField{},
};
// The extra one is the empty closing row, which kTemplateEntries does not count.
static_assert(std::size(kTemplate) == kTemplateEntries + 1);

// The keys of maldrek's own values.
void ApplyOwnKey(const std::string& key, const char* rest, plugins::DeviceIni& base) {
    // Valid only because both callers, ApplyIniText and LoadSettings, pass an IniSettings as the
    // base.
    IniSettings& s = static_cast<IniSettings&>(base);
    int32_t i = 0;
    float f = 0;
    std::string w;
    static const char* const kSides[] = {"LEFT", "TOP", "RIGHT", "BOTTOM"};
    // The index order left, top, right, bottom is also the order in which DefaultStio reads
    // marginSide.
    for (int side = 0; side < 4; ++side) {
        // The side sits inside the key here, as in EXT_LEFTMARGIN, but at the end in MARGIN_LEFT
        // below. The value is scaled by 72, so 0.5 is stored as 36; MARGIN_INCH further down is
        // stored unscaled.
        if (key == std::string("EXT_") + kSides[side] + "MARGIN" && IniFloatValue(rest, f))
            s.extMargin[side] = f * 72.0f;
        if (key == std::string("MARGIN_") + kSides[side] && IniIntValue(rest, i))
            s.marginSide[side] = i;
    }
    // A value is parsed only once its key matches. If parsing fails, the remaining comparisons
    // fail as well and the setting keeps what it had. An unknown key changes nothing here.
    if (key == "PASSADO" && IniIntValue(rest, i))
        s.passado = i != 0;
    else if (key == "OUTPUT_DIR" && IniWordValue(rest, w))
        s.outputDir = w;
    else if (key == "PLY_DIR" && IniWordValue(rest, w))
        s.plyDir = w;
    else if (key == "PREVIEW_DIR" && IniWordValue(rest, w))
        s.previewDir = w;
    else if (key == "PREVIEW_DPI" && IniIntValue(rest, i))
        s.previewDpi = i;
    else if (key == "PREVIEW_REDIR" && IniIntValue(rest, i))
        s.previewRedir = i;
    else if (key == "AUTO_EXT_JOBNAME" && IniIntValue(rest, i))
        s.autoExtJobName = i;
    else if (key == "DIRECT_OUTPUT" && IniIntValue(rest, i))
        s.directOutput = i;
    else if (key == "MARGIN_INCH" && IniFloatValue(rest, f))
        s.marginInch = f;
    else if (key == "TILED_IMAGE" && IniIntValue(rest, i))
        s.tiledImage = i;
    else if (key == "MIRROR_SIG" && IniIntValue(rest, i))
        s.mirrorSig = i;
}

}  // namespace

// Expects a block of stio::kSize bytes laid out as in kTemplate; the pointer is not checked. Flags
// are stored as integers and any nonzero value reads as true, so DIRECT_OUTPUT set to 2 in the ini
// still arrives as dircetPly true. The setup text is left out of the result.
StioValues ReadStio(const uint8_t* b) {
    StioValues v;
    v.file = BlockText(b, stio::kFile, stio::kLongText);
    v.previewDpi = BlockInt(b, stio::kPreviewDpi);
    v.color = BlockText(b, stio::kColor, stio::kShortText);
    v.compress = BlockText(b, stio::kCompress, stio::kShortText);
    v.dircetPly = BlockInt(b, stio::kDircetPly) != 0;
    v.margin = BlockFloat(b, stio::kMargin);
    v.leftMargin = BlockInt(b, stio::kLeftMargin) != 0;
    v.topMargin = BlockInt(b, stio::kTopMargin) != 0;
    v.rightMargin = BlockInt(b, stio::kRightMargin) != 0;
    v.bottomMargin = BlockInt(b, stio::kBottomMargin) != 0;
    v.dupicateName = BlockInt(b, stio::kDupicateName) != 0;
    v.plyDir = BlockText(b, stio::kPlyDir, stio::kLongText);
    v.moireFree = BlockInt(b, stio::kMoireFree) != 0;
    v.roomEnable = BlockInt(b, stio::kRoomEnable) != 0;
    v.curLpi = BlockInt(b, stio::kCurLpi);
    v.curLpiC = BlockInt(b, stio::kCurLpiC);
    v.curLpiM = BlockInt(b, stio::kCurLpiM);
    v.curLpiY = BlockInt(b, stio::kCurLpiY);
    v.curLpiK = BlockInt(b, stio::kCurLpiK);
    v.isNewPreviewDir = BlockInt(b, stio::kIsNewPreviewDir) != 0;
    v.isRemoteImpos = BlockInt(b, stio::kIsRemoteImpos) != 0;
    v.previewFile = BlockText(b, stio::kPreviewFile, stio::kLongText);
    v.isRip2Proof = BlockInt(b, stio::kIsRip2Proof) != 0;
    v.rip2ProofDir = BlockText(b, stio::kRip2ProofDir, stio::kLongText);
    v.isRip2Ctp = BlockInt(b, stio::kIsRip2Ctp) != 0;
    v.rip2CtpDir = BlockText(b, stio::kRip2CtpDir, stio::kLongText);
    v.utf8JobName = BlockInt(b, stio::kUtf8JobName) != 0;
    return v;
}

// Also initialises the ini member of State, so there are resolutions to report before any ini file
// has been loaded.
IniSettings BuiltInSettings() {
    IniSettings s;
    plugins::AddBuiltInResolutions(s);
    return s;
}

// Works on top of the settings passed in: keys that the text does not mention keep their current
// values. The key handler is the one LoadSettings uses, so both accept the same keys.
void ApplyIniText(std::string_view text, IniSettings& settings) {
    plugins::ApplyIniLines(text, settings, false, ApplyOwnKey);
}

// Starts from the built-in values each time, so a key removed from the file falls back to its
// built-in value at the next initialise.
IniSettings LoadSettings() {
    IniSettings s = BuiltInSettings();
    plugins::LoadDeviceIni("Maldrek.ini", "MALDREK", false, ApplyOwnKey, s);
    return s;
}

// The block starts zeroed, so a field not written here reads back as 0 or false: moire-free, room
// enable, remote imposition, both RIP2 switches and UTF-8 job names are off by default. Fields and
// ini keys do not always share a name: AUTO_EXT_JOBNAME fills kDupicateName, PREVIEW_REDIR fills
// kIsNewPreviewDir and PREVIEW_DIR fills kPreviewFile.
std::array<uint8_t, stio::kSize> DefaultStio(const IniSettings& s) {
    std::array<uint8_t, stio::kSize> b{};
    uint8_t* p = b.data();
    PutBlockText(p, stio::kFile, stio::kLongText, s.outputDir);
    PutBlockInt(p, stio::kPreviewDpi, s.previewDpi);
    // This and the compression name below must match entries of ComboList, or the default would
    // not be among the choices offered.
    PutBlockText(p, stio::kColor, stio::kShortText, "MONO");
    PutBlockText(p, stio::kCompress, stio::kShortText, "COMPRESS_G4");
    PutBlockInt(p, stio::kDircetPly, s.directOutput);
    PutBlockFloat(p, stio::kMargin, s.marginInch);
    PutBlockInt(p, stio::kLeftMargin, s.marginSide[0]);
    PutBlockInt(p, stio::kTopMargin, s.marginSide[1]);
    PutBlockInt(p, stio::kRightMargin, s.marginSide[2]);
    PutBlockInt(p, stio::kBottomMargin, s.marginSide[3]);
    PutBlockInt(p, stio::kDupicateName, s.autoExtJobName);
    PutBlockText(p, stio::kPlyDir, stio::kLongText, s.plyDir);
    // The general screen frequency and the four per-ink ones start out equal, and no ini key
    // handled here changes them.
    for (size_t off :
         {stio::kCurLpi, stio::kCurLpiC, stio::kCurLpiM, stio::kCurLpiY, stio::kCurLpiK})
        PutBlockInt(p, off, 175);
    PutBlockInt(p, stio::kIsNewPreviewDir, s.previewRedir);
    PutBlockText(p, stio::kPreviewFile, stio::kLongText, s.previewDir);
    PutBlockText(p, stio::kRip2ProofDir, stio::kLongText, " ");
    PutBlockText(p, stio::kRip2CtpDir, stio::kLongText, " ");
    std::memcpy(p + stio::kSetupText, kSetupText, sizeof kSetupText);
    return b;
}

const StioField* Template() {
    return kTemplate;
}

// Maps the option text, ignoring case, to the number the TIFF Compression tag uses: "compress_zip"
// gives 32946. Each name offered by ComboList needs a branch here.
int32_t CompressionFromText(std::string_view text) {
    if (win::EqualNoCase(text, "COMPRESS_G4"))
        return 4;
    if (win::EqualNoCase(text, "COMPRESS_PACKBITS"))
        return 32773;
    if (win::EqualNoCase(text, "COMPRESS_ZIP"))
        return 32946;
    if (win::EqualNoCase(text, "COMPRESS_HUFFMAN"))
        return 2;
    // Unknown or empty text ends up as PackBits, not as the G4 that DefaultStio writes.
    return 32773;
}

// The lists are static, so the returned reference and the views in it stay valid. Both real lists
// end with an empty entry, which a caller counting choices has to allow for; any other list number
// gets a vector with no entries at all.
const std::vector<std::string_view>& ComboList(int32_t list) {
    static const std::vector<std::string_view> kColors = {"MONO", ""};
    static const std::vector<std::string_view> kCompressions = {
        "COMPRESS_G4", "COMPRESS_PACKBITS", "COMPRESS_ZIP", "COMPRESS_HUFFMAN", ""};
    static const std::vector<std::string_view> kNone;
    return list == kColorList ? kColors : list == kCompressList ? kCompressions : kNone;
}

// Ties template rows to dialog controls. In o(6, kFloat, 5, 1016, 0, 1017) the 5 is the row of
// /PSopMargin in kTemplate, 1016 its edit field and 1017 its label in DialogTemplate. Folder rows
// name their button in the fifth place, as 1000 does for the output directory.
const std::array<DialogObject, kDialogObjects>& DialogObjects() {
    enum { kCheck = 0, kInt = 1, kFloat = 2, kCombo = 4, kFolder = 6 };
    constexpr auto o = plugins::MakeDialogObject;
    // Control ids do not follow row order, so copy them with care: rows 15 to 18, for C, M, Y and
    // K, use 1027, 1025, 1028 and 1026. All five frequency rows share the label 1015.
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

// The controls in reading order, each with its id, kind and caption. An id that DialogObjects uses
// must appear here with a fitting kind, such as a check for kCheck or a combo for kCombo. Captions
// and group boxes that no object refers to carry -1, so that id is not unique.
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

// Adds only the device type name; the shared code fills both structures from the settings.
void FillCapabilities(const IniSettings& s, DeviceCapabilities& caps, DeviceDefaults& defaults) {
    plugins::FillCapabilities(s, kDeviceTypeName, caps, defaults);
}

}  // namespace maldrek
