/*
 * Puts DialogModel dialogs on screen as wx windows and connects the program's main loop, message
 * boxes and file choosers to wx. ControlBinder pairs design ids with windows: user input is
 * written to the model and then notified, and model changes return through Refresh. ModelDialog
 * builds a dialog around a binder and closes it once the model has ended. A Bridge pumps the
 * win::MainLoop from wx timers and queued calls, which message boxes asked for on other threads
 * depend on. InstallWindowServices sets the handlers and RemoveWindowServices clears them; wx must
 * be running first, which ToolkitScope can see to.
 */
#include "ui/wx/view.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/init.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/thread.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

#include <atomic>
#include <mutex>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/sync.h"
#include "ui/ui_strings.h"

namespace ui::wxui {

// --- Ids and text ---------------------------------------------------------------------------

namespace {
// wx's stock ids and ids from 0x7FFF up move to 0x6000 + their offset in the design's space;
// no design id lies there.
constexpr int kMovedBase = 0x6000;
constexpr int kStockLow = wxID_LOWEST;    // 4999
constexpr int kStockHigh = wxID_HIGHEST;  // 5999
}  // namespace

// Maps a design id to a wx id that cannot be mistaken for a stock one. Design id 5100 equals wx's
// own wxID_OK, so it moves to 0x6000 + 101 = 0x6065, and only the design's IDOK becomes wxID_OK.
int WxIdOf(int designId) {
    if (designId < 0)
        return wxID_ANY;  // a label without an id of its own
    if (designId == win::IDOK)
        return wxID_OK;
    if (designId == win::IDCANCEL)
        return wxID_CANCEL;
    if (designId >= kStockLow && designId <= kStockHigh)
        return kMovedBase + (designId - kStockLow);  // 0x6000..0x63E8
    // The block holds 0x700 ids: 0x7FFF becomes 0x6800 and 0x86FE becomes 0x6EFF.
    if (designId >= 0x7FFF && designId < 0x7FFF + 0x700)
        return kMovedBase + 0x800 + (designId - 0x7FFF);  // 0x6800..0x6EFF
    return designId;
}

// Reverses WxIdOf, so the ranges in the two must be changed together: 0x6065 gives 5100 again.
// Negative design ids all became wxID_ANY and come back as -1.
int DesignIdOf(int wxId) {
    if (wxId == wxID_OK)
        return win::IDOK;
    if (wxId == wxID_CANCEL)
        return win::IDCANCEL;
    if (wxId >= kMovedBase && wxId <= kMovedBase + (kStockHigh - kStockLow))
        return kStockLow + (wxId - kMovedBase);
    if (wxId >= kMovedBase + 0x800 && wxId < kMovedBase + 0xF00)
        return 0x7FFF + (wxId - kMovedBase - 0x800);
    return wxId;
}

// Model text is in the ANSI code page and goes through UTF-8 to reach wx; FromWx takes the same
// way back, so texts from both sides can be compared.
wxString ToWx(std::string_view text) {
    return wxString::FromUTF8(win::AnsiToUtf8(text));
}

std::string FromWx(const wxString& text) {
    // The buffer is kept in a variable because the string_view below points into it.
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return win::Utf8ToAnsi(std::string_view(utf8.data(), utf8.length()));
}

// Horizontal units count 1.5 pixels and vertical ones 1.625, cut to whole pixels: DluX(200) is 300
// and DluY(150) is 243. Multiplying before dividing keeps the fraction until the end.
int DluX(int dlu) {
    return dlu * 3 / 2;
}
int DluY(int dlu) {
    return dlu * 13 / 8;
}

// --- The binder ------------------------------------------------------------------------------

ControlBinder::ControlBinder(wxWindow* owner, DialogModel& model) : owner_(owner), model_(model) {}

// Gives null for an id that has no window attached.
wxWindow* ControlBinder::Window(int id) const {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second;
}

wxWindow* ControlBinder::Create(int id, wxWindow* parent) {
    const ItemState& c = model_.Control(id);
    const int wxId = WxIdOf(id);
    // A width of 0 or less becomes -1, with which wx picks the control's own best size.
    const wxSize size(c.width > 0 ? c.width : -1, -1);
    wxWindow* w = nullptr;
    switch (c.kind) {
        case ControlKind::Static:
        // A group shows only its caption, as plain text without a frame.
        case ControlKind::Group:
            w = new wxStaticText(parent, wxId, ToWx(c.text), wxDefaultPosition, size);
            break;
        case ControlKind::Edit:
            w = new wxTextCtrl(parent, wxId, ToWx(c.text), wxDefaultPosition, size);
            break;
        case ControlKind::Button: {
            auto* b = new wxButton(parent, wxId, ToWx(c.text), wxDefaultPosition, size);
            if (c.isDefault)
                b->SetDefault();
            w = b;
            break;
        }
        case ControlKind::CheckBox:
            w = new wxCheckBox(parent, wxId, ToWx(c.text), wxDefaultPosition, size);
            break;
        case ControlKind::ComboBox:
            w = new wxChoice(parent, wxId, wxDefaultPosition, size);
            break;
        case ControlKind::ListBox:
            w = new wxListBox(parent, wxId, wxDefaultPosition, size);
            break;
        case ControlKind::ListView:
            w = new wxListCtrl(parent, wxId, wxDefaultPosition, wxSize(size.x, DluY(80)),
                               wxLC_REPORT | wxLC_SINGLE_SEL);
            break;
        case ControlKind::Tree:
            w = new wxTreeCtrl(
                parent, wxId, wxDefaultPosition, wxSize(size.x, DluY(100)),
                wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE);
            break;
        case ControlKind::Slider:
            // A slider needs a maximum above its minimum, so a model range of 0 to 0 becomes 0 to
            // 1.
            w = new wxSlider(parent, wxId, c.value, c.lower, std::max(c.lower + 1, c.upper),
                             wxDefaultPosition, size);
            break;
        case ControlKind::Progress:
            // A gauge counts from 0, so it gets the span of the range: 100 to 300 gives 200, and
            // Refresh subtracts the lower bound from the value.
            w = new wxGauge(parent, wxId, std::max(1, c.upper - c.lower), wxDefaultPosition,
                            wxSize(size.x > 0 ? size.x : DluX(160), -1));
            break;
        case ControlKind::Custom:
            // No window is made or attached for a custom control; LayoutRows skips the null, and a
            // view with its own window for the id can hand it to Attach.
            return nullptr;
    }
    Attach(id, w);
    return w;
}

// The window is stored first because Refresh looks it up by id. Attaching a second window under
// the same id replaces the first in the map.
void ControlBinder::Attach(int id, wxWindow* window) {
    windows_[id] = window;
    Wire(id, window);
    Refresh(id);
}

// The model handles the notification before after_ runs, since after_ checks whether that handling
// ended the dialog and may then close it.
void ControlBinder::Notify(int id, NotifyCode code) {
    model_.Notify(id, code);
    if (after_)
        after_();
}

void ControlBinder::Wire(int id, wxWindow* w) {
    if (auto* t = dynamic_cast<wxTextCtrl*>(w)) {
        t->Bind(wxEVT_TEXT, [this, id, t](wxCommandEvent&) {
            if (refreshing_)
                return;
            // The value is stored before the notification here and in the handlers below, so the
            // model's handler already reads what the user entered.
            model_.UserSetText(id, FromWx(t->GetValue()));
            Notify(id, NotifyCode::Change);
        });
        t->Bind(wxEVT_SET_FOCUS, [this, id](wxFocusEvent& e) {
            // Focus events have to be skipped, as the native control needs them for its caret and
            // focus state.
            e.Skip();
            Notify(id, NotifyCode::SetFocus);
        });
        t->Bind(wxEVT_KILL_FOCUS, [this, id](wxFocusEvent& e) {
            e.Skip();
            Notify(id, NotifyCode::KillFocus);
        });
    } else if (auto* cb = dynamic_cast<wxCheckBox*>(w)) {
        cb->Bind(wxEVT_CHECKBOX, [this, id, cb](wxCommandEvent&) {
            model_.UserSetValue(id, cb->GetValue() ? 1 : 0);
            Notify(id, NotifyCode::Clicked);
        });
    } else if (dynamic_cast<wxButton*>(w)) {
        // The click is not skipped, so wxDialog's built-in closing on OK and Cancel does not run;
        // the dialog closes only when the model has ended.
        w->Bind(wxEVT_BUTTON, [this, id](wxCommandEvent&) { Notify(id, NotifyCode::Clicked); });
    } else if (auto* ch = dynamic_cast<wxChoice*>(w)) {
        ch->Bind(wxEVT_CHOICE, [this, id, ch](wxCommandEvent&) {
            model_.UserSetSelection(id, ch->GetSelection());
            Notify(id, NotifyCode::SelChange);
        });
    } else if (auto* lb = dynamic_cast<wxListBox*>(w)) {
        lb->Bind(wxEVT_LISTBOX, [this, id, lb](wxCommandEvent&) {
            model_.UserSetSelection(id, lb->GetSelection());
            Notify(id, NotifyCode::SelChange);
        });
        lb->Bind(wxEVT_LISTBOX_DCLICK,
                 [this, id](wxCommandEvent&) { Notify(id, NotifyCode::DblClk); });
    } else if (auto* lc = dynamic_cast<wxListCtrl*>(w)) {
        auto changed = [this, id, lc](wxListEvent&) {
            // Refresh deletes and selects rows, which raises these events too; they must not be
            // taken for the user's choice.
            if (refreshing_)
                return;
            // GetNextItem gives -1 when no row is selected, so a deselection reaches the model as
            // selection -1.
            model_.UserSetSelection(id, static_cast<int32_t>(lc->GetNextItem(
                                            -1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)));
            Notify(id, NotifyCode::SelChange);
        };
        lc->Bind(wxEVT_LIST_ITEM_SELECTED, changed);
        lc->Bind(wxEVT_LIST_ITEM_DESELECTED, changed);
        lc->Bind(wxEVT_LIST_ITEM_ACTIVATED,
                 [this, id](wxListEvent&) { Notify(id, NotifyCode::DblClk); });
    } else if (auto* sl = dynamic_cast<wxSlider*>(w)) {
        sl->Bind(wxEVT_SLIDER, [this, id, sl](wxCommandEvent&) {
            model_.UserSetValue(id, sl->GetValue());
            Notify(id, NotifyCode::Change);
        });
    }
    // Commands follow the model's enable state and its update-command handler.
    if (dynamic_cast<wxButton*>(w) || dynamic_cast<wxCheckBox*>(w)) {
        // wx asks for this state repeatedly, mostly when idle. The model's enabled flag is the
        // starting value, which OnUpdateCmdUI may override.
        w->Bind(wxEVT_UPDATE_UI, [this, id](wxUpdateUIEvent& e) {
            CCmdUI cmd(id);
            cmd.m_bEnabled = model_.Control(id).enabled;
            model_.OnUpdateCmdUI(cmd);
            e.Enable(cmd.m_bEnabled);
            // A negative m_nCheck means the handler set no check state, and the control keeps its
            // own.
            if (cmd.m_nCheck >= 0)
                e.Check(cmd.m_nCheck != 0);
        });
    }
}

namespace {

// Replaces the entries only when they differ, because Set drops the selection and redraws the
// control. The counts are compared first, so the loop does not read past either list.
template <class ItemContainer>
void SetItemsIfChanged(ItemContainer* w, const std::vector<std::string>& items) {
    bool same = w->GetCount() == items.size();
    for (size_t i = 0; same && i < items.size(); ++i)
        same = FromWx(w->GetString(static_cast<unsigned>(i))) == items[i];
    if (same)
        return;
    wxArrayString a;
    for (const std::string& s : items)
        a.Add(ToWx(s));
    w->Set(a);
}

void RefreshListView(wxListCtrl* lc, const ItemState& c) {
    if (lc->GetColumnCount() != static_cast<int>(c.columns.size())) {
        lc->ClearAll();
        // Before the first layout the client width can be 0; the outer width then serves instead.
        const int width = lc->GetClientSize().x > 0 ? lc->GetClientSize().x : lc->GetSize().x;
        for (size_t i = 0; i < c.columns.size(); ++i) {
            // With a width of 400, a column given 30 percent gets 120 pixels; one of four columns
            // without a percentage gets 100. No column falls below 40.
            const int share = i < c.columnPercents.size()
                                  ? width * c.columnPercents[i] / 100
                                  : width / static_cast<int>(c.columns.size());
            lc->InsertColumn(static_cast<long>(i), ToWx(c.columns[i]), wxLIST_FORMAT_LEFT,
                             std::max(40, share));
        }
    }
    // Widths are worked out again on each refresh, since the window may have changed size after
    // the columns were made.
    const int width = lc->GetClientSize().x > 0 ? lc->GetClientSize().x : lc->GetSize().x;
    for (int i = 0; i < lc->GetColumnCount() && width > 0; ++i) {
        const int share = i < static_cast<int>(c.columnPercents.size())
                              ? width * c.columnPercents[i] / 100
                              : width / lc->GetColumnCount();
        lc->SetColumnWidth(i, std::max(40, share));
    }
    lc->DeleteAllItems();
    for (size_t r = 0; r < c.items.size(); ++r) {
        const std::string& row = c.items[r];
        size_t start = 0;
        // Splits the row at tabs. For "a\tb" in three columns the cells are "a", "b" and an empty
        // one: after "b" start becomes 4, past the size of 3, which marks the text as used up.
        // Text beyond the last column is not shown.
        for (int col = 0; col < std::max(1, lc->GetColumnCount()); ++col) {
            const size_t tab = row.find('\t', start);
            const std::string cell =
                start > row.size()
                    ? ""
                    : row.substr(start, tab == std::string::npos ? tab : tab - start);
            if (col == 0)
                lc->InsertItem(static_cast<long>(r), ToWx(cell));
            else
                lc->SetItem(static_cast<long>(r), col, ToWx(cell));
            start = tab == std::string::npos ? row.size() + 1 : tab + 1;
        }
    }
    // A selection outside the rows, such as -1, leaves none selected.
    if (c.selection >= 0 && c.selection < lc->GetItemCount()) {
        lc->SetItemState(c.selection, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                         wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        lc->EnsureVisible(c.selection);
    }
}

}  // namespace

// Copies the model's state for one id into its window; an id without a window is ignored.
// refreshing_ is set meanwhile, so handlers that check it do not report the change back as user
// input.
void ControlBinder::Refresh(int id) {
    wxWindow* w = Window(id);
    if (!w)
        return;
    const ItemState& c = model_.Control(id);
    refreshing_ = true;
    if (auto* t = dynamic_cast<wxTextCtrl*>(w)) {
        // Equal text is left alone, so the caret does not jump while the user types. ChangeValue,
        // unlike SetValue, raises no text event.
        if (FromWx(t->GetValue()) != c.text)
            t->ChangeValue(ToWx(c.text));
    } else if (auto* cb = dynamic_cast<wxCheckBox*>(w)) {
        cb->SetLabel(ToWx(c.text));
        cb->SetValue(c.value != 0);
    } else if (auto* ch = dynamic_cast<wxChoice*>(w)) {
        SetItemsIfChanged(ch, c.items);
        ch->SetSelection(c.selection);
    } else if (auto* lb = dynamic_cast<wxListBox*>(w)) {
        SetItemsIfChanged(lb, c.items);
        if (c.selection >= 0)
            lb->SetSelection(c.selection);
        else
            lb->SetSelection(wxNOT_FOUND);
    } else if (auto* lc = dynamic_cast<wxListCtrl*>(w)) {
        RefreshListView(lc, c);
    } else if (auto* sl = dynamic_cast<wxSlider*>(w)) {
        // The range goes first, so that the value is set against the new bounds and not the old
        // ones.
        sl->SetRange(c.lower, std::max(c.lower + 1, c.upper));
        sl->SetValue(c.value);
    } else if (auto* g = dynamic_cast<wxGauge*>(w)) {
        g->SetRange(std::max(1, c.upper - c.lower));
        // The value is moved to the gauge's scale and held inside it: with bounds 100 and 300, a
        // value of 350 shows as 200.
        g->SetValue(std::clamp(c.value - c.lower, 0, std::max(1, c.upper - c.lower)));
    } else if (dynamic_cast<wxButton*>(w) || dynamic_cast<wxStaticText*>(w)) {
        if (FromWx(w->GetLabel()) != c.text)
            w->SetLabel(ToWx(c.text));
    }
    w->Enable(c.enabled);
    w->Show(c.shown);
    refreshing_ = false;
}

void ControlBinder::RefreshAll() {
    for (const auto& [id, w] : windows_)
        Refresh(id);
    (void)owner_;
}

// --- The dialog view -------------------------------------------------------------------------

ModelDialog::ModelDialog(wxWindow* parent, DialogModel& model)
    : wxDialog(parent, WxIdOf(model.Idd()), ToWx(model.Caption())),
      model_(model),
      binder_(this, model) {
    // Only the handlers are set here. Controls wait for Build, because a derived view's
    // BuildLayout cannot be reached from the base constructor.
    binder_.SetAfterNotify([this] { AfterNotify(); });
    model_.SetChangeHandler([this](int id) { OnModelChanged(id); });
    // The window's close box counts as a click on Cancel. The event is not skipped, so the dialog
    // stays open if the model does not end.
    Bind(wxEVT_CLOSE_WINDOW,
         [this](wxCloseEvent&) { binder_.Notify(win::IDCANCEL, NotifyCode::Clicked); });
}

ModelDialog::~ModelDialog() {
    // The handler captures this dialog, and the model may live longer.
    model_.SetChangeHandler({});
}

void ModelDialog::OnModelChanged(int id) {
    // Id 0 stands for the whole dialog: its caption and the controls the binder knows.
    if (id == 0) {
        SetTitle(ToWx(model_.Caption()));
        binder_.RefreshAll();
    } else {
        binder_.Refresh(id);
    }
}

// Runs after each notification and closes the window once the model has ended. A dialog that is
// neither modeless nor yet modal is left alone; RunModal checks for that case itself.
void ModelDialog::AfterNotify() {
    if (!model_.IsEnded())
        return;
    if (modeless_) {
        // Destroy may delete the window only later, so the model is cut off at once and cannot
        // call into a closing dialog.
        model_.SetChangeHandler({});
        Destroy();
    } else if (IsModal()) {
        EndModal(model_.Result());
    }
}

void ModelDialog::Build() {
    // A second call would create the controls again, so only the first one has an effect.
    if (built_)
        return;
    built_ = true;
    BuildLayout();
    // Controls are filled before Fit, so that their contents count towards the dialog's size.
    binder_.RefreshAll();
    Layout();
    Fit();
    binder_.RefreshAll();  // list columns take their share of the final width
    CentreOnScreen();
}

void ModelDialog::BuildLayout() {
    auto* top = new wxBoxSizer(wxVERTICAL);
    LayoutRows(top, model_.ControlIds());
    if (wxSizer* buttons = ButtonRow())
        top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 8);
    SetSizer(top);
}

// Creates the controls and puts neighbours with the same row number of 0 or more side by side;
// others take the full width. Row numbers 0, 0, -1, 0 give a line of two controls, a full-width
// one, and then a new line, because -1 ended the first.
void ModelDialog::LayoutRows(wxSizer* sizer, const std::vector<int>& ids) {
    wxBoxSizer* row = nullptr;
    int rowNumber = -1;
    for (int id : ids) {
        // ButtonRow creates these two; making them here as well would give two windows for one id.
        if (id == win::IDOK || id == win::IDCANCEL)
            continue;
        const ItemState& c = model_.Control(id);
        wxWindow* w = binder_.Create(id, this);
        if (!w)
            continue;
        const bool grows = c.kind == ControlKind::ListView || c.kind == ControlKind::Tree ||
                           c.kind == ControlKind::ListBox;
        if (c.row >= 0 && c.row == rowNumber && row) {
            // In a shared line, edits take the spare width and other controls keep their own.
            row->Add(w, c.kind == ControlKind::Edit ? 1 : 0, wxALIGN_CENTER_VERTICAL | wxLEFT, 6);
            continue;
        }
        if (c.row >= 0) {
            row = new wxBoxSizer(wxHORIZONTAL);
            rowNumber = c.row;
            row->Add(w, c.kind == ControlKind::Edit ? 1 : 0, wxALIGN_CENTER_VERTICAL);
            sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);
        } else {
            row = nullptr;
            rowNumber = -1;
            sizer->Add(w, grows ? 1 : 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);
        }
    }
}

