/*
 * Runs the checking, making, merging and deleting of contone and proof files on real files in a
 * sandbox. The first fixture sends one page through Verify, which builds a new layout for every
 * run, so that state passes between runs through the disk and the settings. The second fixture
 * keeps a layout of several pages, which are grouped by rectangle, have spot colours folded in and
 * end as channel proofs or one merged file. Whether a file is current depends largely on
 * modification times, so the tests set these by hand and afterwards recognise a kept file by its
 * unchanged time. The reason for a rebuild is read back from the ROOM section of the page's .inf
 * file.
 */
#include "engine/jobs/page_files.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/layout/ply_layout.h"
#include "imaging/calibration.h"
#include "imaging/tif_file.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "testsupport/page_job.h"
#include "testsupport/ply_builder.h"
#include "testsupport/sandbox.h"

using namespace engine;

namespace {

// A fixed moment in the past from which the other times are offset by seconds. A file written
// during the test gets the present time, so a rebuilt file cannot be mistaken for one dated by
// hand.
constexpr int64_t kPageTime = 1'700'000'000;

// Gives -1 for a file that cannot be queried, a value that none of the times set here can equal.
int64_t MTime(const std::string& path) {
    win::FileInfo info;
    return win::GetFileInfo(path, info) ? info.mtimeSec : -1;
}

std::string Inf(const std::string& page, const char* key) {
    return win::ProfileGetString(page + ".inf", "ROOM", key, "<none>");
}

// Uses EXPECT rather than ASSERT because a fatal GoogleTest assertion can only stand in a function
// returning void. The structure starts zeroed, so fields that are not filled in read as 0.
imaging::ZMIMGINFO Info(const std::string& path) {
    imaging::ZMIMGINFO info{};
    imaging::CTifFile f;
    EXPECT_TRUE(f.Open(path.c_str())) << path;
    f.GetImgInfo(&info);
    return info;
}

// One page, Card.1CX, whose companions are named by adding a suffix to its full path. GoogleTest
// builds a new fixture for each test, so the sandbox and settings start afresh every time.
struct PageFiles : ::testing::Test {
    zmtest::Sandbox sb;
    PageCheckSettings settings;
    std::string page;

    void SetUp() override {
        sb.MakeDir("job");
        page = sb.WinPath("job\\Card.1CX");
        ASSERT_TRUE(zmtest::WriteSeparation(page, 120, 120, 600));
        // Dating the page back makes companions produced later in the test newer than it, as the
        // time checks require.
        zmtest::SetTime(page, kPageTime);
        settings.compression = 1;
    }

    // A layout of this one page (type 16, cyan) at 600 dpi, 150 lpi.
    void OnePage(CPlyLayout& layout, int32_t color = 1) {
        zmtest::StartLayout(layout, 600, 150);
        zmtest::AddImage(layout, PLY_IMAGE_C, page, color);
    }

    // Index 0 is the folio header, so the first image is item 1. The cast is unchecked: the index
    // must be that of an image.
    const PlyImageItem& Item(CPlyLayout& layout, size_t i = 1) {
        return static_cast<const PlyImageItem&>(*(*layout.m_folios[0])[i]);
    }

