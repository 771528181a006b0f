// Checks of the invariants that the code's comments state (run arrays in bounds, pools in
// order, ring geometry consistent). They are compiled into the sanitizer builds, where a
// broken invariant stops the program with the condition and its place, and compiled out of
// the release build, where they cost nothing.
#pragma once

#if defined(ZM_DEBUG_ASSERTS)
#include <cstdio>
#include <cstdlib>

#define ZM_DEBUG_ASSERT(condition)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
#else
#define ZM_DEBUG_ASSERT(condition) \
    do {                           \
        (void)sizeof(condition);   \
    } while (0)
#endif
