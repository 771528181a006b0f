// The case-blind name look-up of the path resolver, over Linux folders.
#pragma once

#include <string>
#include <string_view>

namespace win::detail {

// Finds in the folder `dir` (a Linux path) the entry whose name, in the active code page,
// equals `ansiName` ignoring case; of several, the smallest name on disk. `found` gets the
// name on disk. False when there is none or the folder cannot be read.
//
// A large folder on a local file system is read once and then kept up to date from the
// kernel's change notifications, so that making many new files in one folder does not read it
// again for each.
bool FindNameNoCase(const std::string& dir, std::string_view ansiName, std::string& found);

}  // namespace win::detail
