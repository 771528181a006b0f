// LZW (compression 5), one code stream per strip or tile: codes of 9 to 12 bits, most
// significant bit first, Clear = 256, End of Information = 257, the first free code 258; the
// code width grows one code early (the TIFF convention) and the encoder clears the table when
// its next free code reaches 4094. The decoder also reads the old code order of early
// writers (least significant bit first, the width growing one code later).
#include <algorithm>
#include <cstring>
#include <new>

#include "codec_bits.h"
#include "codec_predictor.h"

namespace imaging {

namespace {

constexpr int kClear = 256;
constexpr int kEoi = 257;
constexpr int kFirstFree = 258;
constexpr int kMinWidth = 9;
constexpr int kMaxWidth = 12;
constexpr int kTableSize = 4096;  // the table never grows past this
constexpr int kClearAt = 4094;    // the encoder's next free code that makes it clear
constexpr int kHashSize = 9001;

// Rows handed to the area routines at once are limited so that byte counts stay small.
constexpr int64_t kMaxArea = int64_t{1} << 30;

// --- Decoder --------------------------------------------------------------------------------

struct LzwEntry {
    uint16_t prefix;
    uint16_t length;
    uint8_t last;
    uint8_t first;
};

struct LzwDecoder : TifPredictedState {
    LzwEntry table[kTableSize];
    // Where each entry's string stands in the output, counted in bytes from the start of the
    // strip; a string that stands in the area being decoded is copied from there.
    int64_t where[kTableSize];
    int64_t written = 0;  // bytes of the strip delivered before the current area
    int width = kMinWidth;
    int nextFree = kFirstFree;
    int prev = -1;          // the previous code; -1 right after Clear or at the start
    int64_t prevWhere = 0;  // where the previous code's string was written
    bool oldOrder = false;
    bool fresh = true;   // the strip's first bytes are not read yet
    bool ended = false;  // End of Information, a code beyond the table or the end of the data
    uint64_t acc = 0;
    int nbits = 0;
    // The tail of a string that did not fit into the rows it was decoded for.
    uint8_t carry[kTableSize];
    int carryPos = 0;
    int carryLen = 0;

