/*
 * Manages the list of device definitions, each an .ini file in the device directory. LoadDevices
 * reads the files into m_entries, FillList shows them and notes on each entry the row it got, and
 * SelectedEntry uses that number to find the way back. New, Edit and Copy open the setup dialog
 * through runner_ and merge its result with AddOrReplace. A change to the order or number of
 * entries has to be followed by FillList before a selection is read again.
 */
#include "tovra/dialogs/device_setup_mgr_dlg.h"

#include <algorithm>

#include "engine/jobs/queue_manager.h"
#include "engine/output/device_store.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "tovra/strings.h"

namespace tovra {
namespace {

// Changes only the ASCII letters A to Z and leaves other bytes alone, so the result does not
// depend on the locale.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool EndsWithIni(const std::string& name) {
    // The length test comes first because size() - 4 would wrap around for a shorter name. "A.INI"
    // is accepted too, since the ending is lowered before the comparison.
    return name.size() >= 4 && Lower(name.substr(name.size() - 4)) == ".ini";
}

}  // namespace

// Codes 0 to 8 index the table, so 4 gives "CMYK_P"; -1 or 9 gives "unknown".
std::string ColorTypeText(int32_t colorType) {
    static const char* const kTexts[] = {"General", "Mono",   "Gray",  "RGB_P", "CMYK_P",
                                         "RGB_B",   "CMYK_B", "RGB_F", "CMYK_F"};
    return colorType >= 0 && colorType <= 8 ? kTexts[colorType] : "unknown";
}

CDeviceSetupMgrDlg::CDeviceSetupMgrDlg() {
    engine::CDeviceStore::GetDeviceDir(m_strDeviceDir);
    controls_[IDC_ENABLE].text = "Enable";
    controls_[IDC_COPY].text = "Copy";
    controls_[IDC_DELETE].text = "Delete";
    controls_[IDC_EDIT].text = "Edit";
    controls_[IDC_NEW].text = "New";
    controls_[IDC_EXIT].text = "Exit";
}

std::string CDeviceSetupMgrDlg::WindowTitle() const {
    return Caption() + "'" + m_strDeviceDir + "'";
}

// Sorting moves the owning pointers, not the entries, so a DeviceListEntry* held elsewhere stays
// valid. The row numbers inside the entries are out of date until FillList runs.
void CDeviceSetupMgrDlg::SortEntries() {
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const auto& a, const auto& b) { return Lower(a->name) < Lower(b->name); });
}

int CDeviceSetupMgrDlg::LoadDevices() {
    m_entries.clear();
    std::vector<win::FindData> found;
    win::FindFiles(m_strDeviceDir + "*.ini", found);
    for (const win::FindData& fd : found) {
        // Skips directories and names that merely resemble the pattern. The check also guarantees
        // the four characters that are cut off below: "plate.ini" has 9, which leaves the 5 of
        // "plate".
        if (fd.IsDirectory() || !EndsWithIni(fd.name))
            continue;
        const std::string file = m_strDeviceDir + fd.name;
        auto e = std::make_unique<DeviceListEntry>();
        e->name = fd.name.substr(0, fd.name.size() - 4);
        e->device = win::ProfileGetString(file, "System", "DeviceName", "");
        e->color = ColorTypeText(win::ProfileGetInt(file, "System", "ColorType", 0));
        e->pollingDir = win::ProfileGetString(file, "System", "PollingDir", "");
        e->moveTiffTo = win::ProfileGetString(file, "System", "MoveTiffTo", "");
        e->copyPLYTo = win::ProfileGetString(file, "System", "CopyPLYTo", "");
        e->isCopyPLYTo = win::ProfileGetInt(file, "System", "IsCopyPLYTo", 0);
        e->scanType = win::ProfileGetInt(file, "System", "ScanType", 0);
        e->pollingEnable = win::ProfileGetInt(file, "System", "PollingEnable", 0);
        m_entries.push_back(std::move(e));
    }
    SortEntries();
    return 1;
}

