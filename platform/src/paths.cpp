/*
 * Turns Windows paths into Linux paths and back, and takes path strings apart. Resolve sorts a
 * path by its form (verbatim prefix, UNC, drive letter, rooted, relative), follows shares and
 * connected drives by calling itself, and ends in Walk, which matches names to the disk ignoring
 * case. Failure is an empty result with the last error set; a path whose file does not exist is
 * not a failure. Windows paths are in the active code page, Linux paths in UTF-8.
 */
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "name_index.h"
#include "platform/codepage.h"
#include "platform/machine.h"
#include "platform/settings.h"
#include "platform/win_error.h"

namespace win {

namespace {

// Shares and connections may point at one another. Depths 0 to 8 are accepted, so eight
// redirections work and a ninth fails with ERROR_BAD_NETPATH.
constexpr int kMaxIndirections = 8;

std::string CurrentDirLinux() {
    char buf[4096];
    if (::getcwd(buf, sizeof buf))
        return buf;
    return "/";
}

bool IsThisComputer(std::string_view server, const PlatformSettings& s) {
    return EqualNoCase(server, s.computerName) || server == "." ||
           EqualNoCase(server, "localhost") || server == "127.0.0.1";
}

// Splits "\\server\share\rest" into its parts; false when server or share is missing.
bool SplitUnc(std::string_view p, std::string_view& server, std::string_view& share,
              std::string_view& rest) {
    if (p.size() < 3 || p[0] != '\\' || p[1] != '\\')
        return false;
    // For "\\srv\data\a" the server is "srv", the share "data" and the rest "\a"; without the last
    // part the rest is empty. The three views point into `p`, which must outlive them.
    size_t s1 = p.find('\\', 2);
    if (s1 == std::string_view::npos || s1 == 2)
        return false;
    server = p.substr(2, s1 - 2);
    size_t s2 = p.find('\\', s1 + 1);
    share = p.substr(s1 + 1, s2 == std::string_view::npos ? std::string_view::npos : s2 - s1 - 1);
    if (share.empty())
        return false;
    rest = s2 == std::string_view::npos ? std::string_view() : p.substr(s2);
    return true;
}

// Appends the components of `rest` to `base`, resolving "." and ".." as text and looking up
// each existing folder's entries ignoring case where the exact name is missing.
std::string Walk(std::string base, std::string_view rest) {
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= rest.size()) {
        size_t sep = rest.find('\\', pos);
        std::string_view comp =
            rest.substr(pos, sep == std::string_view::npos ? std::string_view::npos : sep - pos);
        if (comp == "..") {
            // With nothing left to drop, ".." is ignored, so a path cannot climb above `base`:
            // "a\..\..\b" leaves just "b".
            if (!parts.empty())
                parts.pop_back();
        } else if (!comp.empty() && comp != ".") {
            parts.emplace_back(comp);
        }
        if (sep == std::string_view::npos)
            break;
        pos = sep + 1;
    }

    // The longest part of the path that exists as spelled needs no look-up: mostly the whole
    // path, or all but a new last name.
    std::string cur = base.empty() ? "/" : base;
    std::vector<std::string> prefixes;  // cur, then cur with each further part as spelled
    prefixes.push_back(cur);
    for (const std::string& comp : parts)
        prefixes.push_back((prefixes.back() == "/" ? "/" : prefixes.back() + "/") +
                           AnsiToUtf8(comp));
    size_t exact = parts.size();
    struct stat st;
    // Tested from the longest prefix down, so an existing path costs one lstat. lstat does not
    // follow a final link, so a dangling link counts as present. At 0 the base is taken untested.
    while (exact > 0 && ::lstat(prefixes[exact].c_str(), &st) != 0)
        --exact;
    cur = prefixes[exact];
    bool lookup = true;
    for (size_t i = exact; i < parts.size(); ++i) {
        const std::string& comp = parts[i];
        std::string candidate = (cur == "/" ? "/" : cur + "/") + AnsiToUtf8(comp);
        // The first part past the exact ones is known to be missing as spelled.
        if (lookup && (i == exact || ::lstat(candidate.c_str(), &st) != 0)) {
            // Not there with this spelling: look for the same name in another case.
            std::string found;
            detail::FindNameNoCase(cur, comp, found);
            if (found.empty()) {
                lookup = false;  // the rest is new: keep the spelling given
            } else {
                candidate = (cur == "/" ? "/" : cur + "/") + found;
            }
        }
        cur = candidate;
    }
    return cur;
}

std::string Resolve(std::string_view input, int depth) {
    if (depth > kMaxIndirections) {
        SetLastError(ERROR_BAD_NETPATH);
        return {};
    }
    std::string p = ToBackslashes(input);
    if (p.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }
    // Stripped before the form is judged: "\\?\C:\a" becomes "C:\a", and "\\?\UNC\srv\d" becomes
    // "\\srv\d".
    if (p.compare(0, 4, "\\\\?\\") == 0) {
        p.erase(0, 4);
        if (StartsWithNoCase(p, "UNC\\"))
            p = "\\\\" + p.substr(4);
    }
    auto settings = GetPlatformSettings();

    if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
        for (const auto& [prefix, folder] : settings->uncPrefixes) {
            // The prefix must end where a component ends, so "\\srv\dat" does not catch
            // "\\srv\data". The first match wins, ahead of the local shares.
            if (StartsWithNoCase(p, prefix) &&
                (p.size() == prefix.size() || p[prefix.size()] == '\\'))
                return Walk(folder, std::string_view(p).substr(prefix.size()));
        }
        std::string_view server, share, rest;
        if (SplitUnc(p, server, share, rest) && IsThisComputer(server, *settings)) {
            // A share's path is resolved anew, so it may itself be a drive or UNC path.
            for (const ShareEntry& e : settings->localShares)
                if (EqualNoCase(e.name, share))
                    return Resolve(e.path + std::string(rest), depth + 1);
        }
        SetLastError(ERROR_BAD_NETPATH);
        return {};
    }

