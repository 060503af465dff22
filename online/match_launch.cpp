// The match launch: the server's launch steps, the connections between the
// match players, the deadlines and the end of a match.
//
// Who opens a path: of every pair of players the higher-numbered one asks the
// server for a punch-through to the lower one and connects to the address it
// found (or to a relay when it failed); the lower one accepts the incoming
// connection. Player 0 opens none.
#include <algorithm>
#include <mutex>

#include "app/records/engine.h"
#include "app/records/engine_clock.h"
#include "app/records/settings.h"
#include "online/network_peer.h"
#include "online/online.h"
#include "online/protocol/messages.h"
#include "online/protocol/wire.h"
#include "util/log.h"
#include "util/memfile.h"

using namespace online_id;

namespace {

constexpr int64_t start_timeout_ms = 10000;
constexpr int64_t connect_timeout_ms = 40000;

void LogLine(const std::string& line) { program_log() << line << std::endl; }

std::string Address(const net::system_address& address, bool with_port = true)
{
    return network::address_to_string(address, with_port);
}

std::string Guid(const net::guid& id) { return network::guid_to_string(id); }

net::system_address ReadAddress(stx::abstract_reader& r)
{
    uint8_t bytes[net::address_binary_size];
    r.read(bytes, sizeof bytes);
    std::optional<net::system_address> address = net::address_from_binary(bytes);
    if (!address) // a family the transport cannot reach: no address a player could have
        throw stx::abstract_reader::past_end_exception();
    return *address;
}

net::guid ReadGuid(stx::abstract_reader& r)
{
    uint8_t bytes[net::guid_binary_size];
    r.read(bytes, sizeof bytes);
    return net::guid_from_binary(bytes);
}

bool IsConnected(network::peer& peer, const net::guid& id)
{
    return peer.transport().get_connection_state(id) == net::connection_state::connected;
}

} // namespace

void conline_hooks::RequestMatchScenario(const std::string& name, int local_player, uint32_t random_seed)
{
    std::lock_guard<std::mutex> lock(scenario_request_mutex());
    cscenario_request& request = engine().scenario_request;
    request.name = name;
    request.local_player = local_player;
    request.random_seed = static_cast<int>(random_seed);
}

// --- the launch message ---

void conline::on_launch_game(net::packet& p)
{
    auto reader = stx::memfile::open_reader(p.bytes.data() + 1, static_cast<uint32_t>(p.bytes.size() - 1));
    const uint8_t step = online_wire::read_u8(*reader);
    LogLine("-ID_LAUNCH_GAME step=" + std::to_string(step));
    switch (step) {
    case 1:
        launch_describe(*reader);
        break;
    case 2:
        launch_connect();
        break;
    case 0:
        match.reset(); // the connections stay: a new launch may use them
        launch_status("game canceled");
        break;
    default:
        break;
    }
}

void conline::launch_describe(stx::abstract_reader& r)
{
    const uint32_t seed = online_wire::read_u32(r);
    const uint32_t type = online_wire::read_u32(r);
    const uint8_t count_and_own = online_wire::read_u8(r);
    const uint32_t count = count_and_own & 0x0F;
    auto m = std::make_shared<conline_match>(seed, type);
    m->own_number = count_and_own >> 4;
    m->players.resize(count);
    if (quendral_setting().InitialMultiplayerInputDelay == 0)
        for (conline_match::player& player : m->players)
            player.last_turn = conline_match::no_turn;
    match = m; // replaces any earlier match, also when the rest is cut
    match_described_ = true;
    if (m->own_number >= count)
        return; // no local player: the match never starts
    for (uint32_t i = 0; i < count; ++i) {
        conline_match::player& player = m->players[i];
        player.address = ReadAddress(r);
        player.server_guid = ReadGuid(r);
        LogLine("player " + std::to_string(i) + " at " + Address(player.address) + " guid " +
                Guid(player.server_guid));
        player.is_me = i == m->own_number;
        player.user_id = online_wire::read_u64(r);
        player.name = online_wire::read_string_varint(r);
        player.level = online_wire::read_i32(r);
        player.race = online_wire::read_i8(r);
    }
    m->map_index = online_wire::read_u8(r);
    m->scenario_path = "Levels/" + std::to_string(m->map_index) + "/Base.vyrscn";
    m->state = conline_match::state_starting;
    launch_status("starting");
    LogLine("Starting multiplayer launch and got map \"" + m->scenario_path + "\"");
    m->start_deadline.arm_after(start_timeout_ms);
}

void conline::launch_connect()
{
    if (!match || match->state != conline_match::state_starting)
        return;
    std::shared_ptr<conline_match> m = match;
    m->start_deadline.disarm();
    launch_status("connecting to other players");
    for (uint32_t i = 0; i < m->own_number; ++i) {
        if (!peer || !peer->transport().open_nat(m->players[i].server_guid, server_address)) {
            launch_status("could not punch through NAT immediate");
            // Left without a deadline the match would wait in state 1 for
            // ever: the connect deadline ends it as it ends a path that fails later.
            m->connect_deadline.arm_after(connect_timeout_ms);
            return;
        }
    }
    m->state = conline_match::state_connecting;
    m->connect_deadline.arm_after(connect_timeout_ms);
}

