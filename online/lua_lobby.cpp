/*
 * Turns script calls into lobby messages: a handler reads its arguments in order through LuaArgs,
 * converts them with the two saturating functions, builds a message that starts with its
 * identifier byte and passes it to the client. Chat, whispers, alliance offices, settings and bank
 * moves go through methods of the client instead of being written here. Templates let calls of the
 * same shape share one body, with the identifier, office or setting fixed in the table at the end.
 * GetPVPMatchInfo alone answers at once, from the match the client holds. The other handlers
 * return no values to the script, even when they drop a request for a bad argument.
 */
#include "online/lua_lobby.h"

#include "online/online.h"
#include "online/protocol/messages.h"
#include "online/protocol/wire.h"
#include "online/user_id_text.h"
#include "script/args.h"
#include "util/log.h"
#include "util/memfile.h"

#include <cmath>
#include <string>

using namespace online_id;
using namespace online_wire;

namespace lobby_numbers {

// Converting a floating value outside the target's range is undefined in C++, so the ends are
// tested before the cast. For example 7.9 gives 7, -3 gives 0 and 5e9 gives 4294967295.
uint32_t to_unsigned(float x)
{
    if (std::isnan(x) || x <= 0.0f)
        return 0;
    // The comparison is done in double because a float cannot hold 4294967295 exactly.
    const double t = std::trunc(static_cast<double>(x));
    return t >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(t);
}

// Truncation goes toward zero on both sides: 2.9 gives 2 and -2.9 gives -2. NaN needs its own test
// because it fails both range comparisons and would reach the cast.
int32_t to_signed(float x)
{
    if (std::isnan(x))
        return 0;
    const double t = std::trunc(static_cast<double>(x));
    if (t >= 2147483647.0)
        return 2147483647;
    // The lowest value is spelled as a subtraction because 2147483648 does not fit a 32-bit int,
    // so its negation would start from a wider type.
    if (t <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(t);
}

} // namespace lobby_numbers

namespace {

using lobby_numbers::to_signed;
using lobby_numbers::to_unsigned;

// These helpers each consume the next argument. Call them in separate statements, in the script's
// argument order: C++ leaves the evaluation order of arguments within one call open.
uint32_t Unsigned(LuaArgs& a) { return to_unsigned(a.Number()); }
int32_t Signed(LuaArgs& a) { return to_signed(a.Number()); }
std::string Text(LuaArgs& a) { return std::string(a.CString()); } // up to the first zero byte
uint64_t Id(LuaArgs& a) { return user_id_from_text(a.CString()); }

// A request that goes out only while logged in.
void Send(const stx::memfile::writer& w) { online_client().send_to_server(w.data(), w.buffer().size()); }
// A request that goes out as soon as the peer exists.
void SendUnchecked(const stx::memfile::writer& w)
{
    online_client().send_to_server_unchecked(w.data(), w.buffer().size());
}

// Starts a message with its identifier; callers append the fields in wire order, so reordering the
// writes changes the protocol.
stx::memfile::writer Request(uint8_t id)
{
    stx::memfile::writer w;
    write_u8(w, id);
    return w;
}

// A request of the identifier alone, after the check for no arguments.
template <uint8_t Message, bool Unchecked = false>
int Bare(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    const stx::memfile::writer w = Request(Message);
    // Fixed per table entry: LeaveBattleQueue, GetOwnTrade and GetAllTrades take the unchecked
    // path, the other bare requests need a login.
    if (Unchecked)
        SendUnchecked(w);
    else
        Send(w);
    return 0;
}

// Join and leave differ only in the action byte. The channel is cut to its low byte, so 300 goes
// out as 44 and -1 as 255.
int ChatChannel(LuaState* L, uint8_t action)
{
    LuaArgs a(L);
    a.Count(1);
    const int32_t channel = Signed(a);
    stx::memfile::writer w = Request(ID_CHAT_CHANNEL);
    write_u8(w, action);
    write_u8(w, static_cast<uint8_t>(channel));
    Send(w);
    return 0;
}

int AddToChatChannel(LuaState* L) { return ChatChannel(L, chat_join); }
int RemoveFromChatChannel(LuaState* L) { return ChatChannel(L, chat_leave); }

int SendChat(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    const int32_t channel = Signed(a);
    const std::string text = Text(a);
    online_client().send_chat(channel, text);
    return 0;
}

int SendWhisper(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    const uint64_t recipient = Id(a);
    const std::string text = Text(a);
    online_client().send_whisper(recipient, text);
    return 0;
}

int RequestClientList(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const int32_t channel = Signed(a);
    stx::memfile::writer w = Request(ID_CLIENT_LIST);
    write_u8(w, static_cast<uint8_t>(channel));
    Send(w);
    return 0;
}

// Takes five numbers and then a boolean. v[3] is the only number tested against a range; v[2] and
// v[4] are just cut to a byte.
int JoinBattleQueue(LuaState* L)
{
    LuaArgs a(L);
    a.Count(6);
    uint32_t v[5];
    for (uint32_t& value : v)
        value = Unsigned(a);
    const bool flag = a.Boolean();
    // Tested on the full 32-bit value, before narrowing, so a large number cannot pass on the
    // strength of its low byte.
    if (v[3] >= queue_players_min && v[3] <= queue_players_max) {
        stx::memfile::writer w = Request(ID_JOIN_ROOM);
        write_u32(w, v[0]);
        write_u32(w, v[1]);
        write_u8(w, static_cast<uint8_t>(v[2]));
        // The count and the flag share one byte; the reader has to mask queue_flag off to get the
        // count back.
        write_u8(w, static_cast<uint8_t>(v[3] | (flag ? queue_flag : 0)));
        write_u8(w, static_cast<uint8_t>(v[4]));
        SendUnchecked(w);
    }
    // Logged outside the range test, so the line also appears for a call that sent nothing.
    program_log() << "JoinBattleQueue(" << v[0] << "," << v[1] << "," << v[2] << "," << v[3] << "," << v[4] << ","
                  << (flag ? 1 : 0) << ")" << std::endl;
    return 0;
}

// Returns nil without a match, otherwise a table with Type, MapIndex and Players, a list of tables
// holding DisplayName, ID, Level and Race.
int GetPVPMatchInfo(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    conline& c = online_client();
    // Held until the table is finished, so the match and its player list cannot change under the
    // loop.
    auto lock = c.account_lock();
    if (!c.match) {
        L->PushNil();
        return 1;
    }
    const conline_match& m = *c.match;
    L->PushNewTable();
    // GetTop gives a fixed stack position, which stays right while keys and values are pushed
    // above the table.
    const int table = L->GetTop();
    L->PushCString("Type");
    L->PushUnsigned(m.match_type);
    L->SetTable(table);
    L->PushCString("MapIndex");
    L->PushUnsigned(m.map_index);
    L->SetTable(table);
    L->PushCString("Players");
    L->PushNewTable();
    const int players = L->GetTop();
    // Lua lists start at 1, so the first player is Players[1].
    uint32_t key = 1;
    for (const conline_match::player& p : m.players) {
        // This key stays on the stack under the player's table until the last SetTable of the loop
        // body takes both.
        L->PushUnsigned(key++);
        L->PushNewTable();
        const int t = L->GetTop();
        L->PushCString("DisplayName");
        L->PushString(p.name);
        L->SetTable(t);
        L->PushCString("ID");
        // An ID of 0 is written as "0" here instead of going through user_id_to_text.
        L->PushString(p.user_id == 0 ? std::string("0") : user_id_to_text(p.user_id));
        L->SetTable(t);
        L->PushCString("Level");
        L->PushNumber(static_cast<float>(p.level));
        L->SetTable(t);
        L->PushCString("Race");
        L->PushNumber(static_cast<float>(p.race));
        L->SetTable(t);
        L->SetTable(players);
    }
    // Takes the "Players" key and the filled list, leaving the outer table on top as the single
    // result.
    L->SetTable(table);
    return 1;
}

// --- alliances ---

int CreateAlliance(LuaState* L)
{
    LuaArgs a(L);
    a.Count(5);
    const std::string name = Text(a);
    const std::string tag = Text(a);
    const std::string motto = Text(a);
    const uint32_t colour = Unsigned(a);
    const uint32_t symbol = Unsigned(a);
    // One text that is too long drops the whole request; nothing is shortened. The test comes
    // after all five arguments are read, so a wrong argument is still caught first.
    if (name.size() > max_text || tag.size() > max_alliance_tag || motto.size() > max_text)
        return 0;
    stx::memfile::writer w = Request(ID_CREATE_ALLIANCE);
    write_string8(w, name);
    write_string8(w, tag);
    write_string8(w, motto);
    write_u32(w, colour);
    write_u32(w, symbol);
    Send(w);
    return 0;
}

// A request carrying one alliance name to the end of the message.
template <uint8_t Message>
int AllianceName(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const std::string name = Text(a);
    // A name of exactly max_text bytes still goes out.
    if (name.size() > max_text)
        return 0;
    stx::memfile::writer w = Request(Message);
    write_rest(w, name);
    Send(w);
    return 0;
}

// A request carrying one user ID.
template <uint8_t Message>
int UserRequest(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    // The script passes the ID as text because a Number cannot hold every 64-bit value exactly.
    const uint64_t user = Id(a);
    stx::memfile::writer w = Request(Message);
    write_u64(w, user);
    Send(w);
    return 0;
}

// Leader, treasurer and recruiter share this body; the office is a template argument because a
// registered function receives nothing but the script state.
template <uint8_t Office>
int SetAllianceOffice(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    online_client().send_alliance_role(Office, Id(a));
    return 0;
}

int SetAllianceMotto(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const std::string motto = Text(a);
    if (motto.size() > max_text)
        return 0;
    stx::memfile::writer w = Request(ID_SET_ALLIANCE_SETTING);
    // The setting byte comes first and tells the server how to read the rest, here text running to
    // the end of the message.
    write_u8(w, setting_motto);
    write_rest(w, motto);
    Send(w);
    return 0;
}

// Serves colour, symbol and member cap. The value is unsigned, so a negative Number is sent as 0.
template <uint8_t Setting>
int SetAllianceValue(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    online_client().send_alliance_setting(Setting, Unsigned(a));
    return 0;
}

// Deposit and withdrawal share one signed field: 50 goes out as 50 for a deposit and as -50 for a
// withdrawal.
template <bool Withdraw>
int AllianceBank(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const int32_t amount = Signed(a);
    // Only positive amounts pass, so a negative one cannot turn a withdrawal into a deposit, and
    // negating it cannot overflow. An amount of 0.9 truncates to 0 and sends nothing.
    if (amount <= 0)
        return 0;
    online_client().send_alliance_bank(Withdraw ? -amount : amount);
    return 0;
}

// --- rankings, trades, the poll ---

int RequestRankings(LuaState* L)
{
    LuaArgs a(L);
    a.Count(3);
    const uint32_t first = Unsigned(a);
    const uint32_t second = Unsigned(a);
    const uint32_t third = Unsigned(a);
    stx::memfile::writer w = Request(ID_RANKINGS);
    write_u32(w, first);
    write_u32(w, second);
    write_u32(w, third);
    // The log line is written only when the client reports the request as sent.
    if (online_client().send_to_server(w.data(), w.buffer().size()))
        program_log() << "request_rankings(" << first << "," << second << "," << third << ")" << std::endl;
    return 0;
}

// Four signed fields go out in argument order, with no range test here; like the other trade
// requests it does not wait for a login.
int SetTrade(LuaState* L)
{
    LuaArgs a(L);
    a.Count(4);
    int32_t v[4];
    for (int32_t& value : v)
        value = Signed(a);
    stx::memfile::writer w = Request(ID_SET_TRADE);
    for (int32_t value : v)
        write_i32(w, value);
    SendUnchecked(w);
    return 0;
}

int BuyTrade(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    // A trade is named by its seller's ID alone, with no number of its own.
    const uint64_t seller = Id(a);
    stx::memfile::writer w = Request(ID_BUY_TRADE);
    write_u64(w, seller);
    SendUnchecked(w);
    return 0;
}

int PollVote(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    const uint32_t first = Unsigned(a);
    const uint32_t second = Unsigned(a);
    stx::memfile::writer w = Request(ID_POLL_VOTE);
    write_u32(w, first);
    write_u32(w, second);
    SendUnchecked(w);
    return 0;
}

// One row ties a script's global name to its handler. The name must outlive registration, which
// the literals in the table do.
struct lobby_function {
    const char* name;
    LuaCFunction function;
};

// A new lobby call needs a row here to be reachable from scripts. Rows that name a template pick
// the message, office or setting the shared body sends.
const lobby_function lobby_functions[] = {
    {"AddToChatChannel", AddToChatChannel},
    {"RemoveFromChatChannel", RemoveFromChatChannel},
    {"SendChat", SendChat},
    {"SendWhisper", SendWhisper},
    {"RequestClientList", RequestClientList},
    {"JoinBattleQueue", JoinBattleQueue},
    {"LeaveBattleQueue", Bare<ID_LEAVE_ROOM, true>},
    {"GetPVPMatchInfo", GetPVPMatchInfo},
    {"CreateAlliance", CreateAlliance},
    {"DeleteAlliance", Bare<ID_DELETE_ALLIANCE>},
    {"JoinAlliance", AllianceName<ID_JOIN_ALLIANCE>},
    {"LeaveAlliance", Bare<ID_LEAVE_ALLIANCE>},
    {"RemoveFromAlliance", UserRequest<ID_REMOVE_FROM_ALLIANCE>},
    {"RequestAllianceData", AllianceName<ID_ALLIANCE_DATA>},
    {"RequestAllAllianceData", Bare<ID_ALL_ALLIANCE_DATA>},
    {"RequestAllianceMembers", AllianceName<ID_ALLIANCE_MEMBERS>},
    {"RequestAllianceMembership", UserRequest<ID_ALLIANCE_MEMBERSHIP>},
    {"SetAllianceLeader", SetAllianceOffice<office_leader>},
    {"SetAllianceTreasurer", SetAllianceOffice<office_treasurer>},
    {"SetAllianceRecruiter", SetAllianceOffice<office_recruiter>},
    {"SetAllianceMotto", SetAllianceMotto},
    {"SetAllianceColor", SetAllianceValue<setting_color>},
    {"SetAllianceSymbol", SetAllianceValue<setting_symbol>},
    {"SetAllianceMemberCap", SetAllianceValue<setting_member_cap>},
    {"AllianceBankDeposit", AllianceBank<false>},
    {"AllianceBankWithdraw", AllianceBank<true>},
    {"RequestRankings", RequestRankings},
    {"SetTrade", SetTrade},
    {"BuyTrade", BuyTrade},
    {"GetOwnTrade", Bare<ID_OWN_TRADE, true>},
    {"GetAllTrades", Bare<ID_ALL_TRADES, true>},
    {"PollVote", PollVote},
};

} // namespace

void LuaSetUp_Lobby(LuaState* L)
{
    for (const lobby_function& f : lobby_functions)
        L->RegisterFunction(f.name, f.function);
}
