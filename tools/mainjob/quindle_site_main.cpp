// quindle_site: makes the program folder of the environment a site with TIFF output through
// quindle (see quindle_site.h); test and demonstration helper, not shipped.
//
//     quindle_site QUINDLE_I32 PLY_HOT TIFF_HOT MOVE_TIFF_TO OUTPUT_DIR
//
// The folders are Linux paths; exit 0 when everything was written.
#include <cstdio>

#include "platform/paths.h"
#include "quindle_site.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: quindle_site QUINDLE_I32 PLY_HOT TIFF_HOT MOVE_TIFF_TO OUTPUT_DIR\n");
        return 2;
    }
    zmtest::QuindleSite site;
    site.plyHot = win::ToWindowsPath(argv[2]);
    site.tiffHot = win::ToWindowsPath(argv[3]);
    site.moveTiffTo = win::ToWindowsPath(argv[4]);
    site.outputDir = win::ToWindowsPath(argv[5]);
    std::string error;
    if (!zmtest::MakeQuindleSite(site, argv[1], error)) {
        std::fprintf(stderr, "quindle_site: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
