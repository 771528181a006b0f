/*
 * Drives the device setup dialog and its sub-dialogs through their control objects, over
 * definition files written by the fixture. A test writes a definition, loads it or opens the
 * dialog in new, edit or copy mode, calls the handlers as a user would trigger them, and then
 * checks members, message boxes and the keys in the saved file. Answers that a user would give
 * come from service callbacks and sub-dialog runners, which have to be set before the handler that
 * asks for them. The dialogs share the fixture's store, which holds the attached device and its
 * configuration.
 */
#include "tovra/dialogs/device_setup_dlg.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/tovra_fixture.h"
#include "tovra/dialogs/device_setup_mgr_dlg.h"

using namespace tovra;
using D = CDeviceSetupDlg;

namespace {

class DeviceSetupTest : public tovratest::TovraFixture {
  protected:
    // A New dialog on the store with the name `typed` given to the "Input" dialog.
    std::unique_ptr<D> NewDialog(const std::string& typed) {
        auto dlg = std::make_unique<D>(kModeNew, &Store());
        DialogServices s;
        s.askText = [typed](const std::string&, std::string& text) {
            text = typed;
            return true;
        };
        s.chooseFolder = [this](std::string& folder) {
            folder = chosenFolder;
            return !chosenFolder.empty();
        };
        dlg->SetServices(s);
        return dlg;
    }
    // What the folder chooser returns; empty stands for a cancelled chooser. The callbacks read it
    // through this, so a test can change it between two calls.
    std::string chosenFolder;
};

TEST_F(DeviceSetupTest, MissingKeysLoadAsTheDefaults) {
    WriteDefinition("Bare", "[System]\r\nDeviceName=Dev1\r\n");
    // Constructed without a store: loading a definition needs only its file.
    D dlg;
    dlg.LoadDevice("Bare");
    EXPECT_EQ(dlg.m_strStoredDevice, "Dev1");
    EXPECT_EQ(dlg.m_strSelectedDevice, "Dev1");
    EXPECT_EQ(dlg.m_nPollingEnable, 1);  // enabled here, disabled in the device list
    EXPECT_EQ(dlg.m_nAllowStopStart, 1);
    EXPECT_EQ(dlg.m_nScanType, 0);
    EXPECT_EQ(dlg.m_nFoilioRotate, 0);
    EXPECT_EQ(dlg.m_pageLayout.m_dTopMargin, 0.0);
    EXPECT_EQ(dlg.m_media.m_nCutAfterPage, 0);
    EXPECT_EQ(dlg.m_proofing.m_strPrfDpi, "");
    // Without an [Exposure] section the table still has one entry, Default, whose resolution and
    // value are both -1. GetExposure(2400) finds no exact entry and falls back to it.
    ASSERT_EQ(dlg.m_exposure.m_table.size(), 1u);
    EXPECT_EQ(dlg.m_exposure.m_table[0].resolution, -1);
    EXPECT_EQ(dlg.GetExposure(2400), -1);

    CDeviceSetupMgrDlg list;
    list.LoadDevices();
    DeviceListEntry* e = nullptr;
    // The name is found whatever its case: the file was written as "Bare".
    ASSERT_TRUE(list.FindDevice("bare", &e));
    EXPECT_EQ(e->pollingEnable, 0);
}

TEST_F(DeviceSetupTest, GetExposureTakesTheExactEntryThenDefaultThenMinusOne) {
    // Besides the order of the lookup, the rows fix how lines are parsed: blanks around key and
    // value are dropped, a line without "=" is skipped, and "default" matches in lower case. With
    // 2400 and Default=30 stored, asking for 1200 gives 30.
    const struct {
        const char* section;
        int32_t resolution;
        int32_t exposure;
    } cases[] = {
        {"Exposure2400=35\r\nDefault=30\r\n", 2400, 35},
        {"Exposure2400=35\r\nDefault=30\r\n", 1200, 30},
        {"Exposure2400=35\r\n", 1200, -1},
        {"Exposure2400=35\r\nExposure2400=40\r\n", 2400, 40},  // the later line wins
        {"  Exposure1200 =  7 \r\nnoequals\r\ndefault=9\r\n", 1200, 7},
        {"  Exposure1200 =  7 \r\nnoequals\r\ndefault=9\r\n", 600, 9},
        {"Weird=5\r\n", 0, 5},  // a key that is no "Exposure<n>" gives resolution 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        WriteDefinition("Exp", std::string("[Exposure]\r\n") + c.section);
        D dlg;
        dlg.LoadDevice("Exp");
        EXPECT_EQ(dlg.GetExposure(c.resolution), c.exposure);
    }
}

TEST_F(DeviceSetupTest, LongValuesAndLargeExposureSectionsAreReadWhole) {
    // Past the 128 bytes of a value buffer and the 1 KB of a section buffer.
    const std::string folder = "C:\\hot\\" + std::string(200, 'f');
    std::string section = "[Exposure]\r\n";
    // 200 entries of 15 or 16 bytes each, about 3 KB in all. The folder above is 207 characters
    // long.
    for (int dpi = 100; dpi < 300; ++dpi)
        section += "Exposure" + std::to_string(dpi) + "=" + std::to_string(dpi % 50) + "\r\n";
    WriteDefinition("Long", "[System]\r\nPollingDir=" + folder + "\r\n" + section);
    D dlg;
    dlg.LoadDevice("Long");
    EXPECT_EQ(dlg.m_strPollingDir, folder);
    // Exactly 200: a section that has entries but no Default gets none added.
    EXPECT_EQ(dlg.m_exposure.m_table.size(), 200u);
    // The last entry written, so a section cut short would fail here.
    EXPECT_EQ(dlg.GetExposure(299), 299 % 50);
    // Saving writes back every entry.
    dlg.m_exposure.Save("Long");
    // A second dialog, so that the entries counted come from the file and not from the memory of
    // the first.
    D again;
    again.LoadDevice("Long");
    EXPECT_EQ(again.m_exposure.m_table.size(), 200u);
}

TEST_F(DeviceSetupTest, OrientationListSelectsByItemData) {
    // The list offers the values 0, 1 and 3, so position and value part at the third item: stored
    // 3 selects position 2, and stored 2 matches no item and selects nothing.
    const struct {
        int32_t stored;
        int selection;
    } cases[] = {{0, 0}, {1, 1}, {3, 2}, {2, -1}};
    for (const auto& c : cases) {
        // The device and the folder are there because the OK further down would be refused without
        // them.
        WriteDefinition("Rot",
                        "[System]\r\nDeviceName=Dev1\r\nPollingDir=C:\\hot\r\n"
                        "FoilioRotate=" +
                            std::to_string(c.stored) + "\r\n");
        D dlg(kModeEdit, &Store());
        dlg.m_strDefinitionName = "Rot";
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.Controls().GetCurSel(D::IDC_ORIENTATION), c.selection) << c.stored;
    }
    // "Rotate Right" is stored as 3.
    D dlg(kModeEdit, &Store());
    dlg.m_strDefinitionName = "Rot";
    dlg.OnInitDialog();
    dlg.Controls().SetCurSel(D::IDC_ORIENTATION, 2);
    ASSERT_TRUE(dlg.OnOK());
    // The file still held 2 from the last pass of the loop, so a 3 shows that the save took the
    // item's value and not its position. The fallback -9 would reveal a missing key.
    EXPECT_EQ(win::ProfileGetInt(DefinitionFile("Rot"), "System", "FoilioRotate", -9), 3);
}

