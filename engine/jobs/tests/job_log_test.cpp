/*
 * Checks the job log at three levels: the text of single lines, the choice of lines to keep, and a
 * JobLog at work on a real file in a sandbox. The fixture gives JobLog a clock that the tests set,
 * which fixes the age of a line and the name of an archive. Lines enter through Append or are put
 * straight into the file by Write, and the serial counts the appended ones alone. PurgeOldLines
 * and ArchiveLog then rewrite or move that same file, so the order of calls within a test matters.
 */
#include "engine/jobs/job_log.h"

#include <atomic>
#include <ctime>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/local_time.h"
#include "testsupport/sandbox.h"

using namespace engine;

namespace {

using zmtest::LocalSeconds;

JobLogTime Time(int year, int month, int day, int hour, int minute, int second) {
    return JobLogTime{year, month, day, hour, minute, second};
}

// Starts with the space of a completed line and puts the job at ten o'clock on the given day; rest
// replaces everything after the time.
std::string Dated(const char* date, const char* rest = "[1Secs]{00001}(C:\\j.ply) Completed") {
    return std::string(" ") + date + "-10:00:00" + rest + "\n";
}

class JobLogFile : public ::testing::Test {
  protected:
    JobLogFile() { box_.MakeDir("prog"); }

    std::string LogPath() const { return JobLogPath(box_.WinPath("prog") + "\\"); }
    std::string Read() const { return box_.ReadFile("prog/zm.log"); }
    void Write(const std::string& text) const { box_.WriteFile("prog/zm.log", text); }

    // The order of these members matters: log_ takes its path from box_ and reads now_ through the
    // lambda, so both must exist before it. now_ is atomic because one test uses the log from
    // several threads.
    zmtest::Sandbox box_;
    std::atomic<int64_t> now_{LocalSeconds(2004, 3, 31)};
    JobLog log_{LogPath(), [this] { return now_.load(); }};
};

}  // namespace

TEST(JobLogLines, FormatsAsTheFileHoldsThem) {
    const JobLogTime t = Time(2004, 3, 1, 9, 5, 7);
    EXPECT_EQ(FormatJobCompletedLine(t, 42, 7, "C:\\jobs\\a.ply"),
              " 2004/03/01-09:05:07[42Secs]{00007}(C:\\jobs\\a.ply) Completed\n");
    EXPECT_EQ(FormatJobFailedLine(t, 0, 32767, "C:\\a.ply", 0x10000006u, "Device not found"),
              "X2004/03/01-09:05:07[0Secs]{32767}(C:\\a.ply) Error 10000006 , Device not found\n");
    EXPECT_EQ(FormatRejectedTiffLine(Time(2003, 12, 31, 23, 59, 1), "C:\\in\\p.tif"),
              "X2003/12/31-23:59:01 Error:C:\\in\\p.tif ,Incorrect 1-Bit Tiff Format\n");
    // "%.05d": at least five digits, more when the number needs them.
    EXPECT_NE(FormatJobCompletedLine(t, 1, 123456, "x").find("{123456}"), std::string::npos);
    EXPECT_NE(FormatJobCompletedLine(t, 1, 0, "x").find("{00000}"), std::string::npos);

    // Every line matches the pattern of its format, its kind is told by its start, and its
    // date stands at the fixed columns.
    const std::string date = R"((\d{4})/(\d{2})/(\d{2})-(\d{2}):(\d{2}):(\d{2}))";
    struct Case {
        std::string line;
        std::string pattern;
        JobLogLineKind kind;
    };
    // With the same time, failed and rejected lines share their first 20 characters, the X and the
    // date. They differ only after that, "[" against " Error:", so telling them apart takes more
    // than the first character.
    const Case cases[] = {
        {FormatJobCompletedLine(t, 3, 12, "\\\\srv\\share\\job 1.ply"),
         "^ " + date + R"(\[(\d+)Secs\]\{(\d{5,})\}\((.*)\) Completed\n$)",
         JobLogLineKind::Completed},
        {FormatJobFailedLine(t, 3, 12, "C:\\j.ply", 0x20000001u, "Error:0x20000001"),
         "^X" + date + R"(\[(\d+)Secs\]\{(\d{5,})\}\((.*)\) Error ([0-9A-F]+) , (.*)\n$)",
         JobLogLineKind::Failed},
        {FormatRejectedTiffLine(t, "C:\\in\\8bit.tif"),
         "^X" + date + R"( Error:(.*) ,Incorrect 1-Bit Tiff Format\n$)", JobLogLineKind::Rejected},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(std::regex_match(c.line, std::regex(c.pattern)));
        EXPECT_EQ(ClassifyJobLogLine(c.line), c.kind);
        EXPECT_EQ(JobLogLineDate(c.line), 20040301);
    }
    // A leading ">" makes a message, but a leading space alone does not make a completed line.
    EXPECT_EQ(ClassifyJobLogLine(">plug-in says hello"), JobLogLineKind::Message);
    EXPECT_EQ(ClassifyJobLogLine(""), JobLogLineKind::Other);
    EXPECT_EQ(ClassifyJobLogLine(" short"), JobLogLineKind::Other);
}

