// The lobby's social side of the online client: chat, whispers, client
// lists, the queue room, friends, alliances, rankings, trades, the poll, the
// news and the room counts. Requests are written here; replies are read here
// whole before any hook hears of them.
#include "online/online.h"

#include "online/hook_lines.h"
#include "online/network_peer.h"
#include "online/protocol/messages.h"
#include "online/protocol/wire.h"
#include "util/log.h"
#include "util/memfile.h"

#include <ctime>

using namespace online_id;
using namespace online_wire;

namespace {

// std::endl flushes as well, so a line is handed on before the work that follows it, such as the
// hook raised after a leave or bank line.
void LogLine(const std::string& line) { program_log() << line << std::endl; }

// Codes 0 to 3 have a text. Any other gives an empty one, so code 7 or -1 is logged as
// OnCreateAlliance(""). The code is signed, hence the test against 0 before it is used as an
// index.
const char* AllianceCreationText(int32_t code)
{
    static const char* const texts[] = {"success", "in alliance", "name taken", "tag taken"};
    return code >= 0 && code < 4 ? texts[code] : "";
}

// Bytes not yet read: with 20 bytes in the reader and 17 read, 3. The chat and whisper readers use
// it to judge the length of the text before read_rest builds a string from it.
uint32_t Remaining(stx::abstract_reader& r) { return r.size() - static_cast<uint32_t>(r.tell()); }

// Limits outgoing text to max_text bytes, not characters. The receiving side drops a longer text
// whole instead of shortening it, so an uncut line would be lost entirely.
std::string Cut(const std::string& text) { return text.size() > max_text ? text.substr(0, max_text) : text; }

// The statements follow the order on the wire and must stay in it. The alliance's own texts have
// 8-bit lengths and the officers' names 16-bit ones. on_all_alliance_data reads these records back
// to back, so one field of the wrong width would shift every record after it.
conline_alliance ReadAlliance(stx::abstract_reader& r)
{
    conline_alliance a;
    a.Name = read_string8(r);
    a.Tag = read_string8(r);
    a.Motto = read_string8(r);
    a.LeaderID = read_u64(r);
    a.LeaderName = read_string16(r);
    a.TreasurerID = read_u64(r);
    a.TreasurerName = read_string16(r);
    a.RecruiterID = read_u64(r);
    a.RecruiterName = read_string16(r);
    a.Color = read_u32(r);
    a.Symbol = read_u32(r);
    a.Bank = read_u32(r);
    a.MemberCap = read_u32(r);
    a.MemberCount = read_u32(r);
    return a;
}

// count entries of u64 id and u16-length name, read one by one.
conline_name_map ReadNames(stx::abstract_reader& r, uint32_t count)
{
    // Nothing is reserved from count, which is a number off the wire; the map grows only with
    // entries really read.
    conline_name_map names;
    for (; count > 0; --count) {
        // The id stands before the name on the wire, so it is read in a statement of its own. As
        // two arguments of emplace the reads could run in either order.
        const uint64_t id = read_u64(r);
        names.emplace(read_string16(r), id); // equal names keep their arrival order
    }
    return names;
}

} // namespace

void conline_log_hooks::OnPlayerJoinRoom(const std::string& name, int32_t first, int8_t second)
{
    LogLine(hook_line::OnPlayerJoinRoom(name, first, second));
}
void conline_log_hooks::OnAddFriend(uint64_t id, const std::string& name, bool first, uint8_t state, bool second)
{
    LogLine(hook_line::OnAddFriend(id, name, first, state, second));
}
void conline_log_hooks::OnDeleteFriend(uint64_t id, bool flag) { LogLine(hook_line::OnDeleteFriend(id, flag)); }
void conline_log_hooks::OnFriendStatusChange(uint64_t id, uint8_t status)
{
    LogLine(hook_line::OnFriendStatusChange(id, status));
}
// The hook carries the bare code, while the log shows its text.
void conline_log_hooks::OnCreateAlliance(int32_t code)
{
    LogLine(hook_line::OnCreateAlliance(AllianceCreationText(code)));
}
void conline_log_hooks::OnRequestAllianceData(const conline_alliance& alliance)
{
    LogLine(hook_line::OnRequestAllianceData(alliance.Name));
}
void conline_log_hooks::OnRequestAllAllianceData(const std::vector<conline_alliance>& alliances)
{
    LogLine(hook_line::OnRequestAllAllianceData(alliances.size()));
}
void conline_log_hooks::OnRequestAllianceMembers(const conline_name_map& members)
{
    LogLine(hook_line::OnRequestAllianceMembers(members.size()));
}
void conline_log_hooks::OnRequestAllianceMembership(uint64_t id, const std::string& first, const std::string& second)
{
    LogLine(hook_line::OnRequestAllianceMembership(id, first, second));
}
// The size is that of the map, so options sharing a number count once. The question's text is not
// logged.
void conline_log_hooks::OnPollGetResult(uint32_t poll, const std::string& text, const conline_poll_options& options)
{
    LogLine(hook_line::OnPollGetResult(poll, options.size()));
}
// Counts strings, not news items. on_news stores three strings for each item, so two items are
// logged as OnNewsResult(6).
void conline_log_hooks::OnNewsResult(const conline_news_list& news) { LogLine(hook_line::OnNewsResult(news.size())); }

