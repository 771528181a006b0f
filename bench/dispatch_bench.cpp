// The job dispatch of the output server, in its application object, over a program folder
// whose devices write through quindle.i32:
//   - a 2400 dpi CMYK job (four A4 group 4 separations on one layout) from the hot folder to
//     four group 4 TIFF files, against libtiff's tiffcp decoding and re-encoding the same four
//     separations ("tiffcp -c g4") in the same run (goal: within 2 x);
//   - a poll over a hot folder of 1000 1-bit TIFF files: the poll that first sees them and
//     the poll that takes them (moved, header opened, wrapped, queued); goal under 1 s, and
//     the TIFF header open alone under 10 ms a file.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_pages.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/settings.h"
#include "quindle_site.h"
#include "testsupport/page_job.h"
#include "testsupport/ply_builder.h"
#include "testsupport/run_command.h"
#include "tovra/tovra_app.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kPlyImageC = 16;
constexpr int kPollFiles = 1000;

// The fixture that the benchmarks here share: one folder tree, the four separations, the layout
// and one running application. It is built once and kept, so each benchmark that counts files
// first empties the folders it uses, and leftovers of one run cannot pass for results of the next.
struct Site {
    std::string dir;
    std::vector<std::string> separations;  // Linux paths
    std::string layout;                    // the job's layout (Linux path), copied per run
    std::unique_ptr<tovra::CTovraApp> app;

