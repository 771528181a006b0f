// Pages printed through the output server's plug-in host and palvesto.i32 on the test
// command's own CUPS scheduler (tools/cups/cupsd.sh): each ends as a CUPS job whose output
// file pdfinfo reads with the expected paper, and whose pixels, rendered by pdftoppm, are the
// fed bands at the place of the paper mode. Also: no print server at all.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <list>
#include <sstream>
#include <thread>

#include "engine/output/plugin_host.h"
#include "palvesto/settings.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "testsupport/run_command.h"
#include "testsupport/sandbox.h"

using namespace plugin_api;

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A figure of /proc/self/status in kilobytes: "VmHWM:" the peak resident memory since the
// last reset, "VmRSS:" the resident memory now.
int64_t StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::atoll(line.c_str() + std::strlen(key));
    return 0;
}
// Starts the peak resident memory again from the memory resident now.
void ResetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The "Page size" line of pdfinfo's output: width and height in points, and the paper name.
bool PageSize(const std::string& info, double& width, double& height, std::string& name) {
    const size_t at = info.find("Page size:");
    if (at == std::string::npos)
        return false;
    char paper[32] = {};
    return std::sscanf(info.c_str() + at, "Page size: %lf x %lf pts (%31[^)])", &width, &height,
                       paper) == 3 &&
           (name = paper, true);
}
void ExpectPaper(const std::string& info, double width, double height, const char* name) {
    double w = 0, h = 0;
    std::string paper;
    ASSERT_TRUE(PageSize(info, w, h, paper)) << info;
    EXPECT_NEAR(w, width, 1.0) << info;
    EXPECT_NEAR(h, height, 1.0) << info;
    EXPECT_EQ(paper, name) << info;
}

// An RGB picture read from pdftoppm's PPM output.
struct Picture {
    int32_t width = 0, height = 0;
    std::string pixels;
    const uint8_t* At(int32_t x, int32_t y) const {
        return reinterpret_cast<const uint8_t*>(&pixels[(static_cast<size_t>(y) * width + x) * 3]);
    }
};
bool ReadPpm(const std::string& path, Picture& p) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> p.width >> p.height >> maxval;
    in.get();
    if (magic != "P6" || maxval != 255 || p.width <= 0 || p.height <= 0)
        return false;
    p.pixels.resize(static_cast<size_t>(p.width) * p.height * 3);
    in.read(p.pixels.data(), static_cast<std::streamsize>(p.pixels.size()));
    return static_cast<bool>(in);
}

// The colour of image pixel (x, y): blocks of `block` pixels, blue from the column, green
// from the row, red alternating.
void BlockColour(int32_t x, int32_t y, int32_t block, uint8_t bgr[3]) {
    bgr[0] = static_cast<uint8_t>(40 * (x / block % 6) + 20);
    bgr[1] = static_cast<uint8_t>(35 * (y / block % 7) + 10);
    bgr[2] = static_cast<uint8_t>(((x / block + y / block) & 1) ? 220 : 40);
}

struct Feed {
    int32_t width, height, block;
    size_t rowBytes;
    int32_t failAtLine = -1;  // the fill gives up at this line
};
int32_t FillBlocks(uint8_t* band, int32_t firstLine, int32_t lines, int32_t, void* context) {
    const Feed& f = *static_cast<Feed*>(context);
    if (!band)
        return 0;
    for (int32_t i = 0; i < lines; ++i) {
        const int32_t y = firstLine + i;
        if (y == f.failAtLine)
            return 1;
        uint8_t* row = band + static_cast<size_t>(i) * f.rowBytes;
        for (int32_t x = 0; x < f.width; ++x)
            BlockColour(x, y, f.block, row + 3 * x);
    }
    return 0;
}

