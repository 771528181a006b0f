/*
 * Exercises the device list dialog without a screen: each fixture test writes definition files
 * into a sandbox, lets the dialog load them, calls its handlers directly and then checks entries,
 * control state and files on disk. Message boxes are answered by the fixture, and the setup dialog
 * that New opens is driven by a callback given to SetContext. That call comes before OnInitDialog,
 * which fills the list; a row must then be selected before Enable or Delete is called.
 */
#include "tovra/dialogs/device_setup_mgr_dlg.h"

#include <gtest/gtest.h>

#include "engine/jobs/queue_manager.h"
#include "platform/files.h"
#include "support/tovra_fixture.h"

using namespace tovra;
using M = CDeviceSetupMgrDlg;

namespace {

class DeviceListTest : public tovratest::TovraFixture {
  protected:
    void Define(const std::string& name, const std::string& system) {
        // The text lands directly under [System], so the keys given need no section line of their
        // own.
        WriteDefinition(name, "[System]\r\n" + system);
    }
    std::string Row(M& m, int i) { return m.Controls().Get(M::IDC_LIST).items.at(i).text; }
};

TEST(ColorTypeTextTest, NamesOfTheColourTypes) {
    const struct {
        int32_t type;
        const char* text;
    } cases[] = {{0, "General"}, {1, "Mono"},    {2, "Gray"},    {3, "RGB_P"},
                 {4, "CMYK_P"},  {5, "RGB_B"},   {6, "CMYK_B"},  {7, "RGB_F"},
                 {8, "CMYK_F"},  {9, "unknown"}, {-1, "unknown"}};
    // Both edges are covered: 8 is the last named type, while 9 and -1 fall back to "unknown"
    // instead of indexing outside the names.
    for (const auto& c : cases)
        EXPECT_EQ(ColorTypeText(c.type), c.text) << c.type;
}

TEST_F(DeviceListTest, EntriesSortedByNameWithTheirFolders) {
    Define("zeta", "PollingDir=C:\\z\r\nMoveTiffTo=C:\\zm\r\nPollingEnable=1\r\nColorType=4\r\n");
    Define("Alpha",
           "DeviceName=Dev1\r\nPollingDir=C:\\a\r\nScanType=1\r\nIsCopyPLYTo=1\r\n"
           "CopyPLYTo=C:\\copy\r\n");
    // A definition without [System] still counts as a device; its fields just come out empty.
    WriteDefinition("NoSystem", "[Other]\r\nx=1\r\n");
    // Neither a directory whose name ends in .ini nor the extensionless Alpha file may add an
    // entry, hence three entries below and not five.
    box.MakeDir("program/SW/Device.~zm/folder.ini");
    box.WriteFile("program/SW/Device.~zm/Alpha", "blob");

    M m;
    EXPECT_EQ(m.LoadDevices(), 1);
    ASSERT_EQ(m.Entries().size(), 3u);
    EXPECT_EQ(m.Entries()[0]->name, "Alpha");
    EXPECT_EQ(m.Entries()[1]->name, "NoSystem");
    EXPECT_EQ(m.Entries()[2]->name, "zeta");
    const DeviceListEntry& a = *m.Entries()[0];
    EXPECT_EQ(a.device, "Dev1");
    EXPECT_EQ(a.color, "General");  // no ColorType
    EXPECT_EQ(a.scanType, 1);
    EXPECT_EQ(a.isCopyPLYTo, 1);
    EXPECT_EQ(a.copyPLYTo, "C:\\copy");
    EXPECT_EQ(a.pollingEnable, 0);
    EXPECT_EQ(m.Entries()[2]->color, "CMYK_P");
    EXPECT_EQ(m.Entries()[1]->pollingDir, "");

    // GetDeviceFolders replaces what the vector held, two slots per device in list order:
    // PollingDir, then MoveTiffTo, empty when unset. GetDeviceList below appends instead, so
    // "kept" survives.
    std::vector<std::string> folders = {"stale"};
    m.GetDeviceFolders(folders);
    EXPECT_EQ(folders, (std::vector<std::string>{"C:\\a", "", "", "", "C:\\z", "C:\\zm"}));
    std::vector<std::string> names = {"kept"};
    m.GetDeviceList(names);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "Alpha", "NoSystem", "zeta"}));
    DeviceListEntry* e = nullptr;
    // The lookup ignores case, and a miss resets the pointer to null rather than leaving the
    // previous hit in it.
    EXPECT_EQ(m.FindDevice("ZETA", &e), 1);
    EXPECT_EQ(e->name, "zeta");
    EXPECT_EQ(m.FindDevice("none", &e), 0);
    EXPECT_EQ(e, nullptr);
}

