/*
 * Converts the queue lists and the job device table between memory and the bytes of their two
 * files. Both readers pull fields through Reader in file order and stop at the first one that does
 * not fit, so what was read before the damage stays in the output even when the result reports
 * failure. The writers count the entries that pass a size check, write that count, then write the
 * same entries, which keeps the counts true to what follows.
 */
#include "engine/jobs/queue_files.h"

#include "platform/byte_order.h"

namespace engine {

namespace {

// Little-endian words and length-prefixed strings read from a byte range; every read checks
// the bytes left.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool Word(uint32_t& v) {
        // pos_ never passes the end, so this subtraction cannot wrap below zero.
        if (bytes_.size() - pos_ < 4)
            return false;
        // Unsigned bytes keep values from 0x80 up from being sign-extended. The bytes 01 02 00 00
        // give 1 + 2 * 256 = 513 on any host.
        const auto* p = reinterpret_cast<const uint8_t*>(bytes_.data() + pos_);
        v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
            static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
        pos_ += 4;
        return true;
    }
    bool Bytes(uint32_t length, size_t max, std::string& out) {
        if (length > max || bytes_.size() - pos_ < length)
            return false;
        out.assign(bytes_.substr(pos_, length));
        pos_ += length;
        return true;
    }
    bool String(size_t max, std::string& out) {
        uint32_t length;
        return Word(length) && Bytes(length, max, out);
    }

  private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

void PutWord(std::string& out, uint32_t v) {
    uint8_t b[4];
    win::PutLe32(b, v);
    out.append(reinterpret_cast<const char*>(b), 4);
}

void PutString(std::string& out, std::string_view s) {
    PutWord(out, static_cast<uint32_t>(s.size()));
    out.append(s);
}

bool HoldsZero(const std::string& s) {
    return s.find('\0') != std::string::npos;
}

}  // namespace

// Returns 1 when the whole file was read, else 0. The length of the current job stands in the
// header, but its text comes last, after both lists.
int ReadQueFat(std::string_view bytes, QueueLists& out) {
    out = QueueLists{};
    Reader in(bytes);
    uint32_t first = 0, activeCount = 0, heldCount = 0, currentLength = 0;
    if (!in.Word(first))
        return 0;
    // The older format starts with the active count; its entries get the state '3'.
    const bool older = (first & kQueFatMark) == 0;
    if (older)
        activeCount = first;
    else if (!in.Word(activeCount))
        return 0;
    if (!in.Word(heldCount) || !in.Word(currentLength))
        return 0;
    const std::string state = older ? "3" : "";
    // The state added to an older entry takes one character, so its text may be one shorter and
    // the result still keeps to kQueueEntryMax.
    const size_t max = kQueueEntryMax - state.size();
    auto readList = [&](uint32_t count, std::vector<std::string>& list) {
        // The count comes from the file and reserves nothing: each entry needs at least its four
        // length bytes, so a false count ends at the first failed read.
        for (uint32_t i = 0; i < count; ++i) {
            std::string entry;
            if (!in.String(max, entry) || HoldsZero(entry))
                return false;
            if (!entry.empty())
                list.push_back(state + entry);
        }
        return true;
    };
    if (!readList(activeCount, out.active) || !readList(heldCount, out.held))
        return 0;
    std::string current;
    if (!in.Bytes(currentLength, max, current) || HoldsZero(current))
        return 0;
    if (!current.empty())
        out.current = state + current;
    return 1;
}

// Empty or overlong entries are left out, and an overlong current job is written with length 0.
// One active entry "0a" gives four header words, a length word and two characters: 16 + 4 + 2 = 22
// bytes.
std::string WriteQueFat(const QueueLists& lists) {
    auto fits = [](const std::string& e) { return !e.empty() && e.size() <= kQueueEntryMax; };
    uint32_t a = 0, h = 0;
    for (const std::string& e : lists.active)
        a += fits(e);
    for (const std::string& e : lists.held)
        h += fits(e);
    const std::string_view current =
        lists.current.size() <= kQueueEntryMax ? std::string_view(lists.current) : "";
    std::string out;
    PutWord(out, kQueFatMark);
    PutWord(out, a);
    PutWord(out, h);
    PutWord(out, static_cast<uint32_t>(current.size()));
    for (const auto* list : {&lists.active, &lists.held})
        for (const std::string& e : *list)
            if (fits(e))
                PutString(out, e);
    out.append(current);
    return out;
}

// Returns 0, or a negative code for the place where reading stopped: -2 version absent, -3 other
// version, -4 count absent, -5 incomplete or overlong record.
int ReadQueDev(std::string_view bytes, std::vector<JobDeviceRecord>& out) {
    out.clear();
    Reader in(bytes);
    uint32_t version, count;
    if (!in.Word(version))
        return -2;
    if (version != static_cast<uint32_t>(kQueDevVersion))
        return -3;
    if (!in.Word(count))
        return -4;
    for (uint32_t i = 0; i < count; ++i) {
        JobDeviceRecord r;
        if (!in.String(kQueDevNameMax, r.jobName) || !in.String(kQueDevNameMax, r.deviceName) ||
            !in.Word(r.flags))
            return -5;
        out.push_back(std::move(r));
    }
    return 0;
}

std::string WriteQueDev(const std::vector<JobDeviceRecord>& records) {
    auto fits = [](const JobDeviceRecord& r) {
        return r.jobName.size() <= kQueDevNameMax && r.deviceName.size() <= kQueDevNameMax;
    };
    // Counting uses the same test as the loop below; if the two differed, the reader would stop
    // early or run past the last record.
    uint32_t n = 0;
    for (const JobDeviceRecord& r : records)
        n += fits(r);
    std::string out;
    PutWord(out, static_cast<uint32_t>(kQueDevVersion));
    PutWord(out, n);
    for (const JobDeviceRecord& r : records) {
        if (!fits(r))
            continue;
        PutString(out, r.jobName);
        PutString(out, r.deviceName);
        PutWord(out, r.flags);
    }
    return out;
}

}  // namespace engine
