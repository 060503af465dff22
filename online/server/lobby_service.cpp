/*
 * Answers the lobby's requests without touching the network. handle() takes one message, reads it
 * through a bounds-checked reader and passes it to on_login() or on_request(), which calls the
 * handler for its identifier. Handlers work on three pieces of state: clients_ by connection,
 * rooms_ by number, and the database for whatever outlasts a connection. Answers and notices to
 * others go through send() into the outbox, which the caller collects with take_outbox(). A
 * connection starts as a guest in connected() and can do almost nothing until its login succeeds.
 * Requests that are refused are often dropped without an answer.
 */
#include "online/server/lobby_service.h"

#include <algorithm>
#include <random>
#include <limits>
#include <utility>

#include "online/protocol/messages.h"
#include "online/protocol/wire.h"
#include "util/memfile.h"

using namespace online_id;
namespace wire = online_wire;

namespace lobby {

namespace {

// The message being written: its identifier first.
struct message {
    stx::memfile::writer w;
    explicit message(uint8_t id) { wire::write_u8(w, id); }
    std::vector<uint8_t> bytes() const { return w.buffer(); }
};


// Bytes not yet read. read_bounded_rest() compares this with the bound before it copies any text.
uint32_t remaining(stx::abstract_reader& r) { return r.size() - uint32_t(r.tell()); }

// A rest-of-message text, or nothing when it is above the text bound.
bool read_bounded_rest(stx::abstract_reader& r, std::string& text)
{
    if (remaining(r) > max_text)
        return false;
    text = wire::read_rest(r);
    return true;
}

// Allows up to 32 bytes and counts bytes, not characters. An empty name passes here, so on_login()
// tests for that first. The unsigned type matters: with a signed char, bytes from 0x80 up would be
// negative and be refused as control characters.
bool valid_name(const std::string& name)
{
    if (name.size() > 32)
        return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F || c == '|')
            return false;
    return true;
}

// ID_FRIEND_STATUS values.
enum presence : uint8_t { presence_offline = 0, presence_online = 1, presence_queued = 2 };

// ID_CREATE_ALLIANCE: an empty name or tag, or a tag above its bound.
constexpr int8_t alliance_invalid = 4;

// The region byte of every room key: the server knows no regions.
constexpr uint8_t general_region = 255;

} // namespace

// Only a reference to the store is kept, so the store has to outlive the service.
service::service(lobby::rules r, store& db, log_function log, clock_function clock)
    : rules_(std::move(r)), db_(db), log_(std::move(log)), clock_(std::move(clock))
{
}

// Only queues the message. Messages leave in the order of these calls, and several handlers rely
// on that order.
void service::send(uint64_t to, std::vector<uint8_t> bytes) { outbox_.push_back({to, std::move(bytes)}); }

std::vector<outgoing> service::take_outbox() { return std::exchange(outbox_, {}); }

bool service::logged_in(uint64_t connection) const
{
    auto it = clients_.find(connection);
    return it != clients_.end() && it->second.logged_in;
}

// Returns 0 when the user is not logged in, and callers treat 0 as nobody. on_login() refuses a
// user id that is already in use, so the first match is the only one.
uint64_t service::connection_of(uint64_t user) const
{
    for (const auto& [connection, c] : clients_)
        if (c.logged_in && c.user_id == user)
            return connection;
    return 0;
}

// User 0 stands for no user, such as a trade without a buyer, and has an empty name without a
// database lookup.
std::string service::name_of(uint64_t user)
{
    if (user == 0)
        return {};
    return db_.account_name(user);
}

void service::connected(uint64_t connection, const net::system_address& address)
{
    // Starts from a fresh client even if the number was known before, so no login, room or channel
    // carries over.
    clients_[connection] = client{};
    clients_[connection].address = address;
}

void service::disconnected(uint64_t connection)
{
    auto it = clients_.find(connection);
    if (it == clients_.end())
        return;
    client& c = it->second;
    // Remembered because the flag is cleared before leave_room(). With it cleared, leave_room()
    // sends nothing to the lost connection and does not report it as online; friends then hear
    // only that it went offline.
    const bool was_logged_in = c.logged_in;
    c.logged_in = false; // gone for its room and its friends from here on
    leave_room(connection, c);
    if (was_logged_in)
        tell_friends(c, presence_offline);
    // Erased last, because c refers to this entry and the calls above still read its name and user
    // id.
    clients_.erase(it);
}

void service::notify_shutdown(uint32_t value)
{
    message m(ID_SERVER_SHUTDOWN);
    wire::write_u32(m.w, value);
    // Guests get no notice, only connections that have logged in.
    for (const auto& [connection, c] : clients_)
        if (c.logged_in)
            send(connection, m.bytes());
}

void service::handle(uint64_t connection, const uint8_t* data, size_t size)
{
    if (size == 0)
        return;
    // The first byte is the identifier. Those below ID_LOGIN are not lobby requests and are
    // dropped, as is anything from a connection that was never announced through connected().
    const uint8_t id = data[0];
    auto it = clients_.find(connection);
    if (it == clients_.end() || id < ID_LOGIN)
        return;
    // Messages are far below 4 GiB; a larger one could not be described by the reader.
    if (size > std::numeric_limits<uint32_t>::max())
        return;
    std::shared_ptr<stx::memfile::reader> r = stx::memfile::open_reader(data + 1, uint32_t(size - 1));
    // A read past the end throws and abandons the handler at that point. Handlers therefore read
    // the fields they need before they change a client, a room or the database; a new handler must
    // do the same, or a short message leaves a change half made.
    try {
        if (id == ID_LOGIN)
            on_login(connection, it->second, *r);
        else
            on_request(connection, it->second, id, *r);
    } catch (const stx::abstract_reader::past_end_exception&) {
        log_("brx-lobby: malformed message " + std::to_string(id) + " from connection " +
             std::to_string(connection));
    }
}

