/*
 * Gives a test its own folder tree and points the platform layer's environment variables at it,
 * then undoes both on destruction. The constructor saves the old variables before it sets new
 * ones, and reloads the settings only after that. Environment and settings belong to the whole
 * process, so sandboxes that overlap in time share them. The file helpers resolve their names
 * through `Path`.
 */
#include "testsupport/sandbox.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/settings.h"

namespace zmtest {

namespace {
const char* const kVars[3] = {"ZM_WINDOWS_DIR", "ZM_PROGRAM_DIR", "ZM_PLATFORM_INI"};
}

Sandbox::Sandbox() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zm-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    MakeDir("windows");
    MakeDir("program");
    for (int i = 0; i < 3; ++i) {
        const char* v = ::getenv(kVars[i]);
        // Kept apart from the value, so that a variable that was set but empty is restored as
        // empty and not removed.
        hadEnv_[i] = v != nullptr;
        if (v)
            savedEnv_[i] = v;
    }
    ::setenv("ZM_WINDOWS_DIR", Path("windows").c_str(), 1);
    ::setenv("ZM_PROGRAM_DIR", Path("program").c_str(), 1);
    ::setenv("ZM_PLATFORM_INI", Path("platform.ini").c_str(), 1);
    SetPlatformIni("[Machine]\nComputerName=TESTHOST\n");
    win::SetAppProfilePath(WinPath("windows/tovra.ini"));
}

Sandbox::~Sandbox() {
    for (int i = 0; i < 3; ++i) {
        if (hadEnv_[i])
            ::setenv(kVars[i], savedEnv_[i].c_str(), 1);
        else
            ::unsetenv(kVars[i]);
    }
    // Comes after the variables are restored, so that the reload runs with the caller's
    // environment.
    win::ReloadPlatformSettings();
    win::SetAppProfilePath("");
    std::error_code ec;
    // A test may have taken away access to its folders; without the owner's rights, listing and
    // removal would fail. Errors go to `ec`, because a destructor must not throw.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    for (auto it = std::filesystem::recursive_directory_iterator(root_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Changing permissions follows links, so a link could alter a file outside the sandbox. A
        // folder gets its rights here before the increment descends into it.
        if (!it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(root_, ec);
}

std::string Sandbox::Path(std::string_view rel) const {
    return rel.empty() ? root_ : root_ + "/" + std::string(rel);
}

std::string Sandbox::WinPath(std::string_view rel) const {
    return win::ToWindowsPath(Path(rel));
}

void Sandbox::SetPlatformIni(std::string_view text) {
    WriteFile("platform.ini", text);
    win::ReloadPlatformSettings();
}

void Sandbox::WriteFile(std::string_view rel, std::string_view bytes) const {
    std::filesystem::path p(Path(rel));
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Also catches a failed open, which leaves the stream in a failed state and makes the write do
    // nothing.
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
}

// A file that cannot be opened gives an empty string, just as an empty file does; `Exists` tells
// them apart.
std::string Sandbox::ReadFile(std::string_view rel) const {
    std::ifstream in(Path(rel), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Sandbox::Exists(std::string_view rel) const {
    std::error_code ec;
    // Looks at the link itself, so a dangling link counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(Path(rel), ec));
}

void Sandbox::MakeDir(std::string_view rel) const {
    std::filesystem::create_directories(Path(rel));
}

}  // namespace zmtest
