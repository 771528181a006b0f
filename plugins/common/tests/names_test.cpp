#include "plugins/names.h"

#include <gtest/gtest.h>

#include <string>

using namespace plugins;

namespace {

std::string Sym(const char* three) {
    return std::string(1, '\x7f') + three;
}

TEST(Names, CleaningTable) {
    struct Case {
        std::string in;
        bool utf8;
        std::string want;
    };
    const Case cases[] = {
        {"Brochure", false, "Brochure"},
        {"a/b:c*d?e\"f<g>h|i", false, "a_b_c_d_e_f_g_h_i"},
        {"back\\\\slash", false, "back_slash"},  // one backslash, then replaced
        {"oct\\101\\102", false, "octAB"},
        {"max\\377", false, std::string("max") + '\xff'},
        {"over\\777", false, "over_7"},       // \77 is a question mark (replaced), the 7 stays
        {"digits\\8\\9", false, "digits89"},  // 8 and 9 are no octal digits
        {"nul\\000x", false, "nulx"},         // a zero character is dropped
        {"trailing\\", false, "trailing"},    // nothing read past the end
        {"\\q", false, "q"},
        {"12.", false, "12."},
        // Code 127 triplets: symbols are worth 1 ("0") to 63 ("z"), others 0; "-2d" is
        // 0 * 4096 + 3 * 64 + 41 = 233, an e acute in the code page.
        {"Caf" + Sym("-2d"), false, "Caf\xe9"},
        {"cut" + Sym("-2"), false, "cut-2"},  // incomplete triplet: only the 127 goes
        {"end" + std::string(1, '\x7f'), false, "end"},
        {"a" + Sym("---") + "b", false, "ab"},  // a zero code unit gives nothing
        {"Caf\xc3\xa9/1", true, "Caf\xe9_1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanName(c.in, c.utf8), c.want) << c.in;
    }
}

TEST(Names, DecodedSlashOrColonIsReplacedToo) {
    EXPECT_EQ(CleanName(Sym("--j"), false), "_");  // 47: '/'
    EXPECT_EQ(CleanName(Sym("--u"), false), "_");  // 58: ':'
}

TEST(Names, Utf8NamesStopAt63Characters) {
    std::string longName;
    for (int i = 0; i < 80; ++i)
        longName += "\xc3\xa9";
    EXPECT_EQ(CleanName(longName, true), std::string(63, '\xe9'));
}

TEST(Names, FieldTextNeverReadsPastItsSize) {
    char field[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(FieldText(field), "abcd");
    char shorter[4] = {'x', '\0', 'y', 'z'};
    EXPECT_EQ(FieldText(shorter), "x");
}

TEST(Names, FolderSettingsDecodeTripletsOnly) {
    EXPECT_EQ(DecodeFolderSetting("c:\\data.zm\\"), "c:\\data.zm");
    EXPECT_EQ(DecodeFolderSetting("/srv/out/"), "/srv/out");
    EXPECT_EQ(DecodeFolderSetting("c:\\a:b*"), "c:\\a:b*");
    EXPECT_EQ(DecodeFolderSetting("c:\\" + Sym("-2d")), "c:\\\xe9");
}

}  // namespace
