// The library's one export. Everything else is hidden (trelvik.map), so the library's copy
// of the window layer is its own and meets nothing of the calling program's.
#include "trelvik/trelvik.h"

#include <dlfcn.h>
#include <wx/app.h>
#include <wx/window.h>

#include <cstring>
#include <filesystem>

#include "platform/paths.h"
#include "platform/sync.h"
#include "trelvik/dlg_trelvik.h"
#include "ui/wx/view.h"

namespace {

// A test program may export this function (by a dynamic symbol list) to play the operator:
// asked with "dialog" and the edit's text it answers the button to press (1 "...", 2
// Cancel); asked with "open" and the chooser's title it answers 1 with a path in `out`, or 0
// to cancel. Without it the windows wait for a real operator.
using ScriptFn = int (*)(const char* what, const char* text, char* out, int outSize);

ScriptFn FindScript() {
    return reinterpret_cast<ScriptFn>(dlsym(RTLD_DEFAULT, "ZmTestUiScript"));
}

int RunDialog(trelvik::DlgTrelvik& dlg, ScriptFn script) {
    ui::wxui::ModelDialog view(nullptr, dlg);
    if (script) {
        // The operator of the test program: one decision each time the dialog is idle.
        auto act = std::make_shared<std::function<void()>>();
        *act = [&view, &dlg, script, act] {
            if (!view.IsModal() || dlg.IsEnded())
                return;
            const int button = script(
                "dialog", dlg.GetDlgItemText(trelvik::DlgTrelvik::IDC_PATH).c_str(), nullptr, 0);
            view.Binder().Notify(button == win::IDOK ? win::IDOK : win::IDCANCEL,
                                 ui::NotifyCode::Clicked);
            if (!dlg.IsEnded())
                wxTheApp->CallAfter(*act);
        };
        wxTheApp->CallAfter(*act);
    }
    return view.RunModal();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool TrelvikSetup(char* path) {
    if (!path)
        return false;
    ui::wxui::ToolkitScope toolkit;
    if (!toolkit.Ok())
        return false;  // no display: no choice
    trelvik::RegisterTrelvikStrings();
    const ScriptFn script = FindScript();
    win::MainLoop loop;
    ui::wxui::InstallWindowServices(loop);
    if (script) {
        ui::SetFileDialogHandler([script](const ui::FileDialogRequest& r, std::string& out) {
            char buffer[1024] = {};
            if (!script("open", r.title.c_str(), buffer, sizeof buffer))
                return false;
            // The dialog's own rule: the file must exist.
            if (!std::filesystem::is_regular_file(win::ResolvePath(buffer)))
                return false;
            out = buffer;
            return true;
        });
    }
    trelvik::DlgTrelvik dlg;
    dlg.SetPath(path);
    const int result = RunDialog(dlg, script);
    ui::wxui::RemoveWindowServices();
    if (result != win::IDOK)
        return false;
    const std::string chosen = dlg.GetPath();
    std::memcpy(path, chosen.c_str(), chosen.size() + 1);
    return true;
}
