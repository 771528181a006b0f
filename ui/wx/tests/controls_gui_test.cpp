/*
 * Runs the generic dialog view, the main-thread services, the custom controls and the splash
 * window against their toolkit-free models. Input is mostly made up as toolkit events and sent
 * straight to a view's handler; results are read from the model, from the view's state or from
 * pixels on the screen. Tests that need a main loop attach it first and detach it at the end,
 * since those hooks are shared by the whole program.
 */
#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <atomic>
#include <thread>

#include "platform/sync.h"
#include "support/gui_kit.h"
#include "ui/custom_controls.h"
#include "ui/progress_dlg.h"
#include "ui/wx/controls.h"
#include "ui/wx/view.h"

namespace {

using namespace ui::wxui;

// A small model with one control of each common kind.
class SampleDlg : public ui::DialogModel {
  public:
    SampleDlg() : DialogModel(900, "Sample") {
        AddControl(1000, ui::ControlKind::Static, "&Name :").row = 0;
        AddControl(1001, ui::ControlKind::Edit).row = 0;
        AddControl(1002, ui::ControlKind::ComboBox);
        AddControl(1003, ui::ControlKind::Button, "&Apply");
        AddControl(win::IDOK, ui::ControlKind::Button, "OK").isDefault = true;
        AddControl(win::IDCANCEL, ui::ControlKind::Button, "Cancel");
        // These two handlers are how the test sees that a view's event reached the model: one
        // counts clicks, the other copies the selection at the time of the change.
        OnNotify(1003, ui::NotifyCode::Clicked, [this] { ++applied; });
        OnNotify(1002, ui::NotifyCode::SelChange, [this] { chosen = GetSelection(1002); });
    }
    bool OnInitDialog() override {
        SetItems(1002, {"one", "two", "three"});
        SetSelection(1002, 0);
        return true;
    }
    void OnUpdateCmdUI(ui::CCmdUI& cmd) override {
        // OK is enabled only while the edit 1001 holds text, so the test must type before it can
        // press OK.
        if (cmd.m_nID == win::IDOK)
            cmd.Enable(!GetDlgItemText(1001).empty());
    }
    int applied = 0;
    int chosen = -1;
};

TEST(WindowPattern, GenericViewDrivesItsModel) {
    ZM_REQUIRE_DISPLAY();
    SampleDlg model;
    ModelDialog view(nullptr, model);
    const int result = zmgui::RunModalScripted(view, [&] {
        zmgui::Click(view.Control(1003));
        zmgui::SelectChoice(view.Control(1002), 2);
        zmgui::TypeText(view.Control(1001), "Plate 1");
        // Runs the update handlers now instead of waiting for idle time, so that OK's state
        // reflects the text just typed.
        view.UpdateWindowUI(wxUPDATE_UI_RECURSE);
        EXPECT_TRUE(view.Control(win::IDOK)->IsEnabled());
        EXPECT_FALSE(zmgui::Screenshot(&view, "sample_dialog").empty());
        zmgui::Click(view.Control(win::IDOK));
    });
    EXPECT_EQ(result, win::IDOK);
    EXPECT_EQ(model.applied, 1);
    EXPECT_EQ(model.chosen, 2);
    EXPECT_EQ(model.GetDlgItemText(1001), "Plate 1");
}

TEST(WindowPattern, IdsAvoidTheToolkitsRanges) {
    // The ids sit on and around the edges that matter: 1 and 2 become the stock OK and Cancel,
    // 4999 to 5999 is the toolkit's reserved range, and the last three are too large to be used as
    // they are. For example 5000 has to come back from WxIdOf outside the reserved range, and
    // DesignIdOf must then turn that value into 5000 again.
    for (int id : {1, 2, 102, 1003, 4999, 5000, 5999, 17000, 0x7FFF, 0x83FC, 0x83FD}) {
        const int w = WxIdOf(id);
        EXPECT_TRUE(w == wxID_OK || w == wxID_CANCEL || ((w < 4999 || w > 5999) && w < 0x7FFF))
            << id;
        EXPECT_EQ(DesignIdOf(w), id) << id;
    }
}

// A worker asks Yes/No and reports progress while the toolkit's loop runs; the box and the
// progress window are made on the main thread, and the answer goes back to the worker.
TEST(WindowPattern, WorkerQuestionAndProgressGoThroughTheMainThread) {
    ZM_REQUIRE_DISPLAY();
    win::MainLoop loop;
    InstallWindowServices(loop);
    std::atomic<int> answer{0};
    // These flags set the order between the threads: the worker raises stepped once the progress
    // window has moved, the main thread raises shot once it has its picture, and the worker raises
    // done at its end.
    std::atomic<bool> done{false}, stepped{false}, shot{false};
    wxWindow* progressWindow = nullptr;
    std::string boxShot, progressShot;
    // Armed before the worker starts, because the box opens while the main thread is inside one of
    // the Settle calls below and has no other chance to answer it.
    zmgui::WhenModalOpens([&](wxWindow* box) {
        boxShot = zmgui::Screenshot(box, "message_box_yes_no");
        zmgui::Click(static_cast<MessageBoxWindow*>(box)->Button(win::IDYES));
    });
    std::thread job([&] {
        ui::CProgressDlg dlg(0, &loop);
        dlg.Open("", 0, 100, 10);
        dlg.SetStatus("Creating contone of page 1");
        for (int i = 0; i < 4; ++i)
            dlg.StepIt();
        stepped = true;
        // Holds the worker back until the progress window has been captured. Otherwise the message
        // box could open first and its modal loop would take over the main thread.
        while (!shot)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        answer = win::MessageBox(nullptr, "Rebuild the proof files?", "tovra", win::MB_YESNO);
        dlg.Close();
        done = true;
    });
    // The main thread has to keep handling events here and in the second wait. The worker's window
    // requests are served by this thread, so a plain join at this point would leave both threads
    // waiting for each other.
    while (!stepped)
        zmgui::Settle(20);
    zmgui::Settle(100);
    // The worker's dialog object gives no access to its window, so the window is found among the
    // top-level ones by the toolkit id made from the dialog's design id.
    for (wxWindow* w : wxTopLevelWindows)
        if (w->GetId() == WxIdOf(ui::CProgressDlg::IDD))
            progressWindow = w;
    if (progressWindow)
        progressShot = zmgui::Screenshot(progressWindow, "progress_dlg");
    shot = true;
    while (!done)
        zmgui::Settle(20);
    job.join();
    // Lets work still queued by the worker run before the services it relies on are removed.
    zmgui::Settle();
    RemoveWindowServices();
    EXPECT_EQ(answer.load(), win::IDYES);
    EXPECT_NE(progressWindow, nullptr);
    EXPECT_FALSE(boxShot.empty());
    EXPECT_FALSE(progressShot.empty());
}

TEST(CustomControls, ListsProgressButtonsAndToolBarOnScreen) {
    ZM_REQUIRE_DISPLAY();
    // A dialog hosts them (on the test display, without a window manager, frames may not
    // be mapped after the first window; dialogs are).
    auto* frame = new wxDialog(nullptr, wxID_ANY, "Custom controls");
    auto* panel = frame;
    auto* top = new wxBoxSizer(wxVERTICAL);

    // The first character of a line is a mark and not part of the text. With the queue lists
    // below, "0Held job 0" reads back as "Held job 0".
    ui::CIconListBox log;
    for (const char* line : {" 12/19/26 Job A done", "X12/19/26 Job B failed", ">plug-in message",
                             "0waiting", "4stop after", "5priority", "?other"})
        log.AddLine(line);
    log.SetSel(1, true);
    auto* logView = new IconListBoxView(panel, 1021, log);
    top->Add(logView, 1, wxEXPAND | wxALL, 6);

    // Both lists take the same drag state. That is what lets a drag begun in one list be dropped
    // in the other.
    ui::QueueDragState state;
    ui::CQueueDragListBox active(&state), held(&state);
    for (int i = 0; i < 4; ++i)
        active.AddLine("0Active job " + std::to_string(i));
    for (int i = 0; i < 3; ++i)
        held.AddLine("0Held job " + std::to_string(i));
    auto* lists = new wxBoxSizer(wxHORIZONTAL);
    auto* activeView = new QueueDragListView(panel, 1025, active);
    auto* heldView = new QueueDragListView(panel, 1026, held);
    lists->Add(activeView, 1, wxEXPAND | wxRIGHT, 6);
    lists->Add(heldView, 1, wxEXPAND);
    top->Add(lists, 1, wxEXPAND | wxLEFT | wxRIGHT, 6);

    ui::CDualProgressStatic dual(ThemeColors());
    auto* dualView = new DualProgressView(panel, 1100, dual, wxSize(202, 22));
    top->Add(dualView, 0, wxALL, 6);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    std::vector<BitmapButtonView*> pictureButtons;
    for (const ui::QueueButton& b : ui::kQueueButtons) {
        auto* v = new BitmapButtonView(panel, b.controlId, b.caption);
        pictureButtons.push_back(v);
        buttons->Add(v, 0, wxRIGHT, 4);
    }
    top->Add(buttons, 0, wxALL, 6);

    ui::CDropDownToolBar bar;
    bar.AddDropDown(1400, 1500, nullptr);
    auto* tools = new DropDownToolBarView(panel, bar, [](int) {
        auto* m = new wxMenu;
        m->Append(1501, "Entry");
        return m;
    });
    // The tool needs the toolkit form of 1400, the id given to the bar's model above, so that the
    // view can match the two.
    tools->AddTool(WxIdOf(1400), "Devices", LoadBitmapResource(ui::IDB_LINE_DONE), "",
                   wxITEM_DROPDOWN);
    tools->Realize();
    // The tool bar is made last but has to stand above the lists, hence Prepend.
    top->Prepend(tools, 0, wxEXPAND);
    panel->SetSizer(top);
    frame->SetClientSize(460, 440);
    frame->Layout();
    frame->CentreOnScreen();
    frame->Show();
    zmgui::WaitUntilDrawn(frame);

    // A click and a drag through the views: two held jobs onto the second active line.
    auto mouse = [](wxWindow* w, wxEventType type, int line, bool left, bool shift = false) {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(20, line * ui::kLineBitmapSize + ui::kLineBitmapSize / 2));
        e.m_leftDown = left;
        e.m_shiftDown = shift;
        e.SetEventObject(w);
        w->GetEventHandler()->ProcessEvent(e);
    };
    mouse(heldView, wxEVT_LEFT_DOWN, 0, true);
    mouse(heldView, wxEVT_LEFT_UP, 0, false);
    mouse(heldView, wxEVT_LEFT_DOWN, 1, true, true);
    EXPECT_EQ(held.GetSelItems(), (std::vector<int>{0, 1}));
    // Pressing on a line that is already selected must keep the whole selection, or the motion
    // that follows would drag one job only.
    mouse(heldView, wxEVT_LEFT_DOWN, 1, true);
    mouse(heldView, wxEVT_MOTION, 1, true);
    // The release goes straight to the other view, as no real pointer moves. The two jobs are
    // inserted at index 1 in their old order, so active goes from 4 to 6 lines and held from 3 to
    // 1.
    mouse(activeView, wxEVT_LEFT_UP, 1, false);
    EXPECT_EQ(active.GetCount(), 6);
    EXPECT_EQ(held.GetCount(), 1);
    EXPECT_EQ(active.GetItem(1)->text, "Held job 0");
    EXPECT_EQ(active.GetItem(2)->text, "Held job 1");

