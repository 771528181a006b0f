/*
 * Checks the folder helpers: making missing parents, finding the program folder, deleting a tree
 * that contains links, probing for exclusive access, and freeing a linked chain. The helpers that
 * make folders return 0 on success and -1 on failure, whereas CanOpenExclusive answers 1 for yes
 * and 0 for no. Results are checked on disk in a sandbox. The program folder test also changes an
 * environment variable, so it has to reload the platform settings after each change.
 */
#include "platform/folders.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/memory.h"
#include "platform/settings.h"
#include "testsupport/sandbox.h"

using namespace win;

namespace {

TEST(Folders, CreateDirectoryTreeAndFriends) {
    zmtest::Sandbox box;
    box.MakeDir("a");
    EXPECT_EQ(CreateDirectoryTree(box.WinPath("a\\b\\c")), 0);
    EXPECT_TRUE(box.Exists("a/b"));
    EXPECT_TRUE(box.Exists("a/b/c"));
    EXPECT_EQ(CreateDirectoryTree(box.WinPath("a\\b\\c")), 0);  // already there
    EXPECT_EQ(CreateDirectoryTree(box.WinPath("d\\e\\")), 0);   // trailing backslash
    EXPECT_TRUE(box.Exists("d/e"));
    EXPECT_EQ(CreateDirectoryTree(""), -1);
    box.WriteFile("file", "x");
    EXPECT_EQ(CreateDirectoryTree(box.WinPath("file")), -1);  // a file is no folder
    EXPECT_EQ(CreateDirectoryTree(box.WinPath("file\\sub")), -1);

    // Only the folders in front of the last component are made: f\g appears, x.tif does not.
    EXPECT_EQ(CreateFileDirectory(box.WinPath("f\\g\\x.tif")), 0);
    EXPECT_TRUE(box.Exists("f/g"));
    EXPECT_FALSE(box.Exists("f/g/x.tif"));
    EXPECT_EQ(CreateFileDirectory(box.WinPath("file")), 0);  // the file exists
    // Without a folder part there is nothing to create, and that counts as failure.
    EXPECT_EQ(CreateFileDirectory("name-without-folder"), -1);

    EXPECT_EQ(EnsureDirectory(box.WinPath("h\\i")), 0);
    EXPECT_TRUE(box.Exists("h/i"));
    EXPECT_EQ(EnsureDirectory(box.WinPath("h\\i")), 0);
    EXPECT_EQ(EnsureDirectory(box.WinPath("file\\j")), -1);
}

TEST(Folders, ProgramDirOfAnyLength) {
    zmtest::Sandbox box;
    std::string deep = "program";
    // Starts at 7 characters and adds 26 per round, so it stops after 12 rounds at 319. That is
    // beyond the 260 of Windows' MAX_PATH, while each single name stays within the 255 bytes Linux
    // allows.
    while (deep.size() < 300)
        deep += "/a-rather-long-folder-name";
    box.MakeDir(deep);
    const char* saved = std::getenv("ZM_PROGRAM_DIR");
    // Copied because the text getenv points to may change or vanish with the setenv below.
    std::string keep = saved ? saved : "";
    ::setenv("ZM_PROGRAM_DIR", box.Path(deep).c_str(), 1);
    win::ReloadPlatformSettings();
    std::string dir;
    GetProgramDir(dir);
    ::setenv("ZM_PROGRAM_DIR", keep.c_str(), 1);
    // dir already holds the result, so the variable and the settings can be put back before
    // anything is checked.
    win::ReloadPlatformSettings();
    EXPECT_GT(dir.size(), 300u);
    EXPECT_EQ(dir, box.WinPath(deep) + "\\");
}

TEST(FreeLinkedList, FreesTheChain) {
    struct Node {
        Node* next;
        int value;
    };
    Node* head = nullptr;
    for (int i = 0; i < 100000; ++i) {  // long enough that recursion would be a risk
        Node* n = static_cast<Node*>(std::malloc(sizeof(Node)));
        n->next = head;
        n->value = i;
        // Nodes are pushed at the front, so head leads to the entire chain, from value 99999 down
        // to 0. After FreeLinkedList it must not be used again.
        head = n;
    }
    EXPECT_EQ(FreeLinkedList(head), 0);
    EXPECT_EQ(FreeLinkedList(nullptr), 0);
}

TEST(Folders, CreateDirectoryTreeMakesTheMissingParents) {
    zmtest::Sandbox box;
    box.MakeDir("a");
    EXPECT_EQ(CreateDirectoryTree(box.WinPath("a") + "\\b\\c"), 0);
    EXPECT_TRUE(win::DirectoryExists(box.WinPath("a/b/c")));
    EXPECT_EQ(CreateDirectoryTree(box.WinPath("a/b/c")), 0);  // exists already
    EXPECT_EQ(CreateDirectoryTree(box.WinPath("x") + "\\y\\"), 0);
    EXPECT_TRUE(win::DirectoryExists(box.WinPath("x/y")));
    EXPECT_EQ(CreateDirectoryTree(""), -1);
    box.WriteFile("file", "x");
    EXPECT_EQ(CreateDirectoryTree(box.WinPath("file") + "\\sub"), -1);
}

TEST(Folders, CanOpenExclusiveSeesWriters) {
    zmtest::Sandbox box;
    // 0 stands for a missing file as well as for one that a writer holds, so the answer alone does
    // not tell the two apart.
    EXPECT_EQ(CanOpenExclusive(box.WinPath("missing.tif")), 0);
    box.WriteFile("a.tif", "x");
    EXPECT_EQ(CanOpenExclusive(box.WinPath("a.tif")), 1);
    win::File writer;
    // The writer stays open until the test ends, which is what turns the answer from 1 to 0.
    ASSERT_TRUE(writer.Open(box.WinPath("a.tif"), win::File::modeWrite | win::File::modeCreate |
                                                      win::File::modeNoTruncate));
    EXPECT_EQ(CanOpenExclusive(box.WinPath("A.TIF")), 0);
}

TEST(Folders, DeleteDirectoryTreeNeverFollowsLinks) {
    zmtest::Sandbox box;
    box.WriteFile("outside/keep.tif", "precious");
    box.WriteFile("tree/a.tif", "1");
    box.WriteFile("tree/sub/deeper/b.tif", "2");
    // One link to a folder deep in the tree and one to a file at its top: both must be removed as
    // links. Descending into the first would delete keep.tif.
    std::filesystem::create_directory_symlink(box.Path("outside"), box.Path("tree/sub/link"));
    std::filesystem::create_symlink(box.Path("outside/keep.tif"), box.Path("tree/filelink"));
    DeleteDirectoryTree(box.WinPath("tree"));
    EXPECT_FALSE(box.Exists("tree"));
    EXPECT_EQ(box.ReadFile("outside/keep.tif"), "precious");

    // The tree named by a link: the link goes, what it points to stays.
    std::filesystem::create_directory_symlink(box.Path("outside"), box.Path("rootlink"));
    // On Linux a trailing slash makes the path mean the folder behind the link, so it has to be
    // dropped before the link itself can be removed.
    DeleteDirectoryTree(box.WinPath("rootlink") + "\\");
    EXPECT_FALSE(box.Exists("rootlink"));
    EXPECT_EQ(box.ReadFile("outside/keep.tif"), "precious");
    // A missing folder must be harmless; the call only has to return.
    DeleteDirectoryTree(box.WinPath("no-such-folder"));
}

}  // namespace
