/*
 * Keeps the state and decisions of several small controls apart from their drawing: a list of
 * typed lines with icons, a queue list whose lines can be dragged, a splash window, a two-bar
 * progress display, drop-down tool bar entries and picture buttons. The host passes in line
 * indexes, key states and messages, and hears of changes through callbacks such as changed_. In
 * the lists, lines_ and selected_ run in parallel, so an insert or erase in one must be matched in
 * the other. A drag passes through OnLButtonDown, OnMouseMove and OnLButtonUp in that order, and
 * can cross between lists that point at the same drag state.
 */
#include "ui/custom_controls.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "platform/sync.h"

namespace ui {

// Several type characters fold into one: ' ' becomes '1' and 'X' becomes '2'. An unknown character
// gives the "other" bitmap with '3'. The message bitmap for '>' is given only when addLine is set;
// otherwise '>' counts as unknown.
LineType LineTypeOf(char type, bool addLine) {
    switch (type) {
        case ' ':
        case '1':
            return {IDB_LINE_DONE, '1'};
        case '0':
            return {IDB_LINE_WAITING, '0'};
        case '2':
        case 'X':
            return {IDB_LINE_FAILED, '2'};
        case '4':
            return {IDB_LINE_STOP, '4'};
        case '5':
            return {IDB_LINE_PRIORITY, '5'};
        case '>':
            if (addLine)
                return {IDB_LINE_MESSAGE, '3'};
            break;
        default:
            break;
    }
    return {IDB_LINE_OTHER, '3'};
}

namespace {

// The first character of the typed string picks the icon and is cut off; the rest is the visible
// text, so "0abc" becomes a waiting line reading "abc". An empty string gives an "other" line with
// no text.
CIconListBox::LineItem MakeItem(std::string_view typed, bool addLine) {
    CIconListBox::LineItem item;
    const char type = typed.empty() ? '\0' : typed[0];
    item.bitmapId = LineTypeOf(type, addLine).bitmapId;
    if (!typed.empty())
        item.text = std::string(typed.substr(1));
    return item;
}

// Goes back from bitmap to type character, but only to the folded form: a line added as "Xabc"
// reads back as "2abc", and a '>' message line falls to the default and reads back with '3'.
char TypeCharOf(int bitmapId) {
    switch (bitmapId) {
        case IDB_LINE_DONE:
            return '1';
        case IDB_LINE_WAITING:
            return '0';
        case IDB_LINE_FAILED:
            return '2';
        case IDB_LINE_STOP:
            return '4';
        case IDB_LINE_PRIORITY:
            return '5';
        default:
            return '3';
    }
}

}  // namespace

// An index of -1 appends, and an index equal to the count is also accepted. Anything else outside
// the list returns LB_ERR and changes nothing.
int CIconListBox::InsertItem(int index, LineItem item) {
    if (index < -1 || index > GetCount())
        return LB_ERR;
    if (index == -1)
        index = GetCount();
    lines_.insert(lines_.begin() + index, std::move(item));
    // The new line gets its own unselected flag at the same place, which keeps the flags of the
    // lines below it aligned.
    selected_.insert(selected_.begin() + index, false);
    Changed();
    return index;
}

int CIconListBox::AddLine(std::string_view typed) {
    return InsertItem(-1, MakeItem(typed, true));
}

int CIconListBox::InsertLine(int index, std::string_view typed) {
    return InsertItem(index, MakeItem(typed, false));
}

// The length returned includes the type character, so a line showing "abc" gives 4. On LB_ERR the
// caller's string is left as it was.
int CIconListBox::GetLine(int index, std::string& typed) const {
    const LineItem* item = GetItem(index);
    if (!item)
        return LB_ERR;
    typed = TypeCharOf(item->bitmapId) + item->text;
    return static_cast<int>(typed.size());
}

// Returns the number of lines left, not the index. The top line and caret are pulled back only if
// they now lie past the end; when the last line goes, top_ becomes 0 and caret_ becomes -1.
int CIconListBox::DeleteString(int index) {
    if (index < 0 || index >= GetCount())
        return LB_ERR;
    lines_.erase(lines_.begin() + index);
    selected_.erase(selected_.begin() + index);
    if (top_ >= GetCount())
        top_ = std::max(0, GetCount() - 1);
    if (caret_ >= GetCount())
        caret_ = GetCount() - 1;
    Changed();
    return GetCount();
}

void CIconListBox::ResetContent() {
    lines_.clear();
    selected_.clear();
    top_ = 0;
    caret_ = -1;
    Changed();
}

const CIconListBox::LineItem* CIconListBox::GetItem(int index) const {
    return index >= 0 && index < GetCount() ? &lines_[index] : nullptr;
}

int CIconListBox::GetItemHeight(int index) const {
    const LineItem* item = GetItem(index);
    return item ? item->height : 40;
}

bool CIconListBox::GetSel(int index) const {
    return index >= 0 && index < GetCount() && selected_[index];
}

// Index -1 addresses the whole list. Another index outside the list alters no flag, though Changed
// still runs.
void CIconListBox::SetSel(int index, bool on) {
    if (index == -1) {
        std::fill(selected_.begin(), selected_.end(), on);
    } else if (index >= 0 && index < GetCount()) {
        selected_[index] = on;
    }
    Changed();
}

void CIconListBox::ClearSel() {
    SetSel(-1, false);
}

int CIconListBox::GetSelCount() const {
    return static_cast<int>(std::count(selected_.begin(), selected_.end(), true));
}

std::vector<int> CIconListBox::GetSelItems() const {
    std::vector<int> out;
    for (int i = 0; i < GetCount(); ++i)
        if (selected_[i])
            out.push_back(i);
    return out;
}

void CIconListBox::SelItemRange(int first, int last) {
    if (first > last)
        std::swap(first, last);
    for (int i = std::max(0, first); i <= last && i < GetCount(); ++i)
        selected_[i] = true;
    Changed();
}

void CIconListBox::SetTopIndex(int top) {
    // The inner max keeps the upper bound at 0 for an empty list; std::clamp needs its upper bound
    // not to be below the lower one.
    top_ = std::clamp(top, 0, std::max(0, GetCount() - 1));
    Changed();
}

void CIconListBox::Changed() const {
    if (changed_)
        changed_();
}

// --- The drag list --------------------------------------------------------------------------

QueueDragState& TheQueueDragState() {
    static QueueDragState state;
    return state;
}

int SameListInsertIndex(const std::vector<int>& s, int d) {
    const int n = static_cast<int>(s.size());
    if (n == 0)
        return d;
    if (d < s[0])
        return d;
    if (d > s[n - 1])
        return d - n;
    for (int j = 0; j + 1 < n; ++j) {
        if (d == s[j])
            return s[0];
        // Of the lines before s[j], j have been removed, so s[j] - j is where that line stood in
        // the shortened list.
        if (s[j] < d && d < s[j + 1])
            return s[j] - j;
    }
    return d;
}

// With Ctrl the line is toggled and the others stay; without it the line becomes the sole
// selection. A click outside the list does nothing here.
void CQueueDragListBox::OwnClick(int line, bool ctrl) {
    if (line < 0 || line >= GetCount())
        return;
    if (ctrl) {
        selected_[line] = !selected_[line];
    } else {
        std::fill(selected_.begin(), selected_.end(), false);
        selected_[line] = true;
    }
    caret_ = line;
    Changed();
}

// Returns true when the press went through OwnClick and false when it did not. Any press ends an
// earlier drag and makes this list the source of the next one.
bool CQueueDragListBox::OnLButtonDown(int line, bool shift, bool ctrl) {
    QueueDragState& st = *state_;
    st.dragging = false;
    st.source = this;
    if (GetSelCount() > 0 && !shift && !ctrl) {
        // A plain press on a selected line leaves the selection alone, so that a group of lines
        // can be dragged. If no drag follows, OnLButtonUp reduces the selection to that line.
        if (GetSel(line))
            return false;
        // OwnClick ignores a press below the last line, so this call is what empties the selection
        // in that case.
        ClearSel();
        OwnClick(line, false);
        st.anchor = line;
        return true;
    }
    if (shift) {
        std::fill(selected_.begin(), selected_.end(), false);
        // Without an anchor the range shrinks to the clicked line. If neither end exists, only the
        // clearing above has to be reported.
        if (st.anchor >= 0 || line >= 0)
            SelItemRange(st.anchor < 0 ? line : st.anchor, line);
        else
            Changed();
        st.anchor = line;
        return false;
    }
    OwnClick(line, ctrl);
    st.anchor = line;
    return true;
}

CQueueDragListBox::MoveResult CQueueDragListBox::OnMouseMove(int line, bool leftDown, bool inside,
                                                             int visibleLines) {
    QueueDragState& st = *state_;
    MoveResult r;
    // The drag state may be shared, so a list that the drag merely passes over asks for the drag
    // cursor too.
    r.setDragCursor = st.dragging && st.dropAllowed;
    if (!leftDown)
        return r;
    r.takeFocus = true;
    // A drag begins only over a selected line, with the button held and the pointer inside.
    if (!st.dragging && GetSelCount() > 0 && inside && GetSel(line)) {
        st.dragging = true;
        st.dropAllowed = true;
        r.setDragCursor = true;
    }
    if (st.dragging) {
        const int top = GetTopIndex();
        if (line == top && line > 0) {
            SetTopIndex(top - 1);
            r.scroll = -1;
        } else if (line >= top + visibleLines - 1 && line != GetCount() - 1 && line >= 0) {
            SetTopIndex(top + 1);
            r.scroll = 1;
        }
        caret_ = line;
    }
    return r;
}

bool CQueueDragListBox::OnLButtonUp(int line, bool shift, bool ctrl) {
    QueueDragState& st = *state_;
    if (st.dragging && st.dropAllowed) {
        // Letting go on the anchor line of the source list counts as no move.
        if (!(st.source == this && line == st.anchor)) {
            st.target = this;
            Drop(line);
            st.dropAllowed = GetSelCount() > 0;
        }
    } else if (!st.dragging && !shift && !ctrl && GetSel(line)) {
        std::fill(selected_.begin(), selected_.end(), false);
        selected_[line] = true;
        Changed();
        st.dropAllowed = GetSelCount() > 0;
    }
    st.dragging = false;
    return true;
}

// Runs on the list that receives the lines; the source may be another list or this one. Nothing
// happens without a target line, a source or a selection. When lines move, dropped_ is called once
// at the end, after both lists are settled.
void CQueueDragListBox::Drop(int d) {
    QueueDragState& st = *state_;
    CQueueDragListBox* source = st.source;
    if (d < 0 || !source || source->GetSelCount() == 0)
        return;
    const std::vector<int> sel = source->GetSelItems();
    if (source != this) {
        for (auto it = sel.rbegin(); it != sel.rend(); ++it) {
            LineItem item = source->lines_[*it];
            int at;
            if (GetCount() == 0) {
                at = InsertItem(-1, std::move(item));
                // The later lines must go before the one just placed in the empty list, hence
                // position 0.
                d = 0;
            } else {
                // A drop index past the end appends, so that no line is lost on the way.
                at = InsertItem(d <= GetCount() ? d : -1, std::move(item));
            }
            // The source gives up its line only after the insert has succeeded.
            if (at != LB_ERR)
                source->DeleteString(*it);
        }
    } else {
        const int i = SameListInsertIndex(sel, d);
        std::vector<LineItem> moved;
        // The lines are copied before anything is erased, since the erasing shifts the indexes in
        // sel.
        for (int s : sel)
            moved.push_back(lines_[s]);
        for (auto it = sel.rbegin(); it != sel.rend(); ++it) {
            lines_.erase(lines_.begin() + *it);
            selected_.erase(selected_.begin() + *it);
        }
        const int at = i <= GetCount() ? i : GetCount();
        lines_.insert(lines_.begin() + at, moved.begin(), moved.end());
        // Moved lines arrive unselected, one flag for each line.
        selected_.insert(selected_.begin() + at, moved.size(), false);
        Changed();
    }
    if (dropped_)
        dropped_();
}

// --- The splash ----------------------------------------------------------------------------

namespace {

struct SplashState {
    std::mutex mutex;
    bool allowed = false;
    bool shown = false;
    win::MainLoop* loop = nullptr;
    CSplashWindow::Hooks hooks;
};

SplashState& Splash() {
    static SplashState s;
    return s;
}

}  // namespace

void CSplashWindow::SetHooks(Hooks hooks) {
    Splash().hooks = std::move(hooks);
}

void CSplashWindow::Enable(bool allowed) {
    Splash().allowed = allowed;
}

// Does nothing unless enabled, or if the splash is already up. With no loop there is no timer, and
// the splash stays until Hide is called.
void CSplashWindow::Show(void* parent, win::MainLoop* loop) {
    SplashState& s = Splash();
    if (!s.allowed || s.shown)
        return;
    // Set before the create hook runs, so a Show call made from inside the hook returns at once.
    s.shown = true;
    s.loop = loop;
    if (s.hooks.create)
        s.hooks.create(parent);
    if (loop)
        loop->SetTimer(kTimerId, kTimeoutMs, [] { Hide(); });
}

// The timer and user input both end here; whichever comes second finds shown cleared and returns.
// Killing the timer keeps it from hiding a splash shown later.
void CSplashWindow::Hide() {
    SplashState& s = Splash();
    if (!s.shown)
        return;
    s.shown = false;
    if (s.loop)
        s.loop->KillTimer(kTimerId);
    s.loop = nullptr;
    if (s.hooks.destroy)
        s.hooks.destroy();
}

// Returns 1 only if this key or mouse press took the splash down, and 0 in all other cases.
int CSplashWindow::HideOnInput(uint32_t message) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN:
        case WM_NCMBUTTONDOWN:
            if (IsShown()) {
                Hide();
                return 1;
            }
            return 0;
        default:
            return 0;
    }
}

