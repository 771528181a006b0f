/*
 * Tests CQueueManager on real files in a sandbox. Jobs arrive in "in", move to "spool/que.dir",
 * and are tracked there by entries whose first character is a flag and whose rest is the file
 * name. The fixture opens managers on that folder and records their notices in one observer, while
 * Bytes builds list and device files by hand, so that old, damaged and half-written states can be
 * loaded. Restart tests destroy the first manager before opening the next, because both use the
 * same files. The last test runs the queue from two threads with an observer that blocks.
 */
#include "engine/jobs/queue_manager.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/sync.h"
#include "testsupport/sandbox.h"

using namespace engine;
using namespace zmtest;

namespace {

using Entries = std::vector<std::string>;

// Little-endian words and length-prefixed strings, for files written by hand.
class Bytes {
  public:
    // The low byte goes first whatever the host's byte order: 1002 is 0x3EA and becomes EA 03 00
    // 00.
    Bytes& Word(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_ += static_cast<char>(v >> (8 * i));
        return *this;
    }
    // The length is a full word without a terminator, so "Film" takes 8 bytes: 04 00 00 00 and the
    // four letters.
    Bytes& Str(const std::string& s) {
        Word(static_cast<uint32_t>(s.size()));
        bytes_ += s;
        return *this;
    }
    // Adds no length, for text whose length stands elsewhere in the file or is meant to disagree
    // with it.
    Bytes& Raw(const std::string& s) {
        bytes_ += s;
        return *this;
    }
    const std::string& Get() const { return bytes_; }

  private:
    std::string bytes_;
};

// Counts the changes it is told of.
class CountingObserver : public QueueObserver {
  public:
    // Keeps a copy of the snapshot, so a test can compare it after the call has ended.
    void QueueChanged(const QueueSnapshot& s) override {
        ++changes;
        last = s;
    }
    int changes = 0;
    QueueSnapshot last;
};

class QueueManagerTest : public ::testing::Test {
  protected:
    // The queue root (Windows form) and the queue folder (Linux form).
    std::string Root() const { return sb.WinPath("spool"); }
    // The same folder as Root() plus "que.dir", but in the form that the direct file calls of the
    // tests need.
    std::string Dir(const std::string& rel = "") const {
        return sb.Path("spool/que.dir") + (rel.empty() ? "" : "/" + rel);
    }
    // The observer belongs to the fixture and so outlives the managers that the test bodies open
    // and hold a pointer to it.
    std::unique_ptr<CQueueManager> Open(QueueSettings settings = {}) {
        auto q = std::make_unique<CQueueManager>(settings);
        EXPECT_EQ(q->Init(Root(), &observer), 1);
        return q;
    }
    // A file in the arrival folder, its Windows path.
    std::string Arrive(const std::string& name, bool readOnly = false) {
        // The content is the arrival name, which still identifies the file after the queue has
        // renamed it.
        sb.WriteFile("in/" + name, name);
        if (readOnly)
            ::chmod(sb.Path("in/" + name).c_str(), 0444);
        return sb.WinPath("in/" + name);
    }
    // Goes round the manager: the file gets no entry until an Init scans the folder.
    void PutInQueue(const std::string& name) { sb.WriteFile("spool/que.dir/" + name, name); }
    static std::string EntryFile(const std::string& entry) { return entry.substr(1); }

