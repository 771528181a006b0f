// Throughput of the TIFF row codecs on a full-size separation: an A4 page at 2400 dpi
// (19843 x 28063 pixels, about 557 Mpx of 1-bit data) screened at 150 lpi, in strips of 128
// rows. Each codec is measured beside libtiff's (the reference, when it is linked) doing the
// same work in the same run: decoding the same strips, coding the same rows, both through
// memory, in alternating rounds. The summary at the end gives ours / libtiff for each.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_pages.h"
#include "imaging/tif_codec.h"

using namespace imaging;

namespace {

using benchpages::kHeight;
using benchpages::kRowBytes;
using benchpages::kWidth;
constexpr int kRowsPerStrip = 128;
// Rounded up, so a short strip covers the leftover rows: 28063 rows give 220 strips, 219 full ones
// and a last one of 31.
constexpr int kStrips = (kHeight + kRowsPerStrip - 1) / kRowsPerStrip;

// The row count of strip s, which must lie in 0..kStrips - 1: strip 0 gives 128, strip 219 gives
// 28063 - 28032 = 31.
int StripRows(int s) {
    return std::min(kRowsPerStrip, kHeight - s * kRowsPerStrip);
}

// The page: a 45-degree round-dot screen of 150 lines per inch over a smoothly changing tone,
// with white margins, a solid band and white blocks, as a separation from a RIP.
const std::vector<uint8_t>& Page() {
    // Built by the first call and kept until the program ends, so coders and checks share one page
    // and the pointers from StripAt stay valid.
    static const std::vector<uint8_t> page = [] {
        std::vector<uint8_t> p(static_cast<size_t>(kRowBytes) * kHeight, 0);
        constexpr int kTable = 1024;
        float cosTable[kTable];
        for (int i = 0; i < kTable; ++i)
            cosTable[i] = static_cast<float>(std::cos(2 * M_PI * i / kTable));
        // Screen coordinates turn once per cell of 16 pixels (2400 / 150) along the 45-degree
        // axes: a pixel step adds 1 / (16 * sqrt 2) turn to each.
        const double step = 1.0 / (16.0 * std::sqrt(2.0));
        // One full turn is scaled to 2^32, so unsigned overflow of u and v is exactly the wrap
        // into the next period and needs no reduction.
        const uint32_t dstep = static_cast<uint32_t>(step * 4294967296.0);
        // The horizontal part of the tone depends on x alone, so its sine is taken once per column
        // instead of once per pixel.
        std::vector<float> toneX(kWidth);
        for (int x = 0; x < kWidth; ++x)
            toneX[x] = static_cast<float>(std::sin(x / 2300.0));
        const int margin = 470;  // 5 mm
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = &p[static_cast<size_t>(y) * kRowBytes];
            // The page starts as zero bits, which are white, so margins and blocks are made by
            // skipping pixels.
            if (y < margin || y >= kHeight - margin)
                continue;
            const float toneY = static_cast<float>(std::cos(y / 3100.0));
            const bool solidBand = y > 3000 && y < 3600;
            uint32_t u = static_cast<uint32_t>(y) * dstep;                         // (x + y) turns
            // The negation is done in 64 bits and cut to 32, so it wraps modulo 2^32: row 1 starts
            // at minus one dstep, which keeps v equal to (x - y) steps.
            uint32_t v = static_cast<uint32_t>(-static_cast<int64_t>(y)) * dstep;  // (x - y)
            // u and v advance in the loop header, so pixels skipped by continue still move the
            // screen on and the dots stay in phase across white areas.
            for (int x = 0; x < kWidth; ++x, u += dstep, v += dstep) {
                if (x < margin || x >= kWidth - margin)
                    continue;
                // Tested before the solid band, so a block cuts through it too: in rows 3001 to
                // 3599 y / 2000 is 1, which leaves columns 4500 to 5999 white.
                if ((x / 1500 + y / 2000) % 9 == 4)
                    continue;  // white blocks
                bool ink;
                if (solidBand) {
                    ink = true;
                } else {
                    // The two waves multiply to -1..1, so the tone stays within 0.02..0.98, short
                    // of full white and full black.
                    const float tone = 0.5f + 0.48f * toneX[x] * toneY;
                    // The top 10 bits of each phase index the 1024 entries: a quarter turn, 2^30,
                    // gives entry 256. The sum of two cosines, -2..2, is scaled to 0..1 to compare
                    // with the tone.
                    const float spot = (cosTable[u >> 22] + cosTable[v >> 22]) * 0.25f + 0.5f;
                    ink = spot < tone;
                }
                // The leftmost pixel is the highest bit of its byte: x = 10 sets 0x20 in byte 1.
                if (ink)
                    row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            }
        }
        return p;
    }();
    return page;
}

