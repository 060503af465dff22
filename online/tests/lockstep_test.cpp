// The lockstep exchange on one machine's records: submission, storing with
// gaps, the hand-over, the delay schedule's increases and decreases, the wait
// deadline, the sync check, and turns from peers (their own slot only, also
// while the scenario loads).
#include "online/online.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/records/engine_clock.h"
#include "app/records/settings.h"
#include "online/tests/online_fixture.h"
#include "online/turn_wire.h"
#include "testsupport/program_log.h"

namespace {

// Launch status texts go into the same calls list as the other recorded calls, so a test can
// compare the whole list and see both the exact text and that nothing else was reported.
struct status_hooks : onlinetest::recording_hooks {
    void OnGameLaunchStatus(const std::string& text) override { calls.push_back("OnGameLaunchStatus(" + text + ")"); }
};

// One client with a three-player match and no connection started: slot 1 is the local player,
// while slots 0 and 2 exist only as records that arrive() feeds. Tests read and alter the match
// records directly, so they can set up a turn, delay or hash without playing up to it.
class Lockstep : public ::testing::Test {
protected:
    // Some tests call this again midway to get a fresh match. The client and the recorded hook
    // calls survive such a call, but the settings fall back to their defaults, so a setting has to
    // be changed after it.
    void SetUp() override
    {
        appdata = testsupport::use_temporary_appdata();
        quendral_setting().SetDefaults();
        client.set_hooks(&hooks);
        client.match = std::make_shared<conline_match>(7, 1);
        conline_match& m = *client.match;
        m.state = conline_match::state_in_game;
        m.players.resize(3);
        for (uint32_t i = 0; i < 3; ++i) {
            // Ids and names differ so that expected texts can tell the players apart: the log
            // lines name a player by id (slot 0 is 100), the out-of-sync status by name (slot 2 is
            // "C").
            m.players[i].user_id = 100 + i;
            m.players[i].name = std::string(1, char('A' + i));
            m.players[i].address.ip = 0x7F000001;
            m.players[i].address.port = uint16_t(41000 + i);
            m.players[i].turns[0].events.resize(1); // as the launch stores turn 0
        }
        m.own_number = 1;
        m.players[1].is_me = true;
    }
    // The settings outlive the fixture, so a threshold or switch changed by one test would
    // otherwise leak into the next.
    void TearDown() override { quendral_setting().SetDefaults(); }

    conline_match& match() { return *client.match; }

    // Player's turn as it arrives from its machine.
    void arrive(uint32_t player, uint32_t turn, uint32_t hash, bool ready = false,
                std::optional<turn_wire::delay_change> change = {}, GInputEventType type = GInputEventType::None)
    {
        // The turn goes through the real writer and reader, so the wire format is exercised as
        // well. The sender is not part of the message: the slot is passed beside the bytes, as the
        // caller knows it from the connection.
        turn_wire::turn_message m;
        m.turn = turn;
        m.state_hash = hash;
        m.ready = ready;
        m.change = change;
        m.events.emplace_back(type);
        net::packet p;
        p.bytes = turn_wire::write_turn(m);
        client.receive_turn_input(p, player);
    }
    // Every player's turn is there, the local one by its submission.
    void complete_turn(uint32_t step, bool ready = false)
    {
        // The local turn number comes from step plus input delay, and the peers' turns are
        // computed the same way, so all three land on one turn: step 5 with delay 1 fills turn 6.
        // Equal hashes keep the players in sync. The ready flag goes to the peers only; the client
        // works out its own.
        std::vector<GInputEvent> none;
        client.submit_local_input(step, 1, none);
        for (uint32_t p : {0u, 2u})
            arrive(p, step + match().input_delay, 1, ready);
    }
    // Counts whole lines that match exactly, so an expected 1 also shows that the message was not
    // repeated.
    size_t logged(const std::string& line)
    {
        const auto lines = testsupport::log_lines(appdata + "/brx/Log1.txt");
        return size_t(std::count(lines.begin(), lines.end(), line));
    }