    // Checks the page in a layout of its own at a proof resolution of 300 dpi. The paths and the
    // error text are copied into the fixture because the layout ends with this call. They are
    // overwritten by every run, so a test must read them before it calls again.
    int Verify(int32_t passCali = 0, int32_t waitCantrel = 0, int32_t contoneOnly = 0,
               const std::string& cali = "", int32_t color = 1) {
        CPlyLayout layout;
        OnePage(layout, color);
        int rc = VerifyPageFiles(layout, 300, cali, passCali, waitCantrel, contoneOnly, settings);
        lastUsable_ = std::string(Item(layout).usablePath.view());
        lastProof_ = std::string(Item(layout).proofPath.view());
        lastError_ = layout.m_strErrorText;
        return rc;
    }
    std::string lastUsable_, lastProof_, lastError_;
};

TEST_F(PageFiles, ReadInfKeyDefaultsMappingAndPlainValues) {
    LayoutSettings ls;
    ls.drives.server['N' - 'A'] = "FILESRV";
    ls.drives.share['N' - 'A'] = "D:\\proofs\\";
    struct Case {
        const char* value;
        const char* server;
        std::string expected;
    } cases[] = {
        {nullptr, nullptr, page + "CT"},
        {"E:\\ct\\Card.CT", nullptr, "E:\\ct\\Card.CT"},
        {"D:\\proofs\\Card\\Card.CT", "filesrv", "N:\\Card\\Card.CT"},
        {"D:\\proofs\\Card\\Card.CT", "OTHER", "D:\\proofs\\Card\\Card.CT"},
    };
    // A stored path is rewritten only if its server matches, whatever the case: "filesrv" turns
    // D:\proofs\Card\Card.CT into N:\Card\Card.CT, while "OTHER" leaves it alone. Without a stored
    // value the result is the page path plus the suffix.
    for (const Case& c : cases) {
        // Clears the keys of the previous case; a leftover server name would change the mapping of
        // the next one.
        win::ProfileDeleteSection(page + ".inf", "ROOM");
        if (c.value)
            win::ProfileWriteString(page + ".inf", "ROOM", "CTFileName", c.value);
        if (c.server)
            win::ProfileWriteString(page + ".inf", "ROOM", "DestServerName", c.server);
        // A non-empty start value shows that the result replaces the old text in every case, the
        // default included.
        std::string out = "stale";
        ReadInfKey(page, out, "CT", "CTFileName", ls);
        EXPECT_EQ(out, c.expected) << (c.value ? c.value : "(none)");
    }
    std::string pf;
    // The last case left a CTFileName in the .inf but no PFFileName, so the proof name falls back
    // to the suffix by itself.
    ReadInfKey(page, pf, "PF", "PFFileName", ls);
    EXPECT_EQ(pf, page + "PF");
}

TEST_F(PageFiles, CheckImagesFindsMissingPagesAndResolutions) {
    const std::string ply = sb.WinPath("job\\Card.ply");
    const std::string missing = sb.WinPath("job\\Gone.1CX");
    struct Case {
        std::string path;
        double folioDpi;
        int32_t colorType;
        int expected;
        std::string error;
    } cases[] = {
        {page, 600, 1, 1, ""},
        {missing, 600, 1, 0, "Image (" + missing + ") not found"},
        {page, 1200, 1, 0, "Image (" + page + ") Resolution not match"},
        {page, 1200, 3, 1, ""},  // 24-bit RGB devices take any resolution
    };
    for (const Case& c : cases) {
        zmtest::PlyBytes b;
        b.FolioStart(1000, 800, c.folioDpi, 150)
            .Image(PLY_PLACED_IMAGE, missing)  // placed images are not checked
            .Image(PLY_IMAGE, c.path)
            .FolioEnd();
        sb.WriteFile("job/Card.ply", b.Bytes());
        // A new layout for each case keeps the error text of a failed one from showing up in the
        // next, which may expect an empty text.
        CPlyLayout layout;
        settings.colorType = c.colorType;
        EXPECT_EQ(CheckImages(layout, ply, settings), c.expected) << c.path << " " << c.folioDpi;
        EXPECT_EQ(layout.m_strErrorText, c.error);
    }
    CPlyLayout layout;
    // A layout file that does not exist gives 0, the same result as a missing page.
    EXPECT_EQ(CheckImages(layout, sb.WinPath("job\\none.ply"), settings), 0);
}

TEST_F(PageFiles, DeletePageFilesRemovesEveryCompanionWhateverItsCase) {
    // Previews are looked for in two places: the preview folder beside the page, and the folder
    // that PATH in preview.ini names. Both get a file here.
    sb.MakeDir("prev/Card");
    sb.WriteFile("job/preview.ini", "[PREVIEW]\r\nPATH=" + sb.WinPath("prev\\Card") + "\r\n");
    for (const char* f : {"job/preview/Card.1CX", "prev/Card/Card.1CX", "job/Card.1CXCT",
                          "job/Card.1CXpf", "job/Card.1CXMrg", "job/Card.1CX.inf", "job/Other.1CX"})
        sb.WriteFile(f, "x");
    CPlyLayout layout;
    OnePage(layout);
    zmtest::AddImage(layout, PLY_IMAGE, "NoFolder.1CX", 0);  // passed over
    DeletePageFiles(layout);
    for (const char* f : {"job/preview/Card.1CX", "prev/Card/Card.1CX", "job/Card.1CXCT",
                          "job/Card.1CXpf", "job/Card.1CXMrg", "job/Card.1CX.inf", "job/Card.1CX"})
        EXPECT_FALSE(sb.Exists(f)) << f;
    // Deletion goes by the page's own name, so another page in the same folder and the preview
    // settings survive.
    EXPECT_TRUE(sb.Exists("job/Other.1CX"));
    EXPECT_TRUE(sb.Exists("job/preview.ini"));

    // The same through the layout file; a preview folder given with its trailing slash.
    zmtest::WriteSeparation(page, 16, 16, 600);
    // The first deletion took the page and its preview, so both are written again before the
    // second round.
    sb.WriteFile("job/preview.ini", "[PREVIEW]\r\nPATH=" + sb.WinPath("prev\\Card\\") + "\r\n");
    sb.WriteFile("prev/Card/Card.1CX", "x");
    zmtest::PlyBytes b;
    b.FolioStart().Image(PLY_IMAGE_C, page, {0, 0, 10, 10}, 0, 1).FolioEnd();
    sb.WriteFile("job/Card.ply", b.Bytes());
    CPlyLayout again;
    // This call gets an empty layout and the path of the .ply file, so the page to delete is found
    // by reading that file.
    DeleteJobFiles(again, sb.WinPath("job\\Card.ply"), LayoutSettings{});
    EXPECT_FALSE(sb.Exists("job/Card.1CX"));
    EXPECT_FALSE(sb.Exists("prev/Card/Card.1CX"));
}

TEST_F(PageFiles, DeleteContoneProofFilesOfACyanPage) {
    const std::string x = sb.WinPath("ct\\Card.X");
    // With CTFileName set, the merged and channel names are built on ct\Card.X instead of the page
    // path. The proof has no such key and stays beside the page as Card.1CXPF.
    win::ProfileWriteString(page + ".inf", "ROOM", "CTFileName", x);
    // For colour 1 the channel file adds CCT to the contone name, and its merged file and proof
    // add MRG and .PF to that in turn.
    const char* made[] = {"ct/Card.X",    "ct/Card.XMRG",    "job/Card.1CXPF",
                          "ct/Card.XCCT", "ct/Card.XCCTMRG", "ct/Card.XCCT.PF"};
    for (const char* f : made)
        sb.WriteFile(f, "x");
    sb.WriteFile("ct/Card.XMCT", "x");  // another colour's channel file stays
    CPlyLayout layout;
    OnePage(layout, 1);
    DeleteContoneProofFiles(layout, LayoutSettings{});
    for (const char* f : made)
        EXPECT_FALSE(sb.Exists(f)) << f;
    EXPECT_TRUE(sb.Exists("ct/Card.XMCT"));
    // The page and its .inf are the source and the record of the derived files, and both remain.
    EXPECT_TRUE(sb.Exists("job/Card.1CX"));
    EXPECT_TRUE(sb.Exists("job/Card.1CX.inf"));
}

TEST_F(PageFiles, CopyToTempProofDirCopiesNetworkPagesOnly) {
    sb.MakeDir("net/jobs");
    sb.MakeDir("local");
    // Maps drive N to a sandbox folder and declares it remote, so the test needs no real network
    // share.
    sb.SetPlatformIni("[Drives]\nN=" + sb.Path("net") + "\n[DriveTypes]\nN=remote\n");
    settings.localDisk = sb.WinPath("local");
    const std::string work = TempProofDir(settings.localDisk);
    // A file from an earlier run must be gone afterwards, which shows that the work folder is
    // emptied before the copying.
    sb.WriteFile("local/~zmTempProof~.Dir/old", "left from the last run");

    // The flattened name turns the colon and the backslashes into underscores, so "N__jobs_" adds
    // 8 characters to these 135. The two names first differ at character 139, beyond the limit of
    // 127, and a plain cut would give both pages the same copy.
    const std::string longA = std::string(130, 'a') + "1.1CX";
    const std::string longB = std::string(130, 'a') + "2.1CX";
    for (const std::string& n : {std::string("Card.1CX"), longA, longB})
        sb.WriteFile("net/jobs/" + n, "page " + n);
    CPlyLayout layout;
    zmtest::StartLayout(layout, 600, 150);
    zmtest::AddImage(layout, PLY_IMAGE, page, 0);
    zmtest::AddImage(layout, PLY_IMAGE_C, "N:\\jobs\\Card.1CX", 1);
    zmtest::AddImage(layout, PLY_PLACED_IMAGE, "N:\\jobs\\Card.1CX", 0);  // same copy
    zmtest::AddImage(layout, PLY_IMAGE, "N:\\jobs\\" + longA, 0);
    zmtest::AddImage(layout, PLY_IMAGE, "N:\\jobs\\" + longB, 0);
    CopyToTempProofDir(layout, settings);

    EXPECT_FALSE(sb.Exists("local/~zmTempProof~.Dir/old"));
    // The page on the local disk is left out of the copying and keeps its path.
    EXPECT_EQ(std::string(Item(layout, 1).usablePath.view()), page);
    const std::string local = work + "N__jobs_Card.1CX";
    // Both path fields are redirected to the copy, and the placed image that names the same source
    // shares it.
    for (size_t i : {2, 3}) {
        EXPECT_EQ(std::string(Item(layout, i).usablePath.view()), local);
        EXPECT_EQ(std::string(Item(layout, i).storedPath.view()), local);
    }
    EXPECT_EQ(sb.ReadFile("local/~zmTempProof~.Dir/N__jobs_Card.1CX"), "page Card.1CX");
    // Names cut to 127 characters keep the two long paths apart.
    const std::string a(Item(layout, 4).usablePath.view()), b(Item(layout, 5).usablePath.view());
    EXPECT_NE(a, b);
    // The limit applies to the file name alone, so the length of the work folder is taken off
    // first.
    EXPECT_EQ(a.size() - work.size(), 127u);
    std::string bytes;
    // Reading through the new paths proves that each long name leads to the contents of its own
    // page, not merely that the names differ.
    ASSERT_TRUE(win::ReadWholeFile(a, bytes));
    EXPECT_EQ(bytes, "page " + longA);
    ASSERT_TRUE(win::ReadWholeFile(b, bytes));
    EXPECT_EQ(bytes, "page " + longB);
}

TEST_F(PageFiles, VerifyMakesContoneAndProofAndKeepsThemWhileCurrent) {
    imaging::CCalibrationList store;
    sb.MakeDir("cal");
    store.Load(sb.WinPath("cal"));
    auto curve = imaging::NewCalibrationCurve(1);
    ASSERT_TRUE(curve);
    ASSERT_EQ(store.SaveCurve("Press", *curve), 1);
    // The calibration gets a known time because that time is written to the .inf as CaliTime and
    // compared on later runs.
    zmtest::SetTime(store.GetCalPath("Press"), kPageTime + 50);
    settings.calibrations = &store;

    ASSERT_EQ(Verify(0, 0, 0, "Press"), 1) << lastError_;
    const std::string ct = page + "CT", pf = page + "PF";
    EXPECT_EQ(lastUsable_, pf);
    EXPECT_EQ(lastProof_, pf);
    // The contone is 8-bit at the 150 lpi ruling of the layout, and the proof made from it is
    // 1-bit at the 300 dpi asked for.
    EXPECT_EQ(Info(ct).bitsPerSample, 8);
    EXPECT_DOUBLE_EQ(Info(ct).xResolution, 150);
    EXPECT_EQ(Info(pf).bitsPerSample, 1);
    EXPECT_DOUBLE_EQ(Info(pf).xResolution, 300);
    EXPECT_EQ(Inf(page, "Status"), "Finished");
    EXPECT_EQ(Inf(page, "Reason"), "No PF file");
    EXPECT_EQ(Inf(page, "CaliName"), "Press");
    EXPECT_EQ(Inf(page, "CaliTime"), std::to_string(kPageTime + 50));

    // Current: nothing is made again.
    zmtest::SetTime(ct, kPageTime + 10);
    // Page, contone and proof now stand in rising order at 0, 10 and 20 seconds, which counts as
    // current. The calibration at 50 is newer than the proof and still causes no rebuild, since it
    // is compared with the recorded CaliTime.
    zmtest::SetTime(pf, kPageTime + 20);
    ASSERT_EQ(Verify(0, 0, 0, "Press"), 1) << lastError_;
    EXPECT_EQ(MTime(ct), kPageTime + 10);
    EXPECT_EQ(MTime(pf), kPageTime + 20);

    // Each calibration check rebuilds the proof with its reason.
    struct Case {
        const char* cali;
        int64_t calTime;
        const char* reason;
    } cases[] = {
        {"Press", kPageTime + 99, "Calibration time early"},
        {"Other", kPageTime + 50, "Calibration name different"},
    };
    // The first case moves the calibration from the recorded 50 to 99 seconds. The second names
    // another calibration, which is reported as a different name although its time of 50 is also
    // unlike the 99 now recorded.
    for (const Case& c : cases) {
        if (std::string(c.cali) == "Other") {
            ASSERT_EQ(store.SaveCurve("Other", *curve), 1);
        }
        zmtest::SetTime(store.GetCalPath(c.cali), c.calTime);
        // The previous run gave the proof the present time; a known one is needed again to see
        // whether this run replaces it.
        zmtest::SetTime(pf, kPageTime + 20);
        ASSERT_EQ(Verify(0, 0, 0, c.cali), 1) << lastError_;
        EXPECT_NE(MTime(pf), kPageTime + 20) << c.reason;
        EXPECT_EQ(Inf(page, "Reason"), c.reason);
        EXPECT_EQ(MTime(ct), kPageTime + 10);  // the contone was fine
    }
}

// The progress box sees the caption, the range of the pages, each file as it is checked and
// a step per page, and is closed.
TEST_F(PageFiles, ProgressBoxFollowsThePages) {
    // Puts every call into one list as text, so a single comparison checks the arguments and the
    // order across the different methods.
    struct Recorder : PageCheckProgress {
        std::vector<std::string> calls;
        void Open(std::string_view caption, int32_t lower, int32_t upper, int32_t step) override {
            calls.push_back(std::string(caption) + " " + std::to_string(lower) + ".." +
                            std::to_string(upper) + "/" + std::to_string(step));
        }
        void SetStatus(std::string_view text) override { calls.emplace_back(text); }
        void StepIt() override { calls.push_back("step"); }
        void Close() override { calls.push_back("close"); }
    } box;
    CPlyLayout layout;
    OnePage(layout);
    zmtest::AddImage(layout, PLY_IMAGE, page, 0);  // a composite page: counted, not checked
    ASSERT_EQ(VerifyPageFiles(layout, 300, "", 0, 0, 0, settings, &box), 1);
    // The upper bound 2 comes from the two images in the layout. The contone is announced before
    // the proof, and both names appear although neither file exists yet.
    const std::vector<std::string> expected = {"Create Files 0..2/1", page + "CT", page + "PF",
                                               "step", "close"};
    EXPECT_EQ(box.calls, expected);
}

TEST_F(PageFiles, NoCalibrationTimeRebuildsOnEveryRun) {
    // Without a calibration file the time written is 0, so every run rebuilds the proof.
    ASSERT_EQ(Verify(), 1) << lastError_;
    EXPECT_EQ(Inf(page, "CaliTime"), "0");
    for (int run = 0; run < 2; ++run) {
        // These times pass the age checks, which leaves the recorded calibration time of 0 as the
        // cause of the rebuild. Only the proof depends on it, so the contone must keep its time.
        zmtest::SetTime(page + "CT", kPageTime + 10);
        zmtest::SetTime(page + "PF", kPageTime + 20);
        ASSERT_EQ(Verify(), 1) << lastError_;
        EXPECT_EQ(Inf(page, "Reason"), "No Calibration time");
        EXPECT_NE(MTime(page + "PF"), kPageTime + 20);
        EXPECT_EQ(MTime(page + "CT"), kPageTime + 10);
    }
}

TEST_F(PageFiles, StalePagesAndNoTimeDiff) {
    ASSERT_EQ(Verify(), 1);
    // Without a calibration the first run recorded 0, which would by itself force a new proof and
    // hide the effect of the time checks.
    win::ProfileWriteString(page + ".inf", "ROOM", "CaliTime", "5");  // no calibration reason
    // The page is newer than both files.
    zmtest::SetTime(page + "CT", kPageTime - 10);
    zmtest::SetTime(page + "PF", kPageTime - 5);
    // With this setting the files are accepted although they are 10 and 5 seconds older than the
    // page.
    settings.noTimeDiff = 1;
    ASSERT_EQ(Verify(), 1) << lastError_;
    EXPECT_EQ(MTime(page + "CT"), kPageTime - 10);
    EXPECT_EQ(MTime(page + "PF"), kPageTime - 5);

    settings.noTimeDiff = 0;
    // Empties the reason left by the first run, so the text checked below must come from this one.
    win::ProfileWriteString(page + ".inf", "ROOM", "Reason", "");
    ASSERT_EQ(Verify(), 1) << lastError_;
    EXPECT_NE(MTime(page + "CT"), kPageTime - 10);  // "Contone time early": made again
    EXPECT_NE(MTime(page + "PF"), kPageTime - 5);
    // Both files were made again, but the single Reason key ends with the proof's reason.
    EXPECT_EQ(Inf(page, "Reason"), "PF time early");
    EXPECT_EQ(Inf(page, "Status"), "Finished");
}

TEST_F(PageFiles, PassCaliWaitCantrelAndContoneOnly) {
    // A page already at the proof resolution is output as it is, its .inf untouched.
    const std::string at300 = sb.WinPath("job\\Card.1CX");
    ASSERT_TRUE(zmtest::WriteSeparation(at300, 60, 60, 300));
    ASSERT_EQ(Verify(1), 1);
    EXPECT_EQ(lastUsable_, page);
    EXPECT_FALSE(sb.Exists("job/Card.1CX.inf"));
    EXPECT_FALSE(sb.Exists("job/Card.1CXCT"));

    // Waiting for the contone maker: a missing contone fails and nothing is made.
    ASSERT_TRUE(zmtest::WriteSeparation(page, 120, 120, 600));
    // The page is back at 600 dpi, so it needs a contone again. The run fails before it writes the
    // .inf, leaving no trace on the disk.
    EXPECT_EQ(Verify(0, 1), 0);
    EXPECT_FALSE(sb.Exists("job/Card.1CXCT"));
    EXPECT_FALSE(sb.Exists("job/Card.1CX.inf"));

    // Contone only: the contone at the proof resolution replaces the page.
    ASSERT_EQ(Verify(0, 0, 1), 1) << lastError_;
    EXPECT_EQ(lastUsable_, page + "CT");
    // The contone is made at 300 dpi instead of the 150 lpi ruling, because it is itself the
    // output here and no proof follows.
    EXPECT_DOUBLE_EQ(Info(page + "CT").xResolution, 300);
    EXPECT_FALSE(sb.Exists("job/Card.1CXPF"));
    EXPECT_EQ(Inf(page, "Status"), "Finished");
}

TEST_F(PageFiles, ZeroRulingFailsWithAReason) {
    // A DEFLPI in the .inf counts for this page in spite of the layout's 150. Zero is refused
    // before a contone is made, and the error quotes the key with its value.
    win::ProfileWriteString(page + ".inf", "ROOM", "DEFLPI", "0");
    EXPECT_EQ(Verify(), 0);
    EXPECT_NE(lastError_.find("DEFLPI 0"), std::string::npos) << lastError_;
    EXPECT_FALSE(sb.Exists("job/Card.1CXCT"));
}

TEST_F(PageFiles, CorruptedAndBusyProofs) {
    ASSERT_EQ(Verify(), 1);
    const std::string pf = page + "PF";
    // The proof exists and gets a current time, so the damage shows only when it is opened.
    // CaliTime is 0 after the first run, yet the reason recorded further down is the corruption.
    sb.WriteFile("job/Card.1CXPF", "not a tiff");
    zmtest::SetTime(page + "CT", kPageTime + 10);
    zmtest::SetTime(pf, kPageTime + 20);
    {
        win::ScriptedMessageBoxes boxes;
        // Answering No fails the run and leaves the damaged proof in place, which the next block
        // needs for its Yes.
        boxes.Answer(win::IDNO);
        EXPECT_EQ(Verify(), 0);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text,
                  "Proof FIle:" + pf + " Corrupted\nDo you want  to fix it?");
        // The type also carries bits for the icon and the default button; the mask leaves just the
        // set of buttons.
        EXPECT_EQ(boxes.Shown()[0].type & win::MB_TYPEMASK, win::MB_YESNO);
    }
    {
        win::ScriptedMessageBoxes boxes;
        boxes.Answer(win::IDYES);
        EXPECT_EQ(Verify(), 1) << lastError_;
        EXPECT_EQ(Info(pf).bitsPerSample, 1);
        EXPECT_EQ(Inf(page, "Reason"), "PF file corrupt");
    }
    {
        // Held open by the contone maker.
        win::File busy;
        // While this handle is open the check cannot get at the proof. The run then fails with an
        // error box, not with the question about repairing.
        ASSERT_TRUE(busy.Open(pf, win::File::modeReadWrite));
        win::ScriptedMessageBoxes boxes;
        EXPECT_EQ(Verify(), 0);
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, "Error: Can't access file: " + pf);
    }
}

