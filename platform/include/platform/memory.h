// Large working buffers (tens of megabytes, filled once and read back, such as turned
// images): VirtualAlloc with MEM_LARGE_PAGES where Windows code would ask for one. Here they
// are whole mappings of their own, in large pages where the machine gives them, so that
// filling one costs a few page faults instead of one per 4 KB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace win {

struct LargeBufferRelease {
    size_t size = 0;
    void operator()(uint8_t* p) const;
};
using LargeBuffer = std::unique_ptr<uint8_t[], LargeBufferRelease>;

// `size` bytes of zeros, aligned to 4096 bytes; null when `size` is zero or the memory is
// not there.
LargeBuffer AllocLargeBuffer(size_t size);

// Frees a chain of std::malloc'ed nodes, each beginning with the pointer to the next one
// (cleared before the node is freed). Null does nothing. Returns 0.
int FreeLinkedList(void* first);

}  // namespace win
