// The lobby server's rules, driven through its message handler without
// sockets: who receives a chat line, whispers, client lists, friends and their
// status, queue rooms and their counts, alliances and their offices, rankings,
// trades, polls, news; guests and cut requests; and a restart over the same
// database file.
#include <gtest/gtest.h>

#include <algorithm>

#include "online/protocol/messages.h"
#include "online/server/lobby_service.h"
#include "online/server/tests/lobby_messages.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace online_id;
using lobbytest::build;
using lobbytest::bytes;

// Drives the lobby service in memory: a test passes in request bytes under a connection number,
// empties the outbox and compares the messages byte for byte, or looks into the store behind the
// service. Messages gather until take() is called, so a test that leaves some behind meets them in
// its next check. The base fixture holds the store, the service built on it and the log lines; one
// subclass starts with a ready alliance, another keeps its store in a file so that the service can
// be restarted. The fixed time below makes stamped messages predictable.
constexpr uint32_t chat_time = 1700000000;


// Takes the database name as a parameter so that a subclass can use a file; by default each test
// gets an empty store in memory.
class lobby_rules : public testing::Test {
protected:
    explicit lobby_rules(const std::string& database = ":memory:")
        : db_(std::make_unique<lobby::store>(database)), service_(make_service())
    {
    }

    // Builds a service with default rules on the store that db_ holds at that moment. The
    // constructor calls it once db_ is set; a restart has to put the new store into db_ first.
    std::unique_ptr<lobby::service> make_service()
    {
        return std::make_unique<lobby::service>(
            lobby::rules{}, *db_, [this](const std::string& line) { log_.push_back(line); },
            [] { return chat_time; });
    }

    // Connection number = user id, so the tests can tell them apart easily.
    void login(uint64_t user, const std::string& name)
    {
        service_->connected(user);
        send(user, build(ID_LOGIN).u16(login_version).u64(user).rest(name));
        // A failed ASSERT returns only from this helper; the calling test is marked as failed but
        // goes on.
        ASSERT_TRUE(service_->logged_in(user)) << name;
        // Drops the answers to the login and the status messages it caused, so the next take()
        // shows only what the test itself sets off. Tests that check the login messages send
        // ID_LOGIN themselves.
        take();
    }
    // Leaves the outbox alone, so the messages of several requests add up until take().
    void send(uint64_t from, const bytes& b) { service_->handle(from, b.data(), b.size()); }
    std::vector<lobby::outgoing> take() { return service_->take_outbox(); }
    // What one connection received, in order.
    static std::vector<bytes> to(const std::vector<lobby::outgoing>& out, uint64_t connection)
    {
        std::vector<bytes> got;
        for (const lobby::outgoing& o : out)
            if (o.to == connection)
                got.push_back(o.bytes);
        return got;
    }
    // The one message that connection got for a request, or an empty one.
    bytes answer(uint64_t from, const bytes& request)
    {
        send(from, request);
        // take() empties the outbox for all connections, so messages to others are lost here; a
        // test that wants them calls send() and take() itself.
        const std::vector<bytes> got = to(take(), from);
        // No message and several messages both give the empty result; where silence itself
        // matters, a test can check take().empty().
        return got.size() == 1 ? got[0] : bytes{};
    }

    // Members are built in this order and destroyed in reverse. The service is made from db_ and
    // logs into log_, so both have to stand before service_.
    std::vector<std::string> log_;
    std::unique_ptr<lobby::store> db_;
    std::unique_ptr<lobby::service> service_;
};

// Every request of a logged-in client, with bodies that the server accepts.
const std::vector<bytes>& every_request()
{
    // Built at the first call and then shared. Requests that name another user name 2, so the
    // tests that loop over this list log in Bob under that id first.
    static const std::vector<bytes> all = {
        build(ID_SET_ONLINE_VALUE).u32(1).i32(2),
        build(ID_SET_EMAIL).rest("a@b"),
        build(ID_REFERRAL).u64(2),
        build(ID_CHAT_CHANNEL).u8(chat_join).u8(1),
        build(ID_CHAT).u8(1).rest("hi"),
        build(ID_WHISPER).u64(2).rest("psst"),
        build(ID_CLIENT_LIST).u8(1),
        build(ID_JOIN_ROOM).u32(1).u32(2).u8(3).u8(2).u8(5),
        build(ID_LEAVE_ROOM),
        build(ID_ROOM_COUNTS),
        build(ID_FRIEND).u8(friend_add).u64(2),
        build(ID_CREATE_ALLIANCE).s8("Wolves").s8("WLF").s8("").u32(0).u32(0),
        build(ID_DELETE_ALLIANCE),
        build(ID_JOIN_ALLIANCE).rest("Wolves"),
        build(ID_LEAVE_ALLIANCE),
        build(ID_REMOVE_FROM_ALLIANCE).u64(2),
        build(ID_ALLIANCE_DATA).rest("Wolves"),
        build(ID_ALL_ALLIANCE_DATA),
        build(ID_ALLIANCE_MEMBERS).rest("Wolves"),
        build(ID_ALLIANCE_MEMBERSHIP).u64(2),
        build(ID_SET_ALLIANCE_ROLE).u8(office_treasurer).u64(2),
        build(ID_SET_ALLIANCE_SETTING).u8(setting_color).u32(4),
        build(ID_ALLIANCE_BANK).i32(5),
        build(ID_RANKINGS).u32(1).u32(0).u32(10),
        build(ID_SET_TRADE).i32(1).i32(2).i32(3).i32(4),
        build(ID_BUY_TRADE).u64(2),
        build(ID_OWN_TRADE),
        build(ID_ALL_TRADES),
        build(ID_POLL),
        build(ID_POLL_VOTE).u32(1).u32(1),
        build(ID_NEWS).u32(0).u32(5),
    };
    return all;
}

TEST_F(lobby_rules, GuestsAreAnsweredNothingAndChangeNothing)
{
    login(2, "Bob");
    // Gives the guest's ID_POLL and ID_POLL_VOTE a real poll to act on, since the list votes for
    // option 1 of poll 1.
    db_->add_poll("Poll", {"yes"});
    service_->connected(9); // connected, never logged in
    for (const bytes& request : every_request()) {
        send(9, request);
        EXPECT_TRUE(take().empty()) << "request " << int(request[0]);
    }
    EXPECT_TRUE(db_->alliances().empty());
    EXPECT_TRUE(db_->open_trades().empty());
    // A connection alone makes no account; that takes a login.
    EXPECT_FALSE(db_->account_exists(9));
    // Requests of a guest are dropped without a log line, unlike the cut requests of a logged-in
    // client in the next test.
    EXPECT_TRUE(log_.empty());
}