TEST_F(DeviceSetupTest, NewDialogValidatesInOrderAndSavesUnderTheTypedName) {
    std::string typed = "Plate A";
    auto dlg = std::make_unique<D>(kModeNew, &Store());
    DialogServices services;
    // Captures the name by reference, so each OnOK below asks again and gets the current value.
    services.askText = [&typed](const std::string& caption, std::string& text) {
        EXPECT_EQ(caption, "Input");
        text = typed;
        return true;
    };
    services.chooseFolder = [this](std::string& folder) {
        folder = chosenFolder;
        return !chosenFolder.empty();
    };
    dlg->SetServices(services);
    // Differs from the typed name only in case, yet counts as taken. No such file exists, so the
    // overwrite question comes from this list.
    dlg->m_arrKnownNames = {"plate a"};
    dlg->OnInitDialog();
    EXPECT_EQ(dlg->Controls().Get(IDOK).text, "Save As");
    // A new dialog chooses a device by itself and attaches it to the store.
    EXPECT_EQ(dlg->m_strSelectedDevice, "Dev1");
    EXPECT_EQ(Store().GetAttached(), 1);
    EXPECT_FALSE(dlg->Controls().Get(IDOK).enabled);  // no hot folder yet
    EXPECT_FALSE(dlg->Controls().Get(D::IDC_MOVE_TIFF_TO).shown);

    // The handler checks for itself and does not rely on the disabled button.
    EXPECT_FALSE(dlg->OnOK());
    chosenFolder = "C:\\hot";
    dlg->OnDirectory();
    EXPECT_TRUE(dlg->Controls().Get(IDOK).enabled);

    // TIFF input without a move-to folder: refused, and the chooser opens (cancelled here).
    chosenFolder.clear();
    dlg->OnScanType(1);
    EXPECT_TRUE(dlg->Controls().Get(D::IDC_MOVE_TIFF_TO).shown);
    EXPECT_TRUE(dlg->Controls().Get(D::IDC_MOVE_TIFF_BUTTON).enabled);
    EXPECT_FALSE(dlg->OnOK());
    // Scan type 0 needs no move-to folder, so the next attempts get as far as the name.
    dlg->OnScanType(0);

    typed = "";
    EXPECT_FALSE(dlg->OnOK());
    typed = "a/b";
    EXPECT_FALSE(dlg->OnOK());
    typed = "Plate A";
    // Queued beforehand, because the box is answered the moment it is shown. IDNO must leave no
    // file behind.
    boxes.Answer(win::IDNO);
    EXPECT_FALSE(dlg->OnOK());
    EXPECT_FALSE(win::FileExists(DefinitionFile("Plate A")));
    boxes.Answer(win::IDYES);
    ASSERT_TRUE(dlg->OnOK());
    EXPECT_EQ(dlg->Result(), IDOK);
    EXPECT_EQ(dlg->m_strDefinitionName, "Plate A");

    // One message for each of the six OnOK calls, in the order of the checks: hot folder, move-to
    // folder, empty name, illegal name, name in use. The last question is the one answered with
    // yes.
    const std::vector<std::string> expected = {
        "The polling directory should not be empty.",
        "The field(s) should not be empty",
        "The name is Empty",
        "The name is not legal ( a/b )",
        "The name is exists, Do you want to overwrite it?",
        "The name is exists, Do you want to overwrite it?",
    };
    EXPECT_EQ(BoxTexts(), expected);
    const std::string f = DefinitionFile("Plate A");
    EXPECT_EQ(win::ProfileGetString(f, "System", "DeviceName", ""), "Dev1");
    EXPECT_EQ(win::ProfileGetString(f, "System", "PollingDir", ""), "C:\\hot");
    EXPECT_EQ(win::ProfileGetInt(f, "System", "PollingEnable", -1), 1);
    EXPECT_EQ(win::ProfileGetInt(f, "System", "ColorType", -1), script.chosenColorType);
    // The Default line is written even when no exposure was ever set.
    EXPECT_EQ(win::ProfileGetString(f, "Exposure", "Default", ""), "-1");
    EXPECT_EQ(Store().GetJobOpen(), 1);
}

