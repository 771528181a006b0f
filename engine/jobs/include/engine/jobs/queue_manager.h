// The output server's job queue: the job files, moved into one queue folder ("que.dir" under
// the queue root), the active list (waiting jobs, output in order), the held list (jobs that
// have run), the current job, and the job-device table (each job's device and flag word).
// Every change is written at once to "que.fat" and "quedev.ctl2" in the queue folder (temp
// file, flush, rename), so that the queue, the current job included, survives a restart or a
// crash; at start-up the folder is searched for job files that no list names.
//
// An entry is the job's state character followed by its file name in the queue folder, or by
// a full path (an entry holding a backslash). States: '0' waiting, '5' waiting with priority
// (the file arrived read-only), '4' waiting, polling stops after it, '3' found again at
// start-up, '1' done, '2' failed.
//
// One lock per process guards the lists, the table and the files; the user-interface thread
// and the job thread both use the queue. A view is told of every change through its observer,
// after the lock is released, on the thread that made the change.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/jobs/queue_files.h"

namespace engine {

// Job flag bits.
constexpr uint32_t JOB_FLAG_STOP_AFTER = 0x1;  // polling stops after this job
constexpr uint32_t JOB_FLAG_PRIORITY = 0x2;    // the file arrived read-only
// The flag word of an index outside the table.
constexpr uint32_t JOB_FLAGS_NONE = 0x80000000u;

// What the queue takes from the program's settings.
struct QueueSettings {
    // [Tovrane] DupDelimeter, its first character (default '~'): the delimiter of the number
    // that makes a duplicate name unique.
    char dupDelimeter = '~';
};

// The queue as a view shows it.
struct QueueSnapshot {
    uint64_t serial = 0;  // grows with every change; a view keeps the highest it has seen
    std::vector<std::string> active;
    std::vector<std::string> held;
    std::string current;      // the current entry, empty when none
    std::string currentPath;  // its full path, empty when none
};

// A view of the queue (the Queue window). Called with no lock held, on the thread that made
// the change (the job thread too): a window posts the snapshot to its own thread.
class QueueObserver {
  public:
    virtual ~QueueObserver() = default;
    virtual void QueueChanged(const QueueSnapshot& snapshot) = 0;
};

class CQueueManager {
  public:
    explicit CQueueManager(QueueSettings settings = {});
    // Saves when a list holds an entry or a job is current, else deletes que.fat; the table
    // is saved in every case.
    ~CQueueManager();
    CQueueManager(const CQueueManager&) = delete;
    CQueueManager& operator=(const CQueueManager&) = delete;

    void SetSettings(const QueueSettings& settings);

    // Keeps the observer (may be null), builds the folder and file paths from the queue root
    // (a trailing separator is dropped), then loads the queue when the folder exists and
    // tells the observer, or creates the folder. 0 when the folder cannot be made.
    int Init(std::string_view queueRoot, QueueObserver* observer);

    // 1 read whole, 0 when que.fat was missing or cut short. Job files that no list names are
    // added to the active list as '3' entries; the table keeps the records of queued jobs.
    int Load();
    // 1, or 0 when que.fat cannot be written (the lists stay as they are in memory).
    int Save();
    // Tells the observer, then saves.
    void Refresh();

    // Moves the file into the queue folder under a name made unique there and queues it
    // ('5' after the last priority job for a read-only file, else '0' at the end) for the
    // device. A name beginning with '.' is deleted instead. 1, or 0 when the file cannot be
    // moved (nothing is queued).
    int SubmitFile(std::string_view path, std::string_view deviceName);
    // The same for several files of one device, in their order, with one save of the queue
    // files for all of them (a file moved in before a crash is found again by Init). The
    // result of each file in `results`; the number queued or deleted.
    int SubmitFiles(const std::vector<std::string>& paths, std::string_view deviceName,
                    std::vector<int>* results = nullptr);
    // Moves the file into the queue folder under its own name (an existing file is replaced)
    // and queues it as '0' at the end (position < 0) or the front. 1, or 0 when the file
    // cannot be moved (nothing is queued).
    int AddJob(std::string_view path, int position);
    // 1 and the job's full path: the current job when there is one, else the head of the
    // active list, which becomes the current job. 0 when there is none.
    int TakeNextJob(std::string& path);
    // Ends the current job: with `keep` it goes to the held list as '1' (success) or '2';
    // flag bits 0 and 1 of the job are cleared. 1 and its full path; 0 when no job is current.
    int FinishCurrentJob(std::string& path, bool keep, bool success);
    // 0 when no job is current.
    int GetCurrentJobPath(std::string& path) const;
    // The entry's text from its second character when it holds a backslash, else the queue
    // folder, "\" and that text; 0 for an empty entry.
    int GetJobPath(std::string_view entry, std::string& path) const;
    void GetQueueDir(std::string& path) const;
    // Non-zero when a job is current or the active list is not empty.
    int IsQueueBusy() const;

