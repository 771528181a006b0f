// Files and folders by Windows-form path.
//
// Moves never overwrite unless replacing is asked and work across file systems; copies keep
// the modification time; listings take '*' and '?' wildcards ignoring case and come sorted
// by name ignoring case (in the order of CompareNoCase). Writers hold an advisory
// lock while the file is open; the "in use" test tries that lock without waiting. State files
// are written to a temporary file in the same folder and renamed over the old one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace win {

// File attributes.
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;  // a symbolic link
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// MoveFileEx flags.
constexpr uint32_t MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr uint32_t MOVEFILE_COPY_ALLOWED = 0x2;

// An open file. Offsets are 64-bit. Every failing call sets the last error.
class File {
  public:
    // Access (one of).
    static constexpr uint32_t modeRead = 0x0000;
    static constexpr uint32_t modeWrite = 0x0001;
    static constexpr uint32_t modeReadWrite = 0x0002;
    // Creation.
    static constexpr uint32_t modeCreate = 0x1000;      // create, or truncate an existing file
    static constexpr uint32_t modeNoTruncate = 0x2000;  // with modeCreate: keep an existing file
    static constexpr uint32_t modeCreateNew = 0x4000;   // fail when the file exists
    // Sharing. A file opened for writing always holds the exclusive advisory lock; readers
    // share by default.
    static constexpr uint32_t shareExclusive = 0x0010;  // readers too take the exclusive lock
    static constexpr uint32_t shareDenyWrite = 0x0020;  // a shared lock: fails while written

    enum SeekOrigin { begin = 0, current = 1, end = 2 };

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    bool Open(std::string_view path, uint32_t flags);
    bool IsOpen() const { return fd_ >= 0; }
    // True when the last Open created the file or truncated an existing one.
    bool CreatedOrTruncated() const { return createdOrTruncated_; }

    // Bytes read (0 at the end of the file), or -1 on failure.
    int64_t Read(void* buffer, size_t count);
    // Reads exactly `count` bytes; false on a short read or failure.
    bool ReadExact(void* buffer, size_t count);
    // Writes every byte; false on failure (disk full included).
    bool Write(const void* buffer, size_t count);
    // New position, or -1.
    int64_t Seek(int64_t offset, SeekOrigin origin);
    int64_t Tell() const;
    // Length in bytes, or -1.
    int64_t GetLength() const;
    bool SetLength(int64_t length);
    // Writes the file's data to the disk.
    bool Flush();
    // False when the close (or the data it wrote) failed.
    bool Close();

    const std::string& GetFilePath() const { return path_; }
    int NativeHandle() const { return fd_; }

  private:
    int fd_ = -1;
    bool createdOrTruncated_ = false;
    std::string path_;
};

// A state file written to a temporary file in its folder and renamed over the old one on
// Commit. Destroying it without Commit leaves the old file as it was.
class AtomicFileWriter {
  public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool Open(std::string_view path);
    bool Write(const void* buffer, size_t count);
    bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
    // Flushes, closes and renames over the target; false (old file kept) on any failure,
    // including an earlier failed Write.
    bool Commit();
    void Abort();
    bool IsOpen() const { return fd_ >= 0; }
    // Commit puts the file in place without syncing it: the caller makes it durable later
    // with FlushFilesToDisk, together with others written at once.
    void DeferSync() { deferSync_ = true; }

  private:
    int fd_ = -1;
    bool failed_ = false;
    bool deferSync_ = false;
    std::string target_;  // Linux path
    std::string temp_;    // Linux path
};

// Makes files committed with a deferred sync durable, with their folders' entries. The
// files' syncs run side by side so that they share the disk's cache flushes; each folder is
// then synced once. ok[i] tells whether paths[i] reached the disk; false when any did not.
bool FlushFilesToDisk(const std::vector<std::string>& paths, std::vector<bool>& ok);

