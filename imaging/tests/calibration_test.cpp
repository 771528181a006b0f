/*
 * Checks the calibration curve arithmetic, its binary file format and the folder store that keeps
 * named curves. Most curves under test start as a CalBytes value whose Bytes() lays out a file by
 * hand; Decode() turns that into a curve, so the reader is checked against bytes the library did
 * not write. Lut() then samples a channel's 256-entry table. The file tests compare written output
 * with the same hand-made layout and feed damaged variants to both the memory and the disk reader.
 * The list tests work in a sandbox folder where an index file and one curve file per entry must
 * stay in step.
 */
#include "imaging/calibration.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/profile.h"
#include "testsupport/sandbox.h"

using namespace imaging;

namespace {

// A curve file laid out from the format description, independent of the writer under test.
struct CalBytes {
    // The header word right after the magic; a file with a nonzero value here is refused.
    int32_t zero = 0;
    std::string name = "Test";
    std::string description = "made by hand";
    int32_t colorSpace = CAL_COLORSPACE_CMYK;
    int32_t channels = 4;
    int32_t points = 3;
    int32_t measureType = 0;
    // Nonzero, so that a reader or writer dropping the field shows up in the round trip.
    int32_t secondSetting = 7;
    // Given in percent but stored as the distance from 100: 150 goes out as 50 and 0 as -100.
    std::vector<int32_t> percent = {100, 150, 0, 200};
    // One nominal row serves all channels, so the file holds channels + 1 rows of doubles: this
    // one, then a measured row per channel.
    std::vector<double> nominal = {0, 50, 100};
    std::vector<std::vector<double>> measured = {
        {0, 60, 100}, {0, 50, 100}, {0, 40, 90}, {10, 50, 100}};
    // Below 0 means the length is computed from the counts. A negative stored length is therefore
    // given as its unsigned value, such as 0x80000000, which the cast to 32 bits turns negative.
    int64_t lengthOverride = -1;  // the body length field as stored
    size_t cutTo = SIZE_MAX;      // keep only this many bytes

