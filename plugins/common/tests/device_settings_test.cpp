/*
 * Exercises the shared device settings: ini text parsed into a settings structure, built-in lists
 * copied into capability structures, and values stored in raw settings blocks. OwnValues and
 * OwnKeys play the plugin's part, receiving the keys that the shared parser hands on.
 */
#include "plugins/device_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace plugin_api;
using namespace plugins;

namespace {

struct OwnValues : DeviceIni {
    // 77 serves as the starting strip size and differs from the 64 in the ini text, so the test
    // can tell the two apart.
    OwnValues() : DeviceIni(77) {}
    std::string folder;
    std::string otherKeys;
};

void OwnKeys(const std::string& key, const char* rest, DeviceIni& base) {
    // Valid because the tests pass an OwnValues to ApplyIniLines; a plain DeviceIni would make
    // this cast undefined.
    auto& s = static_cast<OwnValues&>(base);
    std::string w;
    // A FOLDER line whose value cannot be read lands in otherKeys too.
    if (key == "FOLDER" && IniWordValue(rest, w))
        s.folder = w;
    else
        s.otherKeys += key + ";";
}

TEST(DeviceSettings, IniLinesGiveTheSharedKeysAndHandTheRestOn) {
    OwnValues s;
    EXPECT_EQ(s.stripSize, 77);
    // Loaded first to show that ini resolutions replace the built-in ones: the two DpiLpi lines
    // leave 2 entries, not 22.
    AddBuiltInResolutions(s);
    ASSERT_EQ(s.resolutions.size(), 20u);
    // Rulings are integers scaled by 100000.
    EXPECT_EQ(s.rulings.front(), 25 * 100000);
    ApplyIniLines(
        "  stripsize 64\nFolder c:\\Out\\Jobs\nDpiLpi 1200 150\nDPILPI 2400 175\n"
        "DEVICETYPE 2\nJOBEXT_EXCEPT ps\nJOBEXT_EXCEPT toolongext\nnothing here\n",
        s, false, OwnKeys);
    EXPECT_EQ(s.stripSize, 64);
    EXPECT_EQ(s.folder, "c:\\Out\\Jobs");  // values keep their case
    ASSERT_EQ(s.resolutions, (std::vector<int32_t>{1200, 2400}));
    EXPECT_EQ(s.rulings, (std::vector<int32_t>{150 * 100000, 175 * 100000}));
    EXPECT_EQ(s.defaultResolution, 1200);
    EXPECT_EQ(s.deviceTypeCode, 5184);
    EXPECT_EQ(s.jobExtExcept, (std::vector<std::string>{"ps"}));
    // The key arrives in capitals although the ini line has it in small letters.
    EXPECT_EQ(s.otherKeys, "NOTHING;");

    OwnValues upper;
    // With true as the third argument, values are turned into capitals as well.
    ApplyIniLines("Folder c:\\Out\nJOBEXT_EXCEPT ps\n", upper, true, OwnKeys);
    EXPECT_EQ(upper.folder, "C:\\OUT");
    EXPECT_EQ(upper.jobExtExcept, (std::vector<std::string>{"PS"}));
}

TEST(DeviceSettings, CapabilitiesCarryTheTypeNameAndTheLists) {
    OwnValues s;
    AddBuiltInResolutions(s);
    DeviceCapabilities caps;
    DeviceDefaults defaults;
    // The non-zero fill exposes bytes that FillCapabilities does not set, such as a missing
    // terminator.
    std::memset(&caps, 0x55, sizeof caps);
    std::memset(&defaults, 0x55, sizeof defaults);
    FillCapabilities(s, "Tester", caps, defaults);
    EXPECT_STREQ(caps.deviceTypeName, "Tester");
    EXPECT_EQ(caps.deviceTypeName[sizeof caps.deviceTypeName - 1], '\0');
    EXPECT_EQ(caps.resolutionCount, 20);
    EXPECT_EQ(caps.resolutions[19], 3048);
    EXPECT_EQ(defaults.xResolution, 300);
    EXPECT_EQ(defaults.screenRulings[19], 150 * 100000);
}

TEST(DeviceSettings, BlockValuesAndEntries) {
    uint8_t block[16];
    std::memset(block, 'x', sizeof block);
    // Eight bytes hold 7 characters and a terminator, which lands at 4 + 7 = 11, just before the
    // float stored at 12.
    PutBlockText(block, 4, 8, "a long text");
    EXPECT_EQ(BlockText(block, 4, 8), "a long ");
    EXPECT_EQ(block[11], 0);
    PutBlockInt(block, 0, -7);
    EXPECT_EQ(BlockInt(block, 0), -7);
    PutBlockFloat(block, 12, 2.5f);
    EXPECT_EQ(BlockFloat(block, 12), 2.5f);
    constexpr StioField e = StioEntry(kStioInteger, "/X", 12, 4, 3000);
    EXPECT_EQ(e.offset, 12);
    EXPECT_EQ(e.maximum, 3000);
    EXPECT_STREQ(e.default1, "");
    // Compares addresses, not text: both defaults must share one string.
    EXPECT_EQ(e.default1, e.default2);
    EXPECT_STREQ(ErrorText(0x102), "Illegal Parent directory");
    EXPECT_STREQ(ErrorText(0x7), "Software error!  Please report.");
}

}  // namespace
