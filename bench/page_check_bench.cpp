// The proof check of a job whose contones and proofs are current, against a reference
// measured in the same run:
//   ReadInfAndTimes  the floor: every key the check reads from the four page-information
//                    files, and the times of the twelve files (pages, contones, proofs);
//   VerifyCurrent    VerifyPageFiles on a four-separation 2400 dpi A4 job (19843 x 28063
//                    pixels per separation, group 4) whose contones and proofs were made in
//                    the set-up: nothing is made again, only headers, .inf files and times are
//                    read. The goal: under 50 ms; the counter "x_floor" is the time in units
//                    of the reference.
//
// The job is made under the temp folder (ZM_BENCH_DIR overrides it).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/jobs/page_files.h"
#include "engine/layout/ply_layout.h"
#include "imaging/calibration.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "testsupport/page_job.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 19843, kHeight = 28063;  // A4 at 2400 dpi
constexpr int32_t kProofDpi = 300;

struct Job {
    std::string folder;
    std::vector<std::string> pages;
    imaging::CCalibrationList store;
    PageCheckSettings settings;
    bool ready = false;

    Job() {
        const char* base = ::getenv("ZM_BENCH_DIR");
        std::string tmpl = (base ? std::string(base) : fs::temp_directory_path().string()) +
                           "/zm-pagecheck-bench-XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            return;
        folder = win::ToWindowsPath(tmpl);
        win::CreateDirectory(folder + "\\cal");
        store.Load(folder + "\\cal");
        auto curve = imaging::NewCalibrationCurve(1);
        if (!curve || !store.SaveCurve("Press", *curve))
            return;
        settings.calibrations = &store;
        settings.compression = 4;
        for (const char* name : {"A4.1CX", "A4.2CX", "A4.3CX", "A4.4CX"}) {
            pages.push_back(folder + "\\" + name);
            // A sparse screen: a dot in every 16th cell row and column.
            if (!zmtest::WriteTiff(
                    pages.back(), kWidth, kHeight, 2400, 1,
                    [](int x, int y) { return (x % 256) < 8 && (y % 256) < 8; }, 4))
                return;
            zmtest::SetTime(pages.back(), 1'700'000'000);
        }
        CPlyLayout layout;
        Layout(layout);
        ready = VerifyPageFiles(layout, kProofDpi, "Press", 0, 0, 0, settings) == 1;
    }
    ~Job() {
        if (!folder.empty())
            fs::remove_all(win::ResolvePath(folder));
    }

    void Layout(CPlyLayout& layout) const {
        zmtest::StartLayout(layout, 2400, 150);
        for (size_t i = 0; i < pages.size(); ++i)
            zmtest::AddImage(layout, PLY_IMAGE_C, pages[i], static_cast<int32_t>(i + 1));
    }
};

Job& TheJob() {
    static Job job;
    return job;
}

double g_floorSeconds = 0;

void ReadInfAndTimes(benchmark::State& state) {
    Job& job = TheJob();
    if (!job.ready) {
        state.SkipWithError("the job could not be made");
        return;
    }
    auto start = std::chrono::steady_clock::now();
    int64_t n = 0;
    for (auto _ : state) {
        for (const std::string& page : job.pages) {
            const std::string inf = page + ".inf";
            for (const char* key : {"CTFileName", "PFFileName", "DestServerName", "CaliName"})
                benchmark::DoNotOptimize(win::ProfileGetString(inf, "ROOM", key, ""));
            for (const char* key : {"DEFLPI", "REFLPI", "CaliTime"})
                benchmark::DoNotOptimize(win::ProfileGetInt(inf, "ROOM", key, 0));
            for (const char* suffix : {"", "CT", "PF"}) {
                win::FileInfo info;
                benchmark::DoNotOptimize(win::GetFileInfo(page + suffix, info));
            }
        }
        ++n;
    }
    g_floorSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(n);
}
BENCHMARK(ReadInfAndTimes)->Unit(benchmark::kMillisecond);

void VerifyCurrent(benchmark::State& state) {
    Job& job = TheJob();
    if (!job.ready) {
        state.SkipWithError("the job could not be made");
        return;
    }
    win::FileInfo before;
    win::GetFileInfo(job.pages[0] + "PF", before);
    auto start = std::chrono::steady_clock::now();
    int64_t n = 0;
    for (auto _ : state) {
        CPlyLayout layout;
        job.Layout(layout);
        if (VerifyPageFiles(layout, kProofDpi, "Press", 0, 0, 0, job.settings) != 1) {
            state.SkipWithError("the check failed");
            return;
        }
        ++n;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(n);
    win::FileInfo after;
    win::GetFileInfo(job.pages[0] + "PF", after);
    if (after.mtimeSec != before.mtimeSec || after.mtimeNsec != before.mtimeNsec)
        state.SkipWithError("a current proof was made again");
    state.counters["ms"] = seconds * 1e3;
    if (g_floorSeconds > 0)
        state.counters["x_floor"] = seconds / g_floorSeconds;
}
BENCHMARK(VerifyCurrent)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
