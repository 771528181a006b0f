// quindle.i32 as the output server drives it: loaded by the plug-in host, pages sent through
// the host's band ring, the files read back by libtiff's tiffdump and tiffinfo and by
// Pillow, the page-information files by the profile functions.
//
// One sandbox serves the whole program (the plug-in's own platform layer keeps the folders
// it first saw); each test writes below a folder of its own.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/output/plugin_host.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "plugin_api/global_info.h"
#include "quindle/settings.h"
#include "testsupport/run_command.h"
#include "testsupport/sandbox.h"

using namespace plugin_api;
using namespace zmtest;
namespace stio = quindle::stio;

// The job record this program exports to the plug-in, as the output server does.
extern "C" {
GlobalInfo gGlobalInfo{};
}

namespace {

const char* Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A page as the band pipeline delivers it: rows packed most significant bit first, a set
// bit being ink.
struct TestPage {
    int32_t width = 203, height = 150;
    int32_t resolution = 600;
    std::string jobName = "5. Leaflet-3";
    std::string colorName = "Cyan";
    int32_t jobNumber = 5, pageNumber = 1, numSeparations = 1;
    int32_t pageHeaderVersion = kImagePageVersion;
    std::vector<uint8_t> rows;  // height x RowBytes()
    int32_t failAtLine = -1;    // the band fill gives the page up at this line
    int32_t RowBytes() const { return (width + 7) / 8; }
    int32_t DataWidth() const { return (width + 31) / 32 * 32; }
};

// Rows of a seeded pattern with the bits right of the image width clear.
TestPage Pattern(int32_t width, int32_t height, uint32_t seed) {
    TestPage p;
    p.width = width;
    p.height = height;
    p.rows.resize(static_cast<size_t>(p.RowBytes()) * height);
    uint32_t s = seed * 2654435761u + 1;
    for (uint8_t& b : p.rows) {
        s = s * 1103515245u + 12345u;
        b = static_cast<uint8_t>(s >> 16);
    }
    const int spare = p.RowBytes() * 8 - width;
    for (int32_t y = 0; y < height; ++y)
        p.rows[static_cast<size_t>(y + 1) * p.RowBytes() - 1] &=
            static_cast<uint8_t>(0xFF << spare);
    return p;
}

struct TestRing {
    int32_t bands = 4, linesPerBand = 16, preFill = 0;
};

// Writes lines into the ring as 32-bit little-endian words whose bit 31 is the leftmost
// pixel.
int32_t FillBand(uint8_t* band, int32_t first, int32_t lines, int32_t, void* context) {
    const auto* page = static_cast<const TestPage*>(context);
    if (!band)
        return 0;
    const size_t lineBytes = static_cast<size_t>(page->DataWidth()) / 8;
    for (int32_t i = 0; i < lines; ++i) {
        const int32_t line = first + i;
        if (line == page->failAtLine)
            return 1;
        std::vector<uint8_t> packed(lineBytes, 0);
        if (!page->rows.empty())
            std::memcpy(packed.data(), &page->rows[static_cast<size_t>(line) * page->RowBytes()],
                        static_cast<size_t>(page->RowBytes()));
        uint8_t* out = band + static_cast<size_t>(i) * lineBytes;
        for (size_t k = 0; k < lineBytes; k += 4)
            for (size_t j = 0; j < 4; ++j)
                out[k + j] = packed[k + 3 - j];
    }
    return 0;
}

class QuindleHost : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        box_ = new Sandbox;
        std::string library;
        ASSERT_TRUE(win::ReadWholeFile(Env("ZM_QUINDLE"), library)) << Env("ZM_QUINDLE");
        box_->WriteFile("program/SW/DEVICES/Quindle/quindle.i32", library);
        // The library stays mapped for the whole program, as in the output server, where it
        // stays loaded while its device is attached: the imaging library keeps tables for
        // the life of the process, which an unmapped copy would leave unreachable.
        pinned_ = ::dlopen(box_->Path("program/SW/DEVICES/Quindle/quindle.i32").c_str(),
                           RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        ASSERT_NE(pinned_, nullptr) << ::dlerror();
    }
    static void TearDownTestSuite() {
        if (pinned_)
            ::dlclose(pinned_);
        pinned_ = nullptr;
        delete box_;
        box_ = nullptr;
    }
    void SetUp() override {
        gGlobalInfo = GlobalInfo{};
        gGlobalInfo.nVersion = kGlobalInfoVersion;
        gGlobalInfo.nSize = sizeof(GlobalInfo);
        std::strcpy(gGlobalInfo.szJobColors, "Cyan,Magenta,Yellow,Black");
        folder_ =
            std::string("t/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        box_->MakeDir(folder_ + "/out");
    }
    void TearDown() override { host.reset(); }

    std::string Path(const std::string& rel) const { return box_->Path(folder_ + "/" + rel); }
    std::string WinPath(const std::string& rel) const { return box_->WinPath(folder_ + "/" + rel); }
    bool Exists(const std::string& rel) const { return box_->Exists(folder_ + "/" + rel); }
    void MakeDir(const std::string& rel) const { box_->MakeDir(folder_ + "/" + rel); }
    // The names in this test's folder `rel`, sorted.
    std::vector<std::string> Names(const std::string& rel) const {
        std::vector<win::FindData> found;
        std::vector<std::string> names;
        if (win::FindFiles(WinPath(rel) + "\\*", found))
            for (const auto& f : found)
                if (!f.IsDots())
                    names.push_back(f.name);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Writes Quindle.ini (or removes it), attaches "Quindle" and points /PSopFile at "out".
    void Attach(const std::string& ini = {}) {
        if (ini.empty())
            win::DeleteFile(box_->WinPath("windows/Quindle.ini"));
        else
            box_->WriteFile("windows/Quindle.ini", ini);
        host = std::make_unique<engine::CPluginHost>(box_->WinPath("program/SW"), 0);
        ASSERT_EQ(host->Attach("Quindle", "Tiff Folder", 0), 1);
        host->SetTiming({5, 60, 5000});
        ASSERT_EQ(host->GetStioDataSize(), 3360);
        RasterFormat format{};
        ASSERT_EQ(host->PrepareJob(format, nullptr), 1);
        EXPECT_EQ(format.colorType, 1);
        SetText(stio::kFile, stio::kLongText, WinPath("out"));
    }
    void SetText(size_t offset, size_t size, const std::string& text) {
        std::vector<uint8_t> b(host->GetStioDataBlock(), host->GetStioDataBlock() + stio::kSize);
        std::memset(b.data() + offset, 0, size);
        std::memcpy(b.data() + offset, text.data(), std::min(text.size(), size - 1));
        ASSERT_EQ(host->SetStioData(b.data(), static_cast<int32_t>(b.size())), 1);
    }
    void SetFlag(size_t offset, int32_t value) {
        std::vector<uint8_t> b(host->GetStioDataBlock(), host->GetStioDataBlock() + stio::kSize);
        std::memcpy(b.data() + offset, &value, 4);
        ASSERT_EQ(host->SetStioData(b.data(), static_cast<int32_t>(b.size())), 1);
    }
    // Sends the page through the host; its status (0: sent).
    int32_t Send(const TestPage& page, const TestRing& ring = {}) {
        header = PageHeader{};
        header.xResolution = header.yResolution = page.resolution;
        header.imageWidth = page.width;
        header.imageHeight = page.height;
        header.dataWidth = page.DataWidth();
        header.jobNumber = page.jobNumber;
        header.pageNumber = page.pageNumber;
        header.numSeparations = page.numSeparations;
        std::strncpy(header.jobName, page.jobName.c_str(), sizeof header.jobName - 1);
        std::strncpy(header.colorName, page.colorName.c_str(), sizeof header.colorName - 1);
        const size_t size =
            static_cast<size_t>(ring.bands) * ring.linesPerBand * (page.DataWidth() / 8);
        ring_.assign(size, 0);
        const int32_t status =
            host->OutPage(&header, ring_.data(), ring_.size(), ring.bands, ring.linesPerBand,
                          &FillBand, const_cast<TestPage*>(&page), ring.preFill, 0);
        return status;
    }
    // Pillow compares the pixels of a written file with the page's rows.
    void ExpectPixels(const std::string& rel, const TestPage& page) const {
        const std::string rows = rel + ".rows";
        box_->WriteFile(folder_ + "/" + rows, std::string(page.rows.begin(), page.rows.end()));
        std::string out;
        EXPECT_EQ(RunCommand({PythonPath(),
                              SourcePath("plugins/quindle/tests/check_quindle_tiff.py"), Path(rel),
                              Path(rows), std::to_string(page.width), std::to_string(page.height)},
                             out, true),
                  0)
            << rel << ": " << out;
        win::DeleteFile(WinPath(rows));
    }
    // What tiffdump prints of a file.
    std::string Dump(const std::string& rel) const {
        std::string out;
        EXPECT_EQ(RunCommand({"tiffdump", Path(rel)}, out, true), 0) << out;
        return out;
    }

    std::unique_ptr<engine::CPluginHost> host;
    PageHeader header{};

  private:
    static Sandbox* box_;
    static void* pinned_;
    std::string folder_;
    std::vector<uint8_t> ring_;
};

Sandbox* QuindleHost::box_ = nullptr;
void* QuindleHost::pinned_ = nullptr;

TEST_F(QuindleHost, TheDeviceScanFindsQuindleAndItsTemplate) {
    Attach();
    std::list<std::string> names;
    host->ScanDeviceFolder(names);
    EXPECT_EQ(names, (std::list<std::string>{"Quindle"}));
    DeviceCapabilities caps{};
    ASSERT_EQ(host->GetCapabilities(caps), 1);
    EXPECT_STREQ(caps.deviceTypeName, "Quindle");
    EXPECT_EQ(caps.deviceTypeCode, 16928);
    // The host's copy of the template: the entries, then the texts they point at.
    const size_t bytes = static_cast<size_t>(host->GetStioTemplateSize());
    ASSERT_GE(bytes, 11 * sizeof(StioField));
    std::vector<StioField> entries(11);
    std::memcpy(entries.data(), host->GetStioTemplate(), 11 * sizeof(StioField));
    EXPECT_EQ(entries[10].type, 0);
    EXPECT_STREQ(entries[5].name, "/PSopBriefColor");
    EXPECT_EQ(entries[5].offset, 1828);
    EXPECT_STREQ(entries[6].name, "/PSopGenInf");
    EXPECT_EQ(entries[6].offset, 1824);
    EXPECT_STREQ(entries[9].name, "");
    EXPECT_EQ(entries[9].offset, 2860);
    EXPECT_EQ(entries[9].reserved6, 9);
    // The private block hangs in the host's device record.
    ASSERT_NE(host->Device().privateData, nullptr);
    EXPECT_STREQ(static_cast<const char*>(host->Device().privateData), "ZMProof");
}

TEST_F(QuindleHost, LeafletNamesThenNumbersForTheSameName) {
    Attach();
    TestPage page = Pattern(64, 20, 1);
    // (A Leaflet-3-C page after the Cyan ones would be numbered: their names begin with
    // its name.)
    struct Step {
        const char* job;
        const char* style;
        const char* deli;
        int32_t brief;
        const char* want;
    };
    const Step steps[] = {
        {"5. Leaflet-3", "-Color", "-", 1, "Leaflet-3-C.tif"},
        {"5. Leaflet-3", "-Color", "-", 0, "Leaflet-3-Cyan.tif"},
        {"5. Leaflet-3", "-Color", "-", 0, "Leaflet-3-Cyan_1.tif"},
        {"5. Leaflet-3", "-Color", "-", 0, "Leaflet-3-Cyan_2.tif"},
        {"5. Leaflet-3", "(Color)", "-", 1, "Leaflet-3(C).tif"},
        {"6. Leaflet-3_2-Cyan", "-Color", "-", 0, "Leaflet-3_2-Cyan.tif"},
        {"5. Leaflet-3", "-Color", "\\", 0, "Leaflet-Cyan.tif"},
        {"5. Leaflet-3 (C)", " (Color)00", "", 0, "Leaflet3 (Cyan)00.tif"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.want);
        SetText(stio::kJsStyle, stio::kShortText, s.style);
        SetText(stio::kPageDeli, stio::kDeliText, s.deli);
        SetFlag(stio::kBriefColor, s.brief);
        page.jobName = s.job;
        ASSERT_EQ(Send(page), 0);
        EXPECT_TRUE(Exists(std::string("out/") + s.want));
    }
    // Every page has its final name; no temporary file is left.
    EXPECT_EQ(Names("out"),
              (std::vector<std::string>{"Leaflet-3(C).tif", "Leaflet-3-C.tif", "Leaflet-3-Cyan.tif",
                                        "Leaflet-3-Cyan_1.tif", "Leaflet-3-Cyan_2.tif",
                                        "Leaflet-3_2-Cyan.tif", "Leaflet-Cyan.tif",
                                        "Leaflet3 (Cyan)00.tif"}));
}

TEST_F(QuindleHost, PixelsAndTagsInEveryCompression) {
    Attach("STRIPSIZE 37\n");
    const std::pair<const char*, int> compressions[] = {
        {"COMPRESS_NONE", 1},    {"COMPRESS_G4", 4},  {"COMPRESS_PACKBITS", 32773},
        {"COMPRESS_ZIP", 32946}, {"COMPRESS_LZW", 5}, {"COMPRESS_HUFFMAN", 2},
    };
    // A ring of one band at a time, one that wraps within a call, one that holds the page.
    const TestRing rings[] = {{4, 16, 0}, {3, 7, 1}, {1, 150, 0}, {5, 1, 0}, {2, 64, 1}, {7, 9, 0}};
    int i = 0;
    for (const auto& [name, value] : compressions) {
        SCOPED_TRACE(name);
        SetText(stio::kCompress, stio::kShortText, name);
        TestPage page = Pattern(203, 150, static_cast<uint32_t>(i));
        page.jobName = "20. Sheet-" + std::to_string(i + 1);
        ASSERT_EQ(Send(page, rings[i]), 0);
        const std::string file = "out/Sheet-" + std::to_string(i + 1) + "-Cyan.tif";
        ExpectPixels(file, page);
        const std::string dump = Dump(file);
        EXPECT_NE(dump.find("Compression (259) SHORT (3) 1<" + std::to_string(value) + ">"),
                  std::string::npos)
            << dump;
        EXPECT_NE(dump.find("RowsPerStrip (278) LONG (4) 1<37>"), std::string::npos) << dump;
        EXPECT_NE(dump.find("ImageDescription (270) ASCII (2) 5<Cyan\\0>"), std::string::npos)
            << dump;
        const std::string id = "1. Sheet-" + std::to_string(i + 1) + " (Cyan)";
        EXPECT_NE(dump.find("32781 (0x800d) ASCII (2) " + std::to_string(id.size() + 1) + "<" + id +
                            "\\0>"),
                  std::string::npos)
            << dump;
        std::string info;
        EXPECT_EQ(RunCommand({"tiffinfo", "-D", Path(file)}, info, true), 0) << info;
        // libtiff knows no name of the image id tag and says so; nothing else is amiss.
        const std::string unknown =
            "TIFFReadDirectory: Warning, Unknown field with tag 32781 (0x800d) encountered.\n";
        const size_t at = info.find(unknown);
        EXPECT_NE(at, std::string::npos) << info;
        if (at != std::string::npos)
            info.erase(at, unknown.size());
        EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
        EXPECT_EQ(info.find("rror"), std::string::npos) << info;
        EXPECT_NE(info.find("Make: Company=Zelmoran INC.\nCreator=Quindle.i32\nVersion=1.00\n"
                            "ColorName=Cyan\nGroupName=Sheet-" +
                            std::to_string(i + 1) + "\nJobColors=Cyan,Magenta,Yellow,Black\n"),
                  std::string::npos)
            << info;
        ++i;
    }
}

TEST_F(QuindleHost, JobColoursComeFromTheRecordOfVersion100) {
    Attach();
    TestPage page = Pattern(32, 4, 2);
    auto make = [&](const std::string& file) {
        std::string info;
        EXPECT_EQ(RunCommand({"tiffinfo", Path(file)}, info, true), 0) << info;
        return info;
    };
    gGlobalInfo.nVersion = 99;
    page.jobName = "1. Old-1";
    ASSERT_EQ(Send(page), 0);
    std::string info = make("out/Old-1-Cyan.tif");
    EXPECT_NE(info.find("GroupName=Old-1\n"), std::string::npos) << info;
    EXPECT_EQ(info.find("JobColors"), std::string::npos) << info;

    // A colour list that fills its whole field is read within it.
    gGlobalInfo.nVersion = 100;
    std::memset(gGlobalInfo.szJobColors, 'A', sizeof gGlobalInfo.szJobColors);
    page.jobName = "2. Full-1";
    ASSERT_EQ(Send(page), 0);
    info = make("out/Full-1-Cyan.tif");
    EXPECT_NE(info.find("JobColors=" + std::string(1024, 'A') + "\n"), std::string::npos) << info;
    EXPECT_EQ(info.find(std::string(1025, 'A')), std::string::npos);

    // IMGDESC 0: no text tags at all.
    host.reset();
    Attach("IMGDESC 0\n");
    page.jobName = "3. Bare-1";
    ASSERT_EQ(Send(page), 0);
    const std::string dump = Dump("out/Bare-1-Cyan.tif");
    EXPECT_EQ(dump.find("(270)"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("(271)"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("32781"), std::string::npos) << dump;
}

TEST_F(QuindleHost, AShortColourNameIsTakenFromTheJobName) {
    Attach();
    TestPage page = Pattern(32, 4, 3);
    page.jobName = "7. Book-Black.ps";
    page.colorName = "K";
    ASSERT_EQ(Send(page), 0);
    EXPECT_STREQ(header.colorName, "Black");  // in the host's page header
    EXPECT_TRUE(Exists("out/Book-Black-Black.tif"));
    EXPECT_NE(Dump("out/Book-Black-Black.tif").find("6<Black\\0>"), std::string::npos);

    // A colour longer than the field keeps 31 characters and its terminating zero.
    page.jobName = "8. Job-" + std::string(40, 'G') + ".ps";
    std::memset(&header, 0x7F, sizeof header);
    ASSERT_EQ(Send(page), 0);
    EXPECT_EQ(std::string(header.colorName, 32), std::string(31, 'G') + '\0');
    EXPECT_TRUE(Exists("out/Job-" + std::string(40, 'G') + "-" + std::string(31, 'G') + ".tif"));
}

TEST_F(QuindleHost, FeedAndUnusablePagesWriteNothing) {
    Attach();
    header = PageHeader{};
    header.yResolution = 300;
    EXPECT_EQ(host->OutFeedPage(&header, 2.0f, 1), 0);
    TestPage page = Pattern(64, 10, 4);
    page.resolution = 0;
    EXPECT_EQ(Send(page), 0x3100);
    TestPage empty = Pattern(64, 0, 4);
    EXPECT_EQ(Send(empty), 0);
    EXPECT_TRUE(Names("out").empty());
    // The next page is written as usual.
    EXPECT_EQ(Send(Pattern(64, 10, 4)), 0);
    EXPECT_EQ(Names("out"), std::vector<std::string>{"Leaflet-3-Cyan.tif"});
}

TEST_F(QuindleHost, FourPlatesWithPageInformationFiles) {
    Attach();
    SetText(stio::kColor, stio::kShortText, "CMYK");
    SetFlag(stio::kGenInf, 1);
    TestPage page = Pattern(96, 40, 5);
    page.jobName = "30. Quad-1";
    page.colorName = "Composite";
    ASSERT_EQ(Send(page), 0);
    EXPECT_EQ(Names("out"),
              (std::vector<std::string>{"Quad-1-C.tif", "Quad-1-C.tif.inf", "Quad-1-K.tif",
                                        "Quad-1-K.tif.inf", "Quad-1-M.tif", "Quad-1-M.tif.inf",
                                        "Quad-1-Y.tif", "Quad-1-Y.tif.inf"}));
    ExpectPixels("out/Quad-1-K.tif", page);
    TestPage blank = page;
    std::fill(blank.rows.begin(), blank.rows.end(), 0);
    const char* const names[] = {"Cyan", "Magenta", "Yellow", "Black"};
    int plate = 0;
    for (const char* letter : {"C", "M", "Y", "K"}) {
        SCOPED_TRACE(letter);
        const std::string file = std::string("out/Quad-1-") + letter + ".tif";
        if (plate < 3)
            ExpectPixels(file, blank);
        const std::string dump = Dump(file);
        EXPECT_NE(dump.find(std::string("<") + names[plate] + "\\0>"), std::string::npos) << dump;
        EXPECT_NE(dump.find(std::string("<1. Quad-1 (") + letter + ")\\0>"), std::string::npos)
            << dump;
        const std::string inf = WinPath(file + ".inf");
        EXPECT_EQ(win::ProfileGetInt(inf, "Proof", "Separations", 0), 4);
        EXPECT_EQ(win::ProfileGetInt(inf, "Proof", "Currentpage", 0), plate + 1);
        EXPECT_EQ(win::ProfileGetString(inf, "Proof", "Jobname"), "Quad-1");
        EXPECT_EQ(win::ProfileGetString(inf, "Proof", "ColorName"), "Composite");
        EXPECT_EQ(win::ProfileGetString(inf, "Proof", "Image"), WinPath(file));
        ++plate;
    }
}

TEST_F(QuindleHost, SecondaryCopiesAndOnePageInformationFile) {
    Attach();
    MakeDir("dup");
    SetFlag(stio::kIsDupFile, 1);
    SetFlag(stio::kGenInf, 1);
    SetText(stio::kDupFolder, stio::kLongText, WinPath("dup") + "\\");
    TestPage page = Pattern(64, 12, 6);
    page.jobName = "9. Card-2-PMS 185";
    page.colorName = "PMS 185/C";
    page.pageNumber = 2;
    page.numSeparations = 3;
    ASSERT_EQ(Send(page), 0);
    ASSERT_EQ(Send(page), 0);
    EXPECT_EQ(Names("dup"),
              (std::vector<std::string>{"Card-2-PMS 185_C.tif", "Card-2-PMS 185_C_1.tif"}));
    ExpectPixels("dup/Card-2-PMS 185_C_1.tif", page);
    const std::string inf = WinPath("out/Card-2-PMS 185_C_1.tif.inf");
    EXPECT_EQ(win::ProfileGetInt(inf, "Proof", "Separations", 0), 3);
    EXPECT_EQ(win::ProfileGetInt(inf, "Proof", "Currentpage", 0), 2);
    EXPECT_EQ(win::ProfileGetString(inf, "Proof", "ColorName"), "PMS 185/C");
    EXPECT_EQ(win::ProfileGetString(inf, "Proof", "Image"), WinPath("out/Card-2-PMS 185_C_1.tif"));
}

// A page whose file cannot be finished is reported, never logged as written.
TEST_F(QuindleHost, PagesThatCannotBeFinishedAreReported) {
    Attach();
    TestPage page = Pattern(64, 30, 7);

    // The final name is taken by a folder: the move fails, the page stays under its
    // temporary name and the host hears of it.
    MakeDir("out/Stuck-1-Cyan.tif");
    page.jobName = "1. Stuck-1";
    EXPECT_EQ(Send(page), 0x3101);
    EXPECT_TRUE(Exists("out/Stuck-1-Cyan.tmp"));

    // The secondary folder does not exist: the copy fails.
    SetFlag(stio::kIsDupFile, 1);
    SetText(stio::kDupFolder, stio::kLongText, WinPath("missing"));
    page.jobName = "2. Copy-1";
    EXPECT_EQ(Send(page), 0x3101);
    EXPECT_TRUE(Exists("out/Copy-1-Cyan.tif"));
    SetFlag(stio::kIsDupFile, 0);

    // The temporary file cannot be created.
    MakeDir("out/Busy-1-Cyan.tmp");
    page.jobName = "3. Busy-1";
    EXPECT_EQ(Send(page), 0x3101);
    EXPECT_FALSE(Exists("out/Busy-1-Cyan.tif"));

    // The disk fills up while the lines are written: the page is given up and leaves no
    // file under its final name.
    ASSERT_EQ(::symlink("/dev/full", Path("out/Full-1-Cyan.tmp").c_str()), 0);
    TestPage big = Pattern(2048, 1024, 8);
    big.jobName = "7. Full-1";
    SetText(stio::kCompress, stio::kShortText, "COMPRESS_NONE");
    EXPECT_EQ(Send(big, {4, 64, 0}), 0x3101);
    EXPECT_FALSE(Exists("out/Full-1-Cyan.tif"));
    SetText(stio::kCompress, stio::kShortText, "COMPRESS_G4");

    // The band pipeline gives the page up halfway: nothing passes for the page.
    TestPage broken = page;
    broken.jobName = "4. Half-1";
    broken.failAtLine = 17;
    EXPECT_NE(Send(broken, {2, 8, 0}), 0);
    EXPECT_FALSE(Exists("out/Half-1-Cyan.tif"));
    EXPECT_FALSE(Exists("out/Half-1-Cyan.tmp"));

    // An output folder without any separator.
    SetText(stio::kFile, stio::kLongText, "data.zm");
    page.jobName = "5. Root-1";
    EXPECT_EQ(Send(page), 0x3102);

    // The next page is written as usual.
    SetText(stio::kFile, stio::kLongText, WinPath("out") + "/");
    page.jobName = "6. Fine-1";
    EXPECT_EQ(Send(page), 0);
    ExpectPixels("out/Fine-1-Cyan.tif", page);
}

}  // namespace
