/*
 * Drives a plug-in host through scanning, attaching, menu commands and detaching, with test
 * libraries whose answers come from a shared script. A test installs libraries in the sandbox,
 * sets up the script, and then compares the selectors received, the message boxes shown and the
 * state the host reports. The script can deny selectors, inject a fault at a chosen call or answer
 * through a hook. Since the recorded calls pile up, tests clear them between the scan and the step
 * they examine. One plug-in at a time can be attached in the process, so hosts must let go of
 * theirs before another attaches.
 */
#include <cstring>
#include <fstream>
#include <list>
#include <sstream>

#include "platform/codepage.h"
#include "testsupport/plugin_fixture.h"

using namespace zmtest;

using namespace plugin_api;

using namespace engine;

namespace {

using Selectors = std::vector<uint32_t>;

// Whether any library below the sandbox is still mapped into this process.
bool MappedFrom(const std::string& folder) {
    // Linux lists the files mapped into the process here, so a library that was not really freed
    // shows up by its path, whatever the host reports about itself.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(folder) != std::string::npos)
            return true;
    return false;
}

class PluginHostTest : public PluginFixture {};

// The host's menu options as the application reads them.
std::vector<MenuOption> MenuOptionsOf(const CPluginHost& h, int32_t& defaults) {
    // The count has to come first: the copy writes through a bare pointer and needs a vector
    // already sized for it. The same call reports whether the options are the host's own defaults.
    int32_t count = 0;
    h.GetMenuOptionCount(count, defaults);
    std::vector<MenuOption> options(static_cast<size_t>(count));
    h.CopyMenuOptions(options.data());
    return options;
}

TEST_F(PluginHostTest, ScanFindsSkipsAndReportsAsSpecified) {
    Install("alpha.i32");
    Install("gamma.i32");
    Install("Sub/BETA.I32");       // a subfolder, the extension in capitals
    Install(".hidden/delta.i32");  // folders beginning with '.' are not walked
    Install("alpha.dll");          // not a plug-in name
    Install("noentry.i32", ZM_NO_ENTRY_PLUGIN);
    box.WriteFile("program/SW/DEVICES/notes.i32", "not a shared object\n");
    // "Shared Type" is offered by two libraries on purpose, to see which of them serves the name.
    script.deviceTypesByLibrary["alpha.i32"] = {"Shared Type", "Alpha One"};
    script.deviceTypesByLibrary["beta.i32"] = {"Shared Type"};
    script.deviceTypesByLibrary["gamma.i32"] = {"Gamma"};
    // gamma drives one device and describes it only through D_CAPBILITIES.
    script.hook = [&](uint32_t selector, PluginDevice*, void* params, uint16_t& result) {
        if (selector == D_SELECTOR_SUPPORT && script.calls.back().library == "gamma.i32" &&
            *static_cast<int32_t*>(params) == static_cast<int32_t>(D_FIND_DEVICE_TYPE)) {
            result = PLUGIN_UNSUPPORTED;
            return true;
        }
        return false;
    };

    CPluginHost& h = MakeHost();
    std::list<std::string> names;
    h.ScanDeviceFolder(names);
    // Each name found goes to the front. Alpha gives "Shared Type" and "Alpha One", then come
    // Gamma and, from the subfolder, beta's "Shared Type", so the list reads backwards. It keeps
    // the name found twice.
    EXPECT_EQ(names, (std::list<std::string>{"Shared Type", "Gamma", "Alpha One", "Shared Type"}));

    // The later library serves a name found twice; the flag tells how the name came.
    PluginDeviceType entry;
    ASSERT_EQ(h.FindDevice("Shared Type", entry), 1);
    EXPECT_TRUE(win::EqualNoCase(entry.libraryPath, Root() + "\\DEVICES\\Sub\\BETA.I32"))
        << entry.libraryPath;
    EXPECT_EQ(entry.multiDevice, 1);
    // Gamma was described through its capabilities and so counts as a single device. An unknown
    // name also gives 0, so 0 alone does not prove that the device exists.
    EXPECT_EQ(h.IsMultiDevice("Gamma"), 0);
    EXPECT_EQ(h.IsMultiDevice("Alpha One"), 1);
    EXPECT_EQ(h.IsMultiDevice("Nothing"), 0);
    EXPECT_EQ(h.FindDevice("shared type", entry), 0);  // names match exactly

    // Each probe: identity, initialise, the enumeration, shutdown; then the library is gone.
    std::vector<std::pair<std::string, uint32_t>> probe;
    // Support questions are left out here, to keep the expected list to the calls that do the
    // work.
    for (const auto& c : script.calls)
        if (c.selector != D_SELECTOR_SUPPORT)
            probe.push_back({c.library, c.selector});
    using P = std::pair<std::string, uint32_t>;
    // Alpha has two types and gets three enumeration calls, because the end is known only when a
    // call finds nothing; beta has one type and gets two. The order also shows that a folder's own
    // files are probed before its subfolders. The two bad files do not appear, as no call reached
    // them.
    EXPECT_EQ(probe, (std::vector<P>{{"alpha.i32", D_GET_IDENTITY},
                                     {"alpha.i32", D_INITIALISE},
                                     {"alpha.i32", D_FIND_DEVICE_TYPE},
                                     {"alpha.i32", D_FIND_DEVICE_TYPE},
                                     {"alpha.i32", D_FIND_DEVICE_TYPE},
                                     {"alpha.i32", D_SHUTDOWN},
                                     {"gamma.i32", D_GET_IDENTITY},
                                     {"gamma.i32", D_INITIALISE},
                                     {"gamma.i32", D_CAPBILITIES},
                                     {"gamma.i32", D_SHUTDOWN},
                                     {"beta.i32", D_GET_IDENTITY},
                                     {"beta.i32", D_INITIALISE},
                                     {"beta.i32", D_FIND_DEVICE_TYPE},
                                     {"beta.i32", D_FIND_DEVICE_TYPE},
                                     {"beta.i32", D_SHUTDOWN}}));
    EXPECT_FALSE(h.IsLoaded());
    EXPECT_FALSE(MappedFrom(box.Path("program/SW")));

    // The two bad files were reported and skipped.
    auto shown = boxes.Shown();
    // The boxes follow the order of the scan: first noentry.i32, which has no entry point, then
    // notes.i32, which is no library at all.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "You must provide the library name!");
    EXPECT_EQ(shown[0].caption, "DevOut");
    std::string notes = "Cannot load the library: " + Root() + "\\DEVICES\\notes.i32\n";
    EXPECT_EQ(shown[1].text.substr(0, notes.size()), notes);
    EXPECT_GT(shown[1].text.size(), notes.size());  // the loader's text follows
    EXPECT_EQ(shown[1].caption, "DevOut");
    EXPECT_EQ(shown[1].type, win::MB_OK | win::MB_ICONINFORMATION);

    // A second scan answers from what the first found.
    script.calls.clear();
    names.clear();
    h.ScanDeviceFolder(names);
    // Three names come back, not four: the host keeps one entry for each distinct name, so "Shared
    // Type" now appears once.
    EXPECT_EQ(names.size(), 3u);
    EXPECT_TRUE(script.calls.empty());
}

TEST_F(PluginHostTest, AttachMakesTheSpecifiedCallSequence) {
    Install("test.i32");
    script.rasterFormats = 2;
    script.menuOptions = {"Calibrate", "Load film"};
    CPluginHost& h = MakeHost();
    std::list<std::string> names;
    h.ScanDeviceFolder(names);
    // The scan has probed the library already; clearing leaves just the calls of the attach to
    // compare.
    script.calls.clear();

    ASSERT_EQ(h.Attach("Test Device", "Imagesetter 1", 0), 1);
    std::vector<std::pair<uint32_t, int32_t>> calls;
    for (const auto& c : script.calls)
        calls.push_back({c.selector, c.arg});
    using C = std::pair<uint32_t, int32_t>;
    // For a support question the second number is the selector asked about. The device type is
    // asked for once because the first answer matches. Two raster formats take three calls,
    // indexes 0 to 2, the last finding nothing, and the two menu options likewise. For the
    // settings and the template the size is asked before the data, as the host needs it for its
    // buffer.
    EXPECT_EQ(calls, (std::vector<C>{{D_SELECTOR_SUPPORT, D_GET_IDENTITY},
                                     {D_GET_IDENTITY, 0},
                                     {D_INITIALISE, 3},
                                     {D_SELECTOR_SUPPORT, D_FIND_DEVICE_TYPE},
                                     {D_FIND_DEVICE_TYPE, 1},
                                     {D_SELECTOR_SUPPORT, D_GET_RASTER_FORMAT},
                                     {D_GET_RASTER_FORMAT, 0},
                                     {D_GET_RASTER_FORMAT, 1},
                                     {D_GET_RASTER_FORMAT, 2},
                                     {D_SELECTOR_SUPPORT, D_SELECT_DEVICE},
                                     {D_SELECT_DEVICE, 0},
                                     {D_CBSTIODATA, 0},
                                     {D_GETSTIODATA, 0},
                                     {D_CBSTIOTEMPL, 0},
                                     {D_GETSTIOTEMPL, 0},
                                     {D_SELECTOR_SUPPORT, D_GETMENUOPTION},
                                     {D_GETMENUOPTION, 0},
                                     {D_GETMENUOPTION, 1},
                                     {D_GETMENUOPTION, 2}}));
    EXPECT_TRUE(boxes.Shown().empty());

    // The records the host keeps for the plug-in.
    const PluginDevice& d = h.Device();
    EXPECT_EQ(d.bandCount, 100);
    EXPECT_EQ(d.messageLevel, 3);
    EXPECT_EQ(d.word128, 1);
    EXPECT_EQ(std::string(d.hostFolder), Root() + "\\");
    std::string upper = win::AnsiUpper(h.GetLibraryPath());
    size_t sw = upper.find("SW\\");
    // The plug-in folder is what lies between "SW\" and the file name, last backslash included.
    // For a path ending in SW\DEVICES\TEST.I32 it is DEVICES\: the part starts at sw + 3, and up
    // to the backslash at position p it has p - sw - 2 characters.
    EXPECT_EQ(std::string(d.pluginFolder), upper.substr(sw + 3, upper.rfind('\\') - sw - 2));
    EXPECT_STREQ(d.deviceName, "Imagesetter 1");
    EXPECT_EQ(d.capabilities->version, 3);
    EXPECT_STREQ(d.capabilities->deviceTypeName, "Test Device");
    EXPECT_EQ(d.defaults->version, 3);
    EXPECT_EQ(h.GetRasterFormatCount(), 2);
    EXPECT_EQ(h.GetDeviceTypeName(), "Test Device");
    EXPECT_EQ(h.GetStioTemplateSize(), 53);
    // Starting from 1 shows that the host really writes the 0 expected below.
    int32_t defaults = 1;
    std::vector<MenuOption> options = MenuOptionsOf(h, defaults);
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(defaults, 0);
    EXPECT_STREQ(options[1].text, "Load film");
    EXPECT_EQ(options[1].kind, kMenuRunOption);

    DeviceCapabilities caps{};
    EXPECT_EQ(h.GetCapabilities(caps), 1);
    EXPECT_EQ(caps.resolutions[1], 2400);

    // Unload: D_SHUTDOWN, and the library is freed.
    script.calls.clear();
    h.Detach();
    EXPECT_EQ(script.Selectors(), Selectors{D_SHUTDOWN});
    EXPECT_FALSE(h.IsLoaded());
    // Capabilities can be had only while a plug-in is loaded; afterwards the call returns 0.
    EXPECT_EQ(h.GetCapabilities(caps), 0);
    h.Detach();  // nothing loaded: nothing happens
    // The count is still the one D_SHUTDOWN of the first detach.
    EXPECT_EQ(script.calls.size(), 1u);
}

TEST_F(PluginHostTest, SettingsBlockCopiesAndReplacements) {
    CPluginHost& h = Attached();
    ASSERT_EQ(h.GetStioDataSize(), 64);
    std::vector<uint8_t> block(64);
    // A buffer one byte too small is refused outright and not filled in part.
    EXPECT_EQ(h.GetStioData(block.data(), 63), 0);
    ASSERT_EQ(h.GetStioData(block.data(), 64), 1);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[63], 64);