TEST_F(lobby_rules, ARequestShorterThanItsFieldsIsDroppedWithOneLogLine)
{
    login(1, "Ann");
    login(2, "Bob");
    // The inner loop keeps at least the identifier and stops before the full size, so requests
    // that are an identifier alone, such as ID_POLL, are not sent here.
    for (const bytes& request : every_request()) {
        // Every cut that loses a fixed field; rest texts may end anywhere.
        for (size_t size = 1; size < request.size(); ++size) {
            // The count before the request, because a cut may add one line or none: ID_CHAT with
            // "hi" cut to three bytes is still a complete chat line, "h".
            const size_t lines = log_.size();
            send(1, bytes(request.begin(), request.begin() + std::ptrdiff_t(size)));
            // A cut that is still a complete request may be answered; those answers do not matter
            // here.
            take();
            ASSERT_LE(log_.size(), lines + 1) << "request " << int(request[0]) << " cut to " << size;
            if (log_.size() == lines + 1) {
                EXPECT_EQ(log_.back(), "brx-lobby: malformed message " + std::to_string(request[0]) +
                                           " from connection 1");
            }
        }
    }
    // The alliance request cut inside its tag made nothing.
    EXPECT_TRUE(db_->alliances().empty());
    // The name is whole, but the tag announces three bytes and only two follow.
    const bytes too_short = build(ID_CREATE_ALLIANCE).s8("Wolves").u8(3).rest("WL");
    log_.clear();
    send(1, too_short);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(log_.size(), 1u);
    // A text length that claims more bytes than the message holds allocates nothing and is malformed too.
    send(1, build(ID_CREATE_ALLIANCE).u8(255).rest("short"));
    // Counted since the log was cleared: one line for the short tag, one for the name that
    // announces 255 bytes with five present.
    EXPECT_EQ(log_.size(), 2u);
    EXPECT_TRUE(db_->alliances().empty());
}

TEST_F(lobby_rules, AChatLineReachesEveryMemberOfItsChannelTheSenderIncluded)
{
    login(1, "Ann");
    login(2, "Bob");
    login(3, "Cid");
    send(1, build(ID_CHAT_CHANNEL).u8(chat_join).u8(5));
    send(2, build(ID_CHAT_CHANNEL).u8(chat_join).u8(5));
    send(3, build(ID_CHAT_CHANNEL).u8(chat_join).u8(6));
    EXPECT_TRUE(take().empty()) << "joining is not answered";

    send(1, build(ID_CHAT).u8(5).rest("hello"));
    const std::vector<lobby::outgoing> out = take();
    const bytes line = build(ID_CHAT).u32(chat_time).u8(5).u64(1).s16("Ann").rest("hello");
    // The sender gets the same bytes as the others, with the server's time and the sender's id and
    // name filled in.
    EXPECT_EQ(to(out, 1), std::vector<bytes>{line});
    EXPECT_EQ(to(out, 2), std::vector<bytes>{line});
    EXPECT_TRUE(to(out, 3).empty());

    struct refused {
        uint64_t from;
        bytes request;
        const char* why;
    };
    // Ann is a member of channel 5, so her last two cases fail on the text alone. Cid has joined
    // only channel 6, so his well-formed line to channel 5 fails on membership.
    const refused cases[] = {
        {3, build(ID_CHAT).u8(5).rest("hi"), "not a member of the channel"},
        {1, build(ID_CHAT).u8(64).rest("hi"), "no channel 64"},
        {1, build(ID_CHAT).u8(5), "an empty line"},
        {1, build(ID_CHAT).u8(5).rest(std::string(256, 'x')), "above 255 bytes"},
    };
    for (const refused& c : cases) {
        send(c.from, c.request);
        EXPECT_TRUE(take().empty()) << c.why;
    }
    send(1, build(ID_CHAT).u8(5).rest(std::string(255, 'x')));
    // One copy each for Ann and Bob. Together with the refused 256 bytes above, this pins the
    // limit at exactly 255.
    EXPECT_EQ(take().size(), 2u) << "255 bytes still go out";

    send(2, build(ID_CHAT_CHANNEL).u8(chat_leave).u8(5));
    send(1, build(ID_CHAT).u8(5).rest("anyone?"));
    const std::vector<lobby::outgoing> alone = take();
    // The total is checked besides Ann's own copy, so a line that still went to Bob would show.
    EXPECT_EQ(alone.size(), 1u);
    EXPECT_EQ(to(alone, 1).size(), 1u);
}

TEST_F(lobby_rules, WhispersGoToTheRecipientAndBackToTheSender)
{
    login(1, "Ann");
    login(2, "Bob");
    // Nobody has joined a channel in this test: a whisper is addressed by user id alone.
    send(1, build(ID_WHISPER).u64(2).rest("psst"));
    const std::vector<lobby::outgoing> out = take();
    const bytes whisper = build(ID_WHISPER).u32(chat_time).u64(1).s16("Ann").u64(2).s16("Bob").rest("psst");
    EXPECT_EQ(to(out, 2), std::vector<bytes>{whisper});
    EXPECT_EQ(to(out, 1), std::vector<bytes>{whisper});

    send(1, build(ID_WHISPER).u64(77).rest("anyone?"));
    EXPECT_TRUE(take().empty()) << "nobody of that id is logged in";
    send(1, build(ID_WHISPER).u64(2).rest(std::string(256, 'x')));
    EXPECT_TRUE(take().empty()) << "above 255 bytes";
    send(1, build(ID_WHISPER).u64(1).rest("me"));
    // Sender and recipient are the same connection here, so the copy back to the sender is left
    // out: one message instead of two.
    EXPECT_EQ(take().size(), 1u) << "a whisper to oneself arrives once";
}