    // Builds the file in order: 12 bytes of magic, a 224-byte header, the body length at offset
    // 236, then a body of 64 fixed bytes followed by the doubles. Counts and rows are written
    // independently of each other, so a test can make them disagree.
    std::string Bytes() const {
        std::string b;
        // Writes the low byte first whatever the byte order of the host. The shift works on the
        // unsigned value so that negative numbers keep their bit pattern.
        auto i32 = [&](int32_t v) {
            for (int k = 0; k < 4; ++k)
                b += static_cast<char>((static_cast<uint32_t>(v) >> (8 * k)) & 0xFF);
        };
        // Copies the bit pattern of the double and writes it low byte first, which also carries
        // NaN through unchanged.
        auto f64 = [&](double d) {
            uint64_t v;
            std::memcpy(&v, &d, 8);
            for (int k = 0; k < 8; ++k)
                b += static_cast<char>((v >> (8 * k)) & 0xFF);
        };
        // Pads with NULs up to the field width. A string that fills the field gets no terminator,
        // which is how a test makes an unterminated name.
        auto text = [&](const std::string& s, size_t field) {
            std::string t = s.substr(0, field);
            t.resize(field, '\0');
            b += t;
        };
        b += "ZM CALIBRATE";
        i32(zero);
        text(name, 64);
        text(description, 128);
        i32(colorSpace);
        b += std::string(24, '\0');
        // The defaults give 64 + (4 + 1) x 3 x 8 = 184. The product is 64 bits wide so that the
        // oversized counts used below do not wrap here.
        int64_t length = 64 + (int64_t{channels} + 1) * points * 8;
        i32(static_cast<int32_t>(lengthOverride >= 0 ? lengthOverride : length));
        i32(channels);
        i32(points);
        i32(measureType);
        i32(secondSetting);
        // The body has 12 slots whatever the channel count is; a slot without a percent holds 0,
        // meaning 100 %.
        for (int c = 0; c < 12; ++c)
            i32(c < static_cast<int>(percent.size()) ? percent[c] - 100 : 0);
        for (double v : nominal)
            f64(v);
        // The rows go out as they stand in the vectors, not as channels and points say.
        for (const auto& row : measured)
            for (double v : row)
                f64(v);
        // Cutting comes last, so the length field still states the full body: cut at 310 bytes, it
        // promises 184 while 70 are left.
        if (b.size() > cutTo)
            b.resize(cutTo);
        return b;
    }
};

std::unique_ptr<CCalibrationCurve> Decode(const std::string& bytes) {
    return DecodeCalFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Returns the table as ints, so that a failed comparison prints numbers instead of characters. The
// result of MakeLut goes to used when a test asks for it; it is 0 when the channel does not exist.
std::vector<int> Lut(const CCalibrationCurve& curve, int channel, double factor = 1.0,
                     int* used = nullptr) {
    uint8_t table[256];
    int u = curve.MakeLut(channel, table, factor);
    if (used)
        *used = u;
    return std::vector<int>(table, table + 256);
}

TEST(CalibrationCurve, NewCmykCurveIsAnIdentityOf1224Bytes) {
    auto curve = NewCalibrationCurve(CAL_COLORSPACE_CMYK);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetChannelCount(), 4);
    EXPECT_EQ(curve->GetPointCount(), 23);
    EXPECT_EQ(curve->GetNominal(6), 15);
    EXPECT_EQ(curve->GetPercent(3), 100);
    std::string bytes;
    ASSERT_TRUE(EncodeCalFile(*curve, bytes));
    EXPECT_EQ(bytes.size(), 1224u);  // 12 + 224 + 4 + 64 + (4 + 1) x 23 x 8

    std::vector<int> identity(256);
    for (int v = 0; v < 256; ++v)
        identity[v] = v;
    // A new curve has measured equal to nominal, so no value may move through the table, rounding
    // included.
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(Lut(*curve, c), identity);
    // Percent 200 doubles: from 128 up the table is full.
    curve->SetPercent(1, 200);
    auto doubled = Lut(*curve, 1);
    // 2 x 127 = 254 still fits, while 2 x 128 = 256 is held at 255.
    EXPECT_EQ(doubled[127], 254);
    EXPECT_EQ(doubled[128], 255);
    EXPECT_EQ(doubled[255], 255);

    EXPECT_EQ(NewCalibrationCurve(CAL_COLORSPACE_GRAY)->GetChannelCount(), 1);
    EXPECT_EQ(NewCalibrationCurve(CAL_COLORSPACE_RGB)->GetChannelCount(), 3);
    // A colour space outside the known values gives no curve at all, so callers have to check for
    // null.
    EXPECT_EQ(NewCalibrationCurve(3), nullptr);
    EXPECT_EQ(NewCalibrationCurve(-1), nullptr);
}

TEST(CalibrationCurve, InterpolationCases) {
    CalBytes f;
    // The colour space stays CMYK: the channel count in the file is independent of it, and five
    // channels are accepted.
    f.channels = 5;
    f.points = 5;
    f.percent = {100, 100, 100, 100, 100};
    f.nominal = {0, 10, 20, 30, 40};
    f.measured = {
        {0, 10, 20, 20, 30},  // a flat stretch
        {5, 10, 20, 30, 40},  // above zero at the first patch
        {0, 20, 40, 60, 80},  // stays below 100: a straight line to 100 % at 100 %
        {-1, 10, 20, 30, 40}, {0, 10, 20, 30, 120},
    };
    // Correction runs the curve backwards: it looks p up among the measured values and returns the
    // nominal value that prints as p. Each channel below covers a different shape of the measured
    // row.
    auto curve = Decode(f.Bytes());
    ASSERT_NE(curve, nullptr);
    const struct {
        int channel;
        double p, expected;
    } cases[] = {
        {0, 20, 20},              // the nominal value of the stretch's first point
        {0, 25, 35},              // 30 + 10 x 5 / 10
        {0, 15, 15},              //
        {1, 2.5, 0},              // p x B[0] / M[0] with B[0] 0
        {1, 7.5, 5},              // 0 + 10 x 2.5 / 5
        {2, 90, 70},              // 40 + (90 - 80) x (100 - 40) / (100 - 80)
        {2, 100, 100},            //
        {2, 50, 25},              //
        {3, -5, 0},               // at or below a first measured value of 0 or less: B[0]
        {4, 110, 30 + 80.0 / 9},  // 30 + 10 x 80 / 90
        {4, 130, 40},             // past a last measured value of 100 or more: B[N - 1]
    };
    for (const auto& c : cases)
        EXPECT_NEAR(curve->Correction(c.channel, c.p), c.expected, 1e-9)
            << "channel " << c.channel << " p " << c.p;

    // The table: E(v) = I(v x 100 / 255) x 255 / 100, rounded half up, here for the line of
    // channel 2 (measured = 2 x nominal up to 80).
    auto lut = Lut(*curve, 2);
    EXPECT_EQ(lut[0], 0);
    // 102 x 100 / 255 = 40, which lies on measured 40 at nominal 20, and 20 x 255 / 100 = 51.
    EXPECT_EQ(lut[102], 51);  // 40 % -> 20 %
    EXPECT_EQ(lut[255], 255);
}

TEST(CalibrationCurve, MakeLutClampsAndFallsBackToTheIdentity) {
    CalBytes f;
    f.channels = 2;
    f.points = 2;
    f.percent = {100, 100};
    // With measured 0 to 100 this gives E(v) = 3.5 x v - 127.5. So v = 30 yields -22.5 and clamps
    // to 0, and v = 200 yields 572.5 and clamps to 255.
    f.nominal = {-50, 300};  // E runs from -127.5 to 765
    const double nan = std::numeric_limits<double>::quiet_NaN();
    f.measured = {{0, 100}, {nan, nan}};
    auto curve = Decode(f.Bytes());
    ASSERT_NE(curve, nullptr);
    auto wide = Lut(*curve, 0);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wide[30], 0);
    EXPECT_EQ(wide[255], 255);
    EXPECT_EQ(wide[200], 255);
    EXPECT_EQ(Lut(*curve, 1), std::vector<int>(256, 0));  // not finite: 0

