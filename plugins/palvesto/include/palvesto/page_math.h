// The arithmetic of a printed page: the standard paper nearest the image, the device mode a
// page asks for, and where its lines land on the paper in each paper mode.
#pragma once

#include <cstdint>

#include "palvesto/print_surface.h"

namespace palvesto {

struct StandardPaper {
    int16_t code;
    double shortInches, longInches;
    const char* mediaName;  // its CUPS (PWG) media name
};
// A3, A4, Letter, B4, B5, Legal, A5: the order in which the nearest paper is looked for.
const StandardPaper* StandardPapers(int32_t& count);
// The standard paper of a code; null for another code.
const StandardPaper* PaperOfCode(int16_t code);

// The paper whose short and long sides lie nearest (sum of the two differences) to the
// image's short and long sides at `resolution` dpi; an earlier paper wins a tie. A4 for a
// resolution that is not above 0.
int16_t NearestPaper(int32_t imageWidth, int32_t imageHeight, int32_t resolution);

// Whether a page of `mode` fits the "Auto Select" limit of 12 x 17 inches at the x resolution.
bool FitsAutoLimit(int32_t imageWidth, int32_t imageHeight, int32_t xResolution);

// The device mode fields and values a page sets on the printer's current settings.
void ApplyPageToDeviceMode(DeviceMode& mode, int32_t paperMode, int32_t imageWidth,
                           int32_t imageHeight, int32_t copies, int32_t xSetting, int32_t ySetting);

// Where the page goes: the corner of the image in drawing coordinates, its width, and the
// scale of paper mode 2 (0 in the other modes).
struct Placement {
    int32_t xOffset = 0, yOffset = 0;
    int32_t destWidth = 0;
    double scale = 0;
    int32_t paperMode = 0;
    int32_t logPixelsY = 0, yResolution = 0;
};
// False when the page cannot be placed (a resolution or an image side that is not above 0
// where it is divided by).
bool PlacePage(int32_t paperMode, const PageGeometry& geometry, int32_t imageWidth,
               int32_t imageHeight, int32_t xResolution, int32_t yResolution, Placement& out);

// The first row in drawing coordinates of page line `line`: from the count of lines above
// it, so that bands of any height meet without gaps or drift.
int64_t RowOfLine(const Placement& placement, int64_t line);

}  // namespace palvesto
