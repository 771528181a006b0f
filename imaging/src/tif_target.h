// What the file conversions share when they write a target file: a row callback that counts
// the rows reaching the file, and the end of a target, which is kept only when it is whole.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/conversions.h"
#include "imaging/tif_file.h"
#include "platform/files.h"

namespace imaging {

// Counts the rows that reach the target file.
struct TargetRows {
    CTifFile* file = nullptr;
    int32_t written = 0;

    static int Write(unsigned char* row, void* context) {
        auto* t = static_cast<TargetRows*>(context);
        if (!WriteLineCallback(row, t->file))
            return 0;
        ++t->written;
        return 1;
    }
};

// Finishes a target: closed when everything went well, else closed and removed.
inline int FinishTarget(std::unique_ptr<CTifFile>& file, const char* path, bool ok) {
    if (!file)
        return 0;
    if (ok)
        ok = file->Close() != 0;
    file.reset();  // a file not closed above is closed here without its directory
    if (!ok)
        win::DeleteFile(path);
    return ok ? 1 : 0;
}

}  // namespace imaging
