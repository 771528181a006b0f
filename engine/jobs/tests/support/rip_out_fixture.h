// A band pipeline over a device store whose host is attached to the test plug-in, with small
// buffers, and the helpers its tests share: layouts written into the sandbox, the page a
// layout should give (rendered in one piece by the renderer itself), and the plug-in's lines.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/jobs/rip_out.h"
#include "engine/output/device_store.h"
#include "testsupport/plugin_fixture.h"
#include "testsupport/ply_builder.h"

namespace zmtest {

// The progress the pipeline shows, kept (from either thread).
class RecordingProgress : public engine::RipProgress {
  public:
    void SetPercents(int32_t ripping, int32_t output) override {
        std::lock_guard lock(mutex_);
        percents.push_back({ripping, output});
        if (onPercents)
            onPercents(percents.size());
    }
    void SetStatusText(std::string_view text) override {
        std::lock_guard lock(mutex_);
        if (texts.empty() || texts.back() != text)
            texts.emplace_back(text);
    }
    std::vector<std::pair<int32_t, int32_t>> percents;
    std::vector<std::string> texts;
    std::function<void(size_t)> onPercents;

  private:
    std::mutex mutex_;
};

class RipOutFixture : public PluginFixture {
  public:
    // A one-folio layout: `width` x `height` points at 72 dpi (so a point is a pixel).
    static PlyBytes Layout(double width, double height, double dpi = 72);

  protected:
    void SetUp() override;
    void TearDown() override;

    // A layout file in the sandbox from its records (the header, then `body`, then the end).
    std::string WriteLayout(const std::string& name, const PlyBytes& bytes);
    // Runs one job with the current settings and device values.
    uint32_t Run(const std::string& path);

    // The page of `path` rendered by the renderer in one band, colorant 0 (all items) or one,
    // in the plug-in's line form (32-bit little-endian words, bit 31 leftmost), or as the
    // renderer writes it (most significant bit first) with `wordOrder` false.
    std::vector<std::string> ExpectedLines(const std::string& path, int32_t colorant,
                                           bool wordOrder = true);
    // The lines the plug-in took for page `page` (0-based) of the recorded pages.
    std::vector<std::string> PageLines(size_t page) const;

    std::unique_ptr<engine::CDeviceStore> store;
    engine::RipOutApp app;
    engine::RipOutSettings settings;
    engine::RipDeviceValues device;
    std::unique_ptr<engine::CRipOut> rip;
    RecordingProgress progress;
    std::vector<uint32_t> sleeps;
};

}  // namespace zmtest
