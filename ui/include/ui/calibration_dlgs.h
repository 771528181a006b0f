// The calibration dialogs over the calibration store: the Calibration Manager (201), the
// Edit dialog (202), the Coverage dialog (203) and the digits-only edit CNumericEdit. Message
// boxes show string resources by id, so that a language pack can replace them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/calibration.h"
#include "ui/dialog_model.h"

namespace ui {

// The edit that lets only backspace, "." and the digits through.
class CNumericEdit {
  public:
    static bool AcceptChar(char ch) { return ch == 8 || ch == '.' || (ch >= '0' && ch <= '9'); }
};

class CCalibrationManagerDlg : public DialogModel {
  public:
    static constexpr int IDD = 201;
    static constexpr int IDC_COLOR_SPACE = 1000;
    static constexpr int IDC_LIST = 1001;
    static constexpr int IDC_NEW = 1002;
    static constexpr int IDC_IMPORT = 1103;
    static constexpr int IDC_EXPORT = 1104;
    static constexpr int IDC_COPY = 1105;
    static constexpr int IDC_DELETE = 1003;
    static constexpr int IDC_EDIT_UNCALIBRATED = 1004;
    static constexpr int IDC_EDIT_CALIBRATED = 1005;
    static constexpr int IDC_COVERAGE = 1006;

    struct RowData {
        int32_t flags = 0;  // bit 0 disables 1004, bit 1 disables 1005
        imaging::CalibrationEntry* entry = nullptr;
    };

    explicit CCalibrationManagerDlg(imaging::CCalibrationList& list);

    bool OnInitDialog() override;
    void OnNew();
    void OnImport();
    void OnExport();
    void OnCopy();
    void OnDelete();
    void OnEdit(int mode);
    void OnCoverage();
    void OnSelChangeColorSpace();

    const std::vector<RowData>& Rows() const { return m_rows; }
    int32_t ShownColorSpace() const { return m_nColorSpace; }

  private:
    void FillList();
    void AppendRow(imaging::CalibrationEntry* entry, bool select);
    void UpdateButtons();
    std::unique_ptr<imaging::CCalibrationCurve> LoadSelected();

    imaging::CCalibrationList& m_list;
    int32_t m_nColorSpace = imaging::CAL_COLORSPACE_CMYK;
    std::vector<RowData> m_rows;
};

class CCalibrationEditDlg : public DialogModel {
  public:
    static constexpr int IDD = 202;
    static constexpr int IDC_NAME = 1101;
    static constexpr int IDC_DESCRIPTION = 1102;
    static constexpr int IDC_MEASURE_TYPE = 1062;
    static constexpr int IDC_CHANNEL = 1061;
    static constexpr int IDC_LABEL_FIRST = 1000;  // 1000-1022
    static constexpr int IDC_VALUE_FIRST = 1030;  // 1030-1052
    static constexpr int IDC_RESET = 1063;
    static constexpr int kRows = 23;

    // `curve` is the working copy; `mode` 0 (caption 330) or 1 (331).
    CCalibrationEditDlg(imaging::CCalibrationCurve& curve, const imaging::CCalibrationList& list,
                        int mode);

    bool OnInitDialog() override;
    void OnOK() override;
    void OnSelChangeChannel();
    void OnReset();
    // A value field gained or lost the focus (the numeric edit is attached while it has it).
    void OnSetFocusValue(int row);
    void OnKillFocusValue(int row);
    // Checks the shown channel's fields and stores them; false after the message.
    bool ValidateChannel();

    int CurrentChannel() const { return m_nChannel; }
    int FocusedRow() const { return m_nNumericRow; }
    int Mode() const { return m_nMode; }

  private:
    void ShowChannel(int channel);
    std::string PatchLabel(int row) const;

    imaging::CCalibrationCurve& m_curve;
    const imaging::CCalibrationList& m_list;
    int m_nMode;
    int m_nChannel = 0;
    int m_nChannels;
    int m_nPoints;
    int m_nNumericRow = -1;  // the field the numeric edit is attached to
};

class CCoverageDlg : public DialogModel {
  public:
    static constexpr int IDD = 203;
    static constexpr int IDC_NAME_FIRST = 1201;
    static constexpr int IDC_SLIDER_FIRST = 1211;
    static constexpr int IDC_NUMBER_FIRST = 1221;
    static constexpr int IDC_RESET = 1063;

    explicit CCoverageDlg(imaging::CCalibrationCurve& curve);
    bool OnInitDialog() override;
    void OnOK() override;
    void OnReset();
    // A slider moved (the view has set its value).
    void OnSliderMoved(int channel);

  private:
    imaging::CCalibrationCurve& m_curve;
    int m_nChannels;
};

// Drops leading and trailing blanks and tabs and makes every inner run of them one space.
std::string NormaliseCalibrationName(std::string_view name);

// Runs the Edit dialog on a working copy of `curve`: 1 (OK, the curve updated) or 2.
int EditCurve(imaging::CCalibrationCurve& curve, const imaging::CCalibrationList& list, int mode);
// Runs the Coverage dialog: the dialog's result; on OK the channel percents are set.
int RunCoverage(imaging::CCalibrationCurve& curve);
// Runs the Calibration Manager on the list and returns its result.
int ShowManager(imaging::CCalibrationList& list);
// The folder chooser titled "Select Folder", opened at `folder`: 1 with the choice, else 0.
int SelectFolder(std::string& folder);

}  // namespace ui