TEST_F(lobby_rules, AClientListNamesTheMembersOfAChannelByName)
{
    login(1, "Zed");
    login(2, "Ann");
    login(3, "Bob");
    // Zed has the lower id and Ann the earlier name, so the expected list, with id 2 first, can
    // only come from sorting by name. Channel 63 is the highest one; 64 gets no answer below.
    for (uint64_t user : {1, 2})
        send(user, build(ID_CHAT_CHANNEL).u8(chat_join).u8(63));
    // Bob asks without being in the channel himself; the list is not limited to members.
    EXPECT_EQ(answer(3, build(ID_CLIENT_LIST).u8(63)),
              bytes(build(ID_CLIENT_LIST).u8(63).u32(2).u64(2).s16("Ann").u64(1).s16("Zed")));
    // An existing channel without members is answered with a count of 0, while a channel that does
    // not exist is not answered at all.
    EXPECT_EQ(answer(3, build(ID_CLIENT_LIST).u8(0)), bytes(build(ID_CLIENT_LIST).u8(0).u32(0)));
    EXPECT_EQ(answer(3, build(ID_CLIENT_LIST).u8(64)), bytes{});
    // Logging out leaves every channel.
    service_->disconnected(1);
    // Clears whatever the logout caused, because answer() returns a message only if it is the
    // single one for that connection.
    take();
    EXPECT_EQ(answer(3, build(ID_CLIENT_LIST).u8(63)), bytes(build(ID_CLIENT_LIST).u8(63).u32(1).u64(2).s16("Ann")));
}

TEST_F(lobby_rules, FriendsAreKeptPerUserAndHearOfEachOthersPresence)
{
    login(1, "Ann");
    login(2, "Bob");
    service_->disconnected(2); // Bob has an account, but is away
    take();

    // friend_has_state without friend_state says that Bob is known to be away; for a friend who is
    // online both bits are set.
    EXPECT_EQ(answer(1, build(ID_FRIEND).u8(friend_add_flagged).u64(2)),
              bytes(build(ID_FRIEND).u8(friend_added | friend_first | friend_second | friend_has_state).u64(2).rest("Bob")))
        << "added, flag set, state given: offline";
    // In an accepted answer friend_first shows the flag; here it stands without friend_added and
    // means a refusal, and no name follows the id.
    EXPECT_EQ(answer(1, build(ID_FRIEND).u8(friend_add).u64(99)), bytes(build(ID_FRIEND).u8(friend_first).u64(99)))
        << "an unknown user is refused";
    EXPECT_EQ(answer(1, build(ID_FRIEND).u8(friend_add).u64(1)), bytes(build(ID_FRIEND).u8(friend_first).u64(1)))
        << "oneself is refused";
    // Only Bob was stored; the two refused requests left no row.
    EXPECT_EQ(db_->friends(1).size(), 1u);

    // Bob comes back: his own friend list is empty, Ann hears he is online.
    service_->connected(2);
    // Sent directly and not through login(), which would throw away the messages checked next.
    send(2, build(ID_LOGIN).u16(login_version).u64(2).rest("Bob"));
    std::vector<lobby::outgoing> out = take();
    // Friendship goes one way: Ann added Bob, so she hears of him, while his own list, the last
    // message of his login, is empty.
    EXPECT_EQ(to(out, 1), std::vector<bytes>{build(ID_FRIEND_STATUS).u8(1).u64(2)});
    EXPECT_EQ(to(out, 2).back(), bytes(build(ID_FRIEND_LIST).u32(0)));

    // In a queue room, then out of it, then gone.
    send(2, build(ID_JOIN_ROOM).u32(1).u32(0).u8(0).u8(2).u8(0));
    // The room wants two players, so Bob waits in it alone. Status 2 stands for waiting in a room,
    // 1 for online outside one and 0 for gone.
    EXPECT_EQ(to(take(), 1), std::vector<bytes>{build(ID_FRIEND_STATUS).u8(2).u64(2)});
    send(2, build(ID_LEAVE_ROOM));
    EXPECT_EQ(to(take(), 1), std::vector<bytes>{build(ID_FRIEND_STATUS).u8(1).u64(2)});
    service_->disconnected(2);
    EXPECT_EQ(to(take(), 1), std::vector<bytes>{build(ID_FRIEND_STATUS).u8(0).u64(2)});

    // Ann's list at her next login, then the deletion.
    service_->disconnected(1);
    take();
    service_->connected(1);
    send(1, build(ID_LOGIN).u16(login_version).u64(1).rest("Ann"));
    out = take();
    // friend_list_first carries the flag that friend_add_flagged stored; after a plain friend_add
    // it is absent, as the restart test expects. No state bit is set, because Bob is away.
    EXPECT_EQ(to(out, 1).back(),
              bytes(build(ID_FRIEND_LIST).u32(1).u8(friend_list_first | friend_list_has_state).u64(2).s16("Bob")));
    EXPECT_EQ(answer(1, build(ID_FRIEND).u8(friend_delete).u64(2)), bytes(build(ID_FRIEND).u8(0).u64(2)));
    EXPECT_TRUE(db_->friends(1).empty());
}

