/*
 * Answers where the program and its Windows directory are, as Windows paths built from the Linux
 * directories in the platform settings, with the file name read from the running executable.
 */
#include "platform/program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"
#include "platform/settings.h"

namespace win {

namespace {

std::string ExecutableName() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "program";
    std::string exe(buf, static_cast<size_t>(n));
    return exe.substr(exe.rfind('/') + 1);
}

// Makes each level in turn: /a/b gives /a, then /a/b. Starting at 1 skips the root, an existing
// level is accepted, and another error ends the walk silently.
void MakeDirs(const std::string& linux) {
    for (size_t pos = 1; pos <= linux.size(); ++pos) {
        if (pos == linux.size() || linux[pos] == '/') {
            std::string part = linux.substr(0, pos);
            if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
                return;
        }
    }
}

}  // namespace

std::string GetModuleFileName() {
    return JoinPath(ToWindowsPath(GetPlatformSettings()->programDirLinux), ExecutableName());
}

std::string GetProgramDir() {
    std::string dir = ToWindowsPath(GetPlatformSettings()->programDirLinux);
    if (dir.empty() || dir.back() != '\\')
        dir += '\\';
    return dir;
}

std::string GetWindowsDirectory() {
    const std::string& linux = GetPlatformSettings()->windowsDirLinux;
    struct stat st;
    if (::stat(linux.c_str(), &st) != 0)
        MakeDirs(linux);
    std::string dir = ToWindowsPath(linux);
    while (dir.size() > 3 && dir.back() == '\\')
        dir.pop_back();
    return dir;
}

}  // namespace win
