// The settings of reading plate layouts: how the paths that a layout's writing computer
// stored are turned into paths that open here. A value that the program builds from its
// profile and from this computer at start-up; a reader takes it and keeps nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// The network-drive tables of this computer: for drive A..Z (index 0 = A) the server the
// drive is connected to, and that share's local path on the server (or, when it cannot be
// looked up, the share name and the rest of the network path). Local drives keep empty
// entries.
struct NetworkDriveTables {
    std::vector<std::string> server = std::vector<std::string>(26);
    std::vector<std::string> share = std::vector<std::string>(26);
};

struct LayoutSettings {
    // [System] UseUNCPathName: 1 keeps network path names, 0 turns them into local or
    // drive-letter paths of this computer.
    int32_t useUNCPathName = 1;
    // [MACPathMap] MACPath and WINPath: the Macintosh folder prefix of layouts written on a
    // Macintosh, and the Windows folder it stands for.
    std::string macPath;
    std::string winPath;
    // This computer's name as read at start-up ("" = ask the machine).
    std::string computerName;
    NetworkDriveTables drives;
};

// This computer's name for comparisons with server names.
std::string ThisComputerName(const LayoutSettings& settings);

}  // namespace engine
