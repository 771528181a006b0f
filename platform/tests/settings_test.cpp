#include "platform/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "platform/profile.h"
#include "testsupport/sandbox.h"

namespace {

const char kIni[] =
    "[Machine]\nComputerName=BIGHOST\nCodePage=65001\nTempPath=C:\\scratch\\\n"
    "[Drives]\nD=/srv/data\n[UNC]\n\\\\RIP\\data=/mnt/rip\n[Shares]\nJOBS=C:\\srv\\jobs\n";

// Writes the settings file as `text` followed by zero bytes up to `size` (a sparse file).
void WriteSettingsFile(const zmtest::Sandbox& box, const std::string& text, int64_t size) {
    box.WriteFile("platform.ini", text);
    ASSERT_EQ(::truncate(box.Path("platform.ini").c_str(), static_cast<off_t>(size)), 0);
    win::ReloadPlatformSettings();
}

// Settings as a machine without a settings file has them.
void ExpectDefaults(const win::PlatformSettings& s, const win::PlatformSettings& missing) {
    EXPECT_EQ(s.computerName, missing.computerName);
    EXPECT_NE(s.computerName, "BIGHOST");
    EXPECT_EQ(s.codePage, 1252u);
    EXPECT_EQ(s.tempPath, "");
    EXPECT_TRUE(s.drives.empty());
    EXPECT_TRUE(s.uncPrefixes.empty());
    EXPECT_TRUE(s.localShares.empty());
    EXPECT_EQ(s.settingsFile, missing.settingsFile);
    EXPECT_EQ(s.windowsDirLinux, missing.windowsDirLinux);
    EXPECT_EQ(s.programDirLinux, missing.programDirLinux);
}

TEST(PlatformSettings, ReadsTheFile) {
    zmtest::Sandbox box;
    box.SetPlatformIni(kIni);
    auto s = win::GetPlatformSettings();
    EXPECT_EQ(s->computerName, "BIGHOST");
    EXPECT_EQ(s->codePage, 65001u);
    EXPECT_EQ(s->tempPath, "C:\\scratch\\");
    ASSERT_EQ(s->drives.count('D'), 1u);
    EXPECT_EQ(s->drives.at('D'), "/srv/data");
    ASSERT_EQ(s->uncPrefixes.size(), 1u);
    ASSERT_EQ(s->localShares.size(), 1u);
}

TEST(PlatformSettings, AMissingOrUnreadableFileGivesTheDefaults) {
    zmtest::Sandbox box;
    ASSERT_EQ(std::remove(box.Path("platform.ini").c_str()), 0);
    win::ReloadPlatformSettings();
    const auto missing = win::GetPlatformSettings();
    EXPECT_EQ(missing->codePage, 1252u);
    EXPECT_TRUE(missing->drives.empty());

    box.MakeDir("platform.ini");  // a folder where the file should be
    win::ReloadPlatformSettings();
    ExpectDefaults(*win::GetPlatformSettings(), *missing);
}

TEST(PlatformSettings, AFileOverTheProfileBoundCountsAsMissing) {
    zmtest::Sandbox box;
    ASSERT_EQ(std::remove(box.Path("platform.ini").c_str()), 0);
    win::ReloadPlatformSettings();
    const auto missing = win::GetPlatformSettings();

    // Well-formed settings at the start, then zero bytes: one byte over the bound.
    WriteSettingsFile(box, kIni, win::kMaxIniFileBytes + 1);
    ExpectDefaults(*win::GetPlatformSettings(), *missing);
}

TEST(PlatformSettings, AHugeFileIsNotRead) {
    zmtest::Sandbox box;
    ASSERT_EQ(std::remove(box.Path("platform.ini").c_str()), 0);
    win::ReloadPlatformSettings();
    const auto missing = win::GetPlatformSettings();
    // 1 TiB, sparse: reading it would take minutes and more memory than there is.
    WriteSettingsFile(box, kIni, int64_t{1} << 40);
    ExpectDefaults(*win::GetPlatformSettings(), *missing);
}

TEST(PlatformSettings, AFileOfExactlyTheBoundIsRead) {
    zmtest::Sandbox box;
    WriteSettingsFile(box, kIni, win::kMaxIniFileBytes);
    auto s = win::GetPlatformSettings();
    EXPECT_EQ(s->computerName, "BIGHOST");
    EXPECT_EQ(s->codePage, 65001u);
    EXPECT_EQ(s->drives.count('D'), 1u);
}

TEST(PlatformSettings, AFifoIsNotWaitedFor) {
    zmtest::Sandbox box;
    ASSERT_EQ(std::remove(box.Path("platform.ini").c_str()), 0);
    win::ReloadPlatformSettings();
    const auto missing = win::GetPlatformSettings();
    ASSERT_EQ(::mkfifo(box.Path("platform.ini").c_str(), 0600), 0);
    win::ReloadPlatformSettings();  // would block for ever if it opened the pipe for reading
    ExpectDefaults(*win::GetPlatformSettings(), *missing);
}

}  // namespace
