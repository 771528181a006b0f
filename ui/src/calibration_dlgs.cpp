/*
 * Lets the operator keep a list of calibration curves: create, import, export, copy, delete and
 * edit them, and set a percentage for each channel. The manager shows the entries of one colour
 * space, and a selected row number is an index into both the list control and m_rows, so the two
 * must stay in step. Its editing commands obtain a curve, run a modal dialog on it through
 * EditCurve or RunCoverage, and store the result in the calibration list only after IDOK.
 * EditCurve hands the Edit dialog a working copy, so a cancelled edit leaves the caller's curve as
 * it was. The Edit dialog shows one channel at a time in shared fields, which is why the values
 * must pass ValidateChannel before another channel is shown or OK is accepted.
 */
#include "ui/calibration_dlgs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iterator>

#include "platform/codepage.h"
#include "platform/messages.h"
#include "ui/select_dialogs.h"
#include "ui/ui_strings.h"

namespace ui {

namespace {

// These carry the values of the Windows file dialog flags of the same names. OnImport asks for an
// existing file, OnExport for a prompt before a file is overwritten.
constexpr uint32_t OFN_OVERWRITEPROMPT = 0x2;
constexpr uint32_t OFN_HIDEREADONLY = 0x4;
constexpr uint32_t OFN_FILEMUSTEXIST = 0x1000;

void Message(uint32_t id) {
    win::AfxMessageBox(UiString(id), win::MB_OK | win::MB_ICONEXCLAMATION);
}

// The message's "%s" replaced by the arguments in turn.
std::string Format(uint32_t id, std::initializer_list<std::string> args) {
    // The arguments are inserted as they are and not scanned again, so a "%s" inside one stays
    // text. When the arguments run out, a further "%s" is copied literally: "%s and %s" with the
    // single argument "A" gives "A and %s".
    const std::string f = UiString(id);
    std::string out;
    auto arg = args.begin();
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == 's' && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += f[i];
        }
    }
    return out;
}

// snprintf and the atof calls that read the fields back both follow the C locale, so they agree on
// the decimal separator.
std::string TwoDecimals(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}

// The colour spaces the combo offers: CMYK only.
constexpr int32_t kOfferedSpaces[] = {imaging::CAL_COLORSPACE_CMYK};

}  // namespace

