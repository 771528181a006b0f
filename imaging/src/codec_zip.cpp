// Deflate (compression 32946) through zlib: one zlib stream per strip or tile, written at
// level 1. Damaged data is resumed at the next flush point when there is one; rows the
// stream does not reach are delivered as zero bytes. The first row met by damage is noted
// in the state's error, so that the file's reader fails there like for any damaged data.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "codec_predictor.h"

namespace imaging {

namespace {

// zlib counts bytes in 32-bit fields: areas are handed over in pieces of at most this.
constexpr int64_t kMaxPiece = int64_t{1} << 30;

// --- Decoder --------------------------------------------------------------------------------

struct ZipDecoder : TifPredictedState {
    z_stream z{};
    bool ready = false;     // inflateInit succeeded
    bool ended = false;     // the stream ended or cannot go on: the rest reads as zeros
    int64_t delivered = 0;  // bytes of the strip or tile handed out since start

    ~ZipDecoder() override {
        if (ready)
            inflateEnd(&z);
    }
};

bool RefillInput(ZipDecoder& d) {
    if (!TifCodecRefill(d))
        return false;
    d.z.next_in = d.pos;
    d.z.avail_in = static_cast<uInt>(d.count);
    return true;
}

void TakeInputBack(ZipDecoder& d) {
    d.pos = d.z.next_in;
    d.count = static_cast<int32_t>(d.z.avail_in);
}

// Looks for the next flush point after damaged data; false when the data ends first.
bool Resync(ZipDecoder& d) {
    for (;;) {
        int r = inflateSync(&d.z);
        TakeInputBack(d);
        if (r == Z_OK)
            return true;
        if ((r != Z_DATA_ERROR && r != Z_BUF_ERROR) || d.z.avail_in != 0 || !RefillInput(d))
            return false;
    }
}

// Decodes into [out, out + len); returns the bytes delivered: len, or fewer when the data
// ends before the stream does.
int64_t DecodeArea(ZipDecoder& d, uint8_t* out, int64_t len) {
    int64_t done = 0;
    while (done < len && !d.ended) {
        const int64_t piece = std::min(len - done, kMaxPiece);
        d.z.next_out = out + done;
        d.z.avail_out = static_cast<uInt>(piece);
        while (d.z.avail_out > 0) {
            if (d.z.avail_in == 0 && !RefillInput(d)) {
                const int64_t got = done + (piece - d.z.avail_out);
                d.delivered += got;
                return got;
            }
            const uInt inBefore = d.z.avail_in, outBefore = d.z.avail_out;
            int r = inflate(&d.z, Z_FINISH);
            TakeInputBack(d);
            if (r == Z_OK || r == Z_BUF_ERROR) {
                // Out of room, or out of input (refilled above); anything else is stuck.
                if (d.z.avail_in != 0 && d.z.avail_out != 0 && inBefore == d.z.avail_in &&
                    outBefore == d.z.avail_out)
                    d.ended = true;
            } else {
                if (r == Z_DATA_ERROR && d.error == 0 && d.rowBytes > 0)
                    d.error = static_cast<int32_t>(
                        1 + (d.delivered + done + (piece - d.z.avail_out)) / d.rowBytes);
                if (r != Z_DATA_ERROR || !Resync(d))
                    d.ended = true;  // Z_STREAM_END, damage without a flush point, or worse
            }
            if (d.ended)
                break;
        }
        done += piece - d.z.avail_out;
    }
    if (done < len)
        std::memset(out + done, 0, static_cast<size_t>(len - done));
    d.delivered += len;
    return len;
}

int ZipDecodeRows(TifCodec* codec, void* rows, int n) {
    auto& d = *static_cast<ZipDecoder*>(codec->state);
    if (n <= 0)
        return 0;
    // Rows that lie one after the other are decoded as one area.
    if (d.stride == d.rowBytes && !d.flip) {
        int64_t got = DecodeArea(d, static_cast<uint8_t*>(rows), n * d.rowBytes);
        return static_cast<int>(got / d.rowBytes);
    }
    for (int i = 0; i < n; ++i)
        if (DecodeArea(d, TifCodecRow(d, rows, i), d.rowBytes) < d.rowBytes)
            return i;
    return n;
}

void ZipDecoderStart(TifCodec* codec) {
    auto& d = *static_cast<ZipDecoder*>(codec->state);
    TifCommonDecoderStart(codec);
    inflateReset(&d.z);
    d.z.next_in = d.pos;
    d.z.avail_in = static_cast<uInt>(d.count);
    d.ended = false;
    d.delivered = 0;
}

// --- Encoder --------------------------------------------------------------------------------

struct ZipEncoder : TifPredictedState {
    z_stream z{};
    bool ready = false;

