// "Print Calibration" (dialog 214): prints the calibration or the uncalibration target, the
// four control bars of the calibration folder, screened for the current device where
// needed, on one page with the calibration name. Each target button queues the page at the
// front of the active queue and ends the dialog.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class CQueueManager;
}
namespace imaging {
class CCalibrationList;
}

namespace ui {

// The program's and the current device's values the dialog works with.
struct PrintCalibrationContext {
    std::string programDir;     // Windows form
    std::string currentFolder;  // Windows form
    std::string plyExtension = "PLY";
    const imaging::CCalibrationList* calibrations = nullptr;
    std::string caliFile;         // the device's proofing calibration
    int32_t rasterColorType = 0;  // 3: 8-bit RGB output, the bars stay unscreened
    std::string ditherMethod;     // profile texts, [Tovrane] DitherMethod and DitherFlag
    std::string ditherFlag;
    int32_t compression = 1;  // the compression code of the Compression setting
    double proofDpi = 0;      // the device's PrfDpi
    std::string deviceName;
    engine::CQueueManager* queue = nullptr;
};

class CPrintCalibrationDlg {
  public:
    static constexpr int IDD = 214;
    static constexpr int IDC_CALIBRATION_NAME = 1114;
    static constexpr int IDC_PRINT_CALIBRATION = 1115;
    static constexpr int IDC_PRINT_UNCALIBRATION = 1116;
    static constexpr int32_t kColorSpace = 2;
    static constexpr int32_t kRgbColorType = 3;
    static constexpr const char* kCaption = "Print Calibration";
    static constexpr const char* kNameText = "Calibration Name:";
    static constexpr const char* kCalibrationText = "Print calibration target";
    static constexpr const char* kUncalibrationText = "Print uncalibration target";
    static constexpr const char* kCancelText = "Cancel";

    explicit CPrintCalibrationDlg(PrintCalibrationContext context);

    int32_t m_nDitherMethod = 0;
    int32_t m_nDitherFlags = 0;
    int32_t m_bScreenBars = 0;

    // Fills the combo box with the calibrations of colour space 2, sets its text to the
    // device's calibration, the screen flag and the dither choice.
    bool OnInitDialog();
    // The target buttons: 1 when the page was queued (the dialog ends with IDOK); otherwise
    // 0 after a message box saying why, and the dialog stays open.
    int OnPrintCalibration();
    int OnPrintUncalibration();
    void OnCancel();

    const std::vector<std::string>& GetComboItems() const { return m_comboItems; }
    std::string GetDlgItemText(int id) const;
    void SetDlgItemText(int id, std::string_view text);

    bool IsEnded() const { return m_nResult != 0; }
    int GetResult() const { return m_nResult; }

  private:
    int PrintTarget(bool uncalibrate);

    PrintCalibrationContext m_context;
    std::vector<std::string> m_comboItems;
    std::string m_strName;
    int m_nResult = 0;
};

}  // namespace ui