// Asks for a peer but not for a login. True means that the bytes were handed to the peer, not that
// they arrived.
bool conline::send_to_server_unchecked(const uint8_t* data, size_t length)
{
    auto lock = account_lock();
    if (!peer)
        return false;
    peer->send(server_id, data, length);
    return true;
}

// One entry for two kinds of chat. A channel of 0 or more is a lobby channel and goes to the
// server; a negative one is the complement of a match player's index and goes straight to that
// player. Empty text is dropped in both cases.
void conline::send_chat(int32_t channel, const std::string& text)
{
    auto lock = account_lock();
    if (!peer || text.empty())
        return;
    if (channel < 0) {
        // Match chat: no logged-in test, no local echo of a line to another player.
        if (!match)
            return;
        // -1 becomes 0, -2 becomes 1. The complement is taken on the unsigned value, so even the
        // lowest int32_t cannot overflow, and a channel with no player behind it fails the range
        // test below.
        const uint32_t index = ~static_cast<uint32_t>(channel);
        if (index >= match->players.size())
            return;
        // One's own number has no connection to send over, so the line goes directly to the hook.
        if (index == match->own_number) {
            show_chat(index, text);
            return;
        }
        // The message holds the identifier and the text alone. The receiver learns who spoke from
        // the connection, in on_peer_chat.
        stx::memfile::writer w;
        write_u8(w, ID_CHAT);
        write_rest(w, Cut(text));
        peer->send(match->players[index].connection_guid, w);
        return;
    }
    if (!logged_in)
        return;
    stx::memfile::writer w;
    write_u8(w, ID_CHAT);
    // One byte on the wire, as on_chat reads it back. Unlike match chat, the lobby form needs the
    // channel because all its channels share the server's connection.
    write_u8(w, static_cast<uint8_t>(channel));
    write_rest(w, Cut(text));
    peer->send(server_id, w);
}

// Serves both one's own lines and those received from players. The channel it reports is the one
// send_chat takes for an answer: a line from player 2 comes with -3, and sending on -3 reaches
// player 2 again.
void conline::show_chat(uint32_t index, const std::string& text)
{
    if (!match || index >= match->players.size())
        return;
    const conline_match::player& player = match->players[index];
    // Match chat carries no time, unlike the lobby's, so the local clock supplies it.
    const uint32_t now = static_cast<uint32_t>(std::time(nullptr)); // only shown, never simulated
    hooks().OnReceivedChat(now, static_cast<int32_t>(~index), player.user_id, player.name, text);
}

// The speaker is the player whose connection brought the packet, never a name or number inside it.
// A packet from a connection that no player of the match holds is ignored.
void conline::on_peer_chat(const net::packet& p)
{
    // The identifier byte is not part of the text. For an empty packet the subtraction wraps to
    // the largest size_t, so it is dropped here too and the begin() + 1 below stays in range.
    if (!match || p.bytes.size() - 1 > max_text)
        return;
    for (uint32_t i = 0; i < match->players.size(); ++i) {
        // A player without a connection has an unassigned guid. Without the first test, a packet
        // lacking a guid would be taken for that player's.
        if (!p.guid.is_unassigned() && match->players[i].connection_guid == p.guid) {
            show_chat(i, std::string(p.bytes.begin() + 1, p.bytes.end()));
            return;
        }
    }
}

void conline::send_whisper(uint64_t recipient, const std::string& text)
{
    auto lock = account_lock();
    if (!peer || text.empty())
        return;
    stx::memfile::writer w;
    write_u8(w, ID_WHISPER);
    write_u64(w, recipient);
    // The text comes last and has no length of its own; it runs to the end of the message.
    write_rest(w, Cut(text));
    peer->send(server_id, w);
}

