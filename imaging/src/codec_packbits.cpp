// PackBits (compression 32773): every row is coded by itself as replicate records (a signed
// header 1 - n and one byte, n from 2 to 128) and literal records (header n - 1 and n bytes,
// n from 1 to 128). Header -128 is never written and reads as no operation.
#include <cstring>
#include <new>

#include "imaging/tif_codec.h"

namespace imaging {

namespace {

constexpr int64_t kMaxRecord = 128;

// --- Decoder --------------------------------------------------------------------------------

// Copies up to `n` bytes of the data into `out` (null: skips them); false when the data ends.
bool TakeBytes(TifCodecState& s, uint8_t* out, int64_t n) {
    while (n > 0) {
        if (s.count <= 0 && !TifCodecRefill(s))
            return false;
        int64_t k = n < s.count ? n : s.count;
        if (out) {
            std::memcpy(out, s.pos, static_cast<size_t>(k));
            out += k;
        }
        s.pos += k;
        s.count -= static_cast<int32_t>(k);
        n -= k;
    }
    return true;
}

// Decodes one record whose bytes are all in the buffer at `p` (at least kFastInput of them)
// into `out`, with `room` bytes left in the row; returns the bytes it produced. Records are
// moved in 16-byte pieces while the row has room for the last piece; the bytes a piece puts
// past the record are written again by the records after it.
constexpr int32_t kFastInput = 1 + kMaxRecord + 16;

inline int64_t FastRecord(const uint8_t*& p, uint8_t* out, int64_t room) {
    const int header = static_cast<int8_t>(*p++);
    if (header >= 0) {
        const int64_t n = header + 1;
        if (room >= n + 15) {
            for (int64_t i = 0; i < n; i += 16) {
                uint64_t a, b;
                std::memcpy(&a, p + i, 8);
                std::memcpy(&b, p + i + 8, 8);
                std::memcpy(out + i, &a, 8);
                std::memcpy(out + i + 8, &b, 8);
            }
            p += n;
            return n;
        }
        const int64_t take = n < room ? n : room;
        std::memcpy(out, p, static_cast<size_t>(take));
        p += n;
        return take;
    }
    if (header == -128)
        return 0;
    const int64_t n = 1 - header;
    const uint8_t v = *p++;
    if (room >= n + 15) {
        const uint64_t w = 0x0101010101010101ULL * v;
        for (int64_t i = 0; i < n; i += 16) {
            std::memcpy(out + i, &w, 8);
            std::memcpy(out + i + 8, &w, 8);
        }
        return n;
    }
    const int64_t take = n < room ? n : room;
    std::memset(out, v, static_cast<size_t>(take));
    return take;
}

// Decodes one row; false when the data ends before the row is complete.
bool DecodeRow(TifCodecState& s, uint8_t* row) {
    int64_t have = 0;
    while (have < s.rowBytes) {
        if (s.count >= kFastInput) {
            // Whole records in the buffer: no refills to watch for.
            const uint8_t* p = s.pos;
            const uint8_t* const stop = s.pos + s.count - kFastInput;
            while (have < s.rowBytes && p <= stop)
                have += FastRecord(p, row + have, s.rowBytes - have);
            s.count -= static_cast<int32_t>(p - s.pos);
            s.pos = const_cast<uint8_t*>(p);
            continue;
        }
        int h = TifCodecGetByte(s);
        if (h < 0)
            return false;
        int header = static_cast<int8_t>(h);
        int64_t room = s.rowBytes - have;
        if (header >= 0) {
            int64_t n = header + 1;
            int64_t take = n < room ? n : room;
            if (!TakeBytes(s, row + have, take))
                return false;
            have += take;
            // The part of a record past the row end is skipped.
            if (n > take)
                TakeBytes(s, nullptr, n - take);
        } else if (header != -128) {
            int v = TifCodecGetByte(s);
            if (v < 0)
                return false;
            int64_t n = 1 - header;
            int64_t take = n < room ? n : room;
            std::memset(row + have, v, static_cast<size_t>(take));
            have += take;
        }
    }
    return true;
}

int DecodeRows(TifCodec* codec, void* rows, int n) {
    TifCodecState& s = *codec->state;
    for (int i = 0; i < n; ++i)
        if (!DecodeRow(s, TifCodecRow(s, rows, i)))
            return i;
    return n < 0 ? 0 : n;
}

// --- Encoder --------------------------------------------------------------------------------

void PutLiteral(TifCodecState& s, const uint8_t* p, int64_t n) {
    while (n > 0) {
        int64_t k = n < kMaxRecord ? n : kMaxRecord;
        uint8_t header = static_cast<uint8_t>(k - 1);
        TifCodecPutBytes(s, &header, 1);
        TifCodecPutBytes(s, p, static_cast<size_t>(k));
        p += k;
        n -= k;
    }
}

// Length of the run of bytes equal to p[0], at most `n`.
int64_t RunLength(const uint8_t* p, int64_t n) {
    const uint8_t v = p[0];
    if (n < 2 || p[1] != v)
        return 1;
    int64_t i = 2;
    if (n >= 16) {
        uint64_t pattern = 0x0101010101010101ULL * v;
        while (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            if (w != pattern)
                break;
            i += 8;
        }
    }
    while (i < n && p[i] == v)
        ++i;
    return i;
}

void EncodeRow(TifCodecState& s, const uint8_t* row) {
    const int64_t end = s.rowBytes;
    int64_t literal = 0;  // start of the pending literal bytes
    int64_t i = 0;
    while (i < end) {
        int64_t run = RunLength(row + i, end - i);
        if (run < 2) {
            ++i;
            continue;
        }
        PutLiteral(s, row + literal, i - literal);
        while (run >= 2) {
            int64_t k = run < kMaxRecord ? run : kMaxRecord;
            uint8_t rec[2] = {static_cast<uint8_t>(1 - k), row[i]};
            TifCodecPutBytes(s, rec, 2);
            i += k;
            run -= k;
        }
        // A single byte left over from a long run joins the next literal.
        literal = i;
        i += run;
    }
    PutLiteral(s, row + literal, end - literal);
}

int EncodeRows(TifCodec* codec, void* rows, int n) {
    TifCodecState& s = *codec->state;
    for (int i = 0; i < n; ++i)
        EncodeRow(s, TifCodecRow(s, rows, i));
    return n < 0 ? 0 : n;
}

}  // namespace

TifCodec* TifCreatePackBitsDecoder(const TifCodecParams& params) {
    TifCodec* c = TifNewCodec(new (std::nothrow) TifCodecState, params, true);
    if (c)
        c->rows = DecodeRows;
    return c;
}

TifCodec* TifCreatePackBitsEncoder(const TifCodecParams& params) {
    TifCodec* c = TifNewCodec(new (std::nothrow) TifCodecState, params, false);
    if (c)
        c->rows = EncodeRows;
    return c;
}

}  // namespace imaging
