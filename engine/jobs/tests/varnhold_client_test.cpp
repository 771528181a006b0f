/*
 * Drives a VarnholdClient over a real loopback TCP link against a scripted server, Peer, that runs
 * on the test's own thread. The fixture connects and takes the hello, then runs the login exchange
 * where a test needs it; after that the test sends packets or raw byte pieces and checks the
 * answers. A packet the client receives takes effect when the test pumps loop_, so a test pumps
 * before it expects a state change, a message box or a close request.
 */
#include "engine/jobs/varnhold_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "platform/sync.h"

namespace engine {
namespace {

// Every wait of these tests ends by itself.
constexpr int kWaitMs = 5000;

// A listening loopback socket on a free port.
int Listen(int backlog, uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which lets the system pick a free one; the number
    // is known only after the bind, so it is read back with getsockname.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd, backlog), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// The server side of one link, driven by the test thread.
class Peer {
  public:
    Peer() { listen_ = Listen(4, port_); }
    ~Peer() {
        CloseLink();
        ::close(listen_);
    }
    uint16_t Port() const { return port_; }

    bool Accept() {
        // Polling first bounds the wait: a client that never connects makes this return false,
        // where a bare accept would block the test.
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) != 1)
            return false;
        link_ = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        return link_ >= 0;
    }
    void CloseLink() {
        if (link_ >= 0)
            ::close(link_);
        link_ = -1;
    }
    void Send(const std::vector<uint8_t>& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            // A send may take only part of the bytes, so the loop goes on from `at`. MSG_NOSIGNAL
            // turns a write to an ended link into an error that the assertion reports, instead of
            // a signal that ends the test process.
            const ssize_t n = ::send(link_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            at += static_cast<size_t>(n);
        }
    }
    void Send(const VarnholdPacket& p) {
        const auto b = EncodeVarnholdPacket(p);
        Send(std::vector<uint8_t>(b.begin(), b.end()));
    }
    // The next whole packet, or false when none comes within `ms` (or the link ended).
    bool Receive(VarnholdPacket& out, int ms = kWaitMs) {
        // One recv can bring more than one packet: 1500 bytes hold a whole one of 1092 and 408
        // bytes of the next. stream_ keeps the incomplete rest and pending_ the finished packets,
        // which leave in arrival order before the socket is read again.
        while (pending_.empty()) {
            pollfd p{link_, POLLIN, 0};
            // The bound applies to each wait for bytes, so a packet that arrives in pieces may
            // take longer than `ms` in total.
            if (::poll(&p, 1, ms) != 1)
                return false;
            uint8_t buffer[1500];
            const ssize_t n = ::recv(link_, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            stream_.Feed(buffer, static_cast<size_t>(n), pending_);
        }
        out = pending_.front();
        pending_.erase(pending_.begin());
        return true;
    }
    // True when the client sends nothing more for a short while.
    bool Quiet() {
        // A packet already waiting in pending_ also counts as not quiet, and the packet found is
        // used up. An ended link looks quiet too. The loop is not pumped here, so callers pump
        // first when an answer depends on it.
        VarnholdPacket p;
        return !Receive(p, 200);
    }
    // True when the client has closed its side.
    bool SeesEnd() {
        pollfd p{link_, POLLIN, 0};
        if (::poll(&p, 1, kWaitMs) != 1)
            return false;
        uint8_t b;
        // Only a result of 0 is the orderly end. An unread byte makes this false, so a test takes
        // the packets it expects before it asks.
        return ::recv(link_, &b, 1, 0) == 0;
    }

  private:
    int listen_ = -1;
    int link_ = -1;
    uint16_t port_ = 0;
    VarnholdStreamReader stream_;
    std::vector<VarnholdPacket> pending_;
};

VarnholdPacket Packet(uint32_t type, uint32_t code, std::string text = "",
                      std::string userName = "", std::string program = "") {
    VarnholdPacket p;
    p.type = type;
    p.code = code;
    p.text = std::move(text);
    p.userName = std::move(userName);
    p.program = std::move(program);
    return p;
}

// Runs the main loop's posted calls until `done` holds or the bound passes.
bool PumpUntil(win::MainLoop& loop, const std::function<bool()>& done) {
    // The condition is tested before the first pump, so one that already holds runs no posted
    // call. The condition may itself do work, such as a short Receive.
    const uint64_t end = win::GetTickCount64() + kWaitMs;
    while (!done()) {
        if (win::GetTickCount64() > end)
            return false;
        loop.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class VarnholdClientTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The application name is what the login later carries as its program word. The address
        // keeps its default, which must lead to this computer because the peer listens on loopback
        // only.
        win::SetAppName("Tovrane");
        settings_.enabled = 1;
        settings_.port = peer_.Port();
        settings_.loginUserName = "WS7";
    }
    // Start-up with the peer: connected, and the hello taken.
    void Connect() {
        // Start-up can finish before the peer accepts, on this same thread, because the system
        // completes the connection in the listen queue. A failed assertion leaves only this
        // helper, so tests call it inside ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(VarnholdStartUp(client_, settings_));
        ASSERT_TRUE(client_.IsConnected());
        ASSERT_TRUE(peer_.Accept());
        VarnholdPacket hello;
        ASSERT_TRUE(peer_.Receive(hello));
        EXPECT_EQ(hello.type, 4u);
        EXPECT_EQ(hello.code, 13u);
        EXPECT_EQ(hello.userName, "WS7");
    }
    void Login() {
        // The server speaks first: its 1/20 makes the client answer with a login packet (1/21) and
        // then a log line (2/37). The state changes while the loop is pumped, so that wait comes
        // before the two reads, which do not pump.
        peer_.Send(Packet(1, 20));
        VarnholdPacket login, log;
        ASSERT_TRUE(PumpUntil(loop_, [&] { return client_.State() == kVarnholdLoggedIn; }));
        ASSERT_TRUE(peer_.Receive(login));
        EXPECT_EQ(login.type, 1u);
        EXPECT_EQ(login.code, 21u);
        EXPECT_EQ(login.program, "Tovrane");
        EXPECT_EQ(login.userName, "WS7");
        ASSERT_TRUE(peer_.Receive(log));
        EXPECT_EQ(log.type, 2u);
        EXPECT_EQ(log.code, 37u);
        EXPECT_EQ(log.text, "Tovrane Login");
        EXPECT_EQ(log.program, "Tovrane");
        EXPECT_EQ(log.userName, "WS7");
        EXPECT_EQ(log.target, "WS7");
    }

    // Members are destroyed in reverse order, so client_ must stay last: it goes while the loop it
    // was given and the counter its callback raises still exist.
    win::ScriptedMessageBoxes boxes_;
    win::MainLoop loop_;
    Peer peer_;
    std::atomic<int> closeRequests_{0};
    VarnholdSettings settings_;
    VarnholdClient client_{loop_, [this] { ++closeRequests_; }, VarnholdClientOptions{1000, 2000}};
};

TEST_F(VarnholdClientTest, HelloLoginLogAndLogout) {
    // Before the login, log texts carry no program word.
    ASSERT_NO_FATAL_FAILURE(Connect());
    // The text field has 1024 bytes with its closing zero, so 1023 of the 2000 characters arrive.
    ASSERT_TRUE(client_.VarnholdSendLog(std::string(2000, 'j')));
    VarnholdPacket p;
    ASSERT_TRUE(peer_.Receive(p));
    EXPECT_EQ(p.program, "");
    EXPECT_EQ(p.text, std::string(1023, 'j'));

    // Logged out, a logout sends nothing.
    EXPECT_TRUE(client_.VarnholdSendLogout());
    EXPECT_TRUE(peer_.Quiet());

    ASSERT_NO_FATAL_FAILURE(Login());
    EXPECT_EQ(client_.ProgramWord(), "Tovrane");
    client_.VarnholdSetState(7);  // ignored
    EXPECT_EQ(client_.State(), kVarnholdLoggedIn);

    // Shutdown sends its notice and the logout before it closes, and the peer must see them in
    // that order, followed by the end of the link.
    VarnholdShutdown(client_);
    VarnholdPacket shutdown, logout;
    ASSERT_TRUE(peer_.Receive(shutdown));
    EXPECT_EQ(shutdown.text, "Tovrane Shutdown");
    ASSERT_TRUE(peer_.Receive(logout));
    EXPECT_EQ(logout.type, 2u);
    EXPECT_EQ(logout.code, 34u);
    EXPECT_EQ(logout.program, "Tovrane");
    EXPECT_EQ(logout.userName, "WS7");
    EXPECT_EQ(client_.State(), kVarnholdLoggedOut);
    EXPECT_TRUE(peer_.SeesEnd());
    EXPECT_FALSE(client_.IsConnected());
    EXPECT_FALSE(client_.VarnholdSendLog("after the close"));
}

TEST_F(VarnholdClientTest, CommandsSplitAndCoalescedAreAnswered) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(Login());
    const auto a = EncodeVarnholdPacket(Packet(2, 36, "hold_check J1 J2", "OPERATOR1", "WORKFLOW"));
    const auto b = EncodeVarnholdPacket(Packet(2, 36, "polling_start", "OPERATOR1", "WORKFLOW"));
    const auto c = EncodeVarnholdPacket(Packet(2, 36, "hold_check", "OP2", "PRG2"));
    // b and c run together in one write and arrive behind the pieces of a.
    std::vector<uint8_t> bc(b.begin(), b.end());
    bc.insert(bc.end(), c.begin(), c.end());
    // Packet a goes out as 10, 690 and 392 bytes, so the first cut falls inside the program field
    // and the second inside the text. The pauses make it likely that the client reads the pieces
    // separately.
    peer_.Send(std::vector<uint8_t>(a.begin(), a.begin() + 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    peer_.Send(std::vector<uint8_t>(a.begin() + 10, a.begin() + 700));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    peer_.Send(std::vector<uint8_t>(a.begin() + 700, a.end()));
    peer_.Send(bc);

    std::vector<VarnholdPacket> replies(2);
    for (auto& r : replies) {
        // The answer is produced by the loop on this thread, so the test cannot simply block in
        // Receive. Each round waits at most 5 ms on the socket and then pumps.
        ASSERT_TRUE(PumpUntil(loop_, [&] { return peer_.Receive(r, 5); }));
        EXPECT_EQ(r.type, 2u);
        EXPECT_EQ(r.code, 36u);
        EXPECT_EQ(r.text, "hold_complete");
        EXPECT_EQ(r.userName, "WS7");
    }
    // The sender of a command becomes the target of its reply and its program word comes back
    // unchanged, so each answer can be matched to its command.
    EXPECT_EQ(replies[0].target, "OPERATOR1");
    EXPECT_EQ(replies[0].program, "WORKFLOW");
    EXPECT_EQ(replies[1].target, "OP2");
    EXPECT_EQ(replies[1].program, "PRG2");
    loop_.Pump();
    EXPECT_TRUE(peer_.Quiet());  // polling_start got no answer
}

TEST_F(VarnholdClientTest, ServerNoticesTakeTheProgramsClosePath) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    ASSERT_NO_FATAL_FAILURE(Login());
    peer_.Send(Packet(3, 41));
    ASSERT_TRUE(PumpUntil(loop_, [&] { return closeRequests_ == 1; }));
    EXPECT_EQ(client_.State(), kVarnholdLoggedOut);
    // The callback here only counts, so the link is still open after the first notice. The second
    // shows that a client already logged out still passes a notice on.
    peer_.Send(Packet(3, 40));
    ASSERT_TRUE(PumpUntil(loop_, [&] { return closeRequests_ == 2; }));
    const auto shown = boxes_.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "User Name is overlap !");
    EXPECT_EQ(shown[1].text, "control center maybe shutdown !");
    EXPECT_EQ(shown[1].type, win::MB_OK);
    // Unknown packets are ignored.
    peer_.Send(Packet(9, 9));
    peer_.Send(Packet(3, 42));
    loop_.Pump();
    EXPECT_TRUE(peer_.Quiet());
    EXPECT_EQ(closeRequests_, 2);
}

TEST_F(VarnholdClientTest, SendsOfTwoThreadsGoOutAsWholePackets) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    constexpr int kEach = 200;
    std::atomic<int> failures{0};
    // Each text is one repeated letter, so bytes of two packets mixed on the link would show as a
    // wrong length or a foreign letter.
    auto sender = [&](char c) {
        for (int i = 0; i < kEach; ++i)
            if (!client_.VarnholdSendLog(std::string(1000, c)))
                ++failures;
    };
    std::thread t1(sender, 'a');
    std::thread t2(sender, 'b');
    int counts[2] = {0, 0};
    VarnholdPacket p;
    // Reading runs alongside the senders because 400 packets are 436800 bytes, which may be more
    // than the socket buffers hold; senders could then block. A missing packet ends the loop after
    // the wait and shows in the counts.
    for (int i = 0; i < 2 * kEach && peer_.Receive(p); ++i) {
        ASSERT_EQ(p.text.size(), 1000u);
        ASSERT_EQ(p.text.find_first_not_of(p.text[0]), std::string::npos);
        // The comparison serves as the index: 0 for 'a', 1 for 'b'.
        ++counts[p.text[0] == 'b'];
    }
    t1.join();
    t2.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(counts[0], kEach);
    EXPECT_EQ(counts[1], kEach);
}