// Ten bytes: the identifier, one for the office and eight for the user. The writer owns the
// buffer, so it has to live until send_to_server returns.
void conline::send_alliance_role(uint8_t office, uint64_t user)
{
    stx::memfile::writer w;
    write_u8(w, ID_SET_ALLIANCE_ROLE);
    write_u8(w, office);
    write_u64(w, user);
    send_to_server(w.data(), w.buffer().size());
}

void conline::send_alliance_setting(uint8_t setting, uint32_t value)
{
    stx::memfile::writer w;
    write_u8(w, ID_SET_ALLIANCE_SETTING);
    write_u8(w, setting);
    write_u32(w, value);
    send_to_server(w.data(), w.buffer().size());
}

// The amount is signed and goes out as given, with no range test here. The reply comes back under
// the same identifier, but with a single result byte that handle_lobby reads.
void conline::send_alliance_bank(int32_t amount)
{
    stx::memfile::writer w;
    write_u8(w, ID_ALLIANCE_BANK);
    write_i32(w, amount);
    send_to_server(w.data(), w.buffer().size());
}

// The result says whether the identifier belongs to the lobby, not whether the reply was good: one
// dropped for its size or values still gives true. The reader must already stand past the
// identifier, since the handlers start with the body.
bool conline::handle_lobby(uint8_t id, net::packet& p, stx::abstract_reader& r)
{
    switch (id) {
    // A match player's chat has the same identifier but another layout, so the caller has to send
    // it to on_peer_chat and not here.
    case ID_CHAT:
        on_chat(r);
        return true;
    case ID_WHISPER:
        on_whisper(r);
        return true;
    case ID_CLIENT_LIST:
        on_client_list(r);
        return true;
    case ID_JOIN_ROOM:
        on_joined_room(r);
        return true;
    case ID_LEAVE_ROOM:
        OnPlayerLeaveRoom(r);
        return true;
    case ID_FRIEND_LIST:
        on_add_friend(r);
        return true;
    case ID_FRIEND_STATUS:
        on_friend_status(r);
        return true;
    // Despite the handler's name, this reply both adds and removes a friend.
    case ID_FRIEND:
        on_delete_friend(r);
        return true;
    case ID_CREATE_ALLIANCE:
        // The identifier and one code byte, exactly; any other size is dropped without raising the
        // hook.
        if (p.bytes.size() == 2)
            hooks().OnCreateAlliance(read_i8(r));
        return true;
    case ID_ALLIANCE_DATA:
        on_alliance_data(r);
        return true;
    case ID_ALL_ALLIANCE_DATA:
        on_all_alliance_data(r);
        return true;
    case ID_ALLIANCE_MEMBERS:
        on_alliance_members(r);
        return true;
    case ID_ALLIANCE_MEMBERSHIP:
        on_alliance_membership(r);
        return true;
    case ID_ALLIANCE_BANK:
        if (p.bytes.size() == 2) {
            // The log keeps the number and the hook gets only zero or not: -1 is logged as "-1"
            // and passed on as true. The line is written here because the log-only hooks have none
            // for it.
            const int8_t result = read_i8(r);
            LogLine(hook_line::OnAllianceBankWithdraw(result));
            hooks().OnAllianceBankWithdraw(result != 0);
        }
        return true;
    case ID_NEWS:
        on_news(r);
        return true;
    case ID_ROOM_COUNTS:
        on_room_counts(r);
        return true;
    case ID_RANKINGS:
        on_rankings(r);
        return true;
    case ID_OWN_TRADE:
        on_own_trade(r);
        return true;
    case ID_ALL_TRADES:
        on_all_trades(r);
        return true;
    case ID_POLL:
        on_poll(r);
        return true;
    default:
        return false;
    }
}

// The channel is tested as soon as it is read, so a bad one costs no string. A text over max_text
// drops the whole line, where the sending side would have cut it.
void conline::on_chat(stx::abstract_reader& r)
{
    const uint32_t time = read_u32(r);
    const uint8_t channel = read_u8(r);
    if (channel >= chat_channel_count)
        return;
    const uint64_t sender = read_u64(r);
    const std::string sender_name = read_string16(r);
    if (Remaining(r) > max_text)
        return;
    hooks().OnReceivedChat(time, channel, sender, sender_name, read_rest(r));
}

