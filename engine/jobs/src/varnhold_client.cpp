/*
 * Keeps one TCP link to a Varnhold server: packets go out on the calling thread, while a reader
 * thread receives them and posts each complete one to the main loop, where HandleVarnholdPacket
 * answers it. A link needs VarnholdCreateSocket, then VarnholdConnect, then VarnholdSendHello; the
 * login follows when the server asks for it. sendMutex_ guards the socket number, the settings and
 * the names, while connected_ and state_ are atomics. VarnholdClose joins the reader before it
 * closes the socket.
 */
#include "engine/jobs/varnhold_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/messages.h"
#include "platform/sync.h"

namespace engine {

// The client as the calls posted to the main loop see it: null once the client is gone.
struct VarnholdClient::Alive {
    std::mutex mutex;
    VarnholdClient* client = nullptr;
};

namespace {

void Report(const char* what, int error) {
    std::fprintf(stderr, "Varnhold: %s: %s\n", what, std::strerror(error));
}

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Waits up to `timeoutMs` for `fd` to become ready for `events`; false on timeout.
bool PollOne(int fd, short events, uint32_t timeoutMs) {
    // The deadline is fixed once, so a poll cut short by a signal waits only for the remainder:
    // after 300 of 1000 ms, the next wait is 700 ms. A timeout of 0 returns false without polling.
    const uint64_t end = win::GetTickCount64() + timeoutMs;
    for (;;) {
        const uint64_t now = win::GetTickCount64();
        if (now >= end)
            return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, static_cast<int>(end - now));
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR)
            return true;  // the caller's next call reports the error
    }
}

}  // namespace

VarnholdClient::VarnholdClient(win::MainLoop& mainLoop, std::function<void()> requestClose,
                               VarnholdClientOptions options)
    : mainLoop_(mainLoop),
      requestClose_(std::move(requestClose)),
      options_(options),
      alive_(std::make_shared<Alive>()) {
    alive_->client = this;
}

VarnholdClient::~VarnholdClient() {
    {
        // Cleared before the reader is stopped, so packets already posted find null and do
        // nothing. A handler running on another thread finishes first; the destructor must not run
        // inside HandleVarnholdPacket, whose caller holds this mutex.
        std::lock_guard<std::mutex> lock(alive_->mutex);
        alive_->client = nullptr;
    }
    VarnholdClose();
}

void VarnholdClient::SetSettings(const VarnholdSettings& settings) {
    std::lock_guard<std::mutex> lock(sendMutex_);
    settings_ = settings;
}

VarnholdSettings VarnholdClient::Settings() const {
    std::lock_guard<std::mutex> lock(sendMutex_);
    return settings_;
}

std::string VarnholdClient::LoginName() const {
    std::lock_guard<std::mutex> lock(sendMutex_);
    return loginName_;
}

std::string VarnholdClient::ProgramWord() const {
    std::lock_guard<std::mutex> lock(sendMutex_);
    return programWord_;
}

bool VarnholdClient::VarnholdCreateSocket() {
    VarnholdClose();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        Report("the socket cannot be made", errno);
        return false;
    }
    std::lock_guard<std::mutex> lock(sendMutex_);
    fd_ = fd;
    return true;
}

bool VarnholdClient::VarnholdConnect(std::string_view address, int32_t port) {
    // A broken link leaves its finished reader thread joinable, so connecting again is refused
    // until VarnholdClose or VarnholdCreateSocket has joined it.
    if (connected_.load() || reader_.joinable())
        return false;
    int fd;
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        fd = fd_;
    }
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    const std::string text(address);
    if (port < 1 || port > 65535 || ::inet_pton(AF_INET, text.c_str(), &to.sin_addr) != 1) {
        std::fprintf(stderr, "Varnhold: cannot connect to \"%s\" port %d\n", text.c_str(), port);
        return false;
    }
    to.sin_port = htons(static_cast<uint16_t>(port));

    // Connect without blocking, so that an unanswered connect ends at the timeout.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        error = errno;
        if (error == EINPROGRESS || error == EINTR) {
            if (!PollOne(fd, POLLOUT, options_.connectTimeoutMs)) {
                error = ETIMEDOUT;
            } else {
                // Ready for writing means only that the attempt has ended. SO_ERROR tells how, and
                // its 0 on success replaces the EINPROGRESS held in `error`.
                socklen_t len = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                    error = errno;
            }
        }
    }
    if (error != 0) {
        Report("connect failed", error);
        // A socket whose connect failed cannot be connected again: make a fresh one.
        VarnholdCreateSocket();
        return false;
    }
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // 2500 ms becomes 2 s and 500000 us. The socket blocks again from here on, so this limit ends
    // a send that a stalled server would hold up with sendMutex_ locked.
    timeval sendTimeout{static_cast<time_t>(options_.sendTimeoutMs / 1000),
                        static_cast<suseconds_t>(options_.sendTimeoutMs % 1000 * 1000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        Report("the reader cannot be started", errno);
        VarnholdCreateSocket();
        return false;
    }
    // Set before the thread starts: if the server closes at once, the reader's false must come
    // last and not be overwritten.
    connected_.store(true);
    reader_ = std::thread([this, fd, wake = wakePipe_[0]] { ReaderLoop(fd, wake); });
    return true;
}

