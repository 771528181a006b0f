// The Varnhold client: the output server's link to a central Varnhold server over TCP. It
// introduces itself after connecting (hello), logs in when the server asks for it, sends job
// log lines and its start and shutdown notices, answers the server's "hold_check" command,
// and takes the program's close path when the server shuts down or the login name is in use.
//
// Threads: packets are sent from the thread that calls a sender (the job thread for job log
// lines, the main thread for the rest); the sends of all threads go out one whole packet
// after another under one lock. A reader thread, started by a successful connect, cuts what
// arrives into whole packets and posts each to the main loop, where HandleVarnholdPacket acts
// on it. Connecting, closing and destroying belong to the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "engine/jobs/varnhold_packet.h"
#include "engine/jobs/varnhold_settings.h"

namespace win {
class MainLoop;
}

namespace engine {

constexpr int32_t kVarnholdLoggedOut = 42;
constexpr int32_t kVarnholdLoggedIn = 43;

// The program word of the login.
constexpr const char* kVarnholdProgramWord = "Tovrane";

// Message box texts of the server's notices and of the start-up.
constexpr const char* kVarnholdServerShutdownText = "control center maybe shutdown !";
constexpr const char* kVarnholdNameInUseText = "User Name is overlap !";
constexpr uint32_t IDS_VARNHOLD_SOCKET_ERROR = 31248;
constexpr const char* kVarnholdSocketErrorText = "Socket Connect Error!";
constexpr uint32_t IDS_VARNHOLD_DOWN = 31249;
constexpr const char* kVarnholdDownText = "Varnhold was down!  Workflow function was disabled";

struct VarnholdClientOptions {
    // How long a connect may take before it counts as failed.
    uint32_t connectTimeoutMs = 5000;
    // How long one send may stall (a server that reads nothing) before the link is closed.
    uint32_t sendTimeoutMs = 10000;
};

class VarnholdClient {
  public:
    // `mainLoop` runs the handling of received packets and `requestClose`, the program's
    // orderly close path (saving the queue and the settings), which the client posts to it
    // when the server shuts down or refuses the login name. Both must outlive the client.
    VarnholdClient(win::MainLoop& mainLoop, std::function<void()> requestClose,
                   VarnholdClientOptions options = {});
    // Closes the link and joins the reader thread.
    ~VarnholdClient();
    VarnholdClient(const VarnholdClient&) = delete;
    VarnholdClient& operator=(const VarnholdClient&) = delete;

    // The settings the login takes its user name from.
    void SetSettings(const VarnholdSettings& settings);
    VarnholdSettings Settings() const;

    // A new stream socket (closing one made before); true when it was made.
    bool VarnholdCreateSocket();
    // Connects the socket made by VarnholdCreateSocket to `address` ("%d.%d.%d.%d") and
    // `port` within the connect timeout; true (and the connected flag set, the reader
    // started) when connected.
    bool VarnholdConnect(std::string_view address, int32_t port);
    // Sends the hello (nothing goes out when not connected) and remembers the login name.
    // Always true.
    bool VarnholdSendHello(std::string_view loginName);
    // True when the whole login went out; then the state is logged in and `program`
    // remembered.
    bool VarnholdSendLogin(std::string_view program, std::string_view loginName);
    // A log text (job log lines, "%s Login", "%s Shutdown"); true when it all went out.
    bool VarnholdSendLog(std::string_view text);
    // The answer to a command; true when it all went out.
    bool VarnholdSendReply(std::string_view text, std::string_view target,
                           std::string_view program);
    // Only while logged in: sends the logout and sets the state to logged out. Always true.
    bool VarnholdSendLogout();
    // Bytes sent: all of the packet, fewer when the link failed on the way (it is then
    // closed), 0 without sending when not connected.
    int32_t VarnholdSendPacket(const VarnholdPacket& packet);
    // Accepts kVarnholdLoggedOut and kVarnholdLoggedIn; other values are ignored.
    void VarnholdSetState(int32_t state);
    // Shuts the socket down for sending, stops the reader thread and closes the socket.
    void VarnholdClose();
    // Acts on a received packet (on the main thread).
    void HandleVarnholdPacket(const VarnholdPacket& packet);

    bool IsConnected() const { return connected_.load(); }
    int32_t State() const { return state_.load(); }
    std::string LoginName() const;
    std::string ProgramWord() const;

  private:
    struct Alive;

    void StopReader();
    void ReaderLoop(int fd, int wakeFd);
    // Under sendMutex_: the link failed; no more sends, the reader wakes and ends.
    void FailLocked();

    win::MainLoop& mainLoop_;
    std::function<void()> requestClose_;
    const VarnholdClientOptions options_;
    std::shared_ptr<Alive> alive_;

    // Guards the socket's writes and the fields below it.
    mutable std::mutex sendMutex_;
    int fd_ = -1;
    std::string loginName_;
    std::string programWord_;
    VarnholdSettings settings_;

    std::atomic<bool> connected_{false};
    std::atomic<int32_t> state_{kVarnholdLoggedOut};

    // The reader thread and the pipe that wakes it for stopping (main thread only).
    std::thread reader_;
    int wakePipe_[2] = {-1, -1};
};

// What the start-up does with the client: with the settings enabled, connect to the stored
// address and port and send the hello. A socket that cannot be made shows
// "Socket Connect Error!" and the program runs without the server; a failed connect asks
// "Varnhold was down!  Workflow function was disabled" (Yes, No): false when the answer is
// No (the program ends), true otherwise.
bool VarnholdStartUp(VarnholdClient& client, const VarnholdSettings& settings);

// The notice sent at shutdown, then the logout and the close.
void VarnholdShutdown(VarnholdClient& client);

}  // namespace engine
