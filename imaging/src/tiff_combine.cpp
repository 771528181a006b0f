/*
 * Merges 8-bit one-channel TIFFs row by row: one routine lays a tinted spot over a target in
 * place, one interleaves up to 16 inputs as the channels of a single image and scales it where
 * needed, and one tells whether a target is up to date with its sources. Both writers check their
 * inputs before they make an output, then read all inputs in step from the top row. FinishTarget
 * removes an output that did not become whole.
 */
#include "imaging/tiff_combine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "imaging/resample.h"
#include "imaging/tif_file.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "tif_target.h"

namespace imaging {

namespace {

constexpr int kMaxChannels = 16;

bool Named(const char* path) {
    return path && path[0];
}

bool OneByteSample(const ZMIMGINFO& info) {
    return info.samplesPerPixel == 1 && info.bitsPerSample == 8;
}

}  // namespace

// Gives -1 for a target that is missing, unreadable or not of the wanted bits per pixel (3 samples
// of 8 bits match 24), 1 for a missing source, -2 for a newer one and 0 when all is up to date.
// The first source that fails decides, so a newer source ahead of a missing one gives -2.
int CheckTiffSources(const char* const sources[], const char* target, int count, int bits) {
    win::FileInfo targetTime;
    if (!Named(target) || !win::GetFileInfo(target, targetTime))
        return -1;
    CTifFile file;
    if (!file.Open(target))
        return -1;
    ZMIMGINFO info{};
    file.GetImgInfo(&info);
    file.Close();
    if (int64_t{info.samplesPerPixel} * info.bitsPerSample != bits)
        return -1;
    // Times are compared in whole seconds, as the file times of the other up-to-date tests.
    for (int i = 0; i < count; ++i) {
        const char* source = sources ? sources[i] : nullptr;
        win::FileInfo sourceTime;
        if (!Named(source) || !win::GetFileInfo(source, sourceTime))
            return 1;
        if (sourceTime.mtimeSec > targetTime.mtimeSec)
            return -2;
    }
    return 0;
}

int CombineTiffPair(const char* spot, const char* target, int compression, double resolution,
                    double factor) {
    if (!Named(spot) || !Named(target))
        return 0;
    // A tint above full strength is held at 255 below; one without a value or below zero has
    // no meaning and is refused.
    if (!(factor >= 0) || !std::isfinite(factor))
        return 0;
    CTifFile spotFile;
    if (!spotFile.Open(spot))
        return 0;
    ZMIMGINFO s{};
    spotFile.GetImgInfo(&s);
    // The output carries one resolution for both axes, so a spot whose two differ is refused.
    if (!OneByteSample(s) || s.xResolution != s.yResolution)
        return 0;
    if (resolution == 0)
        resolution = s.xResolution;

    // A target that does not open is no target: the spot alone makes a new one.
    CTifFile targetFile;
    const bool hasTarget = targetFile.Open(target) != 0;
    ZMIMGINFO t{};
    if (hasTarget) {
        targetFile.GetImgInfo(&t);
        if (!OneByteSample(t) || t.xResolution != s.xResolution || t.yResolution != s.yResolution ||
            t.imageType != s.imageType)
            return 0;
    }
    // The result has the spot's width and the smaller height: a spot of 100 x 50 over a target of
    // 120 x 40 gives 100 x 40.
    const int32_t rows = hasTarget ? std::min(s.height, t.height) : s.height;
    const int32_t width = s.width;

    // The target row is read into a row of at least the spot's width: past a narrower
    // target's pixels it stays 0, as it does without a target.
    std::vector<uint8_t> spotRow, targetRow, outRow;
    try {
        spotRow.assign(static_cast<size_t>(width), 0);
        targetRow.assign(static_cast<size_t>(std::max(width, t.width)), 0);
        outRow.assign(static_cast<size_t>(width), 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    uint8_t tint[256] = {};
    // Entry 0 stays 0 and fractions are cut off: at a factor of 0.5 a value of 101 gives 50, at 2
    // a value of 200 is held at 255. The limit is tested on the double, because converting one too
    // large for an int is undefined.
    for (int v = 1; v < 256; ++v) {
        const double u = v * factor;
        tint[v] = u >= 255 ? 255 : static_cast<uint8_t>(static_cast<int>(u));
    }

    // The target is still being read while the result is written, so the rows go to a temporary
    // file first.
    const std::string temp = win::GetTempFileName(win::GetTempPath(), "tovra");
    if (temp.empty())
        return 0;
    ZMIMGINFO o{};
    o.imageType = kTifImageWhiteIsZero;
    o.width = width;
    o.height = rows;
    o.samplesPerPixel = 1;
    o.bitsPerSample = 8;
    o.rowsPerStrip = 32;
    o.compression = compression;
    o.xResolution = o.yResolution = resolution;
    auto out = std::make_unique<CTifFile>();
    if (!out->Create(temp.c_str(), &o)) {
        win::DeleteFile(temp);  // the empty file GetTempFileName made
        return 0;
    }
    bool ok = true;
    for (int32_t y = 0; y < rows && ok; ++y) {
        ok = spotFile.ReadLine(spotRow.data()) &&
             (!hasTarget || targetFile.ReadLine(targetRow.data()));
        if (!ok)
            break;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t v = spotRow[x];
            // The darker or lighter look plays no part here: the larger number wins. With a factor
            // of 0.5 a spot of 200 gives 100, which replaces a target of 80 but leaves one of 120.
            outRow[x] = v ? std::max(targetRow[x], tint[v]) : targetRow[x];
        }
        ok = out->WriteLine(outRow.data()) != 0;
    }
    // Both inputs are closed before the copy below writes over the target.
    spotFile.Close();
    if (hasTarget)
        targetFile.Close();
    if (!FinishTarget(out, temp.c_str(), ok))
        return 0;
    // Only this step touches the target, so a failure before it leaves the old one as it was. The
    // temporary file goes whether or not the copy worked.
    const bool copied = win::CopyFile(temp, target, false);
    win::DeleteFile(temp);
    return copied ? 1 : 0;
}

int CombineTiffs(const char* const inputs[], const char* output, int count, int compression,
                 double resolution, double scale, const unsigned char* const tables[]) {
    if (!Named(output) || count < 1 || count > kMaxChannels)
        return 0;
    std::unique_ptr<CTifFile> files[kMaxChannels];
    int32_t widths[kMaxChannels] = {};
    ZMIMGINFO first{};
    int present = 0;
    int32_t width = 0, height = 0;
    for (int c = 0; c < count; ++c) {
        const char* path = inputs ? inputs[c] : nullptr;
        // An unnamed input keeps its place: its channel stays 0 in every pixel and the later
        // inputs do not move up.
        if (!Named(path))
            continue;
        files[c] = std::make_unique<CTifFile>();
        if (!files[c]->Open(path))
            return 0;
        ZMIMGINFO info{};
        files[c]->GetImgInfo(&info);
        if (!OneByteSample(info))
            return 0;
        // The first input present sets the resolution and image type that the others must share.
        if (present == 0) {
            if (info.xResolution != info.yResolution)
                return 0;
            first = info;
            width = info.width;
            height = info.height;
        } else {
            if (info.xResolution != first.xResolution || info.yResolution != first.yResolution ||
                info.imageType != first.imageType)
                return 0;
            // The widest input and the shortest one set the size: 100 x 50 and 80 x 60 give 100 x
            // 50.
            width = std::max(width, info.width);
            height = std::min(height, info.height);
        }
        widths[c] = info.width;
        ++present;
    }
    if (present == 0)
        return 0;

    // Inputs without a resolution give no factor, nor does an output resolution of 0 or
    // less: both are refused before the output is made.
    const double inputResolution = first.xResolution;
    if (resolution == 0)
        resolution = inputResolution;
    // The scale changes the number of pixels but not the resolution stored in the output. Inputs
    // at 300 with a resolution of 300 and a scale of 2 give a factor of 2; with a resolution of
    // 600 and a scale of 0.5 the factor is 1 and no scaler is made.
    const double outResolution = resolution * scale;
    if (!(inputResolution > 0) || !(resolution > 0) || !(outResolution > 0) ||
        !std::isfinite(outResolution))
        return 0;
    const double factor = outResolution / inputResolution;
    std::unique_ptr<CImageScaler> scaler;
    if (factor != 1.0) {
        scaler.reset(CreateScaler(width, height, count, factor, 0));
        if (!scaler)
            return 0;
    }
    std::vector<uint8_t> row, interleaved;
    try {
        row.assign(static_cast<size_t>(width), 0);
        interleaved.assign(static_cast<size_t>(width) * count, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }

    ZMIMGINFO info{};
    // The type follows the number of channels asked for, counting those without an input.
    info.imageType = count == 3 ? kTifImageRgb : count == 4 ? kTifImageCmyk : kTifImageBlackIsZero;
    info.width = scaler ? scaler->GetOutWidth() : width;
    info.height = scaler ? scaler->GetOutHeight() : height;
    info.samplesPerPixel = count;
    info.bitsPerSample = 8;
    info.rowsPerStrip = 32;
    info.compression = compression;
    info.xResolution = info.yResolution = resolution;
    auto out = std::make_unique<CTifFile>();
    if (!out->Create(output, &info))
        return 0;  // Create removes what it made

    // With a scaler the rows arrive through its callback, and their number need not match the rows
    // put in, so they are counted where they are written.
    TargetRows written{out.get()};
    if (scaler)
        scaler->SetCallback(TargetRows::Write, &written);
    bool ok = true;
    for (int32_t y = 0; y < height && ok; ++y) {
        // Each input fills its own channel up to its own width; the rest of the row stays 0.
        for (int c = 0; c < count && ok; ++c) {
            if (!files[c])
                continue;
            ok = files[c]->ReadLine(row.data()) != 0;
            const unsigned char* table = tables ? tables[c] : nullptr;
            uint8_t* dst = interleaved.data() + c;
            for (int32_t x = 0; ok && x < widths[c]; ++x, dst += count)
                *dst = table ? table[row[x]] : row[x];
        }
        if (ok)
            ok = (scaler ? scaler->PutLine(interleaved.data())
                         : TargetRows::Write(interleaved.data(), &written)) != 0;
    }
    // The scaler's callback reaches the output through the row counter, so the scaler goes before
    // the output does.
    scaler.reset();
    for (auto& f : files)
        f.reset();
    // Even with no failed call, the target is kept only if exactly the promised number of rows
    // reached it.
    return FinishTarget(out, output, ok && written.written == info.height);
}

}  // namespace imaging
