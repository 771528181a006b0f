/*
 * Builds layout files as a stream of records, most of them a type number followed by its values,
 * and supplies the paths they are stored under. PlyWriterBegin opens the target and writes the
 * header, the PlyWriterAdd functions append records, and PlyWriterEnd closes the stream and
 * commits it. All bytes collect in the writer's memory until the end, so a writer dropped earlier
 * writes none of them to its file. The Write functions run this sequence for one kind of page each
 * and return 0 on success, -1 on failure. Sizes come in as pixels and are stored as points, 72 to
 * the inch.
 */
#include "engine/jobs/generated_layouts.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/machine.h"
#include "platform/paths.h"

namespace engine {

namespace {

// 100 in the low 16 bits with bit 16 set on top: 65636.
constexpr int32_t kPlyVersion = 100 | (1 << 16);

// Keeps a zero or negative dpi out of the divisions. Each function that divides by dpi applies it
// to its own copy, so all of them end up with the same value.
int32_t UsableDpi(int32_t dpi) {
    return dpi < 1 ? kDefaultGeneratedDpi : dpi;
}

}  // namespace

// Numbers are stored with the least significant byte first, whatever the machine's own order.
// Nothing here checks the order of records; that is up to the functions that call it.
class PlyWriter {
  public:
    bool Open(std::string_view path, LayoutSync sync) {
        // The sync choice has to reach the file writer before Open.
        if (sync == LayoutSync::kByCaller)
            file_.DeferSync();
        return file_.Open(path);
    }
    // The cast to unsigned keeps the shifts well defined for negative values. 27 becomes the bytes
    // 1B 00 00 00.
    void Int(int32_t v) {
        unsigned char b[4];
        uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<unsigned char>(u >> (8 * i));
        bytes_.append(reinterpret_cast<const char*>(b), 4);
    }
    void Double(double d) {
        // The bit pattern is copied unchanged into an integer so that the shifts can take it apart
        // byte by byte.
        uint64_t u;
        std::memcpy(&u, &d, 8);
        unsigned char b[8];
        for (int i = 0; i < 8; ++i)
            b[i] = static_cast<unsigned char>(u >> (8 * i));
        bytes_.append(reinterpret_cast<const char*>(b), 8);
    }
    // A byte count, then the bytes without a terminating zero: "Arial" takes 4 + 5 = 9 bytes.
    void String(std::string_view s) {
        Int(static_cast<int32_t>(s.size()));
        bytes_.append(s);
    }
    void Raw(std::string_view s) { bytes_.append(s); }
    // The collected bytes go out in one write, and the file is committed only if that write
    // succeeded.
    bool Commit() {
        if (!file_.Write(bytes_))
            return false;
        return file_.Commit();
    }

