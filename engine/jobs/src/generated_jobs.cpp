/*
 * Turns a test page or calibration request into a queued job: it checks the sizes, writes a layout
 * file into the request's folder and hands that path to the queue. Both entry points clear `error`
 * first and return 1 on success; on 0 they leave a sentence in it that tells which step failed.
 * The queue is reached only after the layout writer has returned 0, so a layout that could not be
 * written is not queued.
 */
#include "engine/jobs/generated_jobs.h"

#include <cmath>
#include <memory>

#include "engine/jobs/generated_layouts.h"
#include "engine/jobs/queue_manager.h"
#include "imaging/calibration.h"
#include "imaging/conversions.h"
#include "imaging/tif_file.h"

namespace engine {

namespace {

int Queue(CQueueManager& queue, const std::string& path, const std::string& device,
          std::string& error) {
    if (!queue.AddJob(path, 0)) {
        error = "Cannot add " + path + " to the queue.";
        return 0;
    }
    // The job is named by its path here, so it has to be in the queue first.
    queue.SetJobDevice(path, device, 0);
    return 1;
}

}  // namespace

int QueueTestRun(const TestRunRequest& r, CQueueManager& queue, std::string& error) {
    error.clear();
    const std::string path = TestRunPlyPath(r.currentFolder, r.plyExtension);
    // Widened before multiplying, so that the check against INT32_MAX sees the true product: 11
    // inches at 600 dpi give 6600 pixels.
    const int64_t width = int64_t{r.widthInches} * r.dpi;
    const int64_t height = int64_t{r.heightInches} * r.dpi;
    if (r.dpi <= 0 || r.widthInches <= 0 || r.heightInches <= 0 || width > INT32_MAX ||
        height > INT32_MAX) {
        error = "The test page size or resolution is not valid.";
        return 0;
    }
    if (WriteTestRunPly(path, r.dpi, kGeneratedPageValue, static_cast<int32_t>(width),
                        static_cast<int32_t>(height), r.color) != 0) {
        error = "Cannot write the test page " + path + ".";
        return 0;
    }
    return Queue(queue, path, r.deviceName, error);
}

int QueueCalibrationTarget(const CalibrationTargetRequest& r, CQueueManager& queue,
                           std::string& error) {
    error.clear();
    const std::string name = r.uncalibrate ? std::string(kUncalibrateName) : r.calibrationName;
    std::string bars[4];
    for (int i = 0; i < 4; ++i)
        bars[i] = ControlBarPath(r.programDir, i, false);
    if (r.screenBars) {
        for (int i = 0; i < 4; ++i) {
            std::unique_ptr<uint8_t[]> table;
            // An uncalibrated run, or one without calibrations, leaves the table null. Otherwise
            // the table lives for this pass of the loop, long enough for MakeProof below.
            if (!r.uncalibrate && r.calibrations)
                table = r.calibrations->MakeLut(name, i, 1.0);
            const std::string screened = ControlBarPath(r.programDir, i, true);
            // A failed channel leaves its copy missing or old; the job's image check
            // reports it.
            imaging::MakeProof(bars[i].c_str(), screened.c_str(), table.get(), r.compression,
                               r.proofDpi, 1.0, r.ditherMethod, r.ditherFlags);
            // From here on the measuring and the layout use the screened copy in place of the
            // source bar.
            bars[i] = screened;
        }
    }

    // Only the first channel's bar is measured; its size places all four images in the layout.
    imaging::CTifFile tif;
    if (!tif.Open(bars[0].c_str())) {
        error = "Cannot open the control bar image " + bars[0] + ".";
        return 0;
    }
    imaging::ZMIMGINFO info{};
    tif.GetImgInfo(&info);
    tif.Close();
    // The resolutions are tested as !(x > 0) so that NaN is turned down along with zero and
    // negative values, before the divisions below.
    if (info.width <= 0 || info.height <= 0 || !(info.xResolution > 0) || !(info.yResolution > 0)) {
        error = "The control bar image " + bars[0] + " has no size or resolution.";
        return 0;
    }
    // Pixels over resolution give inches, which proofDpi turns into proof pixels: 1200 pixels at
    // 300 per inch and a proofDpi of 600 give 2400. A partial pixel is dropped.
    const double widthPx = std::floor(r.proofDpi * (info.width / info.xResolution));
    const double heightPx = std::floor(r.proofDpi * (info.height / info.yResolution));
    // Tested while still doubles, because casting a value outside the int32 range is undefined;
    // NaN fails these comparisons too.
    if (!(widthPx >= 1 && heightPx >= 1 && widthPx <= INT32_MAX && heightPx <= INT32_MAX)) {
        error = "The proof resolution is not valid for the control bars.";
        return 0;
    }
    const std::string path = CalibrationTargetPlyPath(r.currentFolder, r.plyExtension);
    if (WriteCalibrationTargetPly(bars, static_cast<int32_t>(r.proofDpi), kGeneratedPageValue,
                                  static_cast<int32_t>(widthPx), static_cast<int32_t>(heightPx),
                                  name, path) != 0) {
        error = "Cannot write the calibration target " + path + ".";
        return 0;
    }
    return Queue(queue, path, r.deviceName, error);
}

}  // namespace engine
