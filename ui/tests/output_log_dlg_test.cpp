/*
 * Runs the log dialog over a real log file in a sandbox folder, with a clock that the tests set.
 * An appended line goes to the file and to the list, a line starting with '>' to the list only.
 * When a thread other than the loop's appends, the file changes at once but the list waits for a
 * post, so the tests compare the two separately before and after pumping the loop. Trimming
 * reloads the list from the file, and archiving empties it, so both must cope with posts still on
 * their way.
 */
#include "ui/output_log_dlg.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/messages.h"
#include "platform/sync.h"
#include "testsupport/local_time.h"
#include "testsupport/sandbox.h"

using namespace ui;

namespace {

using zmtest::LocalSeconds;

// Builds one finished-job line in the log's format, with the date as YYYY/MM/DD. The job name
// makes lines distinct: "w1" gives "(C:\w1.ply)". The line feed belongs to the line, so it counts
// in the size.
std::string Dated(const char* date, const char* job = "a") {
    return std::string(" ") + date + "-10:00:00[1Secs]{00001}(C:\\" + job + ".ply) Completed\n";
}

// The member order matters: log_ takes its path from box_ and its clock from now_, so both must be
// constructed before it. The constructor body runs last, which means the log object exists before
// its folder does.
class OutputLog : public ::testing::Test {
  protected:
    OutputLog() { box_.MakeDir("prog"); }

    std::string Read() const { return box_.ReadFile("prog/zm.log"); }
    void Write(const std::string& text) const { box_.WriteFile("prog/zm.log", text); }

    zmtest::Sandbox box_;
    // Atomic because the log may ask for the time on a worker thread. The tests start on 31 March
    // 2004 unless they set another time.
    std::atomic<int64_t> now_{LocalSeconds(2004, 3, 31)};
    engine::JobLog log_{engine::JobLogPath(box_.WinPath("prog") + "\\"),
                        [this] { return now_.load(); }};
};

}  // namespace

TEST_F(OutputLog, OpeningTrimsAndLoadsTheLog) {
    // With 30 days kept and today 31 March, the oldest day that stays is 1 March (31 - 30 = 1).
    // That line sits exactly on the limit and is kept; 29 February is cut from both list and file.
    Write(Dated("2004/02/29") + Dated("2004/03/01") + Dated("2004/03/31"));
    COutputLogDlg dlg(log_, nullptr);
    EXPECT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.m_nKeepLogDays, 30);
    EXPECT_EQ(dlg.GetLines(), (std::vector<std::string>{Dated("2004/03/01"), Dated("2004/03/31")}));
    EXPECT_EQ(Read(), Dated("2004/03/01") + Dated("2004/03/31"));
    // Without a textWidth hook the extent is simply the number of characters in the longest line.
    EXPECT_EQ(dlg.GetHorizontalExtent(), static_cast<int32_t>(Dated("2004/03/01").size()));
}

TEST_F(OutputLog, AppendShowsEveryLineAndWritesAllButMessages) {
    COutputLogDlg dlg(log_, nullptr);
    int changes = 0;
    COutputLogDlg::Hooks hooks;
    // Seven units for each character, so a result from this hook cannot be confused with the plain
    // character count.
    hooks.textWidth = [](std::string_view line) { return static_cast<int32_t>(line.size()) * 7; };
    hooks.listChanged = [&] { ++changes; };
    dlg.SetHooks(hooks);
    dlg.OnInitDialog(30);
    // Opening the dialog may report list changes too; from here only the three appends count.
    changes = 0;

    EXPECT_EQ(dlg.AppendLine(Dated("2004/03/31", "first")), 1);
    EXPECT_EQ(dlg.AppendLine(">the plug-in says something long"), 1);
    EXPECT_EQ(dlg.AppendLine(">short"), 1);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(dlg.GetCount(), 3u);
    // The list scrolls to the newest line: three lines, so index 2.
    EXPECT_EQ(dlg.GetTopIndex(), 2);
    // The extent follows the widest line, not the latest. The dated line came first and stays the
    // widest after the two shorter messages.
    EXPECT_EQ(dlg.GetHorizontalExtent(),
              static_cast<int32_t>(Dated("2004/03/31", "first").size()) * 7);
    EXPECT_EQ(Read(), Dated("2004/03/31", "first"));

    // A reload shows what the file holds: the messages are gone.
    dlg.PurgeOldLines();
    EXPECT_EQ(dlg.GetLines(), (std::vector<std::string>{Dated("2004/03/31", "first")}));
}

