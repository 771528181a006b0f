/*
 * Turns the print surface calls into libcups requests and one PDF stream. OpenDevice connects,
 * looks up the destination and fixes paper, resolution and margins; StartDocument creates the job
 * and points a PdfStream at that same connection; the page calls turn device pixels into points
 * and pass the rows on. They share the Impl, so they must come in that order, followed by EndPage,
 * EndDocument and CloseDevice. The queries for printers and settings use short-lived connections
 * of their own. A document started but not finished is cancelled by AbortDocument, which
 * CloseDevice also calls.
 */
#include "palvesto/cups_surface.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstring>

#include "palvesto/page_math.h"
#include "palvesto/pdf_stream.h"

namespace palvesto {

namespace {

// CUPS gives lengths in hundredths of millimetres.
constexpr double kHmmPerInch = 2540.0;

// Works in 64 bits, since the product can pass the 32-bit range, and cuts the fraction: an A4
// width of 21000 at 600 dpi is 12600000 / 2540, so 4960 pixels.
int32_t ToPixels(int32_t hmm, int32_t dpi) {
    return static_cast<int32_t>(int64_t{hmm} * dpi / 2540);
}

// libcups keeps only its latest error, so this is called before any further request; with no text
// there the result is `what` alone.
std::string LastCupsError(const char* what) {
    const char* text = cupsLastErrorString();
    return std::string(what) + (text && *text ? std::string(": ") + text : std::string());
}

int16_t CodeOfMedia(const char* media) {
    int32_t count = 0;
    const StandardPaper* papers = StandardPapers(count);
    for (int32_t i = 0; i < count; ++i)
        if (std::strcmp(papers[i].mediaName, media) == 0)
            return papers[i].code;
    return 0;
}

// One connection to the server with a destination and its information.
struct Printer {
    // All three are owned here and freed by Close, so a Printer is passed by reference; a copy
    // would free them twice.
    http_t* http = nullptr;
    cups_dest_t* dest = nullptr;
    cups_dinfo_t* info = nullptr;

    ~Printer() { Close(); }
    void Close() {
        if (info)
            cupsFreeDestInfo(info);
        if (dest)
            cupsFreeDests(1, dest);
        if (http)
            httpClose(http);
        info = nullptr;
        dest = nullptr;
        http = nullptr;
    }
};

http_t* Connect(int32_t timeoutMs) {
    return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, timeoutMs,
                        nullptr);
}

// "OpenPrinter" and "DocumentProperties" of the design: the destination and its information.
bool OpenPrinter(const std::string& name, int32_t timeoutMs, Printer& p, std::string& notice) {
    // Drops whatever `p` held. On failure the parts already opened stay in `p` until its Close or
    // destructor releases them.
    p.Close();
    p.http = Connect(timeoutMs);
    if (p.http)
        p.dest = cupsGetNamedDest(p.http, name.c_str(), nullptr);
    if (!p.dest) {
        notice = "OpenPrinter fail!\n";
        return false;
    }
    p.info = cupsCopyDestInfo(p.http, p.dest);
    if (!p.info) {
        notice = "DocumentProperties fail!\n";
        return false;
    }
    return true;
}

// The printer's current paper: its "media-default" (libcups's own default media may name the
// paper of this machine's locale instead).
bool DefaultMedia(Printer& p, cups_size_t& size) {
    if (ipp_attribute_t* attr = cupsFindDestDefault(p.http, p.dest, p.info, "media")) {
        const char* name = ippGetString(attr, 0, nullptr);
        if (name &&
            cupsGetDestMediaByName(p.http, p.dest, p.info, name, CUPS_MEDIA_FLAGS_DEFAULT, &size))
            return true;
    }
    // Reached when the attribute is missing or has no name, or when the printer does not know that
    // name.
    return cupsGetDestMediaDefault(p.http, p.dest, p.info, CUPS_MEDIA_FLAGS_DEFAULT, &size) != 0;
}

// The media of a device mode: its paper when the printer has it, else the printer's default
// (a driver keeps its own paper for one it cannot take).
bool MediaOf(Printer& p, const DeviceMode& mode, cups_size_t& size) {
    // An empty name goes straight to the default; callers learn which paper was taken from `size`,
    // not from `mode`.
    if (!mode.paperName.empty() &&
        cupsGetDestMediaByName(p.http, p.dest, p.info, mode.paperName.c_str(),
                               CUPS_MEDIA_FLAGS_DEFAULT, &size))
        return true;
    return DefaultMedia(p, size);
}

}  // namespace

