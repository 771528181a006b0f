// Compression adapters: one per open TIFF file. An adapter makes the file's row codec and
// handles the directory entries that belong to its compression.
#pragma once

#include <cstdint>

#include "imaging/tif_codec.h"

namespace imaging {

class CTifFile;

class CTifCompression {
  public:
    explicit CTifCompression(CTifFile* file) : file_(file) {}
    virtual ~CTifCompression();

    // A new encoder or decoder for the file's image, or null.
    virtual TifCodec* CreateEncoder();
    virtual TifCodec* CreateDecoder();
    // A caller's tag/value pair for the encoder; returns 1.
    virtual int SetParam(int tag, unsigned value);
    // The compression's own directory entries: declared, stored, read (1 success, 0 failure).
    virtual int DeclareTags();
    virtual int WriteTags();
    virtual int ReadTags();

  protected:
    // What the adapters need of their file.
    int Compression() const;
    int BitsPerSample() const;
    TifCodec* Encoder() const;
    TifCodec* Decoder() const;
    int AddTag(uint16_t tag, uint16_t type);
    int SetTagValue(uint16_t tag, uint32_t value);
    // The tag's single value, or `absent` when the file has none.
    uint32_t TagValueOr(uint16_t tag, uint32_t absent) const;

    CTifFile* file_;
};

// Compressions 2, 3 and 4: T4Options and FillOrder.
class CTifCompressionFax : public CTifCompression {
  public:
    using CTifCompression::CTifCompression;
    int SetParam(int tag, unsigned value) override;
    int DeclareTags() override;
    int WriteTags() override;
    int ReadTags() override;

  private:
    unsigned t4Options_ = 0;
};

// The Predictor tag, shared by LZW and Deflate.
class CTifCompressionPredictor : public CTifCompression {
  public:
    using CTifCompression::CTifCompression;
    int SetParam(int tag, unsigned value) override;
    int DeclareTags() override;
    int WriteTags() override;
    int ReadTags() override;

  private:
    unsigned predictor_ = 1;
};

class CTifCompressionLzw : public CTifCompressionPredictor {
  public:
    using CTifCompressionPredictor::CTifCompressionPredictor;
};

class CTifCompressionZip : public CTifCompressionPredictor {
  public:
    using CTifCompressionPredictor::CTifCompressionPredictor;
};

// The adapter for the file's compression; null only when memory is short.
CTifCompression* CreateTifCompression(CTifFile* file);

}  // namespace imaging
