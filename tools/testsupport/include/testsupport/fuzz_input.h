// The bytes of a fuzz input read as values: little-endian integers and raw floating-point
// numbers (any bit pattern, so huge, infinite and not-a-number values too); 0 past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zmtest {

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool Empty() const { return p_ >= end_; }
    uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }
    uint64_t Bits(int bytes) {
        uint64_t u = 0;
        for (int i = 0; i < bytes; ++i)
            u |= static_cast<uint64_t>(Byte()) << (8 * i);
        return u;
    }
    int32_t Int() { return static_cast<int32_t>(static_cast<uint32_t>(Bits(4))); }
    float Float() {
        const auto u = static_cast<uint32_t>(Bits(4));
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    double Double() {
        const uint64_t u = Bits(8);
        double d;
        std::memcpy(&d, &u, 8);
        return d;
    }

  private:
    const uint8_t* p_;
    const uint8_t* end_;
};

}  // namespace zmtest