// --- deadlines, the launch and the end ---

void conline::check_match_deadlines()
{
    if (match && match->start_deadline.expired()) {
        end_multiplayer_game();
        launch_status("server never gave ok");
    }
    if (match && match->connect_deadline.expired()) {
        end_multiplayer_game();
        launch_status("could not connect to other players time out");
    }
    if (match && match->wait_deadline.expired()) {
        end_multiplayer_game();
        launch_status("no communication from player");
    }
}

void conline::check_match_launch()
{
    if (!peer || !match_connecting())
        return;
    std::shared_ptr<conline_match> m = match;
    for (uint32_t i = 0; i < m->players.size(); ++i)
        if (i != m->own_number && !IsConnected(*peer, m->players[i].connection_guid))
            return;
    m->connect_deadline.disarm();
    hooks().RequestMatchScenario(m->scenario_path, static_cast<int>(m->own_number) + 1, m->random_seed);
    launch_status("launching map");
    if (match != m)
        return; // a hook ended it
    m->state = conline_match::state_launching;
    m->input_delay = quendral_setting().InitialMultiplayerInputDelay;
    for (conline_match::player& player : m->players) {
        player.turns.clear();
        for (uint32_t t = 0; t < m->input_delay; ++t) {
            LogLine("adding fake input for " + std::to_string(t));
            conline_match::turn_input& turn = player.turns[t];
            turn.state_hash = 0;
            turn.events.assign(1, GInputEvent(GInputEventType::None));
            turn.ready = false;
        }
    }
}

void conline::end_multiplayer_game()
{
    Trace("end_multiplayer_game");
    auto lock = account_lock();
    if (peer && match) {
        for (const conline_match::player& player : match->players) {
            if (!IsConnected(*peer, player.connection_guid))
                continue;
            LogLine("close_connection(" + Guid(player.connection_guid) + ")");
            peer->close_connection(player.connection_guid);
        }
    }
    match.reset();
    LogLine("end_multiplayer_game()");
}

// --- connection reactions ---

conline_match::player* conline::match_player_at(const net::system_address& address)
{
    if (!match)
        return nullptr;
    for (uint32_t i = 0; i < match->players.size(); ++i)
        if (i != match->own_number && match->players[i].address == address)
            return &match->players[i];
    return nullptr;
}

void conline::connect_to_match_player(conline_match::player& player, const net::system_address& address)
{
    player.address = address;
    if (!peer->connect(address)) {
        end_multiplayer_game();
        launch_status("could not connect to other players immediate");
        return;
    }
    LogLine("connecting to player at " + Address(address));
}

void conline::match_connected(net::packet& p, bool incoming)
{
    LogLine(std::string(incoming ? "ID_NEW_INCOMING_CONNECTION " : "ID_CONNECTION_REQUEST_ACCEPTED ") + Guid(p.guid) +
            " " + Address(p.address));
    bool matched = false;
    if (match_connecting()) {
        // The lower players are reached by this side's connects, the higher
        // ones connect here. A relayed connection comes from the relay's
        // address: the GUID still names the player.
        const uint32_t begin = incoming ? match->own_number + 1 : 0;
        const uint32_t end = incoming ? static_cast<uint32_t>(match->players.size()) : match->own_number;
        for (uint32_t i = begin; i < end; ++i) {
            conline_match::player& player = match->players[i];
            if (player.address == p.address || player.server_guid == p.guid) {
                player.address = p.address;
                player.connection_guid = p.guid;
                matched = true;
            }
        }
    }
    if (!matched) {
        LogLine("close_connection(" + Guid(p.guid) + ")");
        peer->close_connection(p.guid);
    }
}

void conline::match_disconnected(net::packet& p)
{
    const bool lost = p.bytes[0] == net::ID_CONNECTION_LOST;
    LogLine(std::string(lost ? "ID_CONNECTION_LOST" : "ID_DISCONNECTION_NOTIFICATION") + " " + Address(p.address));
    if (match->state < conline_match::state_launching) {
        launch_status(std::string("could not connect to other players ") + (lost ? "lost" : "disconnect"));
        end_multiplayer_game();
        return;
    }
    conline_match::player* player = match_player_at(p.address);
    if (quendral_setting().DoThoroughOutofSyncCheck) {
        // Its turns still on their way here were sent before it left: they are played and
        // checked, or this machine would play them without its events (or miss the check that
        // made it leave).
        if (match->state == conline_match::state_in_game && player && !player->turns.empty() &&
            player->last_turn != conline_match::no_turn) {
            match->ends_after_turn = std::min(match->ends_after_turn, player->last_turn);
            return;
        }
        end_multiplayer_game();
        return;
    }
    std::string name;
    if (player) {
        name = player->name;
        player->address = net::unassigned_system_address;
        player->connection_guid = net::unassigned_guid;
        player->server_guid = net::unassigned_guid;
    }
    LogLine("OnPlayerDisconnected(" + name + ")");
    hooks().OnPlayerDisconnected(name);
}

