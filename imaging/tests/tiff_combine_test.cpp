/*
 * Small grey files are written into a sandbox, combined or checked by the library, and the results
 * read back from disk. Expected pixels are computed from the same functions that filled the
 * inputs, so they do not depend on the library's own mixing. The pair tests fold a spot file into
 * a target that is replaced in place, and a failure must leave that target byte for byte as it
 * was. The tests of several inputs write a separate output, where a refusal leaves an older file
 * alone but a failed read deletes it. Both combining calls return 1 for success and 0 for failure,
 * while the source check has four results of its own.
 */
#include "imaging/tiff_combine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/tif_file.h"
#include "platform/files.h"
#include "support/grey_tiff.h"
#include "support/tif_test_support.h"
#include "testsupport/sandbox.h"

using namespace imaging;
using namespace tiftest;

namespace {

// Each test gets its own sandbox, with the temp folder inside it, so that TempEmpty can tell
// whether a call left a working file behind.
class TiffCombineTest : public ::testing::Test {
  protected:
    TiffCombineTest() {
        sb.MakeDir("tmp");
        // The library takes its temp folder from this setting; without it TempEmpty would watch a
        // folder that is not the one in use.
        sb.SetPlatformIni("[Machine]\nComputerName=TESTHOST\nTempPath=" + sb.Path("tmp") + "\n");
    }

    std::string W(const std::string& rel) const { return sb.WinPath(rel); }
    void Write(const std::string& rel, const GreyFile& f) const {
        // A failed ASSERT here leaves this helper but not the calling test, which goes on to its
        // next statement.
        ASSERT_TRUE(WriteGrey(W(rel), f)) << rel;
    }
    // The default of 40 rows is more than the 32 rows of an output strip, so results span two
    // strips, the second with 8 rows.
    static GreyFile Constant(uint8_t v, int32_t width = 5, int32_t height = 40) {
        GreyFile f;
        f.width = width;
        f.height = height;
        // The value is captured by copy because the function lives on in the returned GreyFile
        // after v is gone.
        f.value = [v](int32_t, int32_t) { return v; };
        return f;
    }
    ZMIMGINFO InfoOf(const std::string& rel) const {
        ZMIMGINFO info{};
        CTifFile f;
        EXPECT_TRUE(f.Open(W(rel).c_str())) << rel;
        f.GetImgInfo(&info);
        return info;
    }
    // The bytes come row after row without padding, which is why the tests can compare them with
    // vectors of width x height x channels.
    std::vector<uint8_t> Pixels(const std::string& rel) const { return ReadImage(W(rel)); }
    // Nothing left in the temp folder.
    bool TempEmpty() const { return std::filesystem::is_empty(sb.Path("tmp")); }

    zmtest::Sandbox sb;
};

// --- CombineTiffPair -----------------------------------------------------------------------

TEST_F(TiffCombineTest, PairTakesTheLargerOfTargetAndTint) {
    // The tint is spot x factor, truncated and held at 255; the expected value is the larger of
    // tint and target. Spot 3 at 0.5 gives 1.5, so 1, and spot 200 at 2.0 gives 400, so 255.
    struct Case {
        double factor;
        uint8_t spot, target, expected;
    };
    const Case cases[] = {
        {128 / 255.0, 200, 120, 120},                       // the target is stronger
        {128 / 255.0, 200, 50, 100},                        // (int)(200 x 128 / 255) = (int)100.39
        {128 / 255.0, 0, 77, 77},                           // no spot: the target as it was
        {1.0, 255, 0, 255},           {0.5, 3, 0, 1},       // truncated
        {0.0, 200, 10, 10},           {2.0, 200, 10, 255},  // held at full strength
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.factor << " " << int{c.spot} << " " << int{c.target});
        Write("spot", Constant(c.spot));
        // The target has to be written anew for each case, since the call before replaced it with
        // its result.
        Write("target", Constant(c.target));
        ASSERT_EQ(CombineTiffPair(W("spot").c_str(), W("target").c_str(), 1, 0, c.factor), 1);
        EXPECT_EQ(Pixels("target"), std::vector<uint8_t>(5 * 40, c.expected));
        EXPECT_TRUE(TempEmpty());
    }
    // These properties do not depend on the pixel values, so looking at the target of the last
    // case is enough.
    const ZMIMGINFO info = InfoOf("target");
    EXPECT_EQ(info.imageType, kTifImageWhiteIsZero);
    EXPECT_EQ(info.rowsPerStrip, 32);
    EXPECT_EQ(info.xResolution, 300);
    EXPECT_EQ(info.yResolution, 300);
}

