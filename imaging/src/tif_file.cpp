// The TIFF file class: create, open, close, rows in strips and tiles, colour maps, text tags.
#include "imaging/tif_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/tif_compression.h"
#include "imaging/tif_stream.h"
#include "platform/files.h"
#include "tif_internal.h"

namespace imaging {

using namespace tif;

// Made once for the life of the object, since Cleanup uses it without a test.
CTifFile::CTifFile() : turned_(std::make_unique<TurnedKeep>()) {}

CTifFile::~CTifFile() {
    // Closes the stream but writes no directory: a file being written gets its directory and
    // header only through Close.
    Cleanup();
}

// Brings the object back to the state without a file, which Create and Open require (stream_
// empty). It also serves after a failure halfway through either, so each part is tested before it
// is released. errorText_ is left alone, for a caller who asks after a failed Open.
void CTifFile::Cleanup() {
    userTags_.clear();
    if (stream_)
        stream_->Close();
    stream_.reset();
    // Codecs are released through their own function pointer, and before the adapter that made
    // them.
    if (encoder_)
        encoder_->free(encoder_);
    if (decoder_)
        decoder_->free(decoder_);
    encoder_ = decoder_ = nullptr;
    adapter_.reset();
    dir_.clear();
    nextDirectory_ = 0;
    writing_ = swapBytes_ = 0;
    fileLength_ = 0;
    imageType_ = width_ = height_ = samplesPerPixel_ = bitsPerSample_ = 0;
    rowsPerStrip_ = compression_ = photometric_ = 0;
    xResolution_ = yResolution_ = 0;
    stripCount_ = 0;
    stripOffsets_.reset();
    stripByteCounts_.reset();
    colorMapCount_ = 0;
    colorMap_.reset();
    rowBytes_ = bufRowBytes_ = 0;
    codecStride_ = 0;
    filePos_ = 0;
    currentLine_ = currentStrip_ = rowsLeft_ = 0;
    stripStart_ = stripBytes_ = 0;
    stripReady_ = writeFailed_ = false;
    tileLength_ = tileWidth_ = tilesAcross_ = tilesDown_ = tileCount_ = 0;
    tileRowBytes_ = tileBytes_ = 0;
    tileRows_.reset();
    // -1 means no row of tiles is in the buffer; 0 would stand for the first one.
    loadedTileRow_ = -1;
    tiledFlag_ = 0;
    scratch_.reset();
    DropTurned(*turned_);
}

// To the codec a tile is an image of its own, so a tiled file gives the tile width here.
TifCodecParams CTifFile::CodecParams() const {
    // Samples come in the file's byte order; the 16-bit predictor works in it.
    return {compression_, tiledFlag_ ? tileWidth_ : width_, samplesPerPixel_, bitsPerSample_,
            swapBytes_};
}

// --- The codec I/O callbacks --------------------------------------------------------------

int TifReadCallback(void* buffer, int size, void* context) {
    // While reading, stripBytes_ is what is left of the strip or tile. The decoder gets no byte
    // beyond it: with 100 left a request for 4096 returns 100, and the next returns 0 as the end
    // of data.
    auto* f = static_cast<CTifFile*>(context);
    if (f->stripBytes_ == 0 || size <= 0)
        return 0;
    int want = static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(size), f->stripBytes_));
    int got = f->stream_->Read(buffer, want);
    // The byte count promised more than the file delivers. The exception leaves the decoder and is
    // caught where it was called: BeginStripRead, ReadStripRows or DecodeTile.
    if (got != want)
        throw CTifException(2);
    f->stripBytes_ -= static_cast<uint64_t>(got);
    return got;
}

int TifWriteCallback(void* buffer, int size, void* context) {
    // While writing, stripBytes_ counts up from 0, and FinishStrip records it as the byte count.
    // Data goes where the stream stands, so BeginStrip must have moved it to stripStart_ and
    // nothing else may move it until the strip is finished.
    auto* f = static_cast<CTifFile*>(context);
    if (size <= 0)
        return 0;
    if (f->stripStart_ + f->stripBytes_ + static_cast<uint64_t>(size) > kMaxFileEnd)
        throw CTifException(3);
    if (f->stream_->Write(buffer, size) != size)
        throw CTifException(3);
    f->stripBytes_ += static_cast<uint64_t>(size);
    return size;
}

// --- Create -------------------------------------------------------------------------------

