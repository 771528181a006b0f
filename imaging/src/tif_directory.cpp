// The directory of the TIFF file class: entries, their values, the layout written at Close
// and the rules and defaults of the first directory read at Open.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/tif_compression.h"
#include "imaging/tif_file.h"
#include "imaging/tif_stream.h"
#include "platform/byte_order.h"
#include "tif_internal.h"

namespace imaging {

using namespace tif;

namespace {

// Bytes of one value of a field type accepted as a single value or an integer array.
int IntegerSize(uint16_t type) {
    // A result of 0 marks a type that is not accepted here, RATIONAL among them. GetTagValue,
    // GetTagLongs and SetTagValue give up on it, so a value of 8 bytes is not read or written as
    // an integer.
    switch (type) {
        case kByte:
        case kAscii:
        case kSByte:
        case kUndefined:
            return 1;
        case kShort:
        case kSShort:
            return 2;
        case kLong:
        case kSLong:
            return 4;
        default:
            return 0;
    }
}

// {r, 1} for a whole number, else {r x 1000 truncated, 1000}.
void ToRational(double r, uint32_t out[2]) {
    // A RATIONAL numerator has 32 bits, so the factor 1000 is used only while the product stays
    // below 2^32: 72 gives 72/1, 72.5 gives 72500/1000, and 5000000.5 would need 5000000500 and
    // becomes 5000000/1. The value must be below 2^32 and not negative for the casts to hold.
    if (r == std::floor(r) || r * 1000 >= 4294967296.0) {
        out[0] = static_cast<uint32_t>(r);
        out[1] = 1;
    } else {
        out[0] = static_cast<uint32_t>(r * 1000);
        out[1] = 1000;
    }
}

}  // namespace

// Reads in the byte order of the file, not of the machine. With swapBytes_ set (an "MM" file) the
// bytes 01 02 give 0x0102, otherwise 0x0201.
uint16_t CTifFile::Get16(const uint8_t* p) const {
    return swapBytes_ ? static_cast<uint16_t>(p[0] << 8 | p[1])
                      : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

// Get16 already puts the bytes of each half in order, so only the places of the two halves depend
// on swapBytes_.
uint32_t CTifFile::Get32(const uint8_t* p) const {
    return swapBytes_ ? uint32_t{Get16(p)} << 16 | Get16(p + 2)
                      : uint32_t{Get16(p + 2)} << 16 | Get16(p);
}

// --- Entries ------------------------------------------------------------------------------

TifDirEntry* CTifFile::FindTag(uint16_t tag) {
    // A linear search, because entries are in no sorted order while they are being declared, and a
    // file read may hold them in any order. Of entries with the same tag the first wins. The
    // pointer points into dir_ and is lost when AddTag makes the vector grow.
    for (TifDirEntry& e : dir_)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

const TifDirEntry* CTifFile::FindTag(uint16_t tag) const {
    return const_cast<CTifFile*>(this)->FindTag(tag);
}

int CTifFile::AddTag(uint16_t tag, uint16_t type) {
    // Declaring a tag again succeeds and leaves the entry as it is, with the type it had first, so
    // a tag appears once in a directory built through this method.
    if (FindTag(tag))
        return 1;
    // The number of entries is stored in 16 bits.
    if (dir_.size() >= 0xFFFF)
        return 0;
    TifDirEntry e;
    e.tag = tag;
    e.type = type;
    dir_.push_back(e);
    return 1;
}

// The `size` bytes of an entry's values: in the entry when they fit in 4 bytes, else at
// its offset, which must lie inside the file with all the values.
int CTifFile::ReadTagData(const TifDirEntry& e, uint64_t size, std::vector<uint8_t>& data) const {
    // The bytes come back in file order, to be decoded with Get16 or Get32. Two SHORTs (4 bytes)
    // are taken from the entry itself, three (6 bytes) from the offset the entry holds instead.
    if (size <= 4) {
        data.assign(e.value, e.value + size);
        return 1;
    }
    return ReadAt(Get32(e.value), size, data);
}

int CTifFile::ReadAt(uint64_t offset, uint64_t size, std::vector<uint8_t>& data) const {
    // The offset comes from 32 bits and the callers' sizes are at most 8 times a 32-bit count, so
    // the 64-bit sum cannot wrap. The test comes before the resize: a false count in a damaged
    // entry fails here and does not allocate more than the file could fill. fileLength_ must
    // therefore be set before the first call.
    if (offset + size > static_cast<uint64_t>(fileLength_) || size > INT32_MAX)
        return 0;
    data.resize(static_cast<size_t>(size));
    return stream_->Seek(static_cast<int64_t>(offset), 0) == static_cast<int64_t>(offset) &&
           stream_->Read(data.data(), static_cast<int>(size)) == static_cast<int>(size);
}

// Gives the first value of an entry, even if it has more. On failure *value is left alone and 0 is
// returned, which ReadDirectory uses to put in its defaults. Signed types are not sign-extended.
int CTifFile::GetTagValue(uint16_t tag, uint32_t* value) const {
    const TifDirEntry* e = FindTag(tag);
    if (!e || e->count == 0)
        return 0;
    int size = IntegerSize(e->type);
    if (size == 0)
        return 0;
    std::vector<uint8_t> first;
    // Where the first value lies depends on the size of all the values together: one SHORT is in
    // the entry, but the first of three SHORTs is at the offset, since 6 bytes do not fit.
    if (uint64_t{e->count} * size <= 4)
        first.assign(e->value, e->value + size);
    else if (!ReadAt(Get32(e->value), static_cast<uint64_t>(size), first))
        return 0;  // the first of values held at the offset
    *value = size == 1 ? first[0] : size == 2 ? Get16(first.data()) : Get32(first.data());
    return 1;
}

// Bytes and LONGs are refused, not converted. An entry with a count of 0 succeeds with an empty
// vector, so callers have to check the size.
int CTifFile::GetTagShorts(uint16_t tag, std::vector<uint16_t>& values) const {
    const TifDirEntry* e = FindTag(tag);
    if (!e || (e->type != kShort && e->type != kSShort))
        return 0;
    std::vector<uint8_t> data;
    // Reading comes before sizing the result: ReadAt has then held the bytes to INT32_MAX, so the
    // index arithmetic below cannot wrap.
    if (!ReadTagData(*e, uint64_t{e->count} * 2, data))
        return 0;
    values.resize(e->count);
    for (uint32_t i = 0; i < e->count; ++i)
        values[i] = Get16(&data[i * 2]);
    return 1;
}

// Takes SHORT and LONG arrays alike and widens to 32 bits, since TIFF allows strip offsets and
// byte counts in either type. As in GetTagShorts, a count of 0 gives success and an empty vector.
int CTifFile::GetTagLongs(uint16_t tag, std::vector<uint32_t>& values) const {
    const TifDirEntry* e = FindTag(tag);
    if (!e)
        return 0;
    int size = IntegerSize(e->type);
    if (size != 2 && size != 4)
        return 0;
    std::vector<uint8_t> data;
    if (!ReadTagData(*e, uint64_t{e->count} * size, data))
        return 0;
    values.resize(e->count);
    for (uint32_t i = 0; i < e->count; ++i)
        values[i] = size == 2 ? Get16(&data[size_t{i} * 2]) : Get32(&data[size_t{i} * 4]);
    return 1;
}

// Each RATIONAL becomes two elements, numerator then denominator. A count of 0 is refused, so
// after a success the caller can rely on elements 0 and 1.
int CTifFile::GetTagRationals(uint16_t tag, std::vector<uint32_t>& values) const {
    const TifDirEntry* e = FindTag(tag);
    if (!e || e->count == 0)
        return 0;
    // Always at the offset, 8 bytes each, whatever the entry's type says.
    std::vector<uint8_t> data;
    if (!ReadAt(Get32(e->value), uint64_t{e->count} * 8, data))
        return 0;
    values.resize(size_t{e->count} * 2);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = Get32(&data[i * 4]);
    return 1;
}

// Writes `size` bytes at the end rounded up to a multiple of 4 (the bytes skipped are zero).
int CTifFile::WriteAtEnd(const void* data, size_t size, uint32_t* offset) {
    // From filePos_ 13 the data goes to 16 after 3 zero bytes; from 16 it goes to 16 with no
    // padding.
    uint64_t at = (filePos_ + 3) & ~uint64_t{3};
    // Tested before the stream is touched, so that data beyond the limit leaves the file as it
    // was.
    if (at + size > kMaxFileEnd)
        return 0;
    static const uint8_t zeros[4] = {};
    int pad = static_cast<int>(at - filePos_);
    // The stream may stand elsewhere, so it is first moved to filePos_, the end of what has been
    // completed.
    if (stream_->Seek(static_cast<int64_t>(filePos_), 0) != static_cast<int64_t>(filePos_) ||
        (pad && stream_->Write(zeros, pad) != pad) ||
        (size && stream_->Write(data, static_cast<int>(size)) != static_cast<int>(size)))
        return 0;
    // The end moves only after a full write; after a failure filePos_ still names the old end.
    filePos_ = at + size;
    *offset = static_cast<uint32_t>(at);
    return 1;
}

int CTifFile::SetTagData(uint16_t tag, uint32_t count, const uint8_t* bytes, size_t size,
                         bool inlineAllowed) {
    // Values can be set only for a tag declared before with AddTag. `count` is in values and
    // `size` in bytes, and nothing here compares them with the entry's type: the caller must pass
    // bytes that suit it.
    TifDirEntry* e = FindTag(tag);
    if (!e)
        return 0;
    e->count = count;
    // Cleared first, so that values shorter than 4 bytes are followed by zeros.
    std::memset(e->value, 0, 4);
    if (inlineAllowed && size <= 4) {
        std::memcpy(e->value, bytes, size);
        return 1;
    }
    uint32_t offset = 0;
    if (!WriteAtEnd(bytes, size, &offset))
        return 0;
    // Offsets and values are written little-endian whatever the machine, matching the "II" that
    // WriteDirectory puts in the header.
    win::PutLe32(e->value, offset);
    return 1;
}

// Stores one value in the width of the type the entry was declared with, at the start of the 4
// bytes: 3 as a SHORT is 03 00 00 00. A type without an integer size, such as RATIONAL, is
// refused.
int CTifFile::SetTagValue(uint16_t tag, uint32_t value) {
    TifDirEntry* e = FindTag(tag);
    if (!e)
        return 0;
    int size = IntegerSize(e->type);
    if (size == 0)
        return 0;
    std::memset(e->value, 0, 4);
    if (size == 1)
        e->value[0] = static_cast<uint8_t>(value);
    else if (size == 2)
        win::PutLe16(e->value, value);
    else
        win::PutLe32(e->value, value);
    e->count = 1;
    return 1;
}

int CTifFile::SetTagBytes(uint16_t tag, uint32_t count, const uint8_t* data) {
    // One byte per value, so the count is also the size. For text it has to include the closing
    // zero, which AddUserTag counts.
    return SetTagData(tag, count, data, count, true);
}

int CTifFile::SetTagShorts(uint16_t tag, uint32_t count, const uint16_t* data) {
    // The values are laid out little-endian in a buffer first; SetTagData then decides by size.
    // One SHORT stays in the entry, three go to the end of the file.
    std::vector<uint8_t> bytes(size_t{count} * 2);
    for (uint32_t i = 0; i < count; ++i)
        win::PutLe16(&bytes[size_t{i} * 2], data[i]);
    return SetTagData(tag, count, bytes.data(), bytes.size(), true);
}

int CTifFile::SetTagLongs(uint16_t tag, uint32_t count, const uint32_t* data) {
    std::vector<uint8_t> bytes(size_t{count} * 4);
    for (uint32_t i = 0; i < count; ++i)
        win::PutLe32(&bytes[size_t{i} * 4], data[i]);
    return SetTagData(tag, count, bytes.data(), bytes.size(), true);
}

int CTifFile::SetTagRationals(uint16_t tag, uint32_t count, const uint32_t* data) {
    // `data` holds `count` pairs of numerator and denominator, hence 8 bytes and two LONGs per
    // value. They are put at an offset without exception, which is where GetTagRationals looks for
    // them.
    std::vector<uint8_t> bytes(size_t{count} * 8);
    for (size_t i = 0; i < size_t{count} * 2; ++i)
        win::PutLe32(&bytes[i * 4], data[i]);
    return SetTagData(tag, count, bytes.data(), bytes.size(), false);
}

// TIFF asks for entries in ascending order of tag. Sorting moves the entries, so a pointer from
// FindTag taken before it may then show another tag.
void CTifFile::SortDirectory() {
    std::stable_sort(dir_.begin(), dir_.end(),
                     [](const TifDirEntry& a, const TifDirEntry& b) { return a.tag < b.tag; });
}

// --- Writing the directory ----------------------------------------------------------------

int CTifFile::DeclareColorMap() {
    // Photometric 3 is a palette image, the one kind for which a colour map is declared.
    return photometric_ == 3 ? AddTag(kColorMap, kShort) : 1;
}

int CTifFile::WriteColorMap() {
    if (photometric_ != 3 || !colorMap_)
        return 1;
    // The map is kept as all reds, then all greens, then all blues, as the file wants it: 256
    // colours are 768 SHORTs or 1536 bytes, written at an offset.
    return SetTagShorts(kColorMap, static_cast<uint32_t>(colorMapCount_) * 3, colorMap_.get());
}

// Only declares tags and types; WriteDirectory fills in the values. The two must agree, because
// setting a value for an undeclared tag fails and with it the whole Close. Old entries are dropped
// here, so user tags can be added only afterwards.
int CTifFile::DeclareDirectory() {
    dir_.clear();
    // Zero ends the chain: the file written has one directory.
    nextDirectory_ = 0;
    const std::pair<uint16_t, uint16_t> always[] = {
        {kNewSubfileType, kLong},  {kImageWidth, kLong},   {kImageLength, kLong},
        {kBitsPerSample, kShort},  {kCompression, kShort}, {kPhotometric, kShort},
        {kSamplesPerPixel, kShort}};
    for (auto [tag, type] : always)
        AddTag(tag, type);
    // Strip and tile tags exclude each other. ReadDirectory takes a file with strip offsets as a
    // strip file, so a tiled one must not declare them.
    if (tiledFlag_) {
        for (uint16_t tag : {kTileOffsets, kTileWidth, kTileLength, kTileByteCounts})
            AddTag(tag, kLong);
    } else {
        for (uint16_t tag : {kStripOffsets, kRowsPerStrip, kStripByteCounts})
            AddTag(tag, kLong);
    }
    if (!DeclareColorMap() || !adapter_->DeclareTags())
        return 0;
    // A resolution of 0 means unknown and its tag is left out; ReadDirectory turns a missing tag
    // back into 0.
    if (xResolution_ != 0)
        AddTag(kXResolution, kRational);
    if (yResolution_ != 0)
        AddTag(kYResolution, kRational);
    if (xResolution_ != 0 || yResolution_ != 0)
        AddTag(kResolutionUnit, kShort);
    return 1;
}

// Sets the values, then writes the entry block, then the header. The order matters: values that do
// not fit in their entry are written first, as their offsets are part of the block, and the header
// needs the place of the block. DeclareDirectory must have run, and all strips must be finished so
// that filePos_ is behind them.
int CTifFile::WriteDirectory() {
    SortDirectory();
    if (!SetTagValue(kNewSubfileType, 0) ||
        !SetTagValue(kImageWidth, static_cast<uint32_t>(width_)) ||
        !SetTagValue(kImageLength, static_cast<uint32_t>(height_)) ||
        !SetTagValue(kCompression, static_cast<uint32_t>(compression_)) ||
        !SetTagValue(kPhotometric, static_cast<uint32_t>(photometric_)) ||
        !SetTagValue(kSamplesPerPixel, static_cast<uint32_t>(samplesPerPixel_)))
        return 0;
    // TIFF wants one depth per sample. Three samples of 8 bits give {8, 8, 8}, a count of 3 and 6
    // bytes at an offset; a single one fits in its entry.
    if (samplesPerPixel_ == 1) {
        if (!SetTagValue(kBitsPerSample, static_cast<uint32_t>(bitsPerSample_)))
            return 0;
    } else {
        std::vector<uint16_t> bits(static_cast<size_t>(samplesPerPixel_),
                                   static_cast<uint16_t>(bitsPerSample_));
        if (!SetTagShorts(kBitsPerSample, static_cast<uint32_t>(bits.size()), bits.data()))
            return 0;
    }
    uint32_t r[2];
    if (xResolution_ != 0) {
        ToRational(xResolution_, r);
        if (!SetTagRationals(kXResolution, 1, r))
            return 0;
    }
    if (yResolution_ != 0) {
        ToRational(yResolution_, r);
        if (!SetTagRationals(kYResolution, 1, r))
            return 0;
    }
    // Unit 2 is the inch. Resolutions are held per inch; ReadDirectory converts those given per
    // centimetre.
    if ((xResolution_ != 0 || yResolution_ != 0) && !SetTagValue(kResolutionUnit, 2))
        return 0;
    // In a tiled file the strip fields hold the tiles: stripCount_ is their number, and the two
    // arrays have one element per tile.
    uint32_t count = static_cast<uint32_t>(stripCount_);
    if (tiledFlag_) {
        if (!SetTagValue(kTileWidth, static_cast<uint32_t>(tileWidth_)) ||
            !SetTagValue(kTileLength, static_cast<uint32_t>(tileLength_)) ||
            !SetTagLongs(kTileOffsets, count, stripOffsets_.get()) ||
            !SetTagLongs(kTileByteCounts, count, stripByteCounts_.get()))
            return 0;
    } else if (!SetTagValue(kRowsPerStrip, static_cast<uint32_t>(rowsPerStrip_)) ||
               !SetTagLongs(kStripOffsets, count, stripOffsets_.get()) ||
               !SetTagLongs(kStripByteCounts, count, stripByteCounts_.get())) {
        return 0;
    }
    if (!WriteColorMap() || !adapter_->WriteTags())
        return 0;

    // Two bytes for the number of entries, 12 for each entry and 4 for the offset of the next
    // directory: 10 entries take 126 bytes.
    std::vector<uint8_t> block(2 + 12 * dir_.size() + 4);
    win::PutLe16(block.data(), static_cast<uint32_t>(dir_.size()));
    for (size_t i = 0; i < dir_.size(); ++i) {
        uint8_t* p = &block[2 + 12 * i];
        win::PutLe16(p, dir_[i].tag);
        win::PutLe16(p + 2, dir_[i].type);
        win::PutLe32(p + 4, dir_[i].count);
        // Copied as it is, since the setters already stored the value or offset little-endian.
        std::memcpy(p + 8, dir_[i].value, 4);
    }
    win::PutLe32(&block[block.size() - 4], nextDirectory_);
    uint32_t at = 0;
    if (!WriteAtEnd(block.data(), block.size(), &at))
        return 0;
    // The header comes last, into the 8 bytes that Create kept free. If anything fails earlier,
    // the file does not get a header pointing to an incomplete directory.
    uint8_t header[8] = {'I', 'I'};
    win::PutLe16(header + 2, 42);
    win::PutLe32(header + 4, at);
    return stream_->Seek(0, 0) == 0 && stream_->Write(header, 8) == 8;
}

// --- Reading the directory ----------------------------------------------------------------

int CTifFile::ReadColorMap() {
    // A palette image without a usable map still opens, with colorMapCount_ at 0. The one failure
    // reported is lack of memory.
    colorMapCount_ = 0;
    colorMap_.reset();
    std::vector<uint16_t> values;
    if (photometric_ != 3 || !GetTagShorts(kColorMap, values) || values.size() < 3)
        return 1;  // no map
    // The count is that of all three colours together. A remainder is dropped: 770 values give 256
    // colours and use 768.
    size_t n = values.size() / 3;
    colorMap_ = NewZeroed<uint16_t>(n * 3);
    if (!colorMap_)
        return 0;
    std::copy(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n * 3), colorMap_.get());
    colorMapCount_ = static_cast<int32_t>(n);
    return 1;
}

// Reads the directory twice: two bytes for the number of entries, then the whole block, whose size
// follows from it. Then it sets the image fields from the entries. On failure fields may be half
// set; Open clears them with Cleanup.
int CTifFile::ReadDirectory(uint32_t offset) {
    uint8_t head[2];
    if (uint64_t{offset} + 2 > static_cast<uint64_t>(fileLength_) ||
        stream_->Seek(offset, 0) != offset || stream_->Read(head, 2) != 2)
        return 0;
    uint32_t entries = Get16(head);
    // With 65535 entries this is 786426 bytes at most, which fits the int the stream takes.
    uint64_t size = 2 + 12 * uint64_t{entries} + 4;
    if (offset + size > static_cast<uint64_t>(fileLength_))
        return 0;
    std::vector<uint8_t> block(static_cast<size_t>(size));
    if (stream_->Seek(offset, 0) != offset ||
        stream_->Read(block.data(), static_cast<int>(size)) != static_cast<int>(size))
        return 0;
    dir_.resize(entries);
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t* p = &block[2 + 12 * size_t{i}];
        dir_[i].tag = Get16(p);
        dir_[i].type = Get16(p + 2);
        dir_[i].count = Get32(p + 4);
        std::memcpy(dir_[i].value, p + 8, 4);
    }
    nextDirectory_ = Get32(&block[block.size() - 4]);

    uint32_t width = 0, height = 0, v = 0;
    // Width and height have no default; without them the file is refused.
    if (!GetTagValue(kImageWidth, &width) || !GetTagValue(kImageLength, &height))
        return 0;
    // Defaults for missing tags: compression 1 is none, photometric 0 is white is zero, one sample
    // per pixel, samples stored together, and one strip for the whole image.
    compression_ = static_cast<int32_t>(GetTagValue(kCompression, &v) ? v : 1);
    photometric_ = static_cast<int32_t>(GetTagValue(kPhotometric, &v) ? v : 0);
    uint32_t samples = GetTagValue(kSamplesPerPixel, &v) ? v : 1;
    uint32_t planar = GetTagValue(kPlanarConfiguration, &v) ? v : 1;
    uint32_t rows = GetTagValue(kRowsPerStrip, &v) ? v : height;
    // Checked as unsigned values before the casts, so that none turns negative. Samples in
    // separate planes (planar other than 1) are refused, but with a single sample the setting
    // makes no difference.
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX || samples < 1 ||
        samples > 65535 || (samples >= 2 && planar != 1))
        return 0;
    width_ = static_cast<int32_t>(width);
    height_ = static_cast<int32_t>(height);
    samplesPerPixel_ = static_cast<int32_t>(samples);
    // Zero or more rows than the image has means one strip. 0xFFFFFFFF, the TIFF default, is
    // brought down to the height here.
    rowsPerStrip_ = rows < 1 || rows > height ? height_ : static_cast<int32_t>(rows);
    uint32_t bits = 1;
    if (samples == 1) {
        if (GetTagValue(kBitsPerSample, &v))
            bits = v;
    } else {
        std::vector<uint32_t> all;
        if (!GetTagLongs(kBitsPerSample, all) || all.empty())
            return 0;
        // The depth of the first sample is taken for all of them. With several samples the tag
        // must be present; with one, a missing tag means 1 bit.
        bits = all[0];
    }
    // An uncompressed row cannot be longer than the file, so an absurd width is refused before any
    // buffer of its size is made.
    int64_t rowBytes = PackedRowBytes(width, samples, bits);
    if (rowBytes < 0 || (compression_ == 1 && rowBytes > fileLength_))
        return 0;
    bitsPerSample_ = static_cast<int32_t>(bits);