// Trims spaces and tabs at both ends and turns each inner run of them into one space: "  Coated \t
// 39 " becomes "Coated 39". A name of blanks only becomes empty, which the Edit dialog then
// refuses.
std::string NormaliseCalibrationName(std::string_view name) {
    std::string out;
    bool blank = false;
    for (char c : name) {
        if (c == ' ' || c == '\t') {
            blank = true;
            continue;
        }
        // A blank is only remembered when met and written when another character follows. That
        // drops trailing blanks, and the test for an empty result drops leading ones.
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// --- EditCurve, RunCoverage, ShowManager, SelectFolder ---------------------------------------

int EditCurve(imaging::CCalibrationCurve& curve, const imaging::CCalibrationList& list, int mode) {
    // An unknown mode counts as a cancelled dialog, so callers need no separate error path.
    if (mode != 0 && mode != 1)
        return win::IDCANCEL;
    // The dialog writes into its curve while it is open (changing the channel and Reset both do),
    // so it gets a copy. In mode 1 that copy starts from reset values instead of the curve's own.
    imaging::CCalibrationCurve work = curve;
    if (mode == 1)
        work.ResetAll();  // every channel starts as the identity
    CCalibrationEditDlg dlg(work, list, mode);
    if (DoModal(dlg) != win::IDOK)
        return win::IDCANCEL;
    curve.SetName(work.GetName());
    curve.SetDescription(work.GetDescription());
    curve.SetColorSpace(work.GetColorSpace());
    // Mode 0 replaces the curve's values with the edited ones. Mode 1 combines the edited values
    // with those the curve already holds, so the curve must still have its old values at this
    // point.
    if (mode == 0)
        curve.CopyValues(work);
    else
        curve.Compose(work);
    return win::IDOK;
}

// The dialog works on the caller's curve itself, and its Reset button changes that curve at once.
// A caller must therefore store the curve only when this returns IDOK.
int RunCoverage(imaging::CCalibrationCurve& curve) {
    CCoverageDlg dlg(curve);
    return DoModal(dlg);
}

// The manager's commands act on the list as they run; closing the dialog undoes none of them.
int ShowManager(imaging::CCalibrationList& list) {
    CCalibrationManagerDlg dlg(list);
    return DoModal(dlg);
}

// On cancel the result is 0 and folder keeps its value; it serves as the starting folder as well
// as the output.
int SelectFolder(std::string& folder) {
    CFolderBrowser browser;
    browser.m_strTitle = "Select Folder";
    browser.m_strInitialFolder = folder;
    if (!browser.Browse())
        return 0;
    folder = browser.m_strPath;
    return 1;
}

// --- The manager -----------------------------------------------------------------------------

CCalibrationManagerDlg::CCalibrationManagerDlg(imaging::CCalibrationList& list)
    : DialogModel(IDD, "Calibration Manager"), m_list(list) {
    AddControl(IDC_COLOR_SPACE, ControlKind::ComboBox);
    AddControl(IDC_LIST, ControlKind::ListView).width = 420;
    const std::pair<int, const char*> buttons[] = {
        {IDC_NEW, "&New"},
        {IDC_IMPORT, "&Import"},
        {IDC_EXPORT, "&Export"},
        {IDC_COPY, "&Copy"},
        {IDC_DELETE, "&Delete"},
        {IDC_EDIT_UNCALIBRATED, "Edit from &uncalibrated target..."},
        {IDC_EDIT_CALIBRATED, "Edit from ca&librated target..."},
        {IDC_COVERAGE, "C&overage..."},
    };
    // The counter places the first five buttons (New to Delete) in row 1 and the other three in
    // row 2, so the order of the table matters.
    int i = 0;
    for (const auto& [id, text] : buttons)
        AddControl(id, ControlKind::Button, text).row = i++ < 5 ? 1 : 2;
    AddControl(win::IDCANCEL, ControlKind::Button, "Close");
    OnNotify(IDC_NEW, NotifyCode::Clicked, [this] { OnNew(); });
    OnNotify(IDC_IMPORT, NotifyCode::Clicked, [this] { OnImport(); });
    OnNotify(IDC_EXPORT, NotifyCode::Clicked, [this] { OnExport(); });
    OnNotify(IDC_COPY, NotifyCode::Clicked, [this] { OnCopy(); });
    OnNotify(IDC_DELETE, NotifyCode::Clicked, [this] { OnDelete(); });
    OnNotify(IDC_EDIT_UNCALIBRATED, NotifyCode::Clicked, [this] { OnEdit(0); });
    OnNotify(IDC_EDIT_CALIBRATED, NotifyCode::Clicked, [this] { OnEdit(1); });
    OnNotify(IDC_COVERAGE, NotifyCode::Clicked, [this] { OnCoverage(); });
    OnNotify(IDC_COLOR_SPACE, NotifyCode::SelChange, [this] { OnSelChangeColorSpace(); });
    OnNotify(IDC_LIST, NotifyCode::SelChange, [this] { UpdateButtons(); });
}

// m_nColorSpace must be set before FillList, which asks the list for the entries of that space.
bool CCalibrationManagerDlg::OnInitDialog() {
    std::vector<std::string> spaces;
    for (int32_t s : kOfferedSpaces)
        spaces.push_back(UiString(IDS_CAL_SPACES_FIRST + s));
    SetItems(IDC_COLOR_SPACE, spaces);
    SetSelection(IDC_COLOR_SPACE, 0);
    m_nColorSpace = kOfferedSpaces[0];
    SetColumns(IDC_LIST, {UiString(IDS_CAL_COLUMN_NAME), UiString(IDS_CAL_COLUMN_DESCRIPTION)},
               {33, 67});
    FillList();
    return true;
}

// Rebuilds m_rows and the list control together from the calibration list. m_rows holds plain
// pointers to entries it does not own, so this must run after an entry is removed. The selection
// is cleared, and a caller that wants a row selected sets it afterwards.
void CCalibrationManagerDlg::FillList() {
    m_rows.clear();
    std::vector<imaging::CalibrationEntry*> entries;
    m_list.GetEntriesOfColorSpace(entries, m_nColorSpace);
    std::vector<std::string> items;
    for (imaging::CalibrationEntry* e : entries) {
        m_rows.push_back({0, e});
        // The tab separates the two columns, name and description.
        items.push_back(e->name + "\t" + e->description);
    }
    SetItems(IDC_LIST, items);
    SetSelection(IDC_LIST, -1);
    UpdateButtons();
}

// Adds one row at the end without a refill, so the other rows keep their places. With three rows
// present, m_rows grows to four and the new row is selected as index 3, the same place AddItem
// gives it in the control.
void CCalibrationManagerDlg::AppendRow(imaging::CalibrationEntry* entry, bool select) {
    m_rows.push_back({0, entry});
    AddItem(IDC_LIST, entry->name + "\t" + entry->description);
    if (select)
        SetSelection(IDC_LIST, static_cast<int32_t>(m_rows.size()) - 1);
    UpdateButtons();
}

// Reads the selection and m_rows, so it has to be called after both are up to date. Bit 1 of a
// row's flags turns off editing from the uncalibrated target and bit 2 editing from the calibrated
// one; rows are created with flags 0, which leaves both available.
void CCalibrationManagerDlg::UpdateButtons() {
    const int32_t sel = GetSelection(IDC_LIST);
    const bool row = sel >= 0 && sel < static_cast<int32_t>(m_rows.size());
    const int32_t flags = row ? m_rows[sel].flags : 0;
    EnableWindow(IDC_EDIT_UNCALIBRATED, row && !(flags & 1));
    EnableWindow(IDC_EDIT_CALIBRATED, row && !(flags & 2));
    for (int id : {IDC_COVERAGE, IDC_EXPORT, IDC_COPY, IDC_DELETE})
        EnableWindow(id, row);
}

// Gives the selected curve as an object owned by the caller, or null. With no valid selection it
// returns null silently; a curve that does not load, or whose name or colour space differs from
// its entry, is reported first. Callers can simply return on null.
std::unique_ptr<imaging::CCalibrationCurve> CCalibrationManagerDlg::LoadSelected() {
    const int32_t sel = GetSelection(IDC_LIST);
    if (sel < 0 || sel >= static_cast<int32_t>(m_rows.size()))
        return nullptr;
    const imaging::CalibrationEntry* e = m_rows[sel].entry;
    auto curve = m_list.LoadCurve(e->name);
    if (!curve || curve->GetName() != e->name || curve->GetColorSpace() != e->colorSpace) {
        Message(IDS_CAL_INVALID_ENTRY);
        return nullptr;
    }
    return curve;
}

void CCalibrationManagerDlg::OnNew() {
    auto curve = imaging::NewCalibrationCurve(m_nColorSpace);
    if (!curve || EditCurve(*curve, m_list, 0) != win::IDOK)
        return;
    // Add can return null, and then no row is appended.
    if (imaging::CalibrationEntry* e = m_list.Add(*curve))
        AppendRow(e, true);
}

void CCalibrationManagerDlg::OnImport() {
    FileDialogRequest r;
    r.open = true;
    r.filter = UiString(IDS_CAL_FILTER);
    r.defaultExt = ".cal";
    r.flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    std::string path;
    if (!RunFileDialog(r, path))
        return;
    auto curve = imaging::ReadCalFile(path);
    if (!curve) {
        Message(IDS_CAL_LOAD_FAILED);
        return;
    }
    // The empty name also matters to the Edit dialog: it lets a curve keep its current name, so
    // with none set, a name already in the list is refused.
    curve->SetName("");  // the operator names it
    if (EditCurve(*curve, m_list, 0) != win::IDOK)
        return;
    imaging::CalibrationEntry* e = m_list.Add(*curve);
    if (!e)
        return;
    if (e->colorSpace == m_nColorSpace) {
        AppendRow(e, true);
        return;
    }
    // The new calibration belongs to another colour space than the one shown. If the combo offers
    // that space, the view switches to it, and m_nColorSpace must change before the refill. If it
    // does not, the entry is stored but gets no row.
    for (size_t i = 0; i < std::size(kOfferedSpaces); ++i)
        if (kOfferedSpaces[i] == e->colorSpace) {
            SetSelection(IDC_COLOR_SPACE, static_cast<int32_t>(i));
            m_nColorSpace = e->colorSpace;
            FillList();
        }
}

void CCalibrationManagerDlg::OnExport() {
    auto curve = LoadSelected();
    if (!curve)
        return;
    FileDialogRequest r;
    r.open = false;
    r.filter = UiString(IDS_CAL_FILTER);
    r.defaultExt = ".cal";
    // The calibration's name serves as the suggested file name; the Edit dialog refuses characters
    // that Windows does not allow there.
    r.initialPath = curve->GetName() + ".cal";
    r.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
    std::string path;
    if (RunFileDialog(r, path))
        imaging::WriteCalFile(path, *curve);
}

void CCalibrationManagerDlg::OnCopy() {
    auto curve = LoadSelected();
    if (!curve)
        return;
    // Clearing the name makes the operator choose one that is not yet in the list, so the copy
    // cannot pass the dialog under the name of its source.
    curve->SetName("");
    if (EditCurve(*curve, m_list, 0) != win::IDOK)
        return;
    if (imaging::CalibrationEntry* e = m_list.Add(*curve))
        AppendRow(e, true);
}

void CCalibrationManagerDlg::OnDelete() {
    const int32_t sel = GetSelection(IDC_LIST);
    if (sel < 0 || sel >= static_cast<int32_t>(m_rows.size()))
        return;
    // When the list refuses the removal, the rows still match it and stay as they are.
    if (!m_list.Remove(m_rows[sel].entry))
        return;
    FillList();
}

void CCalibrationManagerDlg::OnEdit(int mode) {
    auto curve = LoadSelected();
    if (!curve)
        return;
    // LoadSelected has succeeded, so the selection is a valid index into m_rows here.
    const int32_t sel = GetSelection(IDC_LIST);
    imaging::CalibrationEntry* old = m_rows[sel].entry;
    curve->CopyFromEntry(*old);
    const imaging::CCalibrationCurve original = *curve;
    if (EditCurve(*curve, m_list, mode) != win::IDOK)
        return;
    // The old entry leaves the list before the edited curve is added, so a name the operator kept
    // is free again. From here until FillList, m_rows still points at the removed entry and must
    // not be used.
    if (!m_list.Remove(old))
        return;
    imaging::CalibrationEntry* added = m_list.Add(*curve);
    // When the edited curve cannot be stored, the calibration as it was is put back rather
    // than lost.
    if (!added)
        m_list.Add(original);
    FillList();
    if (added) {
        // The entry is found by its pointer because the refilled list may show it in another row
        // than before.
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].entry == added)
                SetSelection(IDC_LIST, static_cast<int32_t>(i));
        UpdateButtons();
    }
}

