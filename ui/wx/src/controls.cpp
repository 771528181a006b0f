/*
 * Paints the custom controls and hands mouse and menu input to their models, which hold the lines,
 * selection, colours and layout. The icon list and the two-bar progress register a change handler,
 * so a change in the model comes back as a repaint; their destructors take the handler out again,
 * which means the model has to outlive the view. The pictures are drawn in memory at every request
 * instead of being loaded, and the list, the splash and the picture buttons fetch them while
 * painting. The splash is reached through hooks that CSplashWindow calls.
 */
#include "ui/wx/controls.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cctype>

#include "ui/wx/view.h"

namespace ui::wxui {

// --- Bitmaps ---------------------------------------------------------------------------------

namespace {

// Returns the bitmap while it is still selected into `dc`, so that the caller can go on drawing.
// The caller has to select wxNullBitmap before the bitmap is used elsewhere, since a bitmap
// selected into one memory DC must not be drawn or selected into another.
wxBitmap Canvas(int w, int h, const wxColour& background, wxMemoryDC& dc) {
    wxBitmap bmp(w, h, 24);
    dc.SelectObject(bmp);
    dc.SetBackground(wxBrush(background));
    dc.Clear();
    return bmp;
}

void Triangle(wxDC& dc, int x0, int y0, int x1, int y1, int x2, int y2) {
    const wxPoint p[3] = {{x0, y0}, {x1, y1}, {x2, y2}};
    dc.DrawPolygon(3, p);
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 may have.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// Draws the splash or one of the line pictures. The line pictures use fixed coordinates up to
// about 14, so they do not scale with kLineBitmapSize. Their white background matters: the icon
// list passes white as the transparent colour, so anything drawn in pure white would vanish there.
wxBitmap LoadBitmapResource(int id) {
    wxMemoryDC dc;
    if (id == IDB_SPLASH) {
        wxBitmap bmp = Canvas(kSplashWidth, kSplashHeight, wxColour(24, 48, 96), dc);
        dc.GradientFillLinear(wxRect(0, 0, kSplashWidth, kSplashHeight), wxColour(24, 48, 96),
                              wxColour(70, 130, 190), wxSOUTH);
        dc.SetTextForeground(*wxWHITE);
        dc.SetFont(wxFont(wxFontInfo(28).Bold()));
        dc.DrawText("tovra", 30, 70);
        dc.SetFont(wxFont(wxFontInfo(11)));
        dc.DrawText("Output Server", 32, 120);
        dc.SelectObject(wxNullBitmap);
        return bmp;
    }
    const int s = kLineBitmapSize;
    wxBitmap bmp = Canvas(s, s, *wxWHITE, dc);
    dc.SetPen(*wxTRANSPARENT_PEN);
    switch (id) {
        case IDB_LINE_DONE:  // a green tick
            dc.SetPen(wxPen(wxColour(0, 140, 0), 3));
            dc.DrawLine(3, 8, 7, 12);
            dc.DrawLine(7, 12, 13, 3);
            break;
        case IDB_LINE_WAITING:  // a clock
            dc.SetBrush(wxBrush(wxColour(240, 200, 0)));
            dc.SetPen(wxPen(wxColour(120, 100, 0)));
            dc.DrawCircle(8, 8, 6);
            dc.DrawLine(8, 8, 8, 4);
            dc.DrawLine(8, 8, 11, 8);
            break;
        case IDB_LINE_FAILED:  // a red cross
            dc.SetPen(wxPen(wxColour(200, 0, 0), 3));
            dc.DrawLine(3, 3, 13, 13);
            dc.DrawLine(13, 3, 3, 13);
            break;
        case IDB_LINE_STOP:  // a stop square
            dc.SetBrush(wxBrush(wxColour(230, 120, 0)));
            dc.DrawRectangle(3, 3, 10, 10);
            break;
        case IDB_LINE_PRIORITY:  // an arrow up
            dc.SetBrush(wxBrush(wxColour(0, 80, 200)));
            Triangle(dc, 8, 2, 14, 9, 2, 9);
            dc.DrawRectangle(6, 9, 4, 5);
            break;
        case IDB_LINE_MESSAGE:  // ">"
            dc.SetPen(wxPen(wxColour(90, 90, 90), 2));
            dc.DrawLine(4, 3, 11, 8);
            dc.DrawLine(11, 8, 4, 13);
            break;
        case IDB_LINE_OTHER:  // a dot
            dc.SetBrush(wxBrush(wxColour(128, 128, 128)));
            dc.DrawCircle(8, 8, 3);
            break;
        default:
            // The canvas was selected before the id was looked at, so this path releases it too.
            dc.SelectObject(wxNullBitmap);
            return wxNullBitmap;
    }
    dc.SelectObject(wxNullBitmap);
    return bmp;
}

// The last letter of the name is the state and the rest is the picture: "TotopD" becomes "TOTOP"
// in state D, pressed. FindButtonBitmap supplies the size and turns unknown names away; back()
// below relies on it refusing an empty name as well.
wxBitmap LoadButtonBitmap(std::string_view name) {
    int32_t w = 0, h = 0;
    if (!FindButtonBitmap(name, w, h))
        return wxNullBitmap;
    const std::string n = Upper(name);
    const char state = n.back();
    const std::string stem = n.substr(0, n.size() - 1);
    const wxColour face(212, 208, 200);
    wxMemoryDC dc;
    wxBitmap bmp = Canvas(w, h, face, dc);
    const bool down = state == 'D';
    const wxColour ink = state == 'X' ? wxColour(150, 150, 150) : wxColour(0, 0, 0);
    // A raised frame, sunken when pressed; the focused picture has a dotted inner frame.
    dc.SetPen(wxPen(down ? wxColour(128, 128, 128) : *wxWHITE));
    dc.DrawLine(0, 0, w - 1, 0);
    dc.DrawLine(0, 0, 0, h - 1);
    dc.SetPen(wxPen(down ? *wxWHITE : wxColour(64, 64, 64)));
    // DrawLine leaves out its end point, so the line has to end at h to colour the last row, h -
    // 1.
    dc.DrawLine(w - 1, 0, w - 1, h);
    dc.DrawLine(0, h - 1, w, h - 1);
    if (state == 'F') {
        dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(2, 2, w - 4, h - 4);
    }
    // A pressed picture moves one pixel right and down, which makes the button look pushed in.
    const int dx = down ? 1 : 0;
    dc.SetPen(wxPen(ink));
    dc.SetBrush(wxBrush(ink));
    const int cx = w / 2 + dx, cy = h / 2 + dx;
    if (stem == "TOTOP") {
        dc.DrawLine(3 + dx, 3 + dx, w - 3 + dx, 3 + dx);
        Triangle(dc, cx, 5 + dx, w - 4 + dx, h - 4 + dx, 3 + dx, h - 4 + dx);
    } else if (stem == "TOBOTTOM") {
        dc.DrawLine(3 + dx, h - 4 + dx, w - 3 + dx, h - 4 + dx);
        Triangle(dc, 3 + dx, 3 + dx, w - 4 + dx, 3 + dx, cx, h - 6 + dx);
    } else if (stem == "SORT") {
        // Four lines that grow by two pixels: unpressed they start at x 3 and end at 5, 7, 9 and
        // 11, at heights 5, 10, 15 and 20.
        for (int i = 0; i < 4; ++i)
            dc.DrawLine(3 + dx, 5 + i * 5 + dx, 5 + dx + i * 2, 5 + i * 5 + dx);
    } else if (stem == "TOLEFT") {
        Triangle(dc, 8 + dx, cy, 18 + dx, 4 + dx, 18 + dx, h - 5 + dx);
        dc.DrawRectangle(18 + dx, cy - 2, 9, 5);
    } else if (stem == "TORIGHT") {
        Triangle(dc, w - 9 + dx, cy, w - 19 + dx, 4 + dx, w - 19 + dx, h - 5 + dx);
        dc.DrawRectangle(w - 27 + dx, cy - 2, 9, 5);
    } else {
        // Pictures without a drawing of their own show a word; a stem that matches none of the
        // three tests gets "View".
        const char* label = stem == "DELETESEL" ? "Delete"
                            : stem == "INFO"    ? "Info"
                            : stem == "EXPORT"  ? "Exp"
                                                : "View";
        dc.SetFont(wxFont(wxFontInfo(7)));
        dc.SetTextForeground(ink);
        const wxSize t = dc.GetTextExtent(label);
        dc.DrawText(label, (w - t.x) / 2 + dx, (h - t.y) / 2 + dx);
    }
    dc.SelectObject(wxNullBitmap);
    return bmp;
}

// Works on a copy because the mask has to be set on a bitmap and the parameter is const. The
// bitmap takes ownership of the new wxMask, so it is not deleted here.
void DrawTransparentBitmap(wxDC& dc, const wxBitmap& bitmap, int x, int y,
                           const wxColour& transparent) {
    if (!bitmap.IsOk())
        return;
    wxBitmap b = bitmap;
    b.SetMask(new wxMask(bitmap, transparent));
    dc.DrawBitmap(b, x, y, true);
}

wxColour ToWxColour(COLORREF c) {
    // Red sits in the lowest byte: 0x00640A05 gives red 5, green 10 and blue 100.
    return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

COLORREF FromWxColour(const wxColour& c) {
    // Alpha is dropped and the top byte stays 0, so a colour without transparency survives the
    // trip both ways.
    return static_cast<COLORREF>(c.Red()) | (static_cast<COLORREF>(c.Green()) << 8) |
           (static_cast<COLORREF>(c.Blue()) << 16);
}

// The result is a snapshot of the colours; a later change of theme does not reach it.
SysColors ThemeColors() {
    SysColors s;
    s.highlight = FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_3DHIGHLIGHT));
    s.shadow = FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    s.face = FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
    s.text = FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
    return s;
}

// --- The icon list ---------------------------------------------------------------------------

IconListBoxView::IconListBoxView(wxWindow* parent, int id, CIconListBox& model)
    : wxVListBox(parent, WxIdOf(id), wxDefaultPosition, wxSize(DluX(160), DluY(80)),
                 wxBORDER_SUNKEN),
      model_(model) {
    // The handler reports later changes, so the call after it fetches the lines the model already
    // has.
    model_.SetChangeHandler([this] { SyncFromModel(); });
    SyncFromModel();
}

IconListBoxView::~IconListBoxView() {
    // The handler captured `this`; left in place, the next change of the model would call into a
    // destroyed view.
    model_.SetChangeHandler({});
}

// The count is set before scrolling because ScrollToRow needs a row that exists, and an empty list
// skips it. Refresh follows in any case, since a change of selection alone leaves count and
// position as they were.
void IconListBoxView::SyncFromModel() {
    SetItemCount(static_cast<size_t>(model_.GetCount()));
    if (model_.GetCount() > 0)
        ScrollToRow(static_cast<size_t>(model_.GetTopIndex()));
    Refresh();
}

wxCoord IconListBoxView::OnMeasureItem(size_t n) const {
    return model_.GetItemHeight(static_cast<int>(n));
}

// The selection is asked of the model, not of wxVListBox, whose own selection is not used for
// drawing. This has to agree with the text colour chosen in OnDrawItem, or selected text could
// become unreadable.
void IconListBoxView::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const {
    const bool sel = model_.GetSel(static_cast<int>(n));
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(
        wxBrush(wxSystemSettings::GetColour(sel ? wxSYS_COLOUR_HIGHLIGHT : wxSYS_COLOUR_WINDOW)));
    dc.DrawRectangle(rect);
}

void IconListBoxView::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
    const CIconListBox::LineItem* item = model_.GetItem(static_cast<int>(n));
    if (!item)
        return;
    const bool sel = model_.GetSel(static_cast<int>(n));
    const wxBitmap bmp = LoadBitmapResource(item->bitmapId);
    // White pixels are left out so that the selection colour painted by OnDrawBackground shows
    // around the picture.
    DrawTransparentBitmap(dc, bmp, rect.x, rect.y, *wxWHITE);
    dc.SetTextForeground(
        wxSystemSettings::GetColour(sel ? wxSYS_COLOUR_HIGHLIGHTTEXT : wxSYS_COLOUR_WINDOWTEXT));
    const wxString text = ToWx(item->text);
    const wxSize t = dc.GetTextExtent(text);
    // The text starts five pixels after the picture: an item width of 16 puts it 21 pixels from
    // the left edge of the line.
    const int x = rect.x + item->width + 5;
    dc.DrawText(text, x, rect.y + (rect.height - t.y) / 2);
    // The dotted frame surrounds just the text of the caret line, and is drawn while the list has
    // the focus.
    if (static_cast<int>(n) == model_.GetCaretIndex() && HasFocus()) {
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT), 1, wxPENSTYLE_DOT));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(x, rect.y + (rect.height - t.y) / 2, t.x, t.y);
    }
}

