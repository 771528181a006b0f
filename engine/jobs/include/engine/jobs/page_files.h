// The page files of a layout: the check before output (every page there, at the folio's
// resolution), removing a job's pages with their companion files, local copies of pages on
// network drives, and the preparation of a proof: every page given an up-to-date contone
// and proof (or merged colour) file, made where missing or stale, and the layout's pages
// replaced by those files for the one output run.
//
// The page-information file of a page (its usable path + ".inf") carries the state between
// runs in its [ROOM] section: CTFileName, PFFileName and DestServerName (written by the
// contone maker), REFLPI and DEFLPI (screen rulings), CaliName, CaliTime, Status and
// Reason (written here). Every file is looked up through the platform's resolver, which
// matches names ignoring case as the design's file system does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/layout/layout_settings.h"

namespace imaging {
class CCalibrationList;
}

namespace engine {

class CPlyLayout;

// What the checks take of the settings and the current device, as values.
struct PageCheckSettings {
    LayoutSettings layout;         // path mapping ([System] UseUNCPathName, the network drives)
    int32_t compression = 5;       // TIFF compression of the files made here (Compression)
    int32_t colorType = 0;         // colour type of the current device's raster format
    int32_t noTimeDiff = 0;        // NoTimeDiff: a page newer than its contone or proof is fine
    std::string localDisk = "C:";  // [System] LocalDisk: where the local working folder is
    // The calibration store; null gives identity transfer tables and no calibration time.
    const imaging::CCalibrationList* calibrations = nullptr;
};

// The progress box of the proof preparation ("Create Files"). The window layer implements
// it on its main thread; the checks run without one (null) headless.
class PageCheckProgress {
  public:
    virtual ~PageCheckProgress() = default;
    virtual void Open(std::string_view caption, int32_t lower, int32_t upper, int32_t step) = 0;
    virtual void SetStatus(std::string_view text) = 0;
    virtual void StepIt() = 0;
    virtual void Close() = 0;
};

// The local working folder: LocalDisk + "\~zmTempProof~.Dir\".
std::string TempProofDir(std::string_view localDisk);

// Reads the layout and opens every page (types 2 and 16): 1 when all open and (unless the
// device writes 24-bit RGB, colour type 3) have their folio's resolution; else 0 with the
// layout's error text "Image (%s) not found" or "Image (%s) Resolution not match".
int CheckImages(CPlyLayout& layout, const std::string& path, const PageCheckSettings& settings);

// Reads the layout and removes its pages with their companion files.
void DeleteJobFiles(CPlyLayout& layout, const std::string& path, const LayoutSettings& settings);
// Removes every page of the layout as read, with its previews (also the one preview.ini
// points to), its contone, proof and merged files beside it and its page-information file.
// Missing files are passed over.
void DeletePageFiles(CPlyLayout& layout);
// Removes the contone, proof and channel files of the layout's pages.
void DeleteContoneProofFiles(CPlyLayout& layout, const LayoutSettings& settings);

// Copies the images that lie on a drive that is neither fixed nor removable into the local
// working folder (emptied first) and points the items at the copies.
void CopyToTempProofDir(CPlyLayout& layout, const PageCheckSettings& settings);

// The halftoning MakeProof is given for this layout's proofs.
void SetPageCheckMode(CPlyLayout& layout, int32_t ditherMethod, int32_t ditherFlags);

// Makes sure every type-16 page has a current contone (contoneOnly: 1) or proof file and
// points the page at it. 1, or 0 at the first failure (the layout's error text says why
// where no message box did).
int VerifyPageFiles(CPlyLayout& layout, int32_t prfDpi, const std::string& caliFile,
                    int32_t passCali, int32_t waitCantrel, int32_t contoneOnly,
                    const PageCheckSettings& settings, PageCheckProgress* progress = nullptr);
// Groups the pages by position, folds spot colours into the process channels and replaces the
// pages by one merged file per group (bits 24: RGB, 32: CMYK) or by four channel proofs
// (bits 1). 1, or 0 when any group failed.
int VerifyMergedPageFiles(CPlyLayout& layout, int32_t prfDpi, const std::string& caliFile,
                          int32_t waitCantrel, int32_t bits, const PageCheckSettings& settings,
                          PageCheckProgress* progress = nullptr);

// The contone ("CT", CTFileName) or proof ("PF", PFFileName) path of a page: the key of its
// page-information file, mapped from DestServerName to a network drive of this computer
// when it can be; the page path with the suffix when the key is empty. `out` is always set.
void ReadInfKey(std::string_view page, std::string& out, std::string_view suffix,
                std::string_view key, const LayoutSettings& settings);

// Makes the missing or stale contones of the pages, sorts the pages into the layout's page
// groups by their second rectangle and removes them from their folios. 0; -1 when a bad
// contone was not remade (waitCantrel) or remaking it failed; -2 when a page does not open.
int GroupPageContones(CPlyLayout& layout, PageCheckProgress* progress, std::string& reason,
                      int32_t waitCantrel, const PageCheckSettings& settings);
// Adds each group's spot-colour contones into its C, M, Y and K channel files by the spot's
// ink slot tint; returns 0.
int FoldSpotColors(CPlyLayout& layout, const PageCheckSettings& settings);

}  // namespace engine
