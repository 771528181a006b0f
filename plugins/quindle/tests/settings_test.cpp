/*
 * Checks the settings side of the plug-in and then its selectors as a host calls them. The first
 * tests cover the template that describes the settings block, the default block and its reading,
 * the mapping of option texts to numbers, and the ini lines. The fixture then drives Plugin() with
 * one device record: D_INITIALISE comes first, later calls fill structures the test owns, and
 * D_SHUTDOWN ends each test because the plug-in's state is process-wide.
 */
#include "quindle/settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/messages.h"
#include "plugin_test_checks.h"
#include "plugins/stio_template.h"
#include "quindle/plugin.h"
#include "testsupport/sandbox.h"

using namespace plugin_api;
using namespace quindle;

namespace {

// Each row gives name, offset, type and size. The fields leave no gaps: the delimiter ends at 1792
// + 32 = 1824, where the first check box starts, and the duplicate folder ends at 1836 + 1024 =
// 2860, the offset of the unnamed entry.
TEST(QuindleSettings, TemplateEntriesAndSize) {
    // Entries 5 and 6 lie the other way round in the block.
    const plugins::checks::WantStioEntry want[] = {
        {"/PSopFile", 0, 8, 1024, 0},         {"/PSopColor", 1024, 8, 256, 0},
        {"/PSopCompress", 1280, 8, 256, 0},   {"/PSopJSStyle", 1536, 8, 256, 0},
        {"/PSopPageDeli", 1792, 8, 32, 0},    {"/PSopBriefColor", 1828, 3, 4, 0},
        {"/PSopGenInf", 1824, 3, 4, 0},       {"/PSopIsDupFile", 1832, 3, 4, 0},
        {"/PSopDupFolder", 1836, 8, 1024, 0}, {"", 2860, 8, 0, 0},
    };
    static_assert(std::size(want) == kTemplateEntries);
    const StioField* t = Template();
    const size_t names = plugins::checks::ExpectStioEntries(t, want);
    EXPECT_EQ(names, 111u);
    const size_t entry = sizeof(StioField);
    // Ten entries and the closing one each take their record plus one byte, and the letters of the
    // names add 111. Renaming an entry changes both this sum and the count above.
    EXPECT_EQ(plugins::TemplateSize(t), static_cast<int32_t>(entry + 1 + 10 * (entry + 1) + 111));
}

TEST(QuindleSettings, DefaultBlockAndSwappedCheckBoxes) {
    auto block = DefaultStio();
    StioValues v = ReadStio(block.data());
    EXPECT_EQ(v.file, "c:\\data.zm");
    EXPECT_EQ(v.color, "MONO");
    EXPECT_EQ(v.compress, "COMPRESS_G4");
    EXPECT_EQ(v.jsStyle, "-Color");
    EXPECT_EQ(v.pageDeli, "-");
    EXPECT_EQ(v.dupFolder, "");
    EXPECT_FALSE(v.briefColor || v.genInf || v.isDupFile);
    const char* setup = reinterpret_cast<const char*>(block.data() + stio::kSetupText);
    EXPECT_NE(std::strstr(setup, "/Tones [/Cyan /Magenta /Yellow /Black 1]"), nullptr);
    // The search for the setup text stops only at a zero, so the last byte of the block has to
    // stay zero.
    EXPECT_EQ(block.back(), 0);

    const int32_t one = 1;
    // Raw offsets are used on purpose: going through named constants would not notice if the two
    // check boxes were exchanged.
    std::memcpy(block.data() + 1824, &one, 4);
    v = ReadStio(block.data());
    EXPECT_TRUE(v.genInf);
    EXPECT_FALSE(v.briefColor);
    std::memcpy(block.data() + 1828, &one, 4);
    EXPECT_TRUE(ReadStio(block.data()).briefColor);
    // A page delimiter field without a terminating zero is read within its 32 bytes.
    std::memset(block.data() + stio::kPageDeli, '#', stio::kDeliText);
    // The check box at 1824 was set to 1 above, so the byte right behind the delimiter is not zero
    // on a little-endian machine; an unbounded read would return a 33rd character.
    EXPECT_EQ(ReadStio(block.data()).pageDeli, std::string(32, '#'));
}

// The compression numbers are the values of the TIFF Compression tag. Case is ignored, and an
// unknown or empty text falls back to PackBits, 32773. Name styles have two fallbacks: an empty
// text gives 1, an unknown one such as "~Color" gives 2.
TEST(QuindleSettings, CompressionsAndNameStyles) {
    const std::pair<const char*, int32_t> compressions[] = {
        {"COMPRESS_NONE", 1},    {"COMPRESS_G4", 4},       {"COMPRESS_PACKBITS", 32773},
        {"COMPRESS_ZIP", 32946}, {"COMPRESS_LZW", 5},      {"COMPRESS_HUFFMAN", 2},
        {"compress_lzw", 5},     {"COMPRESS_JPEG", 32773}, {"", 32773},
    };
    for (const auto& [name, value] : compressions)
        EXPECT_EQ(CompressionFromText(name), value) << name;
    const std::pair<const char*, int32_t> styles[] = {
        {"-Color", 1},     {"_Color", 2},     {"(Color)", 0}, {"^Color", 3}, {"-Color0", 4},
        {"$Color.tif", 5}, {" (Color)00", 6}, {"", 1},        {"~Color", 2},
    };
    for (const auto& [name, value] : styles)
        EXPECT_EQ(StyleFromText(name), value) << name;
}

TEST(QuindleSettings, IniLines) {
    IniSettings s = BuiltInSettings();
    EXPECT_EQ(s.resolutions.size(), 20u);
    EXPECT_EQ(s.stripSize, 1024);
    EXPECT_TRUE(s.imgDesc);
    // The input mixes line endings and the case of keys, both of which are accepted.
    ApplyIniText(
        "dpilpi 2400 150\r\nDPILPI 1200 120\nSTRIPSIZE 64\nDEVICETYPE 2\nIMGDESC 0\n"
        "KEEPJOBEXT 1\nJOBEXT_EXCEPT ps\nJOBEXT_EXCEPT toolongext\nSETTERWIDTH 12.5\n"
        "PASSADO 1\n",
        s);
    // The first DPILPI line discards the 20 built-in resolutions and the second adds to the new
    // list, so exactly two remain.
    EXPECT_EQ(s.resolutions, (std::vector<int32_t>{2400, 1200}));
    // Rulings are held in units of 1/100000: 150 becomes 15000000.
    EXPECT_EQ(s.rulings, (std::vector<int32_t>{15000000, 12000000}));
    EXPECT_EQ(s.defaultResolution, 2400);
    EXPECT_EQ(s.stripSize, 64);
    EXPECT_EQ(s.deviceTypeCode, 5184);
    EXPECT_FALSE(s.imgDesc);
    EXPECT_TRUE(s.keepJobExt);
    // Exceptions are stored in capitals, and the overlong one is dropped.
    EXPECT_EQ(s.jobExtExcept, (std::vector<std::string>{"PS"}));
    EXPECT_FLOAT_EQ(s.setterWidth, 12.5f);
}

// The plug-in as its host calls it, in this process.
class QuindleSelectors : public ::testing::Test {
  protected:
    uint16_t Call(uint32_t selector, void* params) { return Plugin(selector, &device, params); }
    // Runs even after a failed ASSERT, so the private block and the process-wide state do not leak
    // into the next test. A second shutdown does no harm, since D_SHUTDOWN answers PLUGIN_OK with
    // nothing to free.
    void TearDown() override { Call(D_SHUTDOWN, nullptr); }

