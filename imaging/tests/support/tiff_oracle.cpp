/*
 * Uses libtiff to write, lay out and read back TIFF files, so that another implementation can
 * judge them. MakeOracleImage gives a repeatable picture, OracleWrite codes it through libtiff,
 * and OracleWriteRaw stores pieces that are already coded. OracleRead returns the tags with each
 * piece both as stored and as decoded. Both writers call SetLayout before the coding options, and
 * the file is finished when the TiffPtr closes it on return. RunTool and LibtiffComplaints reach
 * the command-line tools instead of the API.
 */
#include "support/tiff_oracle.h"

#include "testsupport/run_command.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

namespace zmtest {

namespace {

struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

void Quiet(const char*, const char*, va_list) {}

TiffPtr Open(const std::string& path, const char* mode) {
    // Warnings about private tags and the like are not what these tests look at.
    TIFFSetWarningHandler(Quiet);
    return TiffPtr(TIFFOpen(path.c_str(), mode));
}

// Must come before the options of a coding: libtiff knows tags such as Group3Options and Predictor
// only once Compression has chosen the codec that defines them.
void SetLayout(TIFF* t, int width, int height, int samples, int bits, int compression) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                 samples == 3 ? PHOTOMETRIC_RGB
                              : (bits == 1 ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK));
    TIFFSetField(t, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
    // The interop tests give their own files 2400 as well, so the resolution tags agree when
    // tiffcmp compares them.
    TIFFSetField(t, TIFFTAG_XRESOLUTION, 2400.0);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, 2400.0);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
}

}  // namespace

// The same arguments give the same pixels. The seed reaches only the noisy patches and the low
// bits of 16-bit samples; the rest depends on position and size.
OracleImage MakeOracleImage(int width, int height, int samples, int bits, uint32_t seed) {
    OracleImage img{width, height, samples, bits, {}};
    const int64_t rowBytes = img.RowBytes();
    img.pixels.assign(static_cast<size_t>(rowBytes * height), 0);
    uint32_t h = seed * 2654435761u + 7;
    auto noise = [&h]() {
        h ^= h << 13;
        h ^= h >> 17;
        h ^= h << 5;
        return h;
    };
    for (int y = 0; y < height; ++y) {
        uint8_t* row = &img.pixels[static_cast<size_t>(y * rowBytes)];
        for (int x = 0; x < width; ++x) {
            // A tone that changes over the picture, with solid, empty and noisy patches.
            int tone = (x * 255 / std::max(1, width - 1) + y * 3) % 256;
            // The order decides where patches overlap: the top left corner meets all three
            // conditions and becomes solid.
            if ((x / 40 + y / 30) % 7 == 0)
                tone = 255;
            else if ((x / 50 + y / 20) % 5 == 0)
                tone = 0;
            else if ((x / 30 + y / 40) % 6 == 0)
                tone = static_cast<int>(noise() & 0xFF);
            if (bits == 1) {
                // A halftone dot in a cell of 12 by 12 pixels, with u and v from -6 to 5. Tone 0
                // inks nothing, tone 128 inks squared distances up to 36, and tone 255 leaves out
                // only the corner at 72.
                int u = x % 12 - 6, v = y % 12 - 6;
                bool ink = (u * u + v * v) * 255 < tone * 72;
                if (ink)
                    row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                continue;
            }
            for (int s = 0; s < samples; ++s) {
                // The samples of a pixel differ, so swapped channels show: tone 200 gives 200, 29
                // and 114.
                int value = (tone + s * 85) % 256;
                if (bits == 8) {
                    row[x * samples + s] = static_cast<uint8_t>(value);
                } else {
                    // Multiplying by 257 puts the same byte in both halves, 100 becoming 0x6464.
                    // The noise in the low six bits makes the halves differ, so a byte order
                    // mistake can be seen.
                    uint16_t v16 = static_cast<uint16_t>(value * 257 + (noise() & 0x3F));
                    std::memcpy(&row[(x * samples + s) * 2], &v16, 2);  // native order
                }
            }
        }
    }
    return img;
}

