/*
 * Delivers notices to a local listener over a Unix socket that takes the place of a named pipe,
 * one message per call. Connect opens the descriptor, Send writes through it, and the two path
 * senders only shape the bytes before calling Send. They all share that one descriptor: a failed
 * Send closes it, and later sends return false until Connect succeeds again.
 */
#include "maldrek/pipe_client.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/pipes.h"

namespace maldrek {

PipeClient::~PipeClient() {
    Close();
}

bool PipeClient::Connect(std::string_view pipeName, int busyWaitMs) {
    if (fd_ >= 0)
        return true;
    const std::string path = win::NamedPipeSocketPath(pipeName);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path that exactly fills sun_path is refused too, so the zeroed addr always keeps a
    // terminating NUL after the copy.
    if (path.empty() || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.data(), path.size());

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyWaitMs);
    // The deadline is checked only after an attempt, so a busyWaitMs of 0 still tries once.
    for (;;) {
        int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            // Sends block until the listener takes the message, as pipe writes do.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            fd_ = fd;
            return true;
        }
        // Saved before close, which may overwrite errno.
        const int err = errno;
        close(fd);
        // A full listen queue is a busy pipe; anything else means nobody listens.
        if (err != EAGAIN || std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool PipeClient::Send(const void* data, size_t size) {
    if (fd_ < 0)
        return false;
    for (;;) {
        ssize_t n = send(fd_, data, size, MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(size))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        Close();
        return false;
    }
}

bool PipeClient::SendPath(const std::string& path) {
    return Send(path.c_str(), path.size() + 1);
}

bool PipeClient::SendPreviewPath(const std::string& path) {
    // The notice has a fixed length: a short path is padded with NULs, a long one is cut to leave
    // at least one NUL.
    std::vector<char> message(kPreviewNoticeBytes, '\0');
    std::memcpy(message.data(), path.data(), std::min(path.size(), kPreviewNoticeBytes - 1));
    return Send(message.data(), message.size());
}

void PipeClient::Close() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

}  // namespace maldrek
