// The online hooks of the interface: what the online client read, turned into
// script values for the handlers in CallBack.
#include <string_view>

#include "online/hook_lines.h"
#include "online/user_id_text.h"
#include "ui/interface.h"
#include "util/log.h"

namespace {

// Turns online events into calls of script handlers. Each hook function hands CallOnlineHook the
// handler's name, a short trace text and a lambda that pushes the arguments, so the order of the
// pushes is the handler's parameter order. Hooks that go through Logged also write a log line and
// cut their trace text out of it. Tables are built with TableWriter, which leaves the finished
// table on the stack as an argument or as an element of an outer table. The lambdas capture by
// reference and are valid only while their hook function runs. RequestMatchScenario is the
// exception: it calls no handler and only fills the scenario request.
void LogLine(const std::string& line) { program_log() << line << std::endl; }

// The items between the parentheses of a hook line: the trace names the call with them.
std::string Items(const std::string& line)
{
    // The line must have the form name(items), ending in the closing parenthesis. The cut starts
    // after the first parenthesis, so later ones inside a name or text survive. For "F(ab)" the
    // size is 5 and open is 1, which takes 2 characters from position 2: "ab".
    const size_t open = line.find('(');
    return line.substr(open + 1, line.size() - open - 2);
}

// The value travels as a float, so it is exact up to 16777216 in magnitude and rounded to a
// neighbouring value beyond that.
void PushSigned(LuaState* L, int32_t value) { L->PushNumber(static_cast<float>(value)); }
// An id is handed over as hexadecimal text because a float's 24 significant bits cannot hold
// 64-bit ids apart. Scripts get a string and must compare it as one.
void PushId(LuaState* L, uint64_t id) { L->PushString(IdToHexString(id)); }

// A new table on the stack, filled field by field.
class TableWriter {
public:
    // Opens the table at once. Nothing pops it again when the writer goes out of scope, so one
    // writer adds exactly one value to the stack.
    explicit TableWriter(LuaState* L) : L_(L)
    {
        L_->PushNewTable();
        // The absolute index stays right while keys, values and nested tables are pushed above the
        // table; a relative index would shift with every push.
        index_ = L_->GetTop();
    }
    void String(const char* key, std::string_view text)
    {
        L_->PushCString(key);
        L_->PushString(text);
        L_->SetTable(index_);
    }
    void Id(const char* key, uint64_t id) { String(key, IdToHexString(id)); }
    void Unsigned(const char* key, uint32_t value)
    {
        L_->PushCString(key);
        L_->PushUnsigned(value);
        L_->SetTable(index_);
    }
    void Signed(const char* key, int32_t value)
    {
        L_->PushCString(key);
        PushSigned(L_, value);
        L_->SetTable(index_);
    }
    // t[key] = the value that value pushes.
    template <class PushValue>
    void Element(uint32_t key, PushValue value)
    {
        // The key goes first, then value must push exactly one value, since SetTable takes the top
        // two. A nested TableWriter meets this by leaving its table on top.
        L_->PushUnsigned(key);
        value(L_);
        L_->SetTable(index_);
    }

private:
    LuaState* L_;
    int index_ = 0;
};

// A list of the container's elements keyed from 1, each pushed by push_one.
template <class Container, class PushOne>
void PushList(LuaState* L, const Container& elements, PushOne push_one)
{
    // An empty container still yields an empty table, not nil, so a handler can walk the result
    // without a check. Keys follow the container's own iteration order without gaps.
    TableWriter list(L);
    uint32_t key = 1;
    for (const auto& element : elements)
        list.Element(key++, [&](LuaState* S) { push_one(S, element); });
}

// {ID, Name} per entry of a name map, in name order.
void PushNameList(LuaState* L, const conline_name_map& players)
{
    // The map is keyed by name and holds the id, hence second for ID and first for Name.
    PushList(L, players, [](LuaState* S, const auto& player) {
        TableWriter t(S);
        t.Id("ID", player.second);
        t.String("Name", player.first);
    });
}

// Leaves one table on the stack, which lets it serve both as the sole argument of
// OnRequestAllianceData and as a list element in OnRequestAllAllianceData.
void PushAlliance(LuaState* L, const conline_alliance& a)
{
    TableWriter t(L);
    t.String("Name", a.Name);
    t.String("Tag", a.Tag);
    t.String("Motto", a.Motto);
    t.Id("LeaderID", a.LeaderID);
    t.String("LeaderName", a.LeaderName);
    t.Id("TreasurerID", a.TreasurerID);
    t.String("TreasurerName", a.TreasurerName);
    t.Id("RecruiterID", a.RecruiterID);
    t.String("RecruiterName", a.RecruiterName);
    t.Unsigned("Color", a.Color);
    t.Unsigned("Symbol", a.Symbol);
    t.Unsigned("Bank", a.Bank);
    t.Unsigned("MemberCap", a.MemberCap);
    t.Unsigned("MemberCount", a.MemberCount);
}

// Writes into the caller's open table and adds nothing to the stack, so the caller can set its
// buyer or seller fields before or after it.
void PushTradeTerms(TableWriter& t, const conline_trade& trade)
{
    t.Signed("OfferType", trade.OfferType);
    t.Signed("OfferQuantity", trade.OfferQuantity);
    t.Signed("CostType", trade.CostType);
    t.Signed("CostQuantity", trade.CostQuantity);
}

// Hooks with log items write their line first, handler or not; the trace names the call with
// the same items.
template <class PushArguments>
void Logged(GInterface& ui, const char* name, const std::string& line, PushArguments push)
{
    LogLine(line);
    ui.CallOnlineHook(name, Items(line), push);
}

const char* AllianceCreationText(int32_t code)
{
    // The position in the array is the code: 0 is "success", 2 is "name taken". The range check
    // comes before the indexing, so -1 or 4 gives the empty text.
    static const char* const texts[] = {"success", "in alliance", "name taken", "tag taken"};
    return code >= 0 && code < 4 ? texts[code] : "";
}

} // namespace

