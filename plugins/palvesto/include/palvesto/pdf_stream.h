// A PDF document written front to back into a byte sink as it is drawn, never held whole:
// each run of rows becomes an image (DeviceRGB, 8 bits, Flate at level 1) placed on the
// page where it is drawn; the page's content, the page tree and the cross-reference table
// follow at the end. What stays in memory is one compressor and a few numbers per image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

namespace palvesto {

class PdfStream {
  public:
    // The sink takes the document's bytes in order; false stops the document.
    using Sink = std::function<bool(const uint8_t* data, size_t size)>;

    explicit PdfStream(Sink sink);
    ~PdfStream();
    PdfStream(const PdfStream&) = delete;
    PdfStream& operator=(const PdfStream&) = delete;

    // Every call answers false once writing failed; Error() says why.
    bool BeginDocument();
    // A page of the paper's size in points (1/72 inch).
    bool BeginPage(double widthPt, double heightPt);
    // An image of `width` x `lines` RGB pixels (rows `stride` bytes apart) placed with its
    // top left corner at (xPt, yPt) from the paper's top left, `widthPt` x `heightPt` large.
    bool DrawImage(double xPt, double yPt, double widthPt, double heightPt, int32_t width,
                   int32_t lines, const uint8_t* rgb, size_t stride);
    bool EndPage();
    bool EndDocument();

    const std::string& Error() const { return error_; }
    uint64_t BytesWritten() const { return offset_; }

  private:
    bool Put(const void* data, size_t size);
    bool Put(const std::string& text) { return Put(text.data(), text.size()); }
    int32_t NewObject();
    bool StartObject(int32_t number);
    bool Deflate(const uint8_t* data, size_t size, int flush);
    bool Failed(const std::string& error);

    Sink sink_;
    std::string error_;
    bool failed_ = false;
    uint64_t offset_ = 0;
    std::vector<uint64_t> objectOffsets_;  // by object number - 1; 0 until written
    std::vector<int32_t> pages_;
    double pageWidth_ = 0, pageHeight_ = 0;
    std::string content_;          // the current page's drawing operators
    std::vector<int32_t> images_;  // the current page's image objects
    z_stream zs_{};
    bool zsReady_ = false;
    std::vector<uint8_t> out_;  // compressed bytes waiting for the sink
    uint64_t streamBytes_ = 0;
};

}  // namespace palvesto
