// The hot-folder poll and the job thread of the application object, on the test plug-in: the
// pickup rule, TIFF input (moved, checked, wrapped), the result words' actions on the queue,
// the log lines, RemoveSrc and the job numbering. The polls are called directly; a job is
// waited for (bounded) while the main loop's posted calls are run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/jobs/queue_manager.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "support/tovra_fixture.h"
#include "testsupport/page_job.h"
#include "testsupport/plugin_fixture.h"
#include "testsupport/ply_builder.h"
#include "tovra/job_dispatch.h"
#include "tovra/tovra_app.h"

using namespace tovra;

namespace {

constexpr int32_t kPlyImage = 2;

class JobDispatchTest : public tovratest::TovraFixture {
  protected:
    void SetUp() override {
        TovraFixture::SetUp();
        Store().SavePseudoDevices();
        store.reset();
        script.state = {};
        win::AppWriteProfileString("Tovrane", "Language", "Default");
        win::AppWriteProfileString("System", "CurDevName", "Dev A");
        win::AppWriteProfileString("System", "PollingTime", "1");
        // Small buffers: 1 KB bands, 4 host bands, a 12 KB page buffer.
        win::AppWriteProfileString("System", "BandSize", "1");
        win::AppWriteProfileString("System", "PrinterBufSize", "4");
        win::AppWriteProfileString("System", "PageBufSize", "12");
        box.MakeDir("hot/a");
        box.MakeDir("moved");
        box.MakeDir("jobs");
    }
    void TearDown() override {
        app.reset();
        TovraFixture::TearDown();
    }
    // The device "Dev A" on the test plug-in's device; `more` adds [System] lines.
    void Define(int scanType, const std::string& more = "") {
        WriteDefinition("Dev A", "[System]\r\nDeviceName=Dev1\r\nPollingDir=" + Hot() +
                                     "\r\nPollingEnable=1\r\nScanType=" + std::to_string(scanType) +
                                     "\r\n" + more);
    }
    std::string Hot() const { return box.WinPath("hot/a"); }
    std::string Moved() const { return box.WinPath("moved"); }
    void Start() {
        app = std::make_unique<CTovraApp>();
        ASSERT_TRUE(app->InitInstance());
    }
    // A layout of one 1-bit page at 72 dpi; the page is written unless `withPage` is false.
    std::string WriteJob(const std::string& name, bool withPage = true) {
        const std::string page = box.WinPath("jobs/" + name + ".1KX");
        if (withPage) {
            EXPECT_TRUE(zmtest::WriteSeparation(page, 64, 48, 72));
        }
        zmtest::PlyBytes b;
        b.FolioStart(64, 48, 72, 100).Image(kPlyImage, page, {0, 0, 64, 48}).FolioEnd();
        box.WriteFile("hot/a/" + name + ".ply", b.Bytes());
        return page;
    }
    // Two polls: the first sees the files, the second takes those that stayed as they were.
    void Poll(int times = 2) {
        for (int i = 0; i < times; ++i)
            app->PollHotFolders();
    }
    // Waits (at most about 30 seconds) for the running job to end, running the main loop.
    bool WaitForJob() {
        for (int i = 0; i < 3000; ++i) {
            app->Loop().Pump();
            if (app->m_bJobDone.load() && !app->m_bJobRunning.load()) {
                app->Loop().Pump();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string Log() const {
        return box.Exists("program/zm.log") ? box.ReadFile("program/zm.log") : "";
    }
    engine::QueueSnapshot Queue() const { return app->m_pQueueManager->GetSnapshot(); }
    std::vector<std::string> Names(const std::string& rel) const {
        std::vector<win::FindData> found;
        std::vector<std::string> names;
        win::FindFiles(box.WinPath(rel) + "\\*", found);
        for (const auto& f : found)
            if (!f.IsDots() && !f.IsDirectory())
                names.push_back(f.name);
        return names;
    }

    std::unique_ptr<CTovraApp> app;
};

TEST_F(JobDispatchTest, LayoutJobIsOutputLoggedAndHeldAsDone) {
    Define(0);
    Start();
    WriteJob("card");
    Poll(1);
    EXPECT_TRUE(box.Exists("hot/a/card.ply")) << "a file seen once is not taken yet";
    Poll(1);
    ASSERT_TRUE(WaitForJob());
    EXPECT_EQ(app->LastJobResult(), 0u);
    EXPECT_FALSE(box.Exists("hot/a/card.ply"));
    ASSERT_EQ(script.pages.size(), 1u);
    EXPECT_EQ(script.pages[0].header.imageWidth, 64);
    const std::string log = Log();
    EXPECT_NE(log.find("{00001}(" + box.WinPath("program/que.dir") + "\\card.ply) Completed\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log[0], ' ');
    const auto q = Queue();
    ASSERT_EQ(q.held.size(), 1u);
    EXPECT_EQ(q.held[0], "1card.ply");
    EXPECT_TRUE(q.active.empty());
    EXPECT_EQ(win::AppGetProfileInt("Tovrane", "JobSequence", 0), 1);
}

// The page record carries the exposure of the page's resolution from the device's table, else
// its Default entry.
TEST_F(JobDispatchTest, ExposureComesFromTheDevicesTable) {
    struct Case {
        const char* table;
        int32_t exposure;
    } cases[] = {{"Default=7\r\nExposure72=55\r\n", 55}, {"Default=7\r\nExposure2400=55\r\n", 7}};
    for (const Case& c : cases) {
        Define(0, std::string("[Exposure]\r\n") + c.table);
        script.pages.clear();
        Start();
        WriteJob("card");
        Poll();
        ASSERT_TRUE(WaitForJob());
        ASSERT_EQ(script.pages.size(), 1u);
        EXPECT_EQ(script.pages[0].header.exposure, c.exposure) << c.table;
        app.reset();
    }
}

// The site's hook library is called before the device is opened and after it is closed, and
// its questions about the devices are answered from the device list and the current device.
TEST_F(JobDispatchTest, HookLibraryIsCalledAroundTheOutputOfAJob) {
    box.WriteFile("program/plugin/hook.so", zmtest::ReadBinaryFile(ZM_TEST_HOOK));
    win::AppWriteProfileString("System", "ZMPluginName", "hook.so");
    const std::string out = box.Path("hook.txt");
    ::setenv("ZM_TEST_HOOK_OUT", out.c_str(), 1);
    ::setenv("ZM_TEST_HOOK_SCRIPT", "all", 1);
    Define(0);
    Start();
    WriteJob("card");
    Poll();
    ASSERT_TRUE(WaitForJob());
    ::unsetenv("ZM_TEST_HOOK_OUT");
    ::unsetenv("ZM_TEST_HOOK_SCRIPT");
    EXPECT_EQ(app->LastJobResult(), 0u);
    ASSERT_TRUE(box.Exists("hook.txt"));
    const std::string answers = box.ReadFile("hook.txt");
    const size_t before = answers.find("BeforeDOpen called\n");
    const size_t after = answers.find("AfterDClose called\n");
    ASSERT_NE(before, std::string::npos) << answers;
    ASSERT_NE(after, std::string::npos) << answers;
    EXPECT_LT(before, after);
    EXPECT_NE(answers.find("BeforeDOpen current-device request 17 result 6 bytes 6\nDev A"),
              std::string::npos)
        << answers;
}

TEST_F(JobDispatchTest, MissingImageFailsWithTheLayoutsTextAndStaysHeldAsFailed) {
    Define(0);
    Start();
    const std::string page = WriteJob("gone", false);
    Poll();
    // The job ends without the main loop running: its box waits for the loop, the job thread
    // does not wait for the box.
    for (int i = 0; i < 3000 && !app->m_bJobDone.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(app->m_bJobDone.load());
    EXPECT_TRUE(BoxTexts().empty());
    ASSERT_TRUE(WaitForJob());
    EXPECT_EQ(app->LastJobResult() & 0xF0000000u, 0x10000000u);
    const std::string log = Log();
    EXPECT_EQ(log[0], 'X') << log;
    EXPECT_NE(log.find(" Error 10000000 , Image (" + page + ") not found\n"), std::string::npos)
        << log;
    const auto q = Queue();
    ASSERT_EQ(q.held.size(), 1u);
    EXPECT_EQ(q.held[0], "2gone.ply");
    EXPECT_TRUE(script.pages.empty());
    // PopupErr: the box was shown by the main loop, not on the job thread.
    const auto shown = BoxTexts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "Image (" + page + ") not found");
}

TEST_F(JobDispatchTest, PluginErrorClassesActOnTheQueueAndDisableOutput) {
    struct Case {
        int32_t dError;
        uint32_t result;
        bool backInFront;
        bool disabled;
    };
    const Case cases[] = {
        {0x1001, 0x10000000, false, false},
        {0x2001, 0x14000000, true, false},
        {0x3001, 0x1C000000, true, true},
        {0x4001, 0x18000000, false, true},
    };
    Define(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dError);
        script.faults = {{plugin_api::D_OUTPUT, 1, plugin_api::PLUGIN_OK, c.dError, 0}};
        script.calls.clear();
        script.state = {};
        app.reset();
        Start();
        app->m_pQueueManager->SetHeldList({});
        app->m_pQueueManager->SetActiveList({});
        WriteJob("err");
        box.WriteFile("hot/a/zz.ply", box.ReadFile("hot/a/err.ply"));
        Poll();
        ASSERT_TRUE(WaitForJob());
        EXPECT_EQ(app->LastJobResult(), c.result);
        const auto q = Queue();
        if (c.backInFront) {
            ASSERT_EQ(q.active.size(), 2u);
            EXPECT_EQ(q.active[0], "0err.ply");
            EXPECT_TRUE(q.held.empty());
        } else {
            ASSERT_EQ(q.held.size(), 1u);
            EXPECT_EQ(q.held[0], "2err.ply");
        }
        EXPECT_EQ(app->m_bDisableOutput.load(), c.disabled ? 1 : 0);
        app->m_bDisableOutput = 0;
        app->CleanUpBeforeExit();
        // The next case starts with an empty queue folder.
        for (const std::string& n : Names("program/que.dir"))
            win::DeleteFile(box.WinPath("program/que.dir/" + n));
    }
}

TEST_F(JobDispatchTest, RemoveSrcDeletesTheJobsFilesOnlyAfterSuccess) {
    struct Case {
        bool fail;
        bool persistHiRes;
        bool layoutLeft, pageLeft;
    };
    const Case cases[] = {
        {false, false, false, false},
        {false, true, false, true},
        {true, false, true, true},
    };
    Define(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fail << c.persistHiRes);
        script.faults.clear();
        if (c.fail)
            script.faults = {{plugin_api::D_OUTPUT, 1, plugin_api::PLUGIN_OK, 0x1001, 0}};
        script.calls.clear();
        script.state = {};
        app.reset();
        Start();
        app->m_pQueueManager->SetHeldList({});
        app->m_bRemoveSrc = 1;
        app->m_bPersistHiRes = c.persistHiRes ? 1 : 0;
        const std::string page = WriteJob("rm");
        Poll();
        ASSERT_TRUE(WaitForJob());
        EXPECT_EQ(app->LastJobResult() != 0, c.fail);
        EXPECT_EQ(box.Exists("program/que.dir/rm.ply"), c.layoutLeft);
        EXPECT_EQ(win::FileExists(page), c.pageLeft);
        EXPECT_EQ(Queue().held.size(), c.fail ? 1u : 0u);
        app->CleanUpBeforeExit();
        for (const std::string& n : Names("program/que.dir"))
            win::DeleteFile(box.WinPath("program/que.dir/" + n));
    }
}

TEST_F(JobDispatchTest, TiffInputIsMovedCheckedWrappedAndQueued) {
    Define(1, "MoveTiffTo=" + Moved() + "\r\n");
    Start();
    ASSERT_TRUE(
        zmtest::WriteTiff(box.WinPath("hot/a/grey.tif"), 8, 8, 72, 8, [](int, int) { return 9; }));
    Poll();
    // The 8-bit file is rejected, stays in MoveTiffTo and is not queued.
    const std::string rejected = Moved() + "\\grey.tif";
    EXPECT_TRUE(win::FileExists(rejected));
    EXPECT_NE(Log().find(" Error:" + rejected + " ,Incorrect 1-Bit Tiff Format\n"),
              std::string::npos)
        << Log();
    EXPECT_FALSE(app->m_bJobRunning.load());
    EXPECT_TRUE(Queue().active.empty());

    // A bare 1-bit TIFF becomes a one-page layout; a second of the same name gets "~1".
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(zmtest::WriteSeparation(box.WinPath("hot/a/page.tif"), 40, 30, 72));
        Poll();
        ASSERT_TRUE(WaitForJob());
        EXPECT_EQ(app->LastJobResult(), 0u) << Log();
    }
    EXPECT_TRUE(win::FileExists(Moved() + "\\page.tif"));
    EXPECT_TRUE(win::FileExists(Moved() + "\\page~1.tif"));
    ASSERT_EQ(script.pages.size(), 2u);
    EXPECT_EQ(script.pages[1].header.imageHeight, 30);
    const auto q = Queue();
    ASSERT_EQ(q.held.size(), 2u);
    EXPECT_EQ(q.held[0], "1page.tif.ply");
    EXPECT_EQ(q.held[1], "1page~1.tif.ply");
}

TEST_F(JobDispatchTest, EmptyMoveTiffToLeavesTheTiffsInTheHotFolderWithOneLine) {
    Define(1);
    Start();
    ASSERT_TRUE(zmtest::WriteSeparation(box.WinPath("hot/a/page.tif"), 40, 30, 72));
    Poll(3);
    EXPECT_TRUE(box.Exists("hot/a/page.tif"));
    EXPECT_TRUE(Queue().active.empty());
    EXPECT_FALSE(app->m_bJobRunning.load());
    app->Loop().Pump();
    const auto lines = app->m_dlgOutputLog->GetLines();
    int said = 0;
    for (const std::string& l : lines)
        said += l.find("MoveTiffTo is empty") != std::string::npos;
    EXPECT_EQ(said, 1);
}

TEST_F(JobDispatchTest, JobBalWithABusyQueueLeavesTheTiffInTheHotFolder) {
    win::AppWriteProfileString("System", "JobBal", "1");
    Define(1, "MoveTiffTo=" + Moved() + "\r\n");
    Start();
    app->m_bDisableOutput = 1;  // the queued job stays queued
    ASSERT_TRUE(zmtest::WriteSeparation(box.WinPath("hot/a/one.tif"), 40, 30, 72));
    ASSERT_TRUE(zmtest::WriteSeparation(box.WinPath("hot/a/two.tif"), 40, 30, 72));
    Poll();
    // One TIFF per poll with JobBal; the queue is busy from then on.
    ASSERT_EQ(Queue().active.size(), 1u);
    EXPECT_TRUE(box.Exists("hot/a/two.tif"));
    Poll();
    EXPECT_EQ(Queue().active.size(), 1u);
    EXPECT_TRUE(box.Exists("hot/a/two.tif")) << "not moved while the queue is busy";
    EXPECT_FALSE(win::FileExists(Moved() + "\\two.tif"));
    // Once the queue is idle the file is taken.
    app->m_bDisableOutput = 0;
    Poll(1);
    ASSERT_TRUE(WaitForJob());
    Poll(1);
    ASSERT_TRUE(WaitForJob());
    EXPECT_FALSE(box.Exists("hot/a/two.tif"));
    EXPECT_EQ(Queue().held.size(), 2u);
}

TEST_F(JobDispatchTest, GrowingOrLockedFileIsTakenOnceWhole) {
    Define(0);
    Start();
    WriteJob("slow");
    const std::string whole = box.ReadFile("hot/a/slow.ply");
    // A writer outside the system: the file grows between polls.
    box.WriteFile("hot/a/slow.ply", whole.substr(0, 10));
    for (size_t n = 20; n < whole.size(); n += 20) {
        app->PollHotFolders();
        EXPECT_TRUE(box.Exists("hot/a/slow.ply"));
        box.WriteFile("hot/a/slow.ply", whole.substr(0, n));
    }
    box.WriteFile("hot/a/slow.ply", whole);
    app->PollHotFolders();
    EXPECT_TRUE(box.Exists("hot/a/slow.ply"));
    // A writer of ours holds the lock: not taken while it does, whatever the polls see.
    {
        win::File writer;
        ASSERT_TRUE(writer.Open(box.WinPath("hot/a/slow.ply"), win::File::modeWrite |
                                                                   win::File::modeCreate |
                                                                   win::File::modeNoTruncate));
        Poll(3);
        EXPECT_TRUE(box.Exists("hot/a/slow.ply"));
    }
    app->PollHotFolders();
    ASSERT_TRUE(WaitForJob());
    EXPECT_EQ(app->LastJobResult(), 0u) << Log();
    EXPECT_FALSE(box.Exists("hot/a/slow.ply"));
    EXPECT_EQ(box.ReadFile("program/que.dir/slow.ply"), whole);
    Poll(3);
    const auto q = Queue();
    EXPECT_EQ(q.held.size(), 1u);
    EXPECT_TRUE(q.active.empty());
}

TEST_F(JobDispatchTest, UnknownDeviceFailsWithItsTextAndSequenceWrapsWithAnArchive) {
    win::AppWriteProfileString("Tovrane", "JobSequence", "32767");
    Define(0);
    Start();
    WriteJob("lost");
    box.WriteFile("program/zm.log", " 2026/01/01-00:00:00[1Secs]{00001}(x) Completed\n");
    Poll(1);
    // The job's device is gone from the table: the thread fails at once.
    app->m_bDisableOutput = 1;
    Poll(1);
    app->m_pQueueManager->SetJobDevice("lost.ply", "No Such", 0);
    app->m_bDisableOutput = 0;
    Poll(1);
    ASSERT_TRUE(WaitForJob());
    EXPECT_EQ(app->LastJobResult(), 0x10000006u);
    const std::string log = Log();
    EXPECT_NE(log.find("{00000}"), std::string::npos) << log;
    EXPECT_NE(log.find(" Error 10000006 , Device is not found: ( No Such )\n"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("{00001}"), std::string::npos) << "the old log was archived";
    int archives = 0;
    for (const std::string& n : Names("program"))
        archives += n.rfind("zm.log.", 0) == 0;
    EXPECT_EQ(archives, 1);
    EXPECT_EQ(win::AppGetProfileInt("Tovrane", "JobSequence", -1), 0);
}

TEST(PickupRule, TakesOnlyWhatThePreviousPollSawUnchanged) {
    struct Case {
        bool seen;
        PollSeenFile before, now;
        bool taken;
    };
    const Case cases[] = {
        {false, {}, {10, 5, 0}, false},        {true, {10, 5, 0}, {10, 5, 0}, true},
        {true, {9, 5, 0}, {10, 5, 0}, false},  {true, {10, 5, 0}, {10, 6, 0}, false},
        {true, {10, 5, 1}, {10, 5, 2}, false},
    };
    for (const Case& c : cases) {
        PollSeenFiles previous, next;
        if (c.seen)
            previous["C:\\nowhere\\a.ply"] = c.before;
        EXPECT_EQ(MayTakeFile("C:\\nowhere\\a.ply", c.now, previous, next), c.taken);
        EXPECT_EQ(next.at("C:\\nowhere\\a.ply"), c.now);
    }
}

}  // namespace
