/*
 * Holds the settings that hang off a device definition, along with the helpers that read and write
 * its .ini file. Exposure, media, page layout, proofing and colour format each load and save their
 * own keys by definition name, and page layout shares the System section with the main setup
 * dialog. Where a class has a dialog, OnInitDialog moves members into controls and OnOK moves them
 * back. Exposure rows and page measures are taken in earlier, as they are edited. Files are
 * written by Save, not by OnOK.
 */
#include "tovra/dialogs/device_sub_settings.h"

#include <cstdio>
#include <cstdlib>

#include "engine/layout/units.h"
#include "engine/output/device_store.h"
#include "imaging/calibration.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "tovra/dialogs/cassette_mgr_dlg.h"

namespace tovra {
namespace {

// A string of nothing but blanks has no first character to keep and gives an empty string.
std::string Trim(std::string s) {
    const char* blanks = " \t\r\n";
    const size_t a = s.find_first_not_of(blanks);
    if (a == std::string::npos)
        return "";
    const size_t b = s.find_last_not_of(blanks);
    return s.substr(a, b - a + 1);
}

// Text without a leading number gives 0, "12 dpi" gives 12 and "3000000000" gives 2147483647. The
// parse uses long long because long has only 32 bits on Windows, where the limits below could not
// catch an overflow.
int32_t Atoi(const std::string& s) {
    // The leading number as atoi reads it, held to 32 bits.
    long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    return static_cast<int32_t>(v);
}

int GetInt(const std::string& file, const char* section, const char* key, int32_t def) {
    return win::ProfileGetInt(file, section, key, def);
}

std::string FormatReal(double v) {
    // The largest double needs 309 digits before the point, so with sign, point and six decimals
    // the text stays well inside 512 bytes.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%f", v);
    return buf;
}

}  // namespace

// The directory is joined as it comes, so it has to end in a separator. An empty name would give a
// file called just ".ini", which is why the Load and Save methods test the name first.
std::string DefinitionFilePath(std::string_view definitionName) {
    std::string dir;
    engine::CDeviceStore::GetDeviceDir(dir);
    return dir + std::string(definitionName) + ".ini";
}

// A missing key reads as "0.0" and gives 0, not previous. The old value is kept only when the key
// holds text that does not start with a number. Parsing goes through a float, so about seven
// significant digits survive a round trip.
double ReadDefinitionReal(const std::string& file, const char* section, const char* key,
                          double previous) {
    const std::string text = win::ProfileGetString(file, section, key, "0.0");
    float f = 0;
    if (std::sscanf(text.c_str(), "%f", &f) != 1)
        return previous;
    return static_cast<double>(f);
}

bool WriteDefinitionReal(const std::string& file, const char* section, const char* key,
                         double value) {
    return win::ProfileWriteString(file, section, key, FormatReal(value));
}

bool WriteDefinitionInt(const std::string& file, const char* section, const char* key,
                        int32_t value) {
    return win::ProfileWriteString(file, section, key, std::to_string(value));
}

// ---- Exposure

CExposureMgrDlg::CExposureMgrDlg() {
    // Resolution -1 marks the default row, and its value of -1 means that no exposure is set. The
    // table starts with this row so that the list has something to edit.
    m_table.push_back({-1, -1});
}

// Replaces the table with the rows of the Exposure section. A resolution that appears twice keeps
// its first position but takes the last value, because SetExposure updates an existing row.
int CExposureMgrDlg::Load(std::string_view name) {
    if (name.empty())
        return 0;
    m_table.clear();
    const std::string file = DefinitionFilePath(name);
    for (const std::string& line : win::ProfileSectionLines(file, "Exposure")) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        // The number follows the eight letters of "Exposure", so "Exposure2400" gives 2400. A key
        // of eight characters or fewer has no number and gives resolution 0.
        const int32_t resolution =
            win::EqualNoCase(key, "Default") ? -1 : (key.size() > 8 ? Atoi(key.substr(8)) : 0);
        SetExposure(resolution, Atoi(value));
    }
    // A file without usable rows still leaves the default row in the table.
    if (m_table.empty())
        m_table.push_back({-1, -1});
    return 0;
}

