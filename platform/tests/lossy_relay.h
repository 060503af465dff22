// A UDP relay on loopback that mistreats what it forwards, on a fixed
// pattern so that every run sees the same faults: per direction it drops,
// duplicates, holds back (late) and swaps (reordered) datagrams, after the
// first few of each direction have passed untouched (the handshake). The
// side that sends to port() first is the client; everything else goes to the
// target. Its thread stops with the relay.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace nettest {

// One socket serves both sides, so a datagram's source address alone tells its direction. After
// construction the client address, the two directions and the late queue are touched only by the
// relay thread. Callers reach it through the two atomic flags and through counts_, which the mutex
// guards.
class lossy_relay {
public:
    // forwarded counts each datagram that enters forward(), even one that is then dropped or held
    // back, so it is not the number delivered.
    struct counts {
        uint64_t forwarded = 0, dropped = 0, duplicated = 0, late = 0, swapped = 0;
    };

    explicit lossy_relay(uint16_t target_port, int untouched = 12) : untouched_(untouched)
    {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The zeroed port asks the system for a free one, and getsockname below reads back which
        // it was.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t length = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        target_.sin_family = AF_INET;
        target_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        target_.sin_port = htons(target_port);
        // Started last, because run() reads the socket and target_ at once and without a lock.
        thread_ = std::thread([this] { run(); });
    }
    ~lossy_relay()
    {
        // The order matters: the thread leaves its loop after a poll of at most 5 ms, and only
        // after the join may the socket be closed, as the thread still uses it until then.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    // The thread holds this pointer, so the object must stay where it was made.
    lossy_relay(const lossy_relay&) = delete;
    lossy_relay& operator=(const lossy_relay&) = delete;

    uint16_t port() const { return port_; }
    // From now on everything passes untouched (a clean goodbye).
    void calm() { calm_ = true; }
    // A copy taken under the lock, so the five numbers belong to the same moment.
    counts seen()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return counts_;
    }

private:
    using clock = std::chrono::steady_clock;
    // The destination is stored with the bytes because one queue holds the late datagrams of both
    // directions.
    struct held {
        clock::time_point at;
        sockaddr_in to;
        std::vector<uint8_t> bytes;
    };
    struct direction {
        uint64_t n = 0;
        std::vector<uint8_t> swapped; // waits for the next datagram of its direction (20 ms at most)
        sockaddr_in swapped_to{};
        clock::time_point swapped_since;
    };

    void send_to(const sockaddr_in& to, const std::vector<uint8_t>& bytes)
    {
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    // Takes the mutex itself, so it must be called without it; run() locks only afterwards.
    void forward(direction& d, const sockaddr_in& to, std::vector<uint8_t> bytes)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counts from 1 and goes on during the untouched and calm phases, so the pattern depends
        // only on a datagram's place in its direction.
        const uint64_t n = ++d.n;
        ++counts_.forwarded;
        const bool faults = n > uint64_t(untouched_) && !calm_;
        if (faults) {
            // The first fault that matches wins. Number 20 is dropped (20 % 17 = 3), and so is 37,
            // although 37 % 7 = 2 would also make it a swap.
            if (n % 17 == 3) {
                ++counts_.dropped;
                return;
            }
            if (n % 13 == 5) {
                ++counts_.late;
                // Every delay is the same 40 ms, so the queue stays sorted by due time and run()
                // need look only at its front.
                late_.push_back({clock::now() + std::chrono::milliseconds(40), to, std::move(bytes)});
                return;
            }
            // There is one slot per direction. Number 16 (16 % 7 = 2) waits in it until 17 has
            // been sent.
            if (n % 7 == 2 && d.swapped.empty()) {
                ++counts_.swapped;
                d.swapped = std::move(bytes);
                d.swapped_to = to;
                d.swapped_since = clock::now();
                return;
            }
        }
        send_to(to, bytes);
        if (faults && n % 11 == 4) {
            ++counts_.duplicated;
            send_to(to, bytes);
        }
        // The older datagram follows the newer one. A dropped or late datagram returns before this
        // point and does not release it: 30 is held, 31 is late, so 30 waits for 32 or for the
        // time limit in run().
        if (!d.swapped.empty()) {
            send_to(to, d.swapped);
            d.swapped.clear();
        }
    }

    void run()
    {
        // Larger than any UDP payload, so no datagram is cut short.
        std::vector<uint8_t> buffer(65536);
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The short wait lets held datagrams go out on time even when nothing arrives.
            if (::poll(&p, 1, 5) > 0) {
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t got =
                    ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
                // An empty datagram gives 0 and is forwarded like any other; an error merely ends
                // this attempt.
                if (got >= 0) {
                    std::vector<uint8_t> bytes(buffer.begin(), buffer.begin() + got);
                    const bool from_target =
                        from.sin_port == target_.sin_port && from.sin_addr.s_addr == target_.sin_addr.s_addr;
                    if (from_target) {
                        // Until a client has sent something there is no address to answer to, and
                        // the target's datagrams are discarded uncounted.
                        if (has_client_)
                            forward(to_client_, client_, std::move(bytes));
                    } else {
                        // Any sender other than the target becomes the client, so replies go to
                        // the latest one.
                        client_ = from;
                        has_client_ = true;
                        forward(to_target_, target_, std::move(bytes));
                    }
                }
            }
            std::lock_guard<std::mutex> lock(mutex_);
            const auto now = clock::now();
            // A direction that falls silent after a swap would otherwise keep its last datagram
            // for good.
            for (direction* d : {&to_target_, &to_client_})
                if (!d->swapped.empty() && now - d->swapped_since > std::chrono::milliseconds(20)) {
                    send_to(d->swapped_to, d->swapped);
                    d->swapped.clear();
                }
            while (!late_.empty() && late_.front().at <= now) {
                send_to(late_.front().to, late_.front().bytes);
                late_.pop_front();
            }
        }
    }

    int fd_ = -1;
    int untouched_;
    uint16_t port_ = 0;
    sockaddr_in target_{};
    sockaddr_in client_{};
    bool has_client_ = false;
    direction to_target_, to_client_;
    std::deque<held> late_;
    std::mutex mutex_;
    counts counts_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> calm_{false};
    std::thread thread_;
};

} // namespace nettest
