// The output server's own controls, display-free: the icon list box of the Output Log and the
// Queue lists, its drag-and-drop variant, the splash window, the two-bar progress static,
// the drop-down tool bar and the Queue window's picture buttons. Each holds what it shows
// and decides what the user's input does; a view draws it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace win {
class MainLoop;
}

namespace ui {

constexpr int LB_ERR = -1;

// Bitmap resources of the list lines and the splash.
constexpr int IDB_LINE_DONE = 192;
constexpr int IDB_LINE_WAITING = 135;
constexpr int IDB_LINE_FAILED = 134;
constexpr int IDB_LINE_STOP = 248;
constexpr int IDB_LINE_PRIORITY = 274;
constexpr int IDB_LINE_MESSAGE = 235;
constexpr int IDB_LINE_OTHER = 200;
constexpr int IDB_SPLASH = 202;
constexpr int IDC_DRAG_CURSOR = 198;
// Size of the line bitmaps (all of them) and of the splash bitmap, in pixels.
constexpr int kLineBitmapSize = 16;
constexpr int kSplashWidth = 400;
constexpr int kSplashHeight = 240;

// The bitmap a typed line shows and the type character GetLine gives back.
struct LineType {
    int bitmapId;
    char typeChar;
};
LineType LineTypeOf(char type, bool addLine);

class CIconListBox {
  public:
    struct LineItem {
        std::string text;
        int32_t bitmapId = 0;
        int32_t width = kLineBitmapSize;
        int32_t height = kLineBitmapSize;
    };

    CIconListBox() = default;
    virtual ~CIconListBox() = default;
    CIconListBox(const CIconListBox&) = delete;
    CIconListBox& operator=(const CIconListBox&) = delete;

    // The first character types the line, the rest is its text.
    int AddLine(std::string_view typed);
    // At `index` (-1 appends); LB_ERR when the index lies beyond the end.
    int InsertLine(int index, std::string_view typed);
    // Type character + text; LB_ERR for a bad index.
    int GetLine(int index, std::string& typed) const;
    int DeleteString(int index);
    void ResetContent();
    int GetCount() const { return static_cast<int>(lines_.size()); }
    const LineItem* GetItem(int index) const;
    // The bitmap's height; 40 for a line without data.
    int GetItemHeight(int index) const;

    // Selection (multiple for the drag list; one line otherwise).
    bool GetSel(int index) const;
    void SetSel(int index, bool on);
    void ClearSel();
    int GetSelCount() const;
    std::vector<int> GetSelItems() const;
    void SelItemRange(int first, int last);

    int GetTopIndex() const { return top_; }
    void SetTopIndex(int top);
    int GetCaretIndex() const { return caret_; }
    void SetCaretIndex(int index) { caret_ = index; }

    // Called after every change of lines, selection or top line.
    void SetChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

  protected:
    void Changed() const;
    int InsertItem(int index, LineItem item);

    std::vector<LineItem> lines_;
    std::vector<bool> selected_;
    int top_ = 0;
    int caret_ = -1;
    std::function<void()> changed_;
};

class CQueueDragListBox;

// The drag state shared by all drag lists (the application object keeps it).
struct QueueDragState {
    bool dragging = false;
    bool dropAllowed = false;
    CQueueDragListBox* source = nullptr;
    CQueueDragListBox* target = nullptr;
    int anchor = -1;
};
// The process-wide one.
QueueDragState& TheQueueDragState();

// Where the moved lines of a drop inside one list go, from the selected lines (ascending)
// and the drop index.
int SameListInsertIndex(const std::vector<int>& selected, int drop);

class CQueueDragListBox : public CIconListBox {
  public:
    explicit CQueueDragListBox(QueueDragState* state = nullptr)
        : state_(state ? state : &TheQueueDragState()) {}

    // The mouse, with L the line under the pointer (-1 when none). Each returns whether the
    // list's own handling runs (the model applies it: a plain click selects L alone, Ctrl
    // toggles it).
    bool OnLButtonDown(int line, bool shift, bool ctrl);
    struct MoveResult {
        bool ownHandling = true;
        bool setDragCursor = false;
        bool takeFocus = false;
        int scroll = 0;  // -1 up one line, +1 down one line
    };
    // `inside`: the pointer lies in the client area; `visibleLines`: client height / line 0's.
    MoveResult OnMouseMove(int line, bool leftDown, bool inside, int visibleLines);
    bool OnLButtonUp(int line, bool shift, bool ctrl);

    // Moves the source's selected lines to `drop` in this list.
    void Drop(int drop);

