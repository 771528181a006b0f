/*
 * Tests the custom controls as plain objects, passing mouse and key events in as calls and reading
 * the resulting state back. The queue list boxes share one QueueDragState with the source list,
 * the anchor line and the dragging flag, which is how a drag can start in one list and end in
 * another. The progress bar, splash window and bitmap button are checked through the colours,
 * counts and choices they report.
 */
#include "ui/custom_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sync.h"

namespace {

using ui::CIconListBox;
using ui::CQueueDragListBox;

TEST(IconListBox, TypeCharacterChoosesBitmapAndReadsBack) {
    struct Case {
        std::string typed;
        bool add;
        int bitmap;
        std::string back;
    };
    // The first character chooses the bitmap, and reading back gives a settled character in its
    // place: 'X' and '2' both get 134 and come back as '2'. A '>' gets 235 when added but 200 when
    // inserted, and reads back as '3' both ways. An empty line is kept as type '3' with no text.
    const Case cases[] = {
        {"XJob A", true, 134, "2Job A"},
        {"2Job", true, 134, "2Job"},
        {" done", true, 192, "1done"},
        {"1done", false, 192, "1done"},
        {"0wait", true, 135, "0wait"},
        {"4stop", true, 248, "4stop"},
        {"5prio", true, 274, "5prio"},
        {">msg", true, 235, "3msg"},
        {">msg", false, 200, "3msg"},
        {"Qother", true, 200, "3other"},
        {"", true, 200, "3"},
    };
    for (const Case& c : cases) {
        CIconListBox list;
        int i = c.add ? list.AddLine(c.typed) : list.InsertLine(0, c.typed);
        ASSERT_EQ(i, 0) << c.typed;
        EXPECT_EQ(list.GetItem(0)->bitmapId, c.bitmap) << c.typed;
        std::string back;
        list.GetLine(0, back);
        EXPECT_EQ(back, c.back) << c.typed;
    }
}

TEST(IconListBox, BadIndexesAndItemHeight) {
    CIconListBox list;
    // In an empty list only index 0 can be inserted at, so 1 is past the end.
    EXPECT_EQ(list.InsertLine(1, "0a"), ui::LB_ERR);
    EXPECT_EQ(list.GetItemHeight(0), 40);
    list.AddLine("0a");
    EXPECT_EQ(list.GetItemHeight(0), ui::kLineBitmapSize);
    std::string s;
    EXPECT_EQ(list.GetLine(3, s), ui::LB_ERR);
    // The result is the number of lines left, as with a Windows list box.
    EXPECT_EQ(list.DeleteString(0), 0);
}

// A list of `n` lines "0L<i>" with the given lines selected.
void Fill(CQueueDragListBox& list, int n, const std::vector<int>& sel) {
    // The leading '0' is the type character and is not part of the item's text, so Texts gives
    // "L0", "L1" and so on.
    for (int i = 0; i < n; ++i)
        list.AddLine("0L" + std::to_string(i));
    for (int s : sel)
        list.SetSel(s, true);
}

std::vector<std::string> Texts(const CIconListBox& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.GetCount(); ++i)
        out.push_back(list.GetItem(i)->text);
    return out;
}

TEST(QueueDragListBox, DropTableInsideOneList) {
    struct Case {
        std::vector<int> sel;
        int drop;
        int index;
    };
    // An unselected target below the first selected line moves up by the number of selected lines:
    // 7 - 2 = 5, 4 - 2 = 2 and 5 - 3 = 2. A target that is itself selected, or lies above the
    // selection, keeps its index.
    const Case cases[] = {{{2, 5}, 7, 5}, {{2, 5}, 0, 0}, {{2, 5}, 4, 2},   {{2, 5}, 5, 5},
                          {{2, 5}, 2, 2}, {{8, 9}, 9, 9}, {{1, 3, 6}, 5, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(ui::SameListInsertIndex(c.sel, c.drop), c.index) << c.drop;

    // The moved lines keep their order and land where the table says.
    ui::QueueDragState state;
    CQueueDragListBox list(&state);
    Fill(list, 10, {2, 5});
    // Drop takes its lines from state.source, which is set by hand because no mouse drag runs
    // here.
    state.source = &list;
    // The table gives index 2 for this drop: with L2 and L5 taken out, they go back in after L0
    // and L1.
    list.Drop(4);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"L0", "L1", "L2", "L5", "L3", "L4", "L6", "L7",
                                                     "L8", "L9"}));

    CQueueDragListBox tail(&state);
    Fill(tail, 10, {8, 9});
    state.source = &tail;
    // The table gives 9, but only eight lines remain once two are taken out, so the moved lines
    // must still end up last and in order.
    tail.Drop(9);
    EXPECT_EQ(Texts(tail).back(), "L9");
    EXPECT_EQ(Texts(tail)[8], "L8");
}

