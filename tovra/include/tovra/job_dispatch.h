// The job dispatch of the output server: the hot-folder poll turns the files that have
// arrived in the devices' hot folders into queued jobs, and the job thread runs one queued job
// at a time: it checks the layout's images, runs the band pipeline, settles the queue entry
// and the job's files by the result word and writes the job's log line.
//
// Pickup: a writer outside the system cannot be kept from a file it is still writing, so a
// file is taken from a hot folder only when no writer of ours holds its advisory lock and its
// size and modification time are what the previous poll saw (a file that keeps growing is
// looked at again at the next poll).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/jobs/page_files.h"
#include "engine/jobs/queue_order.h"

namespace engine {
class CRipOut;
}

namespace tovra {

class CTovraApp;

// The one parameter record of the job thread; it lives as long as the application.
struct JobThreadParam {
    engine::CRipOut* pRipOut = nullptr;
    std::string strJobPath;  // a copy of m_strCurJobPath made when the job starts
    CTovraApp* pApp = nullptr;
    // The values of the job's device at its start.
    int32_t bCopyAfterOutput = 0;
    std::string strCopyAfterOutputDir;
    int32_t bRemoveSrc = 0;
    int32_t bPersistHiRes = 0;
    int32_t bPopupErr = 1;
    int32_t nJobTime = 0;
    int32_t bSendToVarnhold = 0;
    engine::PageCheckSettings checks;  // the image check of the layout
};

// The job thread: the result word of the job.
uint32_t JobThreadProc(JobThreadParam* param);

// One new file found in a hot folder during one poll.
using PollCandidate = engine::PollCandidate;

// What a poll remembers of a file it has seen but not taken.
struct PollSeenFile {
    uint64_t size = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;
    bool operator==(const PollSeenFile&) const = default;
};

// The files of the hot folders as the last poll saw them, by full path (case kept).
using PollSeenFiles = std::map<std::string, PollSeenFile>;

// The pickup rule: true when `path` (as listed now with `now`) may be taken: the previous
// poll saw it with the same size and time and no writer of ours holds it. The file is
// remembered in `next` either way.
bool MayTakeFile(const std::string& path, const PollSeenFile& now, const PollSeenFiles& previous,
                 PollSeenFiles& next);

}  // namespace tovra
