// The page selectors: D_OPEN names the job and makes the folders and files of the page,
// D_OUTPUT and D_IDLE store the lines the host has made ready, D_CLOSE finishes the files
// and writes the page-information files and the layout.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "jobfolder/job_names.h"
#include "jobfolder/page_info.h"
#include "maldrek/job_name.h"
#include "maldrek/layout_writer.h"
#include "maldrek/plugin.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "plugins/folder_maker.h"
#include "plugins/names.h"
#include "plugins/page_lines.h"
#include "state.h"

using namespace plugin_api;

namespace maldrek {

namespace {

constexpr char kCaption[] = "Maldrek";

// The text is stored in each TIFF through SetMake, so a file carries the header it was made from.
// snprintf cuts a text that would outgrow the buffer.
std::string HeaderText(const PageHeader& h) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "pageHeaderVersion=%d\ncolorType=%d\nxResolution=%d\nyResolution=%d\n"
                  "imageNegate=%d\nleftMargin=%d\nrightMargin=%d\ntopMargin=%d\n"
                  "bottomMargin=%d\nimageWidth=%d\nimageHeight=%d\ndataWidth=%d\n"
                  "colorName=%s\ncolorBits=%d %d %d %d\ncolorValues=%d %d %d %d\n",
                  h.pageHeaderVersion, h.colorType, h.xResolution, h.yResolution, h.imageNegate,
                  h.leftMargin, h.rightMargin, h.topMargin, h.bottomMargin, h.imageWidth,
                  h.imageHeight, h.dataWidth, plugins::FieldText(h.colorName).c_str(),
                  h.colorBits[0], h.colorBits[1], h.colorBits[2], h.colorBits[3], h.colorValues[0],
                  h.colorValues[1], h.colorValues[2], h.colorValues[3]);
    return text;
}

// Letters other than C, M and Y, the 'S' of spot colours among them, take the K ruling.
int32_t SeparationRuling(const StioValues& s, char letter) {
    switch (letter) {
        case 'C':
            return s.curLpiC;
        case 'M':
            return s.curLpiM;
        case 'Y':
            return s.curLpiY;
        default:
            return s.curLpiK;
    }
}

// A linear congruential step: the unsigned product wraps by design, and bits 16 to 30 give a value
// from 0 to 32767. The caller keeps the state, here in the page.
uint32_t NextRandom(uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
}

// Makes the TIFFs first, then the previews. On failure the writer that could not be created is
// reset and the error is set; the caller must then run EndPage(true), which removes the files
// whose writers are still held. Previews are created even when the preview resolution is 0, since
// ClosePage closes one for each output without asking.
bool CreateOutputs(State& st, PluginDevice* device) {
    PageState& p = st.page;
    const PageHeader& h = p.header;
    imaging::ZMIMGINFO info = plugins::OneBitPageInfo<imaging::ZMIMGINFO>(
        h, st.ini.stripSize > 0 ? st.ini.stripSize : 32, CompressionFromText(p.stio.compress));
    if (st.ini.tiledImage > 0) {
        // Raised to the next multiple of 32; a size beyond any tile the writer takes stays
        // too large for it (the page then fails with a write error).
        const int64_t raised = (int64_t{st.ini.tiledImage} + 31) / 32 * 32;
        // A size of 100 becomes (100 + 31) / 32 * 32 = 128. The result replaces the start-up
        // value, and later pages find it already rounded, which rounding again does not change.
        // The 64-bit sum keeps a huge setting from overflowing.
        st.ini.tiledImage = static_cast<int32_t>(std::min<int64_t>(raised, 1 << 20));
        info.tiled = 1;
        info.tileWidth = info.tileLength = st.ini.tiledImage;
    }
    const std::string make = HeaderText(h);
    const int rowBytes = h.dataWidth / 8;
    for (SeparationOutput& out : p.outputs) {
        out.tif = std::make_unique<imaging::CTifFile>();
        // Create gets a pointer it may write through, so each file starts from a fresh copy.
        imaging::ZMIMGINFO copy = info;
        if (!out.tif->Create(out.path.c_str(), &copy)) {
            out.tif.reset();
            device->d_error = kErrorWriteFailure;
            return false;
        }
        if (info.tiled)
            out.tif->SetBufRowBytes(rowBytes, st.ini.tiledImage / 8);
        else
            out.tif->SetBufRowBytes(rowBytes);
        out.tif->SetMake(make.c_str());
    }
    for (SeparationOutput& out : p.outputs) {
        out.preview = std::make_unique<jobfolder::CPreviewFile>();
        if (!out.preview->Create(out.previewPath, p.preview, h.xResolution, h.yResolution,
                                 h.imageWidth, h.imageHeight)) {
            out.preview.reset();
            device->d_error = kErrorWriteFailure;
            return false;
        }
    }
    return true;
}

