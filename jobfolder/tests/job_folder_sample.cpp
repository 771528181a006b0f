// Writes a sample job folder below a Linux folder for the independent readers of
// check_job_folder.py: job Card with a cyan page 1, a Gold spot page 3 and the four plates
// of page 2, their page-information files, preview.ini, and two previews: Card.1CX at 150
// dpi (a checkerboard of 8-pixel squares) and Card_Gold.3SX without a preview resolution.
#include <cstdio>
#include <string>
#include <vector>

#include "jobfolder/job_names.h"
#include "jobfolder/page_info.h"
#include "jobfolder/preview_file.h"
#include "platform/paths.h"

using namespace jobfolder;

// Builds the sample in stages and carries one ok flag through them. The page-information files and
// preview.ini are attempted even after an earlier failure, while preview rows stop at the first
// one. Exit code 2 means wrong arguments, 1 a failed write and 0 a complete sample.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: job_folder_sample FOLDER\n");
        return 2;
    }
    const std::string out = win::ToWindowsPath(argv[1]);
    const std::string job = "Card";

    PageImageInfo image;
    image.imageWidth = 4800;
    image.imageHeight = 3200;
    image.xResolution = 2400;
    image.yResolution = 2400;
    image.colorName = "Cyan";
    image.colorBits[0] = 1;
    image.colorValues[0] = 255;
    PageProofInfo proof{true, "\\\\PROOF\\in"};
    const std::string cyan = SeparationPath(out, job, 1, SeparationLetter("Cyan"));
    bool ok = WritePageInfo(PageInfoPath(cyan), image, {true, 150, 175}, proof);

    // The same image record is reused, so whatever is not assigned here, such as the size,
    // resolutions and colorBits, carries over from the cyan page.
    image.colorName = "Gold";
    image.colorValues[0] = 0;
    image.colorValues[1] = 30;
    image.colorValues[2] = 94;
    const std::string gold = SeparationPath(out, job, 3, SeparationLetter("Gold"), "Gold");
    // The call stands before "&& ok" so that it runs even when ok is already false; the other way
    // round a failure would skip it.
    ok = WritePageInfo(PageInfoPath(gold), image, {true, 150, 133}, {}) && ok;

    const int32_t rulings[4] = {150, 160, 170, 180};
    const auto plates = FourPlateSeparationPaths(out, job, 2);
    image.colorName = "Composite";
    // The plate order of FourPlateSeparationPaths pairs 150 with C, 160 with M, 170 with Y and 180
    // with K. The last argument selects the four-plate key order.
    for (int i = 0; i < 4; ++i)
        ok = WritePageInfo(PageInfoPath(plates[i]), image, {true, 133, rulings[i]}, {}, true) && ok;

    PreviewIniSettings settings;
    settings.previewRedirection = true;
    settings.previewFolder = out + "\\prev";
    settings.remoteImposition = true;
    settings.rip2Ctp = true;
    settings.rip2CtpFolder = "\\\\CTP\\rip2";
    ok = UpdatePreviewIni(out, job, settings) && ok;

    const std::string previews = PreviewFolderPath(out, job, false);
    PreviewGeometry g;
    CPreviewFile file;
    // Gives 300 pixels by 200 rows of 40 bytes.
    ok = ComputePreviewGeometry(150, 2400, 2400, 4800, 3200, g) &&
         file.Create(PreviewPath(previews, SeparationName(job, 1, 'C')), g, 2400, 2400, 4800,
                     3200) &&
         ok;
    std::vector<uint8_t> row(static_cast<size_t>(g.rowBytes));
    for (int32_t y = 0; y < g.expectedRows && ok; ++y) {
        std::fill(row.begin(), row.end(), 0);
        // A square is as wide as a byte has pixels, so whole bytes come out FF or 00. The last
        // pixels, 296 to 299, fill only half of byte 37, and bytes 38 and 39 stay zero as padding.
        for (int32_t x = 0; x < g.width; ++x)
            if ((x / 8 + y / 8) % 2 == 0)
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        ok = file.AppendRow(row.data());
    }
    // Close comes first so that the header gets its final row count even after a failed row, and
    // the object is free for the next Create.
    ok = file.Close() && ok;
    // With a preview resolution of 0 the width is computed at 72 dpi, 144 pixels here, and no row
    // is appended: the finished file is just the 62-byte header.
    ok = ComputePreviewGeometry(0, 2400, 2400, 4800, 3200, g) &&
         file.Create(PreviewPath(previews, SeparationName(job, 3, 'S', "Gold")), g, 2400, 2400,
                     4800, 3200) &&
         file.Close() && ok;
    if (!ok) {
        std::fprintf(stderr, "job_folder_sample: a write failed\n");
        return 1;
    }
    return 0;
}
