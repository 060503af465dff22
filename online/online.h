// Stand-in for the online client until online play is built: the calls the
// set-up and shut-down sequences and the frame loop make. Nothing connects;
// the frame loop's calls are named at the trace point "online", and what a
// match's turns learn from the other players comes from the peers a test gives.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "command/input_event.h"
#include "util/log.h"
#include "util/trace.h"

struct conline_match {
    static constexpr int launching = 10;
    static constexpr int in_game = 11;

    int state = launching;
    uint8_t flags[4] = {1, 0, 0, 0};
};

// What a match's lockstep exchange learns from the other players.
class conline_peers {
public:
    virtual ~conline_peers() = default;
    // Every match player's input for the turn has arrived.
    virtual bool turn_complete(uint32_t step) = 0;
    // The turn went out of sync.
    virtual bool desync(uint32_t step) = 0;
};

class conline {
public:
    void end_multiplayer_game()
    {
        Trace("end_multiplayer_game");
        in_match = false;
        match.reset();
    }
    void shutdown() { program_log() << "Online ShutDown" << std::endl; }

    bool in_match = false;

    void logout() { Trace("logout"); }
    void update() { Trace("update"); }
    // The peers the turns are asked of; without any (nothing connects yet)
    // every turn is complete and in sync.
    void set_peers(conline_peers* peers) { peers_ = peers; }
    // True when every match player's input for the turn has arrived.
    bool advance_turn(uint32_t step)
    {
        Trace("advance_turn(" + std::to_string(step) + ")");
        return !peers_ || peers_->turn_complete(step);
    }
    // True when a desync was found for the turn.
    bool check_sync(uint32_t step)
    {
        Trace("check_sync(" + std::to_string(step) + ")");
        return peers_ && peers_->desync(step);
    }
    // Moves the player's events of the turn into events (here one empty event).
    void take_turn_input(uint32_t step, int match_player, std::vector<GInputEvent>& events)
    {
        Trace("take_turn_input(" + std::to_string(step) + "," + std::to_string(match_player) + ")");
        events.push_back(GInputEvent(GInputEventType::None));
    }

    // The current match, null when none.
    std::unique_ptr<conline_match> match;

private:
    conline_peers* peers_ = nullptr;
    // The frame loop's calls are trace points: their order is the turn's behaviour.
    static void Trace(const std::string& call) { stx::trace("online", call); }
};

// The one online client.
inline conline& online_client()
{
    static conline client;
    return client;
}
