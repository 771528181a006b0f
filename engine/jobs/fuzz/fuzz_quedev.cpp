// The queue's job-device file: any bytes are read without a crash or an unbounded allocation;
// what was read is written back so that it reads again whole and the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/jobs/queue_files.h"

using namespace engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<JobDeviceRecord> read;
    const int result =
        ReadQueDev(std::string_view(reinterpret_cast<const char*>(data), size), read);
    if (result > 0 || result < -5)
        std::abort();
    for (const JobDeviceRecord& r : read)
        if (r.jobName.size() > kQueDevNameMax || r.deviceName.size() > kQueDevNameMax)
            std::abort();
    std::vector<JobDeviceRecord> again;
    if (ReadQueDev(WriteQueDev(read), again) != 0 || again.size() != read.size())
        std::abort();
    for (size_t i = 0; i < read.size(); ++i)
        if (again[i].jobName != read[i].jobName || again[i].deviceName != read[i].deviceName ||
            again[i].flags != read[i].flags)
            std::abort();
    return 0;
}