TEST(JobLogLines, NamesAndDates) {
    EXPECT_EQ(JobLogPath("C:\\zm\\"), "C:\\zm\\\\zm.log");
    // The stamp stops at the minute: 23:59:30 gives 200312312359. Two archives made within one
    // minute therefore get the same name, which the archive test below relies on.
    EXPECT_EQ(JobLogArchiveName("C:\\zm\\\\zm.log", Time(2003, 12, 31, 23, 59, 30)),
              "C:\\zm\\\\zm.log.200312312359.txt");

    // Dates that do not convert count as 0 in their place.
    EXPECT_EQ(JobLogLineDate(" 2004/03/01-"), 20040301);
    EXPECT_EQ(JobLogLineDate("X2004/3/ 1"), 20040301);  // atoi reads " 1" and "3/" alike
    // Dates are held as year * 10000 + month * 100 + day, so they compare in calendar order. A
    // missing month and day leave 20040000. A line with no date gives 0, which is below a real
    // cutoff, so trimming drops it.
    EXPECT_EQ(JobLogLineDate(" 2004"), 20040000);
    EXPECT_EQ(JobLogLineDate("garbage line\n"), 0);
    EXPECT_EQ(JobLogLineDate(""), 0);

    // The cutoff is the oldest day still kept: 30 days before 31 March is 1 March. Negative days
    // count as 0, which keeps today only.
    EXPECT_EQ(JobLogCutoffDate(LocalSeconds(2004, 3, 31), 30), 20040301);
    EXPECT_EQ(JobLogCutoffDate(LocalSeconds(2004, 3, 31), 0), 20040331);
    EXPECT_EQ(JobLogCutoffDate(LocalSeconds(2004, 3, 31), -5), 20040331);
    EXPECT_EQ(JobLogCutoffDate(LocalSeconds(2004, 3, 31), 365),
              20030401);  // 2004 has a 29 February
}

TEST(JobLogLines, TrimmingKeepsWholeLines) {
    // A line longer than a read buffer stays one line: an old one goes whole, even when its
    // tail looks like a recent date, and a recent one keeps its tail.
    std::string oldLong = Dated("2004/01/15", "[1Secs]{00001}(C:\\");
    oldLong.pop_back();
    // The padding brings the line to 511 characters, so the false date starts at offset 511 with
    // the leading space of a real line. A reader that cut lines after 511 characters would take
    // this tail for a line of 30 March and keep it.
    oldLong += std::string(511 - oldLong.size(), 'a') + " 2004/03/30 tail)\n";
    std::string recentLong = Dated("2004/03/30", "[1Secs]{00002}(C:\\");
    recentLong.pop_back();
    // Here the danger is the reverse: cut in pieces, the rest of the line would show no date and
    // be lost.
    recentLong += std::string(700, 'b') + ") Completed\n";
    const std::string text = oldLong + recentLong + "no date\n" + Dated("2004/03/01") +
                             Dated("2004/02/29") + Dated("2004/03/31").substr(0, 30);

    // Three of the six lines stay. The long old one, the undated one and 29 February fall below
    // the cutoff.
    const auto kept = SelectRecentLines(text, 20040301);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0], recentLong);
    EXPECT_EQ(kept[1], Dated("2004/03/01"));
    // A last line cut short keeps its text and gets its line feed, so that the next append
    // starts a line of its own.
    EXPECT_EQ(kept[2], Dated("2004/03/31").substr(0, 30) + "\n");
}

