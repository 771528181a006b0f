// The output server from hot folder to TIFF file: the executable started without a display in
// a sandbox's program folder whose devices write through quindle.i32. A plate layout and a
// bare 1-bit TIFF dropped into the hot folders come out as TIFF files equal in pixels to the
// renderer's own picture of the same layout (libtiff's tiffcp and tiffcmp compare them); an
// 8-bit TIFF is rejected and stays in MoveTiffTo; a layout whose image is missing fails with
// the layout's text and stays held as failed.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/jobs/generated_layouts.h"
#include "engine/jobs/queue_manager.h"
#include "engine/layout/ply_layout.h"
#include "engine/raster/band_device.h"
#include "engine/render/folio_render.h"
#include "imaging/tif_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "quindle_site.h"
#include "testsupport/page_job.h"
#include "testsupport/ply_builder.h"
#include "testsupport/run_command.h"
#include "testsupport/sandbox.h"

namespace {

constexpr int32_t kPlyImage = 2;

// The page the renderer makes of the layout's first folio, written as a 1-bit TIFF.
bool RenderLayoutToTiff(const std::string& layoutPath, const std::string& tiffPath) {
    engine::CPlyLayout layout;
    if (!layout.Read(layoutPath, engine::LayoutSettings{}))
        return false;
    const engine::PlyFolio* folio = layout.GetFolio(0);
    int32_t width = 0, height = 0;
    const double res = layout.m_dFolioResolution;
    engine::PointsToPixels(static_cast<float>(layout.m_dFolioWidth),
                           static_cast<float>(layout.m_dFolioHeight), static_cast<float>(res),
                           width, height, 1);
    const size_t bpl = static_cast<size_t>(width) / 8;
    std::vector<uint8_t> page(bpl * static_cast<size_t>(height));
    engine::BandDevice dev;
    if (!folio || engine::BandDeviceBegin(dev, page.data(), width, height,
                                          static_cast<int32_t>(res), 0, height, 1) != 0)
        return false;
    engine::RenderBand(dev, *folio, 0, layout.m_nFlag35 != 0, false);
    engine::BandDeviceEnd(dev);
    engine::BandDeviceRelease(dev);
    imaging::ZMIMGINFO info{};
    info.imageType = imaging::kTifImageWhiteIsZero;
    info.width = width;
    info.height = height;
    info.samplesPerPixel = 1;
    info.bitsPerSample = 1;
    info.rowsPerStrip = 16;
    info.compression = 1;
    info.xResolution = info.yResolution = res;
    imaging::CTifFile file;
    if (!file.Create(tiffPath.c_str(), &info))
        return false;
    for (int32_t y = 0; y < height; ++y)
        if (!file.WriteLine(page.data() + bpl * y))
            return false;
    return file.Close() != 0;
}

class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        site.plyHot = box.WinPath("hot/ply");
        site.tiffHot = box.WinPath("hot/tiff");
        site.moveTiffTo = box.WinPath("moved");
        site.outputDir = box.WinPath("out");
        std::string error;
        ASSERT_TRUE(zmtest::MakeQuindleSite(site, ZM_QUINDLE, error)) << error;
        box.MakeDir("jobs");
        box.MakeDir("expected");
    }
    void Start() {
        // The imaging library inside quindle.i32 keeps one small record for the life of the
        // process; once the plug-in is unloaded at shutdown nothing points at it, which the
        // leak check of a sanitizer build would count against the program. The program's own
        // leaks are checked by the in-process tests.
        ASSERT_TRUE(
            tovra.Start(ZM_TOVRA_EXE, box.Path("tovra.out"), {"LSAN_OPTIONS=detect_leaks=0"}));
    }
    std::string Read(const std::string& rel) const {
        return box.Exists(rel) ? box.ReadFile(rel) : "";
    }
    size_t Count(const std::string& text, const std::string& what) const {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // Waits (at most about 60 seconds) until the job log holds `lines` lines.
    bool WaitForLogLines(size_t lines) const {
        for (int i = 0; i < 1200; ++i) {
            if (Count(Read("program/zm.log"), "\n") >= lines)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::vector<std::string> Names(const std::string& rel) const {
        std::vector<win::FindData> found;
        std::vector<std::string> names;
        win::FindFiles(box.WinPath(rel) + "\\*", found);
        for (const auto& f : found)
            if (!f.IsDots() && !f.IsDirectory())
                names.push_back(f.name);
        return names;
    }
    // tiffcmp of the two files after both are decompressed by tiffcp.
    void ExpectSamePixels(const std::string& got, const std::string& want) {
        std::string out;
        const std::string a = box.Path("cmp_a.tif"), b = box.Path("cmp_b.tif");
        ::unlink(a.c_str());
        ::unlink(b.c_str());
        ASSERT_EQ(zmtest::RunCommand({"tiffcp", "-c", "none", "-r", "1", got, a}, out, true), 0)
            << out;
        ASSERT_EQ(zmtest::RunCommand({"tiffcp", "-c", "none", "-r", "1", want, b}, out, true), 0)
            << out;
        EXPECT_EQ(zmtest::RunCommand({"tiffcmp", a, b}, out, true), 0) << got << "\n" << out;
    }
    // The size of a TIFF file's image.
    std::pair<int32_t, int32_t> Size(const std::string& linuxPath) const {
        imaging::CTifFile f;
        if (!f.Open(win::ToWindowsPath(linuxPath).c_str()))
            return {0, 0};
        imaging::ZMIMGINFO info{};
        f.GetImgInfo(&info);
        return {info.width, info.height};
    }

    zmtest::Sandbox box;
    zmtest::QuindleSite site;
    zmtest::BackgroundProgram tovra;
};

TEST_F(EndToEnd, HotFolderFilesBecomeTiffFilesEqualToTheRenderersPicture) {
    // A plate layout: a separation placed with an offset, a tint and a line, at 300 dpi.
    const std::string page = box.WinPath("jobs/card.1KX");
    ASSERT_TRUE(zmtest::WriteSeparation(page, 240, 180, 300, 6, 3, 4));
    zmtest::PlyBytes ply;
    ply.FolioStart(96, 72, 300, 100).Image(kPlyImage, page, {12, 10, 12 + 57.6, 10 + 43.2});
    ply.Int(engine::PLY_RECT).Dbls({60, 40, 90, 66, 0.5});
    ply.Int(engine::PLY_LINE).Dbls({4, 68, 92, 68, 1.5, 1.0});
    ply.FolioEnd();
    box.WriteFile("expected/card.ply", ply.Bytes());
    ASSERT_TRUE(
        RenderLayoutToTiff(box.WinPath("expected/card.ply"), box.WinPath("expected/card.tif")));

    // A bare 1-bit TIFF, and the renderer's picture of the layout that wraps it.
    ASSERT_TRUE(zmtest::WriteSeparation(box.WinPath("expected/bare.tif"), 200, 100, 200, 5, 2, 4));
    ASSERT_EQ(engine::WriteSingleTiffPly(box.WinPath("expected/bare.ply"),
                                         box.WinPath("expected/bare.tif"), 200, 200, 100),
              0);
    ASSERT_TRUE(RenderLayoutToTiff(box.WinPath("expected/bare.ply"),
                                   box.WinPath("expected/bare_render.tif")));

    // An 8-bit TIFF, and a layout whose image is not there.
    ASSERT_TRUE(zmtest::WriteTiff(box.WinPath("jobs/grey.tif"), 16, 16, 200, 8,
                                  [](int x, int) { return x * 16; }));
    zmtest::PlyBytes lost;
    lost.FolioStart(96, 72, 300, 100)
        .Image(kPlyImage, box.WinPath("jobs/gone.1KX"), {0, 0, 50, 50})
        .FolioEnd();

    box.WriteFile("hot/ply/card.ply", box.ReadFile("expected/card.ply"));
    box.WriteFile("hot/ply/lost.ply", lost.Bytes());
    box.WriteFile("hot/tiff/bare.tif", box.ReadFile("expected/bare.tif"));
    box.WriteFile("hot/tiff/grey.tif", box.ReadFile("jobs/grey.tif"));
    Start();
    ASSERT_TRUE(WaitForLogLines(4)) << Read("program/zm.log") << Read("tovra.out");
    ASSERT_TRUE(tovra.Signal(SIGTERM));
    ASSERT_EQ(tovra.WaitForExit(), 0) << Read("tovra.out");

    const std::string log = Read("program/zm.log");
    EXPECT_EQ(Count(log, ") Completed\n"), 2u) << log;
    EXPECT_NE(log.find("que.dir\\card.ply) Completed\n"), std::string::npos) << log;
    EXPECT_NE(log.find("que.dir\\bare.tif.ply) Completed\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" Error:" + site.moveTiffTo + "\\grey.tif ,Incorrect 1-Bit Tiff Format\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("que.dir\\lost.ply) Error 10000000 , Image (" +
                       box.WinPath("jobs/gone.1KX") + ") not found\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(box.Exists("moved/grey.tif"));
    EXPECT_TRUE(box.Exists("moved/bare.tif"));
    EXPECT_TRUE(Names("hot/ply").empty());
    EXPECT_TRUE(Names("hot/tiff").empty());
    // The failed job is held as failed; the popup went to the log of message boxes.
    const std::string fat = Read("program/que.dir/que.fat");
    EXPECT_NE(fat.find("2lost.ply"), std::string::npos);
    EXPECT_NE(Read("tovra.out").find("not found"), std::string::npos) << Read("tovra.out");

    // Two pages came out; each equals the renderer's picture of its layout.
    std::vector<std::string> tiffs;
    for (const std::string& n : Names("out"))
        if (n.size() > 4 && n.substr(n.size() - 4) == ".tif")
            tiffs.push_back(box.Path("out/" + n));
    ASSERT_EQ(tiffs.size(), 2u) << testing::PrintToString(Names("out"));
    const auto cardSize = Size(box.Path("expected/card.tif"));
    for (const std::string& t : tiffs) {
        if (Size(t) == cardSize)
            ExpectSamePixels(t, box.Path("expected/card.tif"));
        else
            ExpectSamePixels(t, box.Path("expected/bare_render.tif"));
    }
}

}  // namespace