    dual.SetPercents(60, 25);
    dual.SetText("Ripping 60% / Output 25%");
    pictureButtons[0]->Disable();
    pictureButtons[1]->SetPressed(true);
    zmgui::Settle();
    EXPECT_EQ(pictureButtons[0]->GetSize(), wxSize(15, 16));
    // The picture letter follows the state: X when disabled, D when pressed, U otherwise.
    EXPECT_EQ(pictureButtons[0]->CurrentPicture(), 'X');
    EXPECT_EQ(pictureButtons[1]->CurrentPicture(), 'D');
    EXPECT_EQ(pictureButtons[2]->CurrentPicture(), 'U');
    EXPECT_FALSE(zmgui::Screenshot(frame, "custom_controls").empty());

    // The bars as painted (inner width 200): inverted highlight over the left quarter, the
    // shadow to 60 %, then the face.
    const ui::SysColors& c = dual.Colors();
    // Allows a difference of up to 7 in each colour channel, so small rounding in the screen's
    // colours does not fail the test.
    auto near = [](const wxColour& a, ui::COLORREF b) {
        const wxColour w = ToWxColour(b);
        return std::abs(a.Red() - w.Red()) < 8 && std::abs(a.Green() - w.Green()) < 8 &&
               std::abs(a.Blue() - w.Blue()) < 8;
    };
    // Of 200 pixels, 25 % ends near 50 and 60 % near 120. So x = 30 lies in the inverted part, 80
    // in the shadow and 150 in the face.
    EXPECT_TRUE(near(zmgui::PixelAt(dualView, 30, 3), ui::InvertColor(c.highlight)));
    EXPECT_TRUE(near(zmgui::PixelAt(dualView, 80, 3), c.shadow));
    EXPECT_TRUE(near(zmgui::PixelAt(dualView, 150, 3), c.face));
    frame->Destroy();
    // Destroying a top-level window is put off until the loop is idle, so the loop runs once more
    // before the test ends.
    zmgui::Settle();
}

