/*
 * Keeps the engine settings in one shared object and maps drive letters to the network shares
 * behind them. A non-empty computer name in the settings takes precedence over the system's. The
 * drive tables are cleared and refilled on every call, indexed by letter with A at 0.
 */
#include "engine/engine_settings.h"

#include "engine/path_mapping.h"
#include "platform/machine.h"
#include "platform/program.h"
#include "platform/win_error.h"

std::string DefaultRipSWDir() {
    return win::GetProgramDir() + "SW\\";
}

EngineSettings& GetEngineSettings() {
    static EngineSettings settings;
    return settings;
}

std::string ThisComputerName() {
    const std::string& name = GetEngineSettings().computerName;
    return name.empty() ? win::ComputerName() : name;
}

void BuildNetworkDriveTables(NetworkDriveTables& tables) {
    tables = NetworkDriveTables{};
    char roots[128] = {};
    uint32_t n = win::GetLogicalDriveStrings(sizeof roots, roots);
    // Zero means the call failed, and a larger count that the list did not fit; the tables then
    // stay cleared.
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
        // A drive with no network connection fails here and keeps its cleared entries.
        if (win::WNetGetConnection(drive, remote, &len) != win::NO_ERROR)
            continue;
        std::string name(remote);
        if (name.size() < 3 || name[0] != '\\' || name[1] != '\\')
            continue;
        size_t sep = name.find('\\', 2);
        if (sep == std::string::npos)
            continue;
        // For "\\srv\data\x" sep is 5, giving server "srv" and share "data\x".
        int i = letter - 'A';
        tables.server[i] = name.substr(2, sep - 2);
        tables.share[i] = name.substr(sep + 1);
        // On success the looked-up path replaces the share name, while the server name stays.
        std::string local;
        if (GetSharePath(tables.server[i], tables.share[i], local))
            tables.share[i] = local;
    }
}
