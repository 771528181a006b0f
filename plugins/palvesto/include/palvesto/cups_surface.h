// The print surface on CUPS (libcups2): the destinations stand for the printers, the default
// destination for the default printer, a destination's media sizes and printable margins
// for its device capabilities. A document is a CUPS job whose one document is a PDF page,
// streamed to the server band by band as it is drawn; discarding it cancels the job.
//
// The server is the one libcups names (CUPS_SERVER, client.conf, else the local one).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "palvesto/print_surface.h"

namespace palvesto {

class CupsSurface : public PrintSurface {
  public:
    // `connectTimeoutMs` bounds every connection to the server.
    explicit CupsSurface(int32_t connectTimeoutMs = 5000);
    ~CupsSurface() override;

    bool ListPrinters(std::vector<std::string>& names, std::string& error) override;
    std::string DefaultPrinter() override;
    bool GetDeviceMode(const std::string& printer, DeviceMode& mode, std::string& notice) override;
    bool SetDeviceMode(const std::string& printer, DeviceMode& mode, std::string& notice) override;
    bool OpenDevice(const std::string& printer, const DeviceMode& mode,
                    PageGeometry& geometry) override;
    bool StartDocument(const std::string& documentName, std::string& error) override;
    bool StartPage(std::string& error) override;
    bool DrawRows(const DrawRect& dest, int32_t width, int32_t lines, const uint8_t* rgb,
                  size_t stride, std::string& error) override;
    bool EndPage(std::string& error) override;
    bool EndDocument(std::string& error) override;
    void AbortDocument() override;
    void CloseDevice() override;

    // The CUPS job of the current (or last) document; 0 before the first.
    int32_t JobId() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace palvesto
