/*
 * Serialises a page layout into a byte string: a signature and page sizes, then tagged records for
 * network drives, computer name and images, then the closing record. The small Put functions
 * append each value in a fixed byte order, so the order of the calls is the file format.
 */
#include "maldrek/layout_writer.h"

#include <algorithm>
#include <cstring>

#include "platform/machine.h"

namespace maldrek {

namespace {

constexpr int32_t kVersionWord = 0x10064;  // format 100, no check word

// Shifting the unsigned value writes the low byte first on any machine, negative numbers included.
void PutInt(std::string& out, int32_t v) {
    char b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    out.append(b, 4);
}
void PutDouble(std::string& out, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    out.append(b, 8);
}
// The length goes first and no terminating zero is written.
void PutString(std::string& out, const std::string& s) {
    PutInt(out, static_cast<int32_t>(s.size()));
    out += s;
}

}  // namespace

std::string EncodePageLayout(const PageLayout& l) {
    std::string out = "ZMEW";
    PutInt(out, kVersionWord);
    PutInt(out, 0);
    for (double v : {l.width, l.height, l.resolution, l.screenRuling})
        PutDouble(out, v);
    PutInt(out, 0);
    PutInt(out, 0);

    char drives[256] = {};
    const uint32_t n = win::GetLogicalDriveStrings(sizeof drives, drives);
    // The drive list is a row of zero-terminated texts closed by an empty one; a count of zero or
    // one not below the buffer size means there is no usable list.
    for (const char* d = drives; n > 0 && n < sizeof drives && *d; d += std::strlen(d) + 1) {
        // "Z:\" is cut to "Z:", the form in which a connection is looked up.
        const std::string drive(d, std::min<size_t>(2, std::strlen(d)));
        char remote[260] = {};
        uint32_t length = sizeof remote;
        if (win::WNetGetConnection(drive.c_str(), remote, &length) == 0 && remote[0]) {
            PutInt(out, 7);
            PutString(out, drive);
            PutString(out, remote);
        }
    }
    PutInt(out, 12);
    PutString(out, win::ComputerName());
    PutInt(out, 27);
    PutDouble(out, 8192.0);

    // Exactly four separations make plate records, which end with an extra colour number from 1 to
    // 4.
    const bool fourPlate = l.separations.size() == 4;
    for (size_t i = 0; i < l.separations.size(); ++i) {
        std::string path = l.separations[i];
        for (char& c : path)
            if (c == '\\')
                c = '/';
        PutInt(out, fourPlate ? 16 : 2);
        PutString(out, path);
        // The same rectangle is written twice, as left, top, right, bottom: x 36 with width 200
        // gives a right edge of 236.
        for (int rect = 0; rect < 2; ++rect)
            for (double v : {l.x, l.y, l.x + l.imageWidth, l.y + l.imageHeight})
                PutDouble(out, v);
        PutInt(out, 0);
        if (fourPlate)
            PutInt(out, static_cast<int32_t>(i + 1));
    }
    PutInt(out, 1);
    return out;
}

}  // namespace maldrek