bool CSplashWindow::IsShown() {
    return Splash().shown;
}

// --- The dual progress static --------------------------------------------------------------

void CDualProgressStatic::SetPercents(int32_t first, int32_t second) {
    // Only the upper end is capped here. A negative percent is stored as given and drawn as 0 by
    // Layout.
    m_nFirst = std::min(first, 100);
    m_nSecond = std::min(second, 100);
    if (changed_)
        changed_();
}

void CDualProgressStatic::SetText(std::string_view text) {
    m_strText = std::string(text);
    if (changed_)
        changed_();
}

// The bars share the left edge inside a one-pixel frame. For w = 202 the inner width is 200, so 50
// percent gives a bar from 1 to 101. The max calls keep the inner size from going negative in a
// tiny window, and the 64-bit product cannot overflow for a wide one.
CDualProgressStatic::PaintLayout CDualProgressStatic::Layout(int32_t w, int32_t h) const {
    PaintLayout p;
    p.inner = {1, 1, std::max(1, w - 1), std::max(1, h - 1)};
    const int32_t innerW = p.inner.right - p.inner.left;
    auto barWidth = [innerW](int32_t percent) {
        const int32_t pc = std::clamp(percent, 0, 100);
        return static_cast<int32_t>(static_cast<int64_t>(innerW) * pc / 100);
    };
    p.first = {p.inner.left, p.inner.top, p.inner.left + barWidth(m_nFirst), p.inner.bottom};
    p.second = {p.inner.left, p.inner.top, p.inner.left + barWidth(m_nSecond), p.inner.bottom};
    p.text = {p.inner.left + 2, p.inner.top + 1, p.inner.right - 2, p.inner.bottom - 1};
    return p;
}