// Login

void service::on_login(uint64_t connection, client& c, stx::abstract_reader& r)
{
    const uint16_t version = wire::read_u16(r);
    const uint64_t user = wire::read_u64(r);
    const std::string name = wire::read_rest(r);

    // The scripted rules go by name and come before the real checks, so they apply even to a
    // connection that is already logged in. The order decides which answer wins when several would
    // fit.
    if (version != login_version || rules_.old_version.count(name)) {
        send(connection, {ID_INCORRECT_VERSION});
        return;
    }
    if (rules_.silent.count(name))
        return;
    message m(ID_LOGIN);
    // Appends the code to m, which so far holds only ID_LOGIN. Each path that uses m writes to it
    // and then returns, so a refusal never follows other content.
    auto refuse = [&](uint8_t code) {
        wire::write_u8(m.w, code);
        send(connection, m.bytes());
    };
    if (auto to = rules_.redirect.find(name); to != rules_.redirect.end()) {
        wire::write_u8(m.w, login_redirect);
        wire::write_rest(m.w, to->second);
        send(connection, m.bytes());
        return;
    }
    if (auto code = rules_.refuse.find(name); code != rules_.refuse.end())
        return refuse(code->second);
    if (c.logged_in)
        return refuse(login_already_logged_in);
    if (name.empty())
        return refuse(login_no_name);
    if (!valid_name(name))
        return refuse(login_name_invalid);
    if (rules_.banned.count(user))
        return refuse(login_banned);
    // Guests are skipped because they have no user or name yet. The user id is compared before the
    // name, so for any one client a match of both is reported as already logged in. Names are
    // compared byte by byte, so "Ann" and "ann" can both be present.
    for (const auto& [other_connection, other] : clients_) {
        if (!other.logged_in)
            continue;
        if (other.user_id == user)
            return refuse(login_already_logged_in);
        if (other.name == name)
            return refuse(login_name_in_use);
    }
    // Set before anything is queued, since connection_of() only finds clients that are logged in.
    c.logged_in = true;
    c.user_id = user;
    c.name = name;
    ++logins_;
    db_.remember_account(user, name);
    wire::write_u8(m.w, login_success);
    wire::write_string8(m.w, name);
    wire::write_string8(m.w, db_.email(user));
    wire::write_u32(m.w, db_.referral_count(user));
    // The values follow their count as pairs of key and value, in ascending key order because the
    // map is sorted.
    const std::map<uint32_t, int32_t> values = db_.online_values(user);
    wire::write_u32(m.w, uint32_t(values.size()));
    for (const auto& [key, value] : values) {
        wire::write_u32(m.w, key);
        wire::write_i32(m.w, value);
    }
    send(connection, m.bytes());
    for (const std::string& text : rules_.announcements) {
        message n(ID_ANNOUNCEMENT);
        wire::write_rest(n.w, text);
        send(connection, n.bytes());
    }
    if (rules_.echo_after_login) {
        // Kept so that on_request() can match the client's reply against it; 0 means that no echo
        // is outstanding.
        c.echo_sent = next_echo_++;
        message e(ID_ECHO);
        wire::write_u64(e.w, c.echo_sent);
        send(connection, e.bytes());
    }
    // Queued after the login answer, so the client knows it is logged in before its friends
    // arrive. Only then do the others hear of it.
    send_friend_list(connection, c);
    tell_friends(c, presence_online);
}

