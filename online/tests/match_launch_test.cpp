// The match launch: the launch message read byte for byte, the states and
// deadlines on a held engine clock, the reactions to connection, punch-through
// and relay notices (packets handed to the client as its pump would), and two
// clients that queue on a real lobby server on loopback and connect to each
// other, directly or through the server's relay.
#include <gtest/gtest.h>

#include <functional>

#include "app/records/engine.h"
#include "app/records/settings.h"
#include "online/network_peer.h"
#include "online/protocol/messages.h"
#include "online/protocol/wire.h"
#include "online/tests/online_fixture.h"
#include "testsupport/fake_clock.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "util/memfile.h"

namespace {

using online_id::ID_LAUNCH_GAME;
namespace wire = online_wire;

// One second in ticks of the engine clock: 2^20 = 1048576. Deadlines are compared with clock.now()
// in this unit, while arm_after takes milliseconds, so arm_after(30000) and 30 * second mean the
// same 31457280 ticks.
constexpr int64_t second = int64_t{1} << 20;

// Adds the launch callbacks to the recorder. Each call ends up in the inherited calls list as text
// of the form Name(arguments), which lets a test compare whole calls as strings.
struct launch_hooks : onlinetest::recording_hooks {
    void OnGameLaunchStatus(const std::string& text) override { add("OnGameLaunchStatus", text); }
    void OnPlayerDisconnected(const std::string& name) override { add("OnPlayerDisconnected", name); }
    void RequestMatchScenario(const std::string& name, int local_player, uint32_t seed) override
    {
        add("RequestMatchScenario", name + "," + i(local_player) + "," + n(seed));
    }
    // The launch status texts alone, in the order they were reported. A recorded call starts with
    // the 19 characters "OnGameLaunchStatus(" and ends with one ")", so the text starts at 19 and
    // is 20 shorter than the call: "OnGameLaunchStatus(starting)" has 28 characters and yields the
    // 8 of "starting".
    std::vector<std::string> statuses() const
    {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind("OnGameLaunchStatus(", 0) == 0)
                out.push_back(c.substr(19, c.size() - 20));
        return out;
    }
};

// One player entry of the launch message, in the types that go on the wire. The race is an
// unsigned byte here, although the client reads it back as a signed number.
struct launch_player {
    net::system_address address;
    uint64_t guid = 0;
    uint64_t user_id = 0;
    std::string name;
    int32_t level = 0;
    uint8_t race = 0;
};

net::system_address loopback(uint16_t port) { return net::system_address{net::af_inet, 0x7F000001, port}; }

// Builds the first launch message by hand, independent of the client's reader. Its fixed head is 1
// + 1 + 4 + 4 + 1 = 11 bytes: identifier, step, seed, type, and a byte with the player count in
// the low four bits and the receiver's own number in the high four. The player entries follow,
// then the map byte. The count is not derived from the list, so a test can send a head that
// disagrees with the entries behind it.
std::vector<uint8_t> step1(uint32_t seed, uint32_t type, uint8_t count_and_own, const std::vector<launch_player>& players,
                           uint8_t map)
{
    stx::memfile::writer w;
    wire::write_u8(w, ID_LAUNCH_GAME);
    wire::write_u8(w, 1);
    wire::write_u32(w, seed);
    wire::write_u32(w, type);
    wire::write_u8(w, count_and_own);
    for (const launch_player& p : players) {
        const auto address = net::to_binary(p.address);
        w.write(address.data(), uint32_t(address.size()));
        const auto id = net::to_binary(net::guid{p.guid, 0});
        w.write(id.data(), uint32_t(id.size()));
        wire::write_u64(w, p.user_id);
        wire::write_string_varint(w, p.name);
        wire::write_i32(w, p.level);
        wire::write_u8(w, p.race);
    }
    wire::write_u8(w, map);
    return w.buffer();
}

// The default players, numbered 0 to 2 by position. Bob's and Cy's values have the top bit set,
// which shows whether levels and races keep their sign: race 0xFF must come back as -1 and 0x80 as
// -128.
const std::vector<launch_player> three = {
    {loopback(5000), 100, 0xA1, "Ann", 4, 2},
    {loopback(5001), 101, 0xB2, "Bob", -7, 0xFF},
    {loopback(5002), 102, 0xC3, "Cy", 0, 0x80},
};

