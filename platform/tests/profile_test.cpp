/*
 * Runs the INI profile calls against files in a sandbox. A test either seeds dev.ini as raw text
 * and reads it through the calls, or writes through the calls and then checks the raw bytes or a
 * value read back. Bare file names and the application profile are checked by looking for the
 * files they create in the Windows folder. The last two tests change the file outside the reading
 * calls, first by direct rewrites and then from several processes, so a read has to reflect what
 * the file holds now.
 */
#include "platform/profile.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/program.h"
#include "testsupport/sandbox.h"

namespace {

class ProfileTest : public ::testing::Test {
  protected:
    // Sets the path only; a test that needs existing content writes the file itself.
    void SetUp() override { file = box.WinPath("dev.ini"); }
    // Fills the buffer with '#' first, so a terminator in the wrong place makes strlen differ from
    // the returned length. The spare byte lies beyond the size the call is told about.
    std::string Get(const char* sec, const char* key, const char* def = "", uint32_t size = 256) {
        std::vector<char> buf(size + 1, '#');
        uint32_t n = win::GetPrivateProfileString(sec, key, def, buf.data(), size, file.c_str());
        EXPECT_EQ(std::strlen(buf.data()), n);
        return std::string(buf.data(), n);
    }
    zmtest::Sandbox box;
    std::string file;
};

TEST_F(ProfileTest, ReadsFollowTheWindowsRules) {
    // Line ends are mixed, and blanks surround keys, values and one section name, because lookups
    // must succeed despite them.
    box.WriteFile("dev.ini",
                  "; comment\n"
                  "stray=before any section\n"
                  "[System]\r\n"
                  "  Name  =  Setter 1  \r\n"
                  "Quoted=\"  padded  \"\n"
                  "Single='x'\n"
                  "Number= 42abc\n"
                  "Neg=-7\n"
                  "Text=abc\n"
                  "Empty=\n"
                  "Eq=a=b\n"
                  "[ Exposure ]\n"
                  "Name=second\n"
                  "[system]\n"
                  "Name=duplicate section: the first wins\n");
    const char* f = file.c_str();
    EXPECT_EQ(Get("SYSTEM", "name"), "Setter 1");
    EXPECT_EQ(Get("System", "Quoted"), "  padded  ");
    EXPECT_EQ(Get("System", "Single"), "x");
    EXPECT_EQ(Get("System", "Eq"), "a=b");
    EXPECT_EQ(Get("exposure", "NAME"), "second");
    // Trailing blanks are cut from the default as well as from values in the file.
    EXPECT_EQ(Get("System", "Missing", "dflt  "), "dflt");
    // A key that is present but empty gives an empty string, not the default. The integer read of
    // the same key further down does fall back to its default.
    EXPECT_EQ(Get("System", "Empty", "dflt"), "");
    EXPECT_EQ(Get("System", "Name", "", 5), "Sett");  // cut to size - 1
    // The number ends at the first character that is not a digit, so " 42abc" gives 42, while
    // "abc" has no digits and gives the default.
    EXPECT_EQ(win::GetPrivateProfileInt("System", "Number", 1, f), 42);
    EXPECT_EQ(win::GetPrivateProfileInt("System", "Neg", 1, f), -7);
    EXPECT_EQ(win::GetPrivateProfileInt("System", "Text", 9, f), 9);
    EXPECT_EQ(win::GetPrivateProfileInt("System", "Empty", 9, f), 9);
    EXPECT_EQ(win::GetPrivateProfileInt("System", "Missing", 9, f), 9);
    EXPECT_EQ(win::GetPrivateProfileInt("System", "Number", 1, box.WinPath("none.ini").c_str()), 1);
}

TEST_F(ProfileTest, ListsAreZeroSeparatedAndCutAsWindowsCutsThem) {
    box.WriteFile("dev.ini", "[A]\nk1=v1\nk2=v2\n[B]\n[C]\nx=1\n");
    char buf[64];
    uint32_t n = win::GetPrivateProfileSectionNames(buf, sizeof buf, file.c_str());
    // The returned length leaves out the final zero: three names with a zero each make 6, and n +
    // 1 = 7 takes in the closing one.
    EXPECT_EQ(std::string(buf, n + 1), std::string("A\0B\0C\0\0", 7));
    // A null key asks for the names of the keys in the section instead of a value.
    n = win::GetPrivateProfileString("A", nullptr, "", buf, sizeof buf, file.c_str());
    EXPECT_EQ(std::string(buf, n + 1), std::string("k1\0k2\0\0", 7));
    n = win::GetPrivateProfileSection("A", buf, sizeof buf, file.c_str());
    EXPECT_EQ(std::string(buf, n + 1), std::string("k1=v1\0k2=v2\0\0", 13));
    n = win::GetPrivateProfileSection("B", buf, sizeof buf, file.c_str());
    // An empty section still gets both closing zeros, so code that walks the list stops at once.
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 0);
    // Too small: size - 2 characters, then two zeros.
    n = win::GetPrivateProfileString("A", nullptr, "", buf, 6, file.c_str());
    EXPECT_EQ(n, 4u);
    // The whole list needs 7 bytes. With 6, the four characters kept are k, 1, a zero and k, so
    // the second name is cut in the middle.
    EXPECT_EQ(std::string(buf, 6), std::string("k1\0k\0\0", 6));
}

