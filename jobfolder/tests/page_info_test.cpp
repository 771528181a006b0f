/*
 * Writes page-information files and preview.ini through the jobfolder functions, then reads them
 * back with the profile calls and, in places, as raw bytes. The fixture prepares a sandbox with a
 * known machine name and a network drive, one image description and one file path; the
 * page-information tests pass these to WritePageInfo and vary them. Expected lines are compared as
 * ordered lists, so the order of sections and keys is part of what is checked. Several tests write
 * twice, because what a second write keeps, replaces or empties matters as much as the first
 * result.
 */
#include "jobfolder/page_info.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "jobfolder/job_names.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "testsupport/sandbox.h"

namespace {

using namespace jobfolder;

class PageInfoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // RIPSERVER is the value later expected under COMPUTER. X has both a folder in the sandbox
        // and a connection to \\RIP\data, so X:\previews can be checked in its network form.
        box.SetPlatformIni("[Machine]\nComputerName=RIPSERVER\n[Drives]\nX=" + box.Path("xdrive") +
                           "\n[Connections]\nX=\\\\RIP\\data\n");
        box.MakeDir("out/Card");
        // Gives out/Card/Card.1CX.inf, the name that HalfWrittenFileIsNeverRead opens directly.
        info = PageInfoPath(SeparationPath(box.WinPath("out"), "Card", 1, 'C'));
        image.imageWidth = 4800;
        image.imageHeight = 6400;
        image.xResolution = 2400;
        image.yResolution = 2400;
        image.colorName = "Cyan";
        image.colorBits[0] = 1;
        image.colorValues[0] = 255;
        image.colorValues[3] = -1;
    }
    std::string Get(const char* section, const char* key) {
        return win::ProfileGetString(info, section, key, "<none>");
    }

    zmtest::Sandbox box;
    std::string info;
    PageImageInfo image;
};

TEST_F(PageInfoTest, OneSeparationPage) {
    // The leading true turns the rulings on; the numbers are REFLPI, then DEFLPI.
    PageRoomInfo room{true, 150, 175};
    PageProofInfo proof{true, "\\\\PROOF\\in"};
    ASSERT_TRUE(WritePageInfo(info, image, room, proof));
    EXPECT_EQ(win::ProfileSectionNames(info), (std::vector<std::string>{"IMAGE", "ROOM", "PROOF"}));
    EXPECT_EQ(win::ProfileSectionLines(info, "IMAGE"),
              (std::vector<std::string>{"ImageWidth=4800", "ImageHeight=6400", "XRes=2400",
                                        "yRes=2400", "ColorName=Cyan", "ColorBit4=1,0,0,0",
                                        "ColorValue4=255,0,0,-1"}));
    EXPECT_EQ(win::ProfileSectionLines(info, "ROOM"),
              (std::vector<std::string>{"REFLPI=150", "DEFLPI=175"}));
    EXPECT_EQ(win::ProfileSectionLines(info, "PROOF"),
              (std::vector<std::string>{"RIP2PROOF=\\\\PROOF\\in", "COMPUTER=RIPSERVER"}));
    // Keys are matched ignoring case: the composer's YRes is the plug-in's yRes.
    EXPECT_EQ(Get("image", "YRes"), "2400");
    std::string bytes;
    ASSERT_TRUE(win::ReadWholeFile(info, bytes));
    // Compares the first line end only. In a file with bare LF lines the second search fails, and
    // npos + 1 wraps to 0, which does not match an LF further on.
    EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1);  // CRLF lines
}

TEST_F(PageInfoTest, RippingAgainOverwritesImageAndEmptiesRoom) {
    ASSERT_TRUE(WritePageInfo(info, image, {true, 150, 175}, {}));
    // What the contone maker and the output server add later.
    for (const char* key : {"Status", "CTStatus", "CTFileName", "PFFileName", "Reason"})
        ASSERT_TRUE(win::ProfileWriteString(info, "ROOM", key, "x"));
    image.imageWidth = 100;
    image.colorName = "Gray";
    // The default room and proof are switched off. ROOM must lose its rulings and the five added
    // keys but stay as an empty section, and no PROOF section may appear.
    ASSERT_TRUE(WritePageInfo(info, image, {}, {}));
    EXPECT_EQ(Get("IMAGE", "ImageWidth"), "100");
    EXPECT_EQ(Get("IMAGE", "ColorName"), "Gray");
    EXPECT_EQ(win::ProfileSectionNames(info), (std::vector<std::string>{"IMAGE", "ROOM"}));
    EXPECT_TRUE(win::ProfileSectionLines(info, "ROOM").empty());
}