// --- The drag list --------------------------------------------------------------------------

QueueDragListView::QueueDragListView(wxWindow* parent, int id, CQueueDragListBox& model)
    : IconListBoxView(parent, id, model), drag_(model) {
    // These mouse handlers do not call Skip, so the click handling built into wxVListBox does not
    // run and the model alone decides what is selected.
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) {
        if (drag_.OnLButtonDown(LineFromPoint(e.GetPosition()), e.ShiftDown(), e.ControlDown()))
            SetFocus();
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        const int visible = std::max(1, GetClientSize().y / std::max(1, drag_.GetItemHeight(0)));
        const wxRect client(GetClientSize());
        const auto r = drag_.OnMouseMove(LineFromPoint(e.GetPosition()), e.LeftIsDown(),
                                         client.Contains(e.GetPosition()), visible);
        if (r.takeFocus)
            SetFocus();
        // wxNullCursor puts the default cursor back as soon as the model no longer asks for the
        // drag cursor.
        SetCursor(r.setDragCursor ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        drag_.OnLButtonUp(LineFromPoint(e.GetPosition()), e.ShiftDown(), e.ControlDown());
        SetCursor(wxNullCursor);
    });
}

int QueueDragListView::LineFromPoint(const wxPoint& p) const {
    // An empty list reports line 0 for every point (so a drop onto it appends).
    if (drag_.GetCount() == 0)
        return 0;
    const int hit = VirtualHitTest(p.y);
    if (hit != wxNOT_FOUND)
        return hit;
    // Below the last line: the last line, as the list box reports it.
    return p.y < 0 ? static_cast<int>(GetVisibleRowsBegin()) : drag_.GetCount() - 1;
}

