/*
 * Starts the toolkit once for the test program and offers the helpers that GUI tests use to run
 * the event loop, send input, wait for windows and save pictures. Settle is the base of the
 * others: it handles events for a while, inside a modal loop or outside one. Scripts for modal
 * dialogs are queued before the dialog opens and run from its loop. Pixels are read from the
 * screen and not from the widgets, so a window must be shown and painted before its picture means
 * anything.
 */
#include "support/gui_kit.h"

#include <cstring>
#include <vector>

#include "support/x11_grab.h"

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace zmgui {

namespace {

// The toolkit for the whole test program.
class ToolkitEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        const char* display = getenv("DISPLAY");
        // Without a display the toolkit is not started, scope_ stays empty and HaveDisplay returns
        // false.
        if (!display || !*display)
            return;
        scope_ = std::make_unique<ui::wxui::ToolkitScope>();
        if (scope_->Ok()) {
            wxInitAllImageHandlers();
            // Tests close their last window again and again; this keeps the toolkit from ending
            // the application's loop when that happens.
            wxTheApp->SetExitOnFrameDelete(false);
        }
    }
    void TearDown() override { scope_.reset(); }
    bool Ok() const { return scope_ && scope_->Ok(); }

  private:
    std::unique_ptr<ui::wxui::ToolkitScope> scope_;
};

// Registered during static initialisation, before the tests run. The test framework owns the
// object and deletes it, so gEnv is only for looking at it.
ToolkitEnvironment* gEnv =
    static_cast<ToolkitEnvironment*>(::testing::AddGlobalTestEnvironment(new ToolkitEnvironment));

}  // namespace

bool HaveDisplay() {
    return gEnv->Ok();
}

void Settle(int ms) {
    if (!wxEventLoopBase::GetActive()) {
        // Outside a modal loop: run a loop of our own for the time.
        wxGUIEventLoop loop;
        wxTimer stop;
        stop.Bind(wxEVT_TIMER, [&loop](wxTimerEvent&) { loop.ScheduleExit(); });
        // The timer ends the loop, so the interval is at least 1 ms even when the caller asks for
        // 0.
        stop.StartOnce(std::max(1, ms));
        loop.Run();
        return;
    }
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    // Handles events once more than it sleeps: 100 ms gives 11 rounds with 10 pauses, and anything
    // below 10 ms gives a single round with no pause.
    for (int i = 0; i <= ms / 10; ++i) {
        loop->YieldFor(wxEVT_CATEGORY_ALL);
        if (i < ms / 10)
            wxMilliSleep(10);
    }
}

void WaitUntilDrawn(wxWindow* window) {
    if (window->GetSize().x < 50) {
        Settle(800);  // a chooser of the toolkit's own, which does not report its size
        return;
    }
    // Without a window manager the toolkit may wait a while for frame extents that never
    // come before it maps a frame: wait until the window is on the screen and painted.
    window->Raise();
    // Waits 60 times 50 ms, about 3 seconds, and then returns without an error, so callers must
    // not take the return as proof that the window is painted.
    for (int i = 0; i < 60; ++i) {
        Settle(50);
        const wxSize size = window->GetClientSize();
        if (!window->IsShownOnScreen() || size.x < 2 || size.y < 2)
            continue;
        const wxColour c = PixelAt(window, size.x / 2, size.y / 2);
        // Black in the centre counts as not yet painted. PixelAt also returns black when the grab
        // fails, which therefore just means another round.
        if (c.Red() || c.Green() || c.Blue())
            return;
    }
}

std::string Screenshot(wxWindow* window, const std::string& name) {
    const char* dir = getenv("ZM_SCREENSHOT_DIR");
    const std::string folder = dir && *dir ? dir : "screenshots";
    std::filesystem::create_directories(folder);
    WaitUntilDrawn(window);
    window->Refresh();
    window->Update();
    Settle(300);
    wxRect r = window->GetScreenRect();
    if (r.width < 50 || r.height < 50) {
        // The toolkit's own choosers do not report their size: the whole screen.
        r = wxRect(0, 0, wxGetDisplaySize().x, wxGetDisplaySize().y);
    }
    std::vector<uint8_t> rgb;
    if (!GrabScreen(r.x, r.y, r.width, r.height, rgb))
        return "";
    wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(window);
    // The grabbed area need not include a title bar, so top-level windows get a strip of 22 pixels
    // above the picture with their title drawn in it.
    const int strip = top ? 22 : 0;
    wxBitmap bmp(r.width, r.height + strip, 24);
    {
        wxMemoryDC mem(bmp);
        mem.SetBackground(wxBrush(wxColour(60, 80, 120)));
        mem.Clear();
        if (top) {
            mem.SetTextForeground(*wxWHITE);
            mem.DrawText(top->GetTitle(), 6, 3);
        }
        wxImage shot(r.width, r.height);
        // wxImage keeps three bytes per pixel, row by row without padding, so the grabbed data
        // must have exactly that layout and size.
        memcpy(shot.GetData(), rgb.data(), rgb.size());
        mem.DrawBitmap(wxBitmap(shot), 0, strip);
    }
    const std::string path = folder + "/" + name + ".png";
    if (!bmp.SaveFile(path, wxBITMAP_TYPE_PNG))
        return "";
    return path;
}

