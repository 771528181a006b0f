// How maldrek names a job: the job name from the host's job text, the number suffix of a job
// whose folder exists already, and the folder name of a page in mirror mode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace maldrek {

struct JobNameRules {
    bool keepJobExt = false;                // KEEPJOBEXT
    std::vector<std::string> jobExtExcept;  // JOBEXT_EXCEPT entries
    bool utf8 = false;                      // /PSopUTF8JobName
};

// The cleaned job name of a job text such as "12. Brochure (copy).pdf": the title after the
// job number without a trailing " (...)", cleaned, its extension removed (or kept with
// KEEPJOBEXT unless it is one of JOBEXT_EXCEPT), the job number in decimal when nothing
// is left.
std::string JobNameFromText(std::string_view jobText, int32_t jobNumber, const JobNameRules& rules);

// The duplicate number of a new job named `name` in `outputFolder`: 1 when a folder of that
// name exists, one more than the number after "name_" of the highest numbered folder, 0 when
// none exists. Files are not counted.
int32_t DuplicateNumber(std::string_view outputFolder, std::string_view name);

// The job folder name of a page: without mirror mode the job's current name (`baseName`
// with "_<duplicate>" when the number is above 0); with MIRROR_SIG 1 or 2, "@" + baseName
// for the odd (1) or even (2) pages, with the suffix only on pages after the job's first.
std::string PageJobName(std::string_view baseName, int32_t duplicate, int32_t pageNumber,
                        int32_t mirrorSig, bool firstPageOfJob);

}  // namespace maldrek
