// The band pipeline: one job, a PLY plate layout, turned into output through the attached
// output plug-in. The job thread reads the layout, checks the device's colour type, lays a
// ring of bands over the page buffer and fills the page record and the exported job record
// `gGlobalInfo`; then, for the whole page or for each colorant of a separated job, a pre-fill
// thread renders bands ahead while the plug-in host pulls them out through the band-fill
// callback. Two counting semaphores pace the producer against the consumer: "semRipOut"
// counts host requests that are rendered, "semPreRip" ring space given back.
//
// Pages that must reach the device without pauses, or that need fan-out compensation, are
// first rendered into the temporary 1-bit TIFF "~zmtmp~.zmf", which then replaces the
// layout's content for the output.
//
// Plug-in errors become result words that tell the job thread whether to give up, put the
// job back into the queue or disable output (kRip... below); a configurable error code makes
// the job retry after a pause.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/jobs/engine_settings.h"
#include "engine/layout/ply_layout.h"
#include "engine/output/plugin_host.h"
#include "engine/raster/band_device.h"
#include "platform/memory.h"
#include "platform/sync.h"
#include "plugin_api/global_info.h"
#include "plugin_api/plugin_interface.h"

namespace imaging {
class CCalibrationList;
}

namespace engine {

class CDeviceStore;
class CDeviceHooks;
class CPluginHost;

// ---------------------------------------------------------------------------------------
// Result words (bit 28 or 29 failure, bit 26 back to the front of the queue, bit 25 back to
// the end, bit 27 disable output, low bits an error number)

constexpr uint32_t kRipDone = 0;
// The plug-in ended the page with error class 0x1000, reported another status than its
// four classes, or the page could not be rendered (an image of the layout unreadable).
constexpr uint32_t kRipPageFailed = 0x10000000;
// Error class 0x2000, or a failure with the device's retry code while retries remain.
constexpr uint32_t kRipRetry = 0x14000000;
// Error class 0x4000, or the job was cancelled.
constexpr uint32_t kRipCancelled = 0x18000000;
// Error class 0x3000; the temporary TIFF could not be made; proof images not ready.
constexpr uint32_t kRipDeviceFailed = 0x1C000000;
// Proof images not ready and the device waits for them.
constexpr uint32_t kRipProofWait = 0x12000000;
// No plug-in host, or the plug-in refused to start the job (or the pre-fill thread).
constexpr uint32_t kRipNoDevice = 0x20000006;
constexpr uint32_t kRipBadColorType = 0x2000000B;
// Settings with which the pipeline cannot run (a band of no lines, no bands, a fan-out
// that leaves no interval, a pre-pass chunk of no lines).
constexpr uint32_t kRipBadSettings = 0x2000000C;
// The page buffer or the host ring could not be allocated.
constexpr uint32_t kRipNoMemory = 0x2C000005;

// The result word of a page status that is not 0: by class (status AND 0xF000) 0x1000
// kRipPageFailed, 0x2000 kRipRetry, 0x3000 kRipDeviceFailed, 0x4000 kRipCancelled; any other
// status is a page that did not go out either (kRipPageFailed).
uint32_t RipResultOfStatus(int32_t status);

// Texts of the string table.
constexpr uint32_t IDS_DEVICE_COLOR_TYPE = 31206;
constexpr uint32_t IDS_DEVICE_NOT_FOUND = 31212;
constexpr uint32_t IDS_MEMORY_ALLOCATE = 31213;
constexpr uint32_t IDS_PROOF_NOT_READY = 31225;
constexpr uint32_t IDS_CANT_CREATE_FILE = 31229;
constexpr uint32_t IDS_CANT_START_JOB = 31239;
constexpr uint32_t IDS_ERROR_CODE = 31411;
std::string RipOutString(uint32_t id);

// The temporary TIFF of the pre-pass, in the temporary folder.
constexpr const char kRipTempTiffName[] = "~zmtmp~.zmf";
// The record dumps, in the program folder, while DEBUG is on.
constexpr const char kRipDumpLogName[] = "ZMTOVRA.LOG";
// The semaphores of a page.
constexpr int32_t kRipSemaphoreMaximum = 100000;
// Steps of the waits of the pipeline.
constexpr uint32_t kRipWaitStepMs = 500;

// ---------------------------------------------------------------------------------------
// Records

// The page record: the device's page template, a PageHeader followed by extension words
// (173 int32 in the design's layout). The pipeline writes the three words behind the header
// (colorants 2..4 present, for a one-bit raster format without a colour type of its own) and
// the raster format's colorant text.
struct PageRecord {
    plugin_api::PageHeader header{};
    int32_t colorantsPresent[3] = {};  // design bytes 540, 544, 548
    int32_t reserved552[2] = {};
    char colorantText[plugin_api::kRasterFormatBufferSize] = {};  // design byte 560
    int32_t reserved624[17] = {};
};

// The values of the current device that the pipeline uses, filled by the application from
// the device definition.
struct RipDeviceValues {
    std::string deviceName;  // the current device (its profile section holds the retry keys)
    PageRecord pageTemplate;
    double mediaWidth = 0, mediaLength = 0;  // inches ([MediaMgr] MediaWidth, MediaLength)
    double topMargin = 0, leftMargin = 0, rightMargin = 0, bottomMargin = 0;  // inches
    int32_t centerWidth = 0, centerHeight = 0;
    // The exposure table: value by resolution, and the Default entry.
    std::map<int32_t, int32_t> exposures;
    std::optional<int32_t> defaultExposure;
    int32_t cassette = 0;
    int32_t isCutAfterPage = 0, cutAfterPages = 0;
    int32_t folioInverse = 0, folioMirror = 0;
    int32_t foilioRotate = 0;    // quarter turns
    int32_t allowStopStart = 1;  // 0: the device cannot pause between bands
    // Proofing.
    int32_t extProof = 0;
    int32_t prfDpi = 0;
    std::string caliFile;
    int32_t passCali = 0;
    int32_t waitCantrel = 0;