TEST(QueueDragListBox, DragBetweenListsKeepsOrder) {
    ui::QueueDragState state;
    CQueueDragListBox held(&state), active(&state);
    Fill(held, 5, {0, 2, 4});
    Fill(active, 3, {});
    int drops = 0;
    active.SetDropHandler([&] { ++drops; });

    held.OnLButtonDown(2, false, false);  // on a selected line: the selection stays
    EXPECT_EQ(held.GetSelCount(), 3);
    held.OnMouseMove(2, true, true, 10);
    EXPECT_TRUE(state.dragging);
    active.OnLButtonUp(1, false, false);
    EXPECT_FALSE(state.dragging);
    EXPECT_EQ(Texts(active), (std::vector<std::string>{"L0", "L0", "L2", "L4", "L1", "L2"}));
    EXPECT_EQ(Texts(held), (std::vector<std::string>{"L1", "L3"}));
    // The handler runs once for the whole drop, not once per line.
    EXPECT_EQ(drops, 1);

    // Onto an empty list, and with a drop index past the end: nothing is lost.
    CQueueDragListBox empty(&state);
    // Index -1 selects all the lines.
    held.SetSel(-1, true);
    state.source = &held;
    empty.Drop(0);
    EXPECT_EQ(Texts(empty), (std::vector<std::string>{"L1", "L3"}));
    empty.SetSel(-1, true);
    state.source = &empty;
    held.Drop(7);
    EXPECT_EQ(Texts(held), (std::vector<std::string>{"L1", "L3"}));
}

