// The data palvesto describes itself with: template, settings block, lists, dialog, device
// description, raster format, selector support and error texts.
#include "palvesto/settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "palvesto_driver.h"
#include "plugins/stio_template.h"

using namespace plugin_api;
using namespace palvesto;
using palvestotest::PalvestoTest;

namespace {

// Checks the tables and answers palvesto gives its host from two sides. The plain tests call the
// settings functions directly, while the fixture tests send selectors through Plugin with the
// matching parameter struct and read the results from that struct or the device record. Those
// begin with Initialise, which fills the device record and fetches the settings block that SetText
// and Header later use. Offsets, control ids and resolutions are written here as plain numbers, so
// a change to the layout the host sees fails a test.
TEST(PalvestoSettings, TemplateEntriesAndSize) {
    struct Want {
        const char* name;
        int32_t type, offset, size, maximum, reserved6;
    };
    // The fields follow each other without gaps: 0 + 128 = 128, two four-byte integers at 128 and
    // 132, then 136 + 128 = 264. The unnamed last field ends at 264 + 128000 = 128264, the block
    // size the selector test expects.
    const Want want[] = {{"/OpegPrinterSelect", 8, 0, 128, 0, 0},
                         {"/XResoulation", 1, 128, 0, 2000, 0},
                         {"/YResoulation", 1, 132, 0, 2000, 0},
                         {"/OpegPaperSelect", 8, 136, 128, 0, 0},
                         {"", 8, 264, 128000, 0, 9}};
    const StioField* t = Template();
    size_t names = 0;
    for (int i = 0; i < kTemplateEntries; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(t[i].name, want[i].name);
        EXPECT_EQ(t[i].type, want[i].type);
        EXPECT_EQ(t[i].offset, want[i].offset);
        EXPECT_EQ(t[i].size, want[i].size);
        EXPECT_EQ(t[i].maximum, want[i].maximum);
        EXPECT_EQ(t[i].reserved6, want[i].reserved6);
        names += std::strlen(t[i].name);
    }
    // A closing entry of type 0 follows the real ones; TemplateSize is handed the pointer without
    // a count.
    EXPECT_EQ(t[kTemplateEntries].type, 0);
    // Every entry, the closing one included, counts its struct plus one byte, and the name
    // characters are added on top: 18 + 13 + 13 + 16 + 0 = 60.
    const size_t entry = sizeof(StioField);
    EXPECT_EQ(plugins::TemplateSize(t),
              static_cast<int32_t>(entry + 1 + kTemplateEntries * (entry + 1) + names));
}

TEST(PalvestoSettings, DefaultBlockCutsTheLongPrinterName) {
    // The 0xEE fill makes the zeros checked below prove that DefaultStio wrote them.
    std::vector<uint8_t> block(stio::kSize, 0xEE);
    // The printer field holds 128 bytes, so 127 of the 200 characters remain and byte 127 is the
    // terminator.
    DefaultStio(block.data(), std::string(200, 'P'));
    StioValues v = ReadStio(block.data());
    EXPECT_EQ(v.printer, std::string(127, 'P'));
    EXPECT_EQ(block[127], 0);
    EXPECT_EQ(v.xResolution, 600);
    EXPECT_EQ(v.yResolution, 600);
    EXPECT_EQ(v.paper, "Auto Select");
    EXPECT_STREQ(reinterpret_cast<const char*>(&block[stio::kSetupText]), SetupText());
    EXPECT_NE(std::string(SetupText()).find("/Tones [ /Blue 8 /Green 8 /Red 8 ]"),
              std::string::npos);
    EXPECT_EQ(block[stio::kSize - 1], 0);
}

TEST(PalvestoSettings, PaperModesByExactText) {
    EXPECT_EQ(PaperMode("Auto Select"), kPaperAuto);
    EXPECT_EQ(PaperMode("Fit Current Paper"), kPaperFit);
    EXPECT_EQ(PaperMode("Use Custom Paper"), kPaperCustom);
    // Matching is case-sensitive, and a text that is not recognised, the empty one included, means
    // custom paper and not an error.
    EXPECT_EQ(PaperMode("auto select"), kPaperCustom);
    EXPECT_EQ(PaperMode(""), kPaperCustom);
}

TEST(PalvestoSettings, CapabilitiesAndRasterFormat) {
    DeviceCapabilities caps{};
    DeviceDefaults defaults{};
    FillCapabilities(caps, defaults);
    EXPECT_STREQ(caps.deviceTypeName, "Palvesto");
    EXPECT_EQ(caps.deviceTypeCode, 17472);
    ASSERT_EQ(caps.resolutionCount, 10);
    EXPECT_EQ(caps.resolutionCount2, 10);
    // The closing 0 is part of the list: both counts are 10 although only nine resolutions are
    // real.
    const int32_t dpi[] = {60, 80, 100, 120, 300, 600, 720, 1200, 1440, 0};
    // The ruling equals the resolution up to 120 and stays at 120 above that. It is stored times
    // 100000, so 80 becomes 8000000.
    const int32_t lpi[] = {60, 80, 100, 120, 120, 120, 120, 120, 120, 0};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(caps.resolutions[i], dpi[i]);
        EXPECT_EQ(caps.resolutions2[i], dpi[i]);
        EXPECT_EQ(defaults.screenRulings[i], lpi[i] * 100000);
    }
    EXPECT_EQ(defaults.xResolution, 80);
    EXPECT_EQ(defaults.yResolution, 80);
    EXPECT_EQ(caps.word304, 2);
    EXPECT_EQ(caps.flags, 2);
    EXPECT_EQ(caps.setterWidth, 0.0f);

