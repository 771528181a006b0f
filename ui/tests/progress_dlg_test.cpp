/*
 * Tests the progress box on a fake window layer that counts creations, destructions and calls made
 * off the loop's thread. One test uses the box directly on the loop's thread; the other drives it
 * from a job thread while the main thread runs the loop. The window layer and the message box
 * handler are global, so they are cleared again after use.
 */
#include "ui/progress_dlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "platform/sync.h"

namespace {

// A window layer that records what it is asked, and on which thread.
struct FakeWindows {
    // The callbacks keep the address of this object and of the loop. The object must therefore
    // stay where it is, and the loop must be declared before it.
    explicit FakeWindows(win::MainLoop& loop) {
        ui::ModelessWindows w;
        w.create = [this, &loop](ui::DialogModel& m, void*) {
            // Adds 1 for a call on the wrong thread and 0 otherwise, so the test can check one
            // total at the end.
            offThread += !loop.IsLoopThread();
            created++;
            caption = m.Caption();
            // Texts and steps set later also pass through here, so updates are checked for their
            // thread as well as the creation.
            m.SetChangeHandler([this, &loop](int) { offThread += !loop.IsLoopThread(); });
            return true;
        };
        w.destroy = [this, &loop](ui::DialogModel&) {
            offThread += !loop.IsLoopThread();
            destroyed++;
        };
        w.isEnabled = [this](void*) { return parentEnabled; };
        w.enable = [this](void*, bool on) { parentEnabled = on; };
        ui::SetModelessWindows(w);
    }
    // Removes the callbacks before the object they point to goes away.
    ~FakeWindows() { ui::SetModelessWindows({}); }
    int created = 0, destroyed = 0, offThread = 0;
    bool parentEnabled = true;
    std::string caption;
};

TEST(ProgressDlg, CaptionRangeStepAndParent) {
    win::MainLoop loop;
    FakeWindows windows(loop);
    {
        // The inner block ends the dialog's life, and its destructor must close the window and
        // enable the parent again.
        ui::CProgressDlg dlg;
        EXPECT_EQ(dlg.GetModel().Caption(), "Sending...");
        dlg.Create();
        EXPECT_FALSE(windows.parentEnabled);
        dlg.SetRange(0, 30);
        dlg.SetStep(20);
        dlg.StepIt();
        EXPECT_EQ(dlg.GetModel().GetValue(ui::CProgressDlg::IDC_PROGRESS), 20);
        dlg.StepIt();  // past the end: starts again from the lower end
        // 20 + 20 = 40 is 10 past the end of 30, and that excess is carried over from the lower
        // end: 0 + 10.
        EXPECT_EQ(dlg.GetModel().GetValue(ui::CProgressDlg::IDC_PROGRESS), 10);
        dlg.SetStatusText("page 1");
        EXPECT_EQ(dlg.GetModel().GetDlgItemText(ui::CProgressDlg::IDC_STATUS), "page 1");
    }
    EXPECT_EQ(windows.destroyed, 1);
    EXPECT_TRUE(windows.parentEnabled);

    // A parent that was already disabled stays disabled.
    windows.parentEnabled = false;
    {
        ui::CProgressDlg dlg;
        dlg.Create();
    }
    EXPECT_FALSE(windows.parentEnabled);
}

// The job thread opens, steps and closes the box and asks a Yes/No question while the main
// loop runs: the windows are touched on the loop's thread only, the answer comes back.
TEST(ProgressDlg, JobThreadPostsToTheMainThread) {
    win::MainLoop loop;
    FakeWindows windows(loop);
    std::vector<win::MessageBoxRequest> asked;
    win::SetMessageBoxHandler([&](const win::MessageBoxRequest& r) {
        int answer = 0;
        // A question asked on the loop's own thread is answered directly: posting and waiting
        // there would wait for a loop that cannot run.
        if (loop.IsLoopThread()) {
            asked.push_back(r);
            return win::IDYES;
        }
        // The job thread blocks until the loop has run this, which is why it can write to the
        // local answer by reference.
        loop.PostAndWait([&] {
            asked.push_back(r);
            answer = win::IDYES;
        });
        return answer;
    });
    std::atomic<int> answer{0};
    std::thread job([&] {
        ui::CProgressDlg dlg(0, &loop);
        engine::PageCheckProgress& progress = dlg;
        progress.Open("Create Files", 0, 100, 10);
        for (int i = 0; i < 5; ++i) {
            progress.SetStatus("file " + std::to_string(i));
            progress.StepIt();
        }
        answer = win::MessageBox(nullptr, "Go on?", "tovra", win::MB_YESNO);
        // Closing comes before Quit, because the window is destroyed on the loop's thread and
        // needs the loop still running.
        progress.Close();
        loop.Quit();
    });
    loop.Run();
    job.join();
    // The handler refers to locals of this test, so it must be removed before they go out of
    // scope.
    win::SetMessageBoxHandler({});
    EXPECT_EQ(answer.load(), win::IDYES);
    EXPECT_EQ(windows.created, 1);
    EXPECT_EQ(windows.destroyed, 1);
    EXPECT_EQ(windows.caption, "Create Files");
    EXPECT_EQ(windows.offThread, 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Go on?");
}

}  // namespace
