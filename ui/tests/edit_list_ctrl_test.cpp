/*
 * Tests a list control whose cells are edited in place, by a combo box or a text edit. The fixture
 * fixes the geometry in pixels so that clicks can be worked out from row and column, and its
 * callbacks record the choices asked for, the changes reported and the beeps. A test opens an
 * editor with a click, feeds it input and ends it by key, close-up, scrolling or loss of focus.
 * Escape keeps the old text but still reports to the parent.
 */
#include "ui/edit_list_ctrl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using ui::CEditListCtrl;
using ui::Point;

// A list of two columns ("Device" 100 px read-only, "Double burn with" 120 px combo), three
// rows, header 20 px, rows 18 px.
struct ListFixture : ::testing::Test {
    void SetUp() override {
        list.InsertColumn(0, "Device", 100);
        list.InsertColumn(1, "Double burn with", 120);
        list.InsertColumn(2, "Note", 80);
        for (int i = 0; i < 3; ++i) {
            list.InsertItem(i, "dev" + std::to_string(i));
            list.SetItemText(i, 1, "none");
        }
        list.SetGeometry(300, 200, 20, 18);
        // Column 2 gets neither setting, so a plain click there opens the text edit.
        list.SetComboColumn(1, true);
        list.SetReadOnlyColumn(0, true);
        CEditListCtrl::Parent parent;
        parent.getChoices = [this](int column, std::vector<std::string>& choices) {
            asked.push_back(column);
            // The parameter hides the member of the same name, hence this->.
            choices = this->choices;
        };
        parent.changed = [this](int id, const ui::NMLVDISPINFO& info) {
            changes.push_back({id, info.iItem, info.iSubItem, info.pszText});
            return intptr_t{1};
        };
        list.SetParent(parent);
        list.SetBeeper([this] { ++beeps; });
    }
    // A click in the middle of a cell.
    Point Cell(int row, int column) const {
        // Cell(1, 1) gives x = 100 + 5 and y = 20 + 18 + 9, the point (105, 47).
        int x = 0;
        for (int c = 0; c < column; ++c)
            x += list.GetColumnWidth(c);
        return {x + 5, 20 + row * 18 + 9};
    }
    struct Change {
        int id, row, column;
        std::string text;
    };
    CEditListCtrl list{1200};
    std::vector<std::string> choices{"none", "dev1", "dev2"};
    std::vector<int> asked;
    std::vector<Change> changes;
    int beeps = 0;
};

TEST_F(ListFixture, HitTestAndColumns) {
    int row = 0, column = 0;
    EXPECT_TRUE(list.HitTestEx(Cell(2, 1), row, column));
    EXPECT_EQ(row, 2);
    EXPECT_EQ(column, 1);
    EXPECT_FALSE(list.HitTestEx({5, 10}, row, column));   // the header
    EXPECT_FALSE(list.HitTestEx({5, 120}, row, column));  // below the rows
    // The columns end at 300, so the list is widened to 400 to make x = 350 a point inside it but
    // right of every column.
    list.SetGeometry(400, 200, 20, 18);
    EXPECT_FALSE(list.HitTestEx({350, 30}, row, column));  // right of the columns
    list.SetReportView(false);
    EXPECT_FALSE(list.HitTestEx(Cell(0, 0), row, column));

    list.SetComboColumn(1, true);  // no duplicates
    // The fixture had already made column 1 a combo column. If the second call had added it again,
    // one removal would not be enough.
    list.SetComboColumn(1, false);
    EXPECT_FALSE(list.IsComboColumn(1));
    list.SetComboScroll(true);
    EXPECT_EQ(list.GetComboStyle(), ui::kEditListComboStyle | ui::WS_VSCROLL);
    list.SetComboScroll(false);
    EXPECT_EQ(list.GetComboStyle() & ui::WS_VSCROLL, 0u);
    EXPECT_EQ(list.GetEditStyle(), 448u);
}

TEST_F(ListFixture, ComboOpensWithTheDialogsChoicesAndItsHeightRule) {
    EXPECT_TRUE(list.OnLButtonDown(Cell(1, 1), false, false));
    ASSERT_TRUE(list.Combo().IsOpen());
    EXPECT_EQ(asked, std::vector<int>{1});
    EXPECT_EQ(list.Combo().m_nSelection, 0);  // the cell's text "none"
    const ui::Rect r = list.Combo().m_rect;
    EXPECT_EQ(r.bottom - r.top, 18 + 13 * 18);  // 3 choices: 13 more rows
    list.OnComboSelect(2);
    // Closing the box writes the chosen text to the cell and reports it once.
    list.OnComboCloseUp();
    EXPECT_FALSE(list.Combo().IsOpen());
    EXPECT_EQ(list.GetItemText(1, 1), "dev2");
    ASSERT_EQ(changes.size(), 1u);
    // The id is the one the list was constructed with.
    EXPECT_EQ(changes[0].id, 1200);
    EXPECT_EQ(changes[0].text, "dev2");

    choices.assign(12, "x");
    list.OnLButtonDown(Cell(0, 1), false, false);
    // More choices need not mean a taller box: 12 of them give 216 pixels, where 3 gave 252.
    EXPECT_EQ(list.Combo().m_rect.bottom - list.Combo().m_rect.top, 18 + 11 * 18);
    list.OnEditorKey(true);  // Escape: the old text stays, the dialog is still told
    EXPECT_EQ(list.GetItemText(0, 1), "none");
    EXPECT_EQ(changes.size(), 2u);
}

