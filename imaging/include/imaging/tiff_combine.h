// Combining 8-bit contone files: the up-to-date test of a file made from others, a spot
// colour's contone added into a process channel by its tint, and several grey files
// interleaved into one multi-channel file (RGB for three, CMYK for four).
#pragma once

namespace imaging {

// 0 when the target exists, opens, has samples x bits per pixel equal to `bits` and no
// source is newer; 1 when a source is missing; -2 when a source is newer than the target;
// -1 when the target is missing, does not open or has another depth.
int CheckTiffSources(const char* const sources[], const char* target, int count, int bits);

// Adds the spot file into the target: each pixel of spot value v > 0 becomes the larger of
// the target's value and (int)(v * factor); without a target file one is made. resolution 0:
// the spot file's. 1 when the target was rewritten, else 0 with the target as it was.
int CombineTiffPair(const char* spot, const char* target, int compression, double resolution,
                    double factor);

// Interleaves the inputs (a null or empty path leaves that channel 0) into one file of
// `count` samples per pixel, each input through tables[c] when given, scaled by
// resolution x scale / the inputs' resolution (resolution 0: the inputs'). 1 when the output
// was written, else 0 with no output left behind.
int CombineTiffs(const char* const inputs[], const char* output, int count, int compression,
                 double resolution, double scale, const unsigned char* const tables[]);

}  // namespace imaging
