// The "Output Log" window (dialog 138, modeless): list box 1021 shows the job log and the
// plug-ins' messages (lines beginning with '>', shown but never written to the file); button
// 1036 "Set" asks for the number of days the log keeps.
//
// AppendLine is the one way to add a line to the job log and may be called from any thread:
// the file part runs on the caller's thread (through the job log, which serialises every
// access to the file), the list part always on the user-interface thread: a call from
// another thread posts it to the user-interface loop. Everything else runs on the
// user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/jobs/job_log.h"
#include "ui/set_view_log_dlg.h"

namespace win {
class MainLoop;
}

namespace ui {

struct LogWindowRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    bool operator==(const LogWindowRect&) const = default;
};

class COutputLogDlg {
  public:
    static constexpr int IDD = 138;
    static constexpr int IDC_LOG_LIST = 1021;
    static constexpr int IDC_SET = 1036;
    static constexpr const char* kCaption = "Output Log";
    static constexpr const char* kSetText = "Set";
    static constexpr int32_t kDefaultKeepLogDays = 30;

    // What the program and the view plug in; each may be empty.
    struct Hooks {
        // The width of a line in the list's font; empty: its number of characters.
        std::function<int32_t(std::string_view line)> textWidth;
        // Runs Set View Log modally and gives IDOK or IDCANCEL; empty: IDCANCEL.
        std::function<int(CSetViewLogDlg& dialog)> runSetViewLog;
        // A new number of days was chosen: the program writes it to [Tovrane] KeepLogDays.
        std::function<void(int32_t keepLogDays)> keepLogDaysChanged;
        // The window was closed: the program clears its "Output Log shown" flag.
        std::function<void()> closed;
        // List box 1021 changed (lines, top line or extent): the view redraws it.
        std::function<void()> listChanged;
    };

    // `loop` is the user-interface thread's loop; null when every call comes from one thread.
    COutputLogDlg(engine::JobLog& log, win::MainLoop* loop);
    COutputLogDlg(const COutputLogDlg&) = delete;
    COutputLogDlg& operator=(const COutputLogDlg&) = delete;

    void SetHooks(Hooks hooks);

    // Opening: takes the days kept (the program's [Tovrane] KeepLogDays, default 30) and
    // trims the log, which loads the list.
    bool OnInitDialog(int32_t keepLogDays = kDefaultKeepLogDays);
    // Adds the line to the list and, unless it begins with '>', appends it to the job log;
    // the new line becomes the list's top line. Any thread. Result 1.
    int AppendLine(std::string_view line);
    // Reloads the list from the log, dropping lines older than m_nKeepLogDays days, and
    // rewrites the log with what is kept.
    void PurgeOldLines();
    // Moves the log to its archive name and empties the list (also when the move fails).
    // Any thread; the list is emptied on the user-interface thread.
    void ArchiveLog();
    // The "Set" button: Set View Log with the current days; on OK the new days are kept,
    // handed to keepLogDaysChanged, and the list is loaded again.
    void OnSetKeepDays();
    void OnClose();
    bool IsClosed() const { return m_bClosed; }

    // OnSize: button 1036 in the bottom-right corner, 5 pixels from both edges; the list
    // fills the rest, 5 pixels from the left, top and right edges, its bottom 7 pixels above
    // the button's top.
    struct Layout {
        LogWindowRect list;
        LogWindowRect button;
    };
    static Layout OnSize(int32_t clientWidth, int32_t clientHeight, int32_t buttonWidth,
                         int32_t buttonHeight);

    // List box 1021 (user-interface thread).
    std::vector<std::string> GetLines() const;
    size_t GetCount() const;
    int32_t GetTopIndex() const;
    int32_t GetHorizontalExtent() const;

    int32_t m_nKeepLogDays = kDefaultKeepLogDays;

    struct ListState;

  private:
    engine::JobLog& m_log;
    win::MainLoop* const m_pLoop;
    bool m_bClosed = false;
    // Shared with the calls posted to the user-interface loop, which find it gone when the
    // window is destroyed first.
    std::shared_ptr<ListState> m_list;

    bool OnLoopThread() const;
};

}  // namespace ui