namespace {

// The TIFF photometric number for an image type; -1 makes Create refuse. The switch in Open goes
// the other way and must be kept in step with it.
int32_t PhotometricFor(int32_t imageType) {
    switch (imageType) {
        case kTifImageWhiteIsZero:
            return 0;
        case kTifImageBlackIsZero:
            return 1;
        case kTifImageRgb:
            return 2;
        case kTifImagePalette:
            return 3;
        case kTifImageCmyk:
            return 5;
        default:
            return -1;
    }
}

// A resolution that can be written as a RATIONAL: finite, not negative, below 2^32.
bool WritableResolution(double r) {
    // The upper bound comes from ToRational, which casts the value to a 32-bit numerator. NaN and
    // infinity fail the first test.
    return std::isfinite(r) && r >= 0 && r < 4294967296.0;
}

// Tile sizes are rounded up to a multiple of 32; this bounds them before rounding.
constexpr int32_t kMaxTileSide = 1 << 20;

int32_t RoundTo32(int32_t v) {
    // 100 becomes 128 and 128 stays. 0 stays 0, which Create takes as a request for its default
    // size.
    return (v + 31) / 32 * 32;
}

}  // namespace

// Requests are checked before any field is set, so a refusal up to there changes nothing in the
// object. From writing_ on, every failure goes through Cleanup, which also drops user tags added
// before.
int CTifFile::Create(const char* name, ZMIMGINFO* info) {
    if (stream_ || !name || !info)
        return 0;
    int32_t photometric = PhotometricFor(info->imageType);
    if (photometric < 0)
        return 0;
    int64_t rowBytes = PackedRowBytes(info->width, info->samplesPerPixel, info->bitsPerSample);
    if (rowBytes < 0 || info->height < 1 || info->rowsPerStrip < 0 ||
        !WritableResolution(info->xResolution) || !WritableResolution(info->yResolution))
        return 0;
    if (info->tiled && (info->tileWidth < 0 || info->tileLength < 0 ||
                        info->tileWidth > kMaxTileSide || info->tileLength > kMaxTileSide))
        return 0;

    writing_ = 1;
    imageType_ = info->imageType;
    width_ = info->width;
    height_ = info->height;
    samplesPerPixel_ = info->samplesPerPixel;
    bitsPerSample_ = info->bitsPerSample;
    compression_ = info->compression;
    xResolution_ = info->xResolution;
    yResolution_ = info->yResolution;
    // Zero asks for one strip that holds the whole image.
    rowsPerStrip_ = info->rowsPerStrip ? info->rowsPerStrip : height_;
    tiledFlag_ = info->tiled ? 1 : 0;
    photometric_ = photometric;
    rowBytes_ = bufRowBytes_ = static_cast<int32_t>(rowBytes);
    codecStride_ = rowBytes;

    int64_t strips = (int64_t{height_} + rowsPerStrip_ - 1) / rowsPerStrip_;
    if (tiledFlag_) {
        // The rounded sizes are also written back to the caller's structure. A size of 0 stays 0
        // there while the file uses 128.
        info->tileWidth = RoundTo32(info->tileWidth);
        info->tileLength = RoundTo32(info->tileLength);
        tileWidth_ = info->tileWidth ? info->tileWidth : 128;
        tileLength_ = info->tileLength ? info->tileLength : 128;
        // From here on a tile is handled as a strip of tileLength_ rows: BeginStrip, FinishStrip
        // and the offset arrays serve both.
        rowsPerStrip_ = tileLength_;
        int64_t across = (int64_t{width_} + tileWidth_ - 1) / tileWidth_;
        int64_t down = (int64_t{height_} + tileLength_ - 1) / tileLength_;
        tileRowBytes_ = PackedRowBytes(tileWidth_, samplesPerPixel_, bitsPerSample_);
        if (tileRowBytes_ < 0 || across * down > kMaxStrips) {
            Cleanup();
            return 0;
        }
        tileBytes_ = tileRowBytes_ * tileLength_;
        // The buffer holds a full row of tiles, so its size grows with the image width and is
        // limited before it is allocated.
        if (tileBytes_ * across > kMaxTileRowBufferBytes) {
            Cleanup();
            return 0;
        }
        tilesAcross_ = static_cast<int32_t>(across);
        tilesDown_ = static_cast<int32_t>(down);
        tileCount_ = static_cast<int32_t>(across * down);
        strips = tileCount_;
        tileRows_ = NewZeroed<uint8_t>(static_cast<size_t>(tileBytes_ * across));
        if (!tileRows_) {
            Cleanup();
            return 0;
        }
    }
    if (strips > kMaxStrips) {
        Cleanup();
        return 0;
    }
    stripCount_ = static_cast<int32_t>(strips);
    stripOffsets_ = NewZeroed<uint32_t>(static_cast<size_t>(stripCount_));
    stripByteCounts_ = NewZeroed<uint32_t>(static_cast<size_t>(stripCount_));

    // The codec comes before the file, so that a compression without one leaves any file
    // of that name as it was.
    adapter_.reset(CreateTifCompression(this));
    encoder_ = adapter_ ? adapter_->CreateEncoder() : nullptr;
    if (!encoder_ || !stripOffsets_ || !stripByteCounts_) {
        Cleanup();
        return 0;
    }
    // Connected before BeginStrip, because the encoder may write as soon as it starts.
    encoder_->setIO(encoder_, TifWriteCallback, this);
    // Tiles are coded from the tile buffers, where rows lie tileRowBytes_ apart, not at the stride
    // of the caller's rows.
    if (tiledFlag_)
        encoder_->setRowStride(encoder_, tileRowBytes_, 0);

    stream_ = std::make_unique<CTifFileStream>();
    if (!stream_->Open(name, kTifStreamCreate)) {
        Cleanup();  // nothing was created or truncated: nothing to delete
        return 0;
    }
    // The first 8 bytes are kept for the header, which WriteDirectory fills in at the end.
    filePos_ = 8;
    currentLine_ = currentStrip_ = 0;
    if (!BeginStrip()) {
        // Asked before Cleanup, which drops the stream. Cleanup must also come before the
        // deletion, as it closes the file. A file that was neither created nor truncated here is
        // not deleted.
        bool ours = stream_->CreatedOrTruncated();
        Cleanup();
        if (ours)
            win::DeleteFile(name);
        return 0;
    }
    return 1;
}

