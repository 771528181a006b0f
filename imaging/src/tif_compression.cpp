#include "imaging/tif_compression.h"

#include <new>

#include "imaging/tif_file.h"

namespace {

constexpr uint16_t kTagFillOrder = 266;
constexpr uint16_t kTagT4Options = 292;
constexpr uint16_t kTagPredictor = 317;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;

}  // namespace

CTifCompression::~CTifCompression() = default;

TifCodec* CTifCompression::CreateEncoder() {
    return CreateTifEncoder(file_->CodecParams());
}

TifCodec* CTifCompression::CreateDecoder() {
    return CreateTifDecoder(file_->CodecParams());
}

int CTifCompression::SetParam(int, unsigned) {
    return 1;
}

int CTifCompression::DeclareTags() {
    return 1;
}

int CTifCompression::WriteTags() {
    return 1;
}

int CTifCompression::ReadTags() {
    return 1;
}

int CTifCompression::Compression() const {
    return file_->compression_;
}

int CTifCompression::BitsPerSample() const {
    return file_->bitsPerSample_;
}

TifCodec* CTifCompression::Encoder() const {
    return file_->encoder_;
}

TifCodec* CTifCompression::Decoder() const {
    return file_->decoder_;
}

int CTifCompression::AddTag(uint16_t tag, uint16_t type) {
    return file_->AddTag(tag, type);
}

int CTifCompression::SetTagValue(uint16_t tag, uint32_t value) {
    return file_->SetTagValue(tag, value);
}

uint32_t CTifCompression::TagValueOr(uint16_t tag, uint32_t absent) const {
    uint32_t v = 0;
    return file_->GetTagValue(tag, &v) ? v : absent;
}

// --- Fax: compressions 2, 3 and 4 ----------------------------------------------------------

int CTifCompressionFax::SetParam(int tag, unsigned value) {
    if (tag == kTagT4Options && Compression() == 3) {
        t4Options_ = value;
        if (TifCodec* e = Encoder())
            e->control(e, kTagT4Options, value);
    }
    return 1;
}

int CTifCompressionFax::DeclareTags() {
    if (Compression() == 3 && t4Options_ != 0)
        return AddTag(kTagT4Options, kTypeLong);
    return 1;
}

int CTifCompressionFax::WriteTags() {
    if (Compression() == 3 && t4Options_ != 0)
        return SetTagValue(kTagT4Options, t4Options_);
    return 1;
}

int CTifCompressionFax::ReadTags() {
    TifCodec* d = Decoder();
    if (!d)
        return 0;
    if (Compression() == 3) {
        uint32_t options = TagValueOr(kTagT4Options, 0);
        if (options != 0)
            d->control(d, kTagT4Options, options);
    }
    uint32_t fill = TagValueOr(kTagFillOrder, 1);
    if (fill != 1)
        d->control(d, kTagFillOrder, fill);
    return 1;
}

// --- Predictor: LZW and Deflate -------------------------------------------------------------

int CTifCompressionPredictor::SetParam(int tag, unsigned value) {
    if (tag != kTagPredictor)
        return 1;
    TifCodec* e = Encoder();
    if (e && e->control(e, kTagPredictor, value))
        predictor_ = value;
    return 1;
}

int CTifCompressionPredictor::DeclareTags() {
    return predictor_ != 1 ? AddTag(kTagPredictor, kTypeShort) : 1;
}

int CTifCompressionPredictor::WriteTags() {
    return predictor_ != 1 ? SetTagValue(kTagPredictor, predictor_) : 1;
}

int CTifCompressionPredictor::ReadTags() {
    TifCodec* d = Decoder();
    if (!d)
        return 0;
    uint32_t predictor = TagValueOr(kTagPredictor, 1);
    if (predictor != 1)
        d->control(d, kTagPredictor, predictor);  // refused: the data comes unpredicted
    return 1;
}

CTifCompression* CreateTifCompression(CTifFile* file) {
    if (!file)
        return nullptr;
    switch (file->compression_) {
        case 2:
        case 3:
        case 4:
            return new (std::nothrow) CTifCompressionFax(file);
        case 5:
            return new (std::nothrow) CTifCompressionLzw(file);
        case 32946:
            return new (std::nothrow) CTifCompressionZip(file);
        default:
            return new (std::nothrow) CTifCompression(file);
    }
}