// --- The splash ------------------------------------------------------------------------------

SplashView::SplashView(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "", wxDefaultPosition, wxSize(kSplashWidth, kSplashHeight),
               wxBORDER_NONE | wxSTAY_ON_TOP) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // A spacer of the picture's size, so that fitting the window to its sizer gives exactly that
    // client area.
    sizer->Add(kSplashWidth, kSplashHeight);
    SetSizerAndFit(sizer);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        dc.DrawBitmap(LoadBitmapResource(IDB_SPLASH), 0, 0);
    });
    // Builds a handler for one kind of input. The message is captured by value because the handler
    // runs long after the constructor has returned.
    auto input = [](uint32_t message) {
        return [message](wxEvent&) { CSplashWindow::HideOnInput(message); };
    };
    Bind(wxEVT_KEY_DOWN, input(WM_KEYDOWN));
    Bind(wxEVT_LEFT_DOWN, input(WM_LBUTTONDOWN));
    Bind(wxEVT_RIGHT_DOWN, input(WM_RBUTTONDOWN));
    Bind(wxEVT_MIDDLE_DOWN, input(WM_MBUTTONDOWN));
    CentreOnScreen();
}

namespace {
// The splash now on screen, or null. The create hook sets it and the destroy hook clears it; wx
// frees the window itself after Destroy.
SplashView* gSplash = nullptr;
}

