/*
 * Counts calls to four C library file functions by defining them in the test program, and reports
 * the heap bytes in use. Each wrapper looks up the next definition once, on its first call, and
 * raises a shared atomic counter before passing the call on, so failed calls count too.
 */
#include "support/call_counters.h"

#include <dlfcn.h>
#include <malloc.h>

#include <atomic>
#include <cstdarg>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LAYOUTTEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define LAYOUTTEST_ASAN 1
#endif
#ifdef LAYOUTTEST_ASAN
#include <sanitizer/allocator_interface.h>
#endif

struct stat;
struct __dirstream;

namespace {

std::atomic<uint64_t> gCalls{0};

template <class F>
F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

// These definitions take the place of the C library's for the whole test program; each counts
// the call and hands it on.
extern "C" {

int lstat(const char* path, struct stat* st) {
    static auto next = Next<int (*)(const char*, struct stat*)>("lstat");
    ++gCalls;
    return next(path, st);
}

int stat(const char* path, struct stat* st) {
    static auto next = Next<int (*)(const char*, struct stat*)>("stat");
    ++gCalls;
    return next(path, st);
}

int open(const char* path, int flags, ...) {
    static auto next = Next<int (*)(const char*, int, ...)>("open");
    unsigned mode = 0;
    // The caller passes a mode only with these flags, and reading an absent argument is undefined.
    // O_TMPFILE spans several bits, so the whole mask is compared; one shared bit is not enough.
    if (flags & 0100 /* O_CREAT */ || (flags & 020200000) == 020200000 /* O_TMPFILE */) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, unsigned);
        va_end(args);
    }
    ++gCalls;
    return next(path, flags, mode);
}

__dirstream* opendir(const char* path) {
    static auto next = Next<__dirstream* (*)(const char*)>("opendir");
    ++gCalls;
    return next(path);
}

}  // extern "C"

namespace layouttest {

uint64_t FileSystemCalls() {
    return gCalls.load();
}

int64_t LiveHeapBytes() {
#ifdef LAYOUTTEST_ASAN
    // AddressSanitizer replaces malloc, so the C library's own statistics would miss its blocks.
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<int64_t>(mallinfo2().uordblks);
#endif
}

}  // namespace layouttest
