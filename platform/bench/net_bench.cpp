// Round trip and message rate of the transport between two processes on
// loopback, for 15-byte turn messages and 64 KiB messages. The child process
// echoes identifier 146, swallows 147 and answers 148 with one 148, so that a
// burst of 147 closed by one 148 measures one-way delivery.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/net_transport.h"

namespace {

constexpr uint8_t echo_id = 146, sink_id = 147, mark_id = 148;

net::transport_settings loopback()
{
    net::transport_settings s;
    s.bind_address = "127.0.0.1";
    // Port 0 lets the system pick a free port, which the child then reports through the pipe.
    s.port = 0;
    s.log = [](const std::string& line) { std::fprintf(stderr, "net: %s\n", line.c_str()); };
    return s;
}

bool send(net::transport& t, const std::vector<uint8_t>& bytes, net::guid to)
{
    // Ordered delivery keeps a mark behind the burst sent before it, which MessageRate relies on.
    return t.send(bytes.data(), bytes.size(), net::priority::high, net::reliability::reliable_ordered, 0, to, false);
}

[[noreturn]] void run_child(int report)
{
    net::transport t;
    // The child leaves through _exit so that exit handlers and stdio buffers copied by the fork
    // are not run or flushed a second time.
    if (t.start(loopback()) != net::start_result::started)
        ::_exit(1);
    uint16_t port = t.bound_address().port;
    if (::write(report, &port, 2) != 2)
        ::_exit(1);
    // Ends a child whose parent vanished without a disconnection or loss message arriving.
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (std::chrono::steady_clock::now() < end) {
        std::unique_ptr<net::packet> p = t.receive();
        if (!p) {
            std::this_thread::yield();
            continue;
        }
        uint8_t id = p->data()[0];
        if (id == net::ID_DISCONNECTION_NOTIFICATION || id == net::ID_CONNECTION_LOST)
            break;
        // An echo returns the full length, a mark only its identifier byte; a sink message gets no
        // reply and is freed with p.
        if (id == echo_id || id == mark_id)
            t.send(p->data(), id == mark_id ? 1 : p->length(), net::priority::high,
                   net::reliability::reliable_ordered, 0, p->guid, false);
    }
    t.shutdown(0);
    ::_exit(0);
}

// Benchmark functions receive only their State, so they reach the connection through this pointer;
// main sets it before running them.
struct session {
    pid_t child = -1;
    net::transport t;
    net::guid other;
    bool ready = false;
} *the_session = nullptr;

// Packets with another identifier are taken and dropped while waiting. Null means that 30 seconds
// passed without a match.
std::unique_ptr<net::packet> wait_for(net::transport& t, uint8_t id)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
        if (std::unique_ptr<net::packet> p = t.receive()) {
            if (p->data()[0] == id)
                return p;
        } else {
            std::this_thread::yield();
        }
    }
    return nullptr;
}

void RoundTrip(benchmark::State& state)
{
    session& s = *the_session;
    std::vector<uint8_t> bytes(size_t(state.range(0)), 0x5A);
    bytes[0] = echo_id;
    for (auto _ : state) {
        // One message is under way at a time, so an iteration lasts one full round trip.
        if (!send(s.t, bytes, s.other) || !wait_for(s.t, echo_id)) {
            state.SkipWithError("no echo");
            break;
        }
    }
    // Doubled because the bytes cross in both directions: 1000 iterations of 15 bytes count as
    // 30000.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0) * 2);
}

void MessageRate(benchmark::State& state)
{
    session& s = *the_session;
    std::vector<uint8_t> bytes(size_t(state.range(0)), 0xA5);
    bytes[0] = sink_id;
    // Large messages use a shorter burst: 64 x 64 KiB is 4 MiB, against 2000 x 15 = 30000 bytes
    // for small ones.
    const int burst = state.range(0) > 1000 ? 64 : 2000;
    const std::vector<uint8_t> mark = {mark_id};
    for (auto _ : state) {
        for (int i = 0; i < burst; ++i)
            send(s.t, bytes, s.other);
        // The answer comes only once the child has taken the burst ahead of the mark, so the
        // iteration includes delivery, not just queueing.
        if (!send(s.t, mark, s.other) || !wait_for(s.t, mark_id)) {
            state.SkipWithError("no answer");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * burst);
    state.SetBytesProcessed(int64_t(state.iterations()) * burst * state.range(0));
}

// Wall time is used because the child's work and the waiting do not show in this process's CPU
// time.
BENCHMARK(RoundTrip)->Arg(15)->Arg(64 << 10)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(MessageRate)->Arg(15)->Arg(64 << 10)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return 1;
    // Forked before the transport starts, so the child inherits none of its sockets.
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        run_child(fds[1]);
    }
    ::close(fds[1]);
    uint16_t port = 0;
    // Blocks until the child has bound its port. As this process closed its own write end, a child
    // that exits early gives end of file here instead of a hang.
    if (::read(fds[0], &port, 2) != 2)
        return 1;
    session s;
    s.child = child;
    the_session = &s;
    if (s.t.start(loopback()) != net::start_result::started ||
        s.t.connect("127.0.0.1", port) != net::connect_result::attempt_started)
        return 1;
    std::unique_ptr<net::packet> accepted = wait_for(s.t, net::ID_CONNECTION_REQUEST_ACCEPTED);
    if (!accepted)
        return 1;
    // The peer's guid becomes known with the acceptance, and every send needs it.
    s.other = accepted->guid;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Must precede waitpid: the disconnection is what ends the child's loop before its ten-minute
    // limit.
    s.t.shutdown(2000);
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        ::kill(child, SIGKILL);
    return 0;
}