void CCalibrationManagerDlg::OnCoverage() {
    auto curve = LoadSelected();
    if (!curve)
        return;
    // The dialog changes percentages only, not the name or description, so the row's text stays
    // right and no refill is needed.
    if (RunCoverage(*curve) == win::IDOK)
        m_list.SaveCurve(curve->GetName(), *curve);
}

void CCalibrationManagerDlg::OnSelChangeColorSpace() {
    const int32_t sel = GetSelection(IDC_COLOR_SPACE);
    if (sel < 0 || sel >= static_cast<int32_t>(std::size(kOfferedSpaces)))
        return;
    // Choosing the space already shown must not refill the list, since that would clear the
    // selected row.
    if (kOfferedSpaces[sel] == m_nColorSpace)
        return;
    m_nColorSpace = kOfferedSpaces[sel];
    FillList();
}

// --- The Edit dialog -------------------------------------------------------------------------

CCalibrationEditDlg::CCalibrationEditDlg(imaging::CCalibrationCurve& curve,
                                         const imaging::CCalibrationList& list, int mode)
    : DialogModel(IDD, UiString(mode == 0 ? IDS_CAL_EDIT_UNCALIBRATED : IDS_CAL_EDIT_CALIBRATED)),
      m_curve(curve),
      m_list(list),
      m_nMode(mode),
      m_nChannels(curve.GetChannelCount()),
      m_nPoints(curve.GetPointCount()) {
    // Labels without ids of their own get ids below zero.
    AddControl(-2, ControlKind::Static, "Name :").row = 0;
    AddControl(IDC_NAME, ControlKind::Edit).row = 0;
    AddControl(-3, ControlKind::Static, "Description :").row = 1;
    AddControl(IDC_DESCRIPTION, ControlKind::Edit).row = 1;
    AddControl(-4, ControlKind::Static, "&Measurements as :").row = 2;
    AddControl(IDC_MEASURE_TYPE, ControlKind::ComboBox).row = 2;
    AddControl(-5, ControlKind::Static, "&Channel :").row = 2;
    AddControl(IDC_CHANNEL, ControlKind::ComboBox).row = 2;
    // All kRows fields are created, whatever the curve's number of points; OnInitDialog blanks and
    // disables the surplus. Four fields share a row: field 5 goes to row 10 + 5 / 4 = 11.
    for (int i = 0; i < kRows; ++i) {
        ItemState& label = AddControl(IDC_LABEL_FIRST + i, ControlKind::Static);
        label.row = 10 + i / 4;
        label.width = 40;
        ItemState& field = AddControl(IDC_VALUE_FIRST + i, ControlKind::Edit);
        field.row = 10 + i / 4;
        field.width = 70;
        OnNotify(IDC_VALUE_FIRST + i, NotifyCode::SetFocus, [this, i] { OnSetFocusValue(i); });
        OnNotify(IDC_VALUE_FIRST + i, NotifyCode::KillFocus, [this, i] { OnKillFocusValue(i); });
    }
    AddControl(IDC_RESET, ControlKind::Button, "&Reset");
    AddControl(win::IDOK, ControlKind::Button, "OK").isDefault = true;
    AddControl(win::IDCANCEL, ControlKind::Button, "Cancel");
    OnNotify(IDC_CHANNEL, NotifyCode::SelChange, [this] { OnSelChangeChannel(); });
    OnNotify(IDC_RESET, NotifyCode::Clicked, [this] { OnReset(); });
}

