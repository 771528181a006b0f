// The executable started without a display in a sandbox's program folder with one device on
// the test plug-in: it starts, attaches the device, polls, refuses a second start in the same
// folder, and on SIGTERM closes in order.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/tovra_fixture.h"
#include "testsupport/run_command.h"

extern char** environ;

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
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        TovraFixture::TearDown();
    }
    void Start() {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = box.Path("tovra.out");
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        char* argv[] = {const_cast<char*>(ZM_TOVRA_EXE), nullptr};
        ASSERT_EQ(posix_spawn(&pid_, ZM_TOVRA_EXE, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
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
    // The exit status, or -1 when the program did not end within about 30 seconds.
    int WaitForExit() {
        for (int i = 0; i < 600; ++i) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    pid_t pid_ = -1;
};

TEST_F(ProgramTest, StartsAttachesPollsRefusesASecondStartAndClosesOnSigterm) {
    Start();
    ASSERT_TRUE(WaitFor("program/tovra.log", "Call D_SELECT_DEVICE selector successfully"))
        << Read("tovra.out");
    ASSERT_TRUE(WaitFor("tovra.out", "tovra: poll")) << Read("tovra.out");

    std::string second;
    EXPECT_EQ(zmtest::RunCommand({ZM_TOVRA_EXE}, second, true), 1);
    EXPECT_NE(second.find("Tovrane is running on another window."), std::string::npos) << second;

    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    ASSERT_EQ(WaitForExit(), 0) << Read("tovra.out");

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
    ASSERT_EQ(::kill(pid_, SIGINT), 0);
    EXPECT_EQ(WaitForExit(), 0) << Read("tovra.out");
}

}  // namespace