// Points into the page without copying. Rows lie end to end, so a strip is one contiguous block
// that both coders can take whole.
const uint8_t* StripAt(const std::vector<uint8_t>& page, int s) {
    return &page[static_cast<size_t>(s) * kRowsPerStrip * kRowBytes];
}

struct Case {
    const char* name;
    int compression;
};
// The numbers are the values of TIFF's Compression tag. 32946 also decides, further down, whether
// the libdeflate comparison runs.
const Case kCases[] = {{"G4", 4}, {"LZW", 5}, {"PackBits", 32773}, {"Deflate", 32946}};

// --- Ours -------------------------------------------------------------------------------------

struct Sink {
    // The size of this vector is the room available; only the first `used` bytes are coded data.
    std::vector<uint8_t> bytes;
    size_t used = 0;
    static int Write(void* buffer, int size, void* context) {
        auto* s = static_cast<Sink*>(context);
        // Room at least doubles when it runs out, which keeps regrowth rare; the larger of the two
        // sizes also covers an empty sink and a write bigger than the doubled room.
        if (s->used + size > s->bytes.size())
            s->bytes.resize(std::max(s->bytes.size() * 2, s->used + size));
        std::memcpy(s->bytes.data() + s->used, buffer, static_cast<size_t>(size));
        s->used += static_cast<size_t>(size);
        return size;
    }
};

struct Source {
    // Borrowed: the string must outlive the decoding of its strip.
    const std::string* data = nullptr;
    size_t pos = 0;
    static int Read(void* buffer, int size, void* context) {
        auto* s = static_cast<Source*>(context);
        // A request past the end is cut to what remains, so an exhausted source returns 0.
        size_t n = std::min(static_cast<size_t>(size), s->data->size() - s->pos);
        std::memcpy(buffer, s->data->data() + s->pos, n);
        s->pos += n;
        return static_cast<int>(n);
    }
};

// Codes the page strip by strip; returns the strips.
std::vector<std::string> OursEncode(int compression, Sink& sink) {
    // One encoder serves all strips; setIO, start, rows and finish are repeated for each, so every
    // strip is coded as a unit of its own.
    TifCodec* enc = CreateTifEncoder({compression, kWidth, 1, 1});
    std::vector<std::string> strips;
    const auto& page = Page();
    for (int s = 0; s < kStrips; ++s) {
        // Only the count is reset. The buffer keeps its size, so later strips and rounds seldom
        // allocate.
        sink.used = 0;
        enc->setIO(enc, Sink::Write, &sink);
        enc->start(enc);
        enc->rows(enc, const_cast<uint8_t*>(StripAt(page, s)), StripRows(s));
        enc->finish(enc);
        // Copied after finish, so that anything finish writes is part of the strip, and before the
        // next pass overwrites the buffer.
        strips.emplace_back(reinterpret_cast<char*>(sink.bytes.data()), sink.used);
    }
    enc->free(enc);
    return strips;
}

// Decodes into `out`, which must already have the size of the page. A strip with too few rows
// makes the result false, but the remaining strips are still decoded.
bool OursDecode(int compression, const std::vector<std::string>& strips,
                std::vector<uint8_t>& out) {
    TifCodec* dec = CreateTifDecoder({compression, kWidth, 1, 1});
    bool ok = true;
    for (int s = 0; s < kStrips; ++s) {
        // A new source for each strip, handed over again by setIO before start, since the previous
        // one is gone by then.
        Source src{&strips[s], 0};
        dec->setIO(dec, Source::Read, &src);
        dec->start(dec);
        ok &= dec->rows(dec, &out[static_cast<size_t>(s) * kRowsPerStrip * kRowBytes],
                        StripRows(s)) == StripRows(s);
    }
    dec->free(dec);
    return ok;
}

