// The "Device Setup" dialog (220) and the device definition file it edits.
//
// A definition is one profile file in the device folder, named after the definition with
// ".ini": section "System" (the output device, hot folder, input kind, folio settings, page
// layout), "Exposure", "MediaMgr", "Proofing" and "SelColorant" (the sub-settings). The
// application keeps one unshown instance (mode 0) that holds the current device's settings;
// the device list opens temporary ones for New (1), Copy (2) and Edit (4).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_api/plugin_interface.h"
#include "tovra/dialogs/controls.h"
#include "tovra/dialogs/device_sub_settings.h"

namespace engine {
class CDeviceStore;
}

namespace tovra {

constexpr int kModeApp = 0;
constexpr int kModeNew = 1;
constexpr int kModeCopy = 2;
constexpr int kModeEdit = 4;

// What a settings dialog asks of its view: the folder chooser (false when cancelled; the
// folder in and out) and the "Input" dialog asking for a text (false when cancelled).
struct DialogServices {
    std::function<bool(std::string& folder)> chooseFolder;
    std::function<bool(const std::string& caption, std::string& text)> askText;
};

class CCassetteMgrDlg;

// The sub-setting dialogs that Device Setup's buttons open, each run modally by the view on
// a temporary copy: IDOK or IDCANCEL.
struct SubDialogRunners {
    std::function<int(CExposureMgrDlg&)> exposure;
    std::function<int(CSetupProofingDlg&)> proofing;
    std::function<int(CMediaMgrDlg&)> media;
    std::function<int(CPageLayoutDlg&)> pageLayout;
    std::function<int(CCassetteMgrDlg&)> cassettes;
};

class CDeviceSetupDlg {
  public:
    static constexpr int IDD = 220;
    static constexpr int IDC_POLLING_DIR = 1001;
    static constexpr int IDC_DIRECTORY = 1147;
    static constexpr int IDC_POLLING_ENABLE = 1162;
    static constexpr int IDC_SCAN_PLY = 1188;
    static constexpr int IDC_SCAN_TIFF = 1189;
    static constexpr int IDC_MOVE_TIFF_BUTTON = 1148;
    static constexpr int IDC_MOVE_TIFF_TO = 1003;
    static constexpr int IDC_IS_COPY_PLY = 1207;
    static constexpr int IDC_COPY_PLY_BUTTON = 1208;
    static constexpr int IDC_COPY_PLY_TO = 1209;
    static constexpr int IDC_DEVICE = 1002;
    static constexpr int IDC_MULTI_DEVICE = 1153;
    static constexpr int IDC_CONFIGURE = 1070;
    static constexpr int IDC_CASSETTE = 1150;
    static constexpr int IDC_CASSETTE_MGR = 1046;
    static constexpr int IDC_ALLOW_STOP_START = 1120;
    static constexpr int IDC_INVERT = 1159;
    static constexpr int IDC_MIRROR = 1160;
    static constexpr int IDC_ORIENTATION = 1171;
    static constexpr int IDC_PAGE_LAYOUT = 3;
    static constexpr int IDC_SETUP_EXPOSURE = 4;
    static constexpr int IDC_MEDIA_MGR = 5;
    static constexpr int IDC_SETUP_PROOFING = 1143;
    static constexpr int IDC_COLOR_FORMAT = 1192;

    explicit CDeviceSetupDlg(int mode = kModeApp, engine::CDeviceStore* store = nullptr);

    std::string Caption() const { return "Device Setup"; }

    // Reads the definition's "System" keys (not ColorType) and has every sub-setting load its
    // section. Nothing for an empty name.
    void LoadDevice(std::string_view definitionName);
    // Writes the sub-settings, the configuration blob and, when the output device exists and
    // is attached, the "System" keys in their fixed order. 0, or -1 (after the message) when
    // the "System" keys could not be written.
    int SaveDevice(std::string_view definitionName);
    // Attaches the output device `pseudoDevice` for the definition; 0, or -1 after the
    // message when it does not exist or cannot be attached.
    int SelectDevice(std::string_view definitionName, std::string_view pseudoDevice);
    // The exposure of a resolution: its entry, else the Default entry, else -1.
    int32_t GetExposure(int32_t resolution) const;

    // The dialog.
    void SetServices(DialogServices services) { services_ = std::move(services); }
    void SetSubDialogRunners(SubDialogRunners runners) { runners_ = std::move(runners); }
    bool OnInitDialog();
    // Reads the controls into the members and refreshes the enabled and shown states.
    void UpdateControls();
    void OnDirectory();
    void OnMoveTiffTo();
    void OnCopyPlyToFolder();
    void OnScanType(int32_t scanType);
    void OnIsCopyPly();
    void OnDeviceSelChange(int index);
    // The sub-setting buttons: a temporary dialog gets a copy (and the capability record,
    // or the output device's name), and OK copies its result back; Cancel changes nothing.
    void OnSetupExposure();
    void OnSetupProofing();
    void OnMediaManager();
    void OnPageLayout();
    // The Cassette Manager; on OK the cassette list is filled again.
    void OnCassetteMgr();
    // Validates and saves; false keeps the dialog open.
    bool OnOK();
    void OnCancel() { result_ = IDCANCEL; }
    int Result() const { return result_; }
    ControlTable& Controls() { return controls_; }
    const ControlTable& Controls() const { return controls_; }

    // The ColorType written for the raster format.
    int32_t ColorType() const { return m_rasterFormat.colorType; }

    int m_nMode;
    engine::CDeviceStore* m_pDeviceStore;
    std::string m_strDefinitionName;
    std::string m_strStoredDevice;
    plugin_api::DeviceCapabilities m_capabilities{};
    std::string m_strDeviceDir;
    std::vector<std::string> m_arrKnownNames;
    plugin_api::RasterFormat m_rasterFormat{};
    char m_rasterBuffers[3][plugin_api::kRasterFormatBufferSize] = {};
    int32_t m_nScanType = 0;
    int32_t m_nFoilioRotate = 0;
    CExposureMgrDlg m_exposure;
    CSetupProofingDlg m_proofing;
    CPageLayoutDlg m_pageLayout;
    CMediaMgrDlg m_media;
    COutputColorFormatDlg m_colorFormat;

    std::string m_strPollingDir;
    int32_t m_nAllowStopStart = 1;
    std::string m_strSelectedDevice;
    std::string m_strCassetteName;
    int32_t m_nFolioInverse = 0;
    int32_t m_nFolioMirror = 0;
    int32_t m_nPollingEnable = 1;
    std::string m_strMoveTiffTo;
    int32_t m_nIsCopyPLYTo = 0;
    std::string m_strCopyPLYTo;

    // From the program's settings: DEBUG for the attach, the preferred unit, and whether the
    // attached plug-in offers a raster format of colour type 0.
    int32_t m_nDebug = 0;
    int32_t m_nUnit = 0;
    int32_t m_bHasGeneralRasterFormat = 0;

  private:
    void ReadControls();
    void ShowMembers();
    void FillCassettes();
    bool AttachIfNeeded(const std::string& type, const std::string& address);

    ControlTable controls_;
    DialogServices services_;
    SubDialogRunners runners_;
    int result_ = 0;
};

}  // namespace tovra
