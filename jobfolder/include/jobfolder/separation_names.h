// Separation names as the hot folders and job folders hold them: the plate of a colour name,
// the parts of a separation file name, and the number suffix of duplicate names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace jobfolder {

// Plate numbers.
constexpr int32_t PLATE_NONE = 0;
constexpr int32_t PLATE_CYAN = 1;
constexpr int32_t PLATE_MAGENTA = 2;
constexpr int32_t PLATE_YELLOW = 3;
constexpr int32_t PLATE_BLACK = 4;
constexpr int32_t PLATE_SPOT = 5;

// The plate of a colour name (cut at its last '~', case ignored): C/Cyan 1, M/Magenta 2,
// Y/Yellow 3, K/Black 4, Pantone... 5, a name starting with a digit 0, any other 5.
// Returns 0.
int ColorNameToPlate(std::string_view name, int32_t& plate);

// Splits a separation file name of the form job + letter + "-" + page + "_" + number + "-" +
// separation + extension. Page, plate and second number start at 0; the job letter is
// written only when the name has the page part. Returns 0.
int ParseSeparationFileName(std::string_view fileName, std::string& jobName, int32_t& jobLetter,
                            int32_t& page, int32_t& plate, int32_t& secondNumber);

// The number after the last delimiter of a name without its extension ("page~12.tif", ".tif",
// '~' gives base "page" and 12). A name with no delimiter, or with anything but digits after
// it, is its own base with number 0; a name shorter than its extension has an empty base.
int32_t SplitNumberSuffix(std::string_view name, std::string& base, std::string_view extension,
                          char delimiter);

}  // namespace jobfolder