    // Starts at a value MakeLut is not expected to return, so the 0 checked next must come from
    // the call.
    int used = -1;
    auto identity = Lut(*curve, 2, 1.0, &used);  // channel out of range
    EXPECT_EQ(used, 0);
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(identity[v], v);
    // The factor applies to the fallback identity as well, and a negative index is treated like
    // one past the end.
    auto half = Lut(*curve, -1, 0.5, &used);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(half[255], 128);  // (int)(127.5 + 0.5)
    // 3 x 0.5 = 1.5, and adding 0.5 before truncation gives 2.
    EXPECT_EQ(half[3], 2);
    // A negative factor reports 0 too, even though channel 0 exists, and the whole table is 0.
    EXPECT_EQ(Lut(*curve, 0, -1.0, &used), std::vector<int>(256, 0));
    EXPECT_EQ(used, 0);
    EXPECT_EQ(Lut(*curve, 0, std::numeric_limits<double>::infinity())[10], 0);
}

// Compose folds a measurement taken through a calibration back into that calibration. The old
// measured values move to the positions t, the nominal values corrected by the new measurement,
// and are then sampled again at the nominal points.
TEST(CalibrationCurve, ComposeCorrectsTheCalibrationInUse) {
    CalBytes inUse;
    inUse.channels = 1;
    inUse.points = 3;
    inUse.percent = {100};
    inUse.colorSpace = CAL_COLORSPACE_GRAY;
    inUse.measured = {{0, 60, 100}};
    CalBytes through = inUse;
    through.measured = {{0, 55, 100}};  // the patches printed through the calibration
    auto curve = Decode(inUse.Bytes());
    auto measured = Decode(through.Bytes());
    ASSERT_TRUE(curve && measured);
    ASSERT_TRUE(curve->Compose(*measured));
    // t = [0, 50 x 50 / 55, 100]; u[1] = 60 + 40 x (50 - t1) / (100 - t1) = 60 + 40 / 12.
    EXPECT_NEAR(curve->GetMeasured(0, 0), 0, 1e-12);
    // t1 is 45.45, so nominal 50 lies 4.55 / 54.55 = 1/12 of the way from there to 100, and the
    // measured value rises from 60 to 63.33.
    EXPECT_NEAR(curve->GetMeasured(0, 1), 60 + 40.0 / 12, 1e-9);
    EXPECT_NEAR(curve->GetMeasured(0, 2), 100, 1e-12);
    EXPECT_EQ(curve->GetNominal(0, 1), 50);

    // Composing with an identity measurement changes nothing.
    auto again = Decode(inUse.Bytes());
    auto identity = Decode(inUse.Bytes());
    // Resetting sets measured to nominal, so every t equals its nominal point and sampling returns
    // the old values.
    identity->ResetAll();
    ASSERT_TRUE(again->Compose(*identity));
    EXPECT_NEAR(again->GetMeasured(0, 1), 60, 1e-12);

    // Other counts: nothing happens.
    auto cmyk = NewCalibrationCurve(CAL_COLORSPACE_CMYK);
    // One channel of 3 points meets four channels of 23. Both calls report false, and the check
    // after them shows that the target keeps its values.
    EXPECT_FALSE(curve->Compose(*cmyk));
    EXPECT_FALSE(curve->CopyValues(*cmyk));
    EXPECT_NEAR(curve->GetMeasured(0, 1), 60 + 40.0 / 12, 1e-9);

    auto copy = Decode(through.Bytes());
    ASSERT_TRUE(copy->CopyValues(*curve));
    EXPECT_NEAR(copy->GetMeasured(0, 1), 60 + 40.0 / 12, 1e-9);
    // The reset puts back the nominal 50 over the copied 63.33.
    copy->ResetChannel(0);
    EXPECT_EQ(copy->GetMeasured(0, 1), 50);
}

