/*
 * Checks how a device store builds, reports and saves its tables, with scripted plug-in libraries
 * in a sandbox folder instead of real devices. The fixture installs two libraries, one listing
 * several device types and one describing a single device. A test writes the pseudo-device file as
 * raw bytes, constructs a store, which scans the plug-ins and reads that file, and then compares
 * lists, return codes or file contents. The script shared with the plug-ins both steers their
 * answers and records the selectors they receive. The last tests cover the end of an open job and
 * flags read across threads.
 */
#include "engine/output/device_store.h"

#include <atomic>
#include <cstring>
#include <thread>

#include "platform/files.h"
#include "platform/program.h"
#include "testsupport/plugin_fixture.h"

using namespace zmtest;

using namespace plugin_api;

using namespace engine;

namespace {

// A pseudo-device file, byte by byte.
class PseudoDevBytes {
  public:
    PseudoDevBytes& Int(int32_t v) {
        // Low byte first, whatever the machine's own order: 1001 is 0x3E9 and becomes E9 03 00 00.
        // The cast to unsigned gives negative values a defined bit pattern, so -1 becomes four FF
        // bytes.
        for (int i = 0; i < 4; ++i)
            bytes_ += static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
        return *this;
    }
    // The length goes before the bytes and no terminator follows. Nothing is cut here, so a test
    // can write a string longer than the store accepts.
    PseudoDevBytes& Str(const std::string& s) {
        Int(static_cast<int32_t>(s.size()));
        bytes_ += s;
        return *this;
    }
    // The field order is the file format itself: three counted strings, then the kind. Kind 2
    // marks an operator's device, the sort that a save writes back.
    PseudoDevBytes& Record(const std::string& name, const std::string& type,
                           const std::string& address, int32_t kind = 2) {
        return Str(name).Str(type).Str(address).Int(kind);
    }
    const std::string& Bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

class DeviceStoreTest : public PluginFixture {
  protected:
    void SetUp() override {
        PluginFixture::SetUp();
        // One plug-in listing two device types, one describing its single device.
        Install("multi.i32");
        Install("Single/single.i32");
        script.deviceTypesByLibrary["multi.i32"] = {"Type A", "Type B"};
        script.deviceTypesByLibrary["single.i32"] = {"Single Dev"};
        // Only single.i32 denies support for the enumeration, which leaves its capabilities as the
        // description of its one device. Returning false hands the call back to the script's
        // normal answer. The test on calls.back() relies on the script recording a call before it
        // runs the hook.
        script.hook = [this](uint32_t selector, PluginDevice*, void* params, uint16_t& result) {
            if (selector == D_SELECTOR_SUPPORT && script.calls.back().library == "single.i32" &&
                *static_cast<int32_t*>(params) == static_cast<int32_t>(D_FIND_DEVICE_TYPE)) {
                result = PLUGIN_UNSUPPORTED;
                return true;
            }
            return false;
        };
    }
    // "sw" names the plug-in folder "SW" already there (names ignore case).
    std::string DeviceDir() const { return "program/SW/Device.~zm/"; }
    // Call this before MakeStore, because the constructor already reads the file.
    void WritePseudoDev(const std::string& bytes) {
        box.WriteFile(DeviceDir() + kPseudoDevFileName, bytes);
    }
    std::unique_ptr<CDeviceStore> MakeStore(int32_t advanced = 0) {
        return std::make_unique<CDeviceStore>(Root(), 0, advanced);
    }
    static std::vector<std::string> Names(const CDeviceStore& s) {
        std::vector<std::string> names;
        s.GetPseudoDevices(names);
        return names;
    }
};

TEST(DeviceNames, SanitizingAndChecking) {
    std::string name = "A/B:C";
    SanitizeDeviceName(name);
    EXPECT_EQ(name, "A_B_C");
    EXPECT_EQ(IsValidDeviceName("A/B:C"), 0);
    // An empty name passes this check, although loading or saving a configuration under an empty
    // name is refused.
    EXPECT_EQ(IsValidDeviceName(""), 1);
    EXPECT_EQ(IsValidDeviceName("Film Setter 2"), 1);
    for (char c : std::string("\\/:*?\"<>|")) {
        std::string bad = std::string("x") + c + "y";
        EXPECT_EQ(IsValidDeviceName(bad), 0) << bad;
        SanitizeDeviceName(bad);
        EXPECT_EQ(bad, "x_y");
    }
    std::string latin = "Belichter \xE9\xE8 2";  // other bytes stay as they are
    SanitizeDeviceName(latin);
    EXPECT_EQ(latin, "Belichter \xE9\xE8 2");
    // 127 bytes is also the longest string the pseudo-device file may hold; one of 128 ends a load
    // with -2.
    std::string longName(200, 'n');
    SanitizeDeviceName(longName);
    EXPECT_EQ(longName.size(), 127u);
}

TEST(DeviceNames, CutsNeverSplitACharacter) {
    zmtest::Sandbox box;
    // Code page 65001 is UTF-8. A plain cut at 127 bytes would keep the 126 letters and the lone
    // lead byte C3, so the cut has to step back to 126.
    box.SetPlatformIni("[Machine]\nCodePage=65001\n");
    std::string name = std::string(126, 'a') + "\xC3\xA9";  // 128 bytes, the last character two
    SanitizeDeviceName(name);
    EXPECT_EQ(name, std::string(126, 'a'));
}

TEST_F(DeviceStoreTest, BuildsItsTablesFromThePluginsAndTheFile) {
    WritePseudoDev(PseudoDevBytes()
                       .Int(1001)
                       .Int(2)
                       .Record("Proofer", "Type A", "192.168.1.20")
                       .Record("Film", "Type B", "")
                       .Bytes());
    auto store = MakeStore(1);
    EXPECT_TRUE(box.Exists(DeviceDir()));
    EXPECT_EQ(store->GetPseudoDevFilePath(),
              win::GetProgramDir() + "sw\\Device.~zm\\PseudoDev.~zm");
    EXPECT_EQ(store->GetHost()->GetRasterFormatVersion(), 51);

    // The scan order, most recently found first; only multi-device types are listed.
    std::vector<std::string> types;
    store->GetPluginDevices(types);
    EXPECT_EQ(types, (std::vector<std::string>{"Type B", "Type A"}));
    PluginDeviceEntry* plugin = nullptr;
    // The lookup ignores case and also finds the single-device plug-in that GetPluginDevices
    // leaves out.
    ASSERT_EQ(store->FindPluginDevice("single dev", &plugin), 0);
    EXPECT_EQ(plugin->kind, kPluginSingleDevice);

    // The file's operator devices, then a pseudo device for each single plug-in device.
    EXPECT_EQ(Names(*store), (std::vector<std::string>{"Proofer", "Film", "Single Dev"}));
    PseudoDevEntry* e = nullptr;
    ASSERT_EQ(store->FindPseudoDevice("PROOFER", &e), 0);
    EXPECT_EQ(e->deviceType, "Type A");
    EXPECT_EQ(e->address, "192.168.1.20");
    EXPECT_EQ(e->kind, 2);
    // This entry is third in the list and the result is still 0, so the result means success and
    // is not an index. A device made from a plug-in takes the type as its name, has no address and
    // gets kind 1.
    ASSERT_EQ(store->FindPseudoDevice("single dev", &e), 0);
    EXPECT_EQ(e->deviceType, "Single Dev");
    EXPECT_EQ(e->address, "");
    EXPECT_EQ(e->kind, 1);
    EXPECT_EQ(store->FindPseudoDevice("absent", &e), -1);
    // A failed search also clears the pointer, so the entry of the previous search cannot be taken
    // for the result.
    EXPECT_EQ(e, nullptr);
}

TEST_F(DeviceStoreTest, DamagedFilesLeaveOnlyThePluginsDevices) {
    // The header promises three records and one follows. Cases extend copies of this, so "One" is
    // read whole before the damage is met.
    PseudoDevBytes good;
    good.Int(1001).Int(3).Record("One", "Type A", "x");
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        std::vector<std::string> names;
    };
    // A wrong version gives -3 and a malformed or short file -2; records read before the damage
    // are kept. The cut record keeps 4+3 bytes of name, 4+6 of type, 4 for the empty address and 2
    // of the 4 bytes of its kind.
    const Case cases[] = {
        {"version 1000", PseudoDevBytes().Int(1000).Int(0).Bytes(), -3, {"Single Dev"}},
        {"short header", std::string("\xE9\x03", 2), -2, {"Single Dev"}},
        {"no count", PseudoDevBytes().Int(1001).Bytes(), -2, {"Single Dev"}},
        {"negative count", PseudoDevBytes().Int(1001).Int(-1).Bytes(), -2, {"Single Dev"}},
        {"fewer records than counted", good.Bytes(), -2, {"One", "Single Dev"}},
        {"a string of 128 bytes",
         PseudoDevBytes(good).Record(std::string(128, 'x'), "Type A", "").Bytes(),
         -2,
         {"One", "Single Dev"}},
        {"a string longer than the file",
         PseudoDevBytes(good).Int(100).Bytes() + "short",
         -2,
         {"One", "Single Dev"}},
        {"a record cut in its kind",
         PseudoDevBytes(good)
             .Record("Two", "Type B", "")
             .Bytes()
             .substr(0, good.Bytes().size() + 4 + 3 + 4 + 6 + 4 + 2),
         -2,
         {"One", "Single Dev"}},
        {"lengths of 0 and less are empty strings",
         PseudoDevBytes().Int(1001).Int(1).Int(-5).Int(0).Int(0).Int(2).Bytes(),
         0,
         {"", "Single Dev"}},
        {"an empty file", "", -2, {"Single Dev"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WritePseudoDev(c.bytes);
        script.calls.clear();
        auto store = MakeStore();
        // The constructor has loaded the file once already. The expected names therefore also show
        // that a second load does not list the devices twice.
        EXPECT_EQ(store->LoadPseudoDevices(), c.result);
        EXPECT_EQ(Names(*store), c.names);
    }
    // The loop's last store must be gone by now, since a store saves when it is destroyed and
    // could put the file back.
    ASSERT_TRUE(win::DeleteFile(win::GetProgramDir() + "sw\\Device.~zm\\PseudoDev.~zm"));
    auto store = MakeStore();
    EXPECT_EQ(store->LoadPseudoDevices(), -1);
    EXPECT_EQ(Names(*store), std::vector<std::string>{"Single Dev"});
}

TEST_F(DeviceStoreTest, SavingWritesOnlyOperatorDevices) {
    {
        auto store = MakeStore();
        ASSERT_EQ(store->SetPseudoDevice("Proof Room", "Type A", "", 2), 0);
        ASSERT_EQ(store->SetPseudoDevice("Second", "Single Dev", "", 1), 0);
        // Result 1 means that an existing entry, matched without regard to case, was changed; 0
        // means that one was added.
        EXPECT_EQ(store->SetPseudoDevice("PROOF ROOM", "Type B", "lpt1", 2), 1);
        // Each of the three strings is too long and is cut to 127 bytes, not refused.
        EXPECT_EQ(store->SetPseudoDevice(std::string(200, 'L'), std::string(130, 'T'),
                                         std::string(128, 'A'), 2),
                  0);
        EXPECT_EQ(store->RemovePseudoDevice("absent"), -1);
        PseudoDevEntry* e = nullptr;
        ASSERT_EQ(store->FindPseudoDevice("proof room", &e), 0);
        EXPECT_EQ(e->name, "Proof Room");  // the name keeps its spelling
        EXPECT_EQ(e->deviceType, "Type B");
    }  // the destructor saves
    std::string file = box.ReadFile(DeviceDir() + kPseudoDevFileName);
    // The store held four devices, but the count is 2: "Second" and "Single Dev" are of kind 1 and
    // stay out of the file.
    EXPECT_EQ(file, PseudoDevBytes()
                        .Int(1001)
                        .Int(2)
                        .Record("Proof Room", "Type B", "lpt1")
                        .Record(std::string(127, 'L'), std::string(127, 'T'), std::string(127, 'A'))
                        .Bytes());
    // No temporary file is left beside it.
    std::vector<win::FindData> entries;
    ASSERT_TRUE(win::FindFiles(win::GetProgramDir() + "sw\\Device.~zm\\*.*", entries));
    size_t files = 0;
    // The pattern also matches directories, which must not count as leftover files.
    for (const auto& e : entries)
        files += !e.IsDirectory();
    EXPECT_EQ(files, 1u);

    auto store = MakeStore();
    // "Second" did not survive, being of kind 1, while "Single Dev" is back because the scan makes
    // it anew from the plug-in.
    EXPECT_EQ(Names(*store),
              (std::vector<std::string>{"Proof Room", std::string(127, 'L'), "Single Dev"}));
    EXPECT_EQ(store->RemovePseudoDevice("proof room"), 0);
    ASSERT_EQ(store->SetPseudoDevice("Second", "Single Dev", "", 1), 0);
    EXPECT_EQ(store->SavePseudoDevices(), 0);  // two devices of kind 1, one of kind 2
    // Bytes 4 to 7 hold the record count, after the version. The explicit length keeps the zero
    // bytes in the expected string.
    EXPECT_EQ(box.ReadFile(DeviceDir() + kPseudoDevFileName).substr(4, 4),
              std::string("\x01\0\0\0", 4));
}

TEST_F(DeviceStoreTest, PluginDevicesAreListedOnce) {
    auto store = MakeStore();
    EXPECT_EQ(store->AddPluginDevice("Type C", 2), 0);
    EXPECT_EQ(store->AddPluginDevice("Type C", 2), 1);
    // "type a" counts as the listed "Type A" although both the case and the kind differ. New types
    // go to the end of the list.
    EXPECT_EQ(store->AddPluginDevice("type a", 1), 1);
    std::vector<std::string> types;
    store->GetPluginDevices(types);
    EXPECT_EQ(types, (std::vector<std::string>{"Type B", "Type A", "Type C"}));
}

TEST_F(DeviceStoreTest, ConfigurationBlobs) {
    auto store = MakeStore();
    // The zeros and 0xFF would expose any handling of the blob as text.
    const uint8_t bytes[] = {0, 1, 2, 0xFF, 0, 7};
    store->SetConfig(bytes, sizeof bytes);
    ASSERT_EQ(store->SaveDeviceConfig("A/B:C"), 1);
    EXPECT_EQ(box.ReadFile(DeviceDir() + "A_B_C"),
              std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));

    // The blob is emptied first, so that the bytes compared below can only come from the file.
    store->SetConfig(nullptr, 0);
    ASSERT_EQ(store->LoadDeviceConfig("A/B:C"), 1);
    EXPECT_EQ(store->GetConfig(), std::vector<uint8_t>(std::begin(bytes), std::end(bytes)));
    // No blob file: the blob is empty, also after one was loaded.
    EXPECT_EQ(store->LoadDeviceConfig("Other"), 0);
    EXPECT_TRUE(store->GetConfig().empty());
    // An empty blob writes an empty file.
    ASSERT_EQ(store->SaveDeviceConfig("Empty"), 1);
    EXPECT_EQ(box.ReadFile(DeviceDir() + "Empty"), "");
    // An empty file still counts as loaded and gives 1, where a missing one gives 0. The blob is
    // empty in both cases.
    EXPECT_EQ(store->LoadDeviceConfig("Empty"), 1);
    EXPECT_TRUE(store->GetConfig().empty());
    EXPECT_EQ(store->LoadDeviceConfig(""), 0);
    EXPECT_EQ(store->SaveDeviceConfig(""), 0);
}

TEST_F(DeviceStoreTest, TheDestructorEndsAnOpenJob) {
    auto store = MakeStore();
    CPluginHost* h = store->GetHost();
    ASSERT_EQ(h->Attach("Type A", "Proofer", 0), 1);
    PageHeader header{};
    h->SetTiming({1, 1, 1000});
    EXPECT_EQ(h->OutFeedPage(&header, 0.0f, 1), 0);
    store->SetJobOpen(1);
    // Forget the calls of the attach and the page, so that what remains comes from the destructor:
    // the job is ended before the plug-in is shut down.
    script.calls.clear();
    store.reset();
    EXPECT_EQ(script.Selectors(),
              (std::vector<uint32_t>{D_OPEN_ENDJOB, D_CLOSE_ENDJOB, D_SHUTDOWN}));
}

// The job thread sets the job-open flags (the store's when a job starts the device, the
// host's with every page) and the attached flag changes, while the user-interface thread
// reads them; under ThreadSanitizer a plain access among them is reported.
TEST_F(DeviceStoreTest, FlagsAreReadWhileTheJobThreadSetsThem) {
    auto store = MakeStore();
    CPluginHost* h = store->GetHost();
    ASSERT_EQ(h->Attach("Type A", "Proofer", 0), 1);
    h->SetTiming({1, 1, 1000});
    store->SetAttached(1);
    std::atomic<bool> done{false};
    std::thread job([&] {
        char colorants[kRasterFormatBufferSize] = "K";
        for (int32_t i = 0; i < 40; ++i) {
            RasterFormat format{};
            format.colorantNames = colorants;
            void* priv = nullptr;
            if (h->PrepareJob(format, &priv) == 1)
                store->SetJobOpen(1);
            PageHeader header{};
            h->OutFeedPage(&header, 0.0f, 0);
            store->SetJobOpen(0);
            // The last round has i = 39, which leaves the attached flag at 1 for the check after
            // the join.
            store->SetAttached(i % 2);
        }
        done = true;
    });
    // Only the reading thread touches this, so it needs no atomic. It gathers the verdict, and a
    // value other than 0 or 1 ends the loop early.
    bool bad = false;
    while (!done && !bad) {
        for (int32_t flag : {store->GetJobOpen(), h->GetJobOpen(), store->GetAttached()})
            bad = bad || (flag != 0 && flag != 1);
    }
    // The final values are settled only after the join, and destroying a joinable std::thread
    // would terminate the program.
    job.join();
    EXPECT_FALSE(bad);
    EXPECT_EQ(h->GetJobOpen(), 1);  // the last page was sent
    // The store's flag was reset by the job thread while the host's stayed at 1, so the two are
    // independent.
    EXPECT_EQ(store->GetJobOpen(), 0);
    EXPECT_EQ(store->GetAttached(), 1);
}

}  // namespace
