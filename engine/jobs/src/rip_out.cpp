// The band pipeline's job routine: set-up of a job, the page record, the pages of a
// composite or separated job, and the result word of each page.
#include "engine/jobs/rip_out.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <system_error>

#include "engine/jobs/device_hooks.h"
#include "engine/jobs/page_files.h"
#include "engine/output/device_store.h"
#include "engine/output/plugin_host.h"
#include "engine/render/folio_render.h"
#include "imaging/option_names.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/program.h"
#include "rip_out_internal.h"

using namespace plugin_api;

extern "C" {
// The job record plug-ins look up by name.
__attribute__((visibility("default"))) plugin_api::GlobalInfo gGlobalInfo = {};
}

namespace engine {

using namespace rip_out_detail;

namespace {

const win::StringEntry kRipOutStrings[] = {
    {IDS_DEVICE_COLOR_TYPE, "Device color type is not support yet"},
    {IDS_DEVICE_NOT_FOUND, "Device is not found: ( %s )"},
    {IDS_MEMORY_ALLOCATE, "Memory Allocate Error"},
    {IDS_PROOF_NOT_READY, "Proof image not ready, Try it later"},
    {IDS_CANT_CREATE_FILE, "Error: Can't create file: %s"},
    {IDS_CANT_START_JOB, "Can't start job on device: (%s)"},
    {IDS_ERROR_CODE, "%s Error Code is 0x%X"},
};

const char* const kProcessNames[4] = {"Cyan", "Magenta", "Yellow", "Black"};
const char* const kProcessLetters[4] = {" (C)", " (M)", " (Y)", " (K)"};

// The event is local and nothing sets it, so the wait runs for the full time, with the cancel flag
// handed in so that a cancel can end it early.
void DefaultSleep(RipOutApp& app, uint32_t ms) {
    win::Event never(true, false);
    never.Wait(&app.cancel, ms);
}

// A length in inches at a resolution, truncated towards zero.
int32_t InchesToPixels(double inches, double resolution) {
    // 8.5 inches at 1200 gives 10200 pixels; a product outside the int32 range gives 0.
    return TruncToInt32(inches * resolution);
}

// The colour type of a raster format: its own, or derived from its depth and colorants.
int32_t ColorTypeOf(const RasterFormat& rf) {
    // An explicit type wins over the derivation. The 0 at the end means that no rule matched, and
    // RunJob refuses the job on it.
    if (rf.colorType != 0)
        return rf.colorType;
    if (rf.rasterDepth == 1 && rf.interleavingStyle == 1)
        return 1;
    if (rf.rasterDepth == 1 && rf.interleavingStyle == 3 && rf.numFixedColorants == 4)
        return 6;
    if (rf.rasterDepth == 0 && rf.numFixedColorants == 0)
        return 1;
    return 0;
}

// `RetryCode`: empty 0; "0x" (either case) hexadecimal, else decimal.
int32_t ParseRetryCode(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i >= text.size())
        return 0;
    // The prefix is skipped by hand, so "0x1F" gives 31. The unsigned parse lets a code with its
    // top bit set, such as 0x80000001, become the negative int32 with the same bits, which is how
    // a status compares. A plain leading zero does not mean octal: "010" is 10.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        return static_cast<int32_t>(std::strtoul(text.c_str() + i + 2, nullptr, 16));
    return static_cast<int32_t>(std::strtol(text.c_str() + i, nullptr, 10));
}

int32_t ParseDecimal(const std::string& text) {
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

std::string FileTitle(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The dot is looked for after the directory is gone, so a dot in a folder name cuts nothing.
    // Only the last extension goes: "jobs\a.b.ply" becomes "a.b".
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos)
        name.resize(dot);
    return name;
}

}  // namespace

namespace rip_out_detail {

int32_t TruncToInt32(double v) {
    // Converting a double that does not fit is undefined in C++, so the range is tested before the
    // cast. NaN, infinities and values out of range give 0, which RunJob refuses as a resolution
    // and FillPageHeader takes as a media size that is not set.
    if (!std::isfinite(v) || v <= -2147483648.0 || v >= 2147483648.0)
        return 0;
    return static_cast<int32_t>(v);
}

// The marker is plain text, not a printf conversion, so a "%s" in a message is replaced without
// format parsing. A text without the marker comes back unchanged.
std::string ReplaceFirst(std::string text, std::string_view marker, std::string_view value) {
    size_t at = text.find(marker);
    if (at != std::string::npos)
        text.replace(at, marker.size(), value);
    return text;
}

}  // namespace rip_out_detail

std::string RipOutString(uint32_t id) {
    static std::once_flag once;
    // The table must be registered before the first lookup; threads that arrive together wait here
    // until one of them has done it.
    std::call_once(once, [] {
        win::RegisterStringTable(kRipOutStrings, sizeof kRipOutStrings / sizeof kRipOutStrings[0]);
    });
    return win::LoadString(id);
}

int32_t RipDeviceValues::GetExposure(int32_t resolution) const {
    auto it = exposures.find(resolution);
    if (it != exposures.end())
        return it->second;
    // -1 tells the page header that neither an entry for this resolution nor a default exists.
    return defaultExposure ? *defaultExposure : -1;
}