    Sandbox sb;
    CountingObserver observer;
};

TEST_F(QueueManagerTest, DuplicateNamesGetTheNextNumberIgnoringCase) {
    struct Case {
        Entries existing;
        std::string submitted;
        char delimiter;
        std::string queuedAs;
    };
    // The new number is one above the highest in use, not the first gap: with job.ply and
    // job~4.ply present, job.ply becomes job~5.ply. A number already in the submitted name is
    // replaced, so job~2.ply beside job~7.ply becomes job~8.ply and not job~2~1.ply. A suffix that
    // is no number, as in job~x.ply, does not count, and a name that is free is kept.
    const Case cases[] = {
        {{"job.ply", "job~4.ply"}, "job.ply", '~', "job~5.ply"},
        {{"job~2.ply"}, "job~2.ply", '~', "job~3.ply"},
        {{"job~2.ply", "job~7.ply"}, "job~2.ply", '~', "job~8.ply"},
        {{"jobx.ply"}, "job.ply", '~', "job.ply"},
        {{"job.ply", "job~x.ply"}, "job.ply", '~', "job~1.ply"},
        {{"job.ply"}, "job.ply", '_', "job_1.ply"},
        // One file on the design's file system: the new arrival never sits beside it.
        {{"JOB.PLY"}, "job.ply", '~', "job~1.ply"},
        {{"JOB.PLY", "JOB~4.PLY"}, "job.ply", '~', "job~5.ply"},
        {{"Page~3"}, "page~3", '~', "page~4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.submitted + " -> " + c.queuedAs);
        // Removes the list and device files of the case before as well, so the entries come from
        // this case's files alone.
        std::filesystem::remove_all(Dir());
        for (const std::string& e : c.existing)
            PutInQueue(e);
        auto q = Open({c.delimiter});
        // Counted after Open, since the scan has by then listed the existing files.
        const size_t before = q->GetSnapshot().active.size();
        ASSERT_EQ(q->SubmitFile(Arrive(c.submitted), "Dev"), 1);
        QueueSnapshot s = q->GetSnapshot();
        ASSERT_EQ(s.active.size(), before + 1);
        EXPECT_EQ(s.active.back(), "0" + c.queuedAs);
        EXPECT_EQ(sb.ReadFile("spool/que.dir/" + c.queuedAs), c.submitted);
        for (const std::string& e : c.existing)
            EXPECT_EQ(sb.ReadFile("spool/que.dir/" + e), e) << "overwritten";
        // The device is recorded under the name the job got in the queue, not under the one it
        // arrived with.
        EXPECT_EQ(q->GetJobDeviceAt(q->FindJobDevice(c.queuedAs)), "Dev");
    }
}

TEST_F(QueueManagerTest, ReadOnlyArrivalsGoAfterTheLastPriorityJob) {
    auto q = Open();
    ASSERT_EQ(q->SubmitFile(Arrive("a"), "D"), 1);
    // The first read-only arrival goes to the front.
    ASSERT_EQ(q->SubmitFile(Arrive("b", true), "D"), 1);
    EXPECT_EQ(q->GetSnapshot().active, (Entries{"5b", "0a"}));
    // Puts an ordinary job on either side of the priority job, so that "after the last priority
    // job" differs from both the front and the end of the list.
    q->SetActiveList({"0a", "5b", "0c"});
    ASSERT_EQ(q->SubmitFile(Arrive("d", true), "D"), 1);
    EXPECT_EQ(q->GetSnapshot().active, (Entries{"0a", "5b", "5d", "0c"}));
    EXPECT_EQ(q->GetJobFlags("d"), JOB_FLAG_PRIORITY);
    // The read-only attribute only carries the priority in; it is cleared on the queued file, and
    // the '5' flag and JOB_FLAG_PRIORITY take its place.
    EXPECT_FALSE(win::IsReadOnly(win::ToWindowsPath(Dir("d"))));
    // A job that has run loses its priority: the next one goes to the front again.
    std::string path;
    q->SetActiveList({"5d", "5b", "0a"});
    ASSERT_EQ(q->TakeNextJob(path), 1);
    ASSERT_EQ(q->FinishCurrentJob(path, true, true), 1);
    ASSERT_EQ(q->TakeNextJob(path), 1);
    // With false as second argument the job goes to no list, while d before it went to the held
    // list. Only "0a" stays active, so e finds no priority job to follow.
    ASSERT_EQ(q->FinishCurrentJob(path, false, true), 1);
    EXPECT_EQ(q->GetJobFlags("b"), 0u);
    ASSERT_EQ(q->SubmitFile(Arrive("e", true), "D"), 1);
    EXPECT_EQ(q->GetSnapshot().active, (Entries{"5e", "0a"}));
}

TEST_F(QueueManagerTest, SubmitAndAddJobMoveTheFileOrQueueNothing) {
    auto q = Open();
    // A name beginning with '.' is deleted, not queued.
    EXPECT_EQ(q->SubmitFile(Arrive(".hidden"), "D"), 1);
    EXPECT_FALSE(sb.Exists("in/.hidden"));
    EXPECT_TRUE(q->GetSnapshot().active.empty());
    // A file that is not there cannot be moved.
    EXPECT_EQ(q->SubmitFile(sb.WinPath("in/missing.ply"), "D"), 0);
    EXPECT_EQ(q->AddJob(sb.WinPath("in/missing.ply"), 0), 0);
    EXPECT_TRUE(q->GetSnapshot().active.empty());
    // A failed move leaves no device record behind either.
    EXPECT_EQ(q->FindJobDevice("missing.ply"), -1);

    ASSERT_EQ(q->SubmitFile(Arrive("a.ply"), "D"), 1);
    ASSERT_EQ(q->SubmitFile(Arrive("b.ply"), "D"), 1);
    // AddJob: its own name, front or end, out of the held list, the job's file replaced.
    q->SetHeldList({"1c.ply"});
    EXPECT_EQ(q->AddJob(Arrive("c.ply"), 0), 1);
    // The list goes from 0a, 0b to 0c, 0a, 0b with the call before. Adding a.ply at -1 then takes
    // its old entry out and appends a new one, which gives 0c, 0b, 0a.
    EXPECT_EQ(q->AddJob(Arrive("a.ply"), -1), 1);
    QueueSnapshot s = q->GetSnapshot();
    EXPECT_EQ(s.active, (Entries{"0c.ply", "0b.ply", "0a.ply"}));
    EXPECT_TRUE(s.held.empty());
    // A job put back from the queue folder itself stays where it is.
    std::string path;
    ASSERT_EQ(q->TakeNextJob(path), 1);
    ASSERT_EQ(q->FinishCurrentJob(path, false, false), 1);
    // Source and target are the same file here. FinishCurrentJob has dropped the entry but left
    // the file, and clearing the target before the move would destroy the job.
    EXPECT_EQ(q->AddJob(path, -1), 1);
    EXPECT_EQ(q->GetSnapshot().active, (Entries{"0b.ply", "0a.ply", "0c.ply"}));
    EXPECT_EQ(sb.ReadFile("spool/que.dir/c.ply"), "c.ply");
}

// A poll's files go in together: each file's own result, their order kept, the names made
// unique among themselves, one notice and the queue files written once for all of them.
TEST_F(QueueManagerTest, SubmitFilesQueuesAPollsFilesTogether) {
    // Found by the scan of Init, so the arrival of the same name has to become a~1.ply.
    PutInQueue("a.ply");
    auto q = Open();
    // Read after Open because Init sends a notice of its own.
    const int noticesBefore = observer.changes;
    std::vector<int> results;
    // The result counts the files that gave 1, including the deleted .hidden; only the file that
    // is not there gives 0.
    EXPECT_EQ(q->SubmitFiles({Arrive("a.ply"), Arrive(".hidden"), sb.WinPath("in/missing.ply"),
                              Arrive("b.ply", true)},
                             "D", &results),
              3);
    EXPECT_EQ(results, (std::vector<int>{1, 1, 0, 1}));
    EXPECT_EQ(observer.changes, noticesBefore + 1);
    // The read-only b.ply goes to the front because no priority job is listed yet, and the renamed
    // arrival goes to the end.
    const Entries expected = {"5b.ply", "3a.ply", "0a~1.ply"};  // 3: found in the folder
    EXPECT_EQ(q->GetSnapshot().active, expected);
    // Destroyed before the second manager opens, so that the two never work on the folder at once.
    q.reset();
    auto again = Open();  // what the queue files say
    EXPECT_EQ(again->GetSnapshot().active, expected);
    EXPECT_EQ(again->GetJobDeviceAt(again->FindJobDevice("a~1.ply")), "D");
}

TEST_F(QueueManagerTest, TakeAndFinishWalkTheQueue) {
    auto q = Open();
    std::string path;
    EXPECT_EQ(q->TakeNextJob(path), 0);
    EXPECT_EQ(q->FinishCurrentJob(path, true, true), 0);
    EXPECT_EQ(q->IsQueueBusy(), 0);
    ASSERT_EQ(q->SubmitFile(Arrive("a.ply"), "D1"), 1);
    ASSERT_EQ(q->SubmitFile(Arrive("b.ply"), "D2"), 1);
    // Set only to show further down that finishing the job clears its flags.
    q->SetJobFlags("a.ply", JOB_FLAG_STOP_AFTER);
    EXPECT_NE(q->IsQueueBusy(), 0);

    ASSERT_EQ(q->TakeNextJob(path), 1);
    EXPECT_EQ(path, win::JoinPath(win::ToWindowsPath(Dir()), "a.ply"));
    // The current job is handed out again until it is finished.
    std::string again;
    // Taking again does not move on to b.ply: a job leaves the current place only through
    // FinishCurrentJob, so a repeated take loses nothing.
    ASSERT_EQ(q->TakeNextJob(again), 1);
    EXPECT_EQ(again, path);
    ASSERT_EQ(q->GetCurrentJobPath(again), 1);
    EXPECT_EQ(again, path);
    // The argument is also an output and receives the path of the job that was finished.
    ASSERT_EQ(q->FinishCurrentJob(again, true, false), 1);
    EXPECT_EQ(again, path);
    EXPECT_EQ(q->GetJobFlags("a.ply"), 0u);
    ASSERT_EQ(q->TakeNextJob(path), 1);
    ASSERT_EQ(q->FinishCurrentJob(path, true, true), 1);
    QueueSnapshot s = q->GetSnapshot();
    // The last argument of FinishCurrentJob picks the held flag: false gave '2' for a.ply and true
    // gave '1' for b.ply.
    EXPECT_EQ(s.held, (Entries{"2a.ply", "1b.ply"}));
    EXPECT_EQ(q->IsQueueBusy(), 0);
    EXPECT_EQ(q->GetCurrentJobPath(path), 0);
    // Equal serials show that the observer has seen the latest state and not an earlier one with
    // the same lists.
    EXPECT_EQ(observer.last.serial, s.serial);
    EXPECT_EQ(observer.last.held, s.held);

    // A full-path entry is its own path.
    EXPECT_EQ(q->GetJobPath("0C:\\x\\y.ply", path), 1);
    EXPECT_EQ(path, "C:\\x\\y.ply");
    EXPECT_EQ(q->GetJobPath("", path), 0);
}

TEST_F(QueueManagerTest, JobDeviceTable) {
    auto q = Open();
    // Only the last part of the path counts, compared without case, so the same record answers for
    // a bare name and for a path on a share.
    EXPECT_EQ(q->SetJobDevice("C:\\in\\Job.PLY", "Film", 0), 0);
    EXPECT_EQ(q->SetJobDevice("other.ply", "Plate", 1), 0);
    EXPECT_EQ(q->FindJobDevice("job.ply"), 0);
    EXPECT_EQ(q->FindJobDevice("\\\\srv\\x\\JOB.ply"), 0);
    std::string job;
    // Returns the index of the record, 1 for the second one, and hands back its job name; -1 means
    // that no job uses the device.
    EXPECT_EQ(q->FindJobUsingDevice("PLATE", job), 1);
    EXPECT_EQ(job, "other.ply");
    EXPECT_EQ(q->FindJobUsingDevice("none", job), -1);
    // Indexes outside the table are answered and not treated as errors in the program:
    // JOB_FLAGS_NONE or an empty device on reading, -1 on writing.
    EXPECT_EQ(q->GetJobFlagsAt(-1), JOB_FLAGS_NONE);
    EXPECT_EQ(q->GetJobFlagsAt(2), JOB_FLAGS_NONE);
    EXPECT_EQ(q->GetJobDeviceAt(2), "");
    EXPECT_EQ(q->SetJobFlagsAt(2, 1), -1);
    EXPECT_EQ(q->SetJobFlagsAt(1, 3), 0);
    EXPECT_EQ(q->GetJobFlags("OTHER.PLY"), 3u);
    // A second call for a known job changes its record in place, so index 0 stays valid for it.
    EXPECT_EQ(q->SetJobDevice("job.ply", "Proof", 2), 0);
    EXPECT_EQ(q->GetJobDeviceAt(0), "Proof");
    EXPECT_EQ(q->GetJobFlagsAt(0), 2u);
    // An empty device name removes the record. With other.ply removed as well the table is empty,
    // so index 0 has no device either.
    EXPECT_EQ(q->SetJobDevice("job.ply", "", 0), 0);
    EXPECT_EQ(q->RemoveJobDevice("other.ply"), 0);
    EXPECT_EQ(q->FindJobDevice("job.ply"), -1);
    EXPECT_EQ(q->GetJobDeviceAt(0), "");
}

TEST_F(QueueManagerTest, RestartKeepsListsCurrentJobAndDevices) {
    {
        auto q = Open();
        for (const char* n : {"a.ply", "b.ply", "c.ply"})
            ASSERT_EQ(q->SubmitFile(Arrive(n), std::string("Dev ") + n), 1);
        std::string path;
        ASSERT_EQ(q->TakeNextJob(path), 1);
        ASSERT_EQ(q->FinishCurrentJob(path, true, true), 1);
        ASSERT_EQ(q->TakeNextJob(path), 1);
        // Changed after the last move of a job, so it survives only if a change of flags alone
        // also reaches the disk.
        q->SetJobFlags("c.ply", JOB_FLAG_STOP_AFTER);
    }
    auto q = Open();
    QueueSnapshot s = q->GetSnapshot();
    EXPECT_EQ(s.active, (Entries{"0c.ply"}));
    EXPECT_EQ(s.held, (Entries{"1a.ply"}));
    // The interrupted job stays the current one; it does not go back to the active list.
    EXPECT_EQ(s.current, "0b.ply");
    for (const char* n : {"a.ply", "b.ply", "c.ply"})
        EXPECT_EQ(q->GetJobDeviceAt(q->FindJobDevice(n)), std::string("Dev ") + n);
    EXPECT_EQ(q->GetJobFlags("c.ply"), JOB_FLAG_STOP_AFTER);
    // Init told the view.
    EXPECT_EQ(observer.last.current, "0b.ply");
}

// The job being output is the whole queue: both lists are empty.
TEST_F(QueueManagerTest, RunningJobAloneSurvivesShutdown) {
    {
        auto q = Open();
        ASSERT_EQ(q->SubmitFile(Arrive("only.ply"), "Film"), 1);
        std::string path;
        ASSERT_EQ(q->TakeNextJob(path), 1);
        // Taking the job is itself a change on the disk.
        QueueLists lists;
        // Read while the manager is still open, so the file cannot owe its content to the
        // shutdown.
        ASSERT_EQ(ReadQueFat(sb.ReadFile("spool/que.dir/que.fat"), lists), 1);
        EXPECT_TRUE(lists.active.empty());
        EXPECT_EQ(lists.current, "0only.ply");
    }
    // Were the file dropped whenever both lists are empty, the running job would come back as an
    // ordinary scanned one.
    ASSERT_TRUE(sb.Exists("spool/que.dir/que.fat"));
    auto q = Open();
    std::string path;
    ASSERT_EQ(q->GetCurrentJobPath(path), 1);
    EXPECT_EQ(path, win::JoinPath(win::ToWindowsPath(Dir()), "only.ply"));
    EXPECT_TRUE(q->GetSnapshot().active.empty());
    EXPECT_EQ(q->GetJobDeviceAt(q->FindJobDevice("only.ply")), "Film");
    std::string path2;
    ASSERT_EQ(q->FinishCurrentJob(path2, false, true), 1);
    // The manager has to be gone before the check, so that its shutdown cannot write the file
    // again afterwards.
    q.reset();
    // An empty queue leaves no list file.
    EXPECT_FALSE(sb.Exists("spool/que.dir/que.fat"));
}

TEST_F(QueueManagerTest, OlderFormatEntriesAreFoundAgain) {
    PutInQueue("x.ply");
    PutInQueue("y.ply");
    PutInQueue("z.ply");
    // This format has no leading mark. The three words are the active count, the held count and
    // the length of the current entry, which is why z.ply follows without a length of its own. The
    // entries carry no flag character.
    sb.WriteFile("spool/que.dir/que.fat",
                 Bytes().Word(2).Word(0).Word(5).Str("x.ply").Str("y.ply").Raw("z.ply").Get());
    sb.WriteFile("spool/que.dir/quedev.ctl2", Bytes()
                                                  .Word(1002)
                                                  .Word(2)
                                                  .Str("X.PLY")
                                                  .Str("Film")
                                                  .Word(0)
                                                  .Str("gone.ply")
                                                  .Str("Plate")
                                                  .Word(1)
                                                  .Get());
    CQueueManager q;
    ASSERT_EQ(q.Init(Root(), nullptr), 1);
    QueueSnapshot s = q.GetSnapshot();
    // Entries without a flag come back with '3', the flag of jobs found in the folder, and z.ply
    // keeps its place as the current job.
    EXPECT_EQ(s.active, (Entries{"3x.ply", "3y.ply"}));
    EXPECT_EQ(s.current, "3z.ply");
    EXPECT_EQ(q.Load(), 1);
    // Records of jobs that are not queued are dropped.
    EXPECT_EQ(q.GetJobDeviceAt(q.FindJobDevice("x.ply")), "Film");
    EXPECT_EQ(q.FindJobDevice("gone.ply"), -1);
}

TEST_F(QueueManagerTest, ScanFindsUnlistedJobFilesOnly) {
    // Needs a file system that tells case apart: listed.ply and LISTED.ply are two files here. The
    // exact match claims the entry, so the second file must get an entry of its own.
    for (const char* n : {"listed.ply", "plain", "arrived.ply", "Second.TIF", "LISTED.ply"})
        PutInQueue(n);
    PutInQueue(".hidden");
    PutInQueue(".~zmque.fat.1234.abc.tmp");  // a write cut off by a crash
    sb.MakeDir("spool/que.dir/sub");
    // The table was written, the list file not yet, when the program stopped.
    sb.WriteFile("spool/que.dir/quedev.ctl2",
                 Bytes().Word(1002).Word(1).Str("arrived.ply").Str("Film").Word(2).Get());
    sb.WriteFile("spool/que.dir/que.fat", Bytes()
                                              .Word(kQueFatMark)
                                              .Word(1)
                                              .Word(1)
                                              .Word(0)
                                              .Str("0listed.ply")
                                              .Str("1Plain")  // another case: the same file
                                              .Get());
    auto q = Open();
    QueueSnapshot s = q->GetSnapshot();
    // The scanned jobs follow the listed ones, ordered without regard to case; by plain byte
    // values LISTED.ply and Second.TIF would come before arrived.ply.
    EXPECT_EQ(s.active, (Entries{"0listed.ply", "3arrived.ply", "3LISTED.ply", "3Second.TIF"}));
    EXPECT_EQ(s.held, (Entries{"1Plain"}));
    // The record survives because its job counts as queued once the scan has found it. Dropping
    // unmatched records before the scan would lose the device and the priority.
    EXPECT_EQ(q->GetJobDeviceAt(q->FindJobDevice("arrived.ply")), "Film");
    EXPECT_EQ(q->GetJobFlags("arrived.ply"), JOB_FLAG_PRIORITY);
}

TEST_F(QueueManagerTest, DamagedFilesAreCutShortAndTheScanFindsTheJobs) {
    // The flag put before it makes the entry kQueueEntryMax + 1 characters long, one over the
    // limit.
    const std::string big(kQueueEntryMax, 'n');
    struct Case {
        const char* what;
        std::string queFat;
        Entries active;  // what survives besides the scan's '3' entries
    };
    // Reading stops at the first bad entry and keeps what came before it, so counts and lengths
    // are held against the bytes really there: the huge counts still yield one entry. When a job
    // is named twice the first entry wins, so 0a.ply drops both 5a.ply and the held 1a.ply.
    const Case cases[] = {
        {"empty", "", {}},
        {"header only", Bytes().Word(kQueFatMark).Word(1).Get(), {}},
        {"entry past the end",
         Bytes().Word(kQueFatMark).Word(2).Word(0).Word(0).Word(50).Get(),
         {}},
        {"entry over 4 KB",
         Bytes().Word(kQueFatMark).Word(2).Word(0).Word(0).Str("0a.ply").Str("0" + big).Get(),
         {"0a.ply"}},
        {"huge counts",
         Bytes()
             .Word(kQueFatMark)
             .Word(0x7FFFFFFF)
             .Word(0xFFFFFFFF)
             .Word(0xFFFFFFFF)
             .Str("0a.ply")
             .Get(),
         {"0a.ply"}},
        {"zero byte in an entry",
         Bytes()
             .Word(kQueFatMark)
             .Word(2)
             .Word(0)
             .Word(0)
             .Str("0a.ply")
             .Str(std::string("0b\0c", 4))
             .Get(),
         {"0a.ply"}},
        {"current entry past the end",
         Bytes().Word(kQueFatMark).Word(1).Word(0).Word(9999).Str("0a.ply").Get(),
         {"0a.ply"}},
        {"older format, huge count", Bytes().Word(0x0FFFFFFF).Word(0).Word(0).Get(), {}},
        {"a job named twice",
         Bytes()
             .Word(kQueFatMark)
             .Word(2)
             .Word(1)
             .Word(0)
             .Str("0a.ply")
             .Str("5a.ply")
             .Str("1a.ply")
             .Get(),
         {"0a.ply"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Dir());
        PutInQueue("a.ply");
        PutInQueue("b.ply");
        sb.WriteFile("spool/que.dir/que.fat", c.queFat);
        // Three records are announced, but the second has a device length of 128. The 200 bytes
        // after it would fill that length, so the record is refused for the length itself and not
        // for running past the end.
        sb.WriteFile("spool/que.dir/quedev.ctl2", Bytes()
                                                      .Word(1002)
                                                      .Word(3)
                                                      .Str("a.ply")
                                                      .Str("Film")
                                                      .Word(0)
                                                      .Str("b.ply")
                                                      .Word(128)
                                                      .Raw(std::string(200, 'x'))
                                                      .Get());
        CQueueManager q;
        ASSERT_EQ(q.Init(Root(), nullptr), 1);
        QueueSnapshot s = q.GetSnapshot();
        // A case that saves no entry for a.ply leaves it to the scan, which lists it as "3a.ply".
        // No case saves one for b.ply, so "3b.ply" comes last in all of them.
        Entries expected = c.active;
        if (expected.empty())
            expected.push_back("3a.ply");
        expected.push_back("3b.ply");
        EXPECT_EQ(s.active, expected);
        EXPECT_TRUE(s.held.empty());
        EXPECT_TRUE(s.current.empty());
        EXPECT_EQ(q.Load(), 1) << "the rewritten file reads whole";
        // The device of the record before the damaged one is kept.
        EXPECT_EQ(q.GetJobDeviceAt(q.FindJobDevice("a.ply")), "Film");
        EXPECT_EQ(q.FindJobDevice("b.ply"), -1);
    }
}

TEST_F(QueueManagerTest, QueueTextNeverPassesTheBuffer) {
    auto q = Open();
    q->SetJobDevice("a.ply", "Film", 0);
    q->SetActiveList({"0a.ply"});
    std::string path;
    ASSERT_EQ(q->TakeNextJob(path), 1);
    q->SetHeldList({"1b.ply"});
    // A job is its name, a line feed, a state letter and a zero byte, and one more zero ends the
    // text: 8 + 8 + 1 = 17. The lengths are given because the strings contain zeros.
    const std::string state("a.ply\nP\0b.ply\nH\0\0", 17);
    // The device takes the place of the state letter, and a job without one shows a space: 11 + 8
    // + 1 = 20.
    const std::string list("a.ply\nFilm\0b.ply\n \0\0", 20);
    // A null buffer of size 0 asks only for the size needed.
    EXPECT_EQ(q->GetQueueStateText(nullptr, 0), 17u);
    EXPECT_EQ(q->GetQueueListText(nullptr, 0), 20u);
    struct Case {
        size_t size;
        std::string written;  // what the exports write into a buffer of that size
    };
    // Only whole jobs are written, and room for the final zero is kept. With 16 bytes the second
    // job would need 17, so the text stops after 8 + 1 = 9; with 8 not even the first fits and the
    // final zero stands alone. Size 0 writes nothing.
    const Case stateCases[] = {
        {17, state},
        {100, state},
        {16, std::string("a.ply\nP\0\0", 9)},
        {9, std::string("a.ply\nP\0\0", 9)},
        {8, std::string("\0", 1)},
        {1, std::string("\0", 1)},
        {0, ""},
    };
    for (const Case& c : stateCases) {
        SCOPED_TRACE(c.size);
        // The 8 extra bytes lie beyond the size that is passed on, so an overrun changes a '#'.
        std::string buffer(c.size + 8, '#');
        EXPECT_EQ(q->GetQueueStateText(buffer.data(), c.size), c.written.size());
        EXPECT_EQ(buffer.substr(0, c.written.size()), c.written);
        EXPECT_EQ(buffer.substr(c.size), std::string(8, '#')) << "written past the buffer";
    }
    std::string buffer(20, '#');
    EXPECT_EQ(q->GetQueueListText(buffer.data(), buffer.size()), 20u);
    EXPECT_EQ(buffer, list);

    q->SetHeldList({});
    std::string unused;
    // Drops the last job, and the text of an empty queue is then the closing zero alone, 1 byte.
    q->FinishCurrentJob(unused, false, true);
    char one = '#';
    EXPECT_EQ(q->GetQueueStateText(nullptr, 0), 1u);
    EXPECT_EQ(q->GetQueueStateText(&one, 1), 1u);
    EXPECT_EQ(one, '\0');
}

// Every file of the queue is replaced whole: no temporary file is left beside it, and a
// file that cannot be replaced keeps its old bytes.
TEST_F(QueueManagerTest, QueueFilesAreReplacedWhole) {
    auto q = Open();
    ASSERT_EQ(q->SubmitFile(Arrive("a.ply"), "Film"), 1);
    const std::string before = sb.ReadFile("spool/que.dir/que.fat");
    QueueLists lists;
    EXPECT_EQ(ReadQueFat(before, lists), 1);
    EXPECT_EQ(lists.active, (Entries{"0a.ply"}));
    for (const auto& e : std::filesystem::directory_iterator(Dir()))
        EXPECT_EQ(e.path().filename().string().rfind(".~zm", 0), std::string::npos);
    // Root may write whatever the folder's mode says, so the failure can be provoked only as
    // another user.
    if (::geteuid() != 0) {
        // A folder that cannot be written to: the save fails, the old file stays.
        ::chmod(Dir().c_str(), 0555);
        // The new list differs from the saved one, so an unchanged file below proves that the
        // failed save did not touch it.
        q->SetActiveList({"0a.ply", "0b.ply"});
        EXPECT_EQ(q->Save(), 0);
        ::chmod(Dir().c_str(), 0755);
        EXPECT_EQ(sb.ReadFile("spool/que.dir/que.fat"), before);
    }
}

// A view that fills its lists on the user-interface thread: the job thread's change is
// handed over with a blocking post while the user-interface thread itself uses the queue.
TEST_F(QueueManagerTest, ObserverIsToldOutsideTheLock) {
    class PostingView : public QueueObserver {
      public:
        PostingView(win::MainLoop& loop, std::atomic<int32_t>& cancel)
            : loop_(loop), cancel_(cancel) {}
        void QueueChanged(const QueueSnapshot& s) override {
            // On the loop's own thread the list is filled directly: a blocking post from there
            // would wait for a loop that is busy waiting.
            if (loop_.IsLoopThread()) {
                shown = s.active.size();
                return;
            }
            // If the queue told its observer while holding its lock, this wait would deadlock with
            // a loop callback that needs the same lock. A false result means the wait was given up
            // and marks the test as failed.
            if (!loop_.PostAndWait([&] { shown = s.active.size(); }, &cancel_))
                stuck = true;
        }
        std::atomic<size_t> shown{0};
        std::atomic<bool> stuck{false};

      private:
        win::MainLoop& loop_;
        std::atomic<int32_t>& cancel_;
    };

    win::MainLoop loop;
    std::atomic<int32_t> cancel{0};
    PostingView view(loop, cancel);
    // Declared after the view, so it is destroyed first and its observer pointer stays valid for
    // its whole life.
    CQueueManager q;
    ASSERT_EQ(q.Init(Root(), &view), 1);
    std::vector<std::string> arrivals;
    // All the files are made before the job thread starts; half are queued now, the other half
    // while jobs are being output.
    for (int i = 0; i < 20; ++i)
        arrivals.push_back(Arrive("j" + std::to_string(i)));
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(q.SubmitFile(arrivals[static_cast<size_t>(i)], "D"), 1);

    // The user-interface thread keeps using the queue, as its timers do: it submits the other
    // arrivals one by one while the job thread outputs.
    std::atomic<bool> submitted{false};
    // Needs no atomic, because once the loop runs only the callback on its thread uses it.
    size_t next = 10;
    // Posts itself again until the loop has quit, with one submit per turn. It is captured by
    // reference and so has to outlive loop.Run().
    std::function<void()> poll = [&] {
        q.IsQueueBusy();
        if (next < arrivals.size())
            q.SubmitFile(arrivals[next++], "D");
        else
            submitted = true;
        if (!loop.HasQuit())
            loop.Post(poll);
    };
    loop.Post(poll);
    std::thread job([&] {
        std::string path;
        for (;;) {
            // Read before the take: an empty queue after the last submit ends the run.
            const bool last = submitted;
            // Were the flag read after a failed take, a job submitted between the two could be
            // left behind.
            if (q.TakeNextJob(path))
                q.FinishCurrentJob(path, true, true);
            else if (last)
                break;
            else
                std::this_thread::yield();
        }
        loop.Quit();
    });
    // A deadlock is broken after a while, so that the test fails instead of hanging.
    win::Event finished(true, false);
    // Setting cancel ends a blocked PostAndWait after 20000 ms, which frees the job thread and
    // lets the test report the failure.
    std::thread watchdog([&] {
        if (finished.Wait(nullptr, 20000) == win::WaitResult::TimedOut)
            cancel = 1;
    });
    loop.Run();
    job.join();
    // Set only after the job thread has ended; it wakes the watchdog at once, so a good run does
    // not wait out the time limit.
    finished.Set();
    watchdog.join();
    EXPECT_FALSE(view.stuck);
    // All 20 jobs were finished into the held list, so none was lost or taken twice between the
    // two threads.
    EXPECT_EQ(q.GetSnapshot().held.size(), 20u);
}

}  // namespace
