/*
 * Appends job results to a text log, and trims or archives that log. The formatters put the date
 * and time at fixed columns, and ClassifyJobLogLine and JobLogLineDate take lines apart by those
 * same columns, so they must change together. Append, PurgeOldLines and ArchiveLog hold one
 * process-wide lock while they touch the file, and each returns the append serial read under that
 * lock, so that a caller can order a snapshot against single lines. The observer is called after
 * the locks are released.
 */
#include "engine/jobs/job_log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/files.h"

namespace engine {

namespace {

// One lock for every access to a job log file in this process.
std::mutex g_fileMutex;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints twice: once into nothing to learn the length, then into a string of that size. The first
// pass uses up its argument list, so the second needs the copy. An encoding error or an empty
// result gives an empty string.
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out;
    if (n > 0) {
        // vsnprintf also writes a closing zero, so a text of 5 characters needs 6 bytes and is cut
        // back to 5 afterwards.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(static_cast<size_t>(n));
    }
    va_end(again);
    return out;
}

// Decimal conversion in the manner of atoi: leading blanks, a sign, then digits.
int32_t Decimal(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    int32_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        value = value * 10 + (s[i] - '0');
    return negative ? -value : value;
}

// substr throws when the start lies past the end. A short line gets an empty column instead, which
// Decimal reads as 0.
std::string_view Column(std::string_view line, size_t from, size_t count) {
    if (from >= line.size())
        return {};
    return line.substr(from, count);
}

}  // namespace

JobLogTime JobLogLocalTime(int64_t unixSeconds) {
    JobLogTime t;
    std::time_t when = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    if (localtime_r(&when, &tm) == nullptr)
        return t;
    // struct tm counts years from 1900 and months from 0, so 124 and 2 become 2024 and 3.
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    return t;
}

int64_t JobLogSystemNow() {
    return static_cast<int64_t>(std::time(nullptr));
}

std::string JobLogPath(std::string_view programDir) {
    return std::string(programDir) + "\\zm.log";
}

// A sequence of 42 after 7 seconds gives " 2024/03/05-09:07:02[7Secs]{00042}(path) Completed". The
// leading blank marks success and the "[" falls at index 20, where ClassifyJobLogLine looks for
// it.
std::string FormatJobCompletedLine(const JobLogTime& end, int32_t elapsedSecs, int32_t jobSequence,
                                   std::string_view jobPath) {
    // A string_view need not end in a zero, which %s relies on, hence the copy.
    std::string path(jobPath);
    return Format(" %4d/%02d/%02d-%02d:%02d:%02d[%dSecs]{%.05d}%s(%s) Completed\n", end.year,
                  end.month, end.day, end.hour, end.minute, end.second, elapsedSecs, jobSequence,
                  "", path.c_str());
}

std::string FormatJobFailedLine(const JobLogTime& end, int32_t elapsedSecs, int32_t jobSequence,
                                std::string_view jobPath, uint32_t result,
                                std::string_view errorText) {
    std::string path(jobPath), text(errorText);
    return Format("X%4d/%02d/%02d-%02d:%02d:%02d[%dSecs]{%.05d}%s(%s) Error %X , %s\n", end.year,
                  end.month, end.day, end.hour, end.minute, end.second, elapsedSecs, jobSequence,
                  "", path.c_str(), result, text.c_str());
}

std::string FormatRejectedTiffLine(const JobLogTime& now, std::string_view filePath) {
    std::string path(filePath);
    return Format("X%4d/%02d/%02d-%02d:%02d:%02d Error:%s ,Incorrect 1-Bit Tiff Format\n", now.year,
                  now.month, now.day, now.hour, now.minute, now.second, path.c_str());
}

// The name is exact to the minute: a log "a.log" archived on 5 March 2024 at 09:07 becomes
// "a.log.202403050907.txt".
std::string JobLogArchiveName(std::string_view logPath, const JobLogTime& now) {
    std::string path(logPath);
    return Format("%s.%04d%02d%02d%02d%02d.txt", path.c_str(), now.year, now.month, now.day,
                  now.hour, now.minute);
}

JobLogLineKind ClassifyJobLogLine(std::string_view line) {
    if (line.empty())
        return JobLogLineKind::Other;
    // The time ends at the 20th character; a job line goes on with "[", a rejected file with
    // " Error:".
    std::string_view rest = line.size() > 20 ? line.substr(20) : std::string_view{};
    switch (line[0]) {
        case '>':
            return JobLogLineKind::Message;
        case ' ':
            return rest.starts_with('[') ? JobLogLineKind::Completed : JobLogLineKind::Other;
        case 'X':
            if (rest.starts_with('['))
                return JobLogLineKind::Failed;
            return rest.starts_with(" Error:") ? JobLogLineKind::Rejected : JobLogLineKind::Other;
        default:
            return JobLogLineKind::Other;
    }
}

