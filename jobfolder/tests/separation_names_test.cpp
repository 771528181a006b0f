/*
 * Runs tables of names through the three functions that take separation file names apart: colour
 * name to plate number, file name to job, page and plate, and a number suffix split from its base.
 * Odd names are not errors here; each has a defined result, and the tables record it. Outputs
 * start from marker values, so a result that was never stored is mostly told from a real one.
 */
#include "jobfolder/separation_names.h"

#include <string>

#include <gtest/gtest.h>

using namespace jobfolder;

namespace {

// Case is ignored and the text from the last '~' on is dropped. "Magenta~x~y" therefore becomes
// "Magenta~x", which is no known name and gives 5, as an empty name does. A name made of digits
// gives 0.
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
        int32_t plate = -1;
        EXPECT_EQ(ColorNameToPlate(c.name, plate), 0);
        EXPECT_EQ(plate, c.plate) << c.name;
    }
}

// In "JobA-3_1-Magenta.tif" the colour after the last '-' gives plate 2, "3_1" gives page 3 and
// second 1, and the character before that '-' is the letter, leaving "Job". A page that is no
// number gives 0 for both page and second; one too large is held at 2147483647 and second is still
// read.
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

// Only digits up to the extension count as a suffix: "page~1a" stays whole, while "page~" loses
// its delimiter. A result of 0 therefore does not tell whether a delimiter was there.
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
    std::string longName(400, 'a');
    std::string base;
    SplitNumberSuffix(longName + ".tif", base, ".tif", '~');
    // A base of 400 characters is cut to 259.
    EXPECT_EQ(base.size(), 259u);
}

}  // namespace