TEST_F(PageFiles, SpotAndOutOfRangeColourNumbers) {
    // A spot colour is proofed through the Black table.
    ASSERT_EQ(Verify(0, 0, 0, "", 7), 1) << lastError_;
    EXPECT_EQ(lastUsable_, page + "PF");
    // A colour number with no ink slot is left out, and the user is told.
    win::ScriptedMessageBoxes boxes;
    // The run still counts as successful: the page keeps its own path as the usable one, and one
    // box names the colour number.
    ASSERT_EQ(Verify(0, 0, 0, "", 40), 1);
    EXPECT_EQ(lastUsable_, page);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_NE(boxes.Shown()[0].text.find("colour number 40"), std::string::npos);
}

// --- Merged proofs --------------------------------------------------------------------

struct MergedProofs : ::testing::Test {
    zmtest::Sandbox sb;
    PageCheckSettings settings;
    CPlyLayout layout;

    void SetUp() override {
        sb.MakeDir("job");
        settings.compression = 1;
        zmtest::StartLayout(layout, 600, 150);
    }

    // A 1-bit page with a current contone of the given value beside it.
    std::string Page(const std::string& name, int contone) {
        const std::string p = sb.WinPath("job\\" + name);
        EXPECT_TRUE(zmtest::WriteSeparation(p, 40, 40, 600));
        EXPECT_TRUE(zmtest::WriteContone(p + "CT", 10, 10, 150, contone));
        zmtest::SetTime(p, kPageTime);
        zmtest::SetTime(p + "CT", kPageTime + 10);
        return p;
    }

