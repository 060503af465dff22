// Two machines of a match in lockstep over loopback, their connection through
// a relay that drops, duplicates, delays and reorders datagrams: every turn
// still arrives once and in order, both machines run the same events at the
// same step, and a state change on one machine is caught at its turn on both.
#include "online/online.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

#include "app/records/settings.h"
#include "online/network_peer.h"
#include "online/protocol/messages.h"
#include "platform/tests/lossy_relay.h"
#include "platform/tests/net_peers.h"
#include "testsupport/program_log.h"

namespace {

struct status_hooks : conline_hooks {
    void OnLoginResult(const std::string&) override {}
    void OnServerDisconnected(const std::string&) override {}
    void OnReferralResult(const std::string&) override {}
    void OnServerShutdown(uint32_t) override {}
    void OnAnnouncement(const std::string&) override {}
    void OnGameLaunchStatus(const std::string& text) override { statuses.push_back(text); }
    std::vector<std::string> statuses;
};

// One machine: its client, the step it is at and the events it ran.
struct machine {
    status_hooks hooks;
    conline client;
    uint32_t step = 0;
    bool waiting = false;
    std::ostringstream ran;
    uint32_t hash_offset = 0; // a state change of this machine alone, from hash_change_step on
    uint32_t hash_change_step = 0xFFFFFFFF;
    bool mismatch_seen = false;

    machine(uint32_t own, uint32_t other_index)
    {
        client.set_hooks(&hooks);
        client.peer = std::make_shared<network::peer>();
        net::transport_settings s = nettest::loopback_settings();
        s.timeout_ms = 10000; // the relay's losses must not read as a lost connection
        client.peer->start(s);
        client.match = std::make_shared<conline_match>(1, 1);
        conline_match& m = *client.match;
        m.state = conline_match::state_in_game;
        m.players.resize(2);
        m.own_number = own;
        m.players[own].is_me = true;
        for (uint32_t i = 0; i < 2; ++i) {
            m.players[i].user_id = 500 + i;
            m.players[i].name = i == 0 ? "West" : "East";
            m.players[i].address.ip = 0x7F000001;
            m.players[i].address.port = uint16_t(1 + i);
            m.players[i].turns[0].events.resize(1); // as the launch stores turn 0
        }
        other = other_index;
    }
    // The peer says goodbye while the relay still stands (its shut-down waits for the answer).
    ~machine() { hang_up(); }
    void hang_up()
    {
        client.match.reset();
        client.peer.reset();
    }

    uint32_t state_hash() const { return 1000 + step * 7 + (step >= hash_change_step ? hash_offset : 0); }