TEST_F(DeviceListTest, ButtonsFollowTheSelectionAndEnableTogglesTheFlag) {
    Define("Alpha", "DeviceName=Dev1\r\nPollingDir=C:\\a\r\nPollingEnable=1\r\n");
    M m;
    m.OnInitDialog();
    std::string dir;
    engine::CDeviceStore::GetDeviceDir(dir);
    EXPECT_EQ(m.WindowTitle(), "Device Setup Manager'" + dir + "'");
    EXPECT_EQ(Row(m, 0), "Alpha\tDev1\tGeneral\tC:\\a\tY");
    EXPECT_TRUE(m.Controls().Get(M::IDC_NEW).enabled);
    EXPECT_FALSE(m.Controls().Get(M::IDC_EDIT).enabled);
    m.OnListSelection(0);
    EXPECT_FALSE(m.Controls().Get(M::IDC_NEW).enabled);
    for (int id : {M::IDC_EDIT, M::IDC_COPY, M::IDC_DELETE, M::IDC_ENABLE})
        EXPECT_TRUE(m.Controls().Get(id).enabled) << id;
    // The button names the action it would perform, the opposite of the current flag:
    // PollingEnable=1 shows "Disable".
    EXPECT_EQ(m.Controls().Get(M::IDC_ENABLE).text, "Disable");
    m.OnListSelection(0, false);  // the focus is in another program
    EXPECT_TRUE(m.Controls().Get(M::IDC_NEW).enabled);
    m.OnListSelection(0);

    // The toggle is written to the definition file at once, and the row stays selected, so the
    // second OnEnable needs no new selection.
    m.OnEnable();
    EXPECT_EQ(win::ProfileGetString(DefinitionFile("Alpha"), "System", "PollingEnable", ""), "0");
    EXPECT_EQ(Row(m, 0), "Alpha\tDev1\tGeneral\tC:\\a\tN");
    EXPECT_EQ(m.Controls().Get(M::IDC_ENABLE).text, "Enable");
    m.OnEnable();
    EXPECT_EQ(win::ProfileGetString(DefinitionFile("Alpha"), "System", "PollingEnable", ""), "1");
}

TEST_F(DeviceListTest, DeleteIsRefusedWhileAJobUsesTheDevice) {
    Define("Alpha", "DeviceName=Dev1\r\n");
    box.WriteFile("program/SW/Device.~zm/Alpha", "blob");
    engine::CQueueManager queue;
    ASSERT_EQ(queue.Init(box.WinPath("program"), nullptr), 1);
    // The job is registered by full path, yet the message shows, and RemoveJobDevice accepts, the
    // bare file name.
    queue.SetJobDevice("C:\\jobs\\job1.ply", "Alpha", 0);

    M m;
    m.SetContext(&Store(), &queue, {});
    m.OnInitDialog();
    m.OnListSelection(0);
    m.OnDelete();
    // A single box means the refusal comes before any confirmation question.
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Can't delete device (Alpha) that PLY file (job1.ply) used.");
    EXPECT_TRUE(win::FileExists(DefinitionFile("Alpha")));

    queue.RemoveJobDevice("job1.ply");
    // The answer is set beforehand because OnDelete asks and acts within one call.
    boxes.Answer(win::IDNO);
    m.OnDelete();
    EXPECT_EQ(m.Entries().size(), 1u);
    boxes.Answer(win::IDYES);
    m.OnDelete();
    EXPECT_EQ(boxes.Shown().back().text, "Do you want to delete the Device Setting (Alpha)?");
    EXPECT_TRUE(m.Entries().empty());
    EXPECT_FALSE(win::FileExists(DefinitionFile("Alpha")));
    // Deleting takes the device's file in Device.~zm along with the definition.
    EXPECT_FALSE(box.Exists("program/SW/Device.~zm/Alpha"));
    EXPECT_TRUE(m.Controls().Get(M::IDC_NEW).enabled);
}

TEST_F(DeviceListTest, NewUnderAnExistingNameReplacesItsEntry) {
    Define("Alpha", "DeviceName=Dev1\r\nPollingDir=C:\\old\r\n");
    M m;
    std::vector<std::string> known;
    m.SetContext(&Store(), nullptr, [&](CDeviceSetupDlg& dlg) {
        known = dlg.m_arrKnownNames;
        DialogServices s;
        s.askText = [](const std::string&, std::string& text) {
            // Differs from the existing name only in case, so it must hit the same entry.
            text = "ALPHA";
            return true;
        };
        dlg.SetServices(s);
        dlg.OnInitDialog();
        dlg.Controls().SetText(CDeviceSetupDlg::IDC_POLLING_DIR, "C:\\new");
        return dlg.OnOK() ? IDOK : IDCANCEL;  // "overwrite?" answered Yes
    });
    m.OnInitDialog();
    m.OnNew();
    EXPECT_EQ(known, (std::vector<std::string>{"Alpha"}));
    ASSERT_EQ(m.Entries().size(), 1u);
    EXPECT_EQ(m.Entries()[0]->pollingDir, "C:\\new");
    // The definition written above has no PollingEnable, which loads as 0; the 1 comes from saving
    // through the setup dialog.
    EXPECT_EQ(m.Entries()[0]->pollingEnable, 1);
    EXPECT_EQ(m.Entries()[0]->color, ColorTypeText(script.chosenColorType));
    // Eleven characters cover "Alpha", a tab, "Dev1" and a tab: the row keeps the old spelling,
    // not "ALPHA".
    EXPECT_EQ(Row(m, 0).substr(0, 11), "Alpha\tDev1\t");
}

}  // namespace
