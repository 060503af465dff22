// The online client against the lobby server in one process on loopback:
// logins with every answer, the redirect, the wrong version, the deadlines on
// a test clock, reconnection after the server restarts, echo, the shutdown
// notice and announcements, and which packets count as the server's.
#include "online/online.h"

#include <gtest/gtest.h>

#include "online/protocol/messages.h"
#include "online/network_peer.h"
#include "online/tests/online_fixture.h"
#include "testsupport/fake_clock.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "util/log.h"

namespace {

using onlinetest::lobby_thread;
using onlinetest::recording_hooks;

// The two temporary folders stand for the client's working and user folders. Members are destroyed
// in reverse order, so the client goes first, while the hooks it calls and the folders it writes
// to still exist; keep it declared last.
class OnlineClient : public ::testing::Test {
protected:
    void SetUp() override { testsupport::use_temporary_appdata(); }
    void TearDown() override { client.shutdown(); }

    // Has to run before request_login: it sets the hooks, the loopback transport, the user id and
    // the address to connect to. The qualified call below is needed because this member hides the
    // free function of the same name.
    void aim(uint16_t port, uint64_t user_id = 1001)
    {
        onlinetest::aim(client, hooks, port, working.path(), user.path(), user_id);
    }
    // Searches the whole list instead of looking at the last call, because announcements can be
    // recorded in the same pump as the login result. A refusal ends the wait just as a success
    // does.
    bool wait_for_result()
    {
        return onlinetest::pump_until(client, [&] {
            // rfind from position 0 can match at the start alone, so this is a prefix test that
            // ignores the text between the brackets.
            for (const std::string& c : hooks.calls)
                if (c.rfind("OnLoginResult(", 0) == 0)
                    return true;
            return false;
        });
    }
    // back() on an empty vector is undefined, so an empty list gives an empty text.
    std::string last_call() const { return hooks.calls.empty() ? "" : hooks.calls.back(); }

    testsupport::temp_dir working;
    testsupport::temp_dir user;
    recording_hooks hooks;
    conline client;
};

TEST_F(OnlineClient, LogsInAndTakesTheAnnouncementsAndTheEcho)
{
    // The rules are filled in before the server object exists, because its constructor starts the
    // server at once with the settings it is given.
    lobby::settings s = lobby_thread::settings();
    s.rules.announcements = {"Welcome", "Tonight: a tournament"};
    lobby_thread server(s);
    ASSERT_TRUE(server.started());
    aim(server.port());

    ASSERT_TRUE(client.request_login("Ann"));
    ASSERT_TRUE(wait_for_result());
    // The result of the wait is not checked: if an announcement is late or lost, the comparison
    // that follows fails and prints what did arrive.
    onlinetest::pump_until(client, [&] { return hooks.calls.size() >= 3; });
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"OnLoginResult(success)", "OnAnnouncement(Welcome)",
                                                     "OnAnnouncement(Tonight: a tournament)"}));
    EXPECT_TRUE(client.logged_in);
    EXPECT_EQ(client.name, "Ann");
    EXPECT_EQ(client.user_id, 1001u);
    EXPECT_FALSE(client.request_login("Ann")) << "already logged in";
    // The user folder names the server that accepted the login.
    EXPECT_EQ(user.read("server_address.txt"), "127.0.0.1|" + std::to_string(server.port()));

    onlinetest::pump_for(client, 200); // the echo goes back
    // stop() joins the server's thread, so the counters below are read when nothing writes them
    // any more.
    server.stop();
    EXPECT_EQ(server.server().logins(), 1);
    EXPECT_EQ(server.server().echoes_returned(), 1);
    // The server's shutdown notice, then its disconnection.
    EXPECT_TRUE(onlinetest::pump_until(client, [&] { return hooks.has("OnServerDisconnected(disconnected)"); }));
    EXPECT_TRUE(hooks.has("OnServerShutdown(0)"));
    EXPECT_FALSE(client.logged_in);
}

