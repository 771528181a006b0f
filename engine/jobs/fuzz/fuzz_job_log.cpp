// Reads arbitrary bytes as a job log and trims it: every kept line is whole, ends with its
// line feed, dates on or after the cutoff, and trimming what was kept keeps it all.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/jobs/job_log.h"

using namespace engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr int32_t kCutoff = 20040301;
    const auto kept = SelectRecentLines(text, kCutoff);
    std::string joined;
    for (const auto& line : kept) {
        if (line.empty() || line.back() != '\n' || line.find('\n') != line.size() - 1 ||
            JobLogLineDate(line) < kCutoff)
            std::abort();
        ClassifyJobLogLine(line);
        joined += line;
    }
    if (SelectRecentLines(joined, kCutoff) != kept)
        std::abort();
    return 0;
}
