/*
 * Hands out zero-filled memory that begins on a 2 MiB boundary, and frees chains of malloc blocks.
 * A LargeBuffer carries the rounded length in its release object, because munmap needs the mapped
 * size and not the size asked for.
 */
#include "platform/memory.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace win {

namespace {

constexpr size_t kLargePage = size_t{2} << 20;

}  // namespace

void LargeBufferRelease::operator()(uint8_t* p) const {
    if (p)
        ::munmap(p, size);
}

LargeBuffer AllocLargeBuffer(size_t size) {
    // Sizes above half the address range are refused, so the rounding and the spare page below
    // cannot wrap around.
    if (size == 0 || size > (SIZE_MAX >> 1))
        return LargeBuffer(nullptr, LargeBufferRelease{});
    // A request of 3 MiB becomes 4 MiB here, and 6 MiB are mapped.
    size_t whole = (size + kLargePage - 1) / kLargePage * kLargePage;
    // One large page more than needed, so that the buffer can begin on a large page.
    void* map = ::mmap(nullptr, whole + kLargePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED)
        return LargeBuffer(nullptr, LargeBufferRelease{});
    auto at = reinterpret_cast<uintptr_t>(map);
    uintptr_t start = (at + kLargePage - 1) / kLargePage * kLargePage;
    if (start > at)
        ::munmap(map, start - at);
    if (size_t tail = at + kLargePage - start)
        ::munmap(reinterpret_cast<void*>(start + whole), tail);
    auto* p = reinterpret_cast<uint8_t*>(start);
#if defined(MADV_HUGEPAGE)
    ::madvise(p, whole, MADV_HUGEPAGE);  // a hint: without it the pages are small
#endif
    return LargeBuffer(p, LargeBufferRelease{whole});
}

int FreeLinkedList(void* first) {
    while (first) {
        void* next;
        // The link fills the first bytes of each block, so it is read before the block is freed.
        std::memcpy(&next, first, sizeof next);
        void* cleared = nullptr;
        std::memcpy(first, &cleared, sizeof cleared);
        std::free(first);
        first = next;
    }
    return 0;
}

}  // namespace win