    LzwDecoder() {
        for (int i = 0; i < 256; ++i)
            table[i] = {0, 1, static_cast<uint8_t>(i), static_cast<uint8_t>(i)};
    }
};

void ResetTable(LzwDecoder& d) {
    d.width = kMinWidth;
    d.nextFree = kFirstFree;
    d.prev = -1;
}

void LzwDecoderStart(TifCodec* codec) {
    auto& d = *static_cast<LzwDecoder*>(codec->state);
    TifCommonDecoderStart(codec);
    ResetTable(d);
    d.fresh = true;
    d.ended = false;
    d.acc = 0;
    d.nbits = 0;
    d.carryLen = 0;
    d.written = 0;
}

// Reads the first two bytes and chooses the code order from them: an old-order strip begins
// with the Clear code packed least significant bit first (a 0 byte, then an odd byte).
void ReadStreamHead(LzwDecoder& d) {
    d.fresh = false;
    int b0 = TifCodecGetByte(d);
    int b1 = b0 < 0 ? -1 : TifCodecGetByte(d);
    d.oldOrder = b0 == 0 && b1 >= 0 && (b1 & 1);
    d.acc = 0;
    d.nbits = 0;
    for (int b : {b0, b1}) {
        if (b < 0)
            break;
        if (d.oldOrder)
            d.acc |= static_cast<uint64_t>(b) << d.nbits;
        else
            d.acc = (d.acc << 8) | static_cast<uint64_t>(b);
        d.nbits += 8;
    }
}

// Writes the string of `code` (length `len`) backwards from its last byte at out[len - 1].
inline void WriteString(const LzwEntry* table, int code, uint8_t* out, int len) {
    for (int i = len - 1; i > 0; --i) {
        out[i] = table[code].last;
        code = table[code].prefix;
    }
    out[0] = table[code].last;
}

inline void Move16(uint8_t* out, const uint8_t* from) {
    uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + 8, 8);
    std::memcpy(out, &a, 8);
    std::memcpy(out + 8, &b, 8);
}

// Copies the `len`-byte string that stands `dist` bytes before `out` (dist >= len - 1: when
// it is len - 1 the string is the one before it and its own first byte). With `room`, at
// least len + 31 bytes may be written at `out`, so that whole 16-byte pieces can be moved.
inline void CopyString(uint8_t* out, int64_t dist, int len, bool room) {
    const uint8_t* from = out - dist;
    if (room) {
        // Most strings are short: two pieces without a loop.
        Move16(out, from);
        Move16(out + 16, from + 16);
        for (int i = 32; i < len; i += 16)
            Move16(out + i, from + i);
    } else {
        std::memmove(out, from, static_cast<size_t>(dist < len ? len - 1 : len));
    }
    if (dist < len)
        out[len - 1] = from[0];
}

template <bool kOld>
int64_t DecodeArea(LzwDecoder& d, uint8_t* out, int64_t len) {
    int64_t done = 0;
    if (d.carryLen > 0) {
        int64_t k = std::min<int64_t>(d.carryLen, len);
        std::memcpy(out, d.carry + d.carryPos, static_cast<size_t>(k));
        d.carryPos += static_cast<int>(k);
        d.carryLen -= static_cast<int>(k);
        done = k;
    }
    if (d.ended) {
        d.written += done;
        return done;
    }

    LzwEntry* const table = d.table;
    int64_t* const where = d.where;
    const int64_t base = d.written;  // the strip position of out[0]
    uint64_t acc = d.acc;
    int nbits = d.nbits;
    int width = d.width;
    int nextFree = d.nextFree;
    int prev = d.prev;
    int64_t prevWhere = d.prevWhere;
    const uint8_t* p = d.pos;
    const uint8_t* end = d.pos + d.count;
    // The entry count at which the width grows: one early in the TIFF order.
    const int early = kOld ? 0 : 1;
    int growAt = (1 << width) - early;

    while (done < len) {
        // Next code.
        if (nbits < width) {
            if (end - p >= 4) {
                uint32_t w;
                std::memcpy(&w, p, 4);
                p += 4;
                if (kOld) {
                    acc |= static_cast<uint64_t>(w) << nbits;
                } else {
                    acc = (acc << 32) | __builtin_bswap32(w);
                }
                nbits += 32;
            } else {
                while (nbits <= 56) {
                    if (p == end) {
                        d.pos = const_cast<uint8_t*>(p);
                        d.count = 0;
                        if (!TifCodecRefill(d))
                            break;
                        p = d.pos;
                        end = d.pos + d.count;
                    }
                    if (kOld)
                        acc |= static_cast<uint64_t>(*p++) << nbits;
                    else
                        acc = (acc << 8) | *p++;
                    nbits += 8;
                }
                if (nbits < width) {
                    d.ended = true;
                    break;
                }
            }
        }
        int code;
        if (kOld) {
            code = static_cast<int>(acc & ((1u << width) - 1));
            acc >>= width;
        } else {
            code = static_cast<int>((acc >> (nbits - width)) & ((1u << width) - 1));
        }
        nbits -= width;

        if (code == kClear) {
            width = kMinWidth;
            nextFree = kFirstFree;
            prev = -1;
            growAt = (1 << width) - early;
            continue;
        }
        if (code == kEoi) {
            d.ended = true;
            break;
        }
        // A code not defined yet (but the one being defined), or a code after Clear that is
        // not a literal: the strip's data ends here.
        if (code > nextFree || (prev < 0 && code >= 256) || (code == nextFree && prev < 0)) {
            d.ended = true;
            break;
        }
        if (prev >= 0 && nextFree < kTableSize) {
            LzwEntry& e = table[nextFree];
            e.prefix = static_cast<uint16_t>(prev);
            e.length = static_cast<uint16_t>(table[prev].length + 1);
            e.first = table[prev].first;
            e.last = code == nextFree ? table[prev].first : table[code].first;
            where[nextFree] = prevWhere;
            if (++nextFree >= growAt && width < kMaxWidth) {
                ++width;
                growAt = (1 << width) - early;
            }
        }
        prev = code;
        const int64_t at = base + done;
        prevWhere = at;

        const int slen = table[code].length;
        if (slen == 1) {
            out[done++] = table[code].last;
        } else if (slen <= len - done) {
            if (where[code] >= base)
                CopyString(out + done, at - where[code], slen, slen + 31 <= len - done);
            else
                WriteString(table, code, out + done, slen);
            done += slen;
        } else {
            // The string runs past the area: what fits goes now, the rest starts the next.
            WriteString(table, code, d.carry, slen);
            int k = static_cast<int>(len - done);
            std::memcpy(out + done, d.carry, static_cast<size_t>(k));
            d.carryPos = k;
            d.carryLen = slen - k;
            done = len;
        }
    }

    d.acc = acc;
    d.nbits = nbits;
    d.width = width;
    d.nextFree = nextFree;
    d.prev = prev;
    d.prevWhere = prevWhere;
    d.pos = const_cast<uint8_t*>(p);
    d.count = static_cast<int32_t>(end - p);
    d.written += done;
    return done;
}

int64_t Decode(LzwDecoder& d, uint8_t* out, int64_t len) {
    return d.oldOrder ? DecodeArea<true>(d, out, len) : DecodeArea<false>(d, out, len);
}

int LzwDecodeRows(TifCodec* codec, void* rows, int n) {
    auto& d = *static_cast<LzwDecoder*>(codec->state);
    if (n <= 0)
        return 0;
    if (d.fresh)
        ReadStreamHead(d);
    // Rows that lie one after the other are decoded as one area.
    if (d.stride == d.rowBytes && !d.flip) {
        auto* out = static_cast<uint8_t*>(rows);
        int64_t rowsPerArea = std::max<int64_t>(1, kMaxArea / d.rowBytes);
        int done = 0;
        while (done < n) {
            int64_t k = std::min<int64_t>(n - done, rowsPerArea);
            int64_t got = Decode(d, out + done * d.rowBytes, k * d.rowBytes);
            done += static_cast<int>(got / d.rowBytes);
            if (got < k * d.rowBytes)
                break;
        }
        return done;
    }
    for (int i = 0; i < n; ++i)
        if (Decode(d, TifCodecRow(d, rows, i), d.rowBytes) < d.rowBytes)
            return i;
    return n;
}

// --- Encoder --------------------------------------------------------------------------------

// A hash slot holds the key (byte << 12) + prefix in its upper 20 bits and the code in its
// lower 12; a free slot is all ones (no key is all ones: prefix 4095 is never a code).
constexpr uint32_t kFreeSlot = 0xFFFFFFFFu;

struct LzwEncoder : TifPredictedState {
    uint32_t slots[kHashSize];
    int width = kMinWidth;
    int maxCode = (1 << kMinWidth) - 1;
    int nextFree = kFirstFree;
    int prefix = -1;  // none at the start of a strip
    TifBitWriter bits;