    std::string appdata;
    status_hooks hooks;
    conline client;
};

TEST_F(Lockstep, SubmissionSendsOneTurnPerStep)
{
    std::vector<GInputEvent> pending;
    // With the starting delay of 1, the input of step 0 is stored for turn 1.
    client.submit_local_input(0, 77, pending);
    conline_match::player& me = match().players[1];
    ASSERT_EQ(me.last_turn, 1u);
    ASSERT_EQ(me.turns.at(1).events.size(), 1u) << "an empty step sends one event of type 0";
    EXPECT_EQ(me.turns.at(1).events[0].Type, GInputEventType::None);
    EXPECT_EQ(me.turns.at(1).state_hash, 77u);
    // The turn number through the event count takes 10 bytes and the single empty event 5. The
    // message is counted once, not once per peer.
    EXPECT_EQ(client.turn_bytes_sent(), 15u);

    // 300 events: the first 255 go out in order; the rest are lost.
    for (int i = 0; i < 300; ++i) {
        pending.emplace_back(GInputEventType::SetStance);
        pending.back().Arguments.emplace_back(uint32_t(i));
    }
    client.submit_local_input(1, 78, pending);
    // The queue is emptied although 45 events did not fit. They are not held back for later
    // either: the next submission's turn 3 holds nothing but its own Pause.
    EXPECT_TRUE(pending.empty());
    ASSERT_EQ(me.turns.at(2).events.size(), 255u);
    EXPECT_EQ(me.turns.at(2).events[254].Arguments[0].id, 254u);

    // Names and texts the wire cannot carry are refused here, the others go.
    GInputEvent long_name(GInputEventType::Actioner);
    long_name.NamedArguments.emplace(std::string(256, 'n'), GScriptValue());
    GInputEvent long_text(GInputEventType::SetGameValue);
    long_text.Arguments.emplace_back(std::string(70000, 't').c_str());
    // The acceptable event sits between the two refused ones, so this shows that a refusal neither
    // ends the loop nor takes its neighbours along.
    pending = {long_name, GInputEvent(GInputEventType::Pause), long_text};
    EXPECT_NO_THROW(client.submit_local_input(2, 79, pending));
    ASSERT_EQ(me.turns.at(3).events.size(), 1u);
    EXPECT_EQ(me.turns.at(3).events[0].Type, GInputEventType::Pause);
    EXPECT_EQ(logged("Input Event refused: too long for the network (2)"), 1u);

    // Without a match nothing happens.
    client.match.reset();
    pending.assign(1, GInputEvent(GInputEventType::Pause));
    client.submit_local_input(3, 0, pending);
    // The events stay with the caller here, unlike a normal submission, which empties the list.
    EXPECT_EQ(pending.size(), 1u);
}

TEST_F(Lockstep, StoringFillsGapsAndIgnoresOldTurns)
{
    conline_match::player& a = match().players[0];
    // The last stored turn is 0, so turns 1 and 2 are made up before 3 is stored. Their hash of 0
    // keeps them out of the sync check, which compares no zero hash.
    arrive(0, 3, 9);
    EXPECT_EQ(a.last_turn, 3u);
    EXPECT_EQ(logged("Adding fake input for player 100 1"), 1u);
    EXPECT_EQ(logged("Adding fake input for player 100 2"), 1u);
    EXPECT_EQ(a.turns.at(2).state_hash, 0u);
    EXPECT_FALSE(a.turns.at(2).ready);
    ASSERT_EQ(a.turns.at(2).events.size(), 1u);
    EXPECT_EQ(a.turns.at(3).state_hash, 9u);

    // A late, repeated or reordered turn changes nothing.
    arrive(0, 9, 11);
    arrive(0, 7, 12, false, {}, GInputEventType::Pause);
    arrive(0, 9, 13, false, {}, GInputEventType::Pause);
    EXPECT_EQ(a.last_turn, 9u);
    EXPECT_EQ(a.turns.at(7).state_hash, 0u);
    EXPECT_EQ(a.turns.at(9).state_hash, 11u);
    EXPECT_EQ(a.turns.at(9).events[0].Type, GInputEventType::None);

    // A turn far ahead would make every turn before it be filled: more than
    // 64 filled turns are refused.
    arrive(0, 10 + 65, 1);
    arrive(0, (1u << 30) - 1, 1);
    EXPECT_EQ(a.last_turn, 9u);
    EXPECT_EQ(logged("Network: turn 75 too far ahead from player 100"), 1u);
    arrive(0, 10 + 64, 1);
    EXPECT_EQ(a.last_turn, 74u);

    // A new record with last_turn "none" is filled from turn 0.
    conline_match::player fresh;
    // Counting on from "none" must give turn 0, so storing turn 2 adds fillers for 0 and 1 and
    // leaves three records.
    fresh.last_turn = conline_match::no_turn;
    std::vector<GInputEvent> events(1);
    EXPECT_TRUE(match().store_player_turn(fresh, 2, 5, events, true));
    EXPECT_EQ(fresh.turns.size(), 3u);
    EXPECT_TRUE(fresh.turns.at(2).ready);
}

TEST_F(Lockstep, PeersFillOnlyTheirOwnSlotAndForeignMessagesAreDropped)
{
    arrive(2, 1, 5, false, {}, GInputEventType::Pause);
    arrive(1, 1, 6, false, {}, GInputEventType::Unpause); // claims the local slot
    // Slot 3 is one past the last of the three players, so the index has to be checked before a
    // record is touched.
    arrive(3, 1, 6);                                      // no such player
    EXPECT_EQ(match().players[2].turns.at(1).events[0].Type, GInputEventType::Pause);
    EXPECT_FALSE(match().players[1].turns.count(1)) << "a peer never writes the local player's turns";
    EXPECT_FALSE(match().players[0].turns.count(1));

    // A value of an unknown kind drops the whole message.
    net::packet p;
    turn_wire::turn_message m;
    m.turn = 2;
    m.events.emplace_back(GInputEventType::Pause);
    p.bytes = turn_wire::write_turn(m);
    // The bytes are altered by hand after writing. The message is dropped as a whole: the Pause is
    // not kept, last_turn does not move, no filler is made for turn 1, and the caller sees no
    // exception.
    p.bytes[13] = 1;
    p.bytes.insert(p.bytes.end(), {0, 9});
    client.receive_turn_input(p, 0);
    EXPECT_EQ(match().players[0].last_turn, 0u);
    // No event at all (no writer sends that) stores the empty event.
    p.bytes = turn_wire::write_turn(m);
    p.bytes.resize(10);
    p.bytes[9] = 0;
    client.receive_turn_input(p, 0);
    ASSERT_EQ(match().players[0].turns.at(2).events.size(), 1u);
    EXPECT_EQ(match().players[0].turns.at(2).events[0].Type, GInputEventType::None);
    // A cut one throws past the end, for the pump's malformed-packet line.
    p.bytes.resize(8);
    // Turn 2 is already stored, yet the message throws instead of being ignored as old, so reading
    // comes before the check of the turn number. The exception leaves receive_turn_input, and its
    // caller must catch it.
    EXPECT_THROW(client.receive_turn_input(p, 0), stx::abstract_reader::past_end_exception);
}

// The order matters: advance_turn() must first report that the turn is complete, then
// take_turn_input() moves each slot's events out.
TEST_F(Lockstep, TheGateHandsOverEachPlayersTurn)
{
    std::vector<GInputEvent> pending(1, GInputEvent(GInputEventType::Pause));
    client.submit_local_input(0, 1, pending);
    EXPECT_TRUE(client.advance_turn(0)) << "turn 0 is stored at launch";
    arrive(0, 1, 1, false, {}, GInputEventType::SelectGroup);
    EXPECT_FALSE(client.advance_turn(1)) << "player 2's turn 1 is missing";
    arrive(2, 1, 1, false, {}, GInputEventType::ClearSelection);
    EXPECT_TRUE(client.advance_turn(1));

    // One slot more than there are players, to show that asking for a player who does not exist
    // leaves the list empty.
    std::vector<std::vector<GInputEvent>> slots(4);
    for (uint32_t j = 0; j < 4; ++j)
        client.take_turn_input(1, j, slots[j]);
    EXPECT_EQ(slots[0][0].Type, GInputEventType::SelectGroup);
    EXPECT_EQ(slots[1][0].Type, GInputEventType::Pause);
    EXPECT_EQ(slots[2][0].Type, GInputEventType::ClearSelection);
    EXPECT_TRUE(slots[3].empty());
    EXPECT_TRUE(match().players[0].turns.empty()) << "turns up to the handed one are forgotten";

    // A player who dropped out is skipped by the gate and hands nothing over.
    match().players[2].address = net::unassigned_system_address;
    std::vector<GInputEvent> none;
    client.submit_local_input(1, 1, none);
    arrive(0, 2, 1);
    EXPECT_TRUE(client.advance_turn(2));
    // The list starts with an event in it, so that "left untouched" can be told from "cleared".
    std::vector<GInputEvent> kept(1, GInputEvent(GInputEventType::Unpause));
    arrive(2, 2, 1);
    client.take_turn_input(2, 2, kept);
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].Type, GInputEventType::Unpause);
}

