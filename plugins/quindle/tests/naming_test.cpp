/*
 * Checks the string rules that lead from a job text and a colour name to the name of a finished
 * TIFF. The job text is cleaned, split into base, page and copy, and joined again with the chosen
 * delimiter; the colour is added in a numbered style to give a .tmp path, which is then turned
 * into a free .tif name. The final names depend on files made in a sandbox, so the order of those
 * steps counts.
 */
#include "quindle/naming.h"

#include <gtest/gtest.h>

#include <cstring>

#include "plugin_test_checks.h"
#include "testsupport/sandbox.h"

using namespace quindle;

namespace {

// The colour is the text between the last '-' and a '.' after it, so "Poster-PMS 185.eps" gives
// "PMS 185". An empty result means no replacement: the pattern is missing, or the colour passed in
// is kept, as with "Cyan" and "gray".
TEST(QuindleNaming, ColourFromTheJobName) {
    struct Case {
        const char* color;
        const char* job;
        const char* want;
    };
    const Case cases[] = {
        {"K", "Book-Black.ps", "Black"},
        {"K", "7. Book-Black.ps", "Black"},
        {"Blue", "A-Red.x-y", ""},  // no '.' after the last '-'
        {"C", "Poster-PMS 185.eps", "PMS 185"},
        {"Cyan", "Book-Black.ps", ""},
        {"gray", "Book-Black.ps", ""},
        {"Black", "Book-Red.ps", ""},  // five characters
        {"K", "Book.Black", ""},
        {"K", "5. Book-Black (K)", ""},
        {"", "Book-Green.ps", "Green"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ColorFromJobName(c.color, c.job), c.want) << c.color << " " << c.job;

    // The colour name field keeps 31 characters and its terminating zero.
    char field[32];
    // The filler leaves no zero in the field, so a store without its terminating zero would show
    // in the comparison.
    std::memset(field, 'x', sizeof field);
    StoreColorName(field, sizeof field, std::string(40, 'G'));
    EXPECT_EQ(std::string(field), std::string(31, 'G'));
    StoreColorName(field, sizeof field, "Black");
    EXPECT_STREQ(field, "Black");
    EXPECT_EQ(field[31], '\0');
}

// With the flag false a name ends at its first '.'; with true an extension stays unless it is ps.
// If nothing usable is left, the job number becomes the name. Octal escapes are decoded before
// separators turn into '_': \057 is '/', hence "a_b_c".
TEST(QuindleNaming, JobNames) {
    const plugins::checks::JobNameCase cases[] = {
        {"5. Leaflet-3", 5, false, "Leaflet-3"},
        {"5. Leaflet-3 (C)", 5, false, "Leaflet-3"},
        {"12. Brochure (copy).pdf", 12, false, "Brochure"},
        {"12. ", 12, false, "12"},
        {"12.", 12, false, "12"},
        {"9.  Indented", 9, false, "9"},  // blanks are not trimmed
        {"9. \tTab", 9, false, "9"},
        {"9. Trailing ", 9, false, "Trailing "},
        {"Leaflet-3_2-Cyan", 4, false, "Leaflet-3_2-Cyan"},
        {"Plain:Name?", 5, false, "Plain_Name_"},
        {"", 6, false, "6"},
        {"4. Report 2024.final.pdf", 4, false, "Report 2024"},
        {"3. Flyer.ps", 3, true, "Flyer"},
        {"3. Flyer.eps", 3, true, "Flyer.eps"},
        {"3. .ps", 3, true, "3"},
        {"8. a\\057b\\\\c", 8, false, "a_b_c"},
        {"8. x\x7f"
         "abc",
         8, false,
         "x\x7f"
         "abc"},  // no code-127 decoding
    };
    plugins::checks::ExpectJobNames<JobNameRules>(cases, JobNameFromText);
    JobNameRules rules;
    rules.jobExtExcept = {"PS"};
    EXPECT_EQ(JobNameFromText("1. " + std::string(300, 'n'), 1, rules).size(), 127u);
}

// Only the first character of the delimiter counts, so "_x" acts as "_". A backslash drops page
// and copy, while "/" or an empty text joins base and page directly. In "Leaflet-3_2-Cyan" the
// colour part goes first, which leaves page 3 and copy 2.
TEST(QuindleNaming, BaseNamesPagesAndCopies) {
    struct Case {
        const char* job;
        const char* deli;
        const char* want;
    };
    const Case cases[] = {
        {"Leaflet-3", "-", "Leaflet-3"},
        {"Leaflet-3_2-Cyan", "-", "Leaflet-3_2"},
        {"Leaflet-3", "\\", "Leaflet"},
        {"Leaflet-3_2-Cyan", "\\", "Leaflet"},
        {"Leaflet-3", "", "Leaflet3"},
        {"Leaflet-3_2-Cyan", "/", "Leaflet3_2"},
        {"Leaflet-3", "_x", "Leaflet_3"},
        {"Leaflet-3_2", "-", "Leaflet-3"},  // a copy only after a dropped colour part
        {"Leaflet-3x-Cyan", "-", "Leaflet-3"},
        {"Leaflet-0-Cyan", "-", "Leaflet-0-Cyan"},  // no page number above 0
        {"Leaflet-0", "-", "Leaflet-0"},
        {"A-B-12", "-", "A-B-12"},
        {"Poster", "-", "Poster"},
        {"Poster-Big", "-", "Poster-Big"},
        {"Poster-", "-", "Poster-"},
        {"-7-", "-", "-7"},
        {"X-99999999999", "-", "X-99999999999"},  // a page number out of range is none
    };
    for (const Case& c : cases)
        EXPECT_EQ(OutputBaseName(ParseJobNumbers(c.job), c.deli), c.want) << c.job;
    const JobNumbers n = ParseJobNumbers("Leaflet-3_2-Cyan");
    EXPECT_EQ(n.base, "Leaflet");
    EXPECT_EQ(n.page, 3);
    EXPECT_EQ(n.copy, 2);
}

TEST(QuindleNaming, ColourTextsAndStyles) {
    EXPECT_EQ(ColorText("Cyan", false), "Cyan");
    EXPECT_EQ(ColorText("Cyan", true), "C");
    EXPECT_EQ(ColorText("Black", true), "K");
    EXPECT_EQ(ColorText("Gray", true), "Gray");
    EXPECT_EQ(ColorText("PMS 185/C", true), "PMS 185_C");
    EXPECT_EQ(ColorText("black", true), "black");  // a spot colour by its letter

    // Indexed by style number; style 7 has no form of its own and comes out like style 1.
    const char* const want[] = {"Leaflet-3(C).tmp",    "Leaflet-3-C.tmp",  "Leaflet-3_C.tmp",
                                "Leaflet-3^C.tmp",     "Leaflet-3-C0.tmp", "Leaflet-3$C.tmp",
                                "Leaflet-3 (C)00.tmp", "Leaflet-3-C.tmp"};
    for (int style = 0; style <= 7; ++style)
        EXPECT_EQ(TempPath("C:\\out", "Leaflet-3", "C", style),
                  std::string("C:\\out\\") + want[style]);
}

// The new number is one above the highest found, with the plain name counting as 0. Each file
// written here therefore changes what the next call returns.
TEST(QuindleNaming, FinalNamesAreNumberedAfterTheFilesThere) {
    zmtest::Sandbox box;
    box.MakeDir("out");
    const std::string temp = box.WinPath("out\\Leaflet-3-Cyan.tmp");
    const std::string stem = box.WinPath("out\\Leaflet-3-Cyan");
    EXPECT_EQ(FinalPath(temp), stem + ".tif");
    box.WriteFile("out/Leaflet-3-Cyan.tif", "");
    EXPECT_EQ(FinalPath(temp), stem + "_1.tif");
    box.WriteFile("out/Leaflet-3-Cyan_1.tif", "");
    EXPECT_EQ(FinalPath(temp), stem + "_2.tif");
    // Folders and other extensions are no candidates; a number that cannot be read counts
    // as the plain name does.
    box.MakeDir("out/Leaflet-3-Cyan_7.tif");
    box.WriteFile("out/Leaflet-3-Cyan_8.tmp", "");
    box.WriteFile("out/Leaflet-3-Cyan_old.tif", "");
    box.WriteFile("out/Leaflet-3-Cyan_99999999999.tif", "");
    EXPECT_EQ(FinalPath(temp), stem + "_2.tif");
    // Names are compared without regard to case, and the gap at 2 and 3 is not filled: the highest
    // number is 4, so 5 follows.
    box.WriteFile("out/LEAFLET-3-CYAN_4.TIF", "");
    EXPECT_EQ(FinalPath(temp), stem + "_5.tif");

    // Card-K.tif itself is free, yet the unreadable "_old" counts as 0 and pushes the result to
    // _1.
    box.WriteFile("out/Card-K_old.tif", "");
    EXPECT_EQ(FinalPath(box.WinPath("out\\Card-K.tmp")), box.WinPath("out\\Card-K_1.tif"));
}

TEST(QuindleNaming, TextTagAndJobColours) {
    const std::string head =
        "Company=Zelmoran INC.\nCreator=Quindle.i32\nVersion=1.00\nColorName=Cyan\n"
        "GroupName=Leaflet-3\n";
    EXPECT_EQ(MakeText("Cyan", "Leaflet-3", nullptr), head);

    // The record sits among other bytes; its colour list fills all 1024 bytes.
    struct {
        plugin_api::GlobalInfo info;
        char after[16];
    } mem;
    // Filling everything with 'Z' leaves no stray zero behind the list, so a read past its 1024
    // bytes would lengthen the text.
    std::memset(&mem, 'Z', sizeof mem);
    mem.info.nVersion = 100;
    mem.info.nSize = 1160;
    std::strcpy(mem.info.szJobColors, "Cyan,Magenta,PMS 185");
    EXPECT_EQ(MakeText("Cyan", "Leaflet-3", &mem.info), head + "JobColors=Cyan,Magenta,PMS 185\n");
    mem.info.nVersion = 99;
    EXPECT_EQ(MakeText("Cyan", "Leaflet-3", &mem.info), head);
    mem.info.nVersion = 100;
    std::memset(mem.info.szJobColors, 'A', sizeof mem.info.szJobColors);
    EXPECT_EQ(MakeText("Cyan", "Leaflet-3", &mem.info),
              head + "JobColors=" + std::string(1024, 'A') + "\n");
}

}  // namespace
