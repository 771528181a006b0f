/*
 * Checks three choosing dialogs against directories made in a sandbox: a folder tree, a language
 * list and the toolkit's folder picker. The first two run a script inside the dialog's modal loop
 * and compare the path left in the model after OK. The picker is made by the toolkit itself, so it
 * is reached through a hook and cancelled from there.
 */
#include <wx/app.h>
#include <wx/listctrl.h>
#include <wx/treectrl.h>

#include <filesystem>

#include "platform/sync.h"
#include "support/gui_kit.h"
#include "testsupport/sandbox.h"
#include "ui/select_dialogs.h"
#include "ui/wx/select_views.h"

namespace {

using namespace ui::wxui;

TEST(SelectDialogs, SelectDirectoryTreeExpandsAndSelects) {
    ZM_REQUIRE_DISPLAY();
    zmtest::Sandbox box;
    box.MakeDir("d/data/jobs/today");
    box.MakeDir("d/data/other");
    box.MakeDir("r");
    // Maps the drive letters D and R to sandbox folders and marks R as removable, so the tree
    // shows known drives whatever the machine has.
    box.SetPlatformIni("[Drives]\nD=" + box.Path("d") + "\nR=" + box.Path("r") +
                       "\n[DriveTypes]\nR=removable\n");
    ui::CSelectDirDlg dlg;
    // Starting at D:\data opens the tree down to that folder, so "jobs" can be found without
    // expanding anything first.
    dlg.m_strPath = "D:\\data";
    dlg.m_strLabel = "Choose the polling folder:";
    SelectDirView view(nullptr, dlg);
    const int result = zmgui::RunModalScripted(view, [&] {
        wxTreeCtrl* tree = view.Tree();
        ASSERT_NE(tree, nullptr);
        // Expand "jobs" and select "today" through the tree's own notifications.
        auto find = [tree](const wxString& text) {
            // A lambda cannot call itself by name, so the walk is held in a std::function. It goes
            // depth first, returns the first item with the text, and gives an invalid id when
            // there is none.
            std::function<wxTreeItemId(const wxTreeItemId&)> walk =
                [&](const wxTreeItemId& at) -> wxTreeItemId {
                wxTreeItemIdValue cookie;
                for (wxTreeItemId c = tree->GetFirstChild(at, cookie); c.IsOk();
                     c = tree->GetNextChild(at, cookie)) {
                    if (tree->GetItemText(c) == text)
                        return c;
                    if (wxTreeItemId f = walk(c); f.IsOk())
                        return f;
                }
                return wxTreeItemId();
            };
            return walk(tree->GetRootItem());
        };
        wxTreeItemId jobs = find("jobs");
        ASSERT_TRUE(jobs.IsOk());
        tree->Expand(jobs);
        // The search for "today" comes only after its parent was expanded and the loop has run, so
        // it also works when children are added on expansion.
        zmgui::Settle();
        wxTreeItemId today = find("today");
        ASSERT_TRUE(today.IsOk());
        tree->SelectItem(today);
        zmgui::Settle();
        EXPECT_EQ(dlg.m_strPath, "D:\\data\\jobs\\today");
        EXPECT_EQ(FromWx(view.Control(1009)->GetLabel()), "D:\\data\\jobs\\today");
        EXPECT_FALSE(zmgui::Screenshot(&view, "select_directory").empty());
        zmgui::Click(view.Control(win::IDOK));
    });
    EXPECT_EQ(result, win::IDOK);
    EXPECT_EQ(dlg.m_strPath, "D:\\data\\jobs\\today");
}

TEST(SelectDialogs, SelectLanguageListEnablesOk) {
    ZM_REQUIRE_DISPLAY();
    zmtest::Sandbox box;
    box.MakeDir("Language");
    ui::CSelectLanguageDlg dlg;
    dlg.m_strLanguageDir = box.WinPath("Language") + "\\";
    // Stands in for reading a language file: it returns fixed strings, so the content of
    // german.lng, a single "x", does not matter.
    dlg.m_reader = [](const std::string&, std::vector<std::pair<uint32_t, std::string>>& out) {
        out = {{59900, "Deutsch"}, {59901, "Default"}, {59903, "1.0"}, {59904, "tovra"}};
        return true;
    };
    box.WriteFile("Language/german.lng", "x");
    ModelDialog view(nullptr, dlg);
    const int result = zmgui::RunModalScripted(view, [&] {
        EXPECT_FALSE(view.Control(win::IDOK)->IsEnabled());
        auto* list = dynamic_cast<wxListCtrl*>(view.Control(1053));
        ASSERT_NE(list, nullptr);
        // One file gives two rows. The path checked at the end shows that row 1 is the one for
        // german.lng.
        EXPECT_EQ(list->GetItemCount(), 2);
        EXPECT_EQ(list->GetColumnCount(), 4);
        zmgui::SelectListRow(list, 1);
        EXPECT_TRUE(view.Control(win::IDOK)->IsEnabled());
        EXPECT_FALSE(zmgui::Screenshot(&view, "select_language").empty());
        zmgui::Click(view.Control(win::IDOK));
    });
    EXPECT_EQ(result, win::IDOK);
    EXPECT_EQ(dlg.m_strChosenPath, box.WinPath("Language") + "\\german.lng");
}

TEST(SelectDialogs, FolderBrowserUsesTheToolkitsPicker) {
    ZM_REQUIRE_DISPLAY();
    zmtest::Sandbox box;
    box.MakeDir("pick");
    win::MainLoop loop;
    InstallWindowServices(loop);
    std::string shot;
    SetChooserHook([&](wxDialog* picker) {
        // Puts the work off until the picker's own loop runs; EndModal needs a dialog that is
        // already modal. The pointer is copied because the hook's parameter is gone by then.
        wxTheApp->CallAfter([&, picker] {
            zmgui::Settle();
            shot = zmgui::Screenshot(picker, "folder_browser");
            picker->EndModal(wxID_CANCEL);
        });
    });
    ui::CFolderBrowser browser;
    browser.m_strInitialFolder = box.WinPath("pick");
    // A cancelled picker makes Browse return 0.
    EXPECT_EQ(browser.Browse(), 0);
    // The hook refers to the local shot, so it must not outlive this test.
    SetChooserHook({});
    RemoveWindowServices();
    EXPECT_FALSE(shot.empty());
}

}  // namespace
