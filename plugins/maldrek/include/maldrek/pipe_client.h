// The client end of the notice pipe "\\.\pipe\mynamedpipe": a local SOCK_SEQPACKET socket
// (platform/pipes.h) to which the plug-in writes one message per finished file. Nothing is
// read from it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace maldrek {

constexpr const char kNoticePipeName[] = "\\\\.\\pipe\\mynamedpipe";
constexpr int kPipeBusyWaitMs = 20000;
constexpr size_t kPreviewNoticeBytes = 261;

class PipeClient {
  public:
    PipeClient() = default;
    ~PipeClient();
    PipeClient(const PipeClient&) = delete;
    PipeClient& operator=(const PipeClient&) = delete;

    // Connects when not connected yet. A listener whose queue is full is waited for up to
    // `busyWaitMs`; no listener leaves the client unconnected, silently. True when connected.
    bool Connect(std::string_view pipeName = kNoticePipeName, int busyWaitMs = kPipeBusyWaitMs);
    bool IsConnected() const { return fd_ >= 0; }
    // Writes one message; any failure closes the client, and later messages are dropped.
    bool Send(const void* data, size_t size);
    // The path of preview.ini with its terminating zero.
    bool SendPath(const std::string& path);
    // A finished preview's path in a message of 261 bytes (zeros after the path; a longer path
    // is cut to 260 characters).
    bool SendPreviewPath(const std::string& path);
    void Close();

  private:
    int fd_ = -1;
};

}  // namespace maldrek