void service::on_request(uint64_t connection, client& c, uint8_t id, stx::abstract_reader& r)
{
    if (id == ID_RECONNECTED) {
        // A client of an earlier run of the server: its login is not known
        // here, so it stays connected as a guest.
        ++reconnections_;
        return;
    }
    if (id == ID_ECHO) {
        const uint64_t body = wire::read_u64(r);
        // The number has to match and nothing may follow it. Clearing echo_sent makes each echo
        // count once: a second copy of the same reply is logged instead.
        if (c.echo_sent != 0 && body == c.echo_sent && wire::at_end(r)) {
            c.echo_sent = 0;
            ++echoes_returned_;
        } else {
            log_("brx-lobby: an echo that was not sent");
        }
        return;
    }
    // Every other request acts for the user of the connection: a guest has none.
    if (!c.logged_in)
        return;
    switch (id) {
    case ID_SET_ONLINE_VALUE: {
        // Read in a statement of its own because C++ does not fix the order in which arguments are
        // evaluated. With both reads inside the call, key and value could be swapped.
        const uint32_t key = wire::read_u32(r);
        db_.set_online_value(c.user_id, key, wire::read_i32(r));
        break;
    }
    case ID_SET_EMAIL: {
        std::string email;
        if (read_bounded_rest(r, email))
            db_.set_email(c.user_id, email);
        break;
    }
    case ID_REFERRAL: {
        // Answer 0 means recorded, 1 that the referrer is the user itself, 0 or an unknown
        // account, and 2 that the user already has one. The last is tested first, so an existing
        // referrer is never replaced here.
        const uint64_t referrer = wire::read_u64(r);
        uint8_t code = 0;
        if (db_.referrer(c.user_id) != 0)
            code = 2;
        else if (referrer == c.user_id || referrer == 0 || !db_.account_exists(referrer))
            code = 1;
        else
            db_.set_referrer(c.user_id, referrer);
        message m(ID_REFERRAL);
        wire::write_u8(m.w, code);
        send(connection, m.bytes());
        break;
    }
    case ID_CHAT_CHANNEL: on_chat_channel(c, r); break;
    case ID_CHAT: on_chat(c, r); break;
    case ID_WHISPER: on_whisper(connection, c, r); break;
    case ID_CLIENT_LIST: on_client_list(connection, r); break;
    case ID_JOIN_ROOM: on_join_room(connection, c, r); break;
    case ID_LEAVE_ROOM: leave_room(connection, c); break;
    case ID_ROOM_COUNTS: on_room_counts(connection); break;
    case ID_FRIEND: on_friend(connection, c, r); break;
    case ID_CREATE_ALLIANCE: on_create_alliance(connection, c, r); break;
    case ID_DELETE_ALLIANCE: on_delete_alliance(c); break;
    case ID_JOIN_ALLIANCE: on_join_alliance(c, r); break;
    case ID_LEAVE_ALLIANCE: on_leave_alliance(c); break;
    case ID_REMOVE_FROM_ALLIANCE: on_remove_from_alliance(c, r); break;
    case ID_ALLIANCE_DATA: on_alliance_data(connection, r); break;
    case ID_ALL_ALLIANCE_DATA: on_all_alliance_data(connection); break;
    case ID_ALLIANCE_MEMBERS: on_alliance_members(connection, r); break;
    case ID_ALLIANCE_MEMBERSHIP: on_alliance_membership(connection, r); break;
    case ID_SET_ALLIANCE_ROLE: on_alliance_role(c, r); break;
    case ID_SET_ALLIANCE_SETTING: on_alliance_setting(c, r); break;
    case ID_ALLIANCE_BANK: on_alliance_bank(connection, c, r); break;
    case ID_RANKINGS: on_rankings(connection, r); break;
    case ID_SET_TRADE: on_set_trade(c, r); break;
    case ID_BUY_TRADE: on_buy_trade(c, r); break;
    case ID_OWN_TRADE: send_own_trade(connection, c.user_id); break;
    case ID_ALL_TRADES: on_all_trades(connection); break;
    case ID_POLL: on_poll(connection); break;
    case ID_POLL_VOTE: on_poll_vote(c, r); break;
    case ID_NEWS: on_news(connection, r); break;
    default: break; // match launches and unknown identifiers
    }
}

// Chat

void service::on_chat_channel(client& c, stx::abstract_reader& r)
{
    const uint8_t action = wire::read_u8(r);
    const uint8_t channel = wire::read_u8(r);
    // Checked before the shift, which is undefined for 64 or more. chat_channel_count must
    // therefore not exceed 64.
    if (channel >= chat_channel_count)
        return;
    // One bit for each channel: channel 3 gives 8. A client on channels 0 and 3 holds 9, and
    // leaving channel 3 brings it back to 1. Joining twice or leaving a channel it is not on
    // changes nothing.
    const uint64_t bit = uint64_t{1} << channel;
    if (action == chat_join)
        c.channels |= bit;
    else if (action == chat_leave)
        c.channels &= ~bit;
}

void service::on_chat(client& c, stx::abstract_reader& r)
{
    const uint8_t channel = wire::read_u8(r);
    std::string text;
    // The order matters: the text is only read when the channel is valid. Too long or empty texts
    // are dropped without an answer.
    if (channel >= chat_channel_count || !read_bounded_rest(r, text) || text.empty())
        return;
    const uint64_t bit = uint64_t{1} << channel;
    if (!(c.channels & bit))
        return; // only members speak on a channel
    // Built once, so every member gets the same bytes and the same time stamp. The speaker is a
    // member too and receives its own line this way.
    message m(ID_CHAT);
    wire::write_u32(m.w, clock_());
    wire::write_u8(m.w, channel);
    wire::write_u64(m.w, c.user_id);
    wire::write_string16(m.w, c.name);
    wire::write_rest(m.w, text);
    for (const auto& [connection, other] : clients_)
        if (other.logged_in && (other.channels & bit))
            send(connection, m.bytes());
}

void service::on_whisper(uint64_t connection, client& c, stx::abstract_reader& r)
{
    const uint64_t recipient = wire::read_u64(r);
    std::string text;
    if (!read_bounded_rest(r, text) || text.empty())
        return;
    const uint64_t to = connection_of(recipient);
    if (to == 0)
        return; // nobody of that id is here
    // Names both sides, so the same bytes serve the recipient and, as a copy, the sender. Somebody
    // whispering to themselves gets it once.
    message m(ID_WHISPER);
    wire::write_u32(m.w, clock_());
    wire::write_u64(m.w, c.user_id);
    wire::write_string16(m.w, c.name);
    wire::write_u64(m.w, recipient);
    wire::write_string16(m.w, clients_.at(to).name);
    wire::write_rest(m.w, text);
    send(to, m.bytes());
    if (to != connection)
        send(connection, m.bytes());
}