    // Replace a list with the given entries in their order, then save.
    void SetActiveList(const std::vector<std::string>& entries);
    void SetHeldList(const std::vector<std::string>& entries);
    QueueSnapshot GetSnapshot() const;

    // The queue as text for the hook library (service requests 15 and 16): for the current
    // job, each active and each held entry, the entry's text from its second character, a line
    // feed, the job's device (a blank when it has none) or its place ("P", "A", "H"), and a
    // zero byte; then one more zero byte. A null buffer gives the length the whole text needs.
    // Otherwise at most `size` bytes are written: the entries that fit whole and the final zero
    // byte; the result is the number of bytes written (0 when `size` is 0).
    size_t GetQueueListText(char* buffer, size_t size) const;
    size_t GetQueueStateText(char* buffer, size_t size) const;

    // The job-device table. Names are compared ignoring case, after reducing a path to its
    // file name with extension. Changes are saved.
    int FindJobDevice(std::string_view nameOrPath) const;
    // The index of the first job whose device is `deviceName` (case ignored) and its name, or
    // -1.
    int FindJobUsingDevice(std::string_view deviceName, std::string& jobName) const;
    // An empty device name removes the job's record; otherwise it is added or its device and
    // flags replaced. 0.
    int SetJobDevice(std::string_view nameOrPath, std::string_view deviceName, uint32_t flags);
    int RemoveJobDevice(std::string_view nameOrPath);
    std::string GetJobDeviceAt(int index) const;
    uint32_t GetJobFlagsAt(int index) const;
    uint32_t GetJobFlags(std::string_view nameOrPath) const;
    // 0, or -1 outside the table.
    int SetJobFlagsAt(int index, uint32_t flags);
    int SetJobFlags(std::string_view nameOrPath, uint32_t flags);

  private:
    int LoadLocked();
    int SaveLocked();
    QueueSnapshot SnapshotLocked() const;
    // A change: the next serial and the snapshot the observer is told of after unlocking.
    QueueSnapshot ChangedLocked();
    void Notify(const QueueSnapshot& snapshot) const;
    int FindJobDeviceLocked(std::string_view nameOrPath) const;
    void SetJobDeviceLocked(std::string_view nameOrPath, std::string_view deviceName,
                            uint32_t flags);
    std::string JobPathLocked(std::string_view entry) const;
    size_t QueueTextLocked(char* buffer, size_t size, bool states) const;
    void EnqueueLocked(std::string entry, bool priority, int position);

    // The job-device table and the path of quedev.ctl2.
    std::vector<JobDeviceRecord> m_JobDevices;
    std::string m_strQueDevPath;
    std::string m_strQueDevWritten;  // the bytes of quedev.ctl2 as last written
    std::string m_strQueueDir;
    std::string m_strQueFatPath;
    std::vector<std::string> m_ActiveList;
    std::vector<std::string> m_HeldList;
    std::string m_strCurrentJob;
    std::atomic<QueueObserver*> m_pObserver{nullptr};
    QueueSettings m_Settings;
    uint64_t m_nSerial = 0;
};

// Appends the path's file name with extension to `text`.
void GetJobFileName(std::string_view path, std::string& text);

// The duplicate-name rule: `name` (with its extension) when no file of that name exists in
// `folder` (case ignored), else base + delimiter + N + extension, N one above the highest
// number that the name itself or any file of the form base + delimiter + number + extension
// in the folder carries (at least 1).
std::string MakeUniqueName(std::string_view name, std::string_view folder,
                           std::string_view extension, char delimiter);

}  // namespace engine
