/*
 * Holds the state of a settings dialog with an enable box, an address, a port and a user name.
 * Profile strings are parsed into members, the members fill the controls on opening, and OK reads
 * the controls back so that the members can be formatted as strings again. The address takes its
 * own path: its octets are filled on opening and written back by the field-change handler, not by
 * UpdateData.
 */
#include "ui/varnhold_dlg.h"

#include "platform/messages.h"

namespace ui {
namespace {

// An integer as MFC's data exchange reads one: blanks, an optional sign, digits, blanks.
bool ParseInteger(const std::string& text, int32_t& out) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    size_t j = i;
    if (j < text.size() && (text[j] == '-' || text[j] == '+'))
        ++j;
    const size_t digits = j;
    int64_t n = 0;
    for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j) {
        n = n * 10 + (text[j] - '0');
        // Stopping here keeps n from overflowing however many digits follow. 2147483648 itself
        // passes, because with a minus sign it is the lowest int32_t; without one the range check
        // at the end refuses it.
        if (n > int64_t{INT32_MAX} + 1)
            return false;
    }
    // No digit was read, as for blank text or a lone sign.
    if (j == digits)
        return false;
    size_t k = j;
    while (k < text.size() && (text[k] == ' ' || text[k] == '\t'))
        ++k;
    if (k != text.size())
        return false;
    if (text[i] == '-')
        n = -n;
    if (n > INT32_MAX || n < INT32_MIN)
        return false;
    out = static_cast<int32_t>(n);
    return true;
}

}  // namespace

CVarnholdDlg::CVarnholdDlg() {
    controls_[IDC_ENABLE_VARNHOLD].text = "Enable Varnhold";
    controls_[IDC_IPADDRESS_LABEL].text = "IP Address";
    // Indexing alone creates the entry. The setters ignore ids that are not in the map, so even a
    // control with no starting text has to be created here.
    controls_[IDC_PORT];
    controls_[IDC_PORT_LABEL].text = "Port";
    controls_[IDC_VARNHOLD_GROUP].text = "Varnhold";
    controls_[IDC_USER_NAME];
    controls_[IDC_USER_NAME_LABEL].text = "User Name";
    controls_[IDOK].text = "OK";
    controls_[IDCANCEL].text = "Cancel";
}

void CVarnholdDlg::LoadSettings(const engine::VarnholdProfileStrings& strings) {
    const engine::VarnholdSettings s = engine::ParseVarnholdSettings(strings);
    m_nEnableVarnhold = s.enabled;
    m_nVarnholdPort = s.port;
    m_strLoginUserName = s.loginUserName;
    m_nVarnholdIPAddress = s.address;
}

engine::VarnholdSettings CVarnholdDlg::Settings() const {
    engine::VarnholdSettings s;
    s.enabled = m_nEnableVarnhold ? 1 : 0;
    s.port = m_nVarnholdPort;
    s.loginUserName = m_strLoginUserName;
    s.address = m_nVarnholdIPAddress;
    return s;
}

engine::VarnholdProfileStrings CVarnholdDlg::SaveSettings() const {
    return engine::FormatVarnholdSettings(Settings());
}

bool CVarnholdDlg::OnInitDialog() {
    UpdateData(false);
    for (int i = 0; i < 4; ++i)
        address_.octets[i] = engine::VarnholdAddressOctet(m_nVarnholdIPAddress, i);
    // Runs after UpdateData, because enabling is taken from the check box and not from
    // m_nEnableVarnhold.
    UpdateEnabling();
    return true;
}

bool CVarnholdDlg::UpdateData(bool saveAndValidate) {
    if (!saveAndValidate) {
        controls_[IDC_ENABLE_VARNHOLD].checked = m_nEnableVarnhold != 0;
        controls_[IDC_USER_NAME].text = m_strLoginUserName;
        controls_[IDC_PORT].text = std::to_string(m_nVarnholdPort);
        return true;
    }
    // The box and the user name are stored before the port is parsed, so a refused port keeps its
    // old value while these two are already updated.
    m_nEnableVarnhold = controls_[IDC_ENABLE_VARNHOLD].checked ? 1 : 0;
    m_strLoginUserName = controls_[IDC_USER_NAME].text;
    int32_t port = 0;
    if (!ParseInteger(controls_[IDC_PORT].text, port)) {
        lastError_ = kNotAnIntegerText;
        win::AfxMessageBox(lastError_, win::MB_OK | win::MB_ICONEXCLAMATION);
        return false;
    }
    m_nVarnholdPort = port;
    lastError_.clear();
    return true;
}

void CVarnholdDlg::UpdateEnabling() {
    const bool on = controls_[IDC_ENABLE_VARNHOLD].checked;
    address_.enabled = on;
    controls_[IDC_PORT].enabled = on;
    controls_[IDC_USER_NAME].enabled = on;
}

void CVarnholdDlg::OnEnableVarnhold() {
    // The result is not needed: the input fields follow the check box even when the port text is
    // refused.
    UpdateData(true);
    UpdateEnabling();
}

void CVarnholdDlg::OnIpAddressFieldChanged() {
    const auto& o = address_.octets;
    m_nVarnholdIPAddress = engine::VarnholdAddressFromOctets(o[0], o[1], o[2], o[3]);
}

bool CVarnholdDlg::OnOK() {
    if (!UpdateData(true))
        return false;
    result_ = IDOK;
    return true;
}

void CVarnholdDlg::OnCancel() {
    result_ = IDCANCEL;
}

const ControlState& CVarnholdDlg::Control(int id) const {
    // One shared default state answers for unknown ids, so the returned reference stays valid and
    // the map gains no entry.
    static const ControlState none;
    const auto it = controls_.find(id);
    return it == controls_.end() ? none : it->second;
}

void CVarnholdDlg::SetControlText(int id, const std::string& text) {
    const auto it = controls_.find(id);
    if (it != controls_.end())
        it->second.text = text;
}

void CVarnholdDlg::SetCheck(int id, bool checked) {
    const auto it = controls_.find(id);
    if (it != controls_.end())
        it->second.checked = checked;
}

}  // namespace ui
