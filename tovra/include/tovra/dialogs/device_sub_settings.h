// The sub-settings of a device definition, each the model of its dialog and the owner of its
// part of the definition file: the exposure table ("Exposure Manager" 233, "Setup Exposure"
// 223), the media settings ("Media Manager" 234), the page layout ("Page Layout" 206), the
// proofing settings ("Setup Proofing" 224) and the output colour format choice.
//
// Every load and save does nothing for an empty definition name. Reals are written "%f" and
// read with "%f" into single precision; integers are written "%d". Values are read whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_api/plugin_interface.h"
#include "tovra/dialogs/controls.h"

namespace imaging {
class CCalibrationList;
}

namespace tovra {

// The definition file of a definition name: the device folder + name + ".ini".
std::string DefinitionFilePath(std::string_view definitionName);

struct ExposureEntry {
    int32_t resolution = -1;  // dpi; -1 the Default entry
    int32_t value = -1;
};

class CExposureMgrDlg {
  public:
    static constexpr int IDD = 233;
    static constexpr int IDC_NEW = 3;
    static constexpr int IDC_EDIT = 4;
    static constexpr int IDC_DELETE = 1076;
    static constexpr int IDC_LIST = 1158;

    CExposureMgrDlg();

    std::string Caption() const { return "Exposure Manager"; }

    // Reads the whole section "Exposure" (a later line of a resolution replaces an earlier
    // one; no entry at all gives {Default, -1}). 0.
    int Load(std::string_view definitionName);
    // Rewrites the section in table order; false when it could not be written.
    bool Save(std::string_view definitionName) const;
    // The value of the first entry of the resolution, or -2.
    int32_t FindExposure(int32_t resolution) const;
    int SetExposure(int32_t resolution, int32_t value);
    void Copy(const CExposureMgrDlg& other) { m_table = other.m_table; }

    // The dialog: rows "Default" or "%d" and the value; New and Edit get the resolution and
    // value from a Setup Exposure dialog (the caller runs it).
    bool OnInitDialog();
    void OnNew(int32_t resolution, const std::string& valueText);
    void OnEdit(int row, const std::string& valueText);
    void OnDelete(int row);
    // The resolution of a row as its text gives it ("Default": -1).
    int32_t RowResolution(int row) const;
    ControlTable& Controls() { return controls_; }

    const plugin_api::DeviceCapabilities* m_pCapabilities = nullptr;
    std::vector<ExposureEntry> m_table;
    std::string m_strDeviceDir;

  private:
    void FillList();
    ControlTable controls_;
};

class CSetupExposureDlg {
  public:
    static constexpr int IDD = 223;
    static constexpr int IDC_DPI = 1096;
    static constexpr int IDC_VALUE = 1097;
    static constexpr int kModeEdit = 4;

    std::string Caption() const { return "Setup Exposure"; }
    bool OnInitDialog();
    // The resolution is the DPI text read as an integer; 0 (also "Default" and no number)
    // gives -1.
    bool OnOK();
    ControlTable& Controls() { return controls_; }

    const plugin_api::DeviceCapabilities* m_pCapabilities = nullptr;
    int m_nMode = 0;
    int32_t m_nResolution = -1;
    std::string m_strValue;

  private:
    ControlTable controls_;
};

class CMediaMgrDlg {
  public:
    static constexpr int IDD = 234;
    static constexpr int IDC_DEVICE_NAME = 1002;
    static constexpr int IDC_CUT_AFTER_PAGE = 1068;
    static constexpr int IDC_PAGES = 1173;

    std::string Caption() const { return "Media Manager"; }
    int Load(std::string_view definitionName);
    int Save(std::string_view definitionName) const;  // -1 for an empty name
    void Copy(const CMediaMgrDlg& other) {
        m_nCutAfterPage = other.m_nCutAfterPage;
        m_nCutAfterPages = other.m_nCutAfterPages;
    }
    bool OnInitDialog();
    bool OnOK();
    ControlTable& Controls() { return controls_; }

    std::string m_strDeviceDir;
    std::string m_strDeviceName;
    int32_t m_nCutAfterPage = 0;
    int32_t m_nCutAfterPages = 0;