// --- Writing ------------------------------------------------------------------------------

int CTifFile::BeginStrip() {
    // stripBytes_ must be 0 and the stream in place before the encoder starts, since anything it
    // writes then already counts as part of the strip. In a tiled file this also resets rowsLeft_
    // at each tile.
    rowsLeft_ = rowsPerStrip_;
    stripStart_ = filePos_;
    stripBytes_ = 0;
    if (stream_->Seek(static_cast<int64_t>(filePos_), 0) != static_cast<int64_t>(filePos_))
        return 0;
    try {
        encoder_->start(encoder_);
    } catch (const CTifException&) {
        return 0;
    }
    return 1;
}

// The encoder may still hold coded data, and finishing writes it through TifWriteCallback. The
// byte count is therefore final only after that call, and filePos_ moves behind the strip last.
int CTifFile::FinishStrip(int index) {
    try {
        encoder_->finish(encoder_);
    } catch (const CTifException&) {
        return 0;
    }
    if (encoder_->state->error)
        return 0;  // the codec could not complete the strip
    stripOffsets_[index] = static_cast<uint32_t>(stripStart_);
    stripByteCounts_[index] = static_cast<uint32_t>(stripBytes_);
    filePos_ += stripBytes_;
    return 1;
}

// A strip has all its rows: finish it and begin the next one.
int CTifFile::EndStripWritten() {
    if (!FinishStrip(currentStrip_))
        return 0;
    ++currentStrip_;
    // After the last strip none is begun: currentStrip_ equals stripCount_, which tells Close that
    // nothing is in progress.
    return currentStrip_ < stripCount_ ? BeginStrip() : 1;
}

// The row of tiles is complete (or the image ends): each tile column is coded whole.
int CTifFile::EncodeTileRow(bool closing) {
    // Taken before the loop, because BeginStrip sets rowsLeft_ anew for each tile. With tiles of
    // 128 rows and 28 left, 100 are filled and the other 28 are cleared; for a complete row of
    // tiles nothing is cleared.
    int64_t filled = tileLength_ - rowsLeft_;
    for (int t = 0; t < tilesAcross_; ++t) {
        // Rows below the last one written keep no rows of the tile row before.
        std::memset(TileBuffer(t) + filled * tileRowBytes_, 0,
                    static_cast<size_t>((tileLength_ - filled) * tileRowBytes_));
        // The encoder gets the full tile height even when the image ends inside the tile; TIFF
        // tiles all have the same size.
        if (encoder_->rows(encoder_, TileBuffer(t), tileLength_) < tileLength_)
            return 0;
        if (!FinishStrip(currentStrip_))
            return 0;
        ++currentStrip_;
        // When closing, no tile is begun after the last column, as no rows will follow to fill it.
        bool last = closing && t == tilesAcross_ - 1;
        if (currentStrip_ < stripCount_ && !last && !BeginStrip())
            return 0;
    }
    rowsLeft_ = tileLength_;
    return 1;
}

