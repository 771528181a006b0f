/*
 * Runs the calibration print dialog against a real job queue in a sandbox. The fixture supplies
 * the queue, three calibration curves and a context that refers to them; each dialog is built from
 * that context. A successful print writes a page with the control bar images, queues it and ends
 * the dialog, and the tests read the page back from the spool folder. Without the bar files the
 * same call must report the problem and leave the queue empty.
 */
#include "ui/print_calibration_dlg.h"

#include <vector>

#include <gtest/gtest.h>

#include "engine/jobs/generated_layouts.h"
#include "engine/jobs/queue_manager.h"
#include "engine/layout/ply_layout.h"
#include "imaging/calibration.h"
#include "imaging/dither.h"
#include "imaging/tif_file.h"
#include "platform/messages.h"
#include "testsupport/sandbox.h"

using ui::CPrintCalibrationDlg;

namespace {

// The context points to the queue and the list, so they are declared before it and live longer
// than a dialog made in a test.
struct PrintCalibration : ::testing::Test {
    zmtest::Sandbox sb;
    engine::CQueueManager queue;
    imaging::CCalibrationList list;
    ui::PrintCalibrationContext context;

    // The ControlBar folder is created but left empty. Tests that need the bars call WriteBars;
    // the missing-file test relies on their absence.
    void SetUp() override {
        ASSERT_EQ(queue.Init(sb.WinPath("spool"), nullptr), 1);
        sb.MakeDir("prog/Config/Calibrate/ControlBar");
        sb.MakeDir("cwd");
        list.Load(sb.WinPath("prog\\Config\\Calibrate"));
        // One gray curve stands between two CMYK curves, so a dialog that failed to leave it out
        // of its names would be noticed.
        for (auto [name, space] : {std::pair{"Press", imaging::CAL_COLORSPACE_CMYK},
                                   std::pair{"Film", imaging::CAL_COLORSPACE_GRAY},
                                   std::pair{"Coated", imaging::CAL_COLORSPACE_CMYK}}) {
            auto curve = imaging::NewCalibrationCurve(space);
            curve->SetName(name);
            ASSERT_NE(list.Add(*curve), nullptr);
        }
        context.programDir = sb.WinPath("prog");
        context.currentFolder = sb.WinPath("cwd");
        context.calibrations = &list;
        context.caliFile = "Press";
        context.proofDpi = 100;
        context.deviceName = "Proofer";
        context.queue = &queue;
    }

    // Writes four gray images of 50 by 10 pixels at 50 dpi, which is one inch wide. Each has a
    // single tone, 60 * i, so 0, 60, 120 and 180. A failed ASSERT only leaves this helper; the
    // calling test goes on.
    void WriteBars() {
        for (int i = 0; i < 4; ++i) {
            imaging::ZMIMGINFO info{};
            info.width = 50;
            info.height = 10;
            info.samplesPerPixel = 1;
            info.bitsPerSample = 8;
            info.compression = 1;
            info.xResolution = info.yResolution = 50;
            imaging::CTifFile f;
            ASSERT_TRUE(
                f.Create(engine::ControlBarPath(context.programDir, i, false).c_str(), &info));
            std::vector<uint8_t> row(50, static_cast<uint8_t>(60 * i));
            for (int y = 0; y < 10; ++y)
                ASSERT_TRUE(f.WriteLine(row.data()));
            ASSERT_TRUE(f.Close());
        }
    }
};

TEST_F(PrintCalibration, OpeningFillsTheNamesAndChoices) {
    context.ditherMethod = "DITHER_XEROX";
    context.ditherFlag = "DITHER_FLAG_BIDIRECT";
    // Both values must give the same names and dither settings; only the screen bars differ, on
    // for 0 and off for 3.
    for (int colorType : {0, 3}) {
        context.rasterColorType = colorType;
        CPrintCalibrationDlg dlg(context);
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.GetComboItems(), (std::vector<std::string>{"Press", "Coated"}));
        EXPECT_EQ(dlg.GetDlgItemText(CPrintCalibrationDlg::IDC_CALIBRATION_NAME), "Press");
        EXPECT_EQ(dlg.m_bScreenBars, colorType == 3 ? 0 : 1);
        EXPECT_EQ(dlg.m_nDitherMethod, imaging::DITHER_XEROX);
        EXPECT_EQ(dlg.m_nDitherFlags, static_cast<int32_t>(imaging::DITHER_FLAG_BIDIRECT));
    }
}

// Covers both buttons and both kinds of bars. The calibration name stored in the page comes from
// the dialog's text, except that the uncalibrated target stores a fixed marker. The image name
// ends in "cx" with color type 0 and in "c" with type 3, in step with the screen bars choice.
TEST_F(PrintCalibration, TargetsAreQueuedAtTheFrontAndEndTheDialog) {
    WriteBars();
    struct Case {
        bool uncalibrate;
        int32_t colorType;
        const char* record29;
        const char* image;
    } cases[] = {{false, 0, "Coated", "\\bar.cx"},
                 {true, 0, "ZMDoNotCalibrate", "\\bar.cx"},
                 {false, 3, "Coated", "\\bar.c"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record29);
        context.rasterColorType = c.colorType;
        // A new dialog for each case, because a successful print ends it.
        CPrintCalibrationDlg dlg(context);
        dlg.OnInitDialog();
        dlg.SetDlgItemText(CPrintCalibrationDlg::IDC_CALIBRATION_NAME, "Coated");
        ASSERT_EQ(c.uncalibrate ? dlg.OnPrintUncalibration() : dlg.OnPrintCalibration(), 1);
        EXPECT_EQ(dlg.GetResult(), win::IDOK);
        // An active entry has one character in front of the file name, which substr skips. Index 0
        // is the front of the queue.
        EXPECT_EQ(queue.GetSnapshot().active.at(0).substr(1), "~zmCalibrate~.PLY");
        engine::CPlyLayout layout;
        ASSERT_EQ(layout.Read(sb.WinPath("spool\\que.dir\\~zmCalibrate~.PLY"), {}), 1);
        EXPECT_EQ(layout.m_strProofCalibration, c.record29);
        EXPECT_EQ(layout.m_dFolioWidth, 72);  // one inch at 100 dpi
        std::vector<std::string> paths;
        layout.GetImagePaths(paths);
        ASSERT_EQ(paths.size(), 4u);
        EXPECT_TRUE(paths[0].ends_with(c.image)) << paths[0];
    }
}

// The bars are not written here. The failed print returns 0 with one message naming a bar file,
// and the dialog stays open for another try.
TEST_F(PrintCalibration, MissingControlBarIsReportedAndNothingQueued) {
    win::ScriptedMessageBoxes boxes;
    CPrintCalibrationDlg dlg(context);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.OnPrintCalibration(), 0);
    EXPECT_FALSE(dlg.IsEnded());
    EXPECT_TRUE(queue.GetSnapshot().active.empty());
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].text.find("bar.c"), std::string::npos) << boxes.Shown()[0].text;
}

}  // namespace