bool CExposureMgrDlg::Save(std::string_view name) const {
    if (name.empty())
        return true;
    const std::string file = DefinitionFilePath(name);
    // The section is removed first because writing keys one by one would leave rows deleted in the
    // dialog in the file, and the next Load would bring them back.
    win::ProfileDeleteSection(file, "Exposure");
    bool ok = true;
    for (const ExposureEntry& e : m_table) {
        const std::string key =
            e.resolution == -1 ? std::string("Default") : "Exposure" + std::to_string(e.resolution);
        ok = WriteDefinitionInt(file, "Exposure", key.c_str(), e.value) && ok;
    }
    return ok;
}

// Returns -2 for a missing row, since -1 is a value a row can hold. The setup dialog's GetExposure
// relies on this to fall back to the default row.
int32_t CExposureMgrDlg::FindExposure(int32_t resolution) const {
    for (const ExposureEntry& e : m_table)
        if (e.resolution == resolution)
            return e.value;
    return -2;
}

// Keeps one row per resolution: an existing row is changed in place and a new one goes to the end.
int CExposureMgrDlg::SetExposure(int32_t resolution, int32_t value) {
    for (ExposureEntry& e : m_table)
        if (e.resolution == resolution) {
            e.value = value;
            return 0;
        }
    m_table.push_back({resolution, value});
    return 0;
}

bool CExposureMgrDlg::OnInitDialog() {
    FillList();
    return true;
}

void CExposureMgrDlg::FillList() {
    controls_.ResetContent(IDC_LIST);
    for (const ExposureEntry& e : m_table)
        controls_.AddString(
            IDC_LIST,
            (e.resolution == -1 ? std::string("Default") : std::to_string(e.resolution)) + "\t" +
                std::to_string(e.value),
            e.resolution);
}

// Recovers the resolution from the row's text up to the tab, so "2400\t80" gives 2400 and
// "Default\t-1" gives -1. A row outside the list gives -2, which makes OnEdit and OnDelete do
// nothing.
int32_t CExposureMgrDlg::RowResolution(int row) const {
    const auto& items = controls_.Get(IDC_LIST).items;
    if (row < 0 || row >= static_cast<int>(items.size()))
        return -2;
    const std::string text = items[row].text.substr(0, items[row].text.find('\t'));
    return text == "Default" ? -1 : Atoi(text);
}

void CExposureMgrDlg::OnNew(int32_t resolution, const std::string& valueText) {
    SetExposure(resolution, Atoi(valueText));
    FillList();
}

void CExposureMgrDlg::OnEdit(int row, const std::string& valueText) {
    const int32_t resolution = RowResolution(row);
    if (resolution == -2)
        return;
    SetExposure(resolution, Atoi(valueText));
    FillList();
}

void CExposureMgrDlg::OnDelete(int row) {
    const int32_t resolution = RowResolution(row);
    if (resolution == -2)
        return;
    for (size_t i = 0; i < m_table.size(); ++i) {
        if (m_table[i].resolution != resolution)
            continue;
        // The default row is never removed, only set back to -1. Other rows are erased, and the
        // loop has to stop there because the later indexes have shifted.
        if (resolution == -1)
            m_table[i].value = -1;
        else
            m_table.erase(m_table.begin() + static_cast<long>(i));
        break;
    }
    FillList();
}

bool CSetupExposureDlg::OnInitDialog() {
    controls_.ResetContent(IDC_DPI);
    // Editing shows the row's resolution alone and locked, so only the value can change. A new row
    // offers the resolutions the device reports.
    if (m_nMode == kModeEdit) {
        controls_.Enable(IDC_DPI, false);
        controls_.AddString(
            IDC_DPI, m_nResolution == -1 ? std::string("Default") : std::to_string(m_nResolution));
    } else if (m_pCapabilities) {
        // The reported count is held to 0 to 32 before it is used as a loop limit: 40 becomes 32
        // and -3 becomes 0. Negative resolutions are left out of the list.
        const int32_t n =
            std::min<int32_t>(std::max<int32_t>(m_pCapabilities->resolutionCount, 0), 32);
        for (int32_t i = 0; i < n; ++i)
            if (m_pCapabilities->resolutions[i] >= 0)
                controls_.AddString(IDC_DPI, std::to_string(m_pCapabilities->resolutions[i]));
    }
    controls_.SetCurSel(IDC_DPI, 0);
    controls_.SetText(IDC_VALUE, m_strValue);
    return true;
}