// The second bar lies over the first. With w = 202 and percents 60 and 30, x = 40 gets the
// inverted highlight, x = 100 the shadow colour and x = 150 the face colour.
COLORREF CDualProgressStatic::BarColorAt(int32_t x, int32_t w, int32_t h) const {
    const PaintLayout p = Layout(w, h);
    if (x < p.inner.left || x >= p.inner.right)
        return 0;  // the frame pixel: not painted by the control
    if (x < p.second.right)
        return InvertColor(m_colors.highlight);
    if (x < p.first.right)
        return m_colors.shadow;
    return m_colors.face;
}

// --- The drop-down tool bar -----------------------------------------------------------------

void CDropDownToolBar::AddDropDown(int commandId, int menuId, void* window) {
    m_entries.push_back({commandId, menuId, window});
}

// The first entry added wins if a command id was added twice. The pointer refers to the tool bar's
// own entry, and null means the command has no drop-down.
const CDropDownToolBar::DropDownEntry* CDropDownToolBar::OnDropDown(int commandId) const {
    for (const DropDownEntry& e : m_entries)
        if (e.commandId == commandId)
            return &e;
    return nullptr;
}

// --- The picture buttons -------------------------------------------------------------------

const QueueButton kQueueButtons[9] = {
    {1027, "TOTOP", 15, 16},     {1028, "ToBottom", 15, 16}, {1175, "Sort", 15, 28},
    {1029, "DeleteSel", 56, 29}, {1030, "ToLeft", 35, 23},   {1031, "ToRight", 35, 23},
    {1032, "Info", 35, 23},      {1204, "Export", 35, 23},   {1205, "Preview", 35, 23},
};

