/*
 * Builds the names and paths by which job folders, separations, their page-information files,
 * previews and layouts are found, and takes a page-information name apart again. It is string work
 * alone: no function here touches the disk or keeps state, so calls may come in any order. Longer
 * paths are composed from shorter ones: SeparationPath joins JobFolderPath and SeparationName, and
 * PageInfoPath extends the result. ScanPageInfoName relies on the stem, dot, page and letter order
 * that SeparationName writes, so the two have to change together.
 */
#include "jobfolder/job_names.h"

#include <cctype>
#include <climits>
#include <utility>

#include "platform/codepage.h"

namespace jobfolder {

namespace {

// "%s\\%s": the names are fixed by that format, also for an empty or blank folder.
std::string Join(std::string_view folder, std::string_view name) {
    // The separator is added without looking at the folder's end: "c:\out\" and "Card" would give
    // two backslashes in a row.
    std::string out(folder);
    out += '\\';
    out += name;
    return out;
}

void RemoveFirst(std::string& text, std::string_view part) {
    size_t at = text.find(part);
    if (at != std::string::npos)
        text.erase(at, part.size());
}

}  // namespace

// The comparison is exact in case and blanks, so "CYAN" or "Cyan " falls through to 'S' like a
// spot colour. SeparationName adds the spot name for that letter alone.
char SeparationLetter(std::string_view colorName) {
    if (colorName == "Cyan")
        return 'C';
    if (colorName == "Magenta")
        return 'M';
    if (colorName == "Yellow")
        return 'Y';
    if (colorName == "Black" || colorName == "Gray" || colorName == "Composite" ||
        colorName == "Gray(Composite)" || colorName == "Composite(Gray)")
        return 'K';
    return 'S';
}

// In mirror modes 1 and 2 the page is halved and rounded up, so host pages 3 and 4 both become 2.
// The names then stay distinct only if the caller separates the two pages with IsMirrorPrefixPage.
int32_t PageNumberInNames(int32_t hostPage, int32_t mirrorSig) {
    if (mirrorSig != 1 && mirrorSig != 2)
        return hostPage;
    return hostPage / 2 + ((hostPage & 1) ? 1 : 0);
}

// Picks one page of each pair that shares a halved number: the odd one in mode 1, the even one in
// mode 2.
bool IsMirrorPrefixPage(int32_t hostPage, int32_t mirrorSig) {
    bool odd = (hostPage & 1) != 0;
    return (mirrorSig == 1 && odd) || (mirrorSig == 2 && !odd);
}

std::string JobFolderPath(std::string_view outputFolder, std::string_view job) {
    return Join(outputFolder, job);
}

std::string SeparationName(std::string_view job, int32_t page, char letter, std::string_view spot) {
    std::string name(job);
    // For other letters the spot argument is ignored, so passing one with 'C' does no harm: page 1
    // of Card is still "Card.1CX".
    if (letter == 'S') {
        name += '_';
        name += spot;
    }
    name += '.';
    name += std::to_string(page);
    name += letter;
    name += 'X';
    return name;
}

std::string SeparationPath(std::string_view outputFolder, std::string_view job, int32_t page,
                           char letter, std::string_view spot) {
    return Join(JobFolderPath(outputFolder, job), SeparationName(job, page, letter, spot));
}

// The order C, M, Y, K is part of the result, because callers address the plates by index.
std::array<std::string, 4> FourPlateSeparationPaths(std::string_view outputFolder,
                                                    std::string_view job, int32_t page) {
    return {
        SeparationPath(outputFolder, job, page, 'C'), SeparationPath(outputFolder, job, page, 'M'),
        SeparationPath(outputFolder, job, page, 'Y'), SeparationPath(outputFolder, job, page, 'K')};
}

// The extension is appended, not exchanged: "Card_Gold.3SX" keeps its page and letter and becomes
// "Card_Gold.3SX.inf".
std::string PageInfoPath(std::string_view separationPath) {
    return std::string(separationPath) + std::string(kPageInfoExtension);
}

std::string PreviewIniPath(std::string_view jobFolder) {
    return Join(jobFolder, kPreviewIniName);
}

std::string PreviewFolderPath(std::string_view outputFolder, std::string_view job, bool redirected,
                              std::string_view previewFolder) {
    // A redirected folder can serve several jobs, so the job name becomes the subfolder there.
    // Without redirection previewFolder is not used.
    if (redirected)
        return Join(previewFolder, job);
    return Join(JobFolderPath(outputFolder, job), kPreviewFolderName);
}

std::string PreviewPath(std::string_view previewFolder, std::string_view separationName) {
    return Join(previewFolder, separationName);
}

std::string LayoutColorName(std::string_view cleanedColorName) {
    static constexpr std::pair<std::string_view, std::string_view> kProcess[] = {
        {"CYAN", "C"}, {"MAGENTA", "M"}, {"YELLOW", "Y"}, {"BLACK", "K"}};
    std::string color(cleanedColorName);
    // The loop may run on after a match, because the single letter it leaves equals none of the
    // remaining names.
    for (const auto& [name, letter] : kProcess)
        if (win::EqualNoCase(color, name))
            color = letter;
    // The form with parentheses has to go first; otherwise "Gold(Composite)" would be left as
    // "Gold()".
    RemoveFirst(color, "(Composite)");
    RemoveFirst(color, "Composite");
    // This also catches what the removals leave over: "Composite(Gray)" has become "(Gray)" here
    // and ends as "Black".
    if (color.find("Gray") != std::string::npos)
        color = "Black";
    return color;
}

std::string LayoutPath(std::string_view layoutFolder, std::string_view job, int32_t hostPage,
                       std::string_view layoutColor) {
    std::string name(job);
    name += '-';
    name += std::to_string(hostPage);
    name += '-';
    name += layoutColor;
    name += ".ply";
    return Join(layoutFolder, name);
}

std::string FourPlateLayoutPath(std::string_view layoutFolder, std::string_view job,
                                int32_t hostPage) {
    return Join(layoutFolder, std::string(job) + "-" + std::to_string(hostPage) + ".ply");
}

// Fills out only when the whole pattern matched, so a refused name leaves it as it was. Whatever
// follows the letter is ignored: "JOB.1CX.INF" is settled at the 'C'.
bool ScanPageInfoName(std::string_view fileName, ScannedPageInfoName& out) {
    size_t i = 0;
    // %[^.]: at least one character.
    while (i < fileName.size() && fileName[i] != '.')
        ++i;
    if (i == 0 || i >= fileName.size())
        return false;
    std::string stem(fileName.substr(0, i));
    ++i;  // %*c
    // %d: blanks, a sign, at least one digit.
    while (i < fileName.size() && std::isspace(static_cast<unsigned char>(fileName[i])))
        ++i;
    bool negative = false;
    if (i < fileName.size() && (fileName[i] == '+' || fileName[i] == '-'))
        negative = fileName[i++] == '-';
    size_t digits = i;
    int64_t value = 0;
    while (i < fileName.size() && fileName[i] >= '0' && fileName[i] <= '9') {
        value = value * 10 + (fileName[i++] - '0');
        // One above INT32_MAX is let through because it is the magnitude of INT32_MIN. Leaving
        // here also keeps a long run of digits from overflowing the 64-bit value.
        if (value > int64_t{INT32_MAX} + 1)
            return false;
    }
    if (i == digits)
        return false;
    value = negative ? -value : value;
    // With the sign applied, 2147483648 is refused while -2147483648 passes.
    if (value > INT32_MAX || value < INT32_MIN)
        return false;
    // %c
    if (i >= fileName.size())
        return false;
    out.stem = std::move(stem);
    out.page = static_cast<int32_t>(value);
    out.letter = fileName[i];
    return true;
}

}  // namespace jobfolder
