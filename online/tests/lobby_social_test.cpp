// Two clients in the lobby on loopback: Ann (the one online client, driven
// by the interface's script functions) and Bob (a client of his own, driven
// through its operations and raw requests) chat, whisper, befriend, trade,
// form an alliance and read the rankings through a real lobby server.
#include "online/lua_lobby.h"

#include <gtest/gtest.h>

#include "online/network_peer.h"
#include "online/protocol/messages.h"
#include "online/tests/online_fixture.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

namespace {

constexpr uint64_t ann_id = 0xA1;
constexpr uint64_t bob_id = 0xB2;

struct lobby_state : onlinetest::user_state {
    lobby_state() : onlinetest::user_state(1) { LuaSetUp_Lobby(&L); }
};

class LobbySocial : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::use_temporary_appdata();
        ASSERT_TRUE(server.started());
        onlinetest::aim(ann(), ann_hooks, server.port(), ann_working.path(), ann_user.path(), ann_id);
        onlinetest::aim(bob, bob_hooks, server.port(), bob_working.path(), bob_user.path(), bob_id);
    }
    void TearDown() override
    {
        ann().shutdown();
        bob.shutdown();
        ann().set_hooks(nullptr);
        ann().logged_in = false;
        server.stop();
    }
    static conline& ann() { return online_client(); }

    void pump_both(int ms)
    {
        onlinetest::pump_until(ann(), [&] {
            bob.update();
            return false;
        }, ms);
    }
    // Runs the request, then pumps both clients until seen() (at most 300 ms);
    // the request goes again up to ten times, since the two clients' messages
    // reach the server in no fixed order.
    bool eventually(const std::function<void()>& request, const std::function<bool()>& seen)
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            request();
            if (onlinetest::pump_until(ann(), [&] {
                    bob.update();
                    return seen();
                }, 300))
                return true;
        }
        return false;
    }
    void ann_runs(const std::string& source)
    {
        bool ok = false;
        ann_state.run(source, &ok);
        EXPECT_TRUE(ok) << source;
    }
    void bob_sends(std::vector<uint8_t> bytes) { EXPECT_TRUE(bob.send_to_server(bytes.data(), bytes.size())); }
    static bool has_call(const onlinetest::recording_hooks& hooks, const std::string& begin, const std::string& end)
    {
        for (const std::string& c : hooks.calls)
            if (c.rfind(begin, 0) == 0 && c.size() >= end.size() && c.compare(c.size() - end.size(), end.size(), end) == 0)
                return true;
        return false;
    }
    static std::vector<uint8_t> u32(std::vector<uint8_t> head, std::initializer_list<uint32_t> values)
    {
        for (uint32_t v : values)
            for (int i = 0; i < 4; ++i)
                head.push_back(uint8_t(v >> (8 * i)));
        return head;
    }

    onlinetest::lobby_thread server;
    testsupport::temp_dir ann_working, ann_user, bob_working, bob_user;
    onlinetest::recording_hooks ann_hooks, bob_hooks;
    conline bob;
    lobby_state ann_state;
};

TEST_F(LobbySocial, TwoClientsChatBefriendTradeAllyAndRank)
{
    ASSERT_TRUE(ann().request_login("Ann"));
    ASSERT_TRUE(bob.request_login("Bob"));
    ASSERT_TRUE(onlinetest::pump_until(ann(), [&] {
        bob.update();
        return ann().logged_in && bob.logged_in;
    }));

    // Both on channel 3; the list shows them by name.
    ann_runs("AddToChatChannel(3)");
    bob_sends({online_id::ID_CHAT_CHANNEL, online_id::chat_join, 3});
    const std::string both = "OnReceivedClientList(3;Ann=" + std::to_string(ann_id) + ";Bob=" + std::to_string(bob_id) + ")";
    ASSERT_TRUE(eventually([&] { ann_runs("RequestClientList(3)"); }, [&] { return ann_hooks.has(both); }));

    // A line reaches everyone on the channel, its sender too.
    const std::string line = ",3," + std::to_string(ann_id) + ",Ann,hello)";
    ann_runs("SendChat(3, 'hello')");
    EXPECT_TRUE(onlinetest::pump_until(ann(), [&] {
        bob.update();
        return has_call(ann_hooks, "OnReceivedChat(", line) && has_call(bob_hooks, "OnReceivedChat(", line);
    }));

    // A whisper reaches its recipient.
    bob.send_whisper(ann_id, "psst");
    EXPECT_TRUE(onlinetest::pump_until(ann(), [&] {
        bob.update();
        return has_call(ann_hooks, "OnReceivedWhisper(",
                        "," + std::to_string(bob_id) + ",Bob," + std::to_string(ann_id) + ",Ann,psst)");
    }));

    // Ann befriends Bob, who is online.
    ann_runs("AddFriend('B2', false)");
    EXPECT_TRUE(onlinetest::pump_until(ann(), [&] {
        bob.update();
        return has_call(ann_hooks, "OnAddFriend(" + std::to_string(bob_id) + ",Bob,", ")");
    }));

    // Bob offers a trade; Ann sees it and buys it; Bob learns who bought.
    bob_sends(u32({online_id::ID_SET_TRADE}, {1, 2, 3, 4}));
    const std::string offer = "OnGetAllTrades(" + std::to_string(bob_id) + ",Bob,1,2,3,4)";
    ASSERT_TRUE(eventually([&] { ann_runs("GetAllTrades()"); }, [&] { return ann_hooks.has(offer); }));
    ann_runs("BuyTrade('B2')");
    const std::string sold = "OnGetOwnTrade(1,2,3,4," + std::to_string(ann_id) + ",Ann)";
    EXPECT_TRUE(eventually([&] { bob_sends({online_id::ID_OWN_TRADE}); }, [&] { return bob_hooks.has(sold); }));

    // Ann founds an alliance, Bob joins it, and both are its members.
    ann_runs("CreateAlliance('Wolves', 'WOLF', 'Howl', 3, 7)");
    EXPECT_TRUE(onlinetest::pump_until(ann(), [&] {
        bob.update();
        return ann_hooks.has("OnCreateAlliance(0)");
    }));
    bob_sends({online_id::ID_JOIN_ALLIANCE, 'W', 'o', 'l', 'v', 'e', 's'});
    const std::string members = "OnRequestAllianceMembers(Ann=" + std::to_string(ann_id) + ";Bob=" + std::to_string(bob_id) + ")";
    EXPECT_TRUE(eventually([&] { ann_runs("RequestAllianceMembers('Wolves')"); }, [&] { return ann_hooks.has(members); }));
    EXPECT_TRUE(eventually([&] { ann_runs("RequestAllAllianceData()"); },
                           [&] { return has_call(ann_hooks, "OnRequestAllAllianceData(Wolves,WOLF,Howl,", ",3,7,0,50,2)"); }));

    // Both hold online value 7; the ranking lists Bob's higher value first.
    ann_runs("User_SetOnlineValue(7, 50)");
    bob_sends({online_id::ID_SET_ONLINE_VALUE, 7, 0, 0, 0, 80, 0, 0, 0});
    EXPECT_TRUE(eventually([&] { ann_runs("RequestRankings(7, 0, 10)"); },
                           [&] { return ann_hooks.has("OnRankingResults(7,2,2;80=Bob;50=Ann)"); }));
}

} // namespace
