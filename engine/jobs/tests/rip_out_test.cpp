/*
 * Runs small layouts through the band pipeline into a scripted plug-in and compares the lines it
 * took, the page headers, the result word and the error text with what the layout should give. A
 * typical test builds layout records, writes them to a file, changes device values or settings,
 * and calls Run; ExpectedLines renders the same layout as the reference. The script's hook sees
 * the plug-in calls and can record state, raise an error or set the cancel flag in the middle of a
 * page. Recorded pages, lines and sleeps pile up over the runs of one test, so a test that runs
 * twice clears them before it looks at index 0 again. Smaller tests call the status, job name,
 * exposure and fan-out functions directly.
 */
#include "engine/jobs/rip_out.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/jobs/device_hooks.h"
#include "engine/jobs/queue_manager.h"
#include "engine/raster/bit_lines.h"
#include "imaging/tif_file.h"
#include "platform/files.h"
#include "support/rip_out_fixture.h"

using namespace engine;
using namespace zmtest;
using namespace plugin_api;

namespace {

// Filled rectangles of full ink (points), with a colour number for the colour records.
PlyBytes& Rect(PlyBytes& b, double x0, double y0, double x1, double y1, int32_t colour = 0) {
    // Colour 0 stands for no colour number: it writes the plain record, which has no such field.
    // Other values need the longer record with the number as a last integer. The same buffer is
    // returned, so calls can be chained.
    if (colour == 0)
        return b.Int(PLY_RECT).Dbls({x0, y0, x1, y1, 1.0});
    return b.Int(PLY_RECT_C).Dbls({x0, y0, x1, y1, 1.0}).Int(colour);
}

// A page of 512 x 1000 pixels with marks that differ from line to line and left to right.
PlyBytes MarkedPage() {
    PlyBytes b = RipOutFixture::Layout(512, 1000);
    Rect(b, 8, 0, 20, 1000);
    Rect(b, 40, 100, 300, 130);
    Rect(b, 301, 500, 509, 993);
    // The diagonal gives neighbouring lines different content, so a lost, repeated or swapped line
    // shows up. The rectangles lie off centre, which makes a mirrored page differ from a straight
    // one.
    b.Int(PLY_LINE).Dbls({0, 0, 512, 1000, 1.0, 3.0});
    return b;
}

// Takes the page by value, so the caller's reference stays as it was. The complement is computed
// as an int and has to be cast back to a byte.
std::vector<std::string> Inverted(std::vector<std::string> lines) {
    for (std::string& l : lines)
        for (char& c : l)
            c = static_cast<char>(~c);
    return lines;
}

std::vector<std::string> Mirrored(std::vector<std::string> lines) {
    // The whole line is mirrored, padding included, so the first bit changes places with the last.
    // That fits the pages here, whose 512 pixels fill their 64 bytes exactly.
    for (std::string& l : lines)
        MirrorBitLine(reinterpret_cast<uint8_t*>(l.data()), l.size());
    return lines;
}

std::string Hex(const std::string& line) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The bytes are read as unsigned: with a signed char, 0x80 and above would shift to a negative
    // index into digits.
    for (unsigned char c : line) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Equal pages, or where they first differ.
testing::AssertionResult SameLines(const std::vector<std::string>& got,
                                   const std::vector<std::string>& want) {
    if (got == want)
        return testing::AssertionSuccess();
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " lines instead of " << want.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return testing::AssertionFailure()
                   << "line " << i << "\n got  " << Hex(got[i]) << "\n want " << Hex(want[i]);
    // Formally needed only: pages that are unequal but have the same number of lines differ in at
    // least one line, so the loop has already returned.
    return testing::AssertionFailure();
}

// The header field is a fixed array, so the search for its end stops at the array's size, even if
// no zero byte is there.
std::string JobName(const TestPluginPage& p) {
    return std::string(p.header.jobName, strnlen(p.header.jobName, sizeof p.header.jobName));
}

class RipOutTest : public RipOutFixture {};

// ---------------------------------------------------------------------------------------
// The ring

TEST_F(RipOutTest, RingGeometryAndTheLinesTheHostGets) {
    const std::string path = WriteLayout("marked.ply", MarkedPage());
    const auto expected = ExpectedLines(path, 0);
    struct Case {
        int32_t bands;
        int32_t linesPerBand;
    };
    // 1 KB bands of 64-byte lines: 16 lines a request; 12 KB in 3 bands: 64 lines a band; in
    // one band the producer renders 192 lines and waits until all are taken.
    std::vector<int32_t> produced;  // the host's lines produced at each call of the page
    // The hook returns false and the page still goes through as usual, so it only observes. Output
    // and idle calls are both recorded because new lines can show up at either.
    script.hook = [&](uint32_t selector, PluginDevice* dev, void*, uint16_t&) {
        if (selector == D_OUTPUT || selector == D_IDLE)
            produced.push_back(dev->linesProduced);
        return false;
    };
    for (Case c : {Case{3, 64}, Case{1, 192}}) {
        SCOPED_TRACE(c.bands);
        // These records would otherwise carry over from the first case: PageLines(0) would still
        // be the page of the three-band run, and the steps below would mix two pages.
        produced.clear();
        script.calls.clear();
        script.lines.clear();
        script.pages.clear();
        settings.engine.output.numBandsInPageBuf = c.bands;
        ASSERT_EQ(Run(path), kRipDone) << app.errorText;
        EXPECT_EQ(rip->GetLinesPerRequest(), 16);
        EXPECT_EQ(rip->GetLinesPerBand(), c.linesPerBand);
        EXPECT_EQ(rip->GetBandCount(), c.bands);
        EXPECT_EQ(rip->GetHostBandCount(), 4);
        // Both cases allow 192 lines ahead, as 3 x 64 or 1 x 192. A larger peak would mean that
        // the producer overwrote lines that were not yet taken.
        EXPECT_LE(rip->GetPeakLinesAhead(), c.bands * c.linesPerBand);
        ASSERT_EQ(script.pages.size(), 1u);
        EXPECT_EQ(script.pages[0].abort, 0);
        EXPECT_TRUE(SameLines(PageLines(0), expected));
        // Requests of 16 lines after the host's ring of 4 was filled; the last one holds
        // 1000 - 992 = 8.
        ASSERT_GE(produced.size(), 2u);
        // The host's ring is full before the first output call: 4 bands of 16 lines make 64.
        EXPECT_EQ(produced.front(), 64);
        EXPECT_EQ(produced.back(), 1000);
        std::vector<int32_t> steps;
        // Calls with no new lines in between repeat the same count and are skipped. What is left
        // after the first 64 lines is 936 = 58 x 16 + 8, so the steps are 16 but for the last one.
        for (size_t i = 1; i < produced.size(); ++i)
            if (produced[i] != produced[i - 1])
                steps.push_back(produced[i] - produced[i - 1]);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back(), 8);
        EXPECT_EQ(std::count(steps.begin(), steps.end(), 16),
                  static_cast<std::ptrdiff_t>(steps.size() - 1));
    }
    // The progress display has to be put back to zero at the end of the job; its last report is
    // not 100 %.
    EXPECT_EQ(progress.percents.back(), (std::pair<int32_t, int32_t>{0, 0}));
    for (const char* text : {"(Ripping....)", "(Paging....)"})
        EXPECT_NE(std::find(progress.texts.begin(), progress.texts.end(), text),
                  progress.texts.end())
            << text;
}

