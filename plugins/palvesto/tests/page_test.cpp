// Start-up, the device mode and placement of a page, the bands drawn and the end or abort of
// the page, on the fake print surface.
#include <gtest/gtest.h>

#include <algorithm>

#include "palvesto/page_math.h"
#include "palvesto_driver.h"

using namespace plugin_api;
using namespace palvesto;
using palvestotest::BgrImage;
using palvestotest::BlockImage;
using palvestotest::PalvestoTest;

namespace {

// Compares whole entries, so "StartDocument" would not find "StartDocument feed".
bool Called(const std::vector<std::string>& calls, const std::string& name) {
    return std::find(calls.begin(), calls.end(), name) != calls.end();
}

// Keeps the order in which the boxes appeared, so one comparison checks their number, text and
// sequence.
std::vector<std::string> BoxTexts(const win::ScriptedMessageBoxes& boxes) {
    std::vector<std::string> out;
    for (const auto& b : boxes.Shown())
        out.push_back(b.text);
    return out;
}

TEST_F(PalvestoTest, InitialiseListsTwelvePrintersAndTakesTheDefault) {
    surface.printers.clear();
    // Thirteen queues are one more than the list takes: Queue11 is the last to be found, and index
    // 12 answers with an empty text and PLUGIN_OK, not with an error.
    for (int i = 0; i < 13; ++i)
        surface.printers.push_back("Queue" + std::to_string(i));
    // A name longer than the settings field must be cut, here from 140 characters to 127, rather
    // than run into what follows.
    surface.defaultPrinter = std::string(140, 'D');
    ASSERT_EQ(Initialise(), PLUGIN_OK);
    EXPECT_EQ(device.d_error, 0);
    EXPECT_EQ(ReadStio(stio.data()).printer, std::string(127, 'D'));
    char text[64] = {};
    GetStringQuery q{kPrinterList, 11, 64, text};
    ASSERT_EQ(Plugin(D_GETSTRING, &device, &q), PLUGIN_OK);
    EXPECT_STREQ(text, "Queue11");
    q.index = 12;
    ASSERT_EQ(Plugin(D_GETSTRING, &device, &q), PLUGIN_OK);
    EXPECT_STREQ(text, "");
}

TEST_F(PalvestoTest, InitialiseWithoutPrinters) {
    int32_t three = 3;
    // Printers are still present here, so the refusal comes from the null argument alone. It also
    // shows no message box, as the single box counted below confirms.
    EXPECT_EQ(Plugin(D_INITIALISE, &device, nullptr), PLUGIN_UNSUPPORTED);

    surface.printers.clear();
    EXPECT_EQ(Plugin(D_INITIALISE, &device, &three), PLUGIN_UNSUPPORTED);
    EXPECT_EQ(BoxTexts(boxes), (std::vector<std::string>{"No printers installed"}));
    EXPECT_EQ(boxes.Shown()[0].caption, "Palvesto");

    // No print server at all: the listing fails, then there is no printer.
    surface.listFails = true;
    EXPECT_EQ(Plugin(D_INITIALISE, &device, &three), PLUGIN_UNSUPPORTED);
    // The boxes add up over the test, so the first entry is left from the call before; the failed
    // listing adds its own warning and then the one about missing printers.
    EXPECT_EQ(BoxTexts(boxes),
              (std::vector<std::string>{"No printers installed", "EnumPrinters failed",
                                        "No printers installed"}));
    EXPECT_EQ(boxes.Shown()[1].type, win::MB_ICONWARNING);
}

// A missing default printer is an error but does not stop start-up: the call returns PLUGIN_OK,
// d_error carries the code and the printer setting stays empty. The pending text ends in a
// newline, the recorded text does not.
TEST_F(PalvestoTest, InitialiseWithoutADefaultPrinter) {
    surface.defaultPrinter.clear();
    ASSERT_EQ(Initialise(), PLUGIN_OK);
    EXPECT_EQ(device.d_error, 0x3033);
    EXPECT_EQ(RecordedErrorText(), "Cannot get the default printer!");
    EXPECT_EQ(Pending(), "Cannot get the default printer!\n");
    EXPECT_EQ(ReadStio(stio.data()).printer, "");
}

// The checks D_OPEN makes before it touches the printer.
TEST_F(PalvestoTest, PagesRefusedAtOpen) {
    ASSERT_EQ(Initialise(), PLUGIN_OK);
    struct Case {
        const char* what;
        int32_t width, height, dpi, version, xSetting, ySetting;
        const char* paper;
        // Zero means the open must get as far as StartPage; otherwise the device must not have
        // been opened at all.
        int32_t dError;
        const char* text;
    };
    // The limit is 12 x 17 inches: 12 * 300 = 3600 pixels and 17 * 300 = 5100 lines still pass,
    // and one more of either is refused. It holds for Auto Select only. The page resolution of 0
    // is tried with custom paper, where no size limit can be the cause of the refusal.
    const Case cases[] = {
        {"12 x 17 inches at 300 dpi", 3600, 5100, 300, 18, 600, 600, "Auto Select", 0, ""},
        {"one pixel wider", 3601, 5100, 300, 18, 600, 600, "Auto Select", 0x3033,
         "The image area exceed A3 limit!"},
        {"one line taller", 3600, 5101, 300, 18, 600, 600, "Auto Select", 0x3033,
         "The image area exceed A3 limit!"},
        {"too large, but fitted", 3601, 5101, 300, 18, 600, 600, "Fit Current Paper", 0, ""},
        {"too large, custom paper", 3601, 5101, 300, 18, 600, 600, "Use Custom Paper", 0, ""},
        {"header version 9", 100, 100, 300, 9, 600, 600, "Auto Select", 0x3033,
         "The page header is not supported!"},
        {"feed page version", 1, 0, 300, 10, 600, 600, "Auto Select", 0, ""},
        {"X resolution 0", 100, 100, 300, 18, 0, 600, "Auto Select", 0x3033,
         "The resolution of the page or the printer is zero!"},
        {"Y resolution 0", 100, 100, 300, 18, 600, 0, "Auto Select", 0x3033,
         "The resolution of the page or the printer is zero!"},
        {"page resolution 0", 100, 100, 0, 18, 600, 600, "Use Custom Paper", 0x3033,
         "The resolution of the page or the printer is zero!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a StartPage left from an earlier case would satisfy the check for this
        // one.
        surface.calls.clear();
        SetPaper(c.paper);
        SetInt(stio::kXResolution, c.xSetting);
        SetInt(stio::kYResolution, c.ySetting);
        Header(c.width, c.height, c.dpi);
        header.pageHeaderVersion = c.version;
        // A refused page still returns PLUGIN_OK; the refusal is reported through d_error.
        ASSERT_EQ(Open(), PLUGIN_OK);
        EXPECT_EQ(device.d_error, c.dError);
        if (c.dError) {
            EXPECT_EQ(RecordedErrorText(), c.text);
            EXPECT_FALSE(Called(surface.calls, "OpenDevice"));
        } else {
            EXPECT_TRUE(Called(surface.calls, "StartPage"));
        }
        // Discards the page of an accepted case so that the next one starts with none open; after
        // a refusal there is nothing to close.
        Close(1);
    }
}

TEST_F(PalvestoTest, LinesShorterThanTheImageAreRefused) {
    ASSERT_EQ(Initialise(), PLUGIN_OK);
    // The last argument is the line length in bits: 32 * 9 = 288 bits.
    Header(100, 10, 300, 32 * 9);  // 36 bytes a line for 300 bytes of pixels
    Open();
    EXPECT_EQ(device.d_error, 0x3033);
    EXPECT_EQ(RecordedErrorText(), "The raster lines are shorter than the image width!");
}

// Walks through three obstacles in the order an open meets them: no printer name, no device mode,
// no device. Each step removes the obstacle before it, so that the next can be reached.
TEST_F(PalvestoTest, NoPrinterChosenAndNoDeviceMode) {
    ASSERT_EQ(Initialise(), PLUGIN_OK);
    // Reading the pending text also empties it, so this drops anything start-up left and the
    // comparisons below see only the text of their own open.
    Pending();
    SetText(stio::kPrinter, stio::kPrinterSize, "");
    Header(100, 100, 300);
    Open();
    EXPECT_EQ(device.d_error, 0x3033);
    EXPECT_EQ(Pending(), "Did not select which printer to use!\n");

    SetText(stio::kPrinter, stio::kPrinterSize, "Proofer");
    surface.modeFails = true;
    Open();
    EXPECT_EQ(device.d_error, 0x3033);
    EXPECT_EQ(RecordedErrorText(), "Cannot get the setting of the printer!");
    // The notice from the surface comes first, then the driver's own message.
    EXPECT_EQ(Pending(), "OpenPrinter fail!\nCannot get the setting of the printer!\n");

    surface.modeFails = false;
    surface.openFails = true;
    Open();
    // A device that cannot be opened has its own code, unlike the two failures before it.
    EXPECT_EQ(device.d_error, 0x3011);
    EXPECT_EQ(RecordedErrorText(), "CreateDc fail!");
    EXPECT_EQ(Pending(), "CreateDc fail!\n");
}

TEST(PalvestoPaper, NearestPaper) {
    struct Case {
        double w, h;  // inches
        int32_t dpi;
        int16_t code;
    };
    // The second row is A4 turned on its side, so orientation does not matter. Sizes outside the
    // range still get an answer: 12 x 17 inches goes to A3 and a page of one pixel to A5.
    const Case cases[] = {
        {8.3, 11.7, 300, DMPAPER_A4},     {11.7, 8.3, 300, DMPAPER_A4},
        {8.5, 11.0, 300, DMPAPER_LETTER}, {11.69, 16.54, 600, DMPAPER_A3},
        {12, 17, 300, DMPAPER_A3},        {10.12, 14.33, 100, DMPAPER_B4},
        {7.17, 10.12, 100, DMPAPER_B5},   {8.5, 14, 100, DMPAPER_LEGAL},
        {5.85, 8.27, 100, DMPAPER_A5},    {0.01, 0.01, 100, DMPAPER_A5},
        {8.385, 11.345, 200, DMPAPER_A4},  // A4 and Letter equally near: the earlier wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        // The added half rounds to the nearest pixel, 8.3 inches at 300 dpi giving 2490. Plain
        // truncation could lose a pixel when the product falls just below a whole number.
        EXPECT_EQ(NearestPaper(static_cast<int32_t>(c.w * c.dpi + 0.5),
                               static_cast<int32_t>(c.h * c.dpi + 0.5), c.dpi),
                  c.code);
    }
    // Without a resolution no size in inches can be worked out, so A4 is the answer instead of a
    // division by zero.
    EXPECT_EQ(NearestPaper(100, 100, 0), DMPAPER_A4);
}

TEST_F(PalvestoTest, DeviceModeOfEachPaperMode) {
    ASSERT_EQ(Initialise(), PLUGIN_OK);
    struct Case {
        const char* paper;
        int32_t width, height;
        uint32_t fields;
        int16_t orientation, paperSize;
    };
    // Auto Select sets orientation and paper, so 3300 x 2550 at 300 dpi, 11 x 8.5 inches, becomes
    // Letter landscape. Fit Current Paper turns the sheet but keeps the printer's A4, and a square
    // page counts as portrait. Use Custom Paper leaves both as the printer had them, even for a
    // wide page. The field bits differ accordingly: 0x1 is missing for custom paper, and 0x2 is
    // present for Auto Select only.
    const Case cases[] = {
        {"Auto Select", 2490, 3510, 0x2503, DMORIENT_PORTRAIT, DMPAPER_A4},
        {"Auto Select", 3300, 2550, 0x2503, DMORIENT_LANDSCAPE, DMPAPER_LETTER},
        {"Fit Current Paper", 3300, 2550, 0x2501, DMORIENT_LANDSCAPE, DMPAPER_A4},
        {"Fit Current Paper", 2000, 2000, 0x2501, DMORIENT_PORTRAIT, DMPAPER_A4},
        {"Use Custom Paper", 3300, 2550, 0x2500, DMORIENT_PORTRAIT, DMPAPER_A4},
    };
    // The two resolutions differ so that a mix-up of the axes would show: X must arrive in
    // dmPrintQuality and Y in dmYResolution.
    SetInt(stio::kXResolution, 720);
    SetInt(stio::kYResolution, 300);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.paper << " " << c.width << " x " << c.height);
        SetPaper(c.paper);
        Header(c.width, c.height, 300);
        header.noCopies = 3;
        Open();
        ASSERT_EQ(device.d_error, 0);
        EXPECT_EQ(surface.asked.dmFields, c.fields);
        EXPECT_EQ(surface.asked.dmOrientation, c.orientation);
        EXPECT_EQ(surface.asked.dmPaperSize, c.paperSize);
        EXPECT_EQ(surface.asked.dmCopies, 3);
        EXPECT_EQ(surface.asked.dmPrintQuality, 720);
        EXPECT_EQ(surface.asked.dmYResolution, 300);
        Close(1);
    }
}

