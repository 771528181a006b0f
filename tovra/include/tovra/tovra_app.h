// The application object of the output server: the settings read from the profile, the run
// state of polling and output, the device objects and the current device, the queue, the
// calibration list, the Output Log, the shared text buffer of pending log lines, the
// network-drive tables and the optional hook library. Start-up (InitInstance), device
// activation, the settings snapshot (ApplySystemConfig) and shutdown (CleanUpBeforeExit,
// ExitInstance) live here.
//
// Everything runs on the main thread's loop (`Loop()`): its timers poll the hot folders,
// follow a job's progress and watch the free disk space. Without a display the same start-up,
// timers and close path run, message boxes going to the platform's message service. The job
// thread and the pre-fill thread read the settings and device fields and write the run state
// (atomics); the close path asks the job thread to stop and joins it before anything it uses
// is freed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/jobs/device_hooks.h"
#include "engine/jobs/engine_settings.h"
#include "engine/jobs/job_log.h"
#include "engine/jobs/page_files.h"
#include "engine/jobs/queue_manager.h"
#include "engine/jobs/rip_out.h"
#include "engine/jobs/varnhold_client.h"
#include "engine/jobs/varnhold_settings.h"
#include "engine/output/device_store.h"
#include "engine/output/plugin_host.h"
#include "imaging/calibration.h"
#include "platform/library.h"
#include "platform/sync.h"
#include "plugin_api/plugin_interface.h"
#include "tovra/dialogs/device_setup_dlg.h"
#include "tovra/dialogs/device_setup_mgr_dlg.h"
#include "tovra/instance_lock.h"
#include "tovra/job_dispatch.h"
#include "tovra/profile_keys.h"
#include "ui/output_log_dlg.h"
#include "ui/varnhold_dlg.h"

namespace tovra {

// Timers of the main loop.
constexpr uint32_t kPollTimer = 2;
constexpr uint32_t kProgressTimer = 3;
constexpr uint32_t kDiskSpaceTimer = 4;
constexpr uint32_t kProgressTimerMs = 2000;
constexpr uint32_t kDiskSpaceTimerMs = 10000;

// Command ranges of the plug-in's menu options and of the "Select Device" menu.
constexpr int kPluginMenuFirst = 28672;
constexpr int kPluginMenuLast = 28704;
constexpr int kSelectDeviceMenuFirst = 28705;
constexpr int kSelectDeviceMenuLast = 28736;

// The largest page or printer buffer the program allocates, in KB.
constexpr int64_t kMaxBufferKB = int64_t{16} << 20;  // 16 GB

// The job thread as the application object sees it: it can be asked to stop and waited for.
// The job code (hot-folder poll, job dispatch, band pipeline) plugs in here.
class JobThreadControl {
  public:
    virtual ~JobThreadControl() = default;
    // Asks the thread (and its pre-fill thread) to stop soon; any thread.
    virtual void RequestStop() = 0;
    // Waits until the thread has ended; after it nothing of the job runs.
    virtual void Join() = 0;
};

// What start-up and the commands ask of a view; every part may be empty (headless).
struct AppServices {
    // The Select Language dialog: true and the chosen pack path on OK.
    std::function<bool(std::string& path)> selectLanguage;
    // Runs the System Config dialog modally: IDOK or IDCANCEL.
    std::function<int(class CSystemConfigDlg&)> runSystemConfig;
    // The hot-folder poll (timer 2 while polling); empty: the poll only counts.
    std::function<void()> pollHotFolders;
    // The disk-space display (timer 4): the free gigabytes of the polling folder's drive.
    std::function<void(double gigabytes)> showFreeSpace;
};

class CTovraApp {
  public:
    // Allocates the shared text buffer, sets the program folder (making sure it exists) and
    // loads the calibration list from "Config\Calibrate" below it.
    CTovraApp();
    // Frees what CleanUpBeforeExit has not freed.
    ~CTovraApp();
    CTovraApp(const CTovraApp&) = delete;
    CTovraApp& operator=(const CTovraApp&) = delete;

    void SetServices(AppServices services) { services_ = std::move(services); }

    // Start-up: true to run the main loop, false to end the process.
    bool InitInstance();
    // Runs the main loop until the close path ends it; the exit code.
    int Run();
    // Shutdown after the main loop has ended.
    int ExitInstance();

    // The close path of the main window (WM_CLOSE), from any thread: posted to the main loop.
    void RequestClose();
    // The close handler itself (main thread): asks when a job runs, saves the shown flags,
    // CleanUpBeforeExit, ends the loop. False when the answer kept the program running.
    bool OnClose();
    void CleanUpBeforeExit();