void SamplePreview(PageState& p, const uint8_t* lines, int32_t firstLine, int32_t count,
                   size_t rowBytes) {
    if (p.previewDpi <= 0)
        return;
    jobfolder::CPreviewFile* preview = p.outputs[p.lineOutput].preview.get();
    if (!preview || !preview->IsOpen())
        return;
    const int64_t dataWidth = p.header.dataWidth;
    const double scale = static_cast<double>(p.previewDpi) / p.header.xResolution;
    for (int32_t k = 0; k < count; ++k) {
        const int64_t y = firstLine + k;
        const int32_t row = static_cast<int32_t>(scale * static_cast<double>(y));
        if (row == p.lastPreviewRow)
            continue;
        const uint8_t* line = lines + static_cast<size_t>(k) * rowBytes;
        std::fill(p.previewRow.begin(), p.previewRow.end(), 0);
        for (size_t i = 0; i < p.columnSource.size(); ++i) {
            int64_t src = p.columnSource[i];
            // The random shift breaks up the regular sampling that beats against a halftone
            // screen. With step 4 it is 0 to 3 pixels; below 2 the remainder could only be 0.
            if (p.moireStep >= 2)
                src += NextRandom(p.random) % static_cast<uint32_t>(p.moireStep);
            // The leftmost pixel is the highest bit: pixel 10 is mask 0x20 in byte 1. Sources past
            // the row's data are not read and leave the preview bit 0.
            if (src < dataWidth && (line[src >> 3] & (0x80 >> (src & 7))))
                p.previewRow[i >> 3] |= static_cast<uint8_t>(0x80 >> (i & 7));
        }
        // A failed row only marks the page. OutputLines reports it to the host and ClosePage
        // throws the page away.
        if (!preview->AppendRow(p.previewRow.data()) && !p.failed) {
            p.failed = true;
        }
        p.lastPreviewRow = row;
    }
}

}  // namespace

// Closes the writers still held and empties the page state. With `discard`, the files of those
// writers are deleted as well, each after its Close; an output without a writer keeps whatever
// lies at its path. It can be called at any time, also when no page is open.
void EndPage(bool discard) {
    PageState& p = TheState().page;
    for (SeparationOutput& out : p.outputs) {
        if (out.preview) {
            out.preview->Close();
            out.preview.reset();
            if (discard)
                win::DeleteFile(out.previewPath);
        }
        if (out.tif) {
            out.tif->Close();
            out.tif.reset();
            if (discard) {
                win::DeleteFile(out.path);
                // ClosePage writes this file only after the TIFF's writer is gone, so one found
                // here belongs to an earlier page of the same name and would describe a TIFF that
                // no longer exists.
                win::DeleteFile(jobfolder::PageInfoPath(out.path));
            }
        }
    }
    p = PageState{};
}

