// The lobby's replies as the pump hands them to the client: what each hook
// receives, the messages the client drops, and replies cut at every byte,
// which reach no hook and leave exactly one malformed-packet line.
#include "online/online.h"

#include <gtest/gtest.h>

#include <set>

#include "online/network_peer.h"
#include "online/protocol/messages.h"
#include "online/tests/online_fixture.h"
#include "testsupport/program_log.h"

namespace {

using namespace online_id;

// A reply written field by field; it remembers the lengths at which a cut
// still leaves a whole message (the end of a to-the-end entry, any byte of a
// rest text).
struct msg {
    // Writes the id as the first byte, so b is never empty and the tests can read the id back from
    // b[0].
    explicit msg(uint8_t id) { b.push_back(id); }
    // Appends the n low bytes of v, lowest first: u16(300) adds 44, then 1. A negative value
    // passed through a cast keeps its two's complement bytes.
    msg& raw(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            b.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    msg& u8(uint8_t v) { return raw(v, 1); }
    msg& u16(uint16_t v) { return raw(v, 2); }
    msg& u32(uint32_t v) { return raw(v, 4); }
    msg& u64(uint64_t v) { return raw(v, 8); }
    msg& bytes(const std::string& t)
    {
        b.insert(b.end(), t.begin(), t.end());
        return *this;
    }
    // The length is cast to a single byte, so the text must stay under 256 bytes for the prefix to
    // match it.
    msg& s8(const std::string& t) { return u8(uint8_t(t.size())).bytes(t); }
    msg& s16(const std::string& t) { return u16(uint16_t(t.size())).bytes(t); }
    msg& s32(const std::string& t) { return u32(uint32_t(t.size())).bytes(t); }
    msg& sv(const std::string& t)
    {
        // Lengths below 128 take one varint byte: the value in bits 1 to 7.
        return u8(uint8_t(t.size() << 1)).bytes(t);
    }
    // Adds a text with no length of its own, which runs to the end of the packet. Any prefix of it
    // is again a valid text, so each of those lengths goes into whole.
    msg& rest(const std::string& t)
    {
        // Must run before bytes() appends, while b.size() is still the start of the text. The
        // first chat reply has 18 bytes before "hi", so 18, 19 and 20 are recorded.
        for (size_t i = 0; i <= t.size(); ++i)
            whole.insert(b.size() + i);
        return bytes(t);
    }
    // A cut here leaves a whole message.
    msg& mark()
    {
        // For entries without a count, which are read until the packet ends: place it before each
        // entry. In "two join the room" it records 1 (the id alone) and 10 (after Ann's entry).
        whole.insert(b.size());
        return *this;
    }
    std::vector<uint8_t> b;
    std::set<size_t> whole;
};

// Appends one alliance record. Only the name varies, so alliance_text fits each record, and m is
// taken by value so that calls nest: the inner call's record comes first in the packet.
msg alliance(msg m, const std::string& name)
{
    return m.s8(name).s8("TG").s8("motto").u64(1).s16("Lee").u64(2).s16("Tre").u64(3).s16("Rec").u32(4).u32(5).u32(
        1705032704).u32(20).u32(3);
}
// What the recording hooks print for the fields after the name; change it together with
// alliance().
const std::string alliance_text = "TG,motto,1,Lee,2,Tre,3,Rec,4,5,1705032704,20,3";

const net::system_address server{net::af_inet, 0x7F000001, 40000};

// Type fills the low 32 bits, then one byte each for players, map, region and order. The later
// fields weigh more when keys are compared: type 0 in region 1 sorts after type 5 in region 0. The
// casts to 64 bits are needed because a plain int cannot be shifted this far.
uint64_t room_key(uint32_t type, uint8_t players, uint8_t map, uint8_t region, uint8_t order)
{
    return type | uint64_t(players) << 32 | uint64_t(map) << 40 | uint64_t(region) << 48 | uint64_t(order) << 56;
}

class LobbyReplies : public ::testing::Test {
protected:
    void SetUp() override
    {
        appdata = testsupport::use_temporary_appdata();
        client.set_hooks(&hooks);
        // The same address deliver() uses by default, so its packets count as coming from the
        // lobby server.
        client.server_address = server;
    }
    // Hands the bytes to the client as the lobby server's packet.
    void deliver(const std::vector<uint8_t>& bytes, net::system_address from = server, net::guid guid = {})
    {
        // The packet goes straight into dispatch(), with no network in between, so a test can
        // check the hooks and the log as soon as deliver() returns.
        net::packet p;
        p.address = from;
        p.guid = guid;
        p.bytes = bytes;
        client.dispatch(p);
    }
    // Counts whole-line matches over the entire log so far. Tests that provoke such lines compare
    // the count before and after, not the total.
    size_t malformed_lines(uint8_t id)
    {
        size_t n = 0;
        for (const std::string& l : testsupport::log_lines(appdata + "/brx/Log1.txt"))
            n += l == "Network: Malformed Packet " + std::to_string(id);
        return n;
    }
    size_t log_count(const std::string& line)
    {
        size_t n = 0;
        for (const std::string& l : testsupport::log_lines(appdata + "/brx/Log1.txt"))
            n += l == line;
        return n;
    }

