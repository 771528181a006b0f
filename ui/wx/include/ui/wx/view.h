// The wxWidgets views of the window models. A view draws a model and forwards the user's
// input to it; the binder below ties each widget to the model's control of the same id in
// both directions, so a view is mostly a layout.
//
// Only the main thread touches windows. The platform's main loop (win::MainLoop) is pumped
// from wx's loop (AttachMainLoop), so that worker threads post to it; the message-box
// handler installed here shows a box on the main thread and, called from a worker, posts
// the box there and waits for the answer.
#pragma once

#include <wx/dialog.h>
#include <wx/window.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/messages.h"
#include "ui/dialog_model.h"

namespace win {
class MainLoop;
}

namespace ui::wxui {

// The design's numeric ids as wx ids: 1 and 2 are OK and Cancel; wx's stock ids (4999-5999)
// and ids from 0x7FFF up (where wx asserts) are moved into free ranges.
int WxIdOf(int designId);
int DesignIdOf(int wxId);

// Text of the system (8-bit, the code page) to and from wx.
wxString ToWx(std::string_view text);
std::string FromWx(const wxString& text);

// Dialog units of the design's templates in pixels, at the fixed factors of the 8-point
// system font (base units 6 x 13): x 1.5, y 1.625.
int DluX(int dlu);
int DluY(int dlu);

// Ties widgets to the controls of a model.
class ControlBinder {
  public:
    ControlBinder(wxWindow* owner, DialogModel& model);
    ControlBinder(const ControlBinder&) = delete;
    ControlBinder& operator=(const ControlBinder&) = delete;

    // Creates the widget for the control's kind (with its text) as a child of `parent`.
    wxWindow* Create(int id, wxWindow* parent);
    // Attaches a widget the view made itself (its events go to the model the same way).
    void Attach(int id, wxWindow* window);
    wxWindow* Window(int id) const;

    // Model to widget.
    void Refresh(int id);
    void RefreshAll();

    // Called after every notification the model handled (the view closes an ended model).
    void SetAfterNotify(std::function<void()> after) { after_ = std::move(after); }
    // Forwards a notification to the model as the widget would.
    void Notify(int id, NotifyCode code);

  private:
    void Wire(int id, wxWindow* window);

    wxWindow* owner_;
    DialogModel& model_;
    std::map<int, wxWindow*> windows_;
    std::function<void()> after_;
    bool refreshing_ = false;
};

// A dialog view of a model. The default layout puts the controls in the model's order, one
// row each (or sharing the row the model names), with OK and Cancel in the last row.
class ModelDialog : public wxDialog {
  public:
    ModelDialog(wxWindow* parent, DialogModel& model);
    ~ModelDialog() override;

    DialogModel& Model() { return model_; }
    ControlBinder& Binder() { return binder_; }
    wxWindow* Control(int designId) const { return binder_.Window(designId); }

    // OnInitDialog, layout, then modal: the model's result.
    int RunModal();
    // OnInitDialog, layout, shown modeless; the view destroys itself when the model ends.
    void ShowModeless();

  protected:
    // Builds the widgets and sizers; the default is the generic layout.
    virtual void BuildLayout();
    // The generic layout of the controls `ids` into `sizer` (buttons 1 and 2 excepted).
    void LayoutRows(wxSizer* sizer, const std::vector<int>& ids);
    wxSizer* ButtonRow();

  private:
    void Build();
    void AfterNotify();
    void OnModelChanged(int id);

    DialogModel& model_;
    ControlBinder binder_;
    bool modeless_ = false;
    bool built_ = false;
};

// Views by dialog id for DoModal of ui/dialog_model.h; the generic view when none is
// registered.
using ViewFactory = std::function<std::unique_ptr<ModelDialog>(wxWindow* parent, DialogModel&)>;
void RegisterView(int idd, ViewFactory factory);
std::unique_ptr<ModelDialog> MakeView(wxWindow* parent, DialogModel& model);

// Installs the display's services: modal child dialogs, file and folder choosers, modeless
// windows and the message box window. `loop` is the program's main loop, pumped from wx's.
void InstallWindowServices(win::MainLoop& loop);
void RemoveWindowServices();
// Called with each of the toolkit's own choosers (file, folder) just before it is shown
// modally; tests use it to look at and close them.
void SetChooserHook(std::function<void(wxDialog* chooser)> hook);

// Pumps `loop` from wx's event loop (wakes, timers). Call on the main thread.
void AttachMainLoop(win::MainLoop& loop);
void DetachMainLoop();

// The message box window: the type's buttons (texts of the string table) and the text.
class MessageBoxWindow : public wxDialog {
  public:
    explicit MessageBoxWindow(const win::MessageBoxRequest& request);
    // The button that answers `button` (IDOK, IDYES...), null when the box has none.
    wxWindow* Button(int button) const;
};
// Shows a box on the main thread; from a worker it posts there through `loop` and waits.
win::MessageBoxHandler WindowMessageBoxHandler(win::MainLoop& loop);

// The window toolkit for code that may run in a host without wx (the trelvik library):
// starts it when no wx application exists, and ends it again on destruction.
class ToolkitScope {
  public:
    ToolkitScope();
    ~ToolkitScope();
    ToolkitScope(const ToolkitScope&) = delete;
    ToolkitScope& operator=(const ToolkitScope&) = delete;
    bool Ok() const { return ok_; }
    bool Started() const { return started_; }

  private:
    bool ok_ = false;
    bool started_ = false;
};

}  // namespace ui::wxui
