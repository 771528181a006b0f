// Cassettes: the named, numbered media holders of the output devices, kept in one file for
// the whole program, "Cassette.dat" in "Config\Cassette.Ctrl" under the program folder.
//
// "Cassette.dat" (little-endian, signed 32-bit integers, IEEE doubles): the version 1001, the
// record count, then per record the name (an int32 byte length, 0..255, and the bytes with no
// terminating zero), the number (int32), the width and the length (doubles, inches).
//
// The "Cassette Manager" dialog (229) lists and edits them and serves, unshown, as the loader
// for the lookups; the "Cassette Entry" dialog (230) edits one cassette.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tovra/dialogs/controls.h"

namespace tovra {

constexpr int32_t kCassetteVersion = 1001;
constexpr size_t kCassetteNameMax = 255;
// A larger file is not a cassette list.
constexpr uint64_t kCassetteFileMaxBytes = 64ull << 20;

struct CassetteRecord {
    int32_t mark = 0;  // 4 while the record is being edited
    std::string name;
    int32_t number = 0;
    double width = 0;   // inches
    double length = 0;  // inches
};

// Reads the bytes of a cassette file into `out` (records read before a failure stay): 0, -2
// version unreadable, -3 version other than 1001, -4 count unreadable (or negative), -5 a
// record not whole or a name length outside 0..255.
int ReadCassetteFile(std::string_view bytes, std::vector<CassetteRecord>& out);
// The bytes of a cassette file: 0, or -5 (and nothing) when a name is longer than 255 bytes.
int WriteCassetteFile(const std::vector<CassetteRecord>& records, std::string& out);

// The folder "Config\Cassette.Ctrl" under the program folder, created with its parents; and
// the file in it.
std::string GetCassetteDir();
std::string GetCassetteFilePath();

class CCassetteEntryDlg;

class CCassetteMgrDlg {
  public:
    static constexpr int IDD = 229;
    static constexpr int IDC_NEW = 3;
    static constexpr int IDC_EDIT = 4;
    static constexpr int IDC_COPY = 1145;
    static constexpr int IDC_DELETE = 1076;
    static constexpr int IDC_LIST = 1151;
    static constexpr int IDC_UNIT = 1171;

    // Runs a Cassette Entry dialog modally and gives its result (IDOK or IDCANCEL).
    using EntryRunner = std::function<int(CCassetteEntryDlg&)>;

    // Builds the path and loads the file.
    explicit CCassetteMgrDlg(int32_t unit = 0);

    std::string Caption() const { return "Cassette Manager"; }

    int LoadCassettes();
    // 0, or -1 when the file cannot be written (the old file stays), -5 when a name cannot be
    // held by the file.
    int SaveCassettes();
    int FindCassette(std::string_view name) const;
    int32_t GetCassetteNumber(std::string_view name) const;
    int GetCassetteSize(std::string_view name, double& width, double& length) const;
    void GetCassetteNames(std::vector<std::string>& names) const;

    const std::vector<CassetteRecord>& Records() const { return m_records; }
    std::vector<CassetteRecord>& Records() { return m_records; }
    const std::string& FilePath() const { return m_strFilePath; }
    int LastLoadResult() const { return lastLoad_; }

    // The dialog.
    void SetEntryRunner(EntryRunner runner) { runner_ = std::move(runner); }
    bool OnInitDialog();
    void OnListSelection(int row);
    void OnUnitChanged(int unitIndex);
    void OnNew();
    void OnEdit();
    void OnCopy();
    void OnDelete();
    // Saves and closes; a failed save is reported and the dialog stays open.
    bool OnOK();
    void OnCancel() { result_ = IDCANCEL; }
    int Result() const { return result_; }
    ControlTable& Controls() { return controls_; }

  private:
    void FillList();
    void DisableRowButtons();
    std::string SelectedName() const;

    std::vector<CassetteRecord> m_records;
    std::string m_strFilePath;
    int32_t m_nUnit = 0;
    ControlTable controls_;
    EntryRunner runner_;
    int result_ = 0;
    int lastLoad_ = 0;
};

class CCassetteEntryDlg {
  public:
    static constexpr int IDD = 230;
    static constexpr int IDC_UNIT = 1171;
    static constexpr int IDC_NUMBER = 1153;
    static constexpr int IDC_LENGTH = 1079;
    static constexpr int IDC_NAME = 1152;
    static constexpr int IDC_WIDTH = 1078;

    CCassetteEntryDlg(int mode, const std::vector<CassetteRecord>* table, int32_t unit);

    std::string Caption() const { return "Cassette Entry"; }

    bool OnInitDialog();
    void OnWidthKillFocus();
    void OnLengthKillFocus();
    void OnUnitChanged(int unitIndex);
    // The duplicate checks; false (after the message) keeps the dialog open.
    bool OnOK();
    void OnCancel() { result_ = IDCANCEL; }
    int Result() const { return result_; }
    ControlTable& Controls() { return controls_; }

    int m_nMode;
    std::string m_strOpenedName;
    const std::vector<CassetteRecord>* m_pTable;
    int32_t m_nUnit;
    double m_dWidth = 0;
    double m_dLength = 0;
    // The texts of the edits.
    std::string m_strLength;
    std::string m_strName;
    std::string m_strNumber;
    std::string m_strWidth;

  private:
    void ShowLengths();
    ControlTable controls_;
    int result_ = 0;
};

// The unit names of the unit lists, in order (item data 0..3).
const char* UnitName(int unit);
// A length in inches shown in a unit as "%.2f".
std::string FormatInUnit(double inches, int unit);
// Reads a number with "%lf" in `unit` and gives inches; false when the text holds none.
bool ParseInUnit(const std::string& text, int unit, double& inches);

}  // namespace tovra
