/*
 * Orders queue entries by a process-wide sort mode held in an atomic. The comparison yields a
 * negative, zero or positive int, and the sort feeds its sign to a stable sort, so entries that
 * compare equal keep their incoming order. The mode is loaded afresh for each comparison and has
 * to stay unchanged while a sort runs.
 */
#include "engine/jobs/queue_order.h"

#include <algorithm>
#include <atomic>

#include "platform/codepage.h"

namespace engine {

namespace {

std::atomic<int32_t> g_queueSortMode{0};

int Sign(int64_t d) {
    return (d > 0) - (d < 0);
}

}  // namespace

void SetQueueSortMode(int32_t mode) {
    g_queueSortMode.store(mode);
}

int32_t GetQueueSortMode() {
    return g_queueSortMode.load();
}

int CompareQueueEntries(const PollCandidate& a, const PollCandidate& b) {
    auto byName = [&] {
        std::string_view x = a.name, y = b.name;
        // The min keeps substr in range for an empty name, which then compares as empty.
        return win::CompareNoCase(x.substr(std::min<size_t>(1, x.size())),
                                  y.substr(std::min<size_t>(1, y.size())));
    };
    // The low four bits pick the order, so 0x12 sorts like 2.
    switch (GetQueueSortMode() & 0xF) {
        case QUEUE_SORT_BY_NAME:
            return byName();
        case QUEUE_SORT_BY_TIME:
            if (a.mtime != b.mtime)
                return Sign(int64_t{a.mtime} - b.mtime);
            return byName();
        case QUEUE_SORT_BY_JOB: {
            int c = win::CompareNoCase(a.jobName, b.jobName);
            if (c != 0)
                return c;
            // The first field that differs decides.
            for (auto field : {&PollCandidate::page, &PollCandidate::jobLetter,
                               &PollCandidate::secondNumber, &PollCandidate::plate}) {
                if (a.*field != b.*field)
                    return Sign(int64_t{a.*field} - b.*field);
            }
            return 0;
        }
        default:
            return 0;
    }
}

void SortQueueEntries(std::vector<PollCandidate>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PollCandidate& a, const PollCandidate& b) {
                         return CompareQueueEntries(a, b) < 0;
                     });
}

}  // namespace engine