    std::string appdata;
    // Declared before client and therefore destroyed after it, since the client holds a pointer to
    // it.
    onlinetest::recording_hooks hooks;
    conline client;
};

// One reply with the exact hook calls, in order, that the recorder must hold after it; an empty
// list would mean no call.
struct reply_case {
    const char* what;
    msg m;
    std::vector<std::string> calls;
};

// Shared by the test of whole replies and the test of cut ones. A reply added here needs mark() or
// rest() wherever a shorter prefix is itself a whole message, or the cut test fails.
std::vector<reply_case> whole_replies()
{
    // The longest chat text that still arrives; DroppedReplies sends one byte more.
    const std::string text255(255, 't');
    // Some cases pin rules that the labels do not tell. Signed fields come back from their
    // unsigned bytes: 0xFE arrives as -2. Flags are read differently in the two friend replies: 6
    // in the list and 29 in the single reply both give 0,1,1. A repeated room key keeps its last
    // counts, 7/8 instead of 1/2. A trade whose buyer id is 0 drops the text after it.
    return {
        {"chat", msg(ID_CHAT).u32(1700000000).u8(63).u64(7).s16("Bo").rest("hi"),
         {"OnReceivedChat(1700000000,63,7,Bo,hi)"}},
        {"chat of 255 bytes", msg(ID_CHAT).u32(1).u8(0).u64(7).s16("Bo").rest(text255),
         {"OnReceivedChat(1,0,7,Bo," + text255 + ")"}},
        {"whisper", msg(ID_WHISPER).u32(5).u64(7).s16("Bo").u64(8).s16("Cy").rest("psst"),
         {"OnReceivedWhisper(5,7,Bo,8,Cy,psst)"}},
        {"client list: byte order, equal names in arrival order",
         msg(ID_CLIENT_LIST).u8(2).u32(4).u64(5).s16("bob").u64(6).s16("Anna").u64(3).s16("bob").u64(9).s16("anna"),
         {"OnReceivedClientList(2;Anna=6;anna=9;bob=5;bob=3)"}},
        {"empty client list", msg(ID_CLIENT_LIST).u8(63).u32(0), {"OnReceivedClientList(63;)"}},
        {"two join the room", msg(ID_JOIN_ROOM).mark().sv("Ann").u32(uint32_t(-5)).u8(0xFE).mark().sv("Bo").u32(7).u8(3),
         {"OnPlayerJoinRoom(Ann,-5,-2)", "OnPlayerJoinRoom(Bo,7,3)"}},
        {"two leave the room", msg(ID_LEAVE_ROOM).mark().sv("Ann").mark().sv(""),
         {"OnPlayerLeaveRoom(Ann)", "OnPlayerLeaveRoom()"}},
        {"friend list flags",
         msg(ID_FRIEND_LIST).u32(3).u8(6).u64(10).s16("Al").u8(2).u64(11).s16("Bea").u8(1).u64(12).s16("Cy"),
         {"OnAddFriend(10,Al,0,1,1)", "OnAddFriend(11,Bea,0,2,1)", "OnAddFriend(12,Cy,1,2,1)"}},
        {"friend status", msg(ID_FRIEND_STATUS).u8(2).u64(10), {"OnFriendStatusChange(10,2)"}},
        {"friend added, flags 19", msg(ID_FRIEND).u8(19).u64(10).rest("Al"), {"OnAddFriend(10,Al,1,0,0)"}},
        {"friend added, flags 29", msg(ID_FRIEND).u8(29).u64(10).rest("Al"), {"OnAddFriend(10,Al,0,1,1)"}},
        {"friend deleted, flags 2", msg(ID_FRIEND).u8(2).u64(10), {"OnDeleteFriend(10,1)"}},
        {"one alliance", alliance(msg(ID_ALLIANCE_DATA), "Wolves"), {"OnRequestAllianceData(Wolves," + alliance_text + ")"}},
        {"all alliances", alliance(alliance(msg(ID_ALL_ALLIANCE_DATA).u32(2), "B"), "A"),
         {"OnRequestAllAllianceData(B," + alliance_text + ";A," + alliance_text + ")"}},
        {"no alliances", msg(ID_ALL_ALLIANCE_DATA).u32(0), {"OnRequestAllAllianceData()"}},
        {"members", msg(ID_ALLIANCE_MEMBERS).u32(3).u64(1).s16("bob").u64(2).s16("Anna").u64(3).s16("anna"),
         {"OnRequestAllianceMembers(Anna=2;anna=3;bob=1)"}},
        {"membership", msg(ID_ALLIANCE_MEMBERSHIP).u64(4).s16("Wolves").rest("leader"),
         {"OnRequestAllianceMembership(4,Wolves,leader)"}},
        {"news", msg(ID_NEWS).u32(2).s8("d1").s16("t1").s32("b1").s8("d2").s16("").s32("b2"),
         {"OnNewsResult(d1;t1;b1;d2;;b2)"}},
        {"room counts by key",
         msg(ID_ROOM_COUNTS).mark().u64(room_key(5, 2, 1, 0, 0)).u16(1).u16(2).mark()
             .u64(room_key(2, 2, 1, 0, 0)).u16(3).u16(4).mark()
             .u64(room_key(0, 2, 1, 1, 0)).u16(5).u16(6).mark()
             .u64(room_key(5, 2, 1, 0, 0)).u16(7).u16(8),
         {"OnRoomCounts(" + std::to_string(room_key(2, 2, 1, 0, 0)) + "=3/4;" + std::to_string(room_key(5, 2, 1, 0, 0)) +
          "=7/8;" + std::to_string(room_key(0, 2, 1, 1, 0)) + "=5/6)"}},
        {"rankings", msg(ID_RANKINGS).u32(1).u32(2).u32(3).u32(2).u32(uint32_t(-4)).s16("Al").u32(9).s16("Bo"),
         {"OnRankingResults(1,2,3;-4=Al;9=Bo)"}},
        {"own trade, bought", msg(ID_OWN_TRADE).mark().u32(1).u32(2).u32(3).u32(uint32_t(-4)).u64(9).rest("Cy"),
         {"OnGetOwnTrade(1,2,3,-4,9,Cy)"}},
        {"own trade, not bought", msg(ID_OWN_TRADE).mark().u32(1).u32(2).u32(3).u32(4).u64(0).rest("ignored"),
         {"OnGetOwnTrade(1,2,3,4,0,)"}},
        {"all trades", msg(ID_ALL_TRADES).mark().u64(5).s16("Al").u32(1).u32(2).u32(3).u32(4).mark()
                           .u64(6).s16("").u32(0).u32(0).u32(0).u32(uint32_t(-1)),
         {"OnGetAllTrades(5,Al,1,2,3,4;6,,0,0,0,-1)"}},
        {"no trades", msg(ID_ALL_TRADES), {"OnGetAllTrades()"}},
        {"poll: by number, the later of two", msg(ID_POLL).u32(4).sv("Best map?").u32(3).u32(7).u32(1).sv("Ridge")
                                                 .u32(3).u32(2).sv("Delta").u32(3).u32(5).sv("Fjord"),
         {"OnPollGetResult(4,Best map?;3=5:Fjord;7=1:Ridge)"}},
    };
}

TEST_F(LobbyReplies, EachReplyReachesItsHook)
{
    for (const reply_case& c : whole_replies()) {
        SCOPED_TRACE(c.what);
        // One client and one recorder serve all the cases, so the calls of the previous case must
        // go first.
        hooks.calls.clear();
        deliver(c.m.b);
        EXPECT_EQ(hooks.calls, c.calls);
    }
    EXPECT_EQ(malformed_lines(ID_CHAT), 0u);
    EXPECT_EQ(log_count("OnPlayerLeaveRoom(Ann)"), 1u) << "each name that leaves is logged";
}

// These replies vanish without a trace: no hook call and no malformed-packet line, unlike the cut
// replies below.
TEST_F(LobbyReplies, DroppedReplies)
{
    const std::string text256(256, 't');
    // The values sit just past a limit: channel 63 is accepted in whole_replies() and 64 is not.
    // Two of them also end early, which shows that the limit is checked before the missing fields
    // are read; otherwise a malformed line would appear.
    const std::pair<const char*, msg> dropped[] = {
        {"chat on channel 64, nothing after it", msg(ID_CHAT).u32(1).u8(64)},
        {"chat of 256 bytes", msg(ID_CHAT).u32(1).u8(0).u64(7).s16("Bo").bytes(text256)},
        {"whisper of 256 bytes", msg(ID_WHISPER).u32(1).u64(7).s16("Bo").u64(8).s16("Cy").bytes(text256)},
        {"client list on channel 64", msg(ID_CLIENT_LIST).u8(64).u32(0)},
        {"client list of 20000", msg(ID_CLIENT_LIST).u8(1).u32(20000)},
        {"friend status 3, no id", msg(ID_FRIEND_STATUS).u8(3)},
        {"alliance reply of 3 bytes", msg(ID_CREATE_ALLIANCE).u8(0).u8(0)},
        {"alliance reply of 1 byte", msg(ID_CREATE_ALLIANCE)},
        {"bank reply of 3 bytes", msg(ID_ALLIANCE_BANK).u8(1).u8(0)},
        {"no own trade", msg(ID_OWN_TRADE)},
        {"not a lobby reply", msg(148).u32(1)},
    };
    for (const auto& [what, m] : dropped) {
        SCOPED_TRACE(what);
        deliver(m.b);
    }
    EXPECT_TRUE(hooks.calls.empty());
    for (uint8_t id : {ID_CHAT, ID_WHISPER, ID_CLIENT_LIST, ID_FRIEND_STATUS, ID_CREATE_ALLIANCE, ID_ALLIANCE_BANK})
        EXPECT_EQ(malformed_lines(id), 0u) << int(id);
}

// The byte after the id is read as signed, so 0xFF is -1. The alliance hook receives that number,
// while the bank hook receives 1 for -1 and 0 for 0.
TEST_F(LobbyReplies, TheTwoByteRepliesOfAllianceAndBank)
{
    deliver(msg(ID_CREATE_ALLIANCE).u8(2).b);
    deliver(msg(ID_CREATE_ALLIANCE).u8(0xFF).b);
    deliver(msg(ID_ALLIANCE_BANK).u8(0xFF).b);
    deliver(msg(ID_ALLIANCE_BANK).u8(0).b);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"OnCreateAlliance(2)", "OnCreateAlliance(-1)",
                                                     "OnAllianceBankWithdraw(1)", "OnAllianceBankWithdraw(0)"}));
    // The log keeps the signed number from the packet, not the 1 that the hook received.
    EXPECT_EQ(log_count("OnAllianceBankWithdraw(\"-1\")"), 1u);
    EXPECT_EQ(log_count("OnAllianceBankWithdraw(\"0\")"), 1u);
}