    ~ZipEncoder() override {
        if (ready)
            deflateEnd(&z);
    }
};

// Runs deflate with `flush` until it has taken all input (Z_NO_FLUSH) or ended the stream
// (Z_FINISH), handing every full buffer to the callback; false when zlib fails.
bool RunDeflate(ZipEncoder& e, int flush) {
    for (;;) {
        e.z.next_out = e.pos;
        e.z.avail_out = static_cast<uInt>(e.count);
        int r = deflate(&e.z, flush);
        e.pos = e.z.next_out;
        e.count = static_cast<int32_t>(e.z.avail_out);
        if (e.count == 0)
            TifCodecFlush(e);
        if (flush == Z_FINISH) {
            if (r == Z_STREAM_END)
                return true;
            if (r != Z_OK && !(r == Z_BUF_ERROR && e.z.avail_out == 0))
                return false;
        } else {
            if (r != Z_OK)
                return false;
            if (e.z.avail_in == 0)
                return true;
        }
    }
}

int ZipEncodeRows(TifCodec* codec, void* rows, int n) {
    auto& e = *static_cast<ZipEncoder*>(codec->state);
    if (n <= 0)
        return 0;
    if (e.stride == e.rowBytes && !e.flip) {
        // Rows that lie one after the other go to zlib as one block.
        const int64_t rowsPerPiece = std::max<int64_t>(1, kMaxPiece / e.rowBytes);
        int done = 0;
        while (done < n) {
            const int64_t k = std::min<int64_t>(n - done, rowsPerPiece);
            e.z.next_in = static_cast<uint8_t*>(rows) + done * e.rowBytes;
            e.z.avail_in = static_cast<uInt>(k * e.rowBytes);
            if (!RunDeflate(e, Z_NO_FLUSH))
                return done + static_cast<int>((k * e.rowBytes - e.z.avail_in) / e.rowBytes);
            done += static_cast<int>(k);
        }
        return n;
    }
    for (int i = 0; i < n; ++i) {
        e.z.next_in = TifCodecRow(e, rows, i);
        e.z.avail_in = static_cast<uInt>(e.rowBytes);
        if (!RunDeflate(e, Z_NO_FLUSH))
            return i;
    }
    return n;
}

void ZipEncoderStart(TifCodec* codec) {
    auto& e = *static_cast<ZipEncoder*>(codec->state);
    TifCommonEncoderStart(codec);
    deflateReset(&e.z);
}

void ZipEncoderFinish(TifCodec* codec) {
    auto& e = *static_cast<ZipEncoder*>(codec->state);
    e.z.next_in = nullptr;
    e.z.avail_in = 0;
    if (!RunDeflate(e, Z_FINISH))
        e.error = 1;  // what was written stays the strip's data
    TifCodecFlush(e);
}

}  // namespace

TifCodec* TifCreateZipDecoder(const TifCodecParams& params) {
    auto* d = new (std::nothrow) ZipDecoder;
    if (d) {
        d->ready = inflateInit(&d->z) == Z_OK;
        if (!d->ready) {
            delete d;
            d = nullptr;
        }
    }
    TifCodec* c = TifNewCodec(d, params, true);
    if (!c)
        return nullptr;
    c->start = ZipDecoderStart;
    c->rows = ZipDecodeRows;
    TifPredictorAttach(c, params, false);
    return c;
}

TifCodec* TifCreateZipEncoder(const TifCodecParams& params) {
    auto* e = new (std::nothrow) ZipEncoder;
    if (e) {
        e->ready = deflateInit(&e->z, 1) == Z_OK;
        if (!e->ready) {
            delete e;
            e = nullptr;
        }
    }
    TifCodec* c = TifNewCodec(e, params, false);
    if (!c)
        return nullptr;
    c->start = ZipEncoderStart;
    c->rows = ZipEncodeRows;
    c->finish = ZipEncoderFinish;
    TifPredictorAttach(c, params, true);
    return c;
}

}  // namespace imaging
