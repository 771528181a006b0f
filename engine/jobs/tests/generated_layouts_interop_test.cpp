// The generated layouts read by the independent Python PLY decoder, and the screened control
// bars read by tiffinfo.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/jobs/generated_jobs.h"
#include "engine/jobs/generated_layouts.h"
#include "engine/jobs/queue_manager.h"
#include "imaging/tif_file.h"
#include "testsupport/run_command.h"
#include "testsupport/sandbox.h"

using namespace engine;

namespace {

// One line per record: the type and its fields as Python prints them.
const char* kSummary = R"(
import sys
sys.path.insert(0, sys.argv[1])
import plyfmt
header, records = plyfmt.decode(open(sys.argv[2], 'rb').read())
print(header['magic'].decode(), header['version'], header['check'])
for r in records:
    print(' '.join('%s=%s' % (k, v.decode('latin-1') if isinstance(v, bytes) else repr(v))
                   for k, v in r.items()))
)";

// Runs kSummary in Python with tools/ply as argv[1] and the layout as argv[2], and splits the
// output into lines. Entry 0 holds magic, version and check; the records follow in file order. A
// non-zero exit is reported together with the output, but the caller still gets whatever lines
// were printed.
std::vector<std::string> Decode(const std::string& linuxPath) {
    std::string out;
    int rc = zmtest::RunCommand(
        {zmtest::PythonPath(), "-c", kSummary, zmtest::SourcePath("tools/ply"), linuxPath}, out,
        true);
    EXPECT_EQ(rc, 0) << out;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        // Text after the last line feed still counts as a line: for "a\nb" the second search finds
        // nothing, nl becomes 3, "b" is taken and at = 4 ends the loop.
        if (nl == std::string::npos)
            nl = out.size();
        lines.push_back(out.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

// Drops the drive and computer records, which depend on the machine.
std::vector<std::string> Items(const std::vector<std::string>& all) {
    std::vector<std::string> out;
    // The space after the number matters: without it, "type=7" would also drop a record whose type
    // merely begins with 7.
    for (const auto& l : all)
        if (l.rfind("type=7 ", 0) != 0 && l.rfind("type=12 ", 0) != 0)
            out.push_back(l);
    return out;
}

struct GeneratedInterop : ::testing::Test {
    zmtest::Sandbox sb;
    void SetUp() override { sb.MakeDir("out"); }
};

TEST_F(GeneratedInterop, MonochromeTestRun) {
    ASSERT_EQ(WriteTestRunPly(sb.WinPath("out\\t.ply"), 300, 130, 2400, 3300, false), 0);
    // Python prints floating-point values with a decimal point and integers without, so the
    // strings check field types too. 2400 x 3300 pixels at 300 dpi give 576 x 792 points. The
    // lines are corner marks, two to a corner, 18 points in from the edges: 576 - 18 = 558 and 792
    // - 18 = 774.
    const std::vector<std::string> expected = {
        "ZMEW 65636 None",
        "type=27 value=0.0",
        "type=0 width=576.0 height=792.0 resolution=300.0 ruling=130.0 i1=0 i2=0",
        "type=6 font=Arial size=36.0 x=72.0 y=72.0 text=Maldrek Test Run.",
        "type=3 x0=18.0 y0=0.0 x1=18.0 y1=18.0 tint=1.0 width=3.0",
        "type=3 x0=0.0 y0=18.0 x1=18.0 y1=18.0 tint=1.0 width=3.0",
        "type=3 x0=558.0 y0=0.0 x1=558.0 y1=18.0 tint=1.0 width=3.0",
        "type=3 x0=558.0 y0=18.0 x1=576.0 y1=18.0 tint=1.0 width=3.0",
        "type=3 x0=0.0 y0=774.0 x1=18.0 y1=774.0 tint=1.0 width=3.0",
        "type=3 x0=558.0 y0=774.0 x1=576.0 y1=774.0 tint=1.0 width=3.0",
        "type=3 x0=18.0 y0=774.0 x1=18.0 y1=792.0 tint=1.0 width=3.0",
        "type=3 x0=558.0 y0=774.0 x1=558.0 y1=792.0 tint=1.0 width=3.0",
        "type=1",
    };
    auto all = Decode(sb.Path("out/t.ply"));
    EXPECT_EQ(Items(all), expected);
    // The computer record stands last in the header, before the items.
    ASSERT_GE(all.size(), 4u);
    // Ten records follow the header: one text, eight lines and the closing type=1. The eleventh
    // entry from the end is therefore the last of the header.
    EXPECT_EQ(all[all.size() - 11].rfind("type=12 text=", 0), 0u) << all[all.size() - 11];
}

TEST_F(GeneratedInterop, HeaderNamesTheConnectedDrivesAndTheComputer) {
    // The connections are listed Y before X and the name has 25 characters, so the sorted order
    // and the cut to 15 capitals expected below cannot come from plain copying.
    sb.SetPlatformIni(
        "[Machine]\nComputerName=proof-server-of-the-plant\n"
        "[Drives]\nD=" +
        sb.Path("d") +
        "\n"
        "[Connections]\nY=\\\\RIP\\jobs\nX=\\\\RIP\\data\n");
    sb.MakeDir("out");
    ASSERT_EQ(WriteSingleTiffPly(sb.WinPath("out\\w.ply"), "X:\\a.tif", 300, 300, 300), 0);
    auto all = Decode(sb.Path("out/w.ply"));
    // Entries 0 to 2 are the decoder's first line, type=27 and type=0, which puts the drive and
    // computer records at 3 to 5.
    ASSERT_GE(all.size(), 6u);
    // Drive order as the platform lists them; D: has no connection and no record.
    EXPECT_EQ(std::vector<std::string>(all.begin() + 3, all.begin() + 6),
              (std::vector<std::string>{"type=7 drive=X: name=\\\\RIP\\data",
                                        "type=7 drive=Y: name=\\\\RIP\\jobs",
                                        "type=12 text=PROOF-SERVER-OF"}));
}

TEST_F(GeneratedInterop, ColourTestRunTextsAndMarks) {
    ASSERT_EQ(WriteTestRunPly(sb.WinPath("out\\t.ply"), 300, 130, 2400, 3300, true), 0);
    auto items = Items(Decode(sb.Path("out/t.ply")));
    // Three leading entries, six texts, eight marks and the closing record: index 3 is the first
    // text, 8 the last text and 16 the last mark.
    ASSERT_EQ(items.size(), 3u + 6 + 8 + 1);
    EXPECT_EQ(items[3],
              "type=22 font=Arial size=36.0 x=72.0 y=72.0 text=Maldrek Test Run. (C) "
              "colour=1");
    EXPECT_EQ(items[8],
              "type=22 font=Arial size=18.0 x=72.0 y=370.0 text=     and will be "
              "Black/White in other device colour=4");
    EXPECT_EQ(items[16],
              "type=17 x0=558.0 y0=774.0 x1=558.0 y1=792.0 tint=1.0 width=1.0 "
              "colour=4");
}

TEST_F(GeneratedInterop, TiffWrapperAndCalibrationTarget) {
    // 10001 * 72 / 2400 is 300.03, and the page comes out in whole points as 300.0. The
    // backslashes of the image path are expected as forward slashes in the file.
    ASSERT_EQ(WriteSingleTiffPly(sb.WinPath("out\\w.ply"), "C:\\in\\a.tif", 2400, 10001, 4800), 0);
    EXPECT_EQ(Items(Decode(sb.Path("out/w.ply"))),
              (std::vector<std::string>{
                  "ZMEW 65636 None", "type=27 value=0.0",
                  "type=0 width=300.0 height=144.0 resolution=2400.0 ruling=150.0 i1=0 i2=0",
                  "type=2 path=C:/in/a.tif rect1=[0.0, 0.0, 300.0, 144.0] rect2=[0.0, 0.0, "
                  "300.0, 144.0] rotation=0",
                  "type=1"}));

    const std::string bars[4] = {"C:\\b\\bar.c", "C:\\b\\bar.m", "C:\\b\\bar.y", "C:\\b\\bar.k"};
    // A resolution of 0 is replaced by 1200, so 1200 x 2400 pixels become 72 x 144 points. The y
    // of the name is the height less 32, which is 112.
    ASSERT_EQ(WriteCalibrationTargetPly(bars, 0, 130, 1200, 2400, "UnCalibrate",
                                        sb.WinPath("out\\c.ply")),
              0);
    auto items = Items(Decode(sb.Path("out/c.ply")));
    ASSERT_EQ(items.size(), 3u + 4 + 1 + 1 + 1);
    EXPECT_EQ(items[2], "type=0 width=72.0 height=144.0 resolution=1200.0 ruling=130.0 i1=0 i2=0");
    EXPECT_EQ(items[6],
              "type=16 path=C:/b/bar.k rect1=[0.0, 0.0, 72.0, 144.0] rect2=[0.0, 0.0, "
              "72.0, 144.0] rotation=0 colour=4");
    EXPECT_EQ(items[7], "type=22 font=Arial size=16.0 x=72.0 y=112.0 text=UnCalibrate colour=4");
    EXPECT_EQ(items[8], "type=29 text=ZMDoNotCalibrate");

    // Replaces the same file with a layout that has one item fewer; the four bars, the text and
    // the closing record remain.
    ASSERT_EQ(WriteCalibrationTargetPly(bars, 1200, 130, 1200, 2400, "", sb.WinPath("out\\c.ply")),
              0);
    items = Items(Decode(sb.Path("out/c.ply")));
    ASSERT_EQ(items.size(), 3u + 4 + 1 + 1);  // no record 29
    EXPECT_EQ(items.back(), "type=1");
}

TEST_F(GeneratedInterop, ScreenedControlBarsAreOneBitAtTheProofResolution) {
    const std::string prog = sb.WinPath("prog");
    sb.MakeDir("prog/Config/Calibrate/ControlBar");
    for (int i = 0; i < 4; ++i) {
        // Each source bar is 64 x 16 pixels at 64 dpi, or 1 x 0.25 inch. At the proof's 128 dpi
        // that makes the 128 x 32 pixels looked for below.
        imaging::ZMIMGINFO info{};
        info.width = 64;
        info.height = 16;
        info.samplesPerPixel = 1;
        info.bitsPerSample = 8;
        info.compression = 1;
        info.xResolution = info.yResolution = 64;
        imaging::CTifFile f;
        ASSERT_TRUE(f.Create(ControlBarPath(prog, i, false).c_str(), &info));
        std::vector<uint8_t> row(64);
        for (int x = 0; x < 64; ++x)
            row[x] = static_cast<uint8_t>(x * 4);
        for (int y = 0; y < 16; ++y)
            ASSERT_TRUE(f.WriteLine(row.data()));
        ASSERT_TRUE(f.Close());
    }
    sb.MakeDir("cwd");
    CQueueManager queue;
    ASSERT_EQ(queue.Init(sb.WinPath("spool"), nullptr), 1);
    // Screening and ruling are left at the request's defaults; the .cx to .kx files and the ruling
    // of 130 expected below depend on them.
    CalibrationTargetRequest req;
    req.programDir = prog;
    req.currentFolder = sb.WinPath("cwd");
    req.calibrationName = "Proof A";
    req.proofDpi = 128;
    req.compression = 32773;
    std::string error;
    ASSERT_EQ(QueueCalibrationTarget(req, queue, error), 1) << error;
    for (const char* name : {"bar.cx", "bar.mx", "bar.yx", "bar.kx"}) {
        SCOPED_TRACE(name);
        std::string out;
        ASSERT_EQ(
            zmtest::RunCommand(
                {"tiffinfo", sb.Path(std::string("prog/Config/Calibrate/ControlBar/") + name)}, out,
                true),
            0)
            << out;
        EXPECT_NE(out.find("Image Width: 128 Image Length: 32"), std::string::npos) << out;
        EXPECT_NE(out.find("Bits/Sample: 1"), std::string::npos) << out;
        EXPECT_NE(out.find("Resolution: 128, 128"), std::string::npos) << out;
        EXPECT_NE(out.find("PackBits"), std::string::npos) << out;
    }
    // Reads the layout from the spool. Its page follows the screened bars: 128 pixels at 128 dpi
    // are 72 points, and 32 pixels are 18.
    auto items = Items(Decode(sb.Path("spool/que.dir/~zmCalibrate~.PLY")));
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items[2], "type=0 width=72.0 height=18.0 resolution=128.0 ruling=130.0 i1=0 i2=0");
}

}  // namespace
