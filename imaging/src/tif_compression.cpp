/*
 * Connects a TIFF file's compression tags with the codecs that do the work. The base class answers
 * 1 without acting for compressions that have no tags of their own; the fax and predictor classes
 * override this. When writing, SetParam hands a value to the encoder and remembers it, and
 * DeclareTags and WriteTags then put it in the file. When reading, ReadTags passes the stored
 * values to the decoder, which must exist by then.
 */
#include "imaging/tif_compression.h"

#include <new>

#include "imaging/tif_file.h"
#include "tif_internal.h"

namespace imaging {

using namespace tif;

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
    // A tag or compression that doesn't apply is ignored and still gives 1. The options are
    // remembered even when no encoder exists yet.
    if (tag == kT4Options && Compression() == 3) {
        t4Options_ = value;
        if (TifCodec* e = Encoder())
            e->control(e, kT4Options, value);
    }
    return 1;
}

int CTifCompressionFax::DeclareTags() {
    // The same test as in WriteTags, so that a value is set only for a tag that was declared;
    // change both together, and call SetParam before either.
    if (Compression() == 3 && t4Options_ != 0)
        return AddTag(kT4Options, kLong);
    return 1;
}

int CTifCompressionFax::WriteTags() {
    if (Compression() == 3 && t4Options_ != 0)
        return SetTagValue(kT4Options, t4Options_);
    return 1;
}

int CTifCompressionFax::ReadTags() {
    TifCodec* d = Decoder();
    if (!d)
        return 0;
    if (Compression() == 3) {
        uint32_t options = TagValueOr(kT4Options, 0);
        if (options != 0)
            d->control(d, kT4Options, options);
    }
    // 1 is the TIFF default, high bit first, so an absent tag leaves the decoder alone.
    uint32_t fill = TagValueOr(kFillOrder, 1);
    if (fill != 1)
        d->control(d, kFillOrder, fill);
    return 1;
}

// --- Predictor: LZW and Deflate -------------------------------------------------------------

int CTifCompressionPredictor::SetParam(int tag, unsigned value) {
    if (tag != kPredictor)
        return 1;
    TifCodec* e = Encoder();
    // Remembered only once the encoder accepts it; otherwise the file would name a predictor that
    // its data doesn't use.
    if (e && e->control(e, kPredictor, value))
        predictor_ = value;
    return 1;
}

int CTifCompressionPredictor::DeclareTags() {
    return predictor_ != 1 ? AddTag(kPredictor, kShort) : 1;
}

int CTifCompressionPredictor::WriteTags() {
    return predictor_ != 1 ? SetTagValue(kPredictor, predictor_) : 1;
}

int CTifCompressionPredictor::ReadTags() {
    TifCodec* d = Decoder();
    if (!d)
        return 0;
    uint32_t predictor = TagValueOr(kPredictor, 1);
    if (predictor != 1)
        d->control(d, kPredictor, predictor);  // refused: the data comes unpredicted
    return 1;
}

CTifCompression* CreateTifCompression(CTifFile* file) {
    if (!file)
        return nullptr;
    // The class is chosen once, so the file's compression must be set before this call. Unlisted
    // codes get the base class and are not refused here; CreateTifEncoder and CreateTifDecoder
    // return null for those missing from their table.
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

}  // namespace imaging
