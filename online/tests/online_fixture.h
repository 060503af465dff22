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
    // Filled during client.update() or request_login(), in the order of the calls. Tests compare
    // these texts literally, so a change to a format below changes what they must expect.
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

    // The lobby's hooks: scalars separated by ",", entries by ";".
    static std::string n(uint64_t v) { return std::to_string(v); }
    // Signed values need their own helper: i(-3) gives "-3", while n(-3) would wrap round to
    // 18446744073709551613.
    static std::string i(int64_t v) { return std::to_string(v); }
    // Gives "Ann=1001;Bob=1002" for two entries, in the order of the map. The separator goes
    // before each entry but the first, which is known by s still being empty.
    static std::string names(const conline_name_map& m)
    {
        std::string s;
        for (const auto& entry : m)
            s += (s.empty() ? "" : ";") + entry.first + "=" + n(entry.second);
        return s;
    }
    void add(const char* hook, const std::string& items) { calls.push_back(std::string(hook) + "(" + items + ")"); }
    void OnReceivedChat(uint32_t time, int32_t channel, uint64_t sender, const std::string& sender_name,
                        const std::string& text) override
    {
        // The fields are joined without escaping. The free text stands last, so a comma inside it
        // can't shift the fields before it.
        add("OnReceivedChat", n(time) + "," + i(channel) + "," + n(sender) + "," + sender_name + "," + text);
    }
    void OnReceivedWhisper(uint32_t time, uint64_t sender, const std::string& sender_name, uint64_t recipient,
                           const std::string& recipient_name, const std::string& text) override
    {
        add("OnReceivedWhisper", n(time) + "," + n(sender) + "," + sender_name + "," + n(recipient) + "," +
                                     recipient_name + "," + text);
    }
    void OnReceivedClientList(uint32_t channel, const conline_name_map& clients) override
    {
        // The ";" after the channel is written even when there are no clients: channel 5 with an
        // empty map gives "5;".
        add("OnReceivedClientList", n(channel) + ";" + names(clients));
    }
    void OnPlayerJoinRoom(const std::string& name, int32_t first, int8_t second) override
    {
        add("OnPlayerJoinRoom", name + "," + i(first) + "," + i(second));
    }
    void OnPlayerLeaveRoom(const std::string& name) override { add("OnPlayerLeaveRoom", name); }
    void OnAddFriend(uint64_t id, const std::string& name, bool first, uint8_t state, bool second) override
    {
        // The flags go through n() as 1 or 0: id 7, "Bob", true, state 2, false becomes
        // "7,Bob,1,2,0".
        add("OnAddFriend", n(id) + "," + name + "," + n(first) + "," + n(state) + "," + n(second));
    }
    void OnDeleteFriend(uint64_t id, bool flag) override { add("OnDeleteFriend", n(id) + "," + n(flag)); }
    void OnFriendStatusChange(uint64_t id, uint8_t status) override
    {
        add("OnFriendStatusChange", n(id) + "," + n(status));
    }
    void OnCreateAlliance(int32_t code) override { add("OnCreateAlliance", i(code)); }
    // Shared by the hook for one alliance and the hook for the list, so that both record an
    // alliance in the same form.
    static std::string alliance(const conline_alliance& a)
    {
        return a.Name + "," + a.Tag + "," + a.Motto + "," + n(a.LeaderID) + "," + a.LeaderName + "," +
               n(a.TreasurerID) + "," + a.TreasurerName + "," + n(a.RecruiterID) + "," + a.RecruiterName + "," +
               n(a.Color) + "," + n(a.Symbol) + "," + n(a.Bank) + "," + n(a.MemberCap) + "," + n(a.MemberCount);
    }
    void OnRequestAllianceData(const conline_alliance& a) override { add("OnRequestAllianceData", alliance(a)); }
    void OnRequestAllAllianceData(const std::vector<conline_alliance>& alliances) override
    {
        std::string s;
        for (const conline_alliance& a : alliances)
            s += (s.empty() ? "" : ";") + alliance(a);
        add("OnRequestAllAllianceData", s);
    }
    void OnRequestAllianceMembers(const conline_name_map& members) override
    {
        add("OnRequestAllianceMembers", names(members));
    }
    void OnRequestAllianceMembership(uint64_t id, const std::string& first, const std::string& second) override
    {
        add("OnRequestAllianceMembership", n(id) + "," + first + "," + second);
    }
    void OnAllianceBankWithdraw(bool success) override { add("OnAllianceBankWithdraw", n(success)); }
    void OnRoomCounts(const conline_room_count_map& counts) override
    {
        // An entry reads key=rooms/population: key 3 with 2 rooms and 9 players gives "3=2/9".
        std::string s;
        for (const auto& entry : counts)
            s += (s.empty() ? "" : ";") + n(entry.first) + "=" + n(entry.second.rooms) + "/" +
                 n(entry.second.population);
        add("OnRoomCounts", s);
    }
    void OnRankingResults(uint32_t first, uint32_t second, uint32_t third,
                          const conline_ranking_list& entries) override
    {
        // The three numbers are there in every case, so each entry can put its ";" in front
        // without a test. With no entries the text is just "1,2,3".
        std::string s = n(first) + "," + n(second) + "," + n(third);
        for (const conline_ranking_entry& e : entries)
            s += ";" + i(e.value) + "=" + e.name;
        add("OnRankingResults", s);
    }
    // The four values that both trade hooks record. The own trade adds the buyer after them, the
    // list puts the seller before them.
    static std::string terms(const conline_trade& t)
    {
        return i(t.OfferType) + "," + i(t.OfferQuantity) + "," + i(t.CostType) + "," + i(t.CostQuantity);
    }
    void OnGetOwnTrade(const conline_trade& t) override
    {
        add("OnGetOwnTrade", terms(t) + "," + n(t.BuyerID) + "," + t.BuyerName);
    }
    void OnGetAllTrades(const std::vector<conline_trade>& trades) override
    {
        std::string s;
        for (const conline_trade& t : trades)
            s += (s.empty() ? "" : ";") + n(t.SellerID) + "," + t.SellerName + "," + terms(t);
        add("OnGetAllTrades", s);
    }
    void OnPollGetResult(uint32_t poll, const std::string& text, const conline_poll_options& options) override
    {
        // Poll 4, "Best map", with option 1 "Lakes" at 12 votes becomes "4,Best map;1=12:Lakes".
        std::string s = n(poll) + "," + text;
        for (const auto& entry : options)
            s += ";" + n(entry.first) + "=" + n(entry.second.vote_count) + ":" + entry.second.text;
        add("OnPollGetResult", s);
    }
    void OnNewsResult(const conline_news_list& news) override
    {
        std::string s;
        for (const std::string& text : news)
            s += (s.empty() ? "" : ";") + text;
        add("OnNewsResult", s);
    }
    // Compares the whole text including the argument, so a hook's bare name does not match.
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
    // Port 0 leaves the choice of a free port to the system, so several servers can run side by
    // side; port() tells which one it became.
    lobby_thread() : lobby_thread(settings(0)) {}
    // start() runs on the caller's thread, so started() and port() can be asked as soon as the
    // constructor returns. If it fails, no thread is made and stop() has nothing to join.
    explicit lobby_thread(lobby::settings s)
    {
        started_ = server_.start(s);
        // The thread keeps a pointer to this object, which therefore has to stay where it is until
        // the thread is joined.
        if (started_)
            thread_ = std::thread([this] { server_.run(); });
    }
    // Destroying a std::thread that is still joinable ends the program, so the join has to come
    // before the members go.
    ~lobby_thread() { stop(); }
    // Static, so that a test can take these settings and change single rules before it builds the
    // server.
    static lobby::settings settings(uint16_t port = 0)
    {
        lobby::settings s;
        s.transport = nettest::loopback_settings();
        s.transport.port = port;
        s.transport.serve_punchthrough = true;
        s.transport.serve_relay = true;
        // An empty sink keeps the transport's messages out of the test output.
        s.transport.log = [](const std::string&) {};
        s.lifetime_ms = 60000; // a test that forgets to stop it still ends
        return s;
    }
    bool started() const { return started_; }
    // Asks the server until it has a port other than 0 and keeps that value, which is why the
    // field is mutable in a const method.
    uint16_t port() const { return port_ = port_ ? port_ : server_.port(); }
    // Stops and joins; the counters are readable afterwards.
    void stop()
    {
        // Called for its side effect: it stores the port while the server still has one, so port()
        // can be asked after the stop.
        port();
        // The server is told to stop before the join, or the join would wait for run() to end by
        // its lifetime. A second call, as from the destructor after a test's own stop(), finds no
        // joinable thread.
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
    // Real time on purpose: a test that has put in a fake clock would otherwise never reach the
    // end of the loop.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        // The client is updated before the question is asked, so done() sees the effect of this
        // round. With a timeout of 0 neither happens and the result is false.
        client.update();
        if (done())
            return true;
        // Leaves the processor to the server's thread between two rounds.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// A condition that is never met makes pump_until use up its whole time, for checks that something
// does not happen.
inline void pump_for(conline& client, int ms)
{
    pump_until(client, [] { return false; }, ms);
}

// A client of its own on loopback, aimed at 127.0.0.1:port, with its folders.
inline void aim(conline& client, recording_hooks& hooks, uint16_t port, const std::string& working,
                const std::string& user, uint64_t user_id = 1001)
{
    // The client gets a pointer and calls through it later, so the hooks have to outlive the
    // client.
    client.set_hooks(&hooks);
    net::transport_settings s = nettest::loopback_settings();
    s.log = [](const std::string&) {};
    client.set_peer_settings(s);
    client.set_folders(working, user);
    // The id is captured by value, because the function is called after this one has returned.
    client.set_user_id_source([user_id] { return user_id; });
    // Reading the file sets host and port, so it has to come after set_folders and before the two
    // assignments below, which would otherwise be overwritten.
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

// Writes its arguments as one line, separated by spaces: out(1, "1", nil) gives "1 '1' nil". The 0
// it returns tells the script that there are no results.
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
            // Whole numbers come out without a fraction: 3 gives "3" and 0.5 gives "0.5".
            std::snprintf(buffer, sizeof buffer, "%.9g", v.n);
            line += buffer;
            break;
        case LUA_TSTRING:
            // The quotes tell the string '1' from the number 1, and the explicit length keeps zero
            // bytes inside the string.
            line += "'" + std::string(v.s->bytes, v.s->length) + "'";
            break;
        default:
            // Tables, functions and the like show their type alone, so the line is the same in
            // every run.
            line += L->TypeName(v.tag);
        }
    }
    // Outside of user_state::run the pointer is null and the line is dropped.
    if (Lines())
        Lines()->push_back(line);
    return 0;
}

// A script state with the user functions: flag 1 the interface's, 0 the game scripts'.
struct user_state {
    // The state has to be open before functions can be registered in it.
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
        // Out reaches the local vector through this pointer. It is cleared again before the
        // return, so it can't point to a vector that no longer exists.
        Lines() = &lines;
        const int result = L.RunString(source.c_str(), "test");
        Lines() = nullptr;
        // RunString gives 0 for success. Lines written before an error are still returned, so a
        // caller who needs to know passes ok.
        if (ok)
            *ok = result == 0;
        return lines;
    }
    LuaState L;
};

} // namespace onlinetest