// PLUGIN_UNSUPPORTED is returned only for a missing page header or one of too low a version. Other
// failures return PLUGIN_OK and leave `open` false: OutputLines then takes the lines without
// storing them, and ClosePage clears up. The folders are made from the outside in, before the
// files that go into them.
uint16_t OpenPage(PluginDevice* device) {
    State& st = TheState();
    // A page the host never closed (its output failed) is not a finished page.
    if (st.page.open || !st.page.outputs.empty())
        EndPage(true);
    if (!device || !device->pageHeader)
        return PLUGIN_UNSUPPORTED;
    const PageHeader& h = *device->pageHeader;
    if (h.pageHeaderVersion < kFeedPageVersion)
        return PLUGIN_UNSUPPORTED;
    PageState& p = st.page;
    // The header is copied because the later selectors work from the page as it was opened. A page
    // without a settings block of its own uses the default block.
    p.header = h;
    p.stio = ReadStio(h.settings ? static_cast<const uint8_t*>(h.settings) : st.defaults.data());

    // A feed page only moves media: there is nothing to store.
    if (h.pageHeaderVersion == kFeedPageVersion || h.imageHeight <= 0)
        return PLUGIN_OK;
    if (!plugins::PageGeometryIsValid(h)) {
        device->d_error = kErrorBadPage;
        return PLUGIN_OK;
    }

    const bool utf8 = p.stio.utf8JobName;
    // A change of job number starts a job. Its base name, duplicate number and colour mode are
    // settled on that page and reused by the following ones, so the pages of one job stay
    // together.
    const bool newJob = h.jobNumber != st.lastJobNumber;
    if (newJob) {
        st.duplicate = 0;
        st.lastJobNumber = h.jobNumber;
        JobNameRules rules{st.ini.keepJobExt, st.ini.jobExtExcept, utf8};
        st.baseName = JobNameFromText(plugins::FieldText(h.jobName), h.jobNumber, rules);
        st.currentName = st.baseName;
        // A colour text other than exactly "MONO" selects four plates.
        st.fourPlate = p.stio.color != "MONO";
    }

    p.outputFolder = plugins::DecodeFolderSetting(p.stio.file);
    if (!plugins::MakeFolder(p.outputFolder, device, kCaption)) {
        win::MessageBox(nullptr, "Check output directory!", kCaption, win::MB_OK);
        return PLUGIN_OK;
    }
    // This must come before the job folder is made and only once per job; otherwise the job would
    // find its own folder and count itself as a duplicate. With "Job" and "Job_1" on disk the new
    // job becomes "Job_2".
    if (newJob && p.stio.dupicateName) {
        st.duplicate = DuplicateNumber(p.outputFolder, st.baseName);
        if (st.duplicate > 0)
            st.currentName = st.baseName + "_" + std::to_string(st.duplicate);
    }
    const int32_t mirror = st.ini.mirrorSig;
    // The base name is passed, not the current one, because the function adds prefix and suffix
    // itself.
    p.jobName = PageJobName(st.baseName, st.duplicate, h.pageNumber, mirror, newJob);
    p.pageInNames = jobfolder::PageNumberInNames(h.pageNumber, mirror);

    const std::string jobFolder = jobfolder::JobFolderPath(p.outputFolder, p.jobName);
    if (!plugins::MakeFolder(jobFolder, device, kCaption))
        return PLUGIN_OK;

    jobfolder::PreviewIniSettings ini;
    ini.previewRedirection = p.stio.isNewPreviewDir;
    ini.remoteImposition = p.stio.isRemoteImpos;
    ini.rip2Ctp = p.stio.isRip2Ctp;
    ini.rip2CtpFolder = p.stio.rip2CtpDir;
    std::string previewFolder;
    // The preview folder setting is decoded and its folder made only when redirection is on. By
    // now the job folder exists, which is why the message on failure asks for the empty directory
    // to be removed by hand.
    if (ini.previewRedirection) {
        ini.previewFolder = plugins::DecodeFolderSetting(p.stio.previewFile);
        if (!plugins::MakeFolder(ini.previewFolder, device, kCaption)) {
            char text[1400];
            std::snprintf(text, sizeof text,
                          "Check preview directory,\nand delete empty directory '%s' manually!",
                          p.jobName.c_str());
            win::MessageBox(nullptr, text, kCaption, win::MB_OK);
            return PLUGIN_OK;
        }
    }
    previewFolder = jobfolder::PreviewFolderPath(p.outputFolder, p.jobName, ini.previewRedirection,
                                                 ini.previewFolder);
    if (!plugins::MakeFolder(previewFolder, device, kCaption))
        return PLUGIN_OK;
    // The callback receives a path and passes it to the notice pipe only when `passado` is set. A
    // client that is not connected drops the message, so a missing listener does not stop the
    // page.
    if (!jobfolder::UpdatePreviewIni(p.outputFolder, p.jobName, ini,
                                     [&st](const std::string& path) {
                                         if (st.ini.passado)
                                             st.pipe.SendPath(path);
                                     })) {
        device->d_error = kErrorWriteFailure;
        return PLUGIN_OK;
    }

    const std::string colorName = plugins::FieldText(h.colorName);
    // Four-plate mode creates the files of C, M, Y and K at once, but the host's lines go to index
    // 3, the K plate. The other three receive their rows as blanks in ClosePage.
    if (st.fourPlate) {
        const auto paths =
            jobfolder::FourPlateSeparationPaths(p.outputFolder, p.jobName, p.pageInNames);
        const char letters[] = "CMYK";
        for (int i = 0; i < 4; ++i) {
            SeparationOutput out;
            out.letter = letters[i];
            out.path = paths[i];
            out.previewPath = jobfolder::PreviewPath(
                previewFolder, jobfolder::SeparationName(p.jobName, p.pageInNames, letters[i]));
            p.outputs.push_back(std::move(out));
        }
        p.lineOutput = 3;
    } else {
        SeparationOutput out;
        out.letter = jobfolder::SeparationLetter(colorName);
        // Only the letter 'S' needs the colour's own name in the file name, cleaned first because
        // it comes from the host.
        const std::string spot = out.letter == 'S' ? plugins::CleanName(colorName, utf8) : "";
        out.path =
            jobfolder::SeparationPath(p.outputFolder, p.jobName, p.pageInNames, out.letter, spot);
        out.previewPath = jobfolder::PreviewPath(
            previewFolder, jobfolder::SeparationName(p.jobName, p.pageInNames, out.letter, spot));
        p.outputs.push_back(std::move(out));
        p.lineOutput = 0;
    }

    p.previewDpi = p.stio.previewDpi;
    // A negative resolution counts as 0. If the geometry fails, the outputs have paths but no
    // writers yet, so EndPage only clears the state and touches no file already at those paths.
    if (!jobfolder::ComputePreviewGeometry(p.previewDpi > 0 ? p.previewDpi : 0, h.xResolution,
                                           h.yResolution, h.imageWidth, h.imageHeight, p.preview)) {
        device->d_error = kErrorWriteFailure;
        EndPage(true);
        return PLUGIN_OK;
    }
    if (!CreateOutputs(st, device)) {
        EndPage(true);
        return PLUGIN_OK;
    }
    if (p.previewDpi > 0) {
        // The source pixel of each preview column is worked out once per page. At 300 dpi and 72
        // dpi the step is 4.1667, so column 3 reads from pixel 12. The count covers whole bytes,
        // so the last columns may point past the image; SamplePreview checks the row's width.
        const size_t columns = static_cast<size_t>(p.preview.rowBytes) * 8;
        const double step = static_cast<double>(h.xResolution) / p.previewDpi;
        p.columnSource.resize(columns);
        for (size_t i = 0; i < columns; ++i)
            p.columnSource[i] = static_cast<int64_t>(step * static_cast<double>(i));
        // Whole-number division: 300 / 72 gives a shift range of 4 pixels, close to one column
        // step.
        p.moireStep = p.stio.moireFree ? h.xResolution / p.previewDpi : 0;
        p.previewRow.assign(static_cast<size_t>(p.preview.rowBytes), 0);
    }
    p.linesDone = 0;
    p.lastPreviewRow = -1;
    // Set last, so that each earlier return leaves the page closed to output.
    p.open = true;
    return PLUGIN_OK;
}

