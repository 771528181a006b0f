/*
 * Picks a paper for a page image, fills in the printer's device mode and maps image lines to
 * device rows. ApplyPageToDeviceMode does the first two through NearestPaper and the table of
 * standard papers. PlacePage turns the device's geometry into a Placement, which RowOfLine then
 * reads for each line number, so PlacePage has to succeed before rows are asked for. Apart from
 * the constant table nothing is kept between calls.
 */
#include "palvesto/page_math.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "palvesto/settings.h"

namespace palvesto {

namespace {

// Inches, short side first, as NearestPaper compares sorted sides. On equal distance the earlier
// entry wins.
const StandardPaper kPapers[] = {
    {DMPAPER_A3, 11.69, 16.54, "iso_a3_297x420mm"},
    {DMPAPER_A4, 8.27, 11.69, "iso_a4_210x297mm"},
    {DMPAPER_LETTER, 8.5, 11.0, "na_letter_8.5x11in"},
    {DMPAPER_B4, 10.12, 14.33, "jis_b4_257x364mm"},
    {DMPAPER_B5, 7.17, 10.12, "jis_b5_182x257mm"},
    {DMPAPER_LEGAL, 8.5, 14.0, "na_legal_8.5x14in"},
    {DMPAPER_A5, 5.85, 8.27, "iso_a5_148x210mm"},
};

int32_t ClampToInt(double v) {
    // Negated so that NaN ends here too: casting NaN or an out-of-range double to int32_t is
    // undefined.
    if (!(v > -2147483648.0))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    return static_cast<int32_t>(v);
}

}  // namespace

const StandardPaper* StandardPapers(int32_t& count) {
    count = static_cast<int32_t>(std::size(kPapers));
    return kPapers;
}

const StandardPaper* PaperOfCode(int16_t code) {
    for (const StandardPaper& p : kPapers)
        if (p.code == code)
            return &p;
    return nullptr;
}

int16_t NearestPaper(int32_t imageWidth, int32_t imageHeight, int32_t resolution) {
    if (resolution <= 0)
        return DMPAPER_A4;
    const double a = static_cast<double>(imageWidth) / resolution;
    const double b = static_cast<double>(imageHeight) / resolution;
    const double s = std::min(a, b), l = std::max(a, b);
    const StandardPaper* best = nullptr;
    double bestDistance = 0;
    for (const StandardPaper& p : kPapers) {
        const double d = std::fabs(p.shortInches - s) + std::fabs(p.longInches - l);
        if (!best || d < bestDistance) {
            best = &p;
            bestDistance = d;
        }
    }
    return best->code;
}

// Both limits use the horizontal resolution: at 600 dpi they are 7200 and 10200 pixels. The
// products are 64-bit, so a high resolution cannot overflow them.
bool FitsAutoLimit(int32_t imageWidth, int32_t imageHeight, int32_t xResolution) {
    return int64_t{imageWidth} <= int64_t{xResolution} * 12 &&
           int64_t{imageHeight} <= int64_t{xResolution} * 17;
}

// Adds to the fields already set in the mode. Outside the auto and fit modes, paper and
// orientation stay as the mode has them.
void ApplyPageToDeviceMode(DeviceMode& mode, int32_t paperMode, int32_t imageWidth,
                           int32_t imageHeight, int32_t copies, int32_t xSetting,
                           int32_t ySetting) {
    switch (paperMode) {
        case kPaperAuto:
            mode.dmFields |= DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_PRINTQUALITY |
                             DM_YRESOLUTION;  // 0x2503
            mode.dmPaperSize = NearestPaper(imageWidth, imageHeight, ySetting);
            if (const StandardPaper* p = PaperOfCode(mode.dmPaperSize))
                mode.paperName = p->mediaName;
            break;
        case kPaperFit:
            mode.dmFields |= DM_ORIENTATION | DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION;
            break;
        default:
            mode.dmFields |= DM_COPIES | DM_PRINTQUALITY | DM_YRESOLUTION;  // 0x2500
            break;
    }
    // The field has 16 bits; a count of 0 becomes one copy.
    mode.dmCopies = static_cast<int16_t>(std::clamp(copies, 1, 32767));
    if (paperMode == kPaperAuto || paperMode == kPaperFit)
        mode.dmOrientation = imageHeight < imageWidth ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    mode.dmPrintQuality = static_cast<int16_t>(std::clamp(xSetting, 0, 32767));
    mode.dmYResolution = static_cast<int16_t>(std::clamp(ySetting, 0, 32767));
}

bool PlacePage(int32_t paperMode, const PageGeometry& g, int32_t imageWidth, int32_t imageHeight,
               int32_t xResolution, int32_t yResolution, Placement& out) {
    out = Placement{};
    out.paperMode = paperMode;
    out.logPixelsY = g.logPixelsY;
    out.yResolution = yResolution;
    if (imageWidth <= 0 || xResolution <= 0 || yResolution <= 0)
        return false;
    if (paperMode == kPaperFit) {
        // The printable area, from its corner: the drawing coordinates start there.
        const double width = g.horzRes, height = g.vertRes;
        if (width <= 0 || height <= 0)
            return false;
        double scale = width / imageWidth;
        // Without a height the width alone sets the scale. Otherwise the smaller ratio is used:
        // 1000 x 700 pixels on 4000 x 3000 give min(4, 4.29) = 4.
        if (imageHeight > 0)
            scale = std::min(scale, height / imageHeight);
        out.scale = scale;
        out.destWidth = ClampToInt(imageWidth * scale);
        return true;
    }
    if (g.logPixelsX <= 0 || g.logPixelsY <= 0)
        return false;
    out.destWidth =
        ClampToInt(static_cast<double>(int64_t{g.logPixelsX} * imageWidth / xResolution));
    return true;
}

int64_t RowOfLine(const Placement& p, int64_t line) {
    if (p.paperMode == kPaperFit)
        return static_cast<int64_t>(static_cast<double>(line) * p.scale);
    if (p.yResolution <= 0)
        return 0;
    return line * p.logPixelsY / p.yResolution;
}

}  // namespace palvesto
