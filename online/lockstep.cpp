// The lockstep exchange of a match: the local player's turns go out as
// ID_GAME_INPUT, every player's turns are stored by turn, the step gate asks
// whether a turn is complete, hands its events to the scenario players, and
// adapts the input delay; the sync check compares the hashes sent with a turn.
//
// Every machine makes the same decisions at the same turn: an increase rides
// on a turn message and takes effect at a fixed later turn, a decrease is
// decided from turn data every machine holds alike.
#include "online/online.h"

#include <algorithm>

#include "app/records/settings.h"
#include "online/network_peer.h"
#include "online/turn_wire.h"
#include "util/log.h"
#include "util/memfile.h"

namespace {

constexpr uint32_t short_window = 80;
constexpr uint32_t long_window = 240;
constexpr uint32_t min_waits_for_increase = 8;
constexpr uint32_t increase_lead = 8;
constexpr uint32_t highest_automatic_delay = 2;
constexpr uint32_t early_turns = 40;
constexpr int64_t early_wait_ms = 120000;
constexpr int64_t wait_ms = 30000;
// A peer's turns come in order, each at most a few turns after its last one
// (a delay increase skips one). A turn much further ahead would make the
// receiver fill every turn in between: refused.
constexpr uint32_t max_turn_jump = 64;

void LogLine(const std::string& line) { program_log() << line << std::endl; }

std::vector<GInputEvent> empty_turn_events()
{
    std::vector<GInputEvent> events;
    events.emplace_back(GInputEventType::None);
    return events;
}

// Every turn from turn - 240 to turn - 1 (none below 0) counts as waited:
// the ready flag stays false until they have aged out of the long window.
void fill_long_window(conline_match& m, uint32_t turn)
{
    for (uint32_t t = turn > long_window ? turn - long_window : 0; t < turn; ++t)
        m.waited_turns_240.insert(t);
}

} // namespace

bool conline_match::store_player_turn(player& who, uint32_t turn, uint32_t state_hash,
                                      std::vector<GInputEvent>& events, bool ready)
{
    if (who.last_turn != no_turn && who.last_turn >= turn)
        return false;
    // A gap would hold the gate for turns that are never sent: fill it with empty turns.
    for (uint32_t t = who.last_turn == no_turn ? 0 : who.last_turn + 1; t < turn; ++t) {
        LogLine("Adding fake input for player " + std::to_string(who.user_id) + " " + std::to_string(t));
        turn_input& filler = who.turns[t];
        filler.state_hash = 0;
        if (filler.events.empty())
            filler.events = empty_turn_events();
    }
    turn_input& entry = who.turns[turn];
    entry.events.swap(events);
    entry.state_hash = state_hash;
    entry.ready = ready;
    who.last_turn = turn;
    return true;
}

void conline::submit_local_input(uint32_t step, uint32_t state_hash, std::vector<GInputEvent>& pending)
{
    auto lock = account_lock();
    conline_match::player* me = match ? match->me() : nullptr;
    if (!me)
        return;
    const uint32_t turn = step + match->input_delay;
    // An event the wire cannot carry is refused here, before any of the
    // turn goes out, so that no writer fails inside the interface update.
    const auto unfit = std::remove_if(pending.begin(), pending.end(),
                                      [](const GInputEvent& e) { return !turn_wire::fits_wire(e); });
    if (unfit != pending.end()) {
        LogLine("Input Event refused: too long for the network (" + std::to_string(pending.end() - unfit) + ")");
        pending.erase(unfit, pending.end());
    }
    if (carried_for_.lock() != match)
        carried_input_.clear(); // left from an earlier match
    if (me->last_turn != conline_match::no_turn && me->last_turn >= turn) {
        // The delay went down, so this turn went out already. The events wait
        // for the next step instead of being lost.
        carried_input_.insert(carried_input_.end(), std::make_move_iterator(pending.begin()),
                              std::make_move_iterator(pending.end()));
        carried_for_ = match;
        pending.clear();
        return;
    }
    if (!carried_input_.empty()) {
        pending.insert(pending.begin(), std::make_move_iterator(carried_input_.begin()),
                       std::make_move_iterator(carried_input_.end()));
        carried_input_.clear();
    }
    if (pending.size() > turn_wire::max_events)
        pending.resize(turn_wire::max_events);
    if (pending.empty())
        pending.emplace_back(GInputEventType::None);
    const QuendralSetting& settings = quendral_setting();
    const bool ready = settings.AutoChangeMultplayerInputDelay && turn > long_window &&
                       match->waited_turns_240.size() < settings.DelayInputThreshhold;
    send_turn_input(turn, state_hash, pending, ready);
    match->store_player_turn(*match->me(), turn, state_hash, pending, ready);
    pending.clear();
}