TEST(CalibrationFile, ReadsWhatIsWrittenAndCarriesEveryField) {
    zmtest::Sandbox box;
    CalBytes f;
    f.name = std::string(70, 'n');          // stored without a NUL in its 64 bytes
    f.description = std::string(200, 'd');  // likewise in its 128
    auto curve = Decode(f.Bytes());
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetName(), std::string(64, 'n'));
    EXPECT_EQ(curve->GetDescription(), std::string(128, 'd'));
    EXPECT_EQ(curve->GetPercent(1), 150);
    EXPECT_EQ(curve->GetPercent(2), 0);
    EXPECT_EQ(curve->GetSecondSetting(), 7);
    EXPECT_EQ(curve->GetMeasured(2, 2), 90);

    const std::string path = box.WinPath("x.cal");
    ASSERT_EQ(WriteCalFile(path, *curve), 1);
    // Read back raw, so the writer is compared byte for byte with the hand-made layout and not
    // merely with its own reader.
    std::string written = box.ReadFile("x.cal");
    // Name and description are cut to 63 and 127 characters so that each keeps its NUL.
    CalBytes expected = f;
    // Bytes() pads the shortened strings with NULs, which supplies the terminator the writer is
    // expected to leave.
    expected.name.resize(63);
    expected.description.resize(127);
    EXPECT_EQ(written, expected.Bytes());
    auto back = ReadCalFile(path);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetName(), std::string(63, 'n'));
    EXPECT_EQ(back->GetPercent(3), 200);
    EXPECT_EQ(back->GetMeasured(3, 0), 10);

    // A body longer than the counts need is accepted.
    CalBytes longer;
    // The 16 extra bytes are also appended below. Without them the stored length would run past
    // the end of the data, which is refused.
    longer.lengthOverride = 64 + 5 * 3 * 8 + 16;
    std::string bytes = longer.Bytes() + std::string(16, '\0');
    EXPECT_NE(Decode(bytes), nullptr);

    // Writing where no file can be made fails.
    EXPECT_EQ(WriteCalFile(box.WinPath("missing\\x.cal"), *curve), 0);
    box.MakeDir("folder.cal");
    EXPECT_EQ(WriteCalFile(box.WinPath("folder.cal"), *curve), 0);
    // A failed write must not remove what already stands under that name, here a folder.
    EXPECT_TRUE(win::DirectoryExists(box.WinPath("folder.cal")));
    EXPECT_EQ(ReadCalFile(box.WinPath("nothing.cal")), nullptr);
}