// Takes one row and returns 1 if it was accepted. Strip files pass it straight to the encoder;
// tiled files collect it in the tile buffers, and coding happens when the last row of a row of
// tiles arrives.
int CTifFile::WriteLine(const void* row) {
    if (!stream_ || !writing_ || writeFailed_ || !row || currentLine_ >= height_ ||
        currentStrip_ >= stripCount_)
        return 0;
    try {
        if (!tiledFlag_) {
            if (encoder_->rows(encoder_, const_cast<void*>(row), 1) < 1)
                return 0;
            ++currentLine_;
            // A last strip with fewer rows than rowsPerStrip_ does not reach 0 here; Close
            // finishes it.
            if (--rowsLeft_ == 0 && !EndStripWritten()) {
                // Once set, WriteLine, WriteLines and Close all refuse, so a broken strip does not
                // end up in a directory.
                writeFailed_ = true;
                return 0;
            }
            return 1;
        }
        int64_t r = currentLine_ % tileLength_;
        const auto* src = static_cast<const uint8_t*>(row);
        for (int t = 0; t < tilesAcross_; ++t) {
            int64_t from = t * tileRowBytes_;
            if (from >= rowBytes_)
                break;
            // The image row is cut into tile widths: 300 bytes over tiles of 128 give pieces of
            // 128, 128 and 44. The rest of the last tile's row keeps the zeros the buffer was made
            // with.
            int64_t len = std::min(tileRowBytes_, rowBytes_ - from);
            std::memcpy(TileBuffer(t) + r * tileRowBytes_, src + from, static_cast<size_t>(len));
        }
        ++currentLine_;
        if (--rowsLeft_ == 0 && !EncodeTileRow(false)) {
            writeFailed_ = true;
            return 0;
        }
        return 1;
    } catch (const CTifException&) {
        writeFailed_ = true;
        return 0;
    }
}

// Returns the number of rows accepted, which may be less than `n` at the end of the image or after
// a failure. Tiled files go row by row through WriteLine; strip files hand the encoder blocks.
int CTifFile::WriteLines(const void* rows, int n) {
    if (!stream_ || !writing_ || writeFailed_ || !rows || n <= 0)
        return 0;
    const auto* src = static_cast<const uint8_t*>(rows);
    int done = 0;
    if (tiledFlag_) {
        while (done < n && WriteLine(src)) {
            ++done;
            src += bufRowBytes_;
        }
        return done;
    }
    try {
        while (done < n && currentLine_ < height_ && currentStrip_ < stripCount_) {
            // A block must not cross the end of the strip, as the strip has to be finished before
            // its next row is coded. With 30 rows per strip, 25 already coded and 10 offered, the
            // blocks are 5 and 5.
            int k = std::min({n - done, rowsLeft_, height_ - currentLine_});
            int got = encoder_->rows(encoder_, const_cast<uint8_t*>(src), k);
            if (got < 0)
                got = 0;
            done += got;
            currentLine_ += got;
            rowsLeft_ -= got;
            // The next block begins bufRowBytes_ per row further on; within a block the encoder
            // steps by its own stride, set in SetBufRowBytes.
            src += int64_t{got} * bufRowBytes_;
            if (rowsLeft_ == 0 && !EndStripWritten()) {
                writeFailed_ = true;
                break;
            }
            // An encoder that takes fewer rows than offered ends the loop, which could otherwise
            // repeat without progress.
            if (got < k)
                break;
        }
    } catch (const CTifException&) {
        writeFailed_ = true;
    }
    return done;
}

int CTifFile::SetEncodeParams(unsigned int tag, unsigned int value) {
    // Once rows are coded, a change would not hold for the strips already written.
    if (!stream_ || !writing_ || !adapter_ || currentLine_ > 0)
        return 0;
    return adapter_->SetParam(static_cast<int>(tag), value);
}

// Has to run after DeclareDirectory, which empties the list of entries, and before WriteDirectory,
// which sorts and writes it. The count includes the closing zero that c_str provides, so a text of
// 3 characters still fits in the entry.
int CTifFile::WriteUserTags() {
    for (size_t i = 0; i < userTags_.size(); ++i) {
        const TifUserTag& u = userTags_[i];
        bool replaced = false;
        for (size_t j = i + 1; j < userTags_.size(); ++j)
            replaced = replaced || userTags_[j].tag == u.tag;
        if (replaced)
            continue;  // a tag set twice keeps the last text
        if (!AddTag(u.tag, u.type) ||
            !SetTagBytes(u.tag, u.count, reinterpret_cast<const uint8_t*>(u.text.c_str())))
            return 0;
    }
    return 1;
}

