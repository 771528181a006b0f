/*
 * Adapts a platform file to the byte stream that TIFF code reads and writes, turning the file's
 * results into the stream's own: byte counts for reads and writes, 1 or 0 for opening, closing and
 * flushing.
 */
#include "imaging/tif_stream.h"

namespace imaging {

CTifStream::~CTifStream() = default;

CTifFileStream::~CTifFileStream() {
    file_.Close();
}

int CTifFileStream::Open(const char* name, int mode) {
    if (!name)
        return 0;
    uint32_t flags;
    // Tested in this order, create wins over read-write and read-write over write; with none of
    // the three the file is opened for reading.
    if (mode & kTifStreamCreate)
        flags = win::File::modeCreate | win::File::modeReadWrite;
    else if (mode & kTifStreamReadWrite)
        flags = win::File::modeReadWrite;
    else if (mode & kTifStreamWrite)
        flags = win::File::modeWrite;
    else
        flags = win::File::modeRead | win::File::shareDenyWrite;
    return file_.Open(name, flags) ? 1 : 0;
}

int CTifFileStream::Close() {
    return file_.Close() ? 1 : 0;
}

int CTifFileStream::Read(void* buffer, int n) {
    if (n <= 0)
        return 0;
    int64_t got = file_.Read(buffer, static_cast<size_t>(n));
    // A failed read and one that finds no bytes both give 0.
    return got > 0 ? static_cast<int>(got) : 0;
}

int CTifFileStream::Write(const void* buffer, int n) {
    if (n <= 0)
        return 0;
    return file_.Write(buffer, static_cast<size_t>(n)) ? n : 0;
}

int64_t CTifFileStream::Seek(int64_t offset, int origin) {
    if (origin < 0 || origin > 2)
        return -1;
    return file_.Seek(offset, static_cast<win::File::SeekOrigin>(origin));
}

int64_t CTifFileStream::Length() {
    return file_.GetLength();
}

int CTifFileStream::SetLength(int64_t n) {
    // Success is 0 here and failure -1, unlike the 1 and 0 of Flush.
    return file_.SetLength(n) ? 0 : -1;
}

int64_t CTifFileStream::Tell() {
    return file_.Tell();
}

int CTifFileStream::Flush() {
    return file_.Flush() ? 1 : 0;
}

}  // namespace imaging