    // Lists the images in folio order, each as type times 100 plus colour number with its usable
    // path: type 16 with colour 4 gives 1604. The folio header is no image and is left out.
    std::vector<std::pair<int32_t, std::string>> Items() {
        std::vector<std::pair<int32_t, std::string>> out;
        for (auto& item : *layout.m_folios[0])
            if (IsImage(item->type)) {
                auto& image = static_cast<PlyImageItem&>(*item);
                out.emplace_back(image.type * 100 + image.colorNumber,
                                 std::string(image.usablePath.view()));
            }
        return out;
    }

    // Returns the first line of a file, sized by the row length the file reports. The contones
    // used here have one value throughout, so the first byte of a line is enough to check.
    std::vector<uint8_t> Row0(const std::string& path) {
        imaging::CTifFile f;
        EXPECT_TRUE(f.Open(path.c_str())) << path;
        imaging::ZMIMGINFO info{};
        f.GetImgInfo(&info);
        std::vector<uint8_t> row(static_cast<size_t>(info.rowBytes));
        EXPECT_TRUE(f.ReadLine(row.data()));
        return row;
    }
};

TEST_F(MergedProofs, PagesGroupByTheirSecondRectangle) {
    // The colour comes from the number given to AddImage and not from the file name, so J.5CX is a
    // second cyan page below.
    const std::string c = Page("J.1CX", 10), k = Page("J.4CX", 40), c2 = Page("J.5CX", 20);
    zmtest::AddImage(layout, PLY_IMAGE_C, c, 1, {0, 0, 100, 100});
    zmtest::AddImage(layout, PLY_IMAGE_C, k, 4, {0, 0, 100, 100});
    // This rectangle differs from the other two by 0.0000001, and the page is still expected in a
    // group of its own.
    zmtest::AddImage(layout, PLY_IMAGE_C, c2, 1, {0, 0, 100, 100.0000001});
    std::string reason;
    ASSERT_EQ(GroupPageContones(layout, nullptr, reason, 0, settings), 0);
    ASSERT_EQ(layout.m_pageGroups.size(), 2u);
    // Contone paths are indexed by colour number, so cyan is entry 1 and black entry 4.
    EXPECT_EQ(layout.m_pageGroups[0]->contonePaths[1], c + "CT");
    EXPECT_EQ(layout.m_pageGroups[0]->contonePaths[4], k + "CT");
    EXPECT_EQ(layout.m_pageGroups[0]->index, 0);
    EXPECT_EQ(layout.m_pageGroups[1]->contonePaths[1], c2 + "CT");
    EXPECT_EQ(layout.m_pageGroups[1]->index, 1);
    EXPECT_EQ(layout.m_folios[0]->size(), 1u);  // only the folio header is left

    // A page that does not open stops at once; with WaitCantrel a bad contone fails.
    CPlyLayout broken;
    zmtest::StartLayout(broken, 600, 150);
    zmtest::AddImage(broken, PLY_IMAGE_C, sb.WinPath("job\\none.1CX"), 1);
    // The results tell the failures apart: -2 for a page that does not open, -1 for a contone that
    // is not usable while waiting, and 0 for success.
    EXPECT_EQ(GroupPageContones(broken, nullptr, reason, 0, settings), -2);
    CPlyLayout waiting;
    zmtest::StartLayout(waiting, 600, 150);
    const std::string fresh = sb.WinPath("job\\N.1CX");
    zmtest::WriteSeparation(fresh, 40, 40, 600);
    zmtest::AddImage(waiting, PLY_IMAGE_C, fresh, 1);
    EXPECT_EQ(GroupPageContones(waiting, nullptr, reason, 1, settings), -1);
    EXPECT_EQ(reason, "No Contone");
    EXPECT_EQ(waiting.m_folios[0]->size(), 2u);  // the page stays in its folio
}