TEST_F(RipOutTest, PageRecordOfTheDevice) {
    device.mediaWidth = 0;  // from the page's length, for one bit
    device.mediaLength = 10;
    device.topMargin = 0.5;
    device.leftMargin = 0.25;
    device.cassette = 3;
    // An entry for the page's own resolution, 72, wins over the default exposure set on the next
    // line, so the header must hold 35 and not 30.
    device.exposures = {{72, 35}};
    device.defaultExposure = 30;
    device.centerWidth = 1;
    std::strcpy(device.pageTemplate.header.deviceSpecifier, "Setter");
    const std::string path = WriteLayout("job~3.ply", MarkedPage());
    ASSERT_EQ(Run(path), kRipDone) << app.errorText;
    ASSERT_EQ(script.pages.size(), 1u);
    const PageHeader& h = script.pages[0].header;
    EXPECT_STREQ(h.deviceSpecifier, "Setter");
    EXPECT_STREQ(h.jobName, "7. job");  // the duplicate suffix goes
    // The fixture's job number is also the prefix of the name: job 7 gives "7. " before the
    // layout's file name without its extension.
    EXPECT_EQ(h.jobNumber, 7);
    EXPECT_EQ(h.pageNumber, 1);
    EXPECT_EQ(h.imageWidth, 512);
    EXPECT_EQ(h.imageHeight, 1000);
    EXPECT_EQ(h.dataWidth, 512);
    EXPECT_EQ(h.xResolution, 72);
    EXPECT_EQ(h.mediaWidth, 1000);
    // Lengths of the device are in inches and those of the header in pixels at 72 per inch: 10
    // gives 720, the margin of 0.5 gives 36 and that of 0.25 gives 18.
    EXPECT_EQ(h.mediaHeight, 720);
    EXPECT_EQ(h.topMargin, 36);
    EXPECT_EQ(h.leftMargin, 18);
    EXPECT_EQ(h.mediaSelect, 3);
    EXPECT_EQ(h.exposure, 35);
    EXPECT_EQ(h.centrePageOnMedia, 1);
    EXPECT_EQ(h.colorType, 1);
    EXPECT_EQ(h.pageHeaderVersion, kImagePageVersion);
}

TEST(RipDevice, ExposureByResolution) {
    RipDeviceValues d;
    d.exposures = {{2400, 35}};
    EXPECT_EQ(d.GetExposure(2400), 35);
    // With neither an entry for the resolution nor a default, the answer is -1, which keeps "not
    // set" apart from a real exposure.
    EXPECT_EQ(d.GetExposure(1200), -1);
    d.defaultExposure = 30;
    EXPECT_EQ(d.GetExposure(1200), 30);
}

TEST(RipJobName, StripDuplicateSuffix) {
    struct Case {
        const char* name;
        const char* delimiter;
        const char* out;
    };
    // A suffix goes only if it is the delimiter and a number above zero at the very end, with
    // something in front of it. So "Job~0", "Job~" and "~2" stay whole, and "Job~x~12" loses its
    // last part alone. An empty delimiter turns the stripping off.
    for (Case c :
         {Case{"Job~2", "~", "Job"}, Case{"~2", "~", "~2"}, Case{"Job~0", "~", "Job~0"},
          Case{"Job~x~12", "~", "Job~x"}, Case{"Job#12", "#", "Job"}, Case{"Job#A", "#", "Job#A"},
          Case{"Job~2", "", "Job~2"}, Case{"Job~", "~", "Job~"}}) {
        std::string out;
        StripDuplicateSuffix(c.name, out, c.delimiter);
        EXPECT_EQ(out, c.out) << c.name;
    }
}

// ---------------------------------------------------------------------------------------
// Inversion and mirroring

TEST_F(RipOutTest, InversionIsDeviceOrLayoutAndMirrorFollowsTheSwap) {
    struct Case {
        int32_t deviceInverse, layoutNegate, deviceMirror, layoutMirror;
    };
    // Where device and layout both ask for the same effect it must be applied once: with 1 and 1
    // the page is inverted, whereas two inversions in a row would give the plain page back. The
    // last case does the same for mirroring.
    for (Case c : {Case{0, 0, 0, 0}, Case{1, 0, 0, 0}, Case{0, 1, 0, 0}, Case{1, 1, 0, 0},
                   Case{0, 0, 1, 0}, Case{0, 0, 0, 1}, Case{1, 0, 1, 1}}) {
        SCOPED_TRACE(testing::Message()
                     << c.deviceInverse << c.layoutNegate << c.deviceMirror << c.layoutMirror);
        PlyBytes b = MarkedPage();
        if (c.layoutNegate)
            b.Int(PLY_FLAG14);
        if (c.layoutMirror)
            b.Int(PLY_FLAG15);
        const std::string path = WriteLayout("flags.ply", b);
        device.folioInverse = c.deviceInverse;
        device.folioMirror = c.deviceMirror;
        script.lines.clear();
        script.pages.clear();
        ASSERT_EQ(Run(path), kRipDone) << app.errorText;
        // The reference comes without inversion or mirroring even if the layout has the flags, so
        // both are applied here. Their order does not matter, since one changes the bit values and
        // the other their places.
        auto expected = ExpectedLines(path, 0);
        if (c.deviceInverse || c.layoutNegate)
            expected = Inverted(expected);
        if (c.deviceMirror || c.layoutMirror)
            expected = Mirrored(expected);
        EXPECT_TRUE(SameLines(PageLines(0), expected));
    }
}

// ---------------------------------------------------------------------------------------
// Separated jobs

