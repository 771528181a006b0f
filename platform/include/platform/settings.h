// The platform settings: what this machine looks like to the system's Windows-shaped code
// (computer name, code page, drive letters, network connections, shares, temp folder).
//
// They come from one INI file (README: "Platform settings file"), read once and kept;
// `ReloadPlatformSettings` reads the environment and the file again (tests use it). A file
// that is missing, unreadable or over the profile bound (kMaxIniFileBytes) gives the defaults.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace win {

struct ShareEntry {
    std::string name;  // share name as configured
    std::string path;  // local path on its computer, Windows form
};

struct PlatformSettings {
    std::string windowsDirLinux;  // the Windows folder (Linux path, no trailing slash)
    std::string programDirLinux;  // the program folder (Linux path, no trailing slash)
    std::string settingsFile;     // the settings file that was read (Linux path)

    std::string computerName;  // upper case, at most 15 characters
    uint32_t codePage = 1252;
    std::string tempPath;  // [Machine] TempPath as configured (Windows or Linux form), or ""

    std::map<char, std::string> drives;       // 'D' -> Linux folder
    std::map<char, uint32_t> driveTypes;      // 'D' -> DRIVE_* value
    std::map<char, std::string> connections;  // 'X' -> "\\server\share"
    // "\\server\share[\more]" (backslashes, no trailing one) -> Linux folder; longest first.
    std::vector<std::pair<std::string, std::string>> uncPrefixes;
    std::vector<ShareEntry> localShares;
    // upper-case computer name -> its shares
    std::map<std::string, std::vector<ShareEntry>> remoteShares;
};

// The current settings (never null).
std::shared_ptr<const PlatformSettings> GetPlatformSettings();
void ReloadPlatformSettings();

}  // namespace win
