// The lobby functions of the interface's scripts against the one online
// client and a hand-driven server: the exact bytes of each request, the
// number conversions, the limits that send nothing, which requests need the
// login and which only the peer, and the argument checks.
#include "online/lua_lobby.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "online/network_peer.h"
#include "online/protocol/messages.h"
#include "online/protocol/wire.h"
#include "online/tests/online_fixture.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "util/memfile.h"

namespace {

using bytes = std::vector<uint8_t>;

// Request bytes written field by field.
struct req {
    // Takes a plain number, and the expected requests below spell their ids as literals. A changed
    // id constant therefore fails the tests instead of changing both sides at once.
    explicit req(uint8_t id) { b.push_back(id); }
    req& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    // Lowest byte first, whatever the byte order of the machine: u32(300) adds 44, 1, 0, 0.
    req& u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    req& u64(uint64_t v)
    {
        for (int i = 0; i < 8; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    req& text(const std::string& t)
    {
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
    // Implicit on purpose of use: a chain of calls yields a req&, and this lets it stand directly
    // in a list of bytes.
    operator bytes() const { return b; }
    bytes b;
};

// The script functions' states: one with the lobby functions and out(...).
struct lobby_state : onlinetest::user_state {
    // The base has to build the state first; the lobby functions are then added to its L.
    lobby_state() : onlinetest::user_state(1) { LuaSetUp_Lobby(&L); }
};

// The client is the one global object and outlives each test, while the server, the recorder and
// the script state belong to the fixture. Whatever a test changes in the client has to be undone
// in TearDown(). Requests travel over a connection to the server, so tests pump the client until
// they arrive.
class LobbyRequests : public ::testing::Test {
protected:
    void SetUp() override
    {
        appdata = testsupport::use_temporary_appdata();
        onlinetest::aim(client(), hooks, server.port(), working.path(), user.path(), 0xC0FFEE);
    }
    void TearDown() override
    {
        // The recorder and the server are destroyed after TearDown(), so the connection has to end
        // and the hook pointer has to go before that.
        client().shutdown();
        client().set_hooks(nullptr);
        // Without these resets the next test would begin with this one's login or match, and the
        // tests of the state before the login would prove nothing.
        client().logged_in = false;
        client().login_deadline.disarm();
        client().match.reset();
        client().server_address = net::unassigned_system_address;
    }
    static conline& client() { return online_client(); }

    // The connection stands and the login went out; no reply yet.
    void connect()
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(client().request_login("Ann"));
        // Two things have to happen while the client is pumped: the server learns the client's
        // guid, and the client arms its login deadline. The guid is stored because the connection
        // notice comes once, perhaps in an earlier round than the deadline.
        ASSERT_TRUE(onlinetest::pump_until(client(), [&] {
            if (auto p = server.wait_for(net::ID_NEW_INCOMING_CONNECTION, 1))
                to_client = p->guid;
            return !to_client.is_unassigned() && client().login_deadline.armed();
        }));
        // Takes the login request out of the way, so that it does not show up among the packets
        // requests_of() collects.
        ASSERT_TRUE(server.wait_for(online_id::ID_LOGIN));
    }
    void log_in()
    {
        // Connects, then plays the server's part by hand: the reply is written field by field in
        // the order the client reads it.
        connect();
        stx::memfile::writer w;
        online_wire::write_u8(w, online_id::ID_LOGIN);
        online_wire::write_u8(w, 0);
        online_wire::write_string8(w, "Ann");
        online_wire::write_string8(w, "");
        online_wire::write_u32(w, 0);
        online_wire::write_u32(w, 0);
        server.send(w.buffer(), to_client);
        // The reply still has to cross the connection, so the client is pumped until it has taken
        // effect.
        ASSERT_TRUE(onlinetest::pump_until(client(), [&] { return client().logged_in; }));
    }
    // Runs source, then GetAllTrades() as a marker that goes out whatever
    // the login, and returns the requests that arrived before the marker.
    std::vector<bytes> requests_of(const std::string& source, bool* ok = nullptr)
    {
        bool source_ok = false;
        state.run(source, &source_ok);
        if (ok)
            *ok = source_ok;
        // Relies on requests arriving in the order they were sent. The source must not call
        // GetAllTrades() itself, or collecting would stop at that packet and lose the rest.
        state.run("GetAllTrades()");
        std::vector<bytes> seen;
        const bool marked = onlinetest::pump_until(client(), [&] {
            while (std::unique_ptr<net::packet> p = server.t.receive()) {
                // Ids below this one belong to the network layer, such as connection notices, and
                // are no lobby requests.
                if (p->bytes.empty() || p->bytes[0] < net::ID_USER_PACKET_ENUM)
                    continue;
                if (p->bytes == bytes{online_id::ID_ALL_TRADES})
                    return true;
                seen.push_back(p->bytes);
            }
            // The queue is empty but the marker has not come, so the pump goes round again; seen
            // keeps what was collected.
            return false;
        });
        EXPECT_TRUE(marked) << source;
        return seen;
    }
    // How often the line was logged since the test began.
    size_t logged_count(const std::string& line)
    {
        // Reads the whole log and subtracts what count_before() stored. A line that was never
        // stored counts from the start of the log, earlier tests included.
        size_t n = 0;
        for (const std::string& l : testsupport::log_lines(appdata + "/brx/Log1.txt"))
            n += l == line;
        const auto before = logged_before.find(line);
        return n - (before == logged_before.end() ? 0 : before->second);
    }
    bool logged(const std::string& line) { return logged_count(line) > 0; }
    // Remembers the counts of the lines a test looks for.
    void count_before(std::initializer_list<std::string> lines)
    {
        // Call it once per line. A second call would store the difference instead of the total:
        // with 5 lines at first and 7 later it stores 2, and logged_count() then gives 5 where 0
        // is right.
        for (const std::string& line : lines)
            logged_before[line] = logged_count(line);
    }
    std::map<std::string, size_t> logged_before;

    std::string appdata;
    testsupport::temp_dir working;
    testsupport::temp_dir user;
    nettest::peer server;
    onlinetest::recording_hooks hooks;
    lobby_state state;
    // The client as the server knows it, needed to address the login reply; unassigned until
    // connect() has run.
    net::guid to_client;
};

// Fractions are cut toward zero, values out of range stop at the nearest limit, and NaN becomes 0.
// A plain cast from float would be undefined for the last two.
TEST(LobbyNumbers, UnsignedAndSignedFieldsSaturate)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct conversion {
        float x;
        uint32_t as_unsigned;
        int32_t as_signed;
    };
    // As a float, 4294967295 rounds up to 4294967296, one past the unsigned range, so that case
    // saturates too. The smallest int32 is written as a subtraction because 2147483648 does not
    // fit an int.
    const conversion cases[] = {
        {1.9f, 1, 1},
        {-1.9f, 0, -1},
        {0.0f, 0, 0},
        {4294967295.0f, 4294967295u, 2147483647},
        {5e9f, 4294967295u, 2147483647},
        {-5e9f, 0, -2147483647 - 1},
        {inf, 4294967295u, 2147483647},
        {-inf, 0, -2147483647 - 1},
        {nan, 0, 0},
        {16777216.0f, 16777216u, 16777216},
    };
    for (const conversion& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(lobby_numbers::to_unsigned(c.x), c.as_unsigned);
        EXPECT_EQ(lobby_numbers::to_signed(c.x), c.as_signed);
    }
}

TEST_F(LobbyRequests, NothingGoesOutBeforeThePeerExists)
{
    count_before({"request_rankings(1,2,3)", "JoinBattleQueue(1,2,3,4,5,1)"});
    // A precondition: a peer left over from another test would make the later check on it
    // meaningless.
    ASSERT_FALSE(client().peer);
    bool ok = false;
    state.run("AddToChatChannel(1) SendChat(1, 'x') SendWhisper('1', 'x') JoinBattleQueue(1, 2, 3, 4, 5, true) "
              "LeaveBattleQueue() SetTrade(1, 2, 3, 4) BuyTrade('1') GetOwnTrade() GetAllTrades() PollVote(1, 2) "
              "CreateAlliance('a', 'b', 'c', 1, 2) RequestRankings(1, 2, 3) out(GetPVPMatchInfo())",
              &ok);
    // Without a peer the functions do nothing but still succeed; the script sees no error.
    EXPECT_TRUE(ok);
    EXPECT_FALSE(client().peer) << "no function starts a connection";
    EXPECT_FALSE(logged("request_rankings(1,2,3)"));
    EXPECT_TRUE(logged("JoinBattleQueue(1,2,3,4,5,1)")) << "the queue's line is written whether it is sent or not";
}

TEST_F(LobbyRequests, EachFunctionsBytesWhileLoggedIn)
{
    // Most of these functions send only after the login, so an empty list below means that a limit
    // stopped the request.
    log_in();
    // Chat and whisper texts are cut to 255 bytes and still sent, whereas alliance names and
    // mottos of 256 bytes stop the whole request.
    const std::string long_text(300, 'a');
    const std::string a300 = "'" + long_text + "'";
    const std::string n256 = "'" + std::string(256, 'n') + "'";
    struct request {
        std::string source;
        std::vector<bytes> sent;
    };
    // Byte fields keep the low 8 bits: 300 becomes 44 and 261 becomes 5. In the queue request,
    // true adds 128 to the fourth number, 29 giving 157, and that number must lie from 2 to 29.
    // Ids are hex text: '1A' is 26, and 'zz' reads as 0. A withdrawal is a deposit with the sign
    // turned, and amounts that truncate to 0 or fall below it send nothing. Trades use signed
    // fields, so -1.9 goes out as -1 where other requests would send 0.
    const std::vector<request> cases = {
        {"AddToChatChannel(300)", {req(139).u8(1).u8(44)}},
        {"RemoveFromChatChannel(-1)", {req(139).u8(0).u8(255)}},
        {"SendChat(5, 'hi')", {req(140).u8(5).text("hi")}},
        {"SendChat(5, '')", {}},
        {"SendChat(5, " + a300 + ")", {req(140).u8(5).text(long_text.substr(0, 255))}},
        {"SendChat(-1, 'x')", {}}, // no match
        {"SendWhisper('1A', 'yo')", {req(141).u64(26).text("yo")}},
        {"SendWhisper('zz', 'yo')", {req(141).u64(0).text("yo")}},
        {"SendWhisper('1A', " + a300 + ")", {req(141).u64(26).text(long_text.substr(0, 255))}},
        {"RequestClientList(3)", {req(142).u8(3)}},
        {"JoinBattleQueue(1, 2, 3, 29, 5, true)", {req(143).u32(1).u32(2).u8(3).u8(157).u8(5)}},
        {"JoinBattleQueue(1, 2, 3, 29, 5, false)", {req(143).u32(1).u32(2).u8(3).u8(29).u8(5)}},
        {"JoinBattleQueue(1, 2, 300, 2, 5, false)", {req(143).u32(1).u32(2).u8(44).u8(2).u8(5)}},
        {"JoinBattleQueue(1, 2, 3, 1, 5, true)", {}},
        {"JoinBattleQueue(1, 2, 3, 30, 5, true)", {}},
        {"JoinBattleQueue(-1, 1e12, -0.5, 4, 261, false)",
         {req(143).u32(0).u32(4294967295u).u8(0).u8(4).u8(5)}},
        {"LeaveBattleQueue()", {req(144)}},
        {"CreateAlliance('Wolves', 'WOLF', 'Howl on', 3, 7)",
         {req(152).u8(6).text("Wolves").u8(4).text("WOLF").u8(7).text("Howl on").u32(3).u32(7)}},
        {"CreateAlliance('Wolves', 'WOLVES', 'm', 3, 7)", {}},
        {"CreateAlliance(" + n256 + ", 'W', 'm', 3, 7)", {}},
        {"CreateAlliance('W', 'W', " + n256 + ", 3, 7)", {}},
        {"CreateAlliance('W', 'W', '" + std::string(255, 'n') + "', 3, 7)",
         {req(152).u8(1).text("W").u8(1).text("W").u8(255).text(std::string(255, 'n')).u32(3).u32(7)}},
        {"CreateAlliance('', '', '', -3, 1e10)", {req(152).u8(0).u8(0).u8(0).u32(0).u32(4294967295u)}},
        {"DeleteAlliance()", {req(153)}},
        {"JoinAlliance('Wolves')", {req(154).text("Wolves")}},
        {"JoinAlliance(" + n256 + ")", {}},
        {"LeaveAlliance()", {req(155)}},
        {"RemoveFromAlliance('FF')", {req(156).u64(255)}},
        {"RequestAllianceData('Wolves')", {req(157).text("Wolves")}},
        {"RequestAllAllianceData()", {req(158)}},
        {"RequestAllianceMembers('W')", {req(159).text("W")}},
        {"RequestAllianceMembership(' 0x10')", {req(160).u64(16)}},
        {"SetAllianceLeader('FF')", {req(161).u8(0).u64(255)}},
        {"SetAllianceTreasurer('1')", {req(161).u8(1).u64(1)}},
        {"SetAllianceRecruiter('FFFFFFFFFFFFFFFF')", {req(161).u8(2).u64(~uint64_t{0})}},
        {"SetAllianceMotto('')", {req(162).u8(0)}},
        {"SetAllianceMotto('Go')", {req(162).u8(0).text("Go")}},
        {"SetAllianceMotto(" + n256 + ")", {}},
        {"SetAllianceColor(3)", {req(162).u8(1).u32(3)}},
        {"SetAllianceSymbol(-2)", {req(162).u8(2).u32(0)}},
        {"SetAllianceMemberCap(5e9)", {req(162).u8(3).u32(4294967295u)}},
        {"AllianceBankDeposit(2.9)", {req(163).u32(2)}},
        {"AllianceBankWithdraw(10)", {req(163).u32(uint32_t(-10))}},
        {"AllianceBankWithdraw(0) AllianceBankDeposit(-5) AllianceBankWithdraw(0.9)", {}},
        {"RequestRankings(1, 2, 3)", {req(172).u32(1).u32(2).u32(3)}},
        {"SetTrade(1.9, -1.9, 3, 4)", {req(173).u32(1).u32(uint32_t(-1)).u32(3).u32(4)}},
        {"SetTrade(3e9, -3e9, -0.5, 0)", {req(173).u32(2147483647u).u32(0x80000000u).u32(0).u32(0)}},
        {"BuyTrade('2A')", {req(174).u64(42)}},
        {"GetOwnTrade()", {req(175)}},
        {"PollVote(4, 2)", {req(178).u32(4).u32(2)}},
    };
    for (const request& c : cases) {
        SCOPED_TRACE(c.source);
        bool ok = false;
        // Each case ends with its own marker, so a late packet cannot slip into the next case.
        EXPECT_EQ(requests_of(c.source, &ok), c.sent);
        EXPECT_TRUE(ok);
    }
    EXPECT_TRUE(logged("request_rankings(1,2,3)"));
    // The packet holds 44 for this 300: the line is made from the converted numbers before they
    // are narrowed to bytes.
    EXPECT_TRUE(logged("JoinBattleQueue(1,2,300,2,5,0)")) << "the line has the full values";
    EXPECT_TRUE(logged("JoinBattleQueue(1,2,3,1,5,1)")) << "written also when nothing is sent";
    EXPECT_TRUE(logged("JoinBattleQueue(0,4294967295,0,4,261,0)"));
}

TEST_F(LobbyRequests, BeforeTheLoginOnlyTheQueueTradesPollAndWhispersGoOut)
{
    count_before({"request_rankings(1,2,3)"});
    // Connected but not logged in: the server never answers the login here.
    connect();
    // All in one script, so the comparison also checks that the requests keep the order of the
    // calls. Functions missing from the expected list have to send nothing, and without an error.
    const std::vector<bytes> sent = requests_of(
        "AddToChatChannel(1) SendChat(5, 'x') SendWhisper('2', 'w') RequestClientList(1) "
        "JoinBattleQueue(1, 2, 3, 4, 5, false) LeaveBattleQueue() CreateAlliance('a', 'b', 'c', 1, 2) "
        "DeleteAlliance() SetAllianceLeader('1') SetAllianceColor(1) AllianceBankDeposit(1) RequestRankings(1, 2, 3) "
        "SetTrade(1, 2, 3, 4) BuyTrade('9') GetOwnTrade() PollVote(1, 2)");
    const std::vector<bytes> expected = {
        req(141).u64(2).text("w"),
        req(143).u32(1).u32(2).u8(3).u8(4).u8(5),
        req(144),
        req(173).u32(1).u32(2).u32(3).u32(4),
        req(174).u64(9),
        req(175),
        req(178).u32(1).u32(2),
    };
    EXPECT_EQ(sent, expected);
    EXPECT_FALSE(logged("request_rankings(1,2,3)")) << "no line when nothing was sent";
}

// Leaves the connection guid at its default; a test that needs messages to reach the player sets
// it separately.
conline_match::player match_player(bool is_me, uint64_t user_id, const std::string& name, int32_t level, int32_t race)
{
    conline_match::player p;
    p.is_me = is_me;
    p.user_id = user_id;
    p.name = name;
    p.level = level;
    p.race = race;
    return p;
}

TEST_F(LobbyRequests, MatchChatGoesToTheMatchPlayerOrShowsLocally)
{
    log_in();
    auto match = std::make_shared<conline_match>();
    match->players.resize(3);
    // Chat for player 0 then travels to the test server, where requests_of() can see it.
    match->players[0].connection_guid = client().server_id; // the server stands in for player 0
    match->players[1].connection_guid = net::guid{12345, 0};
    match->players[2] = match_player(true, 77, "Me", 3, 1);
    // Has to agree with the player marked is_me, as -3 means ~2, this index.
    match->own_number = 2;
    client().match = std::move(match);
    // Removes whatever calls the login caused, so that the count below covers the chat alone.
    hooks.calls.clear();
    // Channel -1 is player 0: the text alone, no channel byte; -4 is nobody; -3 is the own player.
    EXPECT_EQ(requests_of("SendChat(-1, 'gg') SendChat(-4, 'no') SendChat(-3, 'me')"), (std::vector<bytes>{req(140).text("gg")}));
    ASSERT_EQ(hooks.calls.size(), 1u);
    const std::string& shown = hooks.calls[0];
    // rfind with position 0 looks only at the start, so this is a test for the prefix.
    EXPECT_EQ(shown.rfind("OnReceivedChat(", 0), 0u) << shown;
    EXPECT_NE(shown.find(",-3,77,Me,me)"), std::string::npos) << "the own line shows with channel ~2: " << shown;
}

TEST_F(LobbyRequests, GetPVPMatchInfoDescribesTheMatch)
{
    // Without a match the script gets nil, not an empty table. Neither a connection nor a login is
    // needed.
    EXPECT_EQ(state.run("out(GetPVPMatchInfo())"), std::vector<std::string>{"nil"});
    auto match = std::make_shared<conline_match>();
    // Larger than a signed 32-bit number can hold, so a signed conversion on the way to the script
    // would show as a negative Type.
    match->match_type = 3000000000u;
    match->map_index = 4;
    // The script counts from 1, so this player is Players[1] and Players[3] is nil. IDs come out
    // as uppercase hex text, the form that SendWhisper and the other functions read back; negative
    // levels and races keep their sign.
    match->players.push_back(match_player(false, 0, "Zero", -2, 1));
    match->players.push_back(match_player(true, 0xABCDEF, "Me", 7, -1));
    client().match = std::move(match);
    EXPECT_EQ(state.run("local m = GetPVPMatchInfo() out(m.Type, m.MapIndex, m.Players[3]) "
                        "for i = 1, 2 do local p = m.Players[i] out(i, p.DisplayName, p.ID, p.Level, p.Race) end"),
              (std::vector<std::string>{"3e+09 4 nil", "1 'Zero' '0' -2 1", "2 'Me' 'ABCDEF' 7 -1"}));
}

TEST_F(LobbyRequests, ArgumentsAreCheckedBeforeAnythingIsSent)
{
    count_before({"JoinBattleQueue(1,2,3,4,5,1)"});
    // Logged in, so that a missing request can only come from the argument check and not from the
    // login rule.
    log_in();
    // Both missing and extra arguments are errors, and types are not converted: BuyTrade wants its
    // id as text, and the queue's last argument has to be a boolean, not 1.
    const char* wrong[] = {
        "GetPVPMatchInfo(1)",
        "RequestClientList('a')",
        "AddToChatChannel()",
        "SendChat('x', 1)",
        "SendWhisper(1, 'x')",
        "JoinBattleQueue(1, 2, 3, 4, 5)",
        "JoinBattleQueue(1, 2, 3, 4, 5, 1)",
        "CreateAlliance('a', 'b', 'c', 1, 'x')",
        "SetAllianceColor('x')",
        "AllianceBankDeposit(true)",
        "SetTrade(1, 2, 3)",
        "BuyTrade(5)",
        "PollVote(1, 2, 3)",
        "LeaveBattleQueue(1)",
    };
    for (const char* source : wrong) {
        SCOPED_TRACE(source);
        // Starts as true, so the false expected below must have been set by the run.
        bool ok = true;
        EXPECT_TRUE(requests_of(source, &ok).empty());
        EXPECT_FALSE(ok);
    }
    bool named = false;
    // Searches within the lines, since the message is only part of one. The spelling has to match
    // the logged text letter for letter.
    for (const std::string& l : testsupport::log_lines(appdata + "/brx/Log1.txt"))
        named = named || l.find("Paramter 1 incorrect type wanted Number got String") != std::string::npos;
    EXPECT_TRUE(named);
    // The call with 1 in place of true would have produced this very line if the check came after
    // the logging.
    EXPECT_FALSE(logged("JoinBattleQueue(1,2,3,4,5,1)")) << "a failed check writes no line";
}

} // namespace
