// Folder layout and file names of a job folder.
//
// {output folder}\{job} holds one 1-bit TIFF per separation, named {job}.{page}{L}X for a
// process colour and {job}_{spot}.{page}SX for a spot colour (no extension), with the
// page-information file {separation}.inf beside it and preview.ini; the previews lie in the
// job folder's "preview" subfolder, or in {preview folder}\{job} when previews are
// redirected, under the separation's name; PLY layouts lie flat in the layout folder as
// {job}-{page}-{colour}.ply, or {job}-{page}.ply in four-plate mode.
//
// Folder arguments come without a trailing separator; job and spot names come cleaned.
// Every preview name is built with the one spelling "preview"; folders on disk are found
// ignoring case, so a folder an earlier writer spelt "Preview" is the same folder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace jobfolder {

inline constexpr std::string_view kPreviewFolderName = "preview";
inline constexpr std::string_view kPreviewIniName = "preview.ini";
inline constexpr std::string_view kPageInfoExtension = ".inf";

// The separation letter of a page's colour name, compared case-sensitively and whole:
// "Cyan" C, "Magenta" M, "Yellow" Y, "Black", "Gray", "Composite", "Gray(Composite)" and
// "Composite(Gray)" K, anything else S (a spot colour).
char SeparationLetter(std::string_view colorName);

// The page number in names: the host's page number, or in mirror mode (`mirrorSig` 1 or 2)
// that number halved and rounded up.
int32_t PageNumberInNames(int32_t hostPage, int32_t mirrorSig);
// In mirror mode, whether the page lies in the job folder named with a leading "@" (odd
// pages for `mirrorSig` 1, even pages for 2).
bool IsMirrorPrefixPage(int32_t hostPage, int32_t mirrorSig);

// "{output folder}\{job}".
std::string JobFolderPath(std::string_view outputFolder, std::string_view job);
// "{job}.{page}{L}X", or "{job}_{spot}.{page}SX" when `letter` is 'S'.
std::string SeparationName(std::string_view job, int32_t page, char letter,
                           std::string_view spot = {});
// The separation in its job folder.
std::string SeparationPath(std::string_view outputFolder, std::string_view job, int32_t page,
                           char letter, std::string_view spot = {});
// Four-plate mode: the C, M, Y and K separations of a page, whatever its colour name.
std::array<std::string, 4> FourPlateSeparationPaths(std::string_view outputFolder,
                                                    std::string_view job, int32_t page);
// "{separation}.inf".
std::string PageInfoPath(std::string_view separationPath);
// "{job folder}\preview.ini".
std::string PreviewIniPath(std::string_view jobFolder);
// The job's preview folder: "{preview folder}\{job}" with redirection, else
// "{output folder}\{job}\preview".
std::string PreviewFolderPath(std::string_view outputFolder, std::string_view job, bool redirected,
                              std::string_view previewFolder = {});
// The preview of a separation: its name in the preview folder.
std::string PreviewPath(std::string_view previewFolder, std::string_view separationName);

// The colour of a layout file name from a cleaned colour name: "CYAN", "MAGENTA", "YELLOW"
// and "BLACK" (ignoring case) become C, M, Y and K; then the first "(Composite)" and the
// first "Composite" are removed; a name that still holds "Gray" becomes "Black".
std::string LayoutColorName(std::string_view cleanedColorName);
// "{layout folder}\{job}-{page}-{colour}.ply" with the host's page number (never halved).
std::string LayoutPath(std::string_view layoutFolder, std::string_view job, int32_t hostPage,
                       std::string_view layoutColor);
// Four-plate mode: "{layout folder}\{job}-{page}.ply".
std::string FourPlateLayoutPath(std::string_view layoutFolder, std::string_view job,
                                int32_t hostPage);

// A page-information file name read back as the job composer reads it, with the scan
// format "%[^.]%*c%d%cX.inf": the text before the first '.', one skipped character, the
// page number, the letter. False when the name does not give all three (a page number out
// of range included).
struct ScannedPageInfoName {
    std::string stem;
    int32_t page = 0;
    char letter = 0;
};
bool ScanPageInfoName(std::string_view fileName, ScannedPageInfoName& out);

}  // namespace jobfolder