class CupsPrint : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const std::string dir = Env("ZM_CUPS_DIR");
        server_ = ReadText(dir + "/server");
        while (!server_.empty() && std::isspace(static_cast<unsigned char>(server_.back())))
            server_.pop_back();
        // Before libcups first looks at it.
        ::setenv("CUPS_SERVER", server_.c_str(), 1);
    }
    void SetUp() override {
        ASSERT_FALSE(server_.empty()) << "no scheduler: ZM_CUPS_DIR/server is missing";
        box.WriteFile("program/SW/DEVICES/Palvesto/palvesto.i32", ReadText(Env("ZM_PALVESTO")));
        host = std::make_unique<engine::CPluginHost>(box.WinPath("program/SW"), 1);
        std::list<std::string> names;
        host->ScanDeviceFolder(names);
        ASSERT_EQ(names, (std::list<std::string>{"Palvesto"}));
        ASSERT_EQ(host->Attach("Palvesto", "Proof printer", 0), 1);
        ASSERT_TRUE(boxes.Shown().empty()) << boxes.Shown()[0].text;
        settings.assign(host->GetStioDataBlock(),
                        host->GetStioDataBlock() + host->GetStioDataSize());
    }
    void TearDown() override {
        if (host)
            host->Detach();
    }

    void Set(const std::string& printer, const std::string& paper, int32_t dpi) {
        std::memset(&settings[palvesto::stio::kPrinter], 0, palvesto::stio::kPrinterSize);
        std::memcpy(&settings[palvesto::stio::kPrinter], printer.data(), printer.size());
        std::memset(&settings[palvesto::stio::kPaper], 0, palvesto::stio::kPaperSize);
        std::memcpy(&settings[palvesto::stio::kPaper], paper.data(), paper.size());
        std::memcpy(&settings[palvesto::stio::kXResolution], &dpi, 4);
        std::memcpy(&settings[palvesto::stio::kYResolution], &dpi, 4);
        ASSERT_EQ(host->SetStioData(settings.data(), static_cast<int32_t>(settings.size())), 1);
    }

    // Sends one page of coloured blocks through the host; the page's status.
    int32_t PrintBlocks(Feed& feed, int32_t dpi, const char* jobName) {
        RasterFormat format{};
        EXPECT_EQ(host->PrepareJob(format, nullptr), 1);
        EXPECT_EQ(format.colorType, 3);
        header = PageHeader{};
        header.xResolution = header.yResolution = dpi;
        header.imageWidth = feed.width;
        header.imageHeight = feed.height;
        header.dataWidth = static_cast<int32_t>((feed.width * 24 + 31) / 32 * 32 + 64);
        feed.rowBytes = static_cast<size_t>(header.dataWidth) / 8;
        header.noCopies = 1;
        std::strncpy(header.jobName, jobName, sizeof header.jobName - 1);
        header.colorType = 3;
        const int32_t perBand = 24;
        const int32_t bands = 6;
        ring.assign(feed.rowBytes * perBand * bands + 64, 0);
        const int32_t status = host->OutPage(&header, ring.data(), ring.size(), bands, perBand,
                                             &FillBlocks, &feed, 0, 0);
        host->EndJob();
        return status;
    }

    // The newest job of a queue once it has ended (bounded wait); its state.
    ipp_jstate_t WaitForLastJob(const std::string& queue, int32_t& id) {
        http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC,
                                    HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
        if (!http)
            return IPP_JSTATE_PENDING;
        ipp_jstate_t state = IPP_JSTATE_PENDING;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            cups_job_t* jobs = nullptr;
            const int n = cupsGetJobs2(http, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
            id = 0;
            for (int i = 0; i < n; ++i)
                if (jobs[i].id > id) {
                    id = jobs[i].id;
                    state = jobs[i].state;
                }
            cupsFreeJobs(n, jobs);
            if (id > 0 && state >= IPP_JSTATE_STOPPED)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        httpClose(http);
        return state;
    }

    std::string Output(const std::string& queue) const {
        return Env("ZM_CUPS_DIR") + "/out/" + queue + ".pdf";
    }
    std::string PdfInfo(const std::string& path) {
        std::string out;
        EXPECT_EQ(zmtest::RunCommand({"pdfinfo", path}, out, true), 0) << out;
        return out;
    }
    Picture Render(const std::string& path, int32_t dpi) {
        const std::string base = box.Path("page");
        std::string out;
        EXPECT_EQ(zmtest::RunCommand({"pdftoppm", "-r", std::to_string(dpi), "-singlefile", "-aa",
                                      "no", "-aaVector", "no", path, base},
                                     out, true),
                  0)
            << out;
        Picture p;
        EXPECT_TRUE(ReadPpm(base + ".ppm", p));
        return p;
    }
    // Every block's centre lies at (x0 + trunc(x * scale), y0 + trunc(y * scale)) on the
    // rendered paper with the block's colour.
    void ExpectBlocks(const Picture& pic, const Feed& f, int32_t x0, int32_t y0, double scale) {
        int32_t checked = 0;
        for (int32_t y = f.block / 2; y < f.height; y += f.block)
            for (int32_t x = f.block / 2; x < f.width; x += f.block) {
                const int32_t px = x0 + static_cast<int32_t>(x * scale);
                const int32_t py = y0 + static_cast<int32_t>(y * scale);
                if (px >= pic.width || py >= pic.height)
                    continue;
                uint8_t bgr[3];
                BlockColour(x, y, f.block, bgr);
                const uint8_t* o = pic.At(px, py);
                ASSERT_TRUE(std::abs(o[0] - bgr[2]) <= 2 && std::abs(o[1] - bgr[1]) <= 2 &&
                            std::abs(o[2] - bgr[0]) <= 2)
                    << "block at " << x << "," << y << " drawn at " << px << "," << py << ": "
                    << int(o[0]) << " " << int(o[1]) << " " << int(o[2]);
                ++checked;
            }
        EXPECT_GT(checked, 20);
        // The paper's corner stays white.
        const uint8_t* c = pic.At(0, 0);
        EXPECT_EQ(c[0] + c[1] + c[2], 3 * 255);
    }

    static std::string server_;
    zmtest::Sandbox box;
    win::ScriptedMessageBoxes boxes;
    std::unique_ptr<engine::CPluginHost> host;
    std::vector<uint8_t> settings, ring;
    PageHeader header{};
};
std::string CupsPrint::server_;

