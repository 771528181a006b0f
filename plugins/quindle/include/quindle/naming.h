// How quindle names its files: the colour a job name carries, the cleaned job name, the base
// name with its page and copy numbers, the colour text, the temporary path of a name style,
// the numbered final ".tif" name, and the text tag of each file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugin_api/global_info.h"

namespace quindle {

// Characters of a cleaned job name.
constexpr size_t kMaxJobNameLength = 127;

// The colour a job name gives a page whose colour name is short ("K" and the like): when
// `colorName` has at most 4 characters and is not "Cyan" or "Gray" (ignoring case), and
// `jobName` holds a '-' with a '.' after its last '-', the text between the two. Empty when
// the rule does not apply.
std::string ColorFromJobName(std::string_view colorName, std::string_view jobName);
// Stores `color` into a colour name field of `size` bytes, cut to size - 1 characters and
// always terminated.
void StoreColorName(char* field, size_t size, std::string_view color);

// Escapes decoded (when the text holds a backslash) and the nine characters a file name
// cannot hold replaced by '_'; at most kMaxJobNameLength characters.
std::string CleanJobName(std::string_view text);

struct JobNameRules {
    bool keepJobExt = false;                // KEEPJOBEXT
    std::vector<std::string> jobExtExcept;  // JOBEXT_EXCEPT entries
};
// The cleaned job name of the host's job text ("12. Leaflet-3 (C)"): the title after the
// job number up to its extension, a trailing " (...)" cut, cleaned; the job number in
// decimal when that is empty or begins with a blank or a tab; then the extension rule.
std::string JobNameFromText(std::string_view jobText, int32_t jobNumber, const JobNameRules& rules);

// The base name and numbers a job name ends in: "Leaflet-3" is Leaflet, page 3;
// "Leaflet-3_2-Cyan" is Leaflet, page 3, copy 2. Without a page number the base is the
// whole name.
struct JobNumbers {
    std::string base;
    bool hasPage = false;
    int32_t page = 0;
    int32_t copy = 0;
};
JobNumbers ParseJobNumbers(std::string_view jobName);
// The name the files start with: base, delimiter (the first character of `pageDeli`) and
// page, with "_<copy>"; a '\' delimiter gives the base alone, an empty one or '/' no
// delimiter.
std::string OutputBaseName(const JobNumbers& numbers, std::string_view pageDeli);

// The colour text of a page's file: a spot colour's cleaned name, a process colour's name,
// or with `brief` "C", "M", "Y", "K" for the standard names (ignoring case).
std::string ColorText(std::string_view colorName, bool brief);

// "<folder>\<base><colour>.tmp" in the shape of name style 0 to 6 (another number is 1).
std::string TempPath(std::string_view folder, std::string_view base, std::string_view color,
                     int32_t style);

// The final path of a temporary file: its path without the extension, "_<n>" when files of
// that name exist in its folder (n one above the highest number found, 1 above the plain
// name), then ".tif".
std::string FinalPath(std::string_view tempPath);
// The text after the last '\' or '/'.
std::string FileTitle(std::string_view path);

// The text tag (271) of a file; JobColors only from a record of version 100 or later.
std::string MakeText(std::string_view colorName, std::string_view groupName,
                     const plugin_api::GlobalInfo* info);
// The output server's exported job record, or null when the program does not export one.
const plugin_api::GlobalInfo* FindGlobalInfo();

}  // namespace quindle