TEST_F(TiffCombineTest, PairWithoutTargetMakesOneFromTheSpotAlone) {
    GreyFile spot;
    spot.width = 9;
    // The pattern runs through many values, odd ones included. At x 8, y 39 it is (248 + 273) %
    // 256 = 9, and the expected half is 4, the same truncation as the factor 0.5 gives.
    spot.value = [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 31 + y * 7) % 256); };
    Write("spot", spot);
    std::vector<uint8_t> expected;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 9; ++x)
            expected.push_back(static_cast<uint8_t>(spot.value(x, y) / 2));
    // No file, and a file that is no TIFF, are both no target.
    for (bool junk : {false, true}) {
        SCOPED_TRACE(junk ? "not a TIFF" : "missing");
        // The order matters little to the result: the first pass removes any target, and the
        // second overwrites the one the first pass made.
        if (junk)
            sb.WriteFile("target", "no image here");
        else
            win::DeleteFile(W("target"));
        // A resolution of 150 is just recorded in the new target here: the size stays 9 by 40.
        // CombineTiffs treats its resolution differently and scales the pixels to it.
        ASSERT_EQ(CombineTiffPair(W("spot").c_str(), W("target").c_str(), 5, 150, 0.5), 1);
        EXPECT_EQ(Pixels("target"), expected);
        const ZMIMGINFO info = InfoOf("target");
        EXPECT_EQ(info.width, 9);
        EXPECT_EQ(info.height, 40);
        EXPECT_EQ(info.compression, 5);
        EXPECT_EQ(info.xResolution, 150);
        EXPECT_EQ(info.yResolution, 150);
        EXPECT_TRUE(TempEmpty());
    }
}

TEST_F(TiffCombineTest, PairKeepsTheSpotWidthAndTheSmallerHeight) {
    GreyFile spot = Constant(100, 6, 40);
    // Odd columns give a tint of 100, which beats the target's 60, and even columns have no spot
    // and show the target. This replaces the constant 100 set above.
    spot.value = [](int32_t x, int32_t) { return static_cast<uint8_t>(x % 2 ? 200 : 0); };
    Write("spot", spot);
    // A narrower, lower target counts as 0 past its width; a wider, taller one is cut.
    for (auto [width, height] : {std::pair{4, 33}, std::pair{9, 50}}) {
        SCOPED_TRACE(width);
        Write("target", Constant(60, width, height));
        ASSERT_EQ(CombineTiffPair(W("spot").c_str(), W("target").c_str(), 1, 0, 0.5), 1);
        // The smaller height wins: 33 rows for the target of 33, and 40 for the one of 50.
        const int32_t rows = std::min(height, 40);
        std::vector<uint8_t> expected;
        // A row is 60 100 60 100 0 100 with the target 4 wide, and 60 100 60 100 60 100 with the
        // one 9 wide.
        for (int32_t y = 0; y < rows; ++y)
            for (int32_t x = 0; x < 6; ++x)
                expected.push_back(x % 2 ? 100 : x < width ? 60 : 0);
        EXPECT_EQ(Pixels("target"), expected);
        const ZMIMGINFO info = InfoOf("target");
        EXPECT_EQ(info.width, 6);
        EXPECT_EQ(info.height, rows);
    }
}