    void LoadLanguage();
    void OnSelectLanguage();
    int SelectDevice(const char* name);
    void ActivateDevice(const char* name);
    // 0, or -1 when a buffer could not be allocated (reported; the device store is made
    // either way).
    int ApplySystemConfig();
    int32_t GetCompressionCode() const;
    // System Config (32799): runs the dialog; on OK saves, writes NumBandsInPageBuf and
    // applies.
    void OnSystemConfig();
    void OnPluginMenuOption(int id);
    void OnSelectDeviceMenu(int id);
    // Rebuilds what the device menu offers: the names of the "Select Device" sub-menu (the
    // defined devices in list order) and the attached plug-in's menu options.
    void UpdateDeviceMenu();
    const std::vector<std::string>& DeviceMenuNames() const { return m_deviceMenuNames; }

    // Start Polling (32771) as a toggle, and the timers' ticks.
    void OnStartPolling();
    void OnPollTimer();
    void OnProgressTimer();
    void OnDiskSpaceTimer();
    // WM_USER+11: the buffered lines go to the Output Log, each with the prefix ">".
    void OnAddLogLine();

    // The job thread that runs now (null: none); the close path stops and joins it.
    void SetJobThread(std::unique_ptr<JobThreadControl> thread);

    // ---- Job dispatch (main thread)
    // One tick of the poll timer: every enabled device's hot folder is scanned, new files
    // are queued and the next job is started when none runs.
    void PollHotFolders();
    // Starts the job m_strCurJobPath (made current by the queue) on `deviceName`.
    void StartNextJob(const std::string& deviceName);
    // The result word of the last job that ended (any thread).
    uint32_t LastJobResult() const { return m_nLastJobResult.load(std::memory_order_acquire); }

    // The settings snapshot and the records the libraries take, as the last
    // ApplySystemConfig built them.
    engine::EngineSettingsSnapshot Settings() const { return m_settings.Current(); }
    engine::QueueSettings GetQueueSettings() const;
    engine::VarnholdSettings GetVarnholdSettings() const;
    engine::PageCheckSettings GetPageCheckSettings() const;

    win::MainLoop& Loop() { return m_loop; }
    uint64_t PollCount() const { return pollCount_.load(); }
    bool HoldsInstanceLock() const { return m_instanceLock.IsHeld(); }

    // ---- Owned objects
    ui::CVarnholdDlg m_dlgVarnhold;
    imaging::CCalibrationList m_calibList;
    std::unique_ptr<engine::JobLog> m_pJobLog;
    std::unique_ptr<ui::COutputLogDlg> m_dlgOutputLog;
    std::unique_ptr<engine::SharedTextBuffer> m_pMessageBuf;
    std::vector<std::string> m_arrDeviceFolders;
    engine::NetworkDriveTables m_driveTables;  // m_arrDriveServer, m_arrDriveShare
    std::unique_ptr<CDeviceSetupDlg> m_pDeviceSetupDlg;
    std::unique_ptr<CDeviceSetupMgrDlg> m_pDeviceSetupMgrDlg;
    std::unique_ptr<engine::CDeviceStore> m_pDeviceStore;
    std::unique_ptr<engine::CQueueManager> m_pQueueManager;
    std::vector<plugin_api::MenuOption> m_pMenuOptions;
    std::unique_ptr<engine::VarnholdClient> m_pVarnhold;

    // ---- Settings (the profile as read at start-up; [System] again at each apply)
    ProfileValues m_profile;
    std::string m_strProgramDir;
    std::string m_strTempPath;
    std::string m_strComputerName;

    // ---- Buffers: the page buffer and the printer buffer, sizes in KB (0: none).
    std::unique_ptr<uint8_t[]> m_pPageBuf;
    int64_t m_nPageBufSize = 0;
    std::unique_ptr<uint8_t[]> m_pPrinterBuf;
    int64_t m_nPrinterBufSize = 0;

    // ---- Current device (written by ActivateDevice on the main thread while no job runs)
    std::string m_strCurDevName;
    int32_t m_bCopyAfterOutput = 0;
    std::string m_strCopyAfterOutputDir;
    std::string m_strPollingDir;
    int32_t m_nCassetteNo = -1;
    int32_t m_nAllowStopStart = 1;
    int32_t m_nFolioInverse = 0;
    int32_t m_nFolioMirror = 0;
    int32_t m_nFoilioRotate = 0;
    std::string m_strCaliFile;
    int32_t m_nPrfDpi = 0;
    int32_t m_nExtProof = 0;
    int32_t m_nNoTimeDiff = 0;
    int32_t m_nPassCali = 0;
    int32_t m_nWaitCantrel = 0;
    float m_fBottomMargin = 0, m_fLeftMargin = 0, m_fRightMargin = 0, m_fTopMargin = 0;
    float m_fMediaLength = 0, m_fMediaWidth = 0;
    int32_t m_nCenterWidth = 0, m_nCenterHeight = 0;
    int32_t m_nIsCutAfterPage = 0, m_nCutAfterPages = 0;
    // The current device's exposure table (resolution -1: the Default entry).
    std::vector<ExposureEntry> m_exposureTable;
    plugin_api::RasterFormat m_rasterFormat{};
    void* m_pPluginPrivate = nullptr;

