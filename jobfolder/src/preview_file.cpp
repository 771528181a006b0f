/*
 * Sizes a preview, encodes its header and writes the file row by row. The calls run in a fixed
 * order: ComputePreviewGeometry supplies the geometry for Create, AppendRow adds the rows, and
 * Close finishes the file. Between them rowsWritten_ fixes where the next row goes, and failed_
 * remembers a failed row write so that later rows and the final result fail too.
 */
#include "jobfolder/preview_file.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/byte_order.h"

namespace jobfolder {

namespace {

// A truncated size, or -1 when it is not a usable int32.
int32_t Truncated(double v) {
    // Converting a double outside the int32 range is undefined, so the range is tested before the
    // cast.
    if (!std::isfinite(v) || v < 0 || v > INT32_MAX)
        return -1;
    return static_cast<int32_t>(v);
}

}  // namespace

// For 150 dpi, a 2400 dpi page and an image of 4800 x 3200 the factor is 0.0625, which gives 300
// pixels by 200 rows. On failure out keeps its old contents.
bool ComputePreviewGeometry(int32_t previewDpi, int32_t xResolution, int32_t yResolution,
                            int32_t imageWidth, int32_t imageHeight, PreviewGeometry& out) {
    if (previewDpi < 0 || xResolution <= 0 || yResolution <= 0 || imageWidth < 0 || imageHeight < 0)
        return false;
    PreviewGeometry g;
    g.hasResolution = previewDpi > 0;
    int32_t width, rows;
    if (g.hasResolution) {
        const float r = static_cast<float>(previewDpi);
        // The division comes first and in single precision; another order or type can move the
        // truncated result by a pixel.
        width = Truncated(r / static_cast<float>(xResolution) * static_cast<float>(imageWidth));
        rows = Truncated(r / static_cast<float>(yResolution) * static_cast<float>(imageHeight));
    } else {
        width = Truncated(72.0 / xResolution * imageWidth);
        rows = Truncated(72.0 / yResolution * imageHeight);
    }
    if (width < 0 || rows < 0)
        return false;
    // Rounds up to whole 32-bit words: 300 pixels need 10 words, so 40 bytes. The sum is 64-bit
    // because a width near INT32_MAX plus 31 would overflow.
    const int64_t rowBytes = (int64_t{width} + 31) / 32 * 4;
    if (kPreviewHeaderBytes + rowBytes * rows > int64_t{UINT32_MAX})
        return false;
    g.width = width;
    g.expectedRows = rows;
    g.rowBytes = static_cast<int32_t>(rowBytes);
    out = g;
    return true;
}

void EncodePreviewHeader(const PreviewHeader& h, uint8_t (&out)[kPreviewHeaderBytes]) {
    // The zero fields and colour 0 are never stored separately; they depend on this.
    std::memset(out, 0, sizeof out);
    out[0] = h.hasResolution ? 'B' : 'Z';
    out[1] = 'M';
    // 200 rows of 40 bytes give 8062.
    win::PutLe32(out + 2,
                 static_cast<uint32_t>(kPreviewHeaderBytes + int64_t{h.rowBytes} * h.rows));
    win::PutLe16(out + 6, static_cast<uint32_t>(h.xResolution));
    win::PutLe16(out + 8, static_cast<uint32_t>(h.yResolution));
    win::PutLe32(out + 10, kPreviewHeaderBytes);
    win::PutLe32(out + 14, 40);
    win::PutLe32(out + 18, static_cast<uint32_t>(h.width));
    // Negated in 64 bits and then cut to the low 32: 200 rows become FFFFFF38.
    win::PutLe32(out + 22, static_cast<uint32_t>(-int64_t{h.rows}));
    win::PutLe16(out + 26, 1);
    win::PutLe16(out + 28, 1);
    win::PutLe32(out + 38, static_cast<uint32_t>(h.imageWidth));
    win::PutLe32(out + 42, static_cast<uint32_t>(h.imageHeight));
    // Colour 0 black (all zero), colour 1 white.
    out[58] = out[59] = out[60] = 0xFF;
}

// Finishes a file left open, but the result of Close is lost here; a caller that must know whether
// the preview is complete calls Close itself.
CPreviewFile::~CPreviewFile() {
    if (file_.IsOpen())
        Close();
}

bool CPreviewFile::Create(const std::string& path, const PreviewGeometry& geometry,
                          int32_t xResolution, int32_t yResolution, int32_t imageWidth,
                          int32_t imageHeight) {
    if (file_.IsOpen())
        Close();
    header_ = PreviewHeader{geometry.hasResolution,
                            geometry.width,
                            0,
                            geometry.rowBytes,
                            xResolution,
                            yResolution,
                            imageWidth,
                            imageHeight};
    rowsWritten_ = 0;
    failed_ = false;
    if (!file_.Open(path, win::File::modeCreate | win::File::modeWrite))
        return false;
    // A preview without a resolution never holds rows, so its header says 0 from the start.
    if (!WriteHeader(geometry.hasResolution ? geometry.expectedRows : 0)) {
        // Closes the underlying file directly, because the member Close would try the header once
        // more.
        file_.Close();
        return false;
    }
    return true;
}

// Moves the file position back to the start, which is harmless to the rows because AppendRow seeks
// before each write.
bool CPreviewFile::WriteHeader(int32_t rows) {
    uint8_t bytes[kPreviewHeaderBytes];
    header_.rows = rows;
    EncodePreviewHeader(header_, bytes);
    return file_.Seek(0, win::File::begin) == 0 && file_.Write(bytes, sizeof bytes);
}

bool CPreviewFile::AppendRow(const uint8_t* row) {
    if (!file_.IsOpen() || failed_ || !header_.hasResolution)
        return false;
    // With 40-byte rows and three already written, the next starts at 62 + 120 = 182.
    const int64_t at = kPreviewHeaderBytes + int64_t{header_.rowBytes} * rowsWritten_;
    // This refusal leaves failed_ unset, so Close can still succeed with the rows stored so far.
    if (rowsWritten_ == INT32_MAX || at + header_.rowBytes > int64_t{UINT32_MAX})
        return false;  // the header could not describe the file
    if (file_.Seek(at, win::File::begin) != at || !file_.Write(row, header_.rowBytes)) {
        // Part of the row may have reached the file, so no further row is accepted.
        failed_ = true;
        return false;
    }
    ++rowsWritten_;
    return true;
}

bool CPreviewFile::Close() {
    if (!file_.IsOpen())
        return false;
    // After a failed row the header is not rewritten and keeps the expected row count from Create.
    bool ok = !failed_ && WriteHeader(rowsWritten_);
    // The file is closed first in this expression, so that it is released even when ok is already
    // false.
    return file_.Close() && ok;
}

}  // namespace jobfolder
