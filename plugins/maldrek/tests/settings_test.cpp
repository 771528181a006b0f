/*
 * Checks the settings from their sources to the host. Ini text, an ini file or win.ini changes the
 * built-in values, DefaultStio turns these into the binary block the host holds, and ReadStio
 * takes that block apart again by the offsets in the template. The later tests put the same data
 * to the plug-in through its selectors, as a host would, and compare the dialog's objects with the
 * controls they refer to. Offsets, counts and control ids are fixed numbers here because both
 * sides must agree on them.
 */
#include "maldrek/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "maldrek_fixture.h"
#include "plugin_test_checks.h"
#include "plugins/stio_template.h"

using namespace plugin_api;
using namespace maldrek;
using maldrektest::MaldrekTest;

namespace {

TEST(MaldrekSettings, TemplateEntriesAndSize) {
    // The numbers after a name begin with offset, type and size. The entries leave no gaps: an
    // offset is the previous offset plus the previous size, as in 1024 + 4 = 1028 for
    // "/PSopColor". Inserting or resizing a setting therefore moves those behind it.
    const plugins::checks::WantStioEntry want[] = {
        {"/PSopFile", 0, 8, 1024, 0},          {"/PSPreviewDPI", 1024, 1, 4, 3000},
        {"/PSopColor", 1028, 8, 256, 0},       {"/PSopCompress", 1284, 8, 256, 0},
        {"/PSopDircetPly", 1540, 3, 4, 0},     {"/PSopMargin", 1544, 2, 4, 30},
        {"/PSopLeftMargin", 1548, 3, 4, 0},    {"/PSopTopMargin", 1552, 3, 4, 0},
        {"/PSopRightMargin", 1556, 3, 4, 0},   {"/PSopBottomMargin", 1560, 3, 4, 0},
        {"/PSopDupicateName", 1564, 3, 4, 0},  {"/PSopPlyDir", 1568, 8, 1024, 0},
        {"/PSopMoireFree", 2592, 3, 4, 0},     {"/PSopRoomEnable", 2596, 3, 4, 0},
        {"/PSopCurLPI", 2600, 1, 4, 3000},     {"/PSopCurLPIC", 2604, 1, 4, 3000},
        {"/PSopCurLPIM", 2608, 1, 4, 3000},    {"/PSopCurLPIY", 2612, 1, 4, 3000},
        {"/PSopCurLPIK", 2616, 1, 4, 3000},    {"/PSopIsNewPreviewDir", 2620, 3, 4, 0},
        {"/PSopIsRemoteImpos", 2624, 3, 4, 0}, {"/PSopPreviewFile", 2628, 8, 1024, 0},
        {"/PSopIsRip2Proof", 3652, 3, 4, 0},   {"/PSopRip2ProofDir", 3656, 8, 1024, 0},
        {"/PSopIsRip2CTP", 4680, 3, 4, 0},     {"/PSopRip2CTPDir", 4684, 8, 1024, 0},
        {"/PSopUTF8JobName", 5708, 3, 4, 0},   {"", 5712, 8, 0, 0},
    };
    static_assert(std::size(want) == kTemplateEntries);
    const StioField* t = Template();
    const size_t names = plugins::checks::ExpectStioEntries(t, want);
    // The characters of the 27 names together, slashes counted and terminating zeros not.
    EXPECT_EQ(names, 380u);
    // 53 + 28 x 53 + 380 where an entry has 52 bytes; here an entry is sizeof(StioField).
    const size_t entry = sizeof(StioField);
    EXPECT_EQ(plugins::TemplateSize(t), static_cast<int32_t>(entry + 1 + 28 * (entry + 1) + 380));
}

TEST(MaldrekSettings, DefaultBlock) {
    IniSettings s = BuiltInSettings();
    // The block is written by DefaultStio and read by ReadStio, so a disagreement about an offset
    // between the two shows up here.
    auto block = DefaultStio(s);
    StioValues v = ReadStio(block.data());
    EXPECT_EQ(v.file, "c:\\data.zm");
    EXPECT_EQ(v.plyDir, "c:\\data.zm");
    // An unset path is a single space, not an empty text, so a test for emptiness would not
    // recognise it.
    EXPECT_EQ(v.previewFile, " ");
    EXPECT_EQ(v.rip2ProofDir, " ");
    EXPECT_EQ(v.color, "MONO");
    EXPECT_EQ(v.compress, "COMPRESS_G4");
    EXPECT_EQ(v.previewDpi, 72);
    EXPECT_TRUE(v.dupicateName);
    EXPECT_EQ(v.curLpi, 175);
    EXPECT_EQ(v.curLpiK, 175);
    // The setup text lies in the same block, at its own offset behind the named settings. It is
    // searched as a C string, so it needs a terminating zero inside the block.
    const char* setup = reinterpret_cast<const char*>(block.data() + stio::kSetupText);
    EXPECT_NE(std::strstr(setup, "/Tones [/Cyan /Magenta /Yellow /Black 1]"), nullptr);
    EXPECT_NE(std::strstr(setup, "currentpagedevice /PSopColor get"), nullptr);
    EXPECT_NE(std::strstr(setup, "stopped"), nullptr);
    EXPECT_EQ(block.back(), 0);
}

TEST(MaldrekSettings, IniLinesKeysIgnoreCaseValuesKeepIt) {
    IniSettings s = BuiltInSettings();
    ApplyIniText(
        "dpilpi 2400 150\r\n"
        "DPILPI 1200 120\n"
        "output_dir /srv/Jobs/Out\n"
        "Ply_Dir C:\\Spool\\Plates trailing words\n"
        "JOBEXT_EXCEPT ps\n"
        "JOBEXT_EXCEPT toolongext\n"
        "JOBEXT_EXCEPT Eps\n"
        "KEEPJOBEXT 1\n"
        "EXT_LEFTMARGIN 0.5\n"
        "DEVICETYPE 2\n"
        "STRIPSIZE x\n"
        "MIRROR_SIG 1\n"
        "PASSADO 1\n",
        s);
    // The list holds the file's two pairs alone, in file order and not sorted, and the first
    // becomes the default resolution.
    EXPECT_EQ(s.resolutions, (std::vector<int32_t>{2400, 1200}));
    // Rulings are kept as integers in units of 1/100000: 150 becomes 15000000.
    EXPECT_EQ(s.rulings, (std::vector<int32_t>{15000000, 12000000}));
    EXPECT_EQ(s.defaultResolution, 2400);
    EXPECT_EQ(s.outputDir, "/srv/Jobs/Out");
    // The value ends at the first blank, so a folder name with a space in it cannot be given this
    // way.
    EXPECT_EQ(s.plyDir, "C:\\Spool\\Plates");
    // The overlong extension is dropped whole instead of being cut, and the others keep their
    // case.
    EXPECT_EQ(s.jobExtExcept, (std::vector<std::string>{"ps", "Eps"}));
    EXPECT_TRUE(s.keepJobExt);
    // Given in inches and kept in points: 0.5 x 72 = 36.
    EXPECT_FLOAT_EQ(s.extMargin[0], 36.0f);
    // In the ini file the device type is a small choice that is translated to a code, while
    // win.ini below gives the code itself.
    EXPECT_EQ(s.deviceTypeCode, 5184);
    EXPECT_EQ(s.stripSize, 32);  // no number: the key is ignored
    EXPECT_EQ(s.mirrorSig, 1);
    EXPECT_TRUE(s.passado);
}

TEST(MaldrekSettings, IniLinesAreBoundedAndTheListAtMost32) {
    IniSettings s = BuiltInSettings();
    std::string text;
    // Resolutions 100 to 139 are offered. The first 32 stay, so the list ends at 131 and later
    // lines are ignored.
    for (int i = 0; i < 40; ++i)
        text += "DPILPI " + std::to_string(100 + i) + " 50\n";
    text += "OUTPUT_DIR " + std::string(400, 'x') + "\n";
    ApplyIniText(text, s);
    EXPECT_EQ(s.resolutions.size(), 32u);
    EXPECT_EQ(s.resolutions.front(), 100);
    // The limit of 255 characters covers the whole line. "OUTPUT_DIR " takes 11 of them, which
    // leaves 244 for the path.
    EXPECT_EQ(s.outputDir.size(), 255u - std::string("OUTPUT_DIR ").size());
}

// Three loads in one sandbox, where the files of the earlier steps stay: no file at all, then
// win.ini, then the plug-in's own ini file beside it.
TEST(MaldrekSettings, NoIniFileFallsBackOnWinIni) {
    zmtest::Sandbox box;
    IniSettings none = LoadSettings();
    EXPECT_EQ(none.deviceTypeCode, 16928);
    EXPECT_FLOAT_EQ(none.setterWidth, 16928.0f);  // the fallback's default text
    EXPECT_EQ(none.defaultResolution, 300);
    box.WriteFile("windows/win.ini",
                  "[MALDREK]\r\nDEVICETYPE=33312\r\nSETTERWIDTH=20.5\r\n"
                  "SETTERLENGTH=30\r\n");
    IniSettings winIni = LoadSettings();
    EXPECT_EQ(winIni.deviceTypeCode, 33312);
    EXPECT_FLOAT_EQ(winIni.setterWidth, 20.5f);
    EXPECT_FLOAT_EQ(winIni.setterHeight, 30.0f);
    box.WriteFile("windows/Maldrek.ini", "SETTERWIDTH 12\n");
    IniSettings ini = LoadSettings();
    // win.ini still says 33312, but once the plug-in's own file is found it is not consulted, not
    // even for keys that file lacks.
    EXPECT_EQ(ini.deviceTypeCode, 16928);
    EXPECT_FLOAT_EQ(ini.setterWidth, 12.0f);
    EXPECT_EQ(ini.defaultResolution, 72);  // the first of the list after a successful read
}

TEST(MaldrekSettings, CompressionNames) {
    EXPECT_EQ(CompressionFromText("COMPRESS_G4"), 4);
    EXPECT_EQ(CompressionFromText("compress_packbits"), 32773);
    EXPECT_EQ(CompressionFromText("COMPRESS_ZIP"), 32946);
    EXPECT_EQ(CompressionFromText("COMPRESS_HUFFMAN"), 2);
    // An unknown name gives the same value as COMPRESS_PACKBITS and no error.
    EXPECT_EQ(CompressionFromText("LZW"), 32773);
}

TEST_F(MaldrekTest, DescribesItselfToTheHost) {
    Attach();
    const DeviceCapabilities& caps = rip->Capabilities();
    EXPECT_STREQ(caps.deviceTypeName, "Maldrek");
    EXPECT_EQ(caps.deviceTypeCode, 16928);
    EXPECT_EQ(caps.resolutionCount, 20);
    EXPECT_EQ(caps.resolutionCount2, 20);
    // Resolutions and rulings are parallel lists: index 16 pairs 2400 with the ruling 13300000
    // checked below, which is 133 x 100000.
    EXPECT_EQ(caps.resolutions[16], 2400);
    EXPECT_EQ(caps.resolutions2[19], 3048);
    EXPECT_EQ(caps.word304, 1);
    EXPECT_EQ(caps.flags, 2);
    EXPECT_EQ(rip->Defaults().xResolution, 300);  // no ini file: the built-in default
    EXPECT_EQ(rip->Defaults().screenRulings[16], 13300000);
    EXPECT_EQ(rip->RasterFormatCount(), 2);
    EXPECT_EQ(rip->Settings().size(), stio::kSize);
    // Counts the nameless closing entry, as kTemplateEntries does.
    EXPECT_EQ(rip->Template().size(), 28u);

    // The selector asked about is passed by address as the parameter, and the return code is the
    // answer.
    auto supported = [&](int32_t selector) {
        return rip->Call(D_SELECTOR_SUPPORT, &selector) == PLUGIN_OK;
    };
    for (int32_t s :
         {0, 2, 3, 4, 5, 6, 8, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 25, 26, 27, 28, 46, 47})
        EXPECT_TRUE(supported(s)) << s;
    for (int32_t s : {1, 15, 17, 42, 43, 48, 99})
        EXPECT_FALSE(supported(s)) << s;
    // A selector reported as unsupported must also be refused when it is really called.
    EXPECT_EQ(rip->Call(42, nullptr), PLUGIN_UNSUPPORTED);

    RasterFormat format{};
    EXPECT_EQ(rip->StartJob(&format), PLUGIN_OK);  // MONO
    EXPECT_EQ(format.colorType, 1);
    ASSERT_TRUE(rip->SetSetting("/PSopColor", "CMYK"));
    // The colour setting is looked at when the job starts: the value just changed in the block is
    // enough to have the job refused, without attaching again.
    EXPECT_EQ(rip->StartJob(), PLUGIN_UNSUPPORTED);

    EXPECT_EQ(rip->ErrorText(0x3101), "Can not write the job - maybe the disk is full?");
    EXPECT_EQ(rip->ErrorText(0x3102), "Illegal Parent directory");
    // 0x3100 lies right beside the two known codes but has no text of its own, so it gets the
    // general one. Code 0 is no error and gives an empty text.
    EXPECT_EQ(rip->ErrorText(0x3100), "Undefined error!  Please report.");
    EXPECT_EQ(rip->ErrorText(0x3033), "Software error!  Please report.");
    EXPECT_EQ(rip->ErrorText(0), "");
}

TEST_F(MaldrekTest, IdentityRasterFormatsAndDialog) {
    Attach();
    // The call succeeds even when the host is turned down; the verdict is in accepted. The values
    // given here are nonzero, so the zeros checked below must have been written by the call.
    PluginIdentity old{1, 9, 9, 10, -1, 1};
    EXPECT_EQ(rip->Call(D_GET_IDENTITY, &old), PLUGIN_OK);
    EXPECT_EQ(old.accepted, 0);
    EXPECT_EQ(old.word1, 0);
    PluginIdentity ten{1, 0, 0, 10, 0, 0};
    rip->Call(D_GET_IDENTITY, &ten);
    EXPECT_EQ(ten.accepted, 1);

    RasterFormatQuery q{};
    q.index = 1;
    ASSERT_EQ(rip->Call(D_GET_RASTER_FORMAT, &q), PLUGIN_OK);
    EXPECT_EQ(q.found, 1);
    EXPECT_EQ(q.format.colorType, 6);
    EXPECT_EQ(q.format.colorValues[3], 4);
    q.index = 2;
    // Set to 1 beforehand, because the query succeeds past the last format too and only found
    // tells the host to stop. The two formats have the indexes 0 and 1.
    q.found = 1;
    rip->Call(D_GET_RASTER_FORMAT, &q);
    EXPECT_EQ(q.found, 0);

    DeviceSelection selection{4, rip->Device().capabilities, rip->Device().defaults, "RIP",
                              rip->Device().pluginFolder};
    DialogDefinition def{5, 0, 0, &selection, 0, 0};
    ASSERT_EQ(rip->Call(D_GETDLGDEFN, &def), PLUGIN_OK);
    EXPECT_EQ(def.echoedMode, 5);
    EXPECT_EQ(def.nDoobris, 27);
    EXPECT_EQ(def.templateId, 100);
    DeviceSelection noCaps = selection;
    // Without capabilities the definition is refused by the return code, so a host must check it
    // before using the fields.
    noCaps.capabilities = nullptr;
    DialogDefinition refused{0, 0, 0, &noCaps, 0, 0};
    EXPECT_EQ(rip->Call(D_GETDLGDEFN, &refused), PLUGIN_UNSUPPORTED);

    // The caller provides the array, and the definition's nDoobris of 27 says how long it must be.
    DialogObject objects[27] = {};
    DialogObjectQuery oq{5, objects, &selection};
    ASSERT_EQ(rip->Call(D_GETDOOBRIS, &oq), PLUGIN_OK);
    EXPECT_EQ(objects[0].controlId, 1001);
    EXPECT_EQ(objects[0].browseId, 1000);
    EXPECT_EQ(objects[3].kind, 4);
    EXPECT_EQ(objects[18].controlId, 1026);
    // Ids count from 1 and fields from 0, so the last object has id 27 and field 26.
    EXPECT_EQ(objects[26].id, 27);
    EXPECT_EQ(objects[26].field, 26);

    char text[64];
    GetStringQuery gs{4, 0, 64, text};
    std::vector<std::string> compressions;
    // A host lists the choices by counting up until an empty text comes back. The limit of 10 ends
    // the loop if that never happens.
    for (gs.index = 0; gs.index < 10; ++gs.index) {
        ASSERT_EQ(rip->Call(D_GETSTRING, &gs), PLUGIN_OK);
        if (!text[0])
            break;
        compressions.push_back(text);
    }
    EXPECT_EQ(compressions, (std::vector<std::string>{"COMPRESS_G4", "COMPRESS_PACKBITS",
                                                      "COMPRESS_ZIP", "COMPRESS_HUFFMAN"}));
    // Bounded: an index out of the list gives an empty text, a short buffer a cut text.
    GetStringQuery far{3, 1000, 64, text};
    rip->Call(D_GETSTRING, &far);
    EXPECT_STREQ(text, "");
    GetStringQuery negative{4, -3, 64, text};
    rip->Call(D_GETSTRING, &negative);
    EXPECT_STREQ(text, "");
    // One byte longer than the size passed on. Of the 5 bytes allowed, 4 take "COMP" and one the
    // zero, and the sixth must still be 'Z', which shows that nothing was written past the size.
    char small[6];
    std::memset(small, 'Z', sizeof small);
    GetStringQuery cut{4, 1, 5, small};
    rip->Call(D_GETSTRING, &cut);
    EXPECT_STREQ(small, "COMP");
    EXPECT_EQ(small[5], 'Z');
}

TEST_F(MaldrekTest, InitialiseAndShutdownEdges) {
    // These calls are made directly, without the fixture's host, on a device whose fields are all
    // zero or null.
    PluginDevice device{};
    EXPECT_EQ(maldrek::Plugin(D_SHUTDOWN, &device, nullptr), PLUGIN_OK);  // never initialised
    EXPECT_EQ(maldrek::Plugin(D_INITIALISE, &device, nullptr), PLUGIN_UNSUPPORTED);
    char host[16] = {};
    SelectorBuffer sel{0, 16, host};
    EXPECT_EQ(maldrek::Plugin(D_LIB_SELECT, &device, &sel), PLUGIN_UNSUPPORTED);
    // Notices on and nobody listening: initialising still succeeds.
    box.SetPlatformIni("[Pipes]\r\n\\\\.\\pipe\\mynamedpipe=" + box.Path("nobody") + "\r\n");
    Attach("PASSADO 1\n");
    // The failed connection is not recorded as a device error either, so the host does not learn
    // of it.
    EXPECT_EQ(rip->Device().d_error, 0);
    // The high bits of a selector are not looked at.
    int32_t sel2 = D_OPEN;
    // Just the low part of the number picks the selector, so this gives the same answer as plain
    // D_SELECTOR_SUPPORT.
    EXPECT_EQ(rip->Call(0x12340000u | D_SELECTOR_SUPPORT, &sel2), PLUGIN_OK);
}

}  // namespace

