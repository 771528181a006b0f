// Codecs driven in memory: a byte sink and source for the I/O callback, and whole strips
// encoded or decoded through the TifCodec slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "imaging/tif_codec.h"

namespace zmtest {

using namespace imaging;

struct MemoryIo {
    std::string bytes;
    size_t readPos = 0;
    size_t chunk = size_t{1} << 30;  // most bytes a read hands out at once
    int reads = 0;

    static int Write(void* buffer, int size, void* context);
    static int Read(void* buffer, int size, void* context);
};

using CodecControls = std::vector<std::pair<int, unsigned>>;

int64_t CodecRowBytes(const TifCodecParams& p);

// Codes `n` rows lying one after the other as one strip; the controls go to the encoder
// first (each must be accepted). `error` receives the codec's error word after finish.
std::string EncodeStrip(const TifCodecParams& p, const CodecControls& controls, const uint8_t* rows,
                        int n, int32_t* error = nullptr);
std::string EncodeStrip(const TifCodecParams& p, const CodecControls& controls,
                        const std::vector<uint8_t>& rows, int32_t* error = nullptr);

// Decodes up to `n` rows of one strip into `out` (resized to n rows, zero first); returns
// the rows the decoder reported. `chunk` limits the bytes each refill hands out; `error`
// receives the decoder's error word after the rows.
int DecodeStrip(const TifCodecParams& p, const CodecControls& controls, const std::string& data,
                int n, std::vector<uint8_t>& out, size_t chunk = size_t{1} << 30,
                int32_t* error = nullptr);

// One LZW strip of `data` in the code order of early TIFF writers: codes packed least
// significant bit first, the width growing only when the next code needs it.
std::string OldOrderLzw(const std::vector<uint8_t>& data);

// Deterministic pseudo-random bytes.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed);

}  // namespace zmtest