    adapter_.reset(CreateTifCompression(this));
    if (!adapter_)
        return 0;

    // Strips or tiles, decided once before the decoder is made: strip offsets win.
    std::vector<uint32_t> offsets, counts;
    bool strips = GetTagLongs(kStripOffsets, offsets) && !offsets.empty();
    if (!strips) {
        uint32_t tw = 0, tl = 0;
        if (!GetTagLongs(kTileOffsets, offsets) || offsets.empty() ||
            !GetTagValue(kTileWidth, &tw) || !GetTagValue(kTileLength, &tl) || tw < 1 || tl < 1 ||
            tw > INT32_MAX || tl > INT32_MAX)
            return 0;
        // Tile rows are put together byte by byte: each must fill whole bytes.
        tileRowBytes_ = PackedRowBytes(tw, samples, bits);
        // At 1 bit and one sample a tile 16 wide fills 2 bytes and is accepted; one 20 wide ends
        // inside a byte and is refused.
        if (tileRowBytes_ < 0 || (uint64_t{tw} * samples * bits) % 8 != 0)
            return 0;
        tileWidth_ = static_cast<int32_t>(tw);
        tileLength_ = static_cast<int32_t>(tl);
        // Set before the decoder is made, because CodecParams gives the tile width instead of the
        // image width when this flag is on.
        tiledFlag_ = 1;
    }