void conline::send_turn_input(uint32_t turn, uint32_t state_hash, const std::vector<GInputEvent>& events, bool ready)
{
    auto lock = account_lock();
    if (!match)
        return;
    turn_wire::turn_message m;
    m.turn = turn;
    m.ready = ready;
    m.state_hash = state_hash;
    m.events = events;
    if (!match->pending_delay_changes.empty()) {
        // One change per message, the earliest first; it is for a later turn than this one.
        const auto first = match->pending_delay_changes.begin();
        m.change = turn_wire::delay_change{first->first, first->second % 8};
        match->delay_schedule[first->first] = first->second;
        match->pending_delay_changes.erase(first);
    }
    const std::vector<uint8_t> bytes = turn_wire::write_turn(m);
    bytes_sent_ += bytes.size();
    if (!peer)
        return;
    for (const conline_match::player& p : match->players)
        if (!p.is_me)
            peer->send(p.connection_guid, bytes.data(), bytes.size());
}

void conline::receive_turn_input(const net::packet& p, uint32_t player)
{
    auto lock = account_lock();
    if (!match || player >= match->players.size() || player == match->own_number || p.length() < 1)
        return;
    auto reader = stx::memfile::open_reader(p.data() + 1, uint32_t(p.length() - 1));
    turn_wire::turn_message m;
    // A cut message throws past the end; the packet loop logs it once.
    if (turn_wire::read_turn(*reader, m) != turn_wire::read_result::ok)
        return;
    if (m.change) {
        const std::string values = std::to_string(match->input_delay) + " " + std::to_string(m.change->delay) +
                                   " " + std::to_string(m.change->turn);
        if (m.change->turn >= m.turn) {
            match->delay_schedule[m.change->turn] = m.change->delay;
            LogLine("recieved input_delay changed from " + values);
        } else {
            LogLine("recieved invalid input_delay changed from " + values);
        }
    }
    if (m.events.empty())
        m.events.emplace_back(GInputEventType::None); // no writer sends none; a stored turn holds one
    conline_match::player& who = match->players[player];
    const uint64_t base = who.last_turn == conline_match::no_turn ? 0 : uint64_t(who.last_turn) + 1;
    if (m.turn > base + max_turn_jump) {
        LogLine("Network: turn " + std::to_string(m.turn) + " too far ahead from player " +
                std::to_string(who.user_id));
        return;
    }
    match->store_player_turn(who, m.turn, m.state_hash, m.events, m.ready);
}

void conline::take_turn_input(uint32_t turn, uint32_t player, std::vector<GInputEvent>& events)
{
    Trace("take_turn_input(" + std::to_string(turn) + "," + std::to_string(player) + ")");
    auto lock = account_lock();
    if (!match || player >= match->players.size())
        return;
    conline_match::player& who = match->players[player];
    if (!who.is_active())
        return;
    const auto entry = who.turns.find(turn);
    if (entry == who.turns.end())
        return;
    events.swap(entry->second.events);
    who.turns.erase(who.turns.begin(), who.turns.upper_bound(turn));
}

