// Received turn messages as the match hands them to the lockstep exchange,
// followed by the gate and the hand-over of that turn. Byte 0 of the input
// picks the sending player (of three, the local one among them); the rest is
// the packet. A stored turn never holds an empty event list, and a player's
// last turn never goes down.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "online/online.h"
#include "testsupport/fuzz_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static conline* client = [] {
        fuzz_support::quiet_program_log();
        return new conline;
    }();
    auto match = std::make_shared<conline_match>(1, 1);
    match->state = conline_match::state_in_game;
    match->players.resize(3);
    match->own_number = 1;
    match->players[1].is_me = true;
    for (auto& p : match->players) {
        p.address.ip = 0x7F000001;
        p.address.port = 1;
        p.turns[0].events.resize(1);
    }
    client->match = match;
    const uint32_t sender = data[0] % 4;
    net::packet p;
    p.bytes.assign(data + 1, data + size);
    const uint32_t before = sender < 3 ? match->players[sender].last_turn : 0;
    try {
        client->receive_turn_input(p, sender);
    } catch (const stx::abstract_reader::past_end_exception&) {
    }
    if (sender < 3) {
        const conline_match::player& who = match->players[sender];
        if (who.last_turn < before)
            std::abort();
        for (const auto& [turn, entry] : who.turns)
            if (entry.events.empty() || turn > who.last_turn)
                std::abort();
        // A turn far ahead fills every turn before it; keep the gate's walk bounded.
        if (who.last_turn < 4096) {
            client->advance_turn(who.last_turn);
            std::vector<GInputEvent> slot;
            client->take_turn_input(who.last_turn, sender, slot);
        }
    }
    client->match.reset();
    return 0;
}
