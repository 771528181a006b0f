/*
 * Puts an editable list in a plain dialog and opens its cell editors by mouse events at computed
 * cell positions. The view creates the editor window, the model decides what it accepts, and the
 * dialog is asked for combo choices and told of changes through two custom events. The steps share
 * one model and one list of recorded changes, so each count includes the earlier steps.
 */
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

#include "support/gui_kit.h"
#include "ui/edit_list_ctrl.h"
#include "ui/wx/edit_list_view.h"

namespace {

using namespace ui::wxui;

TEST(EditList, CellsOpenTheirEditorsAndTellTheDialog) {
    ZM_REQUIRE_DISPLAY();
    ui::CEditListCtrl model(1210);
    model.InsertColumn(0, "Device", 140);
    model.InsertColumn(1, "Double burn with", 160);
    model.InsertColumn(2, "Passes", 60);
    for (int i = 0; i < 3; ++i) {
        model.InsertItem(i, "Device " + std::to_string(i + 1));
        model.SetItemText(i, 1, "None");
        model.SetItemText(i, 2, "1");
    }
    // One column of each kind: 0 cannot be edited, 1 opens a combo box, and 2 is left as a plain
    // edit that takes digits only.
    model.SetReadOnlyColumn(0, true);
    model.SetComboColumn(1, true);
    model.SetAllowedChars("0123456789");

    auto* dlg = new wxDialog(nullptr, wxID_ANY, "Double burn Selection");
    auto* view = new EditListView(dlg, model, wxSize(380, 150));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view, 1, wxEXPAND | wxALL, 8);
    dlg->SetSizerAndFit(sizer);
    int asked = 0;
    std::vector<std::pair<int, std::string>> changed;
    dlg->Bind(EVT_EDITLIST_GETCHOICES, [&](wxCommandEvent& e) {
        ++asked;
        // The event carries a pointer to the view's own vector. The handler fills it in place, and
        // this must happen before the handler returns.
        auto* choices = static_cast<std::vector<std::string>*>(e.GetClientData());
        *choices = {"None", "Device 2", "Device 3"};
    });
    dlg->Bind(EVT_EDITLIST_CHANGED, [&](wxCommandEvent& e) {
        auto* info = static_cast<ui::NMLVDISPINFO*>(e.GetClientData());
        changed.emplace_back(e.GetInt(), info->pszText);
    });
    dlg->CentreOnScreen();
    dlg->Show();
    zmgui::WaitUntilDrawn(dlg);
    view->SetColumnWidth(0, 140);

    auto click = [&](int row, int column) {
        wxMouseEvent e(wxEVT_LEFT_DOWN);
        e.SetPosition(view->CellPoint(row, column));
        e.SetEventObject(view->Body());
        view->Body()->GetEventHandler()->ProcessEvent(e);
        // Gives the view time to open its editor, or to close one, before the test looks at it.
        zmgui::Settle(100);
    };
    click(1, 1);
    ASSERT_NE(view->ComboWindow(), nullptr);
    EXPECT_EQ(asked, 1);
    // The combo starts on the cell's present text: "None" is the first of the three choices, hence
    // 0.
    EXPECT_EQ(view->ComboWindow()->GetSelection(), 0);
    EXPECT_FALSE(zmgui::Screenshot(dlg, "edit_list_combo").empty());
    // Selecting from code sends no event, so the choice and the closing of the list are both sent
    // by hand. After the close-up the editor is gone and the text is in the cell.
    view->ComboWindow()->SetSelection(2);
    wxCommandEvent sel(wxEVT_COMBOBOX, view->ComboWindow()->GetId());
    sel.SetInt(2);
    view->ComboWindow()->GetEventHandler()->ProcessEvent(sel);
    wxCommandEvent closeUp(wxEVT_COMBOBOX_CLOSEUP, view->ComboWindow()->GetId());
    view->ComboWindow()->GetEventHandler()->ProcessEvent(closeUp);
    zmgui::Settle(100);
    EXPECT_EQ(view->ComboWindow(), nullptr);
    EXPECT_EQ(model.GetItemText(1, 1), "Device 3");
    EXPECT_EQ(FromWx(view->GetItemText(1, 1)), "Device 3");
    ASSERT_EQ(changed.size(), 1u);
    // The change event's number is the list's control id, 1210, which lets a dialog with more than
    // one such list tell them apart.
    EXPECT_EQ(changed[0], std::make_pair(1210, std::string("Device 3")));

    // The edit: a letter is refused, Escape restores the old text and still tells.
    click(2, 2);
    ASSERT_NE(view->EditWindow(), nullptr);
    wxKeyEvent letter(wxEVT_CHAR);
    letter.m_keyCode = 'a';
    EXPECT_FALSE(model.OnEditChar('a', false));
    // ChangeValue sends no text event, so the model is told of the "7" directly. Without a changed
    // text Escape would have nothing to undo.
    view->EditWindow()->ChangeValue("7");
    model.OnEditChange("7");
    EXPECT_FALSE(zmgui::Screenshot(dlg, "edit_list_edit").empty());
    wxKeyEvent escape(wxEVT_CHAR);
    escape.m_keyCode = WXK_ESCAPE;
    view->EditWindow()->GetEventHandler()->ProcessEvent(escape);
    zmgui::Settle(100);
    EXPECT_EQ(view->EditWindow(), nullptr);
    EXPECT_EQ(FromWx(view->GetItemText(2, 2)), "1");
    // Escape counts as a change too, so the list grows to 2, and the text it reports is the
    // restored "1" and not the "7".
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[1].second, "1");

    // Read-only column: nothing opens.
    click(0, 0);
    EXPECT_EQ(view->EditWindow(), nullptr);
    EXPECT_EQ(view->ComboWindow(), nullptr);
    dlg->Destroy();
    zmgui::Settle();
}

}  // namespace
