// The pre-pass of the band pipeline: the page rendered chunk by chunk into a temporary 1-bit
// TIFF (little-endian, 1024 rows a strip), with the fan-out compensation applied to its
// lines on the way.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/jobs/rip_out.h"
#include "engine/raster/bit_lines.h"
#include "imaging/option_names.h"
#include "imaging/tif_file.h"
#include "platform/files.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "rip_out_internal.h"

namespace engine {

using namespace rip_out_detail;

// Fills map so that map[i] is the source line for output line i, or a blank marker. Success with a
// positive height gives exactly height entries, which OutputToTiff relies on when it indexes by
// lines written; a height of 0 or less gives an empty map and 0.
int YFanOutLineMap(int32_t height, double percent, std::vector<int32_t>& map) {
    map.clear();
    if (height <= 0)
        return 0;
    // k is the number of lines to gain or lose, cut towards zero. A percentage too small for one
    // line gives k = 0 and a map of every line in its place.
    const int32_t k = TruncToInt32(static_cast<double>(height) * percent / 100.0);
    const int64_t divisor = std::llabs(int64_t{k} + 1);
    // k = -1 makes the divisor 0, and a divisor above height would make the interval 0; both would
    // end in a division by zero, so they are refused. A height of 100 at 100 % gives 101 and
    // returns -1.
    if (divisor == 0 || divisor > height)
        return -1;
    const int32_t interval = static_cast<int32_t>(height / divisor);
    map.reserve(static_cast<size_t>(height));
    if (k < 0) {
        // Blank lines first, a line of every interval dropped, blank lines to the height.
        for (int32_t i = 0; i < -(k / 2) && static_cast<int32_t>(map.size()) < height; ++i)
            map.push_back(kFanOutBlankBefore);
        for (int32_t line = 0; line < height && static_cast<int32_t>(map.size()) < height; ++line)
            if (line == 0 || line % interval != 0)
                map.push_back(line);
        while (static_cast<int32_t>(map.size()) < height)
            map.push_back(kFanOutBlankAfter);
        return 0;
    }
    // A line of every interval written twice; the first k / 2 lines fall away.
    int32_t offset = -(k / 2);
    // A repeat that falls due before any line has been kept becomes a blank.
    int32_t last = kFanOutBlankBefore;
    for (int32_t line = 0; line < height; ++line) {
        if (line > 0 && line % interval == 0) {
            if (static_cast<int32_t>(map.size()) < height)
                map.push_back(last);
            // Each repeat moves the following lines down by one. Height 10 at 20 % gives k = 2,
            // interval 3 and a starting offset of -1, so the map reads 1 2 2 3 4 5 5 6 7 8.
            ++offset;
        }
        const int64_t at = int64_t{line} + offset;
        if (at < 0 || at >= height || static_cast<int32_t>(map.size()) >= height)
            continue;
        map.push_back(line);
        last = line;
    }
    while (static_cast<int32_t>(map.size()) < height)
        map.push_back(kFanOutBlankAfter);
    return 0;
}

// Returns 0 with the finished file at path, or a kRip code. Once the file has been created, a
// failure or cancellation deletes it again. Settings and record must not be null.
uint32_t CRipOut::OutputToTiff(const std::string& path, PageRecord* record, uint8_t* buffer,
                               size_t size, int32_t colorFlag, double xFanOut, double yFanOut) {
    (void)colorFlag;  // always one bit per pixel
    const RipOutSettings& s = *m_settings;
    const plugin_api::PageHeader& h = record->header;
    const int32_t dataWidth = h.dataWidth;
    const int32_t height = h.imageHeight;
    const auto rowBytes = static_cast<size_t>(dataWidth / 8);
    // A line is counted as dataWidth bytes although its 1-bit row takes an eighth of that:
    // 8,000,000 bytes at 8000 pixels give chunks of 1000 lines, which occupy 1,000,000 bytes.
    const int64_t chunkLines = dataWidth > 0 ? static_cast<int64_t>(size / dataWidth) : 0;
    if (!buffer || dataWidth <= 0 || height <= 0 || chunkLines <= 0) {
        m_app.errorText = "The page buffer holds no line of the temporary file (" +
                          std::to_string(size) + " bytes for lines of " +
                          std::to_string(dataWidth) + " pixels)";
        return kRipBadSettings;
    }
    std::vector<int32_t> map;
    if (yFanOut != 0 && YFanOutLineMap(height, yFanOut, map) != 0) {
        m_app.errorText = "The Y fan-out (" + std::to_string(yFanOut) +
                          " %) cannot be applied to a page of " + std::to_string(height) + " lines";
        return kRipBadSettings;
    }
    // The sign picks the direction: 8000 pixels at 0.1 % stretch by 8, at -0.1 % they shrink by 8.
    const int32_t xPixels = TruncToInt32(static_cast<double>(dataWidth) * xFanOut / 100.0);
    const bool fanOut = !map.empty() || xPixels != 0;

    imaging::ZMIMGINFO info{};
    info.imageType = imaging::kTifImageWhiteIsZero;
    info.width = dataWidth;
    info.height = height;
    info.samplesPerPixel = 1;
    info.bitsPerSample = 1;
    info.rowsPerStrip = 1024;
    info.compression = imaging::CompressionFromName(s.compression);
    info.xResolution = h.xResolution;
    info.yResolution = h.yResolution;
    imaging::CTifFile tif;
    if (!tif.Create(path.c_str(), &info)) {
        m_app.errorText = ReplaceFirst(RipOutString(IDS_CANT_CREATE_FILE), "%s", path);
        win::MessageBox(nullptr, m_app.errorText,
                        m_app.title.empty() ? win::GetAppName() : m_app.title, win::MB_OK);
        return kRipDeviceFailed;
    }
    tif.SetBufRowBytes(static_cast<int>(rowBytes));

    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(chunkLines, height));
    // Rounded up so that a short last chunk is counted: 2500 lines in chunks of 1000 make 3, the
    // last with 500.
    const int32_t chunks = (height + chunk - 1) / chunk;
    std::vector<uint8_t> blank(rowBytes, 0), last(rowBytes, 0);
    int32_t written = 0;
    bool failed = false;
    // Ignores calls once the page is full or a write has failed, so written counts only lines the
    // file accepted.
    auto write = [&](const uint8_t* line) {
        if (written >= height || failed)
            return;
        if (tif.WriteLines(line, 1) != 1)
            failed = true;
        else
            ++written;
    };
    std::string temp = s.tempDir.empty() ? win::GetTempPath() : s.tempDir;
    // Megabytes to bytes. Zero or a negative setting gives 0, which any free space satisfies, so
    // the wait below never starts.
    const uint64_t keep = static_cast<uint64_t>(std::max(s.diskForSystem, 0)) << 20;
    for (int32_t c = 0; c < chunks && !Cancelled() && !failed; ++c) {
        const int32_t first = c * chunk;
        const int32_t n = std::min(chunk, height - first);
        // A non-zero result means cancellation or a rendering failure; the two are told apart
        // after the loop.
        if (RipOutProduceChunk(buffer, first, n, this) != 0)
            break;
        // Room on the drive of the temporary folder.
        for (;;) {
            uint64_t freeBytes = 0, totalBytes = 0;
            // If the free space cannot be read, the job goes on rather than waiting without end.
            if (!win::GetDiskFreeSpace(temp, freeBytes, totalBytes) || freeBytes >= keep)
                break;
            SetStatus("(Waiting for freeing disk space....)");
            SleepMs(1000);
            if (Cancelled())
                break;
        }
        if (Cancelled())
            break;
        const auto percent = static_cast<int32_t>(int64_t{c} * 100 / chunks);
        SetPercents(percent, percent);
        if (!fanOut) {
            if (tif.WriteLines(buffer, n) != n)
                failed = true;
            written += n;
            continue;
        }
        // Done in place before the line map is applied, so a line that the map repeats is already
        // stretched or shrunk in both copies.
        if (xPixels > 0)
            for (int32_t i = 0; i < n; ++i)
                StretchBitLine(buffer + static_cast<size_t>(i) * rowBytes, dataWidth, xPixels);
        else if (xPixels < 0)
            for (int32_t i = 0; i < n; ++i)
                ShrinkBitLine(buffer + static_cast<size_t>(i) * rowBytes, dataWidth, xPixels);
        if (map.empty()) {
            for (int32_t i = 0; i < n; ++i)
                write(buffer + static_cast<size_t>(i) * rowBytes);
            continue;
        }
        // The next output line indexes the map, so leaving at a source beyond this chunk loses
        // nothing: the next chunk resumes at the same entry.
        while (written < height && !failed) {
            const int32_t source = map[static_cast<size_t>(written)];
            if (source == kFanOutBlankBefore) {
                write(blank.data());
            } else if (source == kFanOutBlankAfter || source >= first + n) {
                break;
            } else if (source < first) {
                write(last.data());  // the line written last, once more
            } else {
                write(buffer + static_cast<size_t>(source - first) * rowBytes);
            }
        }
        std::memcpy(last.data(), buffer + static_cast<size_t>(n - 1) * rowBytes, rowBytes);
    }
    // Read once, so that the filling and the result below agree even if the job is cancelled in
    // between.
    const bool cancelled = Cancelled();
    // Tested before cancellation, so a page that failed to render reports its own error even when
    // the job was cancelled too.
    if (RenderFailed()) {
        tif.Close();
        win::DeleteFile(path);
        m_app.errorText = m_strRenderError;
        return kRipPageFailed;
    }
    // Writes the blanks at the end of the map, at which the chunk loop stops.
    if (!cancelled && !failed)
        while (written < height && !failed)
            write(blank.data());
    // A failed close counts as a failed write, so the file is not handed on as complete.
    if (!tif.Close())
        failed = true;
    if (cancelled) {
        win::DeleteFile(path);
        return kRipCancelled;
    }
    if (failed) {
        m_app.errorText = "Error: Can't write file: " + path;
        win::DeleteFile(path);
        return kRipDeviceFailed;
    }
    return 0;
}

}  // namespace engine