void InstallSplashHooks() {
    CSplashWindow::Hooks hooks;
    hooks.create = [](void* parent) {
        gSplash = new SplashView(static_cast<wxWindow*>(parent));
        gSplash->Show();
        // Paints at once, so the picture appears even if the caller goes on working without
        // handling events.
        gSplash->Update();
    };
    hooks.destroy = [] {
        if (gSplash) {
            // The parent is read before Destroy, after which the splash must not be touched.
            // Clearing gSplash turns a second call into a no-op, and the refresh repaints what the
            // splash had covered.
            wxWindow* parent = gSplash->GetParent();
            gSplash->Destroy();
            gSplash = nullptr;
            if (parent)
                parent->Refresh();
        }
    };
    CSplashWindow::SetHooks(hooks);
}

// --- The two-bar progress --------------------------------------------------------------------

DualProgressView::DualProgressView(wxWindow* parent, int id, CDualProgressStatic& model,
                                   const wxSize& size)
    : wxControl(parent, WxIdOf(id), wxDefaultPosition, size, wxBORDER_NONE), model_(model) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(size);
    Bind(wxEVT_PAINT, &DualProgressView::OnPaint, this);
    // Update forces the repaint immediately, so the bars move even while the main thread is busy
    // and handles no events.
    model_.SetChangeHandler([this] {
        Refresh();
        Update();
    });
}

