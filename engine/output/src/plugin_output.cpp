// The plug-in host's page output: the band ring, the selector calls of a page, watching the
// plug-in's status word, recovery, closing the page, feed pages and the end of a job.
//
// A page always ends with a status the band pipeline reads correctly: 0 only when the page
// went out, the plug-in's worst error when it reported one, and 0x4000 when the host could
// not send the page or gave it up (a failed selector call, a cancel, a wait that lasted too
// long). Every wait watches the job's cancel flag and has a bound.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/output/plugin_host.h"
#include "platform/debug_assert.h"
#include "platform/files.h"
#include "plugin_host_internal.h"

using namespace plugin_api;

namespace engine {

using namespace plugin_host_detail;

namespace {

// These are strings and not character arrays because Abandon takes a pointer to a std::string.
const std::string kCancelledText = "Output cancelled!";
const std::string kTimeoutText = "The output plugin did not finish in time!";
const std::string kPrepareBufText = "PrepareBuf Error!";
const std::string kFillBandText = "OutPage: FillBand return error!";

// yResolution x inches in single precision, truncated towards zero (0 for values that are
// no number of lines).
int32_t FeedLines(int32_t resolution, float inches) {
    // 360 lines per inch x 1.5 inches gives 540; 300 x 0.333 is 99.9 and gives 99.
    float lines = static_cast<float>(resolution) * inches;
    // Converting a float outside the range of int32_t is undefined, so infinities, NaN and values
    // that are too large are sorted out first.
    if (!std::isfinite(lines) || lines <= -2147483648.0f || lines >= 2147483648.0f)
        return 0;
    return static_cast<int32_t>(lines);
}

// The ring of a page as the host keeps it (its own counts, not the copies the plug-in may
// write): 1 to 100 bands of whole lines; the host's lines produced lie within the page and
// grow by whole bands, so that the band filled next follows from them; and no band is handed
// before its lines were produced.
void CheckRing(int32_t bandCount, int32_t linesPerBand, int32_t nextFillBand, int32_t freeBands,
               int32_t linesProduced, int32_t bandsHanded, int32_t imageHeight) {
    ZM_DEBUG_ASSERT(bandCount >= 1 && bandCount <= kMaxBands);
    ZM_DEBUG_ASSERT(linesPerBand > 0);
    ZM_DEBUG_ASSERT(nextFillBand >= 0 && nextFillBand < bandCount);
    // Has no lower bound, because a count of zero or below simply means that the ring is full.
    ZM_DEBUG_ASSERT(freeBands <= bandCount);
    ZM_DEBUG_ASSERT(linesProduced >= 0 && linesProduced <= std::max(imageHeight, 0));
    // Only the page's last band may be short, so any other line count is a multiple of the band's
    // lines.
    ZM_DEBUG_ASSERT(linesProduced == imageHeight || linesProduced % linesPerBand == 0);
    // Rounding up counts the short band: with 2 bands of 10 lines and 25 lines produced, (25 + 9)
    // / 10 = 3 bands were filled and 3 % 2 = 1 is next.
    ZM_DEBUG_ASSERT((int64_t{linesProduced} + linesPerBand - 1) / linesPerBand % bandCount ==
                    nextFillBand);
    // In the same example 3 bands may have been handed over (30 < 35) but not 4 (40 < 35 is
    // false).
    ZM_DEBUG_ASSERT(bandsHanded >= 0 &&
                    int64_t{bandsHanded} * linesPerBand < int64_t{linesProduced} + linesPerBand);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Selector wrappers

int CPluginHost::DOpen() {
    if (Call(D_OPEN, nullptr) != PLUGIN_OK) {
        Fail("D_OPEN selector return error");
        return 0;
    }
    PluginLog("Call D_OPEN selector successfully (%s)\n", m_deviceName);
    // Run after the selector calls that move a page along, so that an error the plug-in sets is
    // recorded even if it is gone by the next look.
    HandleOutputErrCode();
    return 1;
}

int CPluginHost::DIdle() {
    // Tells the plug-in whether the host has a free band left to fill.
    int32_t ringFull = m_nFreeBands == 0 ? 1 : 0;
    if (Call(D_IDLE, &ringFull) != PLUGIN_OK) {
        Fail("D_IDLE selector return error");
        return 0;
    }
    PluginLog("Call D_IDLE selector successfully\n");
    HandleOutputErrCode();
    return 1;
}

int CPluginHost::DOutput() {
    // Lines produced but not yet handed over: 25 produced and 2 bands of 10 handed leaves 5. The
    // product is made in 64 bits so that it cannot overflow.
    int64_t remaining = static_cast<int64_t>(m_nLinesProduced) -
                        static_cast<int64_t>(m_nBandsHanded) * m_nLinesPerBand;
    if (remaining <= 0) {
        // Nothing new to hand over: the plug-in is behind. Pause so that the loop never spins.
        SleepMs(std::max(m_nIdleTime, 1));
        return DIdle();
    }
    OutputParams params{};
    // Checked with the count as it will be after this call, so a band without produced lines would
    // be caught before it goes out.
    CheckRing(m_nBandCount, m_nLinesPerBand, m_nNextFillBand, m_nFreeBands, m_nLinesProduced,
              m_nBandsHanded + 1, m_nImageHeight);
    // Bands are handed over in the order they were filled, going round the ring: with 4 bands, the
    // sixth (count 5) is slot 1.
    params.band = Process().bandPointers[m_nBandsHanded % m_nBandCount];
    // A full band, or the few lines that the page's last band holds.
    params.lines = static_cast<int32_t>(std::min<int64_t>(remaining, m_nLinesPerBand));
    params.ringFull = m_nFreeBands == 0 ? 1 : 0;
    params.minusOne = -1;
    ++m_nBandsHanded;
    if (Call(D_OUTPUT, &params) != PLUGIN_OK) {
        Fail("D_OUTPUT selector return error");
        return 0;
    }
    PluginLog("Call D_OUTPUT selector successfully (%s)\n", m_deviceName);
    HandleOutputErrCode();
    return 1;
}

int CPluginHost::DClose(int32_t abort) {
    CloseParams params{abort};
    uint16_t r = Call(D_CLOSE, &params);
    if (r == PLUGIN_OK) {
        PluginLog("Call D_CLOSE selector successfully\n");
        HandleOutputErrCode();
    } else {
        Fail("D_CLOSE selector return error");
    }
    // Asked after a failed close as well, since the plug-in may have a message about it; the
    // result still tells only about D_CLOSE.
    DLibSelect();
    return r == PLUGIN_OK;
}

int CPluginHost::DOpenEndJob() {
    // A failure is shown but not returned, so EndJob goes on to wait and to send D_CLOSE_ENDJOB.
    if (Call(D_OPEN_ENDJOB, nullptr) != PLUGIN_OK)
        Fail("D_OPEN_ENDJOB selector return error");
    else
        PluginLog("Call D_OPEN_ENDJOB selector successfully\n");
    return 1;
}

int CPluginHost::DCloseEndJob() {
    int32_t value = 0;
    if (Call(D_CLOSE_ENDJOB, &value) != PLUGIN_OK) {
        Fail("D_CLOSE_ENDJOB selector return error");
        return 0;
    }
    PluginLog("Call D_CLOSE_ENDJOB selector successfully\n");
    return 1;
}

int CPluginHost::DClearError() {
    // Read before the call, because the plug-in may reset d_error during it and the log needs the
    // old class. The host does not zero d_error itself.
    int32_t errorClass = ErrorClass(m_device.d_error);
    if (Call(D_CLEAR_ERROR, nullptr) != PLUGIN_OK) {
        Fail("D_CLEAR_ERROR selector return error");
        return 0;
    }
    PluginLog("Call D_CLEAR_ERROR selector successfully (%d)\n", errorClass);
    return 1;
}

// Finds a text for the current error, taking the plug-in's own text first, then the host's text
// for the code, then a general one. It ends by clearing the error, so a caller that still needs
// the error's class must read it beforehand.
void CPluginHost::DErrorText() {
    m_strErrorText.clear();
    int32_t code = ErrorCode(m_device.d_error);
    if (DSelectorSupport(D_ERROR_TEXT)) {
        char text[kErrorTextSize] = {};
        ErrorTextQuery query{code, text};
        uint16_t r = Call(D_ERROR_TEXT, &query);
        std::string given = Terminated(text, sizeof text - 1);
        // A text is accepted even if the call reported an error; only "unsupported" or an empty
        // text leads to the host's own.
        if (r != PLUGIN_UNSUPPORTED && !given.empty()) {
            m_strErrorText = given;
            PluginLog("Call D_ERROR_TEXT selector successfully\n");
        }
    }
    if (m_strErrorText.empty()) {
        const char* text = DeviceErrorText(code);
        m_strErrorText = text ? text : kUnknownDeviceError;
    }
    DClearError();
}

// Collects a message from the plug-in and adds it to the process-wide buffer, from which
// FetchPluginMessage takes it.
int CPluginHost::DLibSelect() {
    ProcessState& p = Process();
    size_t used;
    {
        // The mutex is held just to read the length and not during the plug-in call, so a thread
        // fetching messages is not held up by the plug-in.
        std::lock_guard lock(p.mutex);
        used = p.message.size();
    }
    // The plug-in gets the room behind the buffer's text, less the terminator's byte, and
    // writes into a zeroed copy that the host terminates.
    size_t room = kPluginMessageSize - 1 - std::min(used, kPluginMessageSize - 1);
    char text[kPluginMessageSize] = {};
    SelectorBuffer buffer{0, static_cast<int32_t>(room), text};
    uint16_t r = Call(D_LIB_SELECT, &buffer);
    std::string given = Terminated(text, room);
    if (!given.empty()) {
        std::lock_guard lock(p.mutex);
        p.message += given;
        // The length is checked again because the buffer may have changed while the mutex was
        // free.
        if (p.message.size() > kPluginMessageSize - 1)
            p.message.resize(kPluginMessageSize - 1);
    }
    if (r != PLUGIN_UNSUPPORTED)
        PluginLog("Call D_LIB_SELECT selector successfully\n");
    return r == PLUGIN_OK;
}

int CPluginHost::DWhichRasterFormat(RasterFormat& format) {
    RasterFormatChoice choice{};
    choice.settings = m_stio.get();
    choice.version = m_nRasterFormatVersion;
    choice.size = static_cast<int32_t>(sizeof choice);
    // The plug-in works on a copy, so the caller's format changes only if the call succeeds.
    choice.format = format;
    if (Call(D_WHICH_RASTER_FORMAT, &choice) != PLUGIN_OK) {
        Fail("D_WHICH_RASTER_FORMAT selector return error");
        return 0;
    }
    PluginLog("Call D_WHICH_RASTER_FORMAT selector successfully\n");
    format = choice.format;
    return 1;
}

// ---------------------------------------------------------------------------------------
// Errors

void CPluginHost::HandleOutputErrCode() {
    int32_t e = m_device.d_error;
    // The same error stays in d_error over many calls; comparing it with d_lasterror records it
    // once.
    if (e == 0 || e == m_device.d_lasterror)
        return;
    PluginLog("HandleOutputErrCode: d_lasterror(%d), d_error(%d)\n", m_device.d_lasterror, e);
    m_device.d_lasterror = e;
    // Keeps the most severe error of the page. Of two equally severe ones the first stays, since
    // the later one is not greater.
    if (ErrorSeverity(e) > ErrorSeverity(m_nLastError))
        m_nLastError = e;
}

int CPluginHost::IsErrorPending() {
    int32_t e = m_device.d_error;
    // An error with class 0 does not stop the page: it is cleared below and the output goes on.
    if (ErrorClass(e) != 0)
        return 1;
    if (e != 0)
        DClearError();  // a warning
    return 0;
}

bool CPluginHost::Cancelled() {
    // Once seen, a cancel holds until ClearOldError, even if the caller's flag is reset in the
    // meantime.
    if (m_bCancelled)
        return true;
    if (m_pCancel && m_pCancel->load(std::memory_order_relaxed)) {
        m_bCancelled = 1;
        Abandon(&kCancelledText);
        return true;
    }
    return false;
}

// The common end test of the page's waits. Cancel is asked first, so its text wins when both
// apply. With keepText a wait that ran out leaves the error text alone, so the plug-in's own error
// stays visible.
bool CPluginHost::WaitMustStop(int64_t startMs, bool keepText) {
    if (Cancelled())
        return true;
    if (NowMs() - startMs >= m_timing.waitLimitMs) {
        Abandon(keepText ? nullptr : &kTimeoutText);
        return true;
    }
    return false;
}

// Marks the page as not sent. A null text keeps the error text that is already there.
void CPluginHost::Abandon(const std::string* text) {
    m_bAbandoned = 1;
    if (text)
        m_strErrorText = *text;
}

// A cancel outranks the plug-in's error, and that error outranks a page given up: a timeout alone
// gives kStatusHostFailure, but a timeout after a recorded error gives that error.
int32_t CPluginHost::PageStatus() const {
    if (m_bCancelled)
        return kStatusHostFailure;
    if (m_nLastError != 0)
        return m_nLastError;
    return m_bAbandoned ? kStatusHostFailure : 0;
}

// Waits for the plug-in to leave its error state. Returns 2 if the error went away, 3 if the page
// must end or the wait was stopped, and 0 if it turned into another class that does not end pages.
int CPluginHost::RecoverFromError() {
    // Must be read first, because DErrorText clears the error.
    int32_t remembered = ErrorClass(m_device.d_error);
    DErrorText();
    DClearError();
    if (IsPageEndingClass(remembered))
        return 3;
    int64_t start = NowMs();
    for (;;) {
        if (!DIdle()) {
            Abandon(nullptr);
            return 3;
        }
        int32_t now = ErrorClass(m_device.d_error);
        if (now != remembered) {
            if (now == 0)
                return 2;
            return IsPageEndingClass(now) ? 3 : 0;
        }
        // Still the same class, so the plug-in is asked to clear it again before the next look.
        DClearError();
        // A condition that does not go away ends the page with its own error.
        if (WaitMustStop(start, true))
            return 3;
        SleepMs(m_timing.pollMs);
    }
}

// Keeps calling the plug-in for the settle time after an error has gone, and stops early on a
// failed call or a cancel.
void CPluginHost::IdleFor() {
    int64_t start = NowMs();
    for (;;) {
        if (!DIdle() || Cancelled())
            return;
        // The last sleep is cut to what is left: with 1000 ms to settle and polls of 300 ms, the
        // sleeps are about 300, 300, 300 and 100.
        int64_t left = m_timing.settleMs - (NowMs() - start);
        if (left <= 0)
            return;
        SleepMs(static_cast<int32_t>(std::min<int64_t>(left, m_timing.pollMs)));
    }
}

// ---------------------------------------------------------------------------------------
// Page headers and the band ring

void CPluginHost::InitPageHeader(PageHeader* header) {
    header->pageHeaderVersion = kImagePageVersion;
    header->ffff = 10000;
    header->pluginDecompression = -1;
    header->paintNo = 1;
    // Points to the host's block and is no copy, so the block must stay allocated while the page
    // is in use.
    header->settings = m_stio.get();
    // The plug-in reads the caller's header through this pointer, so the header has to live until
    // the page is closed.
    m_device.pageHeader = header;
}

void CPluginHost::InitFeedPageHeader(PageHeader* header, float inches, int32_t cut) {
    header->pageHeaderVersion = kFeedPageVersion;
    header->printQuality = -1;
    header->leftMargin = header->rightMargin = header->topMargin = header->bottomMargin = 0;
    header->imageWidth = 1;
    // A feed page has no image lines; the movement is carried by postPageFeed alone.
    header->imageHeight = 0;
    header->dataWidth = 32;
    header->cutAfterPage = cut ? 1 : 0;
    header->prePageFeed = 0;
    // The caller must have set yResolution: 360 lines per inch and 3 inches give 1080 lines.
    header->postPageFeed = FeedLines(header->yResolution, inches);
    header->noCopies = 1;
    header->ctCopies = 0;
    std::memset(header->jobName, 0, sizeof header->jobName);
    std::strcpy(header->jobName, "feed");
    header->settings = m_stio.get();
    m_device.pageHeader = header;
}

int CPluginHost::PrepareBuf(uint8_t* buffer, size_t size, int32_t bandsWanted, int32_t linesPerBand,
                            BandFillCallback fill, void* context, int32_t preFill) {
    // Also keeps the division below from dividing by zero.
    if (bandsWanted <= 0 || linesPerBand <= 0)
        return 0;
    // Divided by the number asked for, not by the limited one: 150 bands in 150000 bytes get 1000
    // bytes each, and if 100 are used the rest of the buffer is idle.
    size_t bandBytes = size / static_cast<size_t>(bandsWanted);
    int32_t bands = std::min(bandsWanted, kMaxBands);
    if (m_nImageHeight > 0) {
        // Every band must hold its lines, or the fill would write past the ring.
        int32_t dataWidth = m_device.pageHeader->dataWidth;
        // dataWidth counts bits: 1600 is 200 bytes a line, so 10 lines need a band of at least
        // 2000 bytes.
        if (!buffer || dataWidth <= 0 ||
            static_cast<size_t>(linesPerBand) * (static_cast<size_t>(dataWidth) / 8) > bandBytes)
            return 0;
    }
    // The host works with its own counts and gives the plug-in copies in m_device. Both are reset
    // before the loop, because a pre-fill already advances them.
    m_nBandCount = bands;
    m_nNextFillBand = 0;
    m_nLinesPerBand = linesPerBand;
    m_nLinesProduced = 0;
    m_nBandsHanded = 0;
    m_nFreeBands = bands;
    m_device.bandCount = bands;
    m_device.nextFillBand = 0;
    m_device.linesPerBand = linesPerBand;
    m_device.linesProduced = m_device.linesTaken = m_device.linesConsumed = 0;
    m_device.freeBands = bands;
    uint8_t** pointers = Process().bandPointers;
    m_device.bandPointers = pointers;
    for (int32_t k = 0; k < bands; ++k) {
        const size_t offset = BandStartOffset(static_cast<size_t>(k), bandBytes);
        // Each band lies in the buffer with room for its lines.
        ZM_DEBUG_ASSERT(m_nImageHeight <= 0 ||
                        offset + static_cast<size_t>(linesPerBand) *
                                     (static_cast<size_t>(m_device.pageHeader->dataWidth) / 8) <=
                            size);
        // Set before the pre-fill, which writes into the next band to fill, and that is band k at
        // this point.
        pointers[k] = buffer ? buffer + offset : nullptr;
        if (preFill && FillBand(fill, context) != 0) {
            PluginLog("OutPage: FillBand return error!\n");
            return 0;
        }
    }
    CheckRing(m_nBandCount, m_nLinesPerBand, m_nNextFillBand, m_nFreeBands, m_nLinesProduced,
              m_nBandsHanded, m_nImageHeight);
    return 1;
}

// Asks the caller for one band of lines and moves the ring on. Returns 0 also when nothing was
// filled because the ring is full; nonzero means that the caller's fill failed.
int CPluginHost::FillBand(BandFillCallback fill, void* context) {
    // After the last line the callback is still called, with no buffer and no lines, so the caller
    // can follow linesConsumed and can still stop the page.
    if (m_nLinesProduced >= m_nImageHeight)
        return fill(nullptr, m_nLinesProduced, 0, m_device.linesConsumed, context);
    // linesTaken comes from the plug-in, so the result is limited to the bands that exist.
    int32_t freeBands = std::min(
        m_nBandCount,
        FreeBandCount(m_nBandCount, m_nLinesPerBand, m_nLinesProduced, m_device.linesTaken));
    m_nFreeBands = freeBands;
    m_device.freeBands = freeBands;
    if (freeBands <= 0)
        return 0;
    int32_t n = std::min(m_nLinesPerBand, m_nImageHeight - m_nLinesProduced);
    ZM_DEBUG_ASSERT(n > 0 && m_nNextFillBand >= 0 && m_nNextFillBand < m_nBandCount);
    // The counts move only after the fill has succeeded, so a failed one leaves the ring as it
    // was.
    if (fill(Process().bandPointers[m_nNextFillBand], m_nLinesProduced, n, m_device.linesConsumed,
             context) != 0)
        return 1;
    m_nLinesProduced += n;
    m_nFreeBands = freeBands - 1;
    m_nNextFillBand = (m_nNextFillBand + 1) % m_nBandCount;
    m_device.linesProduced = m_nLinesProduced;
    m_device.freeBands = m_nFreeBands;
    m_device.nextFillBand = m_nNextFillBand;
    CheckRing(m_nBandCount, m_nLinesPerBand, m_nNextFillBand, m_nFreeBands, m_nLinesProduced,
              m_nBandsHanded, m_nImageHeight);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Pages and jobs

int CPluginHost::PrepareJob(RasterFormat& format, void** privateData) {
    if (!m_bLoaded) {
        Box("The plugin have not initial yet!");
        return 0;
    }
    // If the plug-in offered no formats, the caller's format is used as it is.
    if (m_nRasterFormatCount > 0 && DSelectorSupport(D_WHICH_RASTER_FORMAT) &&
        !DWhichRasterFormat(format))
        return 0;
    // A job counts as open once its first page is sent; EndJob skips a job that had none.
    SetJobOpen(0);
    if (privateData)
        *privateData = m_device.privateData;
    return 1;
}

void CPluginHost::ClearOldError() {
    m_bAbandoned = 0;
    m_bCancelled = 0;
    if (m_nLastError != 0) {
        DClearError();
        // Without this, the same error on the next page would look already recorded and be missed.
        m_device.d_lasterror = 0;
        m_nLastError = 0;
        m_strErrorText.clear();
    }
}

// Deletes the log once a page has gone through, so that the log covers what happened since the
// last complete page.
void CPluginHost::PageCompleted() {
    ProcessState& p = Process();
    if (!p.debugLog)
        return;
    std::lock_guard lock(p.mutex);
    if (!p.debugLogPath.empty())
        win::DeleteFile(p.debugLogPath);
}

// Closes the page and waits for the plug-in to finish. A normal close first waits until the
// plug-in is no longer busy; an abort skips that wait.
int CPluginHost::ClosePage(int32_t abort) {
    if (abort == 0) {
        int64_t start = NowMs();
        while (m_device.busy != 0) {
            if (WaitMustStop(start)) {
                abort = 1;  // the page is given up, so it is discarded
                break;
            }
            // The idle call gives the plug-in time to work off its data, without which busy might
            // not change.
            if (!DIdle())
                return 0;
            SleepMs(m_timing.pollMs);
        }
    }
    if (!DClose(abort))
        return 0;
    if (DSelectorSupport(D_WAIT_ON_CLOSE)) {
        int64_t start = NowMs();
        for (;;) {
            WaitOnCloseParams params{0, static_cast<int32_t>(sizeof params), abort, 0};
            if (Call(D_WAIT_ON_CLOSE, &params) != PLUGIN_OK) {
                Fail("D_WAIT_ON_CLOSE selector return error");
                return 0;
            }
            PluginLog("Call D_WAIT_ON_CLOSE selector successfully\n");
            HandleOutputErrCode();
            // If the wait is stopped, WaitMustStop has marked the page as given up; the result is
            // still 1 and PageStatus reports the failure.
            if (params.busy == 0 || WaitMustStop(start))
                break;
            SleepMs(m_timing.pollMs);
        }
    }
    return 1;
}

int32_t CPluginHost::OutPage(PageHeader* header, uint8_t* buffer, size_t size, int32_t bandsWanted,
                             int32_t linesPerBand, BandFillCallback fill, void* context,
                             int32_t preFill, int32_t idleTime) {
    InitPageHeader(header);
    // Must be set before PrepareBuf, which uses it to check the band size and to fill bands.
    m_nImageHeight = header->imageHeight;
    if (!fill || !PrepareBuf(buffer, size, bandsWanted, linesPerBand, fill, context, preFill)) {
        m_strErrorText = kPrepareBufText;
        // D_OPEN has not been sent yet, so there is nothing to close.
        return kStatusHostFailure;
    }
    m_nIdleTime = idleTime;
    // Must come before DOpen, so that an error the plug-in reports while opening counts for this
    // page.
    ClearOldError();
    SetJobOpen(1);
    if (!DOpen()) {
        Abandon(&m_strFailedCall);
        return PageStatus();
    }

    enum { kClose, kRecover, kFillFailed } next = kClose;
    if (IsErrorPending()) {
        next = kRecover;
    } else if (FillBand(fill, context) != 0) {
        // If the ring was filled beforehand, this finds no free band and returns 0 without calling
        // the fill.
        next = kFillFailed;
    } else {
        // Progress of the page, to bound the time the plug-in may take no lines at all.
        int32_t seenProduced = -1, seenTaken = -1, seenConsumed = -1;
        int64_t idleSince = 0;
        for (;;) {
            if (!DOutput()) {
                // The page stays open: the plug-in sees no D_CLOSE after a failed D_OUTPUT.
                Abandon(&m_strFailedCall);
                return PageStatus();
            }
            if (IsErrorPending()) {
                next = kRecover;
                break;
            }
            // The plug-in's own count ends the page; handing over the last band is not enough.
            if (m_device.linesConsumed >= m_nImageHeight) {
                PageCompleted();
                break;
            }
            // Any movement restarts the clock, so a long page is not limited as a whole, only a
            // standstill.
            if (m_nLinesProduced != seenProduced || m_device.linesTaken != seenTaken ||
                m_device.linesConsumed != seenConsumed) {
                seenProduced = m_nLinesProduced;
                seenTaken = m_device.linesTaken;
                seenConsumed = m_device.linesConsumed;
                idleSince = NowMs();
            }
            // Leaves next at kClose; the mark set by Abandon then makes FinishPage close with an
            // abort.
            if (WaitMustStop(idleSince))
                break;
            if (FillBand(fill, context) != 0) {
                next = kFillFailed;
                break;
            }
        }
    }

    if (next == kRecover) {
        if (RecoverFromError() == 2)
            IdleFor();
        // The page stopped before its end, whatever followed the error.
        Abandon(nullptr);
    } else if (next == kFillFailed) {
        PluginLog("OutPage: FillBand return error!\n");
        m_strErrorText = kFillBandText;
        // Discards the page; the caller's failed fill decides the status, whatever the plug-in
        // reports on closing.
        ClosePage(1);
        if (m_device.d_error != 0)
            DClearError();
        return kStatusHostFailure;
    }

    return FinishPage();
}

int32_t CPluginHost::FinishPage() {
    // A recorded error or a page given up is discarded; otherwise the plug-in may finish its
    // output.
    int32_t abort = (m_nLastError != 0 || m_bAbandoned) ? 1 : 0;
    if (!ClosePage(abort)) {
        Abandon(&m_strFailedCall);
        return PageStatus();
    }
    // Clears what is left so that it does not reach the next page. The status is not affected,
    // because it comes from m_nLastError.
    if (m_device.d_error != 0)
        DClearError();
    return PageStatus();
}

// Sends a page without image lines to feed or cut the media. It opens and closes like an image
// page but uses no ring and no fill.
int32_t CPluginHost::OutFeedPage(PageHeader* header, float inches, int32_t cut) {
    InitFeedPageHeader(header, inches, cut);
    m_nImageHeight = 0;
    ClearOldError();
    SetJobOpen(1);
    if (!DOpen()) {
        Abandon(&m_strFailedCall);
        return PageStatus();
    }
    if (IsErrorPending()) {
        int r = RecoverFromError();
        if (r == 2)
            IdleFor();
        else if (r != 3)
            Abandon(nullptr);  // an unexpected class followed
    }
    return FinishPage();
}

int CPluginHost::EndJob() {
    // Nothing to end counts as success: after an error, without an opened page, or if the plug-in
    // has no end-of-job step.
    if (m_nLastError != 0 || GetJobOpen() != 1 || !DSelectorSupport(D_OPEN_ENDJOB))
        return 1;
    DOpenEndJob();
    // The page's texts stay as they are for the caller's message.
    int64_t start = NowMs();
    while (m_device.busy != 0) {
        // Tests the limits itself, because WaitMustStop would replace the texts. DIdle comes last,
        // so the plug-in is not called again once the wait is over; D_CLOSE_ENDJOB is then not
        // sent.
        if ((m_pCancel && m_pCancel->load(std::memory_order_relaxed)) ||
            NowMs() - start >= m_timing.waitLimitMs || !DIdle())
            return 0;
        SleepMs(m_timing.pollMs);
    }
    return DCloseEndJob();
}

}  // namespace engine