void conline::handle_match(net::packet& p)
{
    if (!peer)
        return; // every reaction works on the peer's connections
    const uint8_t id = p.bytes[0];
    // Byte 1 of a punch-through result: this side asked for it.
    auto asked = [&p] {
        if (p.bytes.size() < 2)
            throw stx::abstract_reader::past_end_exception();
        return p.bytes[1] != 0;
    };
    auto lower_player = [this](auto matches) -> conline_match::player* {
        for (uint32_t i = 0; i < match->own_number && i < match->players.size(); ++i)
            if (matches(match->players[i]))
                return &match->players[i];
        return nullptr;
    };
    switch (id) {
    case net::ID_NAT_PUNCHTHROUGH_SUCCEEDED: {
        LogLine("ID_NAT_PUNCHTHROUGH_SUCCEEDED " + Guid(p.guid));
        if (!asked() || !match_connecting())
            return;
        LogLine("match->own_number=" + std::to_string(match->own_number) + " p->get_address()=" + Address(p.address));
        if (conline_match::player* player = lower_player([&](auto& q) { return q.server_guid == p.guid; }))
            connect_to_match_player(*player, p.address);
        return;
    }
    case net::ID_NAT_TARGET_NOT_CONNECTED:
    case net::ID_NAT_TARGET_UNRESPONSIVE:
    case net::ID_NAT_CONNECTION_TO_TARGET_LOST:
    case net::ID_NAT_ALREADY_IN_PROGRESS:
    case net::ID_NAT_PUNCHTHROUGH_FAILED: {
        LogLine("ID_NAT_PUNCHTHROUGH_FAILED " + Guid(p.guid) + " " + Address(p.address));
        if (!asked() || !match_connecting())
            return;
        if (conline_match::player* player = lower_player([&](auto& q) { return q.server_guid == p.guid; })) {
            // The relay is the last way; when it cannot even be asked for, the connect deadline decides.
            const bool requested = peer->request_forwarding(server_address, player->address);
            LogLine("requesting connection forwarding to " + Address(player->address, false) +
                    (requested ? "" : " failed immediately"));
        }
        return;
    }
    case net::ID_REQUEST_FORWARD_ACCEPTED: {
        if (p.bytes.size() < 1 + net::address_binary_size)
            throw stx::abstract_reader::past_end_exception();
        const std::optional<net::system_address> relay = net::address_from_binary(p.bytes.data() + 1);
        if (!relay)
            throw stx::abstract_reader::past_end_exception();
        LogLine("ID_REQUEST_FORWARD_ACCEPTED " + Guid(p.guid) + " " + Address(p.address) + " " + Address(*relay));
        if (!match_connecting())
            return;
        if (conline_match::player* player = lower_player([&](auto& q) { return q.address == p.address; }))
            connect_to_match_player(*player, *relay);
        return;
    }
    case net::ID_REQUEST_FORWARD_FAILED: {
        if (p.bytes.size() < 2)
            throw stx::abstract_reader::past_end_exception();
        LogLine("ID_REQUEST_FORWARD_FAILED " + Guid(p.guid) + " " + Address(p.address) + " " +
                std::to_string(p.bytes[1]));
        if (match_connecting() && lower_player([&](auto& q) { return q.address == p.address; })) {
            end_multiplayer_game();
            launch_status("could not punch through NAT fail");
        }
        return;
    }
    case net::ID_CONNECTION_REQUEST_ACCEPTED:
    case net::ID_NEW_INCOMING_CONNECTION:
        match_connected(p, id == net::ID_NEW_INCOMING_CONNECTION);
        return;
    case net::ID_CONNECTION_ATTEMPT_FAILED:
    case net::ID_ALREADY_CONNECTED:
    case net::ID_NO_FREE_INCOMING_CONNECTIONS:
    case net::ID_CONNECTION_BANNED:
    case net::ID_INVALID_PASSWORD:
    case net::ID_INCOMPATIBLE_PROTOCOL_VERSION:
        // Players not yet connected hold the unassigned GUID these notices carry.
        if (match_connecting() && lower_player([&](auto& q) { return q.connection_guid == p.guid; })) {
            LogLine("misc connection error (" + std::to_string(id) + ") from " + Guid(p.guid));
            end_multiplayer_game();
            launch_status("could not connect to other players misc");
        }
        return;
    case net::ID_DISCONNECTION_NOTIFICATION:
    case net::ID_CONNECTION_LOST:
        if (match)
            match_disconnected(p);
        return;
    case ID_GAME_INPUT:
        // Also while the scenario still loads (state 10): a turn dropped then
        // would later be filled as empty on this machine alone.
        if (match && match->state >= conline_match::state_launching)
            if (conline_match::player* sender = match_player_at(p.address))
                receive_turn_input(p, static_cast<uint32_t>(sender - match->players.data()));
        return;
    default:
        return;
    }
}
