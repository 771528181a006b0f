// The queue's list file: any bytes are read without a crash or an unbounded allocation; what
// was read is written back so that it reads again whole and the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/jobs/queue_files.h"

using namespace engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QueueLists read;
    const int result =
        ReadQueFat(std::string_view(reinterpret_cast<const char*>(data), size), read);
    if (result != 0 && result != 1)
        std::abort();
    for (const auto* list : {&read.active, &read.held})
        for (const std::string& e : *list)
            if (e.empty() || e.size() > kQueueEntryMax || e.find('\0') != std::string::npos)
                std::abort();
    if (read.current.size() > kQueueEntryMax)
        std::abort();
    QueueLists again;
    if (ReadQueFat(WriteQueFat(read), again) != 1)
        std::abort();
    if (again.active != read.active || again.held != read.held || again.current != read.current)
        std::abort();
    return 0;
}