TEST_F(LobbyReplies, ARepliesCutAtEveryByteReachesNoHook)
{
    for (const reply_case& c : whole_replies()) {
        SCOPED_TRACE(c.what);
        const uint8_t id = c.m.b[0];
        // Starts at 1 because an empty packet has no id to name in the log, and stops short of the
        // full length, which EachReplyReachesItsHook covers.
        for (size_t length = 1; length < c.m.b.size(); ++length) {
            SCOPED_TRACE(length);
            // Taken anew for each cut, as the earlier cuts of the same reply have already added
            // lines for this id.
            const size_t lines = malformed_lines(id);
            hooks.calls.clear();
            deliver(std::vector<uint8_t>(c.m.b.begin(), c.m.b.begin() + std::ptrdiff_t(length)));
            // At these lengths a hook may rightly be called, so only the absence of a new
            // malformed line is checked.
            if (c.m.whole.count(length)) {
                EXPECT_EQ(malformed_lines(id), lines) << "a whole, shorter message";
                continue;
            }
            // Entries before the cut must not get through either: "two join the room" cut at 12
            // bytes holds all of Ann's entry, yet no hook may hear of her. The client thus has to
            // read the whole packet before its first call. front() is evaluated only when the
            // check fails, so never on an empty list.
            EXPECT_TRUE(hooks.calls.empty()) << hooks.calls.front();
            EXPECT_EQ(malformed_lines(id), lines + 1);
        }
    }
}

