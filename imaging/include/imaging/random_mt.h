// The Mersenne Twister generator (MT19937) with the seeding of the 69069 multiplier.
//
// The state of 624 words is filled from a seed by repeated multiplication with 69069; the
// words are regenerated with the standard MT19937 recurrence and tempered on output.
#pragma once

#include <cstdint>

namespace imaging {

class CRandomMT {
  public:
    static constexpr int kStateWords = 624;

    // Clears the state and seeds it.
    explicit CRandomMT(uint32_t seed);

    // state[0] = seed | 1, state[i] = state[i - 1] * 69069; the next word regenerates.
    void Seed(uint32_t seed);
    // The next tempered word.
    uint32_t Next();
    // Regenerates the state (seeding it first from the clock and the disk when it was never
    // seeded) and returns the first new output.
    uint32_t Reload();
    // Seeds from the tick count and the free space of the current drive.
    void AutoSeed();

  private:
    uint32_t state_[kStateWords];
    int32_t next_ = 0;   // index of the next state word to temper
    int32_t count_ = 0;  // words left before the state must be regenerated
};

}  // namespace imaging
