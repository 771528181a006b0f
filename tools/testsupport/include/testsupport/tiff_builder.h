// TIFF files made by hand for the tests and fuzz targets, for what the library does not write
// itself: directory entries given one by one, in either byte order, laid out in one of two
// ways.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zmtest {

// One directory entry: the field type, the count and the values as the file holds them.
struct TiffTag {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    std::string bytes;
};

// A 16- or 32-bit number in the file's byte order.
inline std::string TiffBytes(uint32_t v, int bytes, bool bigEndian = false) {
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>(v >> (8 * (bigEndian ? bytes - 1 - i : i)));
    return s;
}

// SHORT (3) and LONG (4) entries.
inline TiffTag TiffShorts(uint16_t tag, const std::vector<uint32_t>& values,
                          bool bigEndian = false) {
    std::string s;
    for (uint32_t v : values)
        s += TiffBytes(v, 2, bigEndian);
    return {tag, 3, static_cast<uint32_t>(values.size()), s};
}
inline TiffTag TiffLongs(uint16_t tag, const std::vector<uint32_t>& values,
                         bool bigEndian = false) {
    std::string s;
    for (uint32_t v : values)
        s += TiffBytes(v, 4, bigEndian);
    return {tag, 4, static_cast<uint32_t>(values.size()), s};
}

class TiffBuilder {
  public:
    explicit TiffBuilder(bool bigEndian = false) : big_(bigEndian) {}

    TiffBuilder& Short(uint16_t tag, const std::vector<uint32_t>& values) {
        return Add(TiffShorts(tag, values, big_));
    }
    TiffBuilder& Long(uint16_t tag, const std::vector<uint32_t>& values) {
        return Add(TiffLongs(tag, values, big_));
    }
    // An entry as given: its bytes are in the file's byte order.
    TiffBuilder& Add(TiffTag tag) {
        tags_.push_back(std::move(tag));
        return *this;
    }

    // `data` from offset 8, then the values of more than 4 bytes, each at a multiple of 4, then
    // the directory (at a multiple of 4). The entries that point into the data (strip
    // offsets...) are the caller's.
    std::string DataFirst(const std::string& data) const {
        std::vector<TiffTag> tags = Sorted(tags_);
        std::string file = Header() + Bytes32(0) + data;
        std::string entries;
        for (const TiffTag& t : tags) {
            std::string field = t.bytes;
            if (field.size() > 4) {
                while (file.size() % 4)
                    file += '\0';
                const uint32_t at = static_cast<uint32_t>(file.size());
                file += t.bytes;
                field = Bytes32(at);
            }
            field.resize(4, '\0');
            entries += Bytes16(t.tag) + Bytes16(t.type) + Bytes32(t.count) + field;
        }
        while (file.size() % 4)
            file += '\0';
        file.replace(4, 4, Bytes32(static_cast<uint32_t>(file.size())));
        file += Bytes16(static_cast<uint16_t>(tags.size())) + entries + Bytes32(0);
        return file;
    }

    // The directory at offset 8, the values of more than 4 bytes right after it, then the
    // strips one after the other; the strip offsets (273) and byte counts (279) are added.
    std::string StripsLast(const std::vector<std::string>& strips) const {
        std::vector<TiffTag> tags = tags_;
        const size_t ifd = 8;
        const size_t n = tags.size() + 2;  // and the strip offsets and byte counts
        const size_t extra = ifd + 2 + 12 * n + 4;
        size_t outside = strips.size() > 1 ? 2 * 4 * strips.size() : 0;
        for (const TiffTag& t : tags)
            outside += t.bytes.size() > 4 ? t.bytes.size() : 0;
        size_t data = extra + outside;
        std::vector<uint32_t> offsets, counts;
        for (const std::string& s : strips) {
            offsets.push_back(static_cast<uint32_t>(data));
            counts.push_back(static_cast<uint32_t>(s.size()));
            data += s.size();
        }
        tags.push_back(TiffLongs(273, offsets, big_));
        tags.push_back(TiffLongs(279, counts, big_));
        tags = Sorted(std::move(tags));
        std::string out = Header() + Bytes32(static_cast<uint32_t>(ifd)) +
                          Bytes16(static_cast<uint16_t>(tags.size()));
        std::string values;
        for (const TiffTag& t : tags) {
            out += Bytes16(t.tag) + Bytes16(t.type) + Bytes32(t.count);
            if (t.bytes.size() <= 4) {
                std::string field = t.bytes;
                field.resize(4, '\0');
                out += field;
            } else {
                out += Bytes32(static_cast<uint32_t>(extra + values.size()));
                values += t.bytes;
            }
        }
        out += Bytes32(0);
        out += values;
        for (const std::string& s : strips)
            out += s;
        return out;
    }

  private:
    static std::vector<TiffTag> Sorted(std::vector<TiffTag> tags) {
        std::sort(tags.begin(), tags.end(),
                  [](const TiffTag& a, const TiffTag& b) { return a.tag < b.tag; });
        return tags;
    }
    std::string Header() const { return big_ ? std::string("MM\0*", 4) : std::string("II*\0", 4); }
    std::string Bytes16(uint16_t v) const { return TiffBytes(v, 2, big_); }
    std::string Bytes32(uint32_t v) const { return TiffBytes(v, 4, big_); }

    bool big_;
    std::vector<TiffTag> tags_;
};

}  // namespace zmtest
