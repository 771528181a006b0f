/*
 * Holds the plug-in's settings block and the constant tables that describe its settings, dialog,
 * device and raster to the host. The block is plain bytes at the offsets named in stio:
 * DefaultStio writes it, ReadStio takes it apart, and PaperMode turns its paper text into a mode.
 * The template, the dialog objects and the dialog controls are tied together by position and id,
 * so a new setting has to be added to all of them consistently.
 */
#include "palvesto/settings.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "plugins/names.h"

using namespace plugin_api;

namespace palvesto {

namespace {

// The raster the RIP is asked for: three 8-bit tones per pixel, blue first.
constexpr const char kSetupText[] = "<< /Tones [ /Blue 8 /Green 8 /Red 8 ] >> setpagedevice\n";
// The size includes the ending zero, so PutText never has to cut the setup text.
static_assert(sizeof kSetupText <= stio::kSetupTextSize);

const char kEmptyText[] = "";

// Text entries pass their size in bytes; integer entries pass 0 and a maximum instead. The minimum
// is 0 throughout.
constexpr StioField Entry(int32_t type, const char* name, size_t offset, size_t size,
                          int32_t maximum = 0, int32_t reserved6 = 0) {
    StioField f{};
    f.type = type;
    f.default1 = kEmptyText;
    f.default2 = kEmptyText;
    f.name = name;
    f.offset = static_cast<int32_t>(offset);
    f.size = static_cast<int32_t>(size);
    f.reserved6 = reserved6;
    f.minimum = 0;
    f.maximum = maximum;
    return f;
}

// The dialog objects name these entries by position, 0 to 3, so reordering them would tie controls
// to the wrong settings. The empty entry closes the table and is not counted in kTemplateEntries.
const StioField kTemplate[] = {
    Entry(kStioText, "/OpegPrinterSelect", stio::kPrinter, stio::kPrinterSize),
    Entry(kStioInteger, "/XResoulation", stio::kXResolution, 0, 2000),
    Entry(kStioInteger, "/YResoulation", stio::kYResolution, 0, 2000),
    Entry(kStioText, "/OpegPaperSelect", stio::kPaper, stio::kPaperSize),
    Entry(kStioText, "", stio::kSetupText, stio::kSetupTextSize, 0, 9),
    StioField{},
};
static_assert(std::size(kTemplate) == kTemplateEntries + 1);

constexpr int32_t kResolutions[] = {60, 80, 100, 120, 300, 600, 720, 1200, 1440, 0};
// Paired by index with kResolutions: 100 dpi has ruling 100, 300 dpi has 120. The closing 0 of
// both lists is part of the count reported to the host.
constexpr int32_t kRulings[] = {60, 80, 100, 120, 120, 120, 120, 120, 120, 0};
static_assert(std::size(kResolutions) == std::size(kRulings));

// Copied bytewise, since the block is a byte array and a direct int32_t read could break alignment
// and aliasing rules.
int32_t GetInt(const uint8_t* block, size_t offset) {
    int32_t v;
    std::memcpy(&v, block + offset, 4);
    return v;
}
void PutInt(uint8_t* block, size_t offset, int32_t v) {
    std::memcpy(block + offset, &v, 4);
}
void PutText(uint8_t* block, size_t offset, size_t size, std::string_view text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(block + offset, text.data(), n);
    // Clears the rest of the field, so nothing of a longer earlier text stays behind: "ABC" in 8
    // bytes is followed by five zeros.
    std::memset(block + offset + n, 0, size - n);
}

}  // namespace

// Expects a block of stio::kSize bytes. The resolutions come back as stored, without a range
// check; the code that uses them has to limit them.
StioValues ReadStio(const uint8_t* b) {
    StioValues v;
    v.printer =
        plugins::FieldText(reinterpret_cast<const char*>(b + stio::kPrinter), stio::kPrinterSize);
    v.xResolution = GetInt(b, stio::kXResolution);
    v.yResolution = GetInt(b, stio::kYResolution);
    v.paper = plugins::FieldText(reinterpret_cast<const char*>(b + stio::kPaper), stio::kPaperSize);
    return v;
}

// The block must have room for stio::kSize bytes. Clearing it first gives bytes between the fields
// a defined value.
void DefaultStio(uint8_t* block, std::string_view printer) {
    std::memset(block, 0, stio::kSize);
    PutText(block, stio::kPrinter, stio::kPrinterSize, printer);
    PutInt(block, stio::kXResolution, 600);
    PutInt(block, stio::kYResolution, 600);
    PutText(block, stio::kPaper, stio::kPaperSize, PaperModeList()[0]);
    PutText(block, stio::kSetupText, stio::kSetupTextSize, kSetupText);
}

const char* SetupText() {
    return kSetupText;
}

const StioField* Template() {
    return kTemplate;
}

// The match is exact, case included. Any other text, an empty one too, means custom paper.
int32_t PaperMode(std::string_view text) {
    if (text == "Auto Select")
        return kPaperAuto;
    if (text == "Fit Current Paper")
        return kPaperFit;
    return kPaperCustom;
}

// The texts must equal those PaperMode compares with, and the first one is the default. Returned
// views stay valid because the list is static.
const std::vector<std::string_view>& PaperModeList() {
    static const std::vector<std::string_view> kList = {"Auto Select", "Fit Current Paper",
                                                        "Use Custom Paper"};
    return kList;
}

// Each object joins a template position to the ids in DialogTemplate: object 2 edits entry 1, the
// X resolution, in control 1004 with label 1003. The printer's label has id -1 there, so object 1
// names none.
const DialogObject* DialogObjects() {
    enum { kInt = 1, kCombo = 4 };
    auto o = [](int32_t id, int32_t kind, int32_t field, int32_t control, int32_t label) {
        DialogObject d{};
        d.id = id;
        d.kind = kind;
        d.field = field;
        d.controlId = control;
        d.labelId = label;
        return d;
    };
    static const DialogObject kObjects[kDialogObjects] = {
        o(1, kCombo, 0, 1000, 0),
        o(2, kInt, 1, 1004, 1003),
        o(3, kInt, 2, 1005, 1001),
        o(4, kCombo, 3, 1006, 1007),
    };
    return kObjects;
}

const std::vector<DialogControl>& DialogTemplate() {
    static const std::vector<DialogControl> kControls = {
        {-1, "label", "Printer:"},
        {1000, "combo", ""},
        {1003, "label", "X Resolution:"},
        {1004, "edit", ""},
        {1001, "label", "Y Resolution:"},
        {1005, "edit", ""},
        {1007, "label", "Paper Select:"},
        {1006, "combo", ""},
        {1, "button", "OK"},
        {2, "button", "Cancel"},
    };
    return kControls;
}

// The host's arrays must hold all ten entries, the closing 0 included.
void FillCapabilities(DeviceCapabilities& caps, DeviceDefaults& defaults) {
    const int32_t n = static_cast<int32_t>(std::size(kResolutions));
    std::memset(caps.deviceTypeName, 0, sizeof caps.deviceTypeName);
    std::memcpy(caps.deviceTypeName, kDeviceTypeName, sizeof kDeviceTypeName);
    caps.deviceTypeCode = kDeviceTypeCode;
    caps.resolutionCount = n;
    caps.resolutionCount2 = n;
    for (int32_t i = 0; i < n; ++i) {
        caps.resolutions[i] = kResolutions[i];
        caps.resolutions2[i] = kResolutions[i];
    }
    caps.word304 = 2;
    caps.setterWidth = 0.0f;
    caps.setterHeight = 0.0f;
    caps.flags = 2;
    // Separate from the 600 that DefaultStio puts into the settings block.
    defaults.xResolution = 80;
    defaults.yResolution = 80;
    for (int32_t i = 0; i < n; ++i)
        defaults.screenRulings[i] = kRulings[i] * 100000;
}

void FillRasterFormat(RasterFormat& f) {
    // Words 0 to 11 only: the host owns the rest.
    f.version = kRasterFormatVersion;
    f.colorType = 3;
    // Three tones of 8 bits make 24 bits a pixel; the fourth slot is unused.
    const int32_t bits[4] = {8, 8, 8, 0};
    const int32_t values[4] = {3, 2, 1, 0};
    std::memcpy(f.colorBits, bits, sizeof bits);
    std::memcpy(f.colorValues, values, sizeof values);
    f.runLength = 0;
    f.screensRequired = 0;
}

// Answers D_SELECTOR_SUPPORT. Keep the list in step with the switch in Plugin, or the host is told
// wrongly what it may call.
bool SelectorSupported(int32_t s) {
    static const int32_t kSupported[] = {0,  2,  3,  4,  5,  6,  8,  10, 11, 12, 13, 14,
                                         20, 21, 22, 23, 24, 25, 26, 27, 28, 44, 46, 47};
    return std::find(std::begin(kSupported), std::end(kSupported), s) != std::end(kSupported);
}

}  // namespace palvesto