TEST(PalvestoPlacement, PaperModes) {
    // A 600 dpi sheet of 4960 x 7016 pixels whose printable area is 4760 x 6776, starting at 100,
    // 120.
    const PageGeometry g{600, 600, 4960, 7016, 100, 120, 4760, 6776};
    Placement p;
    // By resolution: 300 dpi lines at 600 device pixels per inch, from the printable corner.
    ASSERT_TRUE(PlacePage(kPaperAuto, g, 1000, 1500, 300, 300, p));
    EXPECT_EQ(p.destWidth, 2000);
    EXPECT_EQ(p.xOffset, 0);
    EXPECT_EQ(RowOfLine(p, 1500), 3000);
    // The axes scale separately: 1000 * 600 / 200 = 3000 across, while the rows stay at 1500 * 600
    // / 300 = 3000.
    ASSERT_TRUE(PlacePage(kPaperCustom, g, 1000, 1500, 200, 300, p));
    EXPECT_EQ(p.destWidth, 3000);
    EXPECT_EQ(RowOfLine(p, 1500), 3000);

    // Fitted: a page twice as tall as the printable area is drawn at half its size, both
    // ways, and fills the printable area's height.
    ASSERT_TRUE(PlacePage(kPaperFit, g, 1000, 6776 * 2, 300, 300, p));
    EXPECT_DOUBLE_EQ(p.scale, 0.5);
    EXPECT_EQ(p.destWidth, 500);
    EXPECT_EQ(RowOfLine(p, 6776 * 2), 6776);
    // A wide page is limited by the width.
    ASSERT_TRUE(PlacePage(kPaperFit, g, 9520, 100, 300, 300, p));
    EXPECT_DOUBLE_EQ(p.scale, 0.5);
    EXPECT_EQ(p.destWidth, 4760);

    // An all-zero geometry has neither a resolution nor a printable area to scale by, so placement
    // must report failure in both kinds of mode.
    EXPECT_FALSE(PlacePage(kPaperCustom, PageGeometry{}, 1000, 1000, 300, 300, p));
    EXPECT_FALSE(PlacePage(kPaperFit, PageGeometry{}, 1000, 1000, 300, 300, p));
}