// Creates OK and Cancel, in that order, where the model has them. The caller takes over the sizer;
// null means there is no button to show.
wxSizer* ModelDialog::ButtonRow() {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    bool any = false;
    for (int id : {win::IDOK, win::IDCANCEL}) {
        if (!model_.HasControl(id))
            continue;
        if (wxWindow* w = binder_.Create(id, this)) {
            row->Add(w, 0, wxLEFT, 6);
            any = true;
        }
    }
    if (!any) {
        // No parent sizer has taken the row yet, so it must be deleted here.
        delete row;
        return nullptr;
    }
    return row;
}

int ModelDialog::RunModal() {
    // The model is initialised before Build, so the controls are created from prepared state. A
    // false answer cancels without showing a window.
    if (!model_.OnInitDialog())
        return win::IDCANCEL;
    Build();
    // The model may have ended during initialisation or building, when there was no modal loop for
    // AfterNotify to end.
    if (model_.IsEnded())
        return model_.Result();
    ShowModal();
    // The result comes from the model, not from ShowModal; a loop that stopped before the model
    // ended counts as Cancel.
    return model_.IsEnded() ? model_.Result() : win::IDCANCEL;
}

void ModelDialog::ShowModeless() {
    // Set first, so that AfterNotify destroys the window rather than trying to end a modal loop.
    modeless_ = true;
    model_.OnInitDialog();
    Build();
    Show();
}

