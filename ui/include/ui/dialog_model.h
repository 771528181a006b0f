// The shape every window of the program follows: a dialog is a model that knows nothing of
// the display. It holds its data, one state per control keyed by the control's id (text,
// value, enabled, shown, items, selection), its reactions (OnOK, OnCancel and the handlers
// of its message map) and its validation. A view draws the model and forwards the user's
// input to it; a change the model makes is announced through the change handler so that the
// view can redraw the control.
//
// Message boxes go through win::MessageBox; file and folder choosers and modal child dialogs
// go through the services below, which the window layer installs and tests script.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/messages.h"

namespace ui {

// What kind of control an id stands for; the view picks its widget from it.
enum class ControlKind {
    Static,
    Edit,
    Button,
    CheckBox,
    ComboBox,  // drop-down list
    ListBox,
    ListView,  // report-style list: `items` hold the rows, `columns` the headers
    Tree,
    Slider,
    Progress,
    Group,
    Custom,  // drawn by the view itself
};

struct ItemState {
    ControlKind kind = ControlKind::Static;
    std::string text;
    int32_t value = 0;  // check state, slider or progress position
    int32_t lower = 0;  // range of sliders and progress bars
    int32_t upper = 100;
    bool enabled = true;
    bool shown = true;
    std::vector<std::string> items;       // combo, list box, list view rows (cells split by '\t')
    std::vector<std::string> columns;     // list view headers
    std::vector<int32_t> columnPercents;  // their share of the client width (empty: equal)
    int32_t selection = -1;
    bool isDefault = false;  // the default push button
    // Layout hints for the views: controls of one row number share a row (-1: a row of its
    // own); a width in pixels (0: the widget's own).
    int32_t row = -1;
    int32_t width = 0;
};

// The notifications a control sends to its dialog (BN_CLICKED, CBN_SELCHANGE, EN_CHANGE...).
enum class NotifyCode { Clicked, SelChange, Change, SetFocus, KillFocus, DblClk };

// MFC's CCmdUI: a command's state asked for before it is shown (ON_UPDATE_COMMAND_UI).
class CCmdUI {
  public:
    explicit CCmdUI(int id) : m_nID(id) {}
    void Enable(bool on = true) { m_bEnabled = on; }
    void SetCheck(int check = 1) { m_nCheck = check; }
    void SetText(std::string_view text) { m_strText = std::string(text); }

    int m_nID;
    bool m_bEnabled = true;
    int m_nCheck = -1;  // -1: not set by the handler
    std::string m_strText;
};

class DialogModel {
  public:
    DialogModel(int idd, std::string caption);
    virtual ~DialogModel();
    DialogModel(const DialogModel&) = delete;
    DialogModel& operator=(const DialogModel&) = delete;

    int Idd() const { return idd_; }
    const std::string& Caption() const { return caption_; }
    void SetWindowText(std::string_view caption);

    // Controls in the order they were declared (the view's layout order).
    const std::vector<int>& ControlIds() const { return order_; }
    bool HasControl(int id) const { return controls_.count(id) != 0; }
    // The state of a control; a control the model never declared reads as an empty static.
    const ItemState& Control(int id) const;

    // The view reports what the user did; these change the state without notifying back.
    void UserSetText(int id, std::string_view text);
    void UserSetValue(int id, int32_t value);
    void UserSetSelection(int id, int32_t selection);
    // Runs the handler of the message map for (id, code); IDOK and IDCANCEL clicked without a
    // handler of their own run OnOK and OnCancel. False when nothing handled it.
    bool Notify(int id, NotifyCode code);

    // The dialog's life: the view calls OnInitDialog once before showing, and closes itself
    // when the model has ended.
    virtual bool OnInitDialog() { return true; }
    virtual void OnOK() { EndDialog(win::IDOK); }
    virtual void OnCancel() { EndDialog(win::IDCANCEL); }
    // Update-command UI for the commands of the window; the default leaves them enabled.
    virtual void OnUpdateCmdUI(CCmdUI& cmd) { (void)cmd; }

    void EndDialog(int result);
    bool IsEnded() const { return result_ != 0; }
    int Result() const { return result_; }

    // Called with the id of each control the model changes (0: the caption or several).
    void SetChangeHandler(std::function<void(int id)> handler) { changed_ = std::move(handler); }

