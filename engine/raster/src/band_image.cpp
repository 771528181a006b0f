#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "band_device_internal.h"
#include "engine/raster/band_device.h"
#include "engine/raster/bit_lines.h"
#include "platform/byte_order.h"

using namespace imaging;

namespace engine {

// --- Images ------------------------------------------------------------------------------

namespace {

// The job's open file of an image for a way of reading; null when it does not open (which is
// remembered, so that a missing file is reported once).
CTifFile* OpenImage(BandDevice& dev, const std::string& path, int32_t reader) {
    if (TiffCacheEntry* known = TiffCacheLookup(dev.tiffs, path, reader))
        return known->file.get();
    auto file = std::unique_ptr<CTifFile>(new (std::nothrow) CTifFile);
    if (!file || !file->Open(path.c_str())) {
        std::fprintf(stderr, "PlaceImage: can't open image %s\n", path.c_str());
        TiffCacheAdd(dev.tiffs, path, nullptr, reader);
        return nullptr;
    }
    return TiffCacheAdd(dev.tiffs, path, std::move(file), reader)->file.get();
}

void MirrorRow(uint8_t* row, int64_t bytes, int64_t pixelBits) {
    switch (pixelBits) {
        case 1:
            MirrorBitLine(row, static_cast<size_t>(bytes));
            break;
        case 8:
            ReverseBytes(row, static_cast<size_t>(bytes));
            break;
        case 24:
            Reverse3ByteGroups(row, static_cast<size_t>(bytes));
            break;
        case 32:
            Reverse4ByteGroups(row, static_cast<size_t>(bytes));
            break;
        default:
            break;  // other pixel sizes are not mirrored
    }
}

// How one placed image's rows go into band lines.
struct Placement {
    int64_t px = 0;            // page pixel of the image's (turned) left column
    int64_t vx0 = 0, vx1 = 0;  // visible page pixels vx0 .. vx1 - 1
    int64_t lead = 0;          // 1 bit: bits before the first pixel of a delivered row
    int64_t rowBytes = 0;      // bytes of a delivered row
    int64_t origin = 0;        // 1 bit, byte-rounded: page pixel of a row's first pixel
    bool precise = false, overprint = false;

