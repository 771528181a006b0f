// A small program around the Varnhold client for the check against the Python peer: it
// runs the start-up's connect, serves the link on its main loop, and closes in order when
// the server asks it to (the shutdown notice, the logout, the close), as the output server
// does.
//
//   varnhold_probe <IsEnableVarnhold> <VarnholdPort> <LoginUserName> <VarnholdIPAddress>
//
// The four values are the profile's strings. It prints what it does on its standard output;
// the message boxes are answered headless (their default button) and logged on the standard
// error stream. Exit 0 after an orderly close or a start-up without the server, 1 when the
// start-up ends the program, 3 when nothing ends it within its time bound.
#include <cstdio>
#include <string>

#include "engine/jobs/varnhold_client.h"
#include "platform/messages.h"
#include "platform/sync.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: %s <IsEnableVarnhold> <VarnholdPort> <LoginUserName> "
                     "<VarnholdIPAddress>\n",
                     argv[0]);
        return 2;
    }
    win::SetAppName("Tovrane");
    const engine::VarnholdSettings settings =
        engine::ParseVarnholdSettings({argv[1], argv[2], argv[3], argv[4]});

    win::MainLoop loop;
    engine::VarnholdClient* link = nullptr;
    engine::VarnholdClient client(loop, [&] {
        std::printf("close: orderly\n");
        std::fflush(stdout);
        engine::VarnholdShutdown(*link);
        loop.Quit(0);
    });
    link = &client;

    if (!engine::VarnholdStartUp(client, settings)) {
        std::printf("startup: end\n");
        return 1;
    }
    if (!client.IsConnected()) {
        std::printf("startup: without server\n");
        engine::VarnholdShutdown(client);
        return 0;
    }
    std::printf("startup: connected to %s port %d\n",
                engine::VarnholdAddressText(settings.address).c_str(), settings.port);
    std::fflush(stdout);
    loop.SetTimer(1, 20000, [&] {
        std::printf("timeout\n");
        loop.Quit(3);
    });
    const int code = loop.Run();
    std::printf("exit: %d\n", code);
    return code;
}
