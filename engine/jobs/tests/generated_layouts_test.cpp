/*
 * Writes the generated layouts (test run, single-TIFF wrapper, calibration target) into a sandbox
 * and reads them back through CPlyLayout, comparing page sizes and records with worked values.
 * ReadBack sorts the items of a parsed layout by kind, so the checks can go by index in file
 * order. The failure tests look at the output folder itself to see that nothing half-written
 * stays. The last group goes one level up: it fills in a request, lets QueueTestRun or
 * QueueCalibrationTarget build and queue the layout, and then checks the queue order, the bound
 * device and the spooled copy.
 */
#include "engine/jobs/generated_layouts.h"

#include <dirent.h>

#include <filesystem>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/jobs/generated_jobs.h"
#include "engine/jobs/queue_manager.h"
#include "engine/layout/ply_layout.h"
#include "imaging/tif_file.h"
#include "platform/paths.h"
#include "testsupport/sandbox.h"

using namespace engine;

namespace {

// The pointers lead into items that layout owns, so they are good only while this object lives and
// its layout stays as read. Use a new Read for each file, because ReadBack appends to the lists
// without clearing them.
struct Read {
    CPlyLayout layout;
    std::vector<const PlyTextItem*> texts;  // short texts are read into long ones
    std::vector<const PlyLineItem*> lines;
    std::vector<const PlyImageItem*> images;
};

// Returns void because a gtest ASSERT needs that. A failed one leaves this helper but not the
// test, so callers must check the size of a list before they index it.
void ReadBack(const std::string& path, Read& r) {
    ASSERT_EQ(r.layout.Read(path, LayoutSettings{}), 1) << r.layout.m_strErrorText;
    ASSERT_EQ(r.layout.GetFolioCount(), 1);
    // Plain and colour variants land in the same list, which is why the tests check type as well.
    // Items of other classes are passed over.
    for (const auto& item : *r.layout.GetFolio(0)) {
        if (auto* t = dynamic_cast<const PlyTextItem*>(item.get()))
            r.texts.push_back(t);
        else if (auto* l = dynamic_cast<const PlyLineItem*>(item.get()))
            r.lines.push_back(l);
        else if (auto* i = dynamic_cast<const PlyImageItem*>(item.get()))
            r.images.push_back(i);
    }
}

// The names come in the order the system gives them, unsorted, which is enough for callers that
// expect at most one. A folder that cannot be opened looks the same as an empty one.
std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.push_back(e->d_name);
        ::closedir(d);
    }
    return out;
}

// An 8-bit grey control bar.
void WriteBar(const std::string& winPath, int width, int height, double dpi) {
    imaging::ZMIMGINFO info{};
    info.imageType = imaging::kTifImageWhiteIsZero;
    info.width = width;
    info.height = height;
    info.samplesPerPixel = 1;
    info.bitsPerSample = 8;
    info.compression = 1;
    info.xResolution = info.yResolution = dpi;
    imaging::CTifFile f;
    ASSERT_TRUE(f.Create(winPath.c_str(), &info));
    std::vector<uint8_t> row(width);
    // A ramp from 0 to 255: with width 100, x = 50 gives 128 and x = 99 gives 255. The width must
    // be at least 2, since 1 would divide by zero.
    for (int x = 0; x < width; ++x)
        row[x] = static_cast<uint8_t>(x * 255 / (width - 1));
    for (int y = 0; y < height; ++y)
        ASSERT_TRUE(f.WriteLine(row.data()));
    ASSERT_TRUE(f.Close());
}

struct GeneratedLayouts : ::testing::Test {
    zmtest::Sandbox sb;
    void SetUp() override { sb.MakeDir("out"); }
};