    LzwEncoder() { std::memset(slots, 0xFF, sizeof slots); }
};

void ClearHash(LzwEncoder& e) {
    std::memset(e.slots, 0xFF, sizeof e.slots);
}

void LzwEncoderStart(TifCodec* codec) {
    auto& e = *static_cast<LzwEncoder*>(codec->state);
    TifCommonEncoderStart(codec);
    ClearHash(e);
    e.width = kMinWidth;
    e.maxCode = (1 << kMinWidth) - 1;
    e.nextFree = kFirstFree;
    e.prefix = -1;
    e.bits = {};
}

void EncodeBytes(LzwEncoder& e, const uint8_t* p, int64_t n) {
    if (n <= 0)
        return;
    int64_t i = 0;
    if (e.prefix < 0) {
        TifPutBits(e, e.bits, kClear, e.width);
        e.prefix = p[0];
        i = 1;
    }
    uint32_t* const slots = e.slots;
    int prefix = e.prefix;
    int width = e.width;
    int nextFree = e.nextFree;
    int maxCode = e.maxCode;
    TifBitWriter bits = e.bits;
    for (; i < n; ++i) {
        const int c = p[i];
        const uint32_t key = (static_cast<uint32_t>(c) << 12) + static_cast<uint32_t>(prefix);
        int h = (c << 5) ^ prefix;
        if (h >= kHashSize)
            h -= kHashSize;
        uint32_t slot = slots[h];
        if ((slot >> 12) == key) {
            prefix = static_cast<int>(slot & 0xFFF);
            continue;
        }
        if (slot != kFreeSlot) {
            const int disp = h == 0 ? 1 : kHashSize - h;
            bool hit = false;
            do {
                h -= disp;
                if (h < 0)
                    h += kHashSize;
                slot = slots[h];
                if ((slot >> 12) == key) {
                    hit = true;
                    break;
                }
            } while (slot != kFreeSlot);
            if (hit) {
                prefix = static_cast<int>(slot & 0xFFF);
                continue;
            }
        }
        TifPutBits(e, bits, static_cast<uint32_t>(prefix), width);
        prefix = c;
        slots[h] = key << 12 | static_cast<uint32_t>(nextFree++);
        if (nextFree == kClearAt) {
            ClearHash(e);
            TifPutBits(e, bits, kClear, width);
            width = kMinWidth;
            maxCode = (1 << kMinWidth) - 1;
            nextFree = kFirstFree;
        } else if (nextFree > maxCode) {
            ++width;
            maxCode = (1 << width) - 1;
        }
    }
    e.prefix = prefix;
    e.width = width;
    e.nextFree = nextFree;
    e.maxCode = maxCode;
    e.bits = bits;
}

int LzwEncodeRows(TifCodec* codec, void* rows, int n) {
    auto& e = *static_cast<LzwEncoder*>(codec->state);
    for (int i = 0; i < n; ++i)
        EncodeBytes(e, TifCodecRow(e, rows, i), e.rowBytes);
    return n < 0 ? 0 : n;
}

void LzwEncoderFinish(TifCodec* codec) {
    auto& e = *static_cast<LzwEncoder*>(codec->state);
    if (e.prefix < 0) {
        TifPutBits(e, e.bits, kClear, e.width);  // every strip starts with Clear
    } else {
        TifPutBits(e, e.bits, static_cast<uint32_t>(e.prefix), e.width);
        // Unless this last code is the first after a Clear, the reader adds a table entry
        // for it and may widen its codes before the End of Information: follow it.
        if (e.nextFree > kFirstFree && ++e.nextFree > e.maxCode && e.width < kMaxWidth)
            ++e.width;
    }
    TifPutBits(e, e.bits, kEoi, e.width);
    TifFlushBits(e, e.bits);
    TifCodecFlush(e);
    e.prefix = -1;
}

}  // namespace

TifCodec* TifCreateLzwDecoder(const TifCodecParams& params) {
    TifCodec* c = TifNewCodec(new (std::nothrow) LzwDecoder, params, true);
    if (!c)
        return nullptr;
    c->start = LzwDecoderStart;
    c->rows = LzwDecodeRows;
    TifPredictorAttach(c, params, false);
    return c;
}

TifCodec* TifCreateLzwEncoder(const TifCodecParams& params) {
    TifCodec* c = TifNewCodec(new (std::nothrow) LzwEncoder, params, false);
    if (!c)
        return nullptr;
    c->start = LzwEncoderStart;
    c->rows = LzwEncodeRows;
    c->finish = LzwEncoderFinish;
    TifPredictorAttach(c, params, true);
    return c;
}

}  // namespace imaging
