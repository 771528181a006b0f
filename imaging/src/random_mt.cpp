/*
 * Produces 32-bit pseudo-random numbers with a Mersenne Twister. Seed fills the state, Next hands
 * out its words one at a time through Temper, and Reload computes the next whole block when they
 * run out. The count of words left steers this: Seed leaves it at 0, so the first Next already
 * goes to Reload.
 */
#include "imaging/random_mt.h"

#include <chrono>
#include <cstring>

#include "platform/files.h"

namespace imaging {

namespace {

constexpr int kN = CRandomMT::kStateWords;
constexpr int kM = 397;
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7FFFFFFFu;

uint32_t Temper(uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

// Milliseconds of a monotonic clock, wrapping at 2^32 like the system tick count.
uint32_t TickCount() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
}

}  // namespace

CRandomMT::CRandomMT(uint32_t seed) {
    std::memset(state_, 0, sizeof state_);
    count_ = -1;
    Seed(seed);
}

void CRandomMT::Seed(uint32_t seed) {
    // The seed is made odd, so 6 and 7 give the same sequence; the odd multiplier then keeps every
    // word odd and the state can't become all zero.
    uint32_t x = seed | 1u;
    state_[0] = x;
    for (int i = 1; i < kN; ++i) {
        x *= 69069u;
        state_[i] = x;
    }
    count_ = 0;
    next_ = 0;
}

uint32_t CRandomMT::Next() {
    --count_;
    if (count_ >= 0)
        return Temper(state_[next_++]);
    return Reload();
}

uint32_t CRandomMT::Reload() {
    if (count_ < -1)
        AutoSeed();
    count_ = kN - 1;
    next_ = 1;
    // The block is renewed in place, so the order matters: once i + kM wraps, the words read there
    // are already new ones, and the last word takes its low bits from the new word 0.
    for (int i = 0; i < kN; ++i) {
        uint32_t following = state_[(i + 1) % kN];
        uint32_t y = (state_[i] & kUpper) | (following & kLower);
        state_[i] = state_[(i + kM) % kN] ^ (y >> 1) ^ ((following & 1u) ? kMatrix : 0u);
    }
    return Temper(state_[0]);
}

void CRandomMT::AutoSeed() {
    uint32_t t = TickCount();
    uint32_t low;
    uint64_t freeBytes = 0, totalBytes = 0;
    if (win::GetDiskFreeSpace("C:\\", freeBytes, totalBytes)) {
        low = static_cast<uint32_t>(freeBytes / 4096) ^ TickCount();  // free 4 KB clusters
    } else {
        auto now = std::chrono::system_clock::now().time_since_epoch();
        uint32_t ms = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000);
        uint32_t sec = static_cast<uint32_t>(
            std::chrono::duration_cast<std::chrono::seconds>(now).count() % 60);
        // For example 999 ms (0x3E7) and 59 s give 3 + 59 = 0x3E below and 0xE7 above: 0xE73E.
        low = (((ms >> 8) + sec) & 0xFF) | ((ms & 0xFF) << 8);
    }
    Seed((t << 16) | (low & 0xFFFF));
}

}  // namespace imaging
