// Test helper: converts between TIFF files of the imaging library and raw or PNM images,
// and prints what the library reads from a file.
//
//   tifconv info IN.tif                       image information, one key=value per line
//   tifconv colormap IN.tif                   the colour map, "r g b" per entry
//   tifconv read IN.tif OUT [options]         packed rows (raw, or .pbm/.pgm/.ppm)
//       --lines          ReadLine per row instead of ReadLines
//       --block N        rows per ReadLines call (default: all)
//       --stride B       SetBufRowBytes(B) before reading
//       --from LINE      SeekLine(LINE) first
//   tifconv r90|r270 IN.tif OUT FIRST N [--band B]
//                                             N turned rows from FIRST, B per call
//   tifconv write IN OUT.tif [options]        IN raw (with --width/--height) or PNM
//       --width W --height H --spp S --bps B --type T --rps R --tile WxL --comp C
//       --xres X --yres Y --palette FILE (raw r,g,b bytes per entry)
//       --make S --desc S --id S --lines --block N --stride B --param TAG=VALUE
//
// Exit status 0 on success, 1 when the library refuses, 2 on a usage error.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "imaging/tif_file.h"

using namespace imaging;

namespace {

// Runs one command per process on a single image file and turns the outcome into the exit status.
// main checks the number of positional arguments, has the options parsed into a map and calls the
// command's function, which owns the library's file object. Commands that read rows collect them
// in memory and write the output only once all have arrived. The writing command builds the image
// description from the input's header and the options, then hands rows over until the library has
// taken them all. The result of Close counts towards success.
int Usage() {
    std::fprintf(stderr, "usage: tifconv info|colormap|read|r90|r270|write ... (see source)\n");
    return 2;
}

bool ReadAll(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteAll(const std::string& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

bool EndsWith(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// Options after the positional arguments: "--name value" or a bare "--flag".
struct Options {
    // Keys keep their leading dashes, as in "--width". An option given twice keeps its last value.
    std::map<std::string, std::string> values;
    bool Has(const char* name) const { return values.count(name) != 0; }
    long Int(const char* name, long otherwise) const {
        auto it = values.find(name);
        // Base 0 takes 0x10 as 16 and 010 as 8; text that is no number gives 0.
        return it == values.end() ? otherwise : std::strtol(it->second.c_str(), nullptr, 0);
    }
    double Real(const char* name) const {
        auto it = values.find(name);
        return it == values.end() ? 0.0 : std::strtod(it->second.c_str(), nullptr);
    }
    std::string Text(const char* name) const {
        auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    }
};

bool ParseOptions(int argc, char** argv, int from, Options& o) {
    // A new option without a value must be listed here, or it would swallow the next argument as
    // its value.
    static const char* flags[] = {"--lines"};
    for (int i = from; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--", 0) != 0)
            return false;
        bool flag = false;
        for (const char* f : flags)
            flag = flag || a == f;
        if (flag) {
            o.values[a] = "1";
        } else if (i + 1 < argc) {
            // The next argument is the value even if it starts with dashes. Unknown names are
            // stored as well and simply have no effect.
            o.values[a] = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

struct Pnm {
    int width = 0, height = 0, spp = 1, bps = 8;
    std::string pixels;
};

// P4, P5 and P6 with a maximum value of 255 (P4: 1 bit, 1 is black).
bool ParsePnm(const std::string& data, Pnm& pnm) {
    if (data.size() < 2 || data[0] != 'P')
        return false;
    char kind = data[1];
    size_t pos = 2;
    // Skips white space and # comments, reads one decimal number and leaves pos on the character
    // after its last digit.
    auto number = [&](int& v) {
        while (pos < data.size()) {
            if (data[pos] == '#')
                while (pos < data.size() && data[pos] != '\n')
                    ++pos;
            else if (std::isspace(static_cast<unsigned char>(data[pos])))
                ++pos;
            else
                break;
        }
        if (pos >= data.size() || !std::isdigit(static_cast<unsigned char>(data[pos])))
            return false;
        v = 0;
        while (pos < data.size() && std::isdigit(static_cast<unsigned char>(data[pos])))
            v = v * 10 + (data[pos++] - '0');
        return true;
    };
    int maxval = 1;
    // P4 has no maximum value in its header, so a third number is read only for the other kinds. A
    // failure here may leave width and height set, which is why the caller must use pnm only after
    // true.
    if (!number(pnm.width) || !number(pnm.height) || (kind != '4' && !number(maxval)))
        return false;
    if (kind == '4') {
        pnm.bps = 1;
    } else if ((kind != '5' && kind != '6') || maxval != 255) {
        return false;
    }
    pnm.spp = kind == '6' ? 3 : 1;
    // Just one white space byte parts the header from the pixels; skipping more could eat pixel
    // bytes that look like spaces. With the 255 at offsets 7 to 9, pos is 10 and the pixels start
    // at 11.
    pnm.pixels = data.substr(pos + 1);
    return true;
}

std::string PnmHeader(const ZMIMGINFO& info) {
    char head[64];
    if (info.bitsPerSample == 1 && info.samplesPerPixel == 1)
        std::snprintf(head, sizeof head, "P4\n%d %d\n", info.width, info.height);
    else
        std::snprintf(head, sizeof head, "P%c\n%d %d\n255\n", info.samplesPerPixel == 3 ? '6' : '5',
                      info.width, info.height);
    return head;
}

int Info(const char* path) {
    CTifFile f;
    if (!f.Open(path))
        return 1;
    ZMIMGINFO i;
    f.GetImgInfo(&i);
    std::printf(
        "imageType=%d\ntiled=%d\nwidth=%d\nheight=%d\nsamplesPerPixel=%d\nbitsPerSample=%d\n"
        "rowsPerStrip=%d\ncompression=%d\ntileWidth=%d\ntileLength=%d\nxResolution=%.6f\n"
        "yResolution=%.6f\nrowBytes=%d\n",
        i.imageType, i.tiled, i.width, i.height, i.samplesPerPixel, i.bitsPerSample, i.rowsPerStrip,
        i.compression, i.tileWidth, i.tileLength, i.xResolution, i.yResolution, i.rowBytes);
    return f.Close() ? 0 : 1;
}

int ColorMap(const char* path) {
    CTifFile f;
    if (!f.Open(path))
        return 1;
    std::vector<win::RGBQUAD> map(65536);
    f.GetColorMap(static_cast<int>(map.size()), map.data());
    ZMIMGINFO i;
    f.GetImgInfo(&i);
    // 1 bit prints 2 entries and 8 bits 256; above 16 bits nothing is printed, which also keeps k
    // inside map.
    int n = i.bitsPerSample < 17 ? 1 << i.bitsPerSample : 0;
    for (int k = 0; k < n; ++k)
        std::printf("%d %d %d\n", map[k].rgbRed, map[k].rgbGreen, map[k].rgbBlue);
    return f.Close() ? 0 : 1;
}

int Read(const char* in, const std::string& out, const Options& o) {
    CTifFile f;
    if (!f.Open(in))
        return 1;
    ZMIMGINFO info;
    f.GetImgInfo(&info);
    size_t rowBytes = static_cast<size_t>(info.rowBytes);
    size_t stride = rowBytes;
    // With this option the library puts rows stride bytes apart, and image is laid out to match.
    // The copy at the end takes rowBytes of each row, so the padding does not reach the output.
    if (o.Has("--stride")) {
        stride = static_cast<size_t>(o.Int("--stride", 0));
        f.SetBufRowBytes(static_cast<int>(stride));
    }
    int from = static_cast<int>(o.Int("--from", 0));
    if (from && !f.SeekLine(from))
        return 1;
    int rows = info.height - from;
    std::vector<uint8_t> image(stride * static_cast<size_t>(rows) + stride);
    int got = 0;
    if (o.Has("--lines")) {
        while (got < rows && f.ReadLine(&image[stride * static_cast<size_t>(got)]))
            ++got;
    } else {
        int block = static_cast<int>(o.Int("--block", rows));
        while (got < rows) {
            // The library may return fewer rows than asked, so the loop moves on by what it got.
            // For 10 rows and a block of 4 the full requests are 4, 4 and 2.
            int k =
                f.ReadLines(&image[stride * static_cast<size_t>(got)], std::min(block, rows - got));
            if (k <= 0)
                break;
            got += k;
        }
    }
    // A short read ends before WriteAll, so no output file appears.
    if (got != rows)
        return 1;
    std::string bytes;
    if (EndsWith(out, ".pbm") || EndsWith(out, ".pgm") || EndsWith(out, ".ppm"))
        bytes = PnmHeader(info);
    for (int y = 0; y < rows; ++y)
        bytes.append(reinterpret_cast<const char*>(&image[stride * static_cast<size_t>(y)]),
                     rowBytes);
    return WriteAll(out, bytes.data(), bytes.size()) && f.Close() ? 0 : 1;
}

int Rotated(bool counterClockwise, const char* in, const std::string& out, int first, int n,
            const Options& o) {
    CTifFile f;
    if (!f.Open(in))
        return 1;
    ZMIMGINFO info;
    f.GetImgInfo(&info);
    int64_t pixelBits = int64_t{info.samplesPerPixel} * info.bitsPerSample;
    // A turned row is as long as the image is high. At a height of 100, one-bit pixels need 13
    // bytes, rounded up, and 24-bit pixels 300.
    size_t outRowBytes = static_cast<size_t>(pixelBits == 1 ? (int64_t{info.height} + 7) / 8
                                                            : info.height * pixelBits / 8);
    int band = static_cast<int>(o.Int("--band", n));
    std::vector<uint8_t> rows(outRowBytes * static_cast<size_t>(n));
    // first counts turned rows, and each band goes straight behind the one before. With n 10 and
    // band 4, the last call asks for 2 rows.
    for (int done = 0; done < n; done += band) {
        int k = std::min(band, n - done);
        uint8_t* dest = &rows[outRowBytes * static_cast<size_t>(done)];
        int ok = counterClockwise ? f.ReadLinesR270(dest, first + done, k)
                                  : f.ReadLinesR90(dest, first + done, k);
        if (!ok)
            return 1;
    }
    return WriteAll(out, rows.data(), rows.size()) && f.Close() ? 0 : 1;
}

int Write(const std::string& in, const char* out, const Options& o) {
    std::string data;
    if (!ReadAll(in, data))
        return 2;
    // Zeroed so that, for raw input, 0 can stand for not given in the defaults below.
    ZMIMGINFO info{};
    Pnm pnm;
    // The content decides, not the file name: data that does not parse as PNM is taken as raw
    // rows.
    if (ParsePnm(data, pnm)) {
        info.width = pnm.width;
        info.height = pnm.height;
        info.samplesPerPixel = pnm.spp;
        info.bitsPerSample = pnm.bps;
        data = pnm.pixels;
    }
    // Options override what the PNM header gave. Raw input without a width or height keeps 0 and
    // is refused below.
    info.width = static_cast<int32_t>(o.Int("--width", info.width));
    info.height = static_cast<int32_t>(o.Int("--height", info.height));
    info.samplesPerPixel =
        static_cast<int32_t>(o.Int("--spp", info.samplesPerPixel ? info.samplesPerPixel : 1));
    info.bitsPerSample =
        static_cast<int32_t>(o.Int("--bps", info.bitsPerSample ? info.bitsPerSample : 8));
    info.imageType = static_cast<int32_t>(o.Int("--type", 0));
    info.rowsPerStrip = static_cast<int32_t>(o.Int("--rps", 0));
    info.compression = static_cast<int32_t>(o.Int("--comp", 1));
    info.xResolution = o.Real("--xres");
    info.yResolution = o.Real("--yres");
    if (o.Has("--tile")) {
        info.tiled = 1;
        std::string t = o.Text("--tile");
        info.tileWidth = static_cast<int32_t>(std::strtol(t.c_str(), nullptr, 10));
        // "256x128" has its x at index 3, so the length is read from index 4; "256" alone makes a
        // square tile.
        size_t x = t.find('x');
        info.tileLength = x == std::string::npos
                              ? info.tileWidth
                              : static_cast<int32_t>(std::strtol(t.c_str() + x + 1, nullptr, 10));
    }
    size_t rowBytes =
        (static_cast<size_t>(info.width) * info.samplesPerPixel * info.bitsPerSample + 7) / 8;
    // Guards the row copies below, which read rowBytes times height bytes. Width and height are
    // tested first because a negative one would have turned into a huge size. Extra bytes at the
    // end are ignored.
    if (info.width < 1 || info.height < 1 ||
        data.size() < rowBytes * static_cast<size_t>(info.height))
        return 2;

    CTifFile f;
    if (o.Has("--make"))
        f.SetMake(o.Text("--make").c_str());
    if (o.Has("--desc"))
        f.SetImageDescription(o.Text("--desc").c_str());
    if (o.Has("--id"))
        f.SetImageID(o.Text("--id").c_str());
    if (!f.Create(out, &info))
        return 1;
    if (o.Has("--param")) {
        std::string p = o.Text("--param");
        size_t eq = p.find('=');
        if (eq == std::string::npos)
            return 2;
        // strtoul stops at the equals sign, so p itself serves for the tag. Both numbers may be
        // hexadecimal: 0x10=3 gives tag 16 and value 3.
        f.SetEncodeParams(static_cast<unsigned>(std::strtoul(p.c_str(), nullptr, 0)),
                          static_cast<unsigned>(std::strtoul(p.c_str() + eq + 1, nullptr, 0)));
    }
    if (o.Has("--palette")) {
        std::string pal;
        if (!ReadAll(o.Text("--palette"), pal))
            return 2;
        std::vector<win::RGBQUAD> map(pal.size() / 3);
        for (size_t i = 0; i < map.size(); ++i) {
            map[i].rgbRed = static_cast<uint8_t>(pal[3 * i]);
            map[i].rgbGreen = static_cast<uint8_t>(pal[3 * i + 1]);
            map[i].rgbBlue = static_cast<uint8_t>(pal[3 * i + 2]);
        }
        f.SetColorMap(static_cast<int>(map.size()), map.data());
    }
    // Rows may be handed over at a larger stride.
    size_t stride = rowBytes;
    if (o.Has("--stride")) {
        stride = static_cast<size_t>(o.Int("--stride", 0));
        f.SetBufRowBytes(static_cast<int>(stride));
    }
    // Starts zeroed, so the padding is zero. With rowBytes 10 and stride 16, row 2 starts at byte
    // 32 and bytes 42 to 47 stay 0.
    std::vector<uint8_t> rows(stride * static_cast<size_t>(info.height));
    for (int y = 0; y < info.height; ++y)
        std::memcpy(&rows[stride * static_cast<size_t>(y)],
                    data.data() + rowBytes * static_cast<size_t>(y), rowBytes);
    int done = 0;
    if (o.Has("--lines")) {
        while (done < info.height && f.WriteLine(&rows[stride * static_cast<size_t>(done)]))
            ++done;
    } else {
        int block = static_cast<int>(o.Int("--block", info.height));
        while (done < info.height) {
            // Fewer rows than asked may be taken, so done grows by the returned count; 0 or less
            // ends the loop and the test below turns it into status 1.
            int k = f.WriteLines(&rows[stride * static_cast<size_t>(done)],
                                 std::min(block, info.height - done));
            if (k <= 0)
                break;
            done += k;
        }
    }
    if (done != info.height)
        return 1;
    return f.Close() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return Usage();
    std::string cmd = argv[1];
    Options o;
    // These two take no options, so a further argument leads to the usage text.
    if (cmd == "info" && argc == 3)
        return Info(argv[2]);
    if (cmd == "colormap" && argc == 3)
        return ColorMap(argv[2]);
    // Parsing sits inside the condition so that a bad option falls through to Usage at the end.
    if (cmd == "read" && argc >= 4 && ParseOptions(argc, argv, 4, o))
        return Read(argv[2], argv[3], o);
    if ((cmd == "r90" || cmd == "r270") && argc >= 6 && ParseOptions(argc, argv, 6, o))
        return Rotated(cmd == "r270", argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), o);
    if (cmd == "write" && argc >= 4 && ParseOptions(argc, argv, 4, o))
        return Write(argv[2], argv[3], o);
    return Usage();
}
