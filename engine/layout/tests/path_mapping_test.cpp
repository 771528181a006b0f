/*
 * Checks how paths written on one computer become paths that another can open, and how small
 * helpers take paths apart. The fixture describes two sides: a platform ini for this computer,
 * OUTPUT1, with its connections and known shares, and a drive table that stands for the computer
 * that stored the paths. Mapping runs from a stored drive letter to a network name, then through
 * the share's local path to a drive of this computer. Most checks are tables whose input is
 * printed on failure.
 */
#include "engine/layout/path_mapping.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "testsupport/sandbox.h"

using namespace engine;

namespace {

class PathMappingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Drive Y here reaches \\RIP\data, which RIP itself sees as D:\ripdata; the drive tests
        // depend on this chain. JOBS ends in a backslash on purpose, to test joining.
        box.SetPlatformIni(
            "[Machine]\nComputerName=OUTPUT1\n"
            "[Connections]\nY=\\\\RIP\\data\n"
            "[Shares]\nHOT=C:\\srv\\hot\n"
            "[Shares.RIP]\nDATA=D:\\ripdata\nJOBS=E:\\jobs\\\n");
        // Slot 0 is drive A, so X is slot 23. This table belongs to the storing computer, while
        // settings.drives describes the drives of this one.
        drives = std::vector<std::string>(26);
        drives['X' - 'A'] = "\\\\rip\\data";
        drives['C' - 'A'] = "\\\\rip\\cdrive";
    }
    zmtest::Sandbox box;
    std::vector<std::string> drives;
    LayoutSettings settings;
};

// The prefix matches ignoring case, the rest has its colons turned into backslashes, and a path
// outside the prefix stays as it is. In the last case "D:\" and 252 letters make the limit of 255
// characters.
TEST_F(PathMappingTest, MacPathsMapThroughThePrefix) {
    struct {
        std::string path, mac, win, out;
    } cases[] = {
        {"Server HD:Jobs:A:a.1CX", "Server HD:Jobs:", "\\\\srv\\jobs", "\\\\srv\\jobs\\A\\a.1CX"},
        {"server hd:jobs:b.1KX", "Server HD:Jobs:", "//srv/jobs/", "\\\\srv\\jobs\\b.1KX"},
        {"Other:x", "Server HD:Jobs:", "\\\\srv", "Other:x"},
        // Without a configured prefix only paths that begin with ':' are mapped.
        {":Jobs:c.1YX", ":", "D:\\mac", "D:\\mac\\Jobs\\c.1YX"},
        {"HD:Jobs:c.1YX", ":", "D:\\mac", "HD:Jobs:c.1YX"},
        {"P:" + std::string(300, 'a'), "P:", "D:\\", "D:\\" + std::string(252, 'a')},
    };
    for (auto& c : cases) {
        std::string p = c.path;
        MapMacPath(p, c.mac, c.win);
        EXPECT_EQ(p, c.out) << c.path;
    }
}

// The result is 1 when the letter has an entry in the drive table. Slashes in the stored path
// become backslashes in either case, so the stored string is checked as well.
TEST_F(PathMappingTest, StoredPathsMapThroughTheDriveTable) {
    box.WriteFile("srv-unused", "");
    // Y must name the server and the share's local path there, since a network name is resolved to
    // that local path before a drive is sought.
    settings.drives.server['Y' - 'A'] = "RIP";
    settings.drives.share['Y' - 'A'] = "D:\\ripdata";
    struct {
        const char* stored;
        int useNames;
        const char* storedAfter;
        const char* usable;
        const char* network;
        int result;
    } cases[] = {
        {"jobs/a.1CX", 1, "jobs\\a.1CX", "jobs\\a.1CX", "jobs\\a.1CX", 0},
        {"x:\\jobs\\a.1CX", 1, "x:\\jobs\\a.1CX", "\\\\rip\\data\\jobs\\a.1CX",
         "\\\\rip\\data\\jobs\\a.1CX", 1},
        {"c:/jobs/a.1CX", 1, "c:\\jobs\\a.1CX", "\\\\rip\\cdrive\\jobs\\a.1CX",
         "\\\\rip\\cdrive\\jobs\\a.1CX", 1},
        {"Q:\\jobs\\a.1CX", 1, "Q:\\jobs\\a.1CX", "Q:\\jobs\\a.1CX", "Q:\\jobs\\a.1CX", 0},
        {":\\jobs\\a.1CX", 1, ":\\jobs\\a.1CX", ":\\jobs\\a.1CX", ":\\jobs\\a.1CX", 0},
        {"1:\\jobs", 1, "1:\\jobs", "1:\\jobs", "1:\\jobs", 0},
        // Network names off: the share's local path on RIP, reached through drive Y here.
        {"X:\\jobs\\a.1CX", 0, "X:\\jobs\\a.1CX", "Y:\\\\jobs\\a.1CX", "\\\\rip\\data\\jobs\\a.1CX",
         1},
        // No such share on RIP: the stored path stays usable.
        {"C:\\jobs\\a.1CX", 0, "C:\\jobs\\a.1CX", "C:\\jobs\\a.1CX", "\\\\rip\\cdrive\\jobs\\a.1CX",
         1},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that output left by one case cannot satisfy the next.
        std::string stored = c.stored, usable, network;
        settings.useUNCPathName = c.useNames;
        EXPECT_EQ(MapStoredPath(usable, stored, network, drives, settings), c.result) << c.stored;
        EXPECT_EQ(stored, c.storedAfter) << c.stored;
        EXPECT_EQ(usable, c.usable) << c.stored;
        EXPECT_EQ(network, c.network) << c.stored;
    }
}