TEST_F(OnlineClient, EveryRefusalHasItsText)
{
    lobby::settings s = lobby_thread::settings();
    // Each name is paired with the number of the reply it gets. The table below ties the numbers
    // to texts: 1 is "already logged in", 3 "name in use", 5 "banned", 8 "wait", 9 "misc error".
    // The other refusals come from the empty name, the 33-byte name, the banned id 666 and the
    // version rule for "Old".
    s.rules.refuse = {{"One", 1}, {"Three", 3}, {"Five", 5}, {"Eight", 8}, {"Nine", 9}};
    s.rules.old_version = {"Old"};
    s.rules.banned = {666};
    lobby_thread server(s);
    ASSERT_TRUE(server.started());

    struct refusal {
        std::string name;
        uint64_t user_id;
        std::string text;
    };
    const std::vector<refusal> cases = {
        {"One", 1, "already logged in"},
        {"", 2, "no name"},
        {"Three", 3, "name in use"},
        {std::string(33, 'x'), 4, "name invalid"},
        {"Five", 5, "banned"},
        {"Banned", 666, "banned"},
        {"Eight", 8, "wait"},
        {"Nine", 9, "misc error"},
        {"Old", 10, "incorrect version"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.name);
        // Hooks and client are new for each case, so one refusal can't leave a call or a state
        // behind for the next. The hooks come first and so outlive the client that points to them.
        recording_hooks own;
        conline other;
        onlinetest::aim(other, own, server.port(), working.path(), user.path(), c.user_id);
        // True means that the attempt has begun, not that the name is acceptable; the refusal
        // itself arrives later through OnLoginResult.
        ASSERT_TRUE(other.request_login(c.name));
        ASSERT_TRUE(onlinetest::pump_until(other, [&] { return !own.calls.empty(); }));
        EXPECT_EQ(own.calls, std::vector<std::string>{"OnLoginResult(" + c.text + ")"});
        EXPECT_FALSE(other.logged_in);
        EXPECT_TRUE(other.server_id.is_unassigned());
        // Refused: a new login may start.
        EXPECT_FALSE(other.login_deadline.armed());
        // TearDown shuts down the fixture's own client and knows nothing of this one.
        other.shutdown();
    }
    // All the cases share this user folder, so one look at the end covers every client of the
    // loop.
    EXPECT_FALSE(user.read("server_address.txt").size()) << "no login succeeded";
}

TEST_F(OnlineClient, NamesOfTwoHundredFiftySixBytesAreRefusedWithoutTraffic)
{
    lobby_thread server;
    aim(server.port());
    // This length is refused inside request_login itself: the hook has been called by the time it
    // returns false, with no pump in between.
    EXPECT_FALSE(client.request_login(std::string(256, 'n')));
    EXPECT_EQ(hooks.calls, std::vector<std::string>{"OnLoginResult(name invalid)"});
    EXPECT_FALSE(client.peer) << "nothing was set up or sent";
    // 255 bytes go out; this server refuses names above 32 bytes.
    EXPECT_TRUE(client.request_login(std::string(255, 'n')));
    ASSERT_TRUE(wait_for_result());
    EXPECT_EQ(last_call(), "OnLoginResult(name invalid)");
}

TEST_F(OnlineClient, FollowsARedirectAndKeepsTheServerThatAccepted)
{
    // The target of the redirect starts first, because its port has to be known to write the rule
    // of the first server.
    lobby_thread second;
    lobby::settings s = lobby_thread::settings();
    s.rules.redirect = {{"Ann", "127.0.0.1|" + std::to_string(second.port())}};
    lobby_thread first(s);
    aim(first.port());

    ASSERT_TRUE(client.request_login("Ann"));
    ASSERT_TRUE(wait_for_result());
    EXPECT_EQ(hooks.calls, std::vector<std::string>{"OnLoginResult(success)"}) << "no hook for the redirect";
    // The redirect overwrites the address the client was aimed at, so host and port now describe
    // the second server.
    EXPECT_EQ(client.port, second.port());
    EXPECT_EQ(client.server_address.port, second.port());
    EXPECT_EQ(user.read("server_address.txt"), "127.0.0.1|" + std::to_string(second.port()));
    second.stop();
    // The login is counted where it was accepted, and the counter is read after stop() has joined
    // that server's thread.
    EXPECT_EQ(second.server().logins(), 1);
}