TEST_F(OutputLog, SetChangesTheDaysKeptOnlyOnAValidOk) {
    Write(Dated("2004/03/01") + Dated("2004/03/30") + Dated("2004/03/31"));
    COutputLogDlg dlg(log_, nullptr);
    std::vector<int32_t> stored;
    std::vector<std::string> typed;
    std::vector<std::string> shownDays;
    COutputLogDlg::Hooks hooks;
    hooks.keepLogDaysChanged = [&](int32_t days) { stored.push_back(days); };
    // Plays the user in the modal dialog: types each text in turn and presses OK. A refused OK
    // leaves the dialog open for the next text, and when the texts run out the dialog is
    // cancelled.
    hooks.runSetViewLog = [&](CSetViewLogDlg& d) {
        d.OnInitDialog();
        shownDays.push_back(d.GetDlgItemText(CSetViewLogDlg::IDC_DAYS));
        for (const auto& text : typed) {
            d.SetDlgItemText(CSetViewLogDlg::IDC_DAYS, text);
            if (d.OnOK())
                return win::IDOK;
        }
        d.OnCancel();
        return win::IDCANCEL;
    };
    dlg.SetHooks(hooks);
    dlg.OnInitDialog(30);
    ASSERT_EQ(dlg.GetCount(), 3u);

    // 400 keeps the dialog open with the range message; 1 is taken.
    win::ScriptedMessageBoxes boxes;
    typed = {"400", "1"};
    dlg.OnSetKeepDays();
    EXPECT_EQ(shownDays, (std::vector<std::string>{"30"}));
    // One box only: 400 was refused, and 1 passed without a message.
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Please enter an integer between 0 and 365.");
    EXPECT_EQ(dlg.m_nKeepLogDays, 1);
    EXPECT_EQ(stored, (std::vector<int32_t>{1}));
    // One day kept on 31 March makes 30 March the oldest day to stay, so the new setting trims
    // list and file at once.
    EXPECT_EQ(dlg.GetLines(), (std::vector<std::string>{Dated("2004/03/30"), Dated("2004/03/31")}));
    EXPECT_EQ(Read(), Dated("2004/03/30") + Dated("2004/03/31"));

    // Cancel changes nothing; without a dialog runner (headless) nothing happens either.
    typed = {};
    dlg.OnSetKeepDays();
    EXPECT_EQ(dlg.m_nKeepLogDays, 1);
    EXPECT_EQ(stored.size(), 1u);
    // Clearing the hooks also removes the dialog runner, so the call has nothing to open and must
    // return without a change.
    dlg.SetHooks({});
    dlg.OnSetKeepDays();
    EXPECT_EQ(dlg.m_nKeepLogDays, 1);
}

TEST_F(OutputLog, CloseAndLayout) {
    COutputLogDlg dlg(log_, nullptr);
    bool shown = true;
    COutputLogDlg::Hooks hooks;
    hooks.closed = [&] { shown = false; };
    dlg.SetHooks(hooks);
    dlg.OnInitDialog();
    dlg.OnClose();
    EXPECT_FALSE(shown);
    EXPECT_TRUE(dlg.IsClosed());

    // Rectangles are left, top, right, bottom with a margin of 5. The button ends at 400 - 5 = 395
    // and 300 - 5 = 295, so it starts at 395 - 75 = 320 and 295 - 23 = 272. The list ends 7 above
    // the button, at 265.
    const auto layout = COutputLogDlg::OnSize(400, 300, 75, 23);
    EXPECT_EQ(layout.button, (LogWindowRect{320, 272, 395, 295}));
    EXPECT_EQ(layout.list, (LogWindowRect{5, 5, 395, 265}));
}

TEST_F(OutputLog, ArchiveEmptiesTheListEvenWhenTheMoveFails) {
    // The archive name is built from date, hour and minute, here 200312312359, so two archives
    // within one minute ask for the same name.
    now_ = LocalSeconds(2003, 12, 31, 23, 59);
    COutputLogDlg dlg(log_, nullptr);
    dlg.OnInitDialog();
    dlg.AppendLine(Dated("2003/12/31"));
    dlg.ArchiveLog();
    EXPECT_EQ(dlg.GetCount(), 0u);
    EXPECT_EQ(box_.ReadFile("prog/zm.log.200312312359.txt"), Dated("2003/12/31"));

    dlg.AppendLine(Dated("2003/12/31", "b"));
    dlg.ArchiveLog();  // the name of this minute is taken
    EXPECT_EQ(dlg.GetCount(), 0u);
    // The failed move loses nothing: the line stays in the log, and the earlier archive is not
    // overwritten.
    EXPECT_EQ(Read(), Dated("2003/12/31", "b"));
    EXPECT_EQ(box_.ReadFile("prog/zm.log.200312312359.txt"), Dated("2003/12/31"));
}

