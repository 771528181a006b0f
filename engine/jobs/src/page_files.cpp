/*
 * Checks, makes and deletes the files derived from the pages of a layout: contones, and proofs
 * made from them through calibration tables. VerifyPageFiles handles separated pages one by one
 * and points each item at its result. VerifyMergedPageFiles instead moves the images out of the
 * folios into page groups, folds spot colours into the four process channels, and puts merged
 * files or channel proofs back into the first folio. The .inf file beside a page keeps file names,
 * rulings and the calibration stamp between runs; these and the file times decide what is made
 * again. The layout is changed in place throughout, even when a run fails halfway.
 */
#include "engine/jobs/page_files.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "engine/layout/engine_strings.h"
#include "engine/layout/path_mapping.h"
#include "engine/layout/ply_layout.h"
#include "engine/output/device_store.h"
#include "imaging/calibration.h"
#include "imaging/cmyk_merge.h"
#include "imaging/conversions.h"
#include "imaging/tif_file.h"
#include "imaging/tiff_combine.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/machine.h"
#include "platform/messages.h"
#include "platform/profile.h"

namespace engine {

namespace {

constexpr char kRoom[] = "ROOM";
constexpr size_t kInfValueMax = 255;     // the page-information strings read here
constexpr size_t kPreviewPathMax = 254;  // PREVIEW PATH of preview.ini
constexpr size_t kLocalNameMax = 127;    // a local copy's name in the working folder
// FoldSpotColors passes this in place of settings.compression, which the calls that make contones,
// proofs and merged files use.
constexpr int32_t kSpotCompression = 32946;
// Indexed 0 to 3, in the order of the calibration tables. Colour numbers run one higher: 1 is C
// and 4 is K.
constexpr char kChannelLetters[] = "CMYK";

// --- The page-information file --------------------------------------------------------

std::string InfPath(std::string_view page) {
    return std::string(page) + ".inf";
}

// A missing key reads as an empty string, which callers treat as not set. Longer values are cut
// without notice.
std::string ReadRoom(std::string_view page, const char* key) {
    std::string value = win::ProfileGetString(InfPath(page), kRoom, key, "");
    if (value.size() > kInfValueMax)
        value.resize(kInfValueMax);
    return value;
}

int32_t ReadRoomInt(std::string_view page, const char* key, int32_t fallback) {
    return win::ProfileGetInt(InfPath(page), kRoom, key, fallback);
}

void WriteRoom(std::string_view page, const char* key, std::string_view value) {
    win::ProfileWriteString(InfPath(page), kRoom, key, value);
}

// --- Files ----------------------------------------------------------------------------

// The modification time in seconds, as the design's file times were compared; false when
// there is no such file.
bool FileTime(std::string_view path, int64_t& seconds) {
    // A folder counts as no file. `seconds` is left alone on failure, so callers that go on
    // regardless set it to 0 first.
    win::FileInfo info;
    if (path.empty() || !win::GetFileInfo(path, info) ||
        (info.attributes & win::FILE_ATTRIBUTE_DIRECTORY))
        return false;
    seconds = info.mtimeSec;
    return true;
}

bool IsFile(std::string_view path) {
    int64_t t;
    return FileTime(path, t);
}

// The image information of a TIFF file; the file is closed again before returning, so that
// no handle of ours is open when a later test wants the file for itself.
bool ReadImageInfo(const std::string& path, imaging::ZMIMGINFO& info) {
    imaging::CTifFile file;
    if (path.empty() || !file.Open(path.c_str()))
        return false;
    file.GetImgInfo(&info);
    file.Close();
    return true;
}

void DeleteIfThere(const std::string& path) {
    if (!path.empty())
        win::DeleteFile(path);
}

void Message(std::string_view text) {
    win::MessageBox(nullptr, text, win::GetAppName(), win::MB_OK);
}

// Compared at float precision, so that rounding in a stored resolution does not force a file to be
// made again: 600.0000001 and 600 are equal here.
bool SameAsFloat(double a, double b) {
    return static_cast<float>(a) == static_cast<float>(b);
}

// `channel` is 0 to 3. The contone "aCT" with channel 1 gives "aCTMCT". DeleteContoneProofFiles
// builds the same names to find these files again.
std::string ChannelFileName(std::string_view contone, int channel) {
    std::string name(contone);
    name += kChannelLetters[channel];
    name += "CT";
    return name;
}

std::string Hex32(uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", v);
    return buf;
}

// FNV-1a: a short, stable tag of a long path.
uint32_t PathHash(std::string_view path) {
    uint32_t h = 2166136261u;
    // Taken as unsigned char so that bytes above 127 are not sign-extended into the upper bits.
    // The multiplication is meant to wrap around.
    for (unsigned char c : path) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// The name of a local copy: the mapped path with the characters that cannot stand in a
// name turned into "_", at most 127 characters. A longer name is cut and ends in "~" and a
// hash of the whole path, so that two long paths that share their start get two copies.
std::string LocalCopyName(std::string_view mapped) {
    std::string name(mapped);
    SanitizeDeviceName(name);
    // A name that came out shorter than the path has lost characters, so two different paths might
    // now agree; it gets the hash as well, whatever its length.
    if (name.size() >= mapped.size() && mapped.size() <= kLocalNameMax)
        return name;
    const std::string tag = "~" + Hex32(PathHash(mapped));
    // The tag is "~" and 8 hex digits, so 118 characters of the name are kept and the total is at
    // most 127.
    const size_t keep = kLocalNameMax - tag.size();
    if (name.size() > keep)
        name.resize(keep);
    return name + tag;
}

// The cast is not checked at run time, so the type test is what makes it valid. Null goes in and
// comes out as null.
PlyImageItem* AsImage(PlyItem* item) {
    return item && IsImage(item->type) ? static_cast<PlyImageItem*>(item) : nullptr;
}
PlyImageItem* AsPage(PlyItem* item) {
    return item && IsPageImage(item->type) ? static_cast<PlyImageItem*>(item) : nullptr;
}

// Calls fn(page, usable path, split, folder, name) for every page (types 2 and 16); split is
// false (folder and name empty) when the path has no folder part.
template <class Fn>
void ForEachPage(CPlyLayout& layout, Fn fn) {
    for (auto& folio : layout.m_folios) {
        for (auto& item : *folio) {
            const PlyImageItem* page = AsPage(item.get());
            if (!page)
                continue;
            const std::string usable(page->usablePath.view());
            std::string folder, name;
            const bool split = ExtractDirectory(usable, folder) && ExtractFileName(usable, name) &&
                               !folder.empty() && !name.empty();
            if (!split) {
                folder.clear();
                name.clear();
            }
            fn(*page, usable, split, folder, name);
        }
    }
}

// --- The progress box, when there is one ----------------------------------------------

class Progress {
  public:
    explicit Progress(PageCheckProgress* box) : box_(box) {}
    void Open(int32_t upper) {
        if (box_)
            box_->Open("Create Files", 0, upper, 1);
    }
    void Status(std::string_view text) {
        if (box_)
            box_->SetStatus(text);
    }
    void Step() {
        if (box_)
            box_->StepIt();
    }
    void Close() {
        if (box_)
            box_->Close();
    }
    PageCheckProgress* Box() const { return box_; }

  private:
    PageCheckProgress* box_;
};

// --- Calibration ----------------------------------------------------------------------

// The calibration a proof is made with: the layout's own when it names one, else the
// device's; its four transfer tables (C, M, Y, K) and the time of its curve file.
struct ProofCalibration {
    std::string name;
    uint32_t time = 0;
    std::unique_ptr<uint8_t[]> tables[4];

    ProofCalibration(const CPlyLayout& layout, const std::string& caliFile,
                     const imaging::CCalibrationList* store) {
        // Without a store the four tables are identity curves, so a proof can still be made. With
        // one, a table that could not be built stays null and Complete() reports it; callers must
        // ask before using the tables.
        name = layout.m_strProofCalibration.empty() ? caliFile : layout.m_strProofCalibration;
        for (int k = 0; k < 4; ++k) {
            if (store) {
                tables[k] = store->MakeLut(name, k, 1.0);
            } else {
                tables[k] = std::make_unique<uint8_t[]>(256);
                imaging::MakeIdentityLut(tables[k].get(), 1.0);
            }
        }
        // The same four tables as an array of plain pointers, the form the merge functions take.
        // They are valid as long as this object lives.
        for (int k = 0; k < 4; ++k)
            raw_[k] = tables[k].get();
        int64_t t = 0;
        if (store && FileTime(store->GetCalPath(name), t))
            time = static_cast<uint32_t>(t);
    }

    bool Complete() const { return tables[0] && tables[1] && tables[2] && tables[3]; }
    // Only the process colours have tables of their own; a spot colour is proofed through
    // the Black table.
    const unsigned char* ForColor(int32_t color) const {
        // Colour 2 takes tables[1]; colours 0 and 5 both take tables[3].
        return color >= 1 && color <= 4 ? tables[color - 1].get() : tables[3].get();
    }
    const unsigned char* const* All() const { return raw_; }

  private:
    const unsigned char* raw_[4] = {};
};

// --- The contone of a page ------------------------------------------------------------

// The checks of a page's contone. `resolution` > 0 also checks the contone's resolution
// (which sets no reason). True when the contone must be made again.
bool ContoneIsBad(const std::string& contone, int64_t pageTime, double resolution,
                  const PageCheckSettings& settings, std::string& reason) {
    int64_t contoneTime = 0;
    if (!FileTime(contone, contoneTime)) {
        reason = "No Contone";
        return true;
    }
    bool bad = false;
    imaging::ZMIMGINFO info{};
    if (!ReadImageInfo(contone, info)) {
        reason = "Contone file corrupt";
        bad = true;
    } else {
        // The later steps get a single channel of 8 bits with white as zero; any other layout of
        // the image is turned down here.
        if (info.imageType != imaging::kTifImageWhiteIsZero || info.samplesPerPixel != 1 ||
            info.bitsPerSample != 8) {
            reason = "Contone file illegal";
            bad = true;
        }
        if (resolution > 0 && !SameAsFloat(info.xResolution, resolution))
            bad = true;
    }
    // Times are whole seconds and equal times pass. The noTimeDiff setting switches the age test
    // off.
    if (pageTime > contoneTime && !settings.noTimeDiff) {
        reason = "Contone time early";
        bad = true;
    }
    return bad;
}

// The screen rulings of a page: DEFLPI, the ruling it was screened with, and REFLPI, the
// reference; both default to the layout's screen ruling.
struct PageRulings {
    int32_t def = 0;
    int32_t ref = 0;
};

PageRulings ReadRulings(const std::string& page, const CPlyLayout& layout) {
    // The fraction is dropped: a layout ruling of 133.5 gives a default of 133.
    const int32_t fallback = static_cast<int32_t>(layout.m_dFolioScreenRuling);
    return {ReadRoomInt(page, "DEFLPI", fallback), ReadRoomInt(page, "REFLPI", fallback)};
}

// Makes the contone C of page P at `targetResolution` (the scale is that over DEFLPI). 1,
// or 0 with the layout's error text (or a message box) saying why.
int RemakeContone(CPlyLayout& layout, const std::string& page, const std::string& contone,
                  const PageRulings& rulings, double targetResolution,
                  const PageCheckSettings& settings) {
    // DEFLPI is the divisor of the scale below, so zero or less must be refused first.
    if (rulings.def <= 0) {
        layout.m_strErrorText = "Image (" + page + "): no screen ruling (DEFLPI " +
                                std::to_string(rulings.def) + "), its contone cannot be made";
        return 0;
    }
    if (!(targetResolution > 0)) {
        layout.m_strErrorText = "Image (" + page + "): no contone resolution (" +
                                std::to_string(static_cast<int64_t>(targetResolution)) + ")";
        return 0;
    }
    // Written before the work starts. Setting the status to "Finished" is left to the caller, once
    // the steps that follow are done too.
    WriteRoom(page, "Status", "Started");
    if (win::CreateFileDirectory(contone) != 0) {
        Message(EngineString(IDS_CANT_CREATE_FILE, contone));
        return 0;
    }
    // A page screened at 150 with a target of 300 is scaled by 2.
    const double scale = targetResolution / static_cast<double>(rulings.def);
    if (!imaging::MakeContone(page.c_str(), contone.c_str(), settings.compression,
                              static_cast<double>(rulings.def), 1, scale)) {
        layout.m_strErrorText =
            "Image (" + page + "): the contone " + contone + " could not be made";
        return 0;
    }
    return 1;
}

// A colour number that no table or page-group slot has: the page is left out of the proof
// and the user is told.
bool ColorOutOfRange(int32_t color, const std::string& page) {
    // Zero passes as in range: ForColor sends it to the Black table, and GroupPageContones tests
    // for it separately. The upper bound protects the index into contonePaths.
    if (color >= 0 && color < kPlyColorSlots)
        return false;
    Message("Image (" + page + ") has colour number " + std::to_string(color) +
            ", which has no ink slot: it is left out of the proof");
    return true;
}

// --- One page of the separated proof --------------------------------------------------

enum class Outcome { Next, Failed };

// The state shared by the pages of one VerifyPageFiles run. It holds references to locals of that
// function and must not outlive the call. It is filled by position, and its last four members have
// the same type, so a change of their order compiles and silently swaps their meaning.
struct VerifyRun {
    CPlyLayout& layout;
    const PageCheckSettings& settings;
    Progress& progress;
    const ProofCalibration& cal;
    int32_t prfDpi;
    // Nonzero accepts a page that already has the proof resolution as it is, with no contone and
    // no proof.
    int32_t passCali;
    // Nonzero means that nothing is made here: a file that would have to be made ends the run with
    // a "not ready" text.
    int32_t waitCantrel;
    int32_t contoneOnly;

    // Settles the contone first, since the proof is made from it, then goes on to Proof unless
    // contones are all that is wanted. The item's usable path changes only when its page succeeds.
    Outcome Page(PlyImageItem& item) {
        const std::string page(item.usablePath.view());
        imaging::ZMIMGINFO pageInfo{};
        if (!ReadImageInfo(page, pageInfo)) {
            layout.m_strErrorText = EngineString(IDS_IMAGE_NOT_FOUND, page);
            return Outcome::Failed;
        }
        if (passCali && SameAsFloat(pageInfo.xResolution, prfDpi)) {
            progress.Step();
            return Outcome::Next;
        }
        // The item keeps its own path. The step is still taken, so that the progress box reaches
        // its end.
        if (ColorOutOfRange(item.colorNumber, page)) {
            progress.Step();
            return Outcome::Next;
        }
        int64_t pageTime = 0;
        FileTime(page, pageTime);

        std::string reason;
        std::string contone;
        ReadInfKey(page, contone, "CT", "CTFileName", settings.layout);
        const PageRulings rulings = ReadRulings(page, layout);
        // In contone-only mode the contone is itself the result and must have the proof
        // resolution; otherwise it follows the page's reference ruling.
        const double contoneResolution = contoneOnly ? prfDpi : rulings.ref;
        // A value of 0 or less skips the resolution check, but RemakeContone refuses it if the
        // contone has to be made.
        const bool contoneBad = ContoneIsBad(
            contone, pageTime, contoneResolution > 0 ? contoneResolution : -1, settings, reason);
        progress.Status(contone);
        if (contoneBad) {
            if (waitCantrel) {
                layout.m_strErrorText = "Image (" + page + "): its contone is not ready";
                return Outcome::Failed;
            }
            if (!RemakeContone(layout, page, contone, rulings, contoneResolution, settings))
                return Outcome::Failed;
            if (contoneOnly)
                WriteRoom(page, "Status", "Finished");
        }
        if (contoneOnly) {
            progress.Step();
            item.usablePath.Assign(contone);
            return Outcome::Next;
        }
        return Proof(item, page, pageTime, contone, reason);
    }

    // Tests the proof from cheap to costly: existence, access, age, readability, resolution, and
    // last the calibration stamp in the .inf file. The first finding settles that it must be made
    // and replaces the reason handed over from the contone check.
    Outcome Proof(PlyImageItem& item, const std::string& page, int64_t pageTime,
                  const std::string& contone, std::string reason) {
        std::string proof;
        ReadInfKey(page, proof, "PF", "PFFileName", settings.layout);
        // Set before the tests, so the item names its proof even when the run fails on it.
        item.proofPath.Assign(proof);

        bool bad = false;
        int64_t proofTime = 0;
        const bool exists = FileTime(proof, proofTime);
        if (!exists) {
            reason = "No PF file";
            bad = true;
        } else {
            // A proof the contone maker still holds is not ours to read or replace (asked
            // before the open, whose failure on a file being written would read as damage).
            if (!win::CanOpenExclusive(proof)) {
                Message(EngineString(IDS_CANT_ACCESS_FILE, proof));
                return Outcome::Failed;
            }
            if (pageTime > proofTime && !settings.noTimeDiff) {
                reason = "PF time early";
                bad = true;
            } else {
                imaging::ZMIMGINFO info{};
                if (!ReadImageInfo(proof, info)) {
                    // A damaged proof is replaced only with the user's consent; any answer but Yes
                    // fails the run.
                    const int answer =
                        win::MessageBox(nullptr, EngineString(IDS_PROOF_CORRUPTED, proof),
                                        win::GetAppName(), win::MB_YESNO | win::MB_ICONQUESTION);
                    if (answer != win::IDYES) {
                        layout.m_strErrorText =
                            "Image (" + page + "): its proof " + proof + " is damaged";
                        return Outcome::Failed;
                    }
                    reason = "PF file corrupt";
                    bad = true;
                } else if (!SameAsFloat(info.xResolution, prfDpi)) {
                    reason = "PF DPI not match";
                    bad = true;
                }
            }
        }
        if (!bad) {
            const std::string caliName = ReadRoom(page, "CaliName");
            // A missing stamp reads as 0 and counts as out of date below.
            const uint32_t caliTime = static_cast<uint32_t>(ReadRoomInt(page, "CaliTime", 0));
            if (caliName != cal.name) {
                reason = "Calibration name different";
                bad = true;
            } else if (caliTime == 0) {
                reason = "No Calibration time";
                bad = true;
            } else if (caliTime < cal.time) {
                reason = "Calibration time early";
                bad = true;
            }
        }
        progress.Status(proof);
        if (bad && !MakeProofFor(item, page, contone, proof, reason))
            return Outcome::Failed;
        item.usablePath.Assign(proof);
        progress.Step();
        return Outcome::Next;
    }

    bool MakeProofFor(const PlyImageItem& item, const std::string& page, const std::string& contone,
                      const std::string& proof, const std::string& reason) {
        // Returns before the first write, so that a run that only waits leaves the page's .inf
        // file untouched.
        if (waitCantrel) {
            layout.m_strErrorText = "Image (" + page + "): its proof is not ready";
            return false;
        }
        WriteRoom(page, "Status", "Started");
        bool made = false;
        if (win::CreateFileDirectory(proof) != 0) {
            Message(EngineString(IDS_CANT_CREATE_FILE, proof));
        } else {
            made =
                imaging::MakeProof(contone.c_str(), proof.c_str(), cal.ForColor(item.colorNumber),
                                   settings.compression, prfDpi, 1.0, layout.m_nDitherMethod,
                                   static_cast<unsigned>(layout.m_nDitherFlags)) != 0;
            if (!made)
                layout.m_strErrorText =
                    "Image (" + page + "): the proof " + proof + " could not be made";
        }
        WriteRoom(page, "CaliName", cal.name);
        // Written as a signed number because the profile is read as int32_t; the cast in Proof
        // turns such a value back into the same unsigned time.
        WriteRoom(page, "CaliTime", std::to_string(static_cast<int32_t>(cal.time)));
        WriteRoom(page, "Status", "Finished");
        WriteRoom(page, "Reason", reason);
        return made;
    }
};

// --- Merged proofs --------------------------------------------------------------------

PlyPageGroup* FindGroup(CPlyLayout& layout, const double (&rect2)[4]) {
    for (auto& group : layout.m_pageGroups)
        if (group->rect2[0] == rect2[0] && group->rect2[1] == rect2[1] &&
            group->rect2[2] == rect2[2] && group->rect2[3] == rect2[3])
            return group.get();
    return nullptr;
}

// Builds an item that stands for a whole group. All three paths name the same file, since a file
// made here needs no mapping.
std::unique_ptr<PlyImageItem> GroupItem(const PlyPageGroup& group, int32_t type,
                                        const std::string& path, int32_t color) {
    auto item = std::make_unique<PlyImageItem>(type);
    item->usablePath.Assign(path);
    item->storedPath.Assign(path);
    item->networkPath.Assign(path);
    for (int i = 0; i < 4; ++i) {
        item->rect1[i] = group.rect1[i];
        item->rect2[i] = group.rect2[i];
    }
    item->rotation = group.rotation;
    item->colorNumber = color;
    return item;
}

bool PageType(int32_t type) {
    return type == PLY_IMAGE || type == PLY_IMAGE_C;
}

// Makes one group's merged file or channel proofs; true when every file was made.
bool MergeGroup(CPlyLayout& layout, PlyPageGroup& group, int32_t prfDpi, int32_t bits,
                const ProofCalibration& cal, const PageCheckSettings& settings, Progress& progress,
                std::string channelProofs[4]) {
    // The merged file is named after the Black channel, or else after the first of C, M and Y that
    // exists: a group with just M and Y uses the name of M.
    std::string base = group.channelFiles[3];
    for (int k = 0; k < 3 && base.empty(); ++k)
        base = group.channelFiles[k];
    if (base.empty())
        return false;
    group.mergedFile = base + "Mrg";
    progress.Status(group.mergedFile);

    // `inputs` keeps the four positions, with null for a missing channel, because the position
    // tells the merge functions the ink. `present` holds the same names without gaps. For C and K
    // alone they are {C, null, null, K} and {C, K} with a count of 2. Both point into
    // group.channelFiles, which must not change while they are in use.
    const char* inputs[4];
    const char* present[4];
    int presentCount = 0;
    for (int k = 0; k < 4; ++k) {
        inputs[k] = group.channelFiles[k].empty() ? nullptr : group.channelFiles[k].c_str();
        if (inputs[k])
            present[presentCount++] = inputs[k];
    }
    if (bits == 24) {
        // A result of 0 is taken to mean that the merged file can stay as it is, so the merge is
        // skipped.
        if (imaging::CheckTiffSources(present, group.mergedFile.c_str(), presentCount, 24) == 0)
            return true;
        if (imaging::MergeSeparations(inputs, group.mergedFile.c_str(), settings.compression, 0.0,
                                      1.0, cal.All(), imaging::MergeZeroResolution::Fail))
            return true;
        layout.m_strErrorText = "Can't merge " + group.mergedFile;
        return false;
    }
    if (bits == 32) {
        if (imaging::CheckTiffSources(present, group.mergedFile.c_str(), presentCount, 32) == 0)
            return true;
        if (imaging::CombineTiffs(inputs, group.mergedFile.c_str(), 4, settings.compression, 0.0,
                                  1.0, cal.All()))
            return true;
        layout.m_strErrorText = "Can't merge " + group.mergedFile;
        return false;
    }
    // Channel proofs; a process colour the group does not have gets none.
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
        if (!inputs[k])
            continue;
        channelProofs[k] = group.channelFiles[k] + ".PF";
        if (!imaging::MakeProof(inputs[k], channelProofs[k].c_str(), cal.tables[k].get(),
                                settings.compression, prfDpi, 1.0, layout.m_nDitherMethod,
                                static_cast<unsigned>(layout.m_nDitherFlags))) {
            layout.m_strErrorText = "Can't make " + channelProofs[k];
            // One failed channel does not stop the others, but the group counts as failed in the
            // end.
            ok = false;
        }
    }
    return ok;
}

// Puts the files of a merged group back as items of the first folio, which must exist. Pages go to
// the front and placed images to the end, so among pages a later group lands before an earlier
// one.
void AddGroupItems(CPlyLayout& layout, const PlyPageGroup& group, int32_t bits,
                   const std::string channelProofs[4]) {
    PlyFolio& folio = *layout.m_folios.front();
    const bool head = PageType(group.type);
    // At 24 or 32 bits the whole group is one file, entered as a single item with colour 0.
    if (bits != 1) {
        auto item = GroupItem(group, head ? PLY_IMAGE : PLY_PLACED_IMAGE, group.mergedFile, 0);
        if (head)
            folio.insert(folio.begin(), std::move(item));
        else
            folio.push_back(std::move(item));
        return;
    }
    for (int k = 0; k < 4; ++k) {
        if (channelProofs[k].empty())
            continue;
        // The index is turned back into a colour number: channel 0 becomes colour 1.
        auto item =
            GroupItem(group, head ? PLY_IMAGE_C : PLY_PLACED_IMAGE, channelProofs[k], k + 1);
        if (head)
            folio.insert(folio.begin(), std::move(item));  // the folio then starts K, Y, M, C
        else
            folio.push_back(std::move(item));
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------

std::string TempProofDir(std::string_view localDisk) {
    return std::string(localDisk) + "\\~zmTempProof~.Dir\\";
}

// Finds a derived file's name: the one recorded in the .inf file, or else the page's own path with
// the suffix, so "a" and "CT" give "aCT". A recorded name is turned into a drive path when a
// mapping for it is found and is used unchanged otherwise.
void ReadInfKey(std::string_view page, std::string& out, std::string_view suffix,
                std::string_view key, const LayoutSettings& settings) {
    const std::string value = ReadRoom(page, std::string(key).c_str());
    if (value.empty()) {
        out = std::string(page) + std::string(suffix);
        return;
    }
    const std::string server = ReadRoom(page, "DestServerName");
    std::string mapped;
    if (UncToDrivePath(server, value, mapped, settings.drives))
        out = mapped;
    else
        out = value;
}

int CheckImages(CPlyLayout& layout, const std::string& path, const PageCheckSettings& settings) {
    if (!layout.Read(path, settings.layout))
        return 0;
    for (auto& folio : layout.m_folios) {
        // Set by the folio's start item and used for the pages after it; it begins at 0 again in
        // each folio.
        int32_t resolution = 0;
        for (auto& item : *folio) {
            if (item->type == PLY_FOLIO_START) {
                resolution = static_cast<int32_t>(static_cast<FolioHeader&>(*item).resolution);
                continue;
            }
            PlyImageItem* page = AsPage(item.get());
            if (!page)
                continue;
            const std::string usable(page->usablePath.view());
            imaging::ZMIMGINFO info{};
            if (!ReadImageInfo(usable, info)) {
                layout.m_strErrorText = EngineString(IDS_IMAGE_NOT_FOUND, usable);
                return 0;
            }
            // Whole numbers are compared, so 600.7 in the file matches 600 in the layout. A colour
            // type of 3 skips this test, but the page must still be readable.
            if (settings.colorType != 3 && static_cast<int32_t>(info.xResolution) != resolution) {
                layout.m_strErrorText = EngineString(IDS_IMAGE_RESOLUTION, usable);
                return 0;
            }
        }
    }
    return 1;
}

void DeleteJobFiles(CPlyLayout& layout, const std::string& path, const LayoutSettings& settings) {
    // When the layout cannot be read, nothing is deleted.
    if (layout.Read(path, settings))
        DeletePageFiles(layout);
}

// Deletes the pages themselves along with their previews and companion files. The companions are
// found by fixed suffixes beside the page, not through the names recorded in the .inf file. Files
// that are not there are passed over.
void DeletePageFiles(CPlyLayout& layout) {
    ForEachPage(layout, [](const PlyImageItem&, const std::string& usable, bool split,
                           const std::string& folder, const std::string& name) {
        if (split) {
            DeleteIfThere(folder + "\\preview\\" + name);
            std::string preview =
                win::ProfileGetString(folder + "\\preview.ini", "PREVIEW", "PATH", "");
            if (preview.size() > kPreviewPathMax)
                preview.resize(kPreviewPathMax);
            if (!preview.empty()) {
                const char last = preview.back();
                // PATH may or may not end in a separator; one is added when it is missing.
                DeleteIfThere(last == '\\' || last == '/' ? preview + name : preview + "\\" + name);
            }
            for (const char* companion : {"ct", "pf", "mrg", ".inf"})
                DeleteIfThere(folder + "\\" + name + companion);
        }
        DeleteIfThere(usable);
    });
}

// Leaves the page and its .inf file in place and deletes what can be made again from them. Names
// come from the .inf file through ReadInfKey, so files recorded in another folder are found too.
void DeleteContoneProofFiles(CPlyLayout& layout, const LayoutSettings& settings) {
    ForEachPage(layout, [&settings](const PlyImageItem& page, const std::string& usable, bool split,
                                    const std::string&, const std::string&) {
        if (!split)
            return;
        std::string contone, proof;
        ReadInfKey(usable, contone, "CT", "CTFileName", settings);
        DeleteIfThere(contone);
        DeleteIfThere(contone + "MRG");
        ReadInfKey(usable, proof, "PF", "PFFileName", settings);
        DeleteIfThere(proof);
        if (page.colorNumber >= 1 && page.colorNumber <= 4) {
            // A spot fold leaves files per channel: the contone "aCT" of colour 4 has "aCTKCT",
            // and "aCTKCTMRG" and "aCTKCT.PF" made from it.
            const std::string channel = ChannelFileName(contone, page.colorNumber - 1);
            DeleteIfThere(channel);
            DeleteIfThere(channel + "MRG");
            DeleteIfThere(channel + ".PF");
        }
    });
}

void CopyToTempProofDir(CPlyLayout& layout, const PageCheckSettings& settings) {
    const std::string work = TempProofDir(settings.localDisk);
    // The folder is emptied first. A copy found in it later therefore comes from this run, as when
    // two items use the same file, and need not be made again.
    win::DeleteDirectoryTree(work);
    win::CreateDirectoryTree(work);
    for (auto& folio : layout.m_folios) {
        for (auto& item : *folio) {
            PlyImageItem* image = AsImage(item.get());
            if (!image)
                continue;
            std::string stored(image->storedPath.view()), mapped, network;
            MapStoredPath(mapped, stored, network, layout.m_driveTable, settings.layout);
            // The first three characters are the drive root, such as "D:\". Images on a fixed or
            // removable drive are used where they are; the rest are copied.
            const uint32_t type = win::GetDriveType(mapped.substr(0, 3).c_str());
            if (type == win::DRIVE_REMOVABLE || type == win::DRIVE_FIXED)
                continue;
            const std::string local = work + LocalCopyName(mapped);
            if (!IsFile(local)) {
                // An image that cannot be copied keeps its original paths, and the loop goes on
                // with the next.
                if (!win::CopyFile(mapped, local, false))
                    continue;
                // CopyFile carries attributes over; without this a read-only source would leave a
                // copy that resists being replaced or deleted.
                win::SetFileAttributes(local, win::FILE_ATTRIBUTE_NORMAL);
            }
            image->storedPath.Assign(local);
            image->usablePath.Assign(local);
        }
    }
}

// The proofs take their dithering from the layout, so this must be called before the verify
// functions to have an effect on them.
void SetPageCheckMode(CPlyLayout& layout, int32_t ditherMethod, int32_t ditherFlags) {
    layout.m_nDitherMethod = ditherMethod;
    layout.m_nDitherFlags = ditherFlags;
}

// Returns 1 when every separated page was settled and 0 at the first failure. Pages handled before
// the failure keep their new paths.
int VerifyPageFiles(CPlyLayout& layout, int32_t prfDpi, const std::string& caliFile,
                    int32_t passCali, int32_t waitCantrel, int32_t contoneOnly,
                    const PageCheckSettings& settings, PageCheckProgress* progressBox) {
    if (prfDpi < 1)
        return 0;
    ProofCalibration cal(layout, caliFile, settings.calibrations);
    if (!cal.Complete())
        return 0;
    // Must come before the pages are handled, as each page's colour number picks its calibration
    // table.
    layout.DefaultItemColors();
    Progress progress(progressBox);
    progress.Open(layout.CountImages());

    VerifyRun run{layout, settings, progress, cal, prfDpi, passCali, waitCantrel, contoneOnly};
    bool failed = false;
    for (size_t f = 0; f < layout.m_folios.size() && !failed; ++f) {
        for (auto& item : *layout.m_folios[f]) {
            if (item->type != PLY_IMAGE_C)
                continue;  // composite pages are output as they are
            if (run.Page(static_cast<PlyImageItem&>(*item)) == Outcome::Failed) {
                failed = true;
                break;
            }
        }
    }
    progress.Close();
    return failed ? 0 : 1;
}

// Empties the folios of their images and collects the contone paths by position and colour.
// Returns 0 on success, -1 when a contone is not ready or cannot be made, and -2 when a page
// cannot be read. After a failure the images handled so far are already gone from their folios.
int GroupPageContones(CPlyLayout& layout, PageCheckProgress* progressBox, std::string& reason,
                      int32_t waitCantrel, const PageCheckSettings& settings) {
    Progress progress(progressBox);
    for (auto& folioPtr : layout.m_folios) {
        PlyFolio& folio = *folioPtr;
        // There is no increment here: an image is erased below, which moves the next item to index
        // i, and other items are stepped over.
        for (size_t i = 0; i < folio.size();) {
            PlyImageItem* image = AsImage(folio[i].get());
            if (!image) {
                ++i;
                continue;
            }
            const std::string page(image->usablePath.view());
            imaging::ZMIMGINFO pageInfo{};
            if (!ReadImageInfo(page, pageInfo)) {
                layout.m_strErrorText = EngineString(IDS_IMAGE_NOT_FOUND, page);
                return -2;
            }
            int64_t pageTime = 0;
            FileTime(page, pageTime);
            std::string contone;
            ReadInfKey(page, contone, "CT", "CTFileName", settings.layout);
            // The -1 leaves the contone's resolution unchecked.
            const bool bad = ContoneIsBad(contone, pageTime, -1, settings, reason);
            image->contonePath.Assign(contone);
            progress.Status(contone);

            // Only pages of one bit get a new contone; for deeper pages the recorded path is used
            // whatever the check found.
            if (pageInfo.bitsPerSample <= 1 && bad) {
                if (waitCantrel) {
                    layout.m_strErrorText = "Image (" + page + "): its contone is not ready";
                    return -1;
                }
                const PageRulings rulings = ReadRulings(page, layout);
                if (!RemakeContone(layout, page, contone, rulings, rulings.ref, settings))
                    return -1;
                WriteRoom(page, "Status", "Finished");
            }
            progress.Step();
            const int32_t color = image->colorNumber;
            // An image with colour 0 or a number out of range joins no group but is removed from
            // the folio all the same.
            if (color > 0 && !ColorOutOfRange(color, page)) {
                PlyPageGroup* group = FindGroup(layout, image->rect2);
                if (!group) {
                    auto fresh = std::make_unique<PlyPageGroup>();
                    // The first image at a position sets the group's type, placement and rotation;
                    // later ones add just their contone.
                    fresh->type = image->type;
                    for (int k = 0; k < 4; ++k) {
                        fresh->rect1[k] = image->rect1[k];
                        fresh->rect2[k] = image->rect2[k];
                    }
                    fresh->rotation = image->rotation;
                    fresh->index = static_cast<int32_t>(layout.m_pageGroups.size());
                    // Taken before the move. The pointer stays valid, because the group itself
                    // does not move when its owner goes into the vector.
                    group = fresh.get();
                    layout.m_pageGroups.push_back(std::move(fresh));
                }
                // A second image with the same place and colour replaces the first.
                group->contonePaths[color] = contone;
            }
            folio.erase(folio.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return 0;
}

// Works the spot colours of each group into copies of its process contones and fills channelFiles,
// which MergeGroup reads. It must run after GroupPageContones and before any merge, also when
// there are no spots.
int FoldSpotColors(CPlyLayout& layout, const PageCheckSettings&) {
    for (auto& groupPtr : layout.m_pageGroups) {
        PlyPageGroup& group = *groupPtr;
        bool firstSpot = true;
        // Slots 1 to 4 are the process colours, so spots begin at 5.
        for (int32_t s = 5; s < kPlyColorSlots; ++s) {
            const std::string& spot = group.contonePaths[s];
            if (spot.empty())
                continue;
            const uint32_t tint = static_cast<uint32_t>(layout.m_inkSlotValues[s]);
            for (int k = 0; k < 4; ++k) {
                // The tint holds C, M, Y and K from the highest byte to the lowest. For 0x8000FF00
                // that is 128, 0, 255 and 0, and the spot goes into C at 128/255, about 0.5, and
                // into Y at full strength.
                const uint32_t t = (tint >> (24 - 8 * k)) & 0xFF;
                std::string& process = group.contonePaths[k + 1];
                // The made-up name is stored in the group, so the next spot finds it and adds to
                // the same channel file. The letter added by ChannelFileName keeps the four
                // channels apart.
                if (process.empty())
                    process = spot + "SP";  // need not exist: the spot alone fills it
                const std::string channel = ChannelFileName(process, k);
                // The first spot of a group starts each channel afresh; later spots build on what
                // the earlier ones left there.
                if (firstSpot || !IsFile(channel)) {
                    // Start from the process contone; without one (or when the copy fails)
                    // there is no channel file, never one left from an earlier run.
                    DeleteIfThere(channel);
                    win::CopyFile(process, channel, false);
                }
                imaging::CombineTiffPair(spot.c_str(), channel.c_str(), kSpotCompression,
                                         layout.m_dFolioScreenRuling, t / 255.0);
                group.channelFiles[k] = channel;
            }
            firstSpot = false;
        }
        // Applies to a group without spots, whose process contones serve directly as channels.
        // After a spot all four are already set. A colour the group lacks stays empty.
        for (int k = 0; k < 4; ++k)
            if (group.channelFiles[k].empty())
                group.channelFiles[k] = group.contonePaths[k + 1];
    }
    return 0;
}

// Makes one merged file per group at 24 or 32 bits, or a separate proof per channel at 1 bit. The
// stages run in a fixed order: group the contones, fold the spots, then merge, each using what the
// one before left in the page groups.
int VerifyMergedPageFiles(CPlyLayout& layout, int32_t prfDpi, const std::string& caliFile,
                          int32_t waitCantrel, int32_t bits, const PageCheckSettings& settings,
                          PageCheckProgress* progressBox) {
    if (bits != 1 && bits != 24 && bits != 32) {
        layout.m_strErrorText = "No merged proof of " + std::to_string(bits) + " bits";
        return 0;
    }
    ProofCalibration cal(layout, caliFile, settings.calibrations);
    if (!cal.Complete())
        return 0;
    layout.DefaultItemColors();
    Progress progress(progressBox);
    progress.Open(layout.CountImages());

    std::string reason;
    // Steps the same box that was opened above. On failure the box must be closed here, since the
    // function leaves early.
    if (GroupPageContones(layout, progressBox, reason, waitCantrel, settings) < 0) {
        progress.Close();
        return 0;
    }
    FoldSpotColors(layout, settings);

    bool failed = false;
    // AddGroupItems inserts into the first folio, so without one there is nowhere to put the
    // results.
    if (!layout.m_folios.empty()) {
        for (auto& group : layout.m_pageGroups) {
            std::string channelProofs[4];
            const bool made =
                MergeGroup(layout, *group, prfDpi, bits, cal, settings, progress, channelProofs);
            // After a failure the remaining groups are still made, but no more items are added and
            // the result is 0.
            if (!made)
                failed = true;
            if (!failed)
                AddGroupItems(layout, *group, bits, channelProofs);
        }
    }
    progress.Close();
    return failed ? 0 : 1;
}

}  // namespace engine