struct CupsSurface::Impl {
    int32_t timeoutMs;
    Printer printer;
    DeviceMode mode;
    // OpenDevice turns width and length for landscape; the margins in here stay those of the
    // upright paper, so drawing takes its offsets from `geometry`.
    cups_size_t size{};
    PageGeometry geometry;
    std::unique_ptr<PdfStream> pdf;
    int32_t jobId = 0;
    bool documentStarted = false;  // the job exists and its document is being sent
    std::string writeError;
};

CupsSurface::CupsSurface(int32_t connectTimeoutMs) : impl_(std::make_unique<Impl>()) {
    impl_->timeoutMs = connectTimeoutMs;
}

CupsSurface::~CupsSurface() {
    CloseDevice();
}

int32_t CupsSurface::JobId() const {
    return impl_->jobId;
}

bool CupsSurface::ListPrinters(std::vector<std::string>& names, std::string& error) {
    names.clear();
    http_t* http = Connect(impl_->timeoutMs);
    if (!http) {
        error = LastCupsError("Cannot connect to the print server");
        return false;
    }
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(http, &dests);
    // An empty list is a valid answer if the request itself succeeded; the successful IPP statuses
    // are those up to IPP_STATUS_OK_EVENTS_COMPLETE.
    const bool ok = n > 0 || cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
    if (!ok)
        error = LastCupsError("Cannot list the printers");
    // A destination with an instance is another set of options for a printer of the same name;
    // skipping it keeps the name from being listed twice.
    for (int i = 0; i < n; ++i)
        if (!dests[i].instance)
            names.emplace_back(dests[i].name);
    cupsFreeDests(n, dests);
    httpClose(http);
    return ok;
}

std::string CupsSurface::DefaultPrinter() {
    http_t* http = Connect(impl_->timeoutMs);
    if (!http)
        return {};
    std::string name;
    if (cups_dest_t* dest = cupsGetNamedDest(http, nullptr, nullptr)) {
        name = dest->name;
        cupsFreeDests(1, dest);
    }
    httpClose(http);
    return name;
}

bool CupsSurface::GetDeviceMode(const std::string& printer, DeviceMode& mode, std::string& notice) {
    Printer p;
    if (!OpenPrinter(printer, impl_->timeoutMs, p, notice))
        return false;
    cups_size_t size{};
    if (!DefaultMedia(p, size)) {
        notice = "DocumentProperties fail!\n";
        return false;
    }
    // Starts from a blank mode, so dmFields is 0, copies 1 and both resolutions 0; only the paper
    // comes from the printer.
    mode = DeviceMode{};
    mode.paperName = size.media;
    mode.dmPaperSize = CodeOfMedia(size.media);
    mode.dmOrientation = DMORIENT_PORTRAIT;
    return true;
}

bool CupsSurface::SetDeviceMode(const std::string& printer, DeviceMode& mode, std::string& notice) {
    Printer p;
    if (!OpenPrinter(printer, impl_->timeoutMs, p, notice))
        return false;
    cups_size_t size{};
    // Nothing is written to the server: the paper is settled here, and the mode handed back
    // carries it to OpenDevice and StartDocument. If the wanted paper is not found, name and code
    // become those of the printer's default.
    if (!MediaOf(p, mode, size)) {
        notice = "SetDeviceMode fail!\n";
        return false;
    }
    mode.paperName = size.media;
    mode.dmPaperSize = CodeOfMedia(size.media);
    return true;
}