bool OracleWrite(const std::string& path, const OracleImage& img, int compression, int rowsPerStrip,
                 bool bigEndian, unsigned t4Options, int predictor) {
    TiffPtr t = Open(path, bigEndian ? "wb" : "wl");
    if (!t)
        return false;
    SetLayout(t.get(), img.width, img.height, img.samples, img.bits, compression);
    TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, rowsPerStrip > 0 ? rowsPerStrip : img.height);
    if (t4Options)
        TIFFSetField(t.get(), TIFFTAG_GROUP3OPTIONS, t4Options);
    if (predictor != 1)
        TIFFSetField(t.get(), TIFFTAG_PREDICTOR, predictor);
    const int64_t rowBytes = img.RowBytes();
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    for (int y = 0; y < img.height; ++y) {
        // libtiff may swap or difference the scanline in place, so it gets a copy and the picture
        // stays fit for later comparison.
        std::memcpy(row.data(), &img.pixels[static_cast<size_t>(y * rowBytes)], row.size());
        if (TIFFWriteScanline(t.get(), row.data(), static_cast<uint32_t>(y), 0) < 0)
            return false;
    }
    return true;
}

bool OracleRead(const std::string& path, OracleFile& f) {
    TiffPtr t = Open(path, "r");
    if (!t)
        return false;
    // libtiff stores through these pointers in each tag's own type: 32 bits for the sizes and T.4
    // options, 16 for the rest. Another type would leave part unset or overwrite a neighbour.
    uint32_t w = 0, h = 0;
    uint16_t spp = 1, bps = 1, comp = 1, fill = 1, pred = 1;
    uint32_t t4 = 0;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_COMPRESSION, &comp);
    TIFFGetFieldDefaulted(t.get(), TIFFTAG_FILLORDER, &fill);
    // These two tags belong to certain codecs, so they are asked for only there; elsewhere the
    // defaults 0 and 1 stand.
    if (comp == COMPRESSION_CCITTFAX3)
        TIFFGetField(t.get(), TIFFTAG_GROUP3OPTIONS, &t4);
    if (comp == COMPRESSION_LZW || comp == COMPRESSION_ADOBE_DEFLATE || comp == COMPRESSION_DEFLATE)
        TIFFGetFieldDefaulted(t.get(), TIFFTAG_PREDICTOR, &pred);
    f = OracleFile{};
    f.width = static_cast<int>(w);
    f.height = static_cast<int>(h);
    f.samples = spp;
    f.bits = bps;
    f.compression = comp;
    f.bigEndian = TIFFIsBigEndian(t.get()) != 0;
    f.tiled = TIFFIsTiled(t.get()) != 0;
    f.t4Options = t4;
    f.fillOrder = fill;
    f.predictor = pred;
    const bool tiled = f.tiled;
    uint32_t pieces = tiled ? TIFFNumberOfTiles(t.get()) : TIFFNumberOfStrips(t.get());
    if (tiled) {
        uint32_t tw = 0, tl = 0;
        TIFFGetField(t.get(), TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(t.get(), TIFFTAG_TILELENGTH, &tl);
        f.tileWidth = static_cast<int>(tw);
        f.tileLength = static_cast<int>(tl);
    } else {
        uint32_t rps = 0;
        TIFFGetFieldDefaulted(t.get(), TIFFTAG_ROWSPERSTRIP, &rps);
        // Without the tag libtiff reports the largest 32-bit number, which the min turns into the
        // image height.
        f.rowsPerStrip = static_cast<int>(std::min(rps, h));
    }
    const tmsize_t pieceSize = tiled ? TIFFTileSize(t.get()) : TIFFStripSize(t.get());
    // The array belongs to libtiff and lasts only while the file is open.
    const uint64_t* sizes = nullptr;
    TIFFGetField(t.get(), tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &sizes);
    for (uint32_t i = 0; i < pieces; ++i) {
        std::string raw(static_cast<size_t>(sizes ? sizes[i] : 0), '\0');
        tmsize_t got = tiled ? TIFFReadRawTile(t.get(), i, raw.data(), raw.size())
                             : TIFFReadRawStrip(t.get(), i, raw.data(), raw.size());
        if (got < 0)
            return false;
        raw.resize(static_cast<size_t>(got));
        f.raw.push_back(raw);
        // The buffer has the size of a full piece and is then cut to what was decoded: the last
        // strip of 150 rows in strips of 23 holds only 12.
        std::string dec(static_cast<size_t>(pieceSize), '\0');
        got = tiled ? TIFFReadEncodedTile(t.get(), i, dec.data(), pieceSize)
                    : TIFFReadEncodedStrip(t.get(), i, dec.data(), pieceSize);
        if (got < 0)
            return false;
        dec.resize(static_cast<size_t>(got));
        f.decoded.push_back(dec);
    }
    return true;
}

