/*
 * Checks the merging of separate cyan, magenta, yellow and black contones into one RGB TIFF, from
 * a single merge up to a walk over a folder tree. The base fixture writes random contones into a
 * sandbox, runs MergeSeparations on them and compares the decoded output with a pixel-by-pixel
 * expectation. Further tests fix what remains on disk after a failure, which depends on whether
 * the output had been started. The last fixture drives CMergeChannels, which groups contones by
 * folder, job and page and remakes outputs that are out of date.
 */
#include "imaging/cmyk_merge.h"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "imaging/tif_codec.h"
#include "imaging/tif_file.h"
#include "kavrosen/kavrosen.h"
#include "platform/files.h"
#include "support/tif_test_support.h"
#include "testsupport/sandbox.h"

using namespace imaging;

using namespace tiftest;

namespace {

// The odd width makes rounding visible when the image is halved: 37 becomes 19.
constexpr int32_t kWidth = 37, kHeight = 40;  // two strips of the output

class CmykMergeTest : public ::testing::Test {
  public:
    // An 8-bit contone of random pixels; returns its rows.
    std::vector<uint8_t> Contone(const std::string& rel, uint32_t seed, int32_t width = kWidth,
                                 double xRes = 300, double yRes = 300, int32_t bits = 8) {
        // A single sample per pixel. With 8 bits, the returned rows hold one byte per pixel, which
        // Expected() relies on when it indexes them.
        ZMIMGINFO info = Info(width, kHeight, 1, bits);
        info.xResolution = xRes;
        info.yResolution = yRes;
        std::vector<uint8_t> rows = RandomImage(info, seed);
        EXPECT_TRUE(WriteImage(sb.WinPath(rel), info, rows));
        return rows;
    }
    // Writes all four files and points the inputs at them again, so calling it also undoes
    // whatever an earlier case spoiled.
    void FourContones() {
        for (int i = 0; i < 4; ++i) {
            ink[i] = Contone(names[i], 11 + i);
            paths[i] = sb.WinPath(names[i]);
            // Points into the string held in paths, so inputs[i] has to be set again whenever
            // paths[i] is assigned.
            inputs[i] = paths[i].c_str();
        }
    }
    // Resolution 0 and scale 1 keep the size and resolution of the inputs. The result is 1 for
    // success and 0 for failure.
    int Merge(int compression = 1, const unsigned char* const* tables = nullptr,
              MergeZeroResolution zero = MergeZeroResolution::Fail) {
        return MergeSeparations(inputs, out.c_str(), compression, 0.0, 1.0, tables, zero);
    }
    // RGB rows expected from ink rows (an empty ink is 0).
    std::vector<uint8_t> Expected(const std::vector<uint8_t> (&inks)[4]) const {
        // Uses CmykToRgb itself, so a comparison checks that each ink reaches its own argument and
        // pixel, not the conversion formula.
        std::vector<uint8_t> rgb(size_t{kWidth} * kHeight * 3);
        for (size_t p = 0; p < size_t{kWidth} * kHeight; ++p) {
            auto at = [&](int i) { return inks[i].empty() ? uint8_t{0} : inks[i][p]; };
            CmykToRgb(at(0), at(1), at(2), at(3), &rgb[3 * p], &rgb[3 * p + 1], &rgb[3 * p + 2]);
        }
        return rgb;
    }