namespace {

// Objects name their controls by id only, so nothing but this test notices when one list is
// changed without the other.
TEST(MaldrekSettings, DialogTemplateHoldsEveryObjectsControls) {
    const auto& controls = DialogTemplate();
    auto has = [&](int32_t id) {
        return std::any_of(controls.begin(), controls.end(),
                           [id](const DialogControl& c) { return c.id == id; });
    };
    for (const DialogObject& o : DialogObjects()) {
        EXPECT_TRUE(has(o.controlId)) << o.id;
        // An id of 0 means that the object has no such control; the control itself is required.
        EXPECT_TRUE(!o.browseId || has(o.browseId)) << o.id;
        EXPECT_TRUE(!o.labelId || has(o.labelId)) << o.id;
        EXPECT_EQ(o.flags, 0);
    }
    // 1 and 2 are the standard Windows ids of the OK and Cancel buttons, which belong to no
    // object.
    EXPECT_TRUE(has(1));
    EXPECT_TRUE(has(2));
    EXPECT_STREQ(kDialogCaption, "Maldrek Dialog");
    // Takes the first control with the id. A missing one gives an empty text, so the comparison
    // fails with a readable message.
    auto text = [&](int32_t id) {
        for (const DialogControl& c : controls)
            if (c.id == id)
                return std::string(c.text);
        return std::string();
    };
    EXPECT_EQ(text(1035), "Enable Rip twice for CTP/CTF (RIP2CTP)");
    EXPECT_EQ(text(1013), "Enable Zelmoran Cantrel");
    // The ampersand is part of the stored text: Windows underlines the letter after it as the
    // keyboard shortcut.
    EXPECT_EQ(text(1000), "&Output Directory");
}

}  // namespace