TEST_F(ProfileTest, WritesKeepSpellingDeleteAndUseCrlf) {
    const char* f = file.c_str();
    ASSERT_TRUE(win::WritePrivateProfileString("Tovrane", "Foo", "1", f));
    EXPECT_EQ(Get("TOVRANE", "FOO"), "1");
    // Section and key are matched without regard to case, and the spelling already in the file
    // stays.
    ASSERT_TRUE(win::WritePrivateProfileString("TOVRANE", "FOO", "2", f));
    ASSERT_TRUE(win::WritePrivateProfileString("System", "Bar", "x", f));
    ASSERT_TRUE(win::WritePrivateProfileString("tovrane", "Baz", "3", f));
    // Baz was written after [System] existed, yet it joins its own section, ahead of the blank
    // line that separates the two.
    EXPECT_EQ(box.ReadFile("dev.ini"), "[Tovrane]\r\nFoo=2\r\nBaz=3\r\n\r\n[System]\r\nBar=x\r\n");

    // A null value deletes the key; a null key, as used below, deletes the whole section with its
    // header.
    ASSERT_TRUE(win::WritePrivateProfileString("Tovrane", "foo", nullptr, f));
    EXPECT_EQ(Get("Tovrane", "Foo", "gone"), "gone");
    EXPECT_EQ(Get("Tovrane", "Baz"), "3");
    ASSERT_TRUE(win::WritePrivateProfileString("TOVRANE", nullptr, nullptr, f));
    EXPECT_EQ(Get("Tovrane", "Baz", "gone"), "gone");
    EXPECT_EQ(win::ProfileSectionNames(file), std::vector<std::string>{"System"});

    // Deleting from a file that does not exist creates nothing.
    std::string none = box.WinPath("none.ini");
    EXPECT_TRUE(win::WritePrivateProfileString("S", "k", nullptr, none.c_str()));
    EXPECT_FALSE(box.Exists("none.ini"));
    // A line break in a value cannot make further lines.
    ASSERT_TRUE(win::ProfileWriteString(file, "System", "Evil", "a\r\n[Inject]\r\nk=v"));
    EXPECT_EQ(win::ProfileSectionNames(file), std::vector<std::string>{"System"});
}

TEST_F(ProfileTest, WriteSectionReplacesItsLines) {
    box.WriteFile("dev.ini", "[A]\nold=1\n; note\n\n[B]\nb=2\n");
    // The literal's own terminator follows the written zero, which gives the double zero that ends
    // the list.
    const char data[] = "x=1\0y=2\0";
    ASSERT_TRUE(win::WritePrivateProfileSection("a", data, file.c_str()));
    EXPECT_EQ(win::ProfileSectionLines(file, "A"), (std::vector<std::string>{"x=1", "y=2"}));
    EXPECT_EQ(Get("B", "b"), "2");
    ASSERT_TRUE(win::WritePrivateProfileSection("New", "k=v\0", file.c_str()));
    EXPECT_EQ(Get("new", "K"), "v");
    // Null data removes the section and its header, unlike a section that merely has no lines.
    ASSERT_TRUE(win::WritePrivateProfileSection("A", nullptr, file.c_str()));
    EXPECT_EQ(win::ProfileSectionNames(file), (std::vector<std::string>{"B", "New"}));
}

