// The test hook library (not shipped): at each call it asks the output server's service
// callback what its script says and appends every answer to a file, for the test program to
// compare byte for byte with the answers it expects.
//
// The environment of the test program says what to do:
//   ZM_TEST_HOOK_OUT       the file the answers are appended to
//   ZM_TEST_HOOK_SCRIPT    "all" (every request, the bad ones too), "grow" (answers that
//                          grow between the size question and the answer) or "empty" (the
//                          layout answers about a layout without pages)
//   ZM_TEST_HOOK_JOB       a queued job's file name (for request 20 in the queue folder)
//   ZM_TEST_HOOK_JOB_PATH  a layout's full path (for request 20)
//   ZM_TEST_HOOK_JOB_259   a layout's full path of 259 characters (for request 20)
//   ZM_TEST_HOOK_JOB_LONG  another queued job's file name (script "grow")
//
// Each answer is one line "<phase> <label> request <n> result <r> bytes <k>" followed by the
// k answer bytes and a line feed. Answers are asked into buffers with guard bytes behind the
// size the server gave; a guard byte the server overwrote adds the line "guard overwritten".
// Built with ZM_TEST_HOOK_BEFORE_ONLY it exports BeforeDOpen alone.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/jobs/hook_record.h"

using engine::DOpenHookInfo;