    // One frame: submit when the last step ran, read what arrived, try the gate.
    void frame()
    {
        if (!client.match)
            return;
        if (!waiting) {
            std::vector<GInputEvent> pending;
            if (step % 3 == client.match->own_number) { // a scripted order now and then
                pending.emplace_back(GInputEventType::SetStance);
                pending.back().Arguments.emplace_back(uint32_t(step));
            }
            client.submit_local_input(step, state_hash(), pending);
        }
        while (std::unique_ptr<net::packet> p = client.peer->transport().receive())
            if (p->length() > 0 && p->data()[0] == online_id::ID_GAME_INPUT)
                client.receive_turn_input(*p, other);
            else if (p->length() > 0)
                notices.push_back(p->data()[0]);
        if (!client.advance_turn(step)) {
            waiting = true;
            return;
        }
        waiting = false;
        mismatch_seen = client.check_sync(step) || mismatch_seen;
        if (!client.match)
            return;
        ran << step << ":";
        for (uint32_t j = 0; j < 2; ++j) {
            std::vector<GInputEvent> slot;
            client.take_turn_input(step, j, slot);
            for (const GInputEvent& e : slot)
                ran << " " << j << "/" << int(e.Type) << (e.Arguments.empty() ? "" : "@" + std::to_string(e.Arguments[0].id));
        }
        ran << "\n";
        ++step;
    }
    uint32_t other = 0;
    std::vector<int> notices; // what arrived besides turns
    std::string where() const
    {
        std::string s = "step " + std::to_string(step);
        if (client.match)
            for (const auto& p : client.match->players)
                s += " last " + std::to_string(p.last_turn);
        for (int n : notices)
            s += " notice " + std::to_string(n);
        return s;
    }
};

class LockstepPeers : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::use_temporary_appdata();
        quendral_setting().SetDefaults();
        quendral_setting().DoThoroughOutofSyncCheck = true;
    }
    void TearDown() override { quendral_setting().SetDefaults(); }

    // West connects to East through the relay; true when both sides know the other.
    bool connect(machine& west, machine& east, nettest::lossy_relay& relay)
    {
        if (!west.client.peer->connect("127.0.0.1", relay.port()))
            return false;
        net::guid to_east, to_west;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((to_east.is_unassigned() || to_west.is_unassigned()) && std::chrono::steady_clock::now() < end) {
            if (auto p = west.client.peer->transport().receive())
                if (p->data()[0] == net::ID_CONNECTION_REQUEST_ACCEPTED)
                    to_east = p->guid;
            if (auto p = east.client.peer->transport().receive())
                if (p->data()[0] == net::ID_NEW_INCOMING_CONNECTION)
                    to_west = p->guid;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        west.client.match->players[1].connection_guid = to_east;
        east.client.match->players[0].connection_guid = to_west;
        return !to_east.is_unassigned() && !to_west.is_unassigned();
    }

    // Frames on both machines until each has run `steps` steps or the match ended; bounded.
    static void play(machine& a, machine& b, uint32_t steps)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((a.client.match && a.step < steps) || (b.client.match && b.step < steps)) {
            if (std::chrono::steady_clock::now() > end)
                return;
            for (machine* m : {&a, &b})
                if (m->step < steps)
                    m->frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

TEST_F(LockstepPeers, BothMachinesRunTheSameEventsThroughALossyRelay)
{
    machine west(0, 1), east(1, 0);
    nettest::lossy_relay relay(east.client.peer->transport().bound_address().port);
    ASSERT_TRUE(connect(west, east, relay));
    play(west, east, 120);
    ASSERT_EQ(west.step, 120u) << west.where() << " / " << east.where();
    ASSERT_EQ(east.step, 120u) << west.where() << " / " << east.where();
    EXPECT_EQ(west.ran.str(), east.ran.str());
    // Events gathered at step s run at s + 1 in their player's slot.
    EXPECT_NE(west.ran.str().find("\n4: 0/13@3 1/0\n"), std::string::npos) << west.ran.str().substr(0, 200);
    EXPECT_NE(west.ran.str().find("\n5: 0/0 1/13@4\n"), std::string::npos);
    EXPECT_FALSE(west.mismatch_seen || east.mismatch_seen);
    const nettest::lossy_relay::counts c = relay.seen();
    EXPECT_GT(c.dropped, 0u);
    EXPECT_GT(c.duplicated, 0u);
    EXPECT_GT(c.late, 0u);
    EXPECT_GT(c.swapped, 0u);
    relay.calm();
    west.hang_up();
    east.hang_up();
}

TEST_F(LockstepPeers, AStateChangeOnOneMachineIsCaughtAtItsTurnOnBoth)
{
    machine west(0, 1), east(1, 0);
    nettest::lossy_relay relay(east.client.peer->transport().bound_address().port);
    ASSERT_TRUE(connect(west, east, relay));
    east.hash_change_step = 30; // the hash of step 30 travels with turn 31
    east.hash_offset = 1;
    play(west, east, 40);
    for (machine* m : {&west, &east}) {
        EXPECT_TRUE(m->mismatch_seen);
        ASSERT_EQ(m->hooks.statuses.size(), 1u);
        EXPECT_EQ(m->client.match, nullptr) << "the next check ends the match";
    }
    EXPECT_EQ(west.hooks.statuses[0], "out of sync with player \"East\" wanted 1210 got 1211 @31");
    EXPECT_EQ(east.hooks.statuses[0], "out of sync with player \"West\" wanted 1211 got 1210 @31");
    relay.calm();
    west.hang_up();
    east.hang_up();
}

} // namespace