TEST_F(RipOutTest, SeparatedJobWithSpotSlotsFiveAndNine) {
    // Empty files are enough, because the spot name is taken from the file name: in the folder
    // sep, "sep_Gold.tif" gives "Gold".
    box.WriteFile("jobs/sep/sep_Gold.tif", "");
    box.WriteFile("jobs/sep/sep_Silver.tif", "");
    PlyBytes b = Layout(512, 1000);
    for (int32_t colour = 1; colour <= 4; ++colour)
        Rect(b, 40.0 * colour, 10.0 * colour, 40.0 * colour + 30, 900, colour);
    Rect(b, 400, 0, 420, 500, 5);
    Rect(b, 430, 0, 450, 500, 9);
    // The spot names come from their separations' file names (images outside the page).
    b.Image(PLY_PLACED_IMAGE_C, box.WinPath("jobs/sep/sep_Gold.tif"), {0, 2000, 1, 2001}, 0, 5);
    b.Image(PLY_PLACED_IMAGE_C, box.WinPath("jobs/sep/sep_Silver.tif"), {0, 2000, 1, 2001}, 0, 9);
    // The slot value packs C, M, Y and K from the highest byte down, so 0x10203040 is C 0x10, M
    // 0x20, Y 0x30 and K 0x40. The second value is above the int32 range, hence the cast.
    b.Int(PLY_INK_SLOT).Int(5).Int(static_cast<int32_t>(0x10203040));
    b.Int(PLY_INK_SLOT).Int(9).Int(static_cast<int32_t>(0xFF000080));
    const std::string path = WriteLayout("sep.ply", b);
    device.extProof = 1;  // the spot images are no pages to make proofs of

    // A library loaded as plug-ins are finds the job record of each page by name.
    void* reader = dlopen(ZM_GLOBAL_INFO_READER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(reader, nullptr) << dlerror();
    using Read = int (*)(GlobalInfo*);
    auto read = reinterpret_cast<Read>(dlsym(reader, "ReadGlobalInfo"));
    ASSERT_NE(read, nullptr);
    std::vector<GlobalInfo> seen;
    int found = 1;
    // The job record is read while the page is being opened, as it changes from page to page. The
    // results are joined with &=, so one failed read leaves found at 0.
    script.hook = [&](uint32_t selector, PluginDevice*, void*, uint16_t&) {
        if (selector == D_OPEN) {
            seen.emplace_back();
            found &= read(&seen.back());
        }
        return false;
    };
    ASSERT_EQ(Run(path), kRipDone) << app.errorText;
    // Unloaded after the run and not before: the hook calls read, whose code lies in this library.
    dlclose(reader);
    EXPECT_EQ(found, 1);
    ASSERT_EQ(script.pages.size(), 6u);
    const char* suffixes[6] = {" (C)", " (M)", " (Y)", " (K)", " (Gold)", " (Silver)"};
    const char* names[6] = {"Cyan", "Magenta", "Yellow", "Black", "Gold", "Silver"};
    // Slots 6 to 8 hold no ink and make no pages. Page numbers therefore run on from 1 to 6, while
    // the sixth page shows colorant 9; the index cannot stand in for the colorant number.
    const int32_t colorants[6] = {1, 2, 3, 4, 5, 9};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const PageHeader& h = script.pages[i].header;
        EXPECT_EQ(JobName(script.pages[i]), std::string("7. sep") + suffixes[i]);
        EXPECT_STREQ(h.colorName, names[i]);
        EXPECT_EQ(h.pageNumber, static_cast<int32_t>(i + 1));
        EXPECT_EQ(h.numSeparations, 6);
        EXPECT_TRUE(SameLines(PageLines(i), ExpectedLines(path, colorants[i])));
        ASSERT_EQ(seen.size(), 6u);
        EXPECT_EQ(seen[i].nVersion, 100);
        EXPECT_EQ(seen[i].nSize, 1160);
        EXPECT_STREQ(seen[i].szJobName, "sep");
        EXPECT_STREQ(seen[i].szColorName, names[i]);
    }
    EXPECT_EQ(script.pages[0].header.colorValues[0], 0xFFFF);
    EXPECT_EQ(script.pages[0].header.colorValues[1], 0);
    EXPECT_EQ(script.pages[3].header.colorValues[3], 0xFFFF);
    // An ink byte becomes a 16-bit value by multiplying with 257, which repeats the byte: 0x10
    // gives 0x1010 and 0xFF gives 0xFFFF, so full ink reaches the top of the range.
    const int32_t gold[4] = {0x10 * 257, 0x20 * 257, 0x30 * 257, 0x40 * 257};
    EXPECT_TRUE(std::equal(gold, gold + 4, script.pages[4].header.colorValues));
    const int32_t silver[4] = {0xFF * 257, 0, 0, 0x80 * 257};
    EXPECT_TRUE(std::equal(silver, silver + 4, script.pages[5].header.colorValues));
    std::string colors;
    CPlyLayout layout;
    layout.Read(path, settings.engine.layout);
    layout.GetColorNames(colors);
    EXPECT_EQ(std::string(seen[0].szJobColors), colors);
    // Without this check, two empty lists of colour names would count as a match.
    EXPECT_FALSE(colors.empty());
}

TEST_F(RipOutTest, CutAfterPagesLeavesTheNextColorantWhole) {
    device.isCutAfterPage = 1;
    device.cutAfterPages = 2;
    PlyBytes b = Layout(512, 100);
    for (int32_t colour = 1; colour <= 4; ++colour)
        Rect(b, 60.0 * colour, 5.0, 60.0 * colour + 50, 90, colour);
    const std::string path = WriteLayout("cut.ply", b);
    ASSERT_EQ(Run(path), kRipDone) << app.errorText;
    // C, M, a feed page with the cut, Y, K, another cut.
    ASSERT_EQ(script.pages.size(), 6u);
    // The pages of height 0 are the feeds that carry the cut, one after every second colorant. The
    // cut flag is 1 in all six headers, so the height and the name tell a feed from a real page.
    const int32_t heights[6] = {100, 100, 0, 100, 100, 0};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(script.pages[i].header.imageHeight, heights[i]) << i;
        EXPECT_EQ(script.pages[i].header.cutAfterPage, 1) << i;
    }
    EXPECT_STREQ(script.pages[2].header.jobName, "feed");
    // The page after the feed must show its own name and width again, with nothing left over from
    // the feed's header.
    EXPECT_EQ(JobName(script.pages[3]), "7. cut (Y)");
    EXPECT_EQ(script.pages[3].header.dataWidth, 512);
}

// Gives the hooks an empty device list and no current device, so that no hook library comes into
// play and the phases alone are counted.
class NoDevices : public HookProgram {
  public:
    std::vector<HookDevice> LoadDeviceList() override { return {}; }
    std::string GetCurrentDeviceName() override { return ""; }
};