// 12 pt margins of the A3 and Letter queue, 18 pt left and 36 pt top of the A4 queue, in
// CUPS's hundredths of millimetres.
int32_t Hmm(double points) {
    return static_cast<int32_t>(points * 2540.0 / 72.0 + 0.5);
}
int32_t Px(int32_t hmm, int32_t dpi) {
    return static_cast<int32_t>(int64_t{hmm} * dpi / 2540);
}

TEST_F(CupsPrint, TheDefaultDestinationIsTheDefaultPrinter) {
    EXPECT_EQ(palvesto::ReadStio(settings.data()).printer, "palvesto-a4");
    EXPECT_EQ(host->Device().d_error, 0);
    EXPECT_EQ(host->IsInitialised(), 1);
}

TEST_F(CupsPrint, AutoSelectOnTheA4Queue) {
    // 8 x 11.5 inches at 100 dpi: A4 is the nearest paper.
    Set("palvesto-a4", "Auto Select", 100);
    Feed feed{800, 1150, 50, 0};
    ASSERT_EQ(PrintBlocks(feed, 100, "21. A4 proof.pdf"), 0) << host->GetErrorText();
    int32_t id = 0;
    ASSERT_EQ(WaitForLastJob("palvesto-a4", id), IPP_JSTATE_COMPLETED) << id;
    const std::string info = PdfInfo(Output("palvesto-a4"));
    ExpectPaper(info, 595, 842, "A4");
    EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
    const Picture pic = Render(Output("palvesto-a4"), 100);
    EXPECT_EQ(pic.width, 827);
    ExpectBlocks(pic, feed, Px(Hmm(18), 100), Px(Hmm(36), 100), 1.0);
}

