/*
 * Edits one device definition, from its .ini file through members and controls and back to the
 * file. OnInitDialog attaches the chosen device through the shared device store, loads the stored
 * values and then shows them. The handlers for single controls and sub-dialogs end in
 * UpdateControls, which pulls the controls into the members before it decides what is enabled.
 * OnOK validates, settles the name and calls SaveDevice, and result_ becomes IDOK only when that
 * succeeds.
 */
#include "tovra/dialogs/device_setup_dlg.h"

#include "engine/output/device_store.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "tovra/dialogs/cassette_mgr_dlg.h"
#include "tovra/strings.h"

namespace tovra {
namespace {

int Box(const std::string& text, uint32_t type = win::MB_OK) {
    return win::AfxMessageBox(text, type);
}

}  // namespace

CDeviceSetupDlg::CDeviceSetupDlg(int mode, engine::CDeviceStore* store)
    : m_nMode(mode), m_pDeviceStore(store) {
    engine::CDeviceStore::GetDeviceDir(m_strDeviceDir);
    // SaveDevice hands m_rasterFormat to PrepareJob, so its three buffer slots are tied to
    // m_rasterBuffers before anything else can use it.
    m_rasterFormat.extraBuffer1 = m_rasterBuffers[1];
    m_rasterFormat.extraBuffer2 = m_rasterBuffers[2];
    m_rasterFormat.colorantNames = m_rasterBuffers[0];
    controls_[IDC_DIRECTORY].text = "Directory";
    controls_[IDC_POLLING_ENABLE].text = "Polling Enable";
    controls_[IDC_SCAN_PLY].text = "PLY";
    controls_[IDC_SCAN_TIFF].text = "1-Bit TIFF";
    controls_[IDC_MOVE_TIFF_BUTTON].text = "Move TIFF To";
    controls_[IDC_IS_COPY_PLY].text = "Copy Ply to Hot Folder";
    controls_[IDC_COPY_PLY_BUTTON].text = "...";
    controls_[IDC_MULTI_DEVICE].text = "Multi Device Manager";
    controls_[IDC_CONFIGURE].text = "Configure Device";
    controls_[IDC_CASSETTE_MGR].text = "Cassette Mgr.";
    controls_[IDC_ALLOW_STOP_START].text = "Allow Stop/Start";
    controls_[IDC_INVERT].text = "Invert";
    controls_[IDC_MIRROR].text = "Mirror print";
    controls_[IDC_PAGE_LAYOUT].text = "Page Layout";
    controls_[IDC_SETUP_EXPOSURE].text = "Setup Exposure";
    controls_[IDC_MEDIA_MGR].text = "Media Manager";
    controls_[IDC_SETUP_PROOFING].text = "Setup Proofing";
    controls_[IDC_COLOR_FORMAT].text = "Set Output Color Format";
    controls_[IDOK].text = "OK";
    controls_[IDCANCEL].text = "Cancel";
}

// An empty name leaves the members as they are. Keys absent from the file fall back to the
// defaults given here: stop/start and polling are on, the other numbers are 0 and the strings are
// empty.
void CDeviceSetupDlg::LoadDevice(std::string_view name) {
    if (name.empty())
        return;
    const std::string f = DefinitionFilePath(name);
    auto str = [&](const char* key) { return win::ProfileGetString(f, "System", key, ""); };
    auto num = [&](const char* key, int32_t def) {
        return win::ProfileGetInt(f, "System", key, def);
    };
    m_strStoredDevice = str("DeviceName");
    m_strCassetteName = str("CassetteName");
    m_strPollingDir = str("PollingDir");
    m_nAllowStopStart = num("AllowStopStart", 1);
    m_nFolioInverse = num("FolioInverse", 0);
    m_nFolioMirror = num("FolioMirror", 0);
    m_nFoilioRotate = num("FoilioRotate", 0);
    m_nPollingEnable = num("PollingEnable", 1);
    m_nScanType = num("ScanType", 0);
    m_strMoveTiffTo = str("MoveTiffTo");
    m_strCopyPLYTo = str("CopyPLYTo");
    m_nIsCopyPLYTo = num("IsCopyPLYTo", 0);
    m_strSelectedDevice = m_strStoredDevice;
    m_proofing.Load(name);
    m_exposure.Load(name);
    m_pageLayout.Load(name);
    m_media.Load(name);
    m_colorFormat.Load(name);
}

// Returns true without calling the host when the same type and address are already attached. On
// success it records the type and address but leaves the attached flag to the caller; SelectDevice
// and SaveDevice both set it afterwards.
bool CDeviceSetupDlg::AttachIfNeeded(const std::string& type, const std::string& address) {
    engine::CDeviceStore& store = *m_pDeviceStore;
    if (type == store.m_strAttachedType && address == store.m_strAttachedAddress &&
        store.GetAttached())
        return true;
    engine::CPluginHost* host = store.GetHost();
    if (!host || !host->Attach(type, address, m_nDebug == 1 ? 1 : 0)) {
        // With the type cleared, a later request for the same device compares as different and
        // tries to attach again.
        store.m_strAttachedType.clear();
        store.SetAttached(0);
        return false;
    }
    store.m_strAttachedType = type;
    store.m_strAttachedAddress = address;
    return true;
}

// Looks up pseudo in the store, attaches it and refreshes m_capabilities; name is the definition
// whose stored configuration may be sent along. Returns 0 on success, or -1 after a message and
// with no device selected. Configure is disabled first so that the early returns leave it
// disabled.
int CDeviceSetupDlg::SelectDevice(std::string_view name, std::string_view pseudo) {
    controls_.Enable(IDC_CONFIGURE, false);
    engine::PseudoDevEntry* entry = nullptr;
    if (!m_pDeviceStore || m_pDeviceStore->FindPseudoDevice(pseudo, &entry) != 0 || !entry) {
        controls_.SetCurSel(IDC_DEVICE, -1);
        Box(FillPercentS("Device is not found: ( %s )", pseudo));
        return -1;
    }
    engine::CDeviceStore& store = *m_pDeviceStore;
    const bool differs = entry->deviceType != store.m_strAttachedType ||
                         entry->address != store.m_strAttachedAddress;
    if (differs) {
        if (!AttachIfNeeded(entry->deviceType, entry->address)) {
            controls_.SetCurSel(IDC_DEVICE, -1);
            Box(FillPercentS("Can not load device ( %s )", pseudo));
            return -1;
        }
        // The colorant number goes back to 0 when the type or address changes, so a choice made
        // for one device is not carried over to another.
        m_colorFormat.m_nColorantNo = 0;
    }
    engine::CPluginHost* host = store.GetHost();
    if (host->GetCapabilities(m_capabilities))
        controls_.Enable(IDC_SETUP_EXPOSURE, m_capabilities.word372 != 0);
    store.SetAttached(1);
    // The stored configuration goes to the host only if the chosen device is the one the
    // definition was saved with. Picking another device in the list leaves its data untouched.
    if (win::EqualNoCase(m_strStoredDevice, pseudo) && store.LoadDeviceConfig(name) == 1 &&
        !store.GetConfig().empty())
        host->SetStioData(store.GetConfig().data(), static_cast<int32_t>(store.GetConfig().size()));
    // Configure needs both a non-empty template and a host that supports D_GETDLGDEFN.
    controls_.Enable(IDC_CONFIGURE, host->GetStioTemplateSize() > 0 &&
                                        host->DSelectorSupport(plugin_api::D_GETDLGDEFN));
    return 0;
}

// Returns 0 on success and -1 after a message box. With an empty name the sub-settings write
// nothing and the method ends with 0 before it looks for a device.
int CDeviceSetupDlg::SaveDevice(std::string_view name) {
    m_exposure.Save(name);
    m_proofing.Save(name);
    m_pageLayout.Save(name);
    m_media.Save(name);
    m_colorFormat.Save(name);
    if (m_pDeviceStore)
        m_pDeviceStore->SaveDeviceConfig(name);
    if (name.empty())
        return 0;
    engine::PseudoDevEntry* entry = nullptr;
    if (!m_pDeviceStore || m_pDeviceStore->FindPseudoDevice(m_strSelectedDevice, &entry) != 0 ||
        !entry) {
        Box(FillPercentS("Device is not found: ( %s )", m_strSelectedDevice));
        return -1;
    }
    engine::CDeviceStore& store = *m_pDeviceStore;
    if ((entry->deviceType != store.m_strAttachedType ||
         entry->address != store.m_strAttachedAddress || !store.GetAttached()) &&
        !AttachIfNeeded(entry->deviceType, entry->address)) {
        Box(FillPercentS("Can not load device ( %s )", m_strSelectedDevice));
        return -1;
    }
    store.SetAttached(1);
    engine::CPluginHost* host = store.GetHost();
    // SaveDeviceConfig ran at the top, so this reads back what was just stored. The host gets it
    // before PrepareJob, which is called with the device's configuration already in place.
    if (store.LoadDeviceConfig(name) == 1 && !store.GetConfig().empty())
        host->SetStioData(store.GetConfig().data(), static_cast<int32_t>(store.GetConfig().size()));
    void* privateData = nullptr;
    if (host->PrepareJob(m_rasterFormat, &privateData))
        store.SetJobOpen(1);

    const std::string f = DefinitionFilePath(name);
    // Each write stands to the left of && so that it runs even after an earlier one failed. With
    // ok on the left, the first failure would skip the remaining keys.
    bool ok = win::ProfileWriteString(f, "System", "DeviceName", m_strSelectedDevice);
    ok = win::ProfileWriteString(f, "System", "CassetteName", m_strCassetteName) && ok;
    ok = win::ProfileWriteString(f, "System", "PollingDir", m_strPollingDir) && ok;
    ok = win::ProfileWriteString(f, "System", "MoveTiffTo", m_strMoveTiffTo) && ok;
    ok = win::ProfileWriteString(f, "System", "CopyPLYTo", m_strCopyPLYTo) && ok;
    ok = WriteDefinitionInt(f, "System", "AllowStopStart", m_nAllowStopStart) && ok;
    ok = WriteDefinitionInt(f, "System", "FolioInverse", m_nFolioInverse) && ok;
    ok = WriteDefinitionInt(f, "System", "FolioMirror", m_nFolioMirror) && ok;
    ok = WriteDefinitionInt(f, "System", "FoilioRotate", m_nFoilioRotate) && ok;
    ok = WriteDefinitionInt(f, "System", "PollingEnable", m_nPollingEnable) && ok;
    // LoadDevice does not read this key back; the device list reads it to show the colour type.
    ok = WriteDefinitionInt(f, "System", "ColorType", m_rasterFormat.colorType) && ok;
    ok = WriteDefinitionInt(f, "System", "ScanType", m_nScanType) && ok;
    ok = WriteDefinitionInt(f, "System", "IsCopyPLYTo", m_nIsCopyPLYTo) && ok;
    if (!ok) {
        Box(TovraString(IDS_CANT_ACCESS_FILE, f));
        return -1;
    }
    return 0;
}

// FindExposure reports a missing row as -2, because -1 can be a real value. With rows 2400 = 80
// and default (-1) = 50, asking for 2400 gives 80 and asking for 1200 gives 50. Without a default
// row the answer for 1200 is -1.
int32_t CDeviceSetupDlg::GetExposure(int32_t resolution) const {
    int32_t v = m_exposure.FindExposure(resolution);
    if (v != -2)
        return v;
    v = m_exposure.FindExposure(-1);
    return v != -2 ? v : -1;
}

bool CDeviceSetupDlg::OnInitDialog() {
    controls_.ResetContent(IDC_DEVICE);
    if (m_pDeviceStore) {
        std::vector<std::string> names;
        m_pDeviceStore->GetPseudoDevices(names);
        for (const std::string& n : names)
            controls_.AddString(IDC_DEVICE, n);
    }
    // The first device is the starting choice for a definition without a name. A named one
    // replaces it below with its stored device.
    controls_.SetCurSel(IDC_DEVICE, 0);
    if (!m_strDefinitionName.empty()) {
        // Read ahead of LoadDevice because SelectDevice compares the stored device with the chosen
        // one, and because LoadDevice runs only for edit and copy.
        m_strStoredDevice = win::ProfileGetString(DefinitionFilePath(m_strDefinitionName), "System",
                                                  "DeviceName", "");
        m_strSelectedDevice = m_strStoredDevice;
        // A stored device that is no longer in the list gives index -1 and so no selection, while
        // m_strSelectedDevice keeps the stored name.
        controls_.SetCurSel(IDC_DEVICE, controls_.FindStringExact(IDC_DEVICE, m_strSelectedDevice));
    } else {
        m_strSelectedDevice = controls_.SelectedText(IDC_DEVICE);
    }
    SelectDevice(m_strDefinitionName, m_strSelectedDevice);
    // In these modes OnOK asks for a name before it saves, hence the other caption.
    if (m_nMode == kModeNew || m_nMode == kModeCopy)
        controls_.SetText(IDOK, "Save As");
    // Must follow SelectDevice, which may set the colorant number to 0 when it attaches a device.
    // Loading first would lose the stored number.
    if (m_nMode == kModeEdit || m_nMode == kModeCopy)
        LoadDevice(m_strDefinitionName);
    // The sub-settings point at this dialog's own m_capabilities, so they see the new contents
    // when SelectDevice refills it.
    m_exposure.m_pCapabilities = &m_capabilities;
    m_proofing.m_pCapabilities = &m_capabilities;
    m_pageLayout.m_pCapabilities = &m_capabilities;
    FillCassettes();
    controls_.ResetContent(IDC_ORIENTATION);
    // The stored rotation is the item's data, not its row: the third row, index 2, carries 3.
    // SelectByData turns the value into a row here and OnOK turns the row back into the value. A
    // stored 2 matches no row, so nothing is selected and OnOK leaves the value unchanged.
    controls_.AddString(IDC_ORIENTATION, "No Rotate", 0);
    controls_.AddString(IDC_ORIENTATION, "Rotate Left", 1);
    controls_.AddString(IDC_ORIENTATION, "Rotate Right", 3);
    controls_.SelectByData(IDC_ORIENTATION, m_nFoilioRotate);
    // Has to come before UpdateControls, which starts by copying the controls into the members. In
    // the other order the values just loaded would be overwritten by the still empty controls.
    ShowMembers();
    UpdateControls();
    return true;
}

// Rebuilds the list and selects the current cassette again by exact name. A name that is no longer
// listed leaves no row selected.
void CDeviceSetupDlg::FillCassettes() {
    controls_.ResetContent(IDC_CASSETTE);
    CCassetteMgrDlg cassettes(m_nUnit);
    std::vector<std::string> names;
    cassettes.GetCassetteNames(names);
    for (const std::string& n : names)
        controls_.AddString(IDC_CASSETTE, n);
    controls_.SetCurSel(IDC_CASSETTE, controls_.FindStringExact(IDC_CASSETTE, m_strCassetteName));
}

// The dialog works on a copy that is taken back only on IDOK, so cancelling leaves m_exposure as
// it was. A missing runner counts as a cancel. Proofing, media and page layout follow the same
// pattern.
void CDeviceSetupDlg::OnSetupExposure() {
    CExposureMgrDlg dlg;
    dlg.Copy(m_exposure);
    dlg.m_pCapabilities = &m_capabilities;
    if (runners_.exposure && runners_.exposure(dlg) == IDOK)
        m_exposure.Copy(dlg);
    UpdateControls();
}

void CDeviceSetupDlg::OnSetupProofing() {
    CSetupProofingDlg dlg;
    dlg.Copy(m_proofing);
    dlg.m_pCapabilities = &m_capabilities;
    if (runners_.proofing && runners_.proofing(dlg) == IDOK)
        m_proofing.Copy(dlg);
    UpdateControls();
}

void CDeviceSetupDlg::OnMediaManager() {
    CMediaMgrDlg dlg;
    dlg.Copy(m_media);
    dlg.m_strDeviceName = m_strSelectedDevice;
    if (runners_.media && runners_.media(dlg) == IDOK)
        m_media.Copy(dlg);
    UpdateControls();
}

void CDeviceSetupDlg::OnPageLayout() {
    CPageLayoutDlg dlg;
    dlg.m_pCapabilities = &m_capabilities;
    // CPageLayoutDlg::Copy carries neither the device size nor the unit, so they are set here by
    // hand. For the same reason a unit changed inside the dialog does not come back with the copy.
    dlg.m_dDeviceWidth = m_capabilities.setterWidth;
    dlg.m_dDeviceLength = m_capabilities.setterHeight;
    dlg.m_nUnit = m_nUnit;
    dlg.Copy(m_pageLayout);
    if (runners_.pageLayout && runners_.pageLayout(dlg) == IDOK)
        m_pageLayout.Copy(dlg);
    UpdateControls();
}

void CDeviceSetupDlg::OnCassetteMgr() {
    // Takes in the cassette now on screen first, since FillCassettes selects by m_strCassetteName
    // and would otherwise use an older name.
    ReadControls();
    CCassetteMgrDlg dlg(m_nUnit);
    if (runners_.cassettes && runners_.cassettes(dlg) == IDOK)
        FillCassettes();
    UpdateControls();
}

void CDeviceSetupDlg::ShowMembers() {
    controls_.SetText(IDC_POLLING_DIR, m_strPollingDir);
    controls_.Check(IDC_POLLING_ENABLE, m_nPollingEnable != 0);
    controls_.Check(IDC_SCAN_PLY, m_nScanType == 0);
    controls_.Check(IDC_SCAN_TIFF, m_nScanType == 1);
    controls_.SetText(IDC_MOVE_TIFF_TO, m_strMoveTiffTo);
    controls_.Check(IDC_IS_COPY_PLY, m_nIsCopyPLYTo != 0);
    controls_.SetText(IDC_COPY_PLY_TO, m_strCopyPLYTo);
    // The text is set before the selection so that a cassette missing from the list still shows by
    // name. SelectedText then returns that text, and the name survives the next ReadControls.
    controls_.SetText(IDC_CASSETTE, m_strCassetteName);
    controls_.SetCurSel(IDC_CASSETTE, controls_.FindStringExact(IDC_CASSETTE, m_strCassetteName));
    controls_.Check(IDC_ALLOW_STOP_START, m_nAllowStopStart != 0);
    controls_.Check(IDC_INVERT, m_nFolioInverse != 0);
    controls_.Check(IDC_MIRROR, m_nFolioMirror != 0);
}

// Scan type and orientation are not read here: OnScanType keeps the first in its member, and OnOK
// fetches the second.
void CDeviceSetupDlg::ReadControls() {
    m_strPollingDir = controls_.Get(IDC_POLLING_DIR).text;
    m_nPollingEnable = controls_.Get(IDC_POLLING_ENABLE).checked ? 1 : 0;
    m_strMoveTiffTo = controls_.Get(IDC_MOVE_TIFF_TO).text;
    m_nIsCopyPLYTo = controls_.Get(IDC_IS_COPY_PLY).checked ? 1 : 0;
    m_strCopyPLYTo = controls_.Get(IDC_COPY_PLY_TO).text;
    m_strCassetteName = controls_.SelectedText(IDC_CASSETTE);
    m_nAllowStopStart = controls_.Get(IDC_ALLOW_STOP_START).checked ? 1 : 0;
    m_nFolioInverse = controls_.Get(IDC_INVERT).checked ? 1 : 0;
    m_nFolioMirror = controls_.Get(IDC_MIRROR).checked ? 1 : 0;
    // Without a selected row the member keeps its name. After a failed SelectDevice it therefore
    // still names the device the user picked.
    if (controls_.GetCurSel(IDC_DEVICE) >= 0)
        m_strSelectedDevice = controls_.SelectedText(IDC_DEVICE);
}

// Call this after a change to a control or to m_nScanType. A change made directly to a member that
// ReadControls covers would be overwritten by the control's old content. OK stays disabled while
// the polling directory is empty.
void CDeviceSetupDlg::UpdateControls() {
    ReadControls();
    controls_.Enable(IDOK, !m_strPollingDir.empty());
    controls_.Enable(IDC_COLOR_FORMAT, m_bHasGeneralRasterFormat != 0);
    controls_.Check(IDC_SCAN_PLY, m_nScanType == 0);
    controls_.Check(IDC_SCAN_TIFF, m_nScanType == 1);
    controls_.Enable(IDC_MOVE_TIFF_BUTTON, m_nScanType == 1);
    controls_.Show(IDC_MOVE_TIFF_TO, m_nScanType == 1);
    controls_.Enable(IDC_COPY_PLY_BUTTON, m_nIsCopyPLYTo != 0);
    controls_.Enable(IDC_COPY_PLY_TO, m_nIsCopyPLYTo != 0);
}

// The chosen folder goes into the control, not the member, because UpdateControls copies the
// control into the member. ReadControls comes first so that the chooser starts from the text now
// on screen. The two other folder handlers work the same way.
void CDeviceSetupDlg::OnDirectory() {
    ReadControls();
    std::string folder = m_strPollingDir;
    if (services_.chooseFolder && services_.chooseFolder(folder))
        controls_.SetText(IDC_POLLING_DIR, folder);
    UpdateControls();
}

void CDeviceSetupDlg::OnMoveTiffTo() {
    ReadControls();
    std::string folder = m_strMoveTiffTo;
    if (services_.chooseFolder && services_.chooseFolder(folder))
        controls_.SetText(IDC_MOVE_TIFF_TO, folder);
    UpdateControls();
}

void CDeviceSetupDlg::OnCopyPlyToFolder() {
    ReadControls();
    std::string folder = m_strCopyPLYTo;
    if (services_.chooseFolder && services_.chooseFolder(folder))
        controls_.SetText(IDC_COPY_PLY_TO, folder);
    UpdateControls();
}

void CDeviceSetupDlg::OnScanType(int32_t scanType) {
    // A value other than 1 counts as PLY, so m_nScanType matches one of the two radio buttons
    // after this call.
    m_nScanType = scanType == 1 ? 1 : 0;
    UpdateControls();
}

void CDeviceSetupDlg::OnIsCopyPly() {
    UpdateControls();
}

void CDeviceSetupDlg::OnDeviceSelChange(int index) {
    controls_.SetCurSel(IDC_DEVICE, index);
    m_strSelectedDevice = controls_.SelectedText(IDC_DEVICE);
    SelectDevice(m_strDefinitionName, m_strSelectedDevice);
    UpdateControls();
}

// Returns false, with result_ untouched, whenever the dialog has to stay open.
bool CDeviceSetupDlg::OnOK() {
    ReadControls();
    const int sel = controls_.GetCurSel(IDC_ORIENTATION);
    if (sel >= 0)
        m_nFoilioRotate = controls_.Get(IDC_ORIENTATION).items[sel].data;
    if (m_strPollingDir.empty()) {
        Box("The polling directory should not be empty.");
        return false;
    }
    if (m_nScanType == 1 && m_strMoveTiffTo.empty()) {
        Box("The field(s) should not be empty");
        // Opens the folder chooser at once, but the method still returns false, so the user has to
        // confirm again with the folder filled in.
        OnMoveTiffTo();
        return false;
    }
    std::string name = m_strDefinitionName;
    if (m_nMode == kModeNew || m_nMode == kModeCopy) {
        std::string typed;
        if (!services_.askText || !services_.askText("Input", typed))
            return false;
        if (typed.empty()) {
            Box("The name is Empty");
            return false;
        }
        if (!engine::IsValidDeviceName(typed)) {
            Box(FillPercentS("The name is not legal ( %s )", typed));
            return false;
        }
        // Names are compared without regard to case, as Windows file names are. The loop stops at
        // the first match, so the overwrite question appears at most once.
        for (const std::string& known : m_arrKnownNames)
            if (win::EqualNoCase(known, typed)) {
                if (Box("The name is exists, Do you want to overwrite it?", win::MB_YESNO) !=
                    win::IDYES)
                    return false;
                break;
            }
        name = typed;
    }
    if (SaveDevice(name) != 0)
        return false;
    // Set only after a successful save, because the device list adds or updates its entry under
    // this name.
    m_strDefinitionName = name;
    result_ = IDOK;
    return true;
}

}  // namespace tovra