    RasterFormat f{};
    char names[64];
    f.colorantNames = names;
    // This value and the names pointer are set before the call, so that overwriting either of them
    // shows up below.
    f.interleavingStyle = 77;
    FillRasterFormat(f);
    EXPECT_EQ(f.version, 40);
    EXPECT_EQ(f.colorType, 3);
    EXPECT_EQ(std::vector<int32_t>(f.colorBits, f.colorBits + 4),
              (std::vector<int32_t>{8, 8, 8, 0}));
    EXPECT_EQ(std::vector<int32_t>(f.colorValues, f.colorValues + 4),
              (std::vector<int32_t>{3, 2, 1, 0}));
    EXPECT_EQ(f.screensRequired, 0);
    EXPECT_EQ(f.interleavingStyle, 77);  // beyond word 11: the host's
    EXPECT_EQ(f.colorantNames, names);
}

TEST_F(PalvestoTest, SelectorsAnsweredAndRefused) {
    ASSERT_EQ(Initialise(), PLUGIN_OK);
    for (int32_t s = 0; s < 64; ++s) {
        // All numbers from 0 to 63 are asked, so a selector added to or dropped from the supported
        // set fails here by its number.
        const bool want = s == 0 || (s >= 2 && s <= 6) || s == 8 || (s >= 10 && s <= 14) ||
                          (s >= 20 && s <= 28) || s == 44 || s == 46 || s == 47;
        EXPECT_EQ(Plugin(D_SELECTOR_SUPPORT, &device, &s) == PLUGIN_OK, want) << s;
    }
    // Being reported as supported does not mean that a call succeeds: 44 is in the set above, yet
    // this call is refused.
    EXPECT_EQ(Plugin(44, &device, nullptr), PLUGIN_UNSUPPORTED);
    EXPECT_EQ(Plugin(D_FIND_DEVICE_TYPE, &device, nullptr), PLUGIN_UNSUPPORTED);
    // A bit above the low 16 does not keep the selector from being recognised.
    EXPECT_EQ(Plugin(0x10000 | D_CLEAR_ERROR, &device, nullptr), PLUGIN_OK);

    int32_t size = 0;
    // The buffer pointer leads to a plain integer here, because this selector returns the size of
    // the settings block, not the block itself.
    SelectorBuffer sb{0, 0, &size};
    ASSERT_EQ(Plugin(D_CBSTIODATA, &device, &sb), PLUGIN_OK);
    EXPECT_EQ(size, 128264);

    RasterFormatQuery q{};
    // An index past the only format is not an error: the call returns PLUGIN_OK and `found` tells
    // the host that there is nothing there.
    q.index = 1;
    ASSERT_EQ(Plugin(D_GET_RASTER_FORMAT, &device, &q), PLUGIN_OK);
    EXPECT_EQ(q.found, 0);
    q.index = 0;
    ASSERT_EQ(Plugin(D_GET_RASTER_FORMAT, &device, &q), PLUGIN_OK);
    EXPECT_EQ(q.found, 1);
    EXPECT_EQ(q.format.colorType, 3);
    RasterFormatChoice c{};
    EXPECT_EQ(Plugin(D_WHICH_RASTER_FORMAT, &device, &c), PLUGIN_OK);
    EXPECT_EQ(c.format.colorType, 3);
}