// Serves D_OUTPUT and D_IDLE alike: it stores whatever is ready at the moment and may be called
// any number of times while the page is open.
uint16_t OutputLines(PluginDevice* device) {
    State& st = TheState();
    PageState& p = st.page;
    if (!device)
        return PLUGIN_OK;
    if (!p.open) {
        // Nothing is stored for this page; the lines are taken so that the host can go on.
        plugins::TakeAllLines(*device);
        return PLUGIN_OK;
    }
    const bool negate = p.header.imageNegate != 0;
    SeparationOutput& out = p.outputs[p.lineOutput];
    // The ring is read with the page's header as it was at D_OPEN.
    const bool walked =
        plugins::WalkReadyLines(*device, p.header, negate, [&](const plugins::RingSegment& seg) {
            // After the first failure nothing more is written to the TIFF, yet the run is still
            // accepted below. The ring keeps emptying and the host can finish its page, with the
            // error set again on each run.
            if (!p.failed && out.tif->WriteLines(seg.data, seg.lines) != seg.lines) {
                p.failed = true;
            }
            SamplePreview(p, seg.data, seg.firstLine, seg.lines, seg.rowBytes);
            if (p.failed)
                device->d_error = kErrorWriteFailure;
            // This count tells ClosePage how many rows are still missing.
            p.linesDone += seg.lines;
            return true;
        });
    // False means that the ring could not be walked, as with no bands at all, and not that a run
    // was refused.
    if (!walked) {
        device->d_error = kErrorBadPage;
        return PLUGIN_OK;
    }
    // Lines past the page height are taken but not stored, so they do not stay behind in the ring.
    plugins::TakeLinesBeyond(*device, p.header.imageHeight);
    return PLUGIN_OK;
}