uint32_t RipResultOfStatus(int32_t status) {
    // Only the class bits choose the result. A status of an unlisted class still counts as a
    // failed page unless it is exactly 0.
    switch (status & kErrorClassMask) {
        case kErrorClassPageEnd:
            return kRipPageFailed;
        case kErrorClassTransient:
            return kRipRetry;
        case kErrorClassDevice:
            return kRipDeviceFailed;
        case kErrorClassFatal:
            return kRipCancelled;
        default:
            return status == 0 ? kRipDone : kRipPageFailed;
    }
}

// Cuts a trailing copy number: with "-" as delimiter "poster-12" becomes "poster", while
// "poster-0" and "-12" stay whole. Only the first character of the delimiter is used, and its last
// occurrence in the name counts. The output gets the full name first, so each early return leaves
// it complete.
void StripDuplicateSuffix(std::string_view name, std::string& out, std::string_view delimiter) {
    out.assign(name);
    if (delimiter.empty())
        return;
    size_t at = name.rfind(delimiter[0]);
    if (at == std::string_view::npos || at == 0 || at + 1 >= name.size() ||
        !std::isdigit(static_cast<unsigned char>(name[at + 1])))
        return;
    // The number there is above 0 when any of its digits is.
    bool above = false;
    for (size_t i = at + 1; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]));
         ++i)
        above = above || name[i] != '0';
    if (above)
        out.assign(name.substr(0, at));
}

// ---------------------------------------------------------------------------------------

CRipOut::CRipOut(RipOutApp& app) : m_app(app) {}

CRipOut::~CRipOut() {
    // The producer thread runs on this object, so it has to be joined before the device is
    // released and before the members are destroyed; destroying a std::thread that is still
    // joinable would end the program.
    EndPage();
    BandDeviceRelease(m_dev);
}

void CRipOut::SetStatus(std::string_view text) {
    if (m_app.progress)
        m_app.progress->SetStatusText(text);
}

void CRipOut::SetPercents(int32_t ripping, int32_t output) {
    m_nRipPercent.store(ripping, std::memory_order_relaxed);
    m_nOutputPercent.store(output, std::memory_order_relaxed);
    if (m_app.progress)
        m_app.progress->SetPercents(ripping, output);
}

void CRipOut::SleepMs(uint32_t ms) {
    if (m_app.sleepMs)
        m_app.sleepMs(ms);
    else
        DefaultSleep(m_app, ms);
}

// What RunJob finds out and the page routines read. RipJob owns it, so the host is still known for
// the clean-up when RunJob returns early.
struct CRipOut::Job {
    std::string path;
    CPluginHost* host = nullptr;
    bool prePass = false;
};

uint32_t CRipOut::RipJob(std::string path) {
    static const RipOutSettings kDefaultSettings;
    static const RipDeviceValues kDefaultDevice;
    // The job keeps the settings and device values current at its start.
    m_settings = m_app.settings;
    m_device = m_app.device;
    // The shared pointers to the static defaults have a deleter that does nothing, since static
    // objects must not be deleted. From here on both members can be dereferenced without a null
    // check.
    if (!m_settings)
        m_settings = std::shared_ptr<const RipOutSettings>(&kDefaultSettings, [](auto*) {});
    if (!m_device)
        m_device = std::shared_ptr<const RipDeviceValues>(&kDefaultDevice, [](auto*) {});

    Job job;
    job.path = std::move(path);
    // RunJob returns from many places without undoing anything; the clean-up below runs for each
    // of its results.
    const uint32_t result = RunJob(job);

    // The end of the job.
    EndPage();
    SetPercents(0, 0);
    // Comes before the deletion below, because the renderer may still hold the pre-pass file open.
    TiffCacheClear(m_dev);
    // A cancelled page leaves no pre-pass file behind.
    if (!m_strTempFile.empty() && Cancelled())
        win::DeleteFile(m_strTempFile);
    // Without a cancel the file stays on disk and just its name is forgotten, so that a later
    // cancelled job does not act on it.
    m_strTempFile.clear();
    // The host can outlast this job, so the pointer to the cancel flag is taken back. The host is
    // null when the job found none.
    if (job.host)
        job.host->SetCancelFlag(nullptr);
    // Without resetDriver the plug-in's job stays marked open, and the next RunJob skips
    // PrepareJob and goes on with the raster format already in the application.
    if (m_settings->resetDriver && m_app.store && m_app.store->GetJobOpen()) {
        if (CPluginHost* host = m_app.store->GetHost())
            host->EndJob();
        m_app.store->SetJobOpen(0);
    }
    m_pLayout.reset();
    m_tempLayout.Clear();
    // The folio pointer refers into one of the two layouts just dropped; once it is null,
    // RenderBand returns 1 instead of following it.
    m_pFolio = nullptr;
    if (m_settings->engine.output.debug)
        DumpPageHeader(&m_record);
    return result;
}

