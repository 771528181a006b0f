// A print surface in memory for the plug-in's tests: printers and papers of the test's
// choosing, every call recorded, and the page painted into an RGB canvas of the paper in
// device pixels (nearest-pixel stretching) so that placements can be looked at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "palvesto/print_surface.h"

namespace palvestotest {

// Holds no state of its own: the flags, the recorded calls and the canvas live in a Shared that
// the test owns, so a test can change a failure flag between two calls and still read the results
// afterwards. The Shared must outlive the surface, which keeps only a reference to it.
class FakeSurface : public palvesto::PrintSurface {
  public:
    struct Shared {
        std::vector<std::string> printers = {"Proofer", "Office"};
        std::string defaultPrinter = "Proofer";
        // The flags are independent and are read at the moment of the call, so one can be switched
        // on after earlier steps have succeeded.
        bool listFails = false;
        bool modeFails = false, openFails = false, startDocFails = false;
        bool startPageFails = false, drawFails = false, endPageFails = false;
        palvesto::PageGeometry geometry;  // what OpenDevice gives
        palvesto::DeviceMode asked;       // the device mode given to SetDeviceMode
        // Grows across pages until a test clears it, as does draws; only canvas is started afresh
        // by StartPage.
        std::vector<std::string> calls;
        std::vector<palvesto::DrawRect> draws;
        std::vector<uint8_t> canvas;  // physical page, RGB, white at StartPage
    };
    explicit FakeSurface(Shared& s) : s_(s) {}

    bool ListPrinters(std::vector<std::string>& names, std::string& error) override {
        s_.calls.push_back("ListPrinters");
        if (s_.listFails) {
            error = "no server";
            return false;
        }
        names = s_.printers;
        return true;
    }
    // Leaves no entry in calls, so the call sequences compared by the tests do not show it.
    std::string DefaultPrinter() override { return s_.defaultPrinter; }
    bool GetDeviceMode(const std::string&, palvesto::DeviceMode& mode,
                       std::string& notice) override {
        s_.calls.push_back("GetDeviceMode");
        if (s_.modeFails) {
            notice = "OpenPrinter fail!\n";
            return false;
        }
        // Resets whatever the caller passed in, so the answer is the same A4 mode whichever
        // printer is named. The orientation is the default of DeviceMode.
        mode = palvesto::DeviceMode{};
        mode.paperName = "iso_a4_210x297mm";
        mode.dmPaperSize = palvesto::DMPAPER_A4;
        return true;
    }
    bool SetDeviceMode(const std::string&, palvesto::DeviceMode& mode, std::string&) override {
        s_.calls.push_back("SetDeviceMode");
        // Keeps a copy of the request for the test to inspect and hands the mode back unchanged,
        // as a driver that accepts everything would.
        s_.asked = mode;
        return true;
    }
    // The geometry is the test's own and does not follow from the device mode: asking for A3 does
    // not enlarge the paper here.
    bool OpenDevice(const std::string&, const palvesto::DeviceMode&,
                    palvesto::PageGeometry& g) override {
        s_.calls.push_back("OpenDevice");
        if (s_.openFails)
            return false;
        g = s_.geometry;
        return true;
    }
    bool StartDocument(const std::string& name, std::string& error) override {
        // The document name becomes part of the entry, so a test can check the job name, but a
        // search for the bare call name will not match.
        s_.calls.push_back("StartDocument " + name);
        if (s_.startDocFails)
            error = "The spooler is stopped.";
        return !s_.startDocFails;
    }
    bool StartPage(std::string& error) override {
        s_.calls.push_back("StartPage");
        if (s_.startPageFails) {
            error = "No paper.";
            return false;
        }
        const auto& g = s_.geometry;
        // Sized from the geometry at this moment and filled with white. Drawing needs this step
        // first, because DrawRows writes into the canvas without resizing it.
        s_.canvas.assign(static_cast<size_t>(g.physicalWidth) * g.physicalHeight * 3, 255);
        return true;
    }
    bool DrawRows(const palvesto::DrawRect& d, int32_t width, int32_t lines, const uint8_t* rgb,
                  size_t stride, std::string& error) override {
        s_.calls.push_back("DrawRows");
        if (s_.drawFails) {
            error = "The device is gone.";
            return false;
        }
        s_.draws.push_back(d);
        const auto& g = s_.geometry;
        for (int32_t dy = 0; dy < d.height; ++dy)
            for (int32_t dx = 0; dx < d.width; ++dx) {
                // Placements count from the printable corner, while the canvas covers the whole
                // paper, hence the offset: with an offset of 25, column 0 of a band lands on paper
                // column 25. The sums are 64-bit so that large placements cannot overflow.
                const int64_t px = int64_t{g.physicalOffsetX} + d.x + dx;
                const int64_t py = int64_t{g.physicalOffsetY} + d.y + dy;
                // Clips at the edge of the paper, not at the printable area, so a band reaching
                // into the margin still shows on the canvas.
                if (px < 0 || py < 0 || px >= g.physicalWidth || py >= g.physicalHeight)
                    continue;
                // Rounds down to a source pixel: 1000 pixels drawn 500 wide take column 6 for dx
                // 3. As dx stays below d.width, sx stays below width, and a zero-width band never
                // reaches the division.
                const int64_t sx = int64_t{dx} * width / d.width;
                const int64_t sy = int64_t{dy} * lines / d.height;
                const uint8_t* s = rgb + sy * static_cast<int64_t>(stride) + sx * 3;
                uint8_t* o = &s_.canvas[static_cast<size_t>((py * g.physicalWidth + px) * 3)];
                o[0] = s[0];
                o[1] = s[1];
                o[2] = s[2];
            }
        return true;
    }
    bool EndPage(std::string& error) override {
        s_.calls.push_back("EndPage");
        if (s_.endPageFails)
            error = "The page was lost.";
        return !s_.endPageFails;
    }
    bool EndDocument(std::string&) override {
        s_.calls.push_back("EndDocument");
        return true;
    }
    // Canvas and draws survive an abort, so a test can still look at what was painted before it.
    void AbortDocument() override { s_.calls.push_back("AbortDocument"); }
    void CloseDevice() override { s_.calls.push_back("CloseDevice"); }

  private:
    Shared& s_;
};

}  // namespace palvestotest
