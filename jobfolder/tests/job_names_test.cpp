/*
 * Pins the exact spelling of the names and paths built by the job name functions, since a changed
 * character would make files be looked for elsewhere. Most tests compare strings only, with tables
 * that mix regular names and near misses. The scanning test goes the other way, from a file name
 * back to its parts, and the last test uses a sandbox folder to check how the names behave on
 * disk.
 */
#include "jobfolder/job_names.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "testsupport/sandbox.h"

namespace {

using namespace jobfolder;

// The last five rows are the near misses: lower case, upper case, a trailing blank, a spot name
// that ends in "C", and no name. They guard against a more lenient comparison slipping in.
TEST(JobNames, LetterTable) {
    const std::pair<const char*, char> cases[] = {
        {"Cyan", 'C'}, {"Magenta", 'M'},   {"Yellow", 'Y'},          {"Black", 'K'},
        {"Gray", 'K'}, {"Composite", 'K'}, {"Gray(Composite)", 'K'}, {"Composite(Gray)", 'K'},
        {"gray", 'S'}, {"CYAN", 'S'},      {"Cyan ", 'S'},           {"PANTONE 185 C", 'S'},
        {"", 'S'},
    };
    for (const auto& [name, letter] : cases)
        EXPECT_EQ(SeparationLetter(name), letter) << name;
}

// Follows one job from its folder through separation, page-information, preview.ini and preview
// paths, so a change in a shared step shows up in several expectations at once.
TEST(JobNames, SeparationAndCompanionNames) {
    const std::string out = "c:\\data.zm";
    EXPECT_EQ(JobFolderPath(out, "Card"), "c:\\data.zm\\Card");
    EXPECT_EQ(SeparationName("Card", 1, SeparationLetter("Cyan")), "Card.1CX");
    // A spot colour named Gold on page 3 of job Card.
    const std::string gold = SeparationPath(out, "Card", 3, SeparationLetter("Gold"), "Gold");
    EXPECT_EQ(gold, "c:\\data.zm\\Card\\Card_Gold.3SX");
    EXPECT_EQ(PageInfoPath(gold), "c:\\data.zm\\Card\\Card_Gold.3SX.inf");
    EXPECT_EQ(PreviewIniPath(JobFolderPath(out, "Card")), "c:\\data.zm\\Card\\preview.ini");

    // Page 12 shows that the number is written without padding and in full, and the indices fix
    // the order C, M, Y, K.
    const auto four = FourPlateSeparationPaths(out, "Card", 12);
    EXPECT_EQ(four[0], "c:\\data.zm\\Card\\Card.12CX");
    EXPECT_EQ(four[1], "c:\\data.zm\\Card\\Card.12MX");
    EXPECT_EQ(four[2], "c:\\data.zm\\Card\\Card.12YX");
    EXPECT_EQ(four[3], "c:\\data.zm\\Card\\Card.12KX");

    // Previews: one spelling of the job's own preview folder; a redirected one per job.
    EXPECT_EQ(PreviewPath(PreviewFolderPath(out, "Card", false), "Card.1CX"),
              "c:\\data.zm\\Card\\preview\\Card.1CX");
    // The redirected path has no "preview" part; the job name alone separates the jobs there.
    EXPECT_EQ(PreviewPath(PreviewFolderPath(out, "Card", true, "\\\\srv\\prev"), "Card.1CX"),
              "\\\\srv\\prev\\Card\\Card.1CX");
    // The default preview folder is a blank; its names keep the format.
    EXPECT_EQ(PreviewFolderPath(out, "Card", true, " "), " \\Card");
}

TEST(JobNames, LayoutNames) {
    // The rows cover each step of the clean-up. "magenta" matches in any case, but "gray" stays
    // because that search is case-sensitive. "Composite(Gray)" shrinks to "(Gray)" and then
    // becomes "Black", while "Composite" alone leaves nothing.
    const std::pair<const char*, const char*> colours[] = {
        {"Cyan", "C"},
        {"magenta", "M"},
        {"YELLOW", "Y"},
        {"Black", "K"},
        {"Gray", "Black"},
        {"gray", "gray"},
        {"Gray(Composite)", "Black"},
        {"Composite(Gray)", "Black"},
        {"Composite", ""},
        {"Gold(Composite)", "Gold"},
        {"PANTONE 185 C", "PANTONE 185 C"},
    };
    for (const auto& [name, colour] : colours)
        EXPECT_EQ(LayoutColorName(name), colour) << name;
    // A gray page is named "Black" in full here, not "K" as an original "Black" would be.
    EXPECT_EQ(LayoutPath("c:\\data.zm", "Card", 3, LayoutColorName("Gray")),
              "c:\\data.zm\\Card-3-Black.ply");
    EXPECT_EQ(FourPlateLayoutPath("c:\\data.zm", "Card", 3), "c:\\data.zm\\Card-3.ply");
}

// Checks number and prefix together, because pages 3 and 4 share the number 2 and only the '@' job
// name keeps their files apart.
TEST(JobNames, MirrorModeHalvesPagesAndPicksTheFolder) {
    // MIRROR_SIG 1: page 3 of Book goes to @Book as 2KX, page 4 to Book, also as 2KX.
    EXPECT_TRUE(IsMirrorPrefixPage(3, 1));
    EXPECT_EQ(SeparationName("@Book", PageNumberInNames(3, 1), 'K'), "@Book.2KX");
    EXPECT_FALSE(IsMirrorPrefixPage(4, 1));
    EXPECT_EQ(SeparationName("Book", PageNumberInNames(4, 1), 'K'), "Book.2KX");
    // Mode 2 forms the same pairs, so pages 1 and 2 both become 1, but the even page is the one
    // that gets the prefix.
    EXPECT_EQ(PageNumberInNames(1, 2), 1);
    EXPECT_EQ(PageNumberInNames(2, 2), 1);
    EXPECT_TRUE(IsMirrorPrefixPage(2, 2));
    EXPECT_FALSE(IsMirrorPrefixPage(1, 2));
    // Without mirror mode pages keep their number and their folder.
    EXPECT_EQ(PageNumberInNames(7, 0), 7);
    EXPECT_FALSE(IsMirrorPrefixPage(7, 0));
}

// The accepted rows use capitals and an ".INF" ending to show that neither matters to the scan.
// The refused rows each break one step: no digits after the first dot, no dot, an empty stem,
// nothing after the dot, no letter after the number, and a number beyond int32.
TEST(JobNames, PageInfoNamesScanBackAsTheJobComposerReadsThem) {
    struct Case {
        const char* name;
        bool ok;
        const char* stem;
        int32_t page;
        char letter;
    };
    const Case cases[] = {
        {"JOB.1CX.INF", true, "JOB", 1, 'C'},
        {"JOB_GOLD.3SX.INF", true, "JOB_GOLD", 3, 'S'},
        {"CARD.12KX.INF", true, "CARD", 12, 'K'},
        {"A.B.7MX.INF", false, "", 0, 0},  // the page number must follow the first '.'
        {"NOTES.INF", false, "", 0, 0},
        {".1CX.INF", false, "", 0, 0},
        {"JOB.", false, "", 0, 0},
        {"JOB.7", false, "", 0, 0},
        {"JOB.99999999999CX.INF", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        ScannedPageInfoName got;
        // ASSERT ends the test at a wrong verdict, so the fields below are compared only after a
        // successful scan.
        ASSERT_EQ(ScanPageInfoName(c.name, got), c.ok) << c.name;
        // A refused name leaves the output untouched, so the stem, page and letter in those rows
        // are mere fillers.
        if (!c.ok)
            continue;
        EXPECT_EQ(got.stem, c.stem);
        EXPECT_EQ(got.page, c.page);
        EXPECT_EQ(got.letter, c.letter);
    }
}

// A job folder whose previews an earlier writer put into "Preview": the names built with
// "preview" reach the same folder, and no second folder appears.
TEST(JobNames, PreviewFolderOfEitherSpellingIsOneFolder) {
    // The sandbox is addressed in two ways: with Linux paths to prepare and inspect it, and
    // through WinPath for the names under test.
    zmtest::Sandbox box;
    box.MakeDir("out/Card/Preview");
    // The content "old" lets the read below prove that this very file was reached, not just some
    // file of that name.
    box.WriteFile("out/Card/Preview/Card.1CX", "old");
    const std::string preview =
        PreviewPath(PreviewFolderPath(box.WinPath("out"), "Card", false), "Card.1CX");
    EXPECT_TRUE(win::FileExists(preview));
    std::string bytes;
    ASSERT_TRUE(win::ReadWholeFile(preview, bytes));
    EXPECT_EQ(bytes, "old");
    // Writing is tested apart from reading, because creating a new file is where a second folder
    // could arise.
    ASSERT_TRUE(win::WriteFileAtomic(
        PreviewPath(PreviewFolderPath(box.WinPath("out"), "Card", false), "Card.2CX"), "new"));
    // Together these two checks show that the new file landed in the existing "Preview" and that
    // no lower-case twin was made beside it.
    EXPECT_TRUE(box.Exists("out/Card/Preview/Card.2CX"));
    EXPECT_FALSE(box.Exists("out/Card/preview"));
}

}  // namespace