// The caller holds sendMutex_. The socket is shut down but not closed, because the reader may
// still be polling it; the shutdown makes the reader see the end of the stream.
void VarnholdClient::FailLocked() {
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
    connected_.store(false);
}

// Returns the bytes handed to the socket: the full packet size on success, 0 without a link, less
// than the size when the link breaks midway. The lock covers the whole loop so that packets from
// two threads cannot mix.
int32_t VarnholdClient::VarnholdSendPacket(const VarnholdPacket& packet) {
    const VarnholdPacketBytes bytes = EncodeVarnholdPacket(packet);
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (!connected_.load() || fd_ < 0)
        return 0;
    size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Packets are told apart by their fixed size alone, so after a partial one the server
        // could not find the next. A send timeout ends here too.
        Report("send failed, the link is closed", n < 0 ? errno : EPIPE);
        FailLocked();
        break;
    }
    return static_cast<int32_t>(sent);
}

// The name is kept even if the send fails, and the result is true either way.
bool VarnholdClient::VarnholdSendHello(std::string_view loginName) {
    VarnholdPacket p;
    p.type = kVarnholdTypeHello;
    p.code = kVarnholdCodeHello;
    p.userName = std::string(loginName);
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        loginName_ = std::string(loginName);
    }
    VarnholdSendPacket(p);
    return true;
}

bool VarnholdClient::VarnholdSendLogin(std::string_view program, std::string_view loginName) {
    VarnholdPacket p;
    p.type = kVarnholdTypeLogin;
    p.code = kVarnholdCodeLogin;
    p.program = std::string(program);
    p.userName = std::string(loginName);
    if (VarnholdSendPacket(p) != static_cast<int32_t>(kVarnholdPacketSize))
        return false;
    // Reached only after the whole packet went out, so a failed login leaves the state and
    // programWord_ as they were.
    state_.store(kVarnholdLoggedIn);
    std::lock_guard<std::mutex> lock(sendMutex_);
    programWord_ = std::string(program);
    return true;
}

bool VarnholdClient::VarnholdSendLog(std::string_view text) {
    VarnholdPacket p;
    p.type = kVarnholdTypeMessage;
    p.code = kVarnholdCodeLog;
    {
        // Copied in a scope of its own, since VarnholdSendPacket locks the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> lock(sendMutex_);
        p.program = programWord_;
        p.userName = loginName_;
        p.target = loginName_;
    }
    p.text = std::string(text);
    return VarnholdSendPacket(p) == static_cast<int32_t>(kVarnholdPacketSize);
}

bool VarnholdClient::VarnholdSendReply(std::string_view text, std::string_view target,
                                       std::string_view program) {
    VarnholdPacket p;
    p.type = kVarnholdTypeMessage;
    p.code = kVarnholdCodeCommand;
    p.program = std::string(program);
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        p.userName = loginName_;
    }
    p.target = std::string(target);
    p.text = std::string(text);
    return VarnholdSendPacket(p) == static_cast<int32_t>(kVarnholdPacketSize);
}

bool VarnholdClient::VarnholdSendLogout() {
    // The exchange lets just one of several callers go on, so one login yields at most one logout
    // packet. A client that is not logged in sends nothing and still gets true.
    int32_t expected = kVarnholdLoggedIn;
    if (!state_.compare_exchange_strong(expected, kVarnholdLoggedOut))
        return true;
    VarnholdPacket p;
    p.type = kVarnholdTypeMessage;
    p.code = kVarnholdCodeLogout;
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        p.program = programWord_;
        p.userName = loginName_;
    }
    VarnholdSendPacket(p);
    return true;
}

void VarnholdClient::VarnholdSetState(int32_t state) {
    if (state == kVarnholdLoggedOut || state == kVarnholdLoggedIn)
        state_.store(state);
}

// Must run without sendMutex_, which the reader takes on its way out when the link ends, and not
// on the reader thread, which cannot join itself.
void VarnholdClient::StopReader() {
    if (reader_.joinable()) {
        const char wake = 1;
        while (::write(wakePipe_[1], &wake, 1) < 0 && errno == EINTR) {
        }
        reader_.join();
    }
    CloseFd(wakePipe_[0]);
    CloseFd(wakePipe_[1]);
}