// --- libtiff ----------------------------------------------------------------------------------

#ifdef ZM_HAVE_LIBTIFF
// A TIFF file in memory for TIFFClientOpen.
struct MemFile {
    // Storage, which may be larger than the file; `size` is the file's length and `pos` the next
    // byte to read or write.
    std::vector<uint8_t> bytes;
    uint64_t pos = 0;
    uint64_t size = 0;

    static tmsize_t Read(thandle_t h, void* buf, tmsize_t n) {
        auto* f = static_cast<MemFile*>(h);
        // The inner minimum keeps the unsigned subtraction from wrapping when the position lies
        // past the end: with size 100 and pos 120 it gives 100 - 100 = 0 bytes.
        uint64_t k =
            std::min<uint64_t>(static_cast<uint64_t>(n), f->size - std::min(f->pos, f->size));
        std::memcpy(buf, f->bytes.data() + f->pos, k);
        f->pos += k;
        return static_cast<tmsize_t>(k);
    }
    static tmsize_t Write(thandle_t h, void* buf, tmsize_t n) {
        auto* f = static_cast<MemFile*>(h);
        if (f->pos + n > f->bytes.size())
            f->bytes.resize(std::max<uint64_t>(f->bytes.size() * 2, f->pos + n));
        std::memcpy(f->bytes.data() + f->pos, buf, static_cast<size_t>(n));
        f->pos += n;
        // Writing over earlier bytes leaves the length alone; only a write beyond the end extends
        // it.
        f->size = std::max(f->size, f->pos);
        return n;
    }
    static toff_t Seek(thandle_t h, toff_t off, int whence) {
        auto* f = static_cast<MemFile*>(h);
        // toff_t is unsigned, so a backward step arrives as a huge number and comes out right
        // through wraparound.
        f->pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? f->pos + off : f->size + off;
        return f->pos;
    }
    // Nothing is released, so the written file can be opened again for reading.
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t h) { return static_cast<MemFile*>(h)->size; }
    // Returning 0 tells libtiff that the file can't be mapped, so it fetches the data through
    // Read.
    static int Map(thandle_t, void**, toff_t*) { return 0; }
    static void Unmap(thandle_t, void*, toff_t) {}

    // libtiff keeps the address of this object as its handle, so the object must not move before
    // TIFFClose. Opening for writing empties the file but keeps the storage for the next round.
    TIFF* Open(const char* mode) {
        pos = 0;
        if (mode[0] == 'w')
            size = 0;
        return TIFFClientOpen("mem", mode, this, Read, Write, Seek, Close, Size, Map, Unmap);
    }
};

void Quiet(const char*, const char*, va_list) {}

// Writes the page with libtiff's own codec. `libdeflate` picks libtiff's other Deflate coder.
void LibtiffEncode(int compression, MemFile& file, bool libdeflate = false) {
    TIFF* t = file.Open("wl");
    benchpages::SetLibtiffPageFields(t, compression, kRowsPerStrip);
    if (compression == 32946) {
        // Level 1 is Deflate's fastest setting.
        TIFFSetField(t, TIFFTAG_ZIPQUALITY, 1);
        TIFFSetField(t, TIFFTAG_DEFLATE_SUBCODEC,
                     libdeflate ? DEFLATE_SUBCODEC_LIBDEFLATE : DEFLATE_SUBCODEC_ZLIB);
    }
    const auto& page = Page();
    for (int s = 0; s < kStrips; ++s)
        TIFFWriteEncodedStrip(t, static_cast<uint32_t>(s), const_cast<uint8_t*>(StripAt(page, s)),
                              static_cast<tmsize_t>(StripRows(s)) * kRowBytes);
    // Closing also writes the directory into the memory file, so the file can be read only after
    // this, and that work counts in libtiff's time.
    TIFFClose(t);
}

