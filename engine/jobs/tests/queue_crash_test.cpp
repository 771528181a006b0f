// A queue that is killed at any instant: a child process submits, takes and finishes jobs in a
// loop and is killed with SIGKILL; after each kill a fresh start finds every job file exactly
// once, and no entry without its file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "engine/jobs/queue_manager.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "testsupport/sandbox.h"

using namespace engine;
using namespace zmtest;
namespace fs = std::filesystem;

namespace {

constexpr int kPool = 30;
constexpr int kKills = 100;

// Indexes divisible by 3 get no extension, so job0, job1.ply, job2.ply and job3 send both kinds of
// names through the queue.
std::string PoolName(int i) {
    return "job" + std::to_string(i) + (i % 3 == 0 ? "" : ".ply");
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file())
            names.push_back(e.path().filename().string());
    return names;
}

// The child: moves the pool of job files through the queue until it is killed. Files leave
// the queue for the "done" folder (as a job thread removes its source) and come back from there
// to the arrival folder.
[[noreturn]] void RunQueue(const Sandbox& sb, unsigned seed, int readyFd) {
    // Failures leave through _exit, because a normal exit after the fork would run the parent's
    // exit handlers here too. The codes 3, 4 and 5 tell whether the start, a submit or a requeue
    // failed.
    CQueueManager q;
    if (q.Init(sb.WinPath("spool"), nullptr) != 1)
        ::_exit(3);
    // Written only after Init has returned 1, so the kill falls into the loop below and not into
    // the start.
    char ready = 'r';
    if (::write(readyFd, &ready, 1) != 1)
        ::_exit(3);
    std::mt19937 rng(seed);
    const std::string in = sb.WinPath("in"), done = sb.WinPath("done");
    for (;;) {
        std::string path;
        switch (rng() % 5) {
            case 0:
            case 1: {
                std::vector<std::string> arrivals = FilesIn(sb.Path("in"));
                if (!arrivals.empty()) {
                    const std::string& name = arrivals[rng() % arrivals.size()];
                    // A pool name exists in just one of the three folders, so there is no
                    // duplicate to renumber and the file keeps the name the parent looks for.
                    if (q.SubmitFile(win::JoinPath(in, name), "Dev") != 1)
                        ::_exit(4);
                } else {
                    // With no arrivals left, one file from "done" goes back to "in", which keeps
                    // the loop supplied.
                    std::vector<std::string> back = FilesIn(sb.Path("done"));
                    if (!back.empty())
                        win::MoveFile(win::JoinPath(done, back[0]), win::JoinPath(in, back[0]));
                }
                break;
            }
            case 2:
                q.TakeNextJob(path);
                break;
            case 3: {
                if (q.GetCurrentJobPath(path) != 1)
                    break;
                const unsigned how = rng() % 3;
                // The value of how decides the job's fate: 0 holds it, 1 sends its file to "done",
                // 2 queues it again. The entry goes before the file moves, so a kill between the
                // two leaves a file that the next Init finds by its scan; the other order could
                // leave an entry without its file.
                q.FinishCurrentJob(path, how == 0, rng() % 2 == 0);
                if (how == 1)
                    win::MoveFile(path, win::JoinPath(done, win::PathName(path)));
                else if (how == 2 && q.AddJob(path, rng() % 2 ? -1 : 0) != 1)
                    ::_exit(5);
                break;
            }
            case 4: {
                QueueSnapshot s = q.GetSnapshot();
                if (s.held.size() < 4)
                    break;
                // Emptied before the files move, for the same reason. The first character of an
                // entry is its flag, so substr(1) is the file name.
                q.SetHeldList({});
                for (const std::string& e : s.held) {
                    q.GetJobPath(e, path);
                    win::MoveFile(path, win::JoinPath(done, e.substr(1)));
                }
                break;
            }
        }
    }
}

TEST(QueueCrashTest, KilledAtAnyInstantLosesNoJob) {
    Sandbox sb;
    for (int i = 0; i < kPool; ++i)
        sb.WriteFile("in/" + PoolName(i), PoolName(i));
    sb.MakeDir("done");
    const std::string queueDir = sb.Path("spool/que.dir");
    std::mt19937 rng(20261219);
    int listedRuns = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        // Drawn in the parent, whose generator moves on; drawn in the child, it would advance only
        // the child's copy.
        const unsigned seed = rng();
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeFds[0]);
            RunQueue(sb, seed, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        char ready = 0;
        // The parent has closed its own write end, so a child that dies before its ready byte ends
        // this read with 0 instead of blocking it.
        const bool started = ::read(pipeFds[0], &ready, 1) == 1;
        ::close(pipeFds[0]);
        if (started)
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 15000));
        ::kill(pid, SIGKILL);
        int status = 0;
        // Waiting for the child's end ensures that it no longer writes to the folders while they
        // are checked.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(started);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;

        // The files are old or new, never a mix.
        std::string bytes;
        // A queue without jobs has no que.fat, so its absence is accepted; a file that is there
        // has to parse completely.
        if (win::ReadWholeFile(win::ToWindowsPath(queueDir + "/que.fat"), bytes)) {
            QueueLists lists;
            ASSERT_EQ(ReadQueFat(bytes, lists), 1);
            ++listedRuns;
        }
        std::vector<JobDeviceRecord> records;
        if (win::ReadWholeFile(win::ToWindowsPath(queueDir + "/quedev.ctl2"), bytes)) {
            ASSERT_EQ(ReadQueDev(bytes, records), 0);
        }

        CQueueManager q;
        ASSERT_EQ(q.Init(sb.WinPath("spool"), nullptr), 1);
        QueueSnapshot s = q.GetSnapshot();
        std::vector<std::string> entries;
        for (const auto* list : {&s.active, &s.held})
            for (const std::string& e : *list)
                entries.push_back(e.substr(1));
        if (!s.current.empty())
            entries.push_back(s.current.substr(1));
        std::sort(entries.begin(), entries.end());
        ASSERT_EQ(std::adjacent_find(entries.begin(), entries.end()), entries.end())
            << "a job listed twice";
        std::vector<std::string> jobFiles;
        for (const std::string& n : FilesIn(queueDir))
            if (n != "que.fat" && n != "quedev.ctl2" && n.rfind(".~zm", 0) != 0)
                jobFiles.push_back(n);
        std::sort(jobFiles.begin(), jobFiles.end());
        // Both lists are sorted, so equality covers both directions: no entry without a file and
        // no file without an entry.
        ASSERT_EQ(entries, jobFiles) << "entries and job files differ";
        // Every job file exists once, whole, in one of the three folders.
        for (int i = 0; i < kPool; ++i) {
            int copies = 0;
            for (const char* dir : {"in", "spool/que.dir", "done"}) {
                const std::string rel = std::string(dir) + "/" + PoolName(i);
                if (sb.Exists(rel)) {
                    ++copies;
                    EXPECT_EQ(sb.ReadFile(rel), PoolName(i));
                }
            }
            ASSERT_EQ(copies, 1) << PoolName(i);
        }
    }
    // Guards against a hollow pass: more than 50 of the 100 kills must have left a list file to
    // parse.
    EXPECT_GT(listedRuns, kKills / 2);
}

}  // namespace