TEST_F(ListFixture, ClicksThatOpenNothing) {
    // Shift or Ctrl only selects; a read-only column and a narrow combo column open nothing;
    // a click off the cells does not even select.
    EXPECT_TRUE(list.OnLButtonDown(Cell(1, 1), true, false));
    EXPECT_EQ(list.GetFocusedItem(), 1);
    EXPECT_TRUE(list.OnLButtonDown(Cell(1, 2), false, true));
    EXPECT_TRUE(list.OnLButtonDown(Cell(2, 0), false, false));
    EXPECT_FALSE(list.Combo().IsOpen() || list.Edit().IsOpen());
    EXPECT_FALSE(list.OnLButtonDown({5, 150}, false, false));
    // The rows end at 20 + 3 * 18 = 74, so the click at 150 hits none and the last row is reset.
    EXPECT_EQ(list.GetLastRow(), -1);
    list.SetColumnWidth(1, 9);
    // The narrowed column still spans 100 to 108, so the click at 105 does hit it; the width alone
    // keeps the combo box shut.
    list.OnLButtonDown(Cell(1, 1), false, false);
    EXPECT_FALSE(list.Combo().IsOpen());
    list.SetColumnWidth(1, 120);
    list.SetEditLabels(false);
    list.OnLButtonDown(Cell(1, 2), false, false);
    EXPECT_FALSE(list.Edit().IsOpen());
    // True refuses the list view's own label edit, as it does in Windows.
    EXPECT_TRUE(list.OnBeginLabelEdit());
    EXPECT_TRUE(changes.empty());
}

TEST_F(ListFixture, EditReturnEscapeAndAllowedCharacters) {
    list.SetAllowedChars("0123456789");
    list.OnLButtonDown(Cell(2, 2), false, false);
    ASSERT_TRUE(list.Edit().IsOpen());
    // The fixture sets no text in column 2, so the editor starts empty.
    EXPECT_EQ(list.Edit().m_strInitial, "");
    EXPECT_FALSE(list.OnEditChar('a', false));
    EXPECT_EQ(beeps, 1);
    EXPECT_TRUE(list.OnEditChar('7', false));
    // Backspace passes although it is not among the allowed characters.
    EXPECT_TRUE(list.OnEditChar(8, false));
    EXPECT_TRUE(list.OnEditChar(22, true));  // Ctrl+V goes through to the paste rule
    // One character outside the allowed set refuses the whole paste, and without a beep: the count
    // stays at 1.
    EXPECT_FALSE(list.OnEditPaste("12a"));
    EXPECT_TRUE(list.OnEditPaste("12"));
    EXPECT_EQ(beeps, 1);
    list.OnEditChange("42");
    list.OnEditorKey(false);  // Return
    EXPECT_EQ(list.GetItemText(2, 2), "42");

    list.OnLButtonDown(Cell(2, 2), false, false);
    list.OnEditChange("99");
    list.OnEditorKey(true);  // Escape
    EXPECT_EQ(list.GetItemText(2, 2), "42");
    // One report came from Return and one from Escape, the latter carrying the text that was kept.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].text, "42");

    // Scrolling ends an open editor.
    list.OnLButtonDown(Cell(0, 2), false, false);
    list.OnEditChange("5");
    list.OnScroll();
    EXPECT_FALSE(list.Edit().IsOpen());
    // Scrolling stores the typed text; it does not discard it as Escape does.
    EXPECT_EQ(list.GetItemText(0, 2), "5");
}

TEST(EditListCtrl, EachListFreesOnlyItsOwnEditors) {
    auto first = std::make_unique<CEditListCtrl>(1);
    CEditListCtrl second(2);
    second.InsertColumn(0, "A", 50);
    second.InsertItem(0, "x");
    ui::CInPlaceEdit& edit = ui::CInPlaceEdit::GetInstance(second);
    EXPECT_NE(&ui::CInPlaceEdit::GetInstance(*first), &edit);
    // Destroying the first list must free its own editors only, or the reference held for the
    // second would dangle.
    first.reset();
    // The second list's editor is still its own and works.
    EXPECT_TRUE(second.ShowInPlaceEdit(0, 0, "x"));
    second.OnEditChange("y");
    // Losing the focus stores the text, just as Return does.
    second.OnEditorKillFocus();
    EXPECT_EQ(second.GetItemText(0, 0), "y");
}

}  // namespace