TEST_F(lobby_rules, QueueRoomsFillUpToThePlayersWantedAndAreCounted)
{
    login(1, "Ann");
    login(2, "Bob");
    login(3, "Cid");
    // match type 7, level 12, race 3, two players, map 4
    const bytes join = build(ID_JOIN_ROOM).u32(7).u32(12).u8(3).u8(2).u8(4);
    // The first player in a room gets a list that holds only that player.
    EXPECT_EQ(answer(1, join), bytes(build(ID_JOIN_ROOM).var("Ann").i32(12).u8(3)));
    // Level and race differ from Ann's, yet Bob lands in her room: match type, players wanted and
    // map are the same, and those are what bring two players together here.
    send(2, build(ID_JOIN_ROOM).u32(7).u32(30).u8(1).u8(2).u8(4));
    std::vector<lobby::outgoing> out = take();
    // The room is full: after the room messages it becomes a match (the
    // launch's bytes are tested below).
    const std::vector<bytes> to_bob = to(out, 2);
    const std::vector<bytes> to_ann = to(out, 1);
    // Three messages each: the room message and the two steps of the launch. They are not friends,
    // so no status messages are mixed in.
    ASSERT_EQ(to_bob.size(), 3u);
    ASSERT_EQ(to_ann.size(), 3u);
    // The newcomer gets everyone in the room, himself included; those already waiting get only the
    // newcomer.
    EXPECT_EQ(to_bob[0], bytes(build(ID_JOIN_ROOM).var("Ann").i32(12).u8(3).var("Bob").i32(30).u8(1)));
    EXPECT_EQ(to_ann[0], bytes(build(ID_JOIN_ROOM).var("Bob").i32(30).u8(1)));
    for (const std::vector<bytes>* got : {&to_bob, &to_ann}) {
        EXPECT_EQ((*got)[1][0], ID_LAUNCH_GAME);
        EXPECT_EQ((*got)[1][1], 1);
        EXPECT_EQ((*got)[2], bytes({ID_LAUNCH_GAME, 2}));
    }
    // The launched room is gone: Cid opens a new one.
    EXPECT_EQ(answer(3, join), bytes(build(ID_JOIN_ROOM).var("Cid").i32(12).u8(3)));

    // 1 and 30 are out of range as plain numbers. In 0x80 | 1 the high bit is the flag used at the
    // end of this test, which leaves one player wanted, and that is refused too.
    for (uint8_t players : {uint8_t(1), uint8_t(30), uint8_t(0x80 | 1)}) {
        send(1, build(ID_JOIN_ROOM).u32(7).u32(0).u8(0).u8(players).u8(4));
        EXPECT_TRUE(take().empty()) << "players wanted " << int(players);
    }

    // Key bytes: match type 7, players 2, map 4, region 255, order 0.
    EXPECT_EQ(answer(1, build(ID_ROOM_COUNTS)),
              bytes(build(ID_ROOM_COUNTS).u32(7).u8(2).u8(4).u8(255).u8(0).u16(1).u16(1)));

    // A room of three: Ann and Bob wait in it, Ann leaves.
    send(1, build(ID_JOIN_ROOM).u32(7).u32(12).u8(3).u8(3).u8(4));
    // Three players are wanted, so the room stays open with Ann and Bob in it and nothing
    // launches.
    send(2, build(ID_JOIN_ROOM).u32(7).u32(30).u8(1).u8(3).u8(4));
    take();
    send(1, build(ID_LEAVE_ROOM));
    out = take();
    const bytes left = build(ID_LEAVE_ROOM).var("Ann");
    // The one who leaves gets the message too; Cid, in a different room, gets nothing.
    EXPECT_EQ(to(out, 1), std::vector<bytes>{left});
    EXPECT_EQ(to(out, 2), std::vector<bytes>{left});
    EXPECT_TRUE(to(out, 3).empty());
    // The flag opens rooms of their own, listed after those without it.
    send(1, build(ID_JOIN_ROOM).u32(7).u32(12).u8(3).u8(0x80 | 2).u8(4));
    take();
    service_->disconnected(3); // a lost client leaves its room
    EXPECT_EQ(to(take(), 3), std::vector<bytes>{}) << "nothing is sent to a connection that is gone";
    // Bob's room for three and Ann's flagged room for two are left, with one player each. The flag
    // shows as 1 in the fifth key byte and sorts last, although the flagged room wants fewer
    // players; Cid's room went with him.
    EXPECT_EQ(answer(2, build(ID_ROOM_COUNTS)),
              bytes(build(ID_ROOM_COUNTS).u32(7).u8(3).u8(4).u8(255).u8(0).u16(1).u16(1)
                        .u32(7).u8(2).u8(4).u8(255).u8(1).u16(1).u16(1)));
}

TEST_F(lobby_rules, AFullRoomLaunchesItsMembersAsAMatch)
{
    // Replaces the fixture's service, because the default rules set no match seed and each match
    // would then draw a random one. The store stays the same.
    service_ = std::make_unique<lobby::service>(
        [] {
            lobby::rules r;
            r.match_seed = 0x01020304;
            return r;
        }(),
        *db_, [this](const std::string& line) { log_.push_back(line); }, [] { return chat_time; });
    // Indexed by user id minus one. Each launch message carries the addresses of all its players,
    // so the two have to differ for a mix-up to show.
    const net::system_address at[] = {{net::af_inet, 0x7F000001, 5000}, {net::af_inet, 0x0A000002, 0x1234}};
    for (uint64_t user : {1, 2}) {
        service_->connected(user, at[user - 1]);
        send(user, build(ID_LOGIN).u16(login_version).u64(user).rest(user == 1 ? "Ann" : "Bob"));
    }
    // Bob becomes a listener for Ann's status, which the end of the test uses to see that she left
    // the queue.
    send(2, build(ID_FRIEND).u8(friend_add).u64(1));
    take();
    send(1, build(ID_JOIN_ROOM).u32(9).u32(12).u8(3).u8(2).u8(6));
    send(2, build(ID_JOIN_ROOM).u32(9).u32(30).u8(0xFE).u8(2).u8(6));
    const std::vector<lobby::outgoing> out = take();
    // Writes one player's part of the launch message. build starts with an identifier byte, so a
    // dummy 0 goes in first and is cut off again at the end.
    auto player = [&](int i, const std::string& name, int32_t level, uint8_t race) {
        build b(0);
        const auto address = net::to_binary(at[i]);
        for (uint8_t x : address)
            b.u8(x);
        b.u64(uint64_t(i + 1)).u16(0xFFFF).u32(0).u16(0); // the GUID: the connection, no slot
        b.u64(uint64_t(i + 1)).var(name).i32(level).u8(race);
        bytes all = b;
        return bytes(all.begin() + 1, all.end());
    };
    // Both players get the same launch but for one byte, which holds the player count in its low
    // four bits and the receiver's own index above them: 2 | 0 << 4 is 2 for Ann, 2 | 1 << 4 is 18
    // for Bob.
    for (uint64_t own : {0, 1}) {
        SCOPED_TRACE(own);
        bytes want = build(ID_LAUNCH_GAME).u8(1).u32(0x01020304).u32(9).u8(uint8_t(2 | own << 4));
        for (const bytes& b : {player(0, "Ann", 12, 3), player(1, "Bob", 30, 0xFE)})
            want.insert(want.end(), b.begin(), b.end());
        // The map comes last, after all the players.
        want.push_back(6);
        // Picks out the launch messages, as room and status messages for the same connection stand
        // in the same outbox.
        std::vector<bytes> launch;
        for (const bytes& b : to(out, own + 1))
            if (b[0] == ID_LAUNCH_GAME)
                launch.push_back(b);
        EXPECT_EQ(launch, (std::vector<bytes>{want, bytes({ID_LAUNCH_GAME, 2})}));
    }
    const std::vector<bytes> to_bob = to(out, 2);
    const bytes online = build(ID_FRIEND_STATUS).u8(1).u64(1);
    // Searching from the first launch message on means that the status 1 has to come after the
    // launch has begun. If there were no launch, the search would start at the end, find nothing
    // and fail.
    const auto step1 = std::find_if(to_bob.begin(), to_bob.end(), [](const bytes& b) { return b[0] == ID_LAUNCH_GAME; });
    EXPECT_NE(std::find(step1, to_bob.end(), online), to_bob.end()) << "Ann is out of the queue";
    // The seed is logged in decimal: 0x01020304 is 16909060.
    EXPECT_EQ(log_.back(), "brx-lobby: match 1 of 2 players on map 6 with seed 16909060");
    EXPECT_EQ(service_->matches_launched(), 1u);
    // Out of the queue: leaving it sends nothing.
    send(1, build(ID_LEAVE_ROOM));
    EXPECT_TRUE(take().empty());
}

