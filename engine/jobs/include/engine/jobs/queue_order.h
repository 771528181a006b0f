// The order of the files found in a hot folder and of the entries of the queue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// One file found in a hot folder (or one queue entry being sorted).
struct PollCandidate {
    std::string name;   // the file name that is parsed and sorted on
    std::string path;   // the full path of the file
    int32_t mtime = 0;  // modification time
    std::string jobName;
    int32_t page = 0;
    int32_t plate = 0;
    int32_t jobLetter = 0;  // the character code before the page part
    int32_t secondNumber = 0;
};

// The queue sort mode: its low four bits select the order.
constexpr int32_t QUEUE_SORT_BY_NAME = 1;
constexpr int32_t QUEUE_SORT_BY_TIME = 2;
constexpr int32_t QUEUE_SORT_BY_JOB = 3;
void SetQueueSortMode(int32_t mode);
int32_t GetQueueSortMode();

// Negative, 0 or positive by the sort mode: by name (from the second character, case
// ignored), by time (then by name), by job (job name, page, job letter, second number,
// plate); any other mode: all equal.
int CompareQueueEntries(const PollCandidate& a, const PollCandidate& b);
// Sorts in the order of CompareQueueEntries, keeping the order of entries that compare equal.
void SortQueueEntries(std::vector<PollCandidate>& entries);

}  // namespace engine
