/*
 * Pins down, through literal inputs and expected results, how the imaging helpers convert lengths,
 * take file names apart, order queue entries, turn bitmaps and create folders. Pure helpers are
 * driven from tables whose rows show the edge cases, with the input streamed into the failure
 * message where rows would be hard to tell apart. The file name parser also feeds the sorting
 * test, so a parsing change can show up there as a wrong order. Sort mode, program folder and
 * profile settings live outside the helpers' arguments, so the order of setting, calling and
 * restoring matters.
 */
#include "imaging/shared_helpers.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "testsupport/sandbox.h"

namespace {

// A result passes through inches: 1000 points / 72 * 25.4 = 352.77777..., cut to 352.7777. The cut
// has to forgive floating-point noise but nothing larger: 1 cm must come out as 10, while
// 2.99999999 cm, only 0.0000001 mm short of 30, must still drop to 29.9999.
TEST(ConvertLength, WorkedExamples) {
    const struct {
        double value;
        int from, to;
        double expected;
    } cases[] = {
        {1000, UNIT_POINT, UNIT_MM, 352.7777},
        {1, UNIT_INCH, UNIT_POINT, 72},
        {1, UNIT_INCH, UNIT_MM, 25.4},
        {2.99999999, UNIT_CM, UNIT_MM, 29.9999},  // cut to four decimals, not rounded to 30
        {1, UNIT_CM, UNIT_MM, 10},                // computed as 9.99999999..., still 10
        {0.5, UNIT_INCH, UNIT_MM, 12.7},
        {100, UNIT_MM, UNIT_CM, 10},
        {-1000, UNIT_POINT, UNIT_MM, -352.7777},  // toward zero
        {72, UNIT_POINT, 9, 1},                   // an unknown target is inches, cut
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(ConvertLength(c.value, c.from, c.to), c.expected)
            << c.value << " " << c.from << "->" << c.to;
    // The same unit and the inch target are returned untouched.
    EXPECT_EQ(ConvertLength(2.99999999, UNIT_MM, UNIT_MM), 2.99999999);
    EXPECT_EQ(ConvertLength(1, UNIT_INCH, UNIT_INCH), 1);
    // Compared exactly, because 1 / 25.4 is 0.03937... and the four-decimal cut would turn it into
    // 0.0393.
    EXPECT_EQ(ConvertLength(1, UNIT_MM, UNIT_INCH), 1 / 25.4);
}

// The text before the first '~' decides, whatever its case: "Magenta~x~y" is not looked at beyond
// "Magenta", yet gives 5 and not 2, so more than one '~' matters. Digits in front give 0, and an
// unrecognised or empty name gives 5 rather than an error.
TEST(ColorNameToPlate, Names) {
    const struct {
        const char* name;
        int32_t plate;
    } cases[] = {
        {"C", 1},       {"cyan~2", 1}, {"CYAN", 1},  {"m", 2},         {"Magenta~x~y", 5},
        {"Y", 3},       {"yellow", 3}, {"K", 4},     {"Black", 4},     {"Pantone 185", 5},
        {"PANTONE", 5}, {"Pant", 5},   {"123", 0},   {"4711~Cyan", 0}, {"Gold", 5},
        {"", 5},        {"~Cyan", 5},  {"Cyan~", 1},
    };
    for (const auto& c : cases) {
        // No row expects -1, so a call that leaves the output unwritten fails.
        int32_t plate = -1;
        EXPECT_EQ(ColorNameToPlate(c.name, plate), 0);
        EXPECT_EQ(plate, c.plate) << c.name;
    }
}

// Names are read from the end. In "JobA-3_1-Magenta.tif" the last part gives plate 2, "3_1" gives
// page 3 and second number 1, and the character before that '-' is the letter, leaving "Job".
// Without page digits, as in "JobA-x_1", page and second number both stay 0. A page too large for
// 32 bits is held at 2147483647, and the number after '_' is still read.
TEST(ParseSeparationFileName, Names) {
    const struct {
        const char* file;
        const char* job;
        int32_t letter, page, plate, second;
    } cases[] = {
        {"JobA-3_1-Magenta.tif", "Job", 'A', 3, 2, 1},
        {"Brochure B-12_4-Black.tif", "Brochure ", 'B', 12, 4, 4},
        {"JobA-3-Cyan.tif", "Job", 'A', 3, 1, 0},
        {"Card.1CX", "Card.1CX", -1, 0, 0, 0},
        {"flyer-Pantone 185.tif", "flyer", -1, 0, 5, 0},
        // A number after the last '-' is no colour: the whole name is the job name, and its
        // own last '-' gives the page.
        {"NewsZ-7_2-001.tif", "NewsZ-7_", '2', 1, 0, 0},
        {"-Cyan.tif", "", -1, 0, 1, 0},
        {"plain", "plain", -1, 0, 0, 0},
        {"JobA-x_1-Cyan.tif", "Job", 'A', 0, 1, 0},
        {"JobA-99999999999_1-Cyan.tif", "Job", 'A', 2147483647, 1, 1},
    };
    for (const auto& c : cases) {
        std::string job = "?";
        int32_t letter = -1, page = -1, plate = -1, second = -1;
        EXPECT_EQ(ParseSeparationFileName(c.file, job, letter, page, plate, second), 0);
        EXPECT_EQ(job, c.job) << c.file;
        EXPECT_EQ(letter, c.letter) << c.file;
        EXPECT_EQ(page, c.page) << c.file;
        EXPECT_EQ(plate, c.plate) << c.file;
        EXPECT_EQ(second, c.second) << c.file;
    }
}

// Fills the parsed fields from the name itself, so the sort keys cannot disagree with the file
// name shown in the expected lists.
PollCandidate Candidate(const char* name, int32_t mtime) {
    PollCandidate c;
    c.name = name;
    c.mtime = mtime;
    ParseSeparationFileName(c.name, c.jobName, c.jobLetter, c.page, c.plate, c.secondNumber);
    return c;
}

// Takes the vector by value, so one input list can be sorted under several modes. The mode is
// shared state that outlives the call; it goes back to 0 before returning, and the direct
// comparison at the end of the sort test depends on that.
std::vector<std::string> SortedNames(std::vector<PollCandidate> v, int32_t mode) {
    SetQueueSortMode(mode);
    SortQueueEntries(v);
    SetQueueSortMode(0);
    std::vector<std::string> names;
    for (const auto& c : v)
        names.push_back(c.name);
    return names;
}

TEST(CompareQueueEntries, SortModes) {
    // The entries differ in one key at a time where it counts. By job, "Job10" precedes "Job2"
    // because '1' < '2', and page outranks letter: Job2B page 1 comes before Job2A page 3. For
    // Job2A page 1, Cyan (1) precedes Black (4). Three entries share time 20, which forces the
    // tie-break by name.
    std::vector<PollCandidate> v = {
        Candidate("Job2A-3_1-Cyan.tif", 30),  Candidate("Job10A-1_1-Cyan.tif", 10),
        Candidate("Job2A-1_1-Black.tif", 20), Candidate("job2A-1_1-Cyan.tif", 20),
        Candidate("Job2B-1_1-Cyan.tif", 20),
    };
    // By job: text order of the job names (Job10 before Job2), then page, letter, second
    // number, plate.
    EXPECT_EQ(SortedNames(v, QUEUE_SORT_BY_JOB),
              (std::vector<std::string>{"Job10A-1_1-Cyan.tif", "job2A-1_1-Cyan.tif",
                                        "Job2A-1_1-Black.tif", "Job2B-1_1-Cyan.tif",
                                        "Job2A-3_1-Cyan.tif"}));
    // By time, equal times by name (from the second character, case ignored).
    EXPECT_EQ(SortedNames(v, QUEUE_SORT_BY_TIME | 0x10),
              (std::vector<std::string>{"Job10A-1_1-Cyan.tif", "Job2A-1_1-Black.tif",
                                        "job2A-1_1-Cyan.tif", "Job2B-1_1-Cyan.tif",
                                        "Job2A-3_1-Cyan.tif"}));
    // By name, the first character (the queue state) does not count.
    std::vector<PollCandidate> states = {Candidate("1b", 0), Candidate("0c", 0), Candidate("5a", 0),
                                         Candidate("", 0)};
    // Without their first characters the names compare as "", "a", "b", "c"; counting the digits
    // would give the reverse order for the last three.
    EXPECT_EQ(SortedNames(states, QUEUE_SORT_BY_NAME),
              (std::vector<std::string>{"", "5a", "1b", "0c"}));
    // Any other mode keeps the order.
    EXPECT_EQ(SortedNames(v, 7), SortedNames(v, 0));
    // The comparison of modes 7 and 0 shows only that they agree; this ties both to the input
    // order.
    EXPECT_EQ(SortedNames(v, 0)[0], "Job2A-3_1-Cyan.tif");
    // Different entries compare as equal in mode 0, so keeping their order relies on the sort
    // being stable.
    EXPECT_EQ(CompareQueueEntries(v[0], v[1]), 0);
}

// The last delimiter splits the name, so "a~b~7" keeps "a~b". A tail with a non-digit leaves the
// base whole, while an empty tail still loses its '~'. Both return 0, so the number alone does not
// tell the cases apart.
TEST(SplitNumberSuffix, Names) {
    const struct {
        const char* name;
        const char* extension;
        char delimiter;
        const char* base;
        int32_t number;
    } cases[] = {
        {"page~12.tif", ".tif", '~', "page", 12},
        {"page~1a.tif", ".tif", '~', "page~1a", 0},
        {"page~.tif", ".tif", '~', "page", 0},
        {"page.tif", ".tif", '~', "page", 0},
        {"a~b~7.ply", ".ply", '~', "a~b", 7},
        {"x.tif", ".tiff", '~', "", 0},  // shorter than its extension
        {"", ".tif", '~', "", 0},
        {"n~99999999999.tif", ".tif", '~', "n", 2147483647},
    };
    for (const auto& c : cases) {
        std::string base = "?";
        EXPECT_EQ(SplitNumberSuffix(c.name, base, c.extension, c.delimiter), c.number) << c.name;
        EXPECT_EQ(base, c.base) << c.name;
    }
    // The base is limited to 259 characters; the 400 here exceed that even after the extension is
    // removed.
    std::string longName(400, 'a');
    std::string base;
    SplitNumberSuffix(longName + ".tif", base, ".tif", '~');
    EXPECT_EQ(base.size(), 259u);
}

TEST(RotateBitmap, QuarterTurns) {
    // 3 x 2 at 8 bits: 1 2 3 / 4 5 6.
    BitmapBuffer src;
    src.width = 3;
    src.height = 2;
    src.bitsPerPixel = 8;
    src.bits = {1, 2, 3, 4, 5, 6};
    // Clockwise, each new row is an old column read from bottom to top: the left column 1, 4
    // becomes 4, 1.
    auto cw = RotateBitmap(src, 3);
    ASSERT_NE(cw, nullptr);
    EXPECT_EQ(cw->width, 2);
    EXPECT_EQ(cw->height, 3);
    EXPECT_EQ(cw->bits, (std::vector<uint8_t>{4, 1, 5, 2, 6, 3}));
    // Counter-clockwise starts with the right column read downwards, so 3, 6 comes first.
    auto ccw = RotateBitmap(src, 1);
    EXPECT_EQ(ccw->bits, (std::vector<uint8_t>{3, 6, 2, 5, 1, 4}));
    // A value other than the two quarter turns tested here still yields a bitmap, with zeroed
    // pixels, instead of null.
    auto blank = RotateBitmap(src, 2);
    EXPECT_EQ(blank->bits, (std::vector<uint8_t>(6, 0)));

    // 1 bit, 10 x 1 with pixels 0 and 9 set: clockwise gives a column of 10 rows.
    BitmapBuffer mono;
    mono.width = 10;
    mono.height = 1;
    mono.bitsPerPixel = 1;
    // The leftmost pixel is the highest bit of a byte: pixel 0 is 0x80 in the first byte, pixel 9
    // is 0x40 in the second.
    mono.bits = {0x80, 0x40};
    auto col = RotateBitmap(mono, 3);
    ASSERT_NE(col, nullptr);
    // Rows are padded to whole bytes only, so a one-pixel row takes one byte and the column ten.
    EXPECT_EQ(col->RowBytes(), 1);
    std::vector<uint8_t> expected(10, 0);
    expected[0] = expected[9] = 0x80;
    EXPECT_EQ(col->bits, expected);
    // 24 bits keep the byte order of each pixel.
    BitmapBuffer rgb;
    rgb.width = 2;
    rgb.height = 1;
    rgb.bitsPerPixel = 24;
    rgb.bits = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(RotateBitmap(rgb, 1)->bits, (std::vector<uint8_t>{4, 5, 6, 1, 2, 3}));

    BitmapBuffer bad = src;
    bad.bitsPerPixel = 12;
    EXPECT_EQ(RotateBitmap(bad, 3), nullptr);
    // Starting again from the good bitmap restores 8 bits per pixel, leaving the missing sixth
    // byte as the sole reason for null.
    bad = src;
    bad.bits.resize(5);  // shorter than its rows
    EXPECT_EQ(RotateBitmap(bad, 3), nullptr);
}

TEST(FreeLinkedList, FreesTheChain) {
    struct Node {
        Node* next;
        int value;
    };
    Node* head = nullptr;
    for (int i = 0; i < 100000; ++i) {  // long enough that recursion would be a risk
        // Memory from malloc must be released with free, so the nodes cannot be created with new
        // here.
        Node* n = static_cast<Node*>(std::malloc(sizeof(Node)));
        n->next = head;
        n->value = i;
        head = n;
    }
    // The chain belongs to the callee from here on; head dangles afterwards and must not be read.
    EXPECT_EQ(FreeLinkedList(head), 0);
    EXPECT_EQ(FreeLinkedList(nullptr), 0);
}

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
    // This file serves the later checks too: it blocks a folder at its own path and below it, yet
    // counts as success for CreateFileDirectory.
    box.WriteFile("file", "x");
    EXPECT_EQ(CreateDirectoryTree(box.WinPath("file")), -1);  // a file is no folder
    EXPECT_EQ(CreateDirectoryTree(box.WinPath("file\\sub")), -1);

    EXPECT_EQ(CreateFileDirectory(box.WinPath("f\\g\\x.tif")), 0);
    EXPECT_TRUE(box.Exists("f/g"));
    EXPECT_FALSE(box.Exists("f/g/x.tif"));
    EXPECT_EQ(CreateFileDirectory(box.WinPath("file")), 0);  // the file exists
    EXPECT_EQ(CreateFileDirectory("name-without-folder"), -1);

    EXPECT_EQ(EnsureDirectory(box.WinPath("h\\i")), 0);
    EXPECT_TRUE(box.Exists("h/i"));
    EXPECT_EQ(EnsureDirectory(box.WinPath("h\\i")), 0);
    EXPECT_EQ(EnsureDirectory(box.WinPath("file\\j")), -1);
}

TEST(Folders, ProgramDirOfAnyLength) {
    zmtest::Sandbox box;
    std::string deep = "program";
    // Twelve rounds of 26 characters bring the 7 of "program" to 319, past the limit before the
    // sandbox path is even added.
    while (deep.size() < 300)
        deep += "/a-rather-long-folder-name";
    box.MakeDir(deep);
    const char* saved = std::getenv("ZM_PROGRAM_DIR");
    // Copied before setenv, which may invalidate the pointer from getenv; null becomes an empty
    // string because std::string cannot be built from it.
    std::string keep = saved ? saved : "";
    ::setenv("ZM_PROGRAM_DIR", box.Path(deep).c_str(), 1);
    // The reload must follow the change of the variable and precede GetProgramDir, so that the new
    // folder is in effect.
    win::ReloadPlatformSettings();
    std::string dir;
    GetProgramDir(dir);
    ::setenv("ZM_PROGRAM_DIR", keep.c_str(), 1);
    // Reloading again after the variable is put back keeps the deep folder out of later tests.
    win::ReloadPlatformSettings();
    EXPECT_GT(dir.size(), 300u);
    EXPECT_EQ(dir, box.WinPath(deep) + "\\");
}

TEST(GetCompressionCode, FollowsTheProgramSetting) {
    zmtest::Sandbox box;
    // Has to run before the first write, since it checks the result with no value stored by this
    // test. The later calls show that a changed setting takes effect at once and that lower case
    // is accepted.
    EXPECT_EQ(GetCompressionCode(), 32946);  // default COMPRESS_ZIP
    win::AppWriteProfileString("Tovrane", "Compression", "compress_lzw");
    EXPECT_EQ(GetCompressionCode(), 5);
    win::AppWriteProfileString("Tovrane", "Compression", "COMPRESS_JPEG");
    EXPECT_EQ(GetCompressionCode(), 32773);
}

}  // namespace
