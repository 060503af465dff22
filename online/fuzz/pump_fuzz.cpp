// Received packets as the pump hands them to the client. Byte 0 of the input
// sets the scene: bit 0 the packet comes from the lobby server (else from a
// stranger), bit 1 a login reply is awaited, bit 2 the client is logged in.
// The rest is the packet. The client's peer is bound to loopback and resolves
// no host names, so that a redirect the input names sends nothing off the machine.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/records/engine_clock.h"
#include "online/network_peer.h"
#include "online/online.h"
#include "testsupport/fuzz_log.h"

namespace {

const net::system_address server{net::af_inet, 0x7F000001, 40000};
const net::system_address stranger{net::af_inet, 0x7F000001, 40001};

conline& Client()
{
    static conline* client = [] {
        fuzz_support::quiet_program_log();
        auto* c = new conline;
        net::transport_settings s;
        s.bind_address = "127.0.0.1";
        s.port = 0;
        s.log = [](const std::string&) {};
        s.resolve = [](const std::string&) { return std::optional<uint32_t>(); };
        c->peer = std::make_shared<network::peer>();
        c->peer->start(s);
        c->peer->set_up_relay_client();
        const char* folder = std::getenv("BRX_APPDATA");
        c->set_folders(folder, folder);
        return c;
    }();
    return *client;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    conline& client = Client();
    client.server_address = server;
    client.logged_in = (data[0] & 4) != 0;
    client.reconnecting = false;
    client.login_deadline.disarm();
    client.reconnect_deadline.disarm();
    // No match from an earlier input: a launch's player and relay addresses
    // come from the input, and a connect to them would leave the machine.
    client.match.reset();
    if (data[0] & 2)
        client.login_deadline.arm_in(engine_clock::ticks_per_second * 3600);
    net::packet p;
    p.address = (data[0] & 1) ? server : stranger;
    // A copy of exactly the packet's size, so that AddressSanitizer sees any read past it.
    p.bytes.assign(data + 1, data + size);
    client.dispatch(p);
    while (client.peer->transport().receive()) {
    }
    return 0;
}