    // Has to stay ahead of out, whose initializer already asks the sandbox for a path; members are
    // initialized in order of declaration.
    zmtest::Sandbox sb;
    const char* names[4] = {"JOB.1CXCT", "JOB.2MXCT", "JOB.3YXCT", "JOB.4KXCT"};
    std::vector<uint8_t> ink[4];
    std::string paths[4];
    const char* inputs[4] = {};
    std::string out = sb.WinPath("JOB.1.tif");
};

TEST_F(CmykMergeTest, FourContonesBecomeOneRgbFile) {
    FourContones();
    ASSERT_EQ(Merge(), 1);
    CTifFile f;
    ASSERT_TRUE(f.Open(out.c_str()));
    ZMIMGINFO info;
    f.GetImgInfo(&info);
    EXPECT_EQ(info.imageType, kTifImageRgb);
    EXPECT_EQ(info.samplesPerPixel, 3);
    EXPECT_EQ(info.bitsPerSample, 8);
    EXPECT_EQ(info.width, kWidth);
    EXPECT_EQ(info.height, kHeight);
    // 40 rows at 32 per strip make a full strip and one of 8 rows, so the merge has to handle a
    // short last strip.
    EXPECT_EQ(info.rowsPerStrip, 32);
    EXPECT_EQ(info.compression, 1);
    EXPECT_EQ(info.xResolution, 300);
    EXPECT_EQ(info.yResolution, 300);
    f.Close();
    EXPECT_EQ(ReadImage(out), Expected(ink));
}

TEST_F(CmykMergeTest, InksWithoutInputStayZero) {
    FourContones();
    std::vector<uint8_t> some[4] = {ink[0], {}, ink[2], {}};
    // A null pointer and an empty string both mean that the ink has no input.
    inputs[1] = nullptr;
    inputs[3] = "";
    // The missing inks stay 0 even where their table maps 0 to something else.
    unsigned char raise[256];
    // Were the table applied to an absent ink, its 0 would become 200 and tint the whole page.
    for (int v = 0; v < 256; ++v)
        raise[v] = 200;
    const unsigned char* tables[4] = {nullptr, raise, nullptr, raise};
    ASSERT_EQ(Merge(1, tables), 1);
    EXPECT_EQ(ReadImage(out), Expected(some));
}

TEST_F(CmykMergeTest, TablesMapEachInkBeforeTheConversion) {
    FourContones();
    unsigned char identity[256], invert[256];
    for (int v = 0; v < 256; ++v) {
        identity[v] = static_cast<unsigned char>(v);
        invert[v] = static_cast<unsigned char>(255 - v);
    }
    ASSERT_EQ(Merge(), 1);
    const std::string plain = sb.ReadFile("JOB.1.tif");
    // Identity tables must give the same file as no tables at all, byte for byte and not just in
    // its pixels.
    const unsigned char* same[4] = {identity, identity, identity, identity};
    ASSERT_EQ(Merge(1, same), 1);
    EXPECT_EQ(sb.ReadFile("JOB.1.tif"), plain);

    // Magenta inverted, cyan through a null entry (as read).
    const unsigned char* mapped[4] = {nullptr, invert, identity, identity};
    // Only magenta changes, which shows that tables are matched to inks by index and that a null
    // entry leaves its ink as read.
    ASSERT_EQ(Merge(1, mapped), 1);
    std::vector<uint8_t> want[4] = {ink[0], ink[1], ink[2], ink[3]};
    for (auto& v : want[1])
        v = static_cast<uint8_t>(255 - v);
    EXPECT_EQ(ReadImage(out), Expected(want));
}

TEST_F(CmykMergeTest, OtherResolutionsGoThroughTheScaler) {
    FourContones();
    // Twice the resolution: the scaler sets the output size, the rows are enlarged RGB.
    ASSERT_EQ(
        MergeSeparations(inputs, out.c_str(), 1, 600.0, 1.0, nullptr, MergeZeroResolution::Fail),
        1);
    CTifFile f;
    ASSERT_TRUE(f.Open(out.c_str()));
    ZMIMGINFO info;
    f.GetImgInfo(&info);
    f.Close();
    EXPECT_EQ(info.width, 2 * kWidth);
    EXPECT_EQ(info.height, 2 * kHeight);
    EXPECT_EQ(info.xResolution, 600);
    // Enlarging by repetition keeps the top-left pixel of every 2 x 2 block.
    std::vector<uint8_t> big = ReadImage(out), small = Expected(ink);
    // Doubling both sides gives four times the bytes. Only the first pixel is compared after that.
    ASSERT_EQ(big.size(), small.size() * 4);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(big[c], small[c]);
    // Half the resolution through scale: a reduced file of half the size.
    ASSERT_EQ(
        MergeSeparations(inputs, out.c_str(), 1, 0.0, 0.5, nullptr, MergeZeroResolution::Fail), 1);
    ASSERT_TRUE(f.Open(out.c_str()));
    f.GetImgInfo(&info);
    f.Close();
    // 37 / 2 is rounded up to 19. Scale changes the pixel count alone: the resolution stays at
    // 300.
    EXPECT_EQ(info.width, (kWidth + 1) / 2);
    EXPECT_EQ(info.xResolution, 300);
}

// Failures before the output is made leave a file of its name as it was.
TEST_F(CmykMergeTest, InputsThatDoNotMatchFailAndWriteNothing) {
    // A case is a plain function pointer, so its lambda cannot capture and receives the fixture as
    // an argument.
    struct Case {
        const char* what;
        void (*spoil)(CmykMergeTest&);
    };
    const Case cases[] = {
        {"a narrower contone", [](CmykMergeTest& t) { t.Contone("JOB.3YXCT", 1, kWidth - 1); }},
        {"a contone that is not a TIFF file",
         [](CmykMergeTest& t) { t.sb.WriteFile("JOB.2MXCT", "II*"); }},
        {"a contone that is missing", [](CmykMergeTest& t) { win::DeleteFile(t.paths[1]); }},
        {"a 1-bit separation",
         [](CmykMergeTest& t) { t.Contone("JOB.4KXCT", 1, kWidth, 300, 300, 1); }},
        {"another resolution",
         [](CmykMergeTest& t) { t.Contone("JOB.2MXCT", 1, kWidth, 600, 600); }},
        {"a first one not square",
         [](CmykMergeTest& t) { t.Contone("JOB.1CXCT", 1, kWidth, 300, 600); }},
        {"no input at all",
         [](CmykMergeTest& t) {
             // Without any input there is no file to take a size from, so this fails although each
             // ink may be absent by itself.
             for (auto& in : t.inputs)
                 in = nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores the files and input pointers before the next case spoils one of them.
        FourContones();
        c.spoil(*this);
        EXPECT_EQ(Merge(), 0);
        EXPECT_FALSE(sb.Exists("JOB.1.tif"));
        // The second run starts with a file in place: refusing the inputs must happen before the
        // output is opened, or this content would be lost.
        sb.WriteFile("JOB.1.tif", "earlier");
        EXPECT_EQ(Merge(), 0);
        EXPECT_EQ(sb.ReadFile("JOB.1.tif"), "earlier");
        // Clears the output so that the next case can again check that none appears.
        ASSERT_TRUE(win::DeleteFile(out));
    }
}

// Once the output object is made, a failure removes the output.
TEST_F(CmykMergeTest, FailureAfterTheOutputIsMadeDeletesIt) {
    FourContones();
    // Unlike with mismatched inputs, the earlier content is lost here, because the output had
    // already been started when the codec turned out to be missing.
    sb.WriteFile("JOB.1.tif", "earlier");
    EXPECT_EQ(Merge(4711), 0);  // a compression without a codec
    EXPECT_FALSE(sb.Exists("JOB.1.tif"));
}

// Inputs without a resolution and the resolution argument 0: the output server fails, the
// contone maker writes the inputs' size at resolution 0.
TEST_F(CmykMergeTest, ZeroOverZeroResolution) {
    for (int i = 0; i < 4; ++i) {
        // Without a resolution in the inputs, the usual factor of wanted over present resolution
        // becomes 0 / 0; the last argument of Merge decides what happens then.
        ink[i] = Contone(names[i], 21 + i, kWidth, 0, 0);
        paths[i] = sb.WinPath(names[i]);
        inputs[i] = paths[i].c_str();
    }
    // Fail must also leave no output behind, which is checked before the second mode writes one.
    EXPECT_EQ(Merge(1, nullptr, MergeZeroResolution::Fail), 0);
    EXPECT_FALSE(sb.Exists("JOB.1.tif"));
    ASSERT_EQ(Merge(1, nullptr, MergeZeroResolution::InputSize), 1);
    CTifFile f;
    ASSERT_TRUE(f.Open(out.c_str()));
    ZMIMGINFO info;
    f.GetImgInfo(&info);
    EXPECT_EQ(info.width, kWidth);
    EXPECT_EQ(info.height, kHeight);
    EXPECT_EQ(info.xResolution, 0);
    f.Close();
    EXPECT_EQ(ReadImage(out), Expected(ink));
    // A resolution given for such inputs has no factor: no file.
    ASSERT_TRUE(win::DeleteFile(out));
    EXPECT_EQ(
        MergeSeparations(inputs, out.c_str(), 1, 300, 1.0, nullptr, MergeZeroResolution::InputSize),
        0);
    EXPECT_FALSE(sb.Exists("JOB.1.tif"));
}

// With an X after the ink letter the number counts separations, four to a page: 5CX is page (5 -
// 1) / 4 + 1 = 2. Without the X it is the page itself, so 5C is page 5. The channel comes from the
// letter in either case, and names that do not fit give 0 for both.
TEST(CmykMergeNames, PageAndChannel) {
    struct Case {
        const char* name;
        int32_t channel, page;
    };
    const Case cases[] = {
        {"JOB.1CXCT", 1, 1},
        {"JOB.2MXCT", 2, 1},
        {"JOB.3YXCT", 3, 1},
        {"JOB.4KXCT", 4, 1},
        {"JOB.5CXCT", 1, 2},
        {"JOB.8kxct", 4, 2},
        {"JOB.5CCT", 1, 5},
        {"JOB.12YCT", 3, 12},
        {"JOB_Gold.3SXCT", 0, 0},
        {"JOB.1CX", 0, 0},
        {"CT", 0, 0},
        {"x", 0, 0},
        {"JOB.99999999999CXCT", 0, 0},
    };
    for (const Case& c : cases) {
        // Starts at 0, so a rejected name passes whether the page is left alone or set to 0.
        int32_t page = 0;
        EXPECT_EQ(PageAndChannel(c.name, page), c.channel) << c.name;
        EXPECT_EQ(page, c.page) << c.name;
    }
    // The same letters are read from names without the CT ending, in either letter case. S is no
    // ink and gives 0.
    EXPECT_EQ(ChannelFromName("JOB.1SX"), 0);
    EXPECT_EQ(ChannelFromName("job.1mx"), 2);
    EXPECT_EQ(ChannelFromName("JOB.1Y"), 3);
    EXPECT_EQ(ChannelFromName(""), 0);
}

class MergeChannelsTest : public CmykMergeTest {
  protected:
    // The RGB output is LZW: without that codec in the library the files are not made.
    static bool CanWriteLzw() {
        // Asks for an encoder and frees it at once; whether one was returned is the whole answer.
        TifCodecParams p;
        p.compression = 5;
        p.width = 3;
        p.samplesPerPixel = 3;
        p.bitsPerSample = 8;
        TifCodec* codec = CreateTifEncoder(p);
        if (codec)
            codec->free(codec);
        return codec != nullptr;
    }
    // Returns nothing because ASSERT_TRUE leaves the function with a plain return. A failure
    // therefore ends this helper but not the calling test.
    void Touch(const char* rel, int64_t sec) {
        ASSERT_TRUE(win::SetFileModTime(sb.WinPath(rel), sec, 0));
    }
    int64_t ModTime(const char* rel) {
        win::FileInfo info;
        EXPECT_TRUE(win::GetFileInfo(sb.WinPath(rel), info));
        return info.mtimeSec;
    }

    // Declared ahead of merge, which is built with it. An atomic cannot be copied, so merge has to
    // refer to this flag, and setting it in a test reaches later walks.
    std::atomic<bool> stop{false};
    std::vector<std::string> shown;
    CMergeChannels merge{stop, [this](const std::string& p) { shown.push_back(p); }};
};

TEST_F(MergeChannelsTest, GroupsContonesByFolderJobAndPage) {
    sb.MakeDir("dest/a");
    sb.MakeDir("dest/a/empty");
    for (const char* name :
         {"a/JOB.1CXCT", "a/JOB.2MXCT", "a/JOB.3YXCT", "a/JOB.4KXCT", "a/JOB.5CCT", "a/JOB.6MXCT",
          "a/JOB.7YXCT", "a/JOB.8KXCT", "a/JOB_Gold.3SXCT", "a/JOB.1CX", "OTHER.1CXCT"})
        Contone(std::string("dest/") + name, 1);
    merge.MergeChannels(sb.WinPath("dest"));
    const auto& groups = merge.Groups();
    // Eleven files make four groups. The gold separation and the name without CT are left out, and
    // the subfolder's groups come before the one in dest itself.
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].folder, sb.WinPath("dest") + "\\a");
    EXPECT_EQ(groups[0].job, "JOB");
    EXPECT_EQ(groups[0].page, 1);
    EXPECT_EQ(groups[0].outputName, "JOB.1.tif");
    EXPECT_EQ(groups[0].contones[3], "JOB.4KXCT");
    EXPECT_EQ(groups[1].page, 5);  // JOB.5CCT has no X: page 5, alone
    EXPECT_EQ(groups[1].outputName, "JOB.5.tif");
    EXPECT_TRUE(groups[1].contones[1].empty());
    EXPECT_EQ(groups[2].page, 2);  // 6MX, 7YX, 8KX: page 2 without cyan
    EXPECT_TRUE(groups[2].contones[0].empty());
    EXPECT_EQ(groups[3].folder, sb.WinPath("dest"));  // a job of the same page elsewhere
    EXPECT_EQ(groups[3].job, "OTHER");

    // The grouping checks above run in any build; what follows needs files that only exist when
    // LZW can be written.
    if (!CanWriteLzw())
        GTEST_SKIP() << "no LZW codec: the RGB files are not made";
    EXPECT_EQ(shown, std::vector<std::string>{sb.WinPath("dest") + "\\a\\JOB.1.tif"});
    EXPECT_TRUE(sb.Exists("dest/a/JOB.1.tif"));
    EXPECT_FALSE(sb.Exists("dest/a/JOB.2.tif"));  // three contones are not merged
    EXPECT_FALSE(sb.Exists("dest/a/JOB.5.tif"));
}

TEST_F(MergeChannelsTest, RemakesWhenAContoneIsNewerAndSkipsOnesInUse) {
    sb.MakeDir("d");
    const char* four[4] = {"d/JOB.1CXCT", "d/JOB.2MXCT", "d/JOB.3YXCT", "d/JOB.4KXCT"};
    for (const char* name : four)
        Contone(name, 2);
    // A contone another program is still writing is not taken in this walk.
    {
        win::File writer;
        // Holds the file open for writing during the walk. The scope ends before the next walk, so
        // the file is free by then.
        ASSERT_TRUE(writer.Open(sb.WinPath("d/JOB.4KXCT"), win::File::modeWrite));
        merge.MergeChannels(sb.WinPath("d"));
        ASSERT_EQ(merge.Groups().size(), 1u);
        // The group is still made, but its black slot stays empty, and three contones produce no
        // output.
        EXPECT_TRUE(merge.Groups()[0].contones[3].empty());
        EXPECT_TRUE(shown.empty());
    }
    // A stopped walk takes nothing.
    stop = true;
    merge.MergeChannels(sb.WinPath("d"));
    // The group from the earlier walk is still there, and the black contone, now free, has not
    // been picked up because stop was set.
    EXPECT_TRUE(merge.Groups()[0].contones[3].empty());
    stop = false;

    if (!CanWriteLzw())
        GTEST_SKIP() << "no LZW codec: the RGB files are not made";
    // Fixed times keep the comparison independent of the clock and of how finely the file system
    // stores times.
    for (const char* name : four)
        Touch(name, 1000000);
    merge.MergeChannels(sb.WinPath("d"));
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_TRUE(sb.Exists("d/JOB.1.tif"));
    // The output is now newer than all four contones, so the next walk must leave it alone and
    // report nothing.
    Touch("d/JOB.1.tif", 2000000);
    merge.MergeChannels(sb.WinPath("d"));
    EXPECT_EQ(shown.size(), 1u);  // up to date
    // Moves the contones past the output's 2000000, which calls for a new merge.
    for (const char* name : four)
        Touch(name, 3000000);
    merge.MergeChannels(sb.WinPath("d"));
    EXPECT_EQ(shown.size(), 2u);
    // Rewriting gives the output a current time, so a larger value proves that the file itself was
    // made again and not just reported.
    EXPECT_GT(ModTime("d/JOB.1.tif"), 2000000);
}

}  // namespace
