// Byte streams under the TIFF file class: an abstract stream and the file stream on the
// platform layer's files (64-bit offsets).
#pragma once

#include <cstdint>

#include "platform/files.h"

namespace imaging {

// Open modes.
constexpr int kTifStreamRead = 0;         // read only; others may read, not write
constexpr int kTifStreamWrite = 0x1;      // write only, the file must exist
constexpr int kTifStreamReadWrite = 0x2;  // read and write, the file must exist
constexpr int kTifStreamCreate = 0x1000;  // read and write; created, or truncated

class CTifStream {
  public:
    virtual ~CTifStream();
    // 1 when the file is open, else 0.
    virtual int Open(const char* name, int mode) = 0;
    // 1 on success, 0 on failure (the data did not all reach the file).
    virtual int Close() = 0;
    // Bytes read (0 at the end or on failure).
    virtual int Read(void* buffer, int n) = 0;
    // Bytes written (0 on failure).
    virtual int Write(const void* buffer, int n) = 0;
    // New position, or a negative value. origin: 0 start, 1 current, 2 end.
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    // File length in bytes, or a negative value.
    virtual int64_t Length() = 0;
    // 0 on success: the file is cut, or extended with zero bytes.
    virtual int SetLength(int64_t n) = 0;
    // Current position, or a negative value.
    virtual int64_t Tell() = 0;
    // 1 when the file's data reached the disk, else 0.
    virtual int Flush() = 0;
};

class CTifFileStream : public CTifStream {
  public:
    CTifFileStream() = default;
    ~CTifFileStream() override;

    int Open(const char* name, int mode) override;
    int Close() override;
    int Read(void* buffer, int n) override;
    int Write(const void* buffer, int n) override;
    int64_t Seek(int64_t offset, int origin) override;
    int64_t Length() override;
    int SetLength(int64_t n) override;
    int64_t Tell() override;
    int Flush() override;

    // True when the last Open created the file or truncated an existing one.
    bool CreatedOrTruncated() const { return file_.CreatedOrTruncated(); }

  private:
    win::File file_;
};

}  // namespace imaging