wxColour PixelAt(wxWindow* window, int x, int y) {
    const wxPoint p = window->ClientToScreen(wxPoint(x, y));
    std::vector<uint8_t> rgb;
    if (!GrabScreen(p.x, p.y, 1, 1, rgb))
        return wxColour(0, 0, 0);
    return wxColour(rgb[0], rgb[1], rgb[2]);
}

int RunModalScripted(ui::wxui::ModelDialog& view, std::function<void()> script) {
    // Queued before RunModal, so it runs once the dialog's loop is handling events. The script is
    // copied, but the view is held by reference and must live until RunModal returns.
    wxTheApp->CallAfter([&view, script] {
        Settle();
        script();
        // A failed ASSERT leaves only the script, not the test. If the dialog is still open then,
        // Cancel is sent to its model so that RunModal can return.
        if (view.IsModal() && !view.Model().IsEnded())
            view.Binder().Notify(win::IDCANCEL, ui::NotifyCode::Clicked);
    });
    return view.RunModal();
}

void WhenModalOpens(std::function<void(wxWindow*)> script) {
    // Polls on a timer until a modal dialog other than the ones already up is shown.
    struct Poller : wxTimer {
        std::function<void(wxWindow*)> script;
        wxWindowList before;
        void Notify() override {
            for (wxWindow* w : wxTopLevelWindows) {
                auto* d = dynamic_cast<wxDialog*>(w);
                if (d && d->IsModal() && !before.Find(w)) {
                    Stop();
                    // The script is copied out of the poller, which is deleted by the second
                    // queued call, possibly while the script is still running a loop of its own.
                    auto s = script;
                    wxTheApp->CallAfter([s, d] {
                        Settle();
                        s(d);
                    });
                    // The timer cannot delete itself inside its own Notify, so this is left to the
                    // event loop.
                    wxTheApp->CallAfter([this] { delete this; });
                    return;
                }
            }
        }
    };
    auto* p = new Poller;
    p->script = std::move(script);
    // Remembers the windows open now, so that the dialog from which the next one is opened is not
    // taken for the new one.
    for (wxWindow* w : wxTopLevelWindows)
        p->before.Append(w);
    p->Start(20);
}

void Click(wxWindow* button) {
    ASSERT_NE(button, nullptr);
    wxCommandEvent e(wxEVT_BUTTON, button->GetId());
    e.SetEventObject(button);
    // The handler runs within this call. If it opens a modal dialog, Click returns only after that
    // dialog has closed, so WhenModalOpens has to come first.
    button->GetEventHandler()->ProcessEvent(e);
}

void SelectChoice(wxWindow* w, int index) {
    auto* choice = dynamic_cast<wxChoice*>(w);
    ASSERT_NE(choice, nullptr);
    // Selecting from code sends no event, so the choice event is built and sent below with the
    // same index.
    choice->SetSelection(index);
    wxCommandEvent e(wxEVT_CHOICE, choice->GetId());
    e.SetEventObject(choice);
    e.SetInt(index);
    choice->GetEventHandler()->ProcessEvent(e);
}

void SelectListRow(wxWindow* w, int row) {
    auto* list = dynamic_cast<wxListCtrl*>(w);
    ASSERT_NE(list, nullptr);
    // Unlike a choice, the list control reports this change itself, so no event is made by hand;
    // the Yield lets what follows from it take effect.
    list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                       wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    wxTheApp->Yield(true);
}

void TypeText(wxWindow* w, const std::string& text) {
    auto* edit = dynamic_cast<wxTextCtrl*>(w);
    ASSERT_NE(edit, nullptr);
    // Replaces the whole text and does not add to what was there.
    edit->SetValue(ui::wxui::ToWx(text));  // sends wxEVT_TEXT
}

}  // namespace zmgui