    // ---- Run state (shared with the job thread)
    std::atomic<int32_t> m_bPolling{0};
    std::atomic<int32_t> m_bJobRunning{0};
    std::atomic<int32_t> m_bJobDone{1};
    std::atomic<int32_t> m_bStopOutput{0};
    std::atomic<int32_t> m_bDisableOutput{0};
    std::atomic<int32_t> m_bRemoveSrc{0};
    std::atomic<int32_t> m_bAutoStart{0};
    std::atomic<double> m_dRipPercent{0};
    std::atomic<double> m_dOutputPercent{0};
    std::atomic<int32_t> m_bEnableOpen{0};
    std::atomic<int32_t> m_bEnableFilmOutput{0};
    std::atomic<int32_t> m_bEnableStopPrinting{0};
    std::atomic<int32_t> m_bEnableSetup{0};
    std::atomic<int32_t> m_bSetupDialogOpen{0};
    int32_t m_bForceActivate = 0;
    std::atomic<int32_t> m_bPersistHiRes{0};  // Queue window check box 1217
    std::atomic<int32_t> m_nJobSequence{0};
    std::atomic<int32_t> m_nJobError{0};
    std::atomic<uint32_t> m_nJobFlags{0};
    std::atomic<uint32_t> m_nLastJobResult{0};
    int32_t m_nThreadPriority = 0;
    // The running job's path and error text: written by the main thread before the job
    // thread starts and by the job thread while it runs; the main thread reads them again
    // only after it has seen m_bJobDone.
    std::string m_strCurJobPath;
    std::string m_strErrorText;
    // What the band pipeline is lent, and the pipeline itself (made by the first job).
    std::unique_ptr<engine::RipOutApp> m_pRipApp;
    std::unique_ptr<engine::CRipOut> m_pRipOut;
    JobThreadParam m_jobThreadParam;

    // ---- Hook library (ZMPluginName), called around the output of every page
    std::unique_ptr<engine::HookProgram> m_pHookProgram;
    std::unique_ptr<engine::CDeviceHooks> m_pHooks;

  private:
    void ReadProgramSettings();
    void LoadHookLibrary();
    void ReloadDeviceList();
    void StartFrame();
    bool StartVarnhold();
    void BuildSettingsSnapshot();
    void StopJobThread();
    // Waits for a job thread that has ended and lets it go (the run state is left alone).
    void JoinEndedJobThread();
    // The settings and device values a job starting now works with.
    std::shared_ptr<const engine::RipOutSettings> BuildRipOutSettings() const;
    std::shared_ptr<const engine::RipDeviceValues> BuildRipDeviceValues() const;
    // One device of a poll: its files queued; true when the job-start step is to run.
    bool PollDevice(const std::string& name);
    void TryStartJob();
    friend uint32_t JobThreadProc(JobThreadParam* param);
    // Frees and allocates one buffer; false when the allocation failed.
    bool ResizeBuffer(std::unique_ptr<uint8_t[]>& buffer, int64_t& currentKB, int64_t wantedKB);

    win::MainLoop m_loop;
    engine::EngineSettingsStore m_settings;
    InstanceLock m_instanceLock;
    bool languageLoaded_ = false;
    AppServices services_;
    std::unique_ptr<JobThreadControl> jobThread_;
    std::vector<std::string> m_deviceMenuNames;
    std::atomic<uint64_t> pollCount_{0};
    // The hot folders' files as the last poll saw them; the devices whose TIFF input was
    // skipped for want of a MoveTiffTo folder (logged once).
    PollSeenFiles pollSeen_;
    const PollSeenFiles* pollPrevious_ = nullptr;  // during a poll: what the poll before saw
    std::vector<std::string> noMoveTiffToLogged_;
    bool mainWindow_ = false;
    bool cleanedUp_ = false;
    // ActivateDevice's memory of the last activation.
    std::string lastDevice_;
    std::string lastDeviceType_;
    std::string lastAddress_;
};

// The version number of a version string: its integer value from the third character on
// ("RC6080916" gives 6080916; 0 for two characters or fewer).
int32_t LanguageVersionNumber(const std::string& version);

}  // namespace tovra