TEST_F(RipOutTest, HookPhasesAroundEachPageAndNoSecondPhaseAfterAStop) {
    NoDevices program;
    CQueueManager queue;
    SharedTextBuffer messages;
    int posts = 0;  // one per phase, with or without a hook library
    CDeviceHooks hooks(program, queue, messages, [&] { ++posts; });
    app.hooks = &hooks;
    PlyBytes b = Layout(512, 100);
    for (int32_t colour = 1; colour <= 4; ++colour)
        Rect(b, 60.0 * colour, 5.0, 60.0 * colour + 50, 90, colour);
    const std::string path = WriteLayout("hooks.ply", b);
    std::vector<int> atOpen;
    // opens is at least 1 by the time output starts, so failOn = 0 lets the first run go through
    // without an error.
    int failOn = 0, opens = 0;
    script.hook = [&](uint32_t selector, PluginDevice* dev, void*, uint16_t&) {
        if (selector == D_OPEN) {
            atOpen.push_back(posts);
            ++opens;
        }
        if (selector == D_OUTPUT && opens == failOn)
            dev->d_error = 0x1001;
        return false;
    };
    ASSERT_EQ(Run(path), kRipDone) << app.errorText;
    // A page has one phase before its open and one after its end. The opens of four pages
    // therefore see 1, 3, 5 and 7 posts, and the last page's second phase brings the total to 8.
    EXPECT_EQ(atOpen, (std::vector<int>{1, 3, 5, 7}));
    EXPECT_EQ(posts, 8);

    // The second colorant fails: the job stops there, without its second phase.
    posts = 0, opens = 0, failOn = 2;
    atOpen.clear();
    EXPECT_EQ(Run(path), kRipPageFailed);
    EXPECT_EQ(atOpen, (std::vector<int>{1, 3}));
    EXPECT_EQ(posts, 3);
    // hooks is a local object and is gone when the test body ends, while app belongs to the
    // fixture and lives on; the pointer must not outlast it.
    app.hooks = nullptr;
}

TEST_F(RipOutTest, ProofImagesNotReady) {
    // A separated page whose separation is no image: its proof cannot be made.
    box.WriteFile("jobs/sep/sep_Gold.tif", "");
    PlyBytes b = Layout(512, 100);
    Rect(b, 0, 0, 10, 10, 1);
    b.Image(PLY_PLACED_IMAGE_C, box.WinPath("jobs/sep/sep_Gold.tif"), {0, 2000, 1, 2001}, 0, 5);
    b.Int(PLY_INK_SLOT).Int(5).Int(1);
    const std::string path = WriteLayout("proof.ply", b);
    // waitCantrel changes just the kind of result: a wait that the caller can tell from a failure,
    // or a device failure. The message is the same, and in both cases no page reaches the plug-in.
    for (int32_t wait : {0, 1}) {
        device.waitCantrel = wait;
        EXPECT_EQ(Run(path), wait ? kRipProofWait : kRipDeviceFailed);
        EXPECT_EQ(app.errorText, "Proof image not ready, Try it later");
    }
    EXPECT_TRUE(script.pages.empty());
    // With extProof set, no proof images are made from the separations, so the same layout now
    // runs to its end.
    device.extProof = 1;
    EXPECT_EQ(Run(path), kRipDone);
}

TEST_F(RipOutTest, LongJobAndSpotNamesStayInTheirFields) {
    // With ".ply" added the file name has 244 characters, still below the usual limit of 255, yet
    // longer than the header field can hold.
    const std::string job(240, 'j');
    const std::string folder(40, 's');
    const std::string spot = folder + "_" + std::string(100, 'p');
    box.WriteFile("jobs/" + folder + "/" + spot + ".tif", "");
    PlyBytes b = Layout(512, 64);
    Rect(b, 0, 0, 10, 10, 5);
    b.Image(PLY_PLACED_IMAGE_C, box.WinPath("jobs/" + folder + "/" + spot + ".tif"),
            {0, 2000, 1, 2001}, 0, 5);
    b.Int(PLY_INK_SLOT).Int(5).Int(1);
    const std::string path = WriteLayout(job + ".ply", b);
    device.extProof = 1;
    ASSERT_EQ(Run(path), kRipDone) << app.errorText;
    // The four process colorants get their pages although the layout draws in colour 5 alone, so
    // the spot's page is the fifth.
    ASSERT_EQ(script.pages.size(), 5u);
    const PageHeader& h = script.pages[4].header;
    // A length of one less than the field means that the name was cut to fit and its last byte is
    // still the terminating zero.
    EXPECT_EQ(strnlen(h.jobName, sizeof h.jobName), sizeof h.jobName - 1);
    EXPECT_EQ(std::string(h.jobName, 4), "7. j");
    EXPECT_EQ(strnlen(h.colorName, sizeof h.colorName), sizeof h.colorName - 1);
}

TEST_F(RipOutTest, ColorantTextOfTheRasterFormatIsBounded) {
    // A format without a colour type of its own, whose colorant text fills its whole buffer.
    script.chosenColorType = 0;
    char names[kRasterFormatBufferSize] = {};
    app.rasterFormat.colorantNames = names;  // as the device's activation lends it
    PageRecord seen;
    script.hook = [&](uint32_t selector, PluginDevice* dev, void* params, uint16_t&) {
        if (selector == D_WHICH_RASTER_FORMAT) {
            auto* c = static_cast<RasterFormatChoice*>(params);
            // The buffer is filled to its last byte, without a terminating zero. The copy into the
            // page record must therefore go by length: 63 characters, then the zero.
            if (c->format.colorantNames)
                std::memset(c->format.colorantNames, 'N', kRasterFormatBufferSize);
        }
        if (selector == D_OPEN)  // the header is the start of the pipeline's page record
            seen = *reinterpret_cast<const PageRecord*>(dev->pageHeader);
        return false;
    };
    const std::string path = WriteLayout("plain.ply", MarkedPage());
    ASSERT_EQ(Run(path), kRipDone) << app.errorText;
    // Colour type 0 from the plug-in is not passed on; the page goes out as type 1, with one bit
    // per colour.
    EXPECT_EQ(seen.header.colorType, 1);
    EXPECT_EQ(std::string(seen.colorantText), std::string(63, 'N'));
    for (int32_t w : seen.colorantsPresent)
        EXPECT_EQ(w, 1);
    for (int32_t bits : seen.header.colorBits)
        EXPECT_EQ(bits, 1);
}

// ---------------------------------------------------------------------------------------
// Colour types

