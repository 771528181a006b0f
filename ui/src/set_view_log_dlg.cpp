/*
 * Passes a day count between the number m_nDays and its edit text. Opening writes the number out
 * as text, and OK parses the text back, setting IDOK only if it is accepted.
 */
#include "ui/set_view_log_dlg.h"

#include "platform/messages.h"
#include "ui/ddx_unsigned.h"

namespace ui {

bool CSetViewLogDlg::OnInitDialog() {
    m_nResult = 0;
    return UpdateData(false);
}

bool CSetViewLogDlg::UpdateData(bool saveAndValidate) {
    if (!saveAndValidate) {
        m_strDays = UnsignedToText(m_nDays);
        return true;
    }
    uint32_t days = 0;
    // m_nDays is assigned only after both checks pass, so refused text leaves the earlier count in
    // place.
    if (!ParseUnsignedText(m_strDays, days) || !ValidateUnsignedRange(days, kMinDays, kMaxDays))
        return false;
    m_nDays = days;
    return true;
}

bool CSetViewLogDlg::OnOK() {
    if (!UpdateData(true))
        return false;
    m_nResult = win::IDOK;
    return true;
}

void CSetViewLogDlg::OnCancel() {
    m_nResult = win::IDCANCEL;
}

std::string CSetViewLogDlg::GetDlgItemText(int id) const {
    switch (id) {
        case IDC_DAYS:
            return m_strDays;
        default:
            return {};
    }
}

void CSetViewLogDlg::SetDlgItemText(int id, std::string_view text) {
    if (id == IDC_DAYS)
        m_strDays = std::string(text);
}

}  // namespace ui
