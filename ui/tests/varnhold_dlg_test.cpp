/*
 * Runs the settings dialog from stored strings to edited controls and back. LoadSettings takes the
 * strings, OnInitDialog puts them into the controls, and the handlers and OnOK move the edits into
 * the settings that SaveSettings turns into strings again. A failed OnOK leaves the dialog open
 * with its old port.
 */
#include "ui/varnhold_dlg.h"

#include <gtest/gtest.h>

#include "platform/messages.h"

namespace ui {
namespace {

using D = CVarnholdDlg;

TEST(CVarnholdDlg, OpensWithTheStoredSettings) {
    D dlg;
    dlg.LoadSettings({"1", "0", "WS7", "-1062731766"});
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.Caption(), "Varnhold");
    EXPECT_TRUE(dlg.Control(D::IDC_ENABLE_VARNHOLD).checked);
    EXPECT_EQ(dlg.Control(D::IDC_ENABLE_VARNHOLD).text, "Enable Varnhold");
    EXPECT_EQ(dlg.Control(D::IDC_PORT).text, "1234");
    EXPECT_EQ(dlg.Control(D::IDC_USER_NAME).text, "WS7");
    EXPECT_EQ(dlg.AddressControl().octets, (std::array<uint8_t, 4>{192, 168, 0, 10}));
    EXPECT_TRUE(dlg.AddressControl().enabled);
    EXPECT_TRUE(dlg.Control(D::IDC_PORT).enabled);
    EXPECT_EQ(dlg.Control(D::IDC_IPADDRESS_LABEL).text, "IP Address");
    EXPECT_EQ(dlg.Control(D::IDC_PORT_LABEL).text, "Port");
    EXPECT_EQ(dlg.Control(D::IDC_VARNHOLD_GROUP).text, "Varnhold");
    EXPECT_EQ(dlg.Control(D::IDC_USER_NAME_LABEL).text, "User Name");

    // Stored empty: disabled fields and 127.0.0.1.
    D off;
    off.LoadSettings({"", "", "PC", ""});
    off.OnInitDialog();
    EXPECT_FALSE(off.Control(D::IDC_ENABLE_VARNHOLD).checked);
    EXPECT_EQ(off.AddressControl().octets, (std::array<uint8_t, 4>{127, 0, 0, 1}));
    EXPECT_FALSE(off.AddressControl().enabled);
    EXPECT_FALSE(off.Control(D::IDC_PORT).enabled);
    EXPECT_FALSE(off.Control(D::IDC_USER_NAME).enabled);
}

TEST(CVarnholdDlg, EditsGoIntoTheSettingsAndBackToTheProfile) {
    D dlg;
    dlg.LoadSettings({"0", "1234", "PC", ""});
    dlg.OnInitDialog();
    dlg.SetCheck(D::IDC_ENABLE_VARNHOLD, true);
    dlg.SetControlText(D::IDC_PORT, " 4000 ");
    // The handler already reads the port edit, ignoring the blanks, so m_nVarnholdPort is 4000
    // before OnOK.
    dlg.OnEnableVarnhold();
    EXPECT_TRUE(dlg.Control(D::IDC_PORT).enabled);
    EXPECT_TRUE(dlg.AddressControl().enabled);
    EXPECT_EQ(dlg.m_nVarnholdPort, 4000);
    dlg.SetControlText(D::IDC_USER_NAME, "OPERATOR1");
    dlg.SetAddressOctets({192, 168, 1, 10});
    dlg.OnIpAddressFieldChanged();
    ASSERT_TRUE(dlg.OnOK());
    EXPECT_EQ(dlg.Result(), IDOK);
    const engine::VarnholdProfileStrings saved = dlg.SaveSettings();
    EXPECT_EQ(saved.isEnableVarnhold, "1");
    EXPECT_EQ(saved.varnholdPort, "4000");
    EXPECT_EQ(saved.loginUserName, "OPERATOR1");
    EXPECT_EQ(saved.varnholdIPAddress, "-1062731510");
    EXPECT_EQ(engine::VarnholdAddressText(dlg.Settings().address), "192.168.1.10");
}

TEST(CVarnholdDlg, APortThatIsNoIntegerKeepsTheDialogOpen) {
    win::ScriptedMessageBoxes boxes;
    // The last text is all digits but exceeds 32 bits, and it gets the same message as text that
    // is no number.
    for (const char* bad : {"", "12a", "port", "99999999999"}) {
        D dlg;
        dlg.LoadSettings({"1", "5000", "PC", ""});
        dlg.OnInitDialog();
        dlg.SetControlText(D::IDC_PORT, bad);
        EXPECT_FALSE(dlg.OnOK()) << bad;
        EXPECT_EQ(dlg.Result(), 0);
        EXPECT_EQ(dlg.LastError(), "Please enter an integer.");
        EXPECT_EQ(dlg.m_nVarnholdPort, 5000);
        dlg.OnCancel();
        EXPECT_EQ(dlg.Result(), IDCANCEL);
    }
    // The recorder outlives the loop's dialogs, so the four refusals add up here; OnCancel adds no
    // box.
    EXPECT_EQ(boxes.Shown().size(), 4u);
}

}  // namespace
}  // namespace ui
