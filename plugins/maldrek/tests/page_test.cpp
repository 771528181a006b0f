#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "jobfolder/page_info.h"
#include "maldrek/job_name.h"
#include "maldrek_fixture.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "plugin_test_checks.h"

using namespace plugin_api;
using namespace maldrek;
using namespace zmtest;
using maldrektest::MaldrekTest;

namespace {

TEST(MaldrekJobName, NameExamples) {
    const plugins::checks::JobNameCase cases[] = {
        {"12. Brochure (copy).pdf", 12, false, "Brochure"},
        {"12. Brochure", 12, false, "Brochure"},
        {"12. ", 12, false, "12"},
        {"12.", 12, false, "12"},  // the dot last: nothing after it is read
        {"7", 7, false, "7"},
        {"Poster A2", 5, false, "Poster A2"},
        {"Plain:Name?", 5, false, "Plain_Name_"},
        {"4. Report 2024.final.pdf", 4, false, "Report 2024"},
        {"4. Report (v2) draft.pdf", 4, false, "Report"},
        {"9.  Indented  ", 9, false, "Indented"},
        {"9. \tTab", 9, false, "9"},
        {"3. Flyer.ps", 3, true, "Flyer"},
        {"3. Flyer.eps", 3, true, "Flyer.eps"},
        {"3. Flyer.PS", 3, true, "Flyer"},
        {"3. ..", 3, true, "3"},  // never a name of dots only
        {"8. a\\057b\\\\c", 8, false, "a_b_c"},
        {"8. trail\\", 8, false, "trail"},
        {"8. x\x7f", 8, false, "x"},
    };
    plugins::checks::ExpectJobNames<JobNameRules>(cases, JobNameFromText);
}

TEST(MaldrekJobName, MirrorAndDuplicateNames) {
    EXPECT_EQ(PageJobName("Book", 0, 3, 1, true), "@Book");
    EXPECT_EQ(PageJobName("Book", 2, 3, 1, true), "@Book");
    EXPECT_EQ(PageJobName("Book", 2, 3, 1, false), "@Book_2");
    EXPECT_EQ(PageJobName("Book", 2, 4, 1, true), "Book_2");
    EXPECT_EQ(PageJobName("Book", 0, 4, 2, false), "@Book");
    EXPECT_EQ(PageJobName("Book", 3, 4, 0, true), "Book_3");

    Sandbox box;
    box.MakeDir("out/Brochure");
    EXPECT_EQ(DuplicateNumber(box.WinPath("out"), "Brochure"), 1);
    box.MakeDir("out/Brochure_3");
    box.WriteFile("out/Brochure_9", "a file, not a folder");
    EXPECT_EQ(DuplicateNumber(box.WinPath("out"), "Brochure"), 4);
    EXPECT_EQ(DuplicateNumber(box.WinPath("out"), "Card"), 0);
}

int32_t PreviewRows(const std::string& linuxPath) {
    std::string bytes;
    EXPECT_TRUE(win::ReadWholeFile(linuxPath, bytes));
    if (bytes.size() < 62)
        return -1;
    int32_t rows;
    std::memcpy(&rows, bytes.data() + 22, 4);
    return -rows;
}

TEST_F(MaldrekTest, PageIsStoredWhateverTheRingShape) {
    Attach();
    ASSERT_TRUE(rip->SetSetting("/PSopDircetPly", "1"));
    ASSERT_TRUE(rip->SetSetting("/PSopCompress", "COMPRESS_PACKBITS"));
    RipPage page;
    page.image = GeneratedImage(203, 150, 4);
    page.colorName = "Black";
    // One band at a time; two bands a call from a three-band ring, so that a segment wraps
    // to band 0; and a ring holding the whole page.
    const RipRing rings[] = {{100, 64, 1}, {3, 16, 2}, {1, 150, 1}, {7, 1, 5}};
    for (const RipRing& ring : rings) {
        SCOPED_TRACE(ring.bandCount * 1000 + ring.linesPerBand);
        ASSERT_EQ(rip->OutputPage(12, "12. Card (copy).pdf", page, ring), 0);
        RipImage back = ReadBack(box.WinPath("out\\Card\\Card.1KX"));
        EXPECT_EQ(back.width, 203);
        EXPECT_EQ(back.rows, page.image.rows);
    }
    EXPECT_TRUE(box.Exists("out/Card/Card.1KX.inf"));
    EXPECT_TRUE(box.Exists("out/Card/preview/Card.1KX"));
    EXPECT_TRUE(box.Exists("ply/Card-1-K.ply"));
    EXPECT_EQ(win::ProfileGetString(box.WinPath("out\\Card\\Card.1KX.inf"), "IMAGE", "XRes", ""),
              "600");
}

TEST_F(MaldrekTest, NegateInvertsEveryLineOverSeveralBands) {
    Attach();
    RipPage page;
    page.image = GeneratedImage(64, 100, 9);
    page.negate = true;
    ASSERT_EQ(rip->OutputPage(3, "3. Neg", page, RipRing{4, 8, 3}), 0);
    RipImage back = ReadBack(box.WinPath("out\\Neg\\Neg.1KX"));
    ASSERT_EQ(back.rows.size(), page.image.rows.size());
    for (size_t i = 0; i < back.rows.size(); ++i)
        ASSERT_EQ(back.rows[i], static_cast<uint8_t>(~page.image.rows[i])) << i;
}

TEST_F(MaldrekTest, PreviewOf150DpiFromA2400DpiPageHas600Rows) {
    Attach();
    ASSERT_TRUE(rip->SetSetting("/PSPreviewDPI", "150"));
    RipPage page;
    page.xResolution = page.yResolution = 2400;
    page.image = GeneratedImage(96, 9600, 1);
    for (const RipRing& ring : {RipRing{100, 64, 1}, RipRing{5, 37, 2}}) {
        ASSERT_EQ(rip->OutputPage(4, "4. Tall", page, ring), 0);
        EXPECT_EQ(PreviewRows(box.Path("out/Tall/preview/Tall.1KX")), 600);
    }
    // Moire-free sampling moves the sampled pixels, not the rows.
    ASSERT_TRUE(rip->SetSetting("/PSopMoireFree", "1"));
    ASSERT_EQ(rip->OutputPage(4, "4. Tall", page, RipRing{100, 64, 1}), 0);
    EXPECT_EQ(PreviewRows(box.Path("out/Tall/preview/Tall.1KX")), 600);
    // A preview resolution of 0: the header alone, "ZM", no rows.
    ASSERT_TRUE(rip->SetSetting("/PSPreviewDPI", "0"));
    ASSERT_EQ(rip->OutputPage(4, "4. Tall", page), 0);
    EXPECT_EQ(box.ReadFile("out/Tall/preview/Tall.1KX").size(), 62u);
    EXPECT_EQ(box.ReadFile("out/Tall/preview/Tall.1KX").substr(0, 2), "ZM");
}

TEST_F(MaldrekTest, PagesThatCannotBeStoredFailCleanly) {
    Attach();
    RipPage page;
    page.image = GeneratedImage(64, 40, 2);

    // No resolution: a device error instead of a division by zero, and nothing written.
    RipPage noRes = page;
    noRes.xResolution = 0;
    EXPECT_EQ(rip->OutputPage(5, "5. NoRes", noRes), kErrorBadPage);
    EXPECT_FALSE(box.Exists("out/NoRes"));

    // A feed page is accepted and stores nothing.
    RipPage feed = page;
    feed.feed = true;
    EXPECT_EQ(rip->OutputPage(5, "5. Feed", feed), 0);
    EXPECT_FALSE(box.Exists("out/Feed"));

    // An output folder without any separator: refused at D_OPEN; D_OUTPUT and D_CLOSE use
    // no missing file.
    ASSERT_TRUE(rip->SetSetting("/PSopFile", "data.zm"));
    EXPECT_EQ(rip->OutputPage(6, "6. Root", page), kErrorIllegalParentFolder);
    ASSERT_GE(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].text, "Parent directory shouldn't be Root directory");
    EXPECT_EQ(boxes.Shown()[1].text, "Check output directory!");
    EXPECT_EQ(boxes.Shown()[1].caption, "Maldrek");

