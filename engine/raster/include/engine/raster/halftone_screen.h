// Halftone screening of 1-bit bands: a tile of threshold values built for a screen ruling, a
// screen angle and a spot table at the device resolution, repeated over the page and compared
// with the grey level (tint x 255) of what is painted; and the 1-bit pattern of the current
// grey level, from which spans are painted. Without a ruling, or when the build fails, an
// 8 x 8 ordered-dither tile stands in.
#pragma once

#include <cstdint>
#include <vector>

namespace engine {

// 16 x 16 threshold order, by row then column of a position in the halftone cell; a lower
// value turns black at a lower grey level.
using SpotTable = uint8_t[256];

// The band device's round dot that grows from the centre.
extern const SpotTable kDefaultSpotTable;
// The 8 x 8 ordered-dither thresholds of the fallback tile, row by row.
extern const uint8_t kFallbackTile[64];

struct HalftoneScreen {
    float frequency = 0;                     // requested ruling, lines per inch
    float angle = 0;                         // requested angle, degrees
    float usedFrequency = 0, usedAngle = 0;  // what the tile was built for
    float resolution = 0;                    // dots per inch of the tile
    uint8_t spot[256] = {};
    int32_t tileWidth = 0;            // threshold columns, a multiple of 8
    int32_t tileHeight = 0;           // threshold rows
    int32_t patternRowBytes = 0;      // tileWidth / 8
    int32_t level = 0;                // grey level of the pattern, 0..255
    std::vector<uint8_t> thresholds;  // tileWidth x tileHeight values, 1..255, row by row
    std::vector<uint8_t> pattern;     // tileHeight rows; bit 7 of byte 0 is column 0
    // Each pattern row repeated to a whole number of 64-bit words (rowWords words per row, at
    // least 64), in line byte order: word w of a band line is word w mod rowWords of its row.
    std::vector<uint64_t> rowPattern;
    int32_t rowWords = 0;
};

// The screen's shape for a resolution, ruling and angle.
struct ScreenGeometry {
    double usedAngle = 0;      // degrees
    int32_t numerator = 0;     // a: the angle is atan(a / b)
    int32_t denominator = 0;   // b (0 for 90 degrees)
    int32_t cellSize = 0;      // n: the tile's repeat in device pixels
    double usedFrequency = 0;  // lines per inch
};

// Largest tile the screen builds (bytes of thresholds); a larger one falls back.
constexpr int64_t kScreenMaxTileBytes = int64_t{1} << 26;
// Pixels of one halftone cell that get a threshold of their own.
constexpr int32_t kScreenMaxSamples = 10000;

// Makes the screen current for these values (nothing changes when they and the resolution are
// the tile's already); a ruling of 0 or a failed build gives the fallback tile. The pattern is
// all ones (level 255) after a change. Returns 0.
int screen_set(HalftoneScreen& s, float resolution, float frequency, float angle,
               const SpotTable& spot);
// Frees both arrays and zeroes the whole record; returns 0.
int screen_free(HalftoneScreen& s);
// Makes the pattern for a grey level: the positions whose threshold is at most the level.
void screen_pattern(HalftoneScreen& s, int32_t level);
// What a build did, for checking a tile.
struct ScreenBuildInfo {
    int32_t refinement = 0;  // F: refined units per device pixel
    int32_t cells = 0;       // halftone cells scanned
    int32_t repeats = 0;     // R: the tile's horizontal repeats of the n x n screen
    int64_t written = 0;     // threshold writes (each of the R repeats counted)
    int64_t unsampled = 0;   // tile pixels no cell gave a threshold (set to 255)
};

// Builds the tile; 0, or -1 on failure (the record's arrays are then empty).
int screen_build(HalftoneScreen& s, float resolution, float frequency, float angle,
                 const SpotTable& spot, ScreenBuildInfo* info = nullptr);

// The angle as atan(a / b) with a, b below 20, within 0.1 degree where one is; angles
// between 85 and 90 (after reducing) become 90.
void screen_angle(double angle, double& usedAngle, int32_t& a, int32_t& b);
// The 45-degree cell: n pixels (even, at least 5) and its ruling.
void screen_cell_45(double resolution, double frequency, int32_t& n, double& usedFrequency);
// The repeat of an a / b screen: n pixels and the ruling it gives.
void screen_cell_size(double resolution, double frequency, int32_t a, int32_t b, int32_t& n,
                      double& usedFrequency);
ScreenGeometry screen_geometry(double resolution, double frequency, double angle);
// The spot function at (x, y) relative to the cell centre, in cell units (-0.5 .. 0.5).
double screen_spot(const SpotTable& spot, double x, double y);

// Paints pixels x0 .. x1 (inclusive, within the line) of a 1-bit band line lying on page line
// y with the current pattern, replacing what was there.
void screen_fill_span(const HalftoneScreen& s, uint8_t* line, int32_t y, int32_t x0, int32_t x1);
// Clears pixels x0 .. x1 of a 1-bit line (painting white).
void screen_clear_span(uint8_t* line, int32_t x0, int32_t x1);

}  // namespace engine
