// palvesto driven in this process as the output server's host drives it: the device record,
// the page header with the host's copy of the settings, and a band ring filled band by band
// from a BGR image, on a fake print surface.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake_surface.h"
#include "palvesto/plugin.h"
#include "palvesto/settings.h"
#include "platform/messages.h"

namespace palvestotest {

using namespace plugin_api;

// A BGR image, rows `stride` bytes apart.
struct BgrImage {
    int32_t width = 0, height = 0;
    size_t stride = 0;
    std::vector<uint8_t> bytes;
    const uint8_t* Pixel(int32_t x, int32_t y) const { return &bytes[y * stride + x * 3]; }
};
// Coloured blocks of `block` pixels, each pixel's blue, green and red from its block.
inline BgrImage BlockImage(int32_t width, int32_t height, int32_t block, size_t padding = 0) {
    BgrImage img;
    img.width = width;
    img.height = height;
    img.stride = static_cast<size_t>(width) * 3 + padding;
    img.bytes.assign(img.stride * height, 0xAB);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &img.bytes[y * img.stride + x * 3];
            p[0] = static_cast<uint8_t>(40 * (x / block) + 7);                      // blue
            p[1] = static_cast<uint8_t>(50 * (y / block) + 11);                     // green
            p[2] = static_cast<uint8_t>(((x / block + y / block) & 1) ? 200 : 30);  // red
        }
    return img;
}

class PalvestoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        surface.geometry = {300, 300, 2480, 3508, 50, 60, 2380, 3388};
        palvesto::SetPrintSurface(std::make_unique<FakeSurface>(surface));
    }
    void TearDown() override {
        if (initialised)
            palvesto::Plugin(D_SHUTDOWN, &device, nullptr);
        palvesto::SetPrintSurface(nullptr);
    }

    uint16_t Initialise() {
        device = PluginDevice{};
        device.bandCount = kMaxBands;
        device.bandPointers = bands;
        device.messageLevel = 3;
        int32_t three = 3;
        uint16_t r = palvesto::Plugin(D_INITIALISE, &device, &three);
        initialised = r == PLUGIN_OK;
        stio.assign(palvesto::stio::kSize, 0);
        SelectorBuffer sb{0, 0, stio.data()};
        palvesto::Plugin(D_GETSTIODATA, &device, &sb);
        return r;
    }
    void SetText(size_t offset, size_t size, const std::string& text) {
        std::memset(&stio[offset], 0, size);
        std::memcpy(&stio[offset], text.data(), std::min(text.size(), size - 1));
    }
    void SetInt(size_t offset, int32_t v) { std::memcpy(&stio[offset], &v, 4); }
    void SetPaper(const std::string& mode) {
        SetText(palvesto::stio::kPaper, palvesto::stio::kPaperSize, mode);
    }

    // A page header of the image's measures at `dpi`.
    void Header(int32_t width, int32_t height, int32_t dpi, int32_t dataWidthBits = -1) {
        header = PageHeader{};
        header.pageHeaderVersion = kImagePageVersion;
        header.xResolution = header.yResolution = dpi;
        header.imageWidth = width;
        header.imageHeight = height;
        header.dataWidth = dataWidthBits >= 0 ? dataWidthBits : (width * 24 + 31) / 32 * 32;
        header.noCopies = 1;
        std::strcpy(header.jobName, "7. Proof.pdf");
        header.colorType = 3;
        header.settings = stio.data();
        device.pageHeader = &header;
    }
    uint16_t Open() { return palvesto::Plugin(D_OPEN, &device, nullptr); }
    uint16_t Close(int32_t abort) {
        CloseParams c{abort};
        return palvesto::Plugin(D_CLOSE, &device, &c);
    }
    std::string Pending() {
        char text[1024] = {};
        SelectorBuffer sb{0, static_cast<int32_t>(sizeof text), text};
        palvesto::Plugin(D_LIB_SELECT, &device, &sb);
        return text;
    }

    // Feeds the image through a ring of `ringBands` bands of `perBand` lines, one band per
    // D_OUTPUT, as the host does; stops at the first error. The lines consumed.
    int32_t Feed(const BgrImage& img, int32_t perBand, int32_t ringBands) {
        const size_t rowBytes = static_cast<size_t>(header.dataWidth) / 8;
        ring.assign(rowBytes * perBand * ringBands, 0);
        device.bandCount = ringBands;
        device.linesPerBand = perBand;
        for (int32_t k = 0; k < ringBands; ++k)
            bands[k] = ring.data() + rowBytes * perBand * k;
        device.linesProduced = device.linesTaken = device.linesConsumed = 0;
        while (device.linesConsumed < img.height && device.d_error == 0) {
            const int32_t first = device.linesProduced;
            const int32_t n = std::min(perBand, img.height - first);
            uint8_t* band = bands[(first / perBand) % ringBands];
            for (int32_t i = 0; i < n; ++i)
                std::memcpy(band + rowBytes * i, img.Pixel(0, first + i),
                            static_cast<size_t>(img.width) * 3);
            device.linesProduced += n;
            palvesto::Plugin(D_OUTPUT, &device, nullptr);
            if (device.linesConsumed != device.linesProduced)
                break;
        }
        return device.linesConsumed;
    }

    FakeSurface::Shared surface;
    win::ScriptedMessageBoxes boxes;
    PluginDevice device{};
    PageHeader header{};
    uint8_t* bands[kMaxBands] = {};
    std::vector<uint8_t> stio, ring;
    bool initialised = false;
};

}  // namespace palvestotest