    // The exposure of a resolution: its entry, else the Default entry, else -1.
    int32_t GetExposure(int32_t resolution) const;
};

// The program settings the pipeline reads ([Tovrane] and [System] of the profile, and the
// current device's retry keys in `engine`).
struct RipOutSettings {
    EngineSettings engine;
    int32_t preciseImage = 0;
    std::string ditherMethod, ditherFlag;
    int32_t textSizeInFilmTime = 0;
    int32_t isLocalCopy = 0;
    std::string dupDelimeter = "~";
    int32_t resetDriver = 0;
    std::string compression = "COMPRESS_ZIP";  // of the temporary TIFF
    int32_t diskForSystem = 100;               // MB kept free while the temporary TIFF grows
    int32_t noTimeDiff = 0;
    std::string localDisk = "C:";
    std::string tempDir;     // "": the platform's temporary folder
    std::string programDir;  // "": the program folder
};

// The progress shown in the Queue window (the window layer posts to its main thread); null
// headless.
class RipProgress {
  public:
    virtual ~RipProgress() = default;
    virtual void SetPercents(int32_t ripping, int32_t output) = 0;
    virtual void SetStatusText(std::string_view text) = 0;
};

// The page buffer and the host ring: allocated by the first job and kept by the application.
struct RipBuffers {
    win::LargeBuffer pageBuffer;
    size_t pageBufferSize = 0;
    win::LargeBuffer hostRing;
    size_t hostRingSize = 0;
};

// What the application lends the pipeline. The job reads `settings` and `device` once at
// its start and keeps them to its end.
struct RipOutApp {
    CDeviceStore* store = nullptr;  // null: no device store, so no plug-in host
    CDeviceHooks* hooks = nullptr;  // null: no hook calls
    std::shared_ptr<const RipOutSettings> settings;
    std::shared_ptr<const RipDeviceValues> device;
    // The current device's raster format and the plug-in's private word (PrepareJob may
    // change both).
    plugin_api::RasterFormat rasterFormat{};
    void* pluginPrivate = nullptr;
    RipBuffers buffers;
    std::atomic<int32_t> cancel{0};  // Stop Printing
    std::string errorText;           // the job's error text, for the job thread's log line
    int32_t jobSequence = 0;         // JobSequence of the running job
    std::string title;               // the application's title ("": its name)
    const imaging::CCalibrationList* calibrations = nullptr;
    RipProgress* progress = nullptr;
    // Sleeps of the retry rule; the default waits the time or until the cancel flag is set.
    std::function<void(uint32_t ms)> sleepMs;
};

// The job name without the duplicate suffix the queue adds: the delimiter is the first
// character of `delimiter`; at its last occurrence, when that is not the first character, is
// followed by a digit and the number there is above 0, the name is cut (Job~2 gives Job; ~2
// and Job~0 stay).
void StripDuplicateSuffix(std::string_view name, std::string& out, std::string_view delimiter);

// The Y fan-out as a line map: for each of the `height` written lines the page line it
// takes, kFanOutBlankBefore for a blank line ahead of the page's lines or kFanOutBlankAfter
// for one behind them. 0, or -1 (map empty) for a fan-out whose interval would be 0 (k = -1,
// or |k + 1| above the height).
constexpr int32_t kFanOutBlankBefore = -1;
constexpr int32_t kFanOutBlankAfter = INT32_MAX;
int YFanOutLineMap(int32_t height, double percent, std::vector<int32_t>& map);

// The record that plug-ins find by name (see plugin_api/global_info.h). Defined in the
// pipeline, exported by the program's dynamic symbol list.
extern "C" plugin_api::GlobalInfo gGlobalInfo;

// ---------------------------------------------------------------------------------------
// The pipeline

class CRipOut;
using RipProducer = int32_t (*)(uint8_t* band, int32_t firstLine, int32_t lines, CRipOut* rip);

class CRipOut {
  public:
    explicit CRipOut(RipOutApp& app);
    ~CRipOut();
    CRipOut(const CRipOut&) = delete;
    CRipOut& operator=(const CRipOut&) = delete;

