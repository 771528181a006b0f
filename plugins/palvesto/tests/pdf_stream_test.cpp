// The PDF stream of the CUPS surface: its cross-reference table points at its objects, the
// images are the rows given, and a sink that stops taking bytes stops the document.
#include "palvesto/pdf_stream.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <string>

using palvesto::PdfStream;

namespace {

// Builds small PDF documents in memory through PdfStream's write callback and checks the bytes
// that arrive. Write draws the same generated rows once per image on one page and hands the pixels
// back through `rgb`, so a caller can compare them with the file; the tests then follow offsets in
// the text or inflate an image with zlib. The calls run in a fixed order: document, page, images,
// end of page, end of document. The last test sets up its own stream, whose sink starts to refuse,
// and follows that failure through the remaining calls.
std::string Write(int32_t images, int32_t width, int32_t lines, std::vector<uint8_t>& rgb) {
    std::string out;
    PdfStream pdf([&](const uint8_t* d, size_t n) {
        out.append(reinterpret_cast<const char*>(d), n);
        return true;
    });
    rgb.resize(static_cast<size_t>(width) * 3 * lines);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = static_cast<uint8_t>(i * 7 + i / 13);
    EXPECT_TRUE(pdf.BeginDocument());
    EXPECT_TRUE(pdf.BeginPage(595.0, 842.0));
    for (int32_t k = 0; k < images; ++k)
        EXPECT_TRUE(pdf.DrawImage(10, 20 + 30 * k, 100, 30, width, lines, rgb.data(),
                                  static_cast<size_t>(width) * 3));
    EXPECT_TRUE(pdf.EndPage());
    EXPECT_TRUE(pdf.EndDocument());
    EXPECT_EQ(pdf.BytesWritten(), out.size());
    return out;
}

TEST(PalvestoPdf, CrossReferencesPointAtTheirObjects) {
    std::vector<uint8_t> rgb;
    const std::string pdf = Write(3, 17, 5, rgb);
    ASSERT_EQ(pdf.rfind("%PDF-1.4\n", 0), 0u);
    const size_t startxref = pdf.rfind("startxref\n");
    ASSERT_NE(startxref, std::string::npos);
    const size_t xref = std::stoul(pdf.substr(startxref + 10));
    ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
    int first = -1, count = 0;
    ASSERT_EQ(std::sscanf(pdf.c_str() + xref, "xref\n%d %d", &first, &count), 2);
    EXPECT_EQ(first, 0);
    // Each image takes two objects because its stream length is an object of its own; three images
    // give 1 + 2 + 6 + 2 = 11 entries.
    EXPECT_EQ(count, 1 + 2 + 3 * 2 + 2);  // free entry, catalog, pages, images, content, page
    // The inner find ends the "xref" line and the outer one the "0 11" line, so `table` is the
    // first byte of entry 0.
    const size_t table = pdf.find('\n', pdf.find('\n', xref) + 1) + 1;
    for (int i = 1; i < count; ++i) {
        // Entries are exactly 20 bytes, which lets entry i be reached by multiplication; the free
        // entry 0 is skipped.
        const std::string entry = pdf.substr(table + 20 * static_cast<size_t>(i), 20);
        ASSERT_EQ(entry.substr(10), " 00000 n \n") << i;
        const size_t at = std::stoul(entry.substr(0, 10));
        // The 6 is the length of " 0 obj": for object 10, eight characters are compared.
        EXPECT_EQ(pdf.compare(at, std::to_string(i).size() + 6, std::to_string(i) + " 0 obj"), 0)
            << i;
    }
    EXPECT_NE(pdf.find("/MediaBox [0 0 595.0000 842.0000]"), std::string::npos);
    // The second image's top is 50 points below the paper's top edge, 30 points high.
    EXPECT_NE(pdf.find("q 100.0000 0 0 30.0000 10.0000 762.0000 cm"), std::string::npos);
}

TEST(PalvestoPdf, ImagesHoldTheRowsGiven) {
    std::vector<uint8_t> rgb;
    const std::string pdf = Write(1, 33, 9, rgb);
    // Searching from the image's dictionary keeps the page's content stream from being taken
    // instead; 7 skips "stream\n".
    const size_t begin = pdf.find("stream\n", pdf.find("/Subtype /Image")) + 7;
    const size_t end = pdf.find("\nendstream", begin);
    ASSERT_NE(end, std::string::npos);
    // The 16 spare bytes let slightly overlong data inflate and then fail the comparison by its
    // size.
    std::vector<uint8_t> back(rgb.size() + 16);
    uLongf size = back.size();
    ASSERT_EQ(uncompress(back.data(), &size, reinterpret_cast<const Bytef*>(pdf.data() + begin),
                         end - begin),
              Z_OK);
    back.resize(size);
    EXPECT_EQ(back, rgb);
    // Its length object says how long the stream is.
    EXPECT_NE(pdf.find("\n" + std::to_string(end - begin) + "\nendobj"), std::string::npos);
}

TEST(PalvestoPdf, ASinkThatStopsStopsTheDocument) {
    size_t taken = 0;
    PdfStream pdf([&](const uint8_t*, size_t n) {
        // The limit is tested before the count grows, so the write that crosses 100 bytes is still
        // accepted and the next one is refused.
        if (taken > 100)
            return false;
        taken += n;
        return true;
    });
    ASSERT_TRUE(pdf.BeginDocument());
    ASSERT_TRUE(pdf.BeginPage(100, 100));
    std::vector<uint8_t> rgb(3 * 64 * 64, 0x5A);
    EXPECT_FALSE(pdf.DrawImage(0, 0, 10, 10, 64, 64, rgb.data(), 64 * 3));
    EXPECT_FALSE(pdf.Error().empty());
    // The failure has to persist: ending the page or the document after it must not report
    // success.
    EXPECT_FALSE(pdf.EndPage());
    EXPECT_FALSE(pdf.EndDocument());
}

}  // namespace
