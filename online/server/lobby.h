// The lobby server brx-lobby: logins, echo, the shutdown notice and
// announcements over the network transport, which also hosts the NAT
// punch-through facilitator and the UDP relay. Its rules are in RULES.md
// beside this file; tests script its answers through lobby_rules.
//
// Threads: one. run() (or poll()) and everything else run on the thread that
// started the server; stop() may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/net_transport.h"

namespace lobby {

constexpr uint16_t default_port = 30861;

struct rules {
    std::map<std::string, uint8_t> refuse;        // login name -> refusal code
    std::map<std::string, std::string> redirect;  // login name -> "host|port"
    std::set<std::string> old_version;            // login names answered "incorrect version"
    std::set<std::string> silent;                 // login names never answered
    std::set<uint64_t> banned;                    // user ids refused with code 5
    std::vector<std::string> announcements;       // sent after every login, in order
    bool echo_after_login = true;
};

struct settings {
    net::transport_settings transport; // loopback and port 30861 unless changed
    // The server stops by itself after this long (0: only through stop()).
    uint32_t lifetime_ms = 3600000;
    // The value of the shutdown notice sent to everyone logged in before stopping.
    uint32_t shutdown_value = 0;
    // How long the stop waits for the clients to acknowledge their disconnection;
    // 0 sends no notice and drops every connection silently (they are lost).
    uint32_t shutdown_block_ms = 1000;
    lobby::rules rules;

    settings();
};

class server {
public:
    server();
    ~server();
    server(const server&) = delete;
    server& operator=(const server&) = delete;

    // False (with a log line) when the transport does not start.
    bool start(const settings& s);
    // Handles everything queued; false once the server has stopped.
    bool poll();
    // Polls until the lifetime ends or stop() is called, then stops.
    void run();
    void stop() { stop_requested_ = true; }
    // Sends the shutdown notice, disconnects everyone and closes the port.
    void shut_down();

    uint16_t port() const { return transport_.bound_address().port; }
    net::transport& transport() { return transport_; }

    // Counters (read after run() returned, or from the server's thread).
    int logins() const { return logins_; }
    int echoes_returned() const { return echoes_returned_; }
    int reconnections() const { return reconnections_; }

private:
    struct client {
        net::guid guid;
        bool logged_in = false;
        uint64_t user_id = 0;
        std::string name;
        uint64_t echo_sent = 0; // the body of the echo awaiting its return, 0: none
    };
    struct account {
        std::string email;
        std::map<uint32_t, int32_t> online_values;
        uint64_t referrer = 0;
    };

    void handle(net::packet& p);
    void on_login(client& c, net::packet& p);
    void on_request(client& c, net::packet& p);
    void send(net::guid to, const std::vector<uint8_t>& bytes);
    void log(const std::string& line);
    uint32_t referral_count(uint64_t user) const;

    net::transport transport_;
    settings settings_;
    std::map<uint64_t, client> clients_; // by connection GUID
    std::map<uint64_t, account> accounts_;
    std::atomic<bool> stop_requested_{false};
    bool running_ = false;
    int64_t started_ms_ = 0;
    uint64_t next_echo_ = 1;
    int logins_ = 0;
    int echoes_returned_ = 0;
    int reconnections_ = 0;
};

// Reads the command line of brx-lobby into s; false (with a message in error) for a bad one.
bool parse_arguments(int argc, const char* const* argv, settings& s, std::string& error);

} // namespace lobby
