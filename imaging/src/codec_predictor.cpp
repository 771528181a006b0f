/*
 * Turns samples into differences from the pixel before them ahead of coding, and back after
 * decoding. TifPredictorAttach saves the codec's own row routine in plainRows and installs
 * PredictorControl; until that accepts value 2, rows go straight to the codec. From then on
 * codec->rows is PredictDecodeRows, which decodes first and then sums in place, or
 * PredictEncodeRows, which encodes one differenced row at a time.
 */
#include "codec_predictor.h"

#include <cstring>
#include <new>

namespace imaging {

namespace {

constexpr int kTagPredictor = 317;

// The cast is unchecked: the codec's state must derive from TifPredictedState.
TifPredictedState& State(TifCodec* codec) {
    return *static_cast<TifPredictedState*>(codec->state);
}

inline uint16_t Load16(const uint8_t* p, bool bigEndian) {
    return bigEndian ? static_cast<uint16_t>(p[0] << 8 | p[1])
                     : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

inline void Store16(uint8_t* p, uint16_t v, bool bigEndian) {
    p[bigEndian ? 0 : 1] = static_cast<uint8_t>(v >> 8);
    p[bigEndian ? 1 : 0] = static_cast<uint8_t>(v);
}

// Adds to every sample the same sample of the pixel before it.
void Accumulate(const TifPredictedState& s, uint8_t* row) {
    const int64_t spp = s.samplesPerPixel;
    if (s.bitsPerSample == 8) {
        // Runs forward because each sum needs its left neighbour already restored: with one sample
        // per pixel, 10, 5, 255 becomes 10, 15, 14, wrapping modulo 256.
        for (int64_t i = spp; i < s.rowBytes; ++i)
            row[i] = static_cast<uint8_t>(row[i] + row[i - spp]);
        return;
    }
    const int64_t samples = s.rowBytes / 2;
    for (int64_t i = spp; i < samples; ++i) {
        uint16_t v = Load16(row + 2 * i, s.bigEndian) + Load16(row + 2 * (i - spp), s.bigEndian);
        Store16(row + 2 * i, v, s.bigEndian);
    }
}

// Replaces every sample, from the last back to the second pixel, by its difference from the
// same sample of the pixel before it.
void Difference(const TifPredictedState& s, uint8_t* row) {
    const int64_t spp = s.samplesPerPixel;
    if (s.bitsPerSample == 8) {
        // Runs backward so that the left neighbour still holds its original value: 10, 15, 14
        // becomes 10, 5, 255.
        for (int64_t i = s.rowBytes - 1; i >= spp; --i)
            row[i] = static_cast<uint8_t>(row[i] - row[i - spp]);
        return;
    }
    const int64_t samples = s.rowBytes / 2;
    for (int64_t i = samples - 1; i >= spp; --i) {
        // The conversion to uint16_t wraps modulo 65536, which Accumulate undoes.
        uint16_t v = Load16(row + 2 * i, s.bigEndian) - Load16(row + 2 * (i - spp), s.bigEndian);
        Store16(row + 2 * i, v, s.bigEndian);
    }
}

int PredictDecodeRows(TifCodec* codec, void* rows, int n) {
    TifPredictedState& s = State(codec);
    int done = s.plainRows(codec, rows, n);
    // Complete rows are delivered restored even when the strip ends early.
    if (s.width > 1)
        for (int i = 0; i < done; ++i)
            Accumulate(s, TifCodecRow(s, rows, i));
    return done;
}

int PredictEncodeRows(TifCodec* codec, void* rows, int n) {
    TifPredictedState& s = State(codec);
    for (int i = 0; i < n; ++i) {
        // The caller's row stays as it was: the differences go into our own copy.
        std::memcpy(s.diffRow.get(), TifCodecRow(s, rows, i), static_cast<size_t>(s.rowBytes));
        if (s.width > 1)
            Difference(s, s.diffRow.get());
        if (s.plainRows(codec, s.diffRow.get(), 1) != 1)
            return i;
    }
    return n;
}

int PredictorControl(TifCodec* codec, int tag, unsigned value) {
    TifPredictedState& s = State(codec);
    // Only the low 16 bits of the value count.
    unsigned v = value & 0xFFFF;
    if (tag != kTagPredictor || (v != 1 && v != 2))
        return 0;
    if (v == 1) {
        s.predictor = 1;
        codec->rows = s.plainRows;
        return 1;
    }
    if (s.bitsPerSample != 8 && s.bitsPerSample != 16)
        return 0;
    // The buffer is allocated once and kept when the predictor is switched off; if allocation
    // fails, the current routine stays in place.
    if (s.encoder && !s.diffRow) {
        s.diffRow.reset(new (std::nothrow) uint8_t[static_cast<size_t>(s.rowBytes)]);
        if (!s.diffRow)
            return 0;
    }
    s.predictor = 2;
    codec->rows = s.encoder ? PredictEncodeRows : PredictDecodeRows;
    return 1;
}

}  // namespace

void TifPredictorAttach(TifCodec* codec, const TifCodecParams& params, bool encoder) {
    TifPredictedState& s = State(codec);
    s.bigEndian = params.bigEndian != 0;
    s.encoder = encoder;
    // codec->rows must already be set, since this is the routine both wrappers call.
    s.plainRows = codec->rows;
    codec->control = PredictorControl;
}

}  // namespace imaging