    // One job; the result word.
    uint32_t RipJob(std::string path);
    // One page through the host; sets *stop when the job must not go on with further
    // colorants.
    uint32_t OutputToPlugin(CPluginHost* host, PageRecord* record, int32_t* stop);
    // The page rendered into a 1-bit TIFF: 0, kRipDeviceFailed, kRipCancelled or
    // kRipBadSettings.
    uint32_t OutputToTiff(const std::string& path, PageRecord* record, uint8_t* buffer, size_t size,
                          int32_t colorFlag, double xFanOut, double yFanOut);
    void FillPageHeader(PageRecord* record);
    void SetPageColor(PageRecord* record);
    // Renders page lines first .. first + lines - 1 of the current folio into the device's
    // band; 1, or 0 when an image of the layout could not be read (the error text says which).
    int RenderBand(int32_t colorant);

    void DumpRasterFormat();
    void DumpPageHeader(const PageRecord* record);

    // State a caller or test may look at.
    int32_t GetFailureCount() const { return m_nFailureCount; }
    int32_t GetLinesPerRequest() const { return m_nLinesPerRequest; }
    int32_t GetLinesPerBand() const { return m_nLinesPerBand; }
    int32_t GetBandCount() const { return m_nBandCount; }
    int32_t GetHostBandCount() const { return m_nHostBandCount; }
    int32_t GetRipPercent() const { return m_nRipPercent.load(std::memory_order_relaxed); }
    int32_t GetOutputPercent() const { return m_nOutputPercent.load(std::memory_order_relaxed); }
    // The most lines the producer held rendered and not yet taken by the host.
    int32_t GetPeakLinesAhead() const { return m_nPeakAhead.load(std::memory_order_relaxed); }
    bool Cancelled() const { return m_app.cancel.load(std::memory_order_relaxed) != 0; }

    // Band-fill callbacks and producers (the design's free functions).
    static int32_t RipOutFillBandDefault(uint8_t* dest, int32_t firstLine, int32_t lines,
                                         int32_t linesConsumed, void* context);
    static int32_t RipOutFillBandType3(uint8_t* dest, int32_t firstLine, int32_t lines,
                                       int32_t linesConsumed, void* context);
    static int32_t RipOutFillBandType4(uint8_t* dest, int32_t firstLine, int32_t lines,
                                       int32_t linesConsumed, void* context);
    static int32_t RipOutFillBandType6(uint8_t* dest, int32_t firstLine, int32_t lines,
                                       int32_t linesConsumed, void* context);
    static int32_t RipOutProduceBandDefault(uint8_t* band, int32_t firstLine, int32_t lines,
                                            CRipOut* rip);
    static int32_t RipOutProduceBandType3(uint8_t* band, int32_t firstLine, int32_t lines,
                                          CRipOut* rip);
    static int32_t RipOutProduceBandType4(uint8_t* band, int32_t firstLine, int32_t lines,
                                          CRipOut* rip);
    static int32_t RipOutProduceBandType6(uint8_t* band, int32_t firstLine, int32_t lines,
                                          CRipOut* rip);
    static int32_t RipOutProduceChunk(uint8_t* band, int32_t firstLine, int32_t lines,
                                      CRipOut* rip);
    static uint32_t PreFillThreadProc(CRipOut** rip);

