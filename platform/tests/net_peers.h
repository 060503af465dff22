// Helpers of the transport tests: transports on loopback with free ports and
// short time-outs, and waiting for packets with a bound.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net_transport.h"

namespace nettest {

// Collects a transport's log lines (any thread).
struct log_lines {
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.size();
    }
    bool contains(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
};

inline net::transport_settings loopback_settings()
{
    net::transport_settings s;
    s.bind_address = "127.0.0.1";
    s.port = 0;
    // Short enough to keep the tests quick, long enough for a loaded machine.
    s.timeout_ms = 1500;
    s.handshake_timeout_ms = 1500;
    s.punch_timeout_ms = 1000;
    return s;
}

struct peer {
    log_lines log; // before t: the service thread logs until t is gone
    net::transport t;
    // Packets received while waiting for another one, in order.
    std::vector<std::unique_ptr<net::packet>> seen;

    explicit peer(net::transport_settings s = loopback_settings())
    {
        s.log = [this](const std::string& line) { log.add(line); };
        started = t.start(s);
    }
    net::start_result started;

    net::system_address address() const { return t.bound_address(); }
    uint16_t port() const { return t.bound_address().port; }

    // The first packet whose identifier is id (earlier ones go to seen), or
    // null after timeout_ms.
    std::unique_ptr<net::packet> wait_for(uint8_t id, int timeout_ms = 3000)
    {
        for (size_t i = 0; i < seen.size(); ++i) {
            if (seen[i]->length() > 0 && seen[i]->data()[0] == id) {
                std::unique_ptr<net::packet> p = std::move(seen[i]);
                seen.erase(seen.begin() + std::ptrdiff_t(i));
                return p;
            }
        }
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            while (std::unique_ptr<net::packet> p = t.receive()) {
                if (p->length() > 0 && p->data()[0] == id)
                    return p;
                seen.push_back(std::move(p));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return nullptr;
    }

    // Everything that arrives within ms, seen first.
    std::vector<std::unique_ptr<net::packet>> drain(int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            while (std::unique_ptr<net::packet> p = t.receive())
                seen.push_back(std::move(p));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::move(seen);
    }

    bool send(const std::vector<uint8_t>& bytes, net::guid to)
    {
        return t.send(bytes.data(), bytes.size(), net::priority::high, net::reliability::reliable_ordered, 0, to,
                      false);
    }
};

// a connects to b; both notices arrive. Returns false when either is missing.
inline bool connect_pair(peer& a, peer& b)
{
    if (a.t.connect("127.0.0.1", b.port()) != net::connect_result::attempt_started)
        return false;
    return a.wait_for(net::ID_CONNECTION_REQUEST_ACCEPTED) && b.wait_for(net::ID_NEW_INCOMING_CONNECTION);
}

inline std::vector<uint8_t> message(uint8_t id, size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i * 7);
    bytes[0] = id;
    return bytes;
}

} // namespace nettest
