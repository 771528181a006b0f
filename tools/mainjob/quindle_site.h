// A program folder for the output server with TIFF output through quindle (test and
// demonstration helper, not shipped): the plug-in copied below "SW\DEVICES\", the pseudo
// device "Quindle 1" on its device "Quindle", two device definitions on it ("PLY In" takes
// plate layouts from one hot folder, "TIFF In" bare 1-bit TIFF files from another), their
// settings blocks pointing quindle at the output folder, and the profile "tovra.ini" (no
// language question, polling on at start-up, small buffers, a short poll).
//
// The program folder, the Windows folder and the platform settings are those of the
// environment (ZM_PROGRAM_DIR, ZM_WINDOWS_DIR, ZM_PLATFORM_INI).
#pragma once

#include <string>

namespace zmtest {

struct QuindleSite {
    std::string plyHot;  // Windows form, as every folder below
    std::string tiffHot;
    std::string moveTiffTo;
    std::string outputDir;  // where quindle writes the pages
    int pollingSeconds = 1;
    int removeSrc = 0;
};

constexpr const char* kQuindlePlyDevice = "PLY In";
constexpr const char* kQuindleTiffDevice = "TIFF In";

// `quindleLibrary`: the Linux path of quindle.i32. False, with a reason, when a file could
// not be written.
bool MakeQuindleSite(const QuindleSite& site, const std::string& quindleLibrary,
                     std::string& error);

}  // namespace zmtest