// Joins the current channel's prefix to the patch's nominal value with its fraction cut off:
// prefix "P" and 25.0 give "P25". It depends on m_nChannel, so that must be set first.
std::string CCalibrationEditDlg::PatchLabel(int row) const {
    const int space = m_curve.GetColorSpace();
    return UiStringPart(IDS_CAL_PREFIXES_FIRST + space, m_nChannel) +
           std::to_string(static_cast<int>(m_curve.GetNominal(m_nChannel, row)));
}

bool CCalibrationEditDlg::OnInitDialog() {
    SetItems(IDC_MEASURE_TYPE, {"% Dot"});
    SetSelection(IDC_MEASURE_TYPE, m_curve.GetMeasureType());
    std::vector<std::string> channels;
    for (int c = 0; c < m_nChannels; ++c)
        channels.push_back(UiStringPart(IDS_CAL_CHANNELS_FIRST + m_curve.GetColorSpace(), c));
    SetItems(IDC_CHANNEL, channels);
    for (int i = m_nPoints; i < kRows; ++i) {
        SetDlgItemText(IDC_LABEL_FIRST + i, "");
        EnableWindow(IDC_VALUE_FIRST + i, false);
    }
    SetDlgItemText(IDC_NAME, m_curve.GetName());
    SetDlgItemText(IDC_DESCRIPTION, m_curve.GetDescription());
    SetSelection(IDC_CHANNEL, 0);
    ShowChannel(0);
    return true;
}