bool CSetupExposureDlg::OnOK() {
    const int32_t r = Atoi(controls_.SelectedText(IDC_DPI));
    // "Default" has no leading number and parses as 0, which becomes -1, the key of the default
    // row. An empty list ends up there too, while "2400" stays 2400.
    m_nResolution = r == 0 ? -1 : r;
    m_strValue = controls_.Get(IDC_VALUE).text;
    return true;
}

// ---- Media

int CMediaMgrDlg::Load(std::string_view name) {
    // Without a name the members keep their values and the result is still 0, whereas Save reports
    // -1 in that case.
    if (name.empty())
        return 0;
    const std::string file = DefinitionFilePath(name);
    m_nCutAfterPage = GetInt(file, "MediaMgr", "IsCutAfterPage", 0);
    m_nCutAfterPages = GetInt(file, "MediaMgr", "CutAfterPages", 0);
    return 0;
}

int CMediaMgrDlg::Save(std::string_view name) const {
    if (name.empty())
        return -1;
    const std::string file = DefinitionFilePath(name);
    // The second key is written only if the first write succeeded.
    const bool ok = WriteDefinitionInt(file, "MediaMgr", "IsCutAfterPage", m_nCutAfterPage) &&
                    WriteDefinitionInt(file, "MediaMgr", "CutAfterPages", m_nCutAfterPages);
    return ok ? 0 : -1;
}

bool CMediaMgrDlg::OnInitDialog() {
    controls_.ResetContent(IDC_DEVICE_NAME);
    controls_.AddString(IDC_DEVICE_NAME, m_strDeviceName);
    controls_.SetCurSel(IDC_DEVICE_NAME, 0);
    // The device name is here for information, so its control is filled and then disabled.
    controls_.Enable(IDC_DEVICE_NAME, false);
    controls_.Check(IDC_CUT_AFTER_PAGE, m_nCutAfterPage != 0);
    controls_.SetText(IDC_PAGES, std::to_string(m_nCutAfterPages));
    return true;
}

bool CMediaMgrDlg::OnOK() {
    // The page count is parsed before any member changes, so text without a number rejects the
    // dialog and leaves both settings as they were.
    int v = 0;
    if (std::sscanf(controls_.Get(IDC_PAGES).text.c_str(), "%d", &v) != 1)
        return false;
    m_nCutAfterPage = controls_.Get(IDC_CUT_AFTER_PAGE).checked ? 1 : 0;
    m_nCutAfterPages = v;
    return true;
}

// ---- Page layout

int CPageLayoutDlg::Load(std::string_view name) {
    if (name.empty())
        return 0;
    const std::string f = DefinitionFilePath(name);
    // The current member is the fallback for unreadable text; a key missing from the file sets the
    // measure to 0.
    m_dTopMargin = ReadDefinitionReal(f, "System", "TopMargin", m_dTopMargin);
    m_dLeftMargin = ReadDefinitionReal(f, "System", "LeftMargin", m_dLeftMargin);
    m_dRightMargin = ReadDefinitionReal(f, "System", "RightMargin", m_dRightMargin);
    m_dBottomMargin = ReadDefinitionReal(f, "System", "BottomMargin", m_dBottomMargin);
    m_dMediaWidth = ReadDefinitionReal(f, "System", "MediaWidth", m_dMediaWidth);
    m_dMediaLength = ReadDefinitionReal(f, "System", "MediaLength", m_dMediaLength);
    m_nCenterWidth = GetInt(f, "System", "CenterWidth", 0);
    m_nCenterHeight = GetInt(f, "System", "CenterHeight", 0);
    return 0;
}