// Allocation is not measured. What shows is that the client finds the packet too short, writes one
// line and calls no hook. The client list claims 19999 because 20000 is already dropped without a
// line; the last poll and the second news claim a huge text length instead of a huge count.
TEST_F(LobbyReplies, HugeCountsAllocateNothingAhead)
{
    // Each claims 4294967295 entries and holds one: dropped whole.
    const msg claims[] = {
        msg(ID_CLIENT_LIST).u8(1).u32(19999).u64(1).s16("a"),
        msg(ID_FRIEND_LIST).u32(0xFFFFFFFF).u8(0).u64(1).s16("a"),
        alliance(msg(ID_ALL_ALLIANCE_DATA).u32(0xFFFFFFFF), "a"),
        msg(ID_ALLIANCE_MEMBERS).u32(0xFFFFFFFF).u64(1).s16("a"),
        msg(ID_NEWS).u32(0xFFFFFFFF).s8("d").s16("t").s32("b"),
        msg(ID_NEWS).u32(1).s8("d").s16("t").u32(0xFFFFFFFF),
        msg(ID_RANKINGS).u32(1).u32(2).u32(3).u32(0xFFFFFFFF).u32(1).s16("a"),
        msg(ID_POLL).u32(1).sv("q").u32(0xFFFFFFFF).u32(1).u32(1).sv("a"),
        msg(ID_POLL).u32(1).u8(0xFF).u8(0xFF).u8(0xFF).u8(0xFF).u8(0x1E),
    };
    for (const msg& m : claims) {
        SCOPED_TRACE(int(m.b[0]));
        // Needed because news and poll occur twice in the list, so the second of each starts from
        // a count that is not zero.
        const size_t lines = malformed_lines(m.b[0]);
        deliver(m.b);
        EXPECT_EQ(malformed_lines(m.b[0]), lines + 1);
    }
    EXPECT_TRUE(hooks.calls.empty());
}