    // The vector is 65 bytes long so that each size tried below stays inside it. A replacement
    // must match the block's 64 bytes exactly; a longer one is refused like a shorter one.
    std::vector<uint8_t> other(65, 0xAB);
    EXPECT_EQ(h.SetStioData(other.data(), 63), 0);  // one byte short: refused, unchanged
    EXPECT_EQ(h.SetStioData(other.data(), 65), 0);
    EXPECT_EQ(h.GetStioDataBlock()[0], 1);
    EXPECT_EQ(h.SetStioData(other.data(), 64), 1);
    EXPECT_EQ(h.GetStioDataBlock()[0], 0xAB);
}

TEST_F(PluginHostTest, AttachFailures) {
    struct Case {
        const char* name;
        std::function<void(TestPluginScript&)> setUp;
        int expected;
        std::vector<std::string> boxes;
    };
    // The 1 picks the first call of the selector. The inner lambda copies the selector and the
    // result, because it is used after this function has returned.
    auto fault = [](uint32_t selector, uint16_t result) {
        return [=](TestPluginScript& s) { s.faults.push_back({selector, 1, result, 0, 0}); };
    };
    // The table separates what stops an attach from what it tolerates. Error 7 on reading the
    // settings stops it, while "unsupported" from the same selector does not. A failed template
    // size or device selection shows no box and lets the attach succeed. In the "not among those
    // listed" case the library changes its answer after the scan, so the host still finds the
    // library but not the device in it.
    const Case cases[] = {
        {"identity fails",
         fault(D_GET_IDENTITY, 7),
         0,
         {"(%s) D_GET_IDENTITY selector return error"}},
        {"initialise fails",
         fault(D_INITIALISE, 7),
         0,
         {"(%s) D_INITIALISE selector return error"}},
        {"find device type fails",
         fault(D_FIND_DEVICE_TYPE, 7),
         0,
         {"D_FIND_DEVICE_TYPE selector return error"}},
        {"device type not among those listed",
         [](TestPluginScript& s) { s.deviceTypes = {"Other Device"}; },
         0,
         {}},
        {"raster format enumeration fails",
         fault(D_GET_RASTER_FORMAT, 7),
         0,
         {"D_GET_RASTER_FORMAT selector return error"}},
        {"settings size fails", fault(D_CBSTIODATA, 7), 0, {"D_CBSTIODATA selector return error"}},
        {"settings defaults fail",
         fault(D_GETSTIODATA, 7),
         0,
         {"D_GETSTIODATA selector return error"}},
        {"template fails", fault(D_GETSTIOTEMPL, 7), 0, {"D_GETSTIOTEMPL selector return error"}},
        {"no settings", [](TestPluginScript& s) { s.unsupported = {D_CBSTIODATA}; }, 1, {}},
        {"no template size", fault(D_CBSTIOTEMPL, 7), 1, {}},
        {"defaults refused", fault(D_GETSTIODATA, PLUGIN_UNSUPPORTED), 1, {}},
        {"select device fails (only logged)", fault(D_SELECT_DEVICE, 7), 1, {}},
        {"capabilities instead of device types",
         [](TestPluginScript& s) { s.unsupported = {D_FIND_DEVICE_TYPE}; },
         1,
         {}},
    };
    Install("test.i32");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh script keeps the faults of one case out of the next.
        script = TestPluginScript{};
        // The host lives for one case; its end releases the plug-in, without which the next attach
        // would be refused.
        CPluginHost h(Root(), 0);
        std::list<std::string> names;
        h.ScanDeviceFolder(names);
        PluginDeviceType entry;
        ASSERT_EQ(h.FindDevice("Test Device", entry), 1);
        script.calls.clear();  // faults count the attach's calls
        c.setUp(script);
        // Created after the scan, so that it collects just the boxes of the attach.
        win::ScriptedMessageBoxes shown;
        EXPECT_EQ(h.Attach("Test Device", "dev", 0), c.expected);
        std::vector<std::string> expected;
        for (const std::string& text : c.boxes) {
            std::string t = text;
            size_t at = t.find("%s");
            // Some messages carry the library's path, known only at run time; the two characters
            // of the placeholder give way to it.
            if (at != std::string::npos)
                t.replace(at, 2, entry.libraryPath);
            expected.push_back(t);
        }
        std::vector<std::string> got;
        for (const auto& b : shown.Shown())
            got.push_back(b.text);
        EXPECT_EQ(got, expected);
    }
}

