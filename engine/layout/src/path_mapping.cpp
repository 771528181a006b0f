/*
 * Turns the paths stored in a layout into paths this machine can open, and takes file, folder and
 * spot names out of them. A stored path goes through MapStoredPath to its network form by the
 * file's drive table, then, unless network names are wanted, through UncToLocalPath to a local
 * path or a mapped drive. That last step relies on the drive tables in the settings, of the kind
 * BuildNetworkDriveTables fills from this machine's connections.
 */
#include "engine/layout/path_mapping.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/win_error.h"

namespace engine {

namespace {

constexpr size_t kShareNameMax = 128;

void Slashes(std::string& s) {
    std::replace(s.begin(), s.end(), '/', '\\');
}

std::string Bounded(std::string s, size_t max = kPlyPathMax) {
    if (s.size() > max)
        s.resize(max);
    return s;
}

}  // namespace

// With macPath "Vol:" and winPath "D:/jobs", the path "Vol:a:b.tif" becomes "D:\jobs\a\b.tif". A
// path that does not begin with macPath stays as it is.
void MapMacPath(std::string& path, std::string_view macPath, std::string_view winPath) {
    if (!win::StartsWithNoCase(path, macPath))
        return;
    std::string out(winPath);
    Slashes(out);
    if (out.empty() || out.back() != '\\')
        out += '\\';
    std::string rest = path.substr(macPath.size());
    std::replace(rest.begin(), rest.end(), ':', '\\');
    path = Bounded(out + rest);
}

int MapStoredPath(std::string& usable, std::string& stored, std::string& network,
                  const std::vector<std::string>& driveTable, const LayoutSettings& settings) {
    Slashes(stored);
    size_t colon = stored.find(':');
    if (colon == std::string::npos) {
        usable = network = stored;
        return 0;
    }
    usable = stored;
    // A ':' at the very start has no drive letter before it.
    char letter = colon == 0 ? 0 : win::AnsiToUpper(stored[colon - 1]);
    if (letter < 'A' || letter > 'Z' || driveTable.size() < 26 ||
        driveTable[static_cast<size_t>(letter - 'A')].empty()) {
        network = stored;
        return 0;
    }
    // With drive P standing for "\\SRV\jobs", "P:\a\b.tif" gives "\\SRV\jobs\a\b.tif".
    network = Bounded(driveTable[static_cast<size_t>(letter - 'A')] + stored.substr(colon + 1));
    if (settings.useUNCPathName == 1) {
        usable = network;
    } else {
        // If no local path or mapped drive leads to the share, usable stays the stored path. The
        // result is still 1, because the network form was found.
        std::string serverLocal, local;
        if (UncToLocalPath(network, serverLocal, local, settings))
            usable = Bounded(local);
    }
    return 1;
}

// For "\\SRV\jobs\a.tif" and a share jobs kept in "D:\Jobs", serverLocal becomes "D:\Jobs\a.tif",
// the path as the server itself sees it. It is set even when no drive here leads to it and the
// result is 0.
int UncToLocalPath(std::string_view network, std::string& serverLocal, std::string& usable,
                   const LayoutSettings& settings) {
    size_t s1 = network.find('\\', 2);
    if (network.size() < 2 || s1 == std::string_view::npos)
        return 0;
    size_t s2 = network.find('\\', s1 + 1);
    if (s2 == std::string_view::npos)
        return 0;
    std::string server(network.substr(2, s1 - 2));
    std::string share(network.substr(s1 + 1, s2 - s1 - 1));
    std::string local;
    if (!GetSharePath(server, share, local))
        return 0;
    serverLocal = local;
    if (serverLocal.empty() || serverLocal.back() != '\\')
        serverLocal += '\\';
    serverLocal = Bounded(serverLocal + std::string(network.substr(s2 + 1)));
    // On the server itself its local path can be used directly; elsewhere a mapped drive has to
    // stand in for it.
    if (win::EqualNoCase(server, ThisComputerName(settings))) {
        usable = serverLocal;
        return 1;
    }
    return UncToDrivePath(server, serverLocal, usable, settings.drives);
}

int GetSharePath(std::string_view server, std::string_view share, std::string& localPath) {
    std::u16string wServer = win::AnsiToUtf16(server).substr(0, kShareNameMax - 1);
    std::u16string wShare = win::AnsiToUtf16(share).substr(0, kShareNameMax - 1);
    uint8_t* buffer = nullptr;
    uint32_t status = win::NetShareGetInfo(wServer.c_str(), wShare.c_str(), 2, &buffer);
    if (status != win::NERR_Success || !buffer) {
        if (buffer)
            win::NetApiBufferFree(buffer);
        return 0;
    }
    const auto* info = reinterpret_cast<const win::SHARE_INFO_2*>(buffer);
    // The path is copied out before the buffer that holds it is freed.
    localPath = info->shi2_path ? Bounded(win::Utf16ToAnsi(info->shi2_path), kShareNameMax - 1)
                                : std::string();
    win::NetApiBufferFree(buffer);
    return 1;
}

// The first drive whose server and share folder both match wins. With drive P on the server's
// "D:\", "D:\a.tif" becomes "P:\a.tif".
int UncToDrivePath(std::string_view server, std::string_view serverLocal, std::string& out,
                   const NetworkDriveTables& t) {
    for (size_t i = 0; i < 26 && i < t.server.size() && i < t.share.size(); ++i) {
        if (t.server[i].empty() || !win::EqualNoCase(t.server[i], server))
            continue;
        if (!win::StartsWithNoCase(serverLocal, t.share[i]))
            continue;
        out = Bounded(std::string(1, static_cast<char>('A' + i)) + ":\\" +
                      std::string(serverLocal.substr(t.share[i].size())));
        return 1;
    }
    return 0;
}

// "D:\job1\job1_Red.S" gives "Red": the folder's name and one character after it are taken off the
// title. The name is cleared first, so it is empty after a failure.
int SpotNameFromPath(std::string_view path, std::string& name) {
    name.clear();
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
        return 0;
    std::string base(path.substr(0, dot));
    Slashes(base);
    size_t sep = base.rfind('\\');
    if (sep == std::string::npos)
        return 0;
    std::string folder = base.substr(0, sep);
    std::string title = base.substr(sep + 1);
    size_t fsep = folder.rfind('\\');
    if (fsep == std::string::npos)
        return 0;
    std::string folderName = folder.substr(fsep + 1);
    // The title must hold the folder's name and the separator after it.
    if (title.size() <= folderName.size() || title.compare(0, folderName.size(), folderName) != 0)
        return 0;
    name = title.substr(folderName.size() + 1);
    return 1;
}

int ExtractFileName(std::string_view path, std::string& name) {
    std::string p = Bounded(std::string(path));
    Slashes(p);
    size_t sep = p.rfind('\\');
    if (sep == std::string::npos)
        return 0;
    name = p.substr(sep + 1);
    return 1;
}

int ExtractDirectory(std::string_view path, std::string& folder) {
    folder = std::string(path);
    Slashes(folder);
    size_t sep = folder.rfind('\\');
    if (sep != std::string::npos)
        folder.resize(sep);
    // "C:\a.tif" is cut to "C:", which would mean the drive's current folder, so the separator of
    // the root is put back.
    if (folder.find('\\') == std::string::npos)
        folder += '\\';
    return 1;
}
void BuildNetworkDriveTables(NetworkDriveTables& tables) {
    tables = NetworkDriveTables{};
    char roots[128] = {};
    uint32_t n = win::GetLogicalDriveStrings(sizeof roots, roots);
    // A result of the buffer's size or more means the list did not fit; the tables then stay
    // empty.
    if (n == 0 || n >= sizeof roots)
        return;
    for (const char* root = roots; *root; root += std::char_traits<char>::length(root) + 1) {
        char letter = root[0];
        if (letter >= 'a' && letter <= 'z')
            letter = static_cast<char>(letter - 32);
        if (letter < 'A' || letter > 'Z')
            continue;
        char drive[3] = {root[0], ':', 0};
        char remote[128] = {};
        uint32_t len = sizeof remote;
        if (win::WNetGetConnection(drive, remote, &len) != win::NO_ERROR)
            continue;
        std::string name(remote);
        if (name.size() < 3 || name[0] != '\\' || name[1] != '\\')
            continue;
        size_t sep = name.find('\\', 2);
        if (sep == std::string::npos)
            continue;
        int i = letter - 'A';
        tables.server[i] = name.substr(2, sep - 2);
        tables.share[i] = name.substr(sep + 1);
        // UncToDrivePath compares these entries with paths as the server sees them, so the share's
        // name gives way to its folder on the server. If the server does not tell the folder, the
        // name stays.
        std::string local;
        if (GetSharePath(tables.server[i], tables.share[i], local))
            tables.share[i] = local;
    }
}

}  // namespace engine
