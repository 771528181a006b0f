// The report list whose cells are edited in place: a click on a cell of the focused row opens
// a drop-down combo over a combo column's cell or an edit box over any other editable cell.
// When the editor closes, the cell takes its text and the dialog that holds the list is told
// (message 0x83FD); before a combo opens the dialog fills its choices (0x83FC).
//
// Each list owns one combo and one edit, shared by all its cells, so that destroying a list
// frees only its own editors.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

constexpr uint32_t WM_APP = 0x8000;
constexpr uint32_t WM_EDITLIST_GETCHOICES = WM_APP + 1020;  // 0x83FC
constexpr uint32_t WM_EDITLIST_CHANGED = WM_APP + 1021;     // 0x83FD
constexpr uint32_t ES_AUTOHSCROLL = 0x80, ES_AUTOVSCROLL = 0x40, ES_NOHIDESEL = 0x100;
constexpr uint32_t WS_VSCROLL = 0x00200000;
constexpr uint32_t kEditListEditStyle = ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_NOHIDESEL;  // 448
constexpr uint32_t kEditListComboStyle = 1350568131u;
constexpr int kMinComboColumnWidth = 10;

struct Point {
    int32_t x, y;
};
struct Rect {
    int32_t left, top, right, bottom;
};

// NMLVDISPINFO of an ended edit: the list, the editor's id, LVN_ENDLABELEDIT; the cell.
struct NMLVDISPINFO {
    void* hwndFrom = nullptr;
    int idFrom = 0;
    int code = 0;       // LVN_ENDLABELEDIT
    uint32_t mask = 0;  // LVIF_TEXT
    int iItem = -1;
    int iSubItem = -1;
    std::string pszText;
    int cchTextMax = 0;
};
constexpr int LVN_ENDLABELEDIT = -106;
constexpr uint32_t LVIF_TEXT = 1;

class CEditListCtrl;

class CInPlaceCombo {
  public:
    // The list's own combo.
    static CInPlaceCombo& GetInstance(CEditListCtrl& list);

    bool IsOpen() const { return m_bOpen; }
    int m_nRow = -1;
    int m_nColumn = -1;
    int m_bCancelled = 0;
    std::string m_strCancelText;
    std::vector<std::string> m_choices;
    int m_nSelection = -1;
    Rect m_rect{};  // where it lies, its drop-down included
    bool m_bCreated = false;
    bool m_bOpen = false;
};

class CInPlaceEdit {
  public:
    static CInPlaceEdit& GetInstance(CEditListCtrl& list);

    bool IsOpen() const { return m_bOpen; }
    int m_nRow = -1;
    int m_nColumn = -1;
    int m_bCancelled = 0;
    std::string m_strAllowed;
    std::string m_strInitial;
    std::string m_strText;  // what the edit holds now
    Rect m_rect{};
    bool m_bOpen = false;
};

class CEditListCtrl {
  public:
    // The dialog that holds the list: SendMessage to the parent (0x83FC with the column and
    // the choices to fill, 0x83FD with the control id and the edit).
    struct Parent {
        std::function<void(int column, std::vector<std::string>& choices)> getChoices;
        std::function<intptr_t(int controlId, const NMLVDISPINFO& info)> changed;
        // The editor's NMLVDISPINFO as WM_NOTIFY; the list reflects it (OnEndLabelEdit).
        std::function<void(const NMLVDISPINFO& info)> notify;
    };
    // MessageBeep(MB_ICONEXCLAMATION) for a refused character.
    using Beeper = std::function<void()>;

    explicit CEditListCtrl(int controlId = 0);
    ~CEditListCtrl();
    CEditListCtrl(const CEditListCtrl&) = delete;
    CEditListCtrl& operator=(const CEditListCtrl&) = delete;

    void SetParent(Parent parent) { parent_ = std::move(parent); }
    void SetBeeper(Beeper beep) { beep_ = std::move(beep); }
    int GetDlgCtrlID() const { return m_nID; }