TEST_F(OutputLog, WorkerLinesReachTheListThroughTheLoop) {
    win::MainLoop loop;  // this thread is the user-interface thread
    COutputLogDlg dlg(log_, &loop);
    dlg.OnInitDialog();

    // The worker writes the file at once; the list changes only when the loop runs.
    std::thread([&] { dlg.AppendLine(Dated("2004/03/31", "w1")); }).join();
    // The join guarantees that the worker has finished, so an empty list here means its change is
    // waiting in the loop, not that it is late.
    EXPECT_EQ(Read(), Dated("2004/03/31", "w1"));
    EXPECT_EQ(dlg.GetCount(), 0u);
    loop.Pump();
    EXPECT_EQ(dlg.GetLines(), (std::vector<std::string>{Dated("2004/03/31", "w1")}));

    // A reload that already read a posted line from the file does not show it twice.
    std::thread([&] { dlg.AppendLine(Dated("2004/03/31", "w2")); }).join();
    // The file already holds w2 while its post is still waiting. The reload shows the line, and
    // the post must then recognise it as shown.
    dlg.PurgeOldLines();
    loop.Pump();
    EXPECT_EQ(dlg.GetLines(),
              (std::vector<std::string>{Dated("2004/03/31", "w1"), Dated("2004/03/31", "w2")}));

    // A line archived before its post arrives does not come back; a later one stays.
    std::thread([&] {
        // All three steps finish before the loop runs, so the posts for w3 and w4 both arrive
        // after the archive. Only the one appended after it may reach the list.
        dlg.AppendLine(Dated("2004/03/31", "w3"));
        dlg.ArchiveLog();
        dlg.AppendLine(Dated("2004/03/31", "w4"));
    }).join();
    loop.Pump();
    EXPECT_EQ(dlg.GetLines(), (std::vector<std::string>{Dated("2004/03/31", "w4")}));
    EXPECT_EQ(Read(), Dated("2004/03/31", "w4"));
}

TEST_F(OutputLog, LinesPostedToAClosedWindowAreDropped) {
    win::MainLoop loop;
    auto dlg = std::make_unique<COutputLogDlg>(log_, &loop);
    std::thread([&] { dlg->AppendLine(Dated("2004/03/31")); }).join();
    // The post outlives the dialog. It has to notice that, or pumping the loop would touch a
    // destroyed object; the line in the file is unaffected.
    dlg.reset();
    loop.Pump();
    EXPECT_EQ(Read(), Dated("2004/03/31"));
}

TEST_F(OutputLog, WorkersAppendWhileTheLoopRuns) {
    win::MainLoop loop;
    COutputLogDlg dlg(log_, &loop);
    dlg.OnInitDialog();
    constexpr int kThreads = 3;
    constexpr int kLines = 100;
    std::atomic<int> left{kThreads};
    std::vector<std::thread> workers;
    for (int w = 0; w < kThreads; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kLines; ++i) {
                const std::string job = std::to_string(w) + "-" + std::to_string(i);
                dlg.AppendLine(Dated("2004/03/31", job.c_str()));
                // Each worker sends four messages, at 0, 25, 50 and 75, to mix lines that a reload
                // drops with lines that it keeps.
                if (i % 25 == 0)
                    dlg.AppendLine(">worker message");
            }
            // Each worker counts down after its last append, so the one that reaches zero asks for
            // the quit when all lines have been appended.
            if (--left == 0)
                loop.Post([&] { loop.Quit(); });
        });
    }
    // Meanwhile the user-interface thread trims now and then.
    loop.SetTimer(0, win::USER_TIMER_MINIMUM, [&] { dlg.PurgeOldLines(); });
    loop.Run();
    for (auto& t : workers)
        t.join();

    // Every file line is shown once, whether a reload read it or its post brought it.
    std::vector<std::string> fileLines;
    // How many messages remain depends on when the last reload ran, so they are left out of the
    // comparison.
    for (const auto& line : dlg.GetLines())
        if (line[0] != '>')
            fileLines.push_back(line);
    std::sort(fileLines.begin(), fileLines.end());
    // unique only finds equal neighbours, hence the sort before it. Getting the end back means
    // that no line occurs twice.
    EXPECT_EQ(std::unique(fileLines.begin(), fileLines.end()), fileLines.end());
    EXPECT_EQ(fileLines.size(), size_t{kThreads} * kLines);
    dlg.PurgeOldLines();
    // A last reload drops the messages and leaves the 3 * 100 = 300 file lines.
    EXPECT_EQ(dlg.GetCount(), size_t{kThreads} * kLines);
}
