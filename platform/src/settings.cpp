/*
 * Builds the platform settings from environment variables, host facts and an ini file, and shares
 * them as one read-only snapshot. Load fills in defaults first and then lets the ini entries
 * override them, so a failed read still gives a usable result. GetPlatformSettings loads on first
 * use and ReloadPlatformSettings swaps in a new snapshot, both under gMutex. A caller that keeps
 * the returned pointer goes on seeing the old values after a reload.
 */
#include "platform/settings.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "ini_document.h"
#include "platform/machine.h"

namespace win {

namespace {

std::mutex gMutex;
std::shared_ptr<const PlatformSettings> gSettings;

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

std::string StripTrailingSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    return p;
}

std::string DefaultWindowsDir() {
    std::string xdg = EnvOr("XDG_CONFIG_HOME", "");
    if (xdg.empty()) {
        std::string home = EnvOr("HOME", "");
        if (home.empty())
            return "/tmp/zm-windows";
        xdg = home + "/.config";
    }
    return StripTrailingSlashes(xdg) + "/zm/windows";
}

std::string ExecutableDir() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return "/";
    // readlink writes no terminator, so the length comes from n.
    std::string exe(buf, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : exe.substr(0, slash);
}

// Upper-cased first label of the host name, cut to the maximum length: node7.example.org gives
// NODE7. The zeroed buffer and the spare byte keep the name terminated even when it is truncated.
std::string DefaultComputerName() {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0])
        return "LOCALHOST";
    std::string name(host);
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    if (name.size() > MAX_COMPUTERNAME_LENGTH)
        name.resize(MAX_COMPUTERNAME_LENGTH);
    return name;
}

std::string AsciiUpper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return s;
}

// Accepts "c" and "C:" alike, both giving 'C'; "CD" and ":" are refused. The letter is written on
// success only.
bool DriveLetter(const std::string& key, char& letter) {
    std::string k = AsciiUpper(key);
    if (!k.empty() && k.back() == ':')
        k.pop_back();
    if (k.size() != 1 || k[0] < 'A' || k[0] > 'Z')
        return false;
    letter = k[0];
    return true;
}

uint32_t DriveTypeFromName(const std::string& v) {
    std::string t = AsciiUpper(v);
    if (t == "FIXED")
        return DRIVE_FIXED;
    if (t == "REMOVABLE")
        return DRIVE_REMOVABLE;
    if (t == "REMOTE" || t == "NETWORK")
        return DRIVE_REMOTE;
    if (t == "CDROM" || t == "CD-ROM")
        return DRIVE_CDROM;
    if (t == "RAMDISK")
        return DRIVE_RAMDISK;
    return DRIVE_UNKNOWN;
}

// Turns //srv/data/ into \\srv\data; the two leading characters are never stripped.
std::string NormalizeUnc(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    while (s.size() > 2 && s.back() == '\\')
        s.pop_back();
    return s;
}

std::shared_ptr<PlatformSettings> Load() {
    auto s = std::make_shared<PlatformSettings>();
    s->windowsDirLinux = StripTrailingSlashes(EnvOr("ZM_WINDOWS_DIR", DefaultWindowsDir()));
    s->programDirLinux = StripTrailingSlashes(EnvOr("ZM_PROGRAM_DIR", ExecutableDir()));
    // Must follow windowsDirLinux, from which the default file path is made.
    s->settingsFile = EnvOr("ZM_PLATFORM_INI", s->windowsDirLinux + "/platform.ini");
    s->computerName = DefaultComputerName();

    // A file that is missing, unreadable, not a regular file or over the profile bound leaves
    // the defaults.
    std::string text;
    if (!detail::ReadIniFile(s->settingsFile, text))
        return s;
    detail::IniDocument doc(/*asciiCase=*/true);
    doc.Parse(text);

    for (const auto& sec : doc.Sections()) {
        std::string name = AsciiUpper(sec.name);
        for (const auto& e : sec.entries) {
            char letter = 0;
            if (name == "MACHINE") {
                std::string key = AsciiUpper(e.key);
                if (key == "COMPUTERNAME" && !e.value.empty()) {
                    s->computerName = AsciiUpper(e.value).substr(0, MAX_COMPUTERNAME_LENGTH);
                } else if (key == "CODEPAGE") {
                    // Text that does not start with a number gives 0.
                    s->codePage = static_cast<uint32_t>(std::strtoul(e.value.c_str(), nullptr, 10));
                } else if (key == "TEMPPATH") {
                    s->tempPath = e.value;
                }
            } else if (name == "DRIVES" && DriveLetter(e.key, letter)) {
                s->drives[letter] = StripTrailingSlashes(e.value);
            } else if (name == "DRIVETYPES" && DriveLetter(e.key, letter)) {
                s->driveTypes[letter] = DriveTypeFromName(e.value);
            } else if (name == "CONNECTIONS" && DriveLetter(e.key, letter)) {
                s->connections[letter] = NormalizeUnc(e.value);
            } else if (name == "UNC") {
                std::string prefix = NormalizeUnc(e.key);
                // A key without the leading \\, or with nothing after it, is skipped.
                if (prefix.size() > 2 && prefix.compare(0, 2, "\\\\") == 0)
                    s->uncPrefixes.emplace_back(prefix, StripTrailingSlashes(e.value));
            } else if (name == "SHARES") {
                s->localShares.push_back(ShareEntry{e.key, e.value});
            } else if (name.compare(0, 7, "SHARES.") == 0 && name.size() > 7) {
                // The server part comes from the upper-cased section name, so [Shares.srv1] is
                // stored under SRV1 and lookups need that form.
                s->remoteShares[name.substr(7)].push_back(ShareEntry{e.key, e.value});
            }
        }
    }
    // Longest prefix first, so a scan from the front meets \\srv\data\sub before \\srv\data. Equal
    // lengths keep their file order.
    std::stable_sort(s->uncPrefixes.begin(), s->uncPrefixes.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    return s;
}

}  // namespace

std::shared_ptr<const PlatformSettings> GetPlatformSettings() {
    // Held during the first Load, so concurrent first callers share one snapshot. Load must not
    // call back here, because the mutex is not recursive.
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gSettings)
        gSettings = Load();
    return gSettings;
}

void ReloadPlatformSettings() {
    // Loaded before locking, so readers are not held up by the file; with concurrent reloads the
    // last to take the lock wins.
    auto fresh = Load();
    std::lock_guard<std::mutex> lock(gMutex);
    gSettings = fresh;
}

}  // namespace win