TEST_F(GeneratedLayouts, MonochromeTestRunWithTheDialogDefaults) {
    const std::string path = sb.WinPath("out\\~ZMTest~.PLY");
    // The page is 8 x 11 inches in pixels at 300 dpi and reads back as 576 x 792 points.
    // kGeneratedPageValue is passed as the ruling and comes back as 130.
    ASSERT_EQ(WriteTestRunPly(path, 300, kGeneratedPageValue, 8 * 300, 11 * 300, false), 0);
    Read r;
    ReadBack(path, r);
    EXPECT_EQ(r.layout.m_dFolioWidth, 576);
    EXPECT_EQ(r.layout.m_dFolioHeight, 792);
    EXPECT_EQ(r.layout.m_dFolioResolution, 300);
    EXPECT_EQ(r.layout.m_dFolioScreenRuling, 130);
    ASSERT_EQ(r.texts.size(), 1u);
    EXPECT_EQ(r.texts[0]->type, PLY_TEXT);
    EXPECT_STREQ(r.texts[0]->text, "Maldrek Test Run.");
    EXPECT_STREQ(r.texts[0]->fontName, "Arial");
    EXPECT_EQ(r.texts[0]->size, 36);
    EXPECT_EQ(r.texts[0]->x, 72);
    EXPECT_EQ(r.texts[0]->y, 72);
    // Each row is x0, y0, x1, y1, in file order. The two marks of a corner meet 18 points from
    // both edges, such as at (558, 18) on the 576 point wide page.
    const double expected[8][4] = {{18, 0, 18, 18},    {0, 18, 18, 18},     {558, 0, 558, 18},
                                   {558, 18, 576, 18}, {0, 774, 18, 774},   {558, 774, 576, 774},
                                   {18, 774, 18, 792}, {558, 774, 558, 792}};
    ASSERT_EQ(r.lines.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.lines[i]->type, PLY_LINE);
        EXPECT_EQ(r.lines[i]->x0, expected[i][0]);
        EXPECT_EQ(r.lines[i]->y0, expected[i][1]);
        EXPECT_EQ(r.lines[i]->x1, expected[i][2]);
        EXPECT_EQ(r.lines[i]->y1, expected[i][3]);
        EXPECT_EQ(r.lines[i]->tint, 1.0);
        EXPECT_EQ(r.lines[i]->lineWidth, 3.0);
    }
}

TEST_F(GeneratedLayouts, ColourTestRunHasSixTextsAndBlackMarks) {
    const std::string path = sb.WinPath("out\\t.PLY");
    ASSERT_EQ(WriteTestRunPly(path, 300, kGeneratedPageValue, 2400, 3300, true), 0);
    Read r;
    ReadBack(path, r);
    ASSERT_EQ(r.texts.size(), 6u);
    const char* kTexts[6] = {"Maldrek Test Run. (C)",
                             "Maldrek Test Run. (M)",
                             "Maldrek Test Run. (Y)",
                             "Maldrek Test Run. (K)",
                             "Note:Color is valid only in CMYK model device",
                             "     and will be Black/White in other device"};
    const double kY[6] = {72, 144, 216, 288, 350, 370};
    const int kColor[6] = {1, 2, 3, 4, 4, 4};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.texts[i]->type, PLY_TEXT_C);
        EXPECT_STREQ(r.texts[i]->text, kTexts[i]);
        EXPECT_EQ(r.texts[i]->y, kY[i]);
        EXPECT_EQ(r.texts[i]->size, i < 4 ? 36 : 18);
        EXPECT_EQ(r.texts[i]->colorNumber, kColor[i]);
    }
    ASSERT_EQ(r.lines.size(), 8u);
    for (const auto* l : r.lines) {
        EXPECT_EQ(l->type, PLY_LINE_C);
        EXPECT_EQ(l->colorNumber, 4);
        // Colour marks are 1 wide, against 3 in the monochrome run.
        EXPECT_EQ(l->lineWidth, 1.0);
    }
}

// Pixels become points by 72 / dpi. 10001 pixels at 2400 dpi are 300.03 points: the page takes
// 300, and so does the width of the image rectangle, while its height keeps the fraction. With dpi
// 0 the fallback of 1200 applies, so 1200 pixels give 72 points.
TEST_F(GeneratedLayouts, TiffWrapperSizesInWholePoints) {
    struct Case {
        int dpi, width, height;
        double folioW, folioH, resolution, imageH;
    } cases[] = {
        {2400, 10001, 2400, 300, 72, 2400, 72},
        {2400, 10001, 10001, 300, 300, 2400, 10001 * 72.0 / 2400},
        {0, 1200, 600, 72, 36, 1200, 36},  // below 1 dpi: 1200
        {-5, 2400, 2400, 144, 144, 1200, 144},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        const std::string path = sb.WinPath("out\\w.ply");
        ASSERT_EQ(WriteSingleTiffPly(path, "C:\\in\\Page 1.tif", c.dpi, c.width, c.height), 0);
        Read r;
        ReadBack(path, r);
        EXPECT_EQ(r.layout.m_dFolioWidth, c.folioW);
        EXPECT_EQ(r.layout.m_dFolioHeight, c.folioH);
        EXPECT_EQ(r.layout.m_dFolioResolution, c.resolution);
        EXPECT_EQ(r.layout.m_dFolioScreenRuling, 150);
        ASSERT_EQ(r.images.size(), 1u);
        EXPECT_EQ(r.images[0]->type, PLY_IMAGE);
        // Stored with forward slashes (the raw bytes are checked by the interop test); the
        // reader hands them back in Windows form.
        EXPECT_EQ(std::string(r.images[0]->storedPath), "C:\\in\\Page 1.tif");
        EXPECT_EQ(r.images[0]->rect1[2], c.folioW);
        // This is the one value that can carry a fraction, so it is compared with a tolerance and
        // the others exactly.
        EXPECT_DOUBLE_EQ(r.images[0]->rect1[3], c.imageH);
        EXPECT_EQ(r.images[0]->rect2[2], c.folioW);
    }
}