// For a file being read this just closes it. For one being written it completes the open strip or
// row of tiles, then writes the directory and the header, and resets the object only if it gets
// that far.
int CTifFile::Close() {
    if (!stream_)
        return 0;
    if (!writing_) {
        int ok = stream_->Close();
        Cleanup();
        return ok;
    }
    // A failed write or close leaves the file without its header; it is not made whole.
    if (writeFailed_)
        return 0;
    if (photometric_ == 3 && colorMapCount_ == 0)
        return 0;  // a palette image needs its colour map: refused, the map may still come
    // Set in advance: any early return below leaves it set, so a second Close cannot write the
    // ending again. On success Cleanup clears it.
    writeFailed_ = true;
    // True when the last strip is shorter than the others or rows were not supplied. Strips not
    // reached keep the offset and byte count 0 of the fresh arrays.
    if (currentStrip_ < stripCount_) {
        if (tiledFlag_) {
            if (rowsLeft_ > 0 && !EncodeTileRow(true))
                return 0;
        } else if (!FinishStrip(currentStrip_)) {
            return 0;
        }
        currentStrip_ = stripCount_;
    }
    // The order is fixed: declare, add the user tags, then fill in and write. Declaring empties
    // the list, and writing sorts it.
    if (!DeclareDirectory() || !WriteUserTags() || !WriteDirectory())
        return 0;
    // The stream is closed even if the flush failed, and both results are kept because Cleanup
    // drops the stream.
    int flushed = stream_->Flush();
    int closed = stream_->Close();
    Cleanup();
    return flushed && closed ? 1 : 0;
}

// --- Open and reading ---------------------------------------------------------------------

int CTifFile::Open(const char* name) {
    if (stream_ || !name)
        return 0;
    errorText_.clear();  // kept after a failed Open: it may tell why
    stream_ = std::make_unique<CTifFileStream>();
    writing_ = 0;
    uint8_t header[8];
    if (!stream_->Open(name, kTifStreamRead) || stream_->Seek(0, 0) != 0 ||
        stream_->Read(header, 8) != 8) {
        Cleanup();
        return 0;
    }
    // Must come before ReadDirectory, whose range checks all compare with this length.
    fileLength_ = stream_->Length();
    // The byte order has to be known before the first Get16 or Get32, even for the number 42 that
    // follows.
    if (header[0] == 'I' && header[1] == 'I')
        swapBytes_ = 0;
    else if (header[0] == 'M' && header[1] == 'M')
        swapBytes_ = 1;
    else {
        Cleanup();
        return 0;
    }
    if (Get16(header + 2) != 42 || !ReadDirectory(Get32(header + 4))) {
        Cleanup();
        return 0;
    }
    switch (photometric_) {
        case 0:
            imageType_ = kTifImageWhiteIsZero;
            break;
        case 1:
            imageType_ = kTifImageBlackIsZero;
            break;
        case 2:
        // Photometric 6 is YCbCr, which is reported as an RGB image. Values not listed, such as 4
        // for a mask, are refused.
        case 6:
            imageType_ = kTifImageRgb;
            break;
        case 3:
            imageType_ = kTifImagePalette;
            break;
        case 5:
            imageType_ = kTifImageCmyk;
            break;
        default:
            Cleanup();
            return 0;
    }
    rowBytes_ = bufRowBytes_ =
        static_cast<int32_t>(PackedRowBytes(width_, samplesPerPixel_, bitsPerSample_));
    codecStride_ = tiledFlag_ ? tileRowBytes_ : rowBytes_;
    currentLine_ = currentStrip_ = 0;
    // One row for SeekLine, which decodes the rows it passes over into it.
    scratch_ = NewZeroed<uint8_t>(static_cast<size_t>(rowBytes_));
    if (!scratch_ || !(tiledFlag_ ? LoadTileRow(0) : BeginStripRead(0))) {
        Cleanup();
        return 0;
    }
    return 1;
}

