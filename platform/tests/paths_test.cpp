/*
 * Checks ResolvePath, which turns a Windows path into a Linux one, along with the helpers that
 * split, join and convert paths. The fixture's ini points drive D, two UNC prefixes and the share
 * HOT at sandbox folders, and connects X to \\RIP\data. The root of a path is mapped first, then
 * the components below it are matched against the disk ignoring case. A failed look-up gives an
 * empty string and leaves its reason in GetLastError.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/win_error.h"
#include "testsupport/sandbox.h"

namespace {

class PathsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        box.MakeDir("d-drive/jobs");
        // The two RIP folders lie side by side, so a result shows which of the two UNC prefixes
        // was applied.
        box.MakeDir("rip-data/Jobs");
        box.MakeDir("rip-data-deep/x");
        box.MakeDir("share-local/JOBS");
        box.SetPlatformIni(
            "[Machine]\nComputerName=OUTPUT1\n"
            "[Drives]\nD=" +
            box.Path("d-drive") + "\n" + "[Connections]\nX=\\\\RIP\\data\n" +
            "[UNC]\n\\\\RIP\\data=" + box.Path("rip-data") + "\n" +
            "\\\\RIP\\data\\deep=" + box.Path("rip-data-deep") + "\n" +
            "[Shares]\nHOT=" + box.WinPath("share-local") + "\n");
    }
    zmtest::Sandbox box;
};

TEST_F(PathsTest, WindowsFormsMapToLinuxPaths) {
    // X:\Jobs\a.1CX takes two steps: X becomes \\RIP\data, and that prefix becomes rip-data.
    // \\OUTPUT1\hot names this very machine, so it goes through [Shares] instead. A path without a
    // drive counts as one on C:, and ".." at the root stays there, so C:\..\..\etc gives /etc.
    struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"C:\\srv\\hot", "/srv/hot"},
        {"\\srv\\hot", "/srv/hot"},
        {"/srv/hot", "/srv/hot"},
        {"c:/srv\\hot\\", "/srv/hot"},
        {"C:\\srv\\.\\a\\..\\hot", "/srv/hot"},
        {"C:\\..\\..\\etc", "/etc"},
        {"D:\\jobs\\a.tif", box.Path("d-drive/jobs/a.tif")},
        {"d:jobs", box.Path("d-drive/jobs")},
        {"X:\\Jobs\\a.1CX", box.Path("rip-data/Jobs/a.1CX")},
        {"\\\\rip\\DATA\\Jobs", box.Path("rip-data/Jobs")},
        {"\\\\RIP\\data\\deep\\x", box.Path("rip-data-deep/x")},  // the longest prefix wins
        {"\\\\RIP\\data\\deeper", box.Path("rip-data/deeper")},   // only whole components
        {"\\\\OUTPUT1\\hot\\JOBS", box.Path("share-local/JOBS")},
        {"\\\\?\\UNC\\RIP\\data\\Jobs", box.Path("rip-data/Jobs")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win::ResolvePath(c.in), c.out) << c.in;
}

TEST_F(PathsTest, UnknownDrivesAndServersFail) {
    struct {
        const char* in;
        uint32_t error;
    } cases[] = {{"Q:\\x", win::ERROR_PATH_NOT_FOUND},
                 {"\\\\OTHER\\share\\x", win::ERROR_BAD_NETPATH},
                 {"\\\\OUTPUT1\\nosuch\\x", win::ERROR_BAD_NETPATH},
                 {"\\\\server", win::ERROR_BAD_NETPATH},
                 {"", win::ERROR_PATH_NOT_FOUND}};
    for (const auto& c : cases) {
        // Clears the code first, so a failure that sets none cannot pass with the one left by the
        // previous row.
        win::SetLastError(0);
        EXPECT_EQ(win::ResolvePath(c.in), "") << c.in;
        EXPECT_EQ(win::GetLastError(), c.error) << c.in;
    }
}

TEST_F(PathsTest, ComponentsAreFoundIgnoringCase) {
    box.WriteFile("d-drive/jobs/Card/Card.1CX", "x");
    EXPECT_EQ(win::ResolvePath("d:\\JOBS\\card\\CARD.1cx"), box.Path("d-drive/jobs/Card/Card.1CX"));
    // A new name keeps the spelling given, below the folder found ignoring case.
    EXPECT_EQ(win::ResolvePath("D:\\JOBS\\CARD\\New.Tif"), box.Path("d-drive/jobs/Card/New.Tif"));
    // Nothing exists from Missing downwards, so the rest keeps the given spelling; the call
    // succeeds even though the file is not there.
    EXPECT_EQ(win::ResolvePath("D:\\Missing\\Sub\\f"), box.Path("d-drive/Missing/Sub/f"));
    // An exact name wins over another spelling of it.
    box.WriteFile("d-drive/jobs/card", "y");
    // The folder Card and the file card now both exist. Above, the same lower-case name led to
    // Card because it was the only match.
    EXPECT_EQ(win::ResolvePath("D:\\jobs\\card"), box.Path("d-drive/jobs/card"));
}

// A large folder's names are kept between look-ups; what other programs change in it
// afterwards must be seen all the same.
TEST_F(PathsTest, LargeFoldersFollowChangesMadeByOthers) {
    for (int i = 0; i < 200; ++i)
        box.WriteFile("d-drive/jobs/big/p" + std::to_string(i) + ".tif", "x");
    const std::string big = box.Path("d-drive/jobs/big");
    // This first look-up has the folder's names read, so the changes below happen behind the back
    // of whatever was kept.
    EXPECT_EQ(win::ResolvePath("D:\\jobs\\big\\P7.TIF"), big + "/p7.tif");
    EXPECT_EQ(win::ResolvePath("D:\\jobs\\big\\New.tif"), big + "/New.tif");

    std::filesystem::rename(big + "/p7.tif", big + "/Moved.TIF");
    box.WriteFile("d-drive/jobs/big/Late.tif", "x");
    // p7.tif has been renamed, and outdated names would still give it. Treated as a new name, it
    // comes back as it was asked for.
    EXPECT_EQ(win::ResolvePath("D:\\jobs\\big\\P7.TIF"), big + "/P7.TIF");
    EXPECT_EQ(win::ResolvePath("D:\\jobs\\big\\moved.tif"), big + "/Moved.TIF");
    EXPECT_EQ(win::ResolvePath("D:\\jobs\\big\\LATE.TIF"), big + "/Late.tif");
    // Of two spellings the smallest name on disk, whichever came first.
    box.WriteFile("d-drive/jobs/big/LATE.tif", "x");
    // late.TIF equals neither name exactly. 'A' (0x41) comes before 'a' (0x61), so LATE.tif wins
    // over Late.tif although it was created later.
    EXPECT_EQ(win::ResolvePath("D:\\jobs\\big\\late.TIF"), big + "/LATE.tif");
    std::filesystem::remove(big + "/LATE.tif");
    std::filesystem::remove(big + "/Late.tif");
    EXPECT_EQ(win::ResolvePath("D:\\jobs\\big\\LATE.TIF"), big + "/LATE.TIF");

    // Another folder in its place.
    std::filesystem::rename(big, box.Path("d-drive/jobs/old"));
    // The new folder has the same path but other contents, so names remembered by path alone would
    // still offer Moved.TIF.
    for (int i = 0; i < 200; ++i)
        box.WriteFile("d-drive/jobs/big/q" + std::to_string(i) + ".tif", "x");
    EXPECT_EQ(win::ResolvePath("D:\\jobs\\big\\MOVED.TIF"), big + "/MOVED.TIF");
    EXPECT_EQ(win::ResolvePath("D:\\jobs\\big\\Q5.tif"), big + "/q5.tif");
}

TEST_F(PathsTest, EightBitNamesAreUtf8OnDisk) {
    box.WriteFile("d-drive/jobs/\xC3\x89t\xC3\xA9.tif", "x");  // "Été.tif"
    // In the Windows code page \xE9 and \xC9 are é and É, one byte each, while the disk name uses
    // two bytes for each. The match has to convert the name as well as ignore the case of accented
    // letters.
    EXPECT_EQ(win::ResolvePath("D:\\jobs\\\xE9T\xC9.TIF"),
              box.Path("d-drive/jobs/\xC3\x89t\xC3\xA9.tif"));
    EXPECT_EQ(win::ToWindowsPath("/a/\xC3\xA9"), "C:\\a\\\xE9");
}

TEST(Paths, StringRules) {
    EXPECT_EQ(win::ToWindowsPath("/"), "C:\\");
    EXPECT_EQ(win::ToWindowsPath("/srv/hot/"), "C:\\srv\\hot\\");
    // Exactly one backslash joins the parts, whether both sides bring one or neither does.
    EXPECT_EQ(win::JoinPath("C:\\a\\", "\\b"), "C:\\a\\b");
    EXPECT_EQ(win::JoinPath("C:\\a", "b"), "C:\\a\\b");
    EXPECT_EQ(win::PathFolder("C:\\a\\b.tif"), "C:\\a");
    EXPECT_EQ(win::PathName("C:\\a/b.tif"), "b.tif");
    EXPECT_EQ(win::PathRoot("x:\\jobs"), "x:\\");
    // A UNC root includes the share, not just the server. A relative path has no root and gives an
    // empty string.
    EXPECT_EQ(win::PathRoot("\\\\srv\\share\\a"), "\\\\srv\\share\\");
    EXPECT_EQ(win::PathRoot("jobs\\a"), "");
}

TEST(Paths, TempPathHasATrailingBackslash) {
    zmtest::Sandbox box;
    // The setting is a Linux path without a final slash; it has to come back in Windows form with
    // the backslash added.
    box.SetPlatformIni("[Machine]\nTempPath=" + box.Path("tmp") + "\n");
    EXPECT_EQ(win::GetTempPath(), box.WinPath("tmp") + "\\");
}

}  // namespace
