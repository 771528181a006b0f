// Turning the paths that a layout's writing computer stored into paths that open here, and
// the small file and folder helpers of the page-file code.
//
// Paths are Windows-form 8-bit strings; the mapped paths of an image item hold at most 255
// characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/layout/layout_settings.h"

namespace engine {

constexpr size_t kPlyPathMax = 255;

// Rewrites a Macintosh path that begins with `macPath` (which ends in ':') into `winPath`
// plus the rest with ':' turned into '\'.
void MapMacPath(std::string& path, std::string_view macPath, std::string_view winPath);

// Maps a stored path through the writing computer's drive table. `stored` has its '/'
// turned into '\'. With UseUNCPathName 1 the network name is the usable path, else this
// computer's path of it. Returns 1 when the path went through the drive table, else 0.
int MapStoredPath(std::string& usable, std::string& stored, std::string& network,
                  const std::vector<std::string>& driveTable, const LayoutSettings& settings);

// "\\server\share\rest" to the share's local path on the server and, from there, to a path
// that opens here (this computer's local path, or one of its network drives).
int UncToLocalPath(std::string_view network, std::string& serverLocal, std::string& usable,
                   const LayoutSettings& settings);
// The local path of a share on a server (NetShareGetInfo, level 2).
int GetSharePath(std::string_view server, std::string_view share, std::string& localPath);
// A server-local path to a path on a network drive of this computer.
int UncToDrivePath(std::string_view server, std::string_view serverLocal, std::string& out,
                   const NetworkDriveTables& drives);

// Builds the network-drive tables from this computer's drive connections (a start-up step).
void BuildNetworkDriveTables(NetworkDriveTables& tables);

// The spot-colour name in "...\JOB\JOB_Orange.1SX" (here "Orange").
int SpotNameFromPath(std::string_view path, std::string& name);
int ExtractFileName(std::string_view path, std::string& name);
int ExtractDirectory(std::string_view path, std::string& folder);

}  // namespace engine