// `index` is a strip or, from DecodeTile, a tile. currentStrip_ is not changed here; the callers
// keep it. stripReady_ is cleared first, so a failure at any step leaves no strip that seems
// readable.
int CTifFile::BeginStripRead(int index) {
    stripReady_ = false;
    rowsLeft_ = rowsPerStrip_;
    stripStart_ = stripOffsets_[index];
    stripBytes_ = stripByteCounts_[index];
    if (stream_->Seek(static_cast<int64_t>(stripStart_), 0) != static_cast<int64_t>(stripStart_))
        return 0;
    try {
        decoder_->start(decoder_);
    } catch (const CTifException&) {
        return 0;
    }
    stripReady_ = true;
    return 1;
}

// The strip in progress has no rows left: the next one begins.
int CTifFile::NextStripRead() {
    // After the last strip, or if the next one cannot begin, stripReady_ is false. ReadStripRows
    // ignores the result and relies on that flag to end its loop.
    ++currentStrip_;
    if (currentStrip_ >= stripCount_) {
        stripReady_ = false;
        return 1;
    }
    return BeginStripRead(currentStrip_);
}

// Decodes up to `n` rows of a strip file into `rows`: each block of rows taken from one
// strip lies at the codec's stride, and blocks follow each other `advance` bytes per row.
int CTifFile::ReadStripRows(uint8_t* rows, int n, int64_t advance) {
    int done = 0;
    while (done < n && currentLine_ < height_ && stripReady_) {
        // Limited by the request, the strip and the image, so that one call to the decoder stays
        // within one strip.
        int k = std::min({n - done, rowsLeft_, height_ - currentLine_});
        int got;
        try {
            got = std::max(0, decoder_->rows(decoder_, rows, k));
        } catch (const CTifException&) {
            stripReady_ = false;  // the strip is read again from its start by SeekLine
            break;
        }
        if (decoder_->state->error) {
            // The rows before the damaged one are good; the strip is read again from its
            // start by SeekLine, and meets the damage again.
            const int64_t bad = int64_t{currentStrip_} * rowsPerStrip_ + decoder_->state->error - 1;
            // If currentLine_ is 60, row 64 is bad and 10 rows were returned, the first 4 are
            // delivered. The clamp covers a bad row that lies before the current one or behind
            // what was returned.
            const int good = static_cast<int>(std::clamp<int64_t>(bad - currentLine_, 0, got));
            done += good;
            currentLine_ += good;
            stripReady_ = false;
            NoteDamage("strip", currentStrip_, bad);
            break;
        }
        done += got;
        currentLine_ += got;
        rowsLeft_ -= got;
        rows += got * advance;
        // The next strip begins at once, so between calls the decoder stands at currentLine_ as
        // long as stripReady_ is set.
        if (rowsLeft_ == 0)
            NextStripRead();
        if (got < k)
            break;
    }
    return done;
}

// A tile holds tileLength_ rows in the file even where the image ends earlier, so fewer decoded
// rows count as a failure.
int CTifFile::DecodeTile(int index, uint8_t* buffer) {
    if (!BeginStripRead(index))
        return 0;
    int got;
    try {
        got = decoder_->rows(decoder_, buffer, tileLength_);
    } catch (const CTifException&) {
        return 0;
    }
    if (decoder_->state->error) {
        NoteDamage("tile", index,
                   int64_t{index / tilesAcross_} * tileLength_ + decoder_->state->error - 1);
        return 0;
    }
    return got == tileLength_ ? 1 : 0;
}

// Rows, strips and tiles are all counted from 0 in the text, and a later damage replaces an
// earlier one.
void CTifFile::NoteDamage(const char* part, int index, int64_t row) {
    errorText_ = "The image data is damaged: row " + std::to_string(row) + " (" + part + " " +
                 std::to_string(index) + ") cannot be decoded";
}

int CTifFile::LoadTileRow(int tileRow) {
    // Cleared before decoding, as the buffers are overwritten tile by tile. If one fails, the mix
    // of old and new tiles is not taken for a loaded row.
    loadedTileRow_ = -1;
    int first = tileRow * tilesAcross_;
    for (int t = 0; t < tilesAcross_; ++t)
        if (!DecodeTile(first + t, TileBuffer(t)))
            return 0;
    currentStrip_ = first;
    loadedTileRow_ = tileRow;
    return 1;
}