// The page drawn band by band lands where its paper mode puts it, every pixel from its line
// and column, the bands meeting without gaps, also across the end of the ring.
TEST_F(PalvestoTest, BandsLandWhereThePaperModePutsThem) {
    ASSERT_EQ(Initialise(), PLUGIN_OK);
    // A sheet of 8.5 x 11 inches at 100 dpi, with a printable area of 800 x 1040 pixels starting
    // at 25, 30. Small numbers keep the expected positions easy to work out.
    surface.geometry = {100, 100, 850, 1100, 25, 30, 800, 1040};
    struct Case {
        const char* paper;
        int32_t width, height, dpi, perBand, ringBands;
        size_t padding;  // bytes beyond the pixels in each ring line
    };
    // The rings are far smaller than the images, 7 * 3 = 21 lines against 420 in the first row, so
    // the bands wrap around many times. Band heights that do not divide evenly, such as 13 lines
    // at three lines a device pixel, put band edges between device rows, where rounding could open
    // a gap.
    const Case cases[] = {
        {"Use Custom Paper", 300, 420, 100, 7, 3, 0},
        {"Use Custom Paper", 333, 450, 300, 13, 4, 40},   // three lines a device pixel
        {"Auto Select", 301, 211, 50, 9, 2, 4},           // each line two device pixels
        {"Fit Current Paper", 400, 2080, 100, 11, 5, 0},  // half size, odd band heights
        {"Fit Current Paper", 1600, 300, 100, 6, 3, 0},   // limited by the width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.paper << " " << c.width << " x " << c.height);
        SetPaper(c.paper);
        // The surface only appends, so bands of the previous page would upset the check that they
        // start at row 0.
        surface.draws.clear();
        const size_t rowBytes = static_cast<size_t>(c.width) * 3 + c.padding;
        // Lines are padded to whole groups of four bytes and their length is given in bits. For
        // 333 pixels and 40 bytes of padding, 999 + 40 = 1039 bytes round up to 1040, which is 260
        // * 32 = 8320 bits; the image then carries 1040 - 999 = 41 bytes of padding a line.
        Header(c.width, c.height, c.dpi, static_cast<int32_t>((rowBytes + 3) / 4 * 32));
        const BgrImage img =
            BlockImage(c.width, c.height, 10, (rowBytes + 3) / 4 * 4 - c.width * 3);
        ASSERT_EQ(Open(), PLUGIN_OK);
        ASSERT_EQ(device.d_error, 0);
        ASSERT_EQ(Feed(img, c.perBand, c.ringBands), c.height);
        EXPECT_EQ(device.linesTaken, c.height);
        Close(0);
        EXPECT_EQ(device.d_error, 0);

        // The bands follow one another.
        int32_t y = 0;
        for (const DrawRect& d : surface.draws) {
            // Starting exactly where the last band ended rules out both a gap and an overlap
            // between two bands.
            EXPECT_EQ(d.y, y);
            y += d.height;
        }
        const auto& g = surface.geometry;
        double sx, sy;
        if (std::string(c.paper) == "Fit Current Paper") {
            // The expected scale is worked out here independently of PlacePage: 400 x 2080 gives
            // the smaller of 2 and 0.5, and 1600 x 300 the smaller of 0.5 and about 3.47.
            sx = sy = std::min(800.0 / c.width, 1040.0 / c.height);
            EXPECT_EQ(y, static_cast<int32_t>(c.height * sy));
        } else {
            sx = sy = 100.0 / c.dpi;
            // The last band must end at the height of the whole page: 450 lines at 300 dpi make
            // 150 rows, 211 lines at 50 dpi make 422.
            EXPECT_EQ(y, c.height * 100 / c.dpi);
        }
        // Pixels at the centres of the image's blocks.
        for (int32_t by = 5; by < c.height; by += 10)
            for (int32_t bx = 5; bx < c.width; bx += 10) {
                // Centres stay clear of block edges, so rounding by a pixel does not pick a
                // neighbouring colour. At 300 dpi, column 5 falls at 5 / 3, cut to 1, and so on
                // paper column 26.
                const int32_t px = g.physicalOffsetX + static_cast<int32_t>(bx * sx);
                const int32_t py = g.physicalOffsetY + static_cast<int32_t>(by * sy);
                // The surface clips at the paper's edge, so a centre beyond it would have no
                // canvas pixel to read.
                if (px >= g.physicalWidth || py >= g.physicalHeight)
                    continue;
                const uint8_t* o =
                    &surface.canvas[(static_cast<size_t>(py) * g.physicalWidth + px) * 3];
                const uint8_t* s = img.Pixel(bx, by);
                // The image stores blue first and the canvas red first, so the outer two channels
                // are compared crosswise.
                ASSERT_EQ(o[0], s[2]) << bx << "," << by;  // red
                ASSERT_EQ(o[1], s[1]) << bx << "," << by;
                ASSERT_EQ(o[2], s[0]) << bx << "," << by;  // blue
            }
        // Nothing left of the image, nothing above it.
        const uint8_t* corner = &surface.canvas[0];
        // Paper pixel 0, 0 lies outside the printable area and must still have the white that
        // StartPage gave it.
        EXPECT_EQ(corner[0], 255);
    }
}