// The order of the steps matters. The plug-in is opened first because its raster format decides
// the colour type; the proofs depend on that type and can change the folio's resolution; the pixel
// size follows from the resolution, and the ring of bands from the pixel size. A failure sets the
// error text and returns its result at once, leaving the clean-up to RipJob.
uint32_t CRipOut::RunJob(Job& job) {
    const RipOutSettings& s = *m_settings;
    const RipDeviceValues& d = *m_device;
    const OutputSettings& o = s.engine.output;

    // 1. The job's name and counters.
    m_strJobName = FileTitle(job.path);
    m_bPreciseImage = s.preciseImage;
    {
        std::lock_guard lock(m_lock);
        m_nLinesProduced = m_nLinesConsumed = 0;
    }
    m_nLinesPerRequest = m_nLinesPerBand = 0;
    m_bAbort = 0;
    m_bDone = 0;
    m_nBandCount = o.numBandsInPageBuf;
    m_nBitsPerPixel = 1;
    m_nPlanes = 1;
    // The record is global and plug-ins can read it, so the strings of the previous job are wiped
    // here, even if this job stops before it fills in its own.
    std::memset(gGlobalInfo.szJobName, 0, sizeof gGlobalInfo.szJobName);
    std::memset(gGlobalInfo.szColorName, 0, sizeof gGlobalInfo.szColorName);
    std::memset(gGlobalInfo.szJobColors, 0, sizeof gGlobalInfo.szJobColors);
    m_nColorant = m_nRenderColorant = 0;
    m_nTextSizeInFilmTime = s.textSizeInFilmTime;
    m_app.errorText.clear();

    // 2. The page record from the device's template.
    m_record = d.pageTemplate;
    if (o.debug)
        DumpRasterFormat();

    // 4. The plug-in's job.
    job.host = m_app.store ? m_app.store->GetHost() : nullptr;
    if (!m_app.store || !m_app.store->GetJobOpen()) {
        if (!job.host) {
            m_app.errorText = ReplaceFirst(RipOutString(IDS_DEVICE_NOT_FOUND), "%s", d.deviceName);
            return kRipNoDevice;
        }
        // PrepareJob is handed the application's raster format to fill in, so the colour type can
        // be worked out only after this call.
        if (!job.host->PrepareJob(m_app.rasterFormat, &m_app.pluginPrivate)) {
            m_app.errorText = ReplaceFirst(RipOutString(IDS_CANT_START_JOB), "%s", d.deviceName);
            return kRipNoDevice;
        }
        m_app.store->SetJobOpen(1);
    }
    job.host->SetCancelFlag(&m_app.cancel);

    // 3, 5. The colour type of the format the plug-in chose for the job.
    m_nColorType = ColorTypeOf(m_app.rasterFormat);
    // This also refuses the 0 that ColorTypeOf returns for a format it cannot classify.
    if (m_nColorType != 1 && m_nColorType != 3 && m_nColorType != 4 && m_nColorType != 6) {
        m_app.errorText = RipOutString(IDS_DEVICE_COLOR_TYPE);
        return kRipBadColorType;
    }

    // Settings with which the ring cannot be laid out.
    if (m_nBandCount < 1) {
        m_app.errorText =
            "NumBandsInPageBuf (" + std::to_string(m_nBandCount) + ") must be 1 or more";
        return kRipBadSettings;
    }
    // A printer buffer smaller than one band would give zero host bands in the division below, and
    // a band size of 0 would divide by zero.
    if (o.bandSize <= 0 || o.pageBufSize <= 0 || o.printerBufSize < o.bandSize) {
        m_app.errorText = "BandSize (" + std::to_string(o.bandSize) + " KB), PageBufSize (" +
                          std::to_string(o.pageBufSize) + " KB) and PrinterBufSize (" +
                          std::to_string(o.printerBufSize) + " KB) leave no band for the output";
        return kRipBadSettings;
    }

    // 6. The buffers, kept by the application.
    m_nHostBandCount = o.printerBufSize / o.bandSize;
    const size_t pageBytes = static_cast<size_t>(o.pageBufSize) * 1024;
    const size_t ringBytes =
        static_cast<size_t>(m_nHostBandCount) * static_cast<size_t>(o.bandSize) * 1024;
    RipBuffers& b = m_app.buffers;
    // A buffer of the right size is reused from job to job. One of another size is freed before
    // its replacement is allocated, so that both are not held at once. A failed allocation leaves
    // a null pointer and size 0, and the next job tries again.
    if (!b.pageBuffer || b.pageBufferSize != pageBytes) {
        b.pageBuffer.reset();
        b.pageBuffer = win::AllocLargeBuffer(pageBytes);
        b.pageBufferSize = b.pageBuffer ? pageBytes : 0;
    }
    if (b.pageBuffer && (!b.hostRing || b.hostRingSize != ringBytes)) {
        b.hostRing.reset();
        b.hostRing = win::AllocLargeBuffer(ringBytes);
        b.hostRingSize = b.hostRing ? ringBytes : 0;
    }
    if (!b.pageBuffer || !b.hostRing) {
        m_app.errorText = RipOutString(IDS_MEMORY_ALLOCATE);
        win::MessageBox(nullptr, m_app.errorText,
                        m_app.title.empty() ? win::GetAppName() : m_app.title, win::MB_OK);
        return kRipNoMemory;
    }

    // 7. The layout.
    m_bNegate = m_bMirror = m_nFlag35 = 0;
    m_pLayout = std::make_unique<CPlyLayout>();
    CPlyLayout& layout = *m_pLayout;
    layout.Read(job.path, s.engine.layout);
    // The rotation has to come before the folio's width and height are read, as it can change
    // them.
    if (d.foilioRotate != 0)
        layout.Rotate(d.foilioRotate);
    layout.GetSeparationName(m_strSeparationName);
    m_pFolio = layout.GetFolio(0);

    // 8. How proofs are halftoned.
    SetPageCheckMode(layout, imaging::DitherMethodFromName(s.ditherMethod),
                     imaging::DitherFlagsFromNames(s.ditherFlag));
    // 9. The film-time text.
    if (m_nTextSizeInFilmTime > 0) {
        char when[64] = {};
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(when, sizeof when, ": %Y/%m/%d - %H:%M:%S", &local);
        layout.AddTextMarks((m_app.title.empty() ? win::GetAppName() : m_app.title) + when,
                            m_nTextSizeInFilmTime);
    }
    // 10, 11. Local copies of the images and the proof files.
    if (uint32_t r = PrepareProofs(layout, s, d); r != 0)
        return r;

    // 12. The page (of the folio as the proof preparation left it).
    m_pFolio = layout.GetFolio(0);
    m_dFolioWidth = layout.m_dFolioWidth;
    m_dFolioHeight = layout.m_dFolioHeight;
    m_bNegate = layout.m_nFlag14;
    m_bMirror = layout.m_nFlag15;
    m_nFlag35 = layout.m_nFlag35;
    m_dResolution = layout.m_dFolioResolution;
    m_dScreenRuling = layout.m_dFolioScreenRuling;
    // These are the bits of a pixel within one plane. Type 6 therefore keeps 1 bit and has four
    // planes, while types 3 and 4 pack their colours into a single plane.
    m_nBitsPerPixel = m_nColorType == 3 ? 24 : m_nColorType == 4 ? 32 : 1;
    m_nPlanes = m_nColorType == 6 ? 4 : 1;
    PointsToPixels(static_cast<float>(m_dFolioWidth), static_cast<float>(m_dFolioHeight),
                   static_cast<float>(m_dResolution), m_nPageWidth, m_nPageLines, m_nBitsPerPixel);
    // The truncated resolution is tested as well, so a NaN, an out-of-range value or one below 1
    // ends here and does not turn into zero margins and media sizes.
    if (!m_pFolio || m_nPageWidth <= 0 || m_nPageLines <= 0 || TruncToInt32(m_dResolution) <= 0) {
        m_app.errorText = layout.m_strErrorText.empty()
                              ? "The layout has no page to output: " + job.path
                              : layout.m_strErrorText;
        return kRipPageFailed;
    }

    // 13, 14. The page record.
    FillPageHeader(&m_record);
    SetPageColor(&m_record);
    PageHeader& h = m_record.header;
    std::string stripped;
    StripDuplicateSuffix(m_strJobName, stripped, s.dupDelimeter);
    // With sequence 7 and the name "poster" the plug-in sees "7. poster"; a longer name is cut to
    // the field and stays terminated.
    std::snprintf(h.jobName, sizeof h.jobName, "%d. %s", m_app.jobSequence, stripped.c_str());
    h.noCopies = h.ctCopies = h.pageNumber = 1;
    h.jobNumber = m_app.jobSequence;

    // 15.
    if (Cancelled())
        return kRipCancelled;

    // 16. The ring of bands over the page buffer.
    switch (m_nColorType) {
        case 3:
            m_nBytesPerLine = m_nPageWidth * 3;
            break;
        case 4:
            m_nBytesPerLine = m_nPageWidth * 4;
            break;
        default:
            m_nBytesPerLine = m_nPageWidth / 8;
            break;
    }
    const int64_t lineBytes = int64_t{m_nBytesPerLine} * m_nPlanes;
    const int64_t bandBytes = int64_t{o.bandSize} * 1024;
    // A request is as many whole lines as fit one band. With 256 KB bands and 1200 bytes a line
    // that is 262144 / 1200 = 218 lines. A page buffer of 4096 KB shared by 3 bands then has room
    // for 1165 lines each, rounded down to 1090, which is 5 requests, so that a request does not
    // straddle two bands of the ring.
    m_nLinesPerRequest = static_cast<int32_t>(std::min<int64_t>(bandBytes / lineBytes, INT32_MAX));
    int64_t perBand = static_cast<int64_t>(pageBytes) / (lineBytes * m_nBandCount);
    if (m_nLinesPerRequest > 0)
        perBand -= perBand % m_nLinesPerRequest;
    m_nLinesPerBand = static_cast<int32_t>(std::min<int64_t>(perBand, INT32_MAX));
    // Zero means that a single line is longer than a band.
    if (m_nLinesPerRequest <= 0) {
        m_app.errorText = "BandSize (" + std::to_string(o.bandSize) +
                          " KB) holds no line of the page (" + std::to_string(lineBytes) +
                          " bytes)";
        return kRipBadSettings;
    }
    // The rounding takes a band shorter than one request down to zero: 200 - 200 % 218 is 0.
    if (m_nLinesPerBand <= 0) {
        m_app.errorText = "PageBufSize (" + std::to_string(o.pageBufSize) + " KB) holds no " +
                          std::to_string(m_nBandCount) + " bands of " +
                          std::to_string(m_nLinesPerRequest) + " lines of the page";
        return kRipBadSettings;
    }
    // The table points into the application's page buffer and owns nothing, so it is rebuilt for
    // each job, as the buffer or the line size may differ. In the example above the bands start
    // 1200 * 1090 = 1308000 bytes apart.
    m_bandTable.clear();
    for (int32_t i = 0; i < m_nBandCount; ++i)
        m_bandTable.push_back(b.pageBuffer.get() + static_cast<size_t>(i) *
                                                       static_cast<size_t>(lineBytes) *
                                                       static_cast<size_t>(m_nLinesPerBand));

    // 17. Devices that cannot pause, and fan-outs, get their page from a file.
    job.prePass = m_nColorType == 1 &&
                  (d.allowStopStart == 0 || layout.m_dFanOutX != 0 || layout.m_dFanOutY != 0);

    // 18. The callback and the job record.
    switch (m_nColorType) {
        case 3:
            m_pFill = &RipOutFillBandType3;
            m_pProducer = &RipOutProduceBandType3;
            break;
        case 4:
            m_pFill = &RipOutFillBandType4;
            m_pProducer = &RipOutProduceBandType4;
            break;
        case 6:
            m_pFill = &RipOutFillBandType6;
            m_pProducer = &RipOutProduceBandType6;
            break;
        default:
            m_pFill = &RipOutFillBandDefault;
            m_pProducer = &RipOutProduceBandDefault;
            break;
    }
    gGlobalInfo.nVersion = kGlobalInfoVersion;
    gGlobalInfo.nSize = static_cast<int32_t>(sizeof gGlobalInfo);
    std::string colors;
    layout.GetColorNames(colors);
    SetField(gGlobalInfo.szJobColors, colors);
    SetField(gGlobalInfo.szJobName, m_strJobName);
    SetField(gGlobalInfo.szColorName, m_strSeparationName);

    // Only a one-bit, single-plane job with numbered colours gets a page for each colorant. Type 6
    // carries its four planes in one page and so goes the composite way.
    if (layout.m_bColorNumbers && m_nColorType == 1)
        return OutputSeparated(job);
    return OutputComposite(job);
}