TEST_F(CupsPrint, AutoSelectGivesLetterOnTheA3LetterQueue) {
    Set("palvesto-a3letter", "Auto Select", 100);
    Feed feed{850, 1100, 50, 0};
    ASSERT_EQ(PrintBlocks(feed, 100, "22. Letter proof.pdf"), 0) << host->GetErrorText();
    int32_t id = 0;
    ASSERT_EQ(WaitForLastJob("palvesto-a3letter", id), IPP_JSTATE_COMPLETED) << id;
    const std::string info = PdfInfo(Output("palvesto-a3letter"));
    ExpectPaper(info, 612, 792, "letter");
    ExpectBlocks(Render(Output("palvesto-a3letter"), 100), feed, Px(Hmm(12), 100), Px(Hmm(12), 100),
                 1.0);
}

TEST_F(CupsPrint, FitCurrentPaperOnTheA3LetterQueue) {
    // A landscape page at 50 dpi printed at 100 dpi on A3 (the queue's paper), turned, and
    // scaled to the printable area by one scale both ways.
    Set("palvesto-a3letter", "Fit Current Paper", 100);
    Feed feed{1000, 700, 50, 0};
    ASSERT_EQ(PrintBlocks(feed, 50, "23. Fitted.pdf"), 0) << host->GetErrorText();
    int32_t id = 0;
    ASSERT_EQ(WaitForLastJob("palvesto-a3letter", id), IPP_JSTATE_COMPLETED) << id;
    const std::string info = PdfInfo(Output("palvesto-a3letter"));
    ExpectPaper(info, 1191, 842, "A3");
    const int32_t margin = Hmm(12);
    const double horz = Px(42000 - 2 * margin, 100), vert = Px(29700 - 2 * margin, 100);
    const double scale = std::min(horz / 1000, vert / 700);
    ExpectBlocks(Render(Output("palvesto-a3letter"), 100), feed, Px(margin, 100), Px(margin, 100),
                 scale);
}

TEST_F(CupsPrint, AnAbortedPageCancelsItsJob) {
    Set("palvesto-a4", "Use Custom Paper", 100);
    const std::string out = Output("palvesto-a4");
    const std::string before = ReadText(out);
    Feed feed{600, 900, 50, 0, 500};
    EXPECT_NE(PrintBlocks(feed, 100, "24. Aborted.pdf"), 0);
    int32_t id = 0;
    EXPECT_EQ(WaitForLastJob("palvesto-a4", id), IPP_JSTATE_CANCELED) << id;
    EXPECT_EQ(ReadText(out), before);  // nothing of the half page was printed
}

TEST_F(CupsPrint, AFeedPagePrintsABlankSheet) {
    Set("palvesto-a4", "Use Custom Paper", 100);
    RasterFormat format{};
    ASSERT_EQ(host->PrepareJob(format, nullptr), 1);
    header = PageHeader{};
    header.xResolution = header.yResolution = 300;
    ASSERT_EQ(host->OutFeedPage(&header, 2.0f, 0), 0) << host->GetErrorText();
    host->EndJob();
    int32_t id = 0;
    ASSERT_EQ(WaitForLastJob("palvesto-a4", id), IPP_JSTATE_COMPLETED) << id;
    ExpectPaper(PdfInfo(Output("palvesto-a4")), 595, 842, "A4");
    const Picture pic = Render(Output("palvesto-a4"), 20);
    ASSERT_GT(pic.width, 0);
    EXPECT_EQ(pic.pixels.find_first_not_of('\xFF'), std::string::npos);
}