// Overwrites the shared fields with the channel's stored values. Whatever was typed for the
// previous channel is lost unless ValidateChannel stored it before.
void CCalibrationEditDlg::ShowChannel(int channel) {
    m_nChannel = channel;
    for (int i = 0; i < m_nPoints && i < kRows; ++i) {
        SetDlgItemText(IDC_LABEL_FIRST + i, PatchLabel(i));
        SetDlgItemText(IDC_VALUE_FIRST + i, TwoDecimals(m_curve.GetMeasured(channel, i)));
    }
}

// Checks the fields of the current channel and stores them only when all of them pass, so a
// failure leaves the curve untouched. Each value must lie within 0 to 100 and not be below the one
// before it: 0, 12.5, 12.5 passes, while 0, 12.5, 10 fails and names the second and third patches.
// atof gives 0 for an empty or non-numeric text, which is then checked like a typed 0.
bool CCalibrationEditDlg::ValidateChannel() {
    std::vector<double> values;
    double previous = 0;
    for (int i = 0; i < m_nPoints && i < kRows; ++i) {
        const double v = std::atof(GetDlgItemText(IDC_VALUE_FIRST + i).c_str());
        if (v < 0 || v > 100) {
            win::AfxMessageBox(Format(IDS_CAL_VALUE_RANGE, {PatchLabel(i)}),
                               win::MB_OK | win::MB_ICONEXCLAMATION);
            return false;
        }
        // For the first field previous is 0 and negative values are already refused, so this
        // branch cannot ask for the label of row -1.
        if (v < previous) {
            win::AfxMessageBox(Format(IDS_CAL_NOT_MONOTONIC, {PatchLabel(i - 1), PatchLabel(i)}),
                               win::MB_OK | win::MB_ICONEXCLAMATION);
            return false;
        }
        previous = v;
        values.push_back(v);
    }
    for (size_t i = 0; i < values.size(); ++i)
        m_curve.SetMeasured(m_nChannel, static_cast<int>(i), values[i]);
    return true;
}