// The name is drawn as text unchanged, but record 29 goes by its exact spelling: "UnCalibrate"
// becomes "ZMDoNotCalibrate", while the lower-case form is written as given. The reader hands the
// record back as m_strProofCalibration.
TEST_F(GeneratedLayouts, CalibrationTargetNameRecord) {
    struct Case {
        const char* name;
        const char* record29;
    } cases[] = {{"UnCalibrate", "ZMDoNotCalibrate"},
                 {"uncalibrate", "uncalibrate"},
                 {"Proof A", "Proof A"},
                 {"", ""}};
    const std::string bars[4] = {"C:\\cal\\bar.cx", "C:\\cal\\bar.mx", "C:\\cal\\bar.yx",
                                 "C:\\cal\\bar.kx"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = sb.WinPath("out\\~zmCalibrate~.PLY");
        ASSERT_EQ(WriteCalibrationTargetPly(bars, 200, 130, 1000, 500, c.name, path), 0);
        Read r;
        ReadBack(path, r);
        EXPECT_EQ(r.layout.m_strProofCalibration, c.record29);
        ASSERT_EQ(r.images.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(r.images[i]->type, PLY_IMAGE_C);
            // The bars are passed in the order C, M, Y, K, so index 2, bar.yx, must come back with
            // colour 3.
            EXPECT_EQ(r.images[i]->colorNumber, i + 1);
            EXPECT_EQ(std::string(r.images[i]->storedPath), bars[i]);
            EXPECT_EQ(r.images[i]->rect1[2], 360);  // 1000 * 72 / 200 = 360
            EXPECT_EQ(r.images[i]->rect1[3], 180);
        }
        ASSERT_EQ(r.texts.size(), 1u);
        EXPECT_EQ(r.texts[0]->type, PLY_TEXT_C);
        EXPECT_STREQ(r.texts[0]->text, c.name);
        EXPECT_EQ(r.texts[0]->y, 148);  // 180 - 32
        EXPECT_EQ(r.texts[0]->size, 16);
        EXPECT_EQ(r.texts[0]->colorNumber, 4);
    }
}

// The folder in the path does not exist. The three layout writers report -1 and PlyWriterBegin
// gives null, and the last check sees that none of them made the folder on the way.
TEST_F(GeneratedLayouts, UncreatableFileGivesMinusOneAndLeavesNothing) {
    const std::string bars[4];
    const std::string path = sb.WinPath("missing\\x.ply");
    EXPECT_EQ(WriteTestRunPly(path, 300, 130, 2400, 3300, false), -1);
    EXPECT_EQ(WriteCalibrationTargetPly(bars, 300, 130, 10, 10, "A", path), -1);
    EXPECT_EQ(WriteSingleTiffPly(path, "C:\\a.tif", 300, 10, 10), -1);
    EXPECT_EQ(PlyWriterBegin(path, 300, 130, 10, 10), nullptr);
    EXPECT_FALSE(sb.Exists("missing"));
}

TEST_F(GeneratedLayouts, WrittenWholeOrNotAtAll) {
    // A writer dropped before its end leaves no file behind.
    PlyWriterPtr w = PlyWriterBegin(sb.WinPath("out\\a.ply"), 300, 130, 10, 10);
    ASSERT_NE(w, nullptr);
    PlyWriterAddText(*w, "x", 10, 0, 0, 0);
    w.reset();
    EXPECT_TRUE(Names(sb.Path("out")).empty());
    // A target that cannot be replaced stays as it was, with no temporary file beside it.
    sb.WriteFile("out/b.ply/inside", "keep");
    // The file put below b.ply makes b.ply itself a folder, which a plain file cannot replace.
    // Listing all of out then shows a leftover temporary file whatever its name.
    EXPECT_EQ(WriteTestRunPly(sb.WinPath("out\\b.ply"), 300, 130, 2400, 3300, false), -1);
    EXPECT_EQ(Names(sb.Path("out")), std::vector<std::string>{"b.ply"});
    EXPECT_EQ(sb.ReadFile("out/b.ply/inside"), "keep");
}

