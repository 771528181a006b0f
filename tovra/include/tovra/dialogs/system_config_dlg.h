// The "System Config" dialog (221): the [System] settings of the program. The model holds the
// values, the state of its controls by id and its reactions; a view draws it. The program
// also uses an unshown instance to read the settings (ApplySystemConfig).
#pragma once

#include <cstdint>
#include <string>

#include "tovra/dialogs/controls.h"
#include "tovra/profile_keys.h"

namespace tovra {

class CSystemConfigDlg {
  public:
    static constexpr int IDD = 221;
    static constexpr int IDC_CHECK_VERSION = 1054;
    static constexpr int IDC_JOB_BAL = 1052;
    static constexpr int IDC_POPUP_ERR = 1053;
    static constexpr int IDC_RESET_DRIVER = 1168;
    static constexpr int IDC_BAND_SIZE = 1166;
    static constexpr int IDC_IDLE_DELAY = 1067;
    static constexpr int IDC_POLLING_TIME = 1167;
    static constexpr int IDC_PRINTER_BUF = 1165;
    static constexpr int IDC_PAGE_BUF = 1164;
    static constexpr int IDC_RIP_SW_DIR = 1163;
    static constexpr int IDC_PLUGIN_DIRECTORY = 1170;
    static constexpr int IDC_USE_UNC = 1172;
    static constexpr int IDC_ADVANCED_RASTER = 1055;
    static constexpr int IDC_PREFER_UNIT = 1171;
    static constexpr int IDC_LOCAL_COPY = 1173;
    static constexpr int IDC_LOCAL_DISK_LABEL = 1184;
    static constexpr int IDC_LOCAL_DISK = 1174;
    static constexpr int IDC_SET_DEFAULT = 1162;

    CSystemConfigDlg();

    std::string Caption() const { return "System Config"; }

    // Reads every [System] value of the dialog from the profile; writes them back (strings as
    // strings, numbers in decimal). Save is false when a key could not be written.
    void Load();
    bool Save() const;
    // The values as the profile record holds them, and back.
    void ToValues(ProfileValues& values) const;
    void FromValues(const ProfileValues& values);

    bool OnInitDialog();
    // Data exchange: true moves the controls into the values (false, after the message, when
    // a number field holds no unsigned number); false shows the values.
    bool UpdateData(bool saveAndValidate = true);
    void OnSetDefault();
    // The Plug-in Directory button after the folder chooser: `chosen` is its folder, or
    // null when it was cancelled.
    void OnPluginDirectory(const std::string* chosen);
    void OnLocalCopyClicked();
    bool OnOK();
    void OnCancel() { result_ = IDCANCEL; }
    int Result() const { return result_; }

    ControlTable& Controls() { return controls_; }
    const ControlTable& Controls() const { return controls_; }

    int32_t m_nPreferUnit = 0;
    int32_t m_nCheckVersion = 0;
    int32_t m_nJobBal = 0;
    int32_t m_nPopupErr = 0;
    int32_t m_nResetDriver = 0;
    uint32_t m_uBandSize = 0;
    uint32_t m_uIdleDelayTime = 0;
    uint32_t m_uPollingTime = 0;
    uint32_t m_uPrinterBufSize = 0;
    uint32_t m_uPageBufSize = 0;
    std::string m_strRipSWDir;
    int32_t m_nUseUNCPathName = 0;
    int32_t m_nAdvancedRaster = 0;
    std::string m_strLocalDisk;
    int32_t m_nIsLocalCopy = 0;

  private:
    void UpdateLocalDiskControls();

    ControlTable controls_;
    int result_ = 0;
};

// The plug-in folder kept for a chosen folder: a folder ending in "Devices" (ignoring case)
// stands for its parent, so the name and the backslash before it are cut (all of it for a
// bare "Devices").
std::string PluginFolderFromChoice(const std::string& chosen);

}  // namespace tovra
