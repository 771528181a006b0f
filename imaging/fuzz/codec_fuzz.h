// Shared driver of the row codec fuzz targets. An input is four bytes of parameters and then
// the coded bytes of one strip:
//   byte 0  options of the family (see each target)
//   byte 1-2  row width - 1, little-endian, modulo the family's widest row
//   byte 3  the most bytes one refill hands out (0: all at once)
// The strip is decoded up to 64 rows; the rows that came back are coded again, and decoding
// as many rows again must give the same rows and report no damage. `readOnly` controls apply to the
// first decoding only (the bit order of the input, which our encoders do not write).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "imaging/tif_codec.h"

namespace codecfuzz {

using namespace imaging;

constexpr int kMaxRows = 64;

struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos;
    size_t chunk;
};

inline int Read(void* buffer, int size, void* context) {
    auto* in = static_cast<Input*>(context);
    size_t n = in->size - in->pos;
    if (n > static_cast<size_t>(size))
        n = static_cast<size_t>(size);
    if (in->chunk && n > in->chunk)
        n = in->chunk;
    std::memcpy(buffer, in->data + in->pos, n);
    in->pos += n;
    return static_cast<int>(n);
}

inline int Write(void* buffer, int size, void* context) {
    static_cast<std::string*>(context)->append(static_cast<char*>(buffer), size);
    return size;
}

using Controls = std::vector<std::pair<int, unsigned>>;

inline TifCodec* Make(const TifCodecParams& p, const Controls& controls, bool encoder) {
    TifCodec* c = encoder ? CreateTifEncoder(p) : CreateTifDecoder(p);
    if (c)
        for (const auto& [tag, value] : controls)
            c->control(c, tag, value);
    return c;
}

// Decodes up to `n` rows; returns how many came back. `error` receives the decoder's record
// of damaged data.
inline int Decode(const TifCodecParams& p, const Controls& controls, const uint8_t* data,
                  size_t size, size_t chunk, int n, std::vector<uint8_t>& rows,
                  int32_t* error = nullptr) {
    TifCodec* dec = Make(p, controls, false);
    if (!dec)
        return -1;
    const int64_t rowBytes = dec->state->rowBytes;
    rows.assign(static_cast<size_t>(rowBytes * n), 0);
    Input in{data, size, 0, chunk};
    dec->setIO(dec, Read, &in);
    dec->start(dec);
    // Two calls, so that state carried between calls is exercised too.
    int done = dec->rows(dec, rows.data(), n / 2);
    if (done == n / 2)
        done += dec->rows(dec, rows.data() + rowBytes * done, n - done);
    if (error)
        *error = dec->state->error;
    dec->free(dec);
    rows.resize(static_cast<size_t>(rowBytes * done));
    return done;
}

inline int Run(const uint8_t* data, size_t size, int maxWidth, int compression, int samples,
               int bits, int bigEndian, const Controls& controls, const Controls& readOnly = {}) {
    if (size < 4)
        return 0;
    const int width = 1 + (data[1] | data[2] << 8) % maxWidth;
    const size_t chunk = data[3];
    TifCodecParams p{compression, width, samples, bits, bigEndian};
    std::vector<uint8_t> rows;
    Controls first = controls;
    first.insert(first.end(), readOnly.begin(), readOnly.end());
    const int done = Decode(p, first, data + 4, size - 4, chunk, kMaxRows, rows);
    if (done <= 0)
        return 0;
    TifCodec* enc = Make(p, controls, true);
    if (!enc)
        std::abort();
    std::string strip;
    enc->setIO(enc, Write, &strip);
    enc->start(enc);
    std::vector<uint8_t> copy = rows;
    if (enc->rows(enc, copy.data(), done) != done)
        std::abort();
    enc->finish(enc);
    enc->free(enc);
    if (copy != rows)
        std::abort();  // an encoder changed the caller's rows
    // The rows that came back, damaged input repaired or not, code to sound data: it is never
    // taken for damaged.
    std::vector<uint8_t> again;
    int32_t error = 0;
    if (Decode(p, controls, reinterpret_cast<const uint8_t*>(strip.data()), strip.size(), chunk,
               done, again, &error) != done ||
        again != rows || error != 0)
        std::abort();
    return 0;
}

// LZW and Deflate: byte 0 bit 0 Predictor 2, bits 1-2 samples per pixel - 1, bit 3 16-bit
// samples (else 8-bit), bit 4 big-endian samples.
inline int RunPredicted(const uint8_t* data, size_t size, int compression) {
    if (size < 1)
        return 0;
    Controls controls;
    if (data[0] & 1)
        controls.push_back({317, 2});
    return Run(data, size, 512, compression, 1 + ((data[0] >> 1) & 3), (data[0] & 8) ? 16 : 8,
               (data[0] >> 4) & 1, controls);
}

}  // namespace codecfuzz