// Each case spoils the contone in another way and expects the reason that is reported. Waiting
// mode is used because it stops at the bad contone instead of making a new one, which would hide
// the reason.
TEST_F(MergedProofs, ContoneChecksInTheirOrder) {
    const std::string p = sb.WinPath("job\\J.1CX");
    ASSERT_TRUE(zmtest::WriteSeparation(p, 40, 40, 600));
    zmtest::SetTime(p, kPageTime);
    struct Case {
        const char* what;
        std::function<void()> make;
        // Zero leaves the time alone, as the missing contone has no file to set it on.
        int64_t contoneTime;
        const char* reason;
    } cases[] = {
        {"missing", [&] { win::DeleteFile(p + "CT"); }, 0, "No Contone"},
        {"damaged", [&] { sb.WriteFile("job/J.1CXCT", "II*"); }, kPageTime + 10,
         "Contone file corrupt"},
        {"1-bit", [&] { zmtest::WriteSeparation(p + "CT", 10, 10, 150); }, kPageTime + 10,
         "Contone file illegal"},
        // The time check follows even a contone that does not open.
        {"damaged and old", [&] { sb.WriteFile("job/J.1CXCT", "II*"); }, kPageTime - 10,
         "Contone time early"},
    };
    for (const Case& c : cases) {
        // Every step replaces or removes the contone of the case before, while the page and its
        // time stay the same.
        c.make();
        if (c.contoneTime)
            zmtest::SetTime(p + "CT", c.contoneTime);
        CPlyLayout waiting;
        zmtest::StartLayout(waiting, 600, 150);
        zmtest::AddImage(waiting, PLY_IMAGE_C, p, 1);
        std::string reason;
        EXPECT_EQ(GroupPageContones(waiting, nullptr, reason, 1, settings), -1) << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
    }
    // A contone of another resolution than REFLPI is remade, without a reason of its own.
    ASSERT_TRUE(zmtest::WriteContone(p + "CT", 10, 10, 100, 50));
    // The time is made current so that the resolution of 100 against the ruling of 150 is all that
    // is wrong with this contone.
    zmtest::SetTime(p + "CT", kPageTime + 10);
    CPlyLayout proof;
    zmtest::StartLayout(proof, 600, 150);
    zmtest::AddImage(proof, PLY_IMAGE_C, p, 1);
    ASSERT_EQ(VerifyPageFiles(proof, 300, "", 0, 0, 0, settings), 1) << proof.m_strErrorText;
    EXPECT_DOUBLE_EQ(Info(p + "CT").xResolution, 150);
    // The reason found here belongs to the proof, which did not exist yet.
    EXPECT_EQ(win::ProfileGetString(p + ".inf", "ROOM", "Reason", ""), "No PF file");
}

