/*
 * Drives the system configuration dialog without a window: the tests set its controls in memory,
 * call its handlers directly and read the outcome from its members or the profile. Load fills the
 * members from the profile, OnInitDialog passes them to the controls, OnOK takes them back, and
 * Save writes them to the profile. The order matters, since OnInitDialog on a dialog that was not
 * loaded puts its own defaults in place. The folder rule for plug-ins is a free function with a
 * table test of its own.
 */
#include "tovra/dialogs/system_config_dlg.h"

#include <gtest/gtest.h>

#include "platform/messages.h"
#include "platform/profile.h"
#include "platform/program.h"
#include "testsupport/sandbox.h"

using namespace tovra;
using D = CSystemConfigDlg;

namespace {

class SystemConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        win::SetAppName("Tovrane");
        win::SetAppProfileName("tovra");
    }
    zmtest::Sandbox box;
    // Collects the message boxes, so that a test can check their texts and does not wait for a
    // user.
    win::ScriptedMessageBoxes boxes;
};

// A choice ending in Devices, in upper or lower case, loses its last eight characters: the word
// and whatever character stands before it, which is why C:Devices gives C. D:\Devices2 stays whole
// because it does not end in the word.
TEST(PluginFolderFromChoiceTest, DevicesFolderStandsForItsParent) {
    const struct {
        const char* chosen;
        const char* kept;
    } cases[] = {
        {"D:\\Prog\\SW\\Devices", "D:\\Prog\\SW"},
        {"D:\\Prog\\SW\\DEVICES", "D:\\Prog\\SW"},
        {"D:\\Prog\\SW", "D:\\Prog\\SW"},
        {"D:\\Devices2", "D:\\Devices2"},
        {"\\Devices", ""},  // eight characters: all cut
        {"C:Devices", "C"},
        {"Devices", ""},  // a bare name never cuts past its start
        {"evices", "evices"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PluginFolderFromChoice(c.chosen), c.kept) << c.chosen;
}

TEST_F(SystemConfigTest, LoadGivesTheDefaultsAndSaveWritesEveryValue) {
    D dlg;
    dlg.Load();
    EXPECT_EQ(dlg.m_strRipSWDir, win::GetProgramDir() + "SW\\");
    EXPECT_EQ(dlg.m_uPageBufSize, 128000u);
    EXPECT_EQ(dlg.m_uPrinterBufSize, 10240u);
    EXPECT_EQ(dlg.m_uBandSize, 1024u);
    EXPECT_EQ(dlg.m_uPollingTime, 10u);
    EXPECT_EQ(dlg.m_nPopupErr, 1);
    EXPECT_EQ(dlg.m_nUseUNCPathName, 1);
    EXPECT_EQ(dlg.m_strLocalDisk, "C:");

    dlg.m_strRipSWDir = "E:\\plugins\\";
    // 204800 KB, which differs from the default 128000, so reading it back proves that it was
    // written.
    dlg.m_uPageBufSize = 4 * 51200;
    dlg.m_uPollingTime = 3;
    dlg.m_nPreferUnit = 1;
    dlg.m_nIsLocalCopy = 1;
    dlg.m_strLocalDisk = "D:";
    dlg.m_nAdvancedRaster = 1;
    ASSERT_TRUE(dlg.Save());
    EXPECT_EQ(win::AppGetProfileString("System", "RipSWDir", ""), "E:\\plugins\\");
    EXPECT_EQ(win::AppGetProfileInt("System", "PageBufSize", 0), 4 * 51200);
    // Member and key names differ here: m_nPreferUnit is stored as Unit, and m_nAdvancedRaster as
    // AdvancedRasterVersion.
    EXPECT_EQ(win::AppGetProfileInt("System", "Unit", 0), 1);
    EXPECT_EQ(win::AppGetProfileInt("System", "AdvancedRasterVersion", 0), 1);
    // The dialog writes only its own keys.
    EXPECT_EQ(win::AppGetProfileString("System", "CurDevName", "none"), "none");

    // A fresh dialog shares no members with the first one, so the values it shows came from the
    // profile.
    D again;
    again.Load();
    EXPECT_EQ(again.m_uPollingTime, 3u);
    EXPECT_EQ(again.m_strLocalDisk, "D:");
    EXPECT_EQ(again.m_nIsLocalCopy, 1);
}

TEST_F(SystemConfigTest, OpeningWithNothingLoadedAppliesSetDefault) {
    D dlg;  // nothing loaded: the page buffer is 0
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.m_uPageBufSize, 100000u);  // not the 128000 of a missing key
    EXPECT_EQ(dlg.Controls().Get(D::IDC_PAGE_BUF).text, "100000");
    EXPECT_EQ(dlg.Controls().Get(D::IDC_RIP_SW_DIR).text, win::GetProgramDir() + "SW\\");
    EXPECT_TRUE(dlg.Controls().Get(D::IDC_POPUP_ERR).checked);
    const ControlState& unit = dlg.Controls().Get(D::IDC_PREFER_UNIT);
    ASSERT_EQ(unit.items.size(), 4u);
    EXPECT_EQ(unit.items[3].text, "point");
    EXPECT_EQ(unit.items[3].data, 3);
    EXPECT_EQ(unit.selection, 0);
    // The local disk list holds the machine's drives; its controls follow the check box.
    EXPECT_EQ(dlg.Controls().FindStringExact(D::IDC_LOCAL_DISK, "C:"), 0);
    EXPECT_FALSE(dlg.Controls().Get(D::IDC_LOCAL_DISK).enabled);
    dlg.Controls().Check(D::IDC_LOCAL_COPY, true);
    // Check changes only the state of the box; the handler enables the disk list, so the test
    // calls it as a click would.
    dlg.OnLocalCopyClicked();
    EXPECT_TRUE(dlg.Controls().Get(D::IDC_LOCAL_DISK).enabled);
    EXPECT_TRUE(dlg.Controls().Get(D::IDC_LOCAL_DISK_LABEL).enabled);
}