void GInterface::OnLoginResult(const std::string& text)
{
    Logged(*this, "OnLoginResult", hook_line::OnLoginResult(text), [&](LuaState* L) { L->PushString(text); });
}

void GInterface::OnServerDisconnected(const std::string& text)
{
    Logged(*this, "OnServerDisconnected", hook_line::OnServerDisconnected(text),
           [&](LuaState* L) { L->PushString(text); });
}

void GInterface::RequestMatchScenario(const std::string& name, int local_player, uint32_t random_seed)
{
    scenario_request_.name = name;
    scenario_request_.local_player = local_player;
    // The request keeps the seed as an int: values above 2147483647 turn negative, 4294967295
    // becoming -1.
    scenario_request_.random_seed = static_cast<int>(random_seed);
    // Drops music that a script set earlier through SetScenarioLoadingOgg. The script-side loads
    // leave this field alone unless they are given music.
    scenario_request_.loading_ogg.clear();
}

void GInterface::OnGameLaunchStatus(const std::string& text)
{
    Logged(*this, "OnGameLaunchStatus", hook_line::OnGameLaunchStatus(text), [&](LuaState* L) { L->PushString(text); });
}

void GInterface::OnReferralResult(const std::string& text)
{
    Logged(*this, "OnReferralResult", hook_line::OnReferralResult(text), [&](LuaState* L) { L->PushString(text); });
}

void GInterface::OnReceivedChat(uint32_t time, int32_t channel, uint64_t sender_id, const std::string& sender_name,
                                const std::string& text)
{
    // No log line is written here, and the trace text names just the channel and the sender, not
    // the message.
    CallOnlineHook("OnReceivedChat", std::to_string(channel) + "," + sender_name, [&](LuaState* L) {
        L->PushHandle(time);
        PushSigned(L, channel);
        PushId(L, sender_id);
        L->PushString(sender_name);
        L->PushString(text);
    });
}

void GInterface::OnReceivedWhisper(uint32_t time, uint64_t sender_id, const std::string& sender_name,
                                   uint64_t recipient_id, const std::string& recipient_name, const std::string& text)
{
    CallOnlineHook("OnReceivedWhisper", sender_name + "," + recipient_name, [&](LuaState* L) {
        L->PushHandle(time);
        PushId(L, sender_id);
        L->PushString(sender_name);
        PushId(L, recipient_id);
        L->PushString(recipient_name);
        L->PushString(text);
    });
}

void GInterface::OnReceivedClientList(uint32_t channel, const conline_name_map& clients)
{
    CallOnlineHook("OnReceivedClientList", std::to_string(channel), [&](LuaState* L) {
        L->PushUnsigned(channel);
        PushNameList(L, clients);
    });
}