TEST_F(ProfileTest, BareNamesLieInTheWindowsFolder) {
    ASSERT_TRUE(win::WriteProfileString("MALDREK", "OUTPUT_DIR", "C:\\out"));
    EXPECT_TRUE(box.Exists("windows/win.ini"));
    char buf[64];
    win::GetProfileString("maldrek", "output_dir", "", buf, sizeof buf);
    EXPECT_STREQ(buf, "C:\\out");
    ASSERT_TRUE(win::WritePrivateProfileString("S", "k", "v", "Quindle.ini"));
    EXPECT_TRUE(box.Exists("windows/Quindle.ini"));
    EXPECT_EQ(win::ProfileFilePath("Quindle.ini"), win::GetWindowsDirectory() + "\\Quindle.ini");

    win::SetAppProfileName("tovra");
    ASSERT_TRUE(win::AppWriteProfileInt("Tovrane", "JobSequence", 12));
    EXPECT_EQ(win::AppGetProfileInt("TOVRANE", "jobsequence", 0), 12);
    EXPECT_TRUE(box.Exists("windows/tovra.ini"));
}

TEST_F(ProfileTest, ChangesByOtherWritersAreSeen) {
    ASSERT_TRUE(win::ProfileWriteString(file, "S", "k", "1"));
    EXPECT_EQ(Get("S", "k"), "1");
    box.WriteFile("dev.ini", "[S]\nk=changed elsewhere\n");
    EXPECT_EQ(Get("S", "k"), "changed elsewhere");
    // Rewritten in place with the same size and the same time: still seen.
    win::FileInfo info;
    ASSERT_TRUE(win::GetFileInfo(file, info));
    // Both values have 17 characters, so with the old time restored a reader comparing just size
    // and time would return the previous text.
    box.WriteFile("dev.ini", "[S]\nk=CHANGED ELSEWHERE\n");
    ASSERT_TRUE(win::SetFileModTime(file, info.mtimeSec, info.mtimeNsec));
    EXPECT_EQ(Get("S", "k"), "CHANGED ELSEWHERE");
}

// Several processes and threads write their own keys into one file at once: no value is lost.
TEST_F(ProfileTest, ConcurrentWritersLoseNothing) {
    constexpr int kProcs = 4, kThreads = 2, kKeys = 25;
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
        // The child must leave through _exit, otherwise it would go on to run the fixture's
        // destructors and the remaining tests of the parent.
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] {
                    for (int k = 0; k < kKeys; ++k) {
                        // The key is unique to its writer, such as p1t0k7, and doubles as the
                        // value, so a value stored under the wrong key is noticed.
                        std::string key = "p" + std::to_string(p) + "t" + std::to_string(t) + "k" +
                                          std::to_string(k);
                        // _exit ends the whole child from any of its threads, and the parent sees
                        // the non-zero status.
                        if (!win::ProfileWriteString(file, "Shared", key, key))
                            ::_exit(3);
                    }
                });
            for (auto& th : threads)
                th.join();
            ::_exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto keys = win::ProfileKeyNames(file, "Shared");
    // 4 processes with 2 threads and 25 keys each make 200. A writer that saved the file from an
    // outdated read would drop keys of others and lower this count.
    EXPECT_EQ(keys.size(), static_cast<size_t>(kProcs * kThreads * kKeys));
    for (int p = 0; p < kProcs; ++p)
        for (int t = 0; t < kThreads; ++t)
            for (int k = 0; k < kKeys; ++k) {
                std::string key =
                    "p" + std::to_string(p) + "t" + std::to_string(t) + "k" + std::to_string(k);
                EXPECT_EQ(win::ProfileGetString(file, "shared", key), key);
            }
}

}  // namespace
