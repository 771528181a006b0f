// The page-information file beside each separation and the job folder's preview.ini.
//
// Both are Windows profile files, read and written only through the platform's profile
// calls: keys match ignoring case, every write replaces the file atomically under a lock
// taken across processes, so a program reading a page-information file while another
// writes it sees the whole file before or after the write, never part of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace jobfolder {

// Sections and keys of the page-information file.
namespace inf {
inline constexpr char kImage[] = "IMAGE";
inline constexpr char kRoom[] = "ROOM";
inline constexpr char kProof[] = "PROOF";

// IMAGE, written by the output plug-in.
inline constexpr char kImageWidth[] = "ImageWidth";
inline constexpr char kImageHeight[] = "ImageHeight";
inline constexpr char kXRes[] = "XRes";
inline constexpr char kYRes[] = "yRes";  // the same key as "YRes"
inline constexpr char kColorName[] = "ColorName";
inline constexpr char kColorBit4[] = "ColorBit4";
inline constexpr char kColorValue4[] = "ColorValue4";

// ROOM: the screen rulings from the output plug-in, then the contone and proof state.
inline constexpr char kRefLpi[] = "REFLPI";
inline constexpr char kDefLpi[] = "DEFLPI";
inline constexpr char kStatus[] = "Status";
inline constexpr char kCtStatus[] = "CTStatus";
inline constexpr char kCtFileName[] = "CTFileName";
inline constexpr char kPfFileName[] = "PFFileName";
inline constexpr char kDestServerName[] = "DestServerName";
inline constexpr char kCaliName[] = "CaliName";
inline constexpr char kCaliTime[] = "CaliTime";
inline constexpr char kDensity[] = "Density";
inline constexpr char kReason[] = "Reason";
inline constexpr char kStarted[] = "Started";
inline constexpr char kFinished[] = "Finished";

// PROOF, for a second RIP that makes the proof.
inline constexpr char kRip2Proof[] = "RIP2PROOF";
inline constexpr char kComputer[] = "COMPUTER";
}  // namespace inf

// Sections and keys of preview.ini.
namespace previewini {
inline constexpr char kPreview[] = "PREVIEW";
inline constexpr char kPath[] = "PATH";
inline constexpr char kOriPath[] = "ORIPATH";
inline constexpr char kRip2Ctp[] = "RIP2CTP";
inline constexpr char kRip2Path[] = "RIP2PATH";
}  // namespace previewini

// What the output plug-in records of a separation.
struct PageImageInfo {
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    int32_t xResolution = 0;
    int32_t yResolution = 0;
    std::string colorName;  // as the RIP sends it
    int32_t colorBits[4] = {};
    int32_t colorValues[4] = {};
};

struct PageRoomInfo {
    bool enabled = false;  // the REFLPI and DEFLPI keys are written
    int32_t refLpi = 0;    // the reference screen ruling
    int32_t defLpi = 0;    // this separation's screen ruling
};

struct PageProofInfo {
    bool enabled = false;  // RIP2PROOF and COMPUTER are written
    std::string rip2ProofFolder;
};

// Writes a separation's page-information file as the output plug-in does when the page
// closes: the IMAGE keys in their order, then an empty ROOM section (a page ripped again
// starts without contone or proof keys), then REFLPI and DEFLPI when enabled (DEFLPI first
// for the plates of four-plate mode), then RIP2PROOF and COMPUTER (this computer's name, at
// most 15 characters) when enabled. False when a write failed.
bool WritePageInfo(const std::string& infPath, const PageImageInfo& image, const PageRoomInfo& room,
                   const PageProofInfo& proof, bool fourPlate = false);

// Removes the contone and proof keys of ROOM again (Status, CTStatus, CTFileName,
// DestServerName, PFFileName, CaliName, CaliTime, Density, Reason). False when a write
// failed.
bool ClearRoomResultKeys(const std::string& infPath);

// IMAGE ColorValue4 ("%d,%d,%d,%d"): how many leading numbers it gives (0 to 4), each stored
// in `values`; the others are left as they are. A number out of the 32-bit range ends the
// list there.
int ReadColorValue4(const std::string& infPath, int32_t values[4]);

// What preview.ini records of a job.
struct PreviewIniSettings {
    bool previewRedirection = false;
    std::string previewFolder;  // the root of the redirected previews
    bool remoteImposition = false;
    bool rip2Ctp = false;
    std::string rip2CtpFolder;  // as stored in the settings
};

// The network form of a path: its drive letter and colon replaced by the remote name of a
// connected network drive, else the path unchanged.
std::string NetworkFormPath(std::string_view path);

// Fills the job's preview.ini as each page of the job opens: for each enabled key in the
// order PATH ({preview folder}\{job} in network form), ORIPATH (the job folder) and
// RIP2PATH, the key is written only when the file does not hold a non-empty value for it
// yet, so the first page of a job fixes it. `notice`, when given, is called with the path
// of preview.ini after ORIPATH and again after RIP2PATH is handled. False when a write
// failed.
bool UpdatePreviewIni(std::string_view outputFolder, std::string_view job,
                      const PreviewIniSettings& settings,
                      const std::function<void(const std::string& iniPath)>& notice = {});

// PREVIEW PATH of a job folder's preview.ini (at most 254 characters; "" when not set).
std::string ReadRedirectedPreviewFolder(std::string_view jobFolder);

}  // namespace jobfolder