  private:
    win::AtomicFileWriter file_;
    std::string bytes_;
};

// Defined after PlyWriter so that delete sees the complete class and runs its destructor.
void PlyWriterDeleter::operator()(PlyWriter* writer) const {
    delete writer;
}

// Returns null when the file cannot be opened, so callers test the result before adding records.
PlyWriterPtr PlyWriterBegin(std::string_view path, int32_t dpi, int32_t fourth, int32_t widthPixels,
                            int32_t heightPixels, LayoutSync sync) {
    PlyWriterPtr w(new PlyWriter);
    if (!w->Open(path, sync))
        return nullptr;
    dpi = UsableDpi(dpi);
    w->Raw("ZMEW");
    w->Int(kPlyVersion);
    w->Int(27);
    w->Double(0.0);
    w->Int(0);
    // Integer division cuts the page size to whole points: 2551 pixels at 300 dpi are 612.24
    // points and are stored as 612.
    w->Double(static_cast<double>((int64_t{widthPixels} * 72) / dpi));
    w->Double(static_cast<double>((int64_t{heightPixels} * 72) / dpi));
    w->Double(dpi);
    w->Double(fourth);
    w->Int(0);
    w->Int(0);

    // Room for 26 roots of four bytes each ("C:\" and its zero), the list's final zero and one
    // spare byte. A result that does not fit skips the drives; a failed call leaves the zeroed
    // buffer, which reads as an empty list.
    char drives[26 * 4 + 2] = {};
    uint32_t n = win::GetLogicalDriveStrings(sizeof drives, drives);
    if (n < sizeof drives) {
        for (const char* p = drives; *p; p += std::strlen(p) + 1) {
            // The connection query takes the drive as "C:", without the root's backslash. Drives
            // for which it does not return 0, such as local disks, get no record.
            char local[3] = {p[0], ':', 0};
            char remote[256] = {};
            uint32_t len = sizeof remote;
            if (win::WNetGetConnection(local, remote, &len) == 0) {
                w->Int(7);
                w->String(local);
                w->String(std::string_view(remote, strnlen(remote, sizeof remote)));
            }
        }
    }
    // Fifteen characters and a zero, the longest NetBIOS computer name. If the query fails, the
    // record is still written, with an empty string.
    char computer[16] = {};
    uint32_t size = sizeof computer;
    if (!win::GetComputerName(computer, &size))
        computer[0] = 0;
    w->Int(12);
    w->String(std::string_view(computer, strnlen(computer, sizeof computer)));
    return w;
}

void PlyWriterAddImage(PlyWriter& w, std::string_view imagePath, int32_t dpi, int32_t widthPixels,
                       int32_t heightPixels, int32_t color) {
    dpi = UsableDpi(dpi);
    std::string stored(imagePath);
    for (char& c : stored)
        if (c == '\\')
            c = '/';
    // A color of 1 or more selects the other record type and adds the color as a last value. Type
    // and trailing value must change together, or a reader would lose its place in the stream;
    // texts and lines follow the same pattern.
    w.Int(color >= 1 ? 16 : 2);
    w.String(stored);
    // The width is cut to whole points as in the header, while the height keeps its fraction: 3301
    // pixels at 300 dpi give 792.24.
    double width = static_cast<double>((int64_t{widthPixels} * 72) / dpi);
    double height = static_cast<double>(heightPixels) * 72 / dpi;
    // The same rectangle is written twice, from the origin to the full size.
    for (int r = 0; r < 2; ++r) {
        w.Double(0);
        w.Double(0);
        w.Double(width);
        w.Double(height);
    }
    w.Int(0);
    if (color >= 1)
        w.Int(color);
}

void PlyWriterAddText(PlyWriter& w, std::string_view text, double size, double x, double y,
                      int32_t color) {
    w.Int(color >= 1 ? 22 : 6);
    w.String("Arial");
    w.Double(size);
    w.Double(x);
    w.Double(y);
    w.String(text);
    if (color >= 1)
        w.Int(color);
}

void PlyWriterAddLine(PlyWriter& w, double x0, double y0, double x1, double y1, double tint,
                      double lineWidth, int32_t color) {
    w.Int(color >= 1 ? 17 : 3);
    w.Double(x0);
    w.Double(y0);
    w.Double(x1);
    w.Double(y1);
    w.Double(tint);
    w.Double(lineWidth);
    if (color >= 1)
        w.Int(color);
}

// The caller picks the type, which must be one whose record holds a single string.
void PlyWriterAddString(PlyWriter& w, int32_t type, std::string_view text) {
    w.Int(type);
    w.String(text);
}

// Takes over the writer, which is destroyed on return whether or not the commit succeeded. The
// closing record 1 has to come last.
int PlyWriterEnd(PlyWriterPtr writer) {
    if (!writer)
        return -1;
    writer->Int(1);
    return writer->Commit() ? 0 : -1;
}

int WriteTestRunPly(std::string_view path, int32_t dpi, int32_t fourth, int32_t widthPixels,
                    int32_t heightPixels, bool color) {
    auto w = PlyWriterBegin(path, dpi, fourth, widthPixels, heightPixels);
    if (!w)
        return -1;
    // PlyWriterBegin corrected only its own copy of dpi.
    dpi = UsableDpi(dpi);
    const double W = static_cast<double>(widthPixels) * 72 / dpi;
    const double H = static_cast<double>(heightPixels) * 72 / dpi;
    int32_t lineColor = 0;
    double lineWidth = 3.0;
    if (color) {
        static const char* const kTexts[4] = {"Maldrek Test Run. (C)", "Maldrek Test Run. (M)",
                                              "Maldrek Test Run. (Y)", "Maldrek Test Run. (K)"};
        // One line of text for each color 1 to 4, at y = 72, 144, 216 and 288.
        for (int i = 0; i < 4; ++i)
            PlyWriterAddText(*w, kTexts[i], 36, 72, 72.0 * (i + 1), i + 1);
        PlyWriterAddText(*w, "Note:Color is valid only in CMYK model device", 18, 72, 350, 4);
        PlyWriterAddText(*w, "     and will be Black/White in other device", 18, 72, 370, 4);
        lineColor = 4;
        lineWidth = 1.0;
    } else {
        PlyWriterAddText(*w, "Maldrek Test Run.", 36, 72, 72, 0);
    }
    const double m = 18;
    // Two strokes at each corner, meeting 18 points in from both edges. On a page 612 points wide
    // the right-hand pairs meet at x = 594.
    const double lines[8][4] = {
        {m, 0, m, m},         {0, m, m, m},
        {W - m, 0, W - m, m}, {W - m, m, W, m},
        {0, H - m, m, H - m}, {W - m, H - m, W, H - m},
        {m, H - m, m, H},     {W - m, H - m, W - m, H},
    };
    for (const auto& l : lines)
        PlyWriterAddLine(*w, l[0], l[1], l[2], l[3], 1.0, lineWidth, lineColor);
    return PlyWriterEnd(std::move(w));
}

int WriteCalibrationTargetPly(const std::string (&bars)[4], int32_t dpi, int32_t fourth,
                              int32_t widthPixels, int32_t heightPixels,
                              std::string_view calibrationName, std::string_view path) {
    auto w = PlyWriterBegin(path, dpi, fourth, widthPixels, heightPixels);
    if (!w)
        return -1;
    // All four bars cover the same page rectangle, and only the color number, 1 to 4, tells them
    // apart.
    for (int i = 0; i < 4; ++i)
        PlyWriterAddImage(*w, bars[i], dpi, widthPixels, heightPixels, i + 1);
    const double heightPoints = static_cast<double>(heightPixels) * 72 / UsableDpi(dpi);
    // The name stands 32 points short of the page height, cut to whole points: a height of 792.24
    // gives y = 760.
    PlyWriterAddText(*w, calibrationName, 16, 72,
                     static_cast<double>(static_cast<int64_t>(heightPoints - 32)), 4);
    // An empty name leaves record 29 out. The uncalibrated run's name is replaced by
    // kDoNotCalibrate in this record, though the text drawn above keeps the name as given.
    if (!calibrationName.empty())
        PlyWriterAddString(*w, 29,
                           calibrationName == kUncalibrateName ? std::string_view(kDoNotCalibrate)
                                                               : calibrationName);
    return PlyWriterEnd(std::move(w));
}

int WriteSingleTiffPly(std::string_view plyPath, std::string_view tiffPath, int32_t dpi,
                       int32_t widthPixels, int32_t heightPixels, LayoutSync sync) {
    auto w = PlyWriterBegin(plyPath, dpi, kTiffWrapperValue, widthPixels, heightPixels, sync);
    if (!w)
        return -1;
    // Color 0 selects the image record without a trailing color value.
    PlyWriterAddImage(*w, tiffPath, dpi, widthPixels, heightPixels, 0);
    return PlyWriterEnd(std::move(w));
}

// The name is fixed, so runs with the same folder and extension write to the same path.
std::string TestRunPlyPath(std::string_view folder, std::string_view plyExtension) {
    return win::JoinPath(folder, "~ZMTest~." + std::string(plyExtension));
}

std::string CalibrationTargetPlyPath(std::string_view folder, std::string_view plyExtension) {
    return win::JoinPath(folder, "~zmCalibrate~." + std::string(plyExtension));
}

std::string CurrentFolder() {
    // With an error code the lookup does not throw when the folder cannot be read; callers get an
    // empty string.
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec)
        return {};
    return win::ToWindowsPath(cwd.string());
}

std::string ControlBarFolder(std::string_view programDir) {
    return win::JoinPath(programDir, "Config\\Calibrate\\ControlBar");
}

std::string ControlBarPath(std::string_view programDir, int channel, bool screened) {
    static const char kInk[4] = {'c', 'm', 'y', 'k'};
    std::string name = "bar.";
    // The mask keeps the index within the table: 4 wraps round to 'c'. Channel 1 gives "bar.m", or
    // "bar.mx" when screened.
    name += kInk[channel & 3];
    if (screened)
        name += 'x';
    return win::JoinPath(ControlBarFolder(programDir), name);
}

}  // namespace engine
