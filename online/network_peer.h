// network::peer: the program's one network endpoint, over the transport of
// platform/net_transport.h. It fixes the start-up parameters, the send and
// close settings, the error texts of refused starts and connects, and the
// relay request, whose results come back as the local notices 255 (relay
// accepted: 20-byte relay address) and 254 (relay failed: one reason byte),
// pushed at the head of the receive queue.
//
// Threads: the owner's (main) thread, or any thread that holds the owner's
// lock around every call. The relay result handler runs inside receive().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/net_transport.h"

namespace stx::memfile {
class writer;
}

namespace network {

// The name of a start result in "raknet peer failed to start " + name.
const char* start_result_name(net::start_result result);
// The text of a refused connect (empty for the codes without one).
const char* connect_error_text(net::connect_result result);

// Turns relay results into the local notices (the transport's handler).
class cudp_proxy_client_result_handler : public net::forward_notice_handler {};

class peer {
public:
    static constexpr int max_connections = 29;
    static constexpr int connect_attempts = 12;
    static constexpr uint32_t connect_interval_ms = 500;
    static constexpr uint32_t relay_idle_ms = 16000;
    // The shut-down waits this long at most for the other sides to acknowledge.
    static constexpr uint32_t shutdown_block_ms = 30000;

    peer();
    // Notifies every connected side and waits a bounded time (shutdown_block_ms).
    ~peer();
    peer(const peer&) = delete;
    peer& operator=(const peer&) = delete;

    // Starts the transport with at most 29 connections, 29 of them incoming.
    // Settings default to the environment's (port 30844 unless BRX_NET_PORT).
    // Any result but success raises stx::critical_exception
    // "raknet peer failed to start " + the result's name.
    void start();
    void start(net::transport_settings settings);
    // Sets up the relay client: the result handler is installed.
    void set_up_relay_client();

    // True when the attempt started; else last_error() names why.
    bool connect(const std::string& host, uint16_t port);
    bool connect(const net::system_address& address);
    // High priority, reliable and ordered, channel 0, to one connection.
    void send(net::guid target, const uint8_t* data, size_t length);
    void send(net::guid target, const stx::memfile::writer& writer);
    // With a disconnection notification, channel 0, low priority.
    void close_connection(net::guid target);
    // Asks the coordinator (the lobby server) to relay between this side and
    // target, closed after 16 s without data. False when the coordinator is
    // not connected. Raises stx::critical_exception "udp_proxy_client not
    // started" before set_up_relay_client.
    bool request_forwarding(const net::system_address& coordinator, const net::system_address& target);

    net::transport& transport() { return rak_peer_; }
    const std::string& last_error() const { return last_error_; }

private:
    net::transport rak_peer_;
    std::unique_ptr<cudp_proxy_client_result_handler> proxy_result_handler_;
    std::string last_error_;
};

// "a.b.c.d", with "|" and the port when with_port is set.
std::string address_to_string(const net::system_address& address, bool with_port);
// The GUID's 64-bit value in decimal.
std::string guid_to_string(const net::guid& id);

} // namespace network
