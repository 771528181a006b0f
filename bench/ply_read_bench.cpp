// Reading a large plate layout, in bytes of layout per second, against references measured in
// the same run:
//   Read            CPlyLayout::Read of a generated layout of about 1, 2 or 10 MB: pages in
//                   eight job folders that hold their page files (without page-information
//                   files, so every page asks for one), and six alternate-path records per
//                   page, one of which matches it;
//   ReadBytes       reading the same file's bytes whole;
//   WalkRecords     reading the bytes and walking over their records (types and lengths only).
// The goal: Read grows in step with the layout (the same bytes per second at every size), never
// with its square.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/layout/ply_layout.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "testsupport/ply_builder.h"
#include "testsupport/test_fonts.h"

using namespace engine;

namespace {

// The layout of about `megabytes` MB, written once; its Windows-form path.
const std::string& Layout(int megabytes) {
    static std::string paths[16];
    std::string& path = paths[megabytes % 16];
    if (!path.empty())
        return path;
    constexpr int kJobs = 8;
    constexpr int kPairsPerPage = 6;
    // A page record and its six pairs take about 560 bytes.
    const int pages = megabytes * (1 << 20) / 560;
    const std::string root = zmtest::TestWorkDir() + "/" + std::to_string(megabytes);
    zmtest::PlyBytes b;
    b.Int(PLY_COMPUTER).Str("RIPPC");
    b.Int(PLY_FOLIO_START).Dbl(2000).Dbl(1500).Dbl(2400).Dbl(150).Int(0).Int(0);
    std::vector<std::string> names;
    for (int i = 0; i < pages; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "JOB%d/JOB%d_%06d.1%cX", i % kJobs, i % kJobs, i,
                      "CMYK"[i % 4]);
        const std::string linux = root + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(linux).parent_path());
        std::FILE* f = std::fopen(linux.c_str(), "wb");
        if (!f)
            std::abort();
        std::fclose(f);
        names.push_back(win::ToWindowsPath(linux));
        b.Int(PLY_IMAGE).Str(names.back());
        for (double v : {10.0, 20.0, 110.0, 220.0, 10.0, 20.0, 110.0, 220.0})
            b.Dbl(v);
        b.Int(0);
    }
    for (int i = 0; i < pages; ++i)
        for (int k = 0; k < kPairsPerPage; ++k) {
            std::string stored = names[static_cast<size_t>(i)];
            if (k > 0)
                stored[stored.size() - 6] = static_cast<char>('A' + k);  // matches no page
            b.Int(PLY_ALTERNATE_PATH).Str(stored).Str("E:\\alt\\" + std::to_string(i));
        }
    b.Int(PLY_FOLIO_END);
    const std::string file = root + "/layout.ply";
    if (!win::WriteFileAtomic(win::ToWindowsPath(file), b.Bytes()))
        std::abort();
    path = win::ToWindowsPath(file);
    return path;
}

int64_t FileBytes(const std::string& path) {
    win::FileInfo info;
    return win::GetFileInfo(path, info) ? static_cast<int64_t>(info.size) : 0;
}

void BM_Read(benchmark::State& state) {
    const std::string& path = Layout(static_cast<int>(state.range(0)));
    LayoutSettings settings;
    for (auto _ : state) {
        CPlyLayout l;
        if (l.Read(path, settings) != 1)
            state.SkipWithError("the layout did not read");
        benchmark::DoNotOptimize(l.CountImages());
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(path));
}

void BM_ReadBytes(benchmark::State& state) {
    const std::string& path = Layout(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string bytes;
        if (!win::ReadWholeFile(path, bytes))
            state.SkipWithError("the layout did not read");
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(path));
}

int32_t IntAt(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return static_cast<int32_t>(v);
}

// The records of the generated layout, by their types and string lengths.
void BM_WalkRecords(benchmark::State& state) {
    const std::string& path = Layout(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string s;
        if (!win::ReadWholeFile(path, s))
            state.SkipWithError("the layout did not read");
        size_t at = 8, records = 0;
        auto skipString = [&] { at += 4 + static_cast<size_t>(IntAt(s, at)); };
        while (at + 4 <= s.size()) {
            const int32_t type = IntAt(s, at);
            at += 4;
            ++records;
            if (type == PLY_FOLIO_START) {
                at += 40;
            } else if (type == PLY_IMAGE) {
                skipString();
                at += 68;
            } else if (type == PLY_ALTERNATE_PATH) {
                skipString();
                skipString();
            } else if (type == PLY_COMPUTER) {
                skipString();
            }
        }
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(state.iterations() * FileBytes(path));
}

}  // namespace

BENCHMARK(BM_Read)->Arg(1)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBytes)->Arg(1)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkRecords)->Arg(1)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