TEST_F(MergedProofs, SpotColourFoldsIntoTheChannelsByItsTint) {
    const std::string c = Page("J.1CX", 10), m = Page("J.2CX", 20), s = Page("J.5CX", 200);
    zmtest::AddImage(layout, PLY_IMAGE_C, c, 1);
    zmtest::AddImage(layout, PLY_IMAGE_C, m, 2);
    zmtest::AddImage(layout, PLY_IMAGE_C, s, 6);
    // The ink value holds cyan in its top byte. The cast is needed because the constant is larger
    // than a signed 32-bit number can hold.
    layout.m_inkSlotValues[6] = static_cast<int32_t>(0xFF000000u);  // cyan 255, nothing else
    std::string reason;
    ASSERT_EQ(GroupPageContones(layout, nullptr, reason, 0, settings), 0);
    // Folding works on the page groups, so the grouping has to come first.
    ASSERT_EQ(FoldSpotColors(layout, settings), 0);
    const PlyPageGroup& g = *layout.m_pageGroups[0];
    // Channel files count from 0 while contone paths count from 1, so cyan is entry 0 here. The
    // name is the contone path plus the channel letter and CT.
    EXPECT_EQ(g.channelFiles[0], c + "CTCCT");
    EXPECT_EQ(g.channelFiles[1], m + "CTMCT");
    EXPECT_EQ(g.channelFiles[2], s + "CTSPYCT");  // no yellow page: the spot alone, at 0
    EXPECT_EQ(Row0(g.channelFiles[0])[0], 200);   // max(10, 200 * 255 / 255)
    EXPECT_EQ(Row0(g.channelFiles[1])[0], 20);    // the magenta contone as it was
    EXPECT_EQ(Row0(g.channelFiles[2])[0], 0);
    // Black has neither a page nor a share in the spot colour, and its channel is still filled
    // with 0.
    EXPECT_EQ(Row0(g.channelFiles[3])[0], 0);
    // The folded values go into separate channel files, so a later run starts again from the
    // original contones.
    EXPECT_EQ(Row0(m + "CT")[0], 20);  // the process contones themselves are not changed
}

