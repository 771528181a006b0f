/*
 * Holds the rarer paths of the bit writer: passing on a word when the buffer is short of room, and
 * emptying the accumulator.
 */
#include "codec_bits.h"

namespace imaging {

void TifPutWordSlow(TifCodecState& s, uint32_t word) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word >> 16),
                              static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
    TifCodecPutBytes(s, bytes, 4);
}

void TifFlushBits(TifCodecState& s, TifBitWriter& w) {
    // 13 pending bits get a pad of 3 and leave as two bytes.
    int pad = (8 - (w.n & 7)) & 7;
    w.acc <<= pad;
    w.n += pad;
    uint8_t bytes[8];
    int k = 0;
    while (w.n > 0) {
        w.n -= 8;
        bytes[k++] = static_cast<uint8_t>(w.acc >> w.n);
    }
    TifCodecPutBytes(s, bytes, static_cast<size_t>(k));
    w.acc = 0;
    w.n = 0;
}

}  // namespace imaging