TEST_F(JobLogFile, AppendsFileLinesOnly) {
    const std::string done = FormatJobCompletedLine(Time(2004, 3, 31, 8, 0, 0), 5, 1, "C:\\a.ply");
    const std::string failed =
        FormatJobFailedLine(Time(2004, 3, 31, 8, 1, 0), 5, 2, "C:\\b.ply", 0x10000006u, "nope");
    bool written = false;
    EXPECT_EQ(log_.Append(done, &written), 1u);
    EXPECT_TRUE(written);
    // written still holds true from the line before, so this shows that it is set to false. The
    // message takes number 2 although it never reaches the file.
    EXPECT_EQ(log_.Append(">a plug-in message\n", &written), 2u);
    EXPECT_FALSE(written);
    EXPECT_EQ(log_.Append(failed), 3u);
    EXPECT_EQ(Read(), done + failed);

    // A log in a folder that does not exist loses the line, nothing more.
    JobLog lost(box_.WinPath("missing\\zm.log"));
    lost.Append(done, &written);
    EXPECT_FALSE(written);
    EXPECT_FALSE(box_.Exists("missing"));
}

TEST_F(JobLogFile, ObserverSeesEveryLineOfTheFile) {
    std::vector<std::pair<std::string, JobLogLineKind>> seen;
    log_.SetLineObserver([&](std::string_view line, JobLogLineKind kind) {
        seen.emplace_back(std::string(line), kind);
    });
    const JobLogTime t = Time(2004, 3, 31, 8, 0, 0);
    log_.Append(FormatJobCompletedLine(t, 1, 1, "C:\\a.ply"));
    log_.Append(">message\n");
    log_.Append(FormatRejectedTiffLine(t, "C:\\p.tif"));
    log_.Append(FormatJobFailedLine(t, 1, 2, "C:\\b.ply", 0x10000000u, "x"));
    // The message was not reported: the observer hears of lines meant for the file, in the order
    // they were appended.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].second, JobLogLineKind::Completed);
    EXPECT_EQ(seen[1].second, JobLogLineKind::Rejected);
    EXPECT_EQ(seen[2].second, JobLogLineKind::Failed);
    EXPECT_EQ(seen[2].first, FormatJobFailedLine(t, 1, 2, "C:\\b.ply", 0x10000000u, "x"));

    // Also told when the file cannot be written; no longer once the observer is removed.
    JobLog lost(box_.WinPath("missing\\zm.log"));
    lost.SetLineObserver([&](std::string_view line, JobLogLineKind) {
        seen.emplace_back(line, JobLogLineKind::Other);
    });
    lost.Append(FormatJobCompletedLine(t, 1, 3, "C:\\c.ply"));
    EXPECT_EQ(seen.size(), 4u);
    log_.SetLineObserver({});
    log_.Append(FormatJobCompletedLine(t, 1, 4, "C:\\d.ply"));
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(JobLogFile, PurgeDropsLinesOlderThanTheDaysKept) {
    Write(Dated("2004/02/29") + Dated("2004/03/01") +
          "X2004/03/31-10:00:00 Error:C:\\p.tif ,"
          "Incorrect 1-Bit Tiff Format\n" +
          "\n");
    // The message leaves no trace in the file but makes the serial 1, as the lines put there by
    // Write are not counted.
    log_.Append(">shown only\n");
    auto contents = log_.PurgeOldLines(30);
    EXPECT_TRUE(contents.ok);
    EXPECT_EQ(contents.serial, 1u);
    const std::string kept =
        Dated("2004/03/01") + "X2004/03/31-10:00:00 Error:C:\\p.tif ,Incorrect 1-Bit Tiff Format\n";
    EXPECT_EQ(Read(), kept);
    ASSERT_EQ(contents.lines.size(), 2u);
    EXPECT_EQ(contents.lines[0], Dated("2004/03/01"));

    // A day later 03/01 goes too.
    now_ = LocalSeconds(2004, 4, 1);
    contents = log_.PurgeOldLines(30);
    EXPECT_EQ(contents.lines.size(), 1u);
    EXPECT_EQ(Read(), kept.substr(Dated("2004/03/01").size()));

    // No log: no lines, and no file made.
    JobLog none(box_.WinPath("other\\zm.log"));
    // With the folder present a log could have been created, so its absence shows that purging
    // makes none.
    box_.MakeDir("other");
    contents = none.PurgeOldLines(30);
    EXPECT_TRUE(contents.ok);
    EXPECT_TRUE(contents.lines.empty());
    EXPECT_FALSE(box_.Exists("other/zm.log"));
}

TEST_F(JobLogFile, ArchiveNeverReplacesAnExistingFile) {
    now_ = LocalSeconds(2003, 12, 31, 23, 59);
    Write(Dated("2003/12/31"));
    auto archived = log_.ArchiveLog();
    EXPECT_TRUE(archived.moved);
    EXPECT_EQ(archived.archivePath, LogPath() + ".200312312359.txt");
    EXPECT_EQ(box_.ReadFile("prog/zm.log.200312312359.txt"), Dated("2003/12/31"));
    EXPECT_FALSE(box_.Exists("prog/zm.log"));

    // The next line starts a new log; a second wrap within the same minute finds the name
    // taken and keeps the log under its own name.
    log_.Append(Dated("2003/12/31", "[1Secs]{00000}(C:\\k.ply) Completed"));
    // The new line carries {00000} where the archived one has {00001}, so the checks on the
    // contents can tell the two files apart.
    archived = log_.ArchiveLog();
    EXPECT_FALSE(archived.moved);
    EXPECT_EQ(box_.ReadFile("prog/zm.log.200312312359.txt"), Dated("2003/12/31"));
    EXPECT_EQ(Read(), Dated("2003/12/31", "[1Secs]{00000}(C:\\k.ply) Completed"));
    EXPECT_EQ(archived.serial, 1u);

    // No log: nothing to move.
    box_.WriteFile("prog/zm.log.200312312359.txt", "");
    // The new minute gives a free name, ending in 200401010000.txt, and the move succeeds. It
    // leaves no log behind, so the second call reports false.
    now_ = LocalSeconds(2004, 1, 1, 0, 0);
    EXPECT_TRUE(log_.ArchiveLog().moved);
    EXPECT_FALSE(log_.ArchiveLog().moved);
}

TEST_F(JobLogFile, AppendsFromSeveralThreadsSurviveTrims) {
    Write(Dated("2004/02/01") + Dated("2004/03/30"));
    constexpr int kThreads = 4;
    constexpr int kLines = 150;
    std::atomic<int> running{kThreads};
    std::vector<std::thread> writers;
    for (int w = 0; w < kThreads; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kLines; ++i) {
                // Thread and counter go in as seconds and job number, which makes each of the 600
                // lines unique and lets the final count find it.
                log_.Append(FormatJobCompletedLine(Time(2004, 3, 31, 10, 0, 0), w, i,
                                                   "C:\\w" + std::to_string(w) + ".ply"));
                if (i % 10 == 0)
                    log_.Append(">message from a worker\n");
            }
            --running;
        });
    }
    int trims = 0;
    // Trims run while the writers append. The test for trims == 0 forces one trim even if the
    // writers have already finished.
    while (running.load() > 0 || trims == 0) {
        EXPECT_TRUE(log_.PurgeOldLines(30).ok);
        ++trims;
    }
    for (auto& t : writers)
        t.join();

    // The writers have been joined, so this trim returns the final contents. A multiset keeps
    // duplicates, so a count of 1 means that a line was neither lost nor doubled.
    const auto contents = log_.PurgeOldLines(30);
    std::multiset<std::string> lines(contents.lines.begin(), contents.lines.end());
    // The line of 30 March and 4 * 150 appended ones make 601; the line of 1 February is gone.
    EXPECT_EQ(contents.lines.size(), 1u + kThreads * kLines);
    EXPECT_EQ(lines.count(Dated("2004/03/30")), 1u);
    for (int w = 0; w < kThreads; ++w)
        for (int i = 0; i < kLines; ++i)
            EXPECT_EQ(lines.count(FormatJobCompletedLine(Time(2004, 3, 31, 10, 0, 0), w, i,
                                                         "C:\\w" + std::to_string(w) + ".ply")),
                      1u);
    // Messages count as well, 15 from each thread: 4 * (150 + 15) = 660.
    EXPECT_EQ(contents.serial, uint64_t{kThreads} * (kLines + kLines / 10));
}

TEST_F(JobLogFile, ALogThatCannotBeReadIsLeftAlone) {
    // Something that exists under the log's name but cannot be read as a file is never
    // replaced by an empty log.
    box_.WriteFile("prog/zm.log/inside.txt", "keep");
    const auto contents = log_.PurgeOldLines(30);
    // A missing log gives ok with no lines, but here a folder holds the log's name and ok is
    // false, so a caller can tell an absent log from an unreadable one.
    EXPECT_FALSE(contents.ok);
    EXPECT_TRUE(contents.lines.empty());
    EXPECT_EQ(box_.ReadFile("prog/zm.log/inside.txt"), "keep");
}