// Both parties come with id and name, and the text is whatever is left. The fixed order matters,
// as the text's length is known only once both names are read.
void conline::on_whisper(stx::abstract_reader& r)
{
    const uint32_t time = read_u32(r);
    const uint64_t sender = read_u64(r);
    const std::string sender_name = read_string16(r);
    const uint64_t recipient = read_u64(r);
    const std::string recipient_name = read_string16(r);
    if (Remaining(r) > max_text)
        return;
    hooks().OnReceivedWhisper(time, sender, sender_name, recipient, recipient_name, read_rest(r));
}

void conline::on_client_list(stx::abstract_reader& r)
{
    const uint8_t channel = read_u8(r);
    const uint32_t count = read_u32(r);
    // Tested before ReadNames, so that a huge count never starts the loop. A count equal to
    // max_client_list is refused as well. A count of 0 is valid and gives the hook an empty list.
    if (channel >= chat_channel_count || count >= max_client_list)
        return;
    const conline_name_map clients = ReadNames(r, count);
    hooks().OnReceivedClientList(channel, clients);
}

// The reply has no count; entries follow one another to the end of the message. They are gathered
// first, so if the third is cut short the hook hears nothing of the first two.
void conline::on_joined_room(stx::abstract_reader& r)
{
    struct entry {
        std::string name;
        int32_t first;
        int8_t second;
    };
    std::vector<entry> entries;
    while (!at_end(r)) {
        entry e;
        e.name = read_string_varint(r);
        e.first = read_i32(r);
        e.second = read_i8(r);
        entries.push_back(std::move(e));
    }
    for (const entry& e : entries)
        hooks().OnPlayerJoinRoom(e.name, e.first, e.second);
}

void conline::OnPlayerLeaveRoom(stx::abstract_reader& r)
{
    std::vector<std::string> names;
    while (!at_end(r))
        names.push_back(read_string_varint(r));
    for (const std::string& name : names) {
        // Logged by this caller, since the log-only hooks have no line for leaving a room.
        LogLine(hook_line::OnPlayerLeaveRoom(name));
        hooks().OnPlayerLeaveRoom(name);
    }
}

// Raises the hook once for each entry, after the whole list is read. A count of 0 raises none, so
// an empty friend list passes unnoticed by the hooks.
void conline::on_add_friend(stx::abstract_reader& r)
{
    struct entry {
        uint8_t flags;
        uint64_t id;
        std::string name;
    };
    std::vector<entry> entries;
    for (uint32_t count = read_u32(r); count > 0; --count) {
        entry e;
        e.flags = read_u8(r);
        e.id = read_u64(r);
        e.name = read_string16(r);
        entries.push_back(std::move(e));
    }
    for (const entry& e : entries) {
        // Three values from two bits: 2 when the entry has no state, else the state bit as 1 or 0.
        // The state bit means nothing unless the other is set.
        const uint8_t state = (e.flags & friend_list_has_state) ? ((e.flags & friend_list_state) ? 1 : 0) : 2;
        hooks().OnAddFriend(e.id, e.name, (e.flags & friend_list_first) != 0, state, true);
    }
}

// friend_status_max is itself a valid status. The id is read only after the status has passed.
void conline::on_friend_status(stx::abstract_reader& r)
{
    const uint8_t status = read_u8(r);
    if (status > friend_status_max)
        return;
    hooks().OnFriendStatusChange(read_u64(r), status);
}

// friend_added decides between the two hooks. The friend_first bit is used either way: it is the
// first flag of an added friend and the only flag of a removed one.
void conline::on_delete_friend(stx::abstract_reader& r)
{
    const uint8_t flags = read_u8(r);
    const uint64_t id = read_u64(r);
    if (flags & friend_added) {
        // The name is the last field and has no length, unlike in the friend list, where further
        // entries follow it.
        const std::string name = read_rest(r);
        // Works like the state in on_add_friend, but with this reply's own bit constants; the
        // friend_list_ ones belong to the other message.
        const uint8_t state = (flags & friend_has_state) ? ((flags & friend_state) ? 1 : 0) : 2;
        hooks().OnAddFriend(id, name, (flags & friend_first) != 0, state, (flags & friend_second) != 0);
    } else {
        hooks().OnDeleteFriend(id, (flags & friend_first) != 0);
    }
}

void conline::on_alliance_data(stx::abstract_reader& r) { hooks().OnRequestAllianceData(ReadAlliance(r)); }

// The records have no separators, so each starts where ReadAlliance stopped. A count of 0 still
// raises the hook, with an empty list.
void conline::on_all_alliance_data(stx::abstract_reader& r)
{
    std::vector<conline_alliance> alliances;
    for (uint32_t count = read_u32(r); count > 0; --count)
        alliances.push_back(ReadAlliance(r));
    hooks().OnRequestAllAllianceData(alliances);
}