TEST(CalibrationFile, CorruptFilesAreRefused) {
    zmtest::Sandbox box;
    // Each case starts from a valid file and changes a field or two, so the refusal can be traced
    // to the change.
    struct Case {
        const char* what;
        CalBytes f;
    };
    std::vector<Case> cases;
    auto add = [&](const char* what, auto change) {
        CalBytes f;
        change(f);
        cases.push_back({what, f});
    };
    add("empty", [](CalBytes& f) { f.cutTo = 0; });
    add("cut in the header", [](CalBytes& f) { f.cutTo = 100; });
    // The length field covers bytes 236 to 239, so this cut leaves half of it.
    add("no body length", [](CalBytes& f) { f.cutTo = 238; });
    add("cut in the body", [](CalBytes& f) { f.cutTo = 240 + 70; });
    add("wrong magic", [](CalBytes&) {});
    add("first header word", [](CalBytes& f) { f.zero = 1; });
    add("colour space 3", [](CalBytes& f) { f.colorSpace = 3; });
    add("colour space -1", [](CalBytes& f) { f.colorSpace = -1; });
    add("negative body length", [](CalBytes& f) { f.lengthOverride = 0x80000000LL; });
    add("body length past the end", [](CalBytes& f) { f.lengthOverride = 0x7FFFFFFF; });
    // 72 bytes hold the fixed part and one double, while 4 channels and 3 points need 184.
    add("body length below the counts", [](CalBytes& f) { f.lengthOverride = 64 + 8; });
    add("body length below the fixed part", [](CalBytes& f) { f.lengthOverride = 16; });
    add("no channels", [](CalBytes& f) { f.channels = 0; });
    add("13 channels", [](CalBytes& f) { f.channels = 13; });
    add("negative channels", [](CalBytes& f) { f.channels = -4; });
    add("no points", [](CalBytes& f) { f.points = 0; });
    add("negative points", [](CalBytes& f) { f.points = -3; });
    // (C + 1) x N x 8 wraps in 32 bits to a small number.
    add("counts that wrap", [](CalBytes& f) {
        f.channels = 1;
        // (1 + 1) x 0x10000001 x 8 is 0x100000010, whose low 32 bits are 16. Size arithmetic in 32
        // bits would ask for 64 + 16 bytes and find them present.
        f.points = 0x10000001;
        f.lengthOverride = 64 + 5 * 3 * 8;
    });
    add("huge point count", [](CalBytes& f) {
        f.points = 0x7FFFFFFF;
        // The stored length matches the bytes present, so the refusal has to come from the point
        // count.
        f.lengthOverride = 64 + 5 * 3 * 8;
    });
    for (auto& c : cases) {
        std::string bytes = c.f.Bytes();
        // The magic is a literal in Bytes(), so this case is spoiled afterwards. Changing one
        // letter to lower case is enough: the comparison is exact.
        if (std::string(c.what) == "wrong magic")
            bytes[3] = 'c';
        EXPECT_EQ(Decode(bytes), nullptr) << c.what;
        // The same bytes go through a file too, since reading from disk must refuse whatever
        // decoding from memory refuses.
        box.WriteFile("bad.cal", bytes);
        EXPECT_EQ(ReadCalFile(box.WinPath("bad.cal")), nullptr) << c.what;
    }
    EXPECT_EQ(DecodeCalFile(nullptr, 0), nullptr);
}

TEST(CalibrationList, AddFindRemoveIgnoringCase) {
    zmtest::Sandbox box;
    box.MakeDir("Config/Calibrate");
    CCalibrationList list;
    // Load appends the missing backslash. The index path and the curve paths are the folder plus a
    // name, so they depend on it.
    list.Load(box.WinPath("Config\\Calibrate"));  // no trailing backslash
    EXPECT_EQ(list.GetFolder(), box.WinPath("Config\\Calibrate") + "\\");
    EXPECT_EQ(list.GetIndexPath(), list.GetFolder() + "calibrate.inf");
    EXPECT_TRUE(list.GetEntries().empty());

    auto curve = NewCalibrationCurve(CAL_COLORSPACE_CMYK);
    curve->SetName("Press Ink");
    curve->SetDescription("coated stock");
    curve->SetMeasured(0, 11, 60);
    CalibrationEntry* added = list.Add(*curve);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->name, "Press Ink");
    auto gray = NewCalibrationCurve(CAL_COLORSPACE_GRAY);
    gray->SetName("Film");
    ASSERT_NE(list.Add(*gray), nullptr);
    EXPECT_EQ(box.ReadFile("Config/Calibrate/Press Ink.cal").size(), 1224u);
    // The default of -1 differs from the stored 2, so a missing key cannot pass.
    EXPECT_EQ(win::ProfileGetInt(list.GetIndexPath(), "Press Ink", "ColorSpace", -1), 2);
    EXPECT_EQ(win::ProfileGetString(list.GetIndexPath(), "Press Ink", "Description"),
              "coated stock");

    // The entry keeps its address although another one was added after it, so pointers returned by
    // Add stay usable while the list grows.
    EXPECT_EQ(list.Find("PRESS INK"), added);
    EXPECT_TRUE(list.Exists("press ink"));
    EXPECT_FALSE(list.Exists("Press"));

    // A second list reads the same store, with the folder given with its backslash.
    CCalibrationList other;
    // A backslash already present must not be doubled.
    other.Load(box.WinPath("Config\\Calibrate") + "\\");
    ASSERT_EQ(other.GetEntries().size(), 2u);
    EXPECT_EQ(other.GetEntries()[0]->name, "Press Ink");
    EXPECT_EQ(other.GetEntries()[0]->description, "coated stock");
    EXPECT_EQ(other.GetEntries()[1]->colorSpace, CAL_COLORSPACE_GRAY);
    std::vector<CalibrationEntry*> cmyk;
    other.GetEntriesOfColorSpace(cmyk, CAL_COLORSPACE_CMYK);
    ASSERT_EQ(cmyk.size(), 1u);
    EXPECT_EQ(cmyk[0]->name, "Press Ink");

    // Curves and tables by name, ignoring case.
    auto loaded = other.LoadCurve("press ink");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetMeasured(0, 11), 60);
    auto table = other.MakeLut("PRESS INK", 0, 1.0);
    ASSERT_NE(table, nullptr);
    EXPECT_LT(table[128], 128);  // measured darker at 50 %: less ink asked for
    // An unknown name still yields a table, the identity, so callers need no null check for a
    // missing calibration.
    auto missing = other.MakeLut("Nothing", 0, 1.0);
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(missing[v], v);

    // Remove with the curve file already gone still removes the index section.
    ASSERT_TRUE(win::DeleteFile(box.WinPath("Config\\Calibrate\\Press Ink.cal")));
    EXPECT_TRUE(other.Remove(other.Find("press ink")));
    EXPECT_EQ(other.Find("Press Ink"), nullptr);
    EXPECT_FALSE(other.Remove(nullptr));
    // The pointer belongs to the first list, which has not been reloaded yet. Remove looks for an
    // entry of its own list and reports false otherwise.
    EXPECT_FALSE(other.Remove(added));  // an entry of another list
    EXPECT_TRUE(other.Remove(other.Find("FILM")));
    EXPECT_FALSE(box.Exists("Config/Calibrate/Film.cal"));
    // The first list still holds both entries in memory; loading again makes it see what the other
    // list removed from the store.
    list.Load(list.GetFolder());
    EXPECT_TRUE(list.GetEntries().empty());
}

