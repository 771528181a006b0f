// Folder helpers of the output server.
#pragma once

#include <string_view>

// Creates a folder and every missing parent. 0 when the folder exists afterwards; -1 for an
// empty path or when the folder itself cannot be created.
int CreateDirectoryTree(std::string_view path);
