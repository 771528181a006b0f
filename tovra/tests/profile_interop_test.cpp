// The program's profile and the device definition files read by Python's configparser.
#include <gtest/gtest.h>

#include "support/ini_dump.h"
#include "support/tovra_fixture.h"
#include "tovra/dialogs/device_setup_dlg.h"
#include "tovra/profile_keys.h"

using namespace tovra;
using namespace tovratest;

namespace {

class ProfileInteropTest : public TovraFixture {};

// Fills the profile through the member pointers of the key table, so a key added to the table is
// covered without a change here. The file is then read by a second, independent parser, which
// shows that the format holds for more than the program's own reader.
TEST_F(ProfileInteropTest, EveryWrittenKeyOfTheProfileReadsBackInConfigParser) {
    ProfileValues v;
    int n = 0;
    for (const ProfileKey& k : ProfileKeys()) {
        ++n;
        if (k.type == KeyType::Int)
            v.*k.intField = n * 1000 - 7 * (n % 3);  // some numbers are negative-free, all differ
        else
            v.*k.stringField = "value " + std::to_string(n) + " C:\\path\\x";
    }
    // Set after the loop, which has already given both fields a generated text. The device name
    // becomes a section header in the file, and the checks below find that section by it.
    v.curDevName = "Plate Dev";
    v.dupDelimeter = "~";
    ASSERT_TRUE(WriteAllProfileValues(v));

    const auto sections = ReadWithConfigParser(Profile());
    for (const ProfileKey& k : ProfileKeys()) {
        // An empty section in the table stands for the section of the current device, so
        // RetrySleep is looked for under [Plate Dev].
        const std::string section = *k.section ? k.section : v.curDevName;
        SCOPED_TRACE(section + "/" + k.key);
        const IniSection* s = FindSection(sections, section);
        ASSERT_NE(s, nullptr);
        const std::string expected =
            k.type == KeyType::Int ? std::to_string(v.*k.intField) : v.*k.stringField;
        // Without this flag a key absent from the file would pass, since the comparison runs only
        // on a match. Names are compared exactly, so a key written in another case counts as
        // absent too.
        bool found = false;
        for (const auto& [key, value] : s->second)
            if (key == k.key) {
                EXPECT_EQ(value, expected);
                found = true;
            }
        EXPECT_TRUE(found);
    }
}

TEST_F(ProfileInteropTest, DefinitionFileHoldsItsSectionsInTheKeyOrder) {
    // Store() makes the pseudo device Dev1 on first use. The test sets no device name itself, yet
    // DeviceName=Dev1 is expected in the file.
    CDeviceSetupDlg dlg(kModeNew, &Store());
    dlg.OnInitDialog();
    dlg.m_strPollingDir = "C:\\hot folder\\in";
    dlg.m_strMoveTiffTo = "C:\\moved";
    dlg.m_strCopyPLYTo = "\\\\server\\share\\ply";
    dlg.m_strCassetteName = "Roll 1";
    dlg.m_nScanType = 1;
    dlg.m_nFoilioRotate = 3;
    dlg.m_nFolioInverse = 1;
    dlg.m_nIsCopyPLYTo = 1;
    dlg.m_pageLayout.m_dTopMargin = 0.25;
    dlg.m_pageLayout.m_dMediaWidth = 8.5;
    dlg.m_pageLayout.m_nCenterHeight = 1;
    dlg.m_exposure.SetExposure(2400, 35);
    dlg.m_media.m_nCutAfterPage = 1;
    dlg.m_media.m_nCutAfterPages = 4;
    dlg.m_proofing.m_strPrfDpi = "300";
    dlg.m_colorFormat.m_nColorantNo = 2;
    ASSERT_EQ(dlg.SaveDevice("Def"), 0);

    const auto sections = ReadWithConfigParser(DefinitionFile("Def"));
    const IniSection* system = FindSection(sections, "System");
    ASSERT_NE(system, nullptr);
    // Comparing vectors of pairs checks the order and the absence of extra keys as well as the
    // values. Doubles are expected with six decimals, so 0.25 reads 0.250000, and fields that the
    // test leaves alone are written too.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"TopMargin", "0.250000"},
        {"LeftMargin", "0.000000"},
        {"RightMargin", "0.000000"},
        {"BottomMargin", "0.000000"},
        {"CenterWidth", "0"},
        {"CenterHeight", "1"},
        {"MediaWidth", "8.500000"},
        {"MediaLength", "0.000000"},
        {"DeviceName", "Dev1"},
        {"CassetteName", "Roll 1"},
        {"PollingDir", "C:\\hot folder\\in"},
        {"MoveTiffTo", "C:\\moved"},
        {"CopyPLYTo", "\\\\server\\share\\ply"},
        {"AllowStopStart", "1"},
        {"FolioInverse", "1"},
        {"FolioMirror", "0"},
        {"FoilioRotate", "3"},
        {"PollingEnable", "1"},
        {"ColorType", std::to_string(script.chosenColorType)},
        {"ScanType", "1"},
        {"IsCopyPLYTo", "1"},
    };
    EXPECT_EQ(system->second, expected);
    const IniSection* exposure = FindSection(sections, "Exposure");
    ASSERT_NE(exposure, nullptr);
    // SetExposure(2400, 35) becomes a key with the first argument in its name and the second as
    // its value; Default stays at -1 and comes first.
    const std::vector<std::pair<std::string, std::string>> exposures = {{"Default", "-1"},
                                                                        {"Exposure2400", "35"}};
    EXPECT_EQ(exposure->second, exposures);
    const IniSection* media = FindSection(sections, "MediaMgr");
    ASSERT_NE(media, nullptr);
    const std::vector<std::pair<std::string, std::string>> mediaKeys = {{"IsCutAfterPage", "1"},
                                                                        {"CutAfterPages", "4"}};
    EXPECT_EQ(media->second, mediaKeys);
    const IniSection* proofing = FindSection(sections, "Proofing");
    ASSERT_NE(proofing, nullptr);
    const std::vector<std::pair<std::string, std::string>> proofingKeys = {
        {"CaliFile", ""},    {"PrfDpi", "300"}, {"ExtProof", "0"},
        {"NoTimeDiff", "0"}, {"PassCali", "0"}, {"WaitCantrel", "0"}};
    EXPECT_EQ(proofing->second, proofingKeys);
    const IniSection* colorant = FindSection(sections, "SelColorant");
    ASSERT_NE(colorant, nullptr);
    // Only the number of keys and the value are checked, so this test does not fix the name of the
    // key.
    ASSERT_EQ(colorant->second.size(), 1u);
    EXPECT_EQ(colorant->second[0].second, "2");
}

}  // namespace