    // The separation cannot be created (a folder holds its name): nothing is left behind.
    ASSERT_TRUE(rip->SetSetting("/PSopFile", box.WinPath("out")));
    ASSERT_TRUE(rip->SetSetting("/PSopDupicateName", "0"));
    box.MakeDir("out/Busy/Busy.1KX");
    EXPECT_EQ(rip->OutputPage(7, "7. Busy", page), kErrorWriteFailure);
    EXPECT_FALSE(box.Exists("out/Busy/preview/Busy.1KX"));
    EXPECT_FALSE(box.Exists("out/Busy/Busy.1KX.inf"));
    // The next page stores normally.
    EXPECT_EQ(rip->OutputPage(8, "8. Fine", page), 0);
    EXPECT_TRUE(box.Exists("out/Fine/Fine.1KX.inf"));
}

TEST_F(MaldrekTest, AbortedPageLeavesNoFinishedPage) {
    Attach();
    ASSERT_TRUE(rip->SetSetting("/PSopDircetPly", "1"));
    RipPage page;
    page.image = GeneratedImage(64, 200, 3);
    ASSERT_EQ(rip->OutputPage(9, "9. Gone", page), 0);
    ASSERT_TRUE(box.Exists("out/Gone/Gone.1KX.inf"));
    // The same page ripped again and aborted: its separation, page-information file,
    // preview and layout are gone; the job folder and its preview folder stay.
    ASSERT_TRUE(box.Exists("ply/Gone-1-K.ply"));
    win::DeleteFile(box.WinPath("ply\\Gone-1-K.ply"));
    page.abort = true;
    EXPECT_EQ(rip->OutputPage(9, "9. Gone", page, RipRing{100, 16, 1}), 0);
    EXPECT_FALSE(box.Exists("out/Gone/Gone.1KX"));
    EXPECT_FALSE(box.Exists("out/Gone/Gone.1KX.inf"));
    EXPECT_FALSE(box.Exists("out/Gone/preview/Gone.1KX"));
    EXPECT_FALSE(box.Exists("ply/Gone-1-K.ply"));
    EXPECT_TRUE(box.Exists("out/Gone/preview"));
}