    void SetComboColumn(int column, bool on);
    void SetReadOnlyColumn(int column, bool on);
    bool IsComboColumn(int column) const;
    bool IsReadOnlyColumn(int column) const;
    void SetComboScroll(bool on);
    uint32_t GetComboStyle() const { return m_dwComboStyle; }
    uint32_t GetEditStyle() const { return m_dwEditStyle; }
    void SetAllowedChars(std::string_view chars) { m_strAllowed = std::string(chars); }

    // The list's contents and look (the view keeps them in step with the toolkit's list).
    int InsertColumn(int column, std::string_view heading, int width);
    int InsertItem(int row, std::string_view text);
    void SetItemText(int row, int column, std::string_view text);
    std::string GetItemText(int row, int column) const;
    int GetItemCount() const { return static_cast<int>(m_rows.size()); }
    int GetColumnCount() const { return static_cast<int>(m_widths.size()); }
    int GetColumnWidth(int column) const;
    std::string GetColumnHeading(int column) const;
    void SetColumnWidth(int column, int width);
    void SetGeometry(int clientWidth, int clientHeight, int headerHeight, int rowHeight);
    int GetRowHeight() const { return m_nRowHeight; }
    void SetEditLabels(bool on) { m_bEditLabels = on; }
    void SetReportView(bool on) { m_bReport = on; }
    int GetFocusedItem() const { return m_nFocused; }
    int GetTopIndex() const { return m_nTop; }
    int GetScrollX() const { return m_nScrollX; }
    int GetLastRow() const { return m_nLastRow; }

    bool HitTestEx(Point point, int& row, int& column) const;
    // The item's bounds for a column, cut to the client area (client coordinates).
    Rect GetCellRect(int row, int column) const;

    // WM_LBUTTONDOWN: returns whether the list's default handling ran.
    bool OnLButtonDown(Point point, bool shift, bool ctrl);
    // LVN_BEGINLABELEDIT: always refused (true).
    bool OnBeginLabelEdit() const { return true; }
    // WM_HSCROLL / WM_VSCROLL: the list takes the focus, which ends an open editor.
    void OnScroll();

    // Opening the editors (also from the click).
    bool ShowInPlaceCombo(int row, int column, const std::vector<std::string>& choices,
                          int selection);
    bool ShowInPlaceEdit(int row, int column, std::string_view text);

    // The editors' input, as the view reports it.
    void OnEditorKey(bool escape);  // Return or Escape in the open editor
    // WM_CHAR in the edit: false when refused (beeped).
    bool OnEditChar(char ch, bool ctrl);
    // A paste into the edit: false when refused (silently).
    bool OnEditPaste(std::string_view clipboard);
    void OnEditChange(std::string_view text);  // the edit's text as typed
    void OnComboSelect(int selection);
    void OnComboCloseUp();
    // The editor lost the focus: it reports the cell and closes.
    void OnEditorKillFocus();

    // LVN_ENDLABELEDIT reflected back: the cell takes the text, 0x83FD goes to the parent.
    intptr_t OnEndLabelEdit(const NMLVDISPINFO& info);

    CInPlaceCombo& Combo() { return *combo_; }
    CInPlaceEdit& Edit() { return *edit_; }
    // Something the view draws changed (cells, editors).
    void SetChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

  private:
    bool EnsureVisible(int row);
    Rect CellRectInView(int row, int column);
    void Changed() const;

    int m_nID;
    std::vector<int> m_comboColumns;
    std::vector<int> m_readOnlyColumns;
    std::string m_strAllowed;
    uint32_t m_dwEditStyle = kEditListEditStyle;
    uint32_t m_dwComboStyle = kEditListComboStyle;
    int m_nLastRow = -1;

    std::vector<std::string> m_headings;
    std::vector<int> m_widths;
    std::vector<std::vector<std::string>> m_rows;
    int m_nClientWidth = 300, m_nClientHeight = 200, m_nHeaderHeight = 20, m_nRowHeight = 18;
    int m_nTop = 0, m_nScrollX = 0;
    int m_nFocused = -1;
    bool m_bEditLabels = true;
    bool m_bReport = true;

    std::unique_ptr<CInPlaceCombo> combo_;
    std::unique_ptr<CInPlaceEdit> edit_;
    Parent parent_;
    Beeper beep_;
    std::function<void()> changed_;
};

}  // namespace ui