TEST_F(MergedProofs, ChannelProofsAtTheHeadOrTailWithAMissingProcessColour) {
    const std::string c = Page("J.1CX", 60), k = Page("J.4CX", 90);
    // The second pair gets another rectangle below and so forms its own group, with its own
    // missing colours.
    const std::string pc = Page("P.1CX", 60), pk = Page("P.4CX", 90);
    zmtest::AddImage(layout, PLY_IMAGE_C, c, 1, {0, 0, 100, 100});
    zmtest::AddImage(layout, PLY_IMAGE_C, k, 4, {0, 0, 100, 100});
    zmtest::AddImage(layout, PLY_PLACED_IMAGE_C, pc, 1, {200, 0, 300, 100});
    zmtest::AddImage(layout, PLY_PLACED_IMAGE_C, pk, 4, {200, 0, 300, 100});
    ASSERT_EQ(VerifyMergedPageFiles(layout, 300, "", 0, 1, settings), 1) << layout.m_strErrorText;
    // Pages: K then C at the head (yellow and magenta are missing, so they get no proof);
    // placed images: C then K at the tail.
    const std::vector<std::pair<int32_t, std::string>> expected = {
        {1604, k + "CT.PF"}, {1601, c + "CT.PF"}, {1001, pc + "CT.PF"}, {1004, pk + "CT.PF"}};
    // The comparison covers order as well as content: proofs of pages come before those of placed
    // images, and the two kinds run in opposite colour order.
    EXPECT_EQ(Items(), expected);
    EXPECT_DOUBLE_EQ(Info(k + "CT.PF").xResolution, 300);
    // This would be the proof of a yellow channel named after the cyan contone, the first one
    // present in the group.
    EXPECT_FALSE(sb.Exists("job/J.1CXCTYCT.PF"));
}

