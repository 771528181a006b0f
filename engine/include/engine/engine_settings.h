// Settings and start-up state of the output server that the engine reads. The application
// fills them once at start-up, from its profile and from the machine, before any job runs;
// tests set them directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The network-drive tables of this computer: for drive A..Z (index 0 = A) the server the
// drive is connected to, and that share's local path on the server (or, when it cannot be
// looked up, the share name and the rest of the network path). Local drives keep empty
// entries.
struct NetworkDriveTables {
    std::vector<std::string> server = std::vector<std::string>(26);
    std::vector<std::string> share = std::vector<std::string>(26);
};

struct EngineSettings {
    // [System] UseUNCPathName: 1 keeps network path names, 0 turns them into local or
    // drive-letter paths of this computer.
    int32_t useUNCPathName = 1;
    // This computer's name as read at start-up ("" = ask the machine).
    std::string computerName;
    NetworkDriveTables drives;
};

EngineSettings& GetEngineSettings();

// This computer's name for comparisons with server names.
std::string ThisComputerName();

// Builds the network-drive tables from this computer's drive connections (a start-up step).
void BuildNetworkDriveTables(NetworkDriveTables& tables);
