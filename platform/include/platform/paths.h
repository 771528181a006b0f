// Windows-form paths and their Linux counterparts.
//
// Inside the system every path is a Windows-form 8-bit string. The resolver turns one into
// the Linux path to open: drive C: is the Linux root; other drives, network names and this
// computer's shares come from the platform settings; '/' and '\' are equal; "." and ".." are
// resolved as text; a component that does not exist with its exact spelling is looked up in
// its folder ignoring case, and a new name keeps the spelling it was given.
#pragma once

#include <string>
#include <string_view>

namespace win {

constexpr size_t MAX_PATH = 260;

// The Linux path for a Windows-form path, or "" (with the last error set) when the path
// names a drive or network location that this machine does not have.
std::string ResolvePath(std::string_view windowsPath);

// The Windows form of a Linux path: "C:" followed by the absolute path with backslashes,
// converted to the code page.
std::string ToWindowsPath(std::string_view linuxPath);

// String rules on Windows-form paths (no file system access).
std::string ToBackslashes(std::string_view path);
// Path joined with a name, one backslash between them.
std::string JoinPath(std::string_view folder, std::string_view name);
// The folder part (before the last separator) and the name part (after it).
std::string PathFolder(std::string_view path);
std::string PathName(std::string_view path);
// "X:\" for a path that starts with a drive letter, "\\server\share\" for a network path,
// "" otherwise.
std::string PathRoot(std::string_view path);

// The temp folder, Windows form with a trailing backslash (GetTempPath).
std::string GetTempPath();

}  // namespace win