TEST_F(MaldrekTest, SpotMirrorAndDuplicateJobs) {
    Attach("MIRROR_SIG 1\nKEEPJOBEXT 1\nJOBEXT_EXCEPT PS\n");
    box.MakeDir("out/Book");
    RipPage page;
    page.image = GeneratedImage(64, 20, 5);
    for (int n : {3, 4}) {
        page.pageNumber = n;
        ASSERT_EQ(rip->OutputPage(20, "20. Book.ps", page), 0);
    }
    // Book exists: the job is Book_1; page 3 lies in "@Book" (the suffix only after the
    // job's first page), page 4 in "Book_1", both as page 2.
    EXPECT_TRUE(box.Exists("out/@Book/@Book.2KX"));
    EXPECT_TRUE(box.Exists("out/Book_1/Book_1.2KX"));

    page.pageNumber = 1;
    page.colorName = "PMS 185/C";
    ASSERT_EQ(rip->OutputPage(21, "21. Card.eps", page), 0);
    EXPECT_TRUE(box.Exists("out/@Card.eps/@Card.eps_PMS 185_C.1SX"));
    EXPECT_EQ(win::ProfileGetString(box.WinPath("out\\@Card.eps\\@Card.eps_PMS 185_C.1SX.inf"),
                                    "IMAGE", "ColorName", ""),
              "PMS 185/C");
}

TEST_F(MaldrekTest, FourPlatePagesGoToTheBlackFile) {
    Attach();
    ASSERT_TRUE(rip->SetSetting("/PSopColor", "CMYK"));
    ASSERT_TRUE(rip->SetSetting("/PSopRoomEnable", "1"));
    ASSERT_TRUE(rip->SetSetting("/PSopCurLPIC", "150"));
    RipPage page;
    page.image = GeneratedImage(96, 64, 6);
    page.colorName = "Composite";
    ASSERT_EQ(rip->OutputPage(30, "30. Quad", page), 0);
    EXPECT_EQ(ReadBack(box.WinPath("out\\Quad\\Quad.1KX")).rows, page.image.rows);
    // The other plates are whole blank pictures, readable like any separation.
    for (const char* plate : {"C", "M", "Y"}) {
        RipImage blank = ReadBack(box.WinPath(std::string("out\\Quad\\Quad.1") + plate + "X"));
        EXPECT_EQ(blank.height, 64);
        EXPECT_EQ(std::count(blank.rows.begin(), blank.rows.end(), 0),
                  static_cast<std::ptrdiff_t>(blank.rows.size()));
    }
    for (const char* plate : {"C", "M", "Y", "K"}) {
        const std::string inf = box.WinPath(std::string("out\\Quad\\Quad.1") + plate + "X.inf");
        EXPECT_EQ(win::ProfileGetString(inf, "ROOM", "DEFLPI", ""),
                  plate[0] == 'C' ? "150" : "175");
        EXPECT_TRUE(box.Exists(std::string("out/Quad/preview/Quad.1") + plate + "X"));
    }
}

}  // namespace

