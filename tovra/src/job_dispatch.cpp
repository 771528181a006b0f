// The hot-folder poll, the start of a job and the job thread (see job_dispatch.h).
#include "tovra/job_dispatch.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/jobs/generated_layouts.h"
#include "engine/jobs/page_files.h"
#include "engine/layout/ply_layout.h"
#include "imaging/tif_file.h"
#include "jobfolder/separation_names.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "tovra/strings.h"
#include "tovra/tovra_app.h"

namespace tovra {
namespace {

// A job result is one 32-bit word. Zero means success, and a failure is kResultFailure plus an
// error code in the low bits: device not found gives 0x10000000 + 6 = 0x10000006.
constexpr uint32_t kResultFailure = 0x10000000;
// Used as a mask, so a result counts as failed when either of the two bits is set, not just the
// one added in this file.
constexpr uint32_t kResultFailureBits = 0x30000000;
// The next two bits put a failed job back in the queue, at position 0 or at -1. When both are set,
// the front wins.
constexpr uint32_t kResultFront = 0x04000000;
constexpr uint32_t kResultEnd = 0x02000000;
constexpr uint32_t kResultDisableOutput = 0x08000000;
// After sequence number 32767 the count goes back to 0.
constexpr int32_t kJobSequenceMax = 0x7FFF;
constexpr int32_t kDeviceNotFound = 6;
// Bounds how late the JobTime pause notices a stop: about a tenth of a second.
constexpr uint32_t kSleepStepMs = 100;

// An empty folder counts as having no separator, so InFolder("", "a.tif") gives "\a.tif".
bool EndsInSeparator(const std::string& folder) {
    return !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
}

std::string InFolder(const std::string& folder, const std::string& name) {
    return EndsInSeparator(folder) ? folder + name : folder + "\\" + name;
}

// The size test comes first because this form of std::equal reads as many characters from b as a
// holds. The casts matter because tolower is undefined for negative char values.
bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The dot is part of the result: "a.b.tif" gives ".tif", and a name without a dot gives an empty
// string.
std::string ExtensionOf(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// The job thread as the application object sees it.
class JobThread final : public JobThreadControl {
  public:
    // The thread starts inside the constructor and keeps only the pointer, so the parameter block
    // must outlive this object.
    JobThread(JobThreadParam* param, std::atomic<int32_t>* cancel)
        : cancel_(cancel), thread_([param] { JobThreadProc(param); }) {}
    // Destroying a std::thread that is still joinable terminates the program, so the destructor
    // waits for the job to end.
    ~JobThread() override { Join(); }
    // Raises the flag and returns at once. The job ends when its own code next looks at the flag,
    // so a caller that needs it finished must also call Join.
    void RequestStop() override { cancel_->store(1); }
    // A second call does nothing, which JoinEndedJobThread relies on: it joins, then destroys the
    // object, whose destructor joins again.
    void Join() override {
        if (thread_.joinable())
            thread_.join();
    }

  private:
    std::atomic<int32_t>* cancel_;
    std::thread thread_;
};

}  // namespace

// Pickup rule: a file is taken only when two polls in a row see the same size and modification
// time and it is not in use. A file still growing from 4 MB to 6 MB between two polls is refused
// at the second and compared with 6 MB at the third.
bool MayTakeFile(const std::string& path, const PollSeenFile& now, const PollSeenFiles& previous,
                 PollSeenFiles& next) {
    // Recorded before any return, so a file refused now has something to be compared with at the
    // next poll.
    next[path] = now;
    const auto seen = previous.find(path);
    if (seen == previous.end() || !(seen->second == now))
        return false;
    // Asked last, so the file is probed only once it has stopped changing.
    return !win::IsFileInUse(path);
}

// ---- The poll

void CTovraApp::PollHotFolders() {
    // 1. No second tick while the poll runs.
    m_loop.KillTimer(kPollTimer);
    // 2.
    std::vector<std::string> names;
    // Without the device dialog the list stays empty and the poll does nothing but set its timer
    // again.
    if (m_pDeviceSetupMgrDlg)
        m_pDeviceSetupMgrDlg->GetDeviceList(names);
    // The swap leaves pollSeen_ empty. It is refilled only with files met in this poll, so files
    // that have vanished drop out by themselves.
    PollSeenFiles previous;
    previous.swap(pollSeen_);
    // PollDevice records what it sees in pollSeen_ against `previous`.
    pollPrevious_ = &previous;
    // A device with polling off also returns true, so waiting jobs get a chance to start even when
    // no folder brings anything new.
    for (const std::string& name : names)
        if (PollDevice(name))
            TryStartJob();
    // The pointer refers to a local of this function and must not survive it.
    pollPrevious_ = nullptr;
    // 3.
    const int32_t seconds = std::max<int32_t>(m_profile.pollingTime, 1);
    // Set again only after all devices are done, so the interval runs from the end of one poll to
    // the start of the next. A pollingTime of 0 or less is raised to 1, which gives 1000 ms.
    m_loop.SetTimer(kPollTimer, static_cast<uint32_t>(seconds) * 1000u, [this] { OnPollTimer(); });
}

// The result tells the caller whether to try to start a job, not whether files were found. It is
// false only for an enabled device without a polling folder.
bool CTovraApp::PollDevice(const std::string& name) {
    DeviceListEntry* entry = nullptr;
    if (!m_pDeviceSetupMgrDlg->FindDevice(name, &entry) || !entry || !entry->pollingEnable)
        return true;
    // The rest of the poll works on a copy and does not depend on the entry staying valid.
    const DeviceListEntry device = *entry;
    m_strPollingDir = device.pollingDir;
    if (m_strPollingDir.empty())
        return false;
    // With scanType 1 the folder holds TIFF files, and each gets a generated layout. Otherwise the
    // files found are themselves the layouts.
    const bool tiffInput = device.scanType == 1;
    const bool jobBal = m_profile.jobBal != 0;
    const std::string folder = m_strPollingDir;

    if (tiffInput && device.moveTiffTo.empty()) {
        // The moved files would land in the root of the current drive: the device's TIFF
        // input is left where it is, and the operator is told once.
        const bool logged = std::any_of(noMoveTiffToLogged_.begin(), noMoveTiffToLogged_.end(),
                                        [&](const std::string& n) { return SameNoCase(n, name); });
        if (!logged) {
            noMoveTiffToLogged_.push_back(name);
            if (m_dlgOutputLog)
                m_dlgOutputLog->AppendLine(">" + name + ": MoveTiffTo is empty, TIFF input of " +
                                           folder + " is not taken");
        }
        return true;
    }
    // With JobBal a busy queue takes nothing from this device: its files stay where they are
    // (and are only looked at, for the pickup rule).
    const bool busy = jobBal && m_pQueueManager && m_pQueueManager->IsQueueBusy();

    // For the folder C:\in this gives C:\in\*.* with TIFF input, and C:\in\*ply when plyExt is
    // "ply".
    const std::string pattern =
        folder + (EndsInSeparator(folder) ? "*" : "\\*") + (tiffInput ? ".*" : m_profile.plyExt);
    std::vector<win::FindData> found;
    win::FindFiles(pattern, found);

    std::vector<PollCandidate> candidates;
    for (const win::FindData& f : found) {
        if (f.IsDirectory() || f.IsDots())
            continue;
        const std::string source = InFolder(folder, f.name);
        // MayTakeFile must stand before the busy test: it records the file even when the queue is
        // busy. The other way round, files would have no history when the queue frees up and would
        // wait one poll longer.
        if (!MayTakeFile(source, {f.size, f.mtimeSec, f.mtimeNsec}, *pollPrevious_, pollSeen_) ||
            busy)
            continue;
        if (!tiffInput) {
            PollCandidate c;
            c.name = f.name;
            c.path = folder + "\\" + f.name;
            candidates.push_back(std::move(c));
            continue;
        }
        const std::string unique =
            engine::MakeUniqueName(f.name, device.moveTiffTo, ExtensionOf(f.name), '~');
        const std::string moved = InFolder(device.moveTiffTo, unique);
        // A file that cannot be moved stays in the hot folder with its record, so the next poll
        // can try it again.
        if (!win::MoveFile(source, moved))
            continue;
        // The file has left the folder. Without its record, a later file of the same name has to
        // pass the two-poll rule from the start.
        pollSeen_.erase(source);
        imaging::CTifFile tif;
        // From here on a failure only skips the file: it stays in the moveTiffTo folder and gets
        // no queue entry.
        if (!tif.Open(moved.c_str()))
            continue;
        imaging::ZMIMGINFO info{};
        tif.GetImgInfo(&info);
        tif.Close();
        // Samples deeper than one bit are refused with a log line; an 8-bit scan ends here.
        if (info.bitsPerSample > 1) {
            const engine::JobLogTime now = engine::JobLogLocalTime(m_pJobLog->Now());
            m_dlgOutputLog->AppendLine(engine::FormatRejectedTiffLine(now, moved));
            continue;
        }
        // The TIFF's own extension stays in the name: "scan.tif" becomes "scan.tif.ply" in the
        // temporary folder.
        const std::string layoutName = unique + "." + m_profile.plyExt;
        const std::string layoutPath = m_strTempPath + layoutName;
        // Syncing is left to the caller, so the layouts of one poll can be flushed together below
        // instead of one by one. A nonzero return means there is no layout to queue.
        if (engine::WriteSingleTiffPly(layoutPath, moved, static_cast<int32_t>(info.xResolution),
                                       info.width, info.height, engine::LayoutSync::kByCaller) != 0)
            continue;
        PollCandidate c;
        c.name = layoutName;
        c.path = layoutPath;
        candidates.push_back(std::move(c));
        // With JobBal one converted TIFF is enough, so later files are neither moved nor converted
        // in this poll.
        if (jobBal)
            break;
    }
    if (tiffInput && !candidates.empty()) {
        // The poll's layouts reach the disk together before the queue names them; one that
        // does not is not queued.
        std::vector<std::string> written;
        for (const PollCandidate& c : candidates)
            written.push_back(c.path);
        std::vector<bool> durable;
        // The per-file flags line up with the candidates by index and are consulted only when the
        // call reports a failure.
        if (!win::FlushFilesToDisk(written, durable)) {
            std::vector<PollCandidate> kept;
            for (size_t i = 0; i < candidates.size(); ++i) {
                if (durable[i])
                    kept.push_back(std::move(candidates[i]));
                else
                    win::DeleteFile(candidates[i].path);
            }
            candidates = std::move(kept);
        }
    }
    // Also reached when every layout was dropped by the flush. Returning here guarantees at least
    // one candidate to the code below.
    if (candidates.empty())
        return true;
    // The time and the parts of the name are filled in before the sort. A file whose details
    // cannot be read keeps the default time.
    for (PollCandidate& c : candidates) {
        win::FileInfo info;
        if (win::GetFileInfo(c.path, info))
            c.mtime = static_cast<int32_t>(info.mtimeSec);
        jobfolder::ParseSeparationFileName(c.name, c.jobName, c.jobLetter, c.page, c.plate,
                                           c.secondNumber);
    }
    // Sorting comes before the cut below, so JobBal keeps the first candidate in queue order and
    // not the first one found.
    engine::SortQueueEntries(candidates);
    // The list is not empty here, so this only ever shortens it. Layouts cut off stay in the
    // folder with their records and can be taken at the next poll if unchanged.
    if (jobBal)
        candidates.resize(1);
    // One save of the queue for the whole poll.
    std::vector<std::string> paths;
    for (const PollCandidate& c : candidates)
        paths.push_back(c.path);
    std::vector<int> submitted;
    m_pQueueManager->SubmitFiles(paths, name, &submitted);
    // The flags match the paths by index. Generated layouts are left out because their TIFF
    // records were erased at the move.
    for (size_t i = 0; i < candidates.size(); ++i)
        if (!submitted[i] && !tiffInput)
            pollSeen_.erase(candidates[i].path);  // looked at afresh next time
    return true;
}

// Starts at most one job, and none while a job runs or output is disabled.
void CTovraApp::TryStartJob() {
    if (m_bJobRunning || m_bDisableOutput || !m_pQueueManager)
        return;
    std::string path;
    if (!m_pQueueManager->TakeNextJob(path))
        return;
    // Must be set before StartNextJob, which copies it for the thread and looks up the job's flags
    // by it.
    m_strCurJobPath = path;
    // The device comes from the queue entry, so the job started need not belong to the device just
    // polled.
    const int index = m_pQueueManager->FindJobDevice(path);
    StartNextJob(m_pQueueManager->GetJobDeviceAt(index));
}

// ---- The start of a job

void CTovraApp::JoinEndedJobThread() {
    // Join blocks the caller, so this is for a thread that has already cleared m_bJobRunning and
    // is about to return.
    if (jobThread_) {
        jobThread_->Join();
        jobThread_.reset();
    }
}

// Gathers the values into a new constant object for each job, so later changes to the profile do
// not reach a job that is running.
std::shared_ptr<const engine::RipOutSettings> CTovraApp::BuildRipOutSettings() const {
    auto s = std::make_shared<engine::RipOutSettings>();
    const ProfileValues& p = m_profile;
    s->engine = *Settings();
    s->preciseImage = p.preciseImage;
    s->ditherMethod = p.ditherMethod;
    s->ditherFlag = p.ditherFlag;
    s->textSizeInFilmTime = p.textSizeInFilmTime;
    s->isLocalCopy = p.isLocalCopy;
    s->dupDelimeter = p.dupDelimeter;
    s->resetDriver = p.resetDriver;
    s->compression = p.compression;
    s->diskForSystem = p.diskForSystem;
    s->noTimeDiff = m_nNoTimeDiff;
    s->localDisk = p.localDisk;
    s->tempDir = m_strTempPath;
    s->programDir = m_strProgramDir;
    return s;
}

std::shared_ptr<const engine::RipDeviceValues> CTovraApp::BuildRipDeviceValues() const {
    auto d = std::make_shared<engine::RipDeviceValues>();
    d->deviceName = m_strCurDevName;
    d->mediaWidth = m_fMediaWidth;
    d->mediaLength = m_fMediaLength;
    d->topMargin = m_fTopMargin;
    d->leftMargin = m_fLeftMargin;
    d->rightMargin = m_fRightMargin;
    d->bottomMargin = m_fBottomMargin;
    d->centerWidth = m_nCenterWidth;
    d->centerHeight = m_nCenterHeight;
    d->cassette = m_nCassetteNo;
    d->isCutAfterPage = m_nIsCutAfterPage;
    d->cutAfterPages = m_nCutAfterPages;
    // Resolution -1 marks the default exposure, where the last entry wins. For other resolutions
    // emplace keeps the first: 2400 with value 10 and then 2400 with value 12 leaves 10.
    for (const ExposureEntry& e : m_exposureTable) {
        if (e.resolution == -1)
            d->defaultExposure = e.value;
        else
            d->exposures.emplace(e.resolution, e.value);  // the first entry of a resolution
    }
    d->folioInverse = m_nFolioInverse;
    d->folioMirror = m_nFolioMirror;
    d->foilioRotate = m_nFoilioRotate;
    d->allowStopStart = m_nAllowStopStart;
    d->extProof = m_nExtProof;
    d->prfDpi = m_nPrfDpi;
    d->caliFile = m_strCaliFile;
    d->passCali = m_nPassCali;
    d->waitCantrel = m_nWaitCantrel;
    return d;
}

void CTovraApp::StartNextJob(const std::string& deviceName) {
    // 2. The thread of the job before has ended (m_bJobRunning was 0): it is let go first.
    JoinEndedJobThread();
    // Cleared before the device is selected, because a failed selection stores its error here for
    // the thread to find.
    m_nJobError = 0;
    // Raised before the thread exists, so a further TryStartJob in the same poll already sees a
    // running job.
    m_bJobRunning.store(1, std::memory_order_release);
    // 3.
    if (!m_pRipApp)
        m_pRipApp = std::make_unique<engine::RipOutApp>();
    m_pRipApp->hooks = m_pHooks.get();
    // Built on *m_pRipApp, so that object has to exist first. Both are kept for later jobs.
    if (!m_pRipOut)
        m_pRipOut = std::make_unique<engine::CRipOut>(*m_pRipApp);
    m_jobThreadParam.pRipOut = m_pRipOut.get();
    m_jobThreadParam.pApp = this;
    m_jobThreadParam.strJobPath = m_strCurJobPath;
    m_strErrorText.clear();
    // 4. A device that cannot be selected still gets its job thread, which fails at once.
    if (SelectDevice(deviceName.c_str()) != 0) {
        // JobThreadProc sees this code, skips RipJob and ends with 0x10000006. The text set here
        // is kept as the job's error text.
        m_nJobError = kDeviceNotFound;
        m_strErrorText =
            FillPercentS(engine::RipOutString(engine::IDS_DEVICE_NOT_FOUND), deviceName);
    }
    // 5.
    m_dRipPercent = 0;
    m_dOutputPercent = 0;
    // Cleared before the progress timer is set, so no tick can take the previous job's end for
    // this one's.
    m_bJobDone.store(0, std::memory_order_release);
    m_loop.SetTimer(kProgressTimer, kProgressTimerMs, [this] { OnProgressTimer(); });
    m_bEnableFilmOutput = 0;
    m_bEnableSetup = 0;
    m_bEnableStopPrinting = 1;
    // 6.
    int32_t sequence = m_nJobSequence.load() + 1;
    // 32767 + 1 passes the limit, so the number restarts at 0 and the log is archived at the same
    // moment.
    if (sequence > kJobSequenceMax) {
        sequence = 0;
        if (m_dlgOutputLog)
            m_dlgOutputLog->ArchiveLog();
    }
    m_nJobSequence = sequence;
    // Saved at the start of the job, so a number is used up even when the job fails.
    win::AppWriteProfileInt(kProgramSection, "JobSequence", sequence);
    // 7.
    uint32_t flags = 0;
    if (m_pQueueManager) {
        // JOB_FLAGS_NONE means there are no flags to act on, so the whole word becomes 0 and the
        // thread's flag tests stay false.
        flags = m_pQueueManager->GetJobFlagsAt(m_pQueueManager->FindJobDevice(m_strCurJobPath));
        if (flags & engine::JOB_FLAGS_NONE)
            flags = 0;
    }
    m_nJobFlags = flags;
    // The job works with the settings and device values of this moment.
    JobThreadParam& param = m_jobThreadParam;
    param.bCopyAfterOutput = m_bCopyAfterOutput;
    param.strCopyAfterOutputDir = m_strCopyAfterOutputDir;
    param.bRemoveSrc = m_bRemoveSrc;
    param.bPersistHiRes = m_bPersistHiRes;
    param.bPopupErr = m_profile.popupErr;
    param.nJobTime = m_profile.jobTime;
    param.checks = GetPageCheckSettings();
    param.bSendToVarnhold = m_dlgVarnhold.m_nEnableVarnhold;
    engine::RipOutApp& rip = *m_pRipApp;
    rip.store = m_pDeviceStore.get();
    rip.settings = BuildRipOutSettings();
    rip.device = BuildRipDeviceValues();
    rip.rasterFormat = m_rasterFormat;
    rip.pluginPrivate = m_pPluginPrivate;
    // RequestStop writes to this same flag. A stop left over from the last job would end the new
    // one, so it is reset before the thread is created.
    rip.cancel = 0;
    rip.errorText.clear();
    rip.jobSequence = sequence;
    rip.title = win::GetAppName();
    // Passed by address, unlike the settings and device values above, so the list has to outlive
    // the job.
    rip.calibrations = &m_calibList;
    m_bStopOutput = 0;
    // 8.
    jobThread_ = std::make_unique<JobThread>(&param, &rip.cancel);
}

// ---- The job thread

uint32_t JobThreadProc(JobThreadParam* param) {
    CTovraApp& app = *param->pApp;
    engine::RipOutApp& rip = *app.m_pRipApp;
    const std::string path = param->strJobPath;
    // 1-2.
    app.m_bJobDone.store(0, std::memory_order_release);
    auto layout = std::make_unique<engine::CPlyLayout>();
    const int64_t start = app.m_pJobLog->Now();
    // 3.
    uint32_t result = 0;
    // The check runs even when the device could not be selected, and it fills the layout that the
    // later steps use for error text and page files.
    if (!engine::CheckImages(*layout, path, param->checks)) {
        result = kResultFailure + static_cast<uint32_t>(layout->m_nErrorCode);
    } else if (app.m_nJobError == 0) {
        result = param->pRipOut->RipJob(path);
        // An error text that is already set is kept; the one from the output fills only an empty
        // one.
        if (!rip.errorText.empty() && app.m_strErrorText.empty())
            app.m_strErrorText = rip.errorText;
        // JobTime: a pause after the output, ended early by a stop.
        if (param->nJobTime > 0) {
            // The steady clock keeps the pause at its length when the system time is changed. The
            // pause follows a failed output too.
            const auto until = std::chrono::steady_clock::now() +
                               std::chrono::seconds(static_cast<int64_t>(param->nJobTime));
            while (!rip.cancel && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(kSleepStepMs));
        }
    }
    // 4.
    if (app.m_nJobError != 0)
        result = kResultFailure + static_cast<uint32_t>(app.m_nJobError.load());

    engine::CQueueManager& queue = *app.m_pQueueManager;
    // Stays empty unless FinishCurrentJob fills it, which is why the code that queues a job again
    // falls back to the original path.
    std::string finished;
    if (result == 0) {
        // 5.
        if (param->bRemoveSrc) {
            // Nothing is deleted unless the queue confirms the job. bPersistHiRes spares the page
            // files but not the layout file, and the page files are found through the layout
            // object, which must still exist here.
            if (queue.FinishCurrentJob(finished, false, true)) {
                if (!param->bPersistHiRes)
                    engine::DeletePageFiles(*layout);
                win::DeleteFile(finished);
            }
        } else if (queue.FinishCurrentJob(finished, true, true) && param->bCopyAfterOutput &&
                   !param->strCopyAfterOutputDir.empty()) {
            win::CopyFile(finished, InFolder(param->strCopyAfterOutputDir, win::PathName(finished)),
                          false);
        }
    } else {
        // 6.
        queue.FinishCurrentJob(finished, true, false);
        // The most specific text wins: one set by the device selection or the output, then the
        // layout's, then the bare code, such as "Error:0x10000006".
        if (app.m_strErrorText.empty()) {
            if (!layout->m_strErrorText.empty()) {
                app.m_strErrorText += layout->m_strErrorText;
            } else {
                char text[32];
                std::snprintf(text, sizeof text, "Error:0x%x", result);
                app.m_strErrorText = text;
            }
        }
        // The box goes to the main loop: the job thread never waits for an answer.
        if (param->bPopupErr) {
            // The box opens later, when the next job may have cleared m_strErrorText, so it gets
            // its own copy.
            std::string text = app.m_strErrorText;
            app.m_loop.Post(
                [text] { win::MessageBox(nullptr, text, win::GetAppName(), win::MB_OK); });
        }
    }
    // 7.
    const int64_t end = app.m_pJobLog->Now();
    // The JobTime pause lies between the two times and is part of the elapsed value.
    const int32_t elapsed = static_cast<int32_t>(end - start);
    const engine::JobLogTime endTime = engine::JobLogLocalTime(end);
    // 8.
    std::string line;
    // The requeue and disable bits are acted on only for results with a failure bit.
    if ((result & kResultFailureBits) == 0) {
        line = engine::FormatJobCompletedLine(endTime, elapsed, app.m_nJobSequence, path);
    } else {
        if (result & kResultFront)
            queue.AddJob(finished.empty() ? path : finished, 0);
        else if (result & kResultEnd)
            queue.AddJob(finished.empty() ? path : finished, -1);
        // From now on TryStartJob refuses to start anything until the flag is cleared.
        if (result & kResultDisableOutput)
            app.m_bDisableOutput = 1;
        line = engine::FormatJobFailedLine(endTime, elapsed, app.m_nJobSequence, path, result,
                                           app.m_strErrorText);
    }
    // 9.
    if (app.m_nJobFlags & engine::JOB_FLAG_STOP_AFTER) {
        app.m_bDisableOutput = 0;
        app.m_bPolling = 0;
    }
    // 10.
    app.m_dlgOutputLog->AppendLine(line);
    if (app.m_pVarnhold && param->bSendToVarnhold)
        app.m_pVarnhold->VarnholdSendLog(line);
    // 11. The job's strings are written before the main thread can see the job done.
    layout.reset();
    // The order matters: result first, then not running, then done. With the release stores, a
    // thread that reads the done flag with acquire order also sees the result and strings and
    // finds no job running. Nothing shared may be touched after this, because the next job can
    // start.
    app.m_nLastJobResult.store(result, std::memory_order_release);
    app.m_bJobRunning.store(0, std::memory_order_release);
    app.m_bJobDone.store(1, std::memory_order_release);
    return result;
}

}  // namespace tovra
