/*
 * Feeds layouts, built record by record as bytes, to the reader and checks the items, header
 * values, error texts and costs that result. The usual path is builder, sandbox file,
 * CPlyLayout::Read, then typed access to single items; the write tests add a second reading of the
 * written file. Read gives 1 for success and 0 for failure, and a failed read may still leave
 * folios behind, while Write gives 0 and -1. Cost tests compare counters before and after a read,
 * so their setup has to be finished before the first sample.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/layout/ply_layout.h"
#include "engine/layout/ply_read_counters.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "support/call_counters.h"
#include "testsupport/ply_builder.h"
#include "testsupport/sandbox.h"

using namespace zmtest;

using namespace engine;

namespace {

// NaN makes ordered comparisons false, so a plain range check can let it through; the tests use it
// and infinity to exercise the finite checks.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class PlyFileTest : public ::testing::Test {
  protected:
    // Writes the bytes and reads them into `l`.
    int Read(const std::string& bytes, CPlyLayout& l, const char* name = "job.ply") {
        // The reader takes a path and not bytes, so the data has to be in the sandbox first. A
        // second call with the same name replaces the file.
        box.WriteFile(name, bytes);
        return l.Read(box.WinPath(name), settings);
    }
    template <class T>
    T& Item(CPlyLayout& l, int folio, size_t index) {
        // A cast to a reference throws when the item has another class, and at() throws on a bad
        // index, so a wrong layout fails the test. The folio itself has to exist, because GetFolio
        // gives null for a bad index.
        return dynamic_cast<T&>(*l.GetFolio(folio)->at(index));
    }

    zmtest::Sandbox box;
    LayoutSettings settings;
};

// A page in the shape the RIP side writes: one folio, the four separations, marks and text.
PlyBytes FourColourPage() {
    PlyBytes b;
    b.Int(12).Str("RIPPC");
    b.Int(35);
    b.FolioStart(1000, 800, 2400, 150);
    // Letter and colour number go together: C is 1, M is 2, Y is 3 and K is 4.
    const char* letters = "CMYK";
    for (int i = 0; i < 4; ++i)
        b.Image(16, std::string("C:\\jobs\\card\\card.1") + letters[i] + "X", {10, 20, 110, 220},
                90, i + 1);
    b.Int(17).Dbls({0, 5, 1000, 5, 1.0, 0.5}).Int(4);
    b.Int(18).Dbls({10, 10, 20, 30, 0.5}).Int(1);
    b.Int(20).Dbls({100, 100, 50, 1.0, 0.25}).Int(4);
    b.Int(19).Dbls({200, 200, 20, 1.0}).Int(4);
    b.Int(26).Dbls({300, 300, 10, 0});
    // The path's count is in values, not points: 6 values make three points.
    b.Int(21).Int(2).Dbl(1.0).Dbl(0.3).Int(6).Dbls({0, 0, 10, 0, 10, 10}).Int(4);
    b.Int(25).Str("Arial").Dbls({12, 30, 40}).Str("card 1 Cyan").Dbls({0, 0, 0, 0}).Int(90).Int(1);
    b.Int(22).Str("Helvetica").Dbls({8, 1, 2}).Str("short").Int(4);
    b.FolioEnd();
    return b;
}

TEST_F(PlyFileTest, ReadsAPageAsTheRipWritesIt) {
    CPlyLayout l;
    ASSERT_EQ(Read(FourColourPage().Bytes(), l), 1) << l.m_strErrorText;
    // 65636 is 0x10000 + 100, a version of 100 with one high bit set.
    EXPECT_EQ(l.m_nVersion, 65636);
    EXPECT_EQ(l.m_strFilePath, box.WinPath("job.ply"));
    EXPECT_EQ(l.m_strComputerName, "RIPPC");
    EXPECT_EQ(l.m_nFlag35, 1);
    EXPECT_EQ(l.m_dFolioWidth, 1000);
    EXPECT_EQ(l.m_dFolioResolution, 2400);
    EXPECT_EQ(l.m_dFolioScreenRuling, 150);
    ASSERT_EQ(l.GetFolioCount(), 1);
    EXPECT_EQ(l.m_folioNames[0], "Folio0");
    // One header, four images and eight marks, paths and texts make 13; the indexes used below
    // follow the order of the records.
    ASSERT_EQ(l.GetFolio(0)->size(), 13u);
    EXPECT_EQ(Item<FolioHeader>(l, 0, 0).height, 800);
    auto& cyan = Item<PlyImageItem>(l, 0, 1);
    EXPECT_EQ(cyan.colorNumber, 1);
    EXPECT_EQ(cyan.rotation, 90);
    EXPECT_STREQ(cyan.storedPath, "C:\\jobs\\card\\card.1CX");
    EXPECT_STREQ(cyan.usablePath, "C:\\jobs\\card\\card.1CX");
    EXPECT_EQ(cyan.rect1[2], 110);
    EXPECT_EQ(l.m_bColorNumbers, 1);
    EXPECT_EQ(l.m_cSeparation, 0);  // colour numbers in use: no letter
    EXPECT_EQ(l.CountImages(), 4);
    auto& path = Item<PlyPathItem>(l, 0, 10);
    EXPECT_EQ(path.n, 6);
    EXPECT_EQ(path.points[4], 10);
    auto& text = Item<PlyTextItem>(l, 0, 11);
    EXPECT_STREQ(text.text, "card 1 Cyan");
    EXPECT_EQ(text.textMode, 90);
    auto& shortText = Item<PlyTextItem>(l, 0, 12);
    EXPECT_EQ(shortText.type, PLY_TEXT_C);  // short forms become long ones
    EXPECT_STREQ(shortText.fontName, "Helvetica");
    EXPECT_EQ(shortText.colorNumber, 4);
    std::string names;
    // There is no colour table here, so the names come from the items. The four images come first
    // and set the order; the marks repeat known colours, and the white circle names none.
    l.GetColorNames(names);
    EXPECT_EQ(names, "Cyan,Magenta,Yellow,Black");
}

// Versions 100 and 65636 go without a check word, while 1296 and 1300 carry one, accepted from 256
// to 288. The last case shows that the high bit does not change this. The four letters at the
// start may be unknown ones.
TEST_F(PlyFileTest, HeaderVariants) {
    struct {
        std::string magic;
        int32_t version;
        int checkWord;  // -1: none written
        int result;
    } cases[] = {{"ZMEW", 100, -1, 1},
                 {"ABCD", 65636, -1, 1},
                 {"ZMEW", 1296, 256, 1},
                 {"ZMEW", 1296, 288, 1},
                 {"ZMEW", 1296, 289, 0},
                 {"ZMEW", 1296, 255, 0},
                 {"ZMEW", 0x10000 | 1300, 256, 1}};
    for (const auto& c : cases) {
        PlyBytes b(c.magic, c.version);
        if (c.checkWord >= 0)
            b.Int(c.checkWord);
        // A header read with the wrong length would shift this folio, so the image count below
        // also proves that the header was consumed exactly.
        b.FolioStart().Image(2, "a.1KX").FolioEnd();
        CPlyLayout l;
        EXPECT_EQ(Read(b.Bytes(), l), c.result)
            << c.magic << " " << c.version << " " << c.checkWord;
        if (c.result) {
            EXPECT_EQ(l.CountImages(), 1);
            EXPECT_EQ(l.m_nVersion, c.version);
        }
    }
    CPlyLayout l;
    // Letters and version take eight bytes; both inputs end before that.
    EXPECT_EQ(Read("ZME", l), 0);
    EXPECT_EQ(Read("ZMEW\x64\x00", l), 0);
    EXPECT_EQ(l.Read("", settings), 0);
    EXPECT_EQ(l.Read(box.WinPath("missing.ply"), settings), 0);
    // A file that is missing or too short fails without an error text.
    EXPECT_EQ(l.m_strErrorText, "");
}

// Coordinates are clamped to the folio, a bad line width becomes 0, and shapes without extent or
// with an impossible diameter are dropped. Checks use the folio of 1000 by 800 opened first.
TEST_F(PlyFileTest, ItemsAreCheckedAgainstTheFolio) {
    PlyBytes b;
    b.FolioStart(1000, 800);
    b.Int(3).Dbls({10, 10, 10, 10, 1, 1});       // both end points equal: dropped
    b.Int(3).Dbls({-50, 900, 2000, -1, 1, -1});  // clamped, width -1 -> 0
    b.Int(3).Dbls({0, 0, 10, 10, 1, 900});       // wider than the folio -> 0
    b.Int(4).Dbls({10, 10, 10, 50, 1});          // x0 == x1: dropped
    b.Int(4).Dbls({-10, 20, 50, 2000, 1});       // clamped
    b.Int(5).Dbls({0, 0, 801, 1});               // diameter above the folio height: dropped
    b.Int(8).Dbls({0, 0, -1, 1, 1});             // negative diameter: dropped
    b.Int(26).Dbls({0, 0, 800, 1});              // exactly the height: kept
    b.FolioEnd();
    CPlyLayout l;
    ASSERT_EQ(Read(b.Bytes(), l), 1);
    PlyFolio& f = *l.GetFolio(0);
    // The header, two lines, one rectangle and the white circle remain.
    ASSERT_EQ(f.size(), 5u);
    auto& line = dynamic_cast<PlyLineItem&>(*f[1]);
    // The start point (-50, 900) is clamped to (0, 800) and the end point (2000, -1) to (1000, 0).
    EXPECT_EQ(line.x0, 0);
    EXPECT_EQ(line.y0, 800);
    EXPECT_EQ(line.x1, 1000);
    EXPECT_EQ(line.y1, 0);
    EXPECT_EQ(line.lineWidth, 0);
    // The width 900 is below the folio's width but above its height of 800, so the height is the
    // limit that applies.
    EXPECT_EQ(dynamic_cast<PlyLineItem&>(*f[2]).lineWidth, 0);
    auto& rect = dynamic_cast<PlyRectItem&>(*f[3]);
    EXPECT_EQ(rect.X0(), 0);
    EXPECT_EQ(rect.Y1(), 800);
    EXPECT_EQ(f[4]->type, PLY_WHITE_CIRCLE);
}

TEST_F(PlyFileTest, RotationWordAndRotationSense) {
    // The word packs two values: the low bits hold the angle 144, and bit 28 arrives as placement
    // flag 1.
    const int32_t word = (1 << 28) | 144;
    // With sense 0 no record is written, which tests the default; with sense 1 the angle is
    // reversed, 360 - 144 = 216.
    for (double sense : {0.0, 1.0}) {
        PlyBytes b;
        if (sense > 0)
            b.Int(34).Dbl(sense);
        b.FolioStart().Image(16, "a.1CX", {0, 0, 10, 10}, word, 1).FolioEnd();
        CPlyLayout l;
        ASSERT_EQ(Read(b.Bytes(), l), 1);
        auto& image = Item<PlyImageItem>(l, 0, 1);
        EXPECT_EQ(image.rotation, sense > 0 ? 216 : 144);
        EXPECT_EQ(image.placementFlags, 1);
        if (sense > 0) {
            // Written back with the sense reversed again, and without the flags.
            ASSERT_EQ(l.Write(box.WinPath("out.ply")), 0);
            // Write changes the layout in memory: the angle 216 is turned back to 144 in the item
            // itself, not in a copy.
            EXPECT_EQ(image.rotation, 144);
            // Reading with the sense record again gives 216; the stored word holds 144.
            CPlyLayout back;
            ASSERT_EQ(back.Read(box.WinPath("out.ply"), settings), 1);
            EXPECT_EQ(Item<PlyImageItem>(back, 0, 1).rotation, 216);
            EXPECT_EQ(Item<PlyImageItem>(back, 0, 1).placementFlags, 0);
        }
    }
    SCOPED_TRACE("rotation sense above 1");
    // Has to exist before the read, so that the message is captured for the checks below instead
    // of waiting for a user.
    win::ScriptedMessageBoxes boxes;
    win::SetAppName("Tovrane");
    PlyBytes b;
    b.Int(34).Dbl(1.5).FolioStart().FolioEnd();
    CPlyLayout l;
    EXPECT_EQ(Read(b.Bytes(), l), 0);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, "Ply version mismatch.");
    EXPECT_EQ(boxes.Shown()[0].caption, "Tovrane");
}

TEST_F(PlyFileTest, FanOutAndHeaderRecords) {
    PlyBytes b;
    // Fan-out is stored as a percentage and kept as the difference from 100: 100.05 gives 0.05 and
    // 99.5 gives -0.5.
    b.Int(49).Dbl(100.05).Dbl(0).Int(50).Dbl(99.5).Dbl(0);
    b.Int(13).Str("second").Int(29).Str("Proof set").Int(31).Str("Die").Int(32).Str("t32");
    b.Int(14).Int(15).Int(27).Dbl(2.5).Int(40).Int(-7);
    b.Int(33).Int(5).Int(0x11223344).Int(33).Int(0).Int(1).Int(33).Int(16).Int(1);
    b.Int(43).Str("first").Int(37).Str("second").Int(44).Str("third").Int(41).Str("fourth");
    b.Int(46).Str("C:\\a.1KX").Str("E:\\alt\\a.1KX");
    // No expectation looks at these values, but reading too few or too many of them would misplace
    // the records that follow.
    b.Int(47).Int(1).Int(65).Int(2).Int(66).Str("x").Str("y");
    // A table entry is a name and four numbers; the names are what the check on m_colorTable sees.
    b.Int(67).Int(2).Str("Cyan").Int(1).Int(2).Int(3).Int(4).Str("Orange").Int(0).Int(0).Int(0).Int(
        0);
    b.Int(9).Str("Front").FolioStart().Image(2, "C:\\a.1KX").FolioEnd();
    b.FolioStart().FolioEnd();
    CPlyLayout l;
    ASSERT_EQ(Read(b.Bytes(), l), 1) << l.m_strErrorText;
    EXPECT_NEAR(l.m_dFanOutX, 0.05, 1e-12);
    EXPECT_NEAR(l.m_dFanOutY, -0.5, 1e-12);
    EXPECT_EQ(l.m_strHeaderText13, "second");
    EXPECT_EQ(l.m_strProofCalibration, "Proof set");
    EXPECT_EQ(l.m_strSeparationName, "Die");
    EXPECT_EQ(l.m_strHeaderText32, "t32");
    EXPECT_EQ(l.m_nFlag14 + l.m_nFlag15, 2);
    EXPECT_EQ(l.m_dValue27, 2.5);
    EXPECT_EQ(l.m_nValue40, -7);
    EXPECT_EQ(l.m_inkSlotValues[5], 0x11223344);
    EXPECT_EQ(l.m_inkSlotSet[5], 1);
    // Record 33 for slot 0 did arrive, so a 0 here shows that it was ignored without failing the
    // read.
    EXPECT_EQ(l.m_inkSlotSet[0], 0);  // slot 0 and 16 are not slots
    EXPECT_EQ(l.m_bInkSlots, 1);
    EXPECT_STREQ(l.m_jobTexts[0], "first");
    EXPECT_STREQ(l.m_jobTexts[3], "fourth");
    EXPECT_EQ(l.m_colorTable, (std::vector<std::string>{"Cyan", "Orange"}));
    EXPECT_EQ(l.m_folioNames[0], "Front");
    // The second folio has no name record and gets a name made from its index.
    EXPECT_EQ(l.m_folioNames[1], "Folio1");
    // The pair came before the page in the file, so it can be applied once the pages are known,
    // not while the pair is read.
    EXPECT_STREQ(Item<PlyImageItem>(l, 0, 1).alternatePath, "E:\\alt\\a.1KX");

    PlyBytes bad;
    // A fan-out of 151 makes the read fail, but the records after it are still taken in, as the
    // image count shows.
    bad.Int(51).Dbl(151).Dbl(0).FolioStart().Image(2, "a.1KX").FolioEnd();
    CPlyLayout f;
    EXPECT_EQ(Read(bad.Bytes(), f), 0);
    EXPECT_EQ(f.m_strErrorText, "Error: X-FanOut illegal");
    EXPECT_EQ(f.CountImages(), 1);  // reading went on
    PlyBytes badY;
    // The NaN has to be refused like a value out of range, with the message for the other axis.
    badY.Int(52).Dbl(kNaN).Dbl(0);
    CPlyLayout g;
    EXPECT_EQ(Read(badY.Bytes(), g), 0);
    EXPECT_EQ(g.m_strErrorText, "Error: Y-FanOut illegal");
}

// The letter comes from the extension, in upper case, when the pages agree; otherwise it is 'X'.
// Two spot pages agree only if their names match too, so Orange and Green give 'X' while the first
// name is kept.
TEST_F(PlyFileTest, SeparationLetterAndSpotNames) {
    struct {
        std::vector<std::string> paths;
        char letter;
        const char* spot;
    } cases[] = {
        {{"a.1KX"}, 'K', ""},
        {{"a.1KX", "a.1CX"}, 'X', ""},
        {{"a.1cx"}, 'C', ""},
        {{"D:\\jobs\\JOB\\JOB_Orange.1SX"}, 'S', "Orange"},
        {{"D:\\jobs\\JOB\\JOB_Orange.1SX", "D:\\jobs\\JOB\\JOB_Green.2SX"}, 'X', "Orange"},
        {{"D:\\jobs\\JOB\\JOB_Orange.1SX", "D:\\jobs\\JOB\\JOB_Orange.2SX"}, 'S', "Orange"},
    };
    for (const auto& c : cases) {
        PlyBytes b;
        b.FolioStart();
        for (const auto& p : c.paths)
            b.Image(2, p);
        b.FolioEnd();
        CPlyLayout l;
        ASSERT_EQ(Read(b.Bytes(), l), 1);
        EXPECT_EQ(l.m_cSeparation, c.letter) << c.paths[0];
        EXPECT_EQ(l.m_strSpotName, c.spot) << c.paths[0];
    }
    PlyBytes b;
    // Colour number 5 is the first spot slot, so the name found in the path is stored there and
    // GetColorNumberName can return it.
    b.FolioStart().Image(16, "D:\\jobs\\JOB\\JOB_Orange.1SX", {0, 0, 1, 1}, 0, 5).FolioEnd();
    CPlyLayout l;
    ASSERT_EQ(Read(b.Bytes(), l), 1);
    EXPECT_EQ(l.m_spotNames[5], "Orange");
    std::string name;
    l.GetColorNumberName(name, 5);
    EXPECT_EQ(name, "Orange");
}

TEST_F(PlyFileTest, PathsMapThroughDrivesSharesAndTheMacPrefix) {
    // The ini below maps \\RIP\data to the sandbox folder "rip", so this file lies beside the
    // first page once its path is mapped.
    box.WriteFile("rip/jobs/card/card.1CX.inf", "[IMAGE]\r\nColorValue4=1,2,3,-4\r\n");
    box.SetPlatformIni("[Machine]\nComputerName=OUTPUT1\n[UNC]\n\\\\RIP\\data=" + box.Path("rip") +
                       "\n[Shares.RIPPC]\nDATA=D:\\DATA\nADMIN$=C:\\\n");
    // Drive X of the writing computer is \\RIP\data.
    PlyBytes b;
    // The lower-case "x:" has to land in the slot of X, and the second record names no network
    // path, so slot Q stays empty.
    b.Int(7).Str("x:").Str("\\\\RIP\\data").Int(7).Str("Q:").Str("ab");
    // The computer name selects the [Shares.RIPPC] section, which page two needs.
    b.Int(12).Str("RIPPC");
    b.FolioStart();
    b.Image(16, "X:/jobs/card/card.1CX", {0, 0, 1, 1}, 0, 1);
    b.Image(16, "D:\\data\\jobs\\card.1MX", {0, 0, 1, 1}, 0, 2);  // through the share table
    b.Image(16, "E:\\other\\card.1YX", {0, 0, 1, 1}, 0, 3);
    b.FolioEnd();
    CPlyLayout l;
    ASSERT_EQ(Read(b.Bytes(), l), 1) << l.m_strErrorText;
    EXPECT_EQ(l.m_driveTable['X' - 'A'], "\\\\RIP\\data");
    EXPECT_EQ(l.m_driveTable['Q' - 'A'], "");  // too short to be a network name
    ASSERT_EQ(l.m_shareTable.size(), 1u);      // administrative shares are left out
    EXPECT_EQ(l.m_shareTable[0].name, "DATA");
    EXPECT_EQ(l.m_shareTable[0].path, "D:\\DATA");
    auto& c = Item<PlyImageItem>(l, 0, 1);
    EXPECT_STREQ(c.storedPath, "X:\\jobs\\card\\card.1CX");
    EXPECT_STREQ(c.usablePath, "\\\\RIP\\data\\jobs\\card\\card.1CX");
    EXPECT_STREQ(c.networkPath, "\\\\RIP\\data\\jobs\\card\\card.1CX");
    auto& m = Item<PlyImageItem>(l, 0, 2);
    // Drive D has no drive record, so the shares of RIPPC are tried: D:\data matches DATA ignoring
    // case, and the rest of the path follows the share name.
    EXPECT_STREQ(m.usablePath, "//RIPPC\\DATA\\\\jobs\\card.1MX");
    EXPECT_STREQ(m.networkPath, m.usablePath);
    EXPECT_STREQ(Item<PlyImageItem>(l, 0, 3).usablePath, "E:\\other\\card.1YX");
    // The page-information file of the first page gave the colour values.
    EXPECT_EQ(l.m_colorValue4[0], 1);
    EXPECT_EQ(l.m_colorValue4[3], -4);

    // Network names off: the share lookup is not tried and the stored path stays.
    settings.useUNCPathName = 0;
    CPlyLayout off;
    ASSERT_EQ(Read(b.Bytes(), off), 1);
    EXPECT_STREQ(Item<PlyImageItem>(off, 0, 2).usablePath, "D:\\data\\jobs\\card.1MX");

    // A Macintosh layout maps its paths through the prefix of the settings.
    settings.macPath = "Server HD:Jobs";
    settings.winPath = "\\\\RIP\\data";
    // The letters ZMEM mark the layout as a Macintosh one; the prefix is set for this read and the
    // earlier ones used ZMEW.
    PlyBytes mac("ZMEM", 100);
    mac.FolioStart().Image(2, "Server HD:Jobs:jobs:card:card.1CX").FolioEnd();
    CPlyLayout ml;
    ASSERT_EQ(Read(mac.Bytes(), ml), 1);
    EXPECT_STREQ(Item<PlyImageItem>(ml, 0, 1).storedPath, "\\\\RIP\\data\\jobs\\card\\card.1CX");
    // Colour values arrive only if the mapped path really leads to the page's information file.
    EXPECT_EQ(ml.m_colorValue4[2], 3);
}

TEST_F(PlyFileTest, FolioRecordsNeverLeaveAFolioTwiceOrOrphaned) {
    PlyBytes b;
    b.FolioEnd();  // stray: ignored
    b.FolioStart().Image(2, "a.1KX");
    b.FolioStart().Image(2, "b.1KX");  // ends the first folio
    b.FolioEnd().FolioEnd();           // the second end is stray
    b.Image(2, "c.1KX");               // after an end: joins the last folio
    CPlyLayout l;
    ASSERT_EQ(Read(b.Bytes(), l), 1);
    ASSERT_EQ(l.GetFolioCount(), 2);
    // Distinct pointers show that a stray end record did not enter the same folio twice.
    EXPECT_NE(l.GetFolio(0), l.GetFolio(1));
    EXPECT_EQ(l.GetFolio(0)->size(), 2u);
    // Header, b.1KX and the late c.1KX; the first folio has just its header and a.1KX.
    EXPECT_EQ(l.GetFolio(1)->size(), 3u);
    EXPECT_EQ(l.m_folioNames[1], "Folio1");

    // A file ending inside a folio fails but keeps it.
    PlyBytes open;
    open.FolioStart().Image(2, "a.1KX");
    CPlyLayout o;
    // A result of 0 does not mean an empty layout: callers find what was read before the end.
    EXPECT_EQ(Read(open.Bytes(), o), 0);
    EXPECT_EQ(o.GetFolioCount(), 1);
    EXPECT_EQ(o.CountImages(), 1);

    // More than twenty folios: only the first twenty carry names.
    PlyBytes many;
    // 22 is two more than the name table holds, so the last folios test the bound; the table has
    // to stay at twenty entries.
    for (int i = 0; i < 22; ++i)
        many.FolioStart().FolioEnd();
    CPlyLayout m;
    ASSERT_EQ(Read(many.Bytes(), m), 1);
    EXPECT_EQ(m.GetFolioCount(), 22);
    EXPECT_EQ(m.m_folioNames[19], "Folio19");
    EXPECT_EQ(m.m_folioNames.size(), 20u);

    // Name records past the twentieth folio are ignored; the layout is kept whole.
    PlyBytes named;
    for (int i = 0; i < 23; ++i) {
        named.Int(9).Str("Side " + std::to_string(i));
        named.FolioStart().Image(2, "p" + std::to_string(i) + ".1KX").FolioEnd();
    }
    // A name record with no folio after it must not count as an error either.
    named.Int(9).Str("after the last folio");
    CPlyLayout n;
    ASSERT_EQ(Read(named.Bytes(), n), 1) << n.m_strErrorText;
    EXPECT_EQ(n.m_strErrorText, "");
    EXPECT_EQ(n.GetFolioCount(), 23);
    EXPECT_EQ(n.CountImages(), 23);
    ASSERT_EQ(n.m_folioNames.size(), 20u);
    EXPECT_EQ(n.m_folioNames[0], "Side 0");
    EXPECT_EQ(n.m_folioNames[19], "Side 19");
}

TEST_F(PlyFileTest, NonFiniteItemsAreDroppedAndLongStringsCut) {
    PlyBytes b;
    // Line, path, text and image each get one NaN or infinity in turn; all four have to go, while
    // the records after them are still read correctly.
    b.FolioStart();
    b.Int(3).Dbls({kNaN, 0, 10, 10, 1, 1});
    b.Int(21).Int(0).Dbl(1).Dbl(1).Int(4).Dbls({0, kInf, 1, 1}).Int(4);
    b.Int(24).Str("F").Dbls({kNaN, 0, 0}).Str("t").Dbls({0, 0, 0, 0}).Int(0);
    b.Image(2, "a.1KX", {0, kNaN, 1, 1});
    b.Int(27).Dbl(kInf);
    // The cut falls before the extension, so the page keeps 255 letters and no ".1KX".
    b.Image(2, std::string(300, 'p') + ".1KX");
    b.Int(24)
        .Str(std::string(200, 'f'))
        .Dbls({1, 2, 3})
        .Str(std::string(400, 't'))
        .Dbls({0, 0, 0, 0})
        .Int(0);
    b.Int(43).Str(std::string(300, 'j'));
    b.FolioEnd();
    CPlyLayout l;
    ASSERT_EQ(Read(b.Bytes(), l), 1) << l.m_strErrorText;
    PlyFolio& f = *l.GetFolio(0);
    // The header, the long-named image and the last text are left.
    ASSERT_EQ(f.size(), 3u);
    // The infinite value was refused, and the member keeps its 0.
    EXPECT_EQ(l.m_dValue27, 0);
    auto& image = dynamic_cast<PlyImageItem&>(*f[1]);
    EXPECT_EQ(std::string(image.storedPath), std::string(255, 'p'));
    auto& text = dynamic_cast<PlyTextItem&>(*f[2]);
    EXPECT_EQ(std::string(text.fontName), std::string(131, 'f'));
    EXPECT_EQ(std::string(text.text), std::string(255, 't'));
    // The value after the overlong font name is right, so the string was consumed whole although
    // only 131 characters were kept.
    EXPECT_EQ(text.y, 3);
    EXPECT_EQ(std::string(l.m_jobTexts[0]), std::string(127, 'j'));
}

// Layouts from a hot folder are outside input: each of these is refused cleanly.
TEST_F(PlyFileTest, HostileLayoutsAreRefused) {
    struct Case {
        const char* what;
        PlyBytes bytes;
        const char* error;  // part of the error text
    };
    // Opens a folio first, so that the bad record itself causes the refusal and not the lack of a
    // folio.
    auto base = [] {
        PlyBytes b;
        b.FolioStart();
        return b;
    };
    std::vector<Case> cases;
    cases.push_back({"negative string length", base().Int(2).Int(-5), "string length -5"});
    cases.push_back(
        {"string past the end", base().Int(2).Int(1000).Raw("abc"), "string length 1000"});
    // The largest 32-bit length: adding a position to it in 32 bits would overflow, so it has to
    // be compared with the bytes that are left.
    cases.push_back({"huge string length", base().Int(24).Int(0x7FFFFFFF), "string length"});
    cases.push_back(
        {"negative path count", base().Int(11).Int(0).Dbl(1).Dbl(1).Int(-1), "path of -1"});
    // A count of 1 << 28 doubles would take 2 GiB; it has to be refused against the file's size,
    // not tried.
    cases.push_back(
        {"path count past the end", base().Int(11).Int(0).Dbl(1).Dbl(1).Int(1 << 28), "path of"});
    cases.push_back({"negative colour table", base().Int(67).Int(-2), "colour table of -2"});
    cases.push_back({"colour table past the end", base().Int(67).Int(1 << 30), "colour table"});
    PlyBytes early;
    early.Image(2, "a.1KX");
    cases.push_back({"item before the first folio", early, "before the first folio"});
    // Images and lines are both tried, because the rule holds for items of different classes.
    PlyBytes earlyLine;
    earlyLine.Int(3).Dbls({0, 0, 1, 1, 1, 1});
    cases.push_back({"line before the first folio", earlyLine, "before the first folio"});
    cases.push_back({"drive letter outside A..Z", PlyBytes().Int(7).Str("1:").Str("\\\\srv\\x"),
                     "drive letter"});
    cases.push_back({"empty drive", PlyBytes().Int(7).Str("").Str("\\\\srv\\x"), "drive letter"});
    cases.push_back(
        {"non-finite folio", PlyBytes().Int(0).Dbls({kNaN, 1, 1, 1}).Int(0).Int(0), "folio size"});
    cases.push_back({"unknown type", base().Int(38), "Unknown type"});
    cases.push_back({"negative type", base().Int(-1), "Unknown type"});
    for (auto& c : cases) {
        CPlyLayout l;
        EXPECT_EQ(Read(c.bytes.Bytes(), l), 0) << c.what;
        // Checks for a part of the text, so the message may say more, and prints the whole message
        // on failure.
        EXPECT_NE(l.m_strErrorText.find(c.error), std::string::npos)
            << c.what << ": " << l.m_strErrorText;
    }
}

TEST_F(PlyFileTest, EveryTruncationOfARealLayoutReadsCleanly) {
    const std::string full = FourColourPage().Bytes();
    // Repeats the records that FourColourPage writes before its folio; the two have to be changed
    // together.
    const size_t folioStart = PlyBytes().Int(12).Str("RIPPC").Int(35).Bytes().size();
    for (size_t n = 0; n < full.size(); ++n) {
        CPlyLayout l;
        int r = Read(full.substr(0, n), l);
        // Cut after the folio began and before its end record, the folio is still open.
        if (n >= folioStart + 4 || n < 8) {
            EXPECT_EQ(r, 0) << n;
        }
        EXPECT_LE(l.GetFolioCount(), 1);
    }
    // The whole file still reads, so the failures above come from the cuts and not from the data.
    CPlyLayout l;
    EXPECT_EQ(Read(full, l), 1);
}

// Source records are deliberately out of the writer's order, and the expected file is built by
// hand, so both order and content are compared byte by byte.
TEST_F(PlyFileTest, WriteProducesTheRecordsInOrderAndReadsBack) {
    // The writer takes its drive record and computer name from this computer's settings, not from
    // the layout that was read.
    box.SetPlatformIni("[Machine]\nComputerName=OUTPUT1\n[Connections]\nX=\\\\RIP\\data\n");
    PlyBytes b(std::string("ZMEW"), 1296);
    b.Int(256);
    b.Int(33).Int(5).Int(0xFF).Int(14).Int(27).Dbl(1.5).Int(29).Str("cal").Int(31).Str("Die");
    b.Int(44).Str("third").Int(43).Str("first");
    b.FolioStart(500, 400, 1200, 133);
    // Bit 29 is a flag beside the angle 45; the expected file holds a plain 45.
    b.Image(23, "C:/jobs/x.1CX", {1, 2, 3, 4}, (1 << 29) | 45, 7);
    b.Int(3).Dbls({1, 1, 5, 5, 0.5, 0.1});
    b.Int(20).Dbls({10, 10, 20, 1, 0.3}).Int(2);
    b.Int(11).Int(1).Dbl(1).Dbl(2).Int(2).Dbls({3, 4});
    // The reader turns this short text into a long one, so it is written as record 24 with an
    // empty box.
    b.Int(6).Str("F").Dbls({9, 1, 2}).Str("short");
    b.FolioEnd();
    b.FolioStart().Image(2, "C:\\b.1KX").FolioEnd();
    CPlyLayout l;
    ASSERT_EQ(Read(b.Bytes(), l), 1) << l.m_strErrorText;
    // Items that other code adds are written too, the short text form with its own writer.
    auto shortText = std::make_unique<PlyShortTextItem>(PLY_TEXT_SHORT_C);
    SetField(shortText->text, "added");
    shortText->colorNumber = 3;
    // Index 1 is the second folio, so the item comes last in the written file.
    l.GetFolio(1)->push_back(std::move(shortText));
    ASSERT_EQ(l.Write(box.WinPath("out.ply")), 0);
    EXPECT_STREQ(Item<PlyImageItem>(l, 0, 1).storedPath, "C:\\jobs\\x.1CX");

    PlyBytes expect(std::string("ZMEW"), 1296);
    // The writer opens a single folio with the layout's current size, which the second folio set;
    // the 500 by 400 of the first is gone.
    expect.Int(256).FolioStart();  // the values of the last folio read
    expect.Int(7).Str("X:").Str("\\\\RIP\\data");
    expect.Int(27).Dbl(1.5).Int(12).Str("OUTPUT1").Int(29).Str("cal").Int(35).Int(14);
    expect.Int(33).Int(5).Int(0xFF).Int(31).Str("Die").Int(43).Str("first").Int(44).Str("third");
    expect.Image(23, "C:\\jobs\\x.1CX", {1, 2, 3, 4}, 45, 7);
    expect.Int(3).Dbls({1, 1, 5, 5, 0.5, 0.1});
    expect.Int(20).Dbls({10, 10, 20, 1, 0.3}).Int(2);
    expect.Int(11).Int(1).Dbl(1).Dbl(2).Int(2).Dbls({3, 4});
    expect.Int(24).Str("F").Dbls({9, 1, 2}).Str("short").Dbls({0, 0, 0, 0}).Int(0);
    expect.Image(2, "C:\\b.1KX");
    expect.Int(22).Str("").Dbls({0, 0, 0}).Str("added").Int(3);
    expect.FolioEnd();
    EXPECT_EQ(box.ReadFile("out.ply"), expect.Bytes());

    // Everything comes back in the one folio that the writer opened.
    CPlyLayout back;
    ASSERT_EQ(back.Read(box.WinPath("out.ply"), settings), 1) << back.m_strErrorText;
    ASSERT_EQ(back.GetFolioCount(), 1);
    // The header, five items of the first folio, the second folio's image and the added text make
    // 8.
    ASSERT_EQ(back.GetFolio(0)->size(), 8u);
    EXPECT_EQ(back.m_strComputerName, "OUTPUT1");
    // The source had no record 35; the writer adds it.
    EXPECT_EQ(back.m_nFlag35, 1);
    EXPECT_EQ(back.GetFolio(0)->back()->type, PLY_TEXT_C);

    // A folder that does not exist: failure, and nothing is left behind.
    EXPECT_EQ(l.Write(box.WinPath("no/such/out.ply")), -1);
    EXPECT_EQ(l.Write(""), -1);
}

// Rotating and writing look at both type and class, and pass over an item where the two disagree.
// The reader does not build such items, so they are put together by hand.
TEST_F(PlyFileTest, ItemsWhoseClassDoesNotFitTheirTypeAreLeftAlone) {
    CPlyLayout l;
    l.m_dFolioWidth = l.m_dFolioHeight = 100;
    l.m_folios.push_back(std::make_unique<PlyFolio>());
    PlyFolio& f = *l.m_folios.back();
    auto line = std::make_unique<PlyLineItem>(PLY_IMAGE);  // a line under an image's type
    line->x0 = 10;
    line->x1 = 20;
    f.push_back(std::move(line));
    auto text = std::make_unique<PlyTextItem>(PLY_TEXT_SHORT);  // a long text, short type
    text->x = 30;
    f.push_back(std::move(text));
    // A matching item among the odd ones, to show that the writer goes on after skipping.
    f.push_back(std::make_unique<PlyEllipseItem>(PLY_WHITE_CIRCLE));
    ASSERT_EQ(l.Rotate(1), 0);
    // Unchanged positions prove that the turn skipped these items and did not treat them as the
    // class their type suggests.
    EXPECT_EQ(dynamic_cast<PlyLineItem&>(*f[0]).x0, 10);
    EXPECT_EQ(dynamic_cast<PlyTextItem&>(*f[1]).x, 30);
    ASSERT_EQ(l.Write(box.WinPath("odd.ply")), 0);
    CPlyLayout back;
    ASSERT_EQ(back.Read(box.WinPath("odd.ply"), settings), 1);
    ASSERT_EQ(back.GetFolio(0)->size(), 2u);  // the header and the white circle only
    EXPECT_EQ(back.GetFolio(0)->at(1)->type, PLY_WHITE_CIRCLE);
}

// --- What reading costs: counted, never timed -------------------------------------------

TEST_F(PlyFileTest, AlternatePathsAreLookedUpOncePerPage) {
    // 300 pages and 1802 pairs: comparing them one by one would take up to 540600 comparisons,
    // against 300 lookups.
    constexpr int kPages = 300, kPairsPerPage = 6;
    PlyBytes b;
    b.FolioStart();
    for (int i = 0; i < kPages; ++i)
        b.Image(2, "C:\\jobs\\page" + std::to_string(i) + ".1KX");
    // Has the same path as page 0, so an alternate path here would mean that a non-page image was
    // matched.
    b.Image(10, "C:\\jobs\\page0.1KX");  // a placed image, not a page
    for (int i = 0; i < kPages; ++i)
        for (int k = 0; k < kPairsPerPage; ++k) {
            // Pair 0 names the page in other case; the others name no page.
            std::string stored =
                k == 0 ? "c:\\JOBS\\PAGE" + std::to_string(i) + ".1kx"
                       : "C:\\jobs\\other" + std::to_string(k) + "_" + std::to_string(i) + ".1KX";
            b.Int(46).Str(stored).Str("E:\\alt\\" + std::to_string(i));
        }
    // Two more pairs for page 7: of the pairs that name a page, the last one is applied.
    b.Int(46).Str("C:\\jobs\\page7.1KX").Str("E:\\second");
    b.Int(46).Str("C:\\JOBS\\page7.1KX").Str("E:\\third");
    b.FolioEnd();
    CPlyLayout l;
    // The counters belong to the thread and keep counting across tests, so they have to be reset
    // before the read.
    ThisThreadPlyReadCounters() = {};
    ASSERT_EQ(Read(b.Bytes(), l), 1) << l.m_strErrorText;
    EXPECT_LE(ThisThreadPlyReadCounters().alternatePathComparisons, uint64_t{kPages});
    EXPECT_STREQ(Item<PlyImageItem>(l, 0, 1).alternatePath, "E:\\alt\\0");
    // The header is item 0, so page 7 is item 8; its first pair gave "E:\alt\7" and the last one
    // must win.
    EXPECT_STREQ(Item<PlyImageItem>(l, 0, 8).alternatePath, "E:\\third");
    EXPECT_STREQ(Item<PlyImageItem>(l, 0, kPages).alternatePath, "E:\\alt\\299");
    EXPECT_STREQ(Item<PlyImageItem>(l, 0, kPages + 1).alternatePath, "");
}

// The search for colour values goes on past pages without a file or without the key and stops at
// the first match in page order.
TEST_F(PlyFileTest, PageInformationFilesAreLookedUpOncePerFolder) {
    // Two job folders of pages; the first pages have no page-information file or one without
    // the key, and the first with the key is in the second folder, its name in upper case.
    constexpr int kPagesPerFolder = 100;
    PlyBytes b;
    b.FolioStart();
    for (int folder = 0; folder < 2; ++folder)
        for (int i = 0; i < kPagesPerFolder; ++i) {
            std::string name = "job" + std::to_string(folder) + "/p" + std::to_string(i) + ".1KX";
            box.WriteFile(name, "");
            b.Image(2, box.WinPath(name));
        }
    b.FolioEnd();
    box.WriteFile("job0/p3.1KX.inf", "[IMAGE]\r\nColorName=Black\r\n");
    box.WriteFile("job1/P5.1KX.INF", "[IMAGE]\r\nColorValue4=5,6,7,8\r\n");
    // Belongs to a later page than P5, so 9 in the result would mean that the order was not kept.
    box.WriteFile("job1/p6.1KX.inf", "[IMAGE]\r\nColorValue4=9,9,9,9\r\n");
    // Written here and not through the Read helper, so that creating the file is not counted.
    box.WriteFile("job.ply", b.Bytes());
    CPlyLayout l;
    const uint64_t before = layouttest::FileSystemCalls();
    ASSERT_EQ(l.Read(box.WinPath("job.ply"), settings), 1) << l.m_strErrorText;
    const uint64_t calls = layouttest::FileSystemCalls() - before;
    EXPECT_EQ(l.m_colorValue4[0], 5);
    EXPECT_EQ(l.m_colorValue4[3], 8);
    // The layout itself, each folder once, the two files that exist: never once per page.
    EXPECT_LE(calls, 60u);
}

TEST_F(PlyFileTest, ImageItemsHoldLittleMoreThanTheirRecords) {
    // The empty path measures the fixed cost of an item; the one of 47 characters is too long for
    // usual small-string buffers and measures the text as well.
    for (const std::string& path :
         {std::string(), std::string("C:\\jobs\\card\\") + std::string(30, 'p') + ".1KX"}) {
        SCOPED_TRACE(path);
        constexpr int kPages = 4000;
        PlyBytes b;
        b.FolioStart();
        for (int i = 0; i < kPages; ++i)
            b.Image(2, path);
        b.FolioEnd();
        box.WriteFile("big.ply", b.Bytes());
        // Stays alive until the end of the round, so its memory is in both samples and cancels
        // out.
        CPlyLayout warm;  // settings and caches that the first read loads
        ASSERT_EQ(warm.Read(box.WinPath("big.ply"), settings), 1);
        const int64_t before = layouttest::LiveHeapBytes();
        // Allocated on the heap so that the layout object itself counts as held memory.
        auto l = std::make_unique<CPlyLayout>();
        ASSERT_EQ(l->Read(box.WinPath("big.ply"), settings), 1);
        const int64_t held = layouttest::LiveHeapBytes() - before;
        EXPECT_EQ(l->CountImages(), kPages);
        // The limit follows the file size, so a fixed buffer for each path would fail with the
        // empty path, where a record is small.
        EXPECT_LE(held, 4 * static_cast<int64_t>(b.Bytes().size()))
            << held / kPages << " bytes per image";
    }
}

}  // namespace
