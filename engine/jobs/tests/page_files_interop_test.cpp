// The files the proof preparation makes, read by libtiff's tiffinfo and by Pillow.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/jobs/page_files.h"
#include "engine/layout/ply_layout.h"
#include "testsupport/page_job.h"
#include "testsupport/run_command.h"
#include "testsupport/sandbox.h"

using namespace engine;

namespace {

// Per file: what tiffinfo -D complains of (must be nothing), then Pillow's mode, size and the
// first pixel.
const char* kDescribe = R"(
import subprocess, sys
from PIL import Image
for path in sys.argv[1:]:
    r = subprocess.run(['tiffinfo', '-D', path], stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    im = Image.open(path)
    print(r.returncode, repr(r.stderr), im.mode, im.size[0], im.size[1], im.getpixel((0, 0)))
)";

// Runs the script once for the whole list and returns its printed lines in the order of the paths.
// A non-zero exit is recorded without leaving the function, so callers check the number of lines
// before they index them.
std::vector<std::string> Describe(const std::vector<std::string>& linuxPaths) {
    std::vector<std::string> args = {zmtest::PythonPath(), "-c", kDescribe};
    args.insert(args.end(), linuxPaths.begin(), linuxPaths.end());
    std::string out;
    EXPECT_EQ(zmtest::RunCommand(args, out, true), 0) << out;
    std::vector<std::string> lines;
    // A last line without a newline ends at the end of the text, and a trailing newline adds no
    // empty entry that would upset the count.
    for (size_t at = 0, nl; at < out.size(); at = nl + 1) {
        nl = out.find('\n', at);
        if (nl == std::string::npos)
            nl = out.size();
        lines.push_back(out.substr(at, nl - at));
    }
    return lines;
}

struct ProofFilesInterop : ::testing::Test {
    zmtest::Sandbox sb;
    PageCheckSettings settings;

    // Cyan 51 (20 %) and black 102 (40 %) contones of one page position.
    void Layout(CPlyLayout& layout) {
        zmtest::StartLayout(layout, 600, 150);
        const int values[] = {51, 0, 0, 102};
        // Indexes 0 and 3 give J.1CX as colour 1 and J.4CX as colour 4. A page of 40 pixels at 600
        // dpi covers the same area as its contone of 10 pixels at 150 dpi.
        for (int k : {0, 3}) {
            const std::string p = sb.WinPath("job\\J." + std::to_string(k + 1) + "CX");
            ASSERT_TRUE(zmtest::WriteSeparation(p, 40, 40, 600));
            ASSERT_TRUE(zmtest::WriteContone(p + "CT", 10, 10, 150, values[k]));
            // The page is dated back after both files are written, so its contone is the newer one
            // and counts as current.
            zmtest::SetTime(p, 1'700'000'000);
            zmtest::AddImage(layout, PLY_IMAGE_C, p, k + 1);
        }
    }
};

TEST_F(ProofFilesInterop, MergedAndProofFilesReadByLibtiffAndPillow) {
    sb.MakeDir("job");
    for (int32_t compression : {1, 5, 32946}) {
        settings.compression = compression;
        CPlyLayout cmyk, rgb, proofs;
        Layout(cmyk);
        ASSERT_EQ(VerifyMergedPageFiles(cmyk, 300, "", 0, 32, settings), 1) << cmyk.m_strErrorText;
        const std::string merged = sb.Path("job/J.4CXCTMrg");
        std::vector<std::string> seen = Describe({merged});
        ASSERT_EQ(seen.size(), 1u);
        // The merged file keeps the contone size, and magenta and yellow, which have no page here,
        // read as 0.
        EXPECT_EQ(seen[0], "0 '' CMYK 10 10 (51, 0, 0, 102)") << compression;

        // A merged file newer than its channels would be reused, so the CMYK one has to go first.
        win::DeleteFile(sb.WinPath("job\\J.4CXCTMrg"));  // made again as RGB
        Layout(rgb);
        ASSERT_EQ(VerifyMergedPageFiles(rgb, 300, "", 0, 24, settings), 1) << rgb.m_strErrorText;
        seen = Describe({merged});
        ASSERT_EQ(seen.size(), 1u);
        // Searching backwards from position 0 tests for a prefix, which leaves the converted
        // colour values open.
        EXPECT_EQ(seen[0].rfind("0 '' RGB 10 10 (", 0), 0u) << seen[0];

        Layout(proofs);
        ASSERT_EQ(VerifyMergedPageFiles(proofs, 300, "", 0, 1, settings), 1);
        seen = Describe({sb.Path("job/J.1CXCT.PF"), sb.Path("job/J.4CXCT.PF")});
        ASSERT_EQ(seen.size(), 2u);
        // The 10 contone pixels at 150 dpi become 20 at the proof's 300 dpi, in Pillow's 1-bit
        // mode.
        for (const std::string& line : seen)
            EXPECT_EQ(line.rfind("0 '' 1 20 20 ", 0), 0u) << line;
    }
}

}  // namespace