// Writes a whole state file at once (temp-then-rename).
bool WriteFileAtomic(std::string_view path, std::string_view bytes);
// Reads a whole file; false when it cannot be read or is larger than maxBytes.
bool ReadWholeFile(std::string_view path, std::string& out, uint64_t maxBytes = 1ull << 30);

bool MoveFile(std::string_view from, std::string_view to);
bool MoveFileEx(std::string_view from, std::string_view to, uint32_t flags);
bool CopyFile(std::string_view from, std::string_view to, bool failIfExists);
// Fails on folders and on read-only files, as on Windows.
bool DeleteFile(std::string_view path);
// Fails when the folder exists or its parent does not.
bool CreateDirectory(std::string_view path);
// Only an empty folder.
bool RemoveDirectory(std::string_view path);
uint32_t GetFileAttributes(std::string_view path);
// Only FILE_ATTRIBUTE_READONLY has an effect: it clears or sets the write bits.
bool SetFileAttributes(std::string_view path, uint32_t attributes);
bool FileExists(std::string_view path);       // a file or a folder
bool DirectoryExists(std::string_view path);  // a folder
bool IsReadOnly(std::string_view path);       // the owner write bit is clear
// True when a writer of this system holds the file open (its advisory lock is taken).
bool IsFileInUse(std::string_view path);

struct FileInfo {
    uint32_t attributes = 0;
    uint64_t size = 0;
    int64_t mtimeSec = 0;  // modification time, seconds since 1970
    int64_t mtimeNsec = 0;
};
bool GetFileInfo(std::string_view path, FileInfo& info);
bool SetFileModTime(std::string_view path, int64_t sec, int64_t nsec);

// Free bytes for the caller on the volume of `path`.
bool GetDiskFreeSpace(std::string_view path, uint64_t& freeBytes, uint64_t& totalBytes);

// A name made unique in `folder` from `prefix` (up to 3 characters) and a number, created
// as an empty file (GetTempFileName); "" on failure.
std::string GetTempFileName(std::string_view folder, std::string_view prefix);

// True when `name` matches a Windows wildcard pattern ('*', '?'; "*.*" matches every name),
// ignoring case.
bool WildcardMatch(std::string_view pattern, std::string_view name);

struct FindData {
    std::string name;  // 8-bit, as the system sees it
    uint32_t attributes = 0;
    uint64_t size = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;
    bool IsDirectory() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool IsDots() const { return name == "." || name == ".."; }
};

// Every entry of the folder part of `pattern` whose name matches its last component, sorted
// by name ignoring case; "." and ".." are listed when the pattern matches them. False (with
// ERROR_PATH_NOT_FOUND) when the folder cannot be read. Temporary files of the writers above
// are never listed. Symbolic links are reported with FILE_ATTRIBUTE_REPARSE_POINT and are
// not followed for the directory attribute.
bool FindFiles(std::string_view pattern, std::vector<FindData>& out);

// The FindFirstFile / FindNextFile walk, in the shape of MFC's CFileFind.
class FileFind {
  public:
    bool FindFile(std::string_view pattern = "*.*");
    bool FindNextFile();  // false after the last entry; the current entry stays readable
    const std::string& GetFileName() const { return entries_[pos_].name; }
    std::string GetFilePath() const;  // folder + "\" + name
    std::string GetRoot() const { return folder_; }
    bool IsDirectory() const { return entries_[pos_].IsDirectory(); }
    bool IsDots() const { return entries_[pos_].IsDots(); }
    bool IsReadOnly() const { return (entries_[pos_].attributes & FILE_ATTRIBUTE_READONLY) != 0; }
    bool IsSymbolicLink() const {
        return (entries_[pos_].attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }
    uint64_t GetLength() const { return entries_[pos_].size; }
    int64_t GetLastWriteTime() const { return entries_[pos_].mtimeSec; }
    const FindData& Current() const { return entries_[pos_]; }
    void Close();

  private:
    std::vector<FindData> entries_;
    std::string folder_;
    size_t pos_ = 0;
    size_t next_ = 0;
};

}  // namespace win
