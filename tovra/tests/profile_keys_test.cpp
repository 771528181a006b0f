/*
 * Checks the key table of the program's profile and the functions that read and write a whole
 * ProfileValues through it. Each table entry ties a section and a key to a member pointer, so the
 * tests can walk the table instead of naming every field. The profile in the sandbox starts out
 * missing: the defaults come from reading it in that state, while the round trip writes first and
 * reads after. The band count of the page buffer is plain arithmetic and is tested without a
 * sandbox.
 */
#include "tovra/profile_keys.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/files.h"
#include "platform/machine.h"
#include "platform/profile.h"
#include "platform/program.h"
#include "testsupport/sandbox.h"

using namespace tovra;

namespace {

class ProfileKeysTest : public ::testing::Test {
  protected:
    // Runs after the sandbox member is constructed, so the profile name is set with the sandbox
    // already in place.
    void SetUp() override { win::SetAppProfileName("tovra"); }
    zmtest::Sandbox box;
};

TEST_F(ProfileKeysTest, EveryKeyOfAMissingProfileReadsAsItsDefault) {
    ASSERT_FALSE(win::FileExists(win::GetAppProfilePath()));
    const ProfileValues v = ReadAllProfileValues();
    for (const ProfileKey& k : ProfileKeys()) {
        SCOPED_TRACE(std::string(k.section) + "/" + k.key);
        // The default text of an Int key has to begin with a number, or std::stoi throws and the
        // test fails.
        if (k.type == KeyType::Int)
            EXPECT_EQ(v.*k.intField, std::stoi(k.defaultText));
        else
            EXPECT_EQ(v.*k.stringField, KeyDefault(k));
    }
    // The defaults that the machine decides, and a few that matter most.
    EXPECT_EQ(v.ripSWDir, win::GetProgramDir() + "SW\\");
    EXPECT_EQ(v.loginUserName, win::ComputerName());
    EXPECT_EQ(v.plyExt, "ply");
    EXPECT_EQ(v.dupDelimeter, "~");
    EXPECT_EQ(v.pageBufSize, 128000);
    EXPECT_EQ(v.popupErr, 1);
    EXPECT_EQ(v.viewQueueShown, 1);
    EXPECT_EQ(v.localDisk, "C:");
    EXPECT_EQ(v.compression, "COMPRESS_ZIP");
    EXPECT_EQ(v.plyExportFolder, "C:\\");
    // Reading wrote nothing.
    EXPECT_FALSE(win::FileExists(win::GetAppProfilePath()));
}

TEST_F(ProfileKeysTest, TableHoldsEachKeyOnceWithItsSpelling) {
    std::set<std::string> seen;
    for (const ProfileKey& k : ProfileKeys()) {
        EXPECT_TRUE(seen.insert(std::string(k.section) + "/" + k.key).second) << k.key;
        // Only the member pointer that fits the key's type may be set, because code that walks the
        // table picks the pointer by type alone and dereferences it without a null check.
        EXPECT_TRUE((k.type == KeyType::Int) == (k.intField != nullptr)) << k.key;
        EXPECT_TRUE((k.type == KeyType::String) == (k.stringField != nullptr)) << k.key;
    }
    for (const char* key : {"DupDelimeter", "ALIAS_PLY", "JobSequence", "DEBUG", "MapDlgFont",
                            "PreFill", "TextSizeInFilmTime", "VarnholdIPAddress"})
        EXPECT_NE(FindProfileKey("Tovrane", key), nullptr) << key;
    for (const char* key : {"ZMPluginName", "CurDevName", "RipSWDir", "PageBufSize", "LocalDisk"})
        EXPECT_NE(FindProfileKey("System", key), nullptr) << key;
    EXPECT_NE(FindProfileKey("Help", "HELP_PDF"), nullptr);
    EXPECT_NE(FindProfileKey("MACPathMap", "WINPath"), nullptr);
    EXPECT_NE(FindProfileKey("", "RetrySleep"), nullptr);
    // Sections and keys ignore case.
    EXPECT_EQ(FindProfileKey("tovrane", "dupdelimeter"), FindProfileKey("Tovrane", "DupDelimeter"));
    // The lookup ignores case but not letters: the key is known only by the spelling DupDelimeter.
    EXPECT_EQ(FindProfileKey("Tovrane", "DupDelimiter"), nullptr);
}

TEST_F(ProfileKeysTest, WrittenValuesReadBackWithTheDeviceSection) {
    ProfileValues v;
    v.jobSequence = 32767;
    v.plyExt = "plx";
    v.removeSrc = 1;
    v.dupDelimeter = "#";
    v.ripSWDir = "D:\\Prog\\SW\\";
    v.pageBufSize = 256000;
    // Names the section for the keys whose own section is empty. A read has to get this name first
    // to know where the retry values are.
    v.curDevName = "Dev A";
    v.retryCode = "0x2001";
    v.retryCount = "3";
    v.macPath = "Macintosh HD:";
    ASSERT_TRUE(WriteAllProfileValues(v));
    const ProfileValues r = ReadAllProfileValues();
    EXPECT_EQ(r.jobSequence, 32767);
    EXPECT_EQ(r.plyExt, "plx");
    EXPECT_EQ(r.removeSrc, 1);
    EXPECT_EQ(r.dupDelimeter, "#");
    EXPECT_EQ(r.ripSWDir, "D:\\Prog\\SW\\");
    EXPECT_EQ(r.pageBufSize, 256000);
    EXPECT_EQ(r.retryCode, "0x2001");
    EXPECT_EQ(r.retryCount, "3");
    EXPECT_EQ(r.macPath, "Macintosh HD:");
    EXPECT_EQ(win::AppGetProfileString("Dev A", "RetryCode", ""), "0x2001");
}

// The results follow from counting whole units of 51200 KB, raising an even count to the next odd
// one and going no lower than 3: 128000 holds 2 units and gives 3, 4 * 51200 gives 5, and
// 4294967295 holds 83886 and gives 83887.
TEST(NumBandsInPageBufTest, BandCountOfThePageBuffer) {
    const struct {
        int64_t kb;
        int32_t bands;
    } cases[] = {
        {128000, 3},    {3 * 51200, 3}, {4 * 51200, 5}, {5 * 51200, 5},
        {6 * 51200, 7}, {100000, 3},    {0, 3},         {51199, 3},
        {-5, 3},        {7 * 51200, 7}, {8 * 51200, 9}, {4294967295LL, 83887},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NumBandsInPageBuf(c.kb), c.bands) << c.kb;
}

}  // namespace