// Renders the page into a temporary TIFF and then puts a folio holding just that image in place of
// the real one, so the producer afterwards reads finished pixels. It borrows the page buffer for
// rendering, which is possible because the producer of this page starts later, in OutputToPlugin.
// A failure returns before the folio is swapped.
uint32_t CRipOut::PrePass() {
    const RipOutSettings& s = *m_settings;
    std::string temp = s.tempDir.empty() ? win::GetTempPath() : s.tempDir;
    while (!temp.empty() && (temp.back() == '\\' || temp.back() == '/'))
        temp.pop_back();
    const std::string path = temp + "\\" + kRipTempTiffName;
    // The file of an earlier page may still be open in the renderer.
    TiffCacheClear(m_dev.tiffs);
    // After an earlier colorant the folio pointer still refers to the temporary layout, so the
    // real one is fetched again before rendering.
    m_pFolio = m_pLayout->GetFolio(0);
    m_nRenderColorant = m_nColorant;
    uint32_t r =
        OutputToTiff(path, &m_record, m_app.buffers.pageBuffer.get(), m_app.buffers.pageBufferSize,
                     0, m_pLayout->m_dFanOutX, m_pLayout->m_dFanOutY);
    if (r != 0)
        return r;
    // The name is recorded once the file has been written, which is what lets RipJob delete it
    // after a cancel.
    m_strTempFile = path;
    m_tempLayout.Clear();
    m_tempLayout.m_folios.clear();
    m_tempLayout.AddImageFolio(path, m_dFolioWidth, m_dFolioHeight);
    m_pFolio = m_tempLayout.GetFolio(0);
    // The colorant was already selected while the file was rendered, so the image itself is drawn
    // with 0.
    m_nRenderColorant = 0;
    SetPercents(0, 0);
    return 0;
}

