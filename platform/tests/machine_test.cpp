/*
 * Checks what the machine calls report about computer name, drives, connections and shares. The
 * answers come from a platform ini written by the test, so no real network is involved. Calls that
 * fill a caller's buffer take its size and, when it is too small, report the size needed. Share
 * queries instead hand out a buffer of their own, which the caller returns with NetApiBufferFree.
 */
#include "platform/machine.h"

#include <cstring>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/program.h"
#include "platform/win_error.h"
#include "testsupport/sandbox.h"

namespace {

class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // D and R are local drives, X is a network connection, JOBS and ADMIN$ are shares of this
        // machine and DATA is one of the server RIP. The expected values below all rest on these
        // entries. C: is not listed and is still reported.
        box.SetPlatformIni(
            "[Machine]\nComputerName=outputserver-with-a-long-name\n"
            "[Drives]\nD=/srv/d\nR=/media/r\n"
            "[DriveTypes]\nR=removable\n"
            "[Connections]\nX=\\\\RIP\\data\n"
            "[Shares]\nJOBS=C:\\srv\\jobs\nADMIN$=C:\\\n"
            "[Shares.RIP]\nDATA=D:\\ripdata\n");
    }
    zmtest::Sandbox box;
};

TEST_F(MachineTest, ComputerNameIsUpperCaseAndAtMost15) {
    // The configured name is cut after 15 characters, in the middle of "with", and turned to upper
    // case.
    EXPECT_EQ(win::ComputerName(), "OUTPUTSERVER-WI");
    char buf[16];
    // Four bytes cannot hold 15 characters and a null. The failed call sets size to 16, which the
    // second call passes on unchanged; on success size becomes 15, without the null.
    uint32_t size = 4;
    EXPECT_FALSE(win::GetComputerName(buf, &size));
    EXPECT_EQ(win::GetLastError(), win::ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(size, 16u);
    ASSERT_TRUE(win::GetComputerName(buf, &size));
    EXPECT_EQ(size, 15u);
    EXPECT_STREQ(buf, "OUTPUTSERVER-WI");
}

TEST_F(MachineTest, DrivesConnectionsAndTypes) {
    char buf[64];
    uint32_t n = win::GetLogicalDriveStrings(sizeof buf, buf);
    EXPECT_EQ(std::string(buf, n + 1), std::string("C:\\\0D:\\\0R:\\\0X:\\\0", 17));
    // Each root takes four bytes with its null, so four drives make 16, and one more null ends the
    // list. A buffer that is too small gets the full 17 as answer, while the success above returns
    // 16, hence the n + 1 there.
    EXPECT_EQ(win::GetLogicalDriveStrings(4, buf), 17u);

    // The type belongs to a root: d: passes without its backslash, but C:\jobs is a folder and has
    // none. X: and a UNC root both count as remote.
    struct {
        const char* root;
        uint32_t type;
    } types[] = {{"C:\\", win::DRIVE_FIXED},          {"d:", win::DRIVE_FIXED},
                 {"R:\\", win::DRIVE_REMOVABLE},      {"X:\\", win::DRIVE_REMOTE},
                 {"Q:\\", win::DRIVE_NO_ROOT_DIR},    {"\\\\srv\\s\\", win::DRIVE_REMOTE},
                 {"C:\\jobs", win::DRIVE_NO_ROOT_DIR}};
    for (const auto& t : types)
        EXPECT_EQ(win::GetDriveType(t.root), t.type) << t.root;

    char remote[64];
    uint32_t len = sizeof remote;
    EXPECT_EQ(win::WNetGetConnection("x:", remote, &len), win::NO_ERROR);
    EXPECT_STREQ(remote, "\\\\RIP\\data");
    // \\RIP\data has 10 characters, so with its null it needs the 11 that len reports below.
    len = 3;
    EXPECT_EQ(win::WNetGetConnection("X:", remote, &len), win::ERROR_MORE_DATA);
    EXPECT_EQ(len, 11u);
    // len now holds 11 from the failed call and has to be set to the buffer's size again.
    len = sizeof remote;
    EXPECT_EQ(win::WNetGetConnection("D:", remote, &len), win::ERROR_NOT_CONNECTED);
    EXPECT_EQ(win::WNetGetConnection("nonsense", remote, &len), win::ERROR_BAD_DEVICE);
}

TEST_F(MachineTest, ShareQueries) {
    uint8_t* buf = nullptr;
    ASSERT_EQ(win::NetShareGetInfo(u"\\\\rip", u"data", 2, &buf), win::NERR_Success);
    // The level decides the layout of the buffer: 2 gives one SHARE_INFO_2, and 502 in the
    // enumeration below gives an array of SHARE_INFO_502. The cast must fit the level asked for.
    auto* info = reinterpret_cast<win::SHARE_INFO_2*>(buf);
    EXPECT_EQ(win::Utf16ToAnsi(info->shi2_netname), "DATA");
    EXPECT_EQ(win::Utf16ToAnsi(info->shi2_path), "D:\\ripdata");
    win::NetApiBufferFree(buf);

    // A null server name means this machine, so the share comes from [Shares].
    ASSERT_EQ(win::NetShareGetInfo(nullptr, u"jobs", 2, &buf), win::NERR_Success);
    EXPECT_EQ(win::Utf16ToAnsi(reinterpret_cast<win::SHARE_INFO_2*>(buf)->shi2_path),
              "C:\\srv\\jobs");
    win::NetApiBufferFree(buf);

    // Three failures with three codes: a known server without that share, an unknown server, and a
    // level that is not supported.
    EXPECT_EQ(win::NetShareGetInfo(u"RIP", u"none", 2, &buf), win::NERR_NetNameNotFound);
    EXPECT_EQ(win::NetShareGetInfo(u"OTHER", u"data", 2, &buf), win::ERROR_BAD_NETPATH);
    EXPECT_EQ(win::NetShareGetInfo(u"RIP", u"data", 1, &buf), win::ERROR_INVALID_LEVEL);

    uint32_t read = 0, total = 0, resume = 0;
    // The machine's own name, given without leading backslashes, selects the local shares.
    ASSERT_EQ(win::NetShareEnum(u"OUTPUTSERVER-WI", 502, &buf, win::MAX_PREFERRED_LENGTH, &read,
                                &total, &resume),
              win::NERR_Success);
    ASSERT_EQ(read, 2u);
    auto* all = reinterpret_cast<win::SHARE_INFO_502*>(buf);
    EXPECT_EQ(win::Utf16ToAnsi(all[0].shi502_netname), "JOBS");
    EXPECT_EQ(win::Utf16ToAnsi(all[1].shi502_netname), "ADMIN$");
    EXPECT_EQ(win::Utf16ToAnsi(all[1].shi502_path), "C:\\");
    win::NetApiBufferFree(buf);
    EXPECT_EQ(win::NetShareEnum(u"\\\\NOBODY", 502, &buf, win::MAX_PREFERRED_LENGTH, &read, &total,
                                &resume),
              win::ERROR_BAD_NETPATH);
}

TEST(Machine, FreshMachineDefaults) {
    zmtest::Sandbox box;
    box.SetPlatformIni("");
    EXPECT_FALSE(win::ComputerName().empty());
    EXPECT_LE(win::ComputerName().size(), 15u);
    EXPECT_EQ(win::ComputerName(), win::AnsiUpper(win::ComputerName()));
    char buf[16];
    // With an empty ini only C: is left: three characters and a null make 4, the closing null of
    // the list not counted.
    EXPECT_EQ(win::GetLogicalDriveStrings(sizeof buf, buf), 4u);
    EXPECT_STREQ(buf, "C:\\");
}

TEST(Program, FoldersAreWindowsFormWithTheRightBackslashes) {
    zmtest::Sandbox box;
    EXPECT_EQ(win::GetProgramDir(), box.WinPath("program") + "\\");
    EXPECT_EQ(win::GetWindowsDirectory(), box.WinPath("windows"));
    // rfind limited to position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(win::GetModuleFileName().rfind(box.WinPath("program") + "\\", 0), 0u);
}

}  // namespace