void GInterface::OnPlayerJoinRoom(const std::string& name, int32_t first, int8_t second)
{
    Logged(*this, "OnPlayerJoinRoom", hook_line::OnPlayerJoinRoom(name, first, second), [&](LuaState* L) {
        L->PushString(name);
        PushSigned(L, first);
        // The 8-bit value widens to 32 bits with its sign, so -1 reaches the script as -1.
        PushSigned(L, second);
    });
}

void GInterface::OnAddFriend(uint64_t id, const std::string& name, bool first, uint8_t state, bool second)
{
    Logged(*this, "OnAddFriend", hook_line::OnAddFriend(id, name, first, state, second), [&](LuaState* L) {
        PushId(L, id);
        L->PushString(name);
        L->PushBoolean(first);
        L->PushUnsigned(state);
        L->PushBoolean(second);
    });
}

void GInterface::OnDeleteFriend(uint64_t id, bool flag)
{
    Logged(*this, "OnDeleteFriend", hook_line::OnDeleteFriend(id, flag), [&](LuaState* L) {
        PushId(L, id);
        L->PushBoolean(flag);
    });
}

void GInterface::OnFriendStatusChange(uint64_t id, uint8_t status)
{
    Logged(*this, "OnFriendStatusChange", hook_line::OnFriendStatusChange(id, status), [&](LuaState* L) {
        PushId(L, id);
        L->PushUnsigned(status);
    });
}

void GInterface::OnCreateAlliance(int32_t code)
{
    // The code becomes text once, so the log line, the trace and the handler agree on it. The
    // handler gets the text, never the number; an unknown code arrives as an empty string.
    const std::string text = AllianceCreationText(code);
    Logged(*this, "OnCreateAlliance", hook_line::OnCreateAlliance(text), [&](LuaState* L) { L->PushString(text); });
}

void GInterface::OnRequestAllianceData(const conline_alliance& alliance)
{
    // The log line is given the alliance's name alone, while the handler gets the whole table.
    Logged(*this, "OnRequestAllianceData", hook_line::OnRequestAllianceData(alliance.Name),
           [&](LuaState* L) { PushAlliance(L, alliance); });
}

void GInterface::OnRequestAllAllianceData(const std::vector<conline_alliance>& alliances)
{
    Logged(*this, "OnRequestAllAllianceData", hook_line::OnRequestAllAllianceData(alliances.size()), [&](LuaState* L) {
        PushList(L, alliances, [](LuaState* S, const conline_alliance& a) { PushAlliance(S, a); });
    });
}

void GInterface::OnRequestAllianceMembers(const conline_name_map& members)
{
    Logged(*this, "OnRequestAllianceMembers", hook_line::OnRequestAllianceMembers(members.size()),
           [&](LuaState* L) { PushNameList(L, members); });
}

void GInterface::OnRequestAllianceMembership(uint64_t id, const std::string& first, const std::string& second)
{
    const std::string line = hook_line::OnRequestAllianceMembership(id, first, second);
    Logged(*this, "OnRequestAllianceMembership", line, [&](LuaState* L) {
        PushId(L, id);
        L->PushString(first);
        L->PushString(second);
    });
}

void GInterface::OnRoomCounts(const conline_room_count_map& counts)
{
    CallOnlineHook("OnRoomCounts", std::to_string(counts.size()), [&](LuaState* L) {
        PushList(L, counts, [](LuaState* S, const auto& entry) {
            // One 64-bit key packs match type, players wanted, map and region; the
            // conline_room_count functions take them apart again. The counts themselves are in the
            // entry's value.
            const uint64_t key = entry.first;
            TableWriter t(S);
            t.Unsigned("MatchType", conline_room_count::match_type(key));
            t.Unsigned("PlayersWanted", conline_room_count::players_wanted(key));
            t.Unsigned("Map", conline_room_count::map(key));
            t.String("Region", region_name(conline_room_count::region(key)));
            t.Unsigned("RoomCount", entry.second.rooms);
            t.Unsigned("Population", entry.second.population);
        });
    });
}