// Fresh semaphores with a count of 0 keep a release left over from the last page from waking
// anyone in this one. No producer may be running here, since its semaphores and flags are
// replaced.
void CRipOut::StartPage() {
    m_semRipOut = std::make_unique<win::Semaphore>(0, kRipSemaphoreMaximum);
    m_semPreRip = std::make_unique<win::Semaphore>(0, kRipSemaphoreMaximum);
    {
        std::lock_guard lock(m_lock);
        m_nLinesProduced = m_nLinesConsumed = 0;
    }
    m_bAbort = 0;
    m_bDone = 0;
    m_bRenderFailed = 0;
    m_nPeakAhead = 0;
}

// May be called repeatedly: after the join the thread is no longer joinable, and resetting empty
// pointers does nothing. The abort flag is raised before the join so that the producer can give
// up, and the semaphores go last because the thread may use them until it ends.
void CRipOut::EndPage() {
    if (m_preFill.joinable()) {
        m_bAbort = 1;
        m_preFill.join();
    }
    m_semRipOut.reset();
    m_semPreRip.reset();
}

// Sends one page per colorant, all from the same page record, so whatever one colorant changes in
// the header must be set again for the next. Slots 1 to 4 are the process colours and are output
// even when their ink slot is not set; higher slots are spots and are skipped when unset.
uint32_t CRipOut::OutputSeparated(Job& job) {
    CPlyLayout& layout = *m_pLayout;
    const LayoutSettings& ls = m_settings->engine.layout;
    PageHeader& h = m_record.header;
    if (m_app.rasterFormat.colorType == 0) {
        for (int32_t& w : m_record.colorantsPresent)
            w = 1;
    } else {
        for (int32_t& bits : h.colorBits)
            bits = 1;
    }
    int32_t spots = 0;
    for (int32_t i = 5; i < kPlyColorSlots; ++i)
        spots += layout.m_inkSlotSet[i] ? 1 : 0;
    // Matches the loop below: with spot slots 5 and 7 set, 6 pages are announced.
    h.numSeparations = 4 + spots;
    // Each colorant writes its suffix into the header's job name, so the bare name is saved first;
    // otherwise the suffixes would pile up, as in "poster (C) (M)".
    const std::string baseName(h.jobName, strnlen(h.jobName, sizeof h.jobName));
    const bool hasValue4 = layout.m_colorValue4[0] != -1 || layout.m_colorValue4[1] != -1 ||
                           layout.m_colorValue4[2] != -1 || layout.m_colorValue4[3] != -1;

    uint32_t result = 0;
    for (int32_t i = 1; i < kPlyColorSlots; ++i) {
        if (i > 4 && !layout.m_inkSlotSet[i])
            continue;
        StartPage();
        m_nColorant = i;
        // Clears what the previous colorant left; the magenta page must not keep the cyan value.
        for (int32_t& v : h.colorValues)
            v = 0;
        std::string name;
        if (i <= 4) {
            std::snprintf(h.jobName, sizeof h.jobName, "%s%s", baseName.c_str(),
                          kProcessLetters[i - 1]);
            h.colorValues[i - 1] = 0xFFFF;
            name = kProcessNames[i - 1];
        } else {
            const std::string& spot = layout.m_spotNames[i];
            std::snprintf(h.jobName, sizeof h.jobName, "%s (%s)", baseName.c_str(), spot.c_str());
            const auto ink = static_cast<uint32_t>(layout.m_inkSlotValues[i]);
            // Unpacks four bytes, highest first, and multiplies by 257 to stretch 0..255 to
            // 0..65535. An ink of 0xFF800000 gives 65535, 32896, 0 and 0.
            for (int k = 0; k < 4; ++k)
                h.colorValues[k] = static_cast<int32_t>((ink >> (24 - 8 * k)) & 0xFF) * 257;
            name = spot;
        }
        SetField(h.colorName, name);
        // One value other than -1 is enough to replace all four, including those just derived from
        // the ink.
        if (hasValue4)
            for (int k = 0; k < 4; ++k)
                h.colorValues[k] = static_cast<int16_t>(layout.m_colorValue4[k]);
        SetField(gGlobalInfo.szColorName,
                 std::string_view(h.colorName, strnlen(h.colorName, sizeof h.colorName)));
        if (job.prePass) {
            // Each colorant gets its own file, rendered from that colorant's items.
            if (uint32_t r = PrePass(); r != 0)
                return r;
        } else {
            m_pFolio = layout.GetFolio(0);
            m_nRenderColorant = i;
        }
        if (m_app.hooks)
            m_app.hooks->CallDeviceHooks(&layout, 1, ls);
        int32_t stop = 0;
        result = OutputToPlugin(job.host, &m_record, &stop);
        // Leaves out the remaining colorants and the second hook call. The producer is already
        // joined by then, as OutputToPlugin ends the page itself.
        if (stop)
            break;
        EndPage();
        if (m_app.hooks)
            m_app.hooks->CallDeviceHooks(&layout, 2, ls);
        // Counts delivered pages from the 1 that RunJob set, so skipped spot slots leave no gap in
        // the numbers.
        ++h.pageNumber;
    }
    return result;
}