TEST_F(RipOutTest, TypeSixBandsHoldTheLinesOfCThenMYK) {
    script.chosenColorType = 6;
    PlyBytes b = Layout(512, 300);
    for (int32_t colour = 1; colour <= 4; ++colour)
        Rect(b, 50.0 * colour, 20.0 * colour, 50.0 * colour + 40, 280, colour);
    const std::string path = WriteLayout("cmyk.ply", b);
    std::vector<std::string> planes[4];
    script.hook = [&](uint32_t selector, PluginDevice* dev, void*, uint16_t&) {
        if (selector != D_OUTPUT && selector != D_IDLE)
            return false;
        // A band of n lines holds n lines of C, then n of M, Y and K.
        const PageHeader& h = *dev->pageHeader;
        const size_t bpl = static_cast<size_t>(h.dataWidth) / 8;
        // Takes the lines that are ready but not yet consumed. This works because the script
        // consumes them after the hook; a line left behind would be collected again at the next
        // call.
        for (int32_t line = dev->linesConsumed; line < dev->linesProduced; ++line) {
            const int32_t start = line - line % dev->linesPerBand;
            const int32_t n = std::min(dev->linesPerBand, h.imageHeight - start);
            const uint8_t* band =
                dev->bandPointers[BandOfLine(line, dev->linesPerBand, dev->bandCount)];
            for (int k = 0; k < 4; ++k)
                planes[k].emplace_back(
                    reinterpret_cast<const char*>(band) + (k * n + line - start) * bpl, bpl);
        }
        return false;
    };
    ASSERT_EQ(Run(path), kRipDone) << app.errorText;
    ASSERT_EQ(script.pages.size(), 1u);
    EXPECT_EQ(script.pages[0].header.colorType, 6);
    EXPECT_STREQ(script.pages[0].header.colorName, "Composite");
    // Four planes of 64 bytes: 4 lines a request.
    EXPECT_EQ(rip->GetLinesPerRequest(), 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(SameLines(planes[k], ExpectedLines(path, k + 1))) << k;
}

TEST_F(RipOutTest, TypeThreeGetsNoPrePass) {
    // A device that cannot pause: only one-bit pages are rendered into a file first.
    device.allowStopStart = 0;
    script.chosenColorType = 3;
    PlyBytes b = Layout(64, 40);
    Rect(b, 4, 4, 30, 30, 1);
    const std::string path = WriteLayout("rgb.ply", b);
    ASSERT_EQ(Run(path), kRipDone) << app.errorText;
    EXPECT_FALSE(box.Exists("temp/~zmtmp~.zmf"));
    ASSERT_EQ(script.pages.size(), 1u);
    const PageHeader& h = script.pages[0].header;
    EXPECT_EQ(h.colorType, 3);
    EXPECT_STREQ(h.colorName, "Composite");
    // The data width counts bits, 24 for a pixel, so a line has three bytes per pixel. Sizes are
    // taken from the header here and not from the layout's numbers.
    EXPECT_EQ(h.dataWidth, h.imageWidth * 24);
    const auto lines = PageLines(0);
    ASSERT_EQ(lines.size(), static_cast<size_t>(h.imageHeight));
    EXPECT_EQ(lines[0].size(), static_cast<size_t>(h.imageWidth) * 3);
    // White paper, and the cyan square as the 24-bit band's grey of its inks.
    auto pixel = [&](int y, int x) { return lines[y].substr(3 * static_cast<size_t>(x), 3); };
    EXPECT_EQ(pixel(0, 0), std::string(3, '\xff'));
    EXPECT_EQ(pixel(10, 0), std::string(3, '\xff'));
    const std::string ink = pixel(10, 10);
    // Three equal bytes mean grey. The shade itself is left open, apart from not being white.
    EXPECT_EQ(ink, std::string(3, ink[0]));
    EXPECT_NE(ink[0], '\xff');
    EXPECT_EQ(pixel(35, 35), ink);
}

TEST_F(RipOutTest, ColourTypesThatAreNotSupported) {
    const std::string path = WriteLayout("plain.ply", MarkedPage());
    script.chosenColorType = 2;
    EXPECT_EQ(Run(path), kRipBadColorType);
    EXPECT_EQ(app.errorText, "Device color type is not support yet");
    EXPECT_TRUE(script.pages.empty());
}

// ---------------------------------------------------------------------------------------
// Results

TEST(RipResult, StatusClasses) {
    struct Case {
        int32_t status;
        uint32_t result;
    };
    // The highest of the four hex digits chooses the class: 1 page, 2 retry, 3 device, 4 cancel.
    // Zero is success only as a whole, so 0x0005 is a failed page, and so are negative values and
    // classes with no meaning of their own.
    for (Case c :
         {Case{0, kRipDone}, Case{0x1005, kRipPageFailed}, Case{0x2105, kRipRetry},
          Case{0x3101, kRipDeviceFailed}, Case{0x4000, kRipCancelled}, Case{0x4002, kRipCancelled},
          Case{0x5001, kRipPageFailed}, Case{0x0005, kRipPageFailed}, Case{-1, kRipPageFailed},
          Case{0xF000, kRipPageFailed}})
        EXPECT_EQ(RipResultOfStatus(c.status), c.result) << std::hex << c.status;
}

TEST_F(RipOutTest, PluginErrorsBecomeResultWordsWithTheirText) {
    const std::string path = WriteLayout("plain.ply", MarkedPage());
    struct Case {
        int32_t dError;
        uint32_t result;
        const char* text;
    };
    for (Case c : {Case{0x3101, kRipDeviceFailed, "Unknown error! Error Code is 0x3101"},
                   Case{0x1031, kRipPageFailed, "Paper or film has run out. Error Code is 0x1031"},
                   Case{0x4010, kRipCancelled, "Output unit is busy. Error Code is 0x4010"}}) {
        // The hook holds a reference to this variable, which lives for one pass of the loop; a new
        // hook is set in the next pass before Run is called again.
        int32_t error = c.dError;
        script.hook = [&](uint32_t selector, PluginDevice* dev, void*, uint16_t&) {
            if (selector == D_OUTPUT)
                dev->d_error = error;
            return false;
        };
        script.pages.clear();
        EXPECT_EQ(Run(path), c.result);
        EXPECT_EQ(app.errorText, c.text);
        ASSERT_EQ(script.pages.size(), 1u);
        // The plug-in must hear that its page was broken off, whatever class the error has, so
        // that it does not treat the page as complete.
        EXPECT_EQ(script.pages[0].abort, 1);
    }
}

TEST_F(RipOutTest, RetryCodeRetriesAndTheCountIsKeptBetweenJobs) {
    const std::string path = WriteLayout("plain.ply", MarkedPage());
    // The three settings are text. The code may be hexadecimal with 0x or decimal, and the pause
    // is in seconds: "5" becomes a sleep of 5000 ms.
    settings.engine.retryCode = "0x2105";
    settings.engine.retryCount = "2";
    settings.engine.retrySleep = "5";
    bool failing = true;
    script.hook = [&](uint32_t selector, PluginDevice* dev, void*, uint16_t&) {
        if (failing && selector == D_OUTPUT)
            dev->d_error = 0x2105;
        return false;
    };
    EXPECT_EQ(Run(path), kRipRetry);
    EXPECT_EQ(Run(path), kRipRetry);
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{5000, 5000}));
    // The third failure has no retry left: class 0x2000 all the same, without a pause.
    EXPECT_EQ(Run(path), kRipRetry);
    EXPECT_EQ(sleeps.size(), 2u);
    EXPECT_EQ(rip->GetFailureCount(), 3);
    failing = false;
    EXPECT_EQ(Run(path), kRipDone);
    // A finished job sets the count back to 0. The second half depends on this, since its limit of
    // one retry would otherwise be used up from the start.
    EXPECT_EQ(rip->GetFailureCount(), 0);

    // A decimal code; a code of another class keeps its class once retries are spent.
    settings.engine.retryCode = std::to_string(0x3101);
    settings.engine.retryCount = "1";
    // An empty pause still counts as a retry and still calls the sleep function, with 0 ms; that
    // is the third entry in sleeps.
    settings.engine.retrySleep = "";
    script.hook = [&](uint32_t selector, PluginDevice* dev, void*, uint16_t&) {
        if (selector == D_OUTPUT)
            dev->d_error = 0x3101;
        return false;
    };
    // While a retry is left, the matching code gives the retry result although its class is
    // 0x3000. The second failure is past the limit of 1 and gets the device failure of its class.
    EXPECT_EQ(Run(path), kRipRetry);
    EXPECT_EQ(Run(path), kRipDeviceFailed);
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{5000, 5000, 0}));
}

