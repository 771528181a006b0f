/*
 * Converts between TIFF files row by row: a one-bit source becomes an 8-bit contone, and an 8-bit
 * source becomes a one-bit halftone through a scaler followed by error diffusion. Both conversions
 * push rows: each source line goes into the first stage, whose callback hands finished rows onward
 * until they reach the target file. A stage may emit no row or several for one input row, so
 * success also requires that the rows written match the height announced to the target. The target
 * is created only after the stages exist, because they determine its size.
 */
#include "imaging/conversions.h"

#include <cmath>
#include <memory>
#include <new>

#include "imaging/dither.h"
#include "imaging/resample.h"
#include "imaging/tif_file.h"
#include "tif_target.h"

namespace imaging {

namespace {

constexpr unsigned kFlagRulingResolution = 0x1;  // write the ruling as the resolution
constexpr unsigned kFlagExactFactor = 0x2;       // with bit 0: keep the fractional factor

// Infinity passes the comparison with 0, so it needs its own test; NaN fails both.
bool Positive(double v) {
    return std::isfinite(v) && v > 0;
}

// Rows per strip of a contone: about 64 KB, a multiple of 32 rows, at least 32, at most the
// image.
int32_t ContoneRowsPerStrip(int32_t width, int32_t height) {
    // Width 1000 gives 65 rows, rounded down to 64; width 5000 gives 13, which rounds to 0 and is
    // raised to 32. The width must not be 0.
    int32_t rows = (65536 / width) / 32 * 32;
    if (rows < 32)
        rows = 32;
    return rows > height ? height : rows;
}

// A source of one sample of `bits` bits whose X and Y resolutions are equal and positive.
std::unique_ptr<CTifFile> OpenSource(const char* path, int bits, ZMIMGINFO& info) {
    auto file = std::make_unique<CTifFile>();
    if (!file->Open(path))
        return nullptr;
    file->GetImgInfo(&info);
    if (info.samplesPerPixel != 1 || info.bitsPerSample != bits ||
        info.xResolution != info.yResolution || !Positive(info.xResolution))
        return nullptr;
    return file;
}

}  // namespace

int WriteLineCallback(unsigned char* row, void* context) {
    return static_cast<CTifFile*>(context)->WriteLine(row);
}

// The pixels are reduced by about r / lpi in each direction, and the flags decide whether that
// factor is rounded and which resolution is recorded. With bit 1 set, `scale` has no effect on the
// result.
int MakeContone(const char* source, const char* target, int compression, double lpi, unsigned flags,
                double scale) {
    if (!source || !target || !Positive(lpi) || !Positive(scale))
        return 0;
    ZMIMGINFO in{};
    std::unique_ptr<CTifFile> src = OpenSource(source, 1, in);
    if (!src)
        return 0;
    const double r = in.xResolution;
    std::vector<uint8_t> row;
    try {
        // One bit per pixel, rounded up to whole bytes: width 10 needs 2.
        row.resize((static_cast<size_t>(in.width) + 7) / 8);
    } catch (const std::bad_alloc&) {
        return 0;
    }

    const bool rulingResolution = (flags & kFlagRulingResolution) != 0;
    const bool exactFactor = (flags & kFlagExactFactor) != 0;
    double factor = r / lpi;
    // 2540 over 150 is 16.93 and becomes 17; the fraction survives only when both flags are set.
    if (!(rulingResolution && exactFactor))
        factor = std::floor(factor + 0.5);  // (int)(F + 0.5) for the positive F here
    std::unique_ptr<CBitReducer> reducer(CreateBitReducer(in.width, in.height, 1, factor));
    if (!reducer)
        return 0;
    int32_t width = reducer->GetOutWidth(), height = reducer->GetOutHeight();

    std::unique_ptr<CImageScaler> scaler;
    double resolution;
    if (rulingResolution && !exactFactor) {
        // Rounding leaves the reduced image at r / factor, and s takes it to lpi * scale. With r
        // 2540, lpi 150 and scale 1, factor is 17 and s about 1.004, which turns 149.4 into 150.
        const double s = factor * lpi / r * scale;
        if (s != 1.0) {
            scaler.reset(CreateScaler(width, height, 1, s, 0));
            if (!scaler)
                return 0;
            width = scaler->GetOutWidth();
            height = scaler->GetOutHeight();
        }
        resolution = lpi * scale;
    } else if (rulingResolution) {
        resolution = lpi;
    } else if (!exactFactor) {
        // No scaler runs here: `scale` changes the recorded resolution, not the pixels.
        resolution = r / factor * scale;
    } else {
        resolution = r / factor;
    }

    ZMIMGINFO out{};
    out.imageType = kTifImageWhiteIsZero;
    out.width = width;
    out.height = height;
    out.samplesPerPixel = 1;
    out.bitsPerSample = 8;
    out.rowsPerStrip = ContoneRowsPerStrip(width, height);
    out.compression = compression;
    out.xResolution = out.yResolution = resolution;
    auto dst = std::make_unique<CTifFile>();
    if (!dst->Create(target, &out))
        return 0;  // Create removes what it made

    TargetRows written{dst.get()};
    if (scaler) {
        // The stages keep raw context pointers, so the scaler and `written` must outlive the last
        // PutLine.
        reducer->SetCallback(PutLineCallback, scaler.get());
        scaler->SetCallback(TargetRows::Write, &written);
    } else {
        reducer->SetCallback(TargetRows::Write, &written);
    }
    bool ok = true;
    unsigned char* rows[] = {row.data()};
    for (int32_t y = 0; y < in.height && ok; ++y)
        ok = src->ReadLine(row.data()) && reducer->PutLine(rows);
    // The reducer goes first because its callback context is the scaler.
    reducer.reset();
    scaler.reset();
    src.reset();
    return FinishTarget(dst, target, ok && written.written == height);
}

// `scale` enlarges the pixel count while the recorded resolution stays `dpi`, so it changes the
// physical size. A source at 300 with dpi 2400 and scale 1 gets factor 8, and 1000 pixels become
// 8000. A null table leaves the values as read.
int MakeProof(const char* source, const char* target, const unsigned char* table, int compression,
              double dpi, double scale, int method, unsigned flags) {
    if (!source || !target || !Positive(dpi) || !Positive(scale))
        return 0;
    CDitherPipeline pipeline;
    ZMIMGINFO in{};
    std::unique_ptr<CTifFile> src = OpenSource(source, 8, in);
    if (!src)
        return 0;
    const double r = in.xResolution;
    // Done before Create, so an unknown method or unusable size leaves the target untouched.
    if (!pipeline.Init(in.width, in.height, 1, dpi * scale / r, method, flags))
        return 0;

    ZMIMGINFO out{};
    out.imageType = kTifImageWhiteIsZero;
    out.width = pipeline.GetOutWidth();
    out.height = pipeline.GetOutHeight();
    out.samplesPerPixel = 1;
    out.bitsPerSample = 1;
    out.rowsPerStrip = 32;
    out.compression = compression;
    out.xResolution = out.yResolution = dpi;
    auto dst = std::make_unique<CTifFile>();
    if (!dst->Create(target, &out))
        return 0;

    CTifFile* inputs[] = {src.get()};
    CTifFile* outputs[] = {dst.get()};
    // Run only reads the tables; the cast just fits its parameter type.
    unsigned char* tables[] = {const_cast<unsigned char*>(table)};
    bool ok = pipeline.Run(inputs, outputs, tables) != 0;
    src.reset();
    return FinishTarget(dst, target, ok);
}

// --- CDitherPipeline -----------------------------------------------------------------------

CDitherPipeline::CDitherPipeline() = default;
CDitherPipeline::~CDitherPipeline() = default;

int CDitherPipeline::Init(int width, int height, int channels, double factor, int method,
                          unsigned flags) {
    // The 0 means no bilinear flag, so enlargements replicate pixels; `flags` goes to the
    // halftoner alone.
    scaler_.reset(CreateScaler(width, height, channels, factor, 0));
    if (!scaler_)
        return 0;
    channels_ = channels;
    width_ = width;
    height_ = height;
    outWidth_ = scaler_->GetOutWidth();
    outHeight_ = scaler_->GetOutHeight();
    halftoner_.reset(CreateDither(outWidth_, outHeight_, channels, method, flags));
    if (!halftoner_)
        return 0;
    try {
        row_.assign(static_cast<size_t>(width), 0);
        if (channels > 1)
            interleaved_.assign(static_cast<size_t>(width) * channels, 0);
        bits_.assign(static_cast<size_t>(channels),
                     std::vector<uint8_t>((static_cast<size_t>(outWidth_) + 7) / 8, 0));
        // These pointers refer to the buffers just assigned in bits_ and must be rebuilt whenever
        // those are.
        bitRows_.clear();
        for (auto& b : bits_)
            bitRows_.push_back(b.data());
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

// Each run needs a fresh Init: a scaler that has taken all its rows ignores further ones, so a
// second run would write nothing and return 0. Every input must be present, while a null output
// merely drops that channel.
int CDitherPipeline::Run(CTifFile** inputs, CTifFile** outputs, unsigned char** tables) {
    if (!scaler_ || !halftoner_ || !inputs || !outputs)
        return 0;
    inputs_ = inputs;
    outputs_ = outputs;
    tables_ = tables;
    rowsWritten_ = 0;
    scaler_->SetCallback(RowStep, this);
    for (int32_t y = 0; y < height_; ++y) {
        for (int c = 0; c < channels_; ++c) {
            if (!inputs[c] || !inputs[c]->ReadLine(row_.data()))
                return 0;
            const unsigned char* table = tables ? tables[c] : nullptr;
            if (channels_ == 1) {
                if (table) {
                    for (uint8_t& v : row_)
                        v = table[v];
                }
            } else {
                // Channel c of pixel x lands at x * channels_ + c, so with 4 channels, pixel 2 of
                // channel 3 goes to index 11.
                uint8_t* dst = interleaved_.data() + c;
                for (int32_t x = 0; x < width_; ++x, dst += channels_)
                    *dst = table ? table[row_[x]] : row_[x];
            }
        }
        if (!scaler_->PutLine(channels_ == 1 ? row_.data() : interleaved_.data()))
            return 0;
    }
    return rowsWritten_ == outHeight_ ? 1 : 0;
}

int CDitherPipeline::RowStep(unsigned char* row, void* context) {
    auto* self = static_cast<CDitherPipeline*>(context);
    // Must run once per scaled row, in order, since the diffusion carries error from each row into
    // the next.
    self->halftoner_->Process(row, self->bitRows_.data());
    for (int c = 0; c < self->channels_; ++c) {
        CTifFile* out = self->outputs_[c];
        if (out && !out->WriteLine(self->bitRows_[c]))
            return 0;
    }
    // Counted only after every channel is written, so a failed write leaves the total short of
    // outHeight_.
    ++self->rowsWritten_;
    return 1;
}

}  // namespace imaging
