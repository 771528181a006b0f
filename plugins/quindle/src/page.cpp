// The page selectors: D_OPEN names the page's file(s) and creates them under temporary
// names, D_OUTPUT and D_IDLE write the lines the host has made ready, D_CLOSE finishes the
// files, gives them their final ".tif" names and writes the optional copies and
// page-information files.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "plugins/folder_maker.h"
#include "plugins/names.h"
#include "plugins/page_lines.h"
#include "quindle/naming.h"
#include "quindle/plugin.h"
#include "state.h"

using namespace plugin_api;

namespace quindle {

namespace {

constexpr char kCaption[] = "Quindle";
constexpr char kProofSection[] = "Proof";

std::string WithoutTrailingSeparator(std::string s) {
    if (!s.empty() && (s.back() == '\\' || s.back() == '/'))
        s.pop_back();
    return s;
}

bool CreateOutputs(State& st, PluginDevice* device) {
    PageState& p = st.page;
    const PageHeader& h = p.header;
    imaging::ZMIMGINFO info = plugins::OneBitPageInfo<imaging::ZMIMGINFO>(
        h, st.ini.stripSize > 0 ? st.ini.stripSize : 0, CompressionFromText(p.stio.compress));
    const std::string make = MakeText(p.colorName, p.jobName, FindGlobalInfo());
    static const char kPlateLetters[] = "CMYK";
    for (size_t i = 0; i < p.outputs.size(); ++i) {
        PlateOutput& out = p.outputs[i];
        out.tif = std::make_unique<imaging::CTifFile>();
        imaging::ZMIMGINFO copy = info;
        if (!out.tif->Create(out.tempPath.c_str(), &copy)) {
            out.tif.reset();
            device->d_error = kErrorWriteFailure;
            return false;
        }
        out.tif->SetBufRowBytes(h.dataWidth / 8);
        if (!st.ini.imgDesc)
            continue;
        out.tif->SetImageDescription(out.plateColor.c_str());
        const std::string id = "1. " + p.jobName + " (" +
                               (p.fourPlate ? std::string(1, kPlateLetters[i]) : p.colorName) + ")";
        out.tif->SetImageID(id.c_str());
        out.tif->SetMake(make.c_str());
    }
    return true;
}

bool WriteProofInfo(const PageState& p, size_t plate, const std::string& imagePath) {
    const std::string inf = imagePath + ".inf";
    const PageHeader& h = p.header;
    const int32_t separations = p.fourPlate ? 4 : h.numSeparations;
    const int32_t current = p.fourPlate ? static_cast<int32_t>(plate) + 1 : h.pageNumber;
    bool ok = win::ProfileWriteInt(inf, kProofSection, "Separations", separations);
    ok = win::ProfileWriteInt(inf, kProofSection, "Currentpage", current) && ok;
    ok = win::ProfileWriteString(inf, kProofSection, "Jobname", p.jobName) && ok;
    ok = win::ProfileWriteString(inf, kProofSection, "Image", imagePath) && ok;
    ok = win::ProfileWriteString(inf, kProofSection, "ColorName", p.colorName) && ok;
    return ok;
}

}  // namespace

void DiscardPage() {
    PageState& p = TheState().page;
    for (PlateOutput& out : p.outputs) {
        if (!out.tif)
            continue;
        out.tif->Close();
        out.tif.reset();
        win::DeleteFile(out.tempPath);
    }
    p = PageState{};
}

uint16_t OpenPage(PluginDevice* device) {
    State& st = TheState();
    // A page the host never closed (its output failed) is not a finished page.
    if (st.page.open || !st.page.outputs.empty())
        DiscardPage();
    if (!device || !device->pageHeader)
        return PLUGIN_UNSUPPORTED;
    PageHeader& h = *device->pageHeader;
    if (h.pageHeaderVersion < kFeedPageVersion)
        return PLUGIN_UNSUPPORTED;
    PageState& p = st.page;
    p.stio = ReadStio(h.settings ? static_cast<const uint8_t*>(h.settings) : st.defaults.data());

    // A feed page only moves media: there is nothing to write.
    if (h.pageHeaderVersion == kFeedPageVersion || h.imageHeight <= 0)
        return PLUGIN_OK;
    if (!plugins::PageGeometryIsValid(h)) {
        device->d_error = kErrorBadPage;
        return PLUGIN_OK;
    }

    // A short colour name ("K") is replaced by the one the job name carries.
    const std::string jobText = plugins::FieldText(h.jobName);
    const std::string fromJob = ColorFromJobName(plugins::FieldText(h.colorName), jobText);
    if (!fromJob.empty())
        StoreColorName(h.colorName, sizeof h.colorName, fromJob);
    p.header = h;
    p.colorName = plugins::FieldText(h.colorName);

    p.jobName =
        JobNameFromText(jobText, h.jobNumber, JobNameRules{st.ini.keepJobExt, st.ini.jobExtExcept});
    p.fourPlate = p.stio.color != "MONO";
    const std::string folder = WithoutTrailingSeparator(p.stio.file);
    if (!plugins::MakeFolder(folder, device, kCaption)) {
        win::MessageBox(nullptr, "Check output directory!", kCaption, win::MB_OK);
        return PLUGIN_OK;
    }

    const std::string base = OutputBaseName(ParseJobNumbers(p.jobName), p.stio.pageDeli);
    const int32_t style = StyleFromText(p.stio.jsStyle);
    if (p.fourPlate) {
        static const char* const kLetters[] = {"C", "M", "Y", "K"};
        static const char* const kNames[] = {"Cyan", "Magenta", "Yellow", "Black"};
        for (int i = 0; i < 4; ++i) {
            PlateOutput out;
            out.plateColor = kNames[i];
            out.tempPath = TempPath(folder, base, kLetters[i], style);
            p.outputs.push_back(std::move(out));
        }
        p.lineOutput = 3;
    } else {
        PlateOutput out;
        out.plateColor = p.colorName;
        out.tempPath = TempPath(folder, base, ColorText(p.colorName, p.stio.briefColor), style);
        p.outputs.push_back(std::move(out));
        p.lineOutput = 0;
    }
    if (!CreateOutputs(st, device)) {
        DiscardPage();
        return PLUGIN_OK;
    }
    p.linesDone = 0;
    p.open = true;
    return PLUGIN_OK;
}

uint16_t OutputLines(PluginDevice* device) {
    PageState& p = TheState().page;
    if (!device)
        return PLUGIN_OK;
    if (!p.open) {
        // Nothing is written for this page; the lines are taken so that the host can go on.
        plugins::TakeAllLines(*device);
        return PLUGIN_OK;
    }
    if (p.failed) {
        device->d_error = kErrorWriteFailure;
        return PLUGIN_OK;
    }
    imaging::CTifFile& tif = *p.outputs[p.lineOutput].tif;
    // The ring is read with the page's header as it was at D_OPEN.
    const bool walked =
        plugins::WalkReadyLines(*device, p.header, false, [&](const plugins::RingSegment& seg) {
            if (tif.WriteLines(seg.data, seg.lines) != seg.lines) {
                // The lines stay unconsumed; the page is over.
                p.failed = true;
                device->d_error = kErrorWriteFailure;
                return false;
            }
            p.linesDone += seg.lines;
            return true;
        });
    if (!walked) {
        device->d_error = kErrorBadPage;
        return PLUGIN_OK;
    }
    if (!p.failed)
        plugins::TakeLinesBeyond(*device, p.header.imageHeight);
    return PLUGIN_OK;
}

uint16_t ClosePage(PluginDevice* device, const CloseParams* params) {
    State& st = TheState();
    PageState& p = st.page;
    if (!p.open) {
        DiscardPage();  // whatever a failed D_OPEN left
        return PLUGIN_OK;
    }
    // An aborted page, or one whose file could not be written, is not given a final name:
    // a part of a page would pass for the whole of it.
    if ((params && params->abort) || p.failed) {
        if (p.failed && device)
            device->d_error = kErrorWriteFailure;
        DiscardPage();
        return PLUGIN_OK;
    }
    bool ok = true;
    for (size_t i = 0; i < p.outputs.size(); ++i) {
        PlateOutput& out = p.outputs[i];
        // A TIFF closed short of its height would have strips without data: the plates of
        // four-plate mode that receive no lines are completed with blank rows.
        const bool closed =
            plugins::PadWithBlankRows(*out.tif, p.header, i == p.lineOutput ? p.linesDone : 0) &&
            out.tif->Close() != 0;
        out.tif.reset();
        if (!closed) {
            win::DeleteFile(out.tempPath);
            ok = false;
            continue;
        }
        // The move never replaces a file: one that appeared since the folder was listed
        // stays, and the page fails with its file still under the temporary name.
        const std::string final = FinalPath(out.tempPath);
        if (!win::MoveFile(out.tempPath, final)) {
            ok = false;
            continue;
        }
        if (p.stio.isDupFile) {
            const std::string copy =
                WithoutTrailingSeparator(p.stio.dupFolder) + "\\" + FileTitle(final);
            if (!win::CopyFile(final, copy, false))
                ok = false;
        }
        if (p.stio.genInf && !WriteProofInfo(p, i, final))
            ok = false;
    }
    if (!ok && device)
        device->d_error = kErrorWriteFailure;
    p = PageState{};
    return PLUGIN_OK;
}

}  // namespace quindle