bool LibtiffDecode(int compression, MemFile& file, std::vector<uint8_t>& out, bool libdeflate) {
    TIFF* t = file.Open("r");
    if (!t)
        return false;
    // The subcodec is set only to force zlib; with `libdeflate` true libtiff keeps its own
    // default.
    if (compression == 32946 && !libdeflate)
        TIFFSetField(t, TIFFTAG_DEFLATE_SUBCODEC, DEFLATE_SUBCODEC_ZLIB);
    bool ok = true;
    for (int s = 0; s < kStrips; ++s)
        ok &= TIFFReadEncodedStrip(t, static_cast<uint32_t>(s),
                                   &out[static_cast<size_t>(s) * kRowsPerStrip * kRowBytes],
                                   static_cast<tmsize_t>(StripRows(s)) * kRowBytes) > 0;
    TIFFClose(t);
    return ok;
}

// Fetches the coded bytes without decoding them, as input for OursDecode, which expects kStrips
// entries.
std::vector<std::string> RawStrips(MemFile& file) {
    TIFF* t = file.Open("r");
    std::vector<std::string> strips;
    for (uint32_t s = 0; s < TIFFNumberOfStrips(t); ++s) {
        std::string raw(static_cast<size_t>(TIFFRawStripSize(t, s)), '\0');
        // Trimmed to the count actually read, so a decoder sees no padding after the data.
        raw.resize(static_cast<size_t>(TIFFReadRawStrip(t, s, raw.data(), raw.size())));
        strips.push_back(std::move(raw));
    }
    TIFFClose(t);
    return strips;
}

// The page coded by libtiff, once per compression.
MemFile& LibtiffFile(int compression) {
    static std::map<int, MemFile> files;
    auto it = files.find(compression);
    if (it == files.end()) {
        // The entry is placed in the map before it is filled, because libtiff holds its address
        // while writing. Map entries don't move when others are added, so returned references stay
        // valid.
        it = files.emplace(compression, MemFile{}).first;
        LibtiffEncode(compression, it->second);
    }
    return it->second;
}
#endif

// --- Benchmarks ---------------------------------------------------------------------------
//
// Each benchmark times one codec in one direction: ours and libtiff's alternately, five
// rounds, keeping the fastest of each, so that other work on the machine shows in neither.

constexpr int kRounds = 5;