void GInterface::OnRankingResults(uint32_t first, uint32_t second, uint32_t third,
                                  const conline_ranking_list& entries)
{
    CallOnlineHook("OnRankingResults", std::to_string(entries.size()), [&](LuaState* L) {
        L->PushUnsigned(first);
        // The second argument is passed only when it lies below the third: 3 and 10 push 3, while
        // 10 and 10 push nil. The nil holds the place, so the third value and the list stay
        // arguments three and four.
        if (second < third)
            L->PushUnsigned(second);
        else
            L->PushNil();
        L->PushUnsigned(third);
        PushList(L, entries, [](LuaState* S, const conline_ranking_entry& entry) {
            TableWriter t(S);
            t.Signed("Value", entry.value);
            t.String("Name", entry.name);
        });
    });
}

void GInterface::OnGetOwnTrade(const conline_trade& trade)
{
    CallOnlineHook("OnGetOwnTrade", "", [&](LuaState* L) {
        TableWriter t(L);
        PushTradeTerms(t, trade);
        // With a BuyerID of 0 both buyer fields are left out, and the script reads them as nil.
        if (trade.BuyerID != 0) {
            t.Id("BuyerID", trade.BuyerID);
            t.String("BuyerName", trade.BuyerName);
        }
    });
}

void GInterface::OnGetAllTrades(const std::vector<conline_trade>& trades)
{
    CallOnlineHook("OnGetAllTrades", std::to_string(trades.size()), [&](LuaState* L) {
        PushList(L, trades, [](LuaState* S, const conline_trade& trade) {
            TableWriter t(S);
            // Each listed trade names its seller, where OnGetOwnTrade names the buyer; the terms
            // have the same fields in both.
            t.Id("SellerID", trade.SellerID);
            t.String("SellerName", trade.SellerName);
            PushTradeTerms(t, trade);
        });
    });
}

void GInterface::OnPollGetResult(uint32_t poll, const std::string& text, const conline_poll_options& options)
{
    Logged(*this, "OnPollGetResult", hook_line::OnPollGetResult(poll, options.size()), [&](LuaState* L) {
        L->PushUnsigned(poll);
        L->PushString(text);
        // PushList does not fit here, because each option keeps its own number as the key. Options
        // 2 and 5 become entries 2 and 5, so the table may have gaps and need not start at 1.
        TableWriter table(L);
        for (const auto& entry : options) {
            const auto& option = entry.second;
            table.Element(entry.first, [&](LuaState* S) {
                TableWriter t(S);
                t.Unsigned("vote_count", option.vote_count);
                t.String("text", option.text);
            });
        }
    });
}

void GInterface::OnNewsResult(const conline_news_list& news)
{
    Logged(*this, "OnNewsResult", hook_line::OnNewsResult(news.size()), [&](LuaState* L) {
        // Seven strings give two items: i = 0 becomes key 1, i = 3 becomes key 2, and i = 6 fails
        // since 8 is not below 7. Adding 2 to i, not subtracting it from the size, keeps the
        // unsigned comparison right for lists shorter than two strings.
        TableWriter list(L);
        // Three strings per item; a trailing partial item is no item.
        for (size_t i = 0; i + 2 < news.size(); i += 3)
            list.Element(static_cast<uint32_t>(i / 3 + 1), [&](LuaState* S) {
                TableWriter t(S);
                t.String("Date", news[i]);
                t.String("Title", news[i + 1]);
                t.String("Body", news[i + 2]);
            });
    });
}

void GInterface::OnServerShutdown(uint32_t value)
{
    CallOnlineHook("OnServerShutdown", std::to_string(value), [&](LuaState* L) { L->PushUnsigned(value); });
}

void GInterface::OnAnnouncement(const std::string& text)
{
    CallOnlineHook("OnAnnouncement", text, [&](LuaState* L) { L->PushString(text); });
}

void GInterface::OnAllianceBankWithdraw(bool success)
{
    // The trace needs text, so the flag is spelled out for it; the handler gets a real boolean.
    CallOnlineHook("OnAllianceBankWithdraw", hook_line::flag(success),
                   [&](LuaState* L) { L->PushBoolean(success); });
}

void GInterface::OnPlayerLeaveRoom(const std::string& name)
{
    CallOnlineHook("OnPlayerLeaveRoom", name, [&](LuaState* L) { L->PushString(name); });
}

void GInterface::OnPlayerDisconnected(const std::string& name)
{
    CallOnlineHook("OnPlayerDisconnected", name, [&](LuaState* L) { L->PushString(name); });
}