// Each test starts with the alliance Wolves of three members and one outsider. Ann founded it and
// holds all three offices until a test gives some away.
class alliance_rules : public lobby_rules {
protected:
    void SetUp() override
    {
        login(1, "Ann"); // the leader
        login(2, "Bob");
        login(3, "Cid");
        login(4, "Dee"); // never joins
        // After a fatal failure in SetUp the test body does not run, so no test goes on without
        // its alliance.
        ASSERT_EQ(answer(1, create("Wolves", "WLF")), bytes({ID_CREATE_ALLIANCE, 0}));
        send(2, build(ID_JOIN_ALLIANCE).rest("Wolves"));
        send(3, build(ID_JOIN_ALLIANCE).rest("Wolves"));
        take();
    }
    static bytes create(const std::string& name, const std::string& tag)
    {
        return build(ID_CREATE_ALLIANCE).s8(name).s8(tag).s8("Howl").u32(3).u32(7);
    }
    // Reads the store anew at each call. If the alliance is gone the result is a default row with
    // zeros and empty texts, so a check never reads an empty optional.
    lobby::alliance_row wolves() { return db_->alliance("Wolves").value_or(lobby::alliance_row{}); }
};

TEST_F(alliance_rules, CreationAnswersWithItsReplyCode)
{
    struct row {
        uint64_t from;
        bytes request;
        // Signed here, but compared as the one byte that follows the identifier in the answer.
        int8_t code;
    };
    // The rows run in order over one store. The refused ones must leave nothing behind, or the
    // last could not take the name Bears with Dee still free to found it. Bob's names are unused,
    // so only his membership refuses him. "BEARS!" with six bytes is too long for a tag, "BEARS"
    // with five is accepted.
    const row rows[] = {
        {2, create("Bears", "BRS"), alliance_in_alliance},
        {4, create("Wolves", "OTH"), alliance_name_taken},
        {4, create("Bears", "WLF"), alliance_tag_taken},
        {4, create("", "BRS"), 4},
        {4, create("Bears", ""), 4},
        {4, create("Bears", "BEARS!"), 4},
        {4, create("Bears", "BEARS"), alliance_success},
    };
    for (const row& r : rows)
        EXPECT_EQ(answer(r.from, r.request), bytes({ID_CREATE_ALLIANCE, uint8_t(r.code)})) << int(r.code);
    EXPECT_EQ(db_->alliance_of(4), "Bears");
}

TEST_F(alliance_rules, RecordsMembersAndMembershipsAreAnsweredToAnyone)
{
    // Ann appears three times because she holds all three offices. The numbers after that are the
    // two given at creation, the empty bank, the default member cap and the member count of 3.
    const bytes record = build(ID_ALLIANCE_DATA)
                             .s8("Wolves").s8("WLF").s8("Howl")
                             .u64(1).s16("Ann").u64(1).s16("Ann").u64(1).s16("Ann")
                             .u32(3).u32(7).u32(0).u32(lobby::default_member_cap).u32(3);
    EXPECT_EQ(answer(4, build(ID_ALLIANCE_DATA).rest("Wolves")), record);
    EXPECT_EQ(answer(4, build(ID_ALLIANCE_DATA).rest("Nobody")), bytes{}) << "no record for no alliance";
    // The list is a count followed by the records without their own identifier byte, hence begin()
    // + 1.
    bytes all = build(ID_ALL_ALLIANCE_DATA).u32(1);
    all.insert(all.end(), record.begin() + 1, record.end());
    EXPECT_EQ(answer(4, build(ID_ALL_ALLIANCE_DATA)), all);
    EXPECT_EQ(answer(4, build(ID_ALLIANCE_MEMBERS).rest("Wolves")),
              bytes(build(ID_ALLIANCE_MEMBERS).u32(3).u64(1).s16("Ann").u64(2).s16("Bob").u64(3).s16("Cid")));
    // An unknown alliance has no record to send, but its member list is still answered, with a
    // count of 0.
    EXPECT_EQ(answer(4, build(ID_ALLIANCE_MEMBERS).rest("Nobody")), bytes(build(ID_ALLIANCE_MEMBERS).u32(0)));
    EXPECT_EQ(answer(4, build(ID_ALLIANCE_MEMBERSHIP).u64(1)),
              bytes(build(ID_ALLIANCE_MEMBERSHIP).u64(1).s16("Wolves").rest("leader")));
    EXPECT_EQ(answer(4, build(ID_ALLIANCE_MEMBERSHIP).u64(2)),
              bytes(build(ID_ALLIANCE_MEMBERSHIP).u64(2).s16("Wolves").rest("member")));
    // Dee is in no alliance: the name is empty and no office text follows.
    EXPECT_EQ(answer(4, build(ID_ALLIANCE_MEMBERSHIP).u64(4)), bytes(build(ID_ALLIANCE_MEMBERSHIP).u64(4).s16("")));
}