TEST_F(VarnholdClientTest, ALinkTheServerEndsIsClosedAndStopsWithoutHanging) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    // Half a packet, then the end: the piece is dropped, the link counts as closed.
    const auto a = EncodeVarnholdPacket(Packet(1, 20));
    peer_.Send(std::vector<uint8_t>(a.begin(), a.begin() + 500));
    peer_.CloseLink();
    const uint64_t end = win::GetTickCount64() + kWaitMs;
    // The client learns of the end at some later moment, so the test keeps sending until the link
    // counts as closed, at most for kWaitMs.
    while (client_.IsConnected() && win::GetTickCount64() < end)
        client_.VarnholdSendLog("still there?");
    EXPECT_FALSE(client_.IsConnected());
    EXPECT_FALSE(client_.VarnholdSendLog("gone"));
    loop_.Pump();
    EXPECT_EQ(client_.State(), kVarnholdLoggedOut);
    client_.VarnholdClose();
    // A new socket connects again.
    ASSERT_NO_FATAL_FAILURE(Connect());
}

TEST_F(VarnholdClientTest, CloseAndDestructionJoinAnIdleReader) {
    ASSERT_NO_FATAL_FAILURE(Connect());
    client_.VarnholdClose();
    EXPECT_TRUE(peer_.SeesEnd());
    EXPECT_EQ(client_.VarnholdSendPacket(Packet(2, 37)), 0);
    client_.VarnholdClose();  // twice is harmless
    {
        // The peer does not accept this connection, so the client is destroyed while its link
        // still waits in the listen queue.
        VarnholdClient other(loop_, nullptr);
        ASSERT_TRUE(other.VarnholdCreateSocket());
        ASSERT_TRUE(other.VarnholdConnect("127.0.0.1", peer_.Port()));
    }
    // A packet posted by a reader whose client is gone is dropped.
    peer_.CloseLink();
    // Takes the first client's finished connection out of the queue; otherwise the next Accept
    // would return that one instead of the second client's.
    ASSERT_TRUE(peer_.Accept());
    {
        VarnholdClient other(loop_, [this] { ++closeRequests_; });
        ASSERT_TRUE(other.VarnholdCreateSocket());
        ASSERT_TRUE(other.VarnholdConnect("127.0.0.1", peer_.Port()));
        ASSERT_TRUE(peer_.Accept());
        peer_.Send(Packet(3, 40));
        // Gives the reader time to receive the notice and post it. The loop is not pumped until
        // the client is gone, so the posted call finds no client and the close count stays 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    loop_.Pump();
    EXPECT_EQ(closeRequests_, 0);
}

TEST_F(VarnholdClientTest, AServerThatIsDownGivesThePrompt) {
    uint16_t port = 0;
    ::close(Listen(1, port));  // a port nobody listens on
    settings_.port = port;
    // Headless: the default answer, Yes, goes on without the server.
    EXPECT_TRUE(VarnholdStartUp(client_, settings_));
    EXPECT_FALSE(client_.IsConnected());
    boxes_.Answer(win::IDNO);
    EXPECT_FALSE(VarnholdStartUp(client_, settings_));
    const auto shown = boxes_.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Varnhold was down!  Workflow function was disabled");
    EXPECT_EQ(shown[0].type, win::MB_YESNO);
    EXPECT_EQ(win::DefaultButton(shown[0].type), win::IDYES);
    // Not enabled: no connect, no prompt; sends go nowhere.
    settings_.enabled = 0;
    EXPECT_TRUE(VarnholdStartUp(client_, settings_));
    EXPECT_EQ(boxes_.Shown().size(), 2u);
    // With no link the hello still succeeds and stores the login name, while the login reports
    // failure and leaves the state logged out.
    EXPECT_TRUE(client_.VarnholdSendHello("WS7"));
    EXPECT_EQ(client_.LoginName(), "WS7");
    EXPECT_FALSE(client_.VarnholdSendLogin("Tovrane", "WS7"));
    EXPECT_EQ(client_.State(), kVarnholdLoggedOut);
    // Addresses that are not one, and ports outside the range, do not connect.
    ASSERT_TRUE(client_.VarnholdCreateSocket());
    for (const char* address : {"", "1.2.3", "256.1.1.1", "localhost"})
        EXPECT_FALSE(client_.VarnholdConnect(address, peer_.Port())) << address;
    EXPECT_FALSE(client_.VarnholdConnect("127.0.0.1", 0));
    EXPECT_FALSE(client_.VarnholdConnect("127.0.0.1", 65536));
}

TEST_F(VarnholdClientTest, AConnectThatIsNotAnsweredEndsAtTheTimeout) {
    // A listener whose queue is full lets further connects go unanswered.
    uint16_t port = 0;
    const int full = Listen(0, port);
    std::vector<int> queued;
    VarnholdClient probe(loop_, nullptr, VarnholdClientOptions{300, 300});
    bool timedOut = false;
    // How many connections fit in the queue depends on the system, so up to 8 are tried. Those
    // that succeed are closed on the client's side but never accepted, so they keep filling the
    // queue until one connect fails.
    for (int i = 0; i < 8 && !timedOut; ++i) {
        ASSERT_TRUE(probe.VarnholdCreateSocket());
        if (probe.VarnholdConnect("127.0.0.1", port)) {
            probe.VarnholdClose();
            continue;
        }
        timedOut = true;
    }
    EXPECT_TRUE(timedOut);
    EXPECT_FALSE(probe.IsConnected());
    ::close(full);
}

TEST_F(VarnholdClientTest, AnEmptyStoredAddressConnectsToTheLocalComputer) {
    VarnholdProfileStrings strings{"1", std::to_string(peer_.Port()), "WS7", ""};
    // Replaces all of the fixture's settings, so the port and login name reach the client by way
    // of the profile strings and their parser.
    settings_ = ParseVarnholdSettings(strings);
    ASSERT_NO_FATAL_FAILURE(Connect());
}

}  // namespace
}  // namespace engine
