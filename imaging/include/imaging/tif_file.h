// The TIFF file class: reads and writes one image per file, row by row, in strips or tiles,
// in any compression that has a row codec, and delivers rows of the image turned by 90
// degrees either way. Files are written little-endian; both byte orders are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/tif_codec.h"
#include "platform/gdi_types.h"
#include "platform/memory.h"

namespace imaging {

class CTifFileStream;
class CTifCompression;
namespace tif {
struct TurnedKeep;
}

// Image types, and the PhotometricInterpretation each is written with.
constexpr int32_t kTifImageWhiteIsZero = 0;      // 0: a set bit, or the highest value, is full ink
constexpr int32_t kTifImageBlackIsZero = 16384;  // 1
constexpr int32_t kTifImageRgb = 1;              // 2 (6, YCbCr, reads as RGB unconverted)
constexpr int32_t kTifImagePalette = 2;          // 3, with a colour map
constexpr int32_t kTifImageCmyk = 9;             // 5

// Image information: fifteen 32-bit slots.
struct ZMIMGINFO {
    int32_t imageType;        // 0
    int32_t tiled;            // 1: non-zero for tiles instead of strips
    int32_t width;            // 2: pixels per row
    int32_t height;           // 3: rows
    int32_t samplesPerPixel;  // 4: stored interleaved
    int32_t bitsPerSample;    // 5
    int32_t rowsPerStrip;     // 6: 0 on Create: the whole image in one strip
    int32_t compression;      // 7: 1, 2, 3, 4, 5, 32773, 32946
    int32_t tileWidth;        // 8
    int32_t tileLength;       // 9
    double xResolution;       // 10-11: dots per inch
    double yResolution;       // 12-13
    int32_t rowBytes;         // 14: bytes of one packed row; filled by GetImgInfo
};
static_assert(offsetof(ZMIMGINFO, xResolution) == 40);
static_assert(offsetof(ZMIMGINFO, yResolution) == 48);
static_assert(offsetof(ZMIMGINFO, rowBytes) == 56);

// Thrown by the codec I/O callbacks inside the class and caught there: 2 a short read,
// 3 a short write.
class CTifException {
  public:
    explicit CTifException(int code) : code(code) {}
    int code;
};

// One text tag waiting to be written.
struct TifUserTag {
    uint16_t tag = 0;
    uint16_t type = 2;   // ASCII
    uint32_t count = 0;  // length + 1
    std::string text;
};

// One directory entry. The value field keeps its four bytes in the file's byte order.
struct TifDirEntry {
    uint16_t tag = 0;
    uint16_t type = 0;
    uint32_t count = 0;
    uint8_t value[4] = {};
};

// Turned rows a file kept from an earlier rotated read, where they lie: the first row, the
// next Pitch() bytes on. The view holds the rows: they stay valid as long as it lives,
// whatever is read from this or any other file meanwhile. An empty view converts to false.
class TifKeptRows {
  public:
    TifKeptRows() = default;
    explicit operator bool() const { return rows_ != nullptr; }
    const uint8_t* Rows() const { return rows_.get(); }
    int64_t Pitch() const { return pitch_; }

  private:
    friend class CTifFile;
    std::shared_ptr<const uint8_t> rows_;
    int64_t pitch_ = 0;
};

// The most bytes of turned rows that all open files keep between rotated reads together
// (256 MiB unless set; one file keeps at most 128 MiB). Setting it returns the former budget;
// kept rows beyond a lower budget are dropped at once, the least recently used first.
int64_t SetTifTurnedRowsBudget(int64_t bytes);
// The bytes of turned rows all open files keep now.
int64_t TifTurnedRowsKept();

class CTifFile {
  public:
    CTifFile();
    ~CTifFile();
    CTifFile(const CTifFile&) = delete;
    CTifFile& operator=(const CTifFile&) = delete;

