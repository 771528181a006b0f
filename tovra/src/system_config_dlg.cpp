/*
 * Keeps the system settings as members and moves them between the stored profile, the members and
 * the dialog's controls. Load and Save go through a ProfileValues, while UpdateData copies between
 * members and controls in either direction. OnInitDialog fills the lists before it shows the
 * values, and the click handlers read the controls before they change anything. Accepting the
 * dialog updates the members only; the caller then calls Save.
 */
#include "tovra/dialogs/system_config_dlg.h"

#include <cstring>

#include "platform/machine.h"
#include "platform/program.h"
#include "tovra/strings.h"
#include "ui/ddx_unsigned.h"

namespace tovra {
namespace {

// The [System] keys the dialog holds.
const char* const kDialogKeys[] = {
    "RipSWDir",       "CheckVersion",  "AdvancedRasterVersion",
    "JobBal",         "PopupErr",      "ResetDriver",
    "BandSize",       "IdleDelayTime", "PollingTime",
    "PrinterBufSize", "PageBufSize",   "UseUNCPathName",
    "Unit",           "IsLocalCopy",   "LocalDisk",
};

// The position is the unit code kept in m_nPreferUnit: 0 inch, 1 mm, 2 cm, 3 point. Reordering the
// entries would change the meaning of stored settings.
const int kUnitStrings[] = {IDS_UNIT_INCH, IDS_UNIT_MM, IDS_UNIT_CM, IDS_UNIT_POINT};

// Folds only the letters A to Z, so the result does not depend on the locale; other bytes must
// match exactly.
bool EndsWithNoCase(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    if (s.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char a = s[s.size() - n + i], b = tail[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

// Keeps the bit pattern: a stored -1 becomes 4294967295 here, and the cast in ToValues turns it
// back into -1.
uint32_t AsUnsigned(int32_t v) {
    return static_cast<uint32_t>(v);
}

}  // namespace

std::string PluginFolderFromChoice(const std::string& chosen) {
    if (!EndsWithNoCase(chosen, "Devices"))
        return chosen;
    // Eight characters are the seven of "Devices" and the separator before it, so "C:\Rip\Devices"
    // gives "C:\Rip". A choice of just "Devices" has seven, and the limit keeps the subtraction
    // from wrapping.
    const size_t cut = chosen.size() < 8 ? chosen.size() : 8;
    return chosen.substr(0, chosen.size() - cut);
}

CSystemConfigDlg::CSystemConfigDlg() {
    controls_[IDC_CHECK_VERSION].text = "Check output plugin version";
    controls_[IDC_JOB_BAL].text = "Polling only when Active Queue empty";
    controls_[IDC_POPUP_ERR].text = "Popup message when output error";
    controls_[IDC_RESET_DRIVER].text = "One flat one job";
    controls_[IDC_PLUGIN_DIRECTORY].text = "Plug-in Directory";
    controls_[IDC_USE_UNC].text = "Use UNC path name resolution";
    controls_[IDC_ADVANCED_RASTER].text = "Set Advanced Raster Version";
    controls_[IDC_LOCAL_COPY].text = "Copy Hi-Image to local disk for speeding";
    controls_[IDC_LOCAL_DISK_LABEL].text = "Local Disk";
    controls_[IDC_SET_DEFAULT].text = "Set Default";
    controls_[IDOK].text = "OK";
    controls_[IDCANCEL].text = "Cancel";
}

void CSystemConfigDlg::FromValues(const ProfileValues& v) {
    m_strRipSWDir = v.ripSWDir;
    m_nCheckVersion = v.checkVersion;
    m_nAdvancedRaster = v.advancedRasterVersion;
    m_nJobBal = v.jobBal;
    m_nPopupErr = v.popupErr;
    m_nResetDriver = v.resetDriver;
    m_uBandSize = AsUnsigned(v.bandSize);
    m_uIdleDelayTime = AsUnsigned(v.idleDelayTime);
    m_uPollingTime = AsUnsigned(v.pollingTime);
    m_uPrinterBufSize = AsUnsigned(v.printerBufSize);
    m_uPageBufSize = AsUnsigned(v.pageBufSize);
    m_nUseUNCPathName = v.useUNCPathName;
    m_nPreferUnit = v.unit;
    m_nIsLocalCopy = v.isLocalCopy;
    m_strLocalDisk = v.localDisk;
}

// Mirror of FromValues: a field added to one must be added to the other and to kDialogKeys, or it
// is lost between Load and Save.
void CSystemConfigDlg::ToValues(ProfileValues& v) const {
    v.ripSWDir = m_strRipSWDir;
    v.checkVersion = m_nCheckVersion;
    v.advancedRasterVersion = m_nAdvancedRaster;
    v.jobBal = m_nJobBal;
    v.popupErr = m_nPopupErr;
    v.resetDriver = m_nResetDriver;
    v.bandSize = static_cast<int32_t>(m_uBandSize);
    v.idleDelayTime = static_cast<int32_t>(m_uIdleDelayTime);
    v.pollingTime = static_cast<int32_t>(m_uPollingTime);
    v.printerBufSize = static_cast<int32_t>(m_uPrinterBufSize);
    v.pageBufSize = static_cast<int32_t>(m_uPageBufSize);
    v.useUNCPathName = m_nUseUNCPathName;
    v.unit = m_nPreferUnit;
    v.isLocalCopy = m_nIsLocalCopy;
    v.localDisk = m_strLocalDisk;
}

void CSystemConfigDlg::Load() {
    ProfileValues v;
    // The result of FindProfileKey is dereferenced untested, so each name in kDialogKeys must be a
    // known key of the system section.
    for (const char* key : kDialogKeys)
        ReadProfileKey(*FindProfileKey(kSystemSection, key), v);
    FromValues(v);
}

bool CSystemConfigDlg::Save() const {
    ProfileValues v;
    ToValues(v);
    bool ok = true;
    // The write stands before "&& ok", so one failed key does not stop the later ones from being
    // written; the result is still false.
    for (const char* key : kDialogKeys)
        ok = WriteProfileKey(*FindProfileKey(kSystemSection, key), v) && ok;
    return ok;
}

bool CSystemConfigDlg::OnInitDialog() {
    // A page buffer of 0 KB is taken as "not configured" and brings in the defaults. The lists are
    // filled afterwards, so the unit is selected again below.
    if (m_uPageBufSize == 0)
        OnSetDefault();
    controls_.ResetContent(IDC_PREFER_UNIT);
    // The unit code travels as item data, which lets OnOK read the code and not rely on the list
    // position.
    for (int code = 0; code < 4; ++code)
        controls_.AddString(IDC_PREFER_UNIT, TovraString(kUnitStrings[code]), code);
    controls_.SelectByData(IDC_PREFER_UNIT, m_nPreferUnit);
    controls_.ResetContent(IDC_LOCAL_DISK);
    // The roots arrive one after another, each ended by a zero, with an empty one closing the
    // list. Twenty-six roots such as "C:\" take 26 * 4 = 104 bytes, and passing one byte less than
    // the size leaves the last zero in place.
    char roots[128] = {};
    win::GetLogicalDriveStrings(sizeof roots - 1, roots);
    // A drive root is cut to its first two characters, so "C:\" is listed as "C:"; other roots are
    // listed whole.
    for (const char* r = roots; *r && r < roots + sizeof roots; r += std::strlen(r) + 1)
        controls_.AddString(IDC_LOCAL_DISK, std::string(r, r[1] == ':' ? 2 : std::strlen(r)));
    UpdateData(false);
    UpdateLocalDiskControls();
    return true;
}

// With save false the members go to the controls; with save true the controls go to the members.
// Both directions share the tables below, whose pointers lead to the members. The unit and the
// local disk are not read back here; OnOK does that.
bool CSystemConfigDlg::UpdateData(bool save) {
    struct Check {
        int id;
        int32_t* value;
    };
    const Check checks[] = {
        {IDC_CHECK_VERSION, &m_nCheckVersion}, {IDC_JOB_BAL, &m_nJobBal},
        {IDC_POPUP_ERR, &m_nPopupErr},         {IDC_RESET_DRIVER, &m_nResetDriver},
        {IDC_USE_UNC, &m_nUseUNCPathName},     {IDC_ADVANCED_RASTER, &m_nAdvancedRaster},
        {IDC_LOCAL_COPY, &m_nIsLocalCopy}};
    struct Number {
        int id;
        uint32_t* value;
    };
    const Number numbers[] = {{IDC_BAND_SIZE, &m_uBandSize},
                              {IDC_IDLE_DELAY, &m_uIdleDelayTime},
                              {IDC_POLLING_TIME, &m_uPollingTime},
                              {IDC_PRINTER_BUF, &m_uPrinterBufSize},
                              {IDC_PAGE_BUF, &m_uPageBufSize}};
    if (!save) {
        for (const Check& c : checks)
            controls_.Check(c.id, *c.value != 0);
        for (const Number& n : numbers)
            controls_.SetText(n.id, ui::UnsignedToText(*n.value));
        controls_.SetText(IDC_RIP_SW_DIR, m_strRipSWDir);
        controls_.SetText(IDC_LOCAL_DISK, m_strLocalDisk);
        return true;
    }
    // The numbers are parsed into a local array first, so one bad entry returns false before a
    // member has changed.
    uint32_t parsed[5];
    for (size_t i = 0; i < 5; ++i)
        if (!ui::ParseUnsignedText(controls_.Get(numbers[i].id).text, parsed[i]))
            return false;
    // A tick is stored as 1 or 0, so a loaded value of 2 shows as ticked and is read back as 1.
    for (const Check& c : checks)
        *c.value = controls_.Get(c.id).checked ? 1 : 0;
    for (size_t i = 0; i < 5; ++i)
        *numbers[i].value = parsed[i];
    m_strRipSWDir = controls_.Get(IDC_RIP_SW_DIR).text;
    return true;
}

// Sets members and controls but stores nothing, and leaves the local disk as it was.
void CSystemConfigDlg::OnSetDefault() {
    m_strRipSWDir = win::GetProgramDir() + "SW\\";
    m_nCheckVersion = 0;
    m_nAdvancedRaster = 0;
    m_nJobBal = 0;
    m_nPopupErr = 1;
    m_nResetDriver = 0;
    m_uBandSize = 1024;
    m_uIdleDelayTime = 1;
    m_uPollingTime = 10;
    m_uPrinterBufSize = 10240;
    m_uPageBufSize = 100000;
    m_nUseUNCPathName = 1;
    m_nPreferUnit = 0;
    m_nIsLocalCopy = 0;
    controls_.SelectByData(IDC_PREFER_UNIT, 0);
    UpdateData(false);
    UpdateLocalDiskControls();
}

void CSystemConfigDlg::OnPluginDirectory(const std::string* chosen) {
    // Takes in typed numbers and ticks first, because UpdateData(false) below rewrites those
    // controls from the members. A null choice leaves the folder as it stands.
    if (!UpdateData(true))
        return;
    if (chosen)
        m_strRipSWDir = PluginFolderFromChoice(*chosen);
    UpdateData(false);
}

void CSystemConfigDlg::OnLocalCopyClicked() {
    if (!UpdateData(true))
        return;
    UpdateLocalDiskControls();
}

void CSystemConfigDlg::UpdateLocalDiskControls() {
    const bool on = m_nIsLocalCopy != 0;
    controls_.Enable(IDC_LOCAL_DISK_LABEL, on);
    controls_.Enable(IDC_LOCAL_DISK, on);
}

bool CSystemConfigDlg::OnOK() {
    const int sel = controls_.GetCurSel(IDC_PREFER_UNIT);
    // A negative selection means no unit is chosen, and the earlier code stays.
    if (sel >= 0)
        m_nPreferUnit = controls_.Get(IDC_PREFER_UNIT).items[sel].data;
    if (!UpdateData(true))
        return false;
    m_strLocalDisk = controls_.Get(IDC_LOCAL_DISK).text;
    // Set only after the numbers have parsed, so a refused entry does not count as accepted.
    result_ = IDOK;
    return true;
}

}  // namespace tovra