TEST_F(SystemConfigTest, PluginDirectoryAndOkTakeTheControls) {
    D dlg;
    dlg.Load();
    dlg.OnInitDialog();
    const std::string chosen = "D:\\Prog\\SW\\Devices";
    dlg.OnPluginDirectory(&chosen);
    EXPECT_EQ(dlg.m_strRipSWDir, "D:\\Prog\\SW");
    EXPECT_EQ(dlg.Controls().Get(D::IDC_RIP_SW_DIR).text, "D:\\Prog\\SW");
    dlg.OnPluginDirectory(nullptr);  // cancelled: unchanged
    EXPECT_EQ(dlg.m_strRipSWDir, "D:\\Prog\\SW");

    dlg.Controls().SetCurSel(D::IDC_PREFER_UNIT, 2);
    dlg.Controls().SetText(D::IDC_LOCAL_DISK, "E:");
    dlg.Controls().SetText(D::IDC_POLLING_TIME, "25");
    ASSERT_TRUE(dlg.OnOK());
    EXPECT_EQ(dlg.Result(), IDOK);
    EXPECT_EQ(dlg.m_nPreferUnit, 2);
    EXPECT_EQ(dlg.m_strLocalDisk, "E:");
    EXPECT_EQ(dlg.m_uPollingTime, 25u);
}

TEST_F(SystemConfigTest, NumberFieldThatIsNoNumberKeepsTheDialogOpen) {
    D dlg;
    dlg.Load();
    dlg.OnInitDialog();
    dlg.Controls().SetText(D::IDC_BAND_SIZE, "12a");
    // A valid entry next to the bad one: it shows that OnOK checks the numbers before it takes
    // anything, so a refusal leaves no half-changed settings.
    dlg.Controls().SetText(D::IDC_POLLING_TIME, "99");
    EXPECT_FALSE(dlg.OnOK());
    // 0 means that the dialog has not ended; an accepted one gives IDOK.
    EXPECT_EQ(dlg.Result(), 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Please enter a positive integer.");
    // Nothing was taken from the controls.
    EXPECT_EQ(dlg.m_uPollingTime, 10u);
    EXPECT_EQ(dlg.m_uBandSize, 1024u);
}

}  // namespace