    void CopyRow(BandDevice& dev, int32_t y, const uint8_t* row) const {
        uint8_t* line = dev.Line(y);
        if (dev.bitsPerPixel == 1) {
            if (precise) {
                CopyBitRun(line, row, vx0, lead + (vx0 - px), vx1 - vx0, overprint);
                return;
            }
            // Whole bytes: band byte b takes byte b - origin / 8 of the row as it is without
            // its leading bits, so that the first pixel lies on the origin at every turn.
            const int64_t shift = origin / 8;
            const int64_t b0 = std::max(vx0 / 8, shift);
            const int64_t b1 = std::min({(vx1 + 7) / 8, int64_t{dev.rowBytes}, shift + rowBytes});
            if (b1 <= b0)
                return;
            const uint8_t* src = row + (b0 - shift);
            if (lead == 0) {
                if (overprint) {
                    for (int64_t i = 0; i < b1 - b0; ++i)
                        line[b0 + i] |= src[i];
                } else {
                    std::memcpy(line + b0, src, static_cast<size_t>(b1 - b0));
                }
                return;
            }
            // Eight bytes at a time while the row has the byte after them, then byte by byte;
            // past the row's end come zeros.
            const int64_t n = b1 - b0;
            const int64_t after = row + rowBytes - src;  // row bytes from src on
            uint8_t* out = line + b0;
            int64_t i = 0;
            for (; i + 8 < after && i + 8 <= n; i += 8) {
                const uint64_t bits = win::LoadBe64(src + i) << lead | src[i + 8] >> (8 - lead);
                win::StoreBe64(out + i, overprint ? win::LoadBe64(out + i) | bits : bits);
            }
            for (; i < n; ++i) {
                const uint8_t next = i + 1 < after ? src[i + 1] : 0;
                const auto bits = static_cast<uint8_t>(src[i] << lead | next >> (8 - lead));
                out[i] = overprint ? static_cast<uint8_t>(out[i] | bits) : bits;
            }
            return;
        }
        // Whole bytes, replacing the band's, cut to both rows.
        const int64_t bytesPerPixel = dev.bitsPerPixel / 8;
        const int64_t d = vx0 * bytesPerPixel, s = (vx0 - px) * bytesPerPixel;
        const int64_t n =
            std::min({(vx1 - vx0) * bytesPerPixel, int64_t{dev.rowBytes} - d, rowBytes - s});
        if (n > 0 && s >= 0)
            std::memcpy(line + d, row + s, static_cast<size_t>(n));
    }
};

}  // namespace

int PlaceImage(BandDevice& dev, const std::string& path, const double place[4],
               const double clip[4], int32_t rotation, bool overprint, bool precise) {
    if (!dev.buffer)
        return 0;
    const double s = BandDevicePointScale(dev);
    const int64_t px = TruncCoord(place[0] * s), py = TruncCoord(place[1] * s);
    int64_t cx0 = TruncCoord(clip[0] * s), cx1 = TruncCoord(clip[2] * s);
    int64_t cy0 = TruncCoord(clip[1] * s), cy1 = TruncCoord(clip[3] * s);
    if (cx0 > cx1)
        std::swap(cx0, cx1);
    if (cy0 > cy1)
        std::swap(cy0, cy1);
    cx0 = std::clamp<int64_t>(cx0, 0, dev.width);
    cx1 = std::clamp<int64_t>(cx1, 0, dev.width);
    cy0 = std::clamp<int64_t>(cy0, 0, dev.height);
    cy1 = std::clamp<int64_t>(cy1, 0, dev.height);
    const int64_t rowLo = std::max<int64_t>(cy0, dev.firstLine);
    const int64_t rowHi = std::min<int64_t>(cy1, dev.endLine);
    if (rowLo >= rowHi || cx0 >= cx1)
        return 0;

    int32_t turn = ((rotation % 360) + 360) % 360;
    if (turn != 90 && turn != 180 && turn != 270)
        turn = 0;
    const int32_t reader = turn == 90 ? kTiffReadR90 : turn == 270 ? kTiffReadR270 : kTiffReadRows;
    CTifFile* file = OpenImage(dev, path, reader);
    if (!file) {
        ++dev.imageFailures;
        dev.imageError = "Image (" + path + ") can't be opened";
        return 0;
    }
    ZMIMGINFO info{};
    file->GetImgInfo(&info);
    const int64_t pixelBits = int64_t{info.samplesPerPixel} * info.bitsPerSample;
    if (info.width <= 0 || info.height <= 0 || pixelBits <= 0)
        return 0;
    // A 1-bit band takes 1-bit images only: the bytes of any other would land as pixels.
    if (dev.bitsPerPixel == 1 && pixelBits != 1)
        return 0;

    const bool turned = turn == 90 || turn == 270;
    const int64_t tw = turned ? info.height : info.width;
    const int64_t th = turned ? info.width : info.height;
    Placement pl;
    pl.px = px;
    pl.precise = precise;
    pl.overprint = overprint;
    pl.rowBytes = (tw * pixelBits + 7) / 8;
    if (pixelBits == 1 && (turn == 90 || turn == 180))
        pl.lead = 8 * pl.rowBytes - tw;
    const int64_t r0 = std::max(rowLo, py), r1 = std::min(rowHi, py + th);
    if (dev.bitsPerPixel == 1 && !precise) {
        pl.origin = FloorDiv8(px) * 8;
        pl.vx0 = std::max(cx0, pl.origin);
        pl.vx1 = std::min(cx1, pl.origin + 8 * pl.rowBytes);
    } else {
        pl.vx0 = std::max(cx0, px);
        pl.vx1 = std::min(cx1, px + tw);
    }
    if (r0 >= r1 || pl.vx0 >= pl.vx1)
        return 0;

    // The visible rows, a piece at a time.
    const int64_t chunk = std::clamp<int64_t>(kPlaceChunkBytes / pl.rowBytes, 1, r1 - r0);
    try {
        dev.rows.resize(static_cast<size_t>(chunk * pl.rowBytes));
    } catch (const std::bad_alloc&) {
        ++dev.imageFailures;
        dev.imageError = "Image (" + path + ") can't be read: out of memory";
        return 0;
    }
    uint8_t* buf = dev.rows.data();
    const int64_t pieces = (r1 - r0 + chunk - 1) / chunk;
    for (int64_t k = 0; k < pieces; ++k) {
        // A half turn reads the image bottom-up: the band's last piece first, so that the
        // file is read forward.
        const int64_t c0 = r0 + (turn == 180 ? pieces - 1 - k : k) * chunk;
        const int64_t cn = std::min(chunk, r1 - c0);
        const int64_t t0 = c0 - py;  // first row of the turned image
        int64_t got = 0;
        // Turned rows the file keeps from an earlier read are taken where they lie.
        const uint8_t* rows = buf;
        int64_t pitch = pl.rowBytes;
        TifKeptRows kept;  // holds the kept rows while they are placed
        switch (turn) {
            case 90:
            case 270: {
                const int f = static_cast<int>(t0), m = static_cast<int>(cn);
                if ((kept = file->KeptTurnedRows(f, m, turn))) {
                    rows = kept.Rows();
                    pitch = kept.Pitch();
                    got = cn;
                } else if (turn == 90 ? file->ReadLinesR90(buf, f, m)
                                      : file->ReadLinesR270(buf, f, m)) {
                    pitch = pl.rowBytes;
                    got = cn;
                }
                break;
            }
            case 180:
                if (file->SeekLine(static_cast<int>(th - t0 - cn)))
                    got = file->ReadLines(buf, static_cast<int>(cn));
                break;
            default:
                if (file->SeekLine(static_cast<int>(t0)))
                    got = file->ReadLines(buf, static_cast<int>(cn));
                break;
        }
        for (int64_t i = 0; i < got; ++i) {
            int64_t y = c0 + i;
            if (turn == 180) {
                MirrorRow(buf + i * pl.rowBytes, pl.rowBytes, pixelBits);
                y = c0 + cn - 1 - i;
            }
            pl.CopyRow(dev, static_cast<int32_t>(y), rows + i * pitch);
        }
        if (got < cn) {
            // A damaged image: the rest is left out, and the page is not what it should be.
            ++dev.imageFailures;
            const std::string& why = file->ErrorText();
            dev.imageError = "Image (" + path + ") can't be read" + (why.empty() ? "" : ": " + why);
            break;
        }
    }
    return 1;
}

}  // namespace engine
