/*
 * Shows the job log in a list box and lets other threads write to it. AppendLine and ArchiveLog
 * change the log on the calling thread first, then bring the list into line, directly on the
 * user-interface thread and otherwise through a call posted to the main loop. The serial number
 * that the log returns decides which lines the list takes, keeps or drops. PurgeOldLines has no
 * posted path, so it and the methods that call it belong on the user-interface thread.
 */
#include "ui/output_log_dlg.h"

#include <algorithm>
#include <utility>

#include "platform/messages.h"
#include "platform/sync.h"

namespace ui {

// The lines of list box 1021, touched only on the user-interface thread. Each line keeps the
// serial number the job log gave it (0 for lines loaded from the file), so that a line posted
// from another thread is not shown twice when a reload already read it from the file, and
// does not come back after the archive that emptied the list.
struct COutputLogDlg::ListState {
    struct Line {
        std::string text;
        uint64_t serial = 0;
    };
    std::vector<Line> lines;
    int32_t topIndex = 0;
    // Width of the widest line so far; Reload and EmptyThrough leave it alone, so it only grows.
    int32_t extent = 0;
    // Lines of the log up to this serial number have been loaded from the file or emptied.
    uint64_t settledThrough = 0;
    Hooks hooks;

    int32_t Width(std::string_view text) const {
        return hooks.textWidth ? hooks.textWidth(text) : static_cast<int32_t>(text.size());
    }

    void Changed() const {
        if (hooks.listChanged)
            hooks.listChanged();
    }

    void Add(std::string text, uint64_t serial) {
        if (serial <= settledThrough)
            return;
        extent = std::max(extent, Width(text));
        lines.push_back({std::move(text), serial});
        topIndex = static_cast<int32_t>(lines.size()) - 1;
        Changed();
    }

    void Reload(engine::JobLog::Contents contents) {
        std::vector<Line> later;
        for (auto& line : lines)
            if (line.serial > contents.serial)
                later.push_back(std::move(line));
        lines.clear();
        for (auto& text : contents.lines) {
            extent = std::max(extent, Width(text));
            lines.push_back({std::move(text), 0});
        }
        for (auto& line : later)
            lines.push_back(std::move(line));
        settledThrough = std::max(settledThrough, contents.serial);
        topIndex = 0;
        Changed();
    }

    void EmptyThrough(uint64_t serial) {
        // File lines carry serial 0, so they always go; lines appended after the archive have
        // higher serials and stay.
        std::erase_if(lines, [serial](const Line& line) { return line.serial <= serial; });
        settledThrough = std::max(settledThrough, serial);
        topIndex = 0;
        Changed();
    }
};

COutputLogDlg::COutputLogDlg(engine::JobLog& log, win::MainLoop* loop)
    : m_log(log), m_pLoop(loop), m_list(std::make_shared<ListState>()) {}

void COutputLogDlg::SetHooks(Hooks hooks) {
    m_list->hooks = std::move(hooks);
}

bool COutputLogDlg::OnLoopThread() const {
    // A null loop counts as the user-interface thread, so the branches that post never use a null
    // pointer.
    return m_pLoop == nullptr || m_pLoop->IsLoopThread();
}

bool COutputLogDlg::OnInitDialog(int32_t keepLogDays) {
    m_bClosed = false;
    m_nKeepLogDays = keepLogDays;
    PurgeOldLines();
    return true;
}

int COutputLogDlg::AppendLine(std::string_view line) {
    const uint64_t serial = m_log.Append(line);
    if (OnLoopThread()) {
        m_list->Add(std::string(line), serial);
    } else {
        // If the dialog is destroyed before the posted call runs, the weak pointer finds no list
        // and the call does nothing.
        std::weak_ptr<ListState> list = m_list;
        m_pLoop->Post([list, text = std::string(line), serial]() mutable {
            if (auto state = list.lock())
                state->Add(std::move(text), serial);
        });
    }
    return 1;
}

void COutputLogDlg::PurgeOldLines() {
    m_list->Reload(m_log.PurgeOldLines(m_nKeepLogDays));
}

void COutputLogDlg::ArchiveLog() {
    const uint64_t serial = m_log.ArchiveLog().serial;
    if (OnLoopThread()) {
        m_list->EmptyThrough(serial);
    } else {
        std::weak_ptr<ListState> list = m_list;
        m_pLoop->Post([list, serial] {
            if (auto state = list.lock())
                state->EmptyThrough(serial);
        });
    }
}

void COutputLogDlg::OnSetKeepDays() {
    CSetViewLogDlg dialog;
    dialog.m_nDays = static_cast<uint32_t>(std::max(m_nKeepLogDays, 0));
    const Hooks& hooks = m_list->hooks;
    const int result = hooks.runSetViewLog ? hooks.runSetViewLog(dialog) : win::IDCANCEL;
    if (result != win::IDOK)
        return;
    // The new day count must be stored before PurgeOldLines, which reads it from the member.
    m_nKeepLogDays = static_cast<int32_t>(dialog.m_nDays);
    if (hooks.keepLogDaysChanged)
        hooks.keepLogDaysChanged(m_nKeepLogDays);
    PurgeOldLines();
}

void COutputLogDlg::OnClose() {
    if (m_list->hooks.closed)
        m_list->hooks.closed();
    m_bClosed = true;
}

COutputLogDlg::Layout COutputLogDlg::OnSize(int32_t clientWidth, int32_t clientHeight,
                                            int32_t buttonWidth, int32_t buttonHeight) {
    Layout layout;
    layout.button.right = clientWidth - 5;
    layout.button.bottom = clientHeight - 5;
    layout.button.left = layout.button.right - buttonWidth;
    layout.button.top = layout.button.bottom - buttonHeight;
    // A 400 by 300 client with an 80 by 24 button puts the button at 315, 271 to 395, 295 and the
    // list at 5, 5 to 395, 264.
    layout.list = {5, 5, clientWidth - 5, layout.button.top - 7};
    return layout;
}

std::vector<std::string> COutputLogDlg::GetLines() const {
    std::vector<std::string> out;
    out.reserve(m_list->lines.size());
    for (const auto& line : m_list->lines)
        out.push_back(line.text);
    return out;
}

size_t COutputLogDlg::GetCount() const {
    return m_list->lines.size();
}

int32_t COutputLogDlg::GetTopIndex() const {
    return m_list->topIndex;
}

int32_t COutputLogDlg::GetHorizontalExtent() const {
    return m_list->extent;
}

}  // namespace ui
