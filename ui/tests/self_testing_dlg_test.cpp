/*
 * Tests the self-test dialog and the command that uses its values. OK turns the typed texts into
 * numbers and ends the dialog only if they are integers. The command then writes a page of that
 * size into the given folder and puts it in the queue, where the tests read it back.
 */
#include "ui/self_testing_dlg.h"

#include <gtest/gtest.h>

#include "engine/jobs/queue_manager.h"
#include "engine/layout/ply_layout.h"
#include "platform/messages.h"
#include "testsupport/sandbox.h"

using ui::CSelfTestingDlg;

namespace {

TEST(SelfTestingDlg, DefaultsAndDataExchange) {
    CSelfTestingDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.GetDlgItemText(CSelfTestingDlg::IDC_RESOLUTION), "300");
    EXPECT_EQ(dlg.GetDlgItemText(CSelfTestingDlg::IDC_FOLIO_WIDTH), "8");
    EXPECT_EQ(dlg.GetDlgItemText(CSelfTestingDlg::IDC_FOLIO_HEIGHT), "11");
    EXPECT_EQ(dlg.GetCheck(CSelfTestingDlg::IDC_COLOR_PROOF), 0);

    // Blanks around a number and a leading plus sign are accepted. The height is not touched, so
    // it must come back as its default 11.
    dlg.SetDlgItemText(CSelfTestingDlg::IDC_RESOLUTION, " 1200 ");
    dlg.SetDlgItemText(CSelfTestingDlg::IDC_FOLIO_WIDTH, "+20");
    dlg.SetCheck(CSelfTestingDlg::IDC_COLOR_PROOF, 1);
    ASSERT_TRUE(dlg.OnOK());
    EXPECT_EQ(dlg.GetResult(), win::IDOK);
    EXPECT_EQ(dlg.m_nResolution, 1200);
    EXPECT_EQ(dlg.m_nFolioWidth, 20);
    EXPECT_EQ(dlg.m_nFolioHeight, 11);
    EXPECT_EQ(dlg.m_bColorProof, 1);
}

TEST(SelfTestingDlg, NotAnIntegerKeepsTheDialogOpen) {
    // Covers an empty text, trailing letters, a fraction, a value above the 32-bit limit of
    // 2147483647, and a blank between sign and digit.
    for (const char* bad : {"", "12x", "3.5", "99999999999", "- 3"}) {
        SCOPED_TRACE(bad);
        // Made anew in each pass, so the count of boxes starts at zero for each text.
        win::ScriptedMessageBoxes boxes;
        CSelfTestingDlg dlg;
        dlg.OnInitDialog();
        dlg.SetDlgItemText(CSelfTestingDlg::IDC_FOLIO_HEIGHT, bad);
        EXPECT_FALSE(dlg.OnOK());
        EXPECT_FALSE(dlg.IsEnded());
        // The member keeps its old value when the text is refused.
        EXPECT_EQ(dlg.m_nFolioHeight, 11);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, "Please enter an integer.");
    }
}

struct TestRunCommand : ::testing::Test {
    zmtest::Sandbox sb;
    engine::CQueueManager queue;
    void SetUp() override { ASSERT_EQ(queue.Init(sb.WinPath("spool"), nullptr), 1); }
};

TEST_F(TestRunCommand, StartQueuesTheDefaultPage) {
    sb.MakeDir("cwd");
    CSelfTestingDlg dlg;
    dlg.OnInitDialog();
    ASSERT_TRUE(dlg.OnOK());
    ASSERT_EQ(ui::RunTestRun(dlg, {sb.WinPath("cwd"), "PLY", "Setter"}, queue), 1);
    auto active = queue.GetSnapshot().active;
    ASSERT_EQ(active.size(), 1u);
    // The first character of an active entry is not part of the file name.
    EXPECT_EQ(active[0].substr(1), "~ZMTest~.PLY");
    engine::CPlyLayout layout;
    ASSERT_EQ(layout.Read(sb.WinPath("spool\\que.dir\\~ZMTest~.PLY"), {}), 1);
    // The page is stored in points, 72 to the inch: 8 * 72 = 576 and 11 * 72 = 792.
    EXPECT_EQ(layout.m_dFolioWidth, 576);
    EXPECT_EQ(layout.m_dFolioHeight, 792);
}

// The folder "gone" is not created, so writing the page fails. The command must stop there with
// one message naming the file, before anything reaches the queue. The dialog is not opened; its
// initial values are enough.
TEST_F(TestRunCommand, UnwritablePageIsReportedAndNotQueued) {
    win::ScriptedMessageBoxes boxes;
    CSelfTestingDlg dlg;
    ASSERT_EQ(ui::RunTestRun(dlg, {sb.WinPath("gone"), "PLY", "Setter"}, queue), 0);
    EXPECT_TRUE(queue.GetSnapshot().active.empty());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].text.find("~ZMTest~.PLY"), std::string::npos);
}

}  // namespace