TEST_F(PluginHostTest, AnInitialisationErrorIsShownAndTheAttachGoesOn) {
    Install("test.i32");
    script.faults.push_back(
        {D_INITIALISE, 2, PLUGIN_OK, 0x1011, 0});  // the attach's, not the scan's
    CPluginHost& h = MakeHost();
    // No scan was asked for, yet the device is found: the attach looks through the folder itself
    // when needed. That probe makes the first D_INITIALISE call, which is why the fault names the
    // second.
    ASSERT_EQ(h.Attach("Test Device", "dev", 0), 1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"(" + h.GetLibraryPath() +
                                                   ") D_INITIALISE: Output unit is off-line."});
    EXPECT_EQ(h.IsInitialised(), 0);
    EXPECT_EQ(h.Device().d_error, 0);  // cleared with the text
    script.calls.clear();
    h.Detach();
    // A plug-in that reported an error while initialising is not shut down, since the host does
    // not count it as initialised.
    EXPECT_EQ(script.Count(D_SHUTDOWN), 0u);
}

TEST_F(PluginHostTest, VersionCheckWarnsAndGoesOn) {
    Install("test.i32");
    script.hook = [](uint32_t selector, PluginDevice*, void* params, uint16_t& result) {
        if (selector != D_GET_IDENTITY)
            return false;
        // The call itself succeeds and only the acceptance is withdrawn, so this is a version
        // mismatch and not a failed selector.
        static_cast<PluginIdentity*>(params)->accepted = 0;
        result = PLUGIN_OK;
        return true;
    };
    for (int32_t check : {0, 1}) {
        win::ScriptedMessageBoxes shown;
        CPluginHost h(Root(), check);
        ASSERT_EQ(h.Attach("Test Device", "dev", 0), 1);
        // The plug-in answers alike in both rounds; the host's second argument alone decides
        // whether the warning appears. The attach succeeds either way.
        EXPECT_EQ(shown.Shown().size(), check ? 1u : 0u);
        if (check) {
            EXPECT_EQ(shown.Shown()[0].text,
                      "(" + h.GetLibraryPath() + ") The version of output plugin mismatch!");
        }
    }
}