TEST_F(RipOutTest, FailedOpenIsAFailure) {
    script.faults.push_back({D_OPEN, 1, PLUGIN_UNSUPPORTED, 0, 0});
    const std::string path = WriteLayout("plain.ply", MarkedPage());
    const uint32_t result = Run(path);
    // The exact word is left open: it is enough that one of the two failure bits in this mask is
    // set. No lines may have reached the plug-in.
    EXPECT_NE(result & 0x30000000u, 0u) << std::hex << result;
    EXPECT_TRUE(script.lines.empty());
}

TEST_F(RipOutTest, NoHostOrRefusedJob) {
    const std::string path = WriteLayout("plain.ply", MarkedPage());
    app.store = nullptr;
    EXPECT_EQ(Run(path), kRipNoDevice);
    EXPECT_EQ(app.errorText, "Device is not found: ( Imagesetter 1 )");
    app.store = store.get();
    script.faults.push_back({D_WHICH_RASTER_FORMAT, 1, 1, 0, 0});
    EXPECT_EQ(Run(path), kRipNoDevice);
    EXPECT_EQ(app.errorText, "Can't start job on device: (Imagesetter 1)");
    // A refused start must not leave the job marked as open, or the next run would go on with a
    // job that the plug-in never accepted. The fault works once, so that next run succeeds.
    EXPECT_EQ(store->GetJobOpen(), 0);
    EXPECT_EQ(Run(path), kRipDone);
    EXPECT_EQ(store->GetJobOpen(), 1);
}

TEST_F(RipOutTest, SettingsThatWouldLoopOrDivideByZeroAreRefused) {
    const std::string path = WriteLayout("plain.ply", MarkedPage());
    // 16384 pixels take 2048 bytes a line, twice the band of 1 KB, so a request would hold 1024 /
    // 2048 = 0 lines.
    const std::string wide = WriteLayout("wide.ply", Layout(16384, 20));
    struct Case {
        const char* what;
        std::string path;
        int32_t bands, bandKb, pageKb, printerKb;
    };
    for (const Case& c :
         {Case{"no bands", path, 0, 1, 12, 4}, Case{"negative bands", path, -2, 1, 12, 4},
          Case{"a request of no lines", wide, 3, 1, 12, 4},
          Case{"a band of no lines", path, 3, 1, 1, 4}, Case{"no host band", path, 3, 8, 12, 4},
          Case{"no band size", path, 3, 0, 12, 4}}) {
        SCOPED_TRACE(c.what);
        settings.engine.output.numBandsInPageBuf = c.bands;
        settings.engine.output.bandSize = c.bandKb;
        settings.engine.output.pageBufSize = c.pageKb;
        settings.engine.output.printerBufSize = c.printerKb;
        script.pages.clear();
        EXPECT_EQ(Run(c.path), kRipBadSettings);
        EXPECT_FALSE(app.errorText.empty());
        // The settings are refused before the plug-in gets a page, so there is nothing to abort.
        EXPECT_TRUE(script.pages.empty());
    }
}

TEST_F(RipOutTest, UnreadableImageFailsThePage) {
    // One image is missing, another's compressed rows end early.
    imaging::ZMIMGINFO info{};
    info.imageType = imaging::kTifImageWhiteIsZero;
    info.width = 256;
    info.height = 400;
    info.samplesPerPixel = info.bitsPerSample = 1;
    info.compression = 32946;
    // As many rows a strip as the image has lines, which puts the whole image into one strip. Its
    // byte count then stands inside the directory entry, where the code below overwrites it.
    info.rowsPerStrip = 400;
    info.xResolution = info.yResolution = 72;
    box.MakeDir("jobs");
    const std::string good = box.WinPath("jobs/good.tif");
    {
        imaging::CTifFile f;
        ASSERT_TRUE(f.Create(good.c_str(), &info));
        std::vector<uint8_t> row(32);
        for (int y = 0; y < 400; ++y) {
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = static_cast<uint8_t>((i * 7 + static_cast<size_t>(y) / 3) & 0x3C);
            ASSERT_EQ(f.WriteLines(row.data(), 1), 1);
        }
        ASSERT_TRUE(f.Close());
    }
    std::string bytes = box.ReadFile("jobs/good.tif");
    // The strip's byte count cut to 100: its rows end early.
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    // A TIFF file keeps the offset of its first directory at byte 4. The directory starts with a
    // 2-byte count, followed by entries of 12 bytes: tag, type, count, and the value at byte 8.
    // Tag 279 is StripByteCounts.
    const uint32_t ifd = u32(4);
    uint16_t entries;
    std::memcpy(&entries, bytes.data() + ifd, 2);
    for (uint16_t i = 0; i < entries; ++i) {
        const size_t e = ifd + 2 + 12u * i;
        uint16_t tag;
        std::memcpy(&tag, bytes.data() + e, 2);
        if (tag == 279) {
            const uint32_t cut = 100;
            std::memcpy(bytes.data() + e + 8, &cut, 4);
        }
    }
    box.WriteFile("jobs/damaged.tif", bytes);
    for (const char* image : {"missing", "damaged"}) {
        SCOPED_TRACE(image);
        const std::string imagePath = box.WinPath(std::string("jobs/") + image + ".tif");
        PlyBytes b = Layout(512, 1000);
        Rect(b, 0, 0, 100, 100);
        b.Image(PLY_IMAGE, imagePath, {0, 0, 256, 400});
        const std::string path = WriteLayout("image.ply", b);
        script.pages.clear();
        EXPECT_EQ(Run(path), kRipPageFailed);
        EXPECT_NE(app.errorText.find("Image (" + imagePath + ") can't be"), std::string::npos)
            << app.errorText;
        // The image may be found unreadable before the page is opened or while its bands are being
        // rendered. Both are accepted, but a page that was opened has to be aborted.
        if (!script.pages.empty()) {
            EXPECT_EQ(script.pages[0].abort, 1);
        }
    }
}

