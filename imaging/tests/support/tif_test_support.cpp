/*
 * Makes packed test images, passes them through CTifFile in both directions, and reads or builds
 * TIFF bytes directly. Rows are padded to whole bytes, and the ZMIMGINFO given with an image must
 * be the one its rows were sized for. On the byte side Directory collects entries through Le16 and
 * Le32 for Find to search, while Long, Short and Shorts make the tags that BuildFile lays out.
 */
#include "support/tif_test_support.h"

#include "imaging/tif_codec.h"

#include <cstring>
#include <random>
#include <utility>

using namespace imaging;

namespace tiftest {

// The probe is a real encoder for one fixed small layout, freed at once, so the answer holds for
// that layout.
bool HasCodec(int compression) {
    TifCodec* c = CreateTifEncoder({compression, 64, 1, 8});
    if (!c)
        return false;
    c->free(c);
    return true;
}

std::vector<uint8_t> RandomImage(const ZMIMGINFO& info, uint32_t seed) {
    size_t rowBytes =
        (static_cast<size_t>(info.width) * info.samplesPerPixel * info.bitsPerSample + 7) / 8;
    std::vector<uint8_t> rows(rowBytes * static_cast<size_t>(info.height));
    std::mt19937 rng(seed);
    for (auto& b : rows)
        b = static_cast<uint8_t>(rng());
    return rows;
}

// Clockwise, output row k is source column first + k read from the bottom up; counter-clockwise,
// it is the column counted from the right edge, read from the top down. A pixel must be 1 bit or
// whole bytes.
std::vector<uint8_t> TurnedByHand(const std::vector<uint8_t>& image, const ZMIMGINFO& info,
                                  bool counterClockwise, int first, int n) {
    int bits = info.samplesPerPixel * info.bitsPerSample;
    size_t rb = (static_cast<size_t>(info.width) * bits + 7) / 8;
    size_t out = bits == 1 ? (info.height + 7) / 8 : static_cast<size_t>(info.height) * bits / 8;
    if (n < 0)
        n = info.width - first;
    std::vector<uint8_t> rows(out * n);
    for (int k = 0; k < n; ++k) {
        int x = counterClockwise ? info.width - 1 - (first + k) : first + k;
        for (int y = 0; y < info.height; ++y) {
            uint8_t* o = &rows[out * k];
            if (bits == 1) {
                if (image[rb * y + x / 8] & (0x80 >> (x % 8))) {
                    // Clockwise bits are placed from the padded end: at height 10 a row has 16
                    // bits, y = 0 lands at 15 and y = 9 at 6, so the padding comes first.
                    size_t pos = counterClockwise ? y : 8 * out - 1 - y;
                    o[pos / 8] |= static_cast<uint8_t>(0x80 >> (pos % 8));
                }
            } else {
                size_t pb = bits / 8;
                size_t pos = counterClockwise ? y : info.height - 1 - y;
                std::memcpy(o + pos * pb, &image[rb * y + x * pb], pb);
            }
        }
    }
    return rows;
}

ZMIMGINFO Info(int32_t width, int32_t height, int32_t samples, int32_t bits, int32_t imageType) {
    ZMIMGINFO info{};
    info.imageType = imageType;
    info.width = width;
    info.height = height;
    info.samplesPerPixel = samples;
    info.bitsPerSample = bits;
    info.compression = 1;
    return info;
}

bool WriteImage(const std::string& name, ZMIMGINFO info, const std::vector<uint8_t>& rows) {
    CTifFile f;
    if (!f.Create(name.c_str(), &info))
        return false;
    // A palette image gets a grey ramp where index i has the level i.
    if (info.imageType == kTifImagePalette) {
        std::vector<win::RGBQUAD> map(size_t{1} << info.bitsPerSample);
        for (size_t i = 0; i < map.size(); ++i)
            map[i].rgbRed = map[i].rgbGreen = map[i].rgbBlue = static_cast<uint8_t>(i);
        f.SetColorMap(static_cast<int>(map.size()), map.data());
    }
    return f.WriteLines(rows.data(), info.height) == info.height && f.Close();
}

std::vector<uint8_t> ReadImage(const std::string& name) {
    CTifFile f;
    if (!f.Open(name.c_str()))
        return {};
    ZMIMGINFO info;
    f.GetImgInfo(&info);
    std::vector<uint8_t> rows(static_cast<size_t>(info.rowBytes) * info.height);
    if (f.ReadLines(rows.data(), info.height) != info.height)
        return {};
    return rows;
}

// at() throws on a short file. The casts keep a byte such as 0x80 from being sign-extended into
// the upper bits.
uint16_t Le16(const std::string& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b.at(at)) | static_cast<uint8_t>(b.at(at + 1))
                                                                      << 8);
}

uint32_t Le32(const std::string& b, size_t at) {
    return Le16(b, at) | uint32_t{Le16(b, at + 2)} << 16;
}

std::vector<Entry> Directory(const std::string& bytes) {
    std::vector<Entry> dir;
    // Bytes 4 to 7 hold the directory's offset. A 2-byte count precedes the 12-byte entries, so in
    // a directory at 8 the second entry lies at 8 + 2 + 12 = 22.
    uint32_t ifd = Le32(bytes, 4);
    uint16_t n = Le16(bytes, ifd);
    for (uint16_t i = 0; i < n; ++i) {
        size_t at = ifd + 2 + 12 * size_t{i};
        dir.push_back(
            {Le16(bytes, at), Le16(bytes, at + 2), Le32(bytes, at + 4), Le32(bytes, at + 8), at});
    }
    return dir;
}

// The first match wins, and null means the tag is absent. The pointer goes into dir, so it is good
// only while that vector lives unchanged.
const Entry* Find(const std::vector<Entry>& dir, uint16_t tag) {
    for (const Entry& e : dir)
        if (e.tag == tag)
            return &e;
    return nullptr;
}

std::string BuildFile(const std::string& data, std::vector<RawTag> tags) {
    zmtest::TiffBuilder b;
    for (RawTag& t : tags)
        b.Add(std::move(t));
    return b.DataFirst(data);
}

RawTag Long(uint16_t tag, uint32_t v) {
    return zmtest::TiffLongs(tag, {v});
}

RawTag Short(uint16_t tag, uint16_t v) {
    return zmtest::TiffShorts(tag, {v});
}

RawTag Shorts(uint16_t tag, const std::vector<uint16_t>& v) {
    return zmtest::TiffShorts(tag, std::vector<uint32_t>(v.begin(), v.end()));
}

}  // namespace tiftest
