/*
 * Drives a codec through its function slots with memory in place of a file, and makes test data
 * for it. Both directions keep one order: controls, then setIO, start and rows; an encoder also
 * needs finish before its output is complete. The MemoryIo passed as context is the only link
 * between codec and caller, collecting what an encoder writes or feeding a decoder from readPos
 * on. OldOrderLzw codes a strip by hand, without any codec.
 */
#include "support/codec_io.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>

using namespace imaging;

namespace zmtest {

int MemoryIo::Write(void* buffer, int size, void* context) {
    static_cast<MemoryIo*>(context)->bytes.append(static_cast<char*>(buffer), size);
    return size;
}

// Returns 0 once all bytes are handed out, and that call still counts in reads.
int MemoryIo::Read(void* buffer, int size, void* context) {
    auto* io = static_cast<MemoryIo*>(context);
    ++io->reads;
    size_t n = std::min({static_cast<size_t>(size), io->bytes.size() - io->readPos, io->chunk});
    std::memcpy(buffer, io->bytes.data() + io->readPos, n);
    io->readPos += n;
    return static_cast<int>(n);
}

// The + 7 rounds up to whole bytes: 9 one-bit pixels take (9 + 7) / 8 = 2.
int64_t CodecRowBytes(const TifCodecParams& p) {
    return (int64_t{p.width} * p.samplesPerPixel * p.bitsPerSample + 7) / 8;
}

namespace {

void Apply(TifCodec* codec, const CodecControls& controls) {
    for (const auto& [tag, value] : controls)
        if (codec->control(codec, tag, value) != 1)
            throw std::runtime_error("control refused: " + std::to_string(tag));
}

}  // namespace

std::string EncodeStrip(const TifCodecParams& p, const CodecControls& controls, const uint8_t* rows,
                        int n, int32_t* error) {
    TifCodec* enc = CreateTifEncoder(p);
    if (!enc)
        throw std::runtime_error("no encoder");
    Apply(enc, controls);
    MemoryIo io;
    enc->setIO(enc, MemoryIo::Write, &io);
    enc->start(enc);
    int done = enc->rows(enc, const_cast<uint8_t*>(rows), n);
    enc->finish(enc);
    // The error word lives in the codec's state, so it is copied before free and is set even when
    // the row count below throws.
    if (error)
        *error = enc->state->error;
    enc->free(enc);
    if (done != n)
        throw std::runtime_error("encoder took fewer rows");
    return io.bytes;
}

std::string EncodeStrip(const TifCodecParams& p, const CodecControls& controls,
                        const std::vector<uint8_t>& rows, int32_t* error) {
    return EncodeStrip(p, controls, rows.data(), static_cast<int>(rows.size() / CodecRowBytes(p)),
                       error);
}

int DecodeStrip(const TifCodecParams& p, const CodecControls& controls, const std::string& data,
                int n, std::vector<uint8_t>& out, size_t chunk, int32_t* error) {
    TifCodec* dec = CreateTifDecoder(p);
    if (!dec)
        throw std::runtime_error("no decoder");
    Apply(dec, controls);
    MemoryIo io;
    io.bytes = data;
    io.chunk = chunk;
    dec->setIO(dec, MemoryIo::Read, &io);
    dec->start(dec);
    out.assign(static_cast<size_t>(n * CodecRowBytes(p)), 0);
    int done = dec->rows(dec, out.data(), n);
    if (error)
        *error = dec->state->error;
    dec->free(dec);
    return done;
}

std::string OldOrderLzw(const std::vector<uint8_t>& data) {
    std::string out;
    uint64_t acc = 0;
    int nbits = 0, width = 9;
    auto put = [&](int code) {
        acc |= static_cast<uint64_t>(code) << nbits;
        nbits += width;
        for (; nbits >= 8; nbits -= 8, acc >>= 8)
            out.push_back(static_cast<char>(acc & 0xFF));
    };
    std::map<std::pair<int, int>, int> table;
    int next = 258;
    // The clear code 256 in 9 bits, low bits first, gives a zero byte and leaves a 1 as the lowest
    // bit of the next.
    put(256);
    int prefix = -1;
    for (uint8_t c : data) {
        if (prefix < 0) {
            prefix = c;
            continue;
        }
        auto it = table.find({prefix, c});
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        put(prefix);
        table[{prefix, c}] = next++;
        prefix = c;
        // The clear code still goes out at the old width; only the codes after it are 9 bits. The
        // pending prefix survives the reset.
        if (next == 4096 - 1) {
            put(256);
            table.clear();
            next = 258;
            width = 9;
        } else if (next > (1 << width) && width < 12) {
            // With next at 512 codes stay at 9 bits; the entry that makes it 513 moves them to 10.
            ++width;
        }
    }
    if (prefix >= 0) {
        put(prefix);
        if (next > 258 && ++next > (1 << width) && width < 12)
            ++width;  // the reader's entry for the last code
    }
    put(257);
    // The last 1 to 7 bits go out with zeros above them.
    if (nbits > 0)
        out.push_back(static_cast<char>(acc & 0xFF));
    return out;
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    // A zero state would repeat forever; the + 1 keeps seed 0 from starting there.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

}  // namespace zmtest
