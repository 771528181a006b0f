// The image files of a job, kept open from their first use in the job to its end so that a
// placed image is not opened again for every band.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/tif_file.h"

namespace engine {

// How an entry's file is read: rows in file order, or turned by 90 or 270 degrees. An image
// placed both ways gets one open file per way, so that each keeps the rows it has turned.
constexpr int32_t kTiffReadRows = 0;
constexpr int32_t kTiffReadR90 = 90;
constexpr int32_t kTiffReadR270 = 270;

// Entries kept open at most; beyond, the oldest is closed (and opened again when it is met).
constexpr size_t kTiffCacheMaxEntries = 256;

struct TiffCacheEntry {
    std::string name;  // the whole path
    int32_t reader = kTiffReadRows;
    std::unique_ptr<imaging::CTifFile> file;
};

struct TiffCache {
    std::vector<std::unique_ptr<TiffCacheEntry>> entries;  // oldest first
    TiffCacheEntry* current = nullptr;
};

// The entry of `name` (compared whole and with case) read that way, made current; or null. The
// entry of an image that did not open holds no file.
TiffCacheEntry* TiffCacheLookup(TiffCache& cache, const std::string& name,
                                int32_t reader = kTiffReadRows);
// The open file of `name` read that way, made current; or null.
imaging::CTifFile* TiffCacheFind(TiffCache& cache, const std::string& name,
                                 int32_t reader = kTiffReadRows);
// Makes a matching entry current and returns null (the given file is then dropped), else adds
// an entry for the file and returns it.
TiffCacheEntry* TiffCacheOpen(TiffCache& cache, const std::string& name,
                              std::unique_ptr<imaging::CTifFile> file,
                              int32_t reader = kTiffReadRows);
// Appends an entry holding the file and makes it current.
TiffCacheEntry* TiffCacheAdd(TiffCache& cache, const std::string& name,
                             std::unique_ptr<imaging::CTifFile> file,
                             int32_t reader = kTiffReadRows);
// Closes every file and removes every entry.
void TiffCacheClear(TiffCache& cache);

}  // namespace engine
