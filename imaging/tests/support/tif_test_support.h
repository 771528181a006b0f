// Helpers of the TIFF tests: images, files written through CTifFile, little-endian reading
// of file bytes and little-endian files the library does not write itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/tif_file.h"
#include "testsupport/tiff_builder.h"

namespace tiftest {

using namespace imaging;

// True when the library has an encoder for the compression (optional codecs may be left
// out of a build).
bool HasCodec(int compression);

// Random packed rows of an image.
std::vector<uint8_t> RandomImage(const ZMIMGINFO& info, uint32_t seed);

ZMIMGINFO Info(int32_t width, int32_t height, int32_t samples, int32_t bits, int32_t imageType = 0);

// Creates `name`, writes every row with WriteLines and closes; false on any failure.
bool WriteImage(const std::string& name, ZMIMGINFO info, const std::vector<uint8_t>& rows);

// Output rows [first, first + n) of the image turned clockwise or counter-clockwise, pixel by
// pixel; n < 0: up to the last.
std::vector<uint8_t> TurnedByHand(const std::vector<uint8_t>& image, const ZMIMGINFO& info,
                                  bool counterClockwise, int first = 0, int n = -1);

// Every row through ReadLines; empty on failure.
std::vector<uint8_t> ReadImage(const std::string& name);

uint16_t Le16(const std::string& bytes, size_t at);
uint32_t Le32(const std::string& bytes, size_t at);

// One directory entry of a file, as the file holds it.
struct Entry {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    uint32_t value;  // the value field as a 32-bit number
    size_t at;       // where the entry lies
};
// The entries of the first directory of a little-endian file.
std::vector<Entry> Directory(const std::string& bytes);
const Entry* Find(const std::vector<Entry>& dir, uint16_t tag);

// A little-endian file: `data` from offset 8, then the given entries (values of more than
// 4 bytes go after the data), then the directory (zmtest::TiffBuilder::DataFirst).
using RawTag = zmtest::TiffTag;  // the values little-endian
std::string BuildFile(const std::string& data, std::vector<RawTag> tags);
RawTag Long(uint16_t tag, uint32_t v);
RawTag Short(uint16_t tag, uint16_t v);
RawTag Shorts(uint16_t tag, const std::vector<uint16_t>& v);

}  // namespace tiftest
