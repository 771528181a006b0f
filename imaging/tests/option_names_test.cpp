/*
 * Checks how setting text becomes compression codes, dither methods and dither flags, using tables
 * of text and expected number; one test takes the text from the program's profile. A name has to
 * match as a whole, with only letter case ignored, and unknown text gives a default instead of an
 * error.
 */
#include "imaging/option_names.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/profile.h"
#include "testsupport/sandbox.h"

using namespace imaging;

namespace {

// An unknown name, empty text and a trailing space all give 32773, the code of COMPRESS_PACKBITS,
// so that result does not tell whether the name was known.
TEST(OptionNames, Compression) {
    const struct {
        const char* text;
        int32_t code;
    } cases[] = {
        {"COMPRESS_NONE", 1},     {"COMPRESS_HUFFMAN", 2},
        {"COMPRESS_G4", 4},       {"COMPRESS_LZW", 5},
        {"compress_lzw", 5},      {"COMPRESS_PACKBITS", 32773},
        {"COMPRESS_ZIP", 32946},  {"Compress_Zip", 32946},
        {"COMPRESS_JPEG", 32773}, {"", 32773},
        {"COMPRESS_ZIP ", 32773}, {"COMPRESS_FAXG3", 32773},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompressionFromName(c.text), c.code) << "'" << c.text << "'";
}

// The output server's Compression setting ([Tovrane], default COMPRESS_ZIP) as the program
// reads it and hands it to the libraries.
TEST(OptionNames, CompressionOfTheProgramSetting) {
    zmtest::Sandbox box;
    auto setting = [] {
        return CompressionFromName(
            win::AppGetProfileString("Tovrane", "Compression", "COMPRESS_ZIP"));
    };
    // The default shows only while no value is stored, so this check has to come before the first
    // write.
    EXPECT_EQ(setting(), 32946);
    win::AppWriteProfileString("Tovrane", "Compression", "compress_lzw");
    EXPECT_EQ(setting(), 5);
    win::AppWriteProfileString("Tovrane", "Compression", "COMPRESS_JPEG");
    EXPECT_EQ(setting(), 32773);
}

TEST(OptionNames, DitherMethod) {
    const struct {
        const char* text;
        int32_t method;
    } cases[] = {
        {"DITHER_FS", 0},
        {"DITHER_XEROX", 1},
        {"DITHER_SPECIAL", 2},
        {"DITHER_RANDOM", 3},
        {"Dither_Random", 3},
        {"DITHER_XEROX ", 0},
        {"", 0},
        {"DITHER_FLAG_BIDIRECT", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DitherMethodFromName(c.text), c.method) << "'" << c.text << "'";
}

// Values are added, not ORed: the bidirect flag named twice gives 1 + 1 = 2. Plus signs and commas
// both separate names, and empty parts add nothing.
TEST(OptionNames, DitherFlags) {
    const struct {
        const char* text;
        int32_t flags;
    } cases[] = {
        {"DITHER_FLAG_BIDIRECT+DITHER_FLAG_CMY_K", 0x20001},
        {"DITHER_FLAG_CMYK32,,DITHER_FLAG_BIDIRECT", 0x10001},
        {"", 0},
        {"DITHER_FLAG_BIDIRECT,DITHER_FLAG_BIDIRECT", 2},
        {"dither_flag_cmyk32", 0x10000},
        {"+,DITHER_FLAG_CMY_K,+", 0x20000},
        {"DITHER_FLAG_BIDIRECT ,DITHER_FLAG_NONE,DITHER_FS", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DitherFlagsFromNames(c.text), c.flags) << "'" << c.text << "'";

    // The caller's text must survive the call unchanged.
    std::string mine = "DITHER_FLAG_BIDIRECT+DITHER_FLAG_CMY_K";
    DitherFlagsFromNames(mine);
    EXPECT_EQ(mine, "DITHER_FLAG_BIDIRECT+DITHER_FLAG_CMY_K");
}

}  // namespace
