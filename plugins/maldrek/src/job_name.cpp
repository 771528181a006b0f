/*
 * Turns the host's job text into a folder name and keeps repeated jobs apart by number. The name
 * is cut from the text, cleaned and put through the extension rule, with the job number as the
 * fallback whenever too little is left. The duplicate number comes from the folders already on
 * disk, and the page name combines both with the mirror prefix.
 */
#include "maldrek/job_name.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "jobfolder/job_names.h"
#include "platform/files.h"
#include "plugins/names.h"

namespace maldrek {

namespace {

std::string DropLeadingBlanks(std::string s) {
    size_t n = s.find_first_not_of(' ');
    return n == std::string::npos ? std::string() : s.substr(n);
}

std::string WithSuffix(std::string_view name, int32_t number) {
    return std::string(name) + "_" + std::to_string(number);
}

}  // namespace

// For "12. Brochure (copy).pdf" the first dot is at 2, so the title starts at 4; the last dot sets
// the end to 19 and the blank before the parenthesis moves it to 12, leaving "Brochure".
std::string JobNameFromText(std::string_view text, int32_t jobNumber, const JobNameRules& rules) {
    std::string name;
    const size_t first = text.find('.');
    if (first != std::string_view::npos) {
        const size_t last = rules.keepJobExt ? first : text.rfind('.');
        const size_t start = first + 2;
        // With a single dot, or when the extension is kept, the title runs to the end of the text.
        size_t end = last != first ? last : text.size();
        const size_t paren = text.rfind('(');
        if (paren != std::string_view::npos && paren > 0 && text[paren - 1] == ' ' &&
            paren - 1 >= start && paren - 1 < end)
            end = paren - 1;
        // A text such as "12." puts the start behind the end; the name then stays empty and
        // becomes the job number.
        if (start < end)
            name = std::string(text.substr(start, end - start));
        name = DropLeadingBlanks(plugins::CleanName(name, rules.utf8));
        if (name.empty() || name[0] == ' ' || name[0] == '\t')
            name = std::to_string(jobNumber);
    } else {
        name = plugins::CleanName(text, rules.utf8);
        if (name.empty())
            name = std::to_string(jobNumber);
    }
    // Trailing blanks go first, so that the extension rule sees the real end of the name.
    while (name.size() > 1 && name.back() == ' ')
        name.pop_back();

    plugins::ApplyJobExtRule(name, rules.keepJobExt, rules.jobExtExcept);
    // A name cut down to nothing by its extension rule, or one of dots only (".." would name
    // the folder above the output folder), gives the job number instead.
    if (name.find_first_not_of('.') == std::string::npos)
        name = std::to_string(jobNumber);
    return name;
}

// Existing folders "Job", "Job_1" and "Job_4" give 1, 2 and 5, so the result is 5.
int32_t DuplicateNumber(std::string_view outputFolder, std::string_view name) {
    std::vector<win::FindData> found;
    if (!win::FindFiles(std::string(outputFolder) + "\\" + std::string(name) + "*", found))
        return 0;
    int32_t best = 0, candidate = 0;
    for (const win::FindData& f : found) {
        if (!f.IsDirectory() || f.IsDots())
            continue;
        // The pattern begins with the name, so a match of equal length is the plain folder without
        // a number.
        if (f.name.size() == name.size()) {
            best = std::max(best, 1);
        } else if (f.name.size() >= name.size() + 2) {
            int value = 0;
            // INT32_MAX is excluded because adding one would overflow.
            if (std::sscanf(f.name.c_str() + name.size() + 1, "%d", &value) == 1 && value >= 0 &&
                value < INT32_MAX)
                candidate = value + 1;
            else if (candidate < INT32_MAX)
                candidate = candidate + 1;
            best = std::max(best, candidate);
        }
    }
    return best;
}

std::string PageJobName(std::string_view baseName, int32_t duplicate, int32_t pageNumber,
                        int32_t mirrorSig, bool firstPageOfJob) {
    if (mirrorSig != 1 && mirrorSig != 2)
        return duplicate > 0 ? WithSuffix(baseName, duplicate) : std::string(baseName);
    // With duplicate 2, a prefixed page is "@Job" when it opens the job and "@Job_2" later.
    if (jobfolder::IsMirrorPrefixPage(pageNumber, mirrorSig)) {
        std::string name = "@" + std::string(baseName);
        return !firstPageOfJob && duplicate > 0 ? WithSuffix(name, duplicate) : name;
    }
    return duplicate > 0 ? WithSuffix(baseName, duplicate) : std::string(baseName);
}

}  // namespace maldrek
