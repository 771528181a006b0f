/*
 * Maps a pipe name to the path of a socket. An entry under "Pipes" in the settings file, looked up
 * by the full name as given, wins over the derived path.
 */
#include "platform/pipes.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/settings.h"

namespace win {

std::string NamedPipeSocketPath(std::string_view pipeName) {
    const auto settings = GetPlatformSettings();
    char mapped[1024] = {};
    const std::string key(pipeName);
    if (GetPrivateProfileString("Pipes", key.c_str(), "", mapped, sizeof mapped,
                                settings->settingsFile.c_str()) > 0)
        return mapped;
    std::string name(pipeName);
    const size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    // "\\.\pipe\Foo" ends as "foo", so callers that differ in case meet at one socket. The
    // fallback folder holds the user id, which keeps users apart.
    name = AnsiLower(name);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return std::string(runtime) + "/zm-pipe-" + name;
    return "/tmp/zm-" + std::to_string(getuid()) + "/pipe-" + name;
}

}  // namespace win