TEST_F(LobbyReplies, MatchChatFromAPlayerShowsWithTheComplementedIndex)
{
    // Another port than the server's, so the client must take the chat as a player's and not the
    // lobby's.
    const net::system_address player_address{net::af_inet, 0x7F000001, 40002};
    deliver(msg(ID_CHAT).bytes("early").b, player_address, net::guid{22, 0});
    EXPECT_TRUE(hooks.calls.empty()) << "no match, no match chat";

    client.match = std::make_shared<conline_match>();
    client.match->players.resize(2);
    // The sender is matched to a player by this guid. Index 1 then shows as channel ~1, which is
    // -2.
    client.match->players[1].connection_guid = net::guid{22, 0};
    client.match->players[1].user_id = 5;
    client.match->players[1].name = "Cy";
    deliver(msg(ID_CHAT).bytes("gg").b, player_address, net::guid{22, 0});
    // Guid 23 belongs to no player, and the next text is one byte over the limit; neither may
    // reach the hook.
    deliver(msg(ID_CHAT).bytes("who").b, player_address, net::guid{23, 0});
    deliver(msg(ID_CHAT).bytes(std::string(256, 'x')).b, player_address, net::guid{22, 0});
    ASSERT_EQ(hooks.calls.size(), 1u);
    // Only the end of the call is compared, because the packet holds nothing but the id and the
    // text and so does not fix what comes before the channel.
    EXPECT_NE(hooks.calls[0].find(",-2,5,Cy,gg)"), std::string::npos) << hooks.calls[0];
}

TEST_F(LobbyReplies, WithoutAnInterfaceTheHooksLinesAreLogged)
{
    // In the same order as the deliveries below. The log has words where the hook gets a number:
    // reply code 2 is "name taken".
    const std::vector<std::string> lines = {"OnAddFriend(\"10,Al\",0,1,1)", "OnDeleteFriend(\"10\",1)",
                                            "OnCreateAlliance(\"name taken\")", "OnRequestAllAllianceData(0)",
                                            "OnPlayerJoinRoom(Ann,3,1)", "OnPlayerLeaveRoom(Ann)",
                                            "OnPollGetResult(4,1)"};
    // Earlier tests may have logged the same lines, so the test looks for exactly one more of
    // each.
    std::vector<size_t> before;
    for (const std::string& line : lines)
        before.push_back(log_count(line));
    client.set_hooks(nullptr);
    deliver(msg(ID_FRIEND_LIST).u32(1).u8(6).u64(10).s16("Al").b);
    deliver(msg(ID_FRIEND).u8(2).u64(10).b);
    deliver(msg(ID_CREATE_ALLIANCE).u8(2).b);
    deliver(msg(ID_ALL_ALLIANCE_DATA).u32(0).b);
    deliver(msg(ID_JOIN_ROOM).sv("Ann").u32(3).u8(1).b);
    deliver(msg(ID_LEAVE_ROOM).sv("Ann").b);
    deliver(msg(ID_POLL).u32(4).sv("q").u32(1).u32(1).u32(0).sv("a").b);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(log_count(lines[i]), before[i] + 1) << lines[i];
}

} // namespace