// The last argument, true, puts DEFLPI before REFLPI, the reverse of the order in
// OneSeparationPage.
TEST_F(PageInfoTest, FourPlateWritesTheOwnRulingFirst) {
    const auto plates = FourPlateSeparationPaths(box.WinPath("out"), "Card", 2);
    const int32_t rulings[4] = {150, 160, 170, 180};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(
            WritePageInfo(PageInfoPath(plates[i]), image, {true, 133, rulings[i]}, {}, true));
    // Checked only after all four files are written: if two plates shared a path, the earlier one
    // would now show the later ruling. Plate 0 must still hold DEFLPI=150 and REFLPI=133.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(win::ProfileSectionLines(PageInfoPath(plates[i]), "ROOM"),
                  (std::vector<std::string>{"DEFLPI=" + std::to_string(rulings[i]), "REFLPI=133"}));
}

TEST_F(PageInfoTest, ClearingResultKeysKeepsTheRulings) {
    ASSERT_TRUE(WritePageInfo(info, image, {true, 150, 175}, {}));
    for (const char* key : {"Status", "CTStatus", "CTFileName", "DestServerName", "PFFileName",
                            "CaliName", "CaliTime", "Density", "Reason"})
        ASSERT_TRUE(win::ProfileWriteString(info, "ROOM", key, "1"));
    // Removes the nine keys added above. The two rulings stay, in their old order.
    ASSERT_TRUE(ClearRoomResultKeys(info));
    EXPECT_EQ(win::ProfileSectionLines(info, "ROOM"),
              (std::vector<std::string>{"REFLPI=150", "DEFLPI=175"}));
}

// Reading goes from left to right and stops at the first item that is not a number followed by a
// comma or the end. Blanks before a number are skipped, but in "1 ,2" the blank after the 1 ends
// the reading there. A number too large for 32 bits also stops it and is not clamped; a fifth
// number is ignored.
TEST_F(PageInfoTest, ColorValue4) {
    const std::pair<const char*, std::vector<int32_t>> cases[] = {
        {"1,2,3,4", {1, 2, 3, 4}},
        {"5,6", {5, 6, -9, -9}},
        {" 7, -8,9", {7, -8, 9, -9}},
        {"1 ,2", {1, -9, -9, -9}},
        {"", {-9, -9, -9, -9}},
        {"x,1", {-9, -9, -9, -9}},
        {"1,99999999999,3,4", {1, -9, -9, -9}},
        {"1,2,3,4,5", {1, 2, 3, 4}},
    };
    for (const auto& [text, want] : cases) {
        ASSERT_TRUE(win::ProfileWriteString(info, "IMAGE", "ColorValue4", text));
        // -9 marks a slot that was not written, so no row may use it as a real value.
        int32_t values[4] = {-9, -9, -9, -9};
        int n = ReadColorValue4(info, values);
        EXPECT_EQ(std::vector<int32_t>(values, values + 4), want) << text;
        // The count must equal the number of leading slots filled: "5,6" gives 2, "x,1" gives 0.
        int expected = 0;
        while (expected < 4 && want[expected] != -9)
            ++expected;
        EXPECT_EQ(n, expected) << text;
    }
}

