// The queue's durable changes on this machine's disk, against a reference measured in the same
// run:
//   DurableWrite    one small state file written whole (temp file, flush, rename, folder
//                   flush), the cost every queue change pays per file it writes;
//   SubmitTakeFinish  1000 jobs submitted from an arrival folder, then each taken and finished
//                   (kept in the held list): 3000 changes, each written to the disk before it
//                   returns; the counter "writes_per_change" is the time of one change in
//                   units of DurableWrite;
//   HotFolderArrivals  1000 arrivals submitted into an empty queue (the goal: within 5 s).
// The goal: no more than 3 small durable writes per change.
//
// The folders are made under the temp folder (ZM_BENCH_DIR overrides it): give one on the disk
// being measured, not a memory file system.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/jobs/queue_manager.h"
#include "platform/files.h"
#include "platform/paths.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

constexpr int kJobs = 1000;

const std::string& BenchDir() {
    static std::string dir = [] {
        const char* base = ::getenv("ZM_BENCH_DIR");
        std::string tmpl = (base ? std::string(base) : fs::temp_directory_path().string()) +
                           "/zm-queue-bench-XXXXXX";
        return std::string(::mkdtemp(tmpl.data()) ? tmpl : "/tmp");
    }();
    return dir;
}

double g_durableWriteSeconds = 0;

void MakeArrivals(const std::string& in) {
    fs::remove_all(in);
    fs::create_directories(in);
    for (int i = 0; i < kJobs; ++i)
        std::ofstream(in + "/job" + std::to_string(i) + ".ply") << "PLY job " << i;
}

void DurableWrite(benchmark::State& state) {
    const std::string path = win::ToWindowsPath(BenchDir() + "/state.bin");
    const std::string bytes(300, 'q');
    auto start = std::chrono::steady_clock::now();
    int64_t n = 0;
    for (auto _ : state) {
        if (!win::WriteFileAtomic(path, bytes))
            state.SkipWithError("cannot write");
        ++n;
    }
    g_durableWriteSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / n;
}

// Seconds per iteration of: a fresh queue in `folder` taking the arrivals, then `then(q)`; the
// arrivals are made again, untimed, before each iteration.
template <class Then>
double TimeArrivals(benchmark::State& state, const char* folder, Then then) {
    const std::string root = BenchDir() + "/" + folder;
    const std::string in = BenchDir() + "/in";
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(root);
        MakeArrivals(in);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        {
            CQueueManager q;
            q.Init(win::ToWindowsPath(root), nullptr);
            for (int i = 0; i < kJobs; ++i)
                q.SubmitFile(win::ToWindowsPath(in + "/job" + std::to_string(i) + ".ply"), "Dev");
            then(q);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return seconds / state.iterations();
}

void SubmitTakeFinish(benchmark::State& state) {
    const double perChange = TimeArrivals(state, "cycle",
                                          [](CQueueManager& q) {
                                              std::string path;
                                              while (q.TakeNextJob(path))
                                                  q.FinishCurrentJob(path, true, true);
                                          }) /
                             (3.0 * kJobs);
    state.counters["us_per_change"] = perChange * 1e6;
    if (g_durableWriteSeconds > 0)
        state.counters["writes_per_change"] = perChange / g_durableWriteSeconds;
}

void HotFolderArrivals(benchmark::State& state) {
    state.counters["s_per_1000"] = TimeArrivals(state, "arrivals", [](CQueueManager&) {});
}

}  // namespace

BENCHMARK(DurableWrite)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(SubmitTakeFinish)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(HotFolderArrivals)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(BenchDir());
    return 0;
}