// serverLocal is the path as the computer owning the share sees it; usable is the path to open
// from here. They agree when the share is on this computer.
TEST_F(PathMappingTest, NetworkNamesToLocalOrDrivePaths) {
    std::string serverLocal, usable;
    // A share on this computer becomes its local path without any drive.
    EXPECT_EQ(UncToLocalPath("\\\\output1\\hot\\JOB\\a.1CX", serverLocal, usable, settings), 1);
    EXPECT_EQ(serverLocal, "C:\\srv\\hot\\JOB\\a.1CX");
    EXPECT_EQ(usable, "C:\\srv\\hot\\JOB\\a.1CX");
    // Nothing after the share name.
    EXPECT_EQ(UncToLocalPath("\\\\output1\\hot", serverLocal, usable, settings), 0);
    EXPECT_EQ(UncToLocalPath("\\\\output1", serverLocal, usable, settings), 0);
    EXPECT_EQ(UncToLocalPath("\\\\nobody\\share\\x", serverLocal, usable, settings), 0);
    // A share whose local path ends in a backslash gets no second one.
    settings.drives.server['Z' - 'A'] = "rip";
    // Differs from the configured "E:\jobs\" in case and in the final backslash, and still has to
    // match.
    settings.drives.share['Z' - 'A'] = "E:\\JOBS";
    EXPECT_EQ(UncToLocalPath("\\\\RIP\\jobs\\a\\b.1CX", serverLocal, usable, settings), 1);
    EXPECT_EQ(serverLocal, "E:\\jobs\\a\\b.1CX");
    EXPECT_EQ(usable, "Z:\\\\a\\b.1CX");
    // A remote share that no drive of this computer reaches.
    settings.drives = NetworkDriveTables{};
    EXPECT_EQ(UncToLocalPath("\\\\RIP\\jobs\\a\\b.1CX", serverLocal, usable, settings), 0);

    std::string local;
    // The share is configured as DATA, so the lookup has to ignore case.
    EXPECT_EQ(GetSharePath("RIP", "data", local), 1);
    EXPECT_EQ(local, "D:\\ripdata");
    EXPECT_EQ(GetSharePath("RIP", "nosuch", local), 0);
}

TEST_F(PathMappingTest, NetworkDriveTablesComeFromTheConnections) {
    NetworkDriveTables t;
    BuildNetworkDriveTables(t);
    EXPECT_EQ(t.server['Y' - 'A'], "RIP");
    EXPECT_EQ(t.share['Y' - 'A'], "D:\\ripdata");
    EXPECT_EQ(t.server['C' - 'A'], "");
    // This replaces the earlier ini, so the shares of RIP are gone and the lookup for W finds
    // nothing.
    box.SetPlatformIni("[Connections]\nW=\\\\RIP\\unknown\\sub\n");
    BuildNetworkDriveTables(t);
    EXPECT_EQ(t.server['W' - 'A'], "RIP");
    EXPECT_EQ(t.share['W' - 'A'], "unknown\\sub");  // no lookup: the rest of the name
    // Y was filled by the first call; an empty slot shows that the tables are rebuilt, not merged.
    EXPECT_EQ(t.server['Y' - 'A'], "");
}

// A spot name is what follows the folder name and one separator in the title: in folder JOB,
// "JOB_Orange.1SX" loses four characters and leaves "Orange".
TEST(PathHelpers, SpotNamesAndPathParts) {
    struct {
        const char* path;
        int result;
        const char* name;
    } spots[] = {
        {"D:\\jobs\\JOB\\JOB_Orange.1SX", 1, "Orange"},
        {"D:/jobs/JOB/JOB_Pantone 123.2SX", 1, "Pantone 123"},
        {"D:\\jobs\\JOB\\JOB.1SX", 0, ""},  // title no longer than the folder name
        {"D:\\jobs\\JOB\\JO.1SX", 0, ""},
        {"D:\\jobs\\JOB\\Other_Orange.1SX", 0, ""},
        {"D:\\jobs\\JOB\\JOB_Orange", 0, ""},  // no extension
        {"JOB_Orange.1SX", 0, ""},
        {"nodot", 0, ""},
    };
    for (const auto& s : spots) {
        // Starts filled, so the failing cases prove that the name is emptied and not left over.
        std::string name = "stale";
        EXPECT_EQ(SpotNameFromPath(s.path, name), s.result) << s.path;
        EXPECT_EQ(name, s.name) << s.path;
    }

    std::string out;
    EXPECT_EQ(ExtractFileName("C:/jobs/a.tif", out), 1);
    EXPECT_EQ(out, "a.tif");
    EXPECT_EQ(ExtractFileName("a.tif", out), 0);
    // A drive root keeps its backslash, other folders lose theirs, and a bare file name comes back
    // whole with a backslash added.
    struct {
        const char* path;
        const char* folder;
    } dirs[] = {{"C:\\a.tif", "C:\\"},
                {"C:\\jobs\\a.tif", "C:\\jobs"},
                {"C:/jobs/sub/a", "C:\\jobs\\sub"},
                {"a.tif", "a.tif\\"}};
    for (const auto& d : dirs) {
        EXPECT_EQ(ExtractDirectory(d.path, out), 1);
        EXPECT_EQ(out, d.folder) << d.path;
    }
}

}  // namespace
