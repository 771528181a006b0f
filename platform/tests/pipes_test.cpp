/*
 * Checks how a pipe name becomes a socket path: a matching [Pipes] entry is used whatever its
 * letter case, otherwise the path is built under XDG_RUNTIME_DIR or, without that variable, under
 * /tmp.
 */
#include "platform/pipes.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "testsupport/sandbox.h"

namespace {

TEST(Pipes, SocketPathComesFromThePipesSectionOrTheRuntimeFolder) {
    zmtest::Sandbox box;
    box.SetPlatformIni("[Pipes]\r\n\\\\.\\pipe\\mynamedpipe=" + box.Path("sock") + "\r\n");
    EXPECT_EQ(win::NamedPipeSocketPath("\\\\.\\pipe\\mynamedpipe"), box.Path("sock"));
    EXPECT_EQ(win::NamedPipeSocketPath("\\\\.\\PIPE\\MyNamedPipe"), box.Path("sock"));

    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because setenv and unsetenv may invalidate the pointer that getenv returned.
    const std::string keep = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", "/run/user/77", 1);
    EXPECT_EQ(win::NamedPipeSocketPath("\\\\.\\pipe\\Other"), "/run/user/77/zm-pipe-other");
    unsetenv("XDG_RUNTIME_DIR");
    const std::string fallback = win::NamedPipeSocketPath("\\\\.\\pipe\\other");
    EXPECT_EQ(fallback.rfind("/tmp/zm-", 0), 0u);
    EXPECT_NE(fallback.find("/pipe-other"), std::string::npos);
    if (saved)
        setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
}

}  // namespace