// --- Views by dialog id ---------------------------------------------------------------------

namespace {

std::map<int, ViewFactory>& Factories() {
    // A static local is built on first use, so views can be registered even while other globals
    // are being initialised.
    static std::map<int, ViewFactory> f;
    return f;
}

}  // namespace

void RegisterView(int idd, ViewFactory factory) {
    // A later registration for the same id replaces the earlier one.
    Factories()[idd] = std::move(factory);
}

std::unique_ptr<ModelDialog> MakeView(wxWindow* parent, DialogModel& model) {
    auto it = Factories().find(model.Idd());
    if (it != Factories().end() && it->second)
        return it->second(parent, model);
    // A dialog without a registered factory gets the standard layout.
    return std::make_unique<ModelDialog>(parent, model);
}

// --- The main loop inside wx's ------------------------------------------------------------

namespace {

// Drives a win::MainLoop from inside wx's loop. A pump is started by the timer or by a queued
// call, and its result decides when the next one comes.
struct Bridge : wxTimer {
    win::MainLoop* loop = nullptr;
    std::atomic<bool> attached{false};
    std::atomic<bool> wakePending{false};
    void Notify() override { PumpNow(); }
    void PumpNow() {
        // Cleared before pumping, so a wake that arrives during Pump queues another round and is
        // not lost.
        wakePending = false;
        if (!attached || !loop)
            return;
        // 0 means there is more to do at once, which goes through the queue to let wx events in
        // between. INFINITE means sleep until the next Wake. Another value, say 50, starts a
        // single 50 ms timer.
        const uint32_t next = loop->Pump();
        if (next == 0)
            Wake();
        else if (next != win::INFINITE)
            StartOnce(static_cast<int>(std::max<uint32_t>(1, next)));
    }
    void Wake() {
        // Many wakes before the next pump share one queued call. The flag is atomic and CallAfter
        // may be used from other threads, so a wake need not come from the main thread.
        if (wakePending.exchange(true))
            return;
        if (wxTheApp)
            wxTheApp->CallAfter([this] { PumpNow(); });
    }
};

Bridge* gBridge = nullptr;
std::map<DialogModel*, ModelDialog*> gModeless;

}  // namespace

