// The program folder and the Windows folder.
//
// The program folder is the folder of the running executable, or ZM_PROGRAM_DIR; the Windows
// folder (program profiles, plug-in ini files) is ZM_WINDOWS_DIR, else "zm/windows" in the
// user's XDG configuration folder. Both are given in Windows form.
#pragma once

#include <string>

namespace win {

// The executable's path in Windows form (its folder replaced by ZM_PROGRAM_DIR when set).
std::string GetModuleFileName();
// The program folder with a trailing backslash.
std::string GetProgramDir();
// The Windows folder, without a trailing backslash (GetWindowsDirectory); created when
// missing.
std::string GetWindowsDirectory();

}  // namespace win
