// The lobby server brx-lobby: the message handler of lobby_service.h over the
// network transport, which also hosts the NAT punch-through facilitator and
// the UDP relay, with its state in the database of lobby_store.h. Its rules
// are in RULES.md beside this file; tests script its login answers through
// lobby::rules.
//
// Threads: one. run() (or poll()) and everything else run on the thread that
// started the server; stop() may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "online/server/lobby_service.h"
#include "online/server/lobby_store.h"
#include "platform/net_transport.h"

namespace lobby {

constexpr uint16_t default_port = 30861;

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
    // The database file; ":memory:" keeps nothing past the process.
    std::string database = ":memory:";
    // Added at the start unless the database holds them already.
    std::vector<news_row> news;
    // The current poll from the start, unless the current one already has this
    // text and these options.
    std::string poll_text;
    std::vector<std::string> poll_options;
    // The time stamps of chat lines; the system clock when empty.
    service::clock_function clock;

    settings();
};

class server {
public:
    server();
    ~server();
    server(const server&) = delete;
    server& operator=(const server&) = delete;

    // False (with a log line) when the database does not open or the
    // transport does not start.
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
    void handle(net::packet& p);
    void flush();
    void log(const std::string& line);

    net::transport transport_;
    settings settings_;
    std::unique_ptr<store> store_;
    std::unique_ptr<service> service_;
    std::map<uint64_t, net::guid> connections_; // by GUID value
    std::atomic<bool> stop_requested_{false};
    bool running_ = false;
    int64_t started_ms_ = 0;
    // Kept when the server stops, for the counters above.
    int logins_ = 0;
    int echoes_returned_ = 0;
    int reconnections_ = 0;
};

// Reads the command line of brx-lobby into s; false (with a message in error) for a bad one.
bool parse_arguments(int argc, const char* const* argv, settings& s, std::string& error);

} // namespace lobby