DualProgressView::~DualProgressView() {
    model_.SetChangeHandler({});
}

// Paints from back to front: background, inner area, first bar, second bar, text, then the second
// bar again in inverse colours. The order matters because each step covers part of what lies below
// it. The buffered DC shows the finished picture in one go, which avoids flicker.
void DualProgressView::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize sz = GetClientSize();
    const SysColors& c = model_.Colors();
    const auto p = model_.Layout(sz.x, sz.y);
    // Converts edges to position and size; a bar whose right edge lies left of its left edge, say
    // 10 to 4, becomes width 0 instead of negative.
    auto rect = [](const CDualProgressStatic::Rect& r) {
        return wxRect(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
    };
    dc.SetPen(*wxTRANSPARENT_PEN);
    // The background erase: the whole client in the background colour.
    dc.SetBrush(wxBrush(ToWxColour(c.face)));
    dc.DrawRectangle(wxRect(sz));
    dc.DrawRectangle(rect(p.inner));
    dc.SetBrush(wxBrush(ToWxColour(c.shadow)));
    dc.DrawRectangle(rect(p.first));
    dc.SetBrush(wxBrush(ToWxColour(c.highlight)));
    dc.DrawRectangle(rect(p.second));
    dc.SetFont(GetFont());
    const wxString text = ToWx(model_.GetText());
    const wxSize t = dc.GetTextExtent(text);
    const wxRect textRect = rect(p.text);
    // Draws the whole text at a fixed place but lets only the part inside `clip` appear. Called
    // twice with different clips, it makes a letter cut by the bar's edge change colour exactly
    // there.
    auto drawText = [&](const wxRect& clip, const wxColour& colour) {
        if (clip.IsEmpty())
            return;
        wxDCClipper clipper(dc, clip);
        dc.SetTextForeground(colour);
        dc.DrawText(text, textRect.x, p.text.bottom - t.y);
    };
    drawText(textRect, ToWxColour(c.text));
    // InvertRect of the second bar: its pixels and the text over it take the inverse
    // colours, painted here since the toolkit's drawing has no XOR.
    const wxRect second = rect(p.second);
    if (!second.IsEmpty()) {
        dc.SetBrush(wxBrush(ToWxColour(InvertColor(c.highlight))));
        dc.DrawRectangle(second);
        // The intersection keeps the inverse text within both the bar and the text area; if they
        // do not overlap it is empty and nothing is drawn.
        drawText(second.Intersect(textRect), ToWxColour(InvertColor(c.text)));
    }
}

// --- The drop-down tool bar ------------------------------------------------------------------