int CPageLayoutDlg::Save(std::string_view name) const {
    if (name.empty())
        return -1;
    const std::string f = DefinitionFilePath(name);
    bool ok = WriteDefinitionReal(f, "System", "TopMargin", m_dTopMargin);
    ok = WriteDefinitionReal(f, "System", "LeftMargin", m_dLeftMargin) && ok;
    ok = WriteDefinitionReal(f, "System", "RightMargin", m_dRightMargin) && ok;
    ok = WriteDefinitionReal(f, "System", "BottomMargin", m_dBottomMargin) && ok;
    ok = WriteDefinitionInt(f, "System", "CenterWidth", m_nCenterWidth) && ok;
    ok = WriteDefinitionInt(f, "System", "CenterHeight", m_nCenterHeight) && ok;
    ok = WriteDefinitionReal(f, "System", "MediaWidth", m_dMediaWidth) && ok;
    ok = WriteDefinitionReal(f, "System", "MediaLength", m_dMediaLength) && ok;
    return ok ? 0 : -1;
}

// Copies only what Load and Save handle. Unit, device size and capabilities belong to the dialog
// instance and have to be set by the caller.
void CPageLayoutDlg::Copy(const CPageLayoutDlg& o) {
    m_dBottomMargin = o.m_dBottomMargin;
    m_dLeftMargin = o.m_dLeftMargin;
    m_dRightMargin = o.m_dRightMargin;
    m_dTopMargin = o.m_dTopMargin;
    m_dMediaLength = o.m_dMediaLength;
    m_dMediaWidth = o.m_dMediaWidth;
    m_nCenterWidth = o.m_nCenterWidth;
    m_nCenterHeight = o.m_nCenterHeight;
}

// Ties the measure controls to their members, so that ShowValues and OnEditKillFocus share one
// mapping. Other ids give null.
double* CPageLayoutDlg::ValueOf(int id) {
    switch (id) {
        case IDC_MW:
            return &m_dMediaWidth;
        case IDC_ML:
            return &m_dMediaLength;
        case IDC_TM:
            return &m_dTopMargin;
        case IDC_RM:
            return &m_dRightMargin;
        case IDC_LM:
            return &m_dLeftMargin;
        case IDC_BM:
            return &m_dBottomMargin;
        case IDC_DW:
            return &m_dDeviceWidth;
        case IDC_DL:
            return &m_dDeviceLength;
        default:
            return nullptr;
    }
}

void CPageLayoutDlg::ShowValues() {
    // ValueOf's result is used without a test, so an id added to this list needs a case there too.
    for (int id : {IDC_MW, IDC_ML, IDC_TM, IDC_RM, IDC_LM, IDC_BM, IDC_DW, IDC_DL})
        controls_.SetText(id, FormatInUnit(*ValueOf(id), m_nUnit));
    controls_.Check(IDC_CENTER_WIDTH, m_nCenterWidth != 0);
    controls_.Check(IDC_CENTER_HEIGHT, m_nCenterHeight != 0);
}

