/*
 * Keeps a list of named cassettes, each with a number, a width and a length, in a small binary
 * file and lets the user change it through two dialogs. The manager loads the records when it is
 * constructed, changes them in memory only and writes them back when its OK is pressed. New, Edit
 * and Copy hand an entry dialog to the runner callback; that dialog checks name and number against
 * the manager's own records, and the manager takes its values only after IDOK. Lengths are held
 * and stored in inches; the chosen unit affects only what is shown and typed.
 */
#include "tovra/dialogs/cassette_mgr_dlg.h"

#include <cstdio>
#include <cstring>

#include "engine/layout/units.h"
#include "platform/byte_order.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/program.h"

namespace tovra {
namespace {

// Walks a byte string front to back. A read that finds too few bytes returns false and moves
// neither the position nor the output. Since at_ advances only after such a check, it never passes
// the end and the unsigned size() - at_ cannot wrap.
class Reader {
  public:
    explicit Reader(std::string_view b) : b_(b) {}
    bool Int(int32_t& v) {
        if (b_.size() - at_ < 4)
            return false;
        uint32_t u = 0;
        // Lowest byte first: the bytes 2C 01 00 00 give 300. The cast to unsigned char keeps bytes
        // from 80 hex up from being sign-extended into the higher bits.
        for (int i = 0; i < 4; ++i)
            u |= static_cast<uint32_t>(static_cast<unsigned char>(b_[at_ + i])) << (8 * i);
        at_ += 4;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool Double(double& v) {
        if (b_.size() - at_ < 8)
            return false;
        uint64_t u = 0;
        for (int i = 0; i < 8; ++i)
            u |= static_cast<uint64_t>(static_cast<unsigned char>(b_[at_ + i])) << (8 * i);
        at_ += 8;
        // The bit pattern is copied rather than converted, so a double comes back exactly as
        // PutDouble stored it.
        std::memcpy(&v, &u, 8);
        return true;
    }
    bool Bytes(size_t n, std::string& out) {
        if (b_.size() - at_ < n)
            return false;
        out.assign(b_.substr(at_, n));
        at_ += n;
        return true;
    }

  private:
    std::string_view b_;
    size_t at_ = 0;
};

void PutInt(std::string& out, int32_t v) {
    // Shifting the unsigned form gives negative numbers a defined byte sequence, which Reader::Int
    // turns back into the same value.
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

void PutDouble(std::string& out, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

int Box(const std::string& text) {
    return win::AfxMessageBox(text, win::MB_OK);
}

// Takes the leading integer of the text: "12a" gives 12, while empty or non-numeric text gives 0.
int ToInt(const std::string& text) {
    int v = 0;
    return std::sscanf(text.c_str(), "%d", &v) == 1 ? v : 0;
}

// What an entry dialog's OK gives a cassette.
void TakeEntry(const CCassetteEntryDlg& dlg, CassetteRecord& r) {
    r.name = dlg.m_strName;
    r.number = ToInt(dlg.m_strNumber);
    r.width = dlg.m_dWidth;
    r.length = dlg.m_dLength;
}

}  // namespace

// Returns 0, or a negative code for the part that failed: -2 version missing, -3 other version, -4
// bad count, -5 bad record. Records are appended to `out`, which is not cleared, and those read
// before a bad one stay there. Bytes after the last record are ignored.
int ReadCassetteFile(std::string_view bytes, std::vector<CassetteRecord>& out) {
    Reader r(bytes);
    int32_t version = 0, count = 0;
    if (!r.Int(version))
        return -2;
    if (version != kCassetteVersion)
        return -3;
    if (!r.Int(count) || count < 0)
        return -4;
    for (int32_t i = 0; i < count; ++i) {
        CassetteRecord rec;
        int32_t len = 0;
        // The length is tested for a negative value before the cast to size_t, which would turn -1
        // into a huge number.
        if (!r.Int(len) || len < 0 || static_cast<size_t>(len) > kCassetteNameMax)
            return -5;
        if (!r.Bytes(static_cast<size_t>(len), rec.name) || !r.Int(rec.number) ||
            !r.Double(rec.width) || !r.Double(rec.length))
            return -5;
        out.push_back(std::move(rec));
    }
    return 0;
}

// Writes the layout ReadCassetteFile expects: version and count, then for each record name length,
// name, number, width and length. A record takes 24 bytes plus its name, so one cassette named
// "A4" makes a file of 8 + 26 = 34 bytes. The mark is not stored.
int WriteCassetteFile(const std::vector<CassetteRecord>& records, std::string& out) {
    out.clear();
    PutInt(out, kCassetteVersion);
    PutInt(out, static_cast<int32_t>(records.size()));
    for (const CassetteRecord& rec : records) {
        if (rec.name.size() > kCassetteNameMax) {
            // A name the reader would refuse fails the whole write, and the output is emptied so
            // that no partial list can be used.
            out.clear();
            return -5;
        }
        PutInt(out, static_cast<int32_t>(rec.name.size()));
        out += rec.name;
        PutInt(out, rec.number);
        PutDouble(out, rec.width);
        PutDouble(out, rec.length);
    }
    return 0;
}

// Creates the folder on each call, so asking for the path is enough to have it made before a save.
std::string GetCassetteDir() {
    std::string dir = win::GetProgramDir();
    if (dir.empty() || dir.back() != '\\')
        dir += '\\';
    dir += "Config\\Cassette.Ctrl";
    win::CreateDirectoryTree(dir);
    return dir;
}

std::string GetCassetteFilePath() {
    return GetCassetteDir() + "\\Cassette.dat";
}

// The position in the array is the unit number, which the dialogs also store as item data of their
// unit lists. An unknown unit gives an empty name.
const char* UnitName(int unit) {
    static const char* const kNames[] = {"inch", "mm", "cm", "point"};
    return unit >= 0 && unit < 4 ? kNames[unit] : "";
}

std::string FormatInUnit(double inches, int unit) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", engine::ConvertLength(inches, engine::UNIT_INCH, unit));
    return buf;
}

// Reads the leading number, so "12.5 mm" counts as 12.5 in `unit`, whatever unit the text names.
// Without a number `inches` keeps its old value.
bool ParseInUnit(const std::string& text, int unit, double& inches) {
    double v = 0;
    if (std::sscanf(text.c_str(), "%lf", &v) != 1)
        return false;
    inches = engine::ConvertLength(v, unit, engine::UNIT_INCH);
    return true;
}

// ---- Manager

CCassetteMgrDlg::CCassetteMgrDlg(int32_t unit) : m_nUnit(unit) {
    // The path must be set before LoadCassettes, which reads from it. The load's code is only kept
    // in lastLoad_; a failed load still leaves a usable dialog with the records read so far.
    m_strFilePath = GetCassetteFilePath();
    lastLoad_ = LoadCassettes();
    controls_[IDC_NEW].text = "New";
    controls_[IDC_EDIT].text = "Edit";
    controls_[IDC_COPY].text = "Copy";
    controls_[IDC_DELETE].text = "Delete";
}

int CCassetteMgrDlg::LoadCassettes() {
    m_records.clear();
    std::string bytes;
    if (!win::ReadWholeFile(m_strFilePath, bytes, kCassetteFileMaxBytes))
        return -1;
    return ReadCassetteFile(bytes, m_records);
}

// The list is encoded in full before the file is touched, so a name that is too long (-5) leaves
// the old file as it was. A failed write gives -1.
int CCassetteMgrDlg::SaveCassettes() {
    std::string bytes;
    if (WriteCassetteFile(m_records, bytes) != 0)
        return -5;
    return win::WriteFileAtomic(m_strFilePath, bytes) ? 0 : -1;
}

// Compares without regard to case and returns the index of the first match, or -1. The index holds
// only until m_records changes.
int CCassetteMgrDlg::FindCassette(std::string_view name) const {
    for (size_t i = 0; i < m_records.size(); ++i)
        if (win::EqualNoCase(m_records[i].name, name))
            return static_cast<int>(i);
    return -1;
}

int32_t CCassetteMgrDlg::GetCassetteNumber(std::string_view name) const {
    const int i = FindCassette(name);
    return i < 0 ? -1 : m_records[i].number;
}

// Sizes are in inches; an unknown name sets both to 0 and returns -1.
int CCassetteMgrDlg::GetCassetteSize(std::string_view name, double& width, double& length) const {
    const int i = FindCassette(name);
    if (i < 0) {
        width = length = 0;
        return -1;
    }
    width = m_records[i].width;
    length = m_records[i].length;
    return 0;
}

void CCassetteMgrDlg::GetCassetteNames(std::vector<std::string>& names) const {
    names.clear();
    for (const CassetteRecord& r : m_records)
        names.push_back(r.name);
}

bool CCassetteMgrDlg::OnInitDialog() {
    controls_.ResetContent(IDC_UNIT);
    for (int u = 0; u < 4; ++u)
        controls_.AddString(IDC_UNIT, UnitName(u), u);
    controls_.SelectByData(IDC_UNIT, m_nUnit);
    FillList();
    DisableRowButtons();
    return true;
}

// Rows are added in the order of m_records, so a row number is also a record index. SelectedName
// and OnDelete depend on this, so the list must be refilled after each change of the records.
void CCassetteMgrDlg::FillList() {
    controls_.ResetContent(IDC_LIST);
    for (const CassetteRecord& r : m_records)
        controls_.AddString(IDC_LIST, r.name + "\t" + std::to_string(r.number) + "\t" +
                                          FormatInUnit(r.width, m_nUnit) + "\t" +
                                          FormatInUnit(r.length, m_nUnit));
}

void CCassetteMgrDlg::DisableRowButtons() {
    for (int id : {IDC_EDIT, IDC_COPY, IDC_DELETE})
        controls_.Enable(id, false);
}

void CCassetteMgrDlg::OnListSelection(int row) {
    controls_.SetCurSel(IDC_LIST, row);
    const bool on = controls_.GetCurSel(IDC_LIST) >= 0;
    for (int id : {IDC_EDIT, IDC_COPY, IDC_DELETE})
        controls_.Enable(id, on);
}

void CCassetteMgrDlg::OnUnitChanged(int unitIndex) {
    controls_.SetCurSel(IDC_UNIT, unitIndex);
    const int sel = controls_.GetCurSel(IDC_UNIT);
    if (sel >= 0)
        m_nUnit = controls_.Get(IDC_UNIT).items[sel].data;
    // The selected row is remembered because FillList empties the list; the records have not
    // changed, so the same row is still the same cassette.
    const int row = controls_.GetCurSel(IDC_LIST);
    FillList();
    controls_.SetCurSel(IDC_LIST, row);
}

std::string CCassetteMgrDlg::SelectedName() const {
    const int row = controls_.GetCurSel(IDC_LIST);
    return row >= 0 && row < static_cast<int>(m_records.size()) ? m_records[row].name : "";
}

// Without a runner, or on any answer but IDOK, nothing is added. The entry dialog holds a pointer
// to m_records, so the new record is pushed only after the dialog has finished.
void CCassetteMgrDlg::OnNew() {
    CCassetteEntryDlg dlg(1, &m_records, m_nUnit);
    if (runner_ && runner_(dlg) == IDOK) {
        CassetteRecord r;
        TakeEntry(dlg, r);
        m_records.push_back(std::move(r));
        FillList();
    }
    DisableRowButtons();
}

void CCassetteMgrDlg::OnEdit() {
    const int i = FindCassette(SelectedName());
    // With no row selected SelectedName gives "", which could match a cassette with an empty name;
    // the selection test rules that out.
    if (i >= 0 && controls_.GetCurSel(IDC_LIST) >= 0) {
        // Mark 4 makes the entry dialog's OnOK skip this record, so that a cassette may keep its
        // own name and number. It is cleared after the dialog whatever the answer, or later
        // duplicate checks would skip the record too.
        m_records[i].mark = 4;
        CCassetteEntryDlg dlg(4, &m_records, m_nUnit);
        dlg.m_strOpenedName = m_records[i].name;
        dlg.m_strName = m_records[i].name;
        dlg.m_strNumber = std::to_string(m_records[i].number);
        char buf[64];
        // The texts handed over are in inches whatever m_nUnit is, because the entry dialog's
        // OnInitDialog reads them as inches.
        std::snprintf(buf, sizeof buf, "%.4f", m_records[i].width);
        dlg.m_strWidth = buf;
        std::snprintf(buf, sizeof buf, "%.4f", m_records[i].length);
        dlg.m_strLength = buf;
        const int answer = runner_ ? runner_(dlg) : IDCANCEL;
        m_records[i].mark = 0;
        if (answer == IDOK) {
            TakeEntry(dlg, m_records[i]);
            FillList();
        }
    }
    DisableRowButtons();
}

void CCassetteMgrDlg::OnCopy() {
    // Proposes the number of the last record plus one, not the highest number plus one: 1, 9, 4
    // gives 5. The entry dialog still checks it for duplicates.
    const int32_t next = m_records.empty() ? 1 : m_records.back().number + 1;
    const int i = FindCassette(SelectedName());
    if (i >= 0 && controls_.GetCurSel(IDC_LIST) >= 0) {
        // The name is left empty, since a copy needs a name of its own; only the sizes are carried
        // over.
        CCassetteEntryDlg dlg(2, &m_records, m_nUnit);
        dlg.m_strNumber = std::to_string(next);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%f", m_records[i].width);
        dlg.m_strWidth = buf;
        std::snprintf(buf, sizeof buf, "%f", m_records[i].length);
        dlg.m_strLength = buf;
        if (runner_ && runner_(dlg) == IDOK) {
            CassetteRecord r;
            TakeEntry(dlg, r);
            m_records.push_back(std::move(r));
            FillList();
        }
    }
    DisableRowButtons();
}

void CCassetteMgrDlg::OnDelete() {
    const int row = controls_.GetCurSel(IDC_LIST);
    if (row >= 0 && row < static_cast<int>(m_records.size())) {
        // Erases by row, not by name, and only in memory; the file keeps the cassette until OnOK
        // saves.
        m_records.erase(m_records.begin() + row);
        FillList();
    }
    DisableRowButtons();
}

bool CCassetteMgrDlg::OnOK() {
    const int saved = SaveCassettes();
    // A failed save returns false without setting result_, so the edited list stays in memory and
    // OK can be tried again.
    if (saved != 0) {
        Box("Error: Can't save the cassette list: " + m_strFilePath);
        return false;
    }
    result_ = IDOK;
    return true;
}

// ---- Entry

CCassetteEntryDlg::CCassetteEntryDlg(int mode, const std::vector<CassetteRecord>* table,
                                     int32_t unit)
    : m_nMode(mode), m_pTable(table), m_nUnit(unit) {}

// Rebuilds both texts from the inch values, so switching units back and forth adds no rounding
// error to the lengths themselves.
void CCassetteEntryDlg::ShowLengths() {
    m_strWidth = FormatInUnit(m_dWidth, m_nUnit);
    m_strLength = FormatInUnit(m_dLength, m_nUnit);
    controls_.SetText(IDC_WIDTH, m_strWidth);
    controls_.SetText(IDC_LENGTH, m_strLength);
}

bool CCassetteEntryDlg::OnInitDialog() {
    // In mode 4, the one OnEdit uses, the number cannot be changed.
    controls_.Enable(IDC_NUMBER, m_nMode != 4);
    controls_.ResetContent(IDC_UNIT);
    for (int u = 0; u < 4; ++u)
        controls_.AddString(IDC_UNIT, UnitName(u), u);
    controls_.SelectByData(IDC_UNIT, m_nUnit);
    double v;
    // The caller's texts are inches and must be parsed before ShowLengths overwrites them in the
    // chosen unit. With cm, "10.0000" sets m_dWidth to 10 and is then shown as "25.40".
    if (std::sscanf(m_strWidth.c_str(), "%lf", &v) == 1)
        m_dWidth = v;
    if (std::sscanf(m_strLength.c_str(), "%lf", &v) == 1)
        m_dLength = v;
    controls_.SetText(IDC_NAME, m_strName);
    controls_.SetText(IDC_NUMBER, m_strNumber);
    ShowLengths();
    return true;
}

// Typed lengths reach the inch values only here and in OnLengthKillFocus, read in the unit current
// at that moment. Text without a number leaves the previous length in force.
void CCassetteEntryDlg::OnWidthKillFocus() {
    m_strWidth = controls_.Get(IDC_WIDTH).text;
    ParseInUnit(m_strWidth, m_nUnit, m_dWidth);
}

void CCassetteEntryDlg::OnLengthKillFocus() {
    m_strLength = controls_.Get(IDC_LENGTH).text;
    ParseInUnit(m_strLength, m_nUnit, m_dLength);
}

void CCassetteEntryDlg::OnUnitChanged(int unitIndex) {
    controls_.SetCurSel(IDC_UNIT, unitIndex);
    const int sel = controls_.GetCurSel(IDC_UNIT);
    if (sel >= 0)
        m_nUnit = controls_.Get(IDC_UNIT).items[sel].data;
    ShowLengths();
}

// Relies on the focus handlers for the lengths and reads only name and number from the controls.
// On a refusal it returns false and leaves result_ alone.
bool CCassetteEntryDlg::OnOK() {
    m_strName = controls_.Get(IDC_NAME).text;
    m_strNumber = controls_.Get(IDC_NUMBER).text;
    // The same limit as in WriteCassetteFile, checked here so that one long name cannot make the
    // later save of the whole list fail.
    if (m_strName.size() > kCassetteNameMax) {
        Box("Error!! The cassette name is too long.");
        return false;
    }
    const int32_t number = ToInt(m_strNumber);
    // Without a table the duplicate checks are skipped.
    if (m_pTable) {
        for (const CassetteRecord& r : *m_pTable) {
            if (r.mark == 4)
                continue;
            if (win::EqualNoCase(r.name, m_strName)) {
                Box("Error!! The cassette name exists.");
                return false;
            }
            if (r.number == number) {
                Box("Error!! The cassette number exists.");
                return false;
            }
        }
    }
    char buf[64];
    // Turns the texts back from the display unit to inches with two decimals; the doubles, which
    // TakeEntry uses, keep their full precision.
    std::snprintf(buf, sizeof buf, "%.2f", m_dWidth);
    m_strWidth = buf;
    std::snprintf(buf, sizeof buf, "%.2f", m_dLength);
    m_strLength = buf;
    result_ = IDOK;
    return true;
}

}  // namespace tovra