TEST_F(PalvestoTest, DialogDefinitionAndObjects) {
    ASSERT_EQ(Initialise(), PLUGIN_OK);
    DeviceCapabilities caps{};
    DeviceSelection sel{4, &caps, nullptr, "Proof", nullptr};
    DialogDefinition d{};
    d.mode = 1;
    d.selection = &sel;
    ASSERT_EQ(Plugin(D_GETDLGDEFN, &device, &d), PLUGIN_OK);
    EXPECT_EQ(d.echoedMode, 1);
    EXPECT_EQ(d.nDoobris, 4);
    EXPECT_EQ(d.templateId, 101);
    // Each refusal has a single cause: the version is put back to 4 before the capabilities
    // pointer is cleared.
    sel.version = 0;
    EXPECT_EQ(Plugin(D_GETDLGDEFN, &device, &d), PLUGIN_UNSUPPORTED);
    sel.version = 4;
    sel.capabilities = nullptr;
    EXPECT_EQ(Plugin(D_GETDLGDEFN, &device, &d), PLUGIN_UNSUPPORTED);

    struct Want {
        int32_t id, kind, field, control, label;
    };
    // The columns are id, kind, field, control and label. The first object has label 0, so only
    // the other three labels are looked up in the dialog template below.
    const Want want[] = {
        {1, 4, 0, 1000, 0}, {2, 1, 1, 1004, 1003}, {3, 1, 2, 1005, 1001}, {4, 4, 3, 1006, 1007}};
    // Both modes must give the same objects; the one difference is flag 2 on the first object in
    // mode 1.
    for (int32_t mode : {0, 1}) {
        DialogObject objects[4] = {};
        DialogObjectQuery q{mode, objects, &sel};
        ASSERT_EQ(Plugin(D_GETDOOBRIS, &device, &q), PLUGIN_OK);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(objects[i].id, want[i].id);
            EXPECT_EQ(objects[i].kind, want[i].kind);
            EXPECT_EQ(objects[i].field, want[i].field);
            EXPECT_EQ(objects[i].controlId, want[i].control);
            EXPECT_EQ(objects[i].labelId, want[i].label);
            EXPECT_EQ(objects[i].flags, mode == 1 && i == 0 ? 2 : 0);
        }
    }
    // The template's labels name the fields.
    const auto& controls = DialogTemplate();
    // Returns "?" for an id that no control has, so a missing label fails as a readable text
    // mismatch.
    auto textOf = [&](int32_t id) {
        for (const auto& c : controls)
            if (c.id == id)
                return std::string(c.text);
        return std::string("?");
    };
    EXPECT_EQ(textOf(1003), "X Resolution:");
    EXPECT_EQ(textOf(1001), "Y Resolution:");
    EXPECT_EQ(textOf(1007), "Paper Select:");
    EXPECT_STREQ(kDialogCaption, "Palvesto");
}

TEST_F(PalvestoTest, ComboListsAreBounded) {
    surface.printers = {"Proofer", std::string(70, 'L'), "Office"};
    ASSERT_EQ(Initialise(), PLUGIN_OK);
    struct Case {
        int32_t list, index, maxLength;
        uint16_t result;
        const char* text;
    };
    // List numbers match the object ids of the dialog test: 1 and 4 have strings, 2 and 3 are
    // refused. The index just past the last entry succeeds with an empty text, which marks the
    // end, and a later or negative one is refused. The length limit includes the terminator: "Use
    // Custom Paper" has 16 characters, so 16 is refused and 17 is enough.
    const Case cases[] = {
        {1, 0, 64, PLUGIN_OK, "Proofer"},
        {1, 1, 64, PLUGIN_UNSUPPORTED, ""},  // does not fit the host's 64 characters
        {1, 2, 64, PLUGIN_OK, "Office"},
        {1, 3, 64, PLUGIN_OK, ""},  // the end of the list
        {1, 4, 64, PLUGIN_UNSUPPORTED, ""},
        {1, -1, 64, PLUGIN_UNSUPPORTED, ""},
        {1, 1000000, 64, PLUGIN_UNSUPPORTED, ""},
        {4, 0, 64, PLUGIN_OK, "Auto Select"},
        {4, 1, 64, PLUGIN_OK, "Fit Current Paper"},
        {4, 2, 64, PLUGIN_OK, "Use Custom Paper"},
        {4, 3, 64, PLUGIN_OK, ""},
        {4, 2, 16, PLUGIN_UNSUPPORTED, ""},
        {4, 2, 17, PLUGIN_OK, "Use Custom Paper"},
        {2, 0, 64, PLUGIN_UNSUPPORTED, ""},
        {3, 0, 64, PLUGIN_UNSUPPORTED, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.list << "/" << c.index << "/" << c.maxLength);
        // Cleared for each case, so a refused query must also leave the host's buffer empty.
        char text[64] = {};
        GetStringQuery q{c.list, c.index, c.maxLength, text};
        EXPECT_EQ(Plugin(D_GETSTRING, &device, &q), c.result);
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(PalvestoTest, ErrorTextOnlyForItsOwnCode) {
    ASSERT_EQ(Initialise(), PLUGIN_OK);
    // An empty printer name makes Open fail; the error is read from the device record, not from
    // the return value.
    SetText(stio::kPrinter, stio::kPrinterSize, "");
    Header(100, 100, 300);
    Open();
    EXPECT_EQ(device.d_error, 0x3033);
    char text[256] = "x";
    // The query carries the code without its leading digit: 0x3033 in the device record is asked
    // for as 0x033.
    ErrorTextQuery q{0x033, text};
    ASSERT_EQ(Plugin(D_ERROR_TEXT, &device, &q), PLUGIN_OK);
    EXPECT_STREQ(text, "Did not select which printer to use!");
    // 0x011 (the device context) is the host's: "Output unit is off-line."
    q.code = 0x011;
    EXPECT_EQ(Plugin(D_ERROR_TEXT, &device, &q), PLUGIN_UNSUPPORTED);
    q.code = 0x000;
    EXPECT_EQ(Plugin(D_ERROR_TEXT, &device, &q), PLUGIN_UNSUPPORTED);
}

}  // namespace