// A client with a started peer that is not connected to any server: the
// launch steps are handed to it as packets from the address it takes for the
// server's, so punch-through and relay requests are refused at once.
class MatchLaunch : public ::testing::Test {
public: // the tables' rows drive the fixture
    // Points the log and the user data at temporary directories and fixes the two settings the
    // launch depends on. The server address is set by hand after connect(), since nothing answers
    // on that port; from then on a packet from that address counts as the server's.
    void SetUp() override
    {
        appdata = testsupport::use_temporary_appdata();
        quendral_setting().InitialMultiplayerInputDelay = 1;
        quendral_setting().DoThoroughOutofSyncCheck = false;
        onlinetest::aim(client, hooks, 9, working.path(), user.path());
        ASSERT_TRUE(client.connect());
        client.server_address = server;
    }
    // The settings outlive the fixture, so the values a test changed are put back for the tests
    // that run after it.
    void TearDown() override
    {
        client.shutdown();
        quendral_setting().InitialMultiplayerInputDelay = 1;
        quendral_setting().DoThoroughOutofSyncCheck = false;
    }
    // Hands one packet straight to dispatch, without the transport. The reaction is complete on
    // return, so a test can check the state at once without pumping. Callers that leave out the
    // GUID send the unassigned one.
    void receive(std::vector<uint8_t> bytes, net::system_address from, net::guid id = net::unassigned_guid)
    {
        net::packet p;
        p.address = from;
        p.guid = id;
        p.bytes = std::move(bytes);
        client.dispatch(p);
    }
    void from_server(std::vector<uint8_t> bytes) { receive(std::move(bytes), server, net::guid{1, 0}); }
    // Sends step 1 from the server's address with seed 77, type 3 and map 9. An argument of 0x13
    // means three players, the receiver being number 1.
    void launch(uint8_t count_and_own, const std::vector<launch_player>& players = three)
    {
        from_server(step1(77, 3, count_and_own, players, 9));
    }
    // Looks for a log line that equals the text as a whole; a part of a line does not count. The
    // log covers the whole test: clearing hooks.calls between the rows of a table does not clear
    // it.
    bool logged(const std::string& line)
    {
        for (const std::string& l : testsupport::log_lines(appdata + "/brx/Log1.txt"))
            if (l == line)
                return true;
        return false;
    }

    // The clock is declared before the client, so it is constructed first and destroyed after it;
    // the same holds for the hooks the client reports to.
    const net::system_address server = loopback(9);
    testsupport::fake_clock clock;
    std::string appdata;
    testsupport::temp_dir working, user;
    launch_hooks hooks;
    conline client;
};

// Reads a complete step 1 and checks each value it leaves in the match. The clock stands still, so
// the deadline can be compared for equality.
TEST_F(MatchLaunch, StepOneDescribesTheMatchByteForByte)
{
    launch(0x13); // three players, the local one is number 1
    ASSERT_NE(client.match, nullptr);
    const conline_match& m = *client.match;
    EXPECT_EQ(m.random_seed, 77u);
    EXPECT_EQ(m.match_type, 3u);
    EXPECT_EQ(m.own_number, 1u);
    EXPECT_EQ(m.state, conline_match::state_starting);
    EXPECT_EQ(m.map_index, 9u);
    // The path is built from the map byte: 9 gives Levels/9/Base.vyrscn.
    EXPECT_EQ(m.scenario_path, "Levels/9/Base.vyrscn");
    EXPECT_EQ(m.input_delay, 1u);
    EXPECT_EQ(m.start_deadline.time, clock.now() + 10 * second);
    // Step 1 arms only the start deadline, the wait for the server's step 2. The connect deadline
    // belongs to step 2.
    EXPECT_FALSE(m.connect_deadline.armed());
    ASSERT_EQ(m.players.size(), 3u);
    const int32_t races[] = {2, -1, -128}; // sign-extended
    for (size_t i = 0; i < 3; ++i) {
        const conline_match::player& p = m.players[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(p.is_me, i == 1);
        EXPECT_EQ(p.address, three[i].address);
        EXPECT_EQ(p.server_guid, (net::guid{three[i].guid, 0}));
        // The message carries the GUID the server knows a player by. The GUID of a direct
        // connection is a separate field and stays unassigned until that connection exists.
        EXPECT_TRUE(p.connection_guid.is_unassigned());
        EXPECT_EQ(p.user_id, three[i].user_id);
        EXPECT_EQ(p.name, three[i].name);
        EXPECT_EQ(p.level, three[i].level);
        EXPECT_EQ(p.race, races[i]);
        EXPECT_EQ(p.last_turn, 0u);
        EXPECT_TRUE(p.is_active());
    }
    EXPECT_EQ(hooks.statuses(), std::vector<std::string>{"starting"});
    EXPECT_TRUE(logged("-ID_LAUNCH_GAME step=1"));
    EXPECT_TRUE(logged("Starting multiplayer launch and got map \"Levels/9/Base.vyrscn\""));
    EXPECT_TRUE(logged("player 1 at 127.0.0.1|5001 guid 101"));
}

// Feeds each proper prefix of a valid message to the client. The state becomes starting, and the
// status is reported, only after the last byte has been read; a message that lacks just the map
// byte still leaves a match in the created state.
TEST_F(MatchLaunch, StepOneCutAnywhereLeavesTheMatchInstalledAndUnstarted)
{
    const std::vector<uint8_t> whole = step1(77, 3, 0x13, three, 9);
    // The loop starts at 2 so that the identifier and the step are present and the packet reaches
    // the reader of step 1. At 10 bytes the players byte is missing and there is no match; at 11
    // there is one.
    for (size_t size = 2; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        client.match.reset();
        hooks.calls.clear();
        from_server(std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(size)));
        EXPECT_EQ(client.match != nullptr, size >= 11) << "the match exists once the players byte is read";
        if (client.match) {
            EXPECT_EQ(client.match->state, conline_match::state_created);
        }
        EXPECT_TRUE(hooks.statuses().empty());
    }
    EXPECT_TRUE(logged("Network: Malformed Packet 145"));
}

