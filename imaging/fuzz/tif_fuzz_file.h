// Shared driver of the fuzz targets that reach the row codecs through CTifFile. An input is
// four bytes of parameters and then the coded data of a strip file:
//   byte 0  options of the family (see each target)
//   byte 1-2  row width - 1, little-endian, modulo the family's widest row
//   byte 3  bits 0-1 strips - 1; bit 2 a big-endian file; bits 3-7 rows per strip - 1
// The data is shared out among the strips; a file around them, with the family's tags, is
// opened by CTifFile and every row read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/tif_file.h"
#include "platform/paths.h"
#include "testsupport/fuzz_scratch.h"
#include "testsupport/tiff_builder.h"

namespace tiffuzz {

using namespace imaging;

struct Layout {
    int compression = 1;
    int samples = 1;
    int bits = 1;
    int photometric = 0;
    unsigned t4Options = 0;  // 292, written when not 0
    int fillOrder = 1;       // 266, written when not 1
    int predictor = 1;       // 317, written when not 1
};

inline int Run(const uint8_t* data, size_t size, int maxWidth, const Layout& l) {
    static zmtest::FuzzScratch scratch("tifcodec");
    static const std::string path = scratch.dir + "/in.tif";
    if (size < 4)
        return 0;
    const int width = 1 + (data[1] | data[2] << 8) % maxWidth;
    const int strips = 1 + (data[3] & 3);
    const bool big = (data[3] & 4) != 0;
    const int rowsPerStrip = 1 + (data[3] >> 3);
    const int height = strips * rowsPerStrip;
    std::vector<std::string> pieces;
    const size_t payload = size - 4, share = payload / strips;
    for (int s = 0; s < strips; ++s) {
        size_t from = 4 + s * share;
        size_t n = s == strips - 1 ? payload - s * share : share;
        pieces.emplace_back(reinterpret_cast<const char*>(data + from), n);
    }
    zmtest::TiffBuilder b(big);
    b.Long(256, {static_cast<uint32_t>(width)});
    b.Long(257, {static_cast<uint32_t>(height)});
    b.Short(258,
            std::vector<uint32_t>(static_cast<size_t>(l.samples), static_cast<uint32_t>(l.bits)));
    b.Short(259, {static_cast<uint32_t>(l.compression)});
    b.Short(262, {static_cast<uint32_t>(l.photometric)});
    if (l.fillOrder != 1)
        b.Short(266, {static_cast<uint32_t>(l.fillOrder)});
    b.Short(277, {static_cast<uint32_t>(l.samples)});
    b.Long(278, {static_cast<uint32_t>(rowsPerStrip)});
    b.Short(284, {1});
    if (l.t4Options)
        b.Long(292, {l.t4Options});
    if (l.predictor != 1)
        b.Short(317, {static_cast<uint32_t>(l.predictor)});
    const std::string file = b.StripsLast(pieces);
    scratch.WriteFile(path, file.data(), file.size());
    CTifFile f;
    if (!f.Open(win::ToWindowsPath(path).c_str()))
        return 0;
    ZMIMGINFO info;
    f.GetImgInfo(&info);
    std::vector<uint8_t> rows(static_cast<size_t>(info.rowBytes) * height);
    f.ReadLines(rows.data(), height);
    // Again from the middle: the strip is started over.
    if (f.SeekLine(height / 2))
        f.ReadLine(rows.data());
    f.Close();
    return 0;
}

// LZW and Deflate: byte 0 bit 0 Predictor 2, bits 1-2 samples per pixel - 1, bit 3 16-bit
// samples (else 8-bit).
inline int RunPredicted(const uint8_t* data, size_t size, int compression) {
    if (size < 1)
        return 0;
    Layout l;
    l.compression = compression;
    l.samples = 1 + ((data[0] >> 1) & 3);
    l.bits = (data[0] & 8) ? 16 : 8;
    l.photometric = l.samples == 3 ? 2 : 1;
    l.predictor = (data[0] & 1) ? 2 : 1;
    return Run(data, size, 512, l);
}

}  // namespace tiffuzz
