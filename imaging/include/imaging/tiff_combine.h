// Combining 8-bit contone files: the up-to-date test of a file made from others, a spot
// colour's contone added into a process channel by its tint, and several grey files
// interleaved into one multi-channel file (RGB for three, CMYK for four).
#pragma once

namespace imaging {

// 0 when the target exists, opens, has samples x bits per pixel equal to `bits` and no
// source is newer; 1 when a source is missing; -2 when a source is newer than the target;
// -1 when the target is missing, does not open or has another depth. The sources are looked
// at in order, the first missing or newer one decides; times are compared in whole seconds.
int CheckTiffSources(const char* const sources[], const char* target, int count, int bits);

// Adds the spot file into the target: each pixel of spot value v > 0 becomes the larger of
// the target's value and (int)(v * factor), at most 255; a spot value of 0 keeps the
// target's. A target that does not open is no target: one is made from the spot alone. Both
// must be 1 sample of 8 bits, the spot with equal X and Y resolutions, the target with the
// spot file's resolutions and image type; the result has the spot file's width (a narrower
// target counts as 0 beyond its width) and the smaller height. resolution 0: the spot
// file's. A factor below 0, infinite or without a value is refused. The rows go to a
// temporary file first, copied over the target when complete: 1 when the target was
// rewritten, else 0 with the target as it was.
int CombineTiffPair(const char* spot, const char* target, int compression, double resolution,
                    double factor);

// Interleaves the inputs (a null or empty path leaves that channel 0) into one file of
// `count` (1 to 16) samples per pixel, each input through tables[c] when given, scaled by
// resolution x scale / the inputs' resolution (resolution 0: the inputs'). The inputs are 1
// sample of 8 bits with the first one's resolutions and image type; the output is as wide as
// the widest (a narrower input's channel is 0 beyond its width) and as high as the lowest.
// Inputs without a resolution, a resolution below 0 and a resolution x scale of 0 or less
// (or without a value) are refused before the output is made, leaving a file of that name
// as it was. 1 when the output was written, else 0 with no output left behind.
int CombineTiffs(const char* const inputs[], const char* output, int count, int compression,
                 double resolution, double scale, const unsigned char* const tables[]);

}  // namespace imaging