    zmtest::Sandbox box;
    PluginDevice device{};
};

TEST_F(QuindleSelectors, InitialiseHangsThePrivateBlockAndShutdownFreesIt) {
    EXPECT_EQ(Call(D_SHUTDOWN, nullptr), PLUGIN_OK);  // nothing to free yet
    EXPECT_EQ(Call(D_INITIALISE, nullptr), PLUGIN_UNSUPPORTED);
    EXPECT_EQ(device.privateData, nullptr);
    int32_t three = 3;
    ASSERT_EQ(Call(D_INITIALISE, &three), PLUGIN_OK);
    ASSERT_NE(device.privateData, nullptr);
    // Eight bytes cover the seven letters and the terminating zero.
    EXPECT_EQ(std::memcmp(device.privateData, "ZMProof", 8), 0);
    EXPECT_EQ(Call(D_SHUTDOWN, nullptr), PLUGIN_OK);
    EXPECT_EQ(device.privateData, nullptr);
}

TEST_F(QuindleSelectors, DescriptionListsAndDialog) {
    // Written ahead of D_INITIALISE because the ini file holds start-up settings; the capabilities
    // and defaults below show its values.
    box.WriteFile("windows/Quindle.ini", "DPILPI 600 85\nDEVICETYPE 0\n");
    int32_t three = 3;
    ASSERT_EQ(Call(D_INITIALISE, &three), PLUGIN_OK);

    DeviceCapabilities caps{};
    DeviceDefaults defaults{};
    CapabilitiesQuery q{&caps, &defaults};
    ASSERT_EQ(Call(D_CAPBILITIES, &q), PLUGIN_OK);
    EXPECT_STREQ(caps.deviceTypeName, "Quindle");
    EXPECT_EQ(caps.deviceTypeCode, 33312);
    EXPECT_EQ(caps.resolutionCount, 1);
    EXPECT_EQ(caps.resolutions[0], 600);
    EXPECT_EQ(caps.flags, 2);
    EXPECT_EQ(defaults.xResolution, 600);
    EXPECT_EQ(defaults.screenRulings[0], 8500000);

    int32_t size = 0;
    SelectorBuffer sb{0, 0, &size};
    ASSERT_EQ(Call(D_CBSTIODATA, &sb), PLUGIN_OK);
    EXPECT_EQ(size, 3360);

    struct StringCase {
        int32_t list, index;
        const char* want;
    };
    // Lists 2 to 4 belong to the dialog objects with the same ids: colour, compression and name
    // style. An index past the end yields an empty text, whereas a list number without strings
    // leaves the buffer alone; both still return PLUGIN_OK.
    const StringCase strings[] = {
        {2, 0, "MONO"},
        {2, 1, ""},
        {3, 0, "COMPRESS_NONE"},
        {3, 4, "COMPRESS_LZW"},
        {3, 5, "COMPRESS_HUFFMAN"},
        {3, 6, ""},
        {4, 0, "-Color"},
        {4, 6, " (Color)00"},
        {4, 7, ""},
        {4, 99, ""},
        {1, 0, "untouched"},
        {5, 0, "untouched"},
    };
    for (const StringCase& c : strings) {
        char text[kGetStringSize] = "untouched";
        GetStringQuery gs{c.list, c.index, static_cast<int32_t>(sizeof text), text};
        EXPECT_EQ(Call(D_GETSTRING, &gs), PLUGIN_OK);
        EXPECT_STREQ(text, c.want) << c.list << "/" << c.index;
    }

    DeviceSelection sel{kDeviceSelectionVersion, &caps, &defaults, "Tiff", nullptr};
    DialogDefinition def{7, 0, 0, &sel, 0, 0};
    ASSERT_EQ(Call(D_GETDLGDEFN, &def), PLUGIN_OK);
    EXPECT_EQ(def.echoedMode, 7);
    EXPECT_EQ(def.nDoobris, 9);
    EXPECT_EQ(def.templateId, 100);
    // Must hold as many objects as the nDoobris just reported.
    DialogObject objects[9] = {};
    DialogObjectQuery oq{7, objects, &sel};
    EXPECT_EQ(Call(D_GETDOOBRIS, &oq), PLUGIN_UNSUPPORTED);  // no capabilities yet
    device.capabilities = &caps;
    ASSERT_EQ(Call(D_GETDOOBRIS, &oq), PLUGIN_OK);
    struct Obj {
        int32_t kind, field, control, browse, label;
    };
    // Field numbers follow the template entries. Kind 6 is used for the two folders, which also
    // have a browse control, kind 4 for the three settings with string lists, kind 3 for the
    // delimiter and kind 0 for the check boxes.
    const Obj want[] = {{6, 0, 1001, 1000, 0}, {4, 1, 1011, 0, 1012}, {4, 2, 1005, 0, 1004},
                        {4, 3, 1007, 0, 1006}, {3, 4, 1025, 0, 1024}, {0, 5, 1027, 0, 0},
                        {0, 6, 1026, 0, 0},    {0, 7, 1028, 0, 0},    {6, 8, 1003, 1002, 0}};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(objects[i].id, i + 1);
        EXPECT_EQ(objects[i].kind, want[i].kind);
        EXPECT_EQ(objects[i].field, want[i].field);
        EXPECT_EQ(objects[i].controlId, want[i].control);
        EXPECT_EQ(objects[i].browseId, want[i].browse);
        EXPECT_EQ(objects[i].labelId, want[i].label);
    }