TEST_F(MergedProofs, MergedFileIsReusedWhileNewerThanItsChannels) {
    const std::string c = Page("J.1CX", 60), m = Page("J.2CX", 90);
    zmtest::AddImage(layout, PLY_IMAGE_C, c, 1);
    zmtest::AddImage(layout, PLY_IMAGE_C, m, 2);
    ASSERT_EQ(VerifyMergedPageFiles(layout, 300, "", 0, 32, settings), 1) << layout.m_strErrorText;
    const std::string merged = c + "CTMrg";  // no black: the first process channel is the base
    ASSERT_EQ(Items().size(), 1u);
    // The two colour pages are replaced by one composite image of type 2 with colour 0, which
    // points to the merged file.
    EXPECT_EQ(Items()[0], std::make_pair(200, merged));
    const imaging::ZMIMGINFO info = Info(merged);
    EXPECT_EQ(info.samplesPerPixel, 4);
    EXPECT_EQ(info.imageType, imaging::kTifImageCmyk);
    // The merged file is now 90 seconds newer than the contones, and the odd time will show
    // whether it is written again.
    zmtest::SetTime(merged, kPageTime + 100);

    // The first layout has already exchanged its pages for the merged image, so the second run
    // needs the colour pages listed anew.
    CPlyLayout again;
    zmtest::StartLayout(again, 600, 150);
    zmtest::AddImage(again, PLY_IMAGE_C, c, 1);
    zmtest::AddImage(again, PLY_IMAGE_C, m, 2);
    ASSERT_EQ(VerifyMergedPageFiles(again, 300, "", 0, 32, settings), 1);
    EXPECT_EQ(MTime(merged), kPageTime + 100);
}

}  // namespace