namespace {

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// A name is a caption plus a state letter, U, D, F or X, in any case: "infod" finds Info with 35
// by 23. On failure width and height are not touched.
bool FindButtonBitmap(std::string_view name, int32_t& width, int32_t& height) {
    const std::string n = Upper(name);
    if (n.size() < 2)
        return false;
    const char suffix = n.back();
    if (suffix != 'U' && suffix != 'D' && suffix != 'F' && suffix != 'X')
        return false;
    const std::string stem = n.substr(0, n.size() - 1);
    for (const QueueButton& b : kQueueButtons) {
        if (Upper(b.caption) == stem) {
            width = b.width;
            height = b.height;
            // The pressed Export bitmap is one pixel wider than the 35 in the table.
            if (stem == "EXPORT" && suffix == 'D')
                width = 36;
            return true;
        }
    }
    return false;
}

// Tries the four state letters in the order that ChooseBitmap uses as indexes into m_bHas. The U
// bitmap is required and sets the button size. If it is missing the old size stays, though the id,
// stem and flags have already changed.
bool CBitmapButton::AutoLoad(int controlId, std::string_view caption) {
    m_nID = controlId;
    m_strStem = std::string(caption);
    const char suffixes[4] = {'U', 'D', 'F', 'X'};
    int32_t w = 0, h = 0;
    for (int i = 0; i < 4; ++i) {
        int32_t bw = 0, bh = 0;
        m_bHas[i] = FindButtonBitmap(m_strStem + suffixes[i], bw, bh);
        if (i == 0) {
            w = bw;
            h = bh;
        }
    }
    if (!m_bHas[0])
        return false;
    m_nWidth = w;
    m_nHeight = h;
    return true;
}

// Selected goes before focused, and focused before disabled. A state whose bitmap is missing falls
// through to the next one, and finally to U.
char CBitmapButton::ChooseBitmap(bool selected, bool focused, bool disabled) const {
    if (selected && m_bHas[1])
        return 'D';
    if (focused && m_bHas[2])
        return 'F';
    if (disabled && m_bHas[3])
        return 'X';
    return 'U';
}

}  // namespace ui