    // All int results: 1 success, 0 failure, unless said.
    int Create(const char* name, ZMIMGINFO* info);
    int Open(const char* name);
    int Close();

    int ReadLine(void* row);
    // Rows delivered, `bufRowBytes` apart.
    int ReadLines(void* rows, int n);
    int SeekLine(int line);
    // `n` rows of the image turned clockwise (R90) or counter-clockwise (R270), from row
    // `first` of the turned image.
    int ReadLinesR90(void* rows, int first, int n);
    int ReadLinesR270(void* rows, int first, int n);
    // The same rows when an earlier turned read (`direction` 90 or 270) kept them, without a
    // copy. Empty when they are not kept (another file's reads may have dropped them) or
    // reach the last row, whose read releases the kept rows.
    TifKeptRows KeptTurnedRows(int first, int n, int direction) const;

    int WriteLine(const void* row);
    // Rows accepted, `bufRowBytes` apart.
    int WriteLines(const void* rows, int n);

    void GetImgInfo(ZMIMGINFO* info);
    void GetColorMap(int n, win::RGBQUAD* map);
    void SetColorMap(int n, const win::RGBQUAD* map);

    void SetBufRowBytes(int rowBytes, int codecStride);
    void SetBufRowBytes(int rowBytes) { SetBufRowBytes(rowBytes, rowBytes); }
    int SetEncodeParams(unsigned int tag, unsigned int value);

    unsigned char* AllocRowBuffer(ZMIMGINFO* info, int* rowBytes, int setStride);
    void ReleaseRowBuffer(unsigned char* row);

    // Why the last read that met damaged image data failed (ReadLine, ReadLines, SeekLine
    // and the turned reads fail on rows decoded from damaged data, and so does an Open whose
    // first row of tiles is damaged); empty when none has since Open.
    const std::string& ErrorText() const { return errorText_; }

    int SetMake(const char* text);
    int SetImageDescription(const char* text);
    int SetImageID(const char* text);

  private:
    friend class CTifCompression;
    friend CTifCompression* CreateTifCompression(CTifFile* file);
    friend int TifReadCallback(void* buffer, int size, void* file);
    friend int TifWriteCallback(void* buffer, int size, void* file);

    void Cleanup();
    TifCodecParams CodecParams() const;
    TifCodec* Codec() const { return writing_ ? encoder_ : decoder_; }
    int AddUserTag(uint16_t tag, const char* text);
    uint8_t* TileBuffer(int column) const { return tileRows_.get() + column * tileBytes_; }

    // Writing.
    int BeginStrip();
    int FinishStrip(int index);
    int EndStripWritten();
    int EncodeTileRow(bool closing);
    int WriteUserTags();

    // Reading.
    int BeginStripRead(int index);
    int NextStripRead();
    int ReadStripRows(uint8_t* rows, int n, int64_t advance);
    int DecodeTile(int index, uint8_t* buffer);
    void NoteDamage(const char* part, int index, int64_t row);
    int LoadTileRow(int tileRow);
    void CopyTileRows(uint8_t* dest, int row, int n) const;
    int ReadRotated(void* rows, int first, int n, bool counterClockwise);
    int64_t TurnedRowBytes() const;
    TifKeptRows KeptTurned(int first, int n, int direction) const;
    int RotatePass(uint8_t* out, int first, int64_t count, int64_t outRowBytes, int64_t pitch,
                   bool stream, bool counterClockwise);