    // Model-side changes (each announces the control).
    void SetDlgItemText(int id, std::string_view text);
    std::string GetDlgItemText(int id) const { return Control(id).text; }
    void SetValue(int id, int32_t value);
    int32_t GetValue(int id) const { return Control(id).value; }
    void SetRange(int id, int32_t lower, int32_t upper);
    void EnableWindow(int id, bool on);
    void ShowWindow(int id, bool shown);
    void SetItems(int id, std::vector<std::string> items);
    void AddItem(int id, std::string item);
    void SetSelection(int id, int32_t selection);
    int32_t GetSelection(int id) const { return Control(id).selection; }
    void SetColumns(int id, std::vector<std::string> columns, std::vector<int32_t> percents = {});

  protected:
    // Declares a control (in layout order) with its kind and text.
    ItemState& AddControl(int id, ControlKind kind, std::string_view text = {});
    ItemState& MutableControl(int id);
    // The message map: ON_BN_CLICKED(id, handler) and friends.
    void OnNotify(int id, NotifyCode code, std::function<void()> handler);
    void Changed(int id) const;

  private:
    int idd_;
    std::string caption_;
    std::map<int, ItemState> controls_;
    std::vector<int> order_;
    std::map<std::pair<int, NotifyCode>, std::function<void()>> handlers_;
    std::function<void(int)> changed_;
    int result_ = 0;
};

// --- Services a model calls and the window layer (or a test) answers ---------------------

struct FileDialogRequest {
    bool open = true;  // the file-open dialog, else the file-save dialog
    std::string title;
    std::string filter;  // MFC form: "Text|pattern|...|"
    std::string defaultExt;
    std::string initialPath;
    uint32_t flags = 0;  // OFN_* as the design passes them
};
struct FolderDialogRequest {
    std::string title;
    std::string initialFolder;
};

// Each returns true with the chosen path, false when cancelled. Without a handler (headless)
// they answer cancel.
using FileDialogHandler = std::function<bool(const FileDialogRequest&, std::string& path)>;
using FolderDialogHandler = std::function<bool(const FolderDialogRequest&, std::string& path)>;
// Runs a model as a modal dialog and returns its result; headless: IDCANCEL.
using DialogRunner = std::function<int(DialogModel&)>;

void SetFileDialogHandler(FileDialogHandler handler);
void SetFolderDialogHandler(FolderDialogHandler handler);
void SetDialogRunner(DialogRunner runner);
bool RunFileDialog(const FileDialogRequest& request, std::string& path);
bool RunFolderDialog(const FolderDialogRequest& request, std::string& path);
int DoModal(DialogModel& dialog);

// Modeless windows (the progress box): the window layer creates and destroys the window of a
// model on the user-interface thread, enables its parent and dispatches pending messages.
// Without a layer nothing is shown and every call succeeds.
struct ModelessWindows {
    std::function<bool(DialogModel& model, void* parent)> create;
    std::function<void(DialogModel& model)> destroy;
    std::function<bool(void* parent)> isEnabled;  // the main window when parent is null
    std::function<void(void* parent, bool on)> enable;
    std::function<void()> pumpMessages;
};
void SetModelessWindows(ModelessWindows windows);
ModelessWindows GetModelessWindows();

// For tests: while it lives, file and folder requests are recorded and answered from the
// queue (an empty answer cancels; an empty queue cancels), and modal child dialogs are run
// by the scripted callbacks in turn (none left: IDCANCEL).
class ScriptedServices {
  public:
    ScriptedServices();
    ~ScriptedServices();
    ScriptedServices(const ScriptedServices&) = delete;
    ScriptedServices& operator=(const ScriptedServices&) = delete;

    void AnswerPath(std::string path);  // "" cancels
    void AnswerDialog(std::function<int(DialogModel&)> run);
    std::vector<FileDialogRequest> FileRequests() const;
    std::vector<FolderDialogRequest> FolderRequests() const;
    int DialogsRun() const;

  private:
    bool TakePath(std::string& path);

    mutable std::mutex mutex_;
    std::deque<std::string> paths_;
    std::deque<std::function<int(DialogModel&)>> dialogs_;
    std::vector<FileDialogRequest> fileRequests_;
    std::vector<FolderDialogRequest> folderRequests_;
    int dialogsRun_ = 0;
};

}  // namespace ui
