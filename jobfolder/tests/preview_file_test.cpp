#include "jobfolder/preview_file.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "testsupport/sandbox.h"

namespace {

using namespace jobfolder;

uint32_t Le32(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 | uint32_t{static_cast<uint8_t>(b[at + 3])} << 24;
}

TEST(PreviewFile, Geometry) {
    PreviewGeometry g;
    // 150 dpi of a 2400-dpi page 9600 lines high: 600 rows.
    ASSERT_TRUE(ComputePreviewGeometry(150, 2400, 2400, 4810, 9600, g));
    EXPECT_TRUE(g.hasResolution);
    EXPECT_EQ(g.width, 300);
    EXPECT_EQ(g.expectedRows, 600);
    EXPECT_EQ(g.rowBytes, 40);
    // Without a preview resolution: the 72-dpi width, no rows kept.
    ASSERT_TRUE(ComputePreviewGeometry(0, 2400, 1200, 4800, 2400, g));
    EXPECT_FALSE(g.hasResolution);
    EXPECT_EQ(g.width, 144);
    EXPECT_EQ(g.expectedRows, 144);
    EXPECT_EQ(g.rowBytes, 20);
    // Rows padded to 32 pixels.
    ASSERT_TRUE(ComputePreviewGeometry(100, 100, 100, 33, 1, g));
    EXPECT_EQ(g.rowBytes, 8);
    // Sizes that give no preview or one too large for the header's 32-bit words.
    const int32_t bad[][5] = {
        {150, 0, 2400, 4800, 9600},    {150, 2400, 0, 4800, 9600},    {0, 0, 2400, 4800, 9600},
        {150, -300, 2400, 4800, 9600}, {150, 2400, 2400, -1, 9600},   {-1, 2400, 2400, 4800, 9600},
        {2400, 1, 1, 2000000000, 10},  {150, 1, 1, 1000000, 1000000},
    };
    for (const auto& b : bad)
        EXPECT_FALSE(ComputePreviewGeometry(b[0], b[1], b[2], b[3], b[4], g))
            << b[0] << " " << b[1];
}

TEST(PreviewFile, WithoutResolutionOnlyTheHeader) {
    zmtest::Sandbox box;
    PreviewGeometry g;
    // 72 dpi of a 1200-dpi page 6000 lines high would be 360 rows; none are kept.
    ASSERT_TRUE(ComputePreviewGeometry(0, 2400, 1200, 4800, 6000, g));
    CPreviewFile file;
    ASSERT_TRUE(file.Create(box.WinPath("p"), g, 2400, 1200, 4800, 6000));
    // Already while the page is open the header is the final one: "ZM", 62 bytes, 0 rows.
    const std::string open = box.ReadFile("p");
    ASSERT_EQ(open.size(), 62u);
    EXPECT_EQ(open.substr(0, 2), "ZM");
    EXPECT_EQ(Le32(open, 2), 62u);
    EXPECT_EQ(Le32(open, 18), 144u);
    EXPECT_EQ(Le32(open, 22), 0u);
    uint8_t row[20] = {};
    EXPECT_FALSE(file.AppendRow(row));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(box.ReadFile("p"), open);
}

TEST(PreviewFile, CloseRecordsTheRowsWritten) {
    zmtest::Sandbox box;
    PreviewGeometry g;
    ASSERT_TRUE(ComputePreviewGeometry(150, 2400, 2400, 640, 160, g));  // 40 x 10
    CPreviewFile file;
    ASSERT_TRUE(file.Create(box.WinPath("p"), g, 2400, 2400, 640, 160));
    EXPECT_TRUE(win::IsFileInUse(box.WinPath("p")));
    std::vector<uint8_t> row(static_cast<size_t>(file.RowBytes()), 0x81);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(file.AppendRow(row.data()));
    ASSERT_TRUE(file.Close());
    EXPECT_FALSE(win::IsFileInUse(box.WinPath("p")));
    std::string bytes = box.ReadFile("p");
    ASSERT_EQ(bytes.size(), 62u + 8 * 3);
    EXPECT_EQ(bytes.substr(0, 2), "BM");
    EXPECT_EQ(Le32(bytes, 2), 62u + 24);
    EXPECT_EQ(static_cast<int32_t>(Le32(bytes, 22)), -3);
    EXPECT_EQ(static_cast<uint8_t>(bytes[62]), 0x81);

    // Writing the same preview again replaces it whole.
    ASSERT_TRUE(file.Create(box.WinPath("p"), g, 2400, 2400, 640, 160));
    ASSERT_TRUE(file.AppendRow(row.data()));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(box.ReadFile("p").size(), 62u + 8);
}

}  // namespace