  private:
    ControlTable controls_;
};

class CPageLayoutDlg {
  public:
    static constexpr int IDD = 206;
    static constexpr int IDC_UNIT = 1171;
    static constexpr int IDC_CENTER_HEIGHT = 1111;
    static constexpr int IDC_CENTER_WIDTH = 1110;
    static constexpr int IDC_MW = 1100, IDC_ML = 1101, IDC_TM = 1106, IDC_RM = 1109, IDC_LM = 1108,
                         IDC_BM = 1107, IDC_DW = 1098, IDC_DL = 1099;
    static constexpr int IDC_MW_LABEL = 1097, IDC_ML_LABEL = 1096, IDC_TM_LABEL = 1102,
                         IDC_RM_LABEL = 1104, IDC_LM_LABEL = 1105, IDC_BM_LABEL = 1103,
                         IDC_DW_LABEL = 1094, IDC_DL_LABEL = 1095;
    static constexpr int IDC_PICTURE = 1113;

    std::string Caption() const { return "Page Layout"; }
    int Load(std::string_view definitionName);
    int Save(std::string_view definitionName) const;
    // The margins, media and centring (not the device size, capabilities or unit).
    void Copy(const CPageLayoutDlg& other);

    bool OnInitDialog();
    // Leaving an edit: its text read in the current unit, kept in inches (a text that does
    // not parse leaves the value).
    void OnEditKillFocus(int id);
    void OnUnitChanged(int unitIndex);
    bool OnOK();
    // The bitmap resource of the picture chosen at opening (211, 212 or 213).
    int PictureId() const { return pictureId_; }
    ControlTable& Controls() { return controls_; }

    const plugin_api::DeviceCapabilities* m_pCapabilities = nullptr;
    std::string m_strDeviceDir;
    double m_dDeviceLength = 0;
    double m_dDeviceWidth = 0;
    double m_dBottomMargin = 0;
    double m_dLeftMargin = 0;
    double m_dRightMargin = 0;
    double m_dTopMargin = 0;
    double m_dMediaLength = 0;
    double m_dMediaWidth = 0;
    int32_t m_nUnit = 0;
    int32_t m_nCenterWidth = 0;
    int32_t m_nCenterHeight = 0;

  private:
    double* ValueOf(int id);
    void ShowValues();
    ControlTable controls_;
    int pictureId_ = 0;
};

class CSetupProofingDlg {
  public:
    static constexpr int IDD = 224;
    static constexpr int IDC_WAIT_CANTREL = 1121;
    static constexpr int IDC_PASS_CALI = 1118;
    static constexpr int IDC_NO_TIME_DIFF = 1119;
    static constexpr int IDC_EXT_PROOF = 1122;
    static constexpr int IDC_PROOF_DPI = 1081;
    static constexpr int IDC_CALIBRATION = 1083;

    CSetupProofingDlg() = default;
    // Loads the definition at once.
    explicit CSetupProofingDlg(std::string_view definitionName) { Load(definitionName); }

    std::string Caption() const { return "Setup Proofing"; }
    int Load(std::string_view definitionName);
    int Save(std::string_view definitionName) const;  // -1 for an empty name
    void Copy(const CSetupProofingDlg& other);

    bool OnInitDialog(const imaging::CCalibrationList* calibrations);
    void OnExtProofClicked();
    bool OnOK();
    ControlTable& Controls() { return controls_; }

    const plugin_api::DeviceCapabilities* m_pCapabilities = nullptr;
    std::string m_strDeviceDir;
    std::string m_strCaliName;
    std::string m_strPrfDpi;
    int32_t m_nExtProof = 0;
    int32_t m_nNoTimeDiff = 0;
    int32_t m_nPassCali = 0;
    int32_t m_nWaitCantrel = 0;

  private:
    void UpdateEnabling();
    ControlTable controls_;
};

// The choice of the output colour format: section "SelColorant", key "ColorantNo".
class COutputColorFormatDlg {
  public:
    int Load(std::string_view definitionName);
    int Save(std::string_view definitionName) const;
    void Copy(const COutputColorFormatDlg& other) { m_nColorantNo = other.m_nColorantNo; }
    int32_t m_nColorantNo = 0;
};

// A real of the definition file: "%f" read into single precision ("0.0" when missing; a text
// that holds no number keeps `previous`).
double ReadDefinitionReal(const std::string& file, const char* section, const char* key,
                          double previous);
bool WriteDefinitionReal(const std::string& file, const char* section, const char* key,
                         double value);
bool WriteDefinitionInt(const std::string& file, const char* section, const char* key,
                        int32_t value);

}  // namespace tovra