// Each turn the gate finds incomplete counts as one wait, and enough waits put a raised delay into
// pending_delay_changes. The cases show that the threshold is not the only condition: with 5, the
// change comes at the eighth wait, and a delay of 2 is not raised within the 20 turns.
TEST_F(Lockstep, WaitsScheduleAnIncrease)
{
    struct schedule_case {
        uint32_t threshold;
        uint32_t initial_delay;
        uint32_t waits_to_schedule; // 0: never
    };
    for (const schedule_case c : {schedule_case{10, 1, 10}, schedule_case{5, 1, 8}, schedule_case{10, 2, 0},
                                  schedule_case{10, 0, 10}}) {
        // A fresh match per case, since the waits of the previous one would count on. It has to
        // precede the threshold, which it resets.
        SetUp();
        quendral_setting().DelayInputThreshhold = c.threshold;
        match().input_delay = c.initial_delay;
        // Distinct waiting turns, each waiting over two frames (counted once).
        uint32_t scheduled_at = 0;
        for (uint32_t turn = 1; turn <= 20 && !scheduled_at; ++turn) {
            // With no stored turns at all, the gate is bound to fail for this turn.
            for (uint32_t p = 0; p < 3; ++p)
                match().players[p].turns.clear();
            EXPECT_FALSE(client.advance_turn(turn));
            EXPECT_FALSE(client.advance_turn(turn));
            if (!match().pending_delay_changes.empty())
                scheduled_at = turn;
        }
        const std::string what = "threshold " + std::to_string(c.threshold) + " delay " +
                                 std::to_string(c.initial_delay);
        EXPECT_EQ(scheduled_at, c.waits_to_schedule) << what;
        if (!scheduled_at)
            continue;
        // The change is set for 8 turns after the wait that caused it, which leaves time for it to
        // reach the peers: a wait at turn 10 with delay 1 gives turn 18 and delay 2.
        EXPECT_EQ(match().pending_delay_changes,
                  (std::map<uint32_t, uint32_t>{{scheduled_at + 8, c.initial_delay + 1}}))
            << what;
        // The short window starts anew (the turn's second frame enters it again);
        // the long one holds every turn up to the waiting one.
        EXPECT_EQ(match().waited_turns_80, (std::set<uint32_t>{scheduled_at})) << what;
        EXPECT_EQ(match().waited_turns_240.size(), scheduled_at + 1) << what;
    }
    quendral_setting().AutoChangeMultplayerInputDelay = false;
    SetUp();
    // SetUp() restores the default settings, so the switch has to be turned off after it to hold
    // for this match.
    quendral_setting().AutoChangeMultplayerInputDelay = false;
    for (uint32_t turn = 1; turn <= 20; ++turn)
        client.advance_turn(turn);
    EXPECT_TRUE(match().pending_delay_changes.empty());
}