TEST(QueueDragListBox, ClicksAnchorAndShiftRange) {
    ui::QueueDragState state;
    CQueueDragListBox list(&state);
    Fill(list, 8, {});
    EXPECT_TRUE(list.OnLButtonDown(2, false, false));
    EXPECT_EQ(list.GetSelItems(), std::vector<int>{2});
    EXPECT_FALSE(list.OnLButtonDown(5, true, false));
    // The range runs from the earlier anchor, 2, to the clicked line, which then becomes the
    // anchor.
    EXPECT_EQ(list.GetSelItems(), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(state.anchor, 5);
    EXPECT_TRUE(list.OnLButtonDown(0, false, true));  // Ctrl toggles
    EXPECT_EQ(list.GetSelItems(), (std::vector<int>{0, 2, 3, 4, 5}));
    // A release without a drag on a selected line keeps only that line.
    list.OnLButtonUp(3, false, false);
    EXPECT_EQ(list.GetSelItems(), std::vector<int>{3});
    // A drag released on the anchor line of the source cancels.
    list.OnLButtonDown(3, false, false);
    list.OnMouseMove(3, true, true, 4);
    list.OnLButtonUp(state.anchor, false, false);
    EXPECT_EQ(list.GetItem(3)->text, "L3");
}

TEST(QueueDragListBox, AutoScrollWhileDragging) {
    ui::QueueDragState state;
    CQueueDragListBox list(&state);
    Fill(list, 20, {5});
    list.SetTopIndex(5);
    list.OnLButtonDown(5, false, false);
    EXPECT_EQ(list.OnMouseMove(5, true, true, 4).scroll, -1);  // on the top line
    EXPECT_EQ(list.GetTopIndex(), 4);
    EXPECT_EQ(list.OnMouseMove(7, true, true, 4).scroll, 1);    // on the last visible line
    EXPECT_EQ(list.OnMouseMove(19, true, true, 20).scroll, 0);  // the list's last line
}

TEST(DualProgressStatic, BarsAndInversion) {
    ui::CDualProgressStatic bar;
    bar.SetPercents(60, 25);
    const int w = 102, h = 20;  // inner width 100
    // With an inner width of 100, one percent is one pixel, counted from x = 1. The second bar
    // covers 1 to 25, the first shows from 26 to 60, and the plain face begins at 61.
    EXPECT_EQ(bar.BarColorAt(1, w, h), ui::InvertColor(bar.Colors().highlight));
    EXPECT_EQ(bar.BarColorAt(25, w, h), ui::InvertColor(bar.Colors().highlight));
    EXPECT_EQ(bar.BarColorAt(26, w, h), bar.Colors().shadow);
    EXPECT_EQ(bar.BarColorAt(60, w, h), bar.Colors().shadow);
    EXPECT_EQ(bar.BarColorAt(61, w, h), bar.Colors().face);

    bar.SetPercents(150, 80);
    EXPECT_EQ(bar.GetFirst(), 100);
    // 150 is limited to 100, so the bar ends at 1 + 100, its right edge being exclusive.
    EXPECT_EQ(bar.Layout(w, h).first.right, 101);
    bar.SetPercents(30, 70);  // the second hides the first
    for (int x = 1; x < 71; ++x)
        ASSERT_EQ(bar.BarColorAt(x, w, h), ui::InvertColor(bar.Colors().highlight));
    const auto layout = bar.Layout(w, h);
    EXPECT_EQ(layout.text.left, 3);
    EXPECT_EQ(layout.text.bottom, h - 2);
}

TEST(SplashWindow, HidesOnInputOrAfterItsTimer) {
    win::MainLoop loop;
    int created = 0, destroyed = 0;
    ui::CSplashWindow::SetHooks({[&](void*) { ++created; }, [&] { ++destroyed; }});
    ui::CSplashWindow::Enable(false);
    ui::CSplashWindow::Show(nullptr, &loop);
    EXPECT_FALSE(ui::CSplashWindow::IsShown());
    ui::CSplashWindow::Enable(true);
    ui::CSplashWindow::Show(nullptr, &loop);
    ui::CSplashWindow::Show(nullptr, &loop);
    // The second Show found the window already up and created no other.
    EXPECT_EQ(created, 1);
    EXPECT_EQ(ui::CSplashWindow::HideOnInput(0x0200), 0);  // a mouse move is no input
    EXPECT_EQ(ui::CSplashWindow::HideOnInput(ui::WM_KEYDOWN), 1);
    EXPECT_FALSE(ui::CSplashWindow::IsShown());
    // Once hidden, input is no longer taken, and the window is not destroyed twice.
    EXPECT_EQ(ui::CSplashWindow::HideOnInput(ui::WM_KEYDOWN), 0);
    EXPECT_EQ(destroyed, 1);
    // The hooks are held statically and refer to this test's local counters, so they have to be
    // cleared before the counters go out of scope.
    ui::CSplashWindow::SetHooks({});
}

TEST(BitmapButton, StateChoosesPictureAndSize) {
    ui::CBitmapButton b;
    ASSERT_TRUE(b.AutoLoad(1027, "TOTOP"));
    EXPECT_EQ(b.m_nWidth, 15);
    EXPECT_EQ(b.m_nHeight, 16);
    EXPECT_EQ(b.ChooseBitmap(false, false, true), 'X');
    EXPECT_EQ(b.ChooseBitmap(true, true, false), 'D');
    EXPECT_EQ(b.ChooseBitmap(false, true, false), 'F');
    EXPECT_EQ(b.ChooseBitmap(false, false, false), 'U');
    int32_t w = 0, h = 0;
    ASSERT_TRUE(ui::FindButtonBitmap("exportd", w, h));
    EXPECT_EQ(w, 36);
    EXPECT_FALSE(b.AutoLoad(1, "Missing"));
}

}  // namespace