void service::on_client_list(uint64_t connection, stx::abstract_reader& r)
{
    const uint8_t channel = wire::read_u8(r);
    if (channel >= chat_channel_count)
        return;
    // The asking client need not be on the channel itself.
    const uint64_t bit = uint64_t{1} << channel;
    std::vector<std::pair<std::string, uint64_t>> members;
    for (const auto& [other_connection, other] : clients_)
        if (other.logged_in && (other.channels & bit))
            members.emplace_back(other.name, other.user_id);
    // Sorted by name and then by user id, so the answer does not depend on connection numbers, and
    // a list that has to be cut loses the last names.
    std::sort(members.begin(), members.end());
    // The client drops a list of max_client_list entries or more.
    if (members.size() >= max_client_list)
        members.resize(max_client_list - 1);
    message m(ID_CLIENT_LIST);
    wire::write_u8(m.w, channel);
    wire::write_u32(m.w, uint32_t(members.size()));
    for (const auto& [name, user] : members) {
        wire::write_u64(m.w, user);
        wire::write_string16(m.w, name);
    }
    send(connection, m.bytes());
}

// The battle queue

void service::on_join_room(uint64_t connection, client& c, stx::abstract_reader& r)
{
    const uint32_t match_type = wire::read_u32(r);
    const uint32_t level = wire::read_u32(r);
    const uint8_t race = wire::read_u8(r);
    const uint8_t wanted = wire::read_u8(r);
    const uint8_t map = wire::read_u8(r);
    // The wanted byte carries the number of players together with queue_flag, which is masked out
    // here and becomes the order below.
    const uint8_t players = wanted & uint8_t(~queue_flag);
    // Tested before leave_room(), so a request with a bad size leaves the client in its present
    // room.
    if (players < queue_players_min || players > queue_players_max)
        return;
    // Has to come before the search. Otherwise the client's own room could match and the client
    // would be listed in it twice.
    leave_room(connection, c);
    const uint8_t order = (wanted & queue_flag) ? 1 : 0;
    // Packs what must agree for two players to share a room: match type in bits 0 to 31, players
    // from 32, map from 40, region from 48 and order from 56. Type 2, 4 players, map 7 and order 1
    // would give 0x01FF070400000002.
    const uint64_t key = uint64_t(match_type) | uint64_t(players) << 32 | uint64_t(map) << 40 |
                         uint64_t(general_region) << 48 | uint64_t(order) << 56;
    // Room number 0 means no room, here and in client::room.
    uint64_t number = 0;
    // Takes the first room found with this key and a free place. The size test is needed because a
    // full room above max_match_players is not launched and stays in rooms_.
    for (const auto& [n, room] : rooms_)
        if (room.key == key && room.members.size() < room.players) {
            number = n;
            break;
        }
    if (number == 0) {
        number = next_room_++;
        rooms_[number] = room{key, match_type, map, players, {}};
    }
    // A reference into rooms_, valid only until launch_match() erases the room. Nothing may use it
    // after that call.
    room& joined = rooms_[number];
    c.room = number;
    c.level = int32_t(level);
    c.race = int8_t(race);
    joined.members.push_back(connection);

    auto write_entry = [](message& m, const client& member) {
        wire::write_string_varint(m.w, member.name);
        wire::write_i32(m.w, member.level);
        wire::write_u8(m.w, uint8_t(member.race));
    };
    // The newcomer hears of everyone in the room, itself last; the others of the newcomer.
    message all(ID_JOIN_ROOM);
    for (uint64_t member : joined.members)
        write_entry(all, clients_.at(member));
    send(connection, all.bytes());
    message one(ID_JOIN_ROOM);
    write_entry(one, c);
    for (uint64_t member : joined.members)
        if (member != connection)
            send(member, one.bytes());
    // Sent before a possible launch, so that friends see the player queued first and then online
    // again, not the reverse.
    tell_friends(c, presence_queued);
    if (joined.members.size() == joined.players && joined.players <= max_match_players)
        launch_match(number);
}

void service::launch_match(uint64_t number)
{
    // A copy, because the next line destroys the room while its members are still needed.
    const room r = rooms_.at(number);
    rooms_.erase(number);
    // A seed fixed by the rules makes a match repeatable. Either way it is drawn once, and every
    // player is sent the same one.
    const uint32_t seed = rules_.match_seed ? *rules_.match_seed : std::random_device{}();
    ++matches_launched_;
    log_("brx-lobby: match " + std::to_string(matches_launched_) + " of " + std::to_string(r.members.size()) +
         " players on map " + std::to_string(r.map) + " with seed " + std::to_string(seed));
    // Each player gets a message of its own, because the byte with its own index differs; the list
    // of members is the same for all.
    for (size_t own = 0; own < r.members.size(); ++own) {
        message m(ID_LAUNCH_GAME);
        wire::write_u8(m.w, 1);
        wire::write_u32(m.w, seed);
        wire::write_u32(m.w, r.match_type);
        // The low four bits hold the number of players and the high four the receiver's index in
        // the list. For the third of 4 players this is 4 | 2 << 4, or 0x24. Both have to fit in
        // four bits, which limits how far max_match_players can be raised.
        wire::write_u8(m.w, uint8_t(r.members.size() | own << 4));
        for (uint64_t member : r.members) {
            const client& p = clients_.at(member);
            const auto address = net::to_binary(p.address);
            m.w.write(address.data(), uint32_t(address.size()));
            // The connection number doubles as the GUID value of that client, so it can be written
            // here as the player's network identity.
            const auto id = net::to_binary(net::guid{member, net::unassigned_index});
            m.w.write(id.data(), uint32_t(id.size()));
            wire::write_u64(m.w, p.user_id);
            wire::write_string_varint(m.w, p.name);
            wire::write_i32(m.w, p.level);
            wire::write_u8(m.w, uint8_t(p.race));
        }
        wire::write_u8(m.w, r.map);
        send(r.members[own], m.bytes());
    }
    // Everyone has the description before anyone is told to connect.
    message go(ID_LAUNCH_GAME);
    wire::write_u8(go.w, 2);
    for (uint64_t member : r.members) {
        send(member, go.bytes());
        client& p = clients_.at(member);
        // The room has already been erased from rooms_. Clearing the number keeps the player from
        // counting as queued.
        p.room = 0;
        tell_friends(p, presence_online);
    }
}