TEST_F(alliance_rules, OfficesDecideWhatMembersMayDo)
{
    // Requests of members without the office change nothing.
    const lobby::alliance_row before = wolves();
    // Bob and Cid are members without an office and Dee is outside, and each tries all five
    // requests. For Cid the removal names himself, so the count of 3 below also shows that a plain
    // member does not get out that way.
    for (uint64_t who : {2, 3, 4}) {
        send(who, build(ID_SET_ALLIANCE_ROLE).u8(office_leader).u64(who));
        send(who, build(ID_SET_ALLIANCE_SETTING).u8(setting_motto).rest("Ours now"));
        send(who, build(ID_SET_ALLIANCE_SETTING).u8(setting_member_cap).u32(400));
        send(who, build(ID_REMOVE_FROM_ALLIANCE).u64(3));
        send(who, build(ID_DELETE_ALLIANCE));
    }
    EXPECT_EQ(wolves().leader, 1u);
    EXPECT_EQ(wolves().motto, before.motto);
    EXPECT_EQ(wolves().member_cap, before.member_cap);
    EXPECT_EQ(db_->member_count("Wolves"), 3u);

    // The leader gives the offices, to members only.
    send(1, build(ID_SET_ALLIANCE_ROLE).u8(office_treasurer).u64(2));
    send(1, build(ID_SET_ALLIANCE_ROLE).u8(office_recruiter).u64(3));
    send(1, build(ID_SET_ALLIANCE_ROLE).u8(office_recruiter).u64(4));
    send(1, build(ID_SET_ALLIANCE_ROLE).u8(3).u64(2));
    // The last two requests, one for the outsider Dee and one with role number 3, leave the
    // offices as the first two set them.
    EXPECT_EQ(wolves().treasurer, 2u);
    EXPECT_EQ(wolves().recruiter, 3u);

    // The recruiter removes plain members, never the treasurer or the leader.
    login(5, "Eve");
    send(5, build(ID_JOIN_ALLIANCE).rest("Wolves"));
    send(3, build(ID_REMOVE_FROM_ALLIANCE).u64(2));
    send(3, build(ID_REMOVE_FROM_ALLIANCE).u64(1));
    EXPECT_EQ(db_->alliance_of(2), "Wolves");
    EXPECT_EQ(db_->alliance_of(1), "Wolves");
    // The same request that failed for Bob and Ann works for Eve, who holds no office.
    send(3, build(ID_REMOVE_FROM_ALLIANCE).u64(5));
    EXPECT_EQ(db_->alliance_of(5), "");

    // The settings, with the member cap between the member count and its bound.
    send(1, build(ID_SET_ALLIANCE_SETTING).u8(setting_motto).rest("Run"));
    send(1, build(ID_SET_ALLIANCE_SETTING).u8(setting_color).u32(9));
    send(1, build(ID_SET_ALLIANCE_SETTING).u8(setting_symbol).u32(10));
    // Eve is out again, so there are three members: a cap of 2 is below that and is refused, while
    // exactly 3 is accepted further down.
    send(1, build(ID_SET_ALLIANCE_SETTING).u8(setting_member_cap).u32(2));
    send(1, build(ID_SET_ALLIANCE_SETTING).u8(setting_member_cap).u32(lobby::max_member_cap + 1));
    send(1, build(ID_SET_ALLIANCE_SETTING).u8(setting_motto).rest(std::string(256, 'm')));
    // The motto of 256 bytes was refused as a whole and not cut to fit, so the earlier one stays.
    EXPECT_EQ(wolves().motto, "Run");
    EXPECT_EQ(wolves().color, 9u);
    EXPECT_EQ(wolves().symbol, 10u);
    EXPECT_EQ(wolves().member_cap, before.member_cap);
    send(1, build(ID_SET_ALLIANCE_SETTING).u8(setting_member_cap).u32(3));
    EXPECT_EQ(wolves().member_cap, 3u);
    send(4, build(ID_JOIN_ALLIANCE).rest("Wolves"));
    EXPECT_EQ(db_->alliance_of(4), "") << "the alliance is full";

    // The leader cannot walk out of members; a treasurer who leaves hands the office back.
    send(1, build(ID_LEAVE_ALLIANCE));
    EXPECT_EQ(db_->alliance_of(1), "Wolves");
    send(2, build(ID_LEAVE_ALLIANCE));
    EXPECT_EQ(db_->alliance_of(2), "");
    // The office falls back to the leader, so no alliance is left with a treasurer who is not a
    // member.
    EXPECT_EQ(wolves().treasurer, 1u);
    // Handing on the leadership, then the new leader deletes the alliance.
    send(1, build(ID_SET_ALLIANCE_ROLE).u8(office_leader).u64(3));
    EXPECT_EQ(wolves().leader, 3u);
    // Ann is still a member but no longer the leader, so her request changes nothing; the same
    // request from Cid works.
    send(1, build(ID_DELETE_ALLIANCE));
    EXPECT_TRUE(db_->alliance("Wolves"));
    send(3, build(ID_DELETE_ALLIANCE));
    EXPECT_FALSE(db_->alliance("Wolves"));
    // Deleting the alliance ended the memberships as well, Ann's included.
    EXPECT_EQ(db_->alliance_of(1), "");
}

TEST_F(alliance_rules, TheBankTakesDepositsFromMembersAndPaysOfficersOnly)
{
    send(1, build(ID_SET_ALLIANCE_ROLE).u8(office_treasurer).u64(2));
    // Withdrawals are answered with their result, deposits not at all.
    const bytes none;
    const bytes paid{ID_ALLIANCE_BANK, 1};
    const bytes refused{ID_ALLIANCE_BANK, 0};
    struct row {
        uint64_t from;
        int32_t amount;
        // Refers to one of the three locals above, which outlive the table.
        const bytes& answer;
        uint32_t bank_after;
    };
    // The rows build on each other, so their order matters: 100 in, 40 out leaves 60, 60 out
    // leaves 0. Two deposits of INT32_MAX then make 4294967294, one below the largest 32-bit
    // value, so 2 more do not fit; that deposit is ignored as a whole and not cut to 1. INT32_MIN
    // is the amount whose negation does not fit into an int32_t.
    const row rows[] = {
        {3, 100, none, 100},          // any member deposits
        {4, 100, none, 100},          // not a member
        {3, -10, refused, 100},       // a plain member may not withdraw
        {2, -40, paid, 60},           // the treasurer may
        {1, -60, paid, 0},            // and the leader
        {1, -1, refused, 0},          // not beyond the bank
        {4, -1, refused, 0},          // not from outside
        {3, 0, none, 0},              // nothing to move
        {1, INT32_MIN, refused, 0},   // the most negative amount does not wrap
        {3, INT32_MAX, none, 2147483647u},
        {2, INT32_MAX, none, 4294967294u},
        {2, 2, none, 4294967294u},    // the bank does not overflow
    };
    for (const row& r : rows) {
        EXPECT_EQ(answer(r.from, build(ID_ALLIANCE_BANK).i32(r.amount)), r.answer) << r.from << " " << r.amount;
        EXPECT_EQ(wolves().bank, r.bank_after) << r.from << " " << r.amount;
    }
}