// Outputs the whole job as a single page. Unlike the separated path, it makes the second hook call
// even when the page failed; a failed pre-pass returns before either hook call.
uint32_t CRipOut::OutputComposite(Job& job) {
    CPlyLayout& layout = *m_pLayout;
    const LayoutSettings& ls = m_settings->engine.layout;
    PageHeader& h = m_record.header;
    if (layout.m_colorValue4[0] != -1 || layout.m_colorValue4[1] != -1 ||
        layout.m_colorValue4[2] != -1 || layout.m_colorValue4[3] != -1)
        for (int k = 0; k < 4; ++k)
            h.colorValues[k] = static_cast<int16_t>(layout.m_colorValue4[k]);
    StartPage();
    m_nRenderColorant = 0;
    if (job.prePass)
        if (uint32_t r = PrePass(); r != 0)
            return r;
    if (m_app.hooks)
        m_app.hooks->CallDeviceHooks(&layout, 1, ls);
    int32_t stop = 0;
    uint32_t result = OutputToPlugin(job.host, &m_record, &stop);
    EndPage();
    if (m_app.hooks)
        m_app.hooks->CallDeviceHooks(&layout, 2, ls);
    return result;
}

// Runs two sides at once: the producer thread fills bands, while the host, on the calling thread,
// fetches lines through the fill callback, which gets this object as its context. Each result
// other than kRipDone also sets the stop flag, so the caller sends no further colorant.
uint32_t CRipOut::OutputToPlugin(CPluginHost* host, PageRecord* record, int32_t* stop) {
    const RipOutSettings& s = *m_settings;
    const OutputSettings& o = s.engine.output;
    if (!host) {
        m_app.errorText =
            ReplaceFirst(RipOutString(IDS_DEVICE_NOT_FOUND), "%s", m_device->deviceName);
        *stop = 1;
        return kRipNoDevice;
    }
    if (!m_semRipOut || !m_semPreRip)
        StartPage();

    // The producer: started, and checked to have started, before the host asks for lines.
    try {
        m_preFill = std::thread([this] { PreFillThreadProc(&m_pSelf); });
    } catch (const std::system_error& e) {
        m_app.errorText = std::string("Can't start the band producer: ") + e.what();
        *stop = 1;
        return kRipNoMemory;
    }

    const PageHeader& h = record->header;
    // The bytes the host ring needs for this page, which can be less than was allocated: 1200
    // bytes, 1 plane, 3 host bands and 218 lines make 784800 of 786432. The smaller figure is
    // passed on, so the host is not told of more memory than the ring has.
    const size_t size = static_cast<size_t>(h.dataWidth / 8) * static_cast<size_t>(m_nPlanes) *
                        static_cast<size_t>(m_nHostBandCount) *
                        static_cast<size_t>(m_nLinesPerRequest);
    const int32_t status = host->OutPage(
        &record->header, m_app.buffers.hostRing.get(), std::min(size, m_app.buffers.hostRingSize),
        m_nHostBandCount, m_nLinesPerRequest, m_pFill, this, o.preFill, o.idleDelayTime);
    // The producer has nothing more to give this page.
    EndPage();

    if (status == 0) {
        m_nFailureCount = 0;
        if (m_device->isCutAfterPage) {
            // With cutAfterPages at 3, the third delivered page triggers the feed page and the
            // count starts over. Failed pages do not count.
            if (++m_nCutCount >= m_device->cutAfterPages) {
                // The feed page works on a copy: the page record serves the next colorant.
                PageRecord feed = *record;
                host->OutFeedPage(&feed.header, 0.0f, 1);
                m_nCutCount = 0;
            }
        }
        return kRipDone;
    }

    host->EndJob();
    const uint32_t result = RipResultOfStatus(status);
    *stop = 1;
    char code[16];
    std::snprintf(code, sizeof code, "%X", static_cast<uint32_t>(status));
    m_app.errorText = ReplaceFirst(
        ReplaceFirst(RipOutString(IDS_ERROR_CODE), "%s", host->GetErrorText()), "%X", code);
    // Tested before the retry code, so a page that could not be rendered is not retried, and its
    // own message replaces the host's.
    if (RenderFailed()) {
        // The page was given up because the layout could not be rendered.
        m_app.errorText = m_strRenderError;
        return kRipPageFailed;
    }

    // A code of 0, which is also what an empty setting parses to, turns retrying off. With a retry
    // count of 2, the first and second failure in a row sleep and return kRipRetry, and the third
    // returns the result of its status class. The count lives across jobs, because a retry comes
    // in as a new RipJob, and a delivered page resets it.
    if (m_nRetryCode != 0 && status == m_nRetryCode) {
        ++m_nFailureCount;
        const int32_t retries = ParseDecimal(s.engine.retryCount);
        if (m_nFailureCount <= retries) {
            // A negative sleep counts as 0. The product is taken in 64 bits and capped one below
            // the largest uint32, the value that Win32 waits take as endless.
            const int64_t seconds = std::max(ParseDecimal(s.engine.retrySleep), 0);
            SleepMs(static_cast<uint32_t>(std::min<int64_t>(seconds * 1000, UINT32_MAX - 1)));
            return kRipRetry;
        }
    }
    return result;
}