bool CPageLayoutDlg::OnInitDialog() {
    controls_[IDC_MW].readOnly = true;
    controls_[IDC_ML].readOnly = true;
    controls_.ResetContent(IDC_UNIT);
    for (int u = 0; u < 4; ++u)
        controls_.AddString(IDC_UNIT, UnitName(u), u);
    controls_.SelectByData(IDC_UNIT, m_nUnit);
    // Without capabilities the code is 0, which takes the middle branch below: picture 211 with
    // editable media width and length.
    const int32_t code = m_pCapabilities ? m_pCapabilities->deviceTypeCode : 0;
    auto disable = [&](std::initializer_list<int> ids) {
        for (int id : ids)
            controls_.Enable(id, false);
    };
    // This test has to come first, because code 3 has neither 0x10 nor 0x20 set and would
    // otherwise take the next branch. Code 3 also lacks 0x2000, so its media length and height
    // centring are disabled.
    if ((code & 0x1000) || code == 3) {
        pictureId_ = 213;
        if (!(code & 0x2000))
            disable({IDC_ML, IDC_ML_LABEL, IDC_CENTER_HEIGHT});
    } else if (!(code & 0x10) && !(code & 0x20) && code != 1) {
        pictureId_ = 211;
        controls_[IDC_MW].readOnly = false;
        controls_[IDC_ML].readOnly = false;
    } else {
        pictureId_ = 212;
        // Reached with 0x10 or 0x20 set, or with code 1. Code 0x10 loses the length and the width
        // controls; code 0x8010 and code 1 keep the width ones.
        disable({IDC_DL_LABEL, IDC_DL, IDC_ML_LABEL, IDC_ML, IDC_CENTER_HEIGHT});
        if (!(code & 0x8000) && code != 1)
            disable({IDC_DW_LABEL, IDC_DW, IDC_MW_LABEL, IDC_MW, IDC_CENTER_WIDTH});
    }
    ShowValues();
    return true;
}

// Takes the edited text into the member, read in the unit now shown. The device width and length
// come from the device, so their text is ignored.
void CPageLayoutDlg::OnEditKillFocus(int id) {
    if (id == IDC_DW || id == IDC_DL)
        return;
    double* v = ValueOf(id);
    if (v)
        ParseInUnit(controls_.Get(id).text, m_nUnit, *v);
}

// The members are not converted; only their display changes. ShowValues rewrites the texts, so an
// edit has to reach its member through OnEditKillFocus before the unit changes.
void CPageLayoutDlg::OnUnitChanged(int unitIndex) {
    controls_.SetCurSel(IDC_UNIT, unitIndex);
    const int sel = controls_.GetCurSel(IDC_UNIT);
    if (sel >= 0)
        m_nUnit = controls_.Get(IDC_UNIT).items[sel].data;
    ShowValues();
}

// Only the check boxes are left to read, since OnEditKillFocus has already stored the measures.
bool CPageLayoutDlg::OnOK() {
    m_nCenterWidth = controls_.Get(IDC_CENTER_WIDTH).checked ? 1 : 0;
    m_nCenterHeight = controls_.Get(IDC_CENTER_HEIGHT).checked ? 1 : 0;
    return true;
}

// ---- Proofing

int CSetupProofingDlg::Load(std::string_view name) {
    if (name.empty())
        return 0;
    const std::string f = DefinitionFilePath(name);
    m_strCaliName = win::ProfileGetString(f, "Proofing", "CaliFile", "");
    m_strPrfDpi = win::ProfileGetString(f, "Proofing", "PrfDpi", "");
    m_nExtProof = GetInt(f, "Proofing", "ExtProof", 0);
    m_nNoTimeDiff = GetInt(f, "Proofing", "NoTimeDiff", 0);
    m_nPassCali = GetInt(f, "Proofing", "PassCali", 0);
    m_nWaitCantrel = GetInt(f, "Proofing", "WaitCantrel", 0);
    return 0;
}

int CSetupProofingDlg::Save(std::string_view name) const {
    if (name.empty())
        return -1;
    const std::string f = DefinitionFilePath(name);
    // The writes below go on after a failure, and a single failed one is enough for -1.
    bool ok = win::ProfileWriteString(f, "Proofing", "CaliFile", m_strCaliName);
    ok = win::ProfileWriteString(f, "Proofing", "PrfDpi", m_strPrfDpi) && ok;
    ok = WriteDefinitionInt(f, "Proofing", "ExtProof", m_nExtProof) && ok;
    ok = WriteDefinitionInt(f, "Proofing", "NoTimeDiff", m_nNoTimeDiff) && ok;
    ok = WriteDefinitionInt(f, "Proofing", "PassCali", m_nPassCali) && ok;
    ok = WriteDefinitionInt(f, "Proofing", "WaitCantrel", m_nWaitCantrel) && ok;
    return ok ? 0 : -1;
}