// Gives the date as one number that sorts by day: " 2024/03/05-" becomes 20240305. A line with no
// digits in these columns gives 0, which is below any real cutoff.
int32_t JobLogLineDate(std::string_view line) {
    return Decimal(Column(line, 1, 4)) * 10000 + Decimal(Column(line, 6, 2)) * 100 +
           Decimal(Column(line, 9, 2));
}

int32_t JobLogCutoffDate(int64_t now, int32_t keepLogDays) {
    // A negative count would put the cutoff in the future and drop today's lines too.
    if (keepLogDays < 0)
        keepLogDays = 0;
    // Widened before multiplying, because 30000 days are 2592000000 seconds, more than an int32_t
    // holds.
    JobLogTime t = JobLogLocalTime(now - int64_t{keepLogDays} * 86400);
    return t.year * 10000 + t.month * 100 + t.day;
}

std::vector<std::string> SelectRecentLines(std::string_view text, int32_t cutoffDate) {
    std::vector<std::string> kept;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = end == std::string_view::npos ? text : text.substr(0, end + 1);
        text.remove_prefix(line.size());
        if (JobLogLineDate(line) < cutoffDate)
            continue;
        kept.emplace_back(line);
        // A last line without a newline gets one, so that the next append starts on a line of its
        // own.
        if (kept.back().back() != '\n')
            kept.back() += '\n';
    }
    return kept;
}

JobLog::JobLog(std::string path, JobLogClock clock)
    : path_(std::move(path)), clock_(std::move(clock)) {
    if (!clock_)
        clock_ = JobLogSystemNow;
}

int64_t JobLog::Now() const {
    return clock_();
}

uint64_t JobLog::Append(std::string_view line, bool* written) {
    // Lines that start with ">" take a serial but are neither written to the file nor shown to the
    // observer, and `written` reports false for them.
    const bool toFile = !line.starts_with('>');
    bool ok = false;
    uint64_t serial;
    {
        std::lock_guard<std::mutex> lock(g_fileMutex);
        serial = ++serial_;
        if (toFile) {
            win::File file;
            if (file.Open(path_, win::File::modeWrite | win::File::modeCreate |
                                     win::File::modeNoTruncate) &&
                file.Seek(0, win::File::end) >= 0) {
                ok = file.Write(line.data(), line.size());
                // Close comes first in the expression so that it also runs after a failed write; a
                // failing close counts as a failed append.
                ok = file.Close() && ok;
            }
        }
    }
    if (written)
        *written = ok;
    if (toFile) {
        // The shared pointer is copied under the lock and called without it. An observer may
        // therefore replace itself or append to the log, and a replaced one stays alive until its
        // call returns.
        std::shared_ptr<const LineObserver> observer;
        {
            std::lock_guard<std::mutex> lock(observerMutex_);
            observer = observer_;
        }
        if (observer && *observer)
            (*observer)(line, ClassifyJobLogLine(line));
    }
    return serial;
}

JobLog::Contents JobLog::PurgeOldLines(int32_t keepLogDays) {
    const int32_t cutoff = JobLogCutoffDate(Now(), keepLogDays);
    Contents contents;
    // Held from the read to the rewrite; a line appended in between would otherwise be lost.
    std::lock_guard<std::mutex> lock(g_fileMutex);
    contents.serial = serial_;
    std::string text;
    if (!win::ReadWholeFile(path_, text)) {
        // Nothing to trim when there is no log; one that cannot be read is never overwritten.
        contents.ok = !win::FileExists(path_);
        return contents;
    }
    contents.lines = SelectRecentLines(text, cutoff);
    std::string kept;
    kept.reserve(text.size());
    for (const auto& line : contents.lines)
        kept += line;
    if (kept != text)
        contents.ok = win::WriteFileAtomic(path_, kept);
    return contents;
}

JobLog::ArchiveResult JobLog::ArchiveLog() {
    ArchiveResult result;
    result.archivePath = JobLogArchiveName(path_, JobLogLocalTime(Now()));
    std::lock_guard<std::mutex> lock(g_fileMutex);
    result.serial = serial_;
    // MoveFile never replaces the target: an archive of the same minute stays as it is.
    result.moved = win::MoveFile(path_, result.archivePath);
    return result;
}

void JobLog::SetLineObserver(LineObserver observer) {
    // An empty function is stored as null, which turns observation off.
    auto held = observer ? std::make_shared<const LineObserver>(std::move(observer)) : nullptr;
    std::lock_guard<std::mutex> lock(observerMutex_);
    observer_ = std::move(held);
}

}  // namespace engine
