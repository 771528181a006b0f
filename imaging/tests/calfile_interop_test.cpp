// Curve files against an independent reader and writer written from the format description
// (tools/cal/calfmt.py).
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/calibration.h"
#include "testsupport/run_command.h"
#include "testsupport/sandbox.h"

using namespace imaging;

namespace {

// Seventeen significant digits bring a double back from text unchanged, so the script can be given
// the exact values. The longest such number, sign and exponent included, fits the 32 bytes.
std::string Json(const std::vector<double>& v) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.17g", v[i]);
        s += (i ? ", " : "") + std::string(buf);
    }
    return s + "]";
}

// Runs the script with the given arguments and returns the command's result, which the tests
// expect to be 0; what lands in out is shown when it is not.
int Calfmt(const std::vector<std::string>& args, std::string& out) {
    std::vector<std::string> cmd = {zmtest::PythonPath(),
                                    zmtest::SourcePath("tools/cal/calfmt.py")};
    cmd.insert(cmd.end(), args.begin(), args.end());
    return zmtest::RunCommand(cmd, out, true);
}

TEST(CalFileInterop, WhatWeWriteReadsThere) {
    zmtest::Sandbox box;
    CCalibrationList list;
    box.MakeDir("cal");
    // The list is loaded from the still empty directory before the curve is added; the file is
    // then looked for there under the curve's name.
    list.Load(box.WinPath("cal"));
    auto curve = NewCalibrationCurve(CAL_COLORSPACE_CMYK);
    curve->SetName("Proof Stock");
    curve->SetDescription("matt, 60 lpcm");
    // One channel differs from the other three, so a percentage stored in the wrong place would
    // show.
    curve->SetPercent(2, 120);
    std::vector<std::vector<double>> measured(4);
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < 23; ++i) {
            // Each channel has its own slope, which exposes swapped channels. A nominal 50 in
            // channel 2 gives 50 * 0.9 + 1.25 = 46.25, while point 0 gets no offset.
            double v = curve->GetNominal(i) * (1 - 0.05 * c) + (i ? 1.25 : 0);
            curve->SetMeasured(c, i, v);
            measured[c].push_back(v);
        }
    }
    ASSERT_NE(list.Add(*curve), nullptr);
    std::vector<double> nominal;
    for (int i = 0; i < 23; ++i)
        nominal.push_back(curve->GetNominal(i));
    std::string expected =
        "{\"size\": 1224, \"length\": 984, \"name\": \"Proof Stock\", "
        "\"description\": \"matt, 60 lpcm\", \"colorSpace\": 2, \"channels\": "
        "4, \"points\": 23, \"measureType\": 0, \"secondSetting\": 0, "
        "\"percent\": [100, 100, 120, 100], \"nominal\": " +
        Json(nominal) + ", \"measured\": [";
    for (int c = 0; c < 4; ++c)
        expected += (c ? ", " : "") + Json(measured[c]);
    expected += "]}";
    std::string out;
    EXPECT_EQ(Calfmt({"check", box.Path("cal/Proof Stock.cal"), expected}, out), 0) << out;
}

TEST(CalFileInterop, WhatTheyWriteReadsHere) {
    zmtest::Sandbox box;
    // Three channels of five points, against four of 23 in the test above, show that the reader
    // takes both counts from the file.
    std::string fields =
        "{\"name\": \"Newsprint\", \"description\": \"cold set\", \"colorSpace\": 1, "
        "\"percent\": [90, 100, 175], \"measureType\": 0, \"secondSetting\": 3, "
        "\"nominal\": [0, 25, 50, 75, 100], \"measured\": [[0, 30, 58, 81, 97], "
        "[0, 25, 50, 75, 100], [2, 27.5, 52.25, 76, 99.5]]}";
    std::string out;
    ASSERT_EQ(Calfmt({"make", box.Path("news.cal"), fields}, out), 0) << out;
    auto curve = ReadCalFile(box.WinPath("news.cal"));
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetName(), "Newsprint");
    EXPECT_EQ(curve->GetDescription(), "cold set");
    EXPECT_EQ(curve->GetColorSpace(), CAL_COLORSPACE_RGB);
    EXPECT_EQ(curve->GetChannelCount(), 3);
    EXPECT_EQ(curve->GetPointCount(), 5);
    EXPECT_EQ(curve->GetSecondSetting(), 3);
    EXPECT_EQ(curve->GetPercent(0), 90);
    EXPECT_EQ(curve->GetPercent(2), 175);
    EXPECT_EQ(curve->GetNominal(3), 75);
    EXPECT_EQ(curve->GetMeasured(0, 2), 58);
    // Quarters are exact in binary, so plain equality holds.
    EXPECT_EQ(curve->GetMeasured(2, 2), 52.25);
    // Written back here, it reads there unchanged.
    ASSERT_EQ(WriteCalFile(box.WinPath("back.cal"), *curve), 1);
    // Comparing whole files also covers what has no check of its own above, such as the measure
    // type.
    EXPECT_EQ(box.ReadFile("back.cal"), box.ReadFile("news.cal"));
}

}  // namespace
