// The model of trelvik's dialog (template 17000).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "ui/dialog_model.h"

namespace trelvik {

constexpr size_t kPathBuffer = 260;      // the dialog's buffer, terminator included
constexpr size_t kChooserBuffer = 256;   // what the file-open dialog may return
constexpr unsigned kOpenFlags = 0x1804;  // hide read-only, path and file must exist
constexpr unsigned IDS_LOAD_EPS_FILE = 17001;

class DlgTrelvik : public ui::DialogModel {
  public:
    static constexpr int IDD = 17000;
    static constexpr int IDC_PATH = 17000;
    static constexpr const char* kCaption = "Setup Die Cut EPS File Dialog";

    DlgTrelvik();

    // The entry text, at most 259 characters of it.
    void SetPath(std::string_view path);
    std::string GetPath() const { return std::string(m_szPath.data()); }

    bool OnInitDialog() override;
    // "..." (id 1) and Enter: the file-open dialog; a chosen file ends the dialog with OK, a
    // cancelled one leaves it open with the buffer empty.
    void OnOK() override;

  private:
    std::array<char, kPathBuffer> m_szPath{};
};

// The library's string table (17001 "Load EPS File").
void RegisterTrelvikStrings();

}  // namespace trelvik