namespace {

constexpr size_t kGuard = 16;
constexpr unsigned char kGuardByte = 0x5A;

class Recorder {
  public:
    Recorder(DOpenHookInfo* info, const char* phase) : info_(info), phase_(phase) {
        const char* path = std::getenv("ZM_TEST_HOOK_OUT");
        out_ = path ? std::fopen(path, "ab") : nullptr;
    }
    ~Recorder() {
        if (out_)
            std::fclose(out_);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    int32_t Ask(int32_t request, void* output, DOpenHookInfo* info) {
        return info_->service(request, output, info);
    }
    int32_t Ask(int32_t request, void* output) { return Ask(request, output, info_); }

    void Write(const char* label, int32_t request, int32_t result, const void* bytes = nullptr,
               size_t n = 0) {
        if (!out_)
            return;
        std::fprintf(out_, "%s %s request %d result %d bytes %zu\n", phase_, label, request, result,
                     n);
        if (n)
            std::fwrite(bytes, 1, n, out_);
        std::fputc('\n', out_);
    }
    void Line(const char* text) {
        if (out_)
            std::fprintf(out_, "%s %s\n", phase_, text);
    }

    // A request with no output.
    void Plain(const char* label, int32_t request, void* output = nullptr) {
        Write(label, request, Ask(request, output));
    }

    // Request 10 about `asked`.
    void Query(int32_t asked) {
        int32_t word = asked;
        char label[32];
        std::snprintf(label, sizeof label, "asks-%d", asked);
        Write(label, engine::HOOK_QUERY_REQUEST, Ask(engine::HOOK_QUERY_REQUEST, &word));
    }

    // An int32 answer.
    void Word(const char* label, int32_t request) {
        int32_t word = -7;
        int32_t r = Ask(request, &word);
        Write(label, request, r, &word, sizeof word);
    }

    // A request asked for its size with a null output, then into a buffer of that size (and
    // guard bytes behind it). Both results and the sized buffer are written.
    std::vector<char> Sized(const char* label, int32_t request) {
        const int32_t size = Ask(request, nullptr);
        Write(label, request, size);
        return Into(label, request, size);
    }
    // The second half: the answer into a buffer of `size` bytes.
    std::vector<char> Into(const char* label, int32_t request, int32_t size) {
        const size_t n = size > 0 ? static_cast<size_t>(size) : 0;
        std::vector<char> buffer(n + kGuard, static_cast<char>(kGuardByte));
        const int32_t r = Ask(request, buffer.data());
        Write(label, request, r, buffer.data(), n);
        for (size_t i = n; i < buffer.size(); ++i)
            if (static_cast<unsigned char>(buffer[i]) != kGuardByte) {
                Line("guard overwritten");
                break;
            }
        buffer.resize(n);
        return buffer;
    }

    // Request 13 into a buffer of MAX_PATH bytes: the bytes up to and with the zero.
    void Name(const char* label) {
        char buffer[260];
        std::memset(buffer, kGuardByte, sizeof buffer);
        const int32_t r = Ask(engine::HOOK_LAYOUT_NAME, buffer);
        Write(label, engine::HOOK_LAYOUT_NAME, r, buffer, strnlen(buffer, sizeof buffer - 1) + 1);
    }

    DOpenHookInfo* Info() { return info_; }

  private:
    DOpenHookInfo* info_;
    const char* phase_;
    FILE* out_ = nullptr;
};

bool Script(const char* name) {
    const char* script = std::getenv("ZM_TEST_HOOK_SCRIPT");
    return script && std::strcmp(script, name) == 0;
}

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The words that the server leaves 0.
bool RecordIsClean(const DOpenHookInfo& info) {
    for (uintptr_t w : info.reserved1)
        if (w)
            return false;
    for (uintptr_t w : info.reserved2)
        if (w)
            return false;
    return info.queuedJobName == nullptr && info.service != nullptr;
}

void AskEverything(Recorder& r) {
    DOpenHookInfo* info = r.Info();
    r.Line(RecordIsClean(*info) ? "record clean" : "record not clean");

    for (int32_t asked = 9; asked <= 22; ++asked)
        r.Query(asked);
    r.Word("count", engine::HOOK_IMAGE_COUNT);
    r.Sized("paths", engine::HOOK_IMAGE_PATHS);
    r.Name("name");
    r.Sized("devices", engine::HOOK_DEVICE_LIST);
    r.Sized("queue-devices", engine::HOOK_QUEUE_DEVICES);
    r.Sized("queue-states", engine::HOOK_QUEUE_STATES);
    r.Sized("current-device", engine::HOOK_CURRENT_DEVICE);
    r.Sized("separation", engine::HOOK_SEPARATION_NAME);
    r.Plain("nothing", engine::HOOK_NOTHING);
    r.Sized("job-texts", engine::HOOK_JOB_TEXTS);
    r.Sized("item-list", engine::HOOK_ITEM_LIST);

    // Request 20 about queued jobs named in word 67.
    const std::string job = Env("ZM_TEST_HOOK_JOB");
    const std::string jobPath = Env("ZM_TEST_HOOK_JOB_PATH");
    info->queuedJobName = job.c_str();
    r.Sized("queued-job-texts", engine::HOOK_JOB_TEXTS);
    info->queuedJobName = jobPath.c_str();
    r.Sized("job-path-texts", engine::HOOK_JOB_TEXTS);
    info->queuedJobName = "no-such-job.ply";
    r.Sized("missing-job-texts", engine::HOOK_JOB_TEXTS);
    info->queuedJobName = "";
    r.Sized("empty-name-texts", engine::HOOK_JOB_TEXTS);
    // A name that fills its 259 bytes with no terminator: nothing behind them is read.
    char* unterminated = static_cast<char*>(std::malloc(engine::kHookJobNameMax));
    std::memset(unterminated, 'x', engine::kHookJobNameMax);
    info->queuedJobName = unterminated;
    r.Sized("unterminated-name-texts", engine::HOOK_JOB_TEXTS);
    std::free(unterminated);
    // A full path of exactly 259 characters without a terminator names its file.
    const std::string longPath = Env("ZM_TEST_HOOK_JOB_259");
    char* exact = static_cast<char*>(std::calloc(engine::kHookJobNameMax, 1));
    std::memcpy(exact, longPath.data(), std::min(longPath.size(), engine::kHookJobNameMax));
    info->queuedJobName = exact;
    r.Sized("259-character-path-texts", engine::HOOK_JOB_TEXTS);
    info->queuedJobName = nullptr;
    std::free(exact);

    // Bad requests.
    char buffer[64];
    for (int32_t request : {0, 9, 22, -1, 1000, INT32_MIN, INT32_MAX}) {
        std::memset(buffer, 0, sizeof buffer);
        r.Plain("unknown", request, buffer);
    }
    r.Plain("null-output", engine::HOOK_QUERY_REQUEST);
    r.Plain("null-output", engine::HOOK_IMAGE_COUNT);
    r.Plain("null-output", engine::HOOK_LAYOUT_NAME);
    int32_t word = 0;
    r.Write("null-record", engine::HOOK_IMAGE_COUNT,
            r.Ask(engine::HOOK_IMAGE_COUNT, &word, nullptr));
    DOpenHookInfo copy = *info;
    copy.layout = nullptr;
    r.Write("null-layout", engine::HOOK_IMAGE_COUNT, r.Ask(engine::HOOK_IMAGE_COUNT, &word, &copy));
    r.Write("null-layout", engine::HOOK_NOTHING, r.Ask(engine::HOOK_NOTHING, nullptr, &copy));
    copy.layout = &copy;
    r.Write("other-layout", engine::HOOK_IMAGE_COUNT,
            r.Ask(engine::HOOK_IMAGE_COUNT, &word, &copy));
    // The same record from another thread than the hook call's.
    int32_t fromThread = 0;
    std::thread other([&] { fromThread = info->service(engine::HOOK_IMAGE_COUNT, &word, info); });
    other.join();
    r.Write("other-thread", engine::HOOK_IMAGE_COUNT, fromThread);
    // A copy of the record that carries the call's layout handle is answered.
    copy.layout = info->layout;
    r.Write("copied-record", engine::HOOK_NOTHING, r.Ask(engine::HOOK_NOTHING, nullptr, &copy));
}

// Answers that grow between the size question and the answer (the test's program makes the
// device list, the current device's name and the queue grow each time it is asked).
void AskGrowing(Recorder& r) {
    r.Sized("devices", engine::HOOK_DEVICE_LIST);
    r.Sized("current-device", engine::HOOK_CURRENT_DEVICE);
    // The queue grows while the device list is loaded.
    const int32_t queueSize = r.Ask(engine::HOOK_QUEUE_DEVICES, nullptr);
    r.Write("queue-devices", engine::HOOK_QUEUE_DEVICES, queueSize);
    r.Plain("devices-again", engine::HOOK_DEVICE_LIST);
    r.Into("queue-devices", engine::HOOK_QUEUE_DEVICES, queueSize);
    // A size that the hook asked again is the new bound.
    r.Sized("queue-devices-again", engine::HOOK_QUEUE_DEVICES);
    // Word 67 changes between the two questions.
    const std::string job = Env("ZM_TEST_HOOK_JOB");
    const std::string longJob = Env("ZM_TEST_HOOK_JOB_LONG");
    DOpenHookInfo* info = r.Info();
    info->queuedJobName = job.c_str();
    const int32_t textSize = r.Ask(engine::HOOK_JOB_TEXTS, nullptr);
    r.Write("job-texts", engine::HOOK_JOB_TEXTS, textSize);
    info->queuedJobName = longJob.c_str();
    r.Into("job-texts", engine::HOOK_JOB_TEXTS, textSize);
    info->queuedJobName = nullptr;
}

// The answers about a layout without pages, texts or file name.
void AskEmpty(Recorder& r) {
    r.Word("count", engine::HOOK_IMAGE_COUNT);
    r.Sized("paths", engine::HOOK_IMAGE_PATHS);
    r.Name("name");
    r.Sized("job-texts", engine::HOOK_JOB_TEXTS);
    r.Sized("item-list", engine::HOOK_ITEM_LIST);
}

void Run(DOpenHookInfo* info, const char* phase) {
    Recorder r(info, phase);
    r.Line("called");
    if (Script("all")) {
        if (std::strcmp(phase, "BeforeDOpen") == 0) {
            AskEverything(r);
        } else {
            r.Word("count", engine::HOOK_IMAGE_COUNT);
            r.Name("name");
        }
    } else if (Script("grow")) {
        AskGrowing(r);
    } else if (Script("empty")) {
        AskEmpty(r);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t BeforeDOpen(DOpenHookInfo* info) {
    Run(info, "BeforeDOpen");
    return 1;
}

#ifndef ZM_TEST_HOOK_BEFORE_ONLY
extern "C" __attribute__((visibility("default"))) int32_t AfterDClose(DOpenHookInfo* info) {
    Run(info, "AfterDClose");
    return 1;
}
#endif
