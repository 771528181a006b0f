// Counting hooks of the layout tests: the file-system calls this process makes (lstat, stat,
// open and opendir, counted on their way to the C library) and the heap bytes it holds.
#pragma once

#include <cstdint>

namespace layouttest {

// File-system calls made so far by this process.
uint64_t FileSystemCalls();
// Heap bytes in use now.
int64_t LiveHeapBytes();

}  // namespace layouttest