// Converts the device's inches to pixels at the page's resolution, so it must run after RunJob has
// set the resolution, page size, colour type and bits per pixel. It overwrites fields that came
// from the template.
void CRipOut::FillPageHeader(PageRecord* record) {
    const RipDeviceValues& d = *m_device;
    PageHeader& h = record->header;
    const double res = m_dResolution;
    h.noCopies = 1;
    h.queueType = 1;
    h.mediaSelect = d.cassette;
    h.mediaWidth = InchesToPixels(d.mediaWidth, res);
    h.mediaHeight = InchesToPixels(d.mediaLength, res);
    h.imageWidth = m_nPageWidth;
    h.imageHeight = m_nPageLines;
    // In bits and for one plane: 9600 pixels of 24 bits give 230400.
    h.dataWidth = m_nPageWidth * m_nBitsPerPixel;
    h.xResolution = h.yResolution = TruncToInt32(res);
    h.topMargin = InchesToPixels(d.topMargin, res);
    h.leftMargin = InchesToPixels(d.leftMargin, res);
    h.rightMargin = InchesToPixels(d.rightMargin, res);
    h.bottomMargin = InchesToPixels(d.bottomMargin, res);
    h.centrePageOnMedia = d.centerWidth;
    h.centrePageOnMediaLength = d.centerHeight;
    h.exposure = d.GetExposure(TruncToInt32(res));
    h.cutAfterPage = d.isCutAfterPage;
    // A media size of 0 falls back to the image size. For type 1 the sides are swapped: an image
    // of 9600 by 12000 asks for media 12000 wide and 9600 high.
    if (h.mediaWidth == 0)
        h.mediaWidth = m_nColorType == 1 ? h.imageHeight : h.imageWidth;
    if (h.mediaHeight == 0)
        h.mediaHeight = m_nColorType == 1 ? h.imageWidth : h.imageHeight;
    m_nRetryCode = ParseRetryCode(m_settings->engine.retryCode);
}

