// libtiff as an independent oracle for the row codecs (interop tests only): files written and
// read through its API, its raw strips and tiles, and its command-line tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zmtest {

struct OracleImage {
    int width = 0;
    int height = 0;
    int samples = 1;
    int bits = 1;
    std::vector<uint8_t> pixels;  // rows one after the other, each padded to a byte

    int64_t RowBytes() const { return (int64_t{width} * samples * bits + 7) / 8; }
};

// The layout and coding of a TIFF file and its raw strips or tiles, as libtiff reads them.
struct OracleFile {
    int width = 0, height = 0, samples = 1, bits = 1;
    int compression = 1;
    bool bigEndian = false;
    bool tiled = false;
    int rowsPerStrip = 0;               // strips
    int tileWidth = 0, tileLength = 0;  // tiles
    unsigned t4Options = 0;
    int fillOrder = 1;
    int predictor = 1;
    std::vector<std::string> raw;      // the stored bytes of every strip or tile
    std::vector<std::string> decoded;  // what libtiff decodes from each (samples in native order)
};

// Test images: a 1-bit separation-like picture, 8-bit grey, RGB and 16-bit grey.
OracleImage MakeOracleImage(int width, int height, int samples, int bits, uint32_t seed);

// Writes an image through libtiff (uncompressed unless `compression` says otherwise, with
// `t4Options` or `predictor` where given), MinIsWhite for 1-bit data, in one strip per
// `rowsPerStrip` rows. False when libtiff refuses.
bool OracleWrite(const std::string& path, const OracleImage& img, int compression = 1,
                 int rowsPerStrip = 0, bool bigEndian = false, unsigned t4Options = 0,
                 int predictor = 1);

// Reads the file's layout, raw strips or tiles and libtiff's decoding of them.
bool OracleRead(const std::string& path, OracleFile& out);

// Writes a file from coded strips (or tiles), libtiff only laying them out.
struct RawLayout {
    int width = 0, height = 0, samples = 1, bits = 1;
    int compression = 1;
    int rowsPerStrip = 0;
    int tileWidth = 0, tileLength = 0;  // non-zero: the pieces are tiles
    unsigned t4Options = 0;
    int predictor = 1;
};
bool OracleWriteRaw(const std::string& path, const RawLayout& layout,
                    const std::vector<std::string>& pieces);

// Runs a tool: `words` (the program and its options, split at blanks) and then `paths`.
// Returns its exit status; `output` gets what it printed (both streams).
int RunTool(const std::string& words, const std::vector<std::string>& paths,
            std::string* output = nullptr);

// What `tiffinfo -D` prints to its error stream for a file: nothing for a file libtiff reads
// without a complaint.
std::string LibtiffComplaints(const std::string& path);

// A fresh folder for one test's files, removed with the object.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

}  // namespace zmtest
