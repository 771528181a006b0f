// The print surface palvesto draws its pages on: the printers of the machine, a printer's
// settings (the device mode), one document of one page on it, and RGB rows drawn into
// rectangles of that page. The plug-in uses the CUPS surface (cups_surface.h); tests give it
// one of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace palvesto {

// Fields of a device mode that a page sets (dmFields bits).
constexpr uint32_t DM_ORIENTATION = 0x0001;
constexpr uint32_t DM_PAPERSIZE = 0x0002;
constexpr uint32_t DM_COPIES = 0x0100;
constexpr uint32_t DM_PRINTQUALITY = 0x0400;
constexpr uint32_t DM_YRESOLUTION = 0x2000;

constexpr int16_t DMORIENT_PORTRAIT = 1;
constexpr int16_t DMORIENT_LANDSCAPE = 2;

// Paper size codes of the device mode.
constexpr int16_t DMPAPER_LETTER = 1;
constexpr int16_t DMPAPER_LEGAL = 5;
constexpr int16_t DMPAPER_A3 = 8;
constexpr int16_t DMPAPER_A4 = 9;
constexpr int16_t DMPAPER_A5 = 11;
constexpr int16_t DMPAPER_B4 = 12;
constexpr int16_t DMPAPER_B5 = 13;

// A printer's settings for one document. dmFields says which of the values the page asks
// for; the surface keeps its own for the others.
struct DeviceMode {
    uint32_t dmFields = 0;
    int16_t dmOrientation = DMORIENT_PORTRAIT;
    int16_t dmPaperSize = 0;  // 0: a paper without a code (the printer's own)
    int16_t dmCopies = 1;
    int16_t dmPrintQuality = 0;  // dpi
    int16_t dmYResolution = 0;   // dpi
    std::string paperName;       // the surface's name of the paper (a CUPS media name)
};

// The device context's measures of the page, in device pixels: the resolution (LOGPIXELSX,
// LOGPIXELSY), the paper (PHYSICALWIDTH, PHYSICALHEIGHT), the corner of its printable area on
// the paper (PHYSICALOFFSETX, PHYSICALOFFSETY) and the printable area's size (HORZRES,
// VERTRES). Drawing coordinates start at the printable area's corner.
struct PageGeometry {
    int32_t logPixelsX = 0, logPixelsY = 0;
    int32_t physicalWidth = 0, physicalHeight = 0;
    int32_t physicalOffsetX = 0, physicalOffsetY = 0;
    int32_t horzRes = 0, vertRes = 0;
};

// A rectangle of the page in device pixels.
struct DrawRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

class PrintSurface {
  public:
    virtual ~PrintSurface() = default;

    // The printers' names in the surface's order; false when they cannot be listed (`error`
    // says why).
    virtual bool ListPrinters(std::vector<std::string>& names, std::string& error) = 0;
    // The default printer's name; empty when there is none.
    virtual std::string DefaultPrinter() = 0;

    // The printer's current settings. False with the notice line of what failed.
    virtual bool GetDeviceMode(const std::string& printer, DeviceMode& mode,
                               std::string& notice) = 0;
    // Merges the fields of `mode` that dmFields names into the printer's settings and gives
    // back the settings the printer will use. False with the notice line of what failed.
    virtual bool SetDeviceMode(const std::string& printer, DeviceMode& mode,
                               std::string& notice) = 0;

    // The device context: opens the printer with the settings and gives the page's measures.
    virtual bool OpenDevice(const std::string& printer, const DeviceMode& mode,
                            PageGeometry& geometry) = 0;
    // The document (a print job) and its page; each false with the system's text.
    virtual bool StartDocument(const std::string& documentName, std::string& error) = 0;
    virtual bool StartPage(std::string& error) = 0;
    // Draws `lines` rows of `width` RGB pixels (3 bytes each, rows `stride` bytes apart)
    // stretched into `dest`.
    virtual bool DrawRows(const DrawRect& dest, int32_t width, int32_t lines, const uint8_t* rgb,
                          size_t stride, std::string& error) = 0;
    virtual bool EndPage(std::string& error) = 0;
    virtual bool EndDocument(std::string& error) = 0;
    // Discards the document: nothing of it is printed.
    virtual void AbortDocument() = 0;
    // Releases the device context (and a document still open, as aborted).
    virtual void CloseDevice() = 0;
};

// The surface the plug-in uses when none was given: CUPS.
std::unique_ptr<PrintSurface> MakeDefaultSurface();

}  // namespace palvesto