template <typename F>
double Seconds(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Result {
    std::string name;
    // Zero means not measured; Report and the final summary then leave out that comparison.
    double ours = 0, libtiff = 0, libdeflate = 0;  // seconds per page, fastest round
};
std::vector<Result> results;

void Report(benchmark::State& state, const Result& r, size_t bytesOut) {
    // The benchmarks use manual time, so the table shows the fastest round and not the sum of all
    // rounds. It is set once per run, which fits the single iteration they are registered with.
    state.SetIterationTime(r.ours);
    const double px = static_cast<double>(kWidth) * kHeight;
    state.counters["ours Mpx/s"] = px / r.ours / 1e6;
    if (r.libtiff > 0) {
        state.counters["libtiff Mpx/s"] = px / r.libtiff / 1e6;
        // Throughput is the inverse of time, so the times are divided the other way round: 0.6 s
        // for libtiff against 0.3 s for ours gives 2, and above 1 ours is faster.
        state.counters["ours/libtiff"] = r.libtiff / r.ours;
    }
    if (r.libdeflate > 0)
        state.counters["ours/libdeflate"] = r.libdeflate / r.ours;
    if (bytesOut)
        state.counters["MB coded"] = static_cast<double>(bytesOut) / 1e6;
    results.push_back(r);
}

// Times `ours` and `libtiff(libdeflate)` alternately (libtiff's libdeflate coder only for
// Deflate), keeping the fastest round of each.
template <typename Ours, typename Libtiff>
Result Alternate(benchmark::State& state, std::string name, int compression, Ours&& ours,
                 [[maybe_unused]] Libtiff&& libtiff) {
    Result r{std::move(name)};
    for (auto _ : state) {
        // A start value larger than any real time, so the first round always replaces it.
        r.ours = r.libtiff = r.libdeflate = 1e30;
        for (int k = 0; k < kRounds; ++k) {
            r.ours = std::min(r.ours, Seconds(ours));
#ifdef ZM_HAVE_LIBTIFF
            r.libtiff = std::min(r.libtiff, Seconds([&] { libtiff(false); }));
            if (compression == 32946)
                r.libdeflate = std::min(r.libdeflate, Seconds([&] { libtiff(true); }));
#endif
        }
    }
#ifndef ZM_HAVE_LIBTIFF
    // Without this the untouched 1e30 would pass the "greater than zero" tests and be reported as
    // a measurement.
    r.libtiff = 0;
#endif
    if (compression != 32946)
        r.libdeflate = 0;
    return r;
}

void DecodeBench(benchmark::State& state, const char* name, int compression) {
    std::vector<uint8_t> out(Page().size());
#ifdef ZM_HAVE_LIBTIFF
    // The strips libtiff wrote, so that both decoders read the same data.
    MemFile& file = LibtiffFile(compression);
    auto strips = RawStrips(file);
    // Checked before the timing: a reference that does not reproduce the page would make the
    // comparison meaningless.
    if (!LibtiffDecode(compression, file, out, false) || out != Page()) {
        state.SkipWithError("libtiff's page differs");
        return;
    }
    auto libtiff = [&](bool libdeflate) { LibtiffDecode(compression, file, out, libdeflate); };
#else
    Sink sink;
    // Without libtiff the strips come from our own encoder, so the check below becomes a round
    // trip.
    auto strips = OursEncode(compression, sink);
    auto libtiff = [](bool) {};
#endif
    // With libtiff, `out` already holds the correct page here; left as it is, a decoder that wrote
    // nothing could pass the comparison below.
    std::fill(out.begin(), out.end(), 0);
    if (!OursDecode(compression, strips, out) || out != Page()) {
        state.SkipWithError("decoded page differs");
        return;
    }
    Result r = Alternate(
        state, std::string(name) + " decode", compression,
        [&] { OursDecode(compression, strips, out); }, libtiff);
    Report(state, r, 0);
}

void EncodeBench(benchmark::State& state, const char* name, int compression) {
    Sink sink;
    // Far more than one uncompressed strip of about 0.3 MB, so growing the buffer should not
    // disturb the timing.
    sink.bytes.resize(8 << 20);
    size_t total = 0;
#ifdef ZM_HAVE_LIBTIFF
    // Kept outside the lambda so that its storage is reused from round to round, as the sink's is.
    MemFile file;
    auto libtiff = [&](bool libdeflate) { LibtiffEncode(compression, file, libdeflate); };
#else
    auto libtiff = [](bool) {};
#endif
    Result r = Alternate(
        state, std::string(name) + " encode", compression,
        [&] {
            // Reset in each round, so the reported size is that of one page and not of five.
            total = 0;
            for (const auto& s : OursEncode(compression, sink))
                total += s.size();
        },
        libtiff);
    Report(state, r, total);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef ZM_HAVE_LIBTIFF
    TIFFSetWarningHandler(Quiet);
#endif
    for (const auto& c : kCases) {
        for (bool decode : {true, false})
            benchmark::RegisterBenchmark(
                (std::string(c.name) + (decode ? "/decode" : "/encode")).c_str(),
                decode ? DecodeBench : EncodeBench, c.name, c.compression)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    Page();  // made once, outside every measurement
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nours / libtiff throughput, fastest of %d alternating rounds:\n", kRounds);
    for (const auto& r : results) {
        if (r.libtiff > 0)
            std::printf("  %-16s %.2fx   (ours %.0f ms, libtiff %.0f ms per page)\n",
                        r.name.c_str(), r.libtiff / r.ours, r.ours * 1e3, r.libtiff * 1e3);
        if (r.libdeflate > 0)
            std::printf("  %-16s %.2fx   against libtiff's libdeflate coder (%.0f ms)\n",
                        r.name.c_str(), r.libdeflate / r.ours, r.libdeflate * 1e3);
    }
    benchmark::Shutdown();
    return 0;
}