void CCalibrationEditDlg::OnSelChangeChannel() {
    const int32_t sel = GetSelection(IDC_CHANNEL);
    if (sel == m_nChannel || sel < 0)
        return;
    // m_nChannel still names the channel being left, so its values are checked and stored under
    // the right one. On failure the combo goes back to that channel and the typed values stay
    // visible for correction.
    if (ValidateChannel())
        ShowChannel(sel);
    else
        SetSelection(IDC_CHANNEL, m_nChannel);
}

void CCalibrationEditDlg::OnReset() {
    // Changes only the working copy that EditCurve made, so Cancel still discards the reset.
    m_curve.ResetChannel(m_nChannel);
    ShowChannel(m_nChannel);
}

void CCalibrationEditDlg::OnSetFocusValue(int row) {
    m_nNumericRow = row;
}

void CCalibrationEditDlg::OnKillFocusValue(int row) {
    // The row is cleared only if it is still the remembered one; when the next field's focus
    // notice arrives first, its row is kept.
    if (m_nNumericRow == row)
        m_nNumericRow = -1;
    const double v = std::atof(GetDlgItemText(IDC_VALUE_FIRST + row).c_str());
    // Shows the value rounded to hundredths: 12.346 gives 1234.6 + 0.5 = 1235.1, cut to 1235 and
    // shown as 12.35. Only the text changes here; the curve gets the value in ValidateChannel.
    SetDlgItemText(IDC_VALUE_FIRST + row, TwoDecimals(static_cast<int>(v * 100 + 0.5) / 100.0));
}