TEST_F(DeviceSetupTest, SaveWithoutItsOutputDeviceReportsAndStaysOpen) {
    // Known to the store, but with a type that cannot be loaded, whereas "Gone" is not in the
    // store at all. The two failures have different messages.
    Store().SetPseudoDevice("Broken", "No Such Type", "x", engine::kDeviceOfOperator);
    const struct {
        const char* device;
        const char* message;
    } cases[] = {
        {"Gone", "Device is not found: ( Gone )"},
        {"Broken", "Can not load device ( Broken )"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        WriteDefinition("Def", std::string("[System]\r\nDeviceName=") + c.device +
                                   "\r\nPollingDir=C:\\hot\r\n");
        D dlg(kModeEdit, &Store());
        dlg.m_strDefinitionName = "Def";
        dlg.OnInitDialog();
        EXPECT_EQ(dlg.Controls().GetCurSel(D::IDC_DEVICE), -1);
        // Changed in memory only, to show below which part of the save was reached.
        dlg.m_pageLayout.m_dTopMargin = 0.5;
        // The boxes add up over the passes, so only the increase is checked.
        const size_t before = boxes.Shown().size();
        EXPECT_FALSE(dlg.OnOK());
        EXPECT_EQ(dlg.Result(), 0);
        ASSERT_EQ(boxes.Shown().size(), before + 1);
        EXPECT_EQ(boxes.Shown().back().text, c.message);
        // The sub-settings are written, the System keys of the dialog are not.
        const std::string f = DefinitionFile("Def");
        EXPECT_EQ(win::ProfileGetString(f, "System", "TopMargin", ""), "0.500000");
        // The fallback "none" proves that the key is absent, not merely empty.
        EXPECT_EQ(win::ProfileGetString(f, "System", "AllowStopStart", "none"), "none");
        EXPECT_EQ(win::ProfileGetString(f, "System", "DeviceName", ""), c.device);
    }
}

TEST_F(DeviceSetupTest, CopyWritesTheSourceKeysAndBlobUnderTheNewName) {
    WriteDefinition("A",
                    "[System]\r\nDeviceName=Dev1\r\nPollingDir=C:\\hotA\r\nFolioMirror=1\r\n"
                    "TopMargin=0.250000\r\n[Exposure]\r\nExposure2400=35\r\n");
    const uint8_t blob[] = {9, 8, 7, 6, 5, 4, 3, 2};
    Store().SetConfig(blob, sizeof blob);
    ASSERT_EQ(Store().SaveDeviceConfig("A"), 1);
    // Empties the configuration held by the store, so that equal files at the end show that the
    // blob saved for "A" was loaded again for the copy.
    Store().SetConfig(nullptr, 0);

    D dlg(kModeCopy, &Store());
    dlg.m_strDefinitionName = "A";
    // "B" is not in the list, so no overwrite question interrupts the save.
    dlg.m_arrKnownNames = {"A"};
    DialogServices services;
    services.askText = [](const std::string&, std::string& text) {
        text = "B";
        return true;
    };
    dlg.SetServices(services);
    dlg.OnInitDialog();
    ASSERT_TRUE(dlg.OnOK());
    const std::string f = DefinitionFile("B");
    EXPECT_EQ(win::ProfileGetString(f, "System", "PollingDir", ""), "C:\\hotA");
    EXPECT_EQ(win::ProfileGetInt(f, "System", "FolioMirror", 0), 1);
    EXPECT_EQ(win::ProfileGetString(f, "System", "TopMargin", ""), "0.250000");
    EXPECT_EQ(win::ProfileGetString(f, "Exposure", "Exposure2400", ""), "35");
    std::string a, b;
    ASSERT_TRUE(win::ReadWholeFile(engine::CDeviceStore::DeviceConfigPath("A"), a));
    ASSERT_TRUE(win::ReadWholeFile(engine::CDeviceStore::DeviceConfigPath("B"), b));
    EXPECT_EQ(a, b);
}

TEST_F(DeviceSetupTest, SelectingTheAttachedDeviceAgainDoesNotAttach) {
    D dlg(kModeNew, &Store());
    ASSERT_EQ(dlg.SelectDevice("", "Dev1"), 0);
    const size_t initialised = script.Count(plugin_api::D_INITIALISE);
    // At least one, because how many such calls an attach makes is not the point; the second
    // selection must add none.
    EXPECT_GE(initialised, 1u);
    ASSERT_EQ(dlg.SelectDevice("", "Dev1"), 0);
    EXPECT_EQ(script.Count(plugin_api::D_INITIALISE), initialised);
}

TEST_F(DeviceSetupTest, PageLayoutShowsAndReadsLengthsInTheUnit) {
    CPageLayoutDlg layout;
    layout.m_dTopMargin = 0.25;
    layout.m_dMediaWidth = 8.5;
    // Both lengths are stored in inches. 0.25 is 6.35 mm, 0.635 cm shown rounded as 0.64, and 18
    // points.
    const struct {
        int unit;
        const char* margin;
        const char* width;
    } cases[] = {
        {0, "0.25", "8.50"}, {1, "6.35", "215.90"}, {2, "0.64", "21.59"}, {3, "18.00", "612.00"}};
    for (const auto& c : cases) {
        layout.m_nUnit = c.unit;
        // Run again for each unit, since this is what fills the fields from the stored lengths.
        layout.OnInitDialog();
        EXPECT_EQ(layout.Controls().Get(CPageLayoutDlg::IDC_TM).text, c.margin) << c.unit;
        EXPECT_EQ(layout.Controls().Get(CPageLayoutDlg::IDC_MW).text, c.width) << c.unit;
    }
    layout.OnUnitChanged(1);
    layout.Controls().SetText(CPageLayoutDlg::IDC_LM, "12.7");
    // Leaving the field converts it back to inches: 12.7 / 25.4 = 0.5.
    layout.OnEditKillFocus(CPageLayoutDlg::IDC_LM);
    EXPECT_DOUBLE_EQ(layout.m_dLeftMargin, 0.5);
    layout.Controls().SetText(CPageLayoutDlg::IDC_LM, "abc");  // no number: kept
    layout.OnEditKillFocus(CPageLayoutDlg::IDC_LM);
    EXPECT_DOUBLE_EQ(layout.m_dLeftMargin, 0.5);
}

TEST_F(DeviceSetupTest, PageLayoutEnablesFieldsByTheDeviceTypeCode) {
    using P = CPageLayoutDlg;
    // The picture does not decide the fields: 0x1000 and 0x3000 share picture 213 but differ in
    // media length and center height, and 0x20 and 0x8020 share 212 but differ in both width
    // fields.
    const struct {
        int32_t code;
        int picture;
        bool mediaLength, centerHeight, mediaWidth, centerWidth, deviceLength;
    } cases[] = {
        {0x1000, 213, false, false, true, true, true},
        {0x3000, 213, true, true, true, true, true},
        {3, 213, false, false, true, true, true},
        {0, 211, true, true, true, true, true},
        {0x20, 212, false, false, false, false, false},
        {0x8020, 212, false, false, true, true, false},
        {1, 212, false, false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        plugin_api::DeviceCapabilities caps{};
        caps.deviceTypeCode = c.code;
        P layout;
        // Set before OnInitDialog, which chooses the picture and the fields from it. The layout
        // keeps only a pointer, so caps is declared first and outlives it.
        layout.m_pCapabilities = &caps;
        layout.OnInitDialog();
        EXPECT_EQ(layout.PictureId(), c.picture);
        EXPECT_EQ(layout.Controls().Get(P::IDC_ML).enabled, c.mediaLength);
        EXPECT_EQ(layout.Controls().Get(P::IDC_CENTER_HEIGHT).enabled, c.centerHeight);
        EXPECT_EQ(layout.Controls().Get(P::IDC_MW).enabled, c.mediaWidth);
        EXPECT_EQ(layout.Controls().Get(P::IDC_CENTER_WIDTH).enabled, c.centerWidth);
        EXPECT_EQ(layout.Controls().Get(P::IDC_DL).enabled, c.deviceLength);
        // Enabled and read-only are separate: code 0x1000 has the media width enabled, yet it
        // cannot be typed into. Only picture 211 allows that.
        EXPECT_EQ(layout.Controls().Get(P::IDC_MW).readOnly, c.picture != 211);
    }
}

TEST_F(DeviceSetupTest, SubSettingsLoadTheirSections) {
    WriteDefinition("Sub",
                    "[System]\r\nTopMargin=0.1\r\nMediaWidth=abc\r\nCenterWidth=1\r\n"
                    "[MediaMgr]\r\nIsCutAfterPage=1\r\nCutAfterPages=4\r\n"
                    "[Proofing]\r\nCaliFile=Cal 2\r\nPrfDpi=300\r\nExtProof=1\r\n"
                    "WaitCantrel=1\r\n[SelColorant]\r\nColorantNo=2\r\n");
    D dlg;
    dlg.LoadDevice("Sub");
    EXPECT_EQ(dlg.m_pageLayout.m_dTopMargin, static_cast<double>(0.1f));  // single precision
    // Text that is no number loads as 0 and does not disturb the keys around it.
    EXPECT_EQ(dlg.m_pageLayout.m_dMediaWidth, 0.0);
    EXPECT_EQ(dlg.m_pageLayout.m_nCenterWidth, 1);
    EXPECT_EQ(dlg.m_media.m_nCutAfterPage, 1);
    EXPECT_EQ(dlg.m_media.m_nCutAfterPages, 4);
    EXPECT_EQ(dlg.m_proofing.m_strCaliName, "Cal 2");
    EXPECT_EQ(dlg.m_proofing.m_strPrfDpi, "300");
    EXPECT_EQ(dlg.m_proofing.m_nExtProof, 1);
    EXPECT_EQ(dlg.m_colorFormat.m_nColorantNo, 2);

    // Setup Proofing: the hi-res switch greys out the rest; OK keeps what is ticked.
    CSetupProofingDlg proofing;
    proofing.Copy(dlg.m_proofing);
    plugin_api::DeviceCapabilities caps{};
    // The entry -1 is no resolution and is left out, so three entries give two items.
    caps.resolutionCount = 3;
    caps.resolutions[0] = 300;
    caps.resolutions[1] = -1;
    caps.resolutions[2] = 600;
    proofing.m_pCapabilities = &caps;
    proofing.OnInitDialog(nullptr);
    EXPECT_EQ(proofing.Controls().Get(CSetupProofingDlg::IDC_PROOF_DPI).items.size(), 2u);
    for (int id : {CSetupProofingDlg::IDC_PROOF_DPI, CSetupProofingDlg::IDC_CALIBRATION,
                   CSetupProofingDlg::IDC_PASS_CALI, CSetupProofingDlg::IDC_NO_TIME_DIFF,
                   CSetupProofingDlg::IDC_WAIT_CANTREL})
        EXPECT_FALSE(proofing.Controls().Get(id).enabled) << id;
    // Check changes only the tick; the enabling of the other controls follows from the click
    // handler below.
    proofing.Controls().Check(CSetupProofingDlg::IDC_EXT_PROOF, false);
    proofing.OnExtProofClicked();
    EXPECT_TRUE(proofing.Controls().Get(CSetupProofingDlg::IDC_WAIT_CANTREL).enabled);
    proofing.OnOK();
    // The tick for WaitCantrel was loaded as 1 and survived while its control was greyed out.
    EXPECT_EQ(proofing.m_nWaitCantrel, 1);
    EXPECT_EQ(proofing.m_nExtProof, 0);

    // The Exposure Manager's rows: deleting Default keeps it with -1.
    CExposureMgrDlg exposure;
    // Resolution -1 stands for the Default row.
    exposure.SetExposure(-1, 30);
    exposure.SetExposure(2400, 35);
    exposure.OnInitDialog();
    exposure.OnDelete(0);
    // Still row 1, because deleting Default only reset its value and left it in place as row 0.
    exposure.OnDelete(1);
    ASSERT_EQ(exposure.m_table.size(), 1u);
    EXPECT_EQ(exposure.m_table[0].resolution, -1);
    EXPECT_EQ(exposure.m_table[0].value, -1);
    EXPECT_EQ(exposure.Controls().Get(CExposureMgrDlg::IDC_LIST).items[0].text, "Default\t-1");
}

}  // namespace

namespace {

TEST_F(DeviceSetupTest, SubSettingButtonsEditACopyThatOkKeeps) {
    D dlg(kModeNew, &Store());
    dlg.OnInitDialog();
    dlg.m_exposure.SetExposure(2400, 35);
    SubDialogRunners runners;
    // Captured by reference, so the same runners serve first as cancelled and later as accepted
    // dialogs.
    int answer = IDCANCEL;
    runners.exposure = [&](CExposureMgrDlg& e) {
        EXPECT_EQ(e.FindExposure(2400), 35);
        // The settings are handed over as a copy, but the capabilities as a pointer to the
        // dialog's own.
        EXPECT_EQ(e.m_pCapabilities, &dlg.m_capabilities);
        e.OnInitDialog();
        e.OnNew(1200, "12");
        return answer;
    };
    runners.media = [&](CMediaMgrDlg& m) {
        m.OnInitDialog();
        EXPECT_EQ(m.Controls().Get(CMediaMgrDlg::IDC_DEVICE_NAME).items[0].text, "Dev1");
        EXPECT_FALSE(m.Controls().Get(CMediaMgrDlg::IDC_DEVICE_NAME).enabled);
        m.Controls().Check(CMediaMgrDlg::IDC_CUT_AFTER_PAGE, true);
        m.Controls().SetText(CMediaMgrDlg::IDC_PAGES, "4");
        // OK inside the sub-dialog moves the controls into the copy's members. Whether the copy is
        // kept depends on the value returned after it.
        m.OnOK();
        return answer;
    };
    runners.pageLayout = [&](CPageLayoutDlg& p) {
        p.OnInitDialog();
        p.Controls().SetText(CPageLayoutDlg::IDC_TM, "0.5");
        // The typed text reaches the margin only when the field is left.
        p.OnEditKillFocus(CPageLayoutDlg::IDC_TM);
        return answer;
    };
    dlg.SetSubDialogRunners(runners);
    dlg.OnSetupExposure();
    dlg.OnMediaManager();
    dlg.OnPageLayout();
    EXPECT_EQ(dlg.GetExposure(1200), -1);  // cancelled: unchanged
    EXPECT_EQ(dlg.m_media.m_nCutAfterPages, 0);
    EXPECT_EQ(dlg.m_pageLayout.m_dTopMargin, 0.0);
    // The second round starts from the unchanged settings, so the checks inside the runners, such
    // as 35 for 2400, must hold again.
    answer = IDOK;
    dlg.OnSetupExposure();
    dlg.OnMediaManager();
    dlg.OnPageLayout();
    EXPECT_EQ(dlg.GetExposure(1200), 12);
    EXPECT_EQ(dlg.m_media.m_nCutAfterPage, 1);
    EXPECT_EQ(dlg.m_media.m_nCutAfterPages, 4);
    EXPECT_EQ(dlg.m_pageLayout.m_dTopMargin, 0.5);
}

}  // namespace