void AttachMainLoop(win::MainLoop& loop) {
    if (!gBridge)
        gBridge = new Bridge;
    gBridge->loop = &loop;
    gBridge->attached = true;
    loop.SetWakeHandler([] {
        if (gBridge)
            gBridge->Wake();
    });
    // Work queued before the loop was attached has caused no wake here, so the first pump is asked
    // for directly.
    gBridge->Wake();
}

void DetachMainLoop() {
    if (!gBridge)
        return;
    // The wake handler goes first, so no new wakes come in while the timer is stopped and the
    // pointer cleared.
    if (gBridge->loop)
        gBridge->loop->SetWakeHandler({});
    gBridge->attached = false;
    gBridge->Stop();
    gBridge->loop = nullptr;
    // The bridge stays: a wake already queued in wx finds it detached.
}

// --- Message boxes ----------------------------------------------------------------------------

MessageBoxWindow::MessageBoxWindow(const win::MessageBoxRequest& r)
    : wxDialog(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxID_ANY,
               ToWx(r.caption.empty() ? win::GetAppName() : r.caption)) {
    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(new wxStaticText(this, wxID_ANY, ToWx(r.text)), 0, wxALL, 12);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    // Each pair holds the answer and its text id, in display order.
    std::vector<std::pair<int, uint32_t>> buttons;
    switch (r.type & win::MB_TYPEMASK) {
        case win::MB_OKCANCEL:
            buttons = {{win::IDOK, IDS_BUTTON_OK}, {win::IDCANCEL, IDS_BUTTON_CANCEL}};
            break;
        case win::MB_ABORTRETRYIGNORE:
            buttons = {{win::IDABORT, IDS_BUTTON_ABORT},
                       {win::IDRETRY, IDS_BUTTON_RETRY},
                       {win::IDIGNORE, IDS_BUTTON_IGNORE}};
            break;
        case win::MB_YESNOCANCEL:
            buttons = {{win::IDYES, IDS_BUTTON_YES},
                       {win::IDNO, IDS_BUTTON_NO},
                       {win::IDCANCEL, IDS_BUTTON_CANCEL}};
            break;
        case win::MB_YESNO:
            buttons = {{win::IDYES, IDS_BUTTON_YES}, {win::IDNO, IDS_BUTTON_NO}};
            break;
        case win::MB_RETRYCANCEL:
            buttons = {{win::IDRETRY, IDS_BUTTON_RETRY}, {win::IDCANCEL, IDS_BUTTON_CANCEL}};
            break;
        // Plain OK boxes and unknown types end up here, so there is at least one button.
        default:
            buttons = {{win::IDOK, IDS_BUTTON_OK}};
            break;
    }
    const int def = win::DefaultButton(r.type);
    for (const auto& [answer, text] : buttons) {
        // Starting at 0x6F00, these ids lie just past the range DesignIdOf maps back, so they
        // clash with neither moved design ids nor wx's stock ids.
        auto* b = new wxButton(this, kMovedBase + 0xF00 + answer, ToWx(UiString(text)));
        // The dialog ends with the win answer itself, so ShowModal's result needs no translation.
        b->Bind(wxEVT_BUTTON, [this, answer = answer](wxCommandEvent&) { EndModal(answer); });
        if (answer == def) {
            b->SetDefault();
            b->SetFocus();
        }
        row->Add(b, 0, wxLEFT, 6);
    }
    // Closing the box answers Cancel when it has one, else its default button.
    Bind(wxEVT_CLOSE_WINDOW, [this, def, buttons](wxCloseEvent&) {
        int answer = def;
        for (const auto& b : buttons)
            if (b.first == win::IDCANCEL)
                answer = win::IDCANCEL;
        EndModal(answer);
    });
    top->Add(row, 0, wxALIGN_CENTER | wxALL, 8);
    SetSizerAndFit(top);
    CentreOnScreen();
}