// Rows `row` .. `row` + n - 1 of the loaded row of tiles, as image rows `bufRowBytes` apart.
// The last tile column gives only what is left of the image row.
void CTifFile::CopyTileRows(uint8_t* dest, int row, int n) const {
    // Stops at the end of the tile; rows from the next row of tiles need another LoadTileRow.
    for (int i = 0; i < n && row + i < tileLength_; ++i) {
        for (int t = 0; t < tilesAcross_; ++t) {
            int64_t to = t * tileRowBytes_;
            if (to >= rowBytes_)
                break;
            int64_t len = std::min(tileRowBytes_, rowBytes_ - to);
            std::memcpy(dest + to, TileBuffer(t) + (row + i) * tileRowBytes_,
                        static_cast<size_t>(len));
        }
        dest += bufRowBytes_;
    }
}

// Returns 1 with the next row, or 0 at the end or on failure. In a tiled file a row of tiles is
// decoded once and serves all its rows, as loadedTileRow_ remembers it.
int CTifFile::ReadLine(void* row) {
    if (!stream_ || writing_ || !row || currentLine_ >= height_)
        return 0;
    if (!tiledFlag_)
        return ReadStripRows(static_cast<uint8_t*>(row), 1, rowBytes_);
    int tileRow = currentLine_ / tileLength_;
    if (loadedTileRow_ != tileRow && !LoadTileRow(tileRow))
        return 0;
    CopyTileRows(static_cast<uint8_t*>(row), currentLine_ % tileLength_, 1);
    ++currentLine_;
    return 1;
}

int CTifFile::ReadLines(void* rows, int n) {
    if (!stream_ || writing_ || !rows || n <= 0)
        return 0;
    auto* dest = static_cast<uint8_t*>(rows);
    if (!tiledFlag_)
        return ReadStripRows(dest, n, bufRowBytes_);
    int done = 0;
    while (done < n && currentLine_ < height_) {
        int tileRow = currentLine_ / tileLength_;
        if (loadedTileRow_ != tileRow && !LoadTileRow(tileRow))
            break;
        int r = currentLine_ % tileLength_;
        int k = std::min({n - done, tileLength_ - r, height_ - currentLine_});
        CopyTileRows(dest, r, k);
        dest += int64_t{k} * bufRowBytes_;
        done += k;
        currentLine_ += k;
    }
    return done;
}

// A negative line is taken as 0. The height itself is allowed as the position after the last row;
// anything beyond is refused.
int CTifFile::SeekLine(int line) {
    if (!stream_ || writing_)
        return 0;
    line = std::max(line, 0);
    if (line > height_)
        return 0;
    if (line == height_) {
        // The strip in progress is left as it is. A later seek back finds its line below
        // currentLine_, so the strip is begun again.
        currentLine_ = line;  // at the end: nothing more is delivered
        return 1;
    }
    if (tiledFlag_) {
        int tileRow = line / tileLength_;
        if (loadedTileRow_ != tileRow && !LoadTileRow(tileRow))
            return 0;
        currentLine_ = line;
        rowsLeft_ = tileLength_ - line % tileLength_;
        return 1;
    }
    int s = line / rowsPerStrip_;
    if (!(stripReady_ && s == currentStrip_ && line >= currentLine_)) {
        if (!BeginStripRead(s))
            return 0;
        currentStrip_ = s;
        currentLine_ = s * rowsPerStrip_;
    }
    // Rows in between must be decoded to reach the line. If one of them is damaged, the seek fails
    // and currentLine_ stays at that row.
    while (currentLine_ < line)
        if (ReadStripRows(scratch_.get(), 1, rowBytes_) != 1)
            return 0;
    return 1;
}

// --- Information, strides, colour maps, row buffers, text tags -----------------------------

void CTifFile::GetImgInfo(ZMIMGINFO* info) {
    // The structure is reset first, so without an open file the caller gets an empty one and no
    // old values.
    if (!info)
        return;
    *info = ZMIMGINFO{};
    if (!stream_)
        return;
    info->imageType = imageType_;
    info->tiled = tiledFlag_;
    info->width = width_;
    info->height = height_;
    info->samplesPerPixel = samplesPerPixel_;
    info->bitsPerSample = bitsPerSample_;
    info->rowsPerStrip = rowsPerStrip_;
    info->compression = compression_;
    info->tileWidth = tiledFlag_ ? tileWidth_ : 0;
    info->tileLength = tiledFlag_ ? tileLength_ : 0;
    info->xResolution = xResolution_;
    info->yResolution = yResolution_;
    info->rowBytes = rowBytes_;
}

