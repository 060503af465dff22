// What the lockstep exchange adds to a step on loopback: two machines of a
// match (one process, two network peers) submit a turn each step; the time
// from one machine's submission until the other's gate finds the turn is the
// exchange's latency (median and 99th percentile over the turns), set against
// the 250 ms step that the input delay of one turn leaves for it. Also the
// turn bytes per step and player: a battle step carries no player input, so
// every turn is the empty one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "app/records/settings.h"
#include "online/network_peer.h"
#include "online/online.h"
#include "online/protocol/messages.h"

namespace {

using clock_type = std::chrono::steady_clock;

struct machine {
    conline client;
    uint32_t other = 0;

    machine(uint32_t own)
    {
        net::transport_settings s;
        s.bind_address = "127.0.0.1";
        s.port = 0;
        client.peer = std::make_shared<network::peer>();
        client.peer->start(s);
        client.match = std::make_shared<conline_match>(1, 1);
        conline_match& m = *client.match;
        m.state = conline_match::state_in_game;
        m.players.resize(2);
        m.own_number = own;
        m.players[own].is_me = true;
        for (uint32_t i = 0; i < 2; ++i) {
            m.players[i].address.ip = 0x7F000001;
            m.players[i].address.port = uint16_t(1 + i);
            m.players[i].turns[0].events.resize(1);
        }
        other = 1 - own;
    }
    void pump()
    {
        while (std::unique_ptr<net::packet> p = client.peer->transport().receive())
            if (p->length() > 0 && p->data()[0] == online_id::ID_GAME_INPUT)
                client.receive_turn_input(*p, other);
    }
};

double percentile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

} // namespace

int main()
{
    quendral_setting().SetDefaults();
    // A constant delay of one turn: every step's turn is step + 1.
    quendral_setting().AutoChangeMultplayerInputDelay = false;
    machine west(0), east(1);
    if (!west.client.peer->connect("127.0.0.1", east.client.peer->transport().bound_address().port))
        return 1;
    net::guid to_east, to_west;
    const auto give_up = clock_type::now() + std::chrono::seconds(5);
    while ((to_east.is_unassigned() || to_west.is_unassigned()) && clock_type::now() < give_up) {
        if (auto p = west.client.peer->transport().receive())
            if (p->data()[0] == net::ID_CONNECTION_REQUEST_ACCEPTED)
                to_east = p->guid;
        if (auto p = east.client.peer->transport().receive())
            if (p->data()[0] == net::ID_NEW_INCOMING_CONNECTION)
                to_west = p->guid;
    }
    if (to_east.is_unassigned() || to_west.is_unassigned()) {
        std::fprintf(stderr, "the two machines did not connect\n");
        return 1;
    }
    west.client.match->players[1].connection_guid = to_east;
    east.client.match->players[0].connection_guid = to_west;

    constexpr uint32_t steps = 2000;
    std::vector<double> latency_ms;
    latency_ms.reserve(2 * steps);
    for (uint32_t step = 0; step < steps; ++step) {
        for (machine* from : {&west, &east}) {
            machine* to = from == &west ? &east : &west;
            std::vector<GInputEvent> none;
            const auto sent = clock_type::now();
            from->client.submit_local_input(step, 1000 + step, none);
            const uint32_t turn = step + 1;
            while (to->client.match->players[to->other].last_turn != turn) {
                to->pump();
                if (clock_type::now() - sent > std::chrono::seconds(5)) {
                    std::fprintf(stderr, "turn %u did not arrive\n", turn);
                    return 1;
                }
            }
            latency_ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - sent).count());
        }
        for (machine* m : {&west, &east}) {
            if (!m->client.advance_turn(step)) {
                std::fprintf(stderr, "turn %u incomplete\n", step);
                return 1;
            }
            for (uint32_t j = 0; j < 2; ++j) {
                std::vector<GInputEvent> slot;
                m->client.take_turn_input(step, j, slot);
            }
        }
    }
    const double median = percentile(latency_ms, 0.5), p99 = percentile(latency_ms, 0.99);
    std::printf("turn latency over loopback: median %.3f ms, p99 %.3f ms (%zu turns), %.2f%% and %.2f%% of the "
                "250 ms step\n",
                median, p99, latency_ms.size(), median / 2.5, p99 / 2.5);
    std::printf("turn bytes per step and player: %.1f (to each other player, before the transport's headers)\n",
                double(west.client.turn_bytes_sent()) / steps);
    west.client.match.reset();
    east.client.match.reset();
    west.client.peer.reset();
    east.client.peer.reset();
    return 0;
}
