// State and helpers that the two halves of the plug-in host share.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

#include "engine/output/plugin_host.h"

using namespace plugin_api;

namespace engine {

namespace plugin_host_detail {

// The host's process-wide state (one host per process).
struct ProcessState {
    CPluginHost* attachedHost = nullptr;  // the host that last attached
    bool scanned = false;                 // "DEVICES\" has been scanned
    std::atomic<bool> debugLog{false};
    std::mutex mutex;  // guards the log path and the message buffer
    std::string debugLogPath;
    std::string message;  // at most kPluginMessageSize - 1 characters
    uint8_t* bandPointers[kMaxBands] = {};
};
ProcessState& Process();

std::string VFormat(const char* format, va_list args);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A message box of the host: OK button only.
void Box(const std::string& text, const char* caption = "DevOut", uint32_t icon = 0);

// A text the plug-in wrote into a buffer of `size` bytes, up to its terminator or the end of
// the buffer.
std::string Terminated(const char* buffer, size_t size);

int64_t NowMs();
void SleepMs(int32_t ms);

}  // namespace plugin_host_detail

}  // namespace engine
