/*
 * Keeps opened TIFF files in insertion order, found by name and reader together, while
 * cache.current tracks the entry last found or added. TiffCacheOpen refuses a duplicate before
 * handing over to TiffCacheAdd, which drops the oldest entry once the limit is reached. Files are
 * closed before their entries are erased.
 */
#include "engine/raster/tiff_cache.h"

using namespace imaging;

namespace engine {

TiffCacheEntry* TiffCacheLookup(TiffCache& cache, const std::string& name, int32_t reader) {
    for (auto& e : cache.entries)
        if (e->reader == reader && e->name == name) {
            cache.current = e.get();
            return e.get();
        }
    return nullptr;
}

// A hit also moves cache.current, because the search runs through TiffCacheLookup.
CTifFile* TiffCacheFind(TiffCache& cache, const std::string& name, int32_t reader) {
    TiffCacheEntry* e = TiffCacheLookup(cache, name, reader);
    return e ? e->file.get() : nullptr;
}

TiffCacheEntry* TiffCacheOpen(TiffCache& cache, const std::string& name,
                              std::unique_ptr<CTifFile> file, int32_t reader) {
    if (TiffCacheFind(cache, name, reader))
        return nullptr;
    return TiffCacheAdd(cache, name, std::move(file), reader);
}

TiffCacheEntry* TiffCacheAdd(TiffCache& cache, const std::string& name,
                             std::unique_ptr<CTifFile> file, int32_t reader) {
    if (cache.entries.size() >= kTiffCacheMaxEntries) {
        if (cache.entries.front()->file)
            cache.entries.front()->file->Close();
        // The erase below destroys this entry, so current must let go of it first.
        if (cache.current == cache.entries.front().get())
            cache.current = nullptr;
        cache.entries.erase(cache.entries.begin());
    }
    auto entry = std::make_unique<TiffCacheEntry>();
    entry->name = name;
    entry->reader = reader;
    entry->file = std::move(file);
    // Taken before the move empties entry; the object itself stays put.
    cache.current = entry.get();
    cache.entries.push_back(std::move(entry));
    return cache.current;
}

void TiffCacheClear(TiffCache& cache) {
    while (!cache.entries.empty()) {
        if (cache.entries.front()->file)
            cache.entries.front()->file->Close();
        cache.entries.erase(cache.entries.begin());
    }
    cache.current = nullptr;
}

}  // namespace engine
