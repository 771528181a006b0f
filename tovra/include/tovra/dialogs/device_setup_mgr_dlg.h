// The "Device Setup Manager" dialog (226) and the program's list of defined devices: one
// entry per definition file in the device folder, sorted by name. The poll takes each
// device's hot folder, input kind and enable flag from it, device selection the copy-PLY
// settings, the hook library's service the device list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tovra/dialogs/controls.h"
#include "tovra/dialogs/device_setup_dlg.h"

namespace engine {
class CDeviceStore;
class CQueueManager;
}  // namespace engine

namespace tovra {

struct DeviceListEntry {
    std::string name;    // the definition file's name without ".ini"
    std::string device;  // DeviceName
    std::string color;   // the text of ColorType
    std::string pollingDir;
    std::string moveTiffTo;
    std::string copyPLYTo;
    int32_t isCopyPLYTo = 0;
    int32_t scanType = 0;
    int32_t pollingEnable = 0;  // a file without PollingEnable counts as disabled here
    int32_t row = -1;
};

// "General", "Mono", ... for colour types 0..8, else "unknown".
std::string ColorTypeText(int32_t colorType);

class CDeviceSetupMgrDlg {
  public:
    static constexpr int IDD = 226;
    static constexpr int IDC_ENABLE = 1077;
    static constexpr int IDC_COPY = 1145;
    static constexpr int IDC_DELETE = 1076;
    static constexpr int IDC_EDIT = 4;
    static constexpr int IDC_NEW = 3;
    static constexpr int IDC_LIST = 1144;
    static constexpr int IDC_EXIT = 2;

    // Runs a Device Setup dialog modally and gives its result (IDOK or IDCANCEL).
    using SetupRunner = std::function<int(CDeviceSetupDlg&)>;

    CDeviceSetupMgrDlg();

    std::string Caption() const { return "Device Setup Manager"; }
    // The window title: the caption and the device folder in single quotes.
    std::string WindowTitle() const;

    int LoadDevices();
    int GetDeviceList(std::vector<std::string>& names);
    int FindDevice(std::string_view name, DeviceListEntry** entry) const;
    int GetDeviceFolders(std::vector<std::string>& folders) const;
    const std::vector<std::unique_ptr<DeviceListEntry>>& Entries() const { return m_entries; }

    // The dialog. The store and queue are the application's; the runner shows the Device
    // Setup dialogs that New, Edit and Copy open.
    void SetContext(engine::CDeviceStore* store, const engine::CQueueManager* queue,
                    SetupRunner runner);
    bool OnInitDialog();
    // A click in the list (-1: none); `focusInProgram` as the view knows it.
    void OnListSelection(int row, bool focusInProgram = true);
    void OnNew();
    void OnEdit();
    void OnCopy();
    void OnDelete();
    void OnEnable();
    ControlTable& Controls() { return controls_; }

  private:
    void FillList();
    void UpdateButtons(bool focusInProgram = true);
    DeviceListEntry* SelectedEntry() const;
    void AddOrReplace(const CDeviceSetupDlg& dlg);
    void SortEntries();

    std::vector<std::unique_ptr<DeviceListEntry>> m_entries;
    std::string m_strDeviceDir;
    ControlTable controls_;
    engine::CDeviceStore* store_ = nullptr;
    const engine::CQueueManager* queue_ = nullptr;
    SetupRunner runner_;
};

}  // namespace tovra
