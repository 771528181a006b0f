// TIFF row codecs: one encoder or decoder is a record of function slots plus a pointer to
// its private state. Each codec fills the slots it needs; the others keep the common
// defaults. Compressed bytes move through one I/O buffer (256 KB by default) and a
// callback; rows are coded straight from and into the caller's memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging {

struct TifCodecParams {
    int32_t compression = 1;
    int32_t width = 0;  // pixels per row (the tile width for tiled files)
    int32_t samplesPerPixel = 1;
    int32_t bitsPerSample = 1;
    // The byte order of the file's samples (1: big-endian). Decoders deliver samples in the
    // file's order; the predictor of 16-bit samples works in it.
    int32_t bigEndian = 0;
};

// Decoders call it to refill their buffer and get the bytes placed there (0 or less: no
// more data); encoders call it to hand over bytes (the result is not used). It may throw.
using TifIoCallback = int (*)(void* buffer, int size, void* context);

constexpr int kTifCodecBufferSize = 262144;

// The common part of every codec's private state; a codec's own state begins with it.
struct TifCodecState {
    int32_t compression = 0;
    int32_t width = 0;
    int32_t samplesPerPixel = 0;
    int32_t bitsPerSample = 0;
    int64_t rowBytes = 0;       // (width * samples * bits + 7) / 8
    int64_t stride = 0;         // distance between rows of one rows() call; starts at rowBytes
    int flip = 0;               // rows lie `stride` bytes apart going backwards
    bool callerBuffer = false;  // the I/O buffer belongs to the caller
    uint8_t* buffer = nullptr;
    int32_t bufferSize = 0;
    uint8_t* pos = nullptr;  // current position in the buffer
    int32_t count = 0;       // bytes available (decoder) or space left (encoder)
    TifIoCallback callback = nullptr;
    void* context = nullptr;
    // Non-zero when the codec could not complete its strip or tile; cleared by start. An
    // encoder sets it when its finish failed (the owner checks it after finish). A decoder
    // that met damaged data sets it to 1 + the row of the strip or tile (counted from 0 at
    // start) that was repaired first, and goes on decoding; the owner checks it after rows.
    int32_t error = 0;

    virtual ~TifCodecState();
};

struct TifCodec {
    TifCodecState* state = nullptr;                                             // 0
    void (*free)(TifCodec* codec) = nullptr;                                    // 1
    int (*control)(TifCodec* codec, int tag, unsigned value) = nullptr;         // 2: 1 accepted
    void (*setRowStride)(TifCodec* codec, int64_t stride, int flip) = nullptr;  // 3
    void (*setIO)(TifCodec* codec, TifIoCallback callback, void* context) = nullptr;  // 4
    void (*setBuffer)(TifCodec* codec, void* buffer, int size) = nullptr;             // 5
    void (*start)(TifCodec* codec) = nullptr;                   // 6: a new strip or tile
    int (*rows)(TifCodec* codec, void* rows, int n) = nullptr;  // 7: rows processed
    void (*finish)(TifCodec* codec) = nullptr;                  // 8: encoders only
};

// A codec for the parameters, or null when width, samples or bits is below 1, the row size
// is absurd, or the compression has no codec.
TifCodec* CreateTifDecoder(const TifCodecParams& params);
TifCodec* CreateTifEncoder(const TifCodecParams& params);

// --- For the codecs themselves -----------------------------------------------------------

// Makes a codec around `state` (which it then owns) with the common slots, the parameters
// and an own 256 KB buffer; `decoder` picks the common start. Null when memory is short or
// the parameters are unusable.
TifCodec* TifNewCodec(TifCodecState* state, const TifCodecParams& params, bool decoder);

// The common slots, for codecs that wrap them.
void TifCommonFree(TifCodec* codec);
int TifCommonControl(TifCodec* codec, int tag, unsigned value);
void TifCommonSetRowStride(TifCodec* codec, int64_t stride, int flip);
void TifCommonSetIO(TifCodec* codec, TifIoCallback callback, void* context);
void TifCommonSetBuffer(TifCodec* codec, void* buffer, int size);
void TifCommonDecoderStart(TifCodec* codec);
void TifCommonEncoderStart(TifCodec* codec);
int TifCommonRows(TifCodec* codec, void* rows, int n);
void TifCommonEncoderFinish(TifCodec* codec);

// Decoder: the next compressed byte, refilling through the callback; -1 when the data ends.
int TifCodecGetByte(TifCodecState& s);
// Decoder: refills the buffer; false when no more data came.
bool TifCodecRefill(TifCodecState& s);
// Encoder: appends bytes, handing the buffer to the callback whenever it is full.
void TifCodecPutBytes(TifCodecState& s, const void* bytes, size_t n);
// Encoder: hands what the buffer holds to the callback.
void TifCodecFlush(TifCodecState& s);
// The address of row `i` of a rows() call that began at `first`.
inline uint8_t* TifCodecRow(const TifCodecState& s, void* first, int i) {
    return static_cast<uint8_t*>(first) + (s.flip ? -s.stride : s.stride) * i;
}

// Creators of the table's rows, one pair per codec family.
TifCodec* TifCreateRawDecoder(const TifCodecParams& params);
TifCodec* TifCreateRawEncoder(const TifCodecParams& params);
TifCodec* TifCreateFaxDecoder(const TifCodecParams& params);  // compressions 2, 3, 4
TifCodec* TifCreateFaxEncoder(const TifCodecParams& params);
TifCodec* TifCreateLzwDecoder(const TifCodecParams& params);
TifCodec* TifCreateLzwEncoder(const TifCodecParams& params);
TifCodec* TifCreatePackBitsDecoder(const TifCodecParams& params);
TifCodec* TifCreatePackBitsEncoder(const TifCodecParams& params);
TifCodec* TifCreateZipDecoder(const TifCodecParams& params);
TifCodec* TifCreateZipEncoder(const TifCodecParams& params);

struct TifCodecTableRow {
    int32_t compression;
    TifCodec* (*createDecoder)(const TifCodecParams&);
    TifCodec* (*createEncoder)(const TifCodecParams&);
};
// The seven rows, searched in order: 1, 2, 3, 4, 5, 32773, 32946.
extern const TifCodecTableRow TifCodecTable[7];

}  // namespace imaging
