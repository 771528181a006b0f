// Queuing the generated pages: the test run and the calibration and uncalibration targets,
// each written into the current folder and added at the front of the active queue for the
// current device. Settings and device values come in as values.
#pragma once

#include <cstdint>
#include <string>

namespace imaging {
class CCalibrationList;
}

namespace engine {

class CQueueManager;

struct TestRunRequest {
    std::string currentFolder;  // Windows form
    std::string plyExtension = "PLY";
    int32_t dpi = 300;
    int32_t widthInches = 8;
    int32_t heightInches = 11;
    bool color = false;
    std::string deviceName;
};

struct CalibrationTargetRequest {
    std::string programDir;     // Windows form
    std::string currentFolder;  // Windows form
    std::string plyExtension = "PLY";
    std::string calibrationName;  // the combo box's text
    bool uncalibrate = false;     // the uncalibration target: no transfer table
    bool screenBars = true;
    int32_t compression = 1;
    double proofDpi = 0;
    int32_t ditherMethod = 0;
    uint32_t ditherFlags = 0;
    std::string deviceName;
    const imaging::CCalibrationList* calibrations = nullptr;  // may be null: identity tables
};

// 1 when the page was written and queued; 0 with `error` set when it was not (nothing is
// queued then).
int QueueTestRun(const TestRunRequest& request, CQueueManager& queue, std::string& error);
int QueueCalibrationTarget(const CalibrationTargetRequest& request, CQueueManager& queue,
                           std::string& error);

}  // namespace engine