    decoder_ = adapter_->CreateDecoder();
    if (!decoder_ || !adapter_->ReadTags() || !ReadColorMap())
        return 0;
    decoder_->setIO(decoder_, TifReadCallback, this);

    // Unit 3 is the centimetre: 118 per centimetre becomes 299.72 per inch. With any other unit
    // the number is kept as it stands.
    double unit = GetTagValue(kResolutionUnit, &v) && v == 3 ? 2.54 : 1.0;
    auto resolution = [&](uint16_t tag) {
        std::vector<uint32_t> r;
        if (!GetTagRationals(tag, r) || static_cast<int32_t>(r[1]) == 0)
            return 0.0;  // absent, unreadable or a zero denominator: unknown
        return static_cast<int32_t>(r[0]) / static_cast<double>(static_cast<int32_t>(r[1])) * unit;
    };
    xResolution_ = resolution(kXResolution);
    yResolution_ = resolution(kYResolution);

    int64_t count;
    if (strips) {
        // Rounded up: 100 rows in strips of 30 are 4 strips, the last with 10 rows. Offsets beyond
        // that number are ignored, fewer are an error.
        count = (int64_t{height_} + rowsPerStrip_ - 1) / rowsPerStrip_;
        if (static_cast<int64_t>(offsets.size()) < count)
            return 0;
        if (GetTagLongs(kStripByteCounts, counts) && !counts.empty()) {
            if (static_cast<int64_t>(counts.size()) < count)
                return 0;
        } else {
            // Without byte counts only one strip, running to the end of the file.
            if (count != 1 || offsets[0] > fileLength_)
                return 0;
            counts.assign(
                1, static_cast<uint32_t>(std::min<int64_t>(fileLength_ - offsets[0], kMaxFileEnd)));
        }
    } else {
        // Rounded up in both directions: a width of 300 with tiles 128 wide gives 3 columns, the
        // last partly outside the image.
        int64_t across = (int64_t{width_} + tileWidth_ - 1) / tileWidth_;
        int64_t down = (int64_t{height_} + tileLength_ - 1) / tileLength_;
        count = across * down;
        if (count > kMaxStrips || static_cast<int64_t>(offsets.size()) < count ||
            !GetTagLongs(kTileByteCounts, counts) || static_cast<int64_t>(counts.size()) < count)
            return 0;
        tileBytes_ = tileRowBytes_ * tileLength_;
        // The limit is divided by `across` so that the comparison needs no large product. The
        // product in the second test is reached only after the first has bounded it.
        if (tileBytes_ > kMaxTileRowBufferBytes / across ||
            (compression_ == 1 && tileBytes_ * across > fileLength_))
            return 0;
        tilesAcross_ = static_cast<int32_t>(across);
        tilesDown_ = static_cast<int32_t>(down);
        tileCount_ = static_cast<int32_t>(count);
        // BeginStripRead sets rowsLeft_ from this field for tiles as well.
        rowsPerStrip_ = tileLength_;
        // One buffer for a whole row of tiles: LoadTileRow decodes all its columns, and rows are
        // then copied out of it.
        tileRows_ = NewZeroed<uint8_t>(static_cast<size_t>(tileBytes_ * across));
        if (!tileRows_)
            return 0;
    }
    stripCount_ = static_cast<int32_t>(count);
    stripOffsets_ = NewZeroed<uint32_t>(static_cast<size_t>(count));
    stripByteCounts_ = NewZeroed<uint32_t>(static_cast<size_t>(count));
    if (!stripOffsets_ || !stripByteCounts_)
        return 0;
    // Both vectors have at least `count` elements, checked in each branch above; what they hold
    // beyond that is left out.
    std::copy(offsets.begin(), offsets.begin() + count, stripOffsets_.get());
    std::copy(counts.begin(), counts.begin() + count, stripByteCounts_.get());
    return 1;
}

}  // namespace imaging