void CSetupProofingDlg::Copy(const CSetupProofingDlg& o) {
    m_strCaliName = o.m_strCaliName;
    m_strPrfDpi = o.m_strPrfDpi;
    m_nExtProof = o.m_nExtProof;
    m_nNoTimeDiff = o.m_nNoTimeDiff;
    m_nPassCali = o.m_nPassCali;
    m_nWaitCantrel = o.m_nWaitCantrel;
}

bool CSetupProofingDlg::OnInitDialog(const imaging::CCalibrationList* calibrations) {
    controls_.ResetContent(IDC_PROOF_DPI);
    if (m_pCapabilities) {
        const int32_t n =
            std::min<int32_t>(std::max<int32_t>(m_pCapabilities->resolutionCount, 0), 32);
        for (int32_t i = 0; i < n; ++i)
            if (m_pCapabilities->resolutions[i] >= 0)
                controls_.AddString(IDC_PROOF_DPI, std::to_string(m_pCapabilities->resolutions[i]));
    }
    // The saved value is set as text, not looked up in the list. If the device no longer offers
    // it, SelectedText still returns it in OnOK and the setting is kept. The calibration name
    // below is treated alike, even when no calibration list is given.
    controls_.SetText(IDC_PROOF_DPI, m_strPrfDpi);
    controls_.ResetContent(IDC_CALIBRATION);
    if (calibrations) {
        std::vector<imaging::CalibrationEntry*> entries;
        calibrations->GetEntriesOfColorSpace(entries, 2);
        for (const imaging::CalibrationEntry* e : entries)
            controls_.AddString(IDC_CALIBRATION, e->name);
    }
    controls_.SetText(IDC_CALIBRATION, m_strCaliName);
    controls_.Check(IDC_EXT_PROOF, m_nExtProof != 0);
    controls_.Check(IDC_NO_TIME_DIFF, m_nNoTimeDiff != 0);
    controls_.Check(IDC_PASS_CALI, m_nPassCali != 0);
    controls_.Check(IDC_WAIT_CANTREL, m_nWaitCantrel != 0);
    // Has to follow the Check calls, because it reads the state of the external proof box.
    UpdateEnabling();
    return true;
}

// External proofing switches off the five settings below it. Their contents stay, and OnOK still
// reads them, so clearing the box brings the old choices back.
void CSetupProofingDlg::UpdateEnabling() {
    const bool on = !controls_.Get(IDC_EXT_PROOF).checked;
    for (int id :
         {IDC_PROOF_DPI, IDC_CALIBRATION, IDC_PASS_CALI, IDC_NO_TIME_DIFF, IDC_WAIT_CANTREL})
        controls_.Enable(id, on);
}

void CSetupProofingDlg::OnExtProofClicked() {
    UpdateEnabling();
}

bool CSetupProofingDlg::OnOK() {
    m_nExtProof = controls_.Get(IDC_EXT_PROOF).checked ? 1 : 0;
    m_nNoTimeDiff = controls_.Get(IDC_NO_TIME_DIFF).checked ? 1 : 0;
    m_nPassCali = controls_.Get(IDC_PASS_CALI).checked ? 1 : 0;
    m_nWaitCantrel = controls_.Get(IDC_WAIT_CANTREL).checked ? 1 : 0;
    m_strCaliName = controls_.SelectedText(IDC_CALIBRATION);
    m_strPrfDpi = controls_.SelectedText(IDC_PROOF_DPI);
    return true;
}

// ---- Colour format

int COutputColorFormatDlg::Load(std::string_view name) {
    if (name.empty())
        return 0;
    // SelectDevice in the setup dialog sets this number to 0 when it attaches a different device,
    // so there Load has to run after it.
    m_nColorantNo = GetInt(DefinitionFilePath(name), "SelColorant", "ColorantNo", 0);
    return 0;
}

int COutputColorFormatDlg::Save(std::string_view name) const {
    if (name.empty())
        return -1;
    return WriteDefinitionInt(DefinitionFilePath(name), "SelColorant", "ColorantNo", m_nColorantNo)
               ? 0
               : -1;
}

}  // namespace tovra
