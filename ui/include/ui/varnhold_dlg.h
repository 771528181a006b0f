// The "Varnhold" dialog (311): the settings of the Varnhold client. The model holds the
// settings, the state of the controls by id and the dialog's reactions; a view draws it and
// reports the user's input to it.
//
// Opening: the caller loads the settings (LoadSettings, from the strings the program read
// from its profile), then OnInitDialog fills the controls. The caller saves the settings
// (SaveSettings, strings for the profile) after OK.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "engine/jobs/varnhold_settings.h"

namespace ui {

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// The state of one control as the view shows it.
struct ControlState {
    std::string text;
    bool checked = false;
    bool enabled = true;
};

// The IP address control: the four fields it shows, the first one left.
struct IpAddressControl {
    std::array<uint8_t, 4> octets{};
    bool enabled = true;
};

class CVarnholdDlg {
  public:
    static constexpr int IDD = 311;
    static constexpr int IDC_ENABLE_VARNHOLD = 1219;  // check box "Enable Varnhold"
    static constexpr int IDC_IPADDRESS = 1220;        // IP address control
    static constexpr int IDC_IPADDRESS_LABEL = 1221;  // "IP Address"
    static constexpr int IDC_PORT = 1222;             // port edit
    static constexpr int IDC_PORT_LABEL = 1223;       // "Port"
    static constexpr int IDC_VARNHOLD_GROUP = 1224;   // group box "Varnhold"
    static constexpr int IDC_USER_NAME = 1225;        // user name edit
    static constexpr int IDC_USER_NAME_LABEL = 1226;  // "User Name"

    // The text MFC's data exchange shows for a number field that holds no integer.
    static constexpr const char* kNotAnIntegerText = "Please enter an integer.";

    CVarnholdDlg();

    // The settings as the profile holds them, in and out.
    void LoadSettings(const engine::VarnholdProfileStrings& strings);
    engine::VarnholdProfileStrings SaveSettings() const;
    engine::VarnholdSettings Settings() const;

    std::string Caption() const { return "Varnhold"; }

    // Fills the controls from the settings and enables the fields as the check box says.
    bool OnInitDialog();
    // The data exchange: true moves and checks the controls' values into the settings (false
    // with the error shown when the port is not an integer), false puts the settings into the
    // controls. The address is not part of it.
    bool UpdateData(bool saveAndValidate = true);
    // The check box was clicked (the view has already changed its check).
    void OnEnableVarnhold();
    // IPN_FIELDCHANGED of the address control: the control's address becomes the setting.
    void OnIpAddressFieldChanged();
    // OK: true (the dialog ends with IDOK) when the values are valid.
    bool OnOK();
    void OnCancel();
    // IDOK or IDCANCEL once ended, 0 while open.
    int Result() const { return result_; }

    // Controls by id; the view writes what the user typed.
    const ControlState& Control(int id) const;
    void SetControlText(int id, const std::string& text);
    void SetCheck(int id, bool checked);
    const IpAddressControl& AddressControl() const { return address_; }
    void SetAddressOctets(const std::array<uint8_t, 4>& octets) { address_.octets = octets; }
    // The last validation error shown ("" when none).
    const std::string& LastError() const { return lastError_; }

    // The settings (the dialog's members).
    int32_t m_nEnableVarnhold = 0;
    int32_t m_nVarnholdPort = engine::kDefaultVarnholdPort;
    std::string m_strLoginUserName;
    int32_t m_nVarnholdIPAddress = engine::kDefaultVarnholdAddress;

  private:
    void UpdateEnabling();

    std::map<int, ControlState> controls_;
    IpAddressControl address_;
    std::string lastError_;
    int result_ = 0;
};

}  // namespace ui
