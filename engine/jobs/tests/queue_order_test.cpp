#include "engine/jobs/queue_order.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jobfolder/separation_names.h"

using namespace engine;

namespace {

PollCandidate Candidate(const char* name, int32_t mtime) {
    PollCandidate c;
    c.name = name;
    c.mtime = mtime;
    jobfolder::ParseSeparationFileName(c.name, c.jobName, c.jobLetter, c.page, c.plate,
                                       c.secondNumber);
    return c;
}

std::vector<std::string> SortedNames(std::vector<PollCandidate> v, int32_t mode) {
    SetQueueSortMode(mode);
    SortQueueEntries(v);
    SetQueueSortMode(0);
    std::vector<std::string> names;
    for (const auto& c : v)
        names.push_back(c.name);
    return names;
}

TEST(CompareQueueEntries, SortModes) {
    std::vector<PollCandidate> v = {
        Candidate("Job2A-3_1-Cyan.tif", 30),  Candidate("Job10A-1_1-Cyan.tif", 10),
        Candidate("Job2A-1_1-Black.tif", 20), Candidate("job2A-1_1-Cyan.tif", 20),
        Candidate("Job2B-1_1-Cyan.tif", 20),
    };
    // By job: text order of the job names (Job10 before Job2), then page, letter, second
    // number, plate.
    EXPECT_EQ(SortedNames(v, QUEUE_SORT_BY_JOB),
              (std::vector<std::string>{"Job10A-1_1-Cyan.tif", "job2A-1_1-Cyan.tif",
                                        "Job2A-1_1-Black.tif", "Job2B-1_1-Cyan.tif",
                                        "Job2A-3_1-Cyan.tif"}));
    // By time, equal times by name (from the second character, case ignored).
    EXPECT_EQ(SortedNames(v, QUEUE_SORT_BY_TIME | 0x10),
              (std::vector<std::string>{"Job10A-1_1-Cyan.tif", "Job2A-1_1-Black.tif",
                                        "job2A-1_1-Cyan.tif", "Job2B-1_1-Cyan.tif",
                                        "Job2A-3_1-Cyan.tif"}));
    // By name, the first character (the queue state) does not count.
    std::vector<PollCandidate> states = {Candidate("1b", 0), Candidate("0c", 0), Candidate("5a", 0),
                                         Candidate("", 0)};
    EXPECT_EQ(SortedNames(states, QUEUE_SORT_BY_NAME),
              (std::vector<std::string>{"", "5a", "1b", "0c"}));
    // Any other mode keeps the order.
    EXPECT_EQ(SortedNames(v, 7), SortedNames(v, 0));
    EXPECT_EQ(SortedNames(v, 0)[0], "Job2A-3_1-Cyan.tif");
    EXPECT_EQ(CompareQueueEntries(v[0], v[1]), 0);
}

TEST(CompareQueueEntries, CaseIsFoldedToLowerCase) {
    // Folded to lower case, '_' and "[\\]^`" sort before the letters.
    const char* pairs[][2] = {
        {"Job_1A-1_1-Cyan.tif", "JobAA-1_1-Cyan.tif"},
        {"job[2]A-1_1-Cyan.tif", "JOBBA-1_1-Cyan.tif"},
        {"Job^A-1_1-Cyan.tif", "jobzA-1_1-Cyan.tif"},
    };
    for (const auto& p : pairs) {
        for (int32_t mode : {QUEUE_SORT_BY_NAME, QUEUE_SORT_BY_TIME, QUEUE_SORT_BY_JOB}) {
            EXPECT_EQ(SortedNames({Candidate(p[1], 5), Candidate(p[0], 5)}, mode),
                      (std::vector<std::string>{p[0], p[1]}))
                << p[0] << " " << p[1] << " mode " << mode;
        }
    }
}

}  // namespace
