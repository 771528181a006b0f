// The CMYK merge: four 8-bit contone separations (C, M, Y, K) of a page made into one RGB
// TIFF file for viewing, each pixel's inks converted through the colour library; and the
// walk of a contone tree that keeps one merged file per complete page up to date.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace imaging {

// What an output at the inputs' resolution means when the inputs carry no resolution (an
// X resolution of 0): the output server fails the merge; the contone maker writes the inputs'
// size with resolution 0.
enum class MergeZeroResolution { Fail, InputSize };

// Merges the inputs (C, M, Y, K; a null or empty path leaves that ink at 0) into an RGB file:
// `compression` is the output's TIFF compression; `resolution` the output resolution in dpi
// (0: the inputs'), multiplied by `scale`; `tables`, when given, holds a 256-byte transfer
// table per ink (a null entry leaves that ink as read). Every input must be 1 sample of 8
// bits, the first with equal X and Y resolution, the others with the first one's
// resolutions, image type, width and height. 1 when the output was written, else 0: a
// failure before the output is created leaves a file of that name as it was, a later one
// deletes the output.
int MergeSeparations(const char* const inputs[4], const char* output, int compression,
                     double resolution, double scale, const unsigned char* const tables[4],
                     MergeZeroResolution zeroResolution);

// The channel of a separation or contone name: its last character in upper case, or the one
// before when that is 'X': C 1, M 2, Y 3, K 4, anything else 0.
int32_t ChannelFromName(std::string_view name);

// Page and channel of a contone file name ("...CT"): without the last two characters, the
// number after the last '.' is n; a name then ending in 'X' (ignoring case) is page
// (n - 1) / 4 + 1 (separations 1 to 4 form page 1), any other page n. Returns the channel
// (0 when the name is no contone of a process colour; the page is then not set).
int32_t PageAndChannel(std::string_view contoneName, int32_t& page);

// True when no program holds the file open: it opens for exclusive reading.
bool IsFileFree(std::string_view path);

// One page's contones as the walk found them.
struct MergeGroup {
    std::string folder;  // the folder that holds the contones
    std::string job;     // a contone's name up to its last '.'
    int32_t page = 0;
    std::string contones[4];  // file names, C, M, Y, K; empty until found
    int32_t times[4] = {};    // their modification times, seconds
    std::string outputName;   // "%s.%d.tif" of job and page
};

// The merge groups of a process and the walk that fills and merges them. Groups are never
// removed: a group whose files went away fails its merge and writes nothing.
class CMergeChannels {
  public:
    // `stop` is looked at before each entry of the walk; `status` is told the path of each
    // RGB file about to be made.
    CMergeChannels(const std::atomic<bool>& stop, std::function<void(const std::string&)> status);

    // Walks the folder tree, updates the groups and merges every complete group whose RGB
    // file is missing or older than one of its contones (LZW, at the contones' size).
    void MergeChannels(const std::string& folder);

    const std::vector<MergeGroup>& Groups() const { return groups_; }

  private:
    void TakeContone(const std::string& folder, const std::string& name, int64_t mtime);
    void MergeDueGroups();

    const std::atomic<bool>& stop_;
    std::function<void(const std::string&)> status_;
    std::vector<MergeGroup> groups_;
};

}  // namespace imaging
