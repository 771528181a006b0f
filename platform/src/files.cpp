/*
 * Provides Win32-style file access, moving, copying, attributes and listing on top of POSIX calls.
 * Each path is first resolved to a Linux path, and most failures are turned from errno into the
 * thread's last-error value. Whole-file writes and copies go to a temporary in the target's own
 * folder and are then renamed into place, so readers see the old file or the complete new one.
 * Open files share access through flock, which binds only code that also takes these locks. A
 * listing is read and sorted in full before it is walked.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <thread>

#include "files_internal.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/win_error.h"

namespace win {

namespace {

// Temporary files of the atomic writers and copies start with this; listings skip them, so
// that a half-written file is never taken from a folder.
constexpr std::string_view kTempPrefix = ".~zm";

bool Fail(uint32_t code) {
    SetLastError(code);
    return false;
}

// This reads errno, so it must run before any other call that could change it. Callers that have
// to close or unlink first save errno and put it back.
bool FailErrno() {
    return Fail(ErrorFromErrno(errno));
}

// An empty result means the path could not be resolved. Callers then fail at once without setting
// an error code of their own.
std::string Resolved(std::string_view path) {
    std::string p = ResolvePath(path);
    return p;
}

// A name without a slash lies in ".", and "/b" lies in "/", not in an empty path.
std::string LinuxDirName(const std::string& p) {
    size_t slash = p.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return p.substr(0, slash);
}

std::string LinuxBaseName(const std::string& p) {
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string UniqueSuffix() {
    static std::atomic<uint64_t> counter{0};
    static const uint64_t seed = std::random_device{}();
    // The counter makes names differ within the process, the process id between processes, and the
    // seed between runs that get the same id. XOR with a fixed seed keeps different counter values
    // different.
    uint64_t n = counter.fetch_add(1) ^ (seed << 20);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%d.%llx", static_cast<int>(::getpid()),
                  static_cast<unsigned long long>(n));
    return buf;
}

// A temporary name beside `target` (Linux path).
std::string TempName(const std::string& target) {
    std::string base = LinuxBaseName(target);
    // The prefix, suffix and ending add fewer than 60 bytes, so a base of 180 keeps the whole name
    // below the usual Linux limit of 255 bytes.
    if (base.size() > 180)
        base.resize(180);
    std::string dir = LinuxDirName(target);
    return (dir == "/" ? std::string("/") : dir + "/") + std::string(kTempPrefix) + base + "." +
           UniqueSuffix() + ".tmp";
}

// A rename is stored in the folder, so the folder must be synced for the new name to outlast a
// power loss. This is best effort, as the file is already in place and errors are not reported.
void SyncDirectoryOf(const std::string& path) {
    int dfd = ::open(LinuxDirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

// One write may take only part of the data, so the loop goes on from where it stopped. On failure
// errno holds the cause, and part of the buffer may already have been written.
bool WriteAll(int fd, const void* buffer, size_t count) {
    const char* p = static_cast<const char*>(buffer);
    while (count > 0) {
        ssize_t n = ::write(fd, p, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            // A write that takes nothing sets no errno, so one is supplied here. Looping on it
            // might never end.
            errno = EIO;
            return false;
        }
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Opens a regular file for reading without blocking on special files.
int OpenRegularForRead(const std::string& linux, struct stat& st) {
    int fd = ::open(linux.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
        ::close(fd);
        errno = err;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool CopyData(int in, int out) {
    for (;;) {
        // With null offsets the call moves the file positions of both descriptors, which is what
        // lets the fallback below carry on without repeating or skipping data.
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
            errno == EBADF)
            break;
        return false;
    }
    // Fallback: plain reads and writes from where copy_file_range stopped.
    std::vector<char> buf(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        if (!WriteAll(out, buf.data(), static_cast<size_t>(n)))
            return false;
    }
}

// Puts `temp` in place at `target`: without replacing an existing file unless asked.
bool PlaceFile(const std::string& temp, const std::string& target, bool replace) {
    if (replace)
        return ::rename(temp.c_str(), target.c_str()) == 0;
    // The kernel checks for the name and renames in one step, so a file that appears at the last
    // moment is not overwritten.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without no-replace renames: a hard link fails on an existing name.
    if (::link(temp.c_str(), target.c_str()) != 0)
        return false;
    ::unlink(temp.c_str());
    return true;
}

// The end of every temp-file write: when the data is whole (`ok`), put the temporary in
// place and sync the folder; otherwise, or when placing fails, remove it and fail with the
// error met (`err`).
template <class Place>
bool PlaceOrDiscard(const std::string& temp, const std::string& target, bool ok, int err,
                    Place place) {
    if (ok) {
        ok = place();
        // Saved at once, because the unlink below may change errno.
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        errno = err;
        return FailErrno();
    }
    SyncDirectoryOf(target);
    return true;
}

// Copies a regular file to a temporary beside `target`, keeping mode and times, then puts
// it in place. The source stays.
bool CopyRegular(const std::string& src, const std::string& target, bool replace) {
    struct stat st;
    int in = OpenRegularForRead(src, st);
    if (in < 0)
        return FailErrno();
    std::string temp = TempName(target);
    // O_EXCL refuses a name that exists, and mode 0600 keeps the partial copy private until the
    // source's mode is applied at the end.
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        int err = errno;
        ::close(in);
        errno = err;
        return FailErrno();
    }
    bool ok = CopyData(in, out);
    int err = errno;
    ::close(in);
    if (ok) {
        // The times are set after the last write, since writing would change the modification time
        // again. The sync follows so that data, mode and times are on disk before the rename.
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ok = ::fchmod(out, st.st_mode & 07777) == 0 && ::futimens(out, times) == 0 &&
             ::fsync(out) == 0;
        err = errno;
    }
    // Close can report a late write error, so it counts as a failure, but it must not hide an
    // earlier one.
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    return PlaceOrDiscard(temp, target, ok, err, [&] { return PlaceFile(temp, target, replace); });
}

}  // namespace

// --- File ---------------------------------------------------------------------------------

File::~File() {
    if (fd_ >= 0)
        ::close(fd_);
}

File::File(File&& other) noexcept
    : fd_(other.fd_),
      createdOrTruncated_(other.createdOrTruncated_),
      path_(std::move(other.path_)) {
    // The moved-from object gives up the descriptor; otherwise both destructors would close it.
    other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        createdOrTruncated_ = other.createdOrTruncated_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

// Opens a regular file, takes the lock that its sharing flags call for and only then empties it if
// asked. The members are set at the end, so a failed call leaves the object closed. A file that
// was open before is closed first, even if the new open fails.
bool File::Open(std::string_view path, uint32_t flags) {
    if (fd_ >= 0)
        Close();
    createdOrTruncated_ = false;
    std::string linux = Resolved(path);
    if (linux.empty())
        return false;

    uint32_t access = flags & 3;
    // O_NONBLOCK keeps the open from hanging on a special file such as a pipe. It is switched off
    // again once the file is known to be regular.
    int oflags = O_CLOEXEC | O_NONBLOCK |
                 (access == modeRead    ? O_RDONLY
                  : access == modeWrite ? O_WRONLY
                                        : O_RDWR);
    bool created = false;
    int fd = -1;
    if (flags & (modeCreate | modeCreateNew)) {
        // Trying O_EXCL first shows whether this call made the file. With modeCreate an existing
        // file is then opened as it is, and with modeCreateNew it is an error.
        fd = ::open(linux.c_str(), oflags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            created = true;
        } else if (errno == EEXIST && !(flags & modeCreateNew)) {
            fd = ::open(linux.c_str(), oflags);
        }
    } else {
        fd = ::open(linux.c_str(), oflags);
    }
    if (fd < 0)
        return FailErrno();

    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Fail(ERROR_ACCESS_DENIED);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    int lockOp = 0;
    // Anyone who may write takes the exclusive lock, and a reader that denies writing takes a
    // shared one. A plain reader takes none, so it can open a file that a writer holds.
    if (access != modeRead || (flags & shareExclusive))
        lockOp = LOCK_EX;
    else if (flags & shareDenyWrite)
        lockOp = LOCK_SH;
    // LOCK_NB makes a conflict fail at once instead of waiting. The lock belongs to this open
    // file, so a second File in the same process can conflict too, and closing releases it.
    if (lockOp && ::flock(fd, lockOp | LOCK_NB) != 0) {
        ::close(fd);
        return Fail(ERROR_SHARING_VIOLATION);
    }
    // O_TRUNC is not used at open because it would empty a file that another holder has locked.
    // Truncation waits until the lock is held.
    if ((flags & modeCreate) && !(flags & modeNoTruncate) && !created) {
        if (::ftruncate(fd, 0) != 0) {
            int err = errno;
            ::close(fd);
            errno = err;
            return FailErrno();
        }
        createdOrTruncated_ = true;
    }
    if (created)
        createdOrTruncated_ = true;
    fd_ = fd;
    path_ = std::string(path);
    return true;
}

// Returns fewer bytes than asked only at the end of the file, and -1 on failure. Bytes read before
// an error are not reported, although the file position has moved past them.
int64_t File::Read(void* buffer, size_t count) {
    if (fd_ < 0)
        return Fail(ERROR_INVALID_HANDLE) ? 0 : -1;
    char* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd_, p + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            FailErrno();
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

bool File::ReadExact(void* buffer, size_t count) {
    int64_t n = Read(buffer, count);
    if (n == static_cast<int64_t>(count))
        return true;
    // A short read is no error to Read, so the end-of-file code is set here. After -1 the code
    // that Read set is kept.
    if (n >= 0)
        SetLastError(ERROR_HANDLE_EOF);
    return false;
}

bool File::Write(const void* buffer, size_t count) {
    if (fd_ < 0)
        return Fail(ERROR_INVALID_HANDLE);
    if (!WriteAll(fd_, buffer, count))
        return FailErrno();
    return true;
}

int64_t File::Seek(int64_t offset, SeekOrigin origin) {
    if (fd_ < 0)
        return Fail(ERROR_INVALID_HANDLE) ? 0 : -1;
    int whence = origin == begin ? SEEK_SET : origin == current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (r < 0) {
        FailErrno();
        return -1;
    }
    return r;
}

int64_t File::Tell() const {
    if (fd_ < 0)
        return -1;
    return ::lseek(fd_, 0, SEEK_CUR);
}

int64_t File::GetLength() const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return -1;
    return st.st_size;
}

// The file position stays where it is. Growing the file fills the new part with zero bytes.
bool File::SetLength(int64_t length) {
    if (fd_ < 0)
        return Fail(ERROR_INVALID_HANDLE);
    if (length < 0)
        return Fail(ERROR_INVALID_PARAMETER);
    if (::ftruncate(fd_, static_cast<off_t>(length)) != 0)
        return FailErrno();
    return true;
}

bool File::Flush() {
    if (fd_ < 0)
        return Fail(ERROR_INVALID_HANDLE);
    if (::fsync(fd_) != 0)
        return FailErrno();
    return true;
}

bool File::Close() {
    if (fd_ < 0)
        return true;
    int fd = fd_;
    // Cleared before the close, because Linux frees the descriptor even when close reports an
    // error. A second attempt could close a file that was opened since under the same number.
    fd_ = -1;
    if (::close(fd) != 0)
        return FailErrno();
    return true;
}

// --- AtomicFileWriter ---------------------------------------------------------------------

AtomicFileWriter::~AtomicFileWriter() {
    Abort();
}

// Starts a new write and drops an uncommitted one. The target stays untouched until Commit; until
// then the data lies in a temporary that Abort or the destructor removes.
bool AtomicFileWriter::Open(std::string_view path) {
    Abort();
    failed_ = false;
    target_ = Resolved(path);
    if (target_.empty())
        return false;
    temp_ = TempName(target_);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        temp_.clear();
        return FailErrno();
    }
    struct stat st;
    // The rename will put a new file in the old one's place, so the old permission bits are copied
    // over. For a new target the mode from the open stays.
    if (::stat(target_.c_str(), &st) == 0)
        ::fchmod(fd_, st.st_mode & 07777);
    return true;
}

bool AtomicFileWriter::Write(const void* buffer, size_t count) {
    if (fd_ < 0 || failed_)
        return Fail(ERROR_INVALID_HANDLE);
    if (!WriteAll(fd_, buffer, count)) {
        // One failed write spoils the whole output: later writes are refused and Commit discards
        // the temporary, so a file with a gap never reaches the target.
        failed_ = true;
        return FailErrno();
    }
    return true;
}

// The order is sync, close, rename, then sync of the folder. Syncing the data first keeps the name
// from pointing at incomplete content after a crash. The writer is closed afterwards whatever the
// result, so a new Open is needed.
bool AtomicFileWriter::Commit() {
    if (fd_ < 0)
        return Fail(ERROR_INVALID_HANDLE);
    // With deferSync_ set, neither the file nor its folder is synced here. FlushFilesToDisk can do
    // both later for many files at once.
    bool ok = !failed_ && (deferSync_ || ::fsync(fd_) == 0);
    int err = errno;
    if (::close(fd_) != 0 && ok) {
        ok = false;
        err = errno;
    }
    fd_ = -1;
    if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp_.c_str());
        temp_.clear();
        errno = err;
        return failed_ ? Fail(ERROR_WRITE_FAULT) : FailErrno();
    }
    if (!deferSync_)
        SyncDirectoryOf(target_);
    temp_.clear();
    return true;
}

void AtomicFileWriter::Abort() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

// Syncs the files in parallel and then their folders. `ok` gets one result per path in the same
// order, and one failure does not stop the others. An empty list succeeds.
bool FlushFilesToDisk(const std::vector<std::string>& paths, std::vector<bool>& ok) {
    ok.assign(paths.size(), false);
    std::vector<std::string> linux(paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        linux[i] = Resolved(paths[i]);
    // A disk takes syncs that arrive together with one flush of its cache.
    constexpr size_t kSideBySide = 16;
    std::atomic<size_t> next{0};
    // One char per file lets threads store results side by side. Neighbours in a vector<bool>
    // share storage, so `ok` is filled only after the threads have joined.
    std::vector<char> synced(paths.size(), 0);
    auto work = [&] {
        // Each thread takes the next index from the shared counter, so no file is synced twice and
        // a slow one does not hold up the rest.
        for (size_t i; (i = next.fetch_add(1)) < linux.size();) {
            if (linux[i].empty())
                continue;
            int fd = ::open(linux[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                continue;
            synced[i] = ::fsync(fd) == 0;
            ::close(fd);
        }
    };
    std::vector<std::thread> threads;
    // Counting starts at 1 because the calling thread works too: five paths start four threads,
    // and a hundred start fifteen.
    for (size_t t = 1; t < std::min(kSideBySide, linux.size()); ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& t : threads)
        t.join();
    std::set<std::string> folders;
    bool all = true;
    for (size_t i = 0; i < paths.size(); ++i) {
        ok[i] = synced[i] != 0;
        all = all && ok[i];
        // The insert succeeds only for a folder not seen before, so a folder with many files is
        // synced once.
        if (ok[i] && folders.insert(LinuxDirName(linux[i])).second)
            SyncDirectoryOf(linux[i]);
    }
    if (!all)
        SetLastError(ERROR_WRITE_FAULT);
    return all;
}

bool WriteFileAtomic(std::string_view path, std::string_view bytes) {
    std::string target = Resolved(path);
    return !target.empty() && detail::WriteFileAtomicLinux(target, bytes);
}

bool ReadWholeFile(std::string_view path, std::string& out, uint64_t maxBytes) {
    out.clear();
    std::string linux = Resolved(path);
    if (linux.empty())
        return false;
    struct stat st;
    int fd = OpenRegularForRead(linux, st);
    if (fd < 0)
        return FailErrno();
    // The size is checked before memory is taken, so a huge file fails here without an allocation.
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        ::close(fd);
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    // The size found at opening sets the limit, so bytes appended meanwhile are not read.
    out.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::read(fd, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    out.resize(done);
    ::close(fd);
    return true;
}

// --- Moving, copying, deleting -----------------------------------------------------------

bool MoveFile(std::string_view from, std::string_view to) {
    return MoveFileEx(from, to, MOVEFILE_COPY_ALLOWED);
}

// Tries a rename first and copies only when the target lies on another file system. Symbolic links
// are not followed, so a link is moved and its target stays where it is.
bool MoveFileEx(std::string_view from, std::string_view to, uint32_t flags) {
    std::string src = Resolved(from);
    std::string dst = Resolved(to);
    if (src.empty() || dst.empty())
        return false;
    struct stat st;
    if (::lstat(src.c_str(), &st) != 0)
        return FailErrno();
    bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;

    bool moved;
    if (replace) {
        moved = ::rename(src.c_str(), dst.c_str()) == 0;
    } else {
        moved = ::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0;
        // The file system has no rename that refuses an existing name. A regular file gets a hard
        // link, which fails if the name is taken. Other kinds are checked first and then renamed,
        // in two separate steps.
        if (!moved && (errno == EINVAL || errno == ENOSYS)) {
            if (S_ISREG(st.st_mode)) {
                moved = ::link(src.c_str(), dst.c_str()) == 0;
                if (moved)
                    ::unlink(src.c_str());
            } else if (::lstat(dst.c_str(), &st) == 0) {
                errno = EEXIST;
            } else {
                moved = ::rename(src.c_str(), dst.c_str()) == 0;
            }
        }
    }
    if (moved)
        return true;
    if (errno == EEXIST)
        return Fail(ERROR_ALREADY_EXISTS);
    // Only EXDEV, source and target on different file systems, goes on to the copy below.
    if (errno != EXDEV)
        return FailErrno();

    // Another file system: copy, then delete the source; on any failure neither side changes.
    if (!(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(st.st_mode))
        return Fail(ERROR_NOT_SAME_DEVICE);
    if (!CopyRegular(src, dst, replace)) {
        if (GetLastError() == ERROR_ALREADY_EXISTS || errno == EEXIST)
            return Fail(ERROR_ALREADY_EXISTS);
        return false;
    }
    if (::unlink(src.c_str()) != 0) {
        int err = errno;
        ::unlink(dst.c_str());
        errno = err;
        return FailErrno();
    }
    return true;
}

bool CopyFile(std::string_view from, std::string_view to, bool failIfExists) {
    std::string src = Resolved(from);
    std::string dst = Resolved(to);
    if (src.empty() || dst.empty())
        return false;
    // CopyRegular leaves errno set on failure, which is how a taken name is recognised here and
    // given the code for an existing file.
    if (!CopyRegular(src, dst, !failIfExists)) {
        if (errno == EEXIST)
            return Fail(ERROR_FILE_EXISTS);
        return false;
    }
    return true;
}

bool DeleteFile(std::string_view path) {
    std::string p = Resolved(path);
    if (p.empty())
        return false;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0)
        return FailErrno();
    if (S_ISDIR(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    // On Linux the folder's permissions decide whether a file can be unlinked, so the read-only
    // rule of Windows has to be checked here. The mode of a symbolic link means nothing and is not
    // looked at.
    if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR))
        return Fail(ERROR_ACCESS_DENIED);
    if (::unlink(p.c_str()) != 0)
        return FailErrno();
    return true;
}

bool CreateDirectory(std::string_view path) {
    std::string p = Resolved(path);
    if (p.empty())
        return false;
    if (::mkdir(p.c_str(), 0777) != 0) {
        // The parent folder is missing: only the last part of the path is created, so callers make
        // the folders above it first.
        if (errno == ENOENT)
            return Fail(ERROR_PATH_NOT_FOUND);
        return FailErrno();
    }
    return true;
}

bool RemoveDirectory(std::string_view path) {
    std::string p = Resolved(path);
    if (p.empty())
        return false;
    if (::rmdir(p.c_str()) != 0) {
        if (errno == ENOTDIR)
            return Fail(ERROR_DIRECTORY);
        return FailErrno();
    }
    return true;
}

namespace {

// Takes the lstat result of the path itself and follows a link only to learn whether it leads to a
// folder. A dangling link is reported as a reparse point with the archive attribute.
uint32_t AttributesOf(const std::string& linux, const struct stat& lst) {
    uint32_t a = 0;
    struct stat st = lst;
    if (S_ISLNK(lst.st_mode)) {
        a |= FILE_ATTRIBUTE_REPARSE_POINT;
        if (::stat(linux.c_str(), &st) != 0)
            st = lst;
    }
    if (S_ISDIR(st.st_mode))
        a |= FILE_ATTRIBUTE_DIRECTORY;
    else
        a |= FILE_ATTRIBUTE_ARCHIVE;
    if (!S_ISLNK(lst.st_mode) && !(lst.st_mode & S_IWUSR))
        a |= FILE_ATTRIBUTE_READONLY;
    return a;
}

}  // namespace

uint32_t GetFileAttributes(std::string_view path) {
    std::string p = Resolved(path);
    if (p.empty())
        return INVALID_FILE_ATTRIBUTES;
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) {
        FailErrno();
        return INVALID_FILE_ATTRIBUTES;
    }
    return AttributesOf(p, st);
}

bool SetFileAttributes(std::string_view path, uint32_t attributes) {
    std::string p = Resolved(path);
    if (p.empty())
        return false;
    struct stat st;
    if (::stat(p.c_str(), &st) != 0)
        return FailErrno();
    mode_t mode = st.st_mode & 07777;
    // Only the read-only attribute is applied and the others are ignored. Setting it removes all
    // write bits, while clearing it gives back just the owner's, so 0664 becomes 0444 and then
    // 0644.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    if (::chmod(p.c_str(), mode) != 0)
        return FailErrno();
    return true;
}

bool FileExists(std::string_view path) {
    return GetFileAttributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool DirectoryExists(std::string_view path) {
    uint32_t a = GetFileAttributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsReadOnly(std::string_view path) {
    uint32_t a = GetFileAttributes(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

// Tests for use by trying the exclusive lock that File takes for writing. A file opened for plain
// reading holds no lock and does not count, nor does one that cannot be opened.
bool IsFileInUse(std::string_view path) {
    std::string p = Resolved(path);
    if (p.empty())
        return false;
    struct stat st;
    int fd = OpenRegularForRead(p, st);
    if (fd < 0)
        return false;
    bool inUse = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return inUse;
}

bool GetFileInfo(std::string_view path, FileInfo& info) {
    std::string p = Resolved(path);
    if (p.empty())
        return false;
    struct stat lst, st;
    if (::lstat(p.c_str(), &lst) != 0)
        return FailErrno();
    st = lst;
    // Size and time describe the file a link leads to, or the link itself if it is dangling.
    if (S_ISLNK(lst.st_mode) && ::stat(p.c_str(), &st) != 0)
        st = lst;
    info.attributes = AttributesOf(p, lst);
    info.size = static_cast<uint64_t>(st.st_size);
    info.mtimeSec = st.st_mtim.tv_sec;
    info.mtimeNsec = st.st_mtim.tv_nsec;
    return true;
}

bool SetFileModTime(std::string_view path, int64_t sec, int64_t nsec) {
    std::string p = Resolved(path);
    if (p.empty())
        return false;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is, so only the modification time changes.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(sec);
    times[1].tv_nsec = static_cast<long>(nsec);
    if (::utimensat(AT_FDCWD, p.c_str(), times, 0) != 0)
        return FailErrno();
    return true;
}

bool GetDiskFreeSpace(std::string_view path, uint64_t& freeBytes, uint64_t& totalBytes) {
    std::string p = Resolved(path);
    if (p.empty())
        return false;
    struct statvfs vfs;
    if (::statvfs(p.c_str(), &vfs) != 0)
        return FailErrno();
    // f_bavail counts the blocks open to ordinary users and leaves out those reserved for root.
    // Both counts are in units of f_frsize, so 1000 blocks of 4096 bytes give 4096000.
    freeBytes = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    totalBytes = static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    return true;
}

// Creates an empty file and returns its path, which keeps the name taken until the caller uses or
// deletes it. At most three bytes of the prefix are used: "abcd" with number 0x1F gives
// "abc1F.TMP". The result is empty on failure.
std::string GetTempFileName(std::string_view folder, std::string_view prefix) {
    std::string pre(prefix.substr(0, 3));
    static std::atomic<uint32_t> counter{static_cast<uint32_t>(std::random_device{}())};
    for (int attempt = 0; attempt < 65535; ++attempt) {
        uint32_t n = (counter.fetch_add(1) & 0xFFFF);
        if (n == 0)
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "%s%X.TMP", pre.c_str(), n);
        std::string path = JoinPath(folder, name);
        File f;
        if (f.Open(path, File::modeWrite | File::modeCreateNew)) {
            f.Close();
            return path;
        }
        // Only a taken name is worth another try. Other errors, such as a missing folder, would
        // come back for each number.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return {};
    }
    SetLastError(ERROR_FILE_EXISTS);
    return {};
}

// --- Listing -----------------------------------------------------------------------------

namespace {

// Matches without recursion by remembering the latest '*'. After a mismatch that star takes one
// more byte and matching resumes behind it. For "a*c" and "abcc" the star first takes "b", then
// "bc", and the final 'c' matches. Earlier stars need no second try.
bool MatchFrom(std::string_view p, std::string_view n) {
    size_t pi = 0, ni = 0, starP = std::string_view::npos, starN = 0;
    while (ni < n.size()) {
        if (pi < p.size() && p[pi] == '*') {
            starP = pi++;
            starN = ni;
        } else if (pi < p.size() && (p[pi] == '?' || AnsiToUpper(p[pi]) == AnsiToUpper(n[ni]))) {
            ++pi;
            ++ni;
        } else if (starP != std::string_view::npos) {
            pi = starP + 1;
            ni = ++starN;
        } else {
            return false;
        }
    }
    // The name is used up, so what remains of the pattern may only be stars, which match nothing.
    while (pi < p.size() && p[pi] == '*')
        ++pi;
    return pi == p.size();
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*" || pattern == "*")
        return true;
    if (MatchFrom(pattern, name))
        return true;
    // "name.*" also matches a name without an extension, as on Windows.
    if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" &&
        name.find('.') == std::string_view::npos)
        return MatchFrom(pattern.substr(0, pattern.size() - 2), name);
    return false;
}

// Splits the pattern at the last backslash into a folder and a mask, so wildcards work only in the
// last part. A folder without matches succeeds with an empty list; only a folder that cannot be
// resolved or opened fails.
bool FindFiles(std::string_view pattern, std::vector<FindData>& out) {
    out.clear();
    std::string p = ToBackslashes(pattern);
    size_t sep = p.rfind('\\');
    std::string folder = sep == std::string::npos ? std::string() : p.substr(0, sep);
    std::string mask = sep == std::string::npos ? p : p.substr(sep + 1);
    if (mask.empty())
        mask = "*.*";
    std::string dir;
    if (folder.empty()) {
        // With no separator the current folder is listed. A separator at the very start, as in
        // "\*.txt", means the root.
        dir = sep == std::string::npos ? Resolved(".") : std::string("/");
    } else if (folder.size() == 2 && folder[1] == ':') {
        // The split removed the backslash after the drive, so it is put back to name the drive's
        // root.
        dir = Resolved(folder + "\\");
    } else {
        dir = Resolved(folder);
    }
    if (dir.empty())
        return false;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return Fail(ERROR_PATH_NOT_FOUND);
    while (dirent* e = ::readdir(d)) {
        std::string_view disk(e->d_name);
        if (disk.substr(0, kTempPrefix.size()) == kTempPrefix)
            continue;
        std::string name = Utf8ToAnsi(disk);
        if (!WildcardMatch(mask, name))
            continue;
        // The path is built from the name as stored on disk, because the ANSI form may hold '?'
        // for characters it lacks and would not find the file.
        std::string full = (dir == "/" ? "/" : dir + "/") + std::string(disk);
        struct stat lst;
        // An entry that was deleted since readdir returned it is left out, and the listing goes
        // on.
        if (::lstat(full.c_str(), &lst) != 0)
            continue;
        FindData fd;
        fd.name = name;
        fd.attributes = AttributesOf(full, lst);
        struct stat st = lst;
        if (S_ISLNK(lst.st_mode) && ::stat(full.c_str(), &st) != 0)
            st = lst;
        fd.size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
        fd.mtimeSec = st.st_mtim.tv_sec;
        fd.mtimeNsec = st.st_mtim.tv_nsec;
        out.push_back(std::move(fd));
    }
    ::closedir(d);
    // readdir gives no useful order. Names that differ only in case are ordered by their bytes, so
    // the result does not depend on the disk.
    std::sort(out.begin(), out.end(), [](const FindData& a, const FindData& b) {
        int c = CompareNoCase(a.name, b.name);
        return c != 0 ? c < 0 : a.name < b.name;
    });
    return true;
}

// Loads the complete listing, so later changes in the folder do not show. No entry is current yet:
// call FindNextFile before reading the first one.
bool FileFind::FindFile(std::string_view pattern) {
    Close();
    std::string p = ToBackslashes(pattern);
    size_t sep = p.rfind('\\');
    folder_ = sep == std::string::npos ? std::string() : p.substr(0, sep);
    bool listed = FindFiles(p, entries_);
    if (!listed || entries_.empty()) {
        entries_.clear();
        if (listed)
            SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    return true;
}

// Makes the next entry current and returns whether another follows it. The last entry therefore
// comes with false and must still be handled: two entries give true, then false. Further calls
// also return false and stay on the last entry.
bool FileFind::FindNextFile() {
    if (next_ >= entries_.size())
        return false;
    pos_ = next_++;
    return next_ < entries_.size();
}

std::string FileFind::GetFilePath() const {
    return folder_.empty() ? GetFileName() : JoinPath(folder_, GetFileName());
}

void FileFind::Close() {
    entries_.clear();
    folder_.clear();
    pos_ = 0;
    next_ = 0;
}

namespace detail {

std::string TempBeside(const std::string& target) {
    return TempName(target);
}

// Takes a path that is already resolved and always replaces the target. A failed write, sync,
// close or rename removes the temporary and leaves the old file as it was.
bool WriteFileAtomicLinux(const std::string& target, std::string_view bytes) {
    std::string temp = TempName(target);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return FailErrno();
    struct stat st;
    if (::stat(target.c_str(), &st) == 0)
        ::fchmod(fd, st.st_mode & 07777);
    bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    return PlaceOrDiscard(temp, target, ok, err,
                          [&] { return ::rename(temp.c_str(), target.c_str()) == 0; });
}

}  // namespace detail

}  // namespace win