// A delay change passes through three stages: pending until the next submission carries it out,
// then in delay_schedule under the turn it applies from, and at last in input_delay when the gate
// opens for that turn. The machines must switch at the same turn, or their inputs would land on
// different ones.
TEST_F(Lockstep, AnIncreaseTravelsAndSkipsOneTurn)
{
    match().pending_delay_changes[9] = 2;
    std::vector<GInputEvent> none;
    client.submit_local_input(0, 1, none); // the change rides on turn 1
    EXPECT_TRUE(match().pending_delay_changes.empty());
    EXPECT_EQ(match().delay_schedule, (std::map<uint32_t, uint32_t>{{9, 2}}));

    // A receiver takes the change into its schedule; one for a past turn is refused.
    arrive(0, 1, 1, false, turn_wire::delay_change{9, 2});
    arrive(2, 5, 1, false, turn_wire::delay_change{4, 2});
    EXPECT_EQ(logged("recieved input_delay changed from 1 2 9"), 1u);
    EXPECT_EQ(logged("recieved invalid input_delay changed from 1 2 4"), 1u);
    EXPECT_EQ(match().delay_schedule.size(), 1u);

    // Player 2 already has turns up to 5, so its turns 2 to 5 sent here are ignored as old and
    // only 6 to 9 are new.
    for (uint32_t step = 1; step < 9; ++step)
        complete_turn(step);
    // The steps up to 8 were submitted beforehand with delay 1, since only opening the gate for
    // turn 9 raises the delay.
    for (uint32_t step = 1; step <= 9; ++step)
        ASSERT_TRUE(client.advance_turn(step)) << step;
    EXPECT_EQ(match().input_delay, 2u);
    EXPECT_EQ(logged("increasing input_delay from 1 to 2 9"), 1u);
    EXPECT_TRUE(match().delay_schedule.empty());
    // The next submission is for turn 9 + 2: turn 10 is skipped and filled empty.
    complete_turn(9);
    EXPECT_EQ(match().players[1].last_turn, 11u);
    EXPECT_EQ(match().players[1].turns.at(10).state_hash, 0u);
    EXPECT_TRUE(client.advance_turn(10));
}