    int32_t menu = D_GETMENUOPTION;
    EXPECT_EQ(Call(D_SELECTOR_SUPPORT, &menu), PLUGIN_UNSUPPORTED);
    int32_t idle = D_IDLE;
    EXPECT_EQ(Call(D_SELECTOR_SUPPORT, &idle), PLUGIN_OK);

    RasterFormatChoice choice{};
    auto block = DefaultStio();
    choice.settings = block.data();
    ASSERT_EQ(Call(D_WHICH_RASTER_FORMAT, &choice), PLUGIN_OK);
    EXPECT_EQ(choice.format.colorType, 1);
    // Five bytes take in the terminating zero, so "CMYK" replaces "MONO" completely.
    std::memcpy(block.data() + stio::kColor, "CMYK", 5);
    EXPECT_EQ(Call(D_WHICH_RASTER_FORMAT, &choice), PLUGIN_UNSUPPORTED);

    char text[kErrorTextSize];
    ErrorTextQuery eq{kErrorWriteFailure, text};
    ASSERT_EQ(Call(D_ERROR_TEXT, &eq), PLUGIN_OK);
    EXPECT_STREQ(text, "Can not write the job - maybe the disk is full?");
    eq.code = kErrorIllegalParentFolder;
    ASSERT_EQ(Call(D_ERROR_TEXT, &eq), PLUGIN_OK);
    EXPECT_STREQ(text, "Illegal Parent directory");
}