// ---------------------------------------------------------------------------------------
// Cancel

TEST_F(RipOutTest, CancelInTheMiddleOfAPage) {
    const std::string path = WriteLayout("plain.ply", MarkedPage());
    int outputs = 0;
    // The counter runs on over all three runs and equals 5 just once, so the hook does not set the
    // flag again in the last run.
    script.hook = [&](uint32_t selector, PluginDevice*, void*, uint16_t&) {
        if (selector == D_OUTPUT && ++outputs == 5)
            app.cancel = 1;
        return false;
    };
    EXPECT_EQ(Run(path), kRipCancelled);
    ASSERT_EQ(script.pages.size(), 1u);
    EXPECT_EQ(script.pages[0].abort, 1);
    EXPECT_LT(script.lines.size(), 1000u);
    // The next job is refused at once while the flag stays set, and runs once it is cleared.
    EXPECT_EQ(Run(path), kRipCancelled);
    app.cancel = 0;
    EXPECT_EQ(Run(path), kRipDone);
}

TEST_F(RipOutTest, CancelOfAPageFromThePrePassFileDeletesTheFile) {
    device.allowStopStart = 0;
    const std::string path = WriteLayout("plain.ply", MarkedPage());
    int outputs = 0;
    script.hook = [&](uint32_t selector, PluginDevice*, void*, uint16_t&) {
        if (selector == D_OUTPUT && ++outputs == 5)
            app.cancel = 1;
        return false;
    };
    EXPECT_EQ(Run(path), kRipCancelled);
    ASSERT_EQ(script.pages.size(), 1u);
    EXPECT_EQ(script.pages[0].abort, 1);
    // A finished job leaves this file in place; a cancelled one has to remove it, even if the file
    // was complete and already being sent.
    EXPECT_FALSE(box.Exists("temp/~zmtmp~.zmf"));
}

TEST_F(RipOutTest, CancelWhileThePluginIsSlow) {
    // The producer is ahead and waiting for ring space when the job is cancelled.
    const std::string path = WriteLayout("plain.ply", MarkedPage());
    script.takeLimit = 1;
    int calls = 0;
    script.hook = [&](uint32_t selector, PluginDevice*, void*, uint16_t&) {
        // The cancel must also end the producer's wait. Once the page is given up no more lines
        // are taken, so a producer that waited for free space alone would not come back. Idle
        // calls count too, as the slow plug-in gets them between outputs.
        if ((selector == D_OUTPUT || selector == D_IDLE) && ++calls == 40)
            app.cancel = 1;
        return false;
    };
    EXPECT_EQ(Run(path), kRipCancelled);
    ASSERT_EQ(script.pages.size(), 1u);
    EXPECT_EQ(script.pages[0].abort, 1);
}

// ---------------------------------------------------------------------------------------
// The pre-pass

TEST_F(RipOutTest, PrePassGivesTheSamePageAsTheDirectRender) {
    const std::string path = WriteLayout("plain.ply", MarkedPage());
    device.folioInverse = 1;  // applied once, when the file's page goes out
    ASSERT_EQ(Run(path), kRipDone) << app.errorText;
    const auto direct = PageLines(0);
    device.allowStopStart = 0;
    script.lines.clear();
    script.pages.clear();
    ASSERT_EQ(Run(path), kRipDone) << app.errorText;
    EXPECT_TRUE(SameLines(PageLines(0), direct));
    EXPECT_TRUE(box.Exists("temp/~zmtmp~.zmf"));
    // Ties both runs to the reference: direct is the inverted page, so inverting it again must
    // give the plain render. Comparing the two runs with each other would miss an inversion
    // lacking in both.
    EXPECT_TRUE(SameLines(Inverted(direct), ExpectedLines(path, 0)));
}

TEST_F(RipOutTest, PrePassOfASeparatedJobRendersEachColorant) {
    device.allowStopStart = 0;
    PlyBytes b = Layout(512, 200);
    for (int32_t colour = 1; colour <= 4; ++colour)
        Rect(b, 60.0 * colour, 5.0 * colour, 60.0 * colour + 50, 190, colour);
    const std::string path = WriteLayout("sep.ply", b);
    ASSERT_EQ(Run(path), kRipDone) << app.errorText;
    ASSERT_EQ(script.pages.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const auto expected = ExpectedLines(path, static_cast<int32_t>(i + 1));
        EXPECT_TRUE(SameLines(PageLines(i), expected)) << i;
        // Makes sure that the comparison above means something: a file rendered once with all the
        // colours would differ from each of the four separations.
        EXPECT_FALSE(expected == ExpectedLines(path, 0));
    }
}

TEST_F(RipOutTest, CancelDuringThePrePassDeletesTheFile) {
    device.allowStopStart = 0;
    settings.engine.output.pageBufSize = 4;  // 4096 / 512 = 8 lines a chunk
    settings.engine.output.numBandsInPageBuf = 1;
    const std::string path = WriteLayout("plain.ply", MarkedPage());
    // The third progress report comes while the file is still being written, since 1000 lines at 8
    // a chunk make 125 chunks. The plug-in has not been given a page at that point.
    progress.onPercents = [&](size_t n) {
        if (n == 3)
            app.cancel = 1;
    };
    EXPECT_EQ(Run(path), kRipCancelled);
    EXPECT_FALSE(box.Exists("temp/~zmtmp~.zmf"));
    EXPECT_TRUE(script.pages.empty());
}

TEST_F(RipOutTest, WaitForDiskSpaceSleepsAndEndsOnCancel) {
    device.allowStopStart = 0;
    settings.diskForSystem = 1 << 30;  // MB: more than any disk has free
    // This takes the place of the fixture's sleep function, so it has to record the pauses itself.
    // The flag is set during the third pause and ends the wait right after it, which gives exactly
    // three entries.
    app.sleepMs = [&](uint32_t ms) {
        sleeps.push_back(ms);
        if (sleeps.size() == 3)
            app.cancel = 1;
    };
    const std::string path = WriteLayout("plain.ply", MarkedPage());
    EXPECT_EQ(Run(path), kRipCancelled);
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{1000, 1000, 1000}));
    EXPECT_NE(std::find(progress.texts.begin(), progress.texts.end(),
                        "(Waiting for freeing disk space....)"),
              progress.texts.end());
    EXPECT_FALSE(box.Exists("temp/~zmtmp~.zmf"));
    EXPECT_TRUE(script.pages.empty());
}