TEST_F(OnlineClient, ARedirectToAnOddTextIsFollowedButNotKept)
{
    lobby::settings s = lobby_thread::settings();
    // The spaces in the host and the port 0 each fail is_server_address_form. The client still
    // takes over the host text, but writes no address file.
    s.rules.redirect = {{"Ann", "no host here|0"}};
    lobby_thread server(s);
    aim(server.port());
    ASSERT_TRUE(client.request_login("Ann"));
    // There is no event to wait for when nothing should happen, so the test pumps for a fixed time
    // and then looks at the state.
    onlinetest::pump_for(client, 300);
    EXPECT_EQ(client.host, "no host here");
    EXPECT_TRUE(hooks.calls.empty());
    EXPECT_FALSE(client.logged_in);
    EXPECT_EQ(user.read("server_address.txt"), "");
}

TEST_F(OnlineClient, TheLoginDeadlineRunsOnTheEngineClock)
{
    lobby::settings s = lobby_thread::settings();
    s.rules.silent = {"Quiet"};
    lobby_thread server(s);
    aim(server.port());
    // The clock is replaced before the login starts, so the deadline is set and compared on the
    // same clock. pump_until measures its own bound in real time and is not held up by it.
    testsupport::fake_clock clock;
    ASSERT_TRUE(client.request_login("Quiet"));
    // Time may move only once the deadline is armed; advanced earlier, the deadline would start
    // from the later time and the two checks below would miss it.
    ASSERT_TRUE(onlinetest::pump_until(client, [&] { return client.login_deadline.armed(); }));
    EXPECT_FALSE(client.request_login("Quiet")) << "a second login while the first awaits its reply";
    clock.advance_ms(10000);
    client.update();
    EXPECT_TRUE(hooks.calls.empty()) << "exactly 10 s is not past the deadline";
    // The smallest step beyond the 10 s tips it over: the deadline fires when the time is greater
    // than it, not when equal.
    clock.advance(1);
    client.update();
    EXPECT_EQ(hooks.calls, std::vector<std::string>{"OnLoginResult(no response received)"});
    EXPECT_TRUE(client.server_id.is_unassigned());
    EXPECT_FALSE(client.login_deadline.armed());
}

TEST_F(OnlineClient, TheServerAddressFile)
{
    struct address_case {
        const char* name;
        const char* working_file; // null: none
        const char* user_file;
        std::string host;
        uint32_t port;
    };
    // The working folder's file wins over the user folder's, and the built-in address stays if
    // neither exists. Traced: "lobby.example.org|7000\n" gives port 7000 without the line end,
    // "just-a-host" leaves 30861 untouched, and "x1" after the bar sets the port to 0.
    const std::vector<address_case> cases = {
        {"none: the built-in server", nullptr, nullptr, conline::default_host, 30861},
        {"the working folder's, with a line end", "lobby.example.org|7000\n", "other.example.org|1", "lobby.example.org",
         7000},
        {"else the user folder's", nullptr, "other.example.org|7001", "other.example.org", 7001},
        {"no bar: the whole text, the port stays", "just-a-host", nullptr, "just-a-host", 30861},
        {"no digits give 0", "host.example.org|x1", nullptr, "host.example.org", 0},
    };
    for (const address_case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::temp_dir w;
        testsupport::temp_dir u;
        // A null entry means that no file is created, which is a different case from an empty
        // file.
        if (c.working_file)
            w.write("server_address.txt", c.working_file);
        if (c.user_file)
            u.write("server_address.txt", c.user_file);
        // A new client for each row starts from the built-in host and port, so a value left by the
        // row before can't pass for a default.
        conline fresh;
        fresh.set_folders(w.path(), u.path());
        fresh.read_server_address();
        EXPECT_EQ(fresh.host, c.host);
        EXPECT_EQ(fresh.port, c.port);
    }
    EXPECT_TRUE(is_server_address_form("127.0.0.1", 30861));
    EXPECT_TRUE(is_server_address_form("lobby-2.example.org", 1));
    // Empty labels, spaces, bars and line ends are refused. A bar inside the host would split the
    // saved "host|port" text in the wrong place.
    for (const char* host : {"", "a..b", ".a", "a.", "a b", "a|b", "a\nb"})
        EXPECT_FALSE(is_server_address_form(host, 30861)) << host;
    EXPECT_FALSE(is_server_address_form("a.b", 0));
    // Ports from 1 to 65535 fit the form; 0 and 65536 are the first values outside on either side.
    EXPECT_FALSE(is_server_address_form("a.b", 65536));
}

