// brx-lobby [options]: the lobby server on loopback (see RULES.md). Prints
// "brx-lobby listening on ADDRESS|PORT" once the port is open, and ends by
// itself after its lifetime, on SIGINT or on SIGTERM.
#include "online/server/lobby.h"

#include <csignal>
#include <iostream>

namespace {
lobby::server* running = nullptr;
extern "C" void on_signal(int) { if (running) running->stop(); }
} // namespace

int main(int argc, char** argv)
{
    lobby::settings s;
    std::string error;
    if (!lobby::parse_arguments(argc, argv, s, error)) {
        std::cerr << "brx-lobby: " << error << std::endl;
        return 2;
    }
    lobby::server server;
    if (!server.start(s))
        return 1;
    running = &server;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::cout << "brx-lobby listening on " << s.transport.bind_address << "|" << server.port() << std::endl;
    server.run();
    running = nullptr;
    std::cout << "brx-lobby stopped: " << server.logins() << " logins, " << server.echoes_returned()
              << " echoes returned" << std::endl;
    return 0;
}
