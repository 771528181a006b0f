/*
 * Turns the job and colour names of a page header into the names of its output files and the text
 * stored in their TIFF tags. The functions keep no state; OpenPage and ClosePage carry the results
 * from one to the next. At opening, the job text is cleaned to a job name, split into base, page
 * and copy, joined again with the page delimiter and extended by the colour to a ".tmp" path. At
 * closing, FinalPath derives the ".tif" name from that path and from what already lies in the
 * folder.
 */
#include "quindle/naming.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "jobfolder/job_names.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "plugins/names.h"

namespace quindle {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal number `text` begins with (digits only); false when there is none or it does
// not fit. `used` is the number of digits.
bool LeadingNumber(std::string_view text, int32_t& value, size_t& used) {
    int64_t v = 0;
    size_t i = 0;
    while (i < text.size() && IsDigit(text[i])) {
        v = v * 10 + (text[i] - '0');
        // Checked after each digit, so v stays far inside 64 bits however long the digit run is.
        // On failure value and used are left untouched.
        if (v > INT32_MAX)
            return false;
        ++i;
    }
    if (i == 0)
        return false;
    value = static_cast<int32_t>(v);
    used = i;
    return true;
}

// A number read the way "%d" reads one (blanks, a sign, digits); false when none can be
// read or it does not fit.
bool ScanNumber(std::string_view text, int32_t& value) {
    // strtol needs a terminating zero, which a string_view does not promise.
    const std::string s(text);
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    // Covers no digits at all, overflow of long, and values that fit a 64-bit long but not
    // int32_t. Text after the number is accepted: "12.tif" reads as 12.
    if (end == s.c_str() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<int32_t>(v);
    return true;
}

}  // namespace

std::string ColorFromJobName(std::string_view colorName, std::string_view jobName) {
    // Only short names are looked up; "Cyan" and "Gray" are full names that happen to fit in four
    // characters. An empty result tells OpenPage to keep the header's own name.
    if (colorName.size() > 4 || win::EqualNoCase(colorName, "Cyan") ||
        win::EqualNoCase(colorName, "Gray"))
        return {};
    const size_t dash = jobName.rfind('-');
    if (dash == std::string_view::npos)
        return {};
    // The colour lies between the last dash and the next dot: "K" with the job name
    // "Report-Black.x" gives "Black".
    const size_t dot = jobName.find('.', dash + 1);
    if (dot == std::string_view::npos)
        return {};
    return std::string(jobName.substr(dash + 1, dot - dash - 1));
}

void StoreColorName(char* field, size_t size, std::string_view color) {
    if (!field || size == 0)
        return;
    // One byte is held back for the terminating zero; a longer colour is cut. The rest of the
    // field is cleared, so nothing of the old name remains.
    const size_t n = std::min(color.size(), size - 1);
    if (n)
        std::memcpy(field, color.data(), n);
    std::memset(field + n, 0, size - n);
}

std::string CleanJobName(std::string_view text) {
    // Escapes are decoded before the illegal characters are replaced, so characters that come out
    // of an escape are checked as well.
    std::string s = text.find('\\') != std::string_view::npos ? plugins::DecodeEscapes(text)
                                                              : std::string(text);
    for (char& c : s)
        if (plugins::IsIllegalNameChar(c))
            c = '_';
    if (s.size() > kMaxJobNameLength)
        s.resize(kMaxJobNameLength);
    return s;
}

std::string JobNameFromText(std::string_view text, int32_t jobNumber, const JobNameRules& rules) {
    std::string name;
    const size_t first = text.find('.');
    if (first != std::string_view::npos) {
        // Setting last to first means "do not cut at an extension". A text with a single dot ends
        // up the same way, since that dot closes the leading number.
        const size_t last = rules.keepJobExt ? first : text.rfind('.');
        // Skips the dot and the character after it. "12. Report.pdf" has its dots at 2 and 10, so
        // characters 4 to 9 give "Report"; with keepJobExt the name runs to the end as
        // "Report.pdf".
        const size_t start = std::min(first + 2, text.size());
        size_t end = last != first ? last : text.size();
        // A trailing " (...)" goes; the blank before it may stand right before the title.
        const size_t paren = text.rfind('(');
        if (paren != std::string_view::npos && paren > 0 && text[paren - 1] == ' ' &&
            paren < end + 1 && paren >= start)
            end = std::max(start, paren - 1);
        if (start < end)
            name = CleanJobName(text.substr(start, end - start));
        // A name that is empty or starts with a blank is replaced by the job number, so the result
        // always has something to build a file name from.
        if (name.empty() || name[0] == ' ' || name[0] == '\t')
            name = std::to_string(jobNumber);
    } else {
        name = CleanJobName(text);
        if (name.empty())
            name = std::to_string(jobNumber);
    }

    plugins::ApplyJobExtRule(name, rules.keepJobExt, rules.jobExtExcept);
    // A name its extension rule cut down to nothing gives the job number instead.
    if (name.empty())
        name = std::to_string(jobNumber);
    return name;
}

// Accepts two endings: "Report-3" gives base "Report" and page 3, "Report-3_2-Cyan" gives base
// "Report", page 3 and copy 2. With anything else the whole name stays the base and hasPage stays
// as constructed.
JobNumbers ParseJobNumbers(std::string_view name) {
    JobNumbers r;
    r.base = std::string(name);
    const size_t dash = name.rfind('-');
    if (dash == std::string_view::npos)
        return r;
    int32_t page = 0;
    size_t used = 0;
    if (dash + 1 < name.size() && IsDigit(name[dash + 1])) {
        // Digits too large for int32_t leave the name whole. Text after the digits is dropped with
        // them.
        if (LeadingNumber(name.substr(dash + 1), page, used)) {
            r.base = std::string(name.substr(0, dash));
            r.hasPage = true;
            r.page = page;
        }
        return r;
    }
    // "-Cyan" and the like is dropped; the number before it is the page.
    const std::string_view rest = name.substr(0, dash);
    const size_t prev = rest.rfind('-');
    if (prev == std::string_view::npos)
        return r;
    const std::string_view tail = rest.substr(prev + 1);
    if (!LeadingNumber(tail, page, used) || page <= 0)
        return r;
    int32_t copy = 0;
    size_t copyUsed = 0;
    if (used < tail.size() && tail[used] == '_' &&
        !LeadingNumber(tail.substr(used + 1), copy, copyUsed))
        copy = 0;
    r.base = std::string(rest.substr(0, prev));
    r.hasPage = true;
    r.page = page;
    r.copy = copy;
    return r;
}

std::string OutputBaseName(const JobNumbers& n, std::string_view pageDeli) {
    if (!n.hasPage)
        return n.base;
    // Only the first character of the setting counts. For base "Report", page 3 and copy 2, "-"
    // gives "Report-3_2", "/" or no delimiter gives "Report3_2", and a backslash leaves out page
    // and copy.
    const char delimiter = pageDeli.empty() ? '\0' : pageDeli[0];
    if (delimiter == '\\')
        return n.base;
    std::string s = n.base;
    if (delimiter != '\0' && delimiter != '/')
        s += delimiter;
    s += std::to_string(n.page);
    if (n.copy > 0)
        s += "_" + std::to_string(n.copy);
    return s;
}

std::string ColorText(std::string_view colorName, bool brief) {
    // This test comes before the brief one, so a name classed as 'S' is cleaned and never
    // shortened.
    if (jobfolder::SeparationLetter(colorName) == 'S')
        return CleanJobName(colorName);
    if (brief) {
        static const struct {
            const char* name;
            const char* letter;
        } kBrief[] = {{"CYAN", "C"}, {"MAGENTA", "M"}, {"YELLOW", "Y"}, {"BLACK", "K"}};
        for (const auto& b : kBrief)
            if (win::EqualNoCase(colorName, b.name))
                return b.letter;
    }
    return std::string(colorName);
}

std::string TempPath(std::string_view folder, std::string_view base, std::string_view color,
                     int32_t style) {
    std::string s = std::string(folder) + "\\" + std::string(base);
    const std::string c(color);
    // The numbers are those of StyleFromText; style 1 has no case and takes the default. Base
    // "Report-3" with colour "C" becomes "Report-3-C.tmp" in style 1 and "Report-3(C).tmp" in
    // style 0.
    switch (style) {
        case 0:
            s += "(" + c + ")";
            break;
        case 2:
            s += "_" + c;
            break;
        case 3:
            s += "^" + c;
            break;
        case 4:
            s += "-" + c + "0";
            break;
        case 5:
            s += "$" + c;
            break;
        case 6:
            s += " (" + c + ")00";
            break;
        default:
            s += "-" + c;
            break;
    }
    return s + ".tmp";
}

std::string FileTitle(std::string_view path) {
    const size_t sep = path.find_last_of("\\/");
    return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

std::string FinalPath(std::string_view tempPath) {
    const size_t sep = tempPath.find_last_of("\\/");
    const size_t dot = tempPath.rfind('.');
    // A dot in front of the last separator belongs to a folder name and must not be cut.
    const std::string stem(dot != std::string_view::npos &&
                                   (sep == std::string_view::npos || dot > sep)
                               ? tempPath.substr(0, dot)
                               : tempPath);
    const std::string title = FileTitle(stem);
    std::vector<win::FindData> found;
    int32_t n = 0;
    if (win::FindFiles(stem + "*.tif", found)) {
        for (const win::FindData& f : found) {
            if (f.IsDirectory())
                continue;
            int32_t candidate = 1;
            int32_t value = 0;
            // "<title>_<n>.tif": one above n. A number that cannot be read counts as the
            // plain name does.
            if (f.name.size() >= title.size() + 6 &&
                ScanNumber(std::string_view(f.name).substr(title.size() + 1), value) &&
                value < INT32_MAX)
                candidate = value + 1;
            n = std::max(n, candidate);
        }
    }
    // With "a.tif" and "a_4.tif" present the candidates are 1 and 5, so the result is "a_5.tif".
    // Gaps in the numbering are not filled.
    return n > 0 ? stem + "_" + std::to_string(n) + ".tif" : stem + ".tif";
}

std::string MakeText(std::string_view colorName, std::string_view groupName,
                     const plugin_api::GlobalInfo* info) {
    std::string s = "Company=Zelmoran INC.\nCreator=Quindle.i32\nVersion=1.00\n";
    s += "ColorName=" + std::string(colorName) + "\n";
    s += "GroupName=" + std::string(groupName) + "\n";
    // The job colours are added only when the host's block exists and its nVersion is at least
    // 100; a null info just shortens the text.
    if (info && info->nVersion > 99)
        s += "JobColors=" + plugins::FieldText(info->szJobColors) + "\n";
    return s;
}

const plugin_api::GlobalInfo* FindGlobalInfo() {
    // A null name opens the running program itself, so the symbol is looked up in the host.
    // Closing the handle does not unload the program, so the pointer stays usable.
    void* program = ::dlopen(nullptr, RTLD_NOW);
    if (!program)
        return nullptr;
    void* symbol = ::dlsym(program, plugin_api::kGlobalInfoSymbol);
    ::dlclose(program);
    return static_cast<const plugin_api::GlobalInfo*>(symbol);
}

}  // namespace quindle
