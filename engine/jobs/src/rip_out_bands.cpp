// The two sides of the band ring: the pre-fill thread with the producers that render bands
// into the page buffer, and the band-fill callbacks through which the plug-in host copies
// the lines out into its own ring on the job thread.
//
// The producer renders band k into slot k modulo N only when the host has taken every line
// of band k - N (mirrored where asked); it then releases one "semRipOut" count per host request the
// band holds. A callback takes one such count per request, copies the lines and gives ring space
// back with "semPreRip". Both sides wait in steps of at most 500 ms and stop when the page is
// aborted (the producer failed, or the job thread ends the page) or the job is cancelled.
#include <algorithm>
#include <cstring>

#include "engine/jobs/rip_out.h"
#include "engine/raster/bit_lines.h"
#include "rip_out_internal.h"

namespace engine {

namespace {

constexpr int32_t kCancelStatus = 0x4000;

// Copies rendered 1-bit lines (pixels in byte order, most significant bit first) into the
// host's band: each 32-bit group becomes one little-endian word whose bit 31 is the leftmost
// pixel, inverted on request. `bytes` is a multiple of 4 (lines are whole 32-pixel groups).
void CopySwappedWords(uint8_t* dest, const uint8_t* src, size_t bytes, bool invert) {
    const uint32_t mask = invert ? 0xFFFFFFFFu : 0;
    const uint64_t mask2 = invert ? ~uint64_t{0} : 0;
    size_t i = 0;
    // Two words at a time: the eight bytes reversed and their halves exchanged.
    for (; i + 8 <= bytes; i += 8) {
        uint64_t w;
        std::memcpy(&w, src + i, 8);
        w = __builtin_bswap64(w);
        w = ((w >> 32) | (w << 32)) ^ mask2;
        std::memcpy(dest + i, &w, 8);
    }
    for (; i + 4 <= bytes; i += 4) {
        uint32_t w;
        std::memcpy(&w, src + i, 4);
        w = __builtin_bswap32(w) ^ mask;
        std::memcpy(dest + i, &w, 4);
    }
}

}  // namespace

uint32_t CRipOut::PreFillThreadProc(CRipOut** pRip) {
    CRipOut* r = *pRip;
    const int32_t lines = r->m_nPageLines;
    const int32_t perBand = r->m_nLinesPerBand;
    const int32_t n = r->m_nBandCount;
    const int64_t ahead = int64_t{n - 1} * perBand;
    bool stop = false;
    for (int32_t first = 0; first < lines && !stop && !r->m_bAbort.load(); first += perBand) {
        const int32_t slot = (first / perBand) % n;
        const int32_t count = std::min(perBand, lines - first);
        if (r->m_pProducer(r->m_bandTable[static_cast<size_t>(slot)], first, count, r) != 0)
            break;
        int32_t produced, consumed;
        {
            std::lock_guard lock(r->m_lock);
            r->m_nLinesProduced += count;
            produced = r->m_nLinesProduced;
            consumed = r->m_nLinesConsumed;
        }
        r->m_nRipPercent.store(static_cast<int32_t>(int64_t{produced} * 100 / lines),
                               std::memory_order_relaxed);
        // Room for the next band: the host must have taken the band that lies in its slot.
        for (;;) {
            {
                std::lock_guard lock(r->m_lock);
                produced = r->m_nLinesProduced;
                consumed = r->m_nLinesConsumed;
            }
            const int32_t held = produced - consumed;
            if (held > r->m_nPeakAhead.load(std::memory_order_relaxed))
                r->m_nPeakAhead.store(held, std::memory_order_relaxed);
            if (held <= ahead || produced >= lines)
                break;
            if (r->m_bAbort.load())
                break;
            if (r->Cancelled()) {
                r->m_bAbort = 1;
                break;
            }
            r->m_semPreRip->Wait(&r->m_bAbort, kRipWaitStepMs);
        }
        stop = r->m_bAbort.load() != 0;
    }
    if (r->m_app.progress)
        r->m_app.progress->SetPercents(r->GetRipPercent(), r->GetOutputPercent());
    r->m_bDone = 1;
    return 0;
}

int32_t CRipOut::ProduceCommon(uint8_t* band, int32_t firstLine, int32_t lines, int32_t colorant,
                               bool statusText) {
    if (Cancelled()) {
        m_bAbort = 1;
        return kCancelStatus;
    }
    if (statusText)
        SetStatus("(Ripping....)");
    if (BandDeviceBegin(m_dev, band, m_nPageWidth, m_nPageLines,
                        rip_out_detail::TruncToInt32(m_dResolution), firstLine, lines,
                        m_nBitsPerPixel) != 0) {
        m_strRenderError = "The band of lines " + std::to_string(firstLine) + " to " +
                           std::to_string(firstLine + lines - 1) + " cannot be rendered";
        m_bRenderFailed = 1;
        m_bAbort = 1;
        return kCancelStatus;
    }
    const int ok = RenderBand(colorant);
    BandDeviceEnd(m_dev);
    if (!ok) {
        m_strRenderError = m_dev.imageError;
        m_bRenderFailed = 1;
        m_bAbort = 1;
        return kCancelStatus;
    }
    return 0;
}

namespace {

// Ends a producer's band: hands its requests to the host side.
int32_t FinishBand(CRipOut* rip, win::Semaphore* semRipOut, int32_t lines, int32_t perRequest,
                   std::atomic<int32_t>& abort) {
    semRipOut->Release((lines + perRequest - 1) / perRequest);
    if (rip->Cancelled()) {
        abort = 1;
        return kCancelStatus;
    }
    return 0;
}

}  // namespace

int32_t CRipOut::EndProducedBand(int32_t lines) {
    SetStatus("(Paging....)");
    return FinishBand(this, m_semRipOut.get(), lines, m_nLinesPerRequest, m_bAbort);
}

int32_t CRipOut::RipOutProduceBandDefault(uint8_t* band, int32_t firstLine, int32_t lines,
                                          CRipOut* rip) {
    if (int32_t r = rip->ProduceCommon(band, firstLine, lines, rip->m_nRenderColorant, true))
        return r;
    // Mirroring commutes with the swap into words and with the inversion, which the band-fill
    // callback does as it copies the lines out.
    if (rip->m_device->folioMirror || rip->m_bMirror) {
        const auto bpl = static_cast<size_t>(rip->m_nBytesPerLine);
        for (int32_t i = 0; i < lines; ++i)
            MirrorBitLine(band + static_cast<size_t>(i) * bpl, bpl);
    }
    return rip->EndProducedBand(lines);
}

int32_t CRipOut::RipOutProduceBandType3(uint8_t* band, int32_t firstLine, int32_t lines,
                                        CRipOut* rip) {
    if (int32_t r = rip->ProduceCommon(band, firstLine, lines, 0, true))
        return r;
    if (rip->m_app.rasterFormat.colorValues[0] == 3) {
        const size_t bytes = static_cast<size_t>(rip->m_nBytesPerLine) * static_cast<size_t>(lines);
        for (size_t i = 0; i + 3 <= bytes; i += 3)
            std::swap(band[i], band[i + 2]);
    }
    return rip->EndProducedBand(lines);
}

int32_t CRipOut::RipOutProduceBandType4(uint8_t* band, int32_t firstLine, int32_t lines,
                                        CRipOut* rip) {
    if (int32_t r = rip->ProduceCommon(band, firstLine, lines, 0, true))
        return r;
    return rip->EndProducedBand(lines);
}

int32_t CRipOut::RipOutProduceBandType6(uint8_t* band, int32_t firstLine, int32_t lines,
                                        CRipOut* rip) {
    const auto bpl = static_cast<size_t>(rip->m_nBytesPerLine);
    const bool mirror = rip->m_device->folioMirror || rip->m_bMirror;
    // Plane k of a band lies k x (lines per band) lines from its start.
    const size_t planeBytes = bpl * static_cast<size_t>(rip->m_nLinesPerBand);
    for (int32_t k = 0; k < 4; ++k) {
        uint8_t* plane = band + static_cast<size_t>(k) * planeBytes;
        if (int32_t r = rip->ProduceCommon(plane, firstLine, lines, k + 1, false))
            return r;
        if (mirror)
            for (int32_t i = 0; i < lines; ++i)
                MirrorBitLine(plane + static_cast<size_t>(i) * bpl, bpl);
    }
    return FinishBand(rip, rip->m_semRipOut.get(), lines, rip->m_nLinesPerRequest, rip->m_bAbort);
}

int32_t CRipOut::RipOutProduceChunk(uint8_t* band, int32_t firstLine, int32_t lines, CRipOut* rip) {
    if (rip->Cancelled())
        return kCancelStatus;
    return rip->ProduceCommon(band, firstLine, lines, rip->m_nRenderColorant, true);
}

int32_t CRipOut::FillBand(uint8_t* dest, int32_t firstLine, int32_t lines, int32_t linesConsumed) {
    if (Cancelled()) {
        m_bAbort = 1;
        return kCancelStatus;
    }
    const int32_t pageLines = std::max(m_nPageLines, 1);
    if (!dest) {
        m_nOutputPercent.store(static_cast<int32_t>(int64_t{linesConsumed} * 100 / pageLines),
                               std::memory_order_relaxed);
        return 0;
    }
    // The lines must be rendered: one count per request.
    for (;;) {
        const win::WaitResult w = m_semRipOut->Wait(&m_bAbort, kRipWaitStepMs);
        if (w == win::WaitResult::Signalled)
            break;
        if (w == win::WaitResult::Cancelled)
            return kCancelStatus;  // the producer gave up the page
        if (Cancelled()) {
            m_bAbort = 1;
            return kCancelStatus;
        }
        // A producer that has ended leaves no more requests to wait for.
        if (m_bDone.load()) {
            if (m_semRipOut->Wait(nullptr, 0) == win::WaitResult::Signalled)
                break;
            return kCancelStatus;
        }
    }
    const int32_t slot = (firstLine / m_nLinesPerBand) % m_nBandCount;
    const int32_t row = firstLine % m_nLinesPerBand;
    const auto bpl = static_cast<size_t>(m_nBytesPerLine);
    const uint8_t* band = m_bandTable[static_cast<size_t>(slot)];
    const size_t planeBytes = bpl * static_cast<size_t>(m_nLinesPerBand);
    const size_t bytes = bpl * static_cast<size_t>(lines);
    // One-bit lines go out as words (inverted for a composite page when the device or the
    // layout asks), the others as they were rendered.
    const bool words = m_nBitsPerPixel == 1;
    const bool invert = m_nPlanes == 1 && (m_device->folioInverse || m_bNegate);
    for (int32_t k = 0; k < m_nPlanes; ++k) {
        const uint8_t* src =
            band + static_cast<size_t>(k) * planeBytes + static_cast<size_t>(row) * bpl;
        uint8_t* to = dest + static_cast<size_t>(k) * bytes;
        if (words)
            CopySwappedWords(to, src, bytes, invert);
        else
            std::memcpy(to, src, bytes);
    }
    {
        std::lock_guard lock(m_lock);
        m_nLinesConsumed = firstLine + lines;
    }
    m_nOutputPercent.store(static_cast<int32_t>(int64_t{linesConsumed} * 100 / pageLines),
                           std::memory_order_relaxed);
    if (Cancelled()) {
        m_bAbort = 1;
        return kCancelStatus;
    }
    m_semPreRip->Release(1);
    return 0;
}

int32_t CRipOut::RipOutFillBandDefault(uint8_t* dest, int32_t firstLine, int32_t lines,
                                       int32_t linesConsumed, void* context) {
    return static_cast<CRipOut*>(context)->FillBand(dest, firstLine, lines, linesConsumed);
}

int32_t CRipOut::RipOutFillBandType3(uint8_t* dest, int32_t firstLine, int32_t lines,
                                     int32_t linesConsumed, void* context) {
    return static_cast<CRipOut*>(context)->FillBand(dest, firstLine, lines, linesConsumed);
}

int32_t CRipOut::RipOutFillBandType4(uint8_t* dest, int32_t firstLine, int32_t lines,
                                     int32_t linesConsumed, void* context) {
    return static_cast<CRipOut*>(context)->FillBand(dest, firstLine, lines, linesConsumed);
}

int32_t CRipOut::RipOutFillBandType6(uint8_t* dest, int32_t firstLine, int32_t lines,
                                     int32_t linesConsumed, void* context) {
    return static_cast<CRipOut*>(context)->FillBand(dest, firstLine, lines, linesConsumed);
}

}  // namespace engine
