// The preview file of a separation: a small 1-bit picture with a 62-byte header in the shape
// of a Windows bitmap file, little-endian, rows top to bottom (a negative height):
//
//   0  2  "BM" with a preview resolution, else "ZM"
//   2  4  file size: 62 + row bytes x rows
//   6  2  the page's x resolution in dpi (low 16 bits)
//   8  2  the page's y resolution in dpi (low 16 bits)
//  10  4  62 (offset of the first row)
//  14  4  40
//  18  4  preview width in pixels
//  22  4  minus the number of rows
//  26  2  1 (planes)
//  28  2  1 (bits per pixel)
//  30  4  0 (no compression)
//  34  4  0
//  38  4  the page's full image width in pixels
//  42  4  the page's full image height in pixels
//  46  4  0
//  50  4  0
//  54  4  colour 0: 00 00 00 00 (black)
//  58  4  colour 1: FF FF FF 00 (white)
//  62     rows of ((width + 31) / 32) x 4 bytes; bit 7 of a byte is the leftmost pixel
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.h"

namespace jobfolder {

constexpr int32_t kPreviewHeaderBytes = 62;

// The size of a page's preview. With a preview resolution R above 0: width = R / x
// resolution x image width and rows = R / y resolution x image height, truncated, in single
// precision; without one the same with 72 dpi in double precision, and no rows are stored.
struct PreviewGeometry {
    bool hasResolution = false;  // R above 0: "BM" and rows
    int32_t width = 0;
    int32_t expectedRows = 0;
    int32_t rowBytes = 0;
};
// False when a resolution or size is not positive (a zero resolution has no preview size)
// or the preview would not fit the format's 32-bit sizes.
bool ComputePreviewGeometry(int32_t previewDpi, int32_t xResolution, int32_t yResolution,
                            int32_t imageWidth, int32_t imageHeight, PreviewGeometry& out);

struct PreviewHeader {
    bool hasResolution = false;
    int32_t width = 0;
    int32_t rows = 0;
    int32_t rowBytes = 0;
    int32_t xResolution = 0;
    int32_t yResolution = 0;
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
};
void EncodePreviewHeader(const PreviewHeader& header, uint8_t (&out)[kPreviewHeaderBytes]);

// Writes one preview: the header with the expected rows when created (0 without a preview
// resolution), the rows, and the header again with the rows actually written when closed. The file
// is held (and seen as in use) while it is open.
class CPreviewFile {
  public:
    CPreviewFile() = default;
    ~CPreviewFile();
    CPreviewFile(const CPreviewFile&) = delete;
    CPreviewFile& operator=(const CPreviewFile&) = delete;

    // Creates (or empties) the file and writes the header. False on failure.
    bool Create(const std::string& path, const PreviewGeometry& geometry, int32_t xResolution,
                int32_t yResolution, int32_t imageWidth, int32_t imageHeight);
    // Appends one row of RowBytes() bytes (the rows may outnumber the expected ones). False
    // on failure, and for a preview without a resolution, which holds no rows.
    bool AppendRow(const uint8_t* row);
    // Writes the final header and closes the file. False when that failed.
    bool Close();

    bool IsOpen() const { return file_.IsOpen(); }
    int32_t RowBytes() const { return header_.rowBytes; }
    int32_t RowsWritten() const { return rowsWritten_; }

  private:
    bool WriteHeader(int32_t rows);

    win::File file_;
    PreviewHeader header_;
    int32_t rowsWritten_ = 0;
    bool failed_ = false;
};

}  // namespace jobfolder