// The pieces are stored as given, without passing through an encoder, and their index is their
// strip or tile number. Whether the tags match the coded data is up to the caller.
bool OracleWriteRaw(const std::string& path, const RawLayout& l,
                    const std::vector<std::string>& pieces) {
    TiffPtr t = Open(path, "wl");
    if (!t)
        return false;
    SetLayout(t.get(), l.width, l.height, l.samples, l.bits, l.compression);
    if (l.tileWidth) {
        TIFFSetField(t.get(), TIFFTAG_TILEWIDTH, l.tileWidth);
        TIFFSetField(t.get(), TIFFTAG_TILELENGTH, l.tileLength);
    } else {
        TIFFSetField(t.get(), TIFFTAG_ROWSPERSTRIP, l.rowsPerStrip);
    }
    if (l.t4Options)
        TIFFSetField(t.get(), TIFFTAG_GROUP3OPTIONS, l.t4Options);
    if (l.predictor != 1)
        TIFFSetField(t.get(), TIFFTAG_PREDICTOR, l.predictor);
    for (size_t i = 0; i < pieces.size(); ++i) {
        auto* data = const_cast<char*>(pieces[i].data());
        tmsize_t n = static_cast<tmsize_t>(pieces[i].size());
        tmsize_t put = l.tileWidth ? TIFFWriteRawTile(t.get(), static_cast<uint32_t>(i), data, n)
                                   : TIFFWriteRawStrip(t.get(), static_cast<uint32_t>(i), data, n);
        if (put != n)
            return false;
    }
    return true;
}

// There is no quoting in words, so a name with a blank must come in paths. Those follow all the
// words, which lets a trailing option take the first path as its argument.
int RunTool(const std::string& words, const std::vector<std::string>& paths, std::string* output) {
    std::vector<std::string> args;
    std::istringstream in(words);
    for (std::string w; in >> w;)
        args.push_back(w);
    args.insert(args.end(), paths.begin(), paths.end());
    std::string text;
    int status = RunCommand(args, text, true);
    if (output)
        *output = text;
    return status;
}

// With standard output discarded, only the error stream is left to capture. The path arrives as $0
// in quotes, so the shell does not split it. A failing exit adds its own text, so a silent failure
// still shows.
std::string LibtiffComplaints(const std::string& path) {
    std::string text;
    if (RunCommand({"sh", "-c", "tiffinfo -D \"$0\" >/dev/null", path}, text, true) != 0)
        text += "(tiffinfo failed)";
    return text;
}

TempFolder::TempFolder() {
    // mkdtemp replaces the X characters inside tmpl itself, so tmpl holds the real name
    // afterwards. An empty dir_ marks failure.
    std::string tmpl = (std::filesystem::temp_directory_path() / "zm-codec-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
}

TempFolder::~TempFolder() {
    // With an error code remove_all reports a failed removal without throwing, which a destructor
    // must not do.
    std::error_code ec;
    if (!dir_.empty())
        std::filesystem::remove_all(dir_, ec);
}

}  // namespace zmtest
