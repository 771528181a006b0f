// File-level conversions between separations, contones and proofs:
//   MakeContone  descreens a screened 1-bit TIFF separation into an 8-bit grey contone TIFF
//                at a lower resolution (one grey pixel per halftone cell, optionally
//                resampled to the exact target resolution);
//   MakeProof    turns an 8-bit grey TIFF into a screened 1-bit TIFF at a proof resolution,
//                each row through a transfer table, a scaler and an error-diffusion
//                halftoner (CDitherPipeline).
// Both work one row at a time, return 1 when the target was written completely and closed,
// and otherwise 0 with no target file left behind. A source that cannot be opened or has the
// wrong kind of pixels leaves the target path untouched.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace imaging {

class CTifFile;
class CImageScaler;
class CErrorDiffusion;

// compression: TIFF compression code; lpi: the screen ruling that sets the reduction; scale
// multiplies the resolution. flags bit 0: write the ruling (times scale) as the resolution,
// resampling to it unless bit 1 is also set (then the reduction keeps its fractional
// factor); without bit 0 the resolution is the source's divided by the whole factor.
int MakeContone(const char* source, const char* target, int compression, double lpi, unsigned flags,
                double scale);

// table: 256-byte transfer table or null; dpi: the proof resolution; scale enlarges or
// reduces the image; method and flags choose the halftoner.
int MakeProof(const char* source, const char* target, const unsigned char* table, int compression,
              double dpi, double scale, int method, unsigned flags);

// Writes the row with CTifFile::WriteLine of the CTifFile given as context.
int WriteLineCallback(unsigned char* row, void* context);

// The row machinery of MakeProof: source rows of each channel, through their tables,
// interleaved, scaled and halftoned into one 1-bit output file per channel.
class CDitherPipeline {
  public:
    CDitherPipeline();
    ~CDitherPipeline();
    CDitherPipeline(const CDitherPipeline&) = delete;
    CDitherPipeline& operator=(const CDitherPipeline&) = delete;

    // 1, or 0 when the scaler or the halftoner refuse the values or memory is short.
    int Init(int width, int height, int channels, double factor, int method, unsigned flags);
    // inputs: one 8-bit file per channel; outputs: one 1-bit file per channel (an entry may be
    // null); tables: a transfer table per channel (the array or an entry may be null). 1 when
    // every row was read, and every output row halftoned and written.
    int Run(CTifFile** inputs, CTifFile** outputs, unsigned char** tables);

    int GetOutWidth() const { return outWidth_; }
    int GetOutHeight() const { return outHeight_; }

  private:
    static int RowStep(unsigned char* row, void* context);

    int32_t channels_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t outWidth_ = 0;
    int32_t outHeight_ = 0;
    std::unique_ptr<CImageScaler> scaler_;
    std::unique_ptr<CErrorDiffusion> halftoner_;
    CTifFile** inputs_ = nullptr;
    CTifFile** outputs_ = nullptr;
    unsigned char** tables_ = nullptr;
    std::vector<uint8_t> row_;                // one source row
    std::vector<uint8_t> interleaved_;        // channels > 1
    std::vector<std::vector<uint8_t>> bits_;  // the 1-bit rows of the channels
    std::vector<unsigned char*> bitRows_;
    int32_t rowsWritten_ = 0;
};

}  // namespace imaging
