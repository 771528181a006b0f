/*
 * Carries a path between a fixed character buffer, the edit control and the file-open dialog:
 * initialisation fills the edit from the buffer, and OnOK reads the edit back, asks for a file and
 * ends the dialog only when one is accepted.
 */
#include "trelvik/dlg_trelvik.h"

#include <cstring>
#include <mutex>

#include "platform/messages.h"

namespace trelvik {

void RegisterTrelvikStrings() {
    static const win::StringEntry kStrings[] = {{IDS_LOAD_EPS_FILE, "Load EPS File"}};
    static std::once_flag once;
    std::call_once(once, [] { win::RegisterStringTable(kStrings, 1); });
}

DlgTrelvik::DlgTrelvik() : DialogModel(IDD, kCaption) {
    AddControl(IDC_PATH, ui::ControlKind::Edit).width = 360;
    AddControl(win::IDOK, ui::ControlKind::Button, "...").isDefault = true;
    AddControl(win::IDCANCEL, ui::ControlKind::Button, "Cancel");
}

void DlgTrelvik::SetPath(std::string_view path) {
    // One byte stays free for the terminator, so 300 characters are cut to 259.
    const size_t n = std::min(path.size(), kPathBuffer - 1);
    std::memcpy(m_szPath.data(), path.data(), n);
    m_szPath[n] = 0;
}

bool DlgTrelvik::OnInitDialog() {
    SetDlgItemText(IDC_PATH, m_szPath.data());
    return true;
}

void DlgTrelvik::OnOK() {
    SetPath(GetDlgItemText(IDC_PATH));
    RegisterTrelvikStrings();
    ui::FileDialogRequest r;
    r.open = true;
    r.title = win::LoadString(IDS_LOAD_EPS_FILE);
    r.filter = "*.eps|*.eps|";
    r.defaultExt = "*.eps";
    r.flags = kOpenFlags;
    // The buffer is emptied first and takes the result.
    m_szPath[0] = 0;
    std::string chosen;
    // Paths of 256 characters or more are refused, so SetPath below never cuts one; the edit keeps
    // its text.
    if (!ui::RunFileDialog(r, chosen) || chosen.empty() || chosen.size() >= kChooserBuffer)
        return;
    SetPath(chosen);
    SetDlgItemText(IDC_PATH, chosen);
    EndDialog(win::IDOK);
}

}  // namespace trelvik
