/*
 * Builds TIFF codecs as tables of function pointers over a shared buffer state, and holds the
 * uncompressed codec and the lookup by compression number. TifNewCodec fills in common functions,
 * and a creator then puts its own in their place, as the raw ones do with rows. Callback and
 * buffer must be set before start, since a decoder's start already fetches data. An encoder then
 * needs finish after its last rows to send out what is still buffered.
 */
#include "imaging/tif_codec.h"

#include <cstring>
#include <new>

namespace imaging {

TifCodecState::~TifCodecState() {
    if (!callerBuffer)
        delete[] buffer;
}

namespace {

// Rows longer than this are not images this system can hold.
constexpr int64_t kMaxRowBytes = int64_t{1} << 31;

bool UsableParams(const TifCodecParams& p) {
    if (p.width < 1 || p.samplesPerPixel < 1 || p.bitsPerSample < 1)
        return false;
    int64_t bits = int64_t{p.width} * p.samplesPerPixel * p.bitsPerSample;
    return (bits + 7) / 8 <= kMaxRowBytes;
}

}  // namespace

// Takes ownership of state, also on failure: it is deleted when the parameters are unusable or
// memory runs out, so callers must not free it after a null result. Row sizes round up to whole
// bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2.
TifCodec* TifNewCodec(TifCodecState* state, const TifCodecParams& params, bool decoder) {
    if (!state)
        return nullptr;
    if (!UsableParams(params)) {
        delete state;
        return nullptr;
    }
    auto* codec = new (std::nothrow) TifCodec;
    uint8_t* buffer = new (std::nothrow) uint8_t[kTifCodecBufferSize];
    if (!codec || !buffer) {
        delete codec;
        delete[] buffer;
        delete state;
        return nullptr;
    }
    state->compression = params.compression;
    state->width = params.width;
    state->samplesPerPixel = params.samplesPerPixel;
    state->bitsPerSample = params.bitsPerSample;
    state->rowBytes =
        (int64_t{params.width} * params.samplesPerPixel * params.bitsPerSample + 7) / 8;
    state->stride = state->rowBytes;
    state->flip = 0;
    state->callerBuffer = false;
    state->buffer = buffer;
    state->bufferSize = kTifCodecBufferSize;
    state->pos = buffer;
    // For a decoder count is the number of unread bytes from pos on, for an encoder the free space
    // left there.
    state->count = decoder ? 0 : kTifCodecBufferSize;
    codec->state = state;
    codec->free = TifCommonFree;
    codec->control = TifCommonControl;
    codec->setRowStride = TifCommonSetRowStride;
    codec->setIO = TifCommonSetIO;
    codec->setBuffer = TifCommonSetBuffer;
    codec->start = decoder ? TifCommonDecoderStart : TifCommonEncoderStart;
    codec->rows = TifCommonRows;
    codec->finish = TifCommonEncoderFinish;
    return codec;
}

void TifCommonFree(TifCodec* codec) {
    if (!codec)
        return;
    delete codec->state;
    delete codec;
}

int TifCommonControl(TifCodec*, int, unsigned) {
    return 0;
}

void TifCommonSetRowStride(TifCodec* codec, int64_t stride, int flip) {
    TifCodecState& s = *codec->state;
    // A stride of at least the row size is taken, also one smaller than the stride before.
    if (stride >= s.rowBytes)
        s.stride = stride;
    s.flip = flip;
}

void TifCommonSetIO(TifCodec* codec, TifIoCallback callback, void* context) {
    codec->state->callback = callback;
    codec->state->context = context;
}

// A null buffer or a size below 1 goes back to an own buffer of the default size. Bytes still held
// in the old buffer are dropped, so call this before data flows. A caller's buffer is never
// deleted here and must outlive its use.
void TifCommonSetBuffer(TifCodec* codec, void* buffer, int size) {
    TifCodecState& s = *codec->state;
    uint8_t* fresh = nullptr;
    if (!buffer || size <= 0) {
        // Allocated before the old buffer is deleted, so that a failure leaves the codec usable.
        fresh = new (std::nothrow) uint8_t[kTifCodecBufferSize];
        if (!fresh)
            return;  // keep the buffer it has
    }
    if (!s.callerBuffer)
        delete[] s.buffer;
    if (fresh) {
        s.buffer = fresh;
        s.bufferSize = kTifCodecBufferSize;
        s.callerBuffer = false;
    } else {
        s.buffer = static_cast<uint8_t*>(buffer);
        s.bufferSize = size;
        s.callerBuffer = true;
    }
    s.pos = s.buffer;
    // Zero suits both directions: a decoder refills at its next read, and an encoder's next write
    // flushes nothing and gets the whole buffer.
    s.count = 0;
}

// False means no callback, end of data or a read error alike, with count left at 0. A callback
// that reports more than the buffer size is cut to that size.
bool TifCodecRefill(TifCodecState& s) {
    s.pos = s.buffer;
    s.count = 0;
    if (!s.callback)
        return false;
    int got = s.callback(s.buffer, s.bufferSize, s.context);
    if (got <= 0)
        return false;
    s.count = got > s.bufferSize ? s.bufferSize : got;
    return true;
}

void TifCommonDecoderStart(TifCodec* codec) {
    codec->state->error = 0;
    TifCodecRefill(*codec->state);
}

void TifCommonEncoderStart(TifCodec* codec) {
    TifCodecState& s = *codec->state;
    s.error = 0;
    s.pos = s.buffer;
    s.count = s.bufferSize;
}

int TifCommonRows(TifCodec*, void*, int) {
    return 0;
}

void TifCodecFlush(TifCodecState& s) {
    // Measured before pos is reset, as the fill level follows from pos alone.
    int used = static_cast<int>(s.pos - s.buffer);
    s.pos = s.buffer;
    s.count = s.bufferSize;
    if (used > 0 && s.callback)
        s.callback(s.buffer, used, s.context);
}

void TifCommonEncoderFinish(TifCodec* codec) {
    TifCodecFlush(*codec->state);
}

int TifCodecGetByte(TifCodecState& s) {
    if (s.count <= 0 && !TifCodecRefill(s))
        return -1;
    --s.count;
    return *s.pos++;
}

void TifCodecPutBytes(TifCodecState& s, const void* bytes, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    // Flushes only when more bytes arrive at a full buffer. With 4 free bytes in a 4-byte buffer,
    // 10 bytes go as 4, 4 and 2, and the last 2 wait for the next flush.
    while (n > 0) {
        if (s.count <= 0)
            TifCodecFlush(s);
        size_t take = n < static_cast<size_t>(s.count) ? n : static_cast<size_t>(s.count);
        std::memcpy(s.pos, p, take);
        s.pos += take;
        s.count -= static_cast<int32_t>(take);
        p += take;
        n -= take;
    }
}

// --- Uncompressed (compression 1) ---------------------------------------------------------

namespace {

// Returns the number of complete rows. A row may span several refills, so each pass copies the
// smaller of what the row needs and what the buffer holds.
int RawDecodeRows(TifCodec* codec, void* rows, int n) {
    TifCodecState& s = *codec->state;
    for (int i = 0; i < n; ++i) {
        uint8_t* row = TifCodecRow(s, rows, i);
        int64_t need = s.rowBytes;
        while (need > 0) {
            if (s.count <= 0 && !TifCodecRefill(s))
                return i;  // a cut row keeps what came
            int64_t take = need < s.count ? need : s.count;
            std::memcpy(row, s.pos, static_cast<size_t>(take));
            row += take;
            s.pos += take;
            s.count -= static_cast<int32_t>(take);
            need -= take;
        }
    }
    return n;
}

int RawEncodeRows(TifCodec* codec, void* rows, int n) {
    TifCodecState& s = *codec->state;
    // Writes rowBytes per row and not the stride, so padding between rows stays out of the data.
    for (int i = 0; i < n; ++i)
        TifCodecPutBytes(s, TifCodecRow(s, rows, i), static_cast<size_t>(s.rowBytes));
    return n;
}

}  // namespace

TifCodec* TifCreateRawDecoder(const TifCodecParams& params) {
    // A failed allocation passes null on, which TifNewCodec answers with null.
    TifCodec* c = TifNewCodec(new (std::nothrow) TifCodecState, params, true);
    if (c)
        c->rows = RawDecodeRows;
    return c;
}

TifCodec* TifCreateRawEncoder(const TifCodecParams& params) {
    TifCodec* c = TifNewCodec(new (std::nothrow) TifCodecState, params, false);
    if (c)
        c->rows = RawEncodeRows;
    return c;
}

// Compressions 2, 3 and 4 share their creators, which can tell them apart only by
// params.compression.
const TifCodecTableRow TifCodecTable[7] = {
    {1, TifCreateRawDecoder, TifCreateRawEncoder},
    {2, TifCreateFaxDecoder, TifCreateFaxEncoder},
    {3, TifCreateFaxDecoder, TifCreateFaxEncoder},
    {4, TifCreateFaxDecoder, TifCreateFaxEncoder},
    {5, TifCreateLzwDecoder, TifCreateLzwEncoder},
    {32773, TifCreatePackBitsDecoder, TifCreatePackBitsEncoder},
    {32946, TifCreateZipDecoder, TifCreateZipEncoder},
};

namespace {

const TifCodecTableRow* FindRow(const TifCodecParams& p) {
    if (!UsableParams(p))
        return nullptr;
    for (const auto& row : TifCodecTable)
        if (row.compression == p.compression)
            return &row;
    return nullptr;
}

}  // namespace

TifCodec* CreateTifDecoder(const TifCodecParams& params) {
    const TifCodecTableRow* row = FindRow(params);
    return row ? row->createDecoder(params) : nullptr;
}

TifCodec* CreateTifEncoder(const TifCodecParams& params) {
    const TifCodecTableRow* row = FindRow(params);
    return row ? row->createEncoder(params) : nullptr;
}

}  // namespace imaging
