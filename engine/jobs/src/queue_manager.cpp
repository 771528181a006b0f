/*
 * Keeps a print-style job queue as an active list, a held list and one current job, mirrored by
 * files in a queue folder. Init sets the folder and must come first; submitted files are moved
 * into the folder and listed as active, TakeNextJob makes the first of them current, and
 * FinishCurrentJob moves it to the held list or drops it. An entry is one state character followed
 * by a file name or path, and a separate table ties file names to a device and flags. Methods
 * ending in Locked expect the caller to hold the queue lock. Changes to the lists are saved and
 * copied into a snapshot under that lock, and the observer gets the snapshot after it is released.
 */
#include "engine/jobs/queue_manager.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "jobfolder/separation_names.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/win_error.h"

namespace engine {

namespace {

constexpr const char* kQueueFolder = "que.dir";
constexpr const char* kQueFatName = "que.fat";
constexpr const char* kQueDevName = "quedev.ctl2";
// A list file larger than this is not a list file of ours.
constexpr uint64_t kQueueFileMax = 64ull << 20;
// Moves tried when another file takes the unique name first.
constexpr int kSubmitAttempts = 8;

// The one lock of the queue in this process.
std::mutex& QueueLock() {
    static std::mutex lock;
    return lock;
}

// The text of an entry after its state character.
std::string_view EntryText(std::string_view entry) {
    return entry.empty() ? entry : entry.substr(1);
}

// The state is ignored, so "0a.prn" and "3a.prn" are the same job. Upper and lower case do differ
// here, unlike in the device table.
bool SameJob(std::string_view a, std::string_view b) {
    return EntryText(a) == EntryText(b);
}

void RemoveJob(std::vector<std::string>& list, std::string_view entry) {
    std::erase_if(list, [&](const std::string& e) { return SameJob(e, entry); });
}

std::string FileNameOf(std::string_view path) {
    std::string name;
    GetJobFileName(path, name);
    return name;
}

// The extension of a file name, with its dot ("" when it has none).
std::string_view ExtensionOf(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

}  // namespace

// Appends to text instead of replacing it, so a caller that wants the bare name passes an empty
// string.
void GetJobFileName(std::string_view path, std::string& text) {
    text += win::PathName(path);
}

// Returns name itself when it is free, else the base with one more than the highest number in use;
// gaps are not filled. With "a.prn" and "a~3.prn" in the folder, and 3 read from the second,
// "a.prn" becomes "a~4.prn". Nothing reserves the result, so another file can take it before the
// caller does.
std::string MakeUniqueName(std::string_view name, std::string_view folder,
                           std::string_view extension, char delimiter) {
    std::string base;
    const int64_t own = jobfolder::SplitNumberSuffix(name, base, extension, delimiter);
    // The platform finds a file whose name differs only in case: on the file system of the
    // design that is the same file.
    if (!win::FileExists(win::JoinPath(folder, name)))
        return std::string(name);
    std::vector<win::FindData> found;
    win::FindFiles(win::JoinPath(folder, base + "*" + std::string(extension)), found);
    int64_t n = 1;
    for (const win::FindData& f : found) {
        if (f.IsDirectory())
            continue;
        if (win::EqualNoCase(f.name, name)) {
            // A taken name that already has a number counts on from it: 2 leads to at least 3.
            n = std::max(n, own > 0 ? own + 1 : 1);
        } else if (f.name.size() > base.size() &&
                   win::EqualNoCase(std::string_view(f.name).substr(0, base.size()), base) &&
                   f.name[base.size()] == delimiter) {
            std::string otherBase;
            const int64_t k = jobfolder::SplitNumberSuffix(f.name, otherBase, extension, delimiter);
            if (k > 0)
                n = std::max(n, k + 1);
        }
    }
    return base + delimiter + std::to_string(n) + std::string(extension);
}

CQueueManager::CQueueManager(QueueSettings settings) : m_Settings(settings) {}

// An empty folder path means Init has not run, so there is nothing to store. With no jobs left,
// que.fat is deleted, while the device table is still written if the folder exists.
CQueueManager::~CQueueManager() {
    std::lock_guard<std::mutex> lock(QueueLock());
    if (m_strQueueDir.empty())
        return;
    // A current job is part of the queue: it is output first after the restart.
    if (!m_ActiveList.empty() || !m_HeldList.empty() || !m_strCurrentJob.empty()) {
        win::EnsureDirectory(m_strQueueDir);
        SaveLocked();
    } else {
        win::DeleteFile(m_strQueFatPath);
        if (win::DirectoryExists(m_strQueueDir))
            win::WriteFileAtomic(m_strQueDevPath, WriteQueDev(m_JobDevices));
    }
}

// A SubmitFiles call already under way keeps the delimiter it copied at its start.
void CQueueManager::SetSettings(const QueueSettings& settings) {
    std::lock_guard<std::mutex> lock(QueueLock());
    m_Settings = settings;
}

// Returns 0 only when the folder is absent and cannot be created. The observer is told only when
// an existing folder was loaded.
int CQueueManager::Init(std::string_view queueRoot, QueueObserver* observer) {
    QueueSnapshot snapshot;
    bool loaded = false;
    int result = 1;
    {
        std::lock_guard<std::mutex> lock(QueueLock());
        m_pObserver = observer;
        std::string root(queueRoot);
        if (!root.empty() && (root.back() == '\\' || root.back() == '/'))
            root.pop_back();
        m_strQueueDir = win::JoinPath(root, kQueueFolder);
        m_strQueFatPath = win::JoinPath(m_strQueueDir, kQueFatName);
        m_strQueDevPath = win::JoinPath(m_strQueueDir, kQueDevName);
        // Forgets the last table written, so that the first save for this folder writes it
        // whatever it holds.
        m_strQueDevWritten.clear();
        if (win::DirectoryExists(m_strQueueDir)) {
            LoadLocked();
            // Loading may drop duplicates and add unlisted files; saving at once brings the files
            // in line with the lists in memory.
            SaveLocked();
            snapshot = ChangedLocked();
            loaded = true;
        } else if (win::CreateDirectoryTree(m_strQueueDir) != 0) {
            result = 0;
        }
    }
    // Called without the lock, because an observer that calls back into the manager would
    // otherwise block on it.
    if (loaded)
        Notify(snapshot);
    return result;
}

// Replaces the lists in memory from the disk, without saving or telling the observer.
int CQueueManager::Load() {
    std::lock_guard<std::mutex> lock(QueueLock());
    return LoadLocked();
}

// Rebuilds the queue from que.fat, the files in the folder and the device table, in that order, as
// each step relies on the one before. The result is 1 only when que.fat was read whole; on 0 the
// queue can still hold jobs, from the readable part of the file or from the folder.
int CQueueManager::LoadLocked() {
    m_ActiveList.clear();
    m_HeldList.clear();
    m_strCurrentJob.clear();

    // 1. The lists.
    int result = 0;
    std::string bytes;
    if (win::ReadWholeFile(m_strQueFatPath, bytes, kQueueFileMax)) {
        QueueLists lists;
        result = ReadQueFat(bytes, lists);
        m_ActiveList = std::move(lists.active);
        m_HeldList = std::move(lists.held);
        m_strCurrentJob = std::move(lists.current);
    }
    // A damaged file may name a job twice: it is queued once, as the current job, else where
    // it is named first (active before held).
    std::set<std::string, std::less<>> seen;
    // Seeding the set with the current job first makes any list entry for it count as a repeat.
    // After that, "3a" followed by "0a" in the active list leaves only "3a".
    if (!m_strCurrentJob.empty())
        seen.emplace(EntryText(m_strCurrentJob));
    for (auto* list : {&m_ActiveList, &m_HeldList})
        std::erase_if(*list,
                      [&](const std::string& e) { return !seen.emplace(EntryText(e)).second; });

    // 2. Job files that no list names, with or without an extension. A list entry names the
    // file of its exact spelling, else one that differs only in case.
    std::vector<win::FindData> found;
    win::FindFiles(win::JoinPath(m_strQueueDir, "*"), found);
    // Dropping the two control files and dot names here keeps them from being queued as jobs
    // below.
    std::erase_if(found, [](const win::FindData& f) {
        return f.IsDirectory() || f.name.empty() || f.name[0] == '.' ||
               win::EqualNoCase(f.name, kQueFatName) || win::EqualNoCase(f.name, kQueDevName);
    });
    std::vector<bool> named(found.size(), false);
    // Marks at most one file for an entry. An exact match wins over an earlier one that differs in
    // case, so with "Job.prn" and "job.prn" in the folder, the entry "3job.prn" marks the second
    // and leaves the first to be queued as unlisted. An entry that matches no file stays in its
    // list.
    auto markNamed = [&](std::string_view entry) {
        std::string_view text = EntryText(entry);
        size_t caseMatch = found.size();
        for (size_t i = 0; i < found.size(); ++i) {
            if (found[i].name == text) {
                named[i] = true;
                return;
            }
            // Files already marked are passed over, so that two entries differing only in case can
            // each claim a file of their own.
            if (caseMatch == found.size() && !named[i] && win::EqualNoCase(found[i].name, text))
                caseMatch = i;
        }
        if (caseMatch < found.size())
            named[caseMatch] = true;
    };
    for (const auto* list : {&m_ActiveList, &m_HeldList})
        for (const std::string& e : *list)
            markNamed(e);
    if (!m_strCurrentJob.empty())
        markNamed(m_strCurrentJob);
    // Unlisted files go behind the listed ones with state '3', in the order the search returned
    // them.
    for (size_t i = 0; i < found.size(); ++i)
        if (!named[i])
            m_ActiveList.push_back("3" + found[i].name);

    // 3. The devices of the jobs in the queue.
    std::vector<JobDeviceRecord> records;
    if (win::ReadWholeFile(m_strQueDevPath, bytes, kQueueFileMax))
        ReadQueDev(bytes, records);
    std::vector<std::string> known;
    for (const auto* list : {&m_ActiveList, &m_HeldList})
        for (const std::string& e : *list)
            known.push_back(FileNameOf(EntryText(e)));
    if (!m_strCurrentJob.empty())
        known.push_back(FileNameOf(EntryText(m_strCurrentJob)));
    // Records whose job is no longer queued are dropped here. The unlisted files were added before
    // this step, so they keep their devices too.
    std::erase_if(records, [&](const JobDeviceRecord& r) {
        return std::none_of(known.begin(), known.end(),
                            [&](const std::string& k) { return win::EqualNoCase(k, r.jobName); });
    });
    m_JobDevices = std::move(records);
    return result;
}

int CQueueManager::Save() {
    std::lock_guard<std::mutex> lock(QueueLock());
    return SaveLocked();
}

// The result speaks for que.fat alone. A failed write of the device table is not reported but
// tried again at the next save.
int CQueueManager::SaveLocked() {
    if (m_strQueueDir.empty())
        return 0;
    // The table first: a job that que.fat names always has its device on the disk. A table
    // that has not changed since it was last written is not written again.
    std::string table = WriteQueDev(m_JobDevices);
    if (table != m_strQueDevWritten) {
        // Cleared before the write, so that a failure is not remembered as success. A table is at
        // least 8 bytes long, version and count, so the empty string never equals one.
        m_strQueDevWritten.clear();
        if (win::WriteFileAtomic(m_strQueDevPath, table))
            m_strQueDevWritten = std::move(table);
    }
    QueueLists lists{m_ActiveList, m_HeldList, m_strCurrentJob};
    return win::WriteFileAtomic(m_strQueFatPath, WriteQueFat(lists)) ? 1 : 0;
}

// Saves the queue and sends it to the observer under a new serial, without reading the folder
// again.
void CQueueManager::Refresh() {
    QueueSnapshot snapshot;
    {
        std::lock_guard<std::mutex> lock(QueueLock());
        snapshot = ChangedLocked();
        SaveLocked();
    }
    Notify(snapshot);
}

// Copies everything, so the snapshot can be used after the lock is gone. The path of the current
// job is filled in only when there is one.
QueueSnapshot CQueueManager::SnapshotLocked() const {
    QueueSnapshot s;
    s.serial = m_nSerial;
    s.active = m_ActiveList;
    s.held = m_HeldList;
    s.current = m_strCurrentJob;
    if (!m_strCurrentJob.empty())
        s.currentPath = JobPathLocked(m_strCurrentJob);
    return s;
}

// Notifications run outside the lock, so those of two threads can arrive in either order; the
// rising serial shows which state is the newer.
QueueSnapshot CQueueManager::ChangedLocked() {
    ++m_nSerial;
    return SnapshotLocked();
}

QueueSnapshot CQueueManager::GetSnapshot() const {
    std::lock_guard<std::mutex> lock(QueueLock());
    return SnapshotLocked();
}

// The pointer is read atomically, as the lock is not held. Setting another observer through Init
// does not wait for a call already running, so the old one must stay alive until that call
// returns.
void CQueueManager::Notify(const QueueSnapshot& snapshot) const {
    if (QueueObserver* observer = m_pObserver.load())
        observer->QueueChanged(snapshot);
}

// Puts a job in the active list once: a job already active moves to its new place, and one that
// was held leaves the held list. Without priority, a negative position means the end and any other
// value the front.
void CQueueManager::EnqueueLocked(std::string entry, bool priority, int position) {
    // Removal comes before any iterator is taken, because erasing from the vector would invalidate
    // it.
    RemoveJob(m_ActiveList, entry);
    if (priority) {
        // After the last priority job: priority jobs go first, in their order of arrival.
        auto at = m_ActiveList.begin();
        // The whole list is scanned and the last hit counts. With P1 flagged as priority in the
        // device table, P1, N1 becomes P1, P2, N1; with no flagged job the new one goes to the
        // very front.
        for (auto it = m_ActiveList.begin(); it != m_ActiveList.end(); ++it) {
            int i = FindJobDeviceLocked(EntryText(*it));
            if (i >= 0 && (m_JobDevices[static_cast<size_t>(i)].flags & JOB_FLAG_PRIORITY))
                at = it + 1;
        }
        m_ActiveList.insert(at, entry);
    } else if (position < 0) {
        m_ActiveList.push_back(entry);
    } else {
        m_ActiveList.insert(m_ActiveList.begin(), entry);
    }
    RemoveJob(m_HeldList, entry);
}

int CQueueManager::SubmitFile(std::string_view path, std::string_view deviceName) {
    return SubmitFiles({std::string(path)}, deviceName);
}

// Returns how many paths were dealt with and, if asked, marks each of them with 1 in results. The
// files are moved without the lock, since a move to another volume is a copy and may take long;
// the lock is then taken once, so the batch costs one save and one notification.
int CQueueManager::SubmitFiles(const std::vector<std::string>& paths, std::string_view deviceName,
                               std::vector<int>* results) {
    if (results)
        results->assign(paths.size(), 0);
    std::string queueDir;
    char delimiter;
    {
        std::lock_guard<std::mutex> lock(QueueLock());
        queueDir = m_strQueueDir;
        delimiter = m_Settings.dupDelimeter;
    }
    if (delimiter == '\0')
        delimiter = '~';
    // The files moved in: their queue names and whether they come first.
    std::vector<std::pair<std::string, bool>> moved;
    int done = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        const std::string fileName = win::PathName(path);
        // A dot name is deleted instead of queued and counts as done. LoadLocked ignores such
        // names, so in the folder it would never be picked up.
        if (!fileName.empty() && fileName[0] == '.') {
            win::DeleteFile(path);
            ++done;
            if (results)
                (*results)[i] = 1;
            continue;
        }
        // Without a queue folder the file stays where it is and its result stays 0.
        if (queueDir.empty())
            continue;
        const std::string_view extension = ExtensionOf(fileName);
        // Asked before the move, while the file is still at its old path; the mark is cleared
        // afterwards.
        const bool priority = win::IsReadOnly(path);
        // The move never replaces a file: when another arrival takes the name between the
        // rule and the move, the rule is asked again.
        std::string name;
        bool ok = false;
        for (int attempt = 0; attempt < kSubmitAttempts && !ok; ++attempt) {
            name = MakeUniqueName(fileName, queueDir, extension, delimiter);
            ok = win::MoveFileEx(path, win::JoinPath(queueDir, name), win::MOVEFILE_COPY_ALLOWED);
            // Only a name collision is worth another name; any other error would come back, so the
            // file is left in place with result 0.
            if (!ok && win::GetLastError() != win::ERROR_ALREADY_EXISTS)
                break;
        }
        if (!ok)
            continue;
        // The read-only mark is cleared once the file is in the queue, so that a file left
        // behind by a failed move keeps its priority for the next try.
        if (priority)
            win::SetFileAttributes(win::JoinPath(queueDir, name), win::FILE_ATTRIBUTE_NORMAL);
        moved.emplace_back(std::move(name), priority);
        ++done;
        if (results)
            (*results)[i] = 1;
    }
    if (moved.empty())
        return done;
    QueueSnapshot snapshot;
    {
        // The files are already in the folder but not yet listed. A Load in between may have
        // queued one with state '3'; EnqueueLocked removes that entry, so the job is not listed
        // twice.
        std::lock_guard<std::mutex> lock(QueueLock());
        for (const auto& [name, priority] : moved) {
            // The device record goes in before the entry: when a batch with a device name brings
            // two priority files, the second finds the flag of the first and lines up behind it.
            SetJobDeviceLocked(name, deviceName, priority ? JOB_FLAG_PRIORITY : 0);
            // The state is '5' for a priority job and '0' for the others, so a read-only "a.prn"
            // is listed as "5a.prn".
            EnqueueLocked((priority ? "5" : "0") + name, priority, -1);
        }
        SaveLocked();
        snapshot = ChangedLocked();
    }
    Notify(snapshot);
    return done;
}

// Unlike SubmitFiles, keeps the file name and replaces a queued file of that name, whose entry
// then moves to the new position. Device records are left as they are. Returns 1 when the file was
// queued or, for a dot name, deleted.
int CQueueManager::AddJob(std::string_view path, int position) {
    const std::string fileName = win::PathName(path);
    if (!fileName.empty() && fileName[0] == '.') {
        win::DeleteFile(path);
        return 1;
    }
    std::string queueDir;
    {
        std::lock_guard<std::mutex> lock(QueueLock());
        queueDir = m_strQueueDir;
    }
    if (queueDir.empty())
        return 0;
    if (!win::MoveFileEx(path, win::JoinPath(queueDir, fileName),
                         win::MOVEFILE_REPLACE_EXISTING | win::MOVEFILE_COPY_ALLOWED))
        return 0;
    QueueSnapshot snapshot;
    {
        std::lock_guard<std::mutex> lock(QueueLock());
        EnqueueLocked("0" + fileName, false, position);
        SaveLocked();
        snapshot = ChangedLocked();
    }
    Notify(snapshot);
    return 1;
}

int CQueueManager::TakeNextJob(std::string& path) {
    QueueSnapshot snapshot;
    {
        std::lock_guard<std::mutex> lock(QueueLock());
        // A job stays current until FinishCurrentJob, so repeated calls return the same path and
        // neither save nor notify.
        if (!m_strCurrentJob.empty()) {
            path = JobPathLocked(m_strCurrentJob);
            return 1;
        }
        if (m_ActiveList.empty())
            return 0;
        m_strCurrentJob = std::move(m_ActiveList.front());
        m_ActiveList.erase(m_ActiveList.begin());
        path = JobPathLocked(m_strCurrentJob);
        // The current job is saved too: after a restart it is handed out again first.
        SaveLocked();
        snapshot = ChangedLocked();
    }
    Notify(snapshot);
    return 1;
}

// Ends the current job and returns its path, or clears path and returns 0 when there is none. The
// file itself is not touched: if keep is false and the caller leaves it in the queue folder, the
// next load finds it unlisted and queues it again.
int CQueueManager::FinishCurrentJob(std::string& path, bool keep, bool success) {
    QueueSnapshot snapshot;
    {
        std::lock_guard<std::mutex> lock(QueueLock());
        if (m_strCurrentJob.empty()) {
            path.clear();
            return 0;
        }
        path = JobPathLocked(m_strCurrentJob);
        if (keep) {
            // The first character is the state, here '1' for success and '2' for failure. It can
            // be set directly because the entry was checked not to be empty.
            m_strCurrentJob[0] = success ? '1' : '2';
            m_HeldList.push_back(m_strCurrentJob);
        }
        // Must run before the current job is cleared, as the record is found by its name. Dropping
        // the two flags keeps a held job that is queued again from counting as priority; its
        // device and other flags remain.
        int i = FindJobDeviceLocked(EntryText(m_strCurrentJob));
        if (i >= 0)
            m_JobDevices[static_cast<size_t>(i)].flags &=
                ~(JOB_FLAG_STOP_AFTER | JOB_FLAG_PRIORITY);
        m_strCurrentJob.clear();
        SaveLocked();
        snapshot = ChangedLocked();
    }
    Notify(snapshot);
    return 1;
}

// Leaves path unchanged when there is no current job, unlike FinishCurrentJob, which clears it.
int CQueueManager::GetCurrentJobPath(std::string& path) const {
    std::lock_guard<std::mutex> lock(QueueLock());
    if (m_strCurrentJob.empty())
        return 0;
    path = JobPathLocked(m_strCurrentJob);
    return 1;
}

// Text with a backslash is taken as a full path; a bare name lies in the queue folder.
std::string CQueueManager::JobPathLocked(std::string_view entry) const {
    std::string_view text = EntryText(entry);
    if (text.find('\\') != std::string_view::npos)
        return std::string(text);
    return m_strQueueDir + "\\" + std::string(text);
}

// Only builds the path; neither the list nor the disk is checked for the job.
int CQueueManager::GetJobPath(std::string_view entry, std::string& path) const {
    if (entry.empty())
        return 0;
    std::lock_guard<std::mutex> lock(QueueLock());
    path = JobPathLocked(entry);
    return 1;
}

void CQueueManager::GetQueueDir(std::string& path) const {
    std::lock_guard<std::mutex> lock(QueueLock());
    path = m_strQueueDir;
}

// Held jobs do not count: they wait until they are put back in the active list.
int CQueueManager::IsQueueBusy() const {
    std::lock_guard<std::mutex> lock(QueueLock());
    return !m_strCurrentJob.empty() || !m_ActiveList.empty();
}

// Replaces the whole list with the entries as given. Each must begin with its state character,
// because the first character is cut off wherever the name is needed.
void CQueueManager::SetActiveList(const std::vector<std::string>& entries) {
    QueueSnapshot snapshot;
    {
        std::lock_guard<std::mutex> lock(QueueLock());
        m_ActiveList = entries;
        SaveLocked();
        snapshot = ChangedLocked();
    }
    Notify(snapshot);
}

// Works on the held list alone. Moving a job between the lists this way takes two calls, and the
// observer sees the state in between.
void CQueueManager::SetHeldList(const std::vector<std::string>& entries) {
    QueueSnapshot snapshot;
    {
        std::lock_guard<std::mutex> lock(QueueLock());
        m_HeldList = entries;
        SaveLocked();
        snapshot = ChangedLocked();
    }
    Notify(snapshot);
}

// Writes the name, a newline, a tail and a zero byte for each entry, current job first, then
// active, then held, with one more zero at the end. Without a buffer it returns the size needed,
// otherwise the bytes used. One current job "0a.prn" with states gives 5 + 1 + 1 + 1 = 8 bytes, 9
// with the final zero.
size_t CQueueManager::QueueTextLocked(char* buffer, size_t size, bool states) const {
    size_t length = 0;
    bool full = false;
    auto put = [&](const std::string& entry, std::string_view tail) {
        const std::string_view text = EntryText(entry);
        const size_t n = text.size() + 1 + tail.size() + 1;
        if (!buffer) {
            length += n;
            return;
        }
        // Whole entries only, and room for the final zero byte.
        if (full || size - length < n + 1) {
            full = true;
            return;
        }
        char* p = buffer + length;
        std::memcpy(p, text.data(), text.size());
        p += text.size();
        *p++ = '\n';
        std::memcpy(p, tail.data(), tail.size());
        p[tail.size()] = '\0';
        length += n;
    };
    // A blank stands in for an absent device, so the tail is not empty. The view points into the
    // table and holds only while the lock does.
    auto device = [&](const std::string& entry) -> std::string_view {
        int i = FindJobDeviceLocked(EntryText(entry));
        if (i < 0 || m_JobDevices[static_cast<size_t>(i)].deviceName.empty())
            return " ";
        return m_JobDevices[static_cast<size_t>(i)].deviceName;
    };
    if (!m_strCurrentJob.empty())
        put(m_strCurrentJob, states ? "P" : device(m_strCurrentJob));
    for (const std::string& e : m_ActiveList)
        put(e, states ? "A" : device(e));
    for (const std::string& e : m_HeldList)
        put(e, states ? "H" : device(e));
    if (!buffer)
        return length + 1;
    if (size == 0)
        return 0;
    buffer[length] = '\0';
    return length + 1;
}

// Asking for the size and filling the buffer are two separate locks; if the queue grows in
// between, the entries at the end are left out.
size_t CQueueManager::GetQueueListText(char* buffer, size_t size) const {
    std::lock_guard<std::mutex> lock(QueueLock());
    return QueueTextLocked(buffer, size, false);
}

size_t CQueueManager::GetQueueStateText(char* buffer, size_t size) const {
    std::lock_guard<std::mutex> lock(QueueLock());
    return QueueTextLocked(buffer, size, true);
}

// Compares only the file name part, ignoring case. A list entry must lose its state character
// first, or the name would not match.
int CQueueManager::FindJobDeviceLocked(std::string_view nameOrPath) const {
    const std::string name = FileNameOf(nameOrPath);
    for (size_t i = 0; i < m_JobDevices.size(); ++i)
        if (win::EqualNoCase(m_JobDevices[i].jobName, name))
            return static_cast<int>(i);
    return -1;
}

// The index is good only until the table changes: removing a record shifts the later ones down,
// and a load may drop some.
int CQueueManager::FindJobDevice(std::string_view nameOrPath) const {
    std::lock_guard<std::mutex> lock(QueueLock());
    return FindJobDeviceLocked(nameOrPath);
}

// Returns the first match in table order, which need not be queue order, and leaves jobName alone
// when it returns -1. A finished job can still be found while its record remains.
int CQueueManager::FindJobUsingDevice(std::string_view deviceName, std::string& jobName) const {
    std::lock_guard<std::mutex> lock(QueueLock());
    for (size_t i = 0; i < m_JobDevices.size(); ++i) {
        if (win::EqualNoCase(m_JobDevices[i].deviceName, deviceName)) {
            jobName = m_JobDevices[i].jobName;
            return static_cast<int>(i);
        }
    }
    return -1;
}

// An empty device name removes the record, and flags are then ignored. Otherwise the record is
// added or has both device and flags overwritten, so there is no merging with older flags.
void CQueueManager::SetJobDeviceLocked(std::string_view nameOrPath, std::string_view deviceName,
                                       uint32_t flags) {
    int i = FindJobDeviceLocked(nameOrPath);
    if (deviceName.empty()) {
        if (i >= 0)
            m_JobDevices.erase(m_JobDevices.begin() + i);
        return;
    }
    if (i < 0) {
        m_JobDevices.push_back({FileNameOf(nameOrPath), std::string(deviceName), flags});
        return;
    }
    m_JobDevices[static_cast<size_t>(i)].deviceName = deviceName;
    m_JobDevices[static_cast<size_t>(i)].flags = flags;
}

// Saves but does not notify, as a snapshot carries no device data.
int CQueueManager::SetJobDevice(std::string_view nameOrPath, std::string_view deviceName,
                                uint32_t flags) {
    std::lock_guard<std::mutex> lock(QueueLock());
    SetJobDeviceLocked(nameOrPath, deviceName, flags);
    SaveLocked();
    return 0;
}

int CQueueManager::RemoveJobDevice(std::string_view nameOrPath) {
    return SetJobDevice(nameOrPath, "", 0);
}

// Returns a copy, since a reference into the table could change once the lock is released. An
// index out of range gives an empty string.
std::string CQueueManager::GetJobDeviceAt(int index) const {
    std::lock_guard<std::mutex> lock(QueueLock());
    if (index < 0 || static_cast<size_t>(index) >= m_JobDevices.size())
        return {};
    return m_JobDevices[static_cast<size_t>(index)].deviceName;
}

uint32_t CQueueManager::GetJobFlagsAt(int index) const {
    std::lock_guard<std::mutex> lock(QueueLock());
    if (index < 0 || static_cast<size_t>(index) >= m_JobDevices.size())
        return JOB_FLAGS_NONE;
    return m_JobDevices[static_cast<size_t>(index)].flags;
}

uint32_t CQueueManager::GetJobFlags(std::string_view nameOrPath) const {
    std::lock_guard<std::mutex> lock(QueueLock());
    int i = FindJobDeviceLocked(nameOrPath);
    return i < 0 ? JOB_FLAGS_NONE : m_JobDevices[static_cast<size_t>(i)].flags;
}

// Replaces all flags of the record. To change one bit, a caller reads the flags first, and a
// change by another thread between the two calls is overwritten.
int CQueueManager::SetJobFlagsAt(int index, uint32_t flags) {
    std::lock_guard<std::mutex> lock(QueueLock());
    if (index < 0 || static_cast<size_t>(index) >= m_JobDevices.size())
        return -1;
    m_JobDevices[static_cast<size_t>(index)].flags = flags;
    SaveLocked();
    return 0;
}

// Search and change happen under one lock, so the index cannot shift between them as it could with
// FindJobDevice followed by SetJobFlagsAt. The active list is not reordered: a new priority flag
// only affects where later priority jobs are inserted.
int CQueueManager::SetJobFlags(std::string_view nameOrPath, uint32_t flags) {
    std::lock_guard<std::mutex> lock(QueueLock());
    const int index = FindJobDeviceLocked(nameOrPath);
    if (index < 0)
        return -1;
    m_JobDevices[static_cast<size_t>(index)].flags = flags;
    SaveLocked();
    return 0;
}

}  // namespace engine
