/*
 * Runs the application object in a sandbox through its whole life: start, device selection,
 * polling, a changed configuration and the close. InitInstance takes the instance lock, builds the
 * device store and the buffers from the profile and attaches the current device. OnClose stops a
 * running job, frees the buffers and ends the loop, and after ExitInstance the lock is gone. Some
 * tests leave out InitInstance and set up the parts they need by hand. Settings reach the
 * application through the profile file, so they are written before the call that reads them.
 */
#include "tovra/tovra_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/files.h"
#include "support/tovra_fixture.h"
#include "tovra/dialogs/system_config_dlg.h"
#include "tovra/strings.h"

using namespace tovra;

namespace {

class TovraAppTest : public tovratest::TovraFixture {
  protected:
    void SetUp() override {
        TovraFixture::SetUp();
        win::AppWriteProfileString("Tovrane", "Language", "Default");
    }
    // String overrides are global to the process; a loaded language pack would otherwise change
    // the texts that later tests expect.
    void TearDown() override {
        win::ClearStringOverrides();
        TovraFixture::TearDown();
    }
    // The pseudo device "Dev1" in the store's file, a definition "Dev A" on it and a cassette.
    void DefineDevice() {
        // The pseudo devices reach the program's own store through the file, so they are saved
        // before the fixture's store is dropped.
        Store().SavePseudoDevices();
        store.reset();
        script.state = {};  // the program's own store starts with a fresh device
        WriteDefinition("Dev A",
                        "[System]\r\nDeviceName=Dev1\r\nPollingDir=C:\\hot\\a\r\n"
                        "MoveTiffTo=C:\\moved\r\nCassetteName=roll\r\nFoilioRotate=1\r\n"
                        "IsCopyPLYTo=1\r\nCopyPLYTo=C:\\copies\r\nTopMargin=0.1\r\n"
                        "PollingEnable=1\r\n[Proofing]\r\nPrfDpi=300\r\n"
                        "[MediaMgr]\r\nIsCutAfterPage=1\r\nCutAfterPages=4\r\n");
        // The cassette file is binary: 32-bit numbers with the low byte first, and a name preceded
        // by its length, here 4 for Roll. The 42 after the name is the value later expected in
        // m_nCassetteNo, and CassetteName=roll in the definition finds the entry although the case
        // differs.
        std::string cassettes;
        auto i32 = [&](int32_t v) {
            for (int i = 0; i < 4; ++i)
                cassettes += static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
        };
        i32(1001);
        i32(1);
        i32(4);
        cassettes += "Roll";
        i32(42);
        cassettes += std::string(16, '\0');
        box.WriteFile("program/Config/Cassette.Ctrl/Cassette.dat", cassettes);
    }
    std::vector<std::string> Shown() const { return BoxTexts(); }
};

TEST_F(TovraAppTest, ApplySystemConfigBuildsTheStoreTheBuffersAndTheSnapshot) {
    win::AppWriteProfileInt("System", "PageBufSize", 4 * 51200);
    win::AppWriteProfileInt("System", "PollingTime", 3);
    win::AppWriteProfileInt("Tovrane", "NumBandsInPageBuf", 5);
    win::AppWriteProfileInt("Tovrane", "DEBUG", 1);
    CTovraApp app;
    app.m_profile = ReadAllProfileValues();
    ASSERT_EQ(app.ApplySystemConfig(), 0);
    ASSERT_NE(app.m_pDeviceStore, nullptr);
    ASSERT_NE(app.m_pPageBuf, nullptr);
    ASSERT_NE(app.m_pPrinterBuf, nullptr);
    EXPECT_EQ(app.m_nPageBufSize, 4 * 51200);
    EXPECT_EQ(app.m_nPrinterBufSize, 10240);
    const auto s = app.Settings();
    EXPECT_EQ(s->output.pageBufSize, 4 * 51200);
    EXPECT_EQ(s->output.numBandsInPageBuf, 5);
    EXPECT_EQ(s->output.debug, 1);
    EXPECT_EQ(s->output.ripSWDir, win::GetProgramDir() + "SW\\");
    EXPECT_EQ(app.m_profile.pollingTime, 3);
    EXPECT_EQ(app.GetQueueSettings().dupDelimeter, '~');
    EXPECT_EQ(app.GetCompressionCode(), 32946);

    // The same size keeps the buffer; only the polling time changed: no restart notice.
    uint8_t* kept = app.m_pPageBuf.get();
    win::AppWriteProfileInt("System", "PollingTime", 7);
    ASSERT_EQ(app.ApplySystemConfig(), 0);
    EXPECT_EQ(app.m_pPageBuf.get(), kept);
    EXPECT_EQ(app.m_profile.pollingTime, 7);
    EXPECT_TRUE(Shown().empty());
    EXPECT_EQ(app.Settings()->output.pageBufSize, 4 * 51200);
    // A reader that holds the old snapshot keeps consistent settings while a new one takes its
    // place, so a snapshot must not be changed once it is handed out.
    EXPECT_NE(app.Settings(), s);  // a new snapshot; the old one stays as it was
    EXPECT_EQ(s->output.pageBufSize, 4 * 51200);

    // A new plug-in folder asks for a restart and closes the program.
    win::AppWriteProfileString("System", "RipSWDir", "D:\\Other\\SW\\");
    ASSERT_EQ(app.ApplySystemConfig(), 0);
    EXPECT_EQ(Shown(), (std::vector<std::string>{OwnString(IDS_RESTART_SETTING)}));
    app.Loop().Pump();
    EXPECT_TRUE(app.Loop().HasQuit());
}

TEST_F(TovraAppTest, FailedPageBufferIsReportedAndTheStoreIsMadeAnyway) {
    DefineDevice();
    // Taken as an unsigned 32-bit count of KB, -1 asks for about 4 TiB, and the test relies on
    // that allocation failing.
    win::AppWriteProfileInt("System", "PageBufSize", -1);  // 4294967295 KB
    CTovraApp app;
    app.m_profile = ReadAllProfileValues();
    // InitInstance is not run here, so the test makes the two device dialogs itself and loads the
    // definitions before SelectDevice is asked for Dev A.
    app.m_pDeviceSetupDlg = std::make_unique<CDeviceSetupDlg>();
    app.m_pDeviceSetupMgrDlg = std::make_unique<CDeviceSetupMgrDlg>();
    app.m_pDeviceSetupMgrDlg->LoadDevices();
    EXPECT_EQ(app.ApplySystemConfig(), -1);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Memory Allocate Error"}));
    EXPECT_EQ(app.m_pPageBuf, nullptr);
    EXPECT_EQ(app.m_nPageBufSize, 0);  // not remembered: the next apply tries again
    EXPECT_NE(app.m_pPrinterBuf, nullptr);
    ASSERT_NE(app.m_pDeviceStore, nullptr);
    EXPECT_EQ(app.SelectDevice("Dev A"), 0);
    EXPECT_EQ(app.m_pDeviceStore->GetAttached(), 1);

    win::AppWriteProfileInt("System", "PageBufSize", 1024);
    EXPECT_EQ(app.ApplySystemConfig(), 0);
    EXPECT_NE(app.m_pPageBuf, nullptr);
    EXPECT_EQ(app.m_nPageBufSize, 1024);
}

TEST_F(TovraAppTest, StartUpAttachesTheCurrentDeviceAndCloseWritesTheState) {
    DefineDevice();
    // The current device is matched without regard to case, and the application takes over the
    // spelling of the definition, Dev A.
    win::AppWriteProfileString("System", "CurDevName", "dev a");
    win::AppWriteProfileInt("System", "PageBufSize", 2048);
    win::AppWriteProfileInt("Tovrane", "RemoveSrc", 1);
    win::AppWriteProfileString("Tovrane", "VarnholdIPAddress", "3232235530");  // 192.168.0.10
    win::AppWriteProfileString("System", "LocalDisk", box.WinPath("local"));
    // A proof job left on the local disk: the close removes the ~zmTempProof~.Dir folder with its
    // contents but keeps the folder that holds it.
    box.WriteFile("local/~zmTempProof~.Dir/job/page.tif", "x");
    CTovraApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(app.HoldsInstanceLock());
    EXPECT_EQ(app.m_strCurDevName, "Dev A");
    ASSERT_NE(app.m_pDeviceStore, nullptr);
    EXPECT_EQ(app.m_pDeviceStore->GetAttached(), 1);
    EXPECT_EQ(app.m_pDeviceStore->GetJobOpen(), 1);
    EXPECT_EQ(app.m_strPollingDir, "C:\\hot\\a");
    EXPECT_EQ(app.m_nCassetteNo, 42);
    EXPECT_EQ(app.m_nFoilioRotate, 1);
    EXPECT_EQ(app.m_fTopMargin, 0.1f);
    EXPECT_EQ(app.m_nPrfDpi, 300);
    EXPECT_EQ(app.m_nCutAfterPages, 4);
    EXPECT_EQ(app.m_bCopyAfterOutput, 1);
    EXPECT_EQ(app.m_strCopyAfterOutputDir, "C:\\copies");
    EXPECT_EQ(app.m_arrDeviceFolders, (std::vector<std::string>{"C:\\hot\\a", "C:\\moved"}));
    EXPECT_EQ(app.DeviceMenuNames(), (std::vector<std::string>{"Dev A"}));
    EXPECT_EQ(app.m_bEnableStopPrinting, 0);
    EXPECT_EQ(app.m_bEnableSetup, 1);
    EXPECT_EQ(static_cast<uint32_t>(app.m_dlgVarnhold.m_nVarnholdIPAddress), 0xC0A8000Au);
    EXPECT_EQ(engine::VarnholdAddressText(app.m_dlgVarnhold.m_nVarnholdIPAddress), "192.168.0.10");

    // A second start in the same program folder is refused and leaves the profile alone.
    const std::string profileBefore = box.ReadFile("windows/tovra.ini");
    {
        // The inner block destroys the second application while the first still holds the lock, so
        // the check after it also covers what the destructor might write to the profile.
        CTovraApp second;
        EXPECT_FALSE(second.InitInstance());
        EXPECT_EQ(Shown().back(), "Tovrane is running on another window.");
    }
    EXPECT_EQ(box.ReadFile("windows/tovra.ini"), profileBefore);

    // The device menu selects by its entries; an unknown name leaves the current device.
    EXPECT_EQ(app.SelectDevice("Gone"), -1);
    EXPECT_EQ(app.m_strCurDevName, "Dev A");

    // The profile still says 1, so the 0 found after the close shows that the member was written
    // back.
    app.m_bRemoveSrc = 0;
    // The request is made before Run starts, so Run finds it, handles it and returns instead of
    // waiting.
    app.RequestClose();
    EXPECT_EQ(app.Run(), 0);
    app.ExitInstance();
    EXPECT_FALSE(app.HoldsInstanceLock());
    EXPECT_EQ(win::AppGetProfileString("System", "CurDevName", ""), "Dev A");
    EXPECT_EQ(win::AppGetProfileInt("Tovrane", "RemoveSrc", -1), 0);
    EXPECT_EQ(app.m_pPageBuf, nullptr);
    EXPECT_EQ(app.m_pQueueManager, nullptr);
    EXPECT_TRUE(box.Exists("program/que.dir/quedev.ctl2"));
    EXPECT_FALSE(box.Exists("local/~zmTempProof~.Dir"));
    EXPECT_TRUE(box.Exists("local"));
}

// Neither a current device without a definition nor a hook library that cannot be loaded stops the
// start or shows a box. The close has to work with no device attached.
TEST_F(TovraAppTest, MissingCurrentDeviceLeavesNoneAndHookLibraryMayBeMissing) {
    DefineDevice();
    win::AppWriteProfileString("System", "CurDevName", "Removed");
    win::AppWriteProfileString("System", "ZMPluginName", "nohook.so");
    CTovraApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_EQ(app.m_strCurDevName, "");
    EXPECT_EQ(app.m_pDeviceStore->GetAttached(), 0);
    EXPECT_FALSE(app.m_pHooks->IsLoaded());
    EXPECT_TRUE(Shown().empty());
    EXPECT_TRUE(app.OnClose());
    app.ExitInstance();
}

// A job thread that uses the buffers and the device store until it is told to stop.
class BusyJob : public JobThreadControl {
  public:
    // The thread starts in the constructor body, after all members are initialised, because it
    // uses stop_ and app_ at once.
    explicit BusyJob(CTovraApp& app) : app_(app) {
        thread_ = std::thread([this] {
            uint64_t sum = 0;
            while (!stop_.load()) {
                const uint8_t* page = app_.m_pPageBuf.get();
                // The remainder keeps the index below 1024, inside the 1024 KB buffer that the
                // test configures.
                sum += page ? page[(sum * 7919) % 1024] : 1;
                sum += static_cast<uint64_t>(app_.m_pDeviceStore->GetAttached());
                app_.m_dOutputPercent = 50.0;
                std::this_thread::yield();
            }
            // Recorded after the stop request and before the thread ends, so the answer is there
            // once Join returns. It is true only if the page buffer and the queue manager both
            // still exist at that point.
            sawBuffer_ = app_.m_pPageBuf != nullptr && app_.m_pQueueManager != nullptr;
            (void)sum;
        });
    }
    // Destroying a std::thread that is still joinable ends the process, so a job that was not
    // joined by the close is stopped and joined here. After Join there is nothing left to do.
    ~BusyJob() override {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
        }
    }
    void RequestStop() override { stop_ = true; }
    void Join() override { thread_.join(); }
    // Static so that the result outlives the job object, which belongs to the application and can
    // be gone when the test looks.
    static std::atomic<bool> sawBuffer_;