// Finds a button by its answer; null when the box does not have it.
wxWindow* MessageBoxWindow::Button(int button) const {
    return FindWindow(kMovedBase + 0xF00 + button);
}

// The returned handler keeps a reference to the loop, which has to live as long as the handler is
// installed.
win::MessageBoxHandler WindowMessageBoxHandler(win::MainLoop& loop) {
    return [&loop](const win::MessageBoxRequest& r) {
        auto show = [&r] {
            MessageBoxWindow box(r);
            return box.ShowModal();
        };
        // Windows may be shown only on the main thread. Other threads post the box to the loop and
        // block until it is answered.
        if (wxThread::IsMain())
            return show();
        int answer = win::DefaultButton(r.type);
        // Capturing locals by reference works because the call waits for the posted work. When it
        // fails, the box's default button is the answer.
        if (!loop.PostAndWait([&] { answer = show(); }))
            return win::DefaultButton(r.type);
        return answer;
    };
}

// --- Services ------------------------------------------------------------------------------

namespace {

std::function<void(wxDialog*)> gChooserHook;

int ShowChooser(wxDialog& chooser) {
    // The hook sees the chooser before it is shown and the modal loop starts.
    if (gChooserHook)
        gChooserHook(&chooser);
    return chooser.ShowModal();
}

// Drops the closing bars, as wx expects description and pattern pairs with no end mark:
// "Text|*.txt||" becomes "Text|*.txt".
std::string WxFilter(const std::string& mfc) {
    std::string f = mfc;
    while (!f.empty() && f.back() == '|')
        f.pop_back();
    return f;
}

}  // namespace