// Steps that come out of order, repeat or carry unusable numbers. Each row starts without a match
// and gives the state and the exact list of statuses it must end with.
TEST_F(MatchLaunch, OddStepsAndNumbers)
{
    struct row {
        const char* what;
        std::function<void(MatchLaunch&)> run;
        int state; // -1: no match
        std::vector<std::string> statuses;
    };
    // Own numbers count from 0, so with two players only 0 and 1 are valid. 0x22 says number 2 of
    // 2, and 0x00 says number 0 of 0; both fail the same rule, and the match stays created without
    // a status.
    const std::vector<row> rows = {
        {"own number equal to the count: no players read, never starts",
         [](MatchLaunch& t) { t.from_server(step1(1, 2, 0x22, {}, 4)); }, conline_match::state_created, {}},
        {"a launch with no players at all", [](MatchLaunch& t) { t.from_server(step1(1, 2, 0x00, {}, 4)); },
         conline_match::state_created, {}},
        {"step 2 without a match", [](MatchLaunch& t) { t.from_server({ID_LAUNCH_GAME, 2}); }, -1, {}},
        {"step 2 while the match is not starting",
         [](MatchLaunch& t) {
             // The match exists but was never started, so step 2 must neither move it on nor
             // report that it is connecting.
             t.from_server(step1(1, 2, 0x22, {}, 4));
             t.from_server({ID_LAUNCH_GAME, 2});
         },
         conline_match::state_created, {}},
        {"an unknown step", [](MatchLaunch& t) {
             // Step 3 has no meaning to the client: the match it finds stays as it was, still
             // starting.
             t.launch(0x03);
             t.from_server({ID_LAUNCH_GAME, 3});
         }, conline_match::state_starting, {"starting"}},
        {"step 0 cancels", [](MatchLaunch& t) {
             // Step 0 drops the match and reports it, so the hooks hear of the end as well as of
             // the start.
             t.launch(0x03);
             t.from_server({ID_LAUNCH_GAME, 0});
         }, -1, {"starting", "game canceled"}},
        {"a second step 1 replaces the match", [](MatchLaunch& t) {
             // The match is already past step 2 when the new step 1 arrives. The replacement
             // begins again at starting and needs its own step 2; nothing of the earlier progress
             // carries over.
             t.launch(0x03);
             t.from_server({ID_LAUNCH_GAME, 2});
             t.from_server(step1(5, 6, 0x01, {three[0]}, 2));
         }, conline_match::state_starting, {"starting", "connecting to other players", "starting"}},
        {"a launch message from a player is not the server's",
         [](MatchLaunch& t) { t.receive(step1(77, 3, 0x13, three, 9), three[0].address); }, -1, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Both are cleared per row, since a match or a status left from the row before would be
        // taken for a result of this one.
        client.match.reset();
        hooks.calls.clear();
        r.run(*this);
        EXPECT_EQ(client.match ? client.match->state : -1, r.state);
        EXPECT_EQ(hooks.statuses(), r.statuses);
    }
}

// Each deadline is tested on both sides of its last tick: at exactly the deadline the match lives
// on, one tick later it ends with the status of that deadline.
TEST_F(MatchLaunch, DeadlinesEndTheMatchOnlyOnceStrictlyPast)
{
    struct row {
        const char* what;
        std::function<void(MatchLaunch&)> arm;
        // Ticks from arming to the deadline. The clock does not move while arm runs, so advancing
        // by this amount lands exactly on it.
        int64_t after;
        std::string status;
    };
    const std::vector<row> rows = {
        {"no step 2", [](MatchLaunch& t) { t.launch(0x03); }, 10 * second, "server never gave ok"},
        {"nobody connects", [](MatchLaunch& t) {
             t.launch(0x03); // number 0 of three waits for the others' connections
             t.from_server({ID_LAUNCH_GAME, 2});
         }, 40 * second, "could not connect to other players time out"},
        {"a turn waits", [](MatchLaunch& t) {
             // The in-game state is set by hand, without any connection. The start deadline from
             // step 1 must be disarmed, because it would run out after 10 seconds and end the
             // match with the wrong status before the 30 seconds of the turn wait are over.
             t.launch(0x03);
             t.client.match->state = conline_match::state_in_game;
             t.client.match->start_deadline.disarm();
             t.client.match->wait_deadline.arm_after(30000);
         }, 30 * second, "no communication from player"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        client.match.reset();
        r.arm(*this);
        // Cleared after arming, so that the status of the deadline is the only one left to
        // compare.
        hooks.calls.clear();
        clock.advance(r.after);
        client.update();
        ASSERT_NE(client.match, nullptr) << "exactly at the deadline is not past it";
        // One more tick makes the time strictly later than the deadline, and the next update ends
        // the match.
        clock.advance(1);
        client.update();
        EXPECT_EQ(client.match, nullptr);
        EXPECT_EQ(hooks.statuses(), std::vector<std::string>{r.status});
    }
}

// A player asks for paths only to those with a lower number; the higher ones connect to it. Number
// 0 therefore has no request that could be refused and reaches the connecting state within step 2
// itself.
TEST_F(MatchLaunch, StepTwoAsksForThePathsToTheLowerPlayersOnly)
{
    // Number 0 asks for nothing: straight to connecting.
    launch(0x03);
    from_server({ID_LAUNCH_GAME, 2});
    EXPECT_EQ(client.match->state, conline_match::state_connecting);
    // Step 2 is the answer the start deadline was waiting for, so that one is disarmed and the 40
    // seconds for the connections begin.
    EXPECT_FALSE(client.match->start_deadline.armed());
    EXPECT_EQ(client.match->connect_deadline.time, clock.now() + 40 * second);
    EXPECT_EQ(hooks.statuses(), (std::vector<std::string>{"starting", "connecting to other players"}));
}

// Number 2 has lower players, so step 2 makes a punch-through request that is refused on the spot.
// The refusal is reported but does not end the match: the state stays starting, and the connect
// deadline, armed all the same, is what finishes it.
TEST_F(MatchLaunch, AnImmediatePunchThroughRefusalStillEndsByTheConnectDeadline)
{
    launch(0x23); // number 2 asks for a path to 0: the facilitator is not connected
    from_server({ID_LAUNCH_GAME, 2});
    ASSERT_NE(client.match, nullptr);
    EXPECT_EQ(client.match->state, conline_match::state_starting);
    EXPECT_EQ(hooks.statuses(), (std::vector<std::string>{"starting", "connecting to other players",
                                                          "could not punch through NAT immediate"}));
    EXPECT_EQ(client.match->connect_deadline.time, clock.now() + 40 * second);
    hooks.calls.clear();
    // One tick beyond the 40 seconds, since a deadline ends the match only when it is strictly
    // past.
    clock.advance(40 * second + 1);
    client.update();
    EXPECT_EQ(client.match, nullptr);
    EXPECT_EQ(hooks.statuses(), std::vector<std::string>{"could not connect to other players time out"});
}

// With nobody to wait for, the first update after step 2 launches the map. The launch also fills
// the local player's first turns with empty input, one turn for each step of the input delay: none
// at 0, three at 3.
TEST_F(MatchLaunch, AOnePlayerMatchLaunchesAtTheNextFrame)
{
    for (uint32_t delay : {0u, 1u, 3u}) {
        SCOPED_TRACE(delay);
        quendral_setting().InitialMultiplayerInputDelay = delay;
        client.match.reset();
        hooks.calls.clear();
        from_server(step1(4242, 1, 0x01, {three[0]}, 3));
        from_server({ID_LAUNCH_GAME, 2});
        client.update();
        ASSERT_NE(client.match, nullptr);
        const conline_match& m = *client.match;
        EXPECT_EQ(m.state, conline_match::state_launching);
        EXPECT_FALSE(m.connect_deadline.armed());
        EXPECT_EQ(m.input_delay, delay);
        // The local player is passed on counting from 1, so own number 0 becomes 1. The seed 4242
        // is the one from step 1.
        EXPECT_TRUE(hooks.has("RequestMatchScenario(Levels/3/Base.vyrscn,1,4242)"));
        EXPECT_EQ(hooks.statuses().back(), "launching map");
        const conline_match::player& me = m.players[0];
        // Without a delay no turn has been stored yet, which is marked by no_turn; with a delay of
        // 1 or more the value is 0.
        EXPECT_EQ(me.last_turn, delay == 0 ? conline_match::no_turn : 0u);
        ASSERT_EQ(me.turns.size(), delay);
        // A filled turn is not an empty one: it holds exactly one event of type None without
        // arguments, a state hash of 0, and is not marked ready.
        for (const auto& [turn, input] : me.turns) {
            EXPECT_EQ(input.state_hash, 0u);
            EXPECT_FALSE(input.ready);
            ASSERT_EQ(input.events.size(), 1u);
            EXPECT_EQ(input.events[0].Type, GInputEventType::None);
            EXPECT_TRUE(input.events[0].Arguments.empty());
        }
    }
    EXPECT_TRUE(logged("adding fake input for 2"));
}

// With no hooks set, the client falls back to ones that log the status lines and write the
// scenario request into the engine, with the same path, player number and seed a hook would get.
TEST_F(MatchLaunch, WithoutAnInterfaceTheEnginesRequestIsFilled)
{
    client.set_hooks(nullptr);
    // The engine's request is shared by the whole program, so it is emptied before the launch, to
    // prove the launch filled it, and again at the end for later tests.
    engine().scenario_request.clear();
    from_server(step1(99, 1, 0x01, {three[0]}, 8));
    from_server({ID_LAUNCH_GAME, 2});
    client.update();
    EXPECT_EQ(engine().scenario_request.name, "Levels/8/Base.vyrscn");
    EXPECT_EQ(engine().scenario_request.local_player, 1);
    EXPECT_EQ(engine().scenario_request.random_seed, 99);
    EXPECT_TRUE(logged("OnGameLaunchStatus(launching map)")) << "the log hooks write the status lines";
    engine().scenario_request.clear();
}

// One notice per row, sent to a client that is waiting for its connections. The outcome depends on
// the player's number: the client connects to lower numbers itself, so a failure there can end the
// launch, while a higher player comes in on its own and the client keeps waiting.
TEST_F(MatchLaunch, ConnectionNoticesWhileConnecting)
{
    // The GUID the server gave for player 1. It is a lower player for own number 2 and a higher
    // one for own number 0.
    const net::guid bob{101, 0};
    struct row {
        const char* what;
        uint8_t own; // count 3 in the low bits
        std::vector<uint8_t> notice;
        net::system_address from;
        net::guid id;
        bool match_left;
        std::vector<std::string> statuses;
        // A line that must appear in the log, or null where the row checks only the match and the
        // statuses.
        const char* line;
    };
    // The notice is the identifier followed by the relay's address in binary form. The packet
    // itself comes from the target's address, port 5001, but the client must connect to the one
    // inside, port 7000.
    auto relay_accepted = [] {
        std::vector<uint8_t> b{net::ID_REQUEST_FORWARD_ACCEPTED};
        const auto relay = net::to_binary(loopback(7000));
        b.insert(b.end(), relay.begin(), relay.end());
        return b;
    };
    // In the punch-through notices the second byte tells who asked: 1 is this client, 0 the other
    // side. Only with 1 does the client act, by connecting to the address the notice came from or
    // by asking for a relay; with 0 it just logs. The relay is the last resort, so its failure
    // towards a lower player ends the launch.
    const std::vector<row> rows = {
        {"a punch-through the other side asked for", 2, {net::ID_NAT_PUNCHTHROUGH_SUCCEEDED, 0}, loopback(5001), bob,
         true, {}, "ID_NAT_PUNCHTHROUGH_SUCCEEDED 101"},
        {"a punched path to a lower player is connected", 2, {net::ID_NAT_PUNCHTHROUGH_SUCCEEDED, 1}, loopback(6001),
         bob, true, {}, "connecting to player at 127.0.0.1|6001"},
        {"a failed punch asks for a relay", 2, {net::ID_NAT_PUNCHTHROUGH_FAILED, 1}, net::unassigned_system_address,
         bob, true, {}, "requesting connection forwarding to 127.0.0.1 failed immediately"},
        {"a failure the other side asked for", 2, {net::ID_NAT_TARGET_UNRESPONSIVE, 0}, loopback(5001), bob, true, {},
         "ID_NAT_PUNCHTHROUGH_FAILED 101 127.0.0.1|5001"},
        {"a relay for a lower player is connected", 2, relay_accepted(), loopback(5001), bob, true, {},
         "connecting to player at 127.0.0.1|7000"},
        {"a failed relay ends the launch", 2, {net::ID_REQUEST_FORWARD_FAILED, 3}, loopback(5001), bob, false,
         {"could not punch through NAT fail"}, "ID_REQUEST_FORWARD_FAILED 101 127.0.0.1|5001 3"},
        {"a failed relay for a higher player", 0, {net::ID_REQUEST_FORWARD_FAILED, 1}, loopback(5001), bob, true, {},
         "ID_REQUEST_FORWARD_FAILED 101 127.0.0.1|5001 1"},
        {"an accepted connection nobody asked for is closed", 0, {net::ID_CONNECTION_REQUEST_ACCEPTED},
         loopback(5001), bob, true, {}, "close_connection(101)"},
        {"a failed connect towards a lower player", 2, {net::ID_CONNECTION_ATTEMPT_FAILED}, loopback(6001),
         net::unassigned_guid, false, {"could not connect to other players misc"},
         "misc connection error (17) from 18446744073709551615"},
        {"a refused connect while only higher players are missing", 0, {net::ID_CONNECTION_BANNED}, loopback(6001),
         net::unassigned_guid, true, {}, nullptr},
        {"a player disconnects before the game", 0, {net::ID_DISCONNECTION_NOTIFICATION}, loopback(5001), bob, false,
         {"could not connect to other players disconnect"}, "ID_DISCONNECTION_NOTIFICATION 127.0.0.1|5001"},
        {"a player is lost before the game", 2, {net::ID_CONNECTION_LOST}, loopback(5001), bob, false,
         {"could not connect to other players lost"}, "ID_CONNECTION_LOST 127.0.0.1|5001"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        client.match.reset();
        // The own number goes into the high four bits above the count of 3, so own 2 gives 0x23
        // and own 0 gives 0x03.
        launch(uint8_t(r.own << 4 | 3));
        from_server({ID_LAUNCH_GAME, 2});
        // The refused punch-through still leaves the connect deadline armed: the reactions run.
        ASSERT_TRUE(client.match && client.match->connect_deadline.armed());
        // The launch has reported statuses of its own by now; only those caused by the notice are
        // compared.
        hooks.calls.clear();
        receive(r.notice, r.from, r.id);
        EXPECT_EQ(client.match != nullptr, r.match_left);
        EXPECT_EQ(hooks.statuses(), r.statuses);
        if (r.line) {
            EXPECT_TRUE(logged(r.line)) << r.line;
        }
    }
}

// A connection is matched to a player in two ways. Player 2 arrives from port 7002 instead of 5002
// and is found by GUID 102; player 0 answers with the unknown GUID 900 and is found by its
// address.
TEST_F(MatchLaunch, ConnectionsRecordThePlayersByAddressOrGuid)
{
    launch(0x13); // number 1: connects to 0, is connected to by 2
    from_server({ID_LAUNCH_GAME, 2});
    ASSERT_TRUE(client.match->connect_deadline.armed());
    // Player 2 comes in through a relay: a new address, its own GUID.
    receive({net::ID_NEW_INCOMING_CONNECTION}, loopback(7002), net::guid{102, 0});
    // The connect to player 0 is accepted at its own address under a GUID of the connection.
    receive({net::ID_CONNECTION_REQUEST_ACCEPTED}, three[0].address, net::guid{900, 0});
    const conline_match& m = *client.match;
    // The address from the launch message is replaced by the one the player really came from, here
    // the relay's.
    EXPECT_EQ(m.players[2].address, loopback(7002));
    EXPECT_EQ(m.players[2].connection_guid, (net::guid{102, 0}));
    EXPECT_EQ(m.players[0].address, three[0].address);
    EXPECT_EQ(m.players[0].connection_guid, (net::guid{900, 0}));
    // Number 1 is the local player, which never gets a connection to itself.
    EXPECT_TRUE(m.players[1].connection_guid.is_unassigned());
    EXPECT_EQ(m.state, conline_match::state_starting)
        << "the refused punch-through left it starting; no launch while the transport has nobody connected";
}

// The same loss with the thorough check off and on. Off, Bob is taken out and the others play on.
// On, the match ends at once, since no turn of his is stored, and the disconnect hook is not
// called.
TEST_F(MatchLaunch, APlayerLostInGameDropsOutOrEndsTheThoroughMatch)
{
    for (bool thorough : {false, true}) {
        SCOPED_TRACE(thorough);
        quendral_setting().DoThoroughOutofSyncCheck = thorough;
        client.match.reset();
        hooks.calls.clear();
        launch(0x03);
        // The state and Bob's connection are set by hand, which gives the client a running game
        // without real peers.
        client.match->state = conline_match::state_in_game;
        client.match->players[1].connection_guid = net::guid{101, 0};
        receive({net::ID_CONNECTION_LOST}, three[1].address, net::guid{101, 0});
        if (thorough) {
            EXPECT_EQ(client.match, nullptr);
            EXPECT_FALSE(hooks.has("OnPlayerDisconnected(Bob)"));
            continue;
        }
        ASSERT_NE(client.match, nullptr);
        const conline_match::player& bob = client.match->players[1];
        EXPECT_FALSE(bob.is_active());
        // Both GUIDs are cleared, so later packets can no longer be matched to Bob. That is why
        // the second notice below finds nobody and leaves the match alone.
        EXPECT_TRUE(bob.connection_guid.is_unassigned());
        EXPECT_TRUE(bob.server_guid.is_unassigned());
        EXPECT_TRUE(client.match->players[2].is_active());
        EXPECT_TRUE(hooks.has("OnPlayerDisconnected(Bob)"));
        // Nobody at that address any more: the hook hears an empty name.
        receive({net::ID_DISCONNECTION_NOTIFICATION}, three[1].address, net::guid{101, 0});
        EXPECT_TRUE(hooks.has("OnPlayerDisconnected()"));
        EXPECT_NE(client.match, nullptr);
    }
    EXPECT_TRUE(logged("OnPlayerDisconnected(Bob)"));
}

// Under the thorough check the turns a player sent before it left are still played (and
// checked): the match ends only after the last of them.
TEST_F(MatchLaunch, AThoroughMatchPlaysTheTurnsALostPlayerSentBeforeItEnds)
{
    quendral_setting().DoThoroughOutofSyncCheck = true;
    launch(0x03);
    // This reference is valid only while the match lives. It is last used for ends_after_turn; the
    // checks after that go through client.match, which becomes null at the end.
    conline_match& m = *client.match;
    m.state = conline_match::state_in_game;
    m.players[1].connection_guid = net::guid{101, 0};
    std::vector<GInputEvent> none;
    // All three players have turns 1 to 4 in store before Bob leaves, so the turns can be played
    // without anything more arriving.
    for (uint32_t turn = 1; turn <= 4; ++turn)
        for (conline_match::player& p : m.players) {
            std::vector<GInputEvent> events;
            m.store_player_turn(p, turn, 7, events, false);
        }
    receive({net::ID_DISCONNECTION_NOTIFICATION}, three[1].address, net::guid{101, 0});
    ASSERT_NE(client.match, nullptr);
    // The loss does not end the match but sets its last turn: 4, the highest one stored from Bob.
    EXPECT_EQ(m.ends_after_turn, 4u);
    for (uint32_t turn = 1; turn <= 4; ++turn) {
        // Turns 1 to 4 still advance, and the input of all three players is taken, Bob's included.
        // Asking for turn 5 is what ends the match.
        EXPECT_TRUE(client.advance_turn(turn)) << turn;
        for (uint32_t player = 0; player < 3; ++player)
            client.take_turn_input(turn, player, none);
    }
    EXPECT_FALSE(client.advance_turn(5));
    EXPECT_EQ(client.match, nullptr);

    // Nothing stored from it: the match ends at once, as before.
    launch(0x03);
    client.match->state = conline_match::state_in_game;
    client.match->players[1].connection_guid = net::guid{101, 0};
    receive({net::ID_CONNECTION_LOST}, three[1].address, net::guid{101, 0});
    EXPECT_EQ(client.match, nullptr);
}

// The setting lists match type, level, race, players wanted and map. The first two become four
// bytes each, lowest byte first, and the rest one byte each: 7 turns into 7,0,0,0 and the largest
// level into four times 0xFF. With the identifier that makes 12 bytes.
TEST(QueueSetting, TheTextBecomesTheQueueRequest)
{
    const std::optional<std::vector<uint8_t>> request = queue_request_from_setting("7,4294967295,255,2,5");
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, (std::vector<uint8_t>{online_id::ID_JOIN_ROOM, 7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 5}));
    // No request is built from a wrong number of fields, an empty field, a sign or a trailing
    // letter. Values must fit their width, so race 256 and level 4294967296 are one too large, and
    // player counts of 1 and 30 are refused as well.
    for (const char* bad : {"", "7,1,1,2", "7,1,1,2,5,", "7,1,1,1,5", "7,1,1,30,5", "7,1,256,2,5", "7,4294967296,1,2,5",
                            "7,,1,2,5", "7,-1,1,2,5", "7,1,1,2,5x", "99999999999,1,1,2,5"})
        EXPECT_FALSE(queue_request_from_setting(bad)) << bad;
}

// --- two clients through a real lobby server ---

class MatchOnLoopback : public ::testing::Test {
protected:
    // Starts the server and logs both clients in, one after the other. The match seed is fixed so
    // the launch can be checked for it, and serve_punchthrough decides whether the clients reach
    // each other directly or need the relay.
    void start(bool punchthrough)
    {
        testsupport::use_temporary_appdata();
        quendral_setting().InitialMultiplayerInputDelay = 1;
        lobby::settings s = onlinetest::lobby_thread::settings(0);
        s.transport.serve_punchthrough = punchthrough;
        s.rules.match_seed = 31337;
        server = std::make_unique<onlinetest::lobby_thread>(s);
        ASSERT_TRUE(server->started());
        onlinetest::aim(ann, ann_hooks, server->port(), ann_working.path(), ann_user.path(), 0xA1);
        onlinetest::aim(bob, bob_hooks, server->port(), bob_working.path(), bob_user.path(), 0xB2);
        ASSERT_TRUE(ann.request_login("Ann"));
        ASSERT_TRUE(pump_both([&] { return ann.logged_in; }));
        ASSERT_TRUE(bob.request_login("Bob"));
        ASSERT_TRUE(pump_both([&] { return bob.logged_in; }));
    }
    // The clients shut down while the server still runs. The server may be null if the test ended
    // before start() created it.
    void TearDown() override
    {
        ann.shutdown();
        bob.shutdown();
        if (server)
            server->stop();
    }
    // Runs both clients on this one thread until done() holds or the time is up. Bob is updated
    // inside Ann's condition, because each client needs the other to keep answering while they
    // connect.
    bool pump_both(const std::function<bool()>& done, int ms = 8000)
    {
        return onlinetest::pump_until(ann, [&] {
            bob.update();
            return done();
        }, ms);
    }
    // Queues with the same 12-byte layout that queue_request_from_setting produces. Two players
    // are wanted, so the second one to queue completes the match.
    static void join_queue(conline& c)
    {
        stx::memfile::writer w;
        wire::write_u8(w, online_id::ID_JOIN_ROOM);
        wire::write_u32(w, 7); // match type
        wire::write_u32(w, 3); // level
        wire::write_u8(w, 1);  // race
        wire::write_u8(w, 2);  // players wanted
        wire::write_u8(w, 5);  // map
        const std::vector<uint8_t> bytes = w.buffer();
        EXPECT_TRUE(c.send_to_server_unchecked(bytes.data(), bytes.size()));
    }
    static bool launched(const conline& c)
    {
        return c.match && c.match->state == conline_match::state_launching;
    }
    // Both queue (Ann first: she is player 0) and reach the launch.
    void queue_and_launch()
    {
        // Bob queues only after Ann has seen her own entry. This fixes the order in the room and
        // with it the numbers: Ann is 0, Bob is 1.
        join_queue(ann);
        ASSERT_TRUE(pump_both([&] { return ann_hooks.has("OnPlayerJoinRoom(Ann,3,1)"); }));
        join_queue(bob);
        ASSERT_TRUE(pump_both([&] { return launched(ann) && launched(bob); }, 15000))
            << "Ann: " << ann_hooks.statuses().size() << " statuses, Bob: " << bob_hooks.statuses().size();
        for (conline* c : {&ann, &bob}) {
            const conline_match& m = *c->match;
            EXPECT_EQ(m.random_seed, 31337u);
            EXPECT_EQ(m.match_type, 7u);
            EXPECT_EQ(m.map_index, 5u);
            ASSERT_EQ(m.players.size(), 2u);
            EXPECT_EQ(m.players[0].name, "Ann");
            EXPECT_EQ(m.players[1].name, "Bob");
            EXPECT_EQ(m.players[1].user_id, 0xB2u);
        }
        EXPECT_EQ(ann.match->own_number, 0u);
        EXPECT_EQ(bob.match->own_number, 1u);
        // Each holds a live connection to the other, under the other's own GUID.
        EXPECT_EQ(ann.match->players[1].connection_guid, bob.peer->transport().my_guid());
        // Compared with the GUID of the other transport itself, so a connection that ended at the
        // server or the relay would not pass.
        EXPECT_EQ(bob.match->players[0].connection_guid, ann.peer->transport().my_guid());
        EXPECT_EQ(ann.peer->transport().get_connection_state(ann.match->players[1].connection_guid),
                  net::connection_state::connected);
        EXPECT_EQ(bob.peer->transport().get_connection_state(bob.match->players[0].connection_guid),
                  net::connection_state::connected);
        // The statuses are the same with and without punch-through: falling back to the relay is
        // not reported to the hooks.
        const std::vector<std::string> statuses = {"starting", "connecting to other players", "launching map"};
        EXPECT_EQ(ann_hooks.statuses(), statuses);
        EXPECT_EQ(bob_hooks.statuses(), statuses);
        // The map and seed are the same for both; only the local player differs, own number 0 and
        // 1 becoming 1 and 2.
        EXPECT_TRUE(ann_hooks.has("RequestMatchScenario(Levels/5/Base.vyrscn,1,31337)"));
        EXPECT_TRUE(bob_hooks.has("RequestMatchScenario(Levels/5/Base.vyrscn,2,31337)"));
    }

    std::unique_ptr<onlinetest::lobby_thread> server;
    testsupport::temp_dir ann_working, ann_user, bob_working, bob_user;
    launch_hooks ann_hooks, bob_hooks;
    conline ann, bob;
};

// Bob has the higher number, so he is the one who connects. The address he holds for Ann is the
// one her socket is bound to, with nothing in between.
TEST_F(MatchOnLoopback, TwoQueuedPlayersConnectThroughAPunchedPath)
{
    start(true);
    queue_and_launch();
    EXPECT_EQ(bob.match->players[0].address, ann.peer->transport().bound_address()) << "reached directly";
}

// The server offers no punch-through, so Bob's request fails and he asks for a relay instead.
// Neither side then holds the other's real address, yet the launch ends in the same state as over
// a direct path.
TEST_F(MatchOnLoopback, WithoutPunchThroughTheServersRelayCarriesTheMatch)
{
    start(false);
    queue_and_launch();
    const net::system_address relay = bob.match->players[0].address;
    EXPECT_NE(relay, ann.peer->transport().bound_address()) << "Bob reaches Ann through the relay";
    // The relay uses a port of its own, apart from the one the lobby answers on.
    EXPECT_NE(relay.port, server->port());
    EXPECT_NE(ann.match->players[1].address, bob.peer->transport().bound_address())
        << "Ann accepted Bob from the relay's address, recognised by his GUID";
    // Bob ends his match: Ann's goes on without him, its connection to him
    // (through the relay) recognised by the relay's address.
    bob.end_multiplayer_game();
    EXPECT_EQ(bob.match, nullptr);
    // Ann hears of the end as a disconnect that comes through the relay. Her match stays, with Bob
    // marked inactive.
    EXPECT_TRUE(pump_both([&] { return ann_hooks.has("OnPlayerDisconnected(Bob)"); }));
    ASSERT_NE(ann.match, nullptr);
    EXPECT_FALSE(ann.match->players[1].is_active());
}

} // namespace