bool conline::advance_turn(uint32_t turn)
{
    Trace("advance_turn(" + std::to_string(turn) + ")");
    auto lock = account_lock();
    if (!match)
        return false;
    if (match->ends_after_turn != conline_match::no_turn && turn > match->ends_after_turn) {
        end_multiplayer_game();
        return false;
    }
    conline_match& m = *match;
    if (turn > short_window)
        m.waited_turns_80.erase(m.waited_turns_80.begin(), m.waited_turns_80.lower_bound(turn - short_window));
    if (turn > long_window)
        m.waited_turns_240.erase(m.waited_turns_240.begin(), m.waited_turns_240.lower_bound(turn - long_window));

    bool complete = true;
    bool all_ready = true;
    for (const conline_match::player& p : m.players) {
        if (!p.is_active())
            continue;
        const auto entry = p.turns.find(turn);
        if (entry == p.turns.end()) {
            complete = false;
            break;
        }
        all_ready = all_ready && entry->second.ready;
    }

    if (complete) {
        m.wait_deadline.disarm();
        const auto scheduled = m.delay_schedule.find(turn);
        if (scheduled != m.delay_schedule.end()) {
            LogLine("increasing input_delay from " + std::to_string(m.input_delay) + " to " +
                    std::to_string(scheduled->second) + " " + std::to_string(turn));
            m.input_delay = scheduled->second;
        } else if (turn > long_window && all_ready && m.input_delay != 0) {
            LogLine("decreasing input_delay from " + std::to_string(m.input_delay) + " to " +
                    std::to_string(m.input_delay - 1) + " " + std::to_string(turn) + " " +
                    std::to_string(m.waited_turns_240.size()));
            --m.input_delay;
            fill_long_window(m, turn);
        }
        m.delay_schedule.erase(m.delay_schedule.begin(), m.delay_schedule.upper_bound(turn));
        return true;
    }

    m.waited_turns_80.insert(turn);
    m.waited_turns_240.insert(turn);
    const QuendralSetting& settings = quendral_setting();
    const size_t needed = std::max<size_t>(min_waits_for_increase, settings.DelayInputThreshhold);
    if (settings.AutoChangeMultplayerInputDelay && m.waited_turns_80.size() >= needed &&
        m.input_delay < highest_automatic_delay) {
        LogLine("scheduling increase input_delay from " + std::to_string(m.input_delay) + " to " +
                std::to_string(m.input_delay + 1) + " " + std::to_string(turn + increase_lead) + " " +
                std::to_string(m.waited_turns_80.size()));
        m.pending_delay_changes[turn + increase_lead] = m.input_delay + 1;
        m.waited_turns_80.clear();
        fill_long_window(m, turn);
    }
    if (!m.wait_deadline.is_armed())
        m.wait_deadline.arm_after(turn < early_turns ? early_wait_ms : wait_ms);
    return false;
}

bool conline::check_sync(uint32_t turn)
{
    Trace("check_sync(" + std::to_string(turn) + ")");
    auto lock = account_lock();
    if (!match)
        return false;
    if (match->out_of_sync) {
        if (match->state >= conline_match::state_launching)
            end_multiplayer_game();
        return false;
    }
    if (!quendral_setting().DoThoroughOutofSyncCheck)
        return false;
    auto hash_of = [turn](const conline_match::player& p) -> uint32_t {
        const auto entry = p.turns.find(turn);
        return entry == p.turns.end() ? 0 : entry->second.state_hash;
    };
    conline_match::player* me = match->me();
    const uint32_t mine = me ? hash_of(*me) : 0;
    for (const conline_match::player& p : match->players) {
        const uint32_t theirs = hash_of(p);
        if (mine != 0 && theirs != 0 && mine != theirs) {
            match->out_of_sync = true;
            hooks().OnGameLaunchStatus("out of sync with player \"" + p.name + "\" wanted " + std::to_string(mine) +
                                       " got " + std::to_string(theirs) + " @" + std::to_string(turn));
            return true;
        }
    }
    return false;
}