TEST_F(PluginHostTest, AttachOfANameNoLibraryDrivesLoadsNothing) {
    Install("test.i32");
    CPluginHost& h = MakeHost();
    std::list<std::string> names;
    h.ScanDeviceFolder(names);
    script.calls.clear();
    EXPECT_EQ(h.Attach("Unknown Device", "dev", 0), 0);
    // The name is looked up in what the scan found, so a miss neither probes the libraries again
    // nor loads one.
    EXPECT_TRUE(script.calls.empty());
    EXPECT_FALSE(h.IsLoaded());
}

TEST_F(PluginHostTest, ASecondHostCannotAttachAndDeviceNamesAreCut) {
    CPluginHost& first = Attached();
    CPluginHost second(Root(), 0);
    // The slot for the loaded plug-in is shared by the hosts of the process, so a second host is
    // refused even for the same device.
    EXPECT_EQ(second.Attach("Test Device", "dev", 0), 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Another plugin is already loaded!");
    EXPECT_EQ(boxes.Shown()[0].caption, "Debug");
    EXPECT_EQ(boxes.Shown()[0].type, win::MB_OK | win::MB_ICONEXCLAMATION);
    second.Detach();  // a host that never attached leaves the first one's slot alone
    EXPECT_EQ(second.Attach("Test Device", "dev", 0), 0);

    // Attach again (the old library is unloaded first) with a name of 150 characters.
    std::string longName(150, 'n');
    ASSERT_EQ(first.Attach("Test Device", longName, 0), 1);
    // The plug-in's record holds a device name of at most 99 characters; the rest is dropped and
    // the attach still succeeds.
    EXPECT_EQ(std::string(first.GetDeviceName()), longName.substr(0, 99));
}

TEST_F(PluginHostTest, PluginTextsAndEnumerationsAreBounded) {
    Install("test.i32");
    // A plug-in that never ends its enumerations and fills every text buffer to the brim.
    script.hook = [](uint32_t selector, PluginDevice* device, void* params, uint16_t& result) {
        result = PLUGIN_OK;
        switch (selector) {
            case D_FIND_DEVICE_TYPE: {
                auto* q = static_cast<FindDeviceQuery*>(params);
                // All 32 bytes are filled and no terminator is left, so the host has to end the
                // text itself and 31 characters remain.
                std::memset(q->capabilities->deviceTypeName, 'T', 32);
                q->found = 1;
                return true;
            }
            case D_GET_RASTER_FORMAT:
                // The answer is "found" for whatever index is asked, so only the host's own limit
                // ends the loop.
                static_cast<RasterFormatQuery*>(params)->found = 1;
                return true;
            case D_GETMENUOPTION:
                std::memset(static_cast<MenuOption*>(params)->text, 'M', 32);
                return true;
            case D_INITIALISE:
                // A nonzero error code makes the host ask for the text, which leads to the
                // D_ERROR_TEXT case below.
                device->d_error = 0x3101;
                return true;
            case D_ERROR_TEXT:
                std::memset(static_cast<ErrorTextQuery*>(params)->text, 'E', kErrorTextSize);
                return true;
            default:
                return false;
        }
    };
    CPluginHost& h = MakeHost();
    std::list<std::string> names;
    h.ScanDeviceFolder(names);
    // The list holds the same name over and over, once for each call up to the limit.
    ASSERT_EQ(names.size(), static_cast<size_t>(CPluginHost::kMaxEnumeration));
    EXPECT_EQ(names.front(), std::string(31, 'T'));

    // The name must be given in its cut form, since names match exactly and the host knows the
    // device by these 31 letters.
    ASSERT_EQ(h.Attach(std::string(31, 'T'), "dev", 0), 1);
    EXPECT_EQ(h.GetRasterFormatCount(), CPluginHost::kMaxEnumeration);
    EXPECT_EQ(h.GetErrorText(), std::string(255, 'E'));
    int32_t defaults = 0;
    std::vector<MenuOption> options = MenuOptionsOf(h, defaults);
    ASSERT_EQ(options.size(), static_cast<size_t>(CPluginHost::kMaxEnumeration));
    EXPECT_EQ(std::string(options[0].text), std::string(31, 'M'));
}

TEST_F(PluginHostTest, DebugLogFollowsTheAttach) {
    std::string log = "program/tovra.log";
    CPluginHost& h = Attached(1);
    ASSERT_TRUE(box.Exists(log));
    std::string first = box.ReadFile(log);
    // The lines are matched as one piece, which checks their order as well as their wording.
    EXPECT_NE(first.find("D_SELECTOR_SUPPORT: support(28)\nCall D_GET_IDENTITY selector "
                         "successfully\nCall D_INITIALISE selector successfully\n"),
              std::string::npos)
        << first;
    EXPECT_NE(first.find("Call D_SELECT_DEVICE selector successfully (Imagesetter 1)\n"),
              std::string::npos);

    // The next attach restarts the log (the lines of the unload and load before it are
    // gone); logging stops with an attach without it.
    ASSERT_EQ(h.Attach("Test Device", "Imagesetter 1", 1), 1);
    std::string second = box.ReadFile(log);
    // The file now begins with the first support question, whose text is exactly 31 characters
    // long.
    EXPECT_EQ(second.substr(0, 31), "D_SELECTOR_SUPPORT: support(28)");
    ASSERT_EQ(h.Attach("Test Device", "Imagesetter 1", 0), 1);
    std::string third = box.ReadFile(log);
    // The new setting takes effect only after the library is loaded. The old plug-in's shutdown
    // and the loading of the next are therefore still logged, and nothing after them.
    EXPECT_EQ(third, second + "Call D_SHUTDOWN selector successfully\n" +
                         "I have load the plugin successfully! (" + h.GetLibraryPath() +
                         ")\nI have find entry successfully!\n");
    h.Detach();
    EXPECT_EQ(box.ReadFile(log), third);
}

TEST_F(PluginHostTest, MenuDefaultsAndFeedOptions) {
    Install("test.i32");
    // Without this selector the host offers six options of its own and says so through the
    // defaults flag.
    script.unsupported = {D_GETMENUOPTION};
    CPluginHost& h = MakeHost();
    ASSERT_EQ(h.Attach("Test Device", "dev", 0), 1);
    int32_t defaults = 0;
    std::vector<MenuOption> options = MenuOptionsOf(h, defaults);
    ASSERT_EQ(options.size(), 6u);
    EXPECT_EQ(defaults, 1);
    EXPECT_STREQ(options[1].text, "Advance 3 inch");
    EXPECT_STREQ(options[5].text, "Cut media no feed");

    PageHeader header{};
    // The feed is counted in device lines: 3 inches at 2400 lines per inch make the 7200 expected
    // below.
    header.yResolution = 2400;
    EXPECT_EQ(h.DoMenuOption(options[5], &header), 0);
    // The host's own options reach the plug-in as a page whose header carries the feed and the
    // cut; this one cuts without feeding.
    EXPECT_EQ(script.pages.back().header.postPageFeed, 0);
    EXPECT_EQ(script.pages.back().header.cutAfterPage, 1);
    EXPECT_EQ(h.DoMenuOption(options[1], &header), 0);
    EXPECT_EQ(script.pages.back().header.postPageFeed, 7200);
    EXPECT_EQ(script.pages.back().header.cutAfterPage, 0);
    EXPECT_EQ(h.DoMenuOption(options[3], &header), 0);  // the separator does nothing
    // Still the two pages from before, so the separator sent none.
    EXPECT_EQ(script.pages.size(), 2u);

    // An option of this kind is passed on to the plug-in, which receives the option's number, here
    // 7, as the argument.
    MenuOption run{7, "Calibrate", kMenuRunOption, 0};
    EXPECT_EQ(h.DoMenuOption(run, &header), 0);
    EXPECT_EQ(script.calls.back().selector, D_DOMENUOPTION);
    EXPECT_EQ(script.calls.back().arg, 7);
    // The call above was the first D_DOMENUOPTION, so the fault is set for the second. The failure
    // is shown in a box and returned as 1.
    script.faults.push_back({D_DOMENUOPTION, 2, 9, 0, 0});
    EXPECT_EQ(h.DoMenuOption(run, &header), 1);
    EXPECT_EQ(BoxTexts().back(), "D_DOMENUOPTION selector return error");
}

TEST_F(PluginHostTest, AnEmptyFirstMenuOptionMeansNone) {
    CPluginHost& h = Attached();
    int32_t defaults = 1;
    // Here the plug-in supports the menu selector but offers nothing. That gives an empty menu,
    // whereas a plug-in without the selector gets the host's six defaults.
    EXPECT_TRUE(MenuOptionsOf(h, defaults).empty());
    EXPECT_EQ(defaults, 0);
}

}  // namespace
