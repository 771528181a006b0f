// The two files of the queue folder as bytes: the list file "que.fat" (the active and held
// entries and the current job) and the job-device file "quedev.ctl2" (each queued job's device
// and flag word). Both are little-endian; strings are a 32-bit byte length followed by the
// bytes, with no terminating zero.
//
// Readers take any bytes: a length past the end of the data or over its bound ends the
// reading ("cut short"); what was read whole before it is kept, the rest is refused. Writers
// never write what the readers would refuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// que.fat: the first word carries bit 28 in the current format; a first word without it is
// the active count of the older format, whose entries carry no state character.
constexpr uint32_t kQueFatMark = 0x10000000;
// The longest entry either format may hold, in bytes.
constexpr size_t kQueueEntryMax = 4096;

// quedev.ctl2.
constexpr int32_t kQueDevVersion = 1002;
// The longest job or device name the file may hold, in bytes.
constexpr size_t kQueDevNameMax = 127;

// The lists as que.fat holds them: each entry its state character and the job's name (or
// full path); the current job empty when there is none.
struct QueueLists {
    std::vector<std::string> active;
    std::vector<std::string> held;
    std::string current;
};

// One record of the job-device table.
struct JobDeviceRecord {
    std::string jobName;  // file name with extension, no folder
    std::string deviceName;
    uint32_t flags = 0;
};

// 1: read whole; 0: empty or cut short (the entries read whole before the break are kept).
// Entries of the older format are read with the state '3' put in front, the current job too.
// An entry holding a zero byte counts as a break; an empty list entry is skipped.
int ReadQueFat(std::string_view bytes, QueueLists& out);
// The file in the current format. Entries longer than kQueueEntryMax, and empty list entries,
// are left out.
std::string WriteQueFat(const QueueLists& lists);

// 0 read whole; -2 no version word; -3 another version; -4 no count; -5 a record cut short or
// holding a name over kQueDevNameMax bytes (the records before it are kept).
int ReadQueDev(std::string_view bytes, std::vector<JobDeviceRecord>& out);
// Records with a name longer than kQueDevNameMax bytes are left out.
std::string WriteQueDev(const std::vector<JobDeviceRecord>& records);

}  // namespace engine