TEST_F(PalvestoTest, CloseEndsOrDiscardsThePage) {
    ASSERT_EQ(Initialise(), PLUGIN_OK);
    const BgrImage img = BlockImage(90, 60, 10);
    struct Case {
        int32_t abort;
        bool endPageFails;
        std::vector<std::string> tail;
        int32_t dError;
        const char* notice;
    };
    // A normal close ends the page, then the document, then the device. An abort skips the page
    // end, and a page end that fails turns into an abort, so the document is not ended as if it
    // were complete. The device is closed in all three cases.
    const Case cases[] = {
        {0, false, {"EndPage", "EndDocument", "CloseDevice"}, 0, ""},
        {1, false, {"AbortDocument", "CloseDevice"}, 0, ""},
        {0, true, {"EndPage", "AbortDocument", "CloseDevice"}, 0x3033, "EndPage fail!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.abort << c.endPageFails);
        surface.endPageFails = c.endPageFails;
        Pending();
        Header(90, 60, 100);
        Open();
        Feed(img, 16, 2);
        // Drops the calls of opening and feeding, so that the comparison covers exactly what Close
        // does, in order.
        surface.calls.clear();
        Close(c.abort);
        EXPECT_EQ(surface.calls, c.tail);
        EXPECT_EQ(device.d_error, c.dError);
        EXPECT_EQ(Pending(), c.notice);
    }
    // A close without an open page does nothing.
    surface.calls.clear();
    // The last case has already closed its page, so a further close must return PLUGIN_OK without
    // touching the surface.
    EXPECT_EQ(Close(0), PLUGIN_OK);
    EXPECT_TRUE(surface.calls.empty());
}

// A failed start must undo just what had been begun, and do so within the open itself, since the
// later close has nothing left to work on.
TEST_F(PalvestoTest, AFailedStartReleasesEverythingAtOnce) {
    ASSERT_EQ(Initialise(), PLUGIN_OK);
    Header(90, 60, 100);
    surface.startDocFails = true;
    Open();
    EXPECT_EQ(device.d_error, 0x3033);
    EXPECT_EQ(RecordedErrorText(), "The spooler is stopped.");
    EXPECT_EQ(surface.calls.back(), "CloseDevice");
    // The document never started, so there is nothing to abort; only the device has to be
    // released.
    EXPECT_FALSE(Called(surface.calls, "AbortDocument"));

    surface.startDocFails = false;
    surface.startPageFails = true;
    surface.calls.clear();
    Pending();
    Open();
    EXPECT_EQ(device.d_error, 0x3033);
    EXPECT_EQ(RecordedErrorText(), "No paper.");
    EXPECT_EQ(Pending(), "StartPage fail\n");
    // Here the document had started before the page failed, so it must be aborted before the
    // device is closed.
    const std::vector<std::string> tail(surface.calls.end() - 3, surface.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"StartPage", "AbortDocument", "CloseDevice"}));
    // Lines handed without an open page are not taken.
    device.d_error = 0;
    EXPECT_EQ(Feed(BlockImage(90, 60, 10), 16, 2), 0);
    EXPECT_EQ(device.d_error, 0x3033);
    EXPECT_EQ(RecordedErrorText(), "No page is open on the printer!");
    // The host's D_CLOSE after the error finds nothing more to close.
    surface.calls.clear();
    Close(1);
    EXPECT_TRUE(surface.calls.empty());
}

