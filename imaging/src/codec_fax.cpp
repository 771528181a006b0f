// CCITT codecs for compressions 2 (modified Huffman, every row starting on a byte boundary),
// 3 (T.4: an EOL before every row, optionally two-dimensional rows) and 4 (T.6: every row
// two-dimensional, the strip closed by an end-of-facsimile block).
//
// A row is held as its run ends: ends[0] is the end of the first (white) run, ends[1] the end
// of the first black run, and so on; the last entry is the row width. The entries double as
// the changing elements of the row when it is the reference for the next one, followed by a
// few copies of the width standing for the imaginary element past the row end.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "codec_bits.h"
#include "platform/byte_order.h"
#include "platform/debug_assert.h"

namespace imaging {

namespace {

constexpr int kTagFillOrder = 266;
constexpr int kTagT4Options = 292;
constexpr unsigned kT4TwoDimensional = 1;
constexpr unsigned kT4FillBits = 4;
constexpr int kGroupLength = 4;  // K: one one-dimensional row, then K - 1 two-dimensional
constexpr int64_t kMaxRowPixels = int64_t{1} << 30;

// Room kept at the end of a run array: the pushes of one coding step, the repair of the row
// and the copies of the width after it.
constexpr int64_t kReserve = 8;
constexpr int kSentinels = 4;

// --- Code tables (ITU-T T.4) ----------------------------------------------------------------

const char* const kWhiteTermCodes[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

const char* const kBlackTermCodes[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// Make-up codes for 64, 128, ..., 1728.
const char* const kWhiteMakeupCodes[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

const char* const kBlackMakeupCodes[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};

// Make-up codes for 1792, 1856, ..., 2560, the same for both colours.
const char* const kExtendedMakeupCodes[13] = {
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011",
    "000000010100", "000000010101", "000000010110", "000000010111", "000000011100",
    "000000011101", "000000011110", "000000011111"};

const char* const kEolCode = "000000000001";

enum RunKind : uint8_t { kRunBad, kRunTerm, kRunMakeup, kRunEol };
enum ModeKind : uint8_t { kModeBad, kModeVertical, kModePass, kModeHorizontal, kModeZeros };

struct RunEntry {
    uint16_t run;
    uint8_t len;
    uint8_t kind;
};

struct ModeEntry {
    uint8_t kind;
    uint8_t len;
    int8_t delta;
    uint8_t unused;
};

struct Code {
    uint16_t bits;
    uint8_t len;
};

constexpr int kWhiteBits = 12;
constexpr int kBlackBits = 13;
constexpr int kModeBits = 7;

struct FaxTables {
    RunEntry white[1 << kWhiteBits];
    RunEntry black[1 << kBlackBits];
    ModeEntry mode[1 << kModeBits];
    // Encoder: terminating codes 0..63 and make-up codes indexed by run / 64 (1..40).
    Code whiteTerm[64];
    Code blackTerm[64];
    Code whiteMakeup[41];
    Code blackMakeup[41];
    uint8_t reverse[256];
};

Code ParseCode(const char* bits) {
    Code c{0, 0};
    for (; *bits; ++bits) {
        c.bits = static_cast<uint16_t>(c.bits << 1 | (*bits - '0'));
        ++c.len;
    }
    return c;
}

template <typename Entry>
void Enter(Entry* table, int tableBits, Code c, Entry e) {
    const int spare = tableBits - c.len;
    const int first = c.bits << spare;
    for (int i = 0; i < (1 << spare); ++i)
        table[first + i] = e;
}

void EnterRuns(RunEntry* table, int tableBits, const char* const* codes, int count, int first,
               int step, RunKind kind) {
    for (int i = 0; i < count; ++i) {
        Code c = ParseCode(codes[i]);
        Enter(table, tableBits, c,
              RunEntry{static_cast<uint16_t>(first + i * step), c.len, static_cast<uint8_t>(kind)});
    }
}

const FaxTables* BuildTables() {
    auto* t = new FaxTables{};
    for (auto* table : {t->white, t->black}) {
        const int bits = table == t->white ? kWhiteBits : kBlackBits;
        const bool black = table == t->black;
        EnterRuns(table, bits, black ? kBlackTermCodes : kWhiteTermCodes, 64, 0, 1, kRunTerm);
        EnterRuns(table, bits, black ? kBlackMakeupCodes : kWhiteMakeupCodes, 27, 64, 64,
                  kRunMakeup);
        EnterRuns(table, bits, kExtendedMakeupCodes, 13, 1792, 64, kRunMakeup);
        Code eol = ParseCode(kEolCode);
        Enter(table, bits, eol, RunEntry{0, eol.len, kRunEol});
    }
    struct {
        const char* code;
        ModeKind kind;
        int delta;
    } modes[] = {{"1", kModeVertical, 0},        {"011", kModeVertical, 1},
                 {"000011", kModeVertical, 2},   {"0000011", kModeVertical, 3},
                 {"010", kModeVertical, -1},     {"000010", kModeVertical, -2},
                 {"0000010", kModeVertical, -3}, {"0001", kModePass, 0},
                 {"001", kModeHorizontal, 0},    {"0000000", kModeZeros, 0}};
    for (const auto& m : modes) {
        Code c = ParseCode(m.code);
        Enter(t->mode, kModeBits, c,
              ModeEntry{static_cast<uint8_t>(m.kind), c.len, static_cast<int8_t>(m.delta), 0});
    }
    for (int i = 0; i < 64; ++i) {
        t->whiteTerm[i] = ParseCode(kWhiteTermCodes[i]);
        t->blackTerm[i] = ParseCode(kBlackTermCodes[i]);
    }
    for (int i = 1; i <= 40; ++i) {
        const char* ext = i > 27 ? kExtendedMakeupCodes[i - 28] : nullptr;
        t->whiteMakeup[i] = ParseCode(ext ? ext : kWhiteMakeupCodes[i - 1]);
        t->blackMakeup[i] = ParseCode(ext ? ext : kBlackMakeupCodes[i - 1]);
    }
    for (int i = 0; i < 256; ++i) {
        int r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b))
                r |= 0x80 >> b;
        t->reverse[i] = static_cast<uint8_t>(r);
    }
    return t;
}

const FaxTables& Tables() {
    // Freed with the program or with a plug-in module that carries this code when it is
    // unloaded.
    static const std::unique_ptr<const FaxTables> tables(BuildTables());
    return *tables;
}

// --- Run arrays -----------------------------------------------------------------------------

// Entries of a run array; a guard entry of -1 stands before the first, so that the entry
// before any changing element can be read.
struct RunArray {
    std::unique_ptr<int32_t[]> mem;
    int64_t cap = 0;  // entries, the guard not counted

    int32_t* data() const { return mem.get() + 1; }
    bool Allocate(int64_t n) {
        mem.reset(new (std::nothrow) int32_t[static_cast<size_t>(n + 1)]);
        cap = mem ? n : 0;
        if (mem)
            mem[0] = -1;
        return mem != nullptr;
    }
    void SetWhite(int32_t width) {
        for (int i = 0; i <= kSentinels; ++i)
            data()[i] = width;
    }
};

// Grows a run array up to `maxCap` entries, keeping its first `used`; false when it is at
// its limit or memory is short.
[[gnu::noinline]] bool Grow(RunArray& a, int64_t used, int64_t maxCap) {
    int64_t want = std::min(maxCap, a.cap * 2);
    if (want <= a.cap)
        return false;
    RunArray fresh;
    if (!fresh.Allocate(want))
        return false;
    std::memcpy(fresh.data(), a.data(), static_cast<size_t>(used) * sizeof(int32_t));
    a = std::move(fresh);
    return true;
}

// Rows are written from a word map of their changes of colour: every run end but the row's
// last flips one bit, and FillRow then turns each word into its pixels by a running XOR from
// its first bit, inverted when the changes before it leave black. A map has room for
// rowPixels / 64 + 1 words (a flip at the row end lands past the row) and is all zero
// between rows: FillRow clears what it reads.
[[gnu::always_inline]] inline void Flip(uint64_t* map, int32_t x) {
    map[static_cast<uint32_t>(x) >> 6] ^= 0x8000000000000000ULL >> (x & 63);
}

void FillRow(uint8_t* row, int64_t rowBytes, int32_t rowPixels, uint64_t* map) {
    const int64_t words = (int64_t{rowPixels} + 63) >> 6;
    const int64_t fullWords = rowBytes / 8;
    uint64_t carry = 0;  // all ones while the changes so far leave black
    for (int64_t k = 0; k < words; ++k) {
        uint64_t w = map[k];
        map[k] = 0;
        const uint64_t odd = 0 - static_cast<uint64_t>(__builtin_popcountll(w) & 1);
        w ^= w >> 1;
        w ^= w >> 2;
        w ^= w >> 4;
        w ^= w >> 8;
        w ^= w >> 16;
        w ^= w >> 32;
        w ^= carry;
        carry ^= odd;
        if (k < fullWords) {
            win::StoreBe64(row + k * 8, w);
        } else {
            for (int64_t b = k * 8; b < rowBytes; ++b)
                row[b] = static_cast<uint8_t>(w >> (56 - 8 * (b - k * 8)));
        }
    }
    map[words] = 0;
    // Pixels past the row width in its last byte stay 0.
    if (rowPixels & 7)
        row[rowBytes - 1] &= static_cast<uint8_t>(0xFF00 >> (rowPixels & 7));
}

// --- Decoder --------------------------------------------------------------------------------

// Bits of the strip, next bit highest: `n` bits are valid; bytes past `p` may already stand
// below them (they are the same bytes, loaded again later).
struct Reader {
    uint64_t acc = 0;
    int n = 0;
    const uint8_t* p = nullptr;
    const uint8_t* end = nullptr;
};

enum RowEnd { kRowDone, kRowInvalid, kRowEol, kRowFull };
constexpr int32_t kRunInvalid = -1;
constexpr int32_t kRunEolSeen = -2;

struct FaxDecoder : TifCodecState {
    int32_t rowPixels = 0;
    bool twoD = false;  // compression 3 with T4Options bit 0
    unsigned t4Options = 0;
    bool lsbFirst = false;  // FillOrder other than 1
    bool eolSeen = false;
    bool eod = false;      // the callback has no more data
    int64_t stripRow = 0;  // rows decoded since start
    int64_t pad = 0;       // the last `pad` of the reader's bits are zeros past the data
    Reader r;
    RunArray cur, ref;
    int64_t curCount = 0;
    int64_t refCount = 1;  // entries of the reference row, the width last (copies not counted)
    int64_t maxCap = 0;
    std::unique_ptr<uint64_t[]> map;  // the changes of the row being decoded (FillRow)
};

bool FillBuffer(FaxDecoder& d) {
    if (d.eod || !TifCodecRefill(d)) {
        d.eod = true;
        return false;
    }
    if (d.lsbFirst) {
        const uint8_t* rev = Tables().reverse;
        for (int32_t i = 0; i < d.count; ++i)
            d.pos[i] = rev[d.pos[i]];
    }
    return true;
}

[[gnu::always_inline]] inline void Consume(Reader& r, int k) {
    r.acc <<= k;
    r.n -= k;
}

// Consumes up to 64 bits.
inline void ConsumeMany(Reader& r, int k) {
    r.acc = k >= 64 ? 0 : r.acc << k;
    r.n -= k;
}

[[gnu::always_inline]] inline void LoadWord(Reader& r) {
    r.acc |= win::LoadBe64(r.p) >> r.n;
    const int k = (63 - r.n) >> 3;
    r.p += k;
    r.n += k * 8;
}

[[gnu::noinline]] Reader RefillSlow(FaxDecoder& d, Reader r) {
    while (r.n <= 56) {
        if (r.p == r.end) {
            if (!FillBuffer(d)) {
                // Past the data the strip reads as 0 bits; they are counted in `pad`.
                const int add = (64 - r.n) >> 3;
                r.n += add * 8;
                d.pad += add * 8;
                return r;
            }
            r.p = d.pos;
            r.end = d.pos + d.count;
            continue;
        }
        if (r.end - r.p >= 8) {
            LoadWord(r);
            return r;
        }
        r.acc |= static_cast<uint64_t>(*r.p++) << (56 - r.n);
        r.n += 8;
    }
    return r;
}

// Afterwards at least 57 bits are valid (zeros past the end of the data).
[[gnu::always_inline]] inline Reader Refill(FaxDecoder& d, Reader r) {
    if (r.end - r.p >= 8) {
        LoadWord(r);
        return r;
    }
    return RefillSlow(d, r);
}

// Bits of the data still unread (the rest of the reader's bits are zeros past the end).
inline int64_t RealBits(const FaxDecoder& d, const Reader& r) {
    return d.eod ? r.n - d.pad : r.n;
}

// One run of one colour: its length, at most `room`, or kRunInvalid / kRunEolSeen.
template <bool kBlack>
[[gnu::always_inline]] inline int32_t DecodeRun(FaxDecoder& d, Reader& r, const FaxTables& t,
                                                int32_t room) {
    int32_t run = 0;
    for (;;) {
        if (r.n < 16)
            r = Refill(d, r);
        const RunEntry x =
            kBlack ? t.black[r.acc >> (64 - kBlackBits)] : t.white[r.acc >> (64 - kWhiteBits)];
        if (x.kind == kRunTerm) {
            Consume(r, x.len);
            run += x.run;
            return run < room ? run : room;
        }
        if (x.kind == kRunMakeup) {
            Consume(r, x.len);
            run += x.run;
            if (run > room)
                run = room;  // a row is cut at its width; the sum never overflows
            continue;
        }
        if (x.kind == kRunEol) {
            Consume(r, x.len);
            return kRunEolSeen;
        }
        // No code word starts these bits: they are passed over, so that the rows after them
        // are decoded from what follows.
        Consume(r, kBlack ? kBlackBits : kWhiteBits);
        return kRunInvalid;
    }
}

inline RowEnd RunFailure(int32_t run) {
    return run == kRunEolSeen ? kRowEol : kRowInvalid;
}

// Completes the row's run ends: a row that stopped early is made up with white to its width;
// then the copies of the width follow.
void FinishRow(FaxDecoder& d, int32_t* base, int32_t* e, RowEnd end) {
    const int32_t w = d.rowPixels;
    ZM_DEBUG_ASSERT(base == d.cur.data() && base[-1] == -1);
    if (e == base || e[-1] != w) {
        if (end == kRowDone || !((e - base) & 1)) {
            *e++ = w;  // the run in progress, or a white run, reaches the row end
        } else {
            Flip(d.map.get(), e[-1]);  // the last run is white: it reaches the row end
            e[-1] = w;
        }
    }
    d.curCount = e - base;
    // The ends and their copies lie in the array; the runs add up to the width exactly.
    ZM_DEBUG_ASSERT(d.curCount >= 1 && d.curCount + kSentinels <= d.cur.cap);
    ZM_DEBUG_ASSERT(e[-1] == w);
    for (int64_t i = 0; i < d.curCount; ++i)
        ZM_DEBUG_ASSERT(base[i] >= (i ? base[i - 1] : 0) && base[i] <= w);
    for (int i = 0; i < kSentinels; ++i)
        e[i] = w;
}

// The run ends of the row being decoded, written at `e`; steps that might write past
// `limit` first grow the array.
struct RowEnds {
    int32_t* base;
    int32_t* e;
    int32_t* limit;

    explicit RowEnds(const RunArray& a)
        : base(a.data()), e(a.data()), limit(a.data() + a.cap - kReserve) {}
};

// Makes room for the next step of the row; false when the run array is full (the row is
// then cut there).
[[gnu::always_inline]] inline bool MakeRoom(FaxDecoder& d, RowEnds& o) {
    if (o.e < o.limit)
        return true;
    const int64_t used = o.e - o.base;
    if (!Grow(d.cur, used, d.maxCap))
        return false;
    o = RowEnds(d.cur);
    o.e = o.base + used;
    return true;
}

// Decodes a run of the colour from a0 and ends it there; false (with `end` set) when the
// code is not a run.
template <bool kBlack>
[[gnu::always_inline]] inline bool AddRun(FaxDecoder& d, Reader& r, const FaxTables& t, int32_t& a0,
                                          RowEnds& o, RowEnd& end) {
    const int32_t run = DecodeRun<kBlack>(d, r, t, d.rowPixels - a0);
    if (run < 0) {
        end = RunFailure(run);
        return false;
    }
    a0 += run;
    ZM_DEBUG_ASSERT(a0 <= d.rowPixels);         // a run never reaches past the row
    ZM_DEBUG_ASSERT(o.e < o.limit + kReserve);  // the step's pushes fit the reserve
    *o.e++ = a0;
    Flip(d.map.get(), a0);
    return true;
}

RowEnd Decode1D(FaxDecoder& d, Reader& rr) {
    Reader r = rr;
    const FaxTables& t = Tables();
    RowEnds o(d.cur);
    int32_t a0 = 0;
    RowEnd end = kRowDone;
    while (a0 < d.rowPixels) {
        if (!MakeRoom(d, o)) {
            end = kRowFull;
            break;
        }
        if (!AddRun<false>(d, r, t, a0, o, end) || a0 >= d.rowPixels ||
            !AddRun<true>(d, r, t, a0, o, end))
            break;
    }
    FinishRow(d, o.base, o.e, end);
    rr = r;
    return end;
}

RowEnd Decode2D(FaxDecoder& d, Reader& rr) {
    Reader r = rr;
    const FaxTables& t = Tables();
    uint64_t* const map = d.map.get();
    const int32_t w = d.rowPixels;
    RowEnds o(d.cur);
    // b1: the next changing element of the reference row of the colour opposite to a0's. It
    // only moves on, but for one step back after a vertical-left code.
    const int32_t* b = d.ref.data();
    // b and b[1] are read: both lie in the reference row's ends or the copies after them.
    [[maybe_unused]] const int32_t* const bEnd = d.ref.data() + d.refCount + kSentinels - 1;
    ZM_DEBUG_ASSERT(d.refCount >= 1 && d.refCount + kSentinels <= d.ref.cap);
    ZM_DEBUG_ASSERT(d.ref.data()[d.refCount - 1] == w);
    int32_t a0 = 0;
    RowEnd end = kRowDone;
    while (a0 < w) {
        ZM_DEBUG_ASSERT(b >= d.ref.data() && b < bEnd);
        [[maybe_unused]] const int32_t* const bBefore = b;
        [[maybe_unused]] const int32_t a0Before = a0;
        if (!MakeRoom(d, o)) {
            end = kRowFull;
            break;
        }
        if (r.n < 16)
            r = Refill(d, r);
        const ModeEntry m = t.mode[r.acc >> (64 - kModeBits)];
        if (m.kind == kModeVertical) {
            const int32_t a1 = *b + m.delta;
            // A change left of a0 or past the row end is not a valid code here.
            if (a1 < a0 || a1 > w) {
                Consume(r, m.len);
                end = kRowInvalid;
                break;
            }
            Consume(r, m.len);
            ZM_DEBUG_ASSERT(o.e < o.limit + kReserve);
            *o.e++ = a1;
            Flip(map, a1);
            a0 = a1;
            if (m.delta < 0) {
                // The element before b1 is the next one of the new colour if it lies past a1
                // (the guard before the first element never does); else the one after b1.
                b = b[-1] > a1 ? b - 1 : b + 1;
            } else {
                ++b;
                while (*b <= a0 && *b < w)
                    b += 2;
            }
        } else if (m.kind == kModePass) {
            Consume(r, m.len);
            a0 = b[1];
            b += 2;
            while (*b <= a0 && *b < w)
                b += 2;
        } else if (m.kind == kModeHorizontal) {
            Consume(r, m.len);
            // Two runs, the first of the colour at a0.
            const bool ok =
                (o.e - o.base) & 1
                    ? AddRun<true>(d, r, t, a0, o, end) && AddRun<false>(d, r, t, a0, o, end)
                    : AddRun<false>(d, r, t, a0, o, end) && AddRun<true>(d, r, t, a0, o, end);
            if (!ok)
                break;
            while (*b <= a0 && *b < w)
                b += 2;
        } else {
            if (m.kind == kModeZeros && (r.acc >> (64 - 12)) == 1) {
                Consume(r, 12);
                end = kRowEol;
            } else {
                Consume(r, kModeBits);  // passed over, as a bad run code is
                end = kRowInvalid;
            }
            break;
        }
        // a0 only moves on along the row; b1 too, but for one step back after a
        // vertical-left code.
        ZM_DEBUG_ASSERT(a0 >= a0Before && a0 <= w);
        ZM_DEBUG_ASSERT(b >= bBefore - 1 && b >= d.ref.data() && b < bEnd);
    }
    FinishRow(d, o.base, o.e, end);
    rr = r;
    return end;
}

// Skips to just past the next EOL (at least 11 zero bits and a 1 bit); false when the data
// ends first.
bool SkipToEol(FaxDecoder& d, Reader& rr) {
    Reader r = rr;
    int zeros = 0;
    bool found = false;
    for (;;) {
        if (r.n < 32)
            r = Refill(d, r);
        const int64_t real = RealBits(d, r);
        if (real <= 0)
            break;
        const int avail = static_cast<int>(std::min<int64_t>(real, r.n));
        const int z = r.acc ? __builtin_clzll(r.acc) : 64;
        if (z >= avail) {
            zeros = std::min(zeros + avail, 1 << 20);
            ConsumeMany(r, avail);
            continue;
        }
        ConsumeMany(r, z + 1);
        if (zeros + z >= 11) {
            found = true;
            break;
        }
        zeros = 0;
    }
    rr = r;
    return found;
}

int FaxDecodeRows(TifCodec* codec, void* rows, int n) {
    auto& d = *static_cast<FaxDecoder*>(codec->state);
    Reader r = d.r;
    int done = 0;
    for (; done < n; ++done) {
        if (r.n < 32)
            r = Refill(d, r);
        RowEnd end;
        bool twoDRow = false;
        if (d.compression == 3) {
            if (!d.eolSeen && !SkipToEol(d, r))
                break;
            d.eolSeen = false;
            if (d.twoD) {
                if (r.n < 8)
                    r = Refill(d, r);
                if (RealBits(d, r) < 1)
                    break;
                twoDRow = (r.acc >> 63) == 0;  // tag bit 0: coded against the row before
                Consume(r, 1);
            }
        } else {
            if (RealBits(d, r) <= 0)
                break;
            twoDRow = d.compression == 4;
        }
        end = twoDRow ? Decode2D(d, r) : Decode1D(d, r);
        // Data that ends inside the row (its last code read past the end, or a code that
        // could not be told from the zeros after it) leaves the row written but not counted.
        const int64_t real = RealBits(d, r);
        const bool cut = d.eod && (real < 0 || (end != kRowDone && real < kBlackBits));
        FillRow(TifCodecRow(d, rows, done), d.rowBytes, d.rowPixels, d.map.get());
        if (cut)
            break;
        // A code that is not valid where it stands, an EOL inside the row or a row with more
        // runs than its width allows: the row was repaired, so it is not the row coded. The
        // first such row of the strip is recorded; decoding goes on.
        if (end != kRowDone && !d.error)
            d.error = static_cast<int32_t>(d.stripRow + 1);
        ++d.stripRow;
        if (end == kRowEol)
            d.eolSeen = true;
        if (d.compression == 2)
            Consume(r, r.n & 7);  // the next row starts on a byte boundary
        if (d.compression == 4 || d.twoD) {
            std::swap(d.cur, d.ref);
            d.refCount = d.curCount;
        }
    }
    d.r = r;
    d.pos = const_cast<uint8_t*>(r.p);
    d.count = static_cast<int32_t>(r.end - r.p);
    return done;
}

void FaxDecoderStart(TifCodec* codec) {
    auto& d = *static_cast<FaxDecoder*>(codec->state);
    d.error = 0;
    d.stripRow = 0;
    d.eod = false;
    d.pad = 0;
    d.eolSeen = false;
    FillBuffer(d);
    d.r = Reader{0, 0, d.pos, d.pos + d.count};
    d.ref.SetWhite(d.rowPixels);
    d.refCount = 1;
}

int FaxDecoderControl(TifCodec* codec, int tag, unsigned value) {
    auto& d = *static_cast<FaxDecoder*>(codec->state);
    if (tag == kTagFillOrder) {
        const bool lsb = value != 1;
        if (lsb != d.lsbFirst) {
            // Bytes already in the buffer are turned round too.
            const uint8_t* rev = Tables().reverse;
            for (uint8_t* q = const_cast<uint8_t*>(d.r.p); q < d.r.end; ++q)
                *q = rev[*q];
            d.lsbFirst = lsb;
        }
        return 1;
    }
    if (tag == kTagT4Options && d.compression == 3) {
        d.t4Options = value;
        d.twoD = (value & kT4TwoDimensional) != 0;
        return 1;
    }
    return 0;
}

// --- Encoder --------------------------------------------------------------------------------

struct FaxEncoder : TifCodecState {
    int32_t rowPixels = 0;
    unsigned t4Options = 0;
    bool twoD = false;  // compression 3 with T4Options bit 0
    bool next1D = true;
    int twoDDue = kGroupLength - 1;  // two-dimensional rows still due in the group
    std::unique_ptr<int32_t[]> cur, ref;
    TifBitWriter bits;
};

inline uint64_t LoadRowWord(const uint8_t* row, int64_t rowBytes, int64_t wi) {
    const int64_t at = wi * 8;
    if (at + 8 <= rowBytes)
        return win::LoadBe64(row + at);
    uint64_t w = 0;
    for (int64_t k = 0; k < 8; ++k)
        w = (w << 8) | (at + k < rowBytes ? row[at + k] : 0);
    return w;
}

// The run ends of a row (the width last, its copies after it); returns their count.
int64_t RowToEnds(const uint8_t* row, int64_t rowBytes, int32_t width, int32_t* ends) {
    int64_t m = 0;
    uint64_t prev = 0;  // the pixel before the word
    const int64_t words = (int64_t{width} + 63) >> 6;
    for (int64_t wi = 0; wi < words; ++wi) {
        const uint64_t w = LoadRowWord(row, rowBytes, wi);
        uint64_t x = w ^ ((w >> 1) | (prev << 63));  // bit set where a pixel differs
        prev = w & 1;
        if (wi == words - 1) {
            const int valid = static_cast<int>(width - wi * 64);
            if (valid < 64)
                x &= ~(~0ULL >> valid);
        }
        const int32_t at = static_cast<int32_t>(wi * 64);
        while (x) {
            const int z = __builtin_clzll(x);
            ends[m++] = at + z;
            x &= ~(0x8000000000000000ULL >> z);
        }
    }
    // At most one change per pixel: the ends and their copies fit width + 2 + kSentinels.
    ZM_DEBUG_ASSERT(m <= width);
    ends[m] = width;
    for (int i = 1; i <= kSentinels; ++i)
        ends[m + i] = width;
    return m + 1;
}

inline void Put(FaxEncoder& s, TifBitWriter& w, Code c) {
    TifPutBits(s, w, c.bits, c.len);
}

inline void PutRun(FaxEncoder& s, TifBitWriter& w, const FaxTables& t, int black, int32_t run) {
    const Code* term = black ? t.blackTerm : t.whiteTerm;
    const Code* makeup = black ? t.blackMakeup : t.whiteMakeup;
    while (run >= 2624) {
        Put(s, w, makeup[40]);
        run -= 2560;
    }
    if (run >= 64) {
        Put(s, w, makeup[run >> 6]);
        run &= 63;
    }
    Put(s, w, term[run]);
}

void Encode1D(FaxEncoder& s, TifBitWriter& w, const int32_t* ends, int64_t m) {
    const FaxTables& t = Tables();
    int32_t a0 = 0;
    for (int64_t i = 0; i < m; ++i) {
        PutRun(s, w, t, static_cast<int>(i & 1), ends[i] - a0);
        a0 = ends[i];
    }
}

void Encode2D(FaxEncoder& s, TifBitWriter& w, const int32_t* cur, const int32_t* ref) {
    // Vertical mode codes for a1 - b1 = -3 .. 3.
    static constexpr Code kVertical[7] = {{0x02, 7}, {0x02, 6}, {0x02, 3}, {0x1, 1},
                                          {0x03, 3}, {0x03, 6}, {0x03, 7}};
    const FaxTables& t = Tables();
    const int32_t width = s.rowPixels;
    const int32_t* a = cur;  // a1
    const int32_t* b = ref;  // b1
    int32_t a0 = 0;
    int colour = 0;
    while (a0 < width) {
        [[maybe_unused]] const int32_t a0Before = a0;
        const int32_t a1 = *a, b1 = *b, b2 = b[1];
        if (b2 < a1) {
            TifPutBits(s, w, 0x1, 4);  // pass
            a0 = b2;
            b += 2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            Put(s, w, kVertical[a1 - b1 + 3]);
            a0 = a1;
            ++a;
            colour ^= 1;
            if (a1 < b1 && b > ref)
                --b;
            else
                ++b;
        } else {
            const int32_t a2 = a[1];
            TifPutBits(s, w, 0x1, 3);  // horizontal
            PutRun(s, w, t, colour, a1 - a0);
            PutRun(s, w, t, colour ^ 1, a2 - a1);
            a0 = a2;
            a += 2;
        }
        while (*b <= a0 && *b < width)
            b += 2;
        ZM_DEBUG_ASSERT(a0 >= a0Before && a0 <= width);  // the coding only moves on
        ZM_DEBUG_ASSERT(b >= ref && *a <= width);
    }
}

int FaxEncodeRows(TifCodec* codec, void* rows, int n) {
    auto& s = *static_cast<FaxEncoder*>(codec->state);
    TifBitWriter w = s.bits;
    for (int i = 0; i < n; ++i) {
        const int64_t m = RowToEnds(TifCodecRow(s, rows, i), s.rowBytes, s.rowPixels, s.cur.get());
        if (s.compression == 2) {
            Encode1D(s, w, s.cur.get(), m);
            TifPutBits(s, w, 0, (8 - TifBitsInByte(w)) & 7);
            continue;
        }
        if (s.compression == 4) {
            Encode2D(s, w, s.cur.get(), s.ref.get());
            std::swap(s.cur, s.ref);
            continue;
        }
        if (s.t4Options & kT4FillBits)
            TifPutBits(s, w, 0, (8 - ((TifBitsInByte(w) + 12) & 7)) & 7);
        if (!s.twoD) {
            TifPutBits(s, w, 1, 12);  // EOL
            Encode1D(s, w, s.cur.get(), m);
            continue;
        }
        const bool oneD = s.next1D;
        TifPutBits(s, w, oneD ? 3 : 2, 13);  // EOL and the tag bit
        if (oneD) {
            Encode1D(s, w, s.cur.get(), m);
            s.next1D = false;
        } else {
            Encode2D(s, w, s.cur.get(), s.ref.get());
            if (--s.twoDDue == 0) {
                s.next1D = true;
                s.twoDDue = kGroupLength - 1;
            }
        }
        std::swap(s.cur, s.ref);
    }
    s.bits = w;
    return n < 0 ? 0 : n;
}

void SetWhite(int32_t* ends, int32_t width) {
    for (int i = 0; i <= kSentinels; ++i)
        ends[i] = width;
}

void FaxEncoderStart(TifCodec* codec) {
    auto& s = *static_cast<FaxEncoder*>(codec->state);
    TifCommonEncoderStart(codec);
    s.bits = {};
    s.next1D = true;
    SetWhite(s.ref.get(), s.rowPixels);
}

void FaxEncoderFinish(TifCodec* codec) {
    auto& s = *static_cast<FaxEncoder*>(codec->state);
    if (s.compression == 4) {
        TifPutBits(s, s.bits, 1, 12);  // end of facsimile block: two EOLs
        TifPutBits(s, s.bits, 1, 12);
    }
    TifFlushBits(s, s.bits);
    TifCodecFlush(s);
}

int FaxEncoderControl(TifCodec* codec, int tag, unsigned value) {
    auto& s = *static_cast<FaxEncoder*>(codec->state);
    if (tag != kTagT4Options || s.compression != 3)
        return 0;
    s.t4Options = value;
    s.twoD = (value & kT4TwoDimensional) != 0;
    if (s.twoD) {
        s.next1D = true;
        s.twoDDue = kGroupLength - 1;
        SetWhite(s.ref.get(), s.rowPixels);
    }
    return 1;
}

int64_t RowPixels(const TifCodecParams& p) {
    return int64_t{p.width} * p.samplesPerPixel * p.bitsPerSample;
}

}  // namespace

TifCodec* TifCreateFaxDecoder(const TifCodecParams& params) {
    const int64_t pixels = RowPixels(params);
    if (pixels < 1 || pixels > kMaxRowPixels)
        return nullptr;
    Tables();
    auto* d = new (std::nothrow) FaxDecoder;
    if (!d)
        return nullptr;
    d->rowPixels = static_cast<int32_t>(pixels);
    // The arrays start small and grow with the rows met, up to room for every run of the
    // widest possible row.
    d->maxCap = pixels + 2 * kReserve;
    const int64_t first = std::min<int64_t>(d->maxCap, 4096);
    d->map.reset(new (std::nothrow) uint64_t[static_cast<size_t>(pixels / 64 + 2)]());
    if (!d->map || !d->cur.Allocate(first) || !d->ref.Allocate(first)) {
        delete d;
        return nullptr;
    }
    d->ref.SetWhite(d->rowPixels);
    TifCodec* c = TifNewCodec(d, params, true);
    if (!c)
        return nullptr;
    c->start = FaxDecoderStart;
    c->rows = FaxDecodeRows;
    c->control = FaxDecoderControl;
    return c;
}

TifCodec* TifCreateFaxEncoder(const TifCodecParams& params) {
    const int64_t pixels = RowPixels(params);
    if (pixels < 1 || pixels > kMaxRowPixels)
        return nullptr;
    Tables();
    auto* s = new (std::nothrow) FaxEncoder;
    if (!s)
        return nullptr;
    s->rowPixels = static_cast<int32_t>(pixels);
    const size_t entries = static_cast<size_t>(pixels + 2 + kSentinels);
    s->cur.reset(new (std::nothrow) int32_t[entries]);
    s->ref.reset(new (std::nothrow) int32_t[entries]);
    if (!s->cur || !s->ref) {
        delete s;
        return nullptr;
    }
    SetWhite(s->ref.get(), s->rowPixels);
    TifCodec* c = TifNewCodec(s, params, false);
    if (!c)
        return nullptr;
    c->start = FaxEncoderStart;
    c->rows = FaxEncodeRows;
    c->finish = FaxEncoderFinish;
    c->control = FaxEncoderControl;
    return c;
}

}  // namespace imaging
