/*
 * Keeps a report-style list of rows and columns and lets its cells be edited in place through one
 * text editor and one combo box. A click goes through HitTestEx to find the cell and opens the
 * editor that suits its column. Keys, scrolling, closing the combo and loss of focus all end in
 * OnEditorKillFocus, which picks the final text, notifies the parent and stores the text through
 * OnEndLabelEdit. Positions are worked out from the geometry set by SetGeometry and the scroll
 * offsets m_nTop and m_nScrollX.
 */
#include "ui/edit_list_ctrl.h"

#include <algorithm>

namespace ui {

CInPlaceCombo& CInPlaceCombo::GetInstance(CEditListCtrl& list) {
    return list.Combo();
}

CInPlaceEdit& CInPlaceEdit::GetInstance(CEditListCtrl& list) {
    return list.Edit();
}

CEditListCtrl::CEditListCtrl(int controlId)
    : m_nID(controlId),
      combo_(std::make_unique<CInPlaceCombo>()),
      edit_(std::make_unique<CInPlaceEdit>()) {}

CEditListCtrl::~CEditListCtrl() = default;

namespace {

// Treats the vector as a set: switching a column on twice leaves one entry, so switching it off
// once is enough.
void SetMember(std::vector<int>& list, int column, bool on) {
    auto it = std::find(list.begin(), list.end(), column);
    if (on && it == list.end())
        list.push_back(column);
    else if (!on && it != list.end())
        list.erase(it);
}

}  // namespace

void CEditListCtrl::SetComboColumn(int column, bool on) {
    SetMember(m_comboColumns, column, on);
}

void CEditListCtrl::SetReadOnlyColumn(int column, bool on) {
    SetMember(m_readOnlyColumns, column, on);
}

bool CEditListCtrl::IsComboColumn(int column) const {
    return std::find(m_comboColumns.begin(), m_comboColumns.end(), column) != m_comboColumns.end();
}

bool CEditListCtrl::IsReadOnlyColumn(int column) const {
    return std::find(m_readOnlyColumns.begin(), m_readOnlyColumns.end(), column) !=
           m_readOnlyColumns.end();
}

void CEditListCtrl::SetComboScroll(bool on) {
    m_dwComboStyle = on ? (m_dwComboStyle | WS_VSCROLL) : (m_dwComboStyle & ~WS_VSCROLL);
}

// The position is clamped and the one actually used is returned. Rows too short to reach the new
// column are left short, since GetItemText reads missing cells as empty.
int CEditListCtrl::InsertColumn(int column, std::string_view heading, int width) {
    column = std::clamp(column, 0, GetColumnCount());
    m_headings.insert(m_headings.begin() + column, std::string(heading));
    m_widths.insert(m_widths.begin() + column, width);
    for (auto& row : m_rows)
        if (static_cast<int>(row.size()) > column)
            row.insert(row.begin() + column, std::string());
    Changed();
    return column;
}

int CEditListCtrl::InsertItem(int row, std::string_view text) {
    row = std::clamp(row, 0, GetItemCount());
    // At least one cell is made, so cells[0] exists even before any column does.
    std::vector<std::string> cells(std::max(1, GetColumnCount()));
    cells[0] = std::string(text);
    m_rows.insert(m_rows.begin() + row, std::move(cells));
    Changed();
    return row;
}

void CEditListCtrl::SetItemText(int row, int column, std::string_view text) {
    if (row < 0 || row >= GetItemCount() || column < 0)
        return;
    auto& cells = m_rows[row];
    // Rows grow on demand. Writing column 3 of a row with one cell adds empty cells 1 and 2 as
    // well.
    if (static_cast<int>(cells.size()) <= column)
        cells.resize(column + 1);
    cells[column] = std::string(text);
    Changed();
}

std::string CEditListCtrl::GetItemText(int row, int column) const {
    if (row < 0 || row >= GetItemCount() || column < 0 ||
        column >= static_cast<int>(m_rows[row].size()))
        return {};
    return m_rows[row][column];
}

int CEditListCtrl::GetColumnWidth(int column) const {
    return column >= 0 && column < GetColumnCount() ? m_widths[column] : 0;
}

std::string CEditListCtrl::GetColumnHeading(int column) const {
    return column >= 0 && column < GetColumnCount() ? m_headings[column] : std::string();
}

void CEditListCtrl::SetColumnWidth(int column, int width) {
    if (column >= 0 && column < GetColumnCount())
        m_widths[column] = width;
}

void CEditListCtrl::SetGeometry(int clientWidth, int clientHeight, int headerHeight,
                                int rowHeight) {
    m_nClientWidth = clientWidth;
    m_nClientHeight = clientHeight;
    m_nHeaderHeight = headerHeight;
    // The height is used as a divisor in HitTestEx and EnsureVisible, so it must not be 0.
    m_nRowHeight = std::max(1, rowHeight);
}

// Both outputs are -1 unless a cell is hit. With a header of 20, rows of 16 and m_nTop at 3, y =
// 54 gives (54 - 20) / 16 = 2 and thus row 5.
bool CEditListCtrl::HitTestEx(Point p, int& row, int& column) const {
    row = column = -1;
    if (!m_bReport || p.y < m_nHeaderHeight || p.x < 0 || p.x >= m_nClientWidth)
        return false;
    const int r = m_nTop + (p.y - m_nHeaderHeight) / m_nRowHeight;
    if (r < 0 || r >= GetItemCount())
        return false;
    // Column edges are in client coordinates, so a list scrolled right starts left of 0.
    int left = -m_nScrollX;
    for (int c = 0; c < GetColumnCount(); ++c) {
        if (p.x >= left && p.x < left + m_widths[c]) {
            row = r;
            column = c;
            return true;
        }
        left += m_widths[c];
    }
    return false;
}

// Follows the present scroll position and cuts the right edge at the client width. The left edge
// may still be negative.
Rect CEditListCtrl::GetCellRect(int row, int column) const {
    int left = -m_nScrollX;
    for (int c = 0; c < column && c < GetColumnCount(); ++c)
        left += m_widths[c];
    const int top = m_nHeaderHeight + (row - m_nTop) * m_nRowHeight;
    Rect r{left, top, left + GetColumnWidth(column), top + m_nRowHeight};
    r.right = std::min(r.right, m_nClientWidth);
    return r;
}

// Scrolls by the least amount needed. With five visible rows and the top at 0, row 12 moves the
// top to 8, making it the last one shown.
bool CEditListCtrl::EnsureVisible(int row) {
    if (row < 0 || row >= GetItemCount())
        return false;
    const int visible = std::max(1, (m_nClientHeight - m_nHeaderHeight) / m_nRowHeight);
    if (row < m_nTop)
        m_nTop = row;
    else if (row >= m_nTop + visible)
        m_nTop = row - visible + 1;
    return true;
}

// The column must be valid, because m_widths is read without a check; both callers test it first.
// If the column is not wholly in view, it is scrolled to the left edge, so the start of a column
// wider than the client stays visible.
Rect CEditListCtrl::CellRectInView(int row, int column) {
    // LVM_SCROLL so that the column lies in view.
    int left = 0;
    for (int c = 0; c < column; ++c)
        left += m_widths[c];
    if (left - m_nScrollX < 0 || left - m_nScrollX + m_widths[column] > m_nClientWidth)
        m_nScrollX = std::max(0, left);
    Rect r = GetCellRect(row, column);
    r.left = std::max(0, r.left);
    return r;
}

bool CEditListCtrl::ShowInPlaceCombo(int row, int column, const std::vector<std::string>& choices,
                                     int selection) {
    // Must come before the rectangle is computed, since it can move m_nTop. The list may therefore
    // have scrolled even when the column is then refused.
    if (!EnsureVisible(row))
        return false;
    if (column < 0 || column >= GetColumnCount() || GetColumnWidth(column) < kMinComboColumnWidth)
        return false;
    Rect r = CellRectInView(row, column);
    const int n = static_cast<int>(choices.size());
    const int rows = n < 10 ? n + 10 : 11;
    r.bottom += rows * m_nRowHeight;
    CInPlaceCombo& c = *combo_;
    c.m_bCreated = true;
    c.m_bOpen = true;
    c.m_nRow = row;
    c.m_nColumn = column;
    c.m_bCancelled = 0;
    // The present cell text is kept as the result for a cancel or for a close without a valid
    // choice.
    c.m_strCancelText = GetItemText(row, column);
    c.m_choices = choices;
    c.m_nSelection = selection;
    c.m_rect = r;
    Changed();
    return true;
}

bool CEditListCtrl::ShowInPlaceEdit(int row, int column, std::string_view text) {
    if (!EnsureVisible(row) || column < 0 || column >= GetColumnCount())
        return false;
    CInPlaceEdit& e = *edit_;
    e.m_bOpen = true;
    e.m_nRow = row;
    e.m_nColumn = column;
    e.m_bCancelled = 0;
    // Copied on opening, so a later change to the list's m_strAllowed does not affect an editor
    // already in use.
    e.m_strAllowed = m_strAllowed;
    e.m_strInitial = std::string(text);
    e.m_strText = e.m_strInitial;
    e.m_rect = CellRectInView(row, column);
    Changed();
    return true;
}

// Returns true when a cell was hit, whether or not an editor opened. With Shift or Ctrl held, or
// with label editing off, the click only moves the focus.
bool CEditListCtrl::OnLButtonDown(Point point, bool shift, bool ctrl) {
    m_nLastRow = -1;
    int row = -1, column = -1;
    if (!HitTestEx(point, row, column))
        return false;
    m_nLastRow = row;
    // The list's default handling: the row is selected and focused (without Shift or Ctrl
    // held it becomes the focused item).
    m_nFocused = row;
    Changed();
    if (shift || ctrl || row < 0 || GetFocusedItem() != row || !m_bEditLabels)
        return true;
    if (IsComboColumn(column)) {
        std::vector<std::string> choices;
        if (parent_.getChoices)
            parent_.getChoices(column, choices);
        const std::string text = GetItemText(row, column);
        // Stays at -1 if the cell text is not among the choices; closing the combo without picking
        // then keeps the old text.
        int selection = -1;
        for (size_t i = 0; i < choices.size(); ++i)
            if (choices[i] == text) {
                selection = static_cast<int>(i);
                break;
            }
        ShowInPlaceCombo(row, column, choices, selection);
    } else if (!IsReadOnlyColumn(column)) {
        ShowInPlaceEdit(row, column, GetItemText(row, column));
    }
    return true;
}

void CEditListCtrl::OnScroll() {
    if (combo_->IsOpen() || edit_->IsOpen())
        OnEditorKillFocus();
}

// Escape only marks the editor as cancelled. Either way the editing ends on the common path below.
void CEditListCtrl::OnEditorKey(bool escape) {
    if (edit_->IsOpen()) {
        if (escape)
            edit_->m_bCancelled = 1;
    } else if (combo_->IsOpen()) {
        if (escape)
            combo_->m_bCancelled = 1;
    } else {
        return;
    }
    OnEditorKillFocus();  // the focus goes back to the list
}

bool CEditListCtrl::OnEditChar(char ch, bool ctrl) {
    if (!edit_->IsOpen())
        return false;
    const std::string& allowed = edit_->m_strAllowed;
    // Backspace, and Ctrl with C, V or X (codes 3, 22 and 24), pass whatever the filter says.
    // Pasted text is checked in OnEditPaste instead.
    const bool control = ch == 8 || (ctrl && (ch == 3 || ch == 22 || ch == 24));
    if (allowed.empty() || control || allowed.find(ch) != std::string::npos)
        return true;
    if (beep_)
        beep_();
    return false;
}

bool CEditListCtrl::OnEditPaste(std::string_view clipboard) {
    if (!edit_->IsOpen())
        return false;
    const std::string& allowed = edit_->m_strAllowed;
    if (allowed.empty())
        return true;
    // The paste is accepted or refused as a whole; one character outside the allowed set refuses
    // it.
    return std::all_of(clipboard.begin(), clipboard.end(),
                       [&allowed](char c) { return allowed.find(c) != std::string::npos; });
}

void CEditListCtrl::OnEditChange(std::string_view text) {
    if (edit_->IsOpen())
        edit_->m_strText = std::string(text);
}

void CEditListCtrl::OnComboSelect(int selection) {
    if (combo_->IsOpen())
        combo_->m_nSelection = selection;
}

void CEditListCtrl::OnComboCloseUp() {
    if (combo_->IsOpen())
        OnEditorKillFocus();
}

// The single way an edit ends. A cancelled edit takes the same path with the old text, so the
// parent is notified then too. With no editor open the call does nothing.
void CEditListCtrl::OnEditorKillFocus() {
    NMLVDISPINFO info;
    info.hwndFrom = this;
    info.code = LVN_ENDLABELEDIT;
    info.mask = LVIF_TEXT;
    if (edit_->IsOpen()) {
        CInPlaceEdit& e = *edit_;
        info.idFrom = e.m_nColumn;
        info.iItem = e.m_nRow;
        info.iSubItem = e.m_nColumn;
        info.pszText = e.m_bCancelled ? e.m_strInitial : e.m_strText;
        // Closed before the callbacks run, so a further loss of focus caused by one of them finds
        // no open editor and does not report twice.
        e.m_bOpen = false;
    } else if (combo_->IsOpen()) {
        CInPlaceCombo& c = *combo_;
        info.idFrom = c.m_nColumn;
        info.iItem = c.m_nRow;
        info.iSubItem = c.m_nColumn;
        const bool chosen =
            c.m_nSelection >= 0 && c.m_nSelection < static_cast<int>(c.m_choices.size());
        // m_choices is indexed only if the selection was found to be in range.
        info.pszText = c.m_bCancelled || !chosen ? c.m_strCancelText : c.m_choices[c.m_nSelection];
        c.m_bOpen = false;
    } else {
        return;
    }
    info.cchTextMax = static_cast<int>(info.pszText.size());
    Changed();
    // WM_NOTIFY to the list's parent, reflected back to the list.
    if (parent_.notify)
        parent_.notify(info);
    OnEndLabelEdit(info);
}

intptr_t CEditListCtrl::OnEndLabelEdit(const NMLVDISPINFO& info) {
    // Stored first, so that the parent's changed callback reads the new text from the list. The
    // result is the callback's, or 0 without one.
    SetItemText(info.iItem, info.iSubItem, info.pszText);
    return parent_.changed ? parent_.changed(m_nID, info) : 0;
}

void CEditListCtrl::Changed() const {
    if (changed_)
        changed_();
}

}  // namespace ui
