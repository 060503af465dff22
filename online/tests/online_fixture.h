// Helpers of the online tests: hooks that record what the client reports, a
// lobby server on a thread of its own, pumping a client with a bound, and a
// script state with the user functions and out(...).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "online/lua_user.h"
#include "online/online.h"
#include "online/server/lobby.h"
#include "platform/tests/net_peers.h"
#include "script/state.h"
#include "script/string.h"

namespace onlinetest {

// Every hook call as "Hook(argument)", in order.
struct recording_hooks : conline_hooks {
    std::vector<std::string> calls;
    void OnLoginResult(const std::string& text) override { calls.push_back("OnLoginResult(" + text + ")"); }
    void OnServerDisconnected(const std::string& text) override
    {
        calls.push_back("OnServerDisconnected(" + text + ")");
    }
    void OnReferralResult(const std::string& text) override { calls.push_back("OnReferralResult(" + text + ")"); }
    void OnServerShutdown(uint32_t value) override
    {
        calls.push_back("OnServerShutdown(" + std::to_string(value) + ")");
    }
    void OnAnnouncement(const std::string& text) override { calls.push_back("OnAnnouncement(" + text + ")"); }
    bool has(const std::string& call) const
    {
        for (const std::string& c : calls)
            if (c == call)
                return true;
        return false;
    }
};

// A lobby server polled on its own thread until stop().
class lobby_thread {
public:
    lobby_thread() : lobby_thread(settings(0)) {}
    explicit lobby_thread(lobby::settings s)
    {
        started_ = server_.start(s);
        if (started_)
            thread_ = std::thread([this] { server_.run(); });
    }
    ~lobby_thread() { stop(); }
    static lobby::settings settings(uint16_t port = 0)
    {
        lobby::settings s;
        s.transport = nettest::loopback_settings();
        s.transport.port = port;
        s.transport.serve_punchthrough = true;
        s.transport.serve_relay = true;
        s.transport.log = [](const std::string&) {};
        s.lifetime_ms = 60000; // a test that forgets to stop it still ends
        return s;
    }
    bool started() const { return started_; }
    uint16_t port() const { return port_ = port_ ? port_ : server_.port(); }
    // Stops and joins; the counters are readable afterwards.
    void stop()
    {
        port();
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }
    lobby::server& server() { return server_; }

private:
    lobby::server server_;
    bool started_ = false;
    mutable uint16_t port_ = 0;
    std::thread thread_;
};

// Pumps until done() or timeout_ms have passed; true when done.
inline bool pump_until(conline& client, const std::function<bool()>& done, int timeout_ms = 5000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        client.update();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

inline void pump_for(conline& client, int ms)
{
    pump_until(client, [] { return false; }, ms);
}

// A client of its own on loopback, aimed at 127.0.0.1:port, with its folders.
inline void aim(conline& client, recording_hooks& hooks, uint16_t port, const std::string& working,
                const std::string& user, uint64_t user_id = 1001)
{
    client.set_hooks(&hooks);
    net::transport_settings s = nettest::loopback_settings();
    s.log = [](const std::string&) {};
    client.set_peer_settings(s);
    client.set_folders(working, user);
    client.set_user_id_source([user_id] { return user_id; });
    client.read_server_address();
    client.host = "127.0.0.1";
    client.port = port;
}

// out(a, b, ...) lines of a script state.
inline std::vector<std::string>*& Lines()
{
    thread_local std::vector<std::string>* lines = nullptr; // each thread runs its own state
    return lines;
}

inline int Out(LuaState* L)
{
    std::string line;
    for (int i = 1; i <= L->GetTop(); ++i) {
        if (i > 1)
            line += ' ';
        const LuaValue& v = *L->Slot(i);
        char buffer[64];
        switch (v.tag) {
        case LUA_TNIL:
            line += "nil";
            break;
        case LUA_TBOOLEAN:
            line += v.u ? "true" : "false";
            break;
        case LUA_TNUMBER:
            std::snprintf(buffer, sizeof buffer, "%.9g", v.n);
            line += buffer;
            break;
        case LUA_TSTRING:
            line += "'" + std::string(v.s->bytes, v.s->length) + "'";
            break;
        default:
            line += L->TypeName(v.tag);
        }
    }
    if (Lines())
        Lines()->push_back(line);
    return 0;
}

// A script state with the user functions: flag 1 the interface's, 0 the game scripts'.
struct user_state {
    explicit user_state(int flag)
    {
        L.Open();
        LuaSetUp_User(&L, flag);
        L.RegisterFunction("out", Out);
    }
    // The out() lines of the chunk; ok tells whether it ran without error.
    std::vector<std::string> run(const std::string& source, bool* ok = nullptr)
    {
        std::vector<std::string> lines;
        Lines() = &lines;
        const int result = L.RunString(source.c_str(), "test");
        Lines() = nullptr;
        if (ok)
            *ok = result == 0;
        return lines;
    }
    LuaState L;
};

} // namespace onlinetest