void conline::on_alliance_members(stx::abstract_reader& r)
{
    const uint32_t count = read_u32(r);
    const conline_name_map members = ReadNames(r, count);
    hooks().OnRequestAllianceMembers(members);
}

// The first text has a length because another follows; the second takes the rest and may be empty.
void conline::on_alliance_membership(stx::abstract_reader& r)
{
    const uint64_t id = read_u64(r);
    const std::string first = read_string16(r);
    hooks().OnRequestAllianceMembership(id, first, read_rest(r));
}

// Each item adds three strings to one flat list, so item i is at 3 * i to 3 * i + 2: the second
// item holds entries 3, 4 and 5. Whoever reads the list must step by three. The length prefixes
// widen from 8 to 16 to 32 bits.
void conline::on_news(stx::abstract_reader& r)
{
    conline_news_list news;
    for (uint32_t count = read_u32(r); count > 0; --count) {
        news.push_back(read_string8(r));
        news.push_back(read_string16(r));
        news.push_back(read_string32(r));
    }
    hooks().OnNewsResult(news);
}

// Twelve bytes an entry, eight for the key and two for each number, up to the end: a body of 24
// bytes holds two. An empty body reports an empty map.
void conline::on_room_counts(stx::abstract_reader& r)
{
    conline_room_count_map counts;
    while (!at_end(r)) {
        const uint64_t key = read_u64(r);
        const uint16_t rooms = read_u16(r);
        const uint16_t population = read_u16(r);
        conline_room_count& c = counts[key]; // a key that comes again keeps the later counts
        c.rooms = rooms;
        c.population = population;
    }
    hooks().OnRoomCounts(counts);
}

// The three leading numbers are passed on untouched. Entries keep the order they arrived in, and a
// name that appears twice stays twice.
void conline::on_rankings(stx::abstract_reader& r)
{
    const uint32_t first = read_u32(r);
    const uint32_t second = read_u32(r);
    const uint32_t third = read_u32(r);
    conline_ranking_list entries;
    for (uint32_t count = read_u32(r); count > 0; --count) {
        conline_ranking_entry e;
        e.value = read_i32(r);
        e.name = read_string16(r);
        entries.push_back(std::move(e));
    }
    hooks().OnRankingResults(first, second, third, entries);
}

void conline::on_own_trade(stx::abstract_reader& r)
{
    if (at_end(r))
        return; // no trade of one's own
    conline_trade t;
    t.OfferType = read_i32(r);
    t.OfferQuantity = read_i32(r);
    t.CostType = read_i32(r);
    t.CostQuantity = read_i32(r);
    t.BuyerID = read_u64(r);
    // An id of 0 means no buyer. Then no name is read and BuyerName stays as it was constructed.
    // The seller's fields are not in this reply and are left alone too.
    if (t.BuyerID != 0)
        t.BuyerName = read_rest(r);
    hooks().OnGetOwnTrade(t);
}

// Has the seller of each trade but no buyer. Unlike on_own_trade, an empty body still raises the
// hook, with an empty list, so a list shown earlier can be cleared.
void conline::on_all_trades(stx::abstract_reader& r)
{
    std::vector<conline_trade> trades;
    while (!at_end(r)) {
        conline_trade t;
        t.SellerID = read_u64(r);
        t.SellerName = read_string16(r);
        t.OfferType = read_i32(r);
        t.OfferQuantity = read_i32(r);
        t.CostType = read_i32(r);
        t.CostQuantity = read_i32(r);
        trades.push_back(std::move(t));
    }
    hooks().OnGetAllTrades(trades);
}

// The question and all options are read before the one hook call. With options numbered 1, 2 and 2
// in poll 7, the map ends with two entries and the log line reads OnPollGetResult(7,2).
void conline::on_poll(stx::abstract_reader& r)
{
    const uint32_t poll = read_u32(r);
    const std::string text = read_string_varint(r);
    conline_poll_options options;
    for (uint32_t count = read_u32(r); count > 0; --count) {
        const uint32_t number = read_u32(r);
        const uint32_t votes = read_u32(r);
        // Read before the map is touched, so an option enters the map only when all its fields are
        // there.
        std::string option_text = read_string_varint(r);
        conline_poll_option& o = options[number]; // a number that comes again keeps the later option
        o.vote_count = votes;
        o.text = std::move(option_text);
    }
    hooks().OnPollGetResult(poll, text, options);
}