// A server that goes without a word: its clients lose the connection (22).
std::unique_ptr<lobby_thread> vanishing_server(uint16_t port = 0)
{
    lobby::settings s = lobby_thread::settings(port);
    // With no time to block at shutdown, no disconnection notice goes out and the client has to
    // find out by itself that the server is gone.
    s.shutdown_block_ms = 0;
    return std::make_unique<lobby_thread>(s);
}

TEST_F(OnlineClient, ReconnectsAfterTheServerRestarts)
{
    auto server = vanishing_server();
    // The port is noted while the server lives, because the restarted one has to listen on the
    // same port to be found.
    const uint16_t port = server->port();
    aim(port);
    testsupport::fake_clock clock;
    ASSERT_TRUE(client.request_login("Ann"));
    ASSERT_TRUE(wait_for_result());
    ASSERT_TRUE(client.logged_in);

    server.reset();
    // The fake clock stands still during this wait: losing the connection takes real time, while
    // the deadline for the retry is set on the test clock.
    ASSERT_TRUE(onlinetest::pump_until(client, [&] { return client.reconnect_deadline.armed(); }));
    EXPECT_TRUE(client.logged_in) << "logged in while waiting to reconnect";

    // The new server is up before the deadline passes, so the attempt made then finds it.
    lobby_thread restarted(lobby_thread::settings(port));
    ASSERT_TRUE(restarted.started());
    onlinetest::pump_for(client, 50);
    EXPECT_EQ(hooks.calls.size(), 1u) << "nothing before 30 s";
    // One millisecond past the 30 s wait, for the same reason as with the login deadline.
    clock.advance_ms(30001);
    ASSERT_TRUE(onlinetest::pump_until(
        client, [&] { return hooks.has("OnServerDisconnected(reconnection successful)"); }));
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"OnLoginResult(success)",
                                                     "OnServerDisconnected(trying reconnection)",
                                                     "OnServerDisconnected(reconnection successful)"}));
    EXPECT_TRUE(client.logged_in);
    EXPECT_FALSE(client.reconnecting);
    // Gives the client's message time to reach the server before it stops and its counters are
    // read.
    onlinetest::pump_for(client, 100);
    restarted.stop();
    EXPECT_EQ(restarted.server().reconnections(), 1) << "ID_RECONNECTED instead of a login";
    EXPECT_EQ(restarted.server().logins(), 0);
}

TEST_F(OnlineClient, AReconnectionThatFindsNoServerIsFinal)
{
    auto server = vanishing_server();
    aim(server->port());
    testsupport::fake_clock clock;
    ASSERT_TRUE(client.request_login("Ann"));
    ASSERT_TRUE(wait_for_result());
    server.reset();
    ASSERT_TRUE(onlinetest::pump_until(client, [&] { return client.reconnect_deadline.armed(); }));
    // The tries that follow run in real time: 12 times 500 ms is about 6 s, more than the 5 s
    // pump_until allows by default, hence its longer bound here.
    clock.advance_ms(30001);
    // The attempt gives up after its 12 tries, 500 ms apart.
    ASSERT_TRUE(onlinetest::pump_until(client, [&] { return hooks.has("OnServerDisconnected(final)"); }, 12000));
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"OnLoginResult(success)",
                                                     "OnServerDisconnected(trying reconnection)",
                                                     "OnServerDisconnected(final)"}));
    EXPECT_FALSE(client.logged_in);
    EXPECT_FALSE(client.reconnecting);
}

TEST_F(OnlineClient, AClosedServerConnectionIsNotRetried)
{
    // Default settings, unlike vanishing_server(), so this server does announce its end.
    auto server = std::make_unique<lobby_thread>();
    aim(server->port());
    ASSERT_TRUE(client.request_login("Ann"));
    ASSERT_TRUE(wait_for_result());
    server.reset(); // sends its notice and disconnects: 21
    ASSERT_TRUE(onlinetest::pump_until(client, [&] { return !client.logged_in; }));
    // The last call is compared and not the whole list, because the shutdown notice is recorded
    // ahead of it.
    EXPECT_EQ(last_call(), "OnServerDisconnected(disconnected)");
    EXPECT_FALSE(client.reconnect_deadline.armed());
}

} // namespace