TEST_F(Lockstep, ReadyPlayersLowerTheDelayAfterTurn240)
{
    match().input_delay = 2;
    // With delay 2, step 0 is submitted for turn 2. Turn 1 therefore has no input of its own and
    // is put in place by hand.
    for (uint32_t p = 0; p < 3; ++p)
        match().players[p].turns[1].events.resize(1);
    // Steps 0 to 241 give turns 2 to 243, and the peers report ready from turn 241 on. That makes
    // 241 the first turn on which the delay can fall.
    for (uint32_t step = 0; step < 242; ++step)
        complete_turn(step, step + 2 > 240);
    for (uint32_t step = 0; step <= 240; ++step)
        ASSERT_TRUE(client.advance_turn(step)) << step;
    EXPECT_EQ(match().input_delay, 2u) << "not at turn 240";
    ASSERT_TRUE(client.advance_turn(241));
    EXPECT_EQ(match().input_delay, 1u);
    EXPECT_EQ(logged("decreasing input_delay from 2 to 1 241 0"), 1u);
    EXPECT_EQ(match().waited_turns_240.size(), 240u) << "turns 1 to 240 count as waited";
    // The local ready flag is false again while those turns are in the window
    // (turn 243 went out before the decrease).
    std::vector<GInputEvent> none;
    // With the delay now 1, step 243 goes to turn 244, directly after the last one sent, so
    // nothing is filled.
    client.submit_local_input(243, 1, none);
    EXPECT_TRUE(match().players[1].turns.at(243).ready);
    EXPECT_FALSE(match().players[1].turns.at(244).ready);
}

TEST_F(Lockstep, AfterADecreaseTheStepsEventsWaitForTheNextTurn)
{
    // Turn 2 went out already (the delay was 2); the delay is now 1.
    std::vector<GInputEvent> none;
    match().input_delay = 2;
    client.submit_local_input(0, 1, none);
    match().input_delay = 1;
    std::vector<GInputEvent> pending(1, GInputEvent(GInputEventType::Pause));
    // Step 1 plus delay 1 is turn 2 again, which the peers may already have, so it cannot be
    // changed. The client takes the Pause and holds it back; the caller's list is emptied as
    // usual.
    client.submit_local_input(1, 1, pending);
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(match().players[1].last_turn, 2u);
    ASSERT_EQ(match().players[1].turns.at(2).events.size(), 1u);
    EXPECT_EQ(match().players[1].turns.at(2).events[0].Type, GInputEventType::None);

    pending.assign(1, GInputEvent(GInputEventType::Unpause));
    client.submit_local_input(2, 1, pending);
    const auto& carried = match().players[1].turns.at(3).events;
    // Step 2 goes to turn 3, the first one not yet sent. The held event comes before the new one,
    // which keeps the order in which the player gave them.
    ASSERT_EQ(carried.size(), 2u);
    EXPECT_EQ(carried[0].Type, GInputEventType::Pause);
    EXPECT_EQ(carried[1].Type, GInputEventType::Unpause);

    // Carried events do not outlive their match.
    match().input_delay = 0;
    pending.assign(1, GInputEvent(GInputEventType::Pause));
    client.submit_local_input(3, 1, pending);
    SetUp();
    client.submit_local_input(0, 1, none);
    EXPECT_EQ(match().players[1].turns.at(1).events[0].Type, GInputEventType::None);
}

