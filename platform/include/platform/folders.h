// Folder helpers of the whole system: the program folder, making folder trees, removing
// them, and the "in use" test of a file.
#pragma once

#include <string>
#include <string_view>

namespace win {

// The program folder with a trailing backslash, however long it is.
void GetProgramDir(std::string& folder);

// 0, or -1 when the folder could not be made: an existing folder gives 0; otherwise the
// parent is made first (recursively, its result not checked), then the folder itself.
int CreateDirectoryTree(std::string_view path);
// When the file does not exist, makes the folder part of its path (up to the last
// backslash); 0 or -1.
int CreateFileDirectory(std::string_view filePath);
// Makes the folder when it does not exist; 0 or -1.
int EnsureDirectory(std::string_view path);

// The file exists and no writer of this system holds it.
int CanOpenExclusive(std::string_view path);
// Deletes a folder with everything in it; symbolic links are removed, never followed.
void DeleteDirectoryTree(std::string_view folder);

}  // namespace win
