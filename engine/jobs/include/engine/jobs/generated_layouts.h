// Layouts the program makes itself: the test run page, the calibration and uncalibration
// targets and the one-page wrapper around a bare 1-bit TIFF. Each is a one-folio PLY file
// written by the small record writer below, all coordinates in points, origin top left.
//
// The writer writes into a temporary file beside the target and renames it over the target
// only at PlyWriterEnd, so a layout is there whole or not at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

// The fourth folio value of the generated pages.
constexpr int32_t kGeneratedPageValue = 130;
constexpr int32_t kTiffWrapperValue = 150;
// The resolution used for one below 1 dpi.
constexpr int32_t kDefaultGeneratedDpi = 1200;

// How a layout reaches the disk: synced as it is put in place, or later by the caller's
// win::FlushFilesToDisk, together with others written at once.
enum class LayoutSync { kOnEnd, kByCaller };

class PlyWriter;
// Closing a writer without PlyWriterEnd drops the temporary file; the target stays as it was.
struct PlyWriterDeleter {
    void operator()(PlyWriter* writer) const;
};
using PlyWriterPtr = std::unique_ptr<PlyWriter, PlyWriterDeleter>;

// Opens the layout and writes its header (magic, version, record 27, the folio record, a
// drive record per connected network drive and the computer name). Null when the file
// cannot be created.
PlyWriterPtr PlyWriterBegin(std::string_view path, int32_t dpi, int32_t fourth, int32_t widthPixels,
                            int32_t heightPixels, LayoutSync sync = LayoutSync::kOnEnd);
// An image over {0, 0, W, H} of the given pixel size; color 0 writes record 2, 1..4 record 16.
void PlyWriterAddImage(PlyWriter& writer, std::string_view imagePath, int32_t dpi,
                       int32_t widthPixels, int32_t heightPixels, int32_t color);
// Text in "Arial"; color 0 writes record 6, 1 or more record 22.
void PlyWriterAddText(PlyWriter& writer, std::string_view text, double size, double x, double y,
                      int32_t color);
// A line; color 0 writes record 3, 1 or more record 17.
void PlyWriterAddLine(PlyWriter& writer, double x0, double y0, double x1, double y1, double tint,
                      double lineWidth, int32_t color);
// A record holding one string (the calibration record 29).
void PlyWriterAddString(PlyWriter& writer, int32_t type, std::string_view text);
// Writes the end record and puts the file in place. 0, or -1 when anything could not be
// written (the target is then left as it was).
int PlyWriterEnd(PlyWriterPtr writer);

// 0, or -1 when the file cannot be written (nothing is left behind then).
int WriteTestRunPly(std::string_view path, int32_t dpi, int32_t fourth, int32_t widthPixels,
                    int32_t heightPixels, bool color);
// bars: the four control-bar images, cyan, magenta, yellow, black.
int WriteCalibrationTargetPly(const std::string (&bars)[4], int32_t dpi, int32_t fourth,
                              int32_t widthPixels, int32_t heightPixels,
                              std::string_view calibrationName, std::string_view path);
int WriteSingleTiffPly(std::string_view plyPath, std::string_view tiffPath, int32_t dpi,
                       int32_t widthPixels, int32_t heightPixels,
                       LayoutSync sync = LayoutSync::kOnEnd);

// The calibration name the uncalibration target carries, and what record 29 stores for it.
constexpr const char* kUncalibrateName = "UnCalibrate";
constexpr const char* kDoNotCalibrate = "ZMDoNotCalibrate";

// The generated file names in a folder (its whole text, however long) with the PLY
// extension setting: "<folder>\~ZMTest~.<ext>" and "<folder>\~zmCalibrate~.<ext>".
std::string TestRunPlyPath(std::string_view folder, std::string_view plyExtension);
std::string CalibrationTargetPlyPath(std::string_view folder, std::string_view plyExtension);
// The process's current folder in Windows form, whole.
std::string CurrentFolder();

// The control-bar folder under the program folder and its files.
std::string ControlBarFolder(std::string_view programDir);
// Channel 0..3: "bar.c" ... "bar.k", the screened copies "bar.cx" ... "bar.kx".
std::string ControlBarPath(std::string_view programDir, int channel, bool screened);

}  // namespace engine