    if (p.size() >= 2 && p[1] == ':' &&
        ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        // Clearing bit 0x20 makes the letter upper case ('d' 0x64 becomes 'D' 0x44), so the
        // settings are searched by upper-case letters only.
        char letter = static_cast<char>(p[0] & ~0x20);
        std::string_view rest = std::string_view(p).substr(2);
        // C: is the Linux root whatever the settings say. Walk ignores a leading separator, so
        // "C:a" and "C:\a" are the same path: there is no current folder per drive.
        if (letter == 'C')
            return Walk("/", rest);
        auto d = settings->drives.find(letter);
        if (d != settings->drives.end())
            return Walk(d->second, rest);
        auto c = settings->connections.find(letter);
        if (c != settings->connections.end()) {
            std::string target = c->second;
            // "X:a" with X: connected to "\\srv\d" must become "\\srv\d\a", not "\\srv\da".
            if (!rest.empty() && rest[0] != '\\')
                target += '\\';
            return Resolve(target + std::string(rest), depth + 1);
        }
        SetLastError(ERROR_PATH_NOT_FOUND);
        return {};
    }

    if (p[0] == '\\')
        return Walk("/", p);
    return Walk(CurrentDirLinux(), p);
}

}  // namespace

std::string ResolvePath(std::string_view windowsPath) {
    return Resolve(windowsPath, 0);
}

std::string ToWindowsPath(std::string_view linuxPath) {
    std::string p(linuxPath);
    // A relative path is taken from the current folder. "/home/a" becomes "C:\home\a", which
    // Resolve maps back to the root.
    if (p.empty() || p[0] != '/')
        p = CurrentDirLinux() + "/" + p;
    std::string out = "C:";
    out += Utf8ToAnsi(p);
    std::replace(out.begin(), out.end(), '/', '\\');
    // Collapse doubled separators that joining may have made.
    std::string collapsed;
    for (char c : out) {
        if (c == '\\' && !collapsed.empty() && collapsed.back() == '\\')
            continue;
        collapsed.push_back(c);
    }
    return collapsed;
}

std::string ToBackslashes(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.empty() && out.back() != '\\' && out.back() != '/')
        out += '\\';
    // Leading separators of `name` are dropped, so "C:\a\" and "\b" join to "C:\a\b", and a rooted
    // name cannot replace the folder.
    size_t skip = 0;
    while (skip < name.size() && (name[skip] == '\\' || name[skip] == '/'))
        ++skip;
    out.append(name.substr(skip));
    return out;
}

std::string PathFolder(std::string_view path) {
    // The separator itself is left out: "C:\a.txt" gives "C:", and a bare name gives an empty
    // string.
    size_t sep = path.find_last_of("\\/");
    return sep == std::string_view::npos ? std::string() : std::string(path.substr(0, sep));
}

std::string PathName(std::string_view path) {
    size_t sep = path.find_last_of("\\/");
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string PathRoot(std::string_view path) {
    std::string p = ToBackslashes(path);
    // "c:x" gives "c:\"; a UNC path gives "\\server\share\"; other forms have no root and give an
    // empty string.
    if (p.size() >= 2 && p[1] == ':')
        return p.substr(0, 2) + "\\";
    std::string_view server, share, rest;
    if (SplitUnc(p, server, share, rest))
        return "\\\\" + std::string(server) + "\\" + std::string(share) + "\\";
    return {};
}

std::string GetTempPath() {
    auto s = GetPlatformSettings();
    std::string t = s->tempPath;
    // The configured folder comes before TMPDIR, and /tmp is the last resort, so `t` is not empty
    // when its first and last characters are read.
    if (t.empty()) {
        const char* env = std::getenv("TMPDIR");
        t = (env && *env) ? env : "/tmp";
    }
    if (t[0] == '/')
        t = ToWindowsPath(t);
    t = ToBackslashes(t);
    if (t.back() != '\\')
        t += '\\';
    return t;
}

}  // namespace win