bool CupsSurface::OpenDevice(const std::string& printer, const DeviceMode& mode, PageGeometry& g) {
    CloseDevice();
    Impl& d = *impl_;
    std::string notice;
    if (!OpenPrinter(printer, d.timeoutMs, d.printer, notice) ||
        !MediaOf(d.printer, mode, d.size)) {
        d.printer.Close();
        return false;
    }
    d.mode = mode;
    // Falls back to 300 dpi, and the y resolution to the x one: 600 and 0 give 600 x 600. Both end
    // up above 0, which DrawRows relies on when it divides.
    const int32_t dpiX = mode.dmPrintQuality > 0 ? mode.dmPrintQuality : 300;
    const int32_t dpiY = mode.dmYResolution > 0 ? mode.dmYResolution : dpiX;
    int32_t width = d.size.width, length = d.size.length;
    int32_t left = d.size.left, right = d.size.right, top = d.size.top, bottom = d.size.bottom;
    if (mode.dmOrientation == DMORIENT_LANDSCAPE) {
        // The portrait page turned a quarter anticlockwise.
        std::swap(width, length);
        // Copied first, as each margin is overwritten while another still needs it: left 1, right
        // 2, top 3, bottom 4 become left 3, top 2, right 4, bottom 1.
        const int32_t l = left, r = right, t = top, b = bottom;
        left = t;
        top = r;
        right = b;
        bottom = l;
    }
    g.logPixelsX = dpiX;
    g.logPixelsY = dpiY;
    g.physicalWidth = ToPixels(width, dpiX);
    g.physicalHeight = ToPixels(length, dpiY);
    g.physicalOffsetX = ToPixels(left, dpiX);
    g.physicalOffsetY = ToPixels(top, dpiY);
    g.horzRes = ToPixels(width - left - right, dpiX);
    g.vertRes = ToPixels(length - top - bottom, dpiY);
    d.geometry = g;
    // StartPage takes the PDF page size from here, so it has to be the turned one.
    d.size.width = width;
    d.size.length = length;
    return true;
}

bool CupsSurface::StartDocument(const std::string& documentName, std::string& error) {
    Impl& d = *impl_;
    if (!d.printer.info) {
        error = "The printer is not open";
        return false;
    }
    const std::string title = documentName.empty() ? "Palvesto" : documentName;
    cups_option_t* options = nullptr;
    int n = 0;
    if (!d.mode.paperName.empty())
        n = cupsAddOption("media", d.mode.paperName.c_str(), n, &options);
    // Copies are left to the print system, at least 1, so the page is drawn and sent once.
    n = cupsAddIntegerOption("copies", std::max<int>(1, d.mode.dmCopies), n, &options);
    int jobId = 0;
    const ipp_status_t status = cupsCreateDestJob(d.printer.http, d.printer.dest, d.printer.info,
                                                  &jobId, title.c_str(), n, options);
    cupsFreeOptions(n, options);
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE || jobId <= 0) {
        error = LastCupsError("The print job could not be created");
        return false;
    }
    d.jobId = jobId;
    // Set before the document is opened, so that the AbortDocument below cancels the job just
    // created if that fails.
    d.documentStarted = true;
    if (cupsStartDestDocument(d.printer.http, d.printer.dest, d.printer.info, jobId, title.c_str(),
                              CUPS_FORMAT_PDF, 0, nullptr, 1) != HTTP_STATUS_CONTINUE) {
        error = LastCupsError("The page could not be sent to the printer");
        AbortDocument();
        return false;
    }
    http_t* http = d.printer.http;
    // Holds the raw connection, so the stream must not be used after that connection is closed. A
    // status other than HTTP_STATUS_CONTINUE tells the PdfStream to stop.
    d.pdf = std::make_unique<PdfStream>([http](const uint8_t* data, size_t size) {
        return cupsWriteRequestData(http, reinterpret_cast<const char*>(data), size) ==
               HTTP_STATUS_CONTINUE;
    });
    if (!d.pdf->BeginDocument()) {
        error = LastCupsError(d.pdf->Error().c_str());
        AbortDocument();
        return false;
    }
    return true;
}