    Site() {
        dir = benchpages::Folder();
        for (const char* d : {"program", "windows", "jobs", "temp"})
            fs::create_directories(dir + "/" + d);
        // A temporary folder of the site's own, as a server has, not the machine's shared one.
        std::ofstream(dir + "/platform.ini")
            << "[Machine]\nTempPath=" << win::ToWindowsPath(dir + "/temp") << "\\\n";
        ::setenv("ZM_PROGRAM_DIR", (dir + "/program").c_str(), 1);
        ::setenv("ZM_WINDOWS_DIR", (dir + "/windows").c_str(), 1);
        ::setenv("ZM_PLATFORM_INI", (dir + "/platform.ini").c_str(), 1);
        // Comes after the three variables are set and platform.ini is written. The unnamed stream
        // above closes at its semicolon, so the file is complete by now; an earlier reload would
        // still see the machine's own settings.
        win::ReloadPlatformSettings();
        zmtest::QuindleSite site;
        site.plyHot = W("hot/ply");
        site.tiffHot = W("hot/tiff");
        site.moveTiffTo = W("moved");
        site.outputDir = W("out");
        // The default buffers of the program.
        std::string error;
        if (!zmtest::MakeQuindleSite(site, ZM_QUINDLE, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        // Written before the application is created below, so that it starts with these values in
        // place.
        win::AppWriteProfileString("System", "PageBufSize", "128000");
        win::AppWriteProfileString("System", "PrinterBufSize", "10240");
        win::AppWriteProfileString("System", "BandSize", "1024");
        win::AppWriteProfileString("System", "PopupErr", "0");

        // The page is generated and compressed once. The other three are byte copies, so all four
        // cost the same to decode.
        const std::string first =
            benchpages::WritePage("jobs_sep_C.tif", 4, false, benchpages::RandomDotRow);
        separations.push_back(first);
        for (const char* c : {"M", "Y", "K"}) {
            const std::string copy = dir + "/jobs_sep_" + c + ".tif";
            // copy_file throws when its target exists. The names are free because the folder is
            // newly made for each process.
            fs::copy_file(first, copy);
            separations.push_back(copy);
        }
        // Pixels to points: 19843 * 72 / 2400 = 595.29 and 28063 * 72 / 2400 = 841.89.
        const double w = benchpages::kWidth * 72.0 / 2400, h = benchpages::kHeight * 72.0 / 2400;
        zmtest::PlyBytes b;
        b.FolioStart(w, h, 2400, 150);
        // All four images get the same rectangle, so they lie on top of one another; only the file
        // and the last argument, 1 to 4, differ.
        for (int i = 0; i < 4; ++i)
            b.Image(kPlyImageC, win::ToWindowsPath(separations[static_cast<size_t>(i)]),
                    {0, 0, w, h}, 0, i + 1);
        b.FolioEnd();
        layout = dir + "/job.ply";
        std::ofstream(layout, std::ios::binary) << b.Bytes();

        app = std::make_unique<tovra::CTovraApp>();
        if (!app->InitInstance())
            std::abort();
    }
    std::string W(const std::string& rel) const { return win::ToWindowsPath(dir + "/" + rel); }
    // Removes the contents, subfolders included, but keeps the folder itself. The folder must
    // exist, or the iterator throws.
    void Empty(const std::string& rel) const {
        for (const auto& e : fs::directory_iterator(dir + "/" + rel))
            fs::remove_all(e.path());
    }
    // Pumps the application's loop on the calling thread until the job is both marked done and no
    // longer running. After 600000 rounds of at least 1 ms, so ten minutes or more, it gives up
    // and returns false.
    bool WaitForJob() {
        for (int i = 0; i < 600000; ++i) {
            app->Loop().Pump();
            if (app->m_bJobDone.load() && !app->m_bJobRunning.load())
                return true;
            // The pause keeps the wait from spinning; it can add about a millisecond to the
            // measured job.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
};

// The first caller pays for the whole set-up, so the benchmarks call this before their timed loop.
// The site's destructor is registered after the folder's exit handler, and therefore runs before
// the folder is removed.
Site& Get() {
    static Site s;
    return s;
}

// Seconds per iteration for the summary in main. Collector stores them under the benchmark's
// function name, BM_PollThousandTiffs under "seeing" and "taking".
std::map<std::string, double> gSeconds;

// Runs one tiffcp process after another, so process start counts too. The summary uses wall-clock
// time, which includes work done in child processes.
void BM_TiffcpG4FourSeparations(benchmark::State& state) {
    Site& s = Get();
    for (auto _ : state) {
        for (size_t i = 0; i < s.separations.size(); ++i) {
            const std::string out = s.dir + "/tiffcp_" + std::to_string(i) + ".tif";
            ::unlink(out.c_str());
            std::string text;
            if (zmtest::RunCommand({"tiffcp", "-c", "g4", s.separations[i], out}, text, true) != 0)
                state.SkipWithError(text.c_str());
        }
    }
}

void BM_HotFolderCmykJobToQuindle(benchmark::State& state) {
    Site& s = Get();
    for (auto _ : state) {
        state.PauseTiming();
        s.Empty("out");
        // Throws if job.ply is still there, so each run relies on the previous layout having left
        // the hot folder.
        fs::copy_file(s.layout, s.dir + "/hot/ply/job.ply");
        state.ResumeTiming();
        // The poll that sees the layout, the poll that takes it, and the job.
        s.app->PollHotFolders();
        s.app->PollHotFolders();
        // The result is read only once the wait has succeeded; a timeout counts as a failure
        // without looking at it.
        if (!s.WaitForJob() || s.app->LastJobResult() != 0)
            state.SkipWithError("the job failed");
        state.PauseTiming();
        // Checked with the clock stopped. Each comparison adds 0 or 1, so files with other
        // extensions do not count.
        int written = 0;
        for (const auto& e : fs::directory_iterator(s.dir + "/out"))
            written += e.path().extension() == ".tif";
        if (written != 4)
            state.SkipWithError("not four TIFF files");
        state.ResumeTiming();
    }
}

void BM_PollThousandTiffs(benchmark::State& state) {
    Site& s = Get();
    const std::string page = s.dir + "/small.tif";
    if (!fs::exists(page) &&
        !zmtest::WriteSeparation(win::ToWindowsPath(page), 2400, 1200, 600, 4, 2, 4))
        std::abort();
    // The two polls share one timed section, so each is also clocked by hand and summed over the
    // iterations. Polls of 0.2, 0.3 and 0.4 s are reported as 0.3 s.
    double seeing = 0, taking = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.Empty("hot/tiff");
        s.Empty("moved");
        s.app->m_bDisableOutput = 1;  // queued, not output
        for (int i = 0; i < kPollFiles; ++i)
            fs::copy_file(page, s.dir + "/hot/tiff/p" + std::to_string(i) + ".tif");
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        s.app->PollHotFolders();
        auto t1 = std::chrono::steady_clock::now();
        s.app->PollHotFolders();
        auto t2 = std::chrono::steady_clock::now();
        seeing += std::chrono::duration<double>(t1 - t0).count();
        taking += std::chrono::duration<double>(t2 - t1).count();
        state.PauseTiming();
        if (s.app->m_pQueueManager->GetSnapshot().active.size() != kPollFiles)
            state.SkipWithError("not every file was queued");
        s.app->m_pQueueManager->SetActiveList({});
        // The queued files go too, so that every run meets the same folders.
        std::string queueDir;
        s.app->m_pQueueManager->GetQueueDir(queueDir);
        for (const auto& e : fs::directory_iterator(win::ResolvePath(queueDir)))
            if (e.path().extension() == ".ply")
                fs::remove(e.path());
        // The application is shared, so output has to be on again for whatever benchmark runs
        // next.
        s.app->m_bDisableOutput = 0;
        state.ResumeTiming();
    }
    state.counters["seeing_poll_s"] = seeing / static_cast<double>(state.iterations());
    state.counters["taking_poll_s"] = taking / static_cast<double>(state.iterations());
    gSeconds["seeing"] = seeing / static_cast<double>(state.iterations());
    gSeconds["taking"] = taking / static_cast<double>(state.iterations());
}

// Measures opening and reading the header fields only; no row is decoded. The file object is local
// to the iteration, so every pass opens the file anew.
void BM_OpenTiffHeader(benchmark::State& state) {
    Site& s = Get();
    const std::string page = win::ToWindowsPath(s.separations[0]);
    for (auto _ : state) {
        imaging::CTifFile f;
        if (!f.Open(page.c_str()))
            state.SkipWithError("cannot open");
        imaging::ZMIMGINFO info{};
        f.GetImgInfo(&info);
        benchmark::DoNotOptimize(info.width);
    }
}

// Prints as the console reporter does and also keeps the times for main. Runs that failed are left
// out, so their summary line is not printed.
class Collector : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The function name carries no suffix such as the iteration count, so main can look it up
        // by the plain name. The accumulated time is in seconds whatever unit is displayed: 5 s
        // over 2 iterations is stored as 2.5.
        for (const Run& r : runs)
            if (!r.error_occurred && r.iterations > 0)
                gSeconds[r.run_name.function_name] =
                    r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

// Fixed counts keep the library from repeating these long runs until its minimum time is reached.
BENCHMARK(BM_TiffcpG4FourSeparations)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_HotFolderCmykJobToQuindle)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PollThousandTiffs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenTiffHeader)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto a = gSeconds.find("BM_HotFolderCmykJobToQuindle");
    auto b = gSeconds.find("BM_TiffcpG4FourSeparations");
    // The ratio needs both benchmarks; with a filter that leaves one out, the line is dropped. For
    // example, 6 s against 4 s prints 1.50 x.
    if (a != gSeconds.end() && b != gSeconds.end() && b->second > 0)
        std::printf(
            "CMYK job hot folder to quindle / tiffcp -c g4: %.2f s against %.2f s = %.2f x "
            "(goal: at most 2 x)\n",
            a->second, b->second, a->second / b->second);
    if (gSeconds.count("taking"))
        std::printf("poll of %d files: seeing %.3f s, taking %.3f s (goal: under 1 s)\n",
                    kPollFiles, gSeconds["seeing"], gSeconds["taking"]);
    if (auto h = gSeconds.find("BM_OpenTiffHeader"); h != gSeconds.end())
        std::printf("TIFF header open: %.3f ms (goal: under 10 ms)\n", h->second * 1000);
    // Shuts the application down while its folders still exist. If a filter skipped every
    // benchmark, this call builds the site first.
    Get().app->CleanUpBeforeExit();
    benchmark::Shutdown();
    return 0;
}
