#include "engine/folders.h"

#include <string>

#include "platform/files.h"

int CreateDirectoryTree(std::string_view path) {
    if (path.empty())
        return -1;
    if (win::DirectoryExists(path))
        return 0;
    size_t cut = path.find_last_of('\\');
    if (cut != std::string_view::npos && cut > 0)
        CreateDirectoryTree(path.substr(0, cut));
    // "X:\a\b\" names the folder "X:\a\b" that the step above made.
    if (win::CreateDirectory(path) || win::DirectoryExists(path))
        return 0;
    return -1;
}
