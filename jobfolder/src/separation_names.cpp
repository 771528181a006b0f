/*
 * Turns colour names into plate numbers and takes file names apart from their right end. The work
 * is done on views into the caller's text, and characters are copied only when a result string is
 * assigned. ParseSeparationFileName asks ColorNameToPlate about the text after the last dash, and
 * the answer decides whether that text is a separation or still belongs to the job part. Names
 * that do not fit the pattern are no error: the numbers that cannot be read stay 0.
 */
#include "jobfolder/separation_names.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "platform/codepage.h"

namespace jobfolder {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Returns a view into the same characters, so the text behind it must stay alive; a text of blanks
// gives an empty view.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads a decimal number as "%d" does (leading blanks, a sign, digits), saturating at the
// int32 range; false when no digit follows.
bool ReadInt(std::string_view& s, int32_t& out) {
    // On success s is moved past the last digit, which lets the caller test the next character; on
    // failure s and out are unchanged.
    size_t i = 0;
    while (i < s.size() && IsBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    if (i >= s.size() || !IsDigit(s[i]))
        return false;
    int64_t v = 0;
    // Capping at every step keeps the next multiplication by ten far from the 64-bit limit. The
    // cap is one above INT32_MAX so that INT32_MIN can still be reached.
    for (; i < s.size() && IsDigit(s[i]); ++i)
        v = std::min<int64_t>(v * 10 + (s[i] - '0'), int64_t{INT32_MAX} + 1);
    if (negative)
        v = -v;
    out = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    s.remove_prefix(i);
    return true;
}

}  // namespace

int ColorNameToPlate(std::string_view name, int32_t& plate) {
    size_t tilde = name.rfind('~');
    if (tilde != std::string_view::npos)
        name = name.substr(0, tilde);
    // Whole names are compared, so "Cyan2" is a spot colour while "Cyan~2", already cut to "Cyan",
    // is plate 1. An empty name ends as a spot too.
    if (win::EqualNoCase(name, "C") || win::EqualNoCase(name, "Cyan"))
        plate = PLATE_CYAN;
    else if (win::EqualNoCase(name, "M") || win::EqualNoCase(name, "Magenta"))
        plate = PLATE_MAGENTA;
    else if (win::EqualNoCase(name, "Y") || win::EqualNoCase(name, "Yellow"))
        plate = PLATE_YELLOW;
    else if (win::EqualNoCase(name, "K") || win::EqualNoCase(name, "Black"))
        plate = PLATE_BLACK;
    else if (win::StartsWithNoCase(name, "Pantone"))
        plate = PLATE_SPOT;
    else if (!name.empty() && IsDigit(name.front()))
        plate = PLATE_NONE;
    else
        plate = PLATE_SPOT;
    return 0;
}

int ParseSeparationFileName(std::string_view fileName, std::string& jobName, int32_t& jobLetter,
                            int32_t& page, int32_t& plate, int32_t& secondNumber) {
    page = plate = secondNumber = 0;
    std::string_view working = fileName;
    std::string_view job = fileName;
    // Traced with "CardA-3_2-Cyan.tif": the extension goes, "Cyan" gives plate 1, "3_2" gives page
    // 3 and second number 2, and "CardA" splits into job "Card" and letter 'A'.
    size_t dot = working.rfind('.');
    if (dot != std::string_view::npos)
        working = working.substr(0, dot);
    size_t dash = working.rfind('-');
    if (dash != std::string_view::npos) {
        job = Trim(working.substr(0, dash));
        ColorNameToPlate(working.substr(dash + 1), plate);
        // A digit after the last dash means a page, not a colour: for "CardA-3.tif" the job part
        // goes back to "CardA-3" and the code below finds page 3.
        if (plate == PLATE_NONE)
            job = working;
    }
    size_t pageDash = job.rfind('-');
    // A dash at the very start is not taken as the page separator, since no job name would stand
    // before it.
    if (pageDash != std::string_view::npos && pageDash > 0) {
        std::string_view numbers = job.substr(pageDash + 1);
        if (ReadInt(numbers, page) && !numbers.empty() && numbers.front() == '_') {
            numbers.remove_prefix(1);
            ReadInt(numbers, secondNumber);
        }
        std::string_view head = Trim(job.substr(0, pageDash));
        if (!head.empty()) {
            // The cast keeps letters above 127 positive where char is signed.
            jobLetter = static_cast<unsigned char>(head.back());
            head.remove_suffix(1);
        }
        job = head;
    }
    jobName.assign(job);
    return 0;
}

int32_t SplitNumberSuffix(std::string_view name, std::string& base, std::string_view extension,
                          char delimiter) {
    // Only the length of the extension matters, its text is not compared. The min keeps the
    // subtraction from wrapping when the name is the shorter one.
    std::string_view copy = name.substr(0, name.size() - std::min(name.size(), extension.size()));
    copy = copy.substr(0, std::min<size_t>(copy.size(), 259));
    size_t at = copy.rfind(delimiter);
    if (at == std::string_view::npos) {
        base.assign(copy);
        return 0;
    }
    std::string_view digits = copy.substr(at + 1);
    // Also true for no digits at all, so "page~" gives base "page" and number 0.
    if (!std::all_of(digits.begin(), digits.end(), IsDigit)) {
        base.assign(copy);
        return 0;
    }
    int64_t number = 0;
    // Saturates instead of overflowing: "page~99999999999" gives 2147483647.
    for (char c : digits)
        number = std::min<int64_t>(number * 10 + (c - '0'), INT32_MAX);
    base.assign(copy.substr(0, at));
    return static_cast<int32_t>(number);
}

}  // namespace jobfolder