TEST_F(lobby_rules, RankingsPageThroughTheHoldersOfAnOnlineValue)
{
    const char* names[] = {"Ann", "Bob", "Cid"};
    for (uint64_t user = 1; user <= 3; ++user) {
        login(user, names[user - 1]);
        // The values are 10, 20 and 30 by user id, so the ranking runs opposite to the ids.
        send(user, build(ID_SET_ONLINE_VALUE).u32(9).i32(int32_t(user * 10)));
    }
    // key 9, from 0, two entries: the next offset 2 is below the total 3.
    EXPECT_EQ(answer(1, build(ID_RANKINGS).u32(9).u32(0).u32(2)),
              bytes(build(ID_RANKINGS).u32(9).u32(2).u32(3).u32(2).i32(30).s16("Cid").i32(20).s16("Bob")));
    // The second page starts at the offset the first one returned. Its own next offset, 3, equals
    // the total, which tells the client that the ranking ends here.
    EXPECT_EQ(answer(1, build(ID_RANKINGS).u32(9).u32(2).u32(2)),
              bytes(build(ID_RANKINGS).u32(9).u32(3).u32(3).u32(1).i32(10).s16("Ann")));
    // Nobody holds key 8. The largest possible offset comes back unchanged and does not wrap
    // around to a small one.
    EXPECT_EQ(answer(1, build(ID_RANKINGS).u32(8).u32(0xFFFFFFFFu).u32(5)),
              bytes(build(ID_RANKINGS).u32(8).u32(0xFFFFFFFFu).u32(0).u32(0)));
    // A new login keeps the values: they belong to the account.
    service_->disconnected(1);
    // Works only after the logout above: a second login for an id that is still logged in is
    // refused.
    login(1, "Ann");
    EXPECT_EQ(db_->online_values(1), (std::map<uint32_t, int32_t>{{9, 10}}));
}

TEST_F(lobby_rules, TradesAreOnePerSellerAndBoughtOnce)
{
    login(1, "Ann");
    login(2, "Bob");
    login(3, "Cid");
    EXPECT_EQ(answer(1, build(ID_OWN_TRADE)), bytes{ID_OWN_TRADE}) << "no trade yet";
    send(1, build(ID_SET_TRADE).i32(1).i32(5).i32(2).i32(7));
    send(2, build(ID_SET_TRADE).i32(3).i32(0).i32(4).i32(1)); // nothing offered: no trade
    // Only Ann's offer is listed, so Bob's, with a quantity of 0, was not stored.
    EXPECT_EQ(answer(3, build(ID_ALL_TRADES)), bytes(build(ID_ALL_TRADES).u64(1).s16("Ann").i32(1).i32(5).i32(2).i32(7)));

    send(1, build(ID_BUY_TRADE).u64(1));
    EXPECT_TRUE(take().empty()) << "nobody buys their own offer";
    send(2, build(ID_BUY_TRADE).u64(1));
    // Taken whole, as the message to check goes to the seller and not to the buyer who sent the
    // request.
    const std::vector<lobby::outgoing> out = take();
    const bytes sold = build(ID_OWN_TRADE).i32(1).i32(5).i32(2).i32(7).u64(2).rest("Bob");
    EXPECT_EQ(to(out, 1), std::vector<bytes>{sold}) << "the seller hears of the sale";
    send(3, build(ID_BUY_TRADE).u64(1));
    EXPECT_EQ(db_->trade(1)->buyer, 2u) << "a sold offer stays sold";
    EXPECT_EQ(answer(3, build(ID_ALL_TRADES)), bytes{ID_ALL_TRADES});
    // A sold offer leaves the market, but its seller still sees it together with the buyer.
    EXPECT_EQ(answer(1, build(ID_OWN_TRADE)), sold);

    // A new offer replaces the sold one; a zero quantity withdraws it.
    send(1, build(ID_SET_TRADE).i32(1).i32(1).i32(1).i32(1));
    // The buyer is 0 again: the new offer does not take over the earlier sale.
    EXPECT_EQ(answer(1, build(ID_OWN_TRADE)), bytes(build(ID_OWN_TRADE).i32(1).i32(1).i32(1).i32(1).u64(0)));
    send(1, build(ID_SET_TRADE).i32(1).i32(1).i32(1).i32(0));
    EXPECT_EQ(answer(1, build(ID_OWN_TRADE)), bytes{ID_OWN_TRADE});
}

TEST_F(lobby_rules, OneVotePerUserInTheCurrentPoll)
{
    login(1, "Ann");
    login(2, "Bob");
    // Without a poll the answer is still complete: number 0, an empty text and no options.
    EXPECT_EQ(answer(1, build(ID_POLL)), bytes(build(ID_POLL).u32(0).var("").u32(0))) << "no poll yet";
    db_->add_poll("Old", {"a"});
    // The second poll gets number 2 and becomes the current one, so votes for poll 1 come too
    // late.
    db_->add_poll("Map?", {"Hills", "River"});
    struct vote {
        uint64_t user;
        uint32_t poll;
        uint32_t option;
    };
    // Both vote for option 1, then Ann moves to option 2. Bob's vote for option 3, which does not
    // exist, and his vote in poll 1 are ignored, so his first one stands: one vote for each
    // option.
    for (const vote& v : {vote{1, 2, 1}, vote{2, 2, 1}, vote{1, 2, 2}, vote{2, 2, 3}, vote{2, 1, 1}})
        send(v.user, build(ID_POLL_VOTE).u32(v.poll).u32(v.option));
    EXPECT_EQ(answer(1, build(ID_POLL)),
              bytes(build(ID_POLL).u32(2).var("Map?").u32(2).u32(1).u32(1).var("Hills").u32(2).u32(1).var("River")));
    EXPECT_EQ(db_->poll(1)->options[0].votes, 0u) << "an old poll takes no votes";
}