void CRipOut::SetPageColor(PageRecord* record) {
    const RasterFormat& rf = m_app.rasterFormat;
    PageHeader& h = record->header;
    for (int k = 0; k < 4; ++k)
        h.colorBits[k] = h.colorValues[k] = 0;
    h.colorType = m_nColorType;
    // A format that names its colour type supplies its own bits and values. If the type was
    // derived, only type 1 is filled in below; a derived type 6 keeps the zeros set above.
    if (rf.colorType != 0) {
        for (int k = 0; k < 4; ++k) {
            h.colorBits[k] = rf.colorBits[k];
            h.colorValues[k] = rf.colorValues[k];
        }
    } else if (m_nColorType == 1) {
        for (int32_t& w : record->colorantsPresent)
            w = 1;
        // The colorant text comes from the plug-in's 64-byte buffer, terminated or not.
        std::memset(record->colorantText, 0, sizeof record->colorantText);
        if (rf.colorantNames)
            std::memcpy(record->colorantText, rf.colorantNames,
                        strnlen(rf.colorantNames, sizeof record->colorantText - 1));
        for (int32_t& bits : h.colorBits)
            bits = 1;
    }
    switch (m_nColorType) {
        case 1:
            SetField(h.colorName, m_strSeparationName);
            break;
        case 2:
            SetField(h.colorName, "Gray(Composite)");
            break;
        default:
            SetField(h.colorName, "Composite");
            break;
    }
}

// Returns 0 to go on, or the result that ends the job. It may change the folio's resolution, which
// is why RunJob reads the page geometry afterwards.
uint32_t CRipOut::PrepareProofs(CPlyLayout& layout, const RipOutSettings& s,
                                const RipDeviceValues& d) {
    PageCheckSettings checks;
    checks.layout = s.engine.layout;
    checks.compression = imaging::CompressionFromName(s.compression);
    checks.colorType = m_nColorType;
    checks.noTimeDiff = s.noTimeDiff;
    checks.localDisk = s.localDisk;
    checks.calibrations = m_app.calibrations;
    if (s.isLocalCopy)
        CopyToTempProofDir(layout, checks);
    int ok = 1;
    // The external-proof setting skips the check for types 1 and 6, but not for 3 and 4. Type 1
    // without numbered colours is not checked either and keeps the layout's resolution.
    if ((m_nColorType == 6 || (m_nColorType == 1 && layout.m_bColorNumbers)) && !d.extProof) {
        ok = layout.m_bInkSlots
                 ? VerifyMergedPageFiles(layout, d.prfDpi, d.caliFile, d.waitCantrel, 1, checks)
                 : VerifyPageFiles(layout, d.prfDpi, d.caliFile, d.passCali, d.waitCantrel,
                                   m_app.rasterFormat.colorBits[0] == 8 ? 1 : 0, checks);
        if (ok)
            layout.m_dFolioResolution = d.prfDpi;
    } else if (m_nColorType == 3 || m_nColorType == 4) {
        ok = VerifyMergedPageFiles(layout, d.prfDpi, d.caliFile, d.waitCantrel,
                                   m_nColorType == 3 ? 24 : 32, checks);
        // Checked 24 and 32 bit proofs are output at the screen ruling, so one halftone cell
        // becomes one pixel.
        if (ok)
            layout.m_dFolioResolution = layout.m_dFolioScreenRuling;
    }
    if (!ok) {
        m_app.errorText = RipOutString(IDS_PROOF_NOT_READY);
        // The wait setting decides whether a proof that is not ready asks for a wait or fails the
        // job.
        return d.waitCantrel ? kRipProofWait : kRipDeviceFailed;
    }
    return 0;
}

int CRipOut::RenderBand(int32_t colorant) {
    // Without a folio this returns 1 and leaves the renderer alone.
    if (!m_pFolio)
        return 1;
    return engine::RenderBand(m_dev, *m_pFolio, colorant, m_nFlag35 != 0, m_bPreciseImage != 0);
}

}  // namespace engine
