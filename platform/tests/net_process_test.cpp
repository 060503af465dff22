// Transports in separate processes on loopback: each child is an echo peer
// that reports its port and GUID through a pipe and ends by itself.
#include "platform/net_transport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/tests/net_peers.h"

namespace {

using nettest::message;
using nettest::peer;

// Bounds the life of a child that nobody stops, for instance when the test process itself dies.
constexpr int child_lifetime_ms = 20000;

// The child's exit codes.
constexpr int exit_notified = 21;
constexpr int exit_lost = 22;
// The lifetime ran out with neither a goodbye nor a loss.
constexpr int exit_timed_out = 90;
// Covers every failure before the echo loop: starting, reporting, or getting no order.
constexpr int exit_no_start = 91;

// Owns a forked process and the write end of its order pipe. The destructor releases both, so a
// test that stops at a failed ASSERT leaves no process behind.
struct child {
    pid_t pid = -1;
    uint16_t port = 0;
    net::guid guid;
    int order = -1; // where the child waits for the port to connect to

    // Sends the port the child connects to (0: none).
    void tell(uint16_t connect_to)
    {
        // The pipe is closed after the first order, which makes later calls do nothing. The
        // destructor can therefore call this whether or not the test did.
        if (order >= 0) {
            [[maybe_unused]] ssize_t n = ::write(order, &connect_to, 2);
            ::close(order);
            order = -1;
        }
    }

