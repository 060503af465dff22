// The lobby's replies as the client reads them. Byte 0 of the input picks the
// reply (one of the lobby's identifiers; bit 7 sends it as a match player's
// chat instead), the rest is its body. The hooks walk everything they are
// handed, so that a container or text built from bytes past the message
// shows under AddressSanitizer; nothing leaves the process.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "online/online.h"
#include "online/protocol/messages.h"
#include "testsupport/fuzz_log.h"

namespace {

using namespace online_id;

// Loopback, as 0x7F000001 is 127.0.0.1. Client() sets the same value as server_address, so a
// packet carrying it counts as the lobby's; player differs in the port alone.
const net::system_address server{net::af_inet, 0x7F000001, 40000};
const net::system_address player{net::af_inet, 0x7F000001, 40001};
// Client() gives this guid to players[1]. on_peer_chat finds the speaker by guid, so without the
// match a player's chat would be dropped before reaching a hook.
const net::guid player_guid{77, 0};

// Byte 0 modulo the table's size picks the entry, and sizeof counts entries because each is one
// byte. With 20 entries, 0x15 is 21, leaves 1 and picks ID_WHISPER. Saved inputs depend on the
// order, and a reply added to handle_lobby needs an entry here to be reached.
const uint8_t replies[] = {
    ID_CHAT, ID_WHISPER, ID_CLIENT_LIST, ID_JOIN_ROOM, ID_LEAVE_ROOM, ID_FRIEND_LIST, ID_FRIEND_STATUS,
    ID_FRIEND, ID_CREATE_ALLIANCE, ID_ALLIANCE_DATA, ID_ALL_ALLIANCE_DATA, ID_ALLIANCE_MEMBERS,
    ID_ALLIANCE_MEMBERSHIP, ID_ALLIANCE_BANK, ID_NEWS, ID_ROOM_COUNTS, ID_RANKINGS, ID_OWN_TRADE,
    ID_ALL_TRADES, ID_POLL,
};

// Sums every byte and number it is handed.
struct walking_hooks : conline_hooks {
    // Runs on over all inputs, as the hooks object is static. It is unsigned, so wrapping is
    // harmless; the value matters less than the reads that feed it.
    uint64_t sum = 0;
    // Reading each character is what exposes a string that reaches outside its memory; taking the
    // length alone would not touch the bytes.
    void text(const std::string& t)
    {
        for (char c : t)
            sum += static_cast<uint8_t>(c);
    }
    void names(const conline_name_map& m)
    {
        for (auto it = m.begin(); it != m.end(); ++it) {
            text(it->first);
            sum += it->second;
        }
    }
    void alliance(const conline_alliance& a)
    {
        text(a.Name);
        text(a.Tag);
        text(a.Motto);
        text(a.LeaderName);
        text(a.TreasurerName);
        text(a.RecruiterName);
        sum += a.LeaderID + a.TreasurerID + a.RecruiterID + a.Color + a.Symbol + a.Bank + a.MemberCap + a.MemberCount;
    }
    // Both trade replies end here. on_own_trade fills no seller and on_all_trades no buyer, so the
    // fields a reply leaves out are walked as conline_trade starts them. The signed numbers are
    // made unsigned before adding, so that extreme values wrap instead of overflowing.
    void trade(const conline_trade& t)
    {
        text(t.SellerName);
        text(t.BuyerName);
        sum += t.SellerID + t.BuyerID + uint32_t(t.OfferType) + uint32_t(t.OfferQuantity) + uint32_t(t.CostType) +
               uint32_t(t.CostQuantity);
    }

