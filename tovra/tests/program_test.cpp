// The executable started without a display in a sandbox's program folder with one device on
// the test plug-in: it starts, attaches the device, polls, refuses a second start in the same
// folder, and on SIGTERM closes in order.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/tovra_fixture.h"
#include "testsupport/run_command.h"

namespace {

class ProgramTest : public tovratest::TovraFixture {
  protected:
    void SetUp() override {
        TovraFixture::SetUp();
        Store().SavePseudoDevices();
        store.reset();
        WriteDefinition("Dev A",
                        "[System]\r\nDeviceName=Dev1\r\nPollingDir=C:\\hot\\a\r\n"
                        "PollingEnable=1\r\n");
        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"DEBUG", "1"}, {"AutoStart", "1"}, {"Language", "Default"}})
            win::AppWriteProfileString("Tovrane", key, value);
        win::AppWriteProfileString("System", "CurDevName", "Dev A");
        win::AppWriteProfileString("System", "PollingTime", "1");
        win::AppWriteProfileString("System", "PageBufSize", "1024");
        win::AppWriteProfileString("System", "PrinterBufSize", "1024");
    }
    void Start() { ASSERT_TRUE(tovra.Start(ZM_TOVRA_EXE, box.Path("tovra.out"))); }
    std::string Read(const char* rel) const { return box.Exists(rel) ? box.ReadFile(rel) : ""; }
    // Waits (at most about 30 seconds) until `rel` holds `text`.
    bool WaitFor(const char* rel, const std::string& text) const {
        for (int i = 0; i < 600; ++i) {
            if (Read(rel).find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    zmtest::BackgroundProgram tovra;
};

TEST_F(ProgramTest, StartsAttachesPollsRefusesASecondStartAndClosesOnSigterm) {
    Start();
    ASSERT_TRUE(WaitFor("program/tovra.log", "Call D_SELECT_DEVICE selector successfully"))
        << Read("tovra.out");
    ASSERT_TRUE(WaitFor("tovra.out", "tovra: poll")) << Read("tovra.out");

    std::string second;
    EXPECT_EQ(zmtest::RunCommand({ZM_TOVRA_EXE}, second, true), 1);
    EXPECT_NE(second.find("Tovrane is running on another window."), std::string::npos) << second;

    ASSERT_TRUE(tovra.Signal(SIGTERM));
    ASSERT_EQ(tovra.WaitForExit(), 0) << Read("tovra.out");

    // The close path wrote the program's state, saved the queue, and then the plug-in was
    // shut down last of all.
    EXPECT_EQ(win::AppGetProfileString("System", "CurDevName", ""), "Dev A");
    EXPECT_EQ(win::AppGetProfileInt("Tovrane", "AutoStart", -1), 1);
    EXPECT_EQ(win::AppGetProfileInt("Tovrane", "RemoveSrc", -1), 0);
    EXPECT_TRUE(box.Exists("program/que.dir/quedev.ctl2"));
    const std::string log = Read("program/tovra.log");
    const size_t attach = log.find("Call D_SELECT_DEVICE selector successfully");
    const size_t shutdown = log.rfind("Call D_SHUTDOWN selector successfully");
    ASSERT_NE(shutdown, std::string::npos) << log;
    EXPECT_LT(attach, shutdown);
    EXPECT_EQ(log.find("Call D_", shutdown + 1), std::string::npos) << log;

    // The lock went with the process: the program starts again.
    Start();
    ASSERT_TRUE(WaitFor("tovra.out", "tovra: poll")) << Read("tovra.out");
    ASSERT_TRUE(tovra.Signal(SIGINT));
    EXPECT_EQ(tovra.WaitForExit(), 0) << Read("tovra.out");
}

}  // namespace