// Finishes a page in a fixed order: previews, their notices, TIFFs, page-information files,
// layout. A failure up to the TIFFs ends the page with EndPage(true). A failure in the later steps
// only sets the error, and the finished images stay.
uint16_t ClosePage(PluginDevice* device, const CloseParams* params) {
    State& st = TheState();
    PageState& p = st.page;
    if (!p.open) {
        EndPage(true);  // whatever a failed D_OPEN left
        return PLUGIN_OK;
    }
    // An aborted page, or one whose files could not be written, leaves nothing that would
    // be taken for a finished page.
    if ((params && params->abort) || p.failed) {
        // An abort by the host is no error of its own; only a failed write is reported.
        if (p.failed && device)
            device->d_error = kErrorWriteFailure;
        EndPage(true);
        return PLUGIN_OK;
    }
    const PageHeader& h = p.header;
    bool ok = true;
    for (SeparationOutput& out : p.outputs) {
        // Close stands before `&& ok` so that it runs for each output, even after an earlier one
        // failed.
        ok = out.preview->Close() && ok;
        out.preview.reset();
    }
    // Sent after the previews are closed, so the receiver can open a finished file. The TIFFs are
    // still open at this point, so the notice does not say that the page is complete.
    if (st.ini.passado)
        for (SeparationOutput& out : p.outputs)
            st.pipe.SendPreviewPath(out.previewPath);
    for (size_t i = 0; i < p.outputs.size(); ++i) {
        // With 450 of 600 lines received, the output that took them gets 150 blank rows and each
        // other plate all 600.
        SeparationOutput& out = p.outputs[i];
        // A TIFF closed short of its height would have strips without data: the plates of
        // four-plate mode that received no lines, and a page the host ended early, are
        // completed with blank rows.
        ok = plugins::PadWithBlankRows(*out.tif, h, i == p.lineOutput ? p.linesDone : 0) && ok;
        ok = out.tif->Close() != 0 && ok;
        out.tif.reset();
    }
    if (!ok) {
        if (device)
            device->d_error = kErrorWriteFailure;
        EndPage(true);
        return PLUGIN_OK;
    }

    const bool utf8 = p.stio.utf8JobName;
    const std::string colorName = plugins::FieldText(h.colorName);
    jobfolder::PageImageInfo image;
    image.imageWidth = h.imageWidth;
    image.imageHeight = h.imageHeight;
    image.xResolution = h.xResolution;
    image.yResolution = h.yResolution;
    image.colorName = colorName;
    // The sizes are those of the destination, so the header's arrays must not be smaller.
    std::memcpy(image.colorBits, h.colorBits, sizeof image.colorBits);
    std::memcpy(image.colorValues, h.colorValues, sizeof image.colorValues);
    jobfolder::PageProofInfo proof;
    proof.enabled = p.stio.isRip2Proof;
    proof.rip2ProofFolder = plugins::DecodeFolderSetting(p.stio.rip2ProofDir);
    // The page-information files come before the layout: a reader of the layout finds them.
    for (SeparationOutput& out : p.outputs) {
        jobfolder::PageRoomInfo room;
        room.enabled = p.stio.roomEnable;
        room.refLpi = p.stio.curLpi;
        // Each output gets the ruling of its own letter beside the page's common one.
        room.defLpi = SeparationRuling(p.stio, out.letter);
        if (!jobfolder::WritePageInfo(jobfolder::PageInfoPath(out.path), image, room, proof,
                                      st.fourPlate) &&
            device)
            device->d_error = kErrorWriteFailure;
    }

    if (p.stio.dircetPly) {
        const std::string plyFolder = plugins::DecodeFolderSetting(p.stio.plyDir);
        if (plugins::MakeFolder(plyFolder, device, kCaption)) {
            const std::string color =
                jobfolder::LayoutColorName(plugins::CleanName(colorName, utf8));
            const std::string path =
                st.fourPlate ? jobfolder::FourPlateLayoutPath(plyFolder, p.jobName, h.pageNumber)
                             : jobfolder::LayoutPath(plyFolder, p.jobName, h.pageNumber, color);
            const double xres = h.xResolution;
            // One margin in inches, when not 0, serves for all sides: 0.5 gives 36 points.
            // Otherwise each side has its start-up value, already in points, with 0 to 3 standing
            // for left, top, right and bottom.
            auto margin = [&](int side) {
                return p.stio.margin != 0 ? static_cast<double>(p.stio.margin) * 72.0
                                          : static_cast<double>(st.ini.extMargin[side]);
            };
            PageLayout l;
            l.imageWidth = h.imageWidth * 72.0 / xres;
            l.imageHeight = h.imageHeight * 72.0 / xres;
            // Pixels become points by 72 / resolution: 3000 pixels at 300 dpi are 720 points. A
            // centred page is as wide as its media; the chosen margins are added on top.
            l.width = (h.centrePageOnMedia ? h.mediaWidth : h.imageWidth) * 72.0 / xres;
            l.height = l.imageHeight;
            if (p.stio.leftMargin)
                l.width += margin(0);
            if (p.stio.rightMargin)
                l.width += margin(2);
            if (p.stio.topMargin)
                l.height += margin(1);
            if (p.stio.bottomMargin)
                l.height += margin(3);
            l.resolution = xres;
            l.screenRuling = p.stio.curLpi;
            // Half the spare width goes to the left: media 3600 and image 3000 at 300 dpi leave
            // 144 points, so x is 72.
            l.x = h.centrePageOnMedia
                      ? (static_cast<double>(h.mediaWidth) - h.imageWidth) * 72.0 / xres / 2
                      : 0.0;
            // A left margin replaces the centring offset and is not added to it.
            if (p.stio.leftMargin)
                l.x = margin(0);
            l.y = p.stio.topMargin ? margin(1) : 0.0;
            for (const SeparationOutput& out : p.outputs)
                l.separations.push_back(out.path);
            if (!win::WriteFileAtomic(path, EncodePageLayout(l)) && device)
                device->d_error = kErrorWriteFailure;
        }
    }
    // `h` refers into this state, so the reset has to be the last step. The writers are gone by
    // now, so no file is touched.
    p = PageState{};
    return PLUGIN_OK;
}

}  // namespace maldrek
