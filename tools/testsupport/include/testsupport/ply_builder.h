// Builds PLY bytes record by record for tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zmtest {

// Appends fields to one string, numbers with their low byte first. The calls chain, and their
// order is the order of the bytes. Nothing is validated, so malformed input can be built too.
class PlyBytes {
  public:
    explicit PlyBytes(std::string_view magic = "ZMEW", int32_t version = 65636) {
        bytes_.append(magic);
        Int(version);
    }
    // The unsigned cast lets negative values be shifted as plain bits. The default version 65636
    // (0x10064) comes out as 64 00 01 00.
    PlyBytes& Int(int32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes_.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    PlyBytes& Dbl(double v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i)
            bytes_.push_back(static_cast<char>(u >> (8 * i)));
        return *this;
    }
    PlyBytes& Dbls(std::initializer_list<double> vs) {
        for (double v : vs)
            Dbl(v);
        return *this;
    }
    // The length goes first and no terminator follows: "ab" gives 02 00 00 00 61 62.
    PlyBytes& Str(std::string_view s) {
        Int(static_cast<int32_t>(s.size()));
        bytes_.append(s);
        return *this;
    }
    PlyBytes& Raw(std::string_view s) {
        bytes_.append(s);
        return *this;
    }
    // Takes 44 bytes: one integer, four doubles, two integers.
    PlyBytes& FolioStart(double w = 1000, double h = 800, double dpi = 2400, double lpi = 150) {
        return Int(0).Dbls({w, h, dpi, lpi}).Int(0).Int(0);
    }
    PlyBytes& FolioEnd() { return Int(1); }
    // Image record of `type` (2, 10, 16, 23); colour only for 16 and 23.
    PlyBytes& Image(int32_t type, std::string_view path,
                    std::initializer_list<double> r1 = {0, 0, 100, 200}, int32_t word = 0,
                    int32_t colour = 4) {
        // `r1` goes in twice, so both rectangles of the record are equal.
        Int(type).Str(path).Dbls(r1).Dbls(r1).Int(word);
        if (type == 16 || type == 23)
            Int(colour);
        return *this;
    }
    const std::string& Bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

}  // namespace zmtest