TEST_F(Lockstep, AWaitArmsItsDeadlineOnce)
{
    // The two turns lie on either side of a limit: a wait at turn 39 gets two minutes, one at turn
    // 40 half a minute.
    for (const auto& [turn, ms] : {std::pair<uint32_t, int64_t>{39, 120000}, {40, 30000}}) {
        SetUp();
        const int64_t before = engine_clock::now();
        EXPECT_FALSE(client.advance_turn(turn));
        const int64_t armed = match().wait_deadline.time;
        // The clock runs on during the call, so the deadline is bracketed: at least the wait time
        // after the reading before the call, and at most that time after a reading taken later.
        EXPECT_GE(armed - before, engine_clock::from_ms(ms)) << turn;
        EXPECT_LE(armed - engine_clock::now(), engine_clock::from_ms(ms)) << turn;
        EXPECT_FALSE(client.advance_turn(turn));
        EXPECT_EQ(match().wait_deadline.time, armed) << "a further wait does not move it";
        // Jumping from turn 0 straight to turn 39 or 40 works because the gap stays below the
        // limit of 64 filled turns.
        for (uint32_t p : {0u, 2u})
            arrive(p, turn, 1);
        std::vector<GInputEvent> none;
        client.submit_local_input(turn - 1, 1, none);
        EXPECT_TRUE(client.advance_turn(turn));
        // The deadline is cleared once the gate opens, so the next wait gets its full time.
        EXPECT_FALSE(match().wait_deadline.is_armed());
    }
}

TEST_F(Lockstep, TheSyncCheckReportsTheFirstMismatchOnce)
{
    // Writes the hashes straight into the records of the three players; the middle one is the
    // local player's, against which the others are compared.
    auto hashes = [&](uint32_t turn, uint32_t a, uint32_t me, uint32_t c) {
        match().players[0].turns[turn].state_hash = a;
        match().players[1].turns[turn].state_hash = me;
        match().players[2].turns[turn].state_hash = c;
    };
    hashes(0, 5, 6, 7);
    EXPECT_FALSE(client.check_sync(0)) << "off without the thorough check";
    quendral_setting().DoThoroughOutofSyncCheck = true;
    hashes(0, 5, 0, 7);
    EXPECT_FALSE(client.check_sync(0)) << "a local 0 is never compared";
    // A peer's 0 is passed over as well, so filled turns cannot be taken for a mismatch.
    hashes(0, 0, 6, 6);
    EXPECT_FALSE(client.check_sync(0));
    EXPECT_TRUE(hooks.calls.empty());

    hashes(0, 6, 6, 7);
    EXPECT_TRUE(client.check_sync(0));
    // "wanted" is the local hash and "got" the peer's.
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"OnGameLaunchStatus(out of sync with player \"C\" wanted 6 got 7 @0)"}));
    EXPECT_TRUE(match().out_of_sync);
    // The next check ends the match without a second report.
    EXPECT_FALSE(client.check_sync(1));
    EXPECT_EQ(client.match, nullptr);
    EXPECT_EQ(hooks.calls.size(), 1u);
}

// A turn dropped during loading would later be filled with an empty event, and this machine would
// then run something else than its sender did.
TEST_F(Lockstep, ATurnArrivingWhileLoadingIsKept)
{
    match().state = conline_match::state_launching;
    arrive(0, 1, 3, false, {}, GInputEventType::Pause);
    match().state = conline_match::state_in_game;
    arrive(2, 1, 3);
    std::vector<GInputEvent> none;
    client.submit_local_input(0, 3, none);
    ASSERT_TRUE(client.advance_turn(1));
    std::vector<GInputEvent> slot;
    client.take_turn_input(1, 0, slot);
    ASSERT_EQ(slot.size(), 1u);
    EXPECT_EQ(slot[0].Type, GInputEventType::Pause) << "not an empty filler";
}

} // namespace
