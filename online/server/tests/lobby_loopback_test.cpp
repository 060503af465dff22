// brx-lobby on loopback with two raw transport clients: they log in, chat on
// a channel, whisper, befriend each other and trade; then a second server
// over the same database file still knows the friendship and the sale.
#include <gtest/gtest.h>

#include <thread>

#include "online/protocol/messages.h"
#include "online/server/lobby.h"
#include "online/server/tests/lobby_messages.h"
#include "platform/tests/net_peers.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace online_id;
using lobbytest::build;
using lobbytest::bytes;

// A raw client: connects, logs in and keeps the server's GUID.
struct client {
    nettest::peer peer;
    net::guid server;

    bool log_in(uint16_t port, uint64_t user, const std::string& name)
    {
        if (peer.t.connect("127.0.0.1", port) != net::connect_result::attempt_started)
            return false;
        std::unique_ptr<net::packet> accepted = peer.wait_for(net::ID_CONNECTION_REQUEST_ACCEPTED);
        if (!accepted)
            return false;
        server = accepted->guid;
        peer.send(build(ID_LOGIN).u16(login_version).u64(user).rest(name), server);
        std::unique_ptr<net::packet> result = peer.wait_for(ID_LOGIN);
        if (!result || result->bytes.size() < 2 || result->bytes[1] != login_success)
            return false;
        // The echo goes back, then the friend list closes the login.
        std::unique_ptr<net::packet> echo = peer.wait_for(ID_ECHO);
        if (echo)
            peer.send(echo->bytes, server);
        return peer.wait_for(ID_FRIEND_LIST) != nullptr;
    }
    void send(const bytes& b) { peer.send(b, server); }
    // The next message with that identifier (bytes), or nothing after 3 s.
    bytes next(uint8_t id)
    {
        std::unique_ptr<net::packet> p = peer.wait_for(id);
        return p ? p->bytes : bytes{};
    }
};

TEST(LobbyLoopback, TwoClientsChatWhisperBefriendAndTrade)
{
    testsupport::temp_dir dir;
    const std::string database = dir.file("lobby.db");
    auto server = std::make_unique<lobby::server>();
    lobby::settings s;
    s.transport = nettest::loopback_settings();
    s.transport.log = [](const std::string&) {};
    s.lifetime_ms = 20000;
    s.database = database;
    s.clock = [] { return uint32_t(1234); };
    ASSERT_TRUE(server->start(s));
    const uint16_t port = server->port();
    std::thread polling([&] { server->run(); });

    client ann;
    client bob;
    ASSERT_TRUE(ann.log_in(port, 1, "Ann"));
    ASSERT_TRUE(bob.log_in(port, 2, "Bob"));

    // Chat: both on channel 3; each line reaches both, the sender included.
    // One connection's messages stay in order, two connections' need not:
    // Ann's list shows that her join has been handled.
    ann.send(build(ID_CHAT_CHANNEL).u8(chat_join).u8(3));
    ann.send(build(ID_CLIENT_LIST).u8(3));
    EXPECT_EQ(ann.next(ID_CLIENT_LIST), bytes(build(ID_CLIENT_LIST).u8(3).u32(1).u64(1).s16("Ann")));
    bob.send(build(ID_CHAT_CHANNEL).u8(chat_join).u8(3));
    bob.send(build(ID_CLIENT_LIST).u8(3));
    EXPECT_EQ(bob.next(ID_CLIENT_LIST), bytes(build(ID_CLIENT_LIST).u8(3).u32(2).u64(1).s16("Ann").u64(2).s16("Bob")));
    ann.send(build(ID_CHAT).u8(3).rest("hello"));
    const bytes line = build(ID_CHAT).u32(1234).u8(3).u64(1).s16("Ann").rest("hello");
    EXPECT_EQ(ann.next(ID_CHAT), line);
    EXPECT_EQ(bob.next(ID_CHAT), line);

    // Whisper: to Bob, and back to Ann.
    ann.send(build(ID_WHISPER).u64(2).rest("psst"));
    const bytes whisper = build(ID_WHISPER).u32(1234).u64(1).s16("Ann").u64(2).s16("Bob").rest("psst");
    EXPECT_EQ(bob.next(ID_WHISPER), whisper);
    EXPECT_EQ(ann.next(ID_WHISPER), whisper);

    // Friends: each befriends the other; Bob hears when Ann leaves.
    ann.send(build(ID_FRIEND).u8(friend_add).u64(2));
    EXPECT_EQ(ann.next(ID_FRIEND),
              bytes(build(ID_FRIEND).u8(friend_added | friend_second | friend_has_state | friend_state).u64(2).rest("Bob")));
    bob.send(build(ID_FRIEND).u8(friend_add_flagged).u64(1));
    EXPECT_EQ(bob.next(ID_FRIEND).size(), 1u + 1u + 8u + 3u);

    // Trade: Ann offers, Bob finds the offer and buys it, Ann hears of the sale.
    ann.send(build(ID_SET_TRADE).i32(1).i32(10).i32(2).i32(20));
    ann.send(build(ID_OWN_TRADE));
    EXPECT_EQ(ann.next(ID_OWN_TRADE), bytes(build(ID_OWN_TRADE).i32(1).i32(10).i32(2).i32(20).u64(0)));
    bob.send(build(ID_ALL_TRADES));
    EXPECT_EQ(bob.next(ID_ALL_TRADES), bytes(build(ID_ALL_TRADES).u64(1).s16("Ann").i32(1).i32(10).i32(2).i32(20)));
    bob.send(build(ID_BUY_TRADE).u64(1));
    EXPECT_EQ(ann.next(ID_OWN_TRADE), bytes(build(ID_OWN_TRADE).i32(1).i32(10).i32(2).i32(20).u64(2).rest("Bob")));

    ann.peer.t.close_connection(ann.server, true);
    EXPECT_EQ(bob.next(ID_FRIEND_STATUS), bytes(build(ID_FRIEND_STATUS).u8(0).u64(1)));

    server->stop();
    polling.join();
    server.reset();

    // A new server over the same file: Bob's friend and Ann's sale are still there.
    server = std::make_unique<lobby::server>();
    ASSERT_TRUE(server->start(s));
    const uint16_t second_port = server->port();
    std::thread second_polling([&] { server->run(); });
    client bob_again;
    ASSERT_TRUE(bob_again.peer.t.connect("127.0.0.1", second_port) == net::connect_result::attempt_started);
    std::unique_ptr<net::packet> accepted = bob_again.peer.wait_for(net::ID_CONNECTION_REQUEST_ACCEPTED);
    ASSERT_TRUE(accepted);
    bob_again.server = accepted->guid;
    bob_again.send(build(ID_LOGIN).u16(login_version).u64(2).rest("Bob"));
    EXPECT_EQ(bob_again.next(ID_FRIEND_LIST),
              bytes(build(ID_FRIEND_LIST).u32(1).u8(friend_list_first | friend_list_has_state).u64(1).s16("Ann")));
    bob_again.send(build(ID_ALL_TRADES));
    EXPECT_EQ(bob_again.next(ID_ALL_TRADES), bytes{ID_ALL_TRADES}) << "the sold offer is off the market";
    server->stop();
    second_polling.join();
}

} // namespace
