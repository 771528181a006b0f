// Reads arbitrary bytes as a TIFF file: every row, a seek, turned rows, the colour map; a
// file that opens is then written again with its own image information and read back.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/tif_file.h"
#include "platform/paths.h"
#include "testsupport/fuzz_scratch.h"

using namespace imaging;

namespace {

// Bytes of rows delivered per input at most, so that every input is quick; a row counts as
// at least kRowCost bytes, since narrow rows cost more per byte (millions of 5-byte rows
// are read, written and read again otherwise).
constexpr int64_t kBudget = int64_t{16} << 20;
constexpr int64_t kRowCost = 256;

int64_t RowCost(const ZMIMGINFO& info) {
    return std::max<int64_t>(info.rowBytes, kRowCost);
}

void Turned(CTifFile& f, const ZMIMGINFO& info) {
    int64_t bits = int64_t{info.samplesPerPixel} * info.bitsPerSample;
    int64_t outRowBytes = bits == 1 ? (int64_t{info.height} + 7) / 8 : info.height * bits / 8;
    int n = static_cast<int>(std::min<int64_t>(info.width, 9));
    if (outRowBytes * n > kBudget || RowCost(info) * info.height > kBudget)
        return;
    // Room for the turned rows and for the one plain row read after them.
    std::vector<uint8_t> rows(
        static_cast<size_t>(std::max(outRowBytes * n, int64_t{info.rowBytes})) + 1);
    f.ReadLinesR90(rows.data(), 0, n);
    f.ReadLinesR270(rows.data(), info.width - n, n);
    f.SeekLine(info.height / 2);
    f.ReadLine(rows.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zmtest::FuzzScratch scratch("tif");
    static const std::string in = scratch.dir + "/in.tif";
    static const std::string out = scratch.dir + "/out.tif";
    scratch.WriteFile(in, data, size);
    CTifFile f;
    if (!f.Open(win::ToWindowsPath(in).c_str()))
        return 0;
    ZMIMGINFO info;
    f.GetImgInfo(&info);
    int rows = static_cast<int>(std::min<int64_t>(info.height, kBudget / RowCost(info)));
    std::vector<uint8_t> image(static_cast<size_t>(info.rowBytes) * std::max(rows, 1));
    int got = f.ReadLines(image.data(), rows);
    win::RGBQUAD map[256];
    f.GetColorMap(256, map);
    Turned(f, info);
    f.Close();

    if (got < 1 || info.tiled)
        return 0;
    CTifFile w;
    info.rowsPerStrip = std::max(1, got / 3);
    info.height = got;
    if (!w.Create(win::ToWindowsPath(out).c_str(), &info))
        return 0;
    w.SetColorMap(256, map);
    w.WriteLines(image.data(), got);
    if (w.Close()) {
        CTifFile r;
        if (r.Open(win::ToWindowsPath(out).c_str()))
            r.ReadLines(image.data(), got);
    }
    return 0;
}