TEST_F(lobby_rules, NewsComesNewestFirst)
{
    login(1, "Ann");
    db_->add_news({"2026-01-01", "First", "Body one"});
    db_->add_news({"2026-02-01", "Second", "Body two"});
    // The count says how many items follow, two here although five were asked for. Each body has
    // its length in front, 8 bytes in both cases.
    EXPECT_EQ(answer(1, build(ID_NEWS).u32(0).u32(5)),
              bytes(build(ID_NEWS).u32(2).s8("2026-02-01").s16("Second").u32(8).rest("Body two")
                        .s8("2026-01-01").s16("First").u32(8).rest("Body one")));
    EXPECT_EQ(answer(1, build(ID_NEWS).u32(1).u32(1)),
              bytes(build(ID_NEWS).u32(1).s8("2026-01-01").s16("First").u32(8).rest("Body one")));
    // Skipping past the last item is answered with a count of 0, not with silence.
    EXPECT_EQ(answer(1, build(ID_NEWS).u32(2).u32(1)), bytes(build(ID_NEWS).u32(0)));
}

TEST_F(lobby_rules, AClientChangesOnlyItsOwnData)
{
    // Claimed ids in requests never reach another user's data: the request
    // always acts for the connection's own login.
    login(1, "Ann");
    login(2, "Bob");
    send(1, build(ID_SET_TRADE).i32(1).i32(1).i32(1).i32(1));
    send(2, build(ID_SET_TRADE).i32(2).i32(2).i32(2).i32(2));
    ASSERT_EQ(answer(2, build(ID_CREATE_ALLIANCE).s8("Bears").s8("BRS").s8("").u32(0).u32(0)),
              bytes({ID_CREATE_ALLIANCE, 0}));
    // Ann is in no alliance, so neither request can reach Bob's, whether it names him or herself.
    send(1, build(ID_REMOVE_FROM_ALLIANCE).u64(2));
    send(1, build(ID_SET_ALLIANCE_ROLE).u8(office_leader).u64(1));
    EXPECT_EQ(db_->trade(2)->offer_type, 2);
    EXPECT_EQ(db_->alliance("Bears")->leader, 2u);
    EXPECT_EQ(db_->alliance_of(1), "");
    // A second login on the same id is refused, so nobody speaks as another.
    service_->connected(7);
    // Connection number and user id differ here: connection 7 claims user 1, who is still logged
    // in on connection 1.
    send(7, build(ID_LOGIN).u16(login_version).u64(1).rest("Impostor"));
    EXPECT_EQ(to(take(), 7), std::vector<bytes>{build(ID_LOGIN).u8(login_already_logged_in)});
}

class lobby_restart : public lobby_rules {
protected:
    // The base class is built before the members of this class, so the folder has to be static to
    // exist when its path is needed here.
    lobby_restart() : lobby_rules(dir_.file("lobby.db")) {}
    // One folder for the whole class, kept until the program ends. A second test added here would
    // open the same file and find what the first one stored.
    static testsupport::temp_dir dir_;
};
testsupport::temp_dir lobby_restart::dir_;

TEST_F(lobby_restart, ARestartedServerKeepsAccountsFriendsAlliancesTradesAndVotes)
{
    login(1, "Ann");
    login(2, "Bob");
    send(1, build(ID_FRIEND).u8(friend_add).u64(2));
    send(1, build(ID_CREATE_ALLIANCE).s8("Wolves").s8("WLF").s8("Howl").u32(1).u32(2));
    send(2, build(ID_JOIN_ALLIANCE).rest("Wolves"));
    send(1, build(ID_ALLIANCE_BANK).i32(50));
    send(2, build(ID_SET_TRADE).i32(1).i32(2).i32(3).i32(4));
    send(1, build(ID_SET_ONLINE_VALUE).u32(3).i32(-8));
    send(1, build(ID_SET_EMAIL).rest("ann@example.org"));
    send(2, build(ID_REFERRAL).u64(1));
    db_->add_poll("Map?", {"Hills"});
    send(2, build(ID_POLL_VOTE).u32(1).u32(1));
    take();

    // The process ends: the service and its store go, the file stays.
    service_.reset();
    // The old service goes before its store is replaced, as it was built on that store. The new
    // store opens the file before the assignment destroys the old one.
    db_ = std::make_unique<lobby::store>(dir_.file("lobby.db"));
    ASSERT_TRUE(db_->ok()) << db_->error();
    service_ = make_service();

    service_->connected(1);
    // Not through login(), which would drop the very messages that show what was kept.
    send(1, build(ID_LOGIN).u16(login_version).u64(1).rest("Ann"));
    const std::vector<bytes> got = to(take(), 1);
    ASSERT_FALSE(got.empty());
    // The first 1 is the referral count, from Bob naming Ann. The second is the number of online
    // values, followed by the pair of key 3 and value -8.
    EXPECT_EQ(got.front(), bytes(build(ID_LOGIN).u8(login_success).s8("Ann").s8("ann@example.org").u32(1).u32(1).u32(3).i32(-8)))
        << "e-mail, referral count and online values";
    // A plain friend_add set no flag, and Bob has not logged in to the new service, so only
    // friend_list_has_state is set.
    EXPECT_EQ(got.back(), bytes(build(ID_FRIEND_LIST).u32(1).u8(friend_list_has_state).u64(2).s16("Bob")));
    // The names come from the stored accounts, as Bob is not logged in now.
    EXPECT_EQ(answer(1, build(ID_ALLIANCE_MEMBERS).rest("Wolves")),
              bytes(build(ID_ALLIANCE_MEMBERS).u32(2).u64(1).s16("Ann").u64(2).s16("Bob")));
    EXPECT_EQ(db_->alliance("Wolves")->bank, 50u);
    EXPECT_EQ(answer(1, build(ID_ALL_TRADES)), bytes(build(ID_ALL_TRADES).u64(2).s16("Bob").i32(1).i32(2).i32(3).i32(4)));
    EXPECT_EQ(answer(1, build(ID_POLL)), bytes(build(ID_POLL).u32(1).var("Map?").u32(1).u32(1).u32(1).var("Hills")));
}

} // namespace
