// The job log "zm.log": one line per finished job and per rejected input file, appended by
// the job thread and the poller, trimmed to the days it keeps, and moved to an archive name
// when the job numbering wraps.
//
// Line kinds, by their first character: a blank for a completed job, 'X' for an error, '>'
// for a message that is shown in the Output Log but never written to the file. The date
// stands at fixed columns (year in characters 2-5, month 7-8, day 10-11, counting from 1),
// which trimming reads.
//
// Every access to the file (append, trim, archive) takes one process-wide lock, so the job
// thread may append while the user-interface thread trims: a trim reads and rewrites the file
// as one step (written to a temporary file and renamed over the log), and an append lands
// either before it (and is kept by it) or after it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A local date and time as the log lines hold it (month 1..12, four-digit year).
struct JobLogTime {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
};

// Seconds since 1970 (UTC) to local time; all zero when the time cannot be converted.
JobLogTime JobLogLocalTime(int64_t unixSeconds);
// The machine's clock, in seconds since 1970.
int64_t JobLogSystemNow();
// The clock the log reads "now" from (seconds since 1970); tests set their own.
using JobLogClock = std::function<int64_t()>;

// The log's path: the program folder (with its trailing backslash) followed by a further
// backslash and "zm.log".
std::string JobLogPath(std::string_view programDir);

// " yyyy/mm/dd-hh:mm:ss[<secs>Secs]{<sequence>}(<job path>) Completed\n"
std::string FormatJobCompletedLine(const JobLogTime& end, int32_t elapsedSecs, int32_t jobSequence,
                                   std::string_view jobPath);
// "Xyyyy/mm/dd-hh:mm:ss[<secs>Secs]{<sequence>}(<job path>) Error <result> , <text>\n"
std::string FormatJobFailedLine(const JobLogTime& end, int32_t elapsedSecs, int32_t jobSequence,
                                std::string_view jobPath, uint32_t result,
                                std::string_view errorText);
// "Xyyyy/mm/dd-hh:mm:ss Error:<path> ,Incorrect 1-Bit Tiff Format\n"
std::string FormatRejectedTiffLine(const JobLogTime& now, std::string_view filePath);
// "<log path>.yyyymmddhhmm.txt"
std::string JobLogArchiveName(std::string_view logPath, const JobLogTime& now);

enum class JobLogLineKind {
    Completed,  // " ....[..Secs]..."
    Failed,     // "X....[..Secs]..."
    Rejected,   // "X.... Error:..."
    Message,    // ">..." (shown only)
    Other,
};
JobLogLineKind ClassifyJobLogLine(std::string_view line);

// The date of a line as year x 10000 + month x 100 + day, read from its fixed columns with
// decimal conversion (a column that holds no number counts 0, so such a line dates early).
int32_t JobLogLineDate(std::string_view line);
// The first date that trimming keeps: the date of (now - keepLogDays days). A negative
// number of days counts as 0.
int32_t JobLogCutoffDate(int64_t now, int32_t keepLogDays);
// The whole lines of `text` (each with its line feed; a last line without one gets it) whose
// date is not below `cutoffDate`.
std::vector<std::string> SelectRecentLines(std::string_view text, int32_t cutoffDate);

class JobLog {
  public:
    // Told of every line handed to Append that belongs in the file (every kind but
    // Message), after the append, whether or not the file could be written. Called on the
    // appending thread, outside the log's lock.
    using LineObserver = std::function<void(std::string_view line, JobLogLineKind kind)>;

    // The lines of the log after a trim, and the serial number of the last line appended
    // before it (see Append).
    struct Contents {
        std::vector<std::string> lines;
        uint64_t serial = 0;
        bool ok = true;  // false: the file could not be read or rewritten (it is kept)
    };

    struct ArchiveResult {
        bool moved = false;
        std::string archivePath;
        uint64_t serial = 0;  // of the last line appended before the move
    };

    // `path` in Windows form; an empty clock is the machine's.
    explicit JobLog(std::string path, JobLogClock clock = {});
    JobLog(const JobLog&) = delete;
    JobLog& operator=(const JobLog&) = delete;

    const std::string& Path() const { return path_; }
    int64_t Now() const;

    // Appends the line (written as it stands, normally ending in a line feed) unless it begins
    // with '>'. Returns the line's serial number (1, 2, ... in the order of the appends,
    // messages included); `written` (may be null) tells whether it reached the file. A file
    // that cannot be opened loses the line.
    uint64_t Append(std::string_view line, bool* written = nullptr);
    // Reads the log, keeps the lines dated within the last `keepLogDays` days and rewrites the
    // file with them when that drops anything. A missing file gives no lines; a file that
    // cannot be read is left alone.
    Contents PurgeOldLines(int32_t keepLogDays);
    // Moves the log to its archive name (now, local time); never replaces an existing file:
    // when the name is taken or the move fails, the log keeps its name.
    ArchiveResult ArchiveLog();

    void SetLineObserver(LineObserver observer);

  private:
    std::string path_;
    JobLogClock clock_;
    uint64_t serial_ = 0;  // guarded by the process-wide file lock
    std::mutex observerMutex_;
    std::shared_ptr<const LineObserver> observer_;
};

}  // namespace engine
