// The match: what the lobby server's launch tells of a game between players,
// the connections to them, and every player's stored turns of the lockstep
// exchange. The online client holds at most one (conline::match); a new
// launch replaces the old one.
//
// Threads: main thread only (the pump, the interface update and the step gate).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "command/input_event.h"
#include "platform/net_address.h"

// An engine_clock time of an online time-out; 0 is not armed. It has expired
// once the clock is strictly later; the test that finds it expired disarms it.
struct deadline {
    int64_t time = 0;
    bool armed() const { return time != 0; }
    bool is_armed() const { return armed(); }
    void arm_in(int64_t ticks);
    // Now plus ms milliseconds in clock ticks (ms x 2^20 / 1000).
    void arm_after(int64_t ms);
    void disarm() { time = 0; }
    bool expired();
};

struct conline_match {
    static constexpr int32_t state_created = 0;
    static constexpr int32_t state_starting = 1;
    static constexpr int32_t state_connecting = 2;
    static constexpr int32_t state_launching = 10;
    static constexpr int32_t state_in_game = 11;

    // last_turn of a player with no stored turn yet.
    static constexpr uint32_t no_turn = 0xFFFFFFFFu;
    // A launch describes at most this many players (four bits).
    static constexpr uint32_t max_players = 15;

    // One stored turn of one player.
    struct turn_input {
        // The sender's state hash; 0 for an empty turn, never compared then.
        uint32_t state_hash = 0;
        // In the order gathered; never empty once stored.
        std::vector<GInputEvent> events;
        // The sender is ready for a lower input delay.
        bool ready = false;
    };

    struct player {
        bool is_me = false;
        // The live connection to the player: sends and closes use it.
        net::guid connection_guid = net::unassigned_guid;
        // Where the player is reached; unassigned once it dropped out.
        net::system_address address = net::unassigned_system_address;
        // The player's GUID as the lobby server knows it (punch-through target).
        net::guid server_guid = net::unassigned_guid;
        std::map<uint32_t, turn_input> turns;
        // Highest stored turn; no_turn when none.
        uint32_t last_turn = 0;
        uint64_t user_id = 0;
        std::string name;
        int32_t level = 0;
        int32_t race = 0;

        // The turn gate and the hand-over skip inactive players.
        bool is_active() const { return !address.is_unassigned(); }
    };

    conline_match() = default;
    conline_match(uint32_t seed, uint32_t type) : random_seed(seed), match_type(type) {}

    uint32_t random_seed = 0;
    uint32_t match_type = 0;
    int32_t state = state_created;
    bool out_of_sync = false;
    // Under the thorough sync check a player that left still has its sent turns played
    // and checked; the match ends after the last of them (no_turn: not ending).
    uint32_t ends_after_turn = no_turn;
    // In the server's order; the count is fixed when the match is made.
    std::vector<player> players;
    uint32_t own_number = 0;
    // Turns that had to wait for input within the last 80 and 240 turns.
    std::set<uint32_t> waited_turns_80;
    std::set<uint32_t> waited_turns_240;
    uint32_t input_delay = 1;
    // Announced delay changes, turn to delay.
    std::map<uint32_t, uint32_t> delay_schedule;
    // Delay changes not yet announced, turn to delay.
    std::map<uint32_t, uint32_t> pending_delay_changes;
    uint32_t map_index = 0;
    // "Levels/" + map index + "/Base.vyrscn".
    std::string scenario_path;
    // Step 2 must come before it (10 s after step 1).
    deadline start_deadline;
    // Armed exactly while the players connect (40 s after step 2).
    deadline connect_deadline;
    // Armed while a turn waits for input.
    deadline wait_deadline;

    // The local player's record; null when the own number names none.
    player* me() { return own_number < players.size() ? &players[own_number] : nullptr; }

    // Stores a turn of a player: false when the turn is not above its last
    // stored turn. Gaps are filled with empty turns. The events are exchanged
    // with the stored entry's (the caller's vector gets its previous list).
    // Defined with the turn exchange.
    bool store_player_turn(player& who, uint32_t turn, uint32_t state_hash, std::vector<GInputEvent>& events,
                           bool ready);
};
