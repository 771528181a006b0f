/*
 * Writes a PDF front to back into a sink, compressing image data as it arrives, so nothing already
 * sent is revisited. The order is BeginDocument, then for each page BeginPage, its DrawImage calls
 * and EndPage, and last EndDocument. StartObject notes the byte offset of each object, and
 * EndDocument builds the cross-reference table from those notes. The first failure sticks: later
 * writes return false and the first error text is kept.
 */
#include "palvesto/pdf_stream.h"

#include <cstdio>

namespace palvesto {

namespace {

// BeginDocument reserves these two numbers first. The page objects and the trailer spell them out
// as "2 0 R" and "1 0 R", so they must change together.
constexpr int32_t kCatalog = 1;
constexpr int32_t kPages = 2;
constexpr size_t kOutChunk = 1 << 16;

// Fixed notation, because PDF numbers have no exponent form.
std::string Number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", v);
    return text;
}

}  // namespace

PdfStream::PdfStream(Sink sink) : sink_(std::move(sink)) {}

PdfStream::~PdfStream() {
    if (zsReady_)
        deflateEnd(&zs_);
}

// Returns false so that a caller can return its result directly.
bool PdfStream::Failed(const std::string& error) {
    if (!failed_)
        error_ = error;
    failed_ = true;
    return false;
}

bool PdfStream::Put(const void* data, size_t size) {
    if (failed_)
        return false;
    if (size == 0)
        return true;
    if (!sink_(static_cast<const uint8_t*>(data), size))
        return Failed("The printer did not take the page data");
    // Counted after the sink took the bytes: the object offsets and startxref depend on this being
    // the exact position in the output.
    offset_ += size;
    return true;
}

// Numbers start at 1, so object n has its offset at index n - 1. The number may be used in
// references before StartObject writes the object.
int32_t PdfStream::NewObject() {
    objectOffsets_.push_back(0);
    return static_cast<int32_t>(objectOffsets_.size());
}

bool PdfStream::StartObject(int32_t number) {
    objectOffsets_[static_cast<size_t>(number - 1)] = offset_;
    return Put(std::to_string(number) + " 0 obj\n");
}

bool PdfStream::BeginDocument() {
    objectOffsets_.clear();
    pages_.clear();
    NewObject();  // the catalog
    NewObject();  // the page tree
    // The four bytes above 127 mark the file as binary for programs that would otherwise treat it
    // as text.
    static const char kHeader[] = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    if (!zsReady_) {
        if (deflateInit(&zs_, 1) != Z_OK)
            return Failed("The page compressor could not start");
        zsReady_ = true;
    }
    out_.resize(kOutChunk);
    return Put(kHeader, sizeof kHeader - 1);
}

bool PdfStream::BeginPage(double widthPt, double heightPt) {
    pageWidth_ = widthPt;
    pageHeight_ = heightPt;
    content_.clear();
    images_.clear();
    return !failed_;
}

// Can be called repeatedly for one stream; zlib may hold data back until Z_FINISH. A Z_BUF_ERROR
// is no failure here, it means that there was nothing left to do.
bool PdfStream::Deflate(const uint8_t* data, size_t size, int flush) {
    zs_.next_in = const_cast<Bytef*>(data);
    zs_.avail_in = static_cast<uInt>(size);
    for (;;) {
        zs_.next_out = out_.data();
        zs_.avail_out = static_cast<uInt>(out_.size());
        const int r = deflate(&zs_, flush);
        if (r == Z_STREAM_ERROR)
            return Failed("The page compressor failed");
        const size_t produced = out_.size() - zs_.avail_out;
        if (!Put(out_.data(), produced))
            return false;
        streamBytes_ += produced;
        // When finishing, only Z_STREAM_END is the end. Otherwise a completely filled buffer may
        // hide waiting output, so the loop goes round again even with no input left.
        if (flush == Z_FINISH ? r == Z_STREAM_END : (zs_.avail_in == 0 && zs_.avail_out != 0))
            return true;
    }
}