TEST(CustomControls, SplashHidesOnAKey) {
    ZM_REQUIRE_DISPLAY();
    win::MainLoop loop;
    AttachMainLoop(loop);
    // The hooks let the splash model create its view, so they must be in place before Show.
    InstallSplashHooks();
    ui::CSplashWindow::Enable(true);
    ui::CSplashWindow::Show(nullptr, &loop);
    zmgui::Settle();
    ASSERT_TRUE(ui::CSplashWindow::IsShown());
    wxWindow* splash = nullptr;
    for (wxWindow* w : wxTopLevelWindows)
        if (dynamic_cast<SplashView*>(w))
            splash = w;
    ASSERT_NE(splash, nullptr);
    zmgui::WaitUntilDrawn(splash);
    EXPECT_EQ(splash->GetClientSize(), wxSize(ui::kSplashWidth, ui::kSplashHeight));
    EXPECT_FALSE(zmgui::Screenshot(splash, "splash").empty());
    // The event carries no key code, so hiding must depend on the key press alone and not on a
    // certain key.
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.SetEventObject(splash);
    splash->GetEventHandler()->ProcessEvent(key);
    EXPECT_FALSE(ui::CSplashWindow::IsShown());
    zmgui::Settle();
    DetachMainLoop();
    // Empties the hooks again so that later tests start without a splash view behind the model.
    ui::CSplashWindow::SetHooks({});
}

}  // namespace