// Sets how far apart the caller's rows lie in ReadLines and WriteLines. A value given without a
// file does not last: Create and Open set it to the row size.
void CTifFile::SetBufRowBytes(int rowBytes, int codecStride) {
    if (!stream_) {
        bufRowBytes_ = rowBytes;
        return;
    }
    // Rows never overlap: a stride below the row size is taken as the row size.
    bufRowBytes_ = std::max(rowBytes, rowBytes_);
    // The codec of a tiled file works on the tile buffers, whose stride is fixed.
    TifCodec* codec = Codec();
    if (tiledFlag_ || !codec)
        return;
    // For strip files the codec steps over the caller's memory itself, so its stride is held to at
    // least a full row as well.
    codecStride_ = std::max<int64_t>(codecStride, rowBytes_);
    codec->setRowStride(codec, codecStride_, 0);
}

void CTifFile::SetColorMap(int n, const win::RGBQUAD* map) {
    if (!stream_ || photometric_ != 3 || !map || n < 1 || n > 65536)
        return;
    // The new map is built apart, so that the old one stays in place if memory runs out.
    auto fresh = NewZeroed<uint16_t>(static_cast<size_t>(n) * 3);
    if (!fresh)
        return;
    for (int i = 0; i < n; ++i) {
        // 257 spreads 8 bits over the full 16: 255 becomes 65535 and 128 becomes 32896. The layout
        // is all reds, then greens, then blues, as WriteColorMap needs it.
        fresh[i] = static_cast<uint16_t>(map[i].rgbRed * 257);
        fresh[n + i] = static_cast<uint16_t>(map[i].rgbGreen * 257);
        fresh[2 * n + i] = static_cast<uint16_t>(map[i].rgbBlue * 257);
    }
    colorMap_ = std::move(fresh);
    colorMapCount_ = n;
}

void CTifFile::GetColorMap(int n, win::RGBQUAD* map) {
    if (!stream_ || photometric_ != 3 || !map || !colorMap_)
        return;
    const uint16_t* v = colorMap_.get();
    // Some files hold 8-bit values in the 16-bit map. If none reaches 256 they are taken as they
    // are; otherwise they are scaled, 65535 to 255 and 32896 to 128.
    bool wide = std::any_of(v, v + 3 * colorMapCount_, [](uint16_t x) { return x >= 256; });
    auto to8 = [wide](uint16_t x) { return static_cast<uint8_t>(wide ? x * 255 / 65535 : x); };
    // Entries of the caller's array beyond the map's size are left untouched.
    int m = std::min(n, colorMapCount_);
    for (int i = 0; i < m; ++i) {
        map[i].rgbRed = to8(v[i]);
        map[i].rgbGreen = to8(v[colorMapCount_ + i]);
        map[i].rgbBlue = to8(v[2 * colorMapCount_ + i]);
    }
}

unsigned char* CTifFile::AllocRowBuffer(ZMIMGINFO* info, int* rowBytes, int setStride) {
    if (!info)
        return nullptr;
    // The size comes from `info`, not from the open file, so a buffer can be had before Create. It
    // is filled with zeros, belongs to the caller and goes back through ReleaseRowBuffer, which
    // matches the new[] used here.
    int64_t size = PackedRowBytes(info->width, info->samplesPerPixel, info->bitsPerSample);
    if (size < 1)
        return nullptr;
    unsigned char* row = new (std::nothrow) unsigned char[static_cast<size_t>(size)]();
    if (!row)
        return nullptr;
    if (rowBytes)
        *rowBytes = static_cast<int>(size);
    if (setStride == 1)
        SetBufRowBytes(static_cast<int>(size));
    return row;
}

void CTifFile::ReleaseRowBuffer(unsigned char* row) {
    delete[] row;
}

// The text is copied and written at Close. Tags may be added before Create, which keeps them.
// Repeated tags each take a place up to the limit, though WriteUserTags writes the last one.
int CTifFile::AddUserTag(uint16_t tag, const char* text) {
    if (!text || userTags_.size() >= static_cast<size_t>(kMaxUserTags))
        return 0;
    TifUserTag u;
    u.tag = tag;
    u.type = kAscii;
    u.text = text;
    // The closing zero belongs to an ASCII value, so "abc" has a count of 4.
    u.count = static_cast<uint32_t>(u.text.size() + 1);
    userTags_.push_back(std::move(u));
    return 1;
}

int CTifFile::SetMake(const char* text) {
    return AddUserTag(kMake, text);
}

int CTifFile::SetImageDescription(const char* text) {
    return AddUserTag(kImageDescription, text);
}

int CTifFile::SetImageID(const char* text) {
    return AddUserTag(kImageID, text);
}

}  // namespace imaging