TEST_F(GeneratedLayouts, OneFileWhateverTheLetterCaseAndNoTempLeft) {
    sb.WriteFile("out/~zmtest~.ply", "old");
    ASSERT_EQ(
        WriteTestRunPly(TestRunPlyPath(sb.WinPath("out"), "PLY"), 300, 130, 2400, 3300, false), 0);
    EXPECT_EQ(Names(sb.Path("out")), std::vector<std::string>{"~zmtest~.ply"});
    Read r;
    ReadBack(sb.WinPath("out\\~ZMTEST~.PLY"), r);
    EXPECT_EQ(r.texts.size(), 1u);
}

TEST(GeneratedNames, FolderIsKeptWholeHoweverLong) {
    const std::string folder = "C:\\" + std::string(200, 'f') + "\\sub";
    EXPECT_EQ(TestRunPlyPath(folder, "PLY"), folder + "\\~ZMTest~.PLY");
    EXPECT_EQ(CalibrationTargetPlyPath(folder + "\\", "ply"), folder + "\\~zmCalibrate~.ply");
    EXPECT_EQ(ControlBarPath("C:\\zm", 2, true), "C:\\zm\\Config\\Calibrate\\ControlBar\\bar.yx");
    // The current folder comes back whole and names the folder the process is in.
    const std::string cwd = CurrentFolder();
    ASSERT_FALSE(cwd.empty());
    EXPECT_EQ(win::ResolvePath(cwd), std::filesystem::current_path().string());
    zmtest::Sandbox sb;
    const std::string deep = std::string(140, 'd');
    sb.MakeDir(deep);
    // The working folder belongs to the whole process, so it is put back as soon as the deep name
    // has been taken, before the sandbox is used again or goes away.
    const auto saved = std::filesystem::current_path();
    std::filesystem::current_path(sb.Path(deep));
    const std::string deepFolder = CurrentFolder();
    std::filesystem::current_path(saved);
    EXPECT_GT(deepFolder.size(), 140u);
    EXPECT_EQ(deepFolder, sb.WinPath(deep));
}

struct GeneratedJobs : ::testing::Test {
    zmtest::Sandbox sb;
    // Declared after sb and so destroyed first, while the sandbox that holds its spool is still
    // there.
    std::unique_ptr<CQueueManager> queue = std::make_unique<CQueueManager>();
    void SetUp() override { ASSERT_EQ(queue->Init(sb.WinPath("spool"), nullptr), 1); }
    // Entries carry one character ahead of the file name, which the tests take off with substr(1).
    std::vector<std::string> Active() const { return queue->GetSnapshot().active; }
};

TEST_F(GeneratedJobs, TestRunFromALongCurrentFolderIsQueuedAtTheFront) {
    // A job already waiting gives the generated one something to go ahead of. The lambda creates
    // the file before its path is handed to AddJob.
    ASSERT_EQ(queue->AddJob(([&] {
                                sb.WriteFile("in/first.ply", "x");
                                return sb.WinPath("in/first.ply");
                            })(),
                            -1),
              1);
    const std::string rel = "cwd/" + std::string(130, 'd');
    sb.MakeDir(rel);
    TestRunRequest req;
    req.currentFolder = sb.WinPath(rel);
    // Checks the premise: with a folder of 127 characters or fewer the test would say nothing
    // about long ones.
    ASSERT_GT(req.currentFolder.size(), 127u);
    req.deviceName = "Setter";
    std::string error;
    ASSERT_EQ(QueueTestRun(req, *queue, error), 1) << error;
    auto active = Active();
    ASSERT_EQ(active.size(), 2u);
    EXPECT_EQ(active[0].substr(1), "~ZMTest~.PLY");
    const int bound = queue->FindJobDevice("~ZMTest~.PLY");
    ASSERT_GE(bound, 0);
    EXPECT_EQ(queue->GetJobDeviceAt(bound), "Setter");
    Read r;
    // The spooled copy must be complete although it came from the long folder; 576 points is the
    // width that the request's defaults give.
    ReadBack(sb.WinPath("spool\\que.dir\\~ZMTest~.PLY"), r);
    EXPECT_EQ(r.layout.m_dFolioWidth, 576);
}