TEST_F(CupsPrint, AnA3PageAt600DpiStreamsInBoundedMemory) {
    // 11.69 x 16.54 inches at 600 dpi: about 200 MB of RGB, never held whole.
    Set("palvesto-a3letter", "Auto Select", 600);
    Feed feed{7016, 9921, 400, 0};
    ResetPeakResident();
    const int64_t before = StatusKb("VmRSS:");
    ASSERT_EQ(PrintBlocks(feed, 600, "25. A3 at 600 dpi.pdf"), 0) << host->GetErrorText();
    const int64_t grown = StatusKb("VmHWM:") - before;
    const size_t ringKb = ring.size() / 1024;
    std::printf(
        "A3 at 600 dpi (%d x %d pixels, %lld MB of RGB): ring %zu KB, peak resident "
        "memory %lld KB above the %lld KB resident before the page\n",
        feed.width, feed.height,
        static_cast<long long>(int64_t{feed.width} * feed.height * 3 >> 20), ringKb,
        static_cast<long long>(grown), static_cast<long long>(before));
    EXPECT_LT(grown, 64 * 1024 + static_cast<int64_t>(ringKb));
    int32_t id = 0;
    ASSERT_EQ(WaitForLastJob("palvesto-a3letter", id), IPP_JSTATE_COMPLETED) << id;
    const std::string info = PdfInfo(Output("palvesto-a3letter"));
    ExpectPaper(info, 842, 1191, "A3");
    ExpectBlocks(Render(Output("palvesto-a3letter"), 20), feed, Px(Hmm(12), 20), Px(Hmm(12), 20),
                 20.0 / 600);
}

TEST_F(CupsPrint, AMissingOrRejectingQueueFailsThePageAndLeavesNoJob) {
    engine::SharedTextBuffer messages;
    engine::FetchPluginMessage(messages, engine::kSharedTextBufferSize);
    messages.text.clear();
    Feed feed{300, 300, 50, 0};
    Set("no-such-queue", "Use Custom Paper", 100);
    EXPECT_EQ(PrintBlocks(feed, 100, "26. Nowhere.pdf"), 0x3033);
    EXPECT_EQ(host->GetErrorText(), "Cannot get the setting of the printer!");
    engine::FetchPluginMessage(messages, engine::kSharedTextBufferSize);
    EXPECT_EQ(messages.text, "OpenPrinter fail!\nCannot get the setting of the printer!\n");

    // A queue that takes no jobs: the job is refused at its start, nothing stays open.
    int32_t before = 0;
    WaitForLastJob("palvesto-a4", before);
    std::string out;
    ASSERT_EQ(zmtest::RunCommand({"cupsreject", "-h", server_, "palvesto-a4"}, out, true), 0)
        << out;
    Set("palvesto-a4", "Use Custom Paper", 100);
    const int32_t status = PrintBlocks(feed, 100, "27. Rejected.pdf");
    EXPECT_EQ(zmtest::RunCommand({"cupsaccept", "-h", server_, "palvesto-a4"}, out, true), 0)
        << out;
    EXPECT_EQ(status, 0x3033);
    EXPECT_EQ(host->GetErrorText().rfind("The print job could not be created", 0), 0u)
        << host->GetErrorText();
    int32_t after = 0;
    WaitForLastJob("palvesto-a4", after);
    EXPECT_EQ(after, before);

    // The queue prints again.
    ASSERT_EQ(PrintBlocks(feed, 100, "28. Accepted.pdf"), 0) << host->GetErrorText();
    EXPECT_EQ(WaitForLastJob("palvesto-a4", after), IPP_JSTATE_COMPLETED);
    EXPECT_GT(after, before);
}

// Run with CUPS_SERVER naming a server that is not there.
TEST(NoPrintServer, InitialiseRefusesWithoutAHang) {
    zmtest::Sandbox box;
    win::ScriptedMessageBoxes boxes;
    box.WriteFile("program/SW/DEVICES/Palvesto/palvesto.i32", ReadText(Env("ZM_PALVESTO")));
    engine::CPluginHost host(box.WinPath("program/SW"), 1);
    // The plug-in carries its own message service, which logs its boxes to the standard
    // error stream when nobody answers them.
    const std::string log = box.Path("boxes.log");
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    // A server that is not there answers at once; ctest's timeout bounds any hang.
    std::list<std::string> names;
    host.ScanDeviceFolder(names);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    EXPECT_TRUE(names.empty());
    const std::string shown = ReadText(log);
    EXPECT_NE(shown.find("Palvesto: EnumPrinters failed"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Palvesto: No printers installed"), std::string::npos) << shown;
    EXPECT_LT(shown.find("EnumPrinters failed"), shown.find("No printers installed"));
    // The device type is not there to attach.
    EXPECT_EQ(host.Attach("Palvesto", "Proof printer", 0), 0);
}

}  // namespace
