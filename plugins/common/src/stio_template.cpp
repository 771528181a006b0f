/*
 * Packs a settings template, an array ended by an entry of type 0, into one block: the entries
 * with their end marker, one shared empty string, then the names. TemplateSize computes the byte
 * count that SerialiseTemplate writes, so a change of layout must be made in both.
 */
#include "plugins/stio_template.h"

#include <cstddef>
#include <cstring>

using namespace plugin_api;

namespace plugins {

namespace {

size_t NameLength(const StioField& f) {
    return f.name ? std::strlen(f.name) : 0;
}

size_t EntryCount(const StioField* fields) {
    size_t n = 0;
    while (fields[n].type != 0)
        ++n;
    return n;
}

}  // namespace

int32_t TemplateSize(const StioField* fields) {
    if (!fields)
        return 0;
    // Covers the end marker and the shared empty string. Names "/X" and "/YZ" then add 3 + 4 bytes
    // plus two entries.
    size_t size = sizeof(StioField) + 1;
    for (size_t i = 0; fields[i].type != 0; ++i)
        size += NameLength(fields[i]) + 1 + sizeof(StioField);
    return static_cast<int32_t>(size);
}

uint16_t SerialiseTemplate(void* destination, const StioField* fields) {
    if (!destination || !fields)
        return PLUGIN_UNSUPPORTED;
    auto* out = static_cast<unsigned char*>(destination);
    const size_t n = EntryCount(fields);
    const size_t entriesBytes = (n + 1) * sizeof(StioField);
    std::memcpy(out, fields, entriesBytes);
    char* empty = reinterpret_cast<char*>(out + entriesBytes);
    *empty = '\0';
    char* next = empty + 1;
    for (size_t i = 0; i < n; ++i) {
        const size_t len = NameLength(fields[i]);
        if (len)
            std::memcpy(next, fields[i].name, len);
        next[len] = '\0';
        StioField entry;
        // Going through a local copy means destination need not be aligned for StioField.
        std::memcpy(&entry, out + i * sizeof(StioField), sizeof entry);
        // These pointers lead into the block itself, so its bytes cannot simply be moved to
        // another address.
        entry.default1 = empty;
        entry.default2 = empty;
        entry.name = next;
        std::memcpy(out + i * sizeof(StioField), &entry, sizeof entry);
        next += len + 1;
    }
    return PLUGIN_OK;
}

}  // namespace plugins