TEST_F(GeneratedJobs, FailedWriterIsReportedAndNothingQueued) {
    TestRunRequest req;
    req.currentFolder = sb.WinPath("no such folder");
    std::string error;
    EXPECT_EQ(QueueTestRun(req, *queue, error), 0);
    EXPECT_NE(error.find("~ZMTest~.PLY"), std::string::npos) << error;
    EXPECT_TRUE(Active().empty());
}

TEST_F(GeneratedJobs, CalibrationTargetWithoutBarIsNotQueued) {
    sb.MakeDir("cwd");
    CalibrationTargetRequest req;
    req.programDir = sb.WinPath("prog");
    req.currentFolder = sb.WinPath("cwd");
    req.calibrationName = "Proof A";
    req.proofDpi = 200;
    // Both settings must fail on the missing bar. The text "bar.c" also matches "bar.cx", so the
    // check holds for either name in the message, and no layout may stay behind in the current
    // folder.
    for (bool screen : {false, true}) {
        req.screenBars = screen;
        std::string error;
        EXPECT_EQ(QueueCalibrationTarget(req, *queue, error), 0);
        EXPECT_NE(error.find("bar.c"), std::string::npos) << error;
        EXPECT_TRUE(Active().empty());
        EXPECT_FALSE(sb.Exists("cwd/~zmCalibrate~.PLY"));
    }
}

TEST_F(GeneratedJobs, ScreenedCalibrationTargetIsQueuedAtTheFront) {
    sb.MakeDir("cwd");
    sb.MakeDir("prog/Config/Calibrate/ControlBar");
    for (int i = 0; i < 4; ++i)
        WriteBar(ControlBarPath(sb.WinPath("prog"), i, false), 100, 20, 100);
    sb.WriteFile("in/first.ply", "x");
    ASSERT_EQ(queue->AddJob(sb.WinPath("in/first.ply"), -1), 1);
    // The second round meets the screened bars and the queued job of the first, as nothing here
    // removes them. The new target must again stand in front and first.ply last.
    for (bool uncalibrate : {false, true}) {
        SCOPED_TRACE(uncalibrate);
        CalibrationTargetRequest req;
        req.programDir = sb.WinPath("prog");
        req.currentFolder = sb.WinPath("cwd");
        req.calibrationName = "Proof A";
        // This flag wins over calibrationName: the name stays "Proof A" in both rounds, yet record
        // 29 changes to "ZMDoNotCalibrate".
        req.uncalibrate = uncalibrate;
        req.proofDpi = 200;
        req.deviceName = "Proofer";
        std::string error;
        ASSERT_EQ(QueueCalibrationTarget(req, *queue, error), 1) << error;
        EXPECT_EQ(Active()[0].substr(1), "~zmCalibrate~.PLY");
        EXPECT_EQ(Active().back().substr(1), "first.ply");
        EXPECT_EQ(queue->GetJobDeviceAt(queue->FindJobDevice("~zmCalibrate~.PLY")), "Proofer");
        for (int i = 0; i < 4; ++i) {
            imaging::CTifFile f;
            ASSERT_TRUE(f.Open(ControlBarPath(req.programDir, i, true).c_str()));
            imaging::ZMIMGINFO info{};
            f.GetImgInfo(&info);
            EXPECT_EQ(info.bitsPerSample, 1);
        }
        Read r;
        ReadBack(sb.WinPath("spool\\que.dir\\~zmCalibrate~.PLY"), r);
        EXPECT_EQ(r.layout.m_dFolioResolution, 200);
        EXPECT_EQ(r.layout.m_dFolioWidth, 72);   // 1 inch: 200 px at 200 dpi
        EXPECT_EQ(r.layout.m_dFolioHeight, 14);  // 0.2 inch: 40 px, 14.4 pt in whole points
        EXPECT_EQ(r.layout.m_strProofCalibration, uncalibrate ? "ZMDoNotCalibrate" : "Proof A");
        ASSERT_EQ(r.images.size(), 4u);
        // The layout must refer to the screened 1-bit copy, bar.kx, and not to the 8-bit source
        // bar.k beside it.
        EXPECT_NE(std::string(r.images[3]->storedPath).find("\\bar.kx"), std::string::npos);
    }
}

}  // namespace