    void OnLoginResult(const std::string& t) override { text(t); }
    void OnServerDisconnected(const std::string& t) override { text(t); }
    void OnReferralResult(const std::string& t) override { text(t); }
    void OnServerShutdown(uint32_t value) override { sum += value; }
    void OnAnnouncement(const std::string& t) override { text(t); }
    // The channel is negative for match chat: players[1] arrives as ~1, which is -2, and the cast
    // turns it into a large unsigned number.
    void OnReceivedChat(uint32_t time, int32_t channel, uint64_t sender, const std::string& name,
                        const std::string& t) override
    {
        sum += time + uint32_t(channel) + sender;
        text(name);
        text(t);
    }
    void OnReceivedWhisper(uint32_t time, uint64_t sender, const std::string& sender_name, uint64_t recipient,
                           const std::string& recipient_name, const std::string& t) override
    {
        sum += time + sender + recipient;
        text(sender_name);
        text(recipient_name);
        text(t);
    }
    void OnReceivedClientList(uint32_t channel, const conline_name_map& clients) override
    {
        sum += channel;
        names(clients);
    }
    void OnPlayerJoinRoom(const std::string& name, int32_t first, int8_t second) override
    {
        text(name);
        sum += uint32_t(first) + uint8_t(second);
    }
    void OnPlayerLeaveRoom(const std::string& name) override { text(name); }
    void OnAddFriend(uint64_t id, const std::string& name, bool first, uint8_t state, bool second) override
    {
        sum += id + first + state + second;
        text(name);
    }
    void OnDeleteFriend(uint64_t id, bool flag) override { sum += id + flag; }
    void OnFriendStatusChange(uint64_t id, uint8_t status) override { sum += id + status; }
    void OnCreateAlliance(int32_t code) override { sum += uint32_t(code); }
    void OnRequestAllianceData(const conline_alliance& a) override { alliance(a); }
    void OnRequestAllAllianceData(const std::vector<conline_alliance>& all) override
    {
        for (const conline_alliance& a : all)
            alliance(a);
    }
    void OnRequestAllianceMembers(const conline_name_map& members) override { names(members); }
    void OnRequestAllianceMembership(uint64_t id, const std::string& first, const std::string& second) override
    {
        sum += id;
        text(first);
        text(second);
    }
    void OnAllianceBankWithdraw(bool success) override { sum += success; }
    void OnRoomCounts(const conline_room_count_map& counts) override
    {
        for (auto it = counts.begin(); it != counts.end(); ++it)
            sum += it->first + it->second.rooms + it->second.population;
    }
    void OnRankingResults(uint32_t first, uint32_t second, uint32_t third, const conline_ranking_list& entries) override
    {
        sum += first + second + third;
        for (const conline_ranking_entry& e : entries) {
            sum += uint32_t(e.value);
            text(e.name);
        }
    }
    void OnGetOwnTrade(const conline_trade& t) override { trade(t); }
    void OnGetAllTrades(const std::vector<conline_trade>& trades) override
    {
        for (const conline_trade& t : trades)
            trade(t);
    }
    void OnPollGetResult(uint32_t poll, const std::string& t, const conline_poll_options& options) override
    {
        sum += poll;
        text(t);
        for (auto it = options.begin(); it != options.end(); ++it) {
            sum += it->first + it->second.vote_count;
            text(it->second.text);
        }
    }
    void OnNewsResult(const conline_news_list& news) override
    {
        for (const std::string& t : news)
            text(t);
    }
};

walking_hooks& Hooks()
{
    static walking_hooks hooks;
    return hooks;
}

// Built at the first input and kept for the whole run, so what one reply changes in the client is
// still there for the next. It is never deleted, so it cannot outlive the static hooks it points
// to in a way that matters at exit.
conline& Client()
{
    static conline* client = [] {
        fuzz_support::quiet_program_log();
        auto* c = new conline;
        c->set_hooks(&Hooks());
        c->server_address = server;
        c->match = std::make_shared<conline_match>();
        // The first player keeps its default guid, so on_peer_chat must pass over an entry with no
        // connection before it comes to the second.
        c->match->players.resize(2);
        c->match->players[1].connection_guid = player_guid;
        c->match->players[1].name = "Cy";
        return c;
    }();
    return *client;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Byte 0 must exist to be read. An input of one byte is still useful: it gives a reply with an
    // identifier and no body.
    if (size < 1)
        return 0;
    conline& client = Client();
    net::packet p;
    const bool from_player = (data[0] & 0x80) != 0;
    p.address = from_player ? player : server;
    p.guid = from_player ? player_guid : net::guid{1, 0};
    // One identifier and size - 1 body bytes make size bytes in all. Reserving them first keeps
    // push_back and insert from growing the buffer past that, since spare room at the end could
    // hide a short read beyond the packet.
    p.bytes.reserve(size);
    p.bytes.push_back(from_player ? uint8_t(ID_CHAT) : replies[(data[0] & 0x7F) % sizeof replies]);
    // A copy of exactly the packet's size, so that AddressSanitizer sees any read past it.
    p.bytes.insert(p.bytes.end(), data + 1, data + size);
    // Nothing is caught here, so an exception that gets out of dispatch ends the run and is
    // reported.
    client.dispatch(p);
    return 0;
}
