// Error-diffusion halftoning of 8-bit rows (one channel, or several interleaved) to 1-bit.
//
// 0 is no ink and 255 full ink; a set output bit is a dot. Four kernels (Floyd-Steinberg,
// Xerox, Special, Random), each with a one-channel class, an N-channel class and two
// four-channel CMYK variants. A halftoner is made for one image, fed its rows in order with
// one Process call per row, and deleted; its error row, carry and direction persist from row
// to row.
#pragma once

#include <cstdint>
#include <memory>

#include "imaging/random_mt.h"

namespace imaging {

// Kernel numbers.
constexpr int DITHER_FS = 0;
constexpr int DITHER_XEROX = 1;
constexpr int DITHER_SPECIAL = 2;
constexpr int DITHER_RANDOM = 3;

// Flag bits. Other bits are carried and ignored.
constexpr unsigned DITHER_FLAG_BIDIRECT = 0x1;    // the direction flips after every row
constexpr unsigned DITHER_FLAG_CMYK32 = 0x10000;  // four channels: K first
constexpr unsigned DITHER_FLAG_CMY_K = 0x20000;   // four channels: full C, M and Y make K

class CErrorDiffusion {
  public:
    virtual ~CErrorDiffusion();
    // src holds width pixels of `channels` interleaved bytes; dstRows[c] receives the 1-bit
    // row of channel c, (width + 7) / 8 bytes, every byte written whole, bits past the width
    // 0. Returns 1.
    virtual int Process(const unsigned char* src, unsigned char** dstRows) = 0;
    // Allocates and zeroes the buffers and starts left to right; 0 when memory is short or
    // the sizes are unusable.
    virtual int Init(int width, int height, int channels, unsigned flags);

    int Channels() const { return channels_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    unsigned Flags() const { return flags_; }
    int Direction() const { return direction_; }

  protected:
    // guard: error-row entries per channel kept on each side of the row.
    explicit CErrorDiffusion(int guard) : guard_(guard) {}
    CErrorDiffusion(const CErrorDiffusion&) = delete;
    CErrorDiffusion& operator=(const CErrorDiffusion&) = delete;

    // Zeroes the guard entries (they only ever receive error that no pixel reads).
    void ClearGuards();
    // Flips the direction after a row when the rows run both ways.
    void EndRow() {
        if (flags_ & DITHER_FLAG_BIDIRECT)
            direction_ ^= 1;
    }

    int32_t channels_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::unique_ptr<int32_t[]> buffer_;   // carries, then the error row with its guards
    int32_t* carry_ = nullptr;            // one per channel
    int32_t* error_ = nullptr;            // entry of pixel 0, channel 0
    std::unique_ptr<uint8_t[]> pending_;  // output bits per channel (channels > 1)
    uint32_t flags_ = 0;
    int32_t direction_ = 0;  // 0 left to right, 1 right to left
    int guard_;
};

// --- Floyd-Steinberg: 7 ahead, 3 below-behind, 5 below, 1 below-ahead, of 16 --------------
class CDitherFS : public CErrorDiffusion {
  public:
    CDitherFS() : CErrorDiffusion(1) {}
    int Process(const unsigned char* src, unsigned char** dstRows) override;
};
class CDitherFSMulti : public CDitherFS {
  public:
    int Process(const unsigned char* src, unsigned char** dstRows) override;
};
class CDitherFSCmyk32 : public CDitherFS {
  public:
    int Process(const unsigned char* src, unsigned char** dstRows) override;
};
class CDitherFSCmyK : public CDitherFS {
  public:
    int Process(const unsigned char* src, unsigned char** dstRows) override;
};

// --- Xerox: 4 ahead, 2 below, 1 below-behind-1, 1 below-behind-3, of 8 --------------------
class CDitherXerox : public CErrorDiffusion {
  public:
    CDitherXerox() : CErrorDiffusion(3) {}
    int Process(const unsigned char* src, unsigned char** dstRows) override;
};
class CDitherXeroxMulti : public CDitherXerox {
  public:
    int Process(const unsigned char* src, unsigned char** dstRows) override;
};
class CDitherXeroxCmyk32 : public CDitherXerox {
  public:
    int Process(const unsigned char* src, unsigned char** dstRows) override;
};
class CDitherXeroxCmyK : public CDitherXerox {
  public:
    int Process(const unsigned char* src, unsigned char** dstRows) override;
};

// --- Special: 8 ahead, 4 below, 2, 1 and 1 below-behind 1, 2 and 3, of 16 -----------------
class CDitherSpecial : public CErrorDiffusion {
  public:
    CDitherSpecial() : CErrorDiffusion(3) {}
    int Process(const unsigned char* src, unsigned char** dstRows) override;
};
class CDitherSpecialMulti : public CDitherSpecial {
  public:
    int Process(const unsigned char* src, unsigned char** dstRows) override;
};
class CDitherSpecialCmyk32 : public CDitherSpecial {
  public:
    int Process(const unsigned char* src, unsigned char** dstRows) override;
};
class CDitherSpecialCmyK : public CDitherSpecial {
  public:
    int Process(const unsigned char* src, unsigned char** dstRows) override;
};

// --- Random: ahead and below share 5 and 3 eighths in an order drawn per pixel ------------
class CDitherRandom : public CErrorDiffusion {
  public:
    // Seeded with the current time in whole seconds.
    CDitherRandom();
    int Process(const unsigned char* src, unsigned char** dstRows) override;

  protected:
    CRandomMT random_;
};
class CDitherRandomMulti : public CDitherRandom {
  public:
    int Process(const unsigned char* src, unsigned char** dstRows) override;
};
class CDitherRandomCmyk32 : public CDitherRandom {
  public:
    int Process(const unsigned char* src, unsigned char** dstRows) override;
};
class CDitherRandomCmyK : public CDitherRandom {
  public:
    int Process(const unsigned char* src, unsigned char** dstRows) override;
};

// A new halftoner (deleted by the caller) or null for a method outside 0..3, short memory or
// a failed Init. One channel gives the kernel's one-channel class; four channels the
// DITHER_FLAG_CMYK32 variant when that bit is set, else the DITHER_FLAG_CMY_K one when that
// bit is set; every other case the N-channel class.
CErrorDiffusion* CreateDither(int width, int height, int channels, int method, unsigned flags);

}  // namespace imaging
