#include "platform/codepage.h"

#include <gtest/gtest.h>

#include "testsupport/sandbox.h"

namespace {

TEST(CodePage, EveryByteSurvivesTheTripThroughUtf8And16) {
    zmtest::Sandbox box;
    std::string all;
    for (int i = 1; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    EXPECT_EQ(win::Utf8ToAnsi(win::AnsiToUtf8(all)), all);
    EXPECT_EQ(win::Utf16ToAnsi(win::AnsiToUtf16(all)), all);
    EXPECT_EQ(win::AnsiToUtf8("\x80"), "\xE2\x82\xAC");  // euro sign
    EXPECT_EQ(win::AnsiToUtf8("\xE9"), "\xC3\xA9");      // e acute
    EXPECT_EQ(win::AnsiToUtf16("\x9F"), std::u16string(u"\u0178"));
    EXPECT_EQ(win::AnsiToUtf32("a\x80\x9F"), std::u32string(U"a\u20AC\u0178"));
    // In UTF-8 a character beyond 16 bits is one code point.
    EXPECT_EQ(win::AnsiToUtf32("\xF0\x9F\x98\x80", win::CP_UTF8), std::u32string(U"\U0001F600"));
    // Characters outside the code page, and broken UTF-8, become '?'.
    EXPECT_EQ(win::Utf8ToAnsi("\xE2\x98\x83"), "?");
    EXPECT_EQ(win::Utf8ToAnsi("a\xC3"), "a?");
}

TEST(CodePage, WinShapedConversionsReportSizes) {
    zmtest::Sandbox box;
    char16_t wide[8];
    EXPECT_EQ(win::MultiByteToWideChar(win::CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(win::MultiByteToWideChar(win::CP_ACP, 0, "abc", -1, wide, 8), 4);
    EXPECT_EQ(win::MultiByteToWideChar(win::CP_ACP, 0, "abcdefghij", -1, wide, 8), 0);
    char narrow[8];
    EXPECT_EQ(win::WideCharToMultiByte(win::CP_ACP, 0, wide, -1, narrow, 8, nullptr, nullptr), 4);
    EXPECT_STREQ(narrow, "abc");
}

TEST(CodePage, CaseRulesOf1252) {
    zmtest::Sandbox box;
    struct {
        const char* in;
        const char* upper;
    } cases[] = {{"abc", "ABC"},
                 {"\xE9t\xE9", "\xC9T\xC9"},
                 {"\x9A\x9C\x9E\xFF", "\x8A\x8C\x8E\x9F"},
                 {"\xDF\xB5", "\xDF\xB5"},
                 {"\xF7", "\xF7"}};
    for (const auto& c : cases) {
        EXPECT_EQ(win::AnsiUpper(c.in), c.upper) << c.in;
        EXPECT_EQ(win::AnsiLower(c.upper), win::AnsiLower(c.in)) << c.in;
    }
    EXPECT_EQ(win::CompareNoCase("Card.1CX", "CARD.1cx"), 0);
    EXPECT_LT(win::CompareNoCase("a", "B"), 0);
    EXPECT_GT(win::CompareNoCase("ab", "A"), 0);
    EXPECT_TRUE(win::StartsWithNoCase("Server HD:Jobs:x", "server hd:"));
}

TEST(CodePage, CompareNoCaseFoldsToLowerCase) {
    zmtest::Sandbox box;
    // Pairs whose order depends on the fold: folded to lower case, the punctuation between
    // 'Z' and 'a' sorts before the letters, and so do the code page's characters below the
    // lower-case forms of their capitals.
    struct {
        const char* first;
        const char* second;
    } cases[] = {{"Job_1", "JobA"}, {"_", "a"},      {"[", "A"}, {"\\", "b"},
                 {"]", "Z"},        {"^", "z"},      {"`", "A"}, {"Job[2]", "jobB"},
                 {"\xDF", "\xC0"},  {"\xE0", "\x9F"}};
    for (const auto& c : cases) {
        EXPECT_LT(win::CompareNoCase(c.first, c.second), 0) << c.first << " " << c.second;
        EXPECT_GT(win::CompareNoCase(c.second, c.first), 0) << c.first << " " << c.second;
    }
    // Equality is the same either way.
    EXPECT_EQ(win::CompareNoCase("JOB_\x8A\x9F", "job_\x9A\xFF"), 0);
}

TEST(CodePage, Utf8CodePagePassesBytesThrough) {
    zmtest::Sandbox box;
    box.SetPlatformIni("[Machine]\nCodePage=65001\n");
    EXPECT_EQ(win::GetACP(), win::CP_UTF8);
    EXPECT_EQ(win::AnsiToUtf8("\xC3\xA9"), "\xC3\xA9");
    EXPECT_EQ(win::AnsiUpper("\xC3\xA9z"), "\xC3\xA9Z");
}

}  // namespace