TEST_F(PageInfoTest, PreviewIniIsFixedByTheFirstPage) {
    PreviewIniSettings s;
    s.previewRedirection = true;
    s.previewFolder = "X:\\previews";
    s.remoteImposition = true;
    s.rip2Ctp = true;
    s.rip2CtpFolder = "\\\\CTP\\rip2";
    std::vector<std::string> notices;
    auto notice = [&](const std::string& ini) { notices.push_back(ini); };
    ASSERT_TRUE(UpdatePreviewIni(box.WinPath("out"), "Card", s, notice));
    const std::string ini = PreviewIniPath(JobFolderPath(box.WinPath("out"), "Card"));
    // This one call reports the same file twice through the callback. The later calls leave the
    // callback out.
    EXPECT_EQ(notices, (std::vector<std::string>{ini, ini}));
    // The redirected folder on a connected network drive is written in network form.
    EXPECT_EQ(win::ProfileGetString(ini, "PREVIEW", "PATH"), "\\\\RIP\\data\\previews\\Card");
    EXPECT_EQ(win::ProfileGetString(ini, "PREVIEW", "ORIPATH"),
              JobFolderPath(box.WinPath("out"), "Card"));
    EXPECT_EQ(win::ProfileGetString(ini, "RIP2CTP", "RIP2PATH"), "\\\\CTP\\rip2");
    EXPECT_EQ(ReadRedirectedPreviewFolder(JobFolderPath(box.WinPath("out"), "Card")),
              "\\\\RIP\\data\\previews\\Card");

    // A later page of the job, after the settings changed: nothing changes...
    s.previewFolder = "C:\\elsewhere";
    s.rip2CtpFolder = "\\\\CTP\\other";
    ASSERT_TRUE(UpdatePreviewIni(box.WinPath("out"), "Card", s));
    EXPECT_EQ(win::ProfileGetString(ini, "PREVIEW", "PATH"), "\\\\RIP\\data\\previews\\Card");
    EXPECT_EQ(win::ProfileGetString(ini, "RIP2CTP", "RIP2PATH"), "\\\\CTP\\rip2");
    // ...except a value that is empty; a local drive stays as it is.
    ASSERT_TRUE(win::ProfileWriteString(ini, "PREVIEW", "PATH", ""));
    // PATH was emptied by hand, so this call fills it from the changed settings. C: has no entry
    // under Connections and keeps its drive letter.
    ASSERT_TRUE(UpdatePreviewIni(box.WinPath("out"), "Card", s));
    EXPECT_EQ(win::ProfileGetString(ini, "PREVIEW", "PATH"), "C:\\elsewhere\\Card");
}

TEST_F(PageInfoTest, DisabledKeysAreNotWritten) {
    // With default settings the call succeeds without creating the file.
    ASSERT_TRUE(UpdatePreviewIni(box.WinPath("out"), "Card", {}));
    EXPECT_FALSE(box.Exists("out/Card/preview.ini"));
    ASSERT_TRUE(WritePageInfo(info, image, {}, {}));
    EXPECT_EQ(win::ProfileSectionNames(info), (std::vector<std::string>{"IMAGE", "ROOM"}));
}

// One process rewrites the page-information file as the plug-in does when a page is ripped
// again, with values that change the file's length; the reader never meets part of a file.
TEST_F(PageInfoTest, HalfWrittenFileIsNeverRead) {
    constexpr int kRewrites = 60;
    // The lengths differ so that the file grows and shrinks in turn. A partly replaced file would
    // then show a cut name or lack its end.
    const std::string a(3000, 'a'), b(5000, 'b');
    // The file must exist before the fork, since the parent may read it before the child's first
    // rewrite.
    ASSERT_TRUE(WritePageInfo(info, image, {true, 150, 175}, {true, "P"}));
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (int i = 0; i < kRewrites; ++i) {
            // Round 0 writes b and round 59 writes a, which is why a is expected at the end.
            image.colorName = i % 2 ? a : b;
            if (!WritePageInfo(info, image, {true, 150, 175}, {true, "P"}))
                ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0, reads = 0;
    // waitpid gives 0 while the child still runs; the loop ends once the child has been collected
    // and its status stored.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        // As a reader outside the system sees the file, and through the profile calls.
        std::string bytes = box.ReadFile("out/Card/Card.1CX.inf");
        // COMPUTER is the last line written, so finding it with its line end shows that the read
        // reached the end of the file.
        ASSERT_NE(bytes.find("COMPUTER=RIPSERVER\r\n"), std::string::npos) << bytes.size();
        std::string name = win::ProfileGetString(info, "IMAGE", "ColorName");
        // "Cyan" is still valid until the first rewrite lands.
        ASSERT_TRUE(name == a || name == b || name == "Cyan") << name.size();
        ASSERT_EQ(win::ProfileGetString(info, "PROOF", "COMPUTER"), "RIPSERVER");
        ++reads;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Without one read during the rewriting, the test would have proved nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(win::ProfileGetString(info, "IMAGE", "ColorName"), a);
}

}  // namespace