  private:
    struct Job;
    uint32_t RunJob(Job& job);
    uint32_t SetUpJob(Job& job);
    uint32_t OutputSeparated(Job& job);
    uint32_t OutputComposite(Job& job);
    // The page rendered into the pre-pass file, which becomes the folio that is output.
    uint32_t PrePass();
    // Halftoning of proofs, local copies of the images and the proof files of the layout.
    uint32_t PrepareProofs(CPlyLayout& layout, const RipOutSettings& s, const RipDeviceValues& d);
    void StartPage();
    // Ends the page: stops the pre-fill thread and closes the semaphores.
    void EndPage();
    int32_t FillBand(uint8_t* dest, int32_t firstLine, int32_t lines, int32_t linesConsumed);
    // Renders one band (nothing once the job is cancelled: the page is then aborted).
    int32_t ProduceCommon(uint8_t* band, int32_t firstLine, int32_t lines, int32_t colorant,
                          bool statusText);
    // Hands a rendered band's requests to the host side.
    int32_t EndProducedBand(int32_t lines);
    int32_t PixelsOfLine() const { return m_nPageWidth; }
    bool RenderFailed() const { return m_bRenderFailed.load(std::memory_order_acquire) != 0; }
    void SetStatus(std::string_view text);
    void SetPercents(int32_t ripping, int32_t output);
    void SleepMs(uint32_t ms);

    RipOutApp& m_app;
    std::shared_ptr<const RipOutSettings> m_settings;
    std::shared_ptr<const RipDeviceValues> m_device;

    // The layout's values.
    const PlyFolio* m_pFolio = nullptr;
    double m_dFolioWidth = 0, m_dFolioHeight = 0;
    int32_t m_nPageWidth = 0;
    int32_t m_nPageLines = 0;
    double m_dResolution = 0, m_dScreenRuling = 0;
    int32_t m_bNegate = 0, m_bMirror = 0, m_nFlag35 = 0;
    int32_t m_nColorant = 0;        // 0 composite, 1..15 a colorant of a separated job
    int32_t m_nRenderColorant = 0;  // what the renderer draws (0 for the pre-pass file)

    // The ring.
    int32_t m_nLinesProduced = 0;  // under m_lock
    int32_t m_nLinesConsumed = 0;  // under m_lock
    int32_t m_nLinesPerRequest = 0;
    int32_t m_nLinesPerBand = 0;
    int32_t m_nBandCount = 0;
    int32_t m_nHostBandCount = 0;
    int32_t m_bPreciseImage = 0;
    std::vector<uint8_t*> m_bandTable;
    std::unique_ptr<win::Semaphore> m_semRipOut;
    std::unique_ptr<win::Semaphore> m_semPreRip;
    std::mutex m_lock;
    std::atomic<int32_t> m_bAbort{0};
    std::atomic<int32_t> m_bDone{0};
    std::atomic<int32_t> m_bRenderFailed{0};
    std::string m_strRenderError;  // written by the pre-fill thread before it ends
    int32_t m_nBitsPerPixel = 1;
    int32_t m_nBytesPerLine = 0;
    std::string m_strSeparationName;
    int32_t m_nRetryCode = 0;
    int32_t m_nFailureCount = 0;  // kept between jobs
    int32_t m_nCutCount = 0;      // pages since the last cut, kept between jobs
    std::string m_strJobName;
    int32_t m_nPlanes = 1;
    int32_t m_nColorType = 0;
    int32_t m_nTextSizeInFilmTime = 0;
    RipProducer m_pProducer = nullptr;
    BandFillCallback m_pFill = nullptr;
    std::thread m_preFill;
    CRipOut* m_pSelf = this;  // what the pre-fill thread receives
    std::atomic<int32_t> m_nRipPercent{0};
    std::atomic<int32_t> m_nOutputPercent{0};
    std::atomic<int32_t> m_nPeakAhead{0};

    // The renderer's state, used by one thread at a time.
    BandDevice m_dev;
    std::unique_ptr<CPlyLayout> m_pLayout;
    CPlyLayout m_tempLayout;    // the one image folio of the pre-pass file
    std::string m_strTempFile;  // the pre-pass file of the job, once made
    PageRecord m_record;
};

}  // namespace engine
