/*
 * Sets up a band pipeline against a recording plug-in, runs layouts through it and supplies both
 * sides of a comparison. A test builds a layout, writes it into the sandbox and passes the
 * returned path to both the job run and the reference renderer. The settings and device members
 * may be changed up to the run, which copies them into the shared app record. The lines the
 * plug-in recorded are then cut out per page.
 */
#include "support/rip_out_fixture.h"

#include <cstring>
#include <stdexcept>

#include "engine/render/folio_render.h"

namespace zmtest {

using namespace engine;

void RipOutFixture::SetUp() {
    PluginFixture::SetUp();
    Install("test.i32");
    store = std::make_unique<CDeviceStore>(Root(), 0, 0);
    if (!store->GetHost()->Attach("Test Device", "Imagesetter 1", 0))
        throw std::runtime_error("attach failed");
    store->GetHost()->SetTiming({1, 1, 60000});
    // Drops the calls recorded so far, so a test's list doesn't start with those of the attach.
    script.calls.clear();
    app.store = store.get();
    app.progress = &progress;
    app.jobSequence = 7;
    // The tests keep the pauses of the retry rule instead of waiting them.
    app.sleepMs = [this](uint32_t ms) { sleeps.push_back(ms); };
    // Small buffers: 1 KB bands, 4 host bands, a 12 KB page buffer in 3 bands.
    settings.engine.output.bandSize = 1;
    settings.engine.output.printerBufSize = 4;
    settings.engine.output.pageBufSize = 12;
    settings.engine.output.numBandsInPageBuf = 3;
    settings.engine.output.idleDelayTime = 0;
    settings.tempDir = box.WinPath("temp");
    settings.programDir = box.WinPath("program");
    settings.diskForSystem = 0;
    box.MakeDir("temp");
    device.deviceName = "Imagesetter 1";
    device.prfDpi = 72;  // the proofs of separated pages at the layouts' resolution
    rip = std::make_unique<CRipOut>(app);
}

// Goes backwards through the setup: the pipeline works on app, which points at the store, so it
// must go before the store does.
void RipOutFixture::TearDown() {
    rip.reset();
    app.store = nullptr;
    store.reset();
    PluginFixture::TearDown();
}

std::string RipOutFixture::WriteLayout(const std::string& name, const PlyBytes& bytes) {
    // The end record goes into a copy, so the caller's builder stays open and can take more
    // records.
    PlyBytes whole = bytes;
    whole.FolioEnd();
    box.WriteFile("jobs/" + name, whole.Bytes());
    return box.WinPath("jobs/" + name);
}

PlyBytes RipOutFixture::Layout(double width, double height, double dpi) {
    PlyBytes b;
    b.FolioStart(width, height, dpi, 100);
    return b;
}

uint32_t RipOutFixture::Run(const std::string& path) {
    // Each run gets new copies, so a change to the members between two runs reaches only the later
    // one.
    app.settings = std::make_shared<const RipOutSettings>(settings);
    app.device = std::make_shared<const RipDeviceValues>(device);
    return rip->RipJob(path);
}

std::vector<std::string> RipOutFixture::ExpectedLines(const std::string& path, int32_t colorant,
                                                      bool wordOrder) {
    CPlyLayout layout;
    layout.Read(path, settings.engine.layout);
    const PlyFolio* folio = layout.GetFolio(0);
    int32_t width = 0, height = 0;
    const double res = layout.m_dFolioResolution;
    PointsToPixels(static_cast<float>(layout.m_dFolioWidth),
                   static_cast<float>(layout.m_dFolioHeight), static_cast<float>(res), width,
                   height, 1);
    const size_t bpl = static_cast<size_t>(width) / 8;
    std::vector<uint8_t> page(bpl * static_cast<size_t>(height));
    BandDevice dev;
    // One band from 0 to the full height keeps the reference independent of the pipeline's band
    // sizes.
    if (!folio ||
        BandDeviceBegin(dev, page.data(), width, height,
                        static_cast<int32_t>(layout.m_dFolioResolution), 0, height, 1) != 0)
        throw std::runtime_error("cannot render " + path);
    RenderBand(dev, *folio, colorant, layout.m_nFlag35 != 0, false);
    BandDeviceEnd(dev);
    BandDeviceRelease(dev);
    std::vector<std::string> lines;
    for (int32_t y = 0; y < height; ++y) {
        std::string line(reinterpret_cast<const char*>(page.data() + bpl * y), bpl);
        // Reverses each group of four bytes: 0 1 2 3 becomes 3 2 1 0. Bytes after the last full
        // group keep their order.
        if (wordOrder)
            for (size_t i = 0; i + 4 <= bpl; i += 4) {
                std::swap(line[i], line[i + 3]);
                std::swap(line[i + 1], line[i + 2]);
            }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> RipOutFixture::PageLines(size_t page) const {
    size_t first = 0;
    for (size_t i = 0; i < page && i < script.pages.size(); ++i)
        first += static_cast<size_t>(script.pages[i].header.imageHeight);
    const size_t n =
        page < script.pages.size() ? static_cast<size_t>(script.pages[page].header.imageHeight) : 0;
    // If fewer lines arrived than the headers announce, the result is empty, not a partial page.
    if (first + n > script.lines.size())
        return {};
    return {script.lines.begin() + static_cast<std::ptrdiff_t>(first),
            script.lines.begin() + static_cast<std::ptrdiff_t>(first + n)};
}

}  // namespace zmtest