// A folder failure is not returned as the selector's result: D_OPEN answers PLUGIN_OK and leaves
// the code in d_error, so a caller has to look at both. A missing or unknown page header is
// refused by the result itself, without any box.
TEST_F(QuindleSelectors, AnOutputFolderThatCannotBeMadeIsReportedInBoxes) {
    win::ScriptedMessageBoxes boxes;
    int32_t three = 3;
    ASSERT_EQ(Call(D_INITIALISE, &three), PLUGIN_OK);
    auto block = DefaultStio();
    // The eighth byte is the terminating zero. Without it the tail of the default "c:\data.zm"
    // would remain and the field would read "data.zm.zm".
    std::memcpy(block.data() + stio::kFile, "data.zm", 8);
    PageHeader h{};
    h.pageHeaderVersion = kImagePageVersion;
    h.xResolution = h.yResolution = 300;
    h.imageWidth = h.dataWidth = 32;
    h.imageHeight = 2;
    std::strcpy(h.jobName, "1. Root-1");
    std::strcpy(h.colorName, "Cyan");
    h.settings = block.data();
    EXPECT_EQ(Call(D_OPEN, nullptr), PLUGIN_UNSUPPORTED);  // no page header
    device.pageHeader = &h;
    h.pageHeaderVersion = 9;
    EXPECT_EQ(Call(D_OPEN, nullptr), PLUGIN_UNSUPPORTED);
    EXPECT_TRUE(boxes.Shown().empty());
    h.pageHeaderVersion = kImagePageVersion;
    EXPECT_EQ(Call(D_OPEN, nullptr), PLUGIN_OK);
    EXPECT_EQ(device.d_error, kErrorIllegalParentFolder);
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Parent directory shouldn't be Root directory");
    EXPECT_EQ(shown[1].text, "Check output directory!");
    EXPECT_EQ(shown[0].caption, "Quindle");
    EXPECT_EQ(shown[1].caption, "Quindle");
    // D_CLOSE is still accepted for a page whose opening failed.
    CloseParams close{0};
    EXPECT_EQ(Call(D_CLOSE, &close), PLUGIN_OK);
}

}  // namespace
