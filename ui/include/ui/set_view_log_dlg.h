// "Set View Log" (dialog 218): the number of days the job log keeps, in edit 1140 between
// the texts "Keep the entries for" and "Days". Modal; the caller sets the days, runs it and
// on OK reads them back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

class CSetViewLogDlg {
  public:
    static constexpr int IDD = 218;
    static constexpr int IDC_DAYS = 1140;
    static constexpr uint32_t kMinDays = 0;
    static constexpr uint32_t kMaxDays = 365;
    static constexpr const char* kCaption = "Set View Log";
    static constexpr const char* kKeepText = "Keep the entries for";
    static constexpr const char* kDaysText = "Days";

    // The number of days.
    uint32_t m_nDays = 0;

    // Opening: the days go into edit 1140.
    bool OnInitDialog();
    // Data exchange: to the controls, or (save) from edit 1140 as an unsigned number within
    // 0..365; a bad value shows the framework's message, keeps m_nDays and gives false.
    bool UpdateData(bool saveAndValidate);
    // OK ends the dialog with IDOK only when the edit's value is valid; otherwise the
    // dialog stays open (false).
    bool OnOK();
    void OnCancel();

    // The text of a control (edit 1140 is the only one that changes), as the view shows it
    // and the user types it.
    std::string GetDlgItemText(int id) const;
    void SetDlgItemText(int id, std::string_view text);

    bool IsEnded() const { return m_nResult != 0; }
    // IDOK or IDCANCEL once ended, 0 while open.
    int GetResult() const { return m_nResult; }

  private:
    std::string m_strDays;
    int m_nResult = 0;
};

}  // namespace ui