// Appends to names without clearing it, and loads the directory first if no entries are held.
int CDeviceSetupMgrDlg::GetDeviceList(std::vector<std::string>& names) {
    if (m_entries.empty())
        LoadDevices();
    for (const auto& e : m_entries)
        names.push_back(e->name);
    return 0;
}

// Compares without regard to case. The entry argument may be null; otherwise it receives a pointer
// still owned by m_entries, or null when nothing matches.
int CDeviceSetupMgrDlg::FindDevice(std::string_view name, DeviceListEntry** entry) const {
    for (const auto& e : m_entries)
        if (win::EqualNoCase(e->name, name)) {
            if (entry)
                *entry = e.get();
            return 1;
        }
    if (entry)
        *entry = nullptr;
    return 0;
}

// Gives two folders per entry, polling first, and includes empty ones, so entry i has its folders
// at 2i and 2i + 1.
int CDeviceSetupMgrDlg::GetDeviceFolders(std::vector<std::string>& folders) const {
    folders.clear();
    for (const auto& e : m_entries) {
        folders.push_back(e->pollingDir);
        folders.push_back(e->moveTiffTo);
    }
    return 0;
}

// The store and queue must stay valid for as long as this dialog uses them.
void CDeviceSetupMgrDlg::SetContext(engine::CDeviceStore* store, const engine::CQueueManager* queue,
                                    SetupRunner runner) {
    store_ = store;
    queue_ = queue;
    runner_ = std::move(runner);
}

bool CDeviceSetupMgrDlg::OnInitDialog() {
    LoadDevices();
    FillList();
    UpdateButtons();
    return true;
}

void CDeviceSetupMgrDlg::FillList() {
    controls_.ResetContent(IDC_LIST);
    int row = 0;
    for (const auto& e : m_entries) {
        controls_.AddString(IDC_LIST, e->name + "\t" + e->device + "\t" + e->color + "\t" +
                                          e->pollingDir + "\t" + (e->pollingEnable ? "Y" : "N"));
        e->row = row++;
    }
}

DeviceListEntry* CDeviceSetupMgrDlg::SelectedEntry() const {
    const int row = controls_.GetCurSel(IDC_LIST);
    // The row >= 0 test keeps an empty selection, -1, from matching an entry.
    for (const auto& e : m_entries)
        if (e->row == row && row >= 0)
            return e.get();
    return nullptr;
}

// New is offered only while no entry is selected, the other four only while one is. Passing false
// for focusInProgram is treated like having no selection.
void CDeviceSetupMgrDlg::UpdateButtons(bool focusInProgram) {
    DeviceListEntry* e = focusInProgram ? SelectedEntry() : nullptr;
    for (int id : {IDC_EDIT, IDC_COPY, IDC_DELETE, IDC_ENABLE})
        controls_.Enable(id, e != nullptr);
    controls_.Enable(IDC_NEW, e == nullptr);
    if (e)
        controls_.SetText(IDC_ENABLE, e->pollingEnable ? "Disable" : "Enable");
}

void CDeviceSetupMgrDlg::OnListSelection(int row, bool focusInProgram) {
    controls_.SetCurSel(IDC_LIST, row);
    UpdateButtons(focusInProgram);
}

// An overwritten definition keeps its entry and the spelling of its name, because FindDevice
// ignores case. Otherwise a new entry is added.
void CDeviceSetupMgrDlg::AddOrReplace(const CDeviceSetupDlg& dlg) {
    DeviceListEntry* e = nullptr;
    if (!FindDevice(dlg.m_strDefinitionName, &e)) {
        m_entries.push_back(std::make_unique<DeviceListEntry>());
        e = m_entries.back().get();
        e->name = dlg.m_strDefinitionName;
    }
    e->device = dlg.m_strSelectedDevice;
    e->color = ColorTypeText(dlg.ColorType());
    e->pollingDir = dlg.m_strPollingDir;
    e->pollingEnable = dlg.m_nPollingEnable;
    e->scanType = dlg.m_nScanType;
    e->moveTiffTo = dlg.m_strMoveTiffTo;
    e->copyPLYTo = dlg.m_strCopyPLYTo;
    e->isCopyPLYTo = dlg.m_nIsCopyPLYTo;
    SortEntries();
}