    // The exit code, or -1 when it does not end within ms.
    int wait(int ms)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            // With WNOHANG the call gives 0 while the child runs, so the loop can keep to its
            // limit.
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                // The child has been reaped and its number may be reused, so the destructor must
                // not signal it.
                pid = -1;
                // -2 means ended by a signal, which keeps it apart from -1, still running.
                return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }
    ~child()
    {
        tell(0);
        // Also skips a child that was never forked: kill with -1 would signal every process the
        // user may reach.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

// Echoes every game message back to its sender; ends on 21 or 22, or after
// its lifetime. It first reads from order a port to connect to (0: none).
[[noreturn]] void run_child(int report, int order)
{
    net::transport t;
    net::transport_settings s = nettest::loopback_settings();
    s.log = [](const std::string&) {};
    // Each way out of the child is _exit, so the test framework's exit handlers and the output
    // buffers copied by fork do not run a second time.
    if (t.start(s) != net::start_result::started)
        ::_exit(exit_no_start);
    uint16_t port = t.bound_address().port;
    uint64_t id = t.my_guid().value;
    // Two bytes of port, then eight of GUID, in the machine's own byte order. spawn() reads the
    // same layout.
    uint8_t bytes[10];
    std::memcpy(bytes, &port, 2);
    std::memcpy(bytes + 2, &id, 8);
    if (::write(report, bytes, sizeof bytes) != sizeof bytes)
        ::_exit(exit_no_start);
    uint16_t connect_to = 0;
    pollfd wait_for{order, POLLIN, 0};
    // If the parent closes the pipe without an order, read gives 0 and the child ends here.
    if (::poll(&wait_for, 1, 5000) != 1 || ::read(order, &connect_to, 2) != 2)
        ::_exit(exit_no_start);
    if (connect_to)
        t.connect("127.0.0.1", connect_to);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(child_lifetime_ms);
    while (std::chrono::steady_clock::now() < end) {
        while (std::unique_ptr<net::packet> p = t.receive()) {
            uint8_t id0 = p->data()[0];
            if (id0 == net::ID_DISCONNECTION_NOTIFICATION || id0 == net::ID_CONNECTION_LOST) {
                t.shutdown(0);
                ::_exit(id0 == net::ID_DISCONNECTION_NOTIFICATION ? exit_notified : exit_lost);
            }
            // Only identifiers in the game range are sent back, such as the 140 to 151 used below;
            // the transport's own notices are not echoed.
            if (id0 >= net::ID_USER_PACKET_ENUM && id0 < net::ID_REQUEST_FORWARD_FAILED)
                t.send(p->data(), p->length(), net::priority::high, net::reliability::reliable_ordered, 0, p->guid,
                       false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    t.shutdown(0);
    ::_exit(exit_timed_out);
}

// Forks while this process has no other thread: call it before any
// transport of the test starts.
child spawn()
{
    // fds carries the report from child to parent, order the port from parent to child.
    int fds[2], order[2];
    child c;
    // A child that could not be made keeps port 0, which the tests check before they use it.
    if (::pipe(fds) != 0 || ::pipe(order) != 0)
        return c;
    c.pid = ::fork();
    if (c.pid == 0) {
        ::close(fds[0]);
        ::close(order[1]);
        run_child(fds[1], order[0]);
    }
    ::close(fds[1]);
    ::close(order[0]);
    c.order = order[1];
    // The parent has closed its copy of the write end, so a child that dies early ends this wait
    // at once, with the port still 0.
    pollfd wait_for{fds[0], POLLIN, 0};
    uint8_t bytes[10];
    if (::poll(&wait_for, 1, 5000) == 1 && ::read(fds[0], bytes, sizeof bytes) == sizeof bytes) {
        std::memcpy(&c.port, bytes, 2);
        std::memcpy(&c.guid.value, bytes + 2, 8);
    }
    ::close(fds[0]);
    return c;
}

TEST(NetProcess, TwoProcessesConnectWithTheirGuidsAndEchoInOrder)
{
    child echo = spawn();
    // The child starts echoing only after its order. Without one it would give up after 5 s.
    echo.tell(0);
    ASSERT_NE(echo.port, 0);
    peer me;
    ASSERT_EQ(me.t.connect("127.0.0.1", echo.port), net::connect_result::attempt_started);
    std::unique_ptr<net::packet> accepted = me.wait_for(net::ID_CONNECTION_REQUEST_ACCEPTED);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->guid, echo.guid);
    EXPECT_EQ(accepted->address.port, echo.port);

    // A megabyte must be split, while one byte is just the identifier. A short message right
    // behind a long one would overtake it if order were not kept.
    const size_t sizes[] = {1, 1 << 20, 15, 1 << 20, 1};
    for (size_t i = 0; i < std::size(sizes); ++i)
        ASSERT_TRUE(me.send(message(uint8_t(140 + i), sizes[i], uint8_t(i)), echo.guid));
    for (size_t i = 0; i < std::size(sizes); ++i) {
        std::unique_ptr<net::packet> p;
        // Takes packets straight from the transport, because wait_for picks by identifier and
        // would hide a wrong order.
        for (int wait = 0; !p && wait < 10000; ++wait) {
            p = me.t.receive();
            if (!p)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(p) << i;
        EXPECT_EQ(p->bytes, message(uint8_t(140 + i), sizes[i], uint8_t(i))) << i;
    }

    me.t.close_connection(echo.guid, true);
    // Exit code 21 shows that the goodbye arrived; a mere loss would give 22.
    EXPECT_EQ(echo.wait(3000), exit_notified);
}

TEST(NetProcess, AKilledProcessIsLostAndAnIncomingOneIsAnnounced)
{
    child caller = spawn();
    ASSERT_NE(caller.port, 0);
    peer me;
    // The port is known only once this transport runs, and that must be after the fork, so it
    // travels through the pipe.
    caller.tell(me.port());
    std::unique_ptr<net::packet> incoming = me.wait_for(net::ID_NEW_INCOMING_CONNECTION);
    ASSERT_TRUE(incoming);
    EXPECT_EQ(incoming->guid, caller.guid);
    EXPECT_EQ(incoming->address.port, caller.port);

    ::kill(caller.pid, SIGKILL);
    // A killed process sends no goodbye, so only the 1500 ms time-out can reveal the loss.
    std::unique_ptr<net::packet> lost = me.wait_for(net::ID_CONNECTION_LOST, 4000);
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->guid, caller.guid);
}

TEST(NetProcess, ThreeProcessesEachAnswerWithTheirOwnGuid)
{
    // Both forks come before this process starts a transport and its threads.
    child first = spawn(), second = spawn();
    first.tell(0);
    second.tell(0);
    ASSERT_NE(first.port, 0);
    ASSERT_NE(second.port, 0);
    peer me;
    ASSERT_EQ(me.t.connect("127.0.0.1", first.port), net::connect_result::attempt_started);
    ASSERT_EQ(me.t.connect("127.0.0.1", second.port), net::connect_result::attempt_started);
    // The two acceptances may come in either order; each wait takes one of them.
    ASSERT_TRUE(me.wait_for(net::ID_CONNECTION_REQUEST_ACCEPTED));
    ASSERT_TRUE(me.wait_for(net::ID_CONNECTION_REQUEST_ACCEPTED));
    ASSERT_TRUE(me.send(message(150, 8, 1), first.guid));
    ASSERT_TRUE(me.send(message(151, 8, 2), second.guid));
    // If 151 comes first, wait_for sets it aside and the next call finds it there.
    std::unique_ptr<net::packet> a = me.wait_for(150);
    std::unique_ptr<net::packet> b = me.wait_for(151);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->guid, first.guid);
    EXPECT_EQ(b->guid, second.guid);
    me.t.shutdown(2000);
    // One shutdown must say goodbye to both connections, so neither child may end with 22.
    EXPECT_EQ(first.wait(3000), exit_notified);
    EXPECT_EQ(second.wait(3000), exit_notified);
}

} // namespace