    // After a drop: the Queue window hands both lists to the queue manager.
    void SetDropHandler(std::function<void()> handler) { dropped_ = std::move(handler); }
    QueueDragState& DragState() const { return *state_; }

  private:
    void OwnClick(int line, bool ctrl);

    QueueDragState* state_;
    std::function<void()> dropped_;
};

// The start-up splash: process-wide, shown at most once at a time.
class CSplashWindow {
  public:
    static constexpr uint32_t kTimerId = 255;
    static constexpr uint32_t kTimeoutMs = 5000;

    struct Hooks {
        std::function<void(void* parent)> create;  // show the window of the splash bitmap
        std::function<void()> destroy;             // destroy it and repaint the main window
    };
    static void SetHooks(Hooks hooks);

    static void Enable(bool allowed);
    // When allowed and none is shown: shows it and starts the 5-second timer on `loop`.
    static void Show(void* parent, win::MainLoop* loop);
    // 1 when the message was an input message and the splash was destroyed.
    static int HideOnInput(uint32_t message);
    static bool IsShown();
    static void Hide();
};

constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_NCLBUTTONDOWN = 0x00A1;
constexpr uint32_t WM_NCRBUTTONDOWN = 0x00A4;
constexpr uint32_t WM_NCMBUTTONDOWN = 0x00A7;

// 0x00BBGGRR as GetSysColor gives it.
using COLORREF = uint32_t;
constexpr COLORREF InvertColor(COLORREF c) {
    return ~c & 0x00FFFFFFu;
}

struct SysColors {
    COLORREF highlight = 0xFFFFFF;  // COLOR_3DHILIGHT
    COLORREF shadow = 0x808080;     // COLOR_BTNSHADOW
    COLORREF face = 0xC0C0C0;       // COLOR_BTNFACE
    COLORREF text = 0x000000;       // COLOR_BTNTEXT
};

class CDualProgressStatic {
  public:
    explicit CDualProgressStatic(SysColors colors = {}) : m_colors(colors) {}

    void SetPercents(int32_t first, int32_t second);
    void SetText(std::string_view text);
    int32_t GetFirst() const { return m_nFirst; }
    int32_t GetSecond() const { return m_nSecond; }
    const std::string& GetText() const { return m_strText; }
    const SysColors& Colors() const { return m_colors; }

    struct Rect {
        int32_t left, top, right, bottom;
    };
    struct PaintLayout {
        Rect inner;
        Rect first;   // shadow bar
        Rect second;  // highlight bar, inverted with the text over it
        Rect text;    // the text's clip; drawn bottom-aligned at its left
    };
    PaintLayout Layout(int32_t clientWidth, int32_t clientHeight) const;
    // The colour a pixel of the bars' area ends with (the text aside), after the inversion.
    COLORREF BarColorAt(int32_t x, int32_t clientWidth, int32_t clientHeight) const;

    // Repaint at once.
    void SetChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

  private:
    int32_t m_nFirst = 0;
    int32_t m_nSecond = 0;
    std::string m_strText;
    SysColors m_colors;
    std::function<void()> changed_;
};

class CDropDownToolBar {
  public:
    struct DropDownEntry {
        int commandId;
        int menuId;
        void* window;
    };
    void AddDropDown(int commandId, int menuId, void* window);
    // TBN_DROPDOWN: the entry of the button, or null.
    const DropDownEntry* OnDropDown(int commandId) const;
    const std::vector<DropDownEntry>& Entries() const { return m_entries; }

  private:
    std::vector<DropDownEntry> m_entries;
};

// The Queue window's picture buttons (MFC's CBitmapButton).
struct QueueButton {
    int controlId;
    const char* caption;
    int32_t width;
    int32_t height;
};
extern const QueueButton kQueueButtons[9];

// The size of one of our bitmap resources by name (ignoring case); false when there is none.
bool FindButtonBitmap(std::string_view name, int32_t& width, int32_t& height);

class CBitmapButton {
  public:
    // AutoLoad: looks up caption + U, D, F, X; false when the normal one is missing. On
    // success the button takes the normal bitmap's size.
    bool AutoLoad(int controlId, std::string_view caption);
    // The suffix of the bitmap drawn for the owner-draw state: 'D', 'F', 'X' or 'U'.
    char ChooseBitmap(bool selected, bool focused, bool disabled) const;
    std::string BitmapName(char suffix) const { return m_strStem + suffix; }

    int m_nID = 0;
    std::string m_strStem;
    bool m_bHas[4] = {};  // U, D, F, X
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
};

}  // namespace ui