void service::leave_room(uint64_t connection, client& c)
{
    // Callers need not check whether the client is in a room, so joining and disconnecting can
    // both call this unconditionally.
    if (c.room == 0)
        return;
    auto it = rooms_.find(c.room);
    c.room = 0;
    if (it == rooms_.end())
        return;
    std::vector<uint64_t>& members = it->second.members;
    members.erase(std::remove(members.begin(), members.end(), connection), members.end());
    // Carries only the name of the one who left. That client gets it as confirmation if still
    // logged in; the loop serves those who stay, since the leaver has already been taken out of
    // members.
    message m(ID_LEAVE_ROOM);
    wire::write_string_varint(m.w, c.name);
    if (c.logged_in)
        send(connection, m.bytes());
    for (uint64_t member : members)
        send(member, m.bytes());
    // An empty room is removed so that on_room_counts() does not report it. members refers into
    // that room and must not be used afterwards.
    if (members.empty())
        rooms_.erase(it);
    if (c.logged_in)
        tell_friends(c, presence_online);
}

void service::on_room_counts(uint64_t connection)
{
    struct counts {
        uint32_t rooms = 0;
        uint32_t population = 0;
    };
    // Rooms with the same key are added up into one entry. Two rooms of 3 and 1 players under one
    // key give 2 rooms and a population of 4.
    std::map<uint64_t, counts> by_key;
    for (const auto& [n, room] : rooms_) {
        counts& k = by_key[room.key];
        ++k.rooms;
        k.population += uint32_t(room.members.size());
    }
    message m(ID_ROOM_COUNTS);
    // No count is written: entries of 12 bytes follow one another to the end of the message. Both
    // numbers stop at 65535 instead of wrapping round.
    for (const auto& [key, k] : by_key) {
        wire::write_le<uint64_t>(m.w, key);
        wire::write_u16(m.w, uint16_t(std::min<uint32_t>(k.rooms, 0xFFFF)));
        wire::write_u16(m.w, uint16_t(std::min<uint32_t>(k.population, 0xFFFF)));
    }
    send(connection, m.bytes());
}

// Friends

uint8_t service::friend_status(uint64_t user) const
{
    const uint64_t connection = connection_of(user);
    if (connection == 0)
        return presence_offline;
    return clients_.at(connection).room ? presence_queued : presence_online;
}

void service::send_friend_list(uint64_t connection, const client& c)
{
    const std::vector<friend_row> friends = db_.friends(c.user_id);
    message m(ID_FRIEND_LIST);
    wire::write_u32(m.w, uint32_t(friends.size()));
    for (const friend_row& f : friends) {
        // Three separate facts: friend_list_has_state is always set, friend_list_first repeats the
        // flag stored with the friend, and friend_list_state tells whether the friend is logged in
        // now.
        uint8_t flags = friend_list_has_state;
        if (f.flag)
            flags |= friend_list_first;
        if (connection_of(f.id) != 0)
            flags |= friend_list_state;
        wire::write_u8(m.w, flags);
        wire::write_u64(m.w, f.id);
        wire::write_string16(m.w, name_of(f.id));
    }
    send(connection, m.bytes());
}

void service::tell_friends(const client& c, uint8_t status)
{
    message m(ID_FRIEND_STATUS);
    wire::write_u8(m.w, status);
    wire::write_u64(m.w, c.user_id);
    // Goes to the users who have this one on their list, not to those on its own list, because a
    // friendship is stored in one direction. Those who are offline are passed over; they get the
    // current state in the list sent at their login.
    for (uint64_t user : db_.befriended_by(c.user_id))
        if (uint64_t to = connection_of(user))
            send(to, m.bytes());
}

void service::on_friend(uint64_t connection, client& c, stx::abstract_reader& r)
{
    const uint8_t action = wire::read_u8(r);
    const uint64_t user = wire::read_u64(r);
    message m(ID_FRIEND);
    // The friend_add bit chooses between adding and deleting, and bit 2 carries the flag to store
    // with a new friend.
    if (action & friend_add) {
        const bool flag = (action & 2) != 0;
        if (user == c.user_id || !db_.account_exists(user)) {
            // Refused: the deleted form with its flag set.
            wire::write_u8(m.w, friend_first);
            wire::write_u64(m.w, user);
            send(connection, m.bytes());
            return;
        }
        db_.set_friend(c.user_id, user, flag);
        uint8_t flags = friend_added | friend_second | friend_has_state;
        if (flag)
            flags |= friend_first;
        if (connection_of(user) != 0)
            flags |= friend_state;
        wire::write_u8(m.w, flags);
        wire::write_u64(m.w, user);
        wire::write_rest(m.w, name_of(user));
        send(connection, m.bytes());
        return;
    }
    // Deleting is not checked against the list: the client gets the same answer whether or not the
    // user was on it.
    db_.delete_friend(c.user_id, user);
    wire::write_u8(m.w, 0);
    wire::write_u64(m.w, user);
    send(connection, m.bytes());
}