void InstallWindowServices(win::MainLoop& loop) {
    AttachMainLoop(loop);
    // The view exists only for the length of the call; unique_ptr deletes it after RunModal has
    // returned the model's result.
    SetDialogRunner([](DialogModel& model) {
        wxWindow* parent = wxGetActiveWindow();
        std::unique_ptr<ModelDialog> view = MakeView(parent, model);
        return view->RunModal();
    });
    SetFileDialogHandler([](const FileDialogRequest& r, std::string& path) {
        long style = r.open ? wxFD_OPEN : wxFD_SAVE;
        // Flag 0x1000 counts only when opening and 0x2 only when saving.
        if (r.open && (r.flags & 0x1000))
            style |= wxFD_FILE_MUST_EXIST;
        if (!r.open && (r.flags & 0x2))
            style |= wxFD_OVERWRITE_PROMPT;
        const std::string initial = r.initialPath.empty() ? "" : win::ResolvePath(r.initialPath);
        wxFileDialog dlg(wxGetActiveWindow(),
                         ToWx(r.title.empty() ? (r.open ? "Open" : "Save As") : r.title),
                         wxString::FromUTF8(initial), "", ToWx(WxFilter(r.filter)), style);
        // On cancel the caller's path is left as it was.
        if (ShowChooser(dlg) != wxID_OK)
            return false;
        // The chooser works with host paths, the rest of the program with Windows ones;
        // ResolvePath above converts the other way.
        path = win::ToWindowsPath(std::string(dlg.GetPath().utf8_str()));
        return true;
    });
    SetFolderDialogHandler([](const FolderDialogRequest& r, std::string& path) {
        const std::string initial =
            r.initialFolder.empty() ? "" : win::ResolvePath(r.initialFolder);
        wxDirDialog dlg(wxGetActiveWindow(), ToWx(r.title), wxString::FromUTF8(initial),
                        wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
        if (ShowChooser(dlg) != wxID_OK)
            return false;
        path = win::ToWindowsPath(std::string(dlg.GetPath().utf8_str()));
        return true;
    });
    ModelessWindows w;
    w.create = [](DialogModel& model, void* parent) {
        std::unique_ptr<ModelDialog> view = MakeView(static_cast<wxWindow*>(parent), model);
        // Ownership passes to wx here: a modeless window is freed through Destroy, not by a smart
        // pointer.
        ModelDialog* v = view.release();
        // Recorded before showing, so that a destroy request made during initialisation already
        // finds the window.
        gModeless[&model] = v;
        v->ShowModeless();
        return true;
    };
    w.destroy = [](DialogModel& model) {
        auto it = gModeless.find(&model);
        if (it == gModeless.end())
            return;
        // The window may outlive this call briefly, so the model stops reporting to it first.
        model.SetChangeHandler({});
        it->second->Destroy();
        gModeless.erase(it);
    };
    // A null parent stands for the application's top window, and the result is null if there is
    // none.
    auto window = [](void* parent) {
        return parent ? static_cast<wxWindow*>(parent)
                      : (wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
    };
    w.isEnabled = [window](void* parent) {
        wxWindow* p = window(parent);
        return p && p->IsEnabled();
    };
    w.enable = [window](void* parent, bool on) {
        if (wxWindow* p = window(parent))
            p->Enable(on);
    };
    w.pumpMessages = [] {
        // With true, a call made while wx is already yielding is ignored instead of raising an
        // error.
        if (wxTheApp)
            wxTheApp->Yield(true);
    };
    SetModelessWindows(w);
    win::SetMessageBoxHandler(WindowMessageBoxHandler(loop));
}

void SetChooserHook(std::function<void(wxDialog*)> hook) {
    gChooserHook = std::move(hook);
}

// The handlers are removed before the main loop is detached, since the message box handler posts
// its work there.
void RemoveWindowServices() {
    win::SetMessageBoxHandler({});
    SetModelessWindows({});
    SetFolderDialogHandler({});
    SetFileDialogHandler({});
    SetDialogRunner({});
    DetachMainLoop();
}

// --- The toolkit for a host without one ---------------------------------------------------

ToolkitScope::ToolkitScope() {
    // The host already runs wx. started_ stays false, so the destructor leaves the host's toolkit
    // alone.
    if (wxTheApp) {
        ok_ = true;
        return;
    }
    static char name[] = "zm";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    // The instance must be set before wxEntryStart, which otherwise looks for an application class
    // to create.
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        wxEntryCleanup();
        return;
    }
    if (!wxTheApp || !wxTheApp->CallOnInit()) {
        wxEntryCleanup();
        return;
    }
    ok_ = true;
    // Set only after full success; the failure paths above have already cleaned up, and the
    // destructor must not do it again.
    started_ = true;
}

ToolkitScope::~ToolkitScope() {
    if (!started_)
        return;
    // OnExit has to come first, because wxEntryCleanup deletes the application object.
    if (wxTheApp)
        wxTheApp->OnExit();
    wxEntryCleanup();
}

}  // namespace ui::wxui