void CDeviceSetupMgrDlg::OnNew() {
    CDeviceSetupDlg dlg(kModeNew, store_);
    // The setup dialog uses these names to ask before it overwrites a definition. OnEdit passes
    // none because edit mode keeps its name and never asks.
    for (const auto& e : m_entries)
        dlg.m_arrKnownNames.push_back(e->name);
    if (runner_ && runner_(dlg) == IDOK) {
        AddOrReplace(dlg);
        FillList();
    }
    controls_.SetCurSel(IDC_LIST, -1);
    UpdateButtons();
}

void CDeviceSetupMgrDlg::OnEdit() {
    DeviceListEntry* e = SelectedEntry();
    if (e && FindDevice(e->name, &e)) {
        CDeviceSetupDlg dlg(kModeEdit, store_);
        dlg.m_strDefinitionName = e->name;
        if (runner_ && runner_(dlg) == IDOK) {
            AddOrReplace(dlg);
            FillList();
        }
    }
    // After a save FillList has cleared the selection, so New becomes available; after a cancel
    // the row is still selected and its buttons stay enabled.
    UpdateButtons();
}

void CDeviceSetupMgrDlg::OnCopy() {
    DeviceListEntry* e = SelectedEntry();
    if (e) {
        CDeviceSetupDlg dlg(kModeCopy, store_);
        dlg.m_strDefinitionName = e->name;
        for (const auto& other : m_entries)
            dlg.m_arrKnownNames.push_back(other->name);
        if (runner_ && runner_(dlg) == IDOK) {
            AddOrReplace(dlg);
            FillList();
        }
    }
    controls_.SetCurSel(IDC_LIST, -1);
    UpdateButtons();
}

void CDeviceSetupMgrDlg::OnDelete() {
    DeviceListEntry* e = SelectedEntry();
    if (!e)
        return;
    std::string job;
    // A result of 0 or more means that a queued job still uses the device, and the deletion is
    // refused with that job's name.
    if (queue_ && queue_->FindJobUsingDevice(e->name, job) >= 0) {
        win::AfxMessageBox(FillPercentS(
            FillPercentS("Can't delete device (%s) that PLY file (%s) used.", e->name), job));
        return;
    }
    if (win::AfxMessageBox(FillPercentS("Do you want to delete the Device Setting (%s)?", e->name),
                           win::MB_YESNO) != win::IDYES)
        return;
    // Both paths are built from e->name, so the files have to go before the erase below destroys
    // the entry.
    win::DeleteFile(engine::CDeviceStore::DeviceConfigPath(e->name));
    win::DeleteFile(m_strDeviceDir + e->name + ".ini");
    m_entries.erase(std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const auto& p) { return p.get() == e; }));
    controls_.SetCurSel(IDC_LIST, -1);
    FillList();
    UpdateButtons();
}

void CDeviceSetupMgrDlg::OnEnable() {
    DeviceListEntry* e = SelectedEntry();
    if (!e || !FindDevice(e->name, &e))
        return;
    e->pollingEnable = e->pollingEnable ? 0 : 1;
    win::ProfileWriteString(m_strDeviceDir + e->name + ".ini", "System", "PollingEnable",
                            std::to_string(e->pollingEnable));
    // FillList clears the selection, so the row is remembered and selected again. It still belongs
    // to the same entry because nothing was sorted or removed.
    const int row = e->row;
    FillList();
    controls_.SetCurSel(IDC_LIST, row);
    UpdateButtons();
}

}  // namespace tovra
