/*
 * Shows a CEditListCtrl model in a wx list and gives it real editor windows. Mouse presses,
 * scrolling and editor keys go to the model, whose change handler queues SyncFromModel; that pass
 * copies columns and cell text into the list and creates or destroys the combo or text box to
 * match the editor the model has open. The model's requests for choices and its change notices
 * travel on to the parent window as command events. The model is held by reference and has to
 * outlive the view, whose destructor unhooks the callbacks that point back at it.
 */
#include "ui/wx/edit_list_view.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/utils.h>

#include "ui/wx/view.h"

namespace ui::wxui {

// The event's int is the column; its client data is a std::vector<std::string>* that the handler
// fills in place.
wxDEFINE_EVENT(EVT_EDITLIST_GETCHOICES, wxCommandEvent);
// The event's int is the control id and its client data an NMLVDISPINFO*; the handler answers
// through SetExtraLong.
wxDEFINE_EVENT(EVT_EDITLIST_CHANGED, wxCommandEvent);

EditListView::EditListView(wxWindow* parent, CEditListCtrl& model, const wxSize& size)
    : wxListCtrl(parent, WxIdOf(model.GetDlgCtrlID()), wxDefaultPosition, size,
                 wxLC_REPORT | wxLC_SINGLE_SEL),
      model_(model) {
    for (int c = 0; c < model_.GetColumnCount(); ++c)
        InsertColumn(c, ToWx(model_.GetColumnHeading(c)), wxLIST_FORMAT_LEFT,
                     model_.GetColumnWidth(c));
    CEditListCtrl::Parent p;
    p.getChoices = [this](int column, std::vector<std::string>& choices) {
        wxCommandEvent e(EVT_EDITLIST_GETCHOICES, GetId());
        e.SetEventObject(this);
        e.SetInt(column);
        e.SetClientData(&choices);
        // ProcessEvent runs the parent's handler before it returns. The event carries a bare
        // pointer to the caller's vector, so it could not be queued instead.
        if (GetParent())
            GetParent()->GetEventHandler()->ProcessEvent(e);
    };
    p.changed = [this](int controlId, const NMLVDISPINFO& info) -> intptr_t {
        wxCommandEvent e(EVT_EDITLIST_CHANGED, GetId());
        e.SetEventObject(this);
        e.SetInt(controlId);
        e.SetClientData(const_cast<NMLVDISPINFO*>(&info));
        if (GetParent())
            GetParent()->GetEventHandler()->ProcessEvent(e);
        // This stays 0 when the parent has no handler or the handler sets no answer.
        return e.GetExtraLong();
    };
    model_.SetParent(p);
    model_.SetBeeper([] { wxBell(); });
    model_.SetChangeHandler([this] {
        // A change made by SyncFromModel itself is not queued again. Others wait for the event
        // loop, so an editor window is not destroyed from inside one of its own event handlers.
        if (!syncing_)
            CallAfter([this] { SyncFromModel(); });
    });
    Body()->Bind(wxEVT_LEFT_DOWN, &EditListView::OnLeftDown, this);
    Bind(wxEVT_LIST_BEGIN_LABEL_EDIT, [this](wxListEvent& e) {
        // A true answer from the model stops the list's own label editor; the editors used here
        // are the ones SyncFromModel creates.
        if (model_.OnBeginLabelEdit())
            e.Veto();
    });
    auto scrolled = [this](wxScrollWinEvent& e) {
        model_.OnScroll();
        e.Skip();
    };
    Body()->Bind(wxEVT_SCROLLWIN_THUMBTRACK, scrolled);
    Body()->Bind(wxEVT_SCROLLWIN_LINEUP, scrolled);
    Body()->Bind(wxEVT_SCROLLWIN_LINEDOWN, scrolled);
    SyncFromModel();
}

EditListView::~EditListView() {
    // Both callbacks capture this view, so they must be gone before it is. The beeper captures
    // nothing and can stay.
    model_.SetChangeHandler({});
    model_.SetParent({});
}

wxWindow* EditListView::Body() const {
    // The generic list's body is its child of class wxListMainWindow (the other is the
    // header).
    for (wxWindow* child : GetChildren())
        if (child->GetClassInfo() &&
            wxString(child->GetClassInfo()->GetClassName()) == "wxListMainWindow")
            return child;
    // Without a child of that class the tallest child is taken, and without children the list
    // itself, so callers can use the result with no null check.
    wxWindow* tallest = nullptr;
    for (wxWindow* child : GetChildren())
        if (!tallest || child->GetSize().y > tallest->GetSize().y)
            tallest = child;
    return tallest ? tallest : const_cast<EditListView*>(this);
}

void EditListView::SyncGeometry() {
    wxRect item;
    // The first row stands for the height of the others; an empty list has no row to measure and
    // uses 18.
    const int rowHeight = GetItemCount() > 0 && GetItemRect(0, item) ? item.height : 18;
    const wxSize client = Body()->GetClientSize();
    model_.SetGeometry(client.x, client.y, 0, rowHeight);
    for (int c = 0; c < GetColumnCount(); ++c)
        model_.SetColumnWidth(c, GetColumnWidth(c));
}

// Gives a point inside a cell in the body's coordinates, the same ones OnLeftDown receives. With
// columns 100 and 80 wide, column 2 starts at 180 and the point lies at x = 184. A row at y 44 in
// the list, 20 high, with the body at y 24, gives y = 44 - 24 + 10 = 30.
wxPoint EditListView::CellPoint(int row, int column) const {
    int x = 0;
    for (int c = 0; c < column; ++c)
        x += GetColumnWidth(c);
    wxRect item;
    GetItemRect(row, item);  // in the list's coordinates, below the header
    return wxPoint(x + 4, item.y - Body()->GetPosition().y + item.height / 2);
}

void EditListView::OnLeftDown(wxMouseEvent& e) {
    // The user may have dragged a column border since the last press, and the model's hit test
    // works from the sizes it was given.
    SyncGeometry();
    const Point p{e.GetPosition().x, e.GetPosition().y};
    int row = -1, column = -1;
    if (!model_.HitTestEx(p, row, column))
        return;  // not on a cell: not even the list's own handling
    // The list's own handling first: the row is selected and focused.
    SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                 wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    // The model sees the press after the row is selected. The event is not skipped, so the list
    // does not handle the same press a second time.
    model_.OnLButtonDown(p, e.ShiftDown(), e.ControlDown());
}

void EditListView::SyncFromModel() {
    syncing_ = true;
    while (GetColumnCount() < model_.GetColumnCount())
        InsertColumn(GetColumnCount(), ToWx(model_.GetColumnHeading(GetColumnCount())),
                     wxLIST_FORMAT_LEFT, model_.GetColumnWidth(GetColumnCount()));
    // A different row count rebuilds the rows; an equal one keeps them, and with them the
    // selection and scroll position.
    if (GetItemCount() != model_.GetItemCount()) {
        DeleteAllItems();
        for (int r = 0; r < model_.GetItemCount(); ++r)
            InsertItem(r, "");
    }
    for (int r = 0; r < model_.GetItemCount(); ++r)
        for (int c = 0; c < model_.GetColumnCount(); ++c)
            if (FromWx(GetItemText(r, c)) != model_.GetItemText(r, c))
                SetItem(r, c, ToWx(model_.GetItemText(r, c)));

    CInPlaceCombo& combo = model_.Combo();
    // An editor window is made only when the model has one open and none exists, and removed only
    // in the opposite case, so a repeated pass with no change does nothing.
    if (combo.IsOpen() && !combo_) {
        const Rect r = combo.m_rect;
        wxArrayString choices;
        for (const std::string& s : combo.m_choices)
            choices.Add(ToWx(s));
        combo_ = new wxComboBox(Body(), wxID_ANY, "", wxPoint(r.left, r.top),
                                wxSize(r.right - r.left, -1), choices, wxCB_READONLY);
        combo_->SetFont(GetFont());
        if (combo.m_nSelection >= 0)
            combo_->SetSelection(combo.m_nSelection);
        combo_->Bind(wxEVT_COMBOBOX,
                     [this](wxCommandEvent& ev) { model_.OnComboSelect(ev.GetSelection()); });
        combo_->Bind(wxEVT_COMBOBOX_CLOSEUP, [this](wxCommandEvent&) { model_.OnComboCloseUp(); });
        // By the time the deferred call runs, this combo may be gone and another one open. The
        // saved pointer is only compared, not followed.
        wxComboBox* self = combo_;
        combo_->Bind(wxEVT_KILL_FOCUS, [this, self](wxFocusEvent& ev) {
            ev.Skip();
            // Only while this combo is still the open editor.
            CallAfter([this, self] {
                if (combo_ == self && model_.Combo().IsOpen())
                    model_.OnEditorKillFocus();
            });
        });
        combo_->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& ev) {
            if (ev.GetKeyCode() == WXK_RETURN || ev.GetKeyCode() == WXK_ESCAPE)
                model_.OnEditorKey(ev.GetKeyCode() == WXK_ESCAPE);
            else
                ev.Skip();
        });
        combo_->SetFocus();
    } else if (!combo.IsOpen() && combo_) {
        // The focus loss this causes is handled later, when combo_ no longer matches, so the model
        // is not told about an editor it has already closed.
        combo_->Destroy();
        combo_ = nullptr;
        SetFocus();
    }

    CInPlaceEdit& edit = model_.Edit();
    if (edit.IsOpen() && !edit_) {
        const Rect r = edit.m_rect;
        // The initial text goes in through the constructor, before the handlers are bound, so it
        // is not reported to the model as an edit.
        edit_ = new wxTextCtrl(Body(), wxID_ANY, ToWx(edit.m_strInitial), wxPoint(r.left, r.top),
                               wxSize(r.right - r.left, r.bottom - r.top), wxTE_PROCESS_ENTER);
        edit_->SetFont(GetFont());
        edit_->SelectAll();
        edit_->ShowPosition(edit_->GetLastPosition());
        edit_->Bind(wxEVT_CHAR, [this](wxKeyEvent& ev) {
            const int key = ev.GetKeyCode();
            if (key == WXK_RETURN || key == WXK_ESCAPE) {
                model_.OnEditorKey(key == WXK_ESCAPE);
                return;
            }
            // Key codes from 256 up, such as arrows and function keys, become 0 and reach the text
            // box without asking the model.
            const char ch = key < 256 ? static_cast<char>(key) : 0;
            if (ch == 0 || model_.OnEditChar(ch, ev.ControlDown()))
                ev.Skip();
        });
        edit_->Bind(wxEVT_TEXT_PASTE, [this](wxClipboardTextEvent& ev) {
            // The text stays empty when the clipboard cannot be opened or holds no text; the model
            // is asked all the same, and a false answer drops the paste.
            std::string text;
            if (wxTheClipboard->Open()) {
                wxTextDataObject data;
                if (wxTheClipboard->GetData(data))
                    text = FromWx(data.GetText());
                wxTheClipboard->Close();
            }
            if (model_.OnEditPaste(text))
                ev.Skip();
        });
        edit_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
            // edit_ is null once the editor has been closed, and late text events are then
            // ignored.
            if (edit_)
                model_.OnEditChange(FromWx(edit_->GetValue()));
        });
        wxTextCtrl* self = edit_;
        edit_->Bind(wxEVT_KILL_FOCUS, [this, self](wxFocusEvent& ev) {
            ev.Skip();
            CallAfter([this, self] {
                if (edit_ == self && model_.Edit().IsOpen())
                    model_.OnEditorKillFocus();
            });
        });
        edit_->SetFocus();
    } else if (!edit.IsOpen() && edit_) {
        edit_->Destroy();
        edit_ = nullptr;
        SetFocus();
    }
    syncing_ = false;
}

}  // namespace ui::wxui