void VarnholdClient::VarnholdClose() {
    {
        std::lock_guard<std::mutex> lock(sendMutex_);
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_WR);
        connected_.store(false);
    }
    StopReader();
    std::lock_guard<std::mutex> lock(sendMutex_);
    // Closed only after the join, or the system could give the same number to another file while
    // the reader still uses it.
    CloseFd(fd_);
}

void VarnholdClient::ReaderLoop(int fd, int wakeFd) {
    VarnholdStreamReader stream;
    std::vector<VarnholdPacket> packets;
    uint8_t buffer[4096];
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int r = ::poll(p, 2, -1);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            Report("the reader stops", errno);
            break;
        }
        // Looked at before the socket, so a stop wins over data that is waiting.
        if (p[1].revents != 0)
            break;  // stopping
        if (p[0].revents == 0)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n < 0)
                Report("receive failed", errno);
            else if (stream.Pending() != 0)
                std::fprintf(stderr,
                             "Varnhold: the server closed the link inside a packet (%zu of "
                             "%zu bytes), which is dropped\n",
                             stream.Pending(), kVarnholdPacketSize);
            std::lock_guard<std::mutex> lock(sendMutex_);
            connected_.store(false);
            break;
        }
        packets.clear();
        stream.Feed(buffer, static_cast<size_t>(n), packets);
        for (auto& packet : packets) {
            // The posted call may outlive the client, so it holds a weak reference and no `this`.
            // Bytes of an unfinished packet wait in `stream` for the next recv.
            mainLoop_.Post([alive = std::weak_ptr<Alive>(alive_), packet = std::move(packet)] {
                auto a = alive.lock();
                if (!a)
                    return;
                std::lock_guard<std::mutex> lock(a->mutex);
                if (a->client)
                    a->client->HandleVarnholdPacket(packet);
            });
        }
    }
}

// Runs on the main loop with the Alive mutex held. That is why requestClose_ is posted and not
// called: a close that destroyed the client here would lock that mutex twice.
void VarnholdClient::HandleVarnholdPacket(const VarnholdPacket& packet) {
    if (packet.type == kVarnholdTypeLogin && packet.code == kVarnholdCodeLoginRequest) {
        // Login goes first because it stores the programWord_ that the log packet carries.
        VarnholdSendLogin(kVarnholdProgramWord, Settings().loginUserName);
        VarnholdSendLog(win::GetAppName() + " Login");
    } else if (packet.type == kVarnholdTypeMessage && packet.code == kVarnholdCodeCommand) {
        // Even an empty text gives one word, so words[0] exists. The reply goes back to the
        // packet's sender under the program name it came with.
        const auto words = SplitVarnholdCommand(packet.text);
        if (words[0] == "hold_check")
            VarnholdSendReply("hold_complete", packet.userName, packet.program);
        // "hold_complete", "polling_folder", "polling_time", "polling_start" and
        // "polling_stop" are known and need nothing; other words are ignored.
    } else if (packet.type == kVarnholdTypeServer && (packet.code == kVarnholdCodeServerShutdown ||
                                                      packet.code == kVarnholdCodeNameInUse)) {
        const bool nameInUse = packet.code == kVarnholdCodeNameInUse;
        win::AfxMessageBox(nameInUse ? kVarnholdNameInUseText : kVarnholdServerShutdownText,
                           win::MB_OK);
        // Once the state is logged out, a later VarnholdSendLogout sends nothing for the name
        // reported as in use.
        if (nameInUse)
            VarnholdSetState(kVarnholdLoggedOut);
        // The program closes the way its own close command does, once this packet is done.
        if (requestClose_)
            mainLoop_.Post(requestClose_);
    }
}

// False comes only from a No to the question at the end; a missing socket or a disabled setting
// still gives true.
bool VarnholdStartUp(VarnholdClient& client, const VarnholdSettings& settings) {
    client.SetSettings(settings);
    if (!client.VarnholdCreateSocket()) {
        win::AfxMessageBox(kVarnholdSocketErrorText, win::MB_OK | win::MB_ICONERROR);
        return true;
    }
    if (!settings.enabled)
        return true;
    if (client.VarnholdConnect(VarnholdAddressText(settings.address), settings.port)) {
        client.VarnholdSendHello(settings.loginUserName);
        return true;
    }
    return win::AfxMessageBox(kVarnholdDownText, win::MB_YESNO) != win::IDNO;
}

// The close comes last because no packet can be sent after it. Without a link both sends simply
// return.
void VarnholdShutdown(VarnholdClient& client) {
    client.VarnholdSendLog(win::GetAppName() + " Shutdown");
    client.VarnholdSendLogout();
    client.VarnholdClose();
}

}  // namespace engine