// yPt counts down from the top of the page: on a page 842 points high, an image at 36 with height
// 100 gets its lower edge at 842 - 36 - 100 = 706.
bool PdfStream::DrawImage(double xPt, double yPt, double widthPt, double heightPt, int32_t width,
                          int32_t lines, const uint8_t* rgb, size_t stride) {
    if (failed_)
        return false;
    if (width <= 0 || lines <= 0)
        return true;
    const int32_t image = NewObject();
    // The compressed size is unknown when the dictionary is written, so /Length refers to this
    // second object, written after the stream.
    const int32_t length = NewObject();
    if (!StartObject(image) ||
        !Put("<< /Type /XObject /Subtype /Image /Width " + std::to_string(width) + " /Height " +
             std::to_string(lines) +
             " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode /Length " +
             std::to_string(length) + " 0 R >>\nstream\n"))
        return false;
    // Each image is a zlib stream of its own; the reset reuses the compressor's memory.
    deflateReset(&zs_);
    streamBytes_ = 0;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    if (stride == rowBytes) {
        if (!Deflate(rgb, rowBytes * static_cast<size_t>(lines), Z_NO_FLUSH))
            return false;
    } else {
        // Row by row, to leave the padding out: PDF expects the rows packed, width * 3 bytes each.
        for (int32_t y = 0; y < lines; ++y)
            if (!Deflate(rgb + static_cast<size_t>(y) * stride, rowBytes, Z_NO_FLUSH))
                return false;
    }
    if (!Deflate(nullptr, 0, Z_FINISH))
        return false;
    if (!Put("\nendstream\nendobj\n") || !StartObject(length) ||
        !Put(std::to_string(streamBytes_) + "\nendobj\n"))
        return false;
    images_.push_back(image);
    // PDF's origin is the paper's bottom left corner; an image fills the unit square, its
    // first row at the top.
    content_ += "q " + Number(widthPt) + " 0 0 " + Number(heightPt) + " " + Number(xPt) + " " +
                Number(pageHeight_ - yPt - heightPt) + " cm /Im" + std::to_string(image) +
                " Do Q\n";
    return true;
}

// Writes the collected drawing commands, then the page object that refers to them and to the
// images. A page without images becomes a blank sheet.
bool PdfStream::EndPage() {
    if (failed_)
        return false;
    const int32_t contents = NewObject();
    const int32_t page = NewObject();
    if (!StartObject(contents) || !Put("<< /Length " + std::to_string(content_.size()) +
                                       " >>\nstream\n" + content_ + "endstream\nendobj\n"))
        return false;
    std::string resources = "<< /XObject << ";
    for (int32_t image : images_)
        resources += "/Im" + std::to_string(image) + " " + std::to_string(image) + " 0 R ";
    resources += ">> >>";
    if (!StartObject(page) ||
        !Put("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + Number(pageWidth_) + " " +
             Number(pageHeight_) + "] /Resources " + resources + " /Contents " +
             std::to_string(contents) + " 0 R >>\nendobj\n"))
        return false;
    pages_.push_back(page);
    content_.clear();
    images_.clear();
    return true;
}

bool PdfStream::EndDocument() {
    if (failed_)
        return false;
    std::string kids;
    for (int32_t page : pages_)
        kids += std::to_string(page) + " 0 R ";
    // The page tree comes after the pages because /Kids needs all their numbers.
    if (!StartObject(kPages) ||
        !Put("<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages_.size()) +
             " >>\nendobj\n") ||
        !StartObject(kCatalog) || !Put("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"))
        return false;
    const uint64_t xref = offset_;
    // The count includes the free entry 0. One page with one image uses objects 1 to 6, giving "0
    // 7".
    std::string table =
        "xref\n0 " + std::to_string(objectOffsets_.size() + 1) + "\n0000000000 65535 f \n";
    for (uint64_t at : objectOffsets_) {
        char entry[32];
        // Readers find an entry by its position, so each must be exactly 20 bytes, the space
        // before the line end included.
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                      static_cast<unsigned long long>(at));
        table += entry;
    }
    table += "trailer\n<< /Size " + std::to_string(objectOffsets_.size() + 1) +
             " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return Put(table);
}

}  // namespace palvesto