    // The directory.
    TifDirEntry* FindTag(uint16_t tag);
    const TifDirEntry* FindTag(uint16_t tag) const;
    int AddTag(uint16_t tag, uint16_t type);
    int GetTagValue(uint16_t tag, uint32_t* value) const;
    int GetTagShorts(uint16_t tag, std::vector<uint16_t>& values) const;
    int GetTagLongs(uint16_t tag, std::vector<uint32_t>& values) const;
    int GetTagRationals(uint16_t tag, std::vector<uint32_t>& values) const;
    int ReadTagData(const TifDirEntry& e, uint64_t size, std::vector<uint8_t>& data) const;
    int ReadAt(uint64_t offset, uint64_t size, std::vector<uint8_t>& data) const;
    int SetTagValue(uint16_t tag, uint32_t value);
    int SetTagBytes(uint16_t tag, uint32_t count, const uint8_t* data);
    int SetTagShorts(uint16_t tag, uint32_t count, const uint16_t* data);
    int SetTagLongs(uint16_t tag, uint32_t count, const uint32_t* data);
    int SetTagRationals(uint16_t tag, uint32_t count, const uint32_t* data);
    int SetTagData(uint16_t tag, uint32_t count, const uint8_t* bytes, size_t size,
                   bool inlineAllowed);
    int WriteAtEnd(const void* data, size_t size, uint32_t* offset);
    void SortDirectory();
    int DeclareDirectory();
    int WriteDirectory();
    int ReadDirectory(uint32_t offset);
    int DeclareColorMap();
    int WriteColorMap();
    int ReadColorMap();
    uint16_t Get16(const uint8_t* p) const;
    uint32_t Get32(const uint8_t* p) const;

    std::unique_ptr<CTifFileStream> stream_;
    int writing_ = 0;
    int swapBytes_ = 0;
    int64_t fileLength_ = 0;  // reading: the file's length, which bounds every size read

    std::vector<TifDirEntry> dir_;
    uint32_t nextDirectory_ = 0;

    std::vector<TifUserTag> userTags_;

    int32_t imageType_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t samplesPerPixel_ = 0;
    int32_t bitsPerSample_ = 0;
    int32_t rowsPerStrip_ = 0;
    int32_t compression_ = 0;
    double xResolution_ = 0;
    double yResolution_ = 0;
    int32_t photometric_ = 0;

    int32_t stripCount_ = 0;
    std::unique_ptr<uint32_t[]> stripOffsets_;
    std::unique_ptr<uint32_t[]> stripByteCounts_;

    int32_t colorMapCount_ = 0;
    std::unique_ptr<uint16_t[]> colorMap_;  // red, then green, then blue

    int32_t rowBytes_ = 0;
    int32_t bufRowBytes_ = 0;
    int64_t codecStride_ = 0;  // the stride the row codec uses

    uint64_t filePos_ = 0;  // writing: the end of what was written
    int32_t currentLine_ = 0;
    int32_t currentStrip_ = 0;
    uint64_t stripStart_ = 0;
    uint64_t stripBytes_ = 0;  // written to, or still unread in, the strip in progress
    int32_t rowsLeft_ = 0;
    bool stripReady_ = false;  // reading: the decoder stands at currentLine_
    bool writeFailed_ = false;

    int32_t tileLength_ = 0;
    int32_t tileWidth_ = 0;
    int32_t tilesAcross_ = 0;
    int32_t tilesDown_ = 0;
    int32_t tileCount_ = 0;
    int64_t tileRowBytes_ = 0;             // bytes of one row of one tile
    int64_t tileBytes_ = 0;                // bytes of one tile buffer
    std::unique_ptr<uint8_t[]> tileRows_;  // one buffer per tile column: a row of tiles
    int32_t loadedTileRow_ = -1;
    int32_t tiledFlag_ = 0;

    std::unique_ptr<CTifCompression> adapter_;
    TifCodec* encoder_ = nullptr;
    TifCodec* decoder_ = nullptr;

    std::unique_ptr<uint8_t[]> scratch_;  // one row, for skipping rows
    std::string errorText_;               // see ErrorText

    // Turned rows kept from the last rotated read, for callers that walk forward.
    std::unique_ptr<tif::TurnedKeep> turned_;
};

// The codec I/O callbacks; `file` is the CTifFile. They throw CTifException.
int TifReadCallback(void* buffer, int size, void* file);
int TifWriteCallback(void* buffer, int size, void* file);

}  // namespace imaging