TEST(CalibrationList, NamesCannotLeaveTheFolder) {
    zmtest::Sandbox box;
    box.MakeDir("cal");
    box.MakeDir("outside");
    auto secret = NewCalibrationCurve(CAL_COLORSPACE_CMYK);
    secret->SetMeasured(0, 22, 10);
    // The outside file really exists, so a null result below comes from the name being refused and
    // not from a missing file.
    ASSERT_EQ(WriteCalFile(box.WinPath("outside\\secret.cal"), *secret), 1);
    // Index sections are names too. Three of them hold path characters and are skipped on loading,
    // which leaves the one plain name.
    box.WriteFile("cal/calibrate.inf",
                  "[..\\outside\\secret]\r\nColorSpace=2\r\n[../outside/secret]\r\nColorSpace=2\r\n"
                  "[C:\\x]\r\nColorSpace=2\r\n[Good]\r\nColorSpace=2\r\nDescription=fine\r\n");
    CCalibrationList list;
    list.Load(box.WinPath("cal"));
    ASSERT_EQ(list.GetEntries().size(), 1u);
    EXPECT_EQ(list.GetEntries()[0]->name, "Good");
    EXPECT_EQ(list.LoadCurve("..\\outside\\secret"), nullptr);
    EXPECT_EQ(list.GetCalPath("../outside/secret"), "");
    auto table = list.MakeLut("..\\outside\\secret", 0, 1.0);
    EXPECT_EQ(table[255], 255);  // the identity, not the outside curve
    secret->SetName("..\\outside\\evil");
    EXPECT_EQ(list.Add(*secret), nullptr);
    // Names become section lines in the index, so one with a line break is refused as well.
    EXPECT_EQ(list.SaveCurve("a\nb", *secret), 0);
    EXPECT_FALSE(box.Exists("outside/evil.cal"));
    EXPECT_EQ(list.GetEntries().size(), 1u);
}

TEST(CalibrationList, FailedAddChangesNothing) {
    zmtest::Sandbox box;
    CCalibrationList list;
    // The folder does not exist, so the curve file cannot be written. Add must then leave neither
    // an entry in memory nor an index on disk.
    list.Load(box.WinPath("no\\such\\folder"));
    auto curve = NewCalibrationCurve(CAL_COLORSPACE_CMYK);
    curve->SetName("A");
    EXPECT_EQ(list.Add(*curve), nullptr);
    EXPECT_TRUE(list.GetEntries().empty());
    EXPECT_FALSE(win::FileExists(list.GetIndexPath()));
}

}  // namespace