bool CupsSurface::StartPage(std::string& error) {
    Impl& d = *impl_;
    // Hundredths of millimetres to points: an A4 width of 21000 gives 21000 x 72 / 2540, about
    // 595.3.
    if (!d.pdf ||
        !d.pdf->BeginPage(d.size.width * 72.0 / kHmmPerInch, d.size.length * 72.0 / kHmmPerInch)) {
        error = d.pdf ? LastCupsError(d.pdf->Error().c_str()) : "No document is open";
        return false;
    }
    return true;
}

bool CupsSurface::DrawRows(const DrawRect& dest, int32_t width, int32_t lines, const uint8_t* rgb,
                           size_t stride, std::string& error) {
    Impl& d = *impl_;
    if (!d.pdf) {
        error = "No document is open";
        return false;
    }
    const PageGeometry& g = d.geometry;
    // `dest` counts from the printable area's corner, the PDF from the paper's, hence the offset.
    // At 600 dpi an offset of 100 and an x of 50 give 150 x 72 / 600 = 18 points. The sum is made
    // in double so that it cannot overflow.
    const double x = (static_cast<double>(g.physicalOffsetX) + dest.x) * 72.0 / g.logPixelsX;
    const double y = (static_cast<double>(g.physicalOffsetY) + dest.y) * 72.0 / g.logPixelsY;
    const double w = dest.width * 72.0 / g.logPixelsX;
    const double h = dest.height * 72.0 / g.logPixelsY;
    if (!d.pdf->DrawImage(x, y, w, h, width, lines, rgb, stride)) {
        error = LastCupsError(d.pdf->Error().c_str());
        return false;
    }
    return true;
}

bool CupsSurface::EndPage(std::string& error) {
    Impl& d = *impl_;
    if (!d.pdf || !d.pdf->EndPage()) {
        error = d.pdf ? LastCupsError(d.pdf->Error().c_str()) : "No document is open";
        return false;
    }
    return true;
}

bool CupsSurface::EndDocument(std::string& error) {
    Impl& d = *impl_;
    if (!d.pdf || !d.pdf->EndDocument()) {
        error = d.pdf ? LastCupsError(d.pdf->Error().c_str()) : "No document is open";
        return false;
    }
    d.pdf.reset();
    // Cleared once the PDF is complete, so the CloseDevice that follows does not cancel the job;
    // when the PDF fails above, the flag stays set and CloseDevice does.
    d.documentStarted = false;
    if (cupsFinishDestDocument(d.printer.http, d.printer.dest, d.printer.info) >
        IPP_STATUS_OK_EVENTS_COMPLETE) {
        error = LastCupsError("The printer did not accept the page");
        return false;
    }
    return true;
}

void CupsSurface::AbortDocument() {
    Impl& d = *impl_;
    // The stream goes first because its sink points at the connection closed below.
    d.pdf.reset();
    // Makes a second call do nothing, as when CloseDevice follows an abort.
    if (!d.documentStarted)
        return;
    d.documentStarted = false;
    // The half-sent document goes with its connection; the job is cancelled on a fresh one.
    if (d.printer.http) {
        httpClose(d.printer.http);
        d.printer.http = nullptr;
    }
    if (d.jobId > 0 && d.printer.dest) {
        if (http_t* http = Connect(d.timeoutMs)) {
            cupsCancelDestJob(http, d.printer.dest, d.jobId);
            httpClose(http);
        }
    }
}

void CupsSurface::CloseDevice() {
    if (!impl_)
        return;
    // Comes before Close, which frees the destination that the cancel request needs.
    AbortDocument();
    impl_->printer.Close();
}

std::unique_ptr<PrintSurface> MakeDefaultSurface() {
    return std::make_unique<CupsSurface>();
}

}  // namespace palvesto