TEST_F(RipOutTest, TemporaryFileThatCannotBeMadeFailsTheJob) {
    device.allowStopStart = 0;
    settings.tempDir = box.WinPath("no/such/folder");
    const std::string path = WriteLayout("plain.ply", MarkedPage());
    EXPECT_EQ(Run(path), kRipDeviceFailed);
    EXPECT_NE(app.errorText.find("Error: Can't create file: "), std::string::npos);
    EXPECT_TRUE(script.pages.empty());
    ASSERT_FALSE(boxes.Shown().empty());
    // The failure is also shown in a message box, with the same text that the caller finds in
    // errorText.
    EXPECT_EQ(boxes.Shown().back().text, app.errorText);
}

TEST_F(RipOutTest, FanOutsThatLeaveNoIntervalAreRefused) {
    // The record holds 100 - 0.1 %: with 1500 lines that makes k = -1.
    PlyBytes b = Layout(512, 1500);
    Rect(b, 0, 0, 100, 100);
    // k + 1 is the divisor for the interval between changed lines. With k = -1 it is zero, so the
    // job must be refused before the map is used.
    b.Int(PLY_FANOUT_Y).Dbl(99.9).Dbl(0);
    const std::string path = WriteLayout("fan.ply", b);
    EXPECT_EQ(Run(path), kRipBadSettings);
    EXPECT_NE(app.errorText.find("Y fan-out"), std::string::npos);
    EXPECT_TRUE(script.pages.empty());
}

TEST(RipFanOut, YLineMap) {
    std::vector<int32_t> map;
    // 0.1 % of 10000 lines: k = 10, interval 909 with 11 multiples below 10000; five lines
    // fall away at the start and the line before each multiple is written twice.
    ASSERT_EQ(YFanOutLineMap(10000, 0.1, map), 0);
    ASSERT_EQ(map.size(), 10000u);
    EXPECT_EQ(map[0], 5);
    std::vector<int32_t> repeated;
    // Line numbers otherwise grow by one from entry to entry, so two equal neighbours mark a line
    // that is written twice.
    for (size_t i = 1; i < map.size(); ++i)
        if (map[i] == map[i - 1])
            repeated.push_back(map[i]);
    // The page is full before the 11th multiple (9999): ten lines are written twice.
    ASSERT_EQ(repeated.size(), 10u);
    for (size_t m = 0; m < 10; ++m)
        EXPECT_EQ(repeated[m], 909 * static_cast<int32_t>(m + 1) - 1);
    EXPECT_EQ(map.back(), 9994);

    // -0.1 %: k = -10, interval 1111; five blank lines first, nine lines dropped, four blank
    // lines at the end.
    ASSERT_EQ(YFanOutLineMap(10000, -0.1, map), 0);
    // The page keeps its height: 5 blank lines, 10000 - 9 = 9991 lines of the layout and 4 blank
    // lines make 10000.
    ASSERT_EQ(map.size(), 10000u);
    EXPECT_EQ(std::count(map.begin(), map.begin() + 5, kFanOutBlankBefore), 5);
    EXPECT_EQ(map[5], 0);
    EXPECT_EQ(std::count(map.end() - 4, map.end(), kFanOutBlankAfter), 4);
    // The lines dropped are the multiples of the interval, from 1111 up to 9999, and their
    // neighbours stay.
    EXPECT_EQ(std::find(map.begin(), map.end(), 1111), map.end());
    EXPECT_EQ(std::find(map.begin(), map.end(), 9999), map.end());
    EXPECT_NE(std::find(map.begin(), map.end(), 1112), map.end());

    // Fan-outs that leave no interval.
    EXPECT_EQ(YFanOutLineMap(1000, -0.1, map), -1);  // k = -1
    EXPECT_TRUE(map.empty());
    // The interval is the height divided by |k + 1|, and 100 / 151 is 0 in whole numbers. The next
    // call fails in the same way with 100 / 249.
    EXPECT_EQ(YFanOutLineMap(100, 150, map), -1);   // |k + 1| = 151 lines of 100
    EXPECT_EQ(YFanOutLineMap(100, -250, map), -1);  // |k + 1| = 249
    EXPECT_EQ(YFanOutLineMap(100, 0.001, map), 0);  // k = 0: every line once
    for (int32_t i = 0; i < 100; ++i)
        EXPECT_EQ(map[static_cast<size_t>(i)], i);
}

TEST_F(RipOutTest, TextMarkOfTheFilmTime) {
    settings.textSizeInFilmTime = 12;
    app.title = "tovra";
    const std::string path = WriteLayout("blank.ply", Layout(512, 200));
    ASSERT_EQ(Run(path), kRipDone) << app.errorText;
    const auto lines = PageLines(0);
    ASSERT_EQ(lines.size(), 200u);
    // The text sits at the foot of the page.
    size_t inked = 0;
    for (size_t y = 0; y < lines.size(); ++y)
        if (lines[y].find_first_not_of('\0') != std::string::npos) {
            // The layout is blank, so inked lines can come from the text alone. A text size of 12
            // has to stay within the last 14 lines, 186 to 199.
            EXPECT_GE(y, 200u - 14u);
            ++inked;
        }
    // Without this, a page with no text at all would pass the loop above.
    EXPECT_GT(inked, 0u);
}

TEST_F(RipOutTest, DumpsWhileDebugIsOn) {
    settings.engine.output.debug = 1;
    const std::string path = WriteLayout("plain.ply", MarkedPage());
    ASSERT_EQ(Run(path), kRipDone);
    const std::string log = box.ReadFile("program/ZMTOVRA.LOG");
    // The start mark is searched together with the first field, and the end mark with the last
    // one, so these checks fix both ends of the field order as well as the marks.
    EXPECT_NE(log.find("---------Start RasterFormat---------\nversion="), std::string::npos);
    EXPECT_NE(log.find("\nseparationOrdering=0\n-----------End dump Raster------------\n"),
              std::string::npos);
    EXPECT_NE(log.find("---------Start dump---------\npageHeaderVersion=18\n"), std::string::npos);
    EXPECT_NE(log.find("jobName=7. plain\n"), std::string::npos);
    EXPECT_NE(log.find("colorBits=1 0 0 0\n"), std::string::npos);
    EXPECT_NE(log.find("centrePageOnMediaLength=0\n-----------End dump------------\n"),
              std::string::npos);
}

}  // namespace