// Alliances

namespace {

// Writes one alliance in the form shared by the single record and the full list, so a change here
// alters both messages. The member count is passed in because it is not part of the row.
void write_alliance(message& m, const alliance_row& a, uint32_t member_count,
                    const std::function<std::string(uint64_t)>& name_of)
{
    wire::write_string8(m.w, a.name);
    wire::write_string8(m.w, a.tag);
    wire::write_string8(m.w, a.motto);
    // Each office is written as a user id followed by that user's name, in the order leader,
    // treasurer, recruiter.
    for (uint64_t office : {a.leader, a.treasurer, a.recruiter}) {
        wire::write_u64(m.w, office);
        wire::write_string16(m.w, name_of(office));
    }
    wire::write_u32(m.w, a.color);
    wire::write_u32(m.w, a.symbol);
    wire::write_u32(m.w, a.bank);
    wire::write_u32(m.w, a.member_cap);
    wire::write_u32(m.w, member_count);
}

} // namespace

void service::on_create_alliance(uint64_t connection, client& c, stx::abstract_reader& r)
{
    alliance_row a;
    a.name = wire::read_string8(r);
    a.tag = wire::read_string8(r);
    a.motto = wire::read_string8(r);
    a.color = wire::read_u32(r);
    a.symbol = wire::read_u32(r);
    // The founder holds all three offices until the leader assigns them to others.
    a.leader = a.treasurer = a.recruiter = c.user_id;
    a.member_cap = default_member_cap;
    int8_t code = alliance_success;
    // The first failing test decides the code, and create_alliance() runs only when none before it
    // failed. If the database then refuses, the client sees the same code as for an invalid name.
    if (!db_.alliance_of(c.user_id).empty())
        code = alliance_in_alliance;
    else if (a.name.empty() || a.tag.empty() || a.tag.size() > max_alliance_tag)
        code = alliance_invalid;
    else if (db_.alliance(a.name))
        code = alliance_name_taken;
    else if (db_.tag_taken(a.tag))
        code = alliance_tag_taken;
    else if (!db_.create_alliance(a))
        code = alliance_invalid;
    send(connection, {ID_CREATE_ALLIANCE, uint8_t(code)});
}

void service::on_delete_alliance(client& c)
{
    const std::optional<alliance_row> a = db_.alliance(db_.alliance_of(c.user_id));
    // Only the leader can delete the alliance. Anyone else is ignored without an answer.
    if (a && a->leader == c.user_id)
        db_.delete_alliance(a->name);
}

void service::on_join_alliance(client& c, stx::abstract_reader& r)
{
    std::string name;
    if (!read_bounded_rest(r, name) || !db_.alliance_of(c.user_id).empty())
        return;
    const std::optional<alliance_row> a = db_.alliance(name);
    // The cap is the largest number of members, so one more fits only while the count is below it:
    // with a cap of 20, the twentieth may join and the next may not.
    if (a && db_.member_count(name) < a->member_cap)
        db_.add_member(c.user_id, name);
}

// The member goes; the offices it held fall back to the leader.
void service::remove_member(alliance_row& a, uint64_t user)
{
    // Both callers make sure that the user is not the leader. Otherwise the offices would fall
    // back to the very member who is going.
    db_.remove_member(user);
    if (a.treasurer == user)
        a.treasurer = a.leader;
    if (a.recruiter == user)
        a.recruiter = a.leader;
    db_.update_alliance(a);
}

void service::on_leave_alliance(client& c)
{
    std::optional<alliance_row> a = db_.alliance(db_.alliance_of(c.user_id));
    if (!a)
        return;
    // A member who is not the leader can go at any time. A leader with other members left stays,
    // and nothing happens.
    if (a->leader != c.user_id)
        return remove_member(*a, c.user_id);
    // The leader hands the office on first, unless it is the last member.
    if (db_.member_count(a->name) == 1)
        db_.delete_alliance(a->name);
}

void service::on_remove_from_alliance(client& c, stx::abstract_reader& r)
{
    const uint64_t user = wire::read_u64(r);
    std::optional<alliance_row> a = db_.alliance(db_.alliance_of(c.user_id));
    // The target has to be in the caller's own alliance, and neither the caller nor the leader can
    // be removed this way.
    if (!a || user == c.user_id || user == a->leader || db_.alliance_of(user) != a->name)
        return;
    // The leader may remove any other member, a recruiter only those without an office. The
    // treasurer's office alone gives no right to remove anyone.
    const bool holds_office = user == a->treasurer || user == a->recruiter;
    const bool allowed = c.user_id == a->leader || (c.user_id == a->recruiter && !holds_office);
    if (allowed)
        remove_member(*a, user);
}

void service::on_alliance_data(uint64_t connection, stx::abstract_reader& r)
{
    std::string name;
    if (!read_bounded_rest(r, name))
        return;
    const std::optional<alliance_row> a = db_.alliance(name);
    if (!a)
        return; // no such alliance: no record to send
    message m(ID_ALLIANCE_DATA);
    write_alliance(m, *a, db_.member_count(a->name), [this](uint64_t u) { return name_of(u); });
    send(connection, m.bytes());
}

