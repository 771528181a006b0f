// Bit output shared by the encoders that write codes most significant bit first (CCITT and
// LZW): codes gather in a 64-bit accumulator and leave it 32 bits at a time into the
// codec's I/O buffer, which goes to the callback whenever it is full.
#pragma once

#include <cstdint>

#include "imaging/tif_codec.h"

namespace imaging {

struct TifBitWriter {
    uint64_t acc = 0;  // the low `n` bits are pending, the oldest highest
    int n = 0;
};

// Hands four bytes to the buffer when it has less room than that.
void TifPutWordSlow(TifCodecState& s, uint32_t word);

// Appends `len` bits (at most 25) of `code`.
inline void TifPutBits(TifCodecState& s, TifBitWriter& w, uint32_t code, int len) {
    w.acc = (w.acc << len) | code;
    w.n += len;
    if (w.n < 32)
        return;
    w.n -= 32;
    uint32_t word = static_cast<uint32_t>(w.acc >> w.n);
    if (s.count >= 4) {
        s.pos[0] = static_cast<uint8_t>(word >> 24);
        s.pos[1] = static_cast<uint8_t>(word >> 16);
        s.pos[2] = static_cast<uint8_t>(word >> 8);
        s.pos[3] = static_cast<uint8_t>(word);
        s.pos += 4;
        s.count -= 4;
    } else {
        TifPutWordSlow(s, word);
    }
}

// Bits written since the last byte boundary.
inline int TifBitsInByte(const TifBitWriter& w) {
    return w.n & 7;
}

// Completes a partly filled last byte with 0 bits and moves every pending byte to the buffer.
void TifFlushBits(TifCodecState& s, TifBitWriter& w);

}  // namespace imaging
