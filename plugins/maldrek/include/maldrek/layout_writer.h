// The one-page PLY layout maldrek writes for a page when direct output is on.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace maldrek {

struct PageLayout {
    double width = 0, height = 0;  // points
    double resolution = 0;         // the page's x resolution
    double screenRuling = 0;       // /PSopCurLPI
    double x = 0, y = 0;           // top left of the page's images
    double imageWidth = 0, imageHeight = 0;
    // One separation (type 2), or the four plates C, M, Y, K (type 16, colours 1 to 4).
    std::vector<std::string> separations;
};

// The file's bytes: header, folio start, the drive mappings of this computer, its name,
// record 27 (8192), the image records (paths with '/' for '\'), folio end.
std::string EncodePageLayout(const PageLayout& layout);

}  // namespace maldrek