void service::on_all_alliance_data(uint64_t connection)
{
    const std::vector<alliance_row> all = db_.alliances();
    message m(ID_ALL_ALLIANCE_DATA);
    wire::write_u32(m.w, uint32_t(all.size()));
    for (const alliance_row& a : all)
        write_alliance(m, a, db_.member_count(a.name), [this](uint64_t u) { return name_of(u); });
    send(connection, m.bytes());
}

void service::on_alliance_members(uint64_t connection, stx::abstract_reader& r)
{
    std::string name;
    if (!read_bounded_rest(r, name))
        return;
    // An unknown alliance is answered with a count of 0, unlike a request for its data, which gets
    // no answer.
    const std::vector<uint64_t> members = db_.alliance(name) ? db_.members(name) : std::vector<uint64_t>{};
    message m(ID_ALLIANCE_MEMBERS);
    wire::write_u32(m.w, uint32_t(members.size()));
    for (uint64_t user : members) {
        wire::write_u64(m.w, user);
        wire::write_string16(m.w, name_of(user));
    }
    send(connection, m.bytes());
}

void service::on_alliance_membership(uint64_t connection, stx::abstract_reader& r)
{
    const uint64_t user = wire::read_u64(r);
    const std::optional<alliance_row> a = db_.alliance(db_.alliance_of(user));
    std::string office;
    // The first match wins, so a founder who still holds all offices is reported as leader. A user
    // without an alliance gets an empty name and an empty office.
    if (a)
        office = user == a->leader      ? "leader"
                 : user == a->treasurer ? "treasurer"
                 : user == a->recruiter ? "recruiter"
                                        : "member";
    message m(ID_ALLIANCE_MEMBERSHIP);
    wire::write_u64(m.w, user);
    wire::write_string16(m.w, a ? a->name : std::string());
    wire::write_rest(m.w, office);
    send(connection, m.bytes());
}

void service::on_alliance_role(client& c, stx::abstract_reader& r)
{
    const uint8_t office = wire::read_u8(r);
    const uint64_t user = wire::read_u64(r);
    std::optional<alliance_row> a = db_.alliance(db_.alliance_of(c.user_id));
    // Only the leader assigns offices, and only to members of the same alliance, the leader
    // included: naming itself takes an office back.
    if (!a || a->leader != c.user_id || db_.alliance_of(user) != a->name)
        return;
    // The previous holder loses the office but remains a member. Handing on the leadership leaves
    // the other two offices as they are.
    switch (office) {
    case office_leader: a->leader = user; break;
    case office_treasurer: a->treasurer = user; break;
    case office_recruiter: a->recruiter = user; break;
    default: return;
    }
    db_.update_alliance(*a);
}

void service::on_alliance_setting(client& c, stx::abstract_reader& r)
{
    const uint8_t setting = wire::read_u8(r);
    std::optional<alliance_row> a = db_.alliance(db_.alliance_of(c.user_id));
    if (!a || a->leader != c.user_id)
        return;
    // The motto is text up to the end of the message and the other settings are one number, so the
    // setting has to be known before reading on.
    if (setting == setting_motto) {
        if (!read_bounded_rest(r, a->motto))
            return;
    } else {
        const uint32_t value = wire::read_u32(r);
        switch (setting) {
        case setting_color: a->color = value; break;
        case setting_symbol: a->symbol = value; break;
        case setting_member_cap:
            // The cap can be neither 0 nor below the present number of members. With 12 members, a
            // cap of 10 is refused and the old one stays.
            if (value < std::max<uint32_t>(1, db_.member_count(a->name)) || value > max_member_cap)
                return;
            a->member_cap = value;
            break;
        default: return;
        }
    }
    db_.update_alliance(*a);
}

void service::on_alliance_bank(uint64_t connection, client& c, stx::abstract_reader& r)
{
    // Widened to 64 bits so that negating the smallest value, -2147483648, does not overflow.
    const int64_t amount = wire::read_i32(r);
    std::optional<alliance_row> a = db_.alliance(db_.alliance_of(c.user_id));
    bool done = false;
    // Any member may pay in, while taking out needs the leader or the treasurer and enough in the
    // bank. The sum is formed in 64 bits: a bank of 4294967290 plus 10 exceeds the 32-bit limit
    // and is refused instead of wrapping to 4.
    if (a && amount > 0 && uint64_t(a->bank) + uint64_t(amount) <= std::numeric_limits<uint32_t>::max()) {
        a->bank += uint32_t(amount);
        done = true;
    } else if (a && amount < 0 && (c.user_id == a->leader || c.user_id == a->treasurer) &&
               uint64_t(-amount) <= a->bank) {
        a->bank -= uint32_t(-amount);
        done = true;
    }
    // A payment in gets no answer even if refused, and an amount of 0 does nothing at all.
    if (done)
        db_.update_alliance(*a);
    // The answer is the withdrawal's result: the client reports it as such.
    if (amount < 0)
        send(connection, {ID_ALLIANCE_BANK, uint8_t(done ? 1 : 0)});
}

// Rankings, trades, polls and news

