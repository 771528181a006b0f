/*
 * Exercises the Win32-style file calls on real files: moves, copies, listings, attributes, locks,
 * atomic writes and 64-bit offsets. A fixture test plants files in its own sandbox from the Linux
 * side, calls the win:: function with the Windows form of the same path, then checks the outcome
 * on disk or through another win:: call. After an expected failure GetLastError is read at once,
 * before a further win:: call can replace the code. The wildcard test is plain string matching and
 * needs no sandbox.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "platform/win_error.h"
#include "testsupport/sandbox.h"

namespace {

class FilesTest : public ::testing::Test {
  protected:
    // Gives the Windows path of a name relative to the sandbox, for the win:: calls; box.Path
    // gives the Linux path of the same file, for system calls.
    std::string W(const char* rel) { return box.WinPath(rel); }
    zmtest::Sandbox box;
};

TEST_F(FilesTest, MoveNeverOverwritesUnlessAsked) {
    box.WriteFile("a.tif", "new");
    box.WriteFile("b.tif", "old");
    // Both names exist, so a plain move has to refuse. The two reads afterwards catch a move that
    // reports failure but has already touched one of the files.
    EXPECT_FALSE(win::MoveFile(W("a.tif"), W("b.tif")));
    EXPECT_EQ(win::GetLastError(), win::ERROR_ALREADY_EXISTS);
    EXPECT_EQ(box.ReadFile("a.tif"), "new");
    EXPECT_EQ(box.ReadFile("b.tif"), "old");

    EXPECT_TRUE(win::MoveFileEx(W("a.tif"), W("b.tif"), win::MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(box.Exists("a.tif"));
    EXPECT_EQ(box.ReadFile("b.tif"), "new");

    EXPECT_TRUE(win::MoveFile(W("b.tif"), W("c.tif")));
    EXPECT_EQ(box.ReadFile("c.tif"), "new");
    EXPECT_FALSE(win::MoveFile(W("missing"), W("d.tif")));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_NOT_FOUND);
}

// A rename cannot cross file systems, so this move only works if it copies the file and then
// deletes the source.
TEST_F(FilesTest, MoveAcrossFileSystemsCopiesAndDeletes) {
    const char* other = "/dev/shm";
    struct stat a, b;
    // st_dev identifies the file system that holds a path. Equal numbers mean a plain rename would
    // do and the copying would go untested, so the test is skipped, as it is when either stat
    // fails.
    if (::stat(other, &b) != 0 || ::stat(box.Root().c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system here";
    // The process id keeps test processes that run at the same time out of each other's folder.
    std::string dir = std::string(other) + "/zm-move-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    // Drive C: stands for the Linux root, so putting C: before an absolute Linux path gives a
    // usable Windows path, forward slashes included.
    std::string winDir = "C:" + dir;
    // The modification time is then set to 1000 seconds after the epoch, so a copy that left the
    // target with the current time would fail the check below.
    box.WriteFile("job.tif", "payload");
    ::utimensat(AT_FDCWD, box.Path("job.tif").c_str(),
                std::array<timespec, 2>{timespec{1000, 0}, timespec{1000, 0}}.data(), 0);
    EXPECT_TRUE(win::MoveFile(W("job.tif"), winDir + "\\job.tif"));
    EXPECT_FALSE(box.Exists("job.tif"));
    win::FileInfo info;
    // ASSERT and not EXPECT: info is only worth reading if the call succeeded.
    ASSERT_TRUE(win::GetFileInfo(winDir + "\\job.tif", info));
    EXPECT_EQ(info.mtimeSec, 1000);
    // Back again onto an existing name: refused, nothing lost on either side.
    box.WriteFile("job.tif", "other");
    EXPECT_FALSE(win::MoveFile(winDir + "\\job.tif", W("job.tif")));
    EXPECT_EQ(box.ReadFile("job.tif"), "other");
    EXPECT_TRUE(win::FileExists(winDir + "\\job.tif"));
    // This folder lies outside the sandbox, so the test removes it itself.
    std::filesystem::remove_all(dir);
}

TEST_F(FilesTest, CopyKeepsTheModificationTimeAndRespectsFailIfExists) {
    box.WriteFile("src.tif", std::string(3 << 20, 'x'));
    ASSERT_TRUE(win::SetFileModTime(W("src.tif"), 1234567, 0));
    // The last argument means fail if the target exists. It succeeds here because dst.tif is not
    // there yet; the same call fails further down, once it is.
    ASSERT_TRUE(win::CopyFile(W("src.tif"), W("dst.tif"), true));
    win::FileInfo info;
    ASSERT_TRUE(win::GetFileInfo(W("dst.tif"), info));
    EXPECT_EQ(info.mtimeSec, 1234567);
    EXPECT_EQ(info.size, 3u << 20);
    box.WriteFile("src.tif", "changed");
    EXPECT_FALSE(win::CopyFile(W("src.tif"), W("dst.tif"), true));
    EXPECT_EQ(win::GetLastError(), win::ERROR_FILE_EXISTS);
    // With false the copy replaces the target: 3 MiB become the 7 bytes of "changed", and nothing
    // of the longer old content may remain behind them.
    EXPECT_TRUE(win::CopyFile(W("src.tif"), W("dst.tif"), false));
    EXPECT_EQ(box.ReadFile("dst.tif"), "changed");
}

TEST(Wildcards, MatchAsWindowsDoes) {
    // Several rows differ from a Unix glob: *.* takes a name without a dot, card.* takes plain
    // card, and case is ignored. A question mark stands for one character, so job?.ply takes
    // JOB1.PLY but not job12.ply. The pattern must cover the whole name, which is why *.tif
    // rejects a.tiff and a.tif.bak.
    struct {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {{"*.*", "noext", true},
                 {"*.*", "a.b.c", true},
                 {"*", "x", true},
                 {"*.tif", "A.TIF", true},
                 {"*.tif", "a.tiff", false},
                 {"*.tif", "a.tif.bak", false},
                 {"job?.ply", "JOB1.PLY", true},
                 {"job?.ply", "job12.ply", false},
                 {"a*b*c", "aXXbYYc", true},
                 {"a*b*c", "aXXbYY", false},
                 {"card.*", "card", true},
                 {"*.1?X", "job.1CX", true},
                 {"", "x", false}};
    for (const auto& c : cases)
        EXPECT_EQ(win::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(FilesTest, ListingSortsPunctuationBeforeLetters) {
    // Ignoring case means folding to lower case: '_' and '[' come before the letters.
    for (const char* name : {"hot/jobB.tif", "hot/JobA.tif", "hot/Job_1.tif", "hot/Job[2].tif"})
        box.WriteFile(name, "1");
    std::vector<win::FindData> found;
    ASSERT_TRUE(win::FindFiles(W("hot") + "\\*.tif", found));
    std::vector<std::string> names;
    for (const auto& f : found)
        names.push_back(f.name);
    // The names first differ at the fourth character, which folds to '[' (0x5B), '_' (0x5F), 'a'
    // (0x61) and 'b' (0x62). Folding to upper case instead would give 'A' (0x41) and 'B' (0x42)
    // and put the letters first.
    EXPECT_EQ(names, (std::vector<std::string>{"Job[2].tif", "Job_1.tif", "JobA.tif", "jobB.tif"}));
}

TEST_F(FilesTest, ListingIsSortedIgnoringCaseAndHidesTemporaries) {
    box.WriteFile("hot/b.TIF", "1");
    box.WriteFile("hot/A.tif", "22");
    box.WriteFile("hot/c.ply", "3");
    box.MakeDir("hot/Sub");
    // This name ends in .tmp, so *.TIF would pass over it in any case; the *.* listing below is
    // the one that shows it being hidden.
    box.WriteFile("hot/.~zmb.TIF.1.tmp", "half");
    std::vector<win::FindData> found;
    ASSERT_TRUE(win::FindFiles(W("hot") + "\\*.TIF", found));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "A.tif");
    EXPECT_EQ(found[0].size, 2u);
    EXPECT_EQ(found[1].name, "b.TIF");

    win::FileFind ff;
    std::vector<std::string> names;
    bool more = ff.FindFile(W("HOT") + "\\*.*");
    while (more) {
        // FindNextFile makes the next entry current and returns whether more follow. The name must
        // therefore be read even after it returns false, or the last entry, Sub, would be lost.
        more = ff.FindNextFile();
        names.push_back(ff.GetFileName() + (ff.IsDirectory() ? "/" : ""));
        if (ff.GetFileName() == "c.ply") {
            // The path keeps the folder as the caller spelled it, HOT, although it is hot on disk.
            EXPECT_EQ(ff.GetFilePath(), W("HOT") + "\\c.ply");
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"./", "../", "A.tif", "b.TIF", "c.ply", "Sub/"}));
    EXPECT_FALSE(win::FindFiles(W("nosuch") + "\\*.*", found));
    // The folder exists but nothing in it matches, which FindFile reports as failure too.
    EXPECT_FALSE(ff.FindFile(W("hot") + "\\*.xyz"));
}

TEST_F(FilesTest, ReadOnlyFilesAndFoldersBehaveAsOnWindows) {
    box.WriteFile("ro.txt", "x");
    EXPECT_FALSE(win::IsReadOnly(W("ro.txt")));
    ASSERT_TRUE(win::SetFileAttributes(W("ro.txt"), win::FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(win::IsReadOnly(W("ro.txt")));
    // Linux decides on unlinking by the folder's permissions, not the file's, so this refusal
    // needs a check of the file's own attribute before the unlink.
    EXPECT_FALSE(win::DeleteFile(W("ro.txt")));
    EXPECT_EQ(win::GetLastError(), win::ERROR_ACCESS_DENIED);
    ASSERT_TRUE(win::SetFileAttributes(W("ro.txt"), win::FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(win::DeleteFile(W("ro.txt")));
    EXPECT_FALSE(win::FileExists(W("ro.txt")));

    // CreateDirectory makes one level only: a is missing, so a\b fails instead of creating both.
    EXPECT_FALSE(win::CreateDirectory(W("a\\b")));
    EXPECT_EQ(win::GetLastError(), win::ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(win::CreateDirectory(W("a")));
    EXPECT_FALSE(win::CreateDirectory(W("a")));
    EXPECT_EQ(win::GetLastError(), win::ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(win::DirectoryExists(W("A")));
    box.WriteFile("a/f", "x");
    // A folder is refused by DeleteFile whatever it holds; RemoveDirectory does take folders, but
    // not while f is still inside.
    EXPECT_FALSE(win::DeleteFile(W("a")));
    EXPECT_FALSE(win::RemoveDirectory(W("a")));
    EXPECT_EQ(win::GetLastError(), win::ERROR_DIR_NOT_EMPTY);
}

TEST_F(FilesTest, WritersHoldTheInUseLock) {
    win::File writer;
    ASSERT_TRUE(writer.Open(W("page.tif"), win::File::modeWrite | win::File::modeCreate));
    EXPECT_TRUE(writer.CreatedOrTruncated());
    ASSERT_TRUE(writer.Write("abc", 3));
    EXPECT_TRUE(win::IsFileInUse(W("page.tif")));
    win::File second;
    // The open writer shuts out a second writer and, below, a reader that asks for exclusive use.
    // A plain reader still gets in.
    EXPECT_FALSE(second.Open(W("page.tif"), win::File::modeReadWrite));
    EXPECT_EQ(win::GetLastError(), win::ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(second.Open(W("page.tif"), win::File::modeRead | win::File::shareExclusive));
    win::File reader;
    EXPECT_TRUE(reader.Open(W("page.tif"), win::File::modeRead));
    EXPECT_TRUE(writer.Close());
    EXPECT_FALSE(win::IsFileInUse(W("page.tif")));
    // This succeeds while reader is still open, so a plain reader does not stand in the way of an
    // exclusive one; only the writer did.
    EXPECT_TRUE(second.Open(W("page.tif"), win::File::modeRead | win::File::shareExclusive));

    // An existing file opened to be kept is neither created nor truncated.
    second.Close();
    win::File keep;
    ASSERT_TRUE(keep.Open(
        W("page.tif"), win::File::modeWrite | win::File::modeCreate | win::File::modeNoTruncate));
    // The three bytes of "abc" survive this open. The first open in this test used modeCreate on a
    // missing file and reported true.
    EXPECT_FALSE(keep.CreatedOrTruncated());
    EXPECT_EQ(keep.GetLength(), 3);
    keep.Close();
    win::File fresh;
    // modeCreateNew insists on a free name, so the existing page.tif makes it fail rather than be
    // emptied.
    EXPECT_FALSE(fresh.Open(W("page.tif"), win::File::modeWrite | win::File::modeCreateNew));
    EXPECT_EQ(win::GetLastError(), win::ERROR_ALREADY_EXISTS);
}

TEST_F(FilesTest, SpecialFilesAreRefusedWithoutBlocking) {
    ASSERT_EQ(::mkfifo(box.Path("fifo.tif").c_str(), 0666), 0);
    win::File f;
    // Opening a fifo for reading normally waits until somebody opens it for writing. Nobody does
    // here, so a plain blocking open would hang the test instead of failing it.
    EXPECT_FALSE(f.Open(W("fifo.tif"), win::File::modeRead));
    EXPECT_FALSE(f.Open(W(""), win::File::modeRead));  // a folder
    std::string bytes;
    EXPECT_FALSE(win::ReadWholeFile(W("fifo.tif"), bytes));
}

TEST_F(FilesTest, AtomicWritesReplaceWholeOrNotAtAll) {
    box.WriteFile("state.fat", "old state");
    {
        // The inner block makes the writer's destructor run before the checks, as it is the
        // destructor that has to discard the uncommitted data.
        win::AtomicFileWriter w;
        ASSERT_TRUE(w.Open(W("state.fat")));
        ASSERT_TRUE(w.Write("half"));
        // Dropped without Commit: the old file stays, no temporary is left.
    }
    EXPECT_EQ(box.ReadFile("state.fat"), "old state");
    EXPECT_TRUE(win::WriteFileAtomic(W("state.fat"), "new state"));
    EXPECT_EQ(box.ReadFile("state.fat"), "new state");
    // Counting the regular files finds a leftover temporary whatever it is called.
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(box.Root()))
        entries += e.is_regular_file();
    EXPECT_EQ(entries, 2u);  // state.fat and platform.ini
    // Missing parent folders are not created by an atomic write; it fails.
    EXPECT_FALSE(win::WriteFileAtomic(W("no\\such\\folder\\x"), "y"));
}

TEST_F(FilesTest, DeferredSyncsAreMadeTogether) {
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) {
        win::AtomicFileWriter w;
        // Asked for before Open, this leaves the syncing to the single FlushFilesToDisk call that
        // covers all 40 files after the loop.
        w.DeferSync();
        paths.push_back(box.WinPath("d" + std::to_string(i) + ".ply"));
        ASSERT_TRUE(w.Open(paths.back()));
        ASSERT_TRUE(w.Write("layout " + std::to_string(i)));
        ASSERT_TRUE(w.Commit());  // in place at once
    }
    EXPECT_EQ(box.ReadFile("d39.ply"), "layout 39");
    std::vector<bool> ok;
    // ok receives one entry per path in the same order, so ok[3] below speaks for d3.ply. The
    // return value is true only if no path failed, which holds for an empty list as well.
    EXPECT_TRUE(win::FlushFilesToDisk(paths, ok));
    EXPECT_EQ(ok, std::vector<bool>(paths.size(), true));
    // One that is gone is reported, the others are still synced.
    std::filesystem::remove(box.Path("d3.ply"));
    EXPECT_FALSE(win::FlushFilesToDisk(paths, ok));
    EXPECT_FALSE(ok[3]);
    EXPECT_TRUE(ok[2] && ok[4]);
    EXPECT_TRUE(win::FlushFilesToDisk({}, ok));
}

TEST_F(FilesTest, TempFileNamesAreUnique) {
    box.MakeDir("t");
    // The call also creates the file, as the FileExists check shows. That takes the name, so a
    // second call with the same prefix has to find another.
    std::string a = win::GetTempFileName(W("t"), "zmq");
    std::string b = win::GetTempFileName(W("t"), "zmq");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(win::FileExists(a));
    EXPECT_NE(win::PathName(a).find(".TMP"), std::string::npos);
}

TEST_F(FilesTest, FileOffsetsAre64Bit) {
    win::File f;
    ASSERT_TRUE(f.Open(W("big"), win::File::modeReadWrite | win::File::modeCreate));
    // 5 << 30 is 5,368,709,120, above the 4,294,967,296 that 32 bits can count. An offset cut to
    // 32 bits would come out as 1,073,741,831 and fail the next check.
    const int64_t far = (int64_t{5} << 30) + 7;  // sparse, past 4 GiB
    ASSERT_EQ(f.Seek(far, win::File::begin), far);
    // One byte written at offset far makes the file far + 1 bytes long; the skipped range is never
    // written.
    ASSERT_TRUE(f.Write("z", 1));
    EXPECT_EQ(f.GetLength(), far + 1);
    ASSERT_TRUE(f.SetLength(10));
    EXPECT_EQ(f.GetLength(), 10);
    EXPECT_TRUE(f.Close());
}

}  // namespace
