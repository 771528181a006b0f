/*
 * Creates folder trees from the top down and deletes them from the bottom up, through the file
 * layer's own calls. Creation recurses towards the root until it meets a folder that exists, then
 * makes the missing levels on the way back. The creating functions answer 0 or -1, while the
 * exclusive-open test answers 1 or 0.
 */
#include "platform/folders.h"

#include <vector>

#include "platform/files.h"
#include "platform/program.h"

namespace win {

namespace {

// A folder path without trailing separators, a drive root keeping its backslash.
std::string WithoutTrailingSeparators(std::string_view path) {
    std::string p(path);
    // "C:\" stops at once because a colon precedes the separator, and a lone "\" is kept by the
    // size test.
    while (p.size() > 1 && (p.back() == '\\' || p.back() == '/') && p[p.size() - 2] != ':')
        p.pop_back();
    return p;
}

}  // namespace

void GetProgramDir(std::string& folder) {
    folder = GetProgramDir();
}

int CreateDirectoryTree(std::string_view path) {
    std::string p = WithoutTrailingSeparators(path);
    if (p.empty())
        return -1;
    if (win::DirectoryExists(p))
        return 0;
    size_t cut = p.find_last_of("\\/");
    // The parent's result is ignored, because creating the folder itself decides the answer. For
    // "C:\a\b" the calls go to "C:\a", then "C:", unless one of them exists.
    if (cut != std::string::npos && cut > 0)
        CreateDirectoryTree(std::string_view(p).substr(0, cut));
    return win::CreateDirectory(p) ? 0 : -1;
}

int CreateFileDirectory(std::string_view filePath) {
    if (win::FileExists(filePath))
        return 0;
    size_t cut = filePath.find_last_of("\\/");
    return CreateDirectoryTree(cut == std::string_view::npos ? std::string_view()
                                                             : filePath.substr(0, cut));
}

int EnsureDirectory(std::string_view path) {
    if (win::DirectoryExists(path))
        return 0;
    return CreateDirectoryTree(path) == 0 ? 0 : -1;
}

// A missing file also gives 0, and a 1 holds only for the moment of the test, as the file is
// closed again.
int CanOpenExclusive(std::string_view path) {
    win::File f;
    if (!f.Open(path, win::File::modeRead | win::File::shareExclusive))
        return 0;
    f.Close();
    return 1;
}

void DeleteDirectoryTree(std::string_view folder) {
    std::string root(folder);
    while (root.size() > 3 && (root.back() == '\\' || root.back() == '/'))
        root.pop_back();
    uint32_t attrs = win::GetFileAttributes(root);
    if (attrs == win::INVALID_FILE_ATTRIBUTES)
        return;
    if (attrs & win::FILE_ATTRIBUTE_REPARSE_POINT) {
        win::DeleteFile(root);  // a link: remove the link, not what it points to
        return;
    }
    std::vector<win::FindData> entries;
    // The entries are collected before anything is deleted, and the folder goes last because it
    // must be empty by then.
    if (win::FindFiles(root + "\\*.*", entries)) {
        for (const win::FindData& e : entries) {
            if (e.IsDots())
                continue;
            std::string path = root + "\\" + e.name;
            if ((e.attributes & win::FILE_ATTRIBUTE_DIRECTORY) &&
                !(e.attributes & win::FILE_ATTRIBUTE_REPARSE_POINT))
                DeleteDirectoryTree(path);
            else
                win::DeleteFile(path);
        }
    }
    win::RemoveDirectory(root);
}

}  // namespace win