  private:
    CTovraApp& app_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
std::atomic<bool> BusyJob::sawBuffer_{false};

TEST_F(TovraAppTest, CloseWhileAJobRunsStopsTheJobBeforeFreeingWhatItUses) {
    DefineDevice();
    win::AppWriteProfileString("System", "CurDevName", "Dev A");
    win::AppWriteProfileInt("System", "PageBufSize", 1024);
    CTovraApp app;
    ASSERT_TRUE(app.InitInstance());
    BusyJob::sawBuffer_ = false;
    app.SetJobThread(std::make_unique<BusyJob>(app));
    // No real output runs, so the flags of a job in progress are set by hand; with them OnClose
    // asks before it closes.
    app.m_bJobRunning = 1;
    app.m_bJobDone = 0;

    // Scripts one answer only; the second OnClose below gets the default.
    boxes.Answer(win::IDNO);  // "still in printing": keep running
    EXPECT_FALSE(app.OnClose());
    EXPECT_NE(app.m_pPageBuf, nullptr);
    EXPECT_FALSE(app.Loop().HasQuit());

    EXPECT_TRUE(app.OnClose());  // the default answer Yes
    EXPECT_EQ(Shown().back(), "The page is still in printing\nDo you really want to quit?");
    EXPECT_TRUE(BusyJob::sawBuffer_.load());  // the job ended while everything was there
    EXPECT_EQ(app.m_pPageBuf, nullptr);
    EXPECT_EQ(app.m_bJobRunning, 0);
    EXPECT_EQ(app.m_bStopOutput, 1);
    EXPECT_TRUE(app.Loop().HasQuit());
    app.ExitInstance();
}

// A pack is taken only if its version, string 59903, and its product, string 59904, match the
// program; the product may differ in case. Otherwise the built-in texts stay and one box is shown.
// The pack's own 31222 words that message, filled with path, product, version and the name in
// 59900; without it the program's short text is filled with the path.
TEST_F(TovraAppTest, LanguagePackIsCheckedByVersionAndProduct) {
    const std::string path = box.WinPath("lang.lng");
    const std::string ownText = "Tovrane is running on another window.";
    const struct {
        const char* what;
        std::string pack;     // "" for no file
        std::string message;  // the box shown, "" for none
        std::string text31214;
    } cases[] = {
        {"match",
         "[Strings]\r\n59903=RC6080916\r\n59904=tovrane\r\n31214=Tovrane laeuft schon.\r\n", "",
         "Tovrane laeuft schon."},
        {"other version with 31222",
         "[Strings]\r\n59903=RC6080917\r\n59904=Tovrane\r\n59900=Deutsch\r\n"
         "31222=%s passt nicht: %s %s %s\r\n",
         path + " passt nicht: Tovrane RC6080917 Deutsch", ownText},
        {"other product without 31222", "[Strings]\r\n59903=RC6080916\r\n59904=Other\r\n",
         FillPercentS(OwnString(IDS_LANGUAGE_MISMATCH_SHORT), path), ownText},
        {"missing file", "", "Error: Can't access file: " + path, ownText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes the previous case, whose overrides and pack file would otherwise still be there;
        // the last case relies on the file being gone.
        win::ClearStringOverrides();
        std::filesystem::remove(box.Path("lang.lng"));
        if (!c.pack.empty())
            box.WriteFile("lang.lng", c.pack);
        win::AppWriteProfileString("Tovrane", "Language", path);
        const size_t before = boxes.Shown().size();
        CTovraApp app;
        app.LoadLanguage();
        EXPECT_EQ(TovraString(IDS_ALREADY_RUNNING), c.text31214);
        const auto shown = Shown();
        ASSERT_EQ(shown.size(), before + (c.message.empty() ? 0 : 1));
        if (!c.message.empty()) {
            EXPECT_EQ(shown.back(), c.message);
        }
    }
    EXPECT_EQ(LanguageVersionNumber("RC6080916"), 6080916);
    EXPECT_EQ(LanguageVersionNumber("RC"), 0);
    EXPECT_EQ(LanguageVersionNumber("RCx"), 0);
}

TEST_F(TovraAppTest, SystemConfigOkWritesTheBandCountAndApplies) {
    CTovraApp app;
    app.m_profile = ReadAllProfileValues();
    ASSERT_EQ(app.ApplySystemConfig(), 0);
    AppServices services;
    // Takes the place of the user: the dialog arrives loaded from the profile, and the function
    // fills its controls, enters 307200 as the page buffer and presses OK.
    services.runSystemConfig = [](CSystemConfigDlg& dlg) {
        EXPECT_EQ(dlg.m_uPageBufSize, 128000u);
        dlg.OnInitDialog();
        dlg.Controls().SetText(CSystemConfigDlg::IDC_PAGE_BUF, std::to_string(6 * 51200));
        return dlg.OnOK() ? IDOK : IDCANCEL;
    };
    app.SetServices(services);
    app.OnSystemConfig();
    // 307200 KB are 6 units of 51200, raised to the odd 7. The count has to be stored before the
    // settings are applied, or the new snapshot would keep the old number.
    EXPECT_EQ(win::AppGetProfileInt("Tovrane", "NumBandsInPageBuf", 0), 7);
    EXPECT_EQ(app.m_nPageBufSize, 6 * 51200);
    EXPECT_EQ(app.Settings()->output.numBandsInPageBuf, 7);
    EXPECT_EQ(app.m_bSetupDialogOpen, 0);
    EXPECT_TRUE(Shown().empty());
}

}  // namespace

namespace {

TEST_F(TovraAppTest, StartPollingTogglesAndTheDeviceMenuSelects) {
    DefineDevice();
    WriteDefinition("Dev B", "[System]\r\nDeviceName=Dev1\r\nPollingDir=C:\\hot\\b\r\n");
    win::AppWriteProfileInt("System", "PageBufSize", 1024);
    win::AppWriteProfileInt("System", "PollingTime", 0);
    CTovraApp app;
    ASSERT_TRUE(app.InitInstance());
    app.OnStartPolling();  // a polling time of 0 or less disables polling
    EXPECT_EQ(app.m_bPolling, 0);
    // Changed in the loaded profile only, without a write to the file; OnStartPolling looks at
    // this value when it is called.
    app.m_profile.pollingTime = 1;
    app.OnStartPolling();
    EXPECT_EQ(app.m_bPolling, 1);
    EXPECT_EQ(app.m_bEnableSetup, 0);
    EXPECT_EQ(app.m_bAutoStart, 1);
    app.OnPollTimer();
    EXPECT_EQ(app.PollCount(), 1u);
    app.OnStartPolling();
    EXPECT_EQ(app.m_bPolling, 0);
    EXPECT_EQ(app.m_bEnableSetup, 1);
    app.OnPollTimer();  // a tick after polling stopped only kills the timer
    EXPECT_EQ(app.PollCount(), 1u);

    ASSERT_EQ(app.DeviceMenuNames(), (std::vector<std::string>{"Dev A", "Dev B"}));
    // Menu ids are the first id plus the index in DeviceMenuNames, so plus 1 is Dev B, while plus
    // 5 lies past the two entries and changes nothing.
    app.OnSelectDeviceMenu(kSelectDeviceMenuFirst + 1);
    EXPECT_EQ(app.m_strCurDevName, "Dev B");
    EXPECT_EQ(app.m_strPollingDir, "C:\\hot\\b");
    app.OnSelectDeviceMenu(kSelectDeviceMenuFirst + 5);  // no such item
    EXPECT_EQ(app.m_strCurDevName, "Dev B");
    EXPECT_TRUE(app.OnClose());
    app.ExitInstance();
}

}  // namespace

namespace {

TEST_F(TovraAppTest, HookLibraryIsLoadedFromThePluginFolderWhenThere) {
    // A loadable library that has neither hook function, which shows that loading and finding the
    // entry points are separate steps: the first succeeds while both lookups come up empty.
    box.WriteFile("program/plugin/hook.so", zmtest::ReadBinaryFile(ZM_NO_ENTRY_PLUGIN));
    win::AppWriteProfileString("System", "ZMPluginName", "hook.so");
    CTovraApp app;
    ASSERT_TRUE(app.InitInstance());
    EXPECT_TRUE(app.m_pHooks->IsLoaded());
    EXPECT_FALSE(app.m_pHooks->HasBeforeDOpen());  // neither entry point: the calls are skipped
    EXPECT_FALSE(app.m_pHooks->HasAfterDClose());
    EXPECT_TRUE(app.OnClose());
    EXPECT_FALSE(app.m_pHooks->IsLoaded());
    app.ExitInstance();
}

}  // namespace
