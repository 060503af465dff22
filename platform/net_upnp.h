// Opening the transport's port on the local router through UPnP (miniupnpc).
//
// Discovery multicasts to the local network, so it runs only when the setting
// BRX_NET_UPNP is "1"; unset, any other value and every test leave it off, and
// then nothing is sent at all.
//
// Blocks for up to the discovery wait plus the router's answers: call it where
// a wait is acceptable (before the first connection attempt), any thread.
#pragma once

#include <cstdint>

namespace net {

enum class upnp_result {
    disabled, // the setting is off: nothing was sent
    failed,   // discovery, the gateway check, the mapping or its read-back failed
    opened,   // the external UDP port maps to this machine's same port
};

bool upnp_enabled();

// Maps external UDP port to the same internal port at this machine's LAN
// address, no remote host, and reads the mapping back.
upnp_result upnp_open_udp_port(uint16_t port, int discover_wait_ms);

namespace test {
// How many discoveries were started in this process.
int upnp_discoveries();
} // namespace test

} // namespace net