void service::on_rankings(uint64_t connection, stx::abstract_reader& r)
{
    const uint32_t key = wire::read_u32(r);
    const uint32_t offset = wire::read_u32(r);
    const uint32_t wanted = wire::read_u32(r);
    // 0 asks for as many entries as allowed, and larger requests are cut to that bound. A page
    // from offset 20 with 10 rows reports 30 as the next offset.
    const uint32_t count = wanted == 0 ? max_ranking_entries : std::min(wanted, max_ranking_entries);
    const uint32_t total = db_.ranked_count(key);
    const std::vector<ranking_row> rows = db_.ranking(key, offset, count);
    message m(ID_RANKINGS);
    wire::write_u32(m.w, key);
    // The next page's offset; not below the total once the last entry is sent.
    wire::write_u32(m.w, uint32_t(std::min<uint64_t>(uint64_t(offset) + rows.size(), 0xFFFFFFFFu)));
    wire::write_u32(m.w, total);
    wire::write_u32(m.w, uint32_t(rows.size()));
    for (const ranking_row& row : rows) {
        wire::write_i32(m.w, row.value);
        wire::write_string16(m.w, row.name);
    }
    send(connection, m.bytes());
}

void service::on_set_trade(client& c, stx::abstract_reader& r)
{
    trade_row t;
    // The seller comes from the login, not from the message, so nobody can offer a trade in
    // another user's name.
    t.seller = c.user_id;
    t.offer_type = wire::read_i32(r);
    t.offer_quantity = wire::read_i32(r);
    t.cost_type = wire::read_i32(r);
    t.cost_quantity = wire::read_i32(r);
    if (t.offer_quantity <= 0 || t.cost_quantity <= 0)
        db_.delete_trade(c.user_id); // an empty offer withdraws the old one
    else
        db_.set_trade(t);
}

void service::on_buy_trade(client& c, stx::abstract_reader& r)
{
    const uint64_t seller = wire::read_u64(r);
    std::optional<trade_row> t = db_.trade(seller);
    // A trade is sold once: as soon as it has a buyer, later requests are ignored. Buying one's
    // own offer is ignored too.
    if (!t || t->buyer != 0 || seller == c.user_id)
        return;
    // Buying only records the buyer, and no goods are moved here. The seller is told at once if
    // logged in, while the buyer gets no answer.
    t->buyer = c.user_id;
    db_.set_trade(*t);
    if (uint64_t to = connection_of(seller))
        send_own_trade(to, seller);
}

void service::send_own_trade(uint64_t connection, uint64_t seller)
{
    message m(ID_OWN_TRADE);
    // Without a trade the message consists of its identifier alone. The buyer's name is added only
    // when there is a buyer, so the body has three possible forms.
    if (const std::optional<trade_row> t = db_.trade(seller)) {
        wire::write_i32(m.w, t->offer_type);
        wire::write_i32(m.w, t->offer_quantity);
        wire::write_i32(m.w, t->cost_type);
        wire::write_i32(m.w, t->cost_quantity);
        wire::write_u64(m.w, t->buyer);
        if (t->buyer != 0)
            wire::write_rest(m.w, name_of(t->buyer));
    }
    send(connection, m.bytes());
}

void service::on_all_trades(uint64_t connection)
{
    message m(ID_ALL_TRADES);
    // Written without a count, so the entries run to the end of the message.
    for (const trade_row& t : db_.open_trades()) {
        wire::write_u64(m.w, t.seller);
        wire::write_string16(m.w, name_of(t.seller));
        wire::write_i32(m.w, t.offer_type);
        wire::write_i32(m.w, t.offer_quantity);
        wire::write_i32(m.w, t.cost_type);
        wire::write_i32(m.w, t.cost_quantity);
    }
    send(connection, m.bytes());
}

void service::on_poll(uint64_t connection)
{
    // Without a current poll the client still gets an answer, built from a default poll_row.
    const poll_row p = db_.current_poll().value_or(poll_row{});
    message m(ID_POLL);
    wire::write_u32(m.w, p.number);
    wire::write_string_varint(m.w, p.text);
    wire::write_u32(m.w, uint32_t(p.options.size()));
    for (const poll_option& o : p.options) {
        wire::write_u32(m.w, o.number);
        wire::write_u32(m.w, o.votes);
        wire::write_string_varint(m.w, o.text);
    }
    send(connection, m.bytes());
}

void service::on_poll_vote(client& c, stx::abstract_reader& r)
{
    const uint32_t number = wire::read_u32(r);
    const uint32_t option = wire::read_u32(r);
    const std::optional<poll_row> p = db_.current_poll();
    if (!p || p->number != number)
        return; // only the current poll takes votes
    // The option is matched by its number, not by its position, and an unknown one is ignored. The
    // voter gets no answer in any case.
    for (const poll_option& o : p->options)
        if (o.number == option)
            return db_.vote(number, c.user_id, option);
}

void service::on_news(uint64_t connection, stx::abstract_reader& r)
{
    const uint32_t skip = wire::read_u32(r);
    const uint32_t wanted = wire::read_u32(r);
    // As with rankings, 0 asks for the largest page. The client moves on by sending a higher skip.
    const uint32_t count = wanted == 0 ? max_news_items : std::min(wanted, max_news_items);
    const std::vector<news_row> items = db_.news(skip, count);
    message m(ID_NEWS);
    wire::write_u32(m.w, uint32_t(items.size()));
    for (const news_row& n : items) {
        wire::write_string8(m.w, n.date);
        wire::write_string16(m.w, n.title);
        wire::write_string32(m.w, n.body);
    }
    send(connection, m.bytes());
}

} // namespace lobby
