// The output server "tovra". Without a display it runs its start-up, timers and close path on
// the main thread's loop; SIGTERM and SIGINT take the orderly close path of the main window.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <thread>

#include "platform/messages.h"
#include "platform/profile.h"
#include "tovra/tovra_app.h"

namespace {

constexpr const char* kAppTitle = "Tovrane";

}  // namespace

int main() {
    // The signals are taken by one thread of their own, so that no handler runs inside the
    // loop or a library call; SIGUSR1 only wakes that thread at the end.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    win::SetAppName(kAppTitle);
    win::SetAppProfileName("tovra");

    tovra::CTovraApp app;
    std::atomic<bool> ending{false};
    std::thread signalThread([&] {
        for (;;) {
            int received = 0;
            if (sigwait(&signals, &received) != 0 || ending.load())
                return;
            if (received == SIGTERM || received == SIGINT)
                app.RequestClose();
        }
    });

    int code = 1;
    if (app.InitInstance())
        code = app.Run();
    app.ExitInstance();

    ending = true;
    pthread_kill(signalThread.native_handle(), SIGUSR1);
    signalThread.join();
    return code;
}
