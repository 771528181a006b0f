// A stand-in for the RIP that loads maldrek (test helper, not shipped): it drives an output
// plug-in's PLUGIN entry in the order of the plug-in interface (identity, initialise,
// capabilities, raster formats, settings and template; per job the raster format; per page
// open, bands, close and the pending message; end of job; shut down) and feeds each page
// band by band through the band ring from a 1-bit picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/library.h"
#include "plugin_api/plugin_interface.h"

namespace zmtest {

// A 1-bit picture: rows packed most significant bit first, 1 = ink.
struct RipImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rows;
    size_t RowBytes() const { return (static_cast<size_t>(width) + 7) / 8; }
    bool Pixel(int32_t x, int32_t y) const {
        return (rows[static_cast<size_t>(y) * RowBytes() + static_cast<size_t>(x) / 8] >>
                (7 - x % 8)) &
               1;
    }
};

// A binary PBM (P4) file.
bool ReadPbm(const std::string& linuxPath, RipImage& out, std::string& error);
// A 1-bit TIFF read with the imaging library (Windows-form or Linux path).
bool ReadTiff1(const std::string& path, RipImage& out, std::string& error);
// A generated page: diagonal bands, a frame and blocks that depend on `seed`.
RipImage GeneratedImage(int32_t width, int32_t height, uint32_t seed);
bool GeneratedPixel(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t seed);

// One entry of a settings template as the host reads it.
struct TemplateEntry {
    std::string name;
    int32_t type = 0;
    int32_t offset = 0;
    int32_t size = 0;
    int32_t reserved6 = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
};
// Reads a serialised template of `size` bytes: entries up to the closing one, each name
// pointer inside the block and terminated there, both default pointers at one empty text
// right after the entries. False, with a reason, for anything else.
bool ParseTemplate(const uint8_t* block, size_t size, std::vector<TemplateEntry>& out,
                   std::string& error);

struct RipPage {
    int32_t pageNumber = 1;
    std::string colorName = "Black";
    int32_t colorType = 1;
    int32_t colorBits[4] = {1, 0, 0, 0};
    int32_t colorValues[4] = {0, 0, 0, 0};
    int32_t xResolution = 600;
    int32_t yResolution = 600;
    bool negate = false;
    bool abort = false;  // the page is closed as aborted after its first band
    bool feed = false;   // a feed page: no lines
    bool centre = false;
    int32_t mediaWidth = 0;
    RipImage image;
};

struct RipRing {
    int32_t bandCount = 100;
    int32_t linesPerBand = 64;
    int32_t bandsPerCall = 1;  // bands filled before each D_OUTPUT
};

class RipStandIn {
  public:
    // Drives `entry` directly (a plug-in linked into the test).
    explicit RipStandIn(plugin_api::PluginEntry entry);
    // Loads a plug-in library with the platform loader; null with `error` on failure.
    static std::unique_ptr<RipStandIn> Load(const std::string& path, std::string& error);
    ~RipStandIn();
    RipStandIn(const RipStandIn&) = delete;
    RipStandIn& operator=(const RipStandIn&) = delete;

    // The attach sequence. False with a reason.
    bool Attach(std::string& error);
    // Sets a value of the settings block by its template name: integers, floats, booleans
    // and texts from text. False for an unknown name or a text that does not fit.
    bool SetSetting(const std::string& name, const std::string& value);
    std::vector<uint8_t>& Settings() { return settings_; }
    const std::vector<TemplateEntry>& Template() const { return template_; }
    const std::vector<uint8_t>& TemplateBytes() const { return templateBytes_; }
    const plugin_api::DeviceCapabilities& Capabilities() const { return caps_; }
    const plugin_api::DeviceDefaults& Defaults() const { return defaults_; }
    int32_t RasterFormatCount() const { return rasterFormats_; }

    // D_WHICH_RASTER_FORMAT for the current settings: the plug-in's answer.
    uint16_t StartJob(plugin_api::RasterFormat* chosen = nullptr);
    // Outputs one page; the most severe d_error seen (0 when none). `calls` counts the
    // selector calls of the page.
    int32_t OutputPage(int32_t jobNumber, const std::string& jobName, const RipPage& page,
                       const RipRing& ring = {});
    void EndJob();
    void Shutdown();

    // The library is not unloaded when the stand-in goes: it stays to the end of the process.
    void KeepLoaded() { module_ = nullptr; }

    // The text of a d_error from D_ERROR_TEXT.
    std::string ErrorText(int32_t dError);
    // Everything handed over at D_LIB_SELECT so far.
    const std::string& Messages() const { return messages_; }
    plugin_api::PluginDevice& Device() { return device_; }
    uint16_t Call(uint32_t selector, void* params);

  private:
    void FillLines(int32_t first, int32_t count, const RipPage& page, int32_t dataWidth);

    win::HMODULE module_ = nullptr;
    plugin_api::PluginEntry entry_ = nullptr;
    bool initialised_ = false;
    plugin_api::PluginDevice device_{};
    plugin_api::DeviceCapabilities caps_{};
    plugin_api::DeviceDefaults defaults_{};
    uint8_t* bandPointers_[plugin_api::kMaxBands] = {};
    std::vector<uint8_t> ring_;
    std::vector<uint8_t> settings_;
    std::vector<uint8_t> templateBytes_;
    std::vector<TemplateEntry> template_;
    int32_t rasterFormats_ = 0;
    std::string messages_;
    std::string hostFolder_ = "C:\\rip\\";
};

}  // namespace zmtest