TEST_F(TiffCombineTest, PairRefusalsLeaveTheTargetAsItWas) {
    struct Case {
        const char* what;
        GreyFile spot, target;
        double factor;
    };
    GreyFile spot = Constant(200), target = Constant(50);
    // Takes its file by value and changes the copy, so every case starts from the same sound file
    // and differs in the named property.
    auto with = [](GreyFile f, auto change) {
        change(f);
        return f;
    };
    // In the case of unequal resolutions the target has the same 300 by 600 as the spot. The two
    // files agree, so it is the inequality within the spot that must be refused, not a mismatch
    // between them.
    const Case cases[] = {
        {"1-bit target", spot, with(target, [](GreyFile& f) { f.bits = 1; }), 0.5},
        {"16-bit target", spot, with(target, [](GreyFile& f) { f.bits = 16; }), 0.5},
        {"target at 600 dpi", spot,
         with(target, [](GreyFile& f) { f.xResolution = f.yResolution = 600; }), 0.5},
        {"target of another y resolution", spot,
         with(target, [](GreyFile& f) { f.yResolution = 301; }), 0.5},
        {"target of another image type", spot,
         with(target, [](GreyFile& f) { f.imageType = kTifImageBlackIsZero; }), 0.5},
        {"1-bit spot", with(spot, [](GreyFile& f) { f.bits = 1; }), target, 0.5},
        {"spot of unequal resolutions", with(spot, [](GreyFile& f) { f.yResolution = 600; }),
         with(target, [](GreyFile& f) { f.yResolution = 600; }), 0.5},
        {"NaN factor", spot, target, std::nan("")},
        {"negative factor", spot, target, -0.5},
        {"infinite factor", spot, target, HUGE_VAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("spot", c.spot);
        Write("target", c.target);
        // Whole files are compared, not pixels, so even a rewrite with the same image but another
        // layout or other tags would fail the test.
        const std::string before = sb.ReadFile("target");
        EXPECT_EQ(CombineTiffPair(W("spot").c_str(), W("target").c_str(), 1, 0, c.factor), 0);
        EXPECT_EQ(sb.ReadFile("target"), before);
        EXPECT_TRUE(TempEmpty());
    }
    // A missing spot file.
    EXPECT_EQ(CombineTiffPair(W("none").c_str(), W("target").c_str(), 1, 0, 0.5), 0);
    // The target still opens with its image type after the call with a missing spot, so that call
    // did not replace it either.
    EXPECT_EQ(InfoOf("target").imageType, kTifImageWhiteIsZero);
}

TEST_F(TiffCombineTest, PairDamagedFilesFailAndLeaveTheTargetAsItWas) {
    GreyFile spot = Constant(200);
    spot.value = [](int32_t x, int32_t y) { return static_cast<uint8_t>(x + y); };
    Write("good", spot);
    const std::string good = sb.ReadFile("good");
    const std::string cut = good.substr(0, good.size() / 2);
    // The helper gives an empty string when it cannot make the damaged file, and the assertion
    // below stops the test before it runs on nothing.
    const std::string shortStrip = ShortThirdStrip(good);
    ASSERT_FALSE(shortStrip.empty());
    {
        // The short strip fails the reads, not the open.
        sb.WriteFile("short", shortStrip);
        CTifFile f;
        ASSERT_TRUE(f.Open(W("short").c_str()));
        std::vector<uint8_t> row(5);
        int32_t y = 0;
        // Counts the rows read before the first failure. It must end at 16: the two strips before
        // the damaged one hold 8 rows each and still decode.
        while (y < 40 && f.ReadLine(row.data()))
            ++y;
        EXPECT_EQ(y, 16);
    }
    struct Case {
        const char* what;
        std::string spot, target;  // the target empty: a sound one
    };
    // The damage is put in the spot and in the target in turn, because both are read while the
    // result is made.
    const Case cases[] = {
        {"spot cut in half", cut, ""},
        {"spot with a short strip", shortStrip, ""},
        {"target with a short strip", good, shortStrip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sb.WriteFile("spot", c.spot);
        if (c.target.empty())
            Write("target", Constant(50));
        else
            sb.WriteFile("target", c.target);
        const std::string before = sb.ReadFile("target");
        // With a short strip the files open and the first 16 rows can be read, so the failure may
        // come in the middle of the work. The result must still not reach the target, nor a
        // working file stay behind.
        EXPECT_EQ(CombineTiffPair(W("spot").c_str(), W("target").c_str(), 1, 0, 0.5), 0);
        EXPECT_EQ(sb.ReadFile("target"), before);
        EXPECT_TRUE(TempEmpty());
    }
}

// --- CheckTiffSources ----------------------------------------------------------------------

TEST_F(TiffCombineTest, CheckSourcesTellsWhetherTheTargetIsUpToDate) {
    constexpr int64_t kTime = 1700000000;
    constexpr int64_t kMissing = INT64_MIN;
    // The results are 0 for up to date, 1 for a missing source, -1 for a target that is absent, no
    // TIFF or of another depth, and -2 for a newer source. The sources are judged in order and the
    // first one at fault decides, as the two last cases show.
    struct Case {
        const char* what;
        const char* target;  // "tif", "text" or "none"
        int bits;
        int64_t a, b;  // the sources' times after the target's, seconds; or missing
        int expected;
    };
    const Case cases[] = {
        {"older sources", "tif", 8, -100, -1, 0},
        {"same second, later within it", "tif", 8, 0, 0, 0},
        {"another depth", "tif", 24, -100, -1, -1},
        {"no target", "none", 8, -100, -1, -1},
        {"target no TIFF", "text", 8, -100, -1, -1},
        {"second source missing", "tif", 8, -100, kMissing, 1},
        {"first source newer", "tif", 8, 1, -1, -2},
        {"newer before missing", "tif", 8, 1, kMissing, -2},
        {"missing before newer", "tif", 8, kMissing, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what the case before left, so that "none" really means no target.
        win::DeleteFile(W("target"));
        if (std::string(c.target) == "tif")
            Write("target", Constant(1));
        else if (std::string(c.target) == "text")
            sb.WriteFile("target", "text");
        if (win::FileExists(W("target"))) {
            // Target and sources share the second kTime when their offset is 0, but the target has
            // 100 and the sources 900 as the part within it. Result 0 for that case means that
            // whole seconds are compared.
            ASSERT_TRUE(win::SetFileModTime(W("target"), kTime, 100));
        }
        const char* names[] = {"a", "b"};
        const int64_t times[] = {c.a, c.b};
        for (int i = 0; i < 2; ++i) {
            win::DeleteFile(W(names[i]));
            if (times[i] == kMissing)
                continue;
            // Plain text is enough for a source: its presence and its time are what count, not its
            // content.
            sb.WriteFile(names[i], "source");
            ASSERT_TRUE(win::SetFileModTime(W(names[i]), kTime + times[i], 900)) << names[i];
        }
        // The strings are named because the array below holds pointers into them, which must stay
        // valid during the call.
        const std::string a = W("a"), b = W("b");
        const char* sources[] = {a.c_str(), b.c_str()};
        EXPECT_EQ(CheckTiffSources(sources, W("target").c_str(), 2, c.bits), c.expected);
    }
    // No sources: the target alone decides.
    EXPECT_EQ(CheckTiffSources(nullptr, W("target").c_str(), 0, 8), 0);
}

// --- CombineTiffs --------------------------------------------------------------------------

class CombineTiffsTest : public TiffCombineTest {
  protected:
    // C, M, Y and K files: Y narrower, K taller than the others.
    void FourInputs() {
        // K has 45 rows against 40 in the others, so its last 5 must be missing from the output; Y
        // ends at column 29.
        GreyFile c = Constant(0, 37, 40), m = c, y = Constant(0, 30, 40), k = Constant(0, 37, 45);
        c.value = [](int32_t x, int32_t y) { return static_cast<uint8_t>(x + y); };
        m.value = [](int32_t x, int32_t y) { return static_cast<uint8_t>(200 - x - y); };
        y.value = [](int32_t x, int32_t) { return static_cast<uint8_t>(255 - x); };
        // The product wraps modulo 256: x 36, y 39 make 1404, stored as 124.
        k.value = [](int32_t x, int32_t y) { return static_cast<uint8_t>(x * y); };
        const GreyFile files[] = {c, m, y, k};
        for (int i = 0; i < 4; ++i) {
            Write(names[i], files[i]);
            values[i] = files[i].value;
            widths[i] = files[i].width;
            paths[i] = W(names[i]);
            // Points into paths, so an entry of paths must not be changed while inputs is in use.
            inputs[i] = paths[i].c_str();
        }
    }
    // The interleaved rows expected of the inputs, each through its table, for `count`
    // channels of `width` x `height`.
    std::vector<uint8_t> Expected(int count, int32_t width, int32_t height,
                                  const unsigned char* const* tables = nullptr) const {
        std::vector<uint8_t> out(static_cast<size_t>(width) * height * count, 0);
        // There are four inputs at most, so with a count of 16 channels 4 to 15 keep their 0.
        for (int c = 0; c < count && c < 4; ++c) {
            // A null pointer and an empty path both mean an absent channel.
            if (!inputs[c] || !inputs[c][0])
                continue;
            // Columns past an input's own width stay 0 and do not go through its table. The width
            // passed in must be no less than that of any input, or pixels would land in the next
            // row.
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < widths[c]; ++x) {
                    const uint8_t v = values[c](x, y);
                    out[(static_cast<size_t>(y) * width + x) * count + c] =
                        tables && tables[c] ? tables[c][v] : v;
                }
        }
        return out;
    }

    const char* names[4] = {"JOB.1CXCT", "JOB.2MXCT", "JOB.3YXCT", "JOB.4KXCT"};
    Pixel values[4];
    int32_t widths[4] = {};
    std::string paths[4];
    const char* inputs[4] = {};
    // Can call W here because the base class, with its sandbox, is constructed before this member.
    std::string out = W("JOB.1.tif");
};

TEST_F(CombineTiffsTest, FourInputsOneAbsentMakeACmykFile) {
    FourInputs();
    unsigned char invert[256], half[256];
    for (int v = 0; v < 256; ++v) {
        invert[v] = static_cast<unsigned char>(255 - v);
        half[v] = static_cast<unsigned char>(v / 2);
    }
    // Magenta has a table although it is absent, so the call must cope with a table that has no
    // input. Yellow has an input but no table and passes through unchanged.
    const unsigned char* const tables[4] = {invert, half, nullptr, half};
    for (bool withTables : {false, true}) {
        SCOPED_TRACE(withTables ? "tables" : "no tables");
        inputs[1] = withTables ? "" : nullptr;  // magenta absent either way
        const unsigned char* const* t = withTables ? tables : nullptr;
        ASSERT_EQ(CombineTiffs(inputs, out.c_str(), 4, 1, 0, 1.0, t), 1);
        const ZMIMGINFO info = InfoOf("JOB.1.tif");
        EXPECT_EQ(info.imageType, kTifImageCmyk);
        EXPECT_EQ(info.width, 37);
        EXPECT_EQ(info.height, 40);
        EXPECT_EQ(info.samplesPerPixel, 4);
        EXPECT_EQ(info.bitsPerSample, 8);
        EXPECT_EQ(info.rowsPerStrip, 32);
        EXPECT_EQ(info.xResolution, 300);
        EXPECT_EQ(info.yResolution, 300);
        EXPECT_EQ(Pixels("JOB.1.tif"), Expected(4, 37, 40, t));
    }
}

TEST_F(CombineTiffsTest, TheImageTypeFollowsTheCount) {
    FourInputs();
    struct Case {
        int count;
        int32_t imageType;
    };
    // Three channels make RGB and four CMYK; the other counts tried give black-is-zero. 16 is the
    // largest count accepted, as 17 is among the refusals.
    const Case cases[] = {{1, kTifImageBlackIsZero},
                          {2, kTifImageBlackIsZero},
                          {3, kTifImageRgb},
                          {4, kTifImageCmyk},
                          {16, kTifImageBlackIsZero}};
    // The first `count` inputs (at most the four), the other channels absent.
    const char* many[16] = {};
    // Fills the first 4 of 16 entries. The 12 null ones are absent channels, which the output
    // still holds as zeros.
    std::copy(inputs, inputs + 4, many);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        ASSERT_EQ(CombineTiffs(many, out.c_str(), c.count, 5, 0, 1.0, nullptr), 1);
        const ZMIMGINFO info = InfoOf("JOB.1.tif");
        EXPECT_EQ(info.imageType, c.imageType);
        EXPECT_EQ(info.samplesPerPixel, c.count);
        EXPECT_EQ(info.compression, 5);
        EXPECT_EQ(info.width, 37);
        EXPECT_EQ(info.height, 40);
        EXPECT_EQ(Pixels("JOB.1.tif"), Expected(c.count, 37, 40));
    }
}

TEST_F(CombineTiffsTest, AFactorOtherThanOneScalesTheOutput) {
    // Flat inputs keep their value however the scaler weighs neighbouring pixels, so the expected
    // bytes do not depend on its method.
    GreyFile flat = Constant(90, 36, 40);
    Write("a", flat);
    flat.value = [](int32_t, int32_t) { return uint8_t{30}; };
    Write("b", flat);
    const std::string a = W("a"), b = W("b");
    const char* two[] = {a.c_str(), b.c_str()};
    struct Case {
        double resolution, scale;
        int32_t width, height;
        double outResolution;
    };
    // The factor is the scale times the wanted resolution over the inputs' 300, with 0 standing
    // for 300 itself. So 150 gives 0.5 and 18 by 20 pixels, and 600 gives 2 and 72 by 80. Scale
    // 0.5 with resolution 0 also halves the size but leaves 300 in the file.
    const Case cases[] = {
        {0, 0.5, 18, 20, 300},
        {150, 1.0, 18, 20, 150},
        {600, 1.0, 72, 80, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.resolution << " x " << c.scale);
        ASSERT_EQ(CombineTiffs(two, out.c_str(), 2, 1, c.resolution, c.scale, nullptr), 1);
        const ZMIMGINFO info = InfoOf("JOB.1.tif");
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        EXPECT_EQ(info.xResolution, c.outResolution);
        EXPECT_EQ(info.yResolution, c.outResolution);
        std::vector<uint8_t> expected;
        // Each pixel is one byte of each input, side by side: 18 by 20 pixels make 360 pairs, 720
        // bytes.
        for (int32_t p = 0; p < c.width * c.height; ++p) {
            expected.push_back(90);
            expected.push_back(30);
        }
        EXPECT_EQ(Pixels("JOB.1.tif"), expected);
    }
}

TEST_F(CombineTiffsTest, RefusalsMakeNoOutput) {
    FourInputs();
    GreyFile g = Constant(10, 37, 40);
    g.xResolution = g.yResolution = 0;
    Write("nodpi", g);
    g = Constant(10, 37, 40);
    g.yResolution = 600;
    Write("unequal", g);
    g = Constant(10, 37, 40);
    g.xResolution = g.yResolution = 600;
    Write("600dpi", g);
    g = Constant(10, 37, 40);
    g.bits = 16;
    Write("16bit", g);
    g = Constant(10, 37, 40);
    g.imageType = kTifImageBlackIsZero;
    Write("black", g);
    sb.WriteFile("text", "no image");
    struct Case {
        const char* what;
        const char* first;  // replaces the first input ("-": keeps it)
        const char* last;   // replaces the last input
        int count;
        double resolution, scale;
    };
    // The negative resolution comes with a negative scale on purpose: -300 / 300 x -1 is a factor
    // of 1, which looks valid, so the signs have to be checked before they are multiplied.
    const Case cases[] = {
        {"inputs without resolution", "nodpi", "-", 1, 0, 1.0},
        {"inputs without resolution, output at 300", "nodpi", "-", 1, 300, 1.0},
        {"scale 0", "-", "-", 4, 0, 0.0},
        {"negative scale", "-", "-", 4, 0, -1.0},
        {"negative resolution", "-", "-", 4, -300, -1.0},
        {"NaN scale", "-", "-", 4, 0, std::nan("")},
        {"NaN resolution", "-", "-", 4, std::nan(""), 1.0},
        {"factor beyond the scaler", "-", "-", 4, 300, 64.0},
        {"count 0", "-", "-", 0, 0, 1.0},
        {"count 17", "-", "-", 17, 0, 1.0},
        {"first of unequal resolutions", "unequal", "-", 4, 0, 1.0},
        {"another resolution", "-", "600dpi", 4, 0, 1.0},
        {"16 bits", "-", "16bit", 4, 0, 1.0},
        {"another image type", "-", "black", 4, 0, 1.0},
        {"no TIFF", "-", "text", 4, 0, 1.0},
        {"missing", "-", "none", 4, 0, 1.0},
        {"no inputs", "", "", 4, 0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Has 17 entries so that the case with count 17 stays inside the array whatever the call
        // reads.
        const char* many[17] = {};
        std::copy(inputs, inputs + 4, many);
        const std::string first = W(c.first), last = W(c.last);
        // An absent first input is given as an empty path and an absent last one as null, so the
        // case without inputs covers both forms.
        if (std::string(c.first) != "-")
            many[0] = c.first[0] ? first.c_str() : "";
        if (std::string(c.last) != "-")
            many[3] = c.last[0] ? last.c_str() : nullptr;
        // Clears the two middle inputs as well, which leaves the call with no input at all.
        if (!c.first[0])
            many[1] = many[2] = nullptr;
        // The pass before ended with an older file under this name, which would hide whether this
        // call made one.
        win::DeleteFile(out);
        EXPECT_EQ(CombineTiffs(many, out.c_str(), c.count, 1, c.resolution, c.scale, nullptr), 0);
        EXPECT_FALSE(win::FileExists(out));
        // A file of that name is left as it was.
        sb.WriteFile("JOB.1.tif", "older");
        EXPECT_EQ(CombineTiffs(many, out.c_str(), c.count, 1, c.resolution, c.scale, nullptr), 0);
        EXPECT_EQ(sb.ReadFile("JOB.1.tif"), "older");
    }
}

TEST_F(CombineTiffsTest, AFailedReadDeletesTheOutput) {
    FourInputs();
    // Only the third strip of K is damaged, so the inputs pass the checks made on opening and the
    // failure comes while rows are read.
    sb.WriteFile(names[3], ShortThirdStrip(sb.ReadFile(names[3])));
    // Scale 0.5 sends the rows through the scaler as well, and a failed read must have the same
    // outcome there.
    for (double scale : {1.0, 0.5}) {
        SCOPED_TRACE(scale);
        // Written again for each pass, since the call is expected to delete it. Unlike after a
        // refusal, the older file is lost here.
        sb.WriteFile("JOB.1.tif", "older");
        EXPECT_EQ(CombineTiffs(inputs, out.c_str(), 4, 1, 0, scale, nullptr), 0);
        EXPECT_FALSE(win::FileExists(out));
    }
}

}  // namespace