namespace {

// The host's fixed-size texts without a terminating zero are read within their size.
TEST_F(MaldrekTest, FullJobAndColourFieldsAreReadWithinTheirSize) {
    Attach();
    PageHeader h{};
    h.pageHeaderVersion = kImagePageVersion;
    h.xResolution = h.yResolution = 300;
    h.imageWidth = 32;
    h.imageHeight = 2;
    h.dataWidth = 32;
    h.jobNumber = 77;
    h.pageNumber = 1;
    // No terminating zero in either field, and letters right behind them.
    std::memset(h.jobName, 'x', sizeof h.jobName);
    std::memcpy(h.jobName, "5. Job (", 8);
    h.locked = 0x42424242;
    std::memset(h.colorName, 'Q', sizeof h.colorName);
    h.trimThePage = 0x41414141;
    h.settings = rip->Settings().data();
    uint8_t band[8] = {0x0F, 0, 0, 0xF0, 0xFF, 0, 0, 0};
    PluginDevice& d = rip->Device();
    d.pageHeader = &h;
    d.bandPointers[0] = band;
    d.bandCount = 1;
    d.linesPerBand = 2;
    d.linesProduced = d.linesTaken = d.linesConsumed = 0;
    ASSERT_EQ(rip->Call(D_OPEN, nullptr), PLUGIN_OK);
    d.linesProduced = 2;
    ASSERT_EQ(rip->Call(D_OUTPUT, nullptr), PLUGIN_OK);
    EXPECT_EQ(d.linesConsumed, 2);
    CloseParams close{0};
    ASSERT_EQ(rip->Call(D_CLOSE, &close), PLUGIN_OK);
    EXPECT_EQ(d.d_error, 0);
    const std::string job = "Job", spot(32, 'Q');
    const std::string sep = "out/" + job + "/" + job + "_" + spot + ".1SX";
    EXPECT_TRUE(box.Exists(sep));
    RipImage back = ReadBack(box.Path(sep));
    EXPECT_EQ(back.rows, (std::vector<uint8_t>{0xF0, 0, 0, 0x0F, 0, 0, 0, 0xFF}));
    // A header older than version 10 is refused.
    h.pageHeaderVersion = 9;
    EXPECT_EQ(rip->Call(D_OPEN, nullptr), PLUGIN_UNSUPPORTED);
    d.pageHeader = nullptr;
    EXPECT_EQ(rip->Call(D_OPEN, nullptr), PLUGIN_UNSUPPORTED);
    EXPECT_EQ(rip->Call(D_OUTPUT, nullptr), PLUGIN_OK);
    EXPECT_EQ(rip->Call(D_CLOSE, &close), PLUGIN_OK);
}

}  // namespace

namespace {

TEST_F(MaldrekTest, TiledSeparationsAndStripSizes) {
    Attach("TILED_IMAGE 40\n");  // raised to 64
    RipPage page;
    page.image = GeneratedImage(150, 130, 8);
    ASSERT_EQ(rip->OutputPage(50, "50. Tiles", page, RipRing{4, 24, 2}), 0);
    EXPECT_EQ(ReadBack(box.WinPath("out\\Tiles\\Tiles.1KX")).rows, page.image.rows);
    std::string bytes = box.ReadFile("out/Tiles/Tiles.1KX");
    // Tag 322 (TileWidth), a SHORT or LONG of 64, is in the directory.
    uint32_t ifd;
    std::memcpy(&ifd, bytes.data() + 4, 4);
    uint16_t count;
    std::memcpy(&count, bytes.data() + ifd, 2);
    bool tiled = false;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t tag;
        uint32_t value;
        std::memcpy(&tag, bytes.data() + ifd + 2 + 12 * i, 2);
        std::memcpy(&value, bytes.data() + ifd + 2 + 12 * i + 8, 4);
        if (tag == 322)
            tiled = (value & 0xFFFF) == 64;
    }
    EXPECT_TRUE(tiled);

    // A tile size no writer takes fails the page with a write error and leaves no file.
    rip.reset();
    Attach("TILED_IMAGE 2147483647\n");
    EXPECT_EQ(rip->OutputPage(51, "51. Huge", page), kErrorWriteFailure);
    EXPECT_FALSE(box.Exists("out/Huge/Huge.1KX"));
}

}  // namespace
