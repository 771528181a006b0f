// Counts of the costly steps of reading plate layouts, kept per thread for tests and
// benchmarks.
#pragma once

#include <cstdint>

namespace engine {

struct PlyReadCounters {
    // A page image's usable path compared with (or looked up among) the stored paths of the
    // alternate-path table.
    uint64_t alternatePathComparisons = 0;
};

// The counters of the calling thread.
PlyReadCounters& ThisThreadPlyReadCounters();

}  // namespace engine