// Only the visible channel needs checking, since any other channel was checked when the operator
// left it. Each failed test shows its message and keeps the dialog open, and the name and
// description are written only after all tests pass.
void CCalibrationEditDlg::OnOK() {
    if (!ValidateChannel())
        return;
    const std::string name = NormaliseCalibrationName(GetDlgItemText(IDC_NAME));
    const std::string description = GetDlgItemText(IDC_DESCRIPTION);
    if (name.find_first_of("\\/:*?\"<>|") != std::string::npos) {
        Message(IDS_CAL_NAME_CHARACTERS);
        return;
    }
    if (name.empty()) {
        Message(IDS_CAL_EMPTY_NAME);
        return;
    }
    // The limits count bytes, not characters: at most 63 for the name and 127 for the description.
    if (name.size() >= 64) {
        Message(IDS_CAL_NAME_TOO_LONG);
        return;
    }
    if (description.size() >= 128) {
        Message(IDS_CAL_DESCRIPTION_TOO_LONG);
        return;
    }
    // A curve may keep its own name or change only its letter case, although the list already
    // holds that name; any other existing name is refused.
    if (!win::EqualNoCase(name, m_curve.GetName()) && m_list.Exists(name)) {
        Message(IDS_CAL_NAME_USED);
        return;
    }
    m_curve.SetName(name);
    m_curve.SetDescription(description);
    EndDialog(win::IDOK);
}

// --- The Coverage dialog ---------------------------------------------------------------------

CCoverageDlg::CCoverageDlg(imaging::CCalibrationCurve& curve)
    : DialogModel(IDD, "Coverage"), m_curve(curve), m_nChannels(curve.GetChannelCount()) {
    // Each channel gets one row with its name, a slider from 0 to 200, the number and a percent
    // sign. The sign has no id of its own, so it takes -10, -11 and so on, one per channel.
    for (int c = 0; c < m_nChannels; ++c) {
        ItemState& name = AddControl(IDC_NAME_FIRST + c, ControlKind::Static);
        name.row = c;
        name.width = 70;
        ItemState& slider = AddControl(IDC_SLIDER_FIRST + c, ControlKind::Slider);
        slider.row = c;
        slider.lower = 0;
        slider.upper = 200;
        slider.width = 240;
        AddControl(IDC_NUMBER_FIRST + c, ControlKind::Static).row = c;
        AddControl(-10 - c, ControlKind::Static, "%").row = c;
        OnNotify(IDC_SLIDER_FIRST + c, NotifyCode::Change, [this, c] { OnSliderMoved(c); });
    }
    AddControl(IDC_RESET, ControlKind::Button, "Reset");
    AddControl(win::IDOK, ControlKind::Button, "OK").isDefault = true;
    AddControl(win::IDCANCEL, ControlKind::Button, "Cancel");
    OnNotify(IDC_RESET, NotifyCode::Clicked, [this] { OnReset(); });
}

bool CCoverageDlg::OnInitDialog() {
    for (int c = 0; c < m_nChannels; ++c) {
        SetDlgItemText(IDC_NAME_FIRST + c,
                       UiStringPart(IDS_CAL_CHANNELS_FIRST + m_curve.GetColorSpace(), c));
        SetRange(IDC_SLIDER_FIRST + c, 0, 200);
        SetValue(IDC_SLIDER_FIRST + c, m_curve.GetPercent(c));
        SetDlgItemText(IDC_NUMBER_FIRST + c, std::to_string(m_curve.GetPercent(c)));
    }
    return true;
}

// Updates only the number beside the slider; the curve receives the slider positions in OnOK.
void CCoverageDlg::OnSliderMoved(int c) {
    SetDlgItemText(IDC_NUMBER_FIRST + c, std::to_string(GetValue(IDC_SLIDER_FIRST + c)));
}

// Sets the slider, the number and the curve together, so all three agree on 100 for each channel
// without waiting for OK.
void CCoverageDlg::OnReset() {
    for (int c = 0; c < m_nChannels; ++c) {
        SetValue(IDC_SLIDER_FIRST + c, 100);
        SetDlgItemText(IDC_NUMBER_FIRST + c, "100");
        m_curve.SetPercent(c, 100);
    }
}

void CCoverageDlg::OnOK() {
    for (int c = 0; c < m_nChannels; ++c)
        m_curve.SetPercent(c, GetValue(IDC_SLIDER_FIRST + c));
    EndDialog(win::IDOK);
}

}  // namespace ui