TEST_F(PalvestoTest, AFailedDrawKeepsTheLines) {
    ASSERT_EQ(Initialise(), PLUGIN_OK);
    Header(90, 60, 100);
    Open();
    surface.drawFails = true;
    EXPECT_EQ(Feed(BlockImage(90, 60, 10), 16, 2), 0);
    EXPECT_EQ(device.d_error, 0x3033);
    // No line of the failed band counts as taken, which matches the 0 returned by Feed.
    EXPECT_EQ(device.linesTaken, 0);
    EXPECT_EQ(RecordedErrorText(), "The device is gone.");
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "BitBlt Failed");
    EXPECT_EQ(boxes.Shown()[0].caption, "Palvesto");
    EXPECT_EQ(boxes.Shown()[0].type, win::MB_ICONWARNING);
    surface.calls.clear();
    Close(1);
    // The failed draw leaves the page open: had it released the device itself, this close would
    // find nothing to do and record no calls.
    EXPECT_EQ(surface.calls, (std::vector<std::string>{"AbortDocument", "CloseDevice"}));
}

// A feed page has no lines, so the sheet comes out by opening and closing a page with no draw
// between. The header is filled by hand, with a height of 0 and the feed version.
TEST_F(PalvestoTest, AFeedPagePrintsABlankSheet) {
    ASSERT_EQ(Initialise(), PLUGIN_OK);
    header = PageHeader{};
    header.pageHeaderVersion = kFeedPageVersion;
    header.xResolution = header.yResolution = 300;
    header.imageWidth = 1;
    header.imageHeight = 0;
    // In bits: 4 bytes, enough for the 3 bytes of the single pixel, so the check on line length
    // passes.
    header.dataWidth = 32;
    header.printQuality = -1;
    header.noCopies = 1;
    std::strcpy(header.jobName, "feed");
    header.settings = stio.data();
    device.pageHeader = &header;
    Open();
    ASSERT_EQ(device.d_error, 0);
    // An idle call on a page without lines must neither draw nor fail.
    palvesto::Plugin(D_IDLE, &device, nullptr);
    Close(0);
    EXPECT_EQ(device.d_error, 0);
    // Nothing is cleared in this test, so this is the whole life of a job from start-up: the
    // device mode is read and set before the device is opened, and the document encloses the page.
    EXPECT_EQ(surface.calls,
              (std::vector<std::string>{"ListPrinters", "GetDeviceMode", "SetDeviceMode",
                                        "OpenDevice", "StartDocument feed", "StartPage", "EndPage",
                                        "EndDocument", "CloseDevice"}));
    EXPECT_TRUE(surface.draws.empty());
}

}  // namespace
