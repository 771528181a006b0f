/*
 * Runs the notice client against a real local socket that stands in for the Windows named pipe.
 * The fixture maps the pipe name to a socket path through the sandbox's platform settings, a
 * Listener plays the receiving program, and Receive takes one message at a time from the accepted
 * connection. The mapping must be in place before a client connects, and the Listener must exist
 * first wherever a connection is expected. The tests cover a missing peer, message sizes, a peer
 * that leaves and a full queue.
 */
#include "maldrek/pipe_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "testsupport/sandbox.h"

using namespace maldrek;

namespace {

// A listening SEQPACKET socket at the path the sandbox maps the notice pipe to.
struct Listener {
    int fd = -1;
    explicit Listener(const std::string& path, int backlog = 4) {
        // SEQPACKET keeps message boundaries, as a message-mode pipe does; a stream socket could
        // join two notices into one read.
        fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The address is zeroed and its last byte left alone, so even a cut path stays terminated.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(listen(fd, backlog), 0);
    }
    // Closing does not remove the socket file; TearDown unlinks it.
    ~Listener() { close(fd); }
    int Accept() const { return accept(fd, nullptr, nullptr); }
};

// One recv takes one whole message, and 2048 bytes hold the longest one sent here. An error and a
// closed peer both give an empty string.
std::string Receive(int fd) {
    char buf[2048];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

struct PipeTest : ::testing::Test {
    zmtest::Sandbox box;
    std::string socketPath;
    void SetUp() override {
        // The process id keeps test processes running side by side off each other's socket. A file
        // left by an earlier run is unlinked first, or bind would fail.
        socketPath = "/tmp/zm-pipe-test-" + std::to_string(getpid());
        unlink(socketPath.c_str());
        box.SetPlatformIni("[Pipes]\r\n\\\\.\\pipe\\mynamedpipe=" + socketPath + "\r\n");
    }
    void TearDown() override { unlink(socketPath.c_str()); }
};

TEST_F(PipeTest, NobodyListeningLeavesTheClientUnconnected) {
    PipeClient client;
    EXPECT_FALSE(client.Connect());
    EXPECT_FALSE(client.SendPath("C:\\x\\preview.ini"));
}

TEST_F(PipeTest, MessagesKeepTheirBoundariesAndSizes) {
    Listener listener(socketPath);
    PipeClient client;
    // The connection completes in the listen queue, so connecting before Accept on the same thread
    // does not block.
    ASSERT_TRUE(client.Connect());
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    ASSERT_TRUE(client.SendPath("C:\\out\\Card\\preview.ini"));
    ASSERT_TRUE(client.SendPreviewPath("C:\\pre\\Card\\Card.1KX"));
    ASSERT_TRUE(client.SendPreviewPath(std::string(400, 'p')));
    // A path notice has the length of its text plus the terminating zero, unlike the fixed-size
    // preview notice below.
    EXPECT_EQ(Receive(peer), std::string("C:\\out\\Card\\preview.ini") + '\0');
    const std::string preview = Receive(peer);
    ASSERT_EQ(preview.size(), kPreviewNoticeBytes);
    EXPECT_EQ(preview.substr(0, 20), "C:\\pre\\Card\\Card.1KX");
    // The bytes behind the 20 characters of the path are zeros, with no leftovers from the buffer.
    EXPECT_EQ(preview.find_first_not_of('\0', 20), std::string::npos);
    const std::string cut = Receive(peer);
    ASSERT_EQ(cut.size(), kPreviewNoticeBytes);
    // The 400 characters do not fit: the text is cut so that the last byte of the notice is still
    // a zero.
    EXPECT_EQ(cut.back(), '\0');
    close(peer);
}

TEST_F(PipeTest, APeerThatGoesAwayClosesTheClientWithoutASignal) {
    Listener listener(socketPath);
    PipeClient client;
    ASSERT_TRUE(client.Connect());
    close(listener.Accept());
    // The first send after the peer left fails (no SIGPIPE ends the process) and closes the
    // client; later notices are dropped.
    bool failed = false;
    // Bounded, so that a client that never notices the loss fails the test instead of looping
    // forever.
    for (int i = 0; i < 4 && !failed; ++i)
        failed = !client.SendPath("C:\\x");
    EXPECT_TRUE(failed);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.SendPath("C:\\x"));
}

TEST_F(PipeTest, ABusyPipeIsWaitedFor) {
    Listener listener(socketPath, 0);
    // Fill the listen queue so that the next connection finds the pipe busy.
    int waiting[4];
    int filled = 0;
    for (; filled < 4; ++filled) {
        // Non-blocking, so that a connect to the full queue returns an error at once. The loop
        // ends there, and waiting[0] to waiting[filled - 1] are the sockets still open.
        waiting[filled] = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
        if (connect(waiting[filled], reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(waiting[filled]);
            break;
        }
    }
    // Accepts the fillers and then the client, hence filled + 1. The 200 ms delay lets Connect
    // meet the full queue first, and its limit of 10000 ms leaves ample room.
    std::thread acceptor([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (int i = 0; i < filled + 1; ++i) {
            int fd = listener.Accept();
            if (fd >= 0)
                close(fd);
        }
    });
    PipeClient client;
    EXPECT_TRUE(client.Connect(kNoticePipeName, 10000));
    acceptor.join();
    for (int i = 0; i < filled; ++i)
        close(waiting[i]);
}

}  // namespace
