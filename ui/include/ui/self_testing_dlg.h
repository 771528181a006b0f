// "Self Testing" (dialog 194), run by the Test Run command: the resolution and folio size of
// the test page and whether it is a colour proof. On "Start" the page is written into the
// current folder and queued at the front of the active queue for the current device.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {
class CQueueManager;
}

namespace ui {

class CSelfTestingDlg {
  public:
    static constexpr int IDD = 194;
    static constexpr int IDC_FOLIO_WIDTH = 1063;
    static constexpr int IDC_FOLIO_HEIGHT = 1064;
    static constexpr int IDC_RESOLUTION = 1065;
    static constexpr int IDC_COLOR_PROOF = 1072;
    static constexpr const char* kCaption = "Self Testing";
    static constexpr const char* kWidthText = "Folio Width (Fast Scan)";
    static constexpr const char* kHeightText = "Folio Height (Slow Scan)";
    static constexpr const char* kColorText = "Color Proof";
    static constexpr const char* kStartText = "Start";
    static constexpr const char* kCancelText = "Cancel";

    int32_t m_nResolution = 300;  // dpi
    int32_t m_nFolioWidth = 8;    // inches
    int32_t m_nFolioHeight = 11;  // inches
    int32_t m_bColorProof = 0;

    bool OnInitDialog();
    // To the controls, or (save) from them: each edit must hold an integer; a bad one shows
    // the framework's message, keeps the values and gives false.
    bool UpdateData(bool saveAndValidate);
    // "Start": ends the dialog with IDOK when the values are valid.
    bool OnOK();
    void OnCancel();

    std::string GetDlgItemText(int id) const;
    void SetDlgItemText(int id, std::string_view text);
    int GetCheck(int id) const;
    void SetCheck(int id, int check);

    bool IsEnded() const { return m_nResult != 0; }
    int GetResult() const { return m_nResult; }

  private:
    std::string m_strResolution, m_strWidth, m_strHeight;
    int m_nColorCheck = 0;
    int m_nResult = 0;
};

// What the Test Run command takes from the program and the current device.
struct TestRunContext {
    std::string currentFolder;  // Windows form
    std::string plyExtension = "PLY";
    std::string deviceName;
};

// After "Start": writes the page and queues it. 1 when queued; otherwise 0 after a message
// box that says why (nothing is queued).
int RunTestRun(const CSelfTestingDlg& dlg, const TestRunContext& context,
               engine::CQueueManager& queue);

}  // namespace ui
