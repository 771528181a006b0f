// The settings of the output server that its jobs work with. The program builds a new
// snapshot whenever it applies its configuration (start-up, the System Config dialog); a job
// takes the snapshot current at its start and keeps it to its end, so that settings may
// change while a job runs.
#pragma once

#include <memory>
#include <string>

#include "engine/layout/layout_settings.h"
#include "engine/output/output_settings.h"
#include "platform/snapshot.h"

namespace engine {

struct EngineSettings {
    LayoutSettings layout;
    OutputSettings output;
    // [<current device>] RetryCode, RetryCount, RetrySleep, as the profile holds them: the
    // plug-in error that makes a job retry, the number of retries and the seconds between.
    std::string retryCode;
    std::string retryCount;
    std::string retrySleep;
};

// The current snapshot and its replacement (held by the program's application object).
using EngineSettingsStore = win::SnapshotStore<EngineSettings>;
using EngineSettingsSnapshot = std::shared_ptr<const EngineSettings>;

}  // namespace engine