DropDownToolBarView::DropDownToolBarView(wxWindow* parent, CDropDownToolBar& model,
                                         std::function<wxMenu*(int)> menus)
    : wxToolBar(parent, wxID_ANY), model_(model), menus_(std::move(menus)) {
    Bind(wxEVT_TOOL_DROPDOWN, [this](wxCommandEvent& e) {
        const CDropDownToolBar::DropDownEntry* entry = model_.OnDropDown(DesignIdOf(e.GetId()));
        // A button without an entry is left to the default handling of the tool bar through Skip.
        if (!entry || !menus_) {
            e.Skip();
            return;
        }
        wxMenu* menu = menus_(entry->menuId);
        if (!menu)
            return;
        // Below the button: wxGTK gives no tool rectangle, so the button is found from its
        // place in the bar.
        const int pos = GetToolPos(e.GetId());
        const wxSize tool = GetToolSize() + GetMargins();
        // Treats the buttons as equally wide: position 3 at 26 pixels gives x 78. GetToolPos
        // returns -1 for a tool it does not find, which max turns into the left edge.
        const wxPoint below(std::max(0, pos) * tool.x, GetClientSize().y);
        wxWindow* target = entry->window ? static_cast<wxWindow*>(entry->window) : this;
        // The point is relative to the bar, so it goes through screen coordinates to reach the
        // window that shows the menu and gets its commands.
        target->PopupMenu(menu, target->ScreenToClient(ClientToScreen(below)));
        // PopupMenu returns once the menu has closed, so it can be deleted here. `menus_`
        // therefore has to return a newly allocated menu at every call.
        delete menu;
    });
}

// --- The picture buttons ---------------------------------------------------------------------

BitmapButtonView::BitmapButtonView(wxWindow* parent, int designId, std::string_view caption)
    : wxControl(parent, WxIdOf(designId), wxDefaultPosition, wxDefaultSize, wxBORDER_NONE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // If the pictures are not found, the button stays usable as a window but paints nothing and
    // asks for 16 x 16 pixels.
    loaded_ = model_.AutoLoad(designId, caption);
    if (loaded_) {
        SetMinSize(wxSize(model_.m_nWidth, model_.m_nHeight));
        SetSize(wxSize(model_.m_nWidth, model_.m_nHeight));
    }
    Bind(wxEVT_PAINT, &BitmapButtonView::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
        SetFocus();
        SetPressed(true);
        // With the mouse captured, the release arrives here even when the pointer has left the
        // button, so the pressed state ends.
        CaptureMouse();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
        // ReleaseMouse asserts without a capture, and a release can arrive without a press that
        // began here.
        if (HasCapture())
            ReleaseMouse();
        const bool inside = wxRect(GetClientSize()).Contains(e.GetPosition());
        SetPressed(false);
        // Dragging off the button before releasing cancels the click. The event is sent last,
        // after the pressed state is reset, because its handler may close the window that holds
        // the button.
        if (inside && IsEnabled()) {
            wxCommandEvent click(wxEVT_BUTTON, GetId());
            click.SetEventObject(this);
            ProcessWindowEvent(click);
        }
    });
    // Focus changes the picture, hence the repaint; Skip leaves the event to the toolkit's own
    // focus handling.
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
        Refresh();
        e.Skip();
    });
}

wxSize BitmapButtonView::DoGetBestSize() const {
    return loaded_ ? wxSize(model_.m_nWidth, model_.m_nHeight) : wxSize(16, 16);
}

// Worked out from the present state at every call and not stored, so a change of state needs just
// a Refresh to show.
char BitmapButtonView::CurrentPicture() const {
    return model_.ChooseBitmap(pressed_, HasFocus(), !IsEnabled());
}

void BitmapButtonView::SetPressed(bool pressed) {
    pressed_ = pressed;
    Refresh();
}

void BitmapButtonView::OnPaint(wxPaintEvent&) {
    // The paint DC is created before the early return, because a paint handler has to create one
    // even when it draws nothing; on Windows the paint event would otherwise keep coming back.
    wxPaintDC dc(this);
    if (!loaded_)
        return;
    // Copied unscaled from its top-left corner over the button's own rectangle.
    const wxBitmap bmp = LoadButtonBitmap(model_.BitmapName(CurrentPicture()));
    if (bmp.IsOk())
        dc.DrawBitmap(bmp, 0, 0);
}

}  // namespace ui::wxui
