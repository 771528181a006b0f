/*
 * Models a dialog as a set of control states keyed by id, with no real windows involved. Program
 * code changes the controls through setters that report to changed_, while the UserSet methods
 * record input and Notify then runs the handler for it. The second half holds process-wide
 * services for file, folder and modal dialogs, guarded by one mutex. ScriptedServices installs
 * itself as those services and answers from queues filled in advance.
 */
#include "ui/dialog_model.h"

namespace ui {

DialogModel::DialogModel(int idd, std::string caption) : idd_(idd), caption_(std::move(caption)) {}

DialogModel::~DialogModel() = default;

void DialogModel::SetWindowText(std::string_view caption) {
    caption_ = std::string(caption);
    // Id 0 stands for the dialog itself rather than one of its controls.
    Changed(0);
}

// An unknown id yields a shared default state and adds nothing to the map, unlike MutableControl.
// The reference for an unknown id does not follow a control added later.
const ItemState& DialogModel::Control(int id) const {
    static const ItemState kNone;
    auto it = controls_.find(id);
    return it == controls_.end() ? kNone : it->second;
}

// Adding an id again keeps its place in order_ and its other state; only the kind and text are
// replaced.
ItemState& DialogModel::AddControl(int id, ControlKind kind, std::string_view text) {
    auto [it, added] = controls_.try_emplace(id);
    if (added)
        order_.push_back(id);
    it->second.kind = kind;
    it->second.text = std::string(text);
    return it->second;
}

// Creates the control if the id is new, so a setter may run before AddControl. order_ receives
// each id once, when it first appears.
ItemState& DialogModel::MutableControl(int id) {
    auto [it, added] = controls_.try_emplace(id);
    if (added)
        order_.push_back(id);
    return it->second;
}

// The UserSet methods do not call Changed. The caller reports the input separately through Notify.
void DialogModel::UserSetText(int id, std::string_view text) {
    MutableControl(id).text = std::string(text);
}

void DialogModel::UserSetValue(int id, int32_t value) {
    MutableControl(id).value = value;
}

void DialogModel::UserSetSelection(int id, int32_t selection) {
    MutableControl(id).selection = selection;
}

void DialogModel::OnNotify(int id, NotifyCode code, std::function<void()> handler) {
    handlers_[{id, code}] = std::move(handler);
}

// A registered handler takes precedence, even for OK and Cancel, whose default actions run only
// without one. Returns false if nothing handled the code.
bool DialogModel::Notify(int id, NotifyCode code) {
    auto it = handlers_.find({id, code});
    if (it != handlers_.end() && it->second) {
        // The handler may replace the map entry it runs from.
        std::function<void()> handler = it->second;
        handler();
        return true;
    }
    if (code == NotifyCode::Clicked && id == win::IDOK) {
        OnOK();
        return true;
    }
    if (code == NotifyCode::Clicked && id == win::IDCANCEL) {
        OnCancel();
        return true;
    }
    return false;
}

void DialogModel::EndDialog(int result) {
    // A result of 0 is stored as IDCANCEL, so ending with 0 counts as cancelling.
    result_ = result == 0 ? win::IDCANCEL : result;
}

void DialogModel::Changed(int id) const {
    if (changed_)
        changed_(id);
}

void DialogModel::SetDlgItemText(int id, std::string_view text) {
    MutableControl(id).text = std::string(text);
    Changed(id);
}

void DialogModel::SetValue(int id, int32_t value) {
    MutableControl(id).value = value;
    Changed(id);
}

void DialogModel::SetRange(int id, int32_t lower, int32_t upper) {
    ItemState& c = MutableControl(id);
    c.lower = lower;
    c.upper = upper;
    Changed(id);
}

void DialogModel::EnableWindow(int id, bool on) {
    ItemState& c = MutableControl(id);
    // An unchanged state is not reported, unlike in the other setters.
    if (c.enabled == on)
        return;
    c.enabled = on;
    Changed(id);
}

void DialogModel::ShowWindow(int id, bool shown) {
    MutableControl(id).shown = shown;
    Changed(id);
}

void DialogModel::SetItems(int id, std::vector<std::string> items) {
    ItemState& c = MutableControl(id);
    c.items = std::move(items);
    // A selection past the end of the new items is dropped. One that still fits is kept by index,
    // even if it now names a different item.
    if (c.selection >= static_cast<int32_t>(c.items.size()))
        c.selection = -1;
    Changed(id);
}

void DialogModel::AddItem(int id, std::string item) {
    MutableControl(id).items.push_back(std::move(item));
    Changed(id);
}

// Checked against the present items, so these must be set first: selecting 2 while the list is
// empty stores -1.
void DialogModel::SetSelection(int id, int32_t selection) {
    ItemState& c = MutableControl(id);
    c.selection =
        selection >= 0 && selection < static_cast<int32_t>(c.items.size()) ? selection : -1;
    Changed(id);
}

void DialogModel::SetColumns(int id, std::vector<std::string> columns,
                             std::vector<int32_t> percents) {
    MutableControl(id).columns = std::move(columns);
    MutableControl(id).columnPercents = std::move(percents);
    Changed(id);
}

// --- Services ----------------------------------------------------------------------------

namespace {

std::mutex gServiceMutex;
FileDialogHandler gFileHandler;
FolderDialogHandler gFolderHandler;
DialogRunner gRunner;
ModelessWindows gModeless;

}  // namespace

void SetFileDialogHandler(FileDialogHandler handler) {
    std::lock_guard<std::mutex> lock(gServiceMutex);
    gFileHandler = std::move(handler);
}

void SetFolderDialogHandler(FolderDialogHandler handler) {
    std::lock_guard<std::mutex> lock(gServiceMutex);
    gFolderHandler = std::move(handler);
}

void SetDialogRunner(DialogRunner runner) {
    std::lock_guard<std::mutex> lock(gServiceMutex);
    gRunner = std::move(runner);
}

// The handler is copied under the lock but called outside it. It may therefore block, open another
// dialog or replace the handler without deadlocking on the mutex. With no handler the result is
// false, as for a cancelled dialog.
bool RunFileDialog(const FileDialogRequest& request, std::string& path) {
    FileDialogHandler handler;
    {
        std::lock_guard<std::mutex> lock(gServiceMutex);
        handler = gFileHandler;
    }
    return handler ? handler(request, path) : false;
}

bool RunFolderDialog(const FolderDialogRequest& request, std::string& path) {
    FolderDialogHandler handler;
    {
        std::lock_guard<std::mutex> lock(gServiceMutex);
        handler = gFolderHandler;
    }
    return handler ? handler(request, path) : false;
}

// Follows the same pattern as RunFileDialog, and a dialog without a runner ends as cancelled.
int DoModal(DialogModel& dialog) {
    DialogRunner runner;
    {
        std::lock_guard<std::mutex> lock(gServiceMutex);
        runner = gRunner;
    }
    return runner ? runner(dialog) : win::IDCANCEL;
}

void SetModelessWindows(ModelessWindows windows) {
    std::lock_guard<std::mutex> lock(gServiceMutex);
    gModeless = std::move(windows);
}

ModelessWindows GetModelessWindows() {
    std::lock_guard<std::mutex> lock(gServiceMutex);
    return gModeless;
}

ScriptedServices::ScriptedServices() {
    SetFileDialogHandler([this](const FileDialogRequest& r, std::string& path) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fileRequests_.push_back(r);
        }
        return TakePath(path);
    });
    SetFolderDialogHandler([this](const FolderDialogRequest& r, std::string& path) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            folderRequests_.push_back(r);
        }
        return TakePath(path);
    });
    SetDialogRunner([this](DialogModel& dialog) {
        std::function<int(DialogModel&)> run;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Counted even when no answer is queued and the dialog is cancelled.
            ++dialogsRun_;
            if (dialogs_.empty())
                return win::IDCANCEL;
            run = std::move(dialogs_.front());
            dialogs_.pop_front();
        }
        // Runs with the mutex released, so a scripted answer can itself open dialogs or queue more
        // answers.
        return run(dialog);
    });
}

// The installed handlers hold this, so they have to be removed before the object goes. They are
// cleared, not set back to what was installed earlier.
ScriptedServices::~ScriptedServices() {
    SetFileDialogHandler({});
    SetFolderDialogHandler({});
    SetDialogRunner({});
}

void ScriptedServices::AnswerPath(std::string path) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_.push_back(std::move(path));
}

void ScriptedServices::AnswerDialog(std::function<int(DialogModel&)> run) {
    std::lock_guard<std::mutex> lock(mutex_);
    dialogs_.push_back(std::move(run));
}

// File and folder dialogs draw on the same queue, in the order asked. A queued empty path is used
// up and acts as a cancel; on false the caller's path is unchanged.
bool ScriptedServices::TakePath(std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (paths_.empty())
        return false;
    std::string p = std::move(paths_.front());
    paths_.pop_front();
    if (p.empty())
        return false;
    path = std::move(p);
    return true;
}

std::vector<FileDialogRequest> ScriptedServices::FileRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fileRequests_;
}

std::vector<FolderDialogRequest> ScriptedServices::FolderRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return folderRequests_;
}

int ScriptedServices::DialogsRun() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dialogsRun_;
}

}  // namespace ui
