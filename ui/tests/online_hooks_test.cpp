// The online hooks of the interface: the values each hook hands its handler,
// the log line it writes, handlers that are missing or fail, and the online
// client raising them through the interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "online/lobby_records.h"
#include "online/online.h"
#include "online/user_id_text.h"
#include "script/string.h"
#include "script/table.h"
#include "testsupport/program_log.h"
#include "ui/interface.h"
#include "ui/tests/interface_fixture.h"
#include "util/log.h"

namespace {

using lines = std::vector<std::string>;
using uitest::InterfaceFixture;

// Declared ahead because the two functions call each other: a table describes its fields, and a
// field may itself be a table.
std::string Describe(const LuaValue& v);

// Renders a table as {key=value,...} in a fixed order, so that a test can compare it with one
// literal. Fields are collected first and sorted afterwards, because the order in which Next walks
// a table is no part of what the tests check.
std::string DescribeTable(const LuaTable& t)
{
    std::vector<std::pair<LuaValue, std::string>> fields;
    LuaValue key, value;
    // Next finds the following field from the key it returned last, so key has to stay untouched
    // between the rounds.
    while (t.Next(key, value))
        fields.emplace_back(key, Describe(value));
    // Number keys in numeric order, then string keys in byte order.
    std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) {
        // Keys of different kinds: a sorts first exactly when it is the number, which keeps the
        // comparison consistent in both directions. Keys are expected to be numbers or strings,
        // since everything that is not a number is read through s below.
        if (a.first.tag != b.first.tag)
            return a.first.tag == LUA_TNUMBER;
        if (a.first.tag == LUA_TNUMBER)
            return a.first.n < b.first.n;
        // The strings are built from the stored length, so a zero byte inside a key does not cut
        // it short. Byte order puts MemberCap before MemberCount and upper case before lower case,
        // and the expected texts below follow it.
        return std::string(a.first.s->bytes, a.first.s->length) < std::string(b.first.s->bytes, b.first.s->length);
    });
    std::string text = "{";
    for (const auto& [k, described] : fields) {
        // The text starts as "{", so a size above 1 means that a field has already been written
        // and a comma is due.
        if (text.size() > 1)
            text += ",";
        // String keys stand bare and other keys in brackets, so the number key 1 shows as [1] and
        // cannot be mistaken for the string key "1".
        text += k.tag == LUA_TSTRING ? std::string(k.s->bytes, k.s->length) : "[" + Describe(k) + "]";
        text += "=" + described;
    }
    return text + "}";
}

// A script value as a test reads it: whole numbers with all their digits, strings quoted, handles "h"
// and their payload, tables with sorted keys.
std::string Describe(const LuaValue& v)
{
    switch (v.tag) {
    case LUA_TNIL:
        return "nil";
    case LUA_TBOOLEAN:
        return v.u ? "true" : "false";
    case LUA_THANDLE:
        // The prefix keeps a handle apart from a number: handle 5 reads h5 and the number 5 reads
        // 5, so a hook that passes the wrong kind fails its comparison.
        return "h" + std::to_string(v.bits);
    case LUA_TNUMBER: {
        char text[32];
        const double n = v.n;
        // Whole numbers skip the exponent form that %g would choose: 4294967296 keeps its ten
        // digits. Nine significant digits are enough to tell any two different floats apart.
        std::snprintf(text, sizeof text, n == std::floor(n) ? "%.0f" : "%.9g", n);
        return text;
    }
    case LUA_TSTRING:
        return "\"" + std::string(v.s->bytes, v.s->length) + "\"";
    case LUA_TTABLE:
        return DescribeTable(*v.t);
    default:
        // An unexpected kind shows its tag number, so the comparison fails with a text that says
        // what arrived.
        return "?" + std::to_string(v.tag);
    }
}

// The argument lists the native handler Record saw, one text per call.
lines& Calls()
{
    // Record is a plain function without an object to write to, so the calls live in a static.
    // They outlast a test, which is why StartRecording and the case loops clear them.
    static lines calls;
    return calls;
}

// Native handler that stands in for a script function. It describes every argument slot from 1 to
// the top, so a nil passed in the middle or at the end still counts and shows, as in "1, nil, 10,
// {}".
int Record(LuaState* L)
{
    std::string text;
    for (int i = 1; i <= L->GetTop(); ++i)
        text += (i > 1 ? ", " : "") + Describe(*L->Slot(i));
    Calls().push_back(text);
    // The number of results left for the caller: none.
    return 0;
}

// StartRecording installs Record under each of these names. A hook missing from the list would
// have no handler, and its case would find Calls() empty.
const char* const hook_names[] = {
    "OnLoginResult", "OnServerDisconnected", "OnGameLaunchStatus", "OnReferralResult", "OnReceivedChat",
    "OnReceivedWhisper", "OnReceivedClientList", "OnPlayerJoinRoom", "OnAddFriend", "OnDeleteFriend",
    "OnFriendStatusChange", "OnCreateAlliance", "OnRequestAllianceData", "OnRequestAllAllianceData",
    "OnRequestAllianceMembers", "OnRequestAllianceMembership", "OnRoomCounts", "OnRankingResults",
    "OnGetOwnTrade", "OnGetAllTrades", "OnPollGetResult", "OnNewsResult", "OnServerShutdown",
    "OnAnnouncement", "OnAllianceBankWithdraw", "OnPlayerLeaveRoom", "OnPlayerDisconnected"};

// Number of lines in the program log so far. A test takes it as a mark before raising a hook and
// hands it to LogLinesFrom afterwards, because the log also holds what was written earlier.
size_t LogSize() { return testsupport::log_lines(program_log().file_path()).size(); }

lines LogLinesFrom(size_t first)
{
    // The file is read anew on each call. When nothing was written since the mark, first equals
    // the number of lines and the result is empty.
    const lines all = testsupport::log_lines(program_log().file_path());
    return first < all.size() ? lines(all.begin() + static_cast<long>(first), all.end()) : lines{};
}

// The largest id fills all sixteen hexadecimal digits, so a value that is narrowed or treated as
// signed on its way would show.
constexpr uint64_t max_id = 0xFFFFFFFFFFFFFFFFull;
// Script numbers hold 24 significant bits and this value needs 32, so it reaches a handler rounded
// up to 4294967296. The log line is written from the integer and keeps 4294967295.
constexpr uint32_t max_u32 = 4294967295u;

// An alliance with every field set except the recruiter's, whose id and name stay at their
// defaults and must arrive as empty strings. The treasurer's id 4096 becomes "1000", which shows
// that ids travel as hexadecimal text.
conline_alliance IronPact()
{
    conline_alliance a;
    a.Name = "Iron Pact";
    a.Tag = "IP";
    a.Motto = "Hold";
    a.LeaderID = 255;
    a.LeaderName = "Ann";
    a.TreasurerID = 4096;
    a.TreasurerName = "Bob";
    a.Color = max_u32;
    a.Symbol = 3;
    a.Bank = 1000;
    a.MemberCap = 50;
    a.MemberCount = 7;
    return a;
}
// What a handler receives for IronPact(), with the keys in the byte order of DescribeTable. Color
// went in as 4294967295 and comes out rounded to 4294967296.
const std::string iron_pact = "{Bank=1000,Color=4294967296,LeaderID=\"FF\",LeaderName=\"Ann\",MemberCap=50,"
                              "MemberCount=7,Motto=\"Hold\",Name=\"Iron Pact\",RecruiterID=\"\",RecruiterName=\"\","
                              "Symbol=3,Tag=\"IP\",TreasurerID=\"1000\",TreasurerName=\"Bob\"}";
// The same table for an alliance of which only the name was set: every key is still present, with
// 0 or an empty string.
const std::string bare_alliance = "{Bank=0,Color=0,LeaderID=\"\",LeaderName=\"\",MemberCap=0,MemberCount=0,"
                                  "Motto=\"\",Name=\"B\",RecruiterID=\"\",RecruiterName=\"\",Symbol=0,Tag=\"\","
                                  "TreasurerID=\"\",TreasurerName=\"\"}";

// Builds a trade in one expression for the case tables. A buyer of 0 stands for a trade not yet
// sold, so the defaults give an open offer.
conline_trade Trade(uint64_t seller, std::string seller_name, int32_t offer_type, int32_t offer_quantity,
                    int32_t cost_type, int32_t cost_quantity, uint64_t buyer = 0, std::string buyer_name = "")
{
    conline_trade t;
    t.SellerID = seller;
    t.SellerName = std::move(seller_name);
    t.OfferType = offer_type;
    t.OfferQuantity = offer_quantity;
    t.CostType = cost_type;
    t.CostQuantity = cost_quantity;
    t.BuyerID = buyer;
    t.BuyerName = std::move(buyer_name);
    return t;
}

// Packs a room key: the match type in bits 0 to 31, then one byte each for players, map, region
// and last. RoomKey(2, 4, 1, 2) is 0x0002010400000002.
uint64_t RoomKey(uint32_t match_type, uint8_t players, uint8_t map, uint8_t region, uint8_t last = 0)
{
    // Each byte is widened to 64 bits before the shift, because shifting an int by 32 or more is
    // undefined.
    return match_type | uint64_t{players} << 32 | uint64_t{map} << 40 | uint64_t{region} << 48 |
           uint64_t{last} << 56;
}

// Adds to the interface fixture a start in which every hook ends in Record, so a test can compare
// argument lists without script code of its own.
class OnlineHooks : public InterfaceFixture {
protected:
    // An interface whose CallBack holds Record under every online hook name.
    GInterface& StartRecording()
    {
        GInterface& ui = Start("");
        // Registered before the chunk below runs, since the chunk reads the name Record and stores
        // its value under each hook.
        ui.RegisterFunction("Record", Record);
        std::string chunk;
        for (const char* name : hook_names)
            chunk += std::string("CallBack.") + name + " = Record\n";
        EXPECT_TRUE(Run(chunk));
        // Drops calls left in the static list by an earlier test.
        Calls().clear();
        return ui;
    }
};

// Id 0 gives an empty text, and reading that text back gives 0 again, so "no user" survives the
// round trip just as the largest id does.
TEST(IdToHexString, GivesUpperCaseDigitsWithoutLeadingZeros)
{
    const std::pair<uint64_t, const char*> cases[] = {
        {0, ""}, {255, "FF"}, {4096, "1000"}, {0xABCDEF, "ABCDEF"}, {max_id, "FFFFFFFFFFFFFFFF"}};
    for (const auto& [id, text] : cases) {
        EXPECT_EQ(IdToHexString(id), text) << id;
        EXPECT_EQ(user_id_from_text(IdToHexString(id).c_str()), id) << "scripts hand the text back";
    }
}

// Six regions have a name of their own. Number 6 is the first beyond them and 255 the largest a
// key byte holds; both fall back to "general".
TEST(RegionName, NamesTheSixRegionsAndCallsTheRestGeneral)
{
    const std::pair<uint32_t, const char*> cases[] = {{0, "africa"},        {1, "asia"},
                                                       {2, "europe"},       {3, "oceana"},
                                                       {4, "south america"}, {5, "north america"},
                                                       {6, "general"},      {255, "general"}};
    for (const auto& [region, name] : cases)
        EXPECT_STREQ(region_name(region), name) << region;
}

// Runs one table of cases against a single interface. Each case raises one hook and checks three
// things: the one argument list Record saw, the lines added to the log, and that the script stack
// is back where it was.
TEST_F(OnlineHooks, EachHookHandsItsValuesInOrderAndWritesItsLogLine)
{
    // arguments is the text of the single expected call. An empty log means that the hook must
    // write no line at all, not that the line goes unchecked.
    struct Case {
        const char* name;
        std::function<void(GInterface&)> raise;
        std::string arguments;
        lines log;
    };
    // Names are given out of order and "bob" twice. The handler must get them sorted by name with
    // both bobs kept, 2 before 3.
    const conline_name_map clients{{"bob", 2}, {"Ann", 1}, {"bob", 3}};
    const conline_name_map members{{"Zed", 9}, {"Amy", 10}};
    conline_alliance b;
    b.Name = "B";
    // The handler gets the rooms by ascending key. The region byte lies above the map, players and
    // match type, so region 2 comes first, then region 6, and the key with last = 1 ends the list
    // although its match type is 0.
    const conline_room_count_map rooms{{RoomKey(0, 0, 0, 255, 1), {0, 0}},
                                       {RoomKey(1, 2, 0, 6), {1, 2}},
                                       {RoomKey(2, 4, 1, 2), {3, max_u32}}};
    // The options reach the script under their own numbers, [3] and [7], and are not renumbered
    // from 1.
    const conline_poll_options poll{{7, {1, "Hills"}}, {3, {max_u32, "Coast"}}};
    // The same id appears in two forms: scripts get hexadecimal text, the log gets decimal, so
    // adding friend 255 hands over "FF" and logs 255. Booleans log as 1 or 0. OnNewsResult takes a
    // flat list of date, title and body; six strings make two items, while its log line counts the
    // strings. An own trade names only the buyer, and the list of all trades only the seller.
    const Case cases[] = {
        {"login", [](GInterface& ui) { ui.OnLoginResult("success"); }, "\"success\"", {"OnLoginResult(success)"}},
        {"disconnected", [](GInterface& ui) { ui.OnServerDisconnected("connection lost"); }, "\"connection lost\"",
         {"OnServerDisconnected(connection lost)"}},
        {"launch", [](GInterface& ui) { ui.OnGameLaunchStatus("launching"); }, "\"launching\"",
         {"OnGameLaunchStatus(launching)"}},
        {"referral", [](GInterface& ui) { ui.OnReferralResult("already set"); }, "\"already set\"",
         {"OnReferralResult(\"already set\")"}},
        {"chat", [](GInterface& ui) { ui.OnReceivedChat(1700000000, -1, 255, "Ann", "hi"); },
         "h1700000000, -1, \"FF\", \"Ann\", \"hi\"", {}},
        {"whisper", [](GInterface& ui) { ui.OnReceivedWhisper(5, max_id, "Ann", 4096, "Bob", "psst"); },
         "h5, \"FFFFFFFFFFFFFFFF\", \"Ann\", \"1000\", \"Bob\", \"psst\"", {}},
        {"client list", [&](GInterface& ui) { ui.OnReceivedClientList(3, clients); },
         "3, {[1]={ID=\"1\",Name=\"Ann\"},[2]={ID=\"2\",Name=\"bob\"},[3]={ID=\"3\",Name=\"bob\"}}", {}},
        {"join room", [](GInterface& ui) { ui.OnPlayerJoinRoom("Ann", -7, -2); }, "\"Ann\", -7, -2",
         {"OnPlayerJoinRoom(Ann,-7,-2)"}},
        {"add friend", [](GInterface& ui) { ui.OnAddFriend(255, "Ann", true, 2, false); },
         "\"FF\", \"Ann\", true, 2, false", {"OnAddFriend(\"255,Ann\",1,2,0)"}},
        {"delete friend", [](GInterface& ui) { ui.OnDeleteFriend(max_id, false); },
         "\"FFFFFFFFFFFFFFFF\", false", {"OnDeleteFriend(\"18446744073709551615\",0)"}},
        {"friend status", [](GInterface& ui) { ui.OnFriendStatusChange(4096, 1); }, "\"1000\", 1",
         {"OnFriendStatusChange(\"4096\",1)"}},
        {"create alliance", [](GInterface& ui) { ui.OnCreateAlliance(2); }, "\"name taken\"",
         {"OnCreateAlliance(\"name taken\")"}},
        {"alliance", [](GInterface& ui) { ui.OnRequestAllianceData(IronPact()); }, iron_pact,
         {"OnRequestAllianceData(\"Iron Pact\")"}},
        {"all alliances", [&](GInterface& ui) { ui.OnRequestAllAllianceData({IronPact(), b}); },
         "{[1]=" + iron_pact + ",[2]=" + bare_alliance + "}", {"OnRequestAllAllianceData(2)"}},
        {"members", [&](GInterface& ui) { ui.OnRequestAllianceMembers(members); },
         "{[1]={ID=\"A\",Name=\"Amy\"},[2]={ID=\"9\",Name=\"Zed\"}}", {"OnRequestAllianceMembers(2)"}},
        {"membership", [](GInterface& ui) { ui.OnRequestAllianceMembership(255, "officer", "welcome, all"); },
         "\"FF\", \"officer\", \"welcome, all\"", {"OnRequestAllianceMembership(255,\"officer\",\"welcome, all\")"}},
        {"room counts", [&](GInterface& ui) { ui.OnRoomCounts(rooms); },
         "{[1]={Map=1,MatchType=2,PlayersWanted=4,Population=4294967296,Region=\"europe\",RoomCount=3},"
         "[2]={Map=0,MatchType=1,PlayersWanted=2,Population=2,Region=\"general\",RoomCount=1},"
         "[3]={Map=0,MatchType=0,PlayersWanted=0,Population=0,Region=\"general\",RoomCount=0}}",
         {}},
        {"rankings", [](GInterface& ui) { ui.OnRankingResults(max_u32, 5, 10, {{-3, "Ann"}, {7, "Bob"}}); },
         "4294967296, 5, 10, {[1]={Name=\"Ann\",Value=-3},[2]={Name=\"Bob\",Value=7}}", {}},
        {"own trade", [](GInterface& ui) { ui.OnGetOwnTrade(Trade(0, "", 1, -1, 2, 5, 255, "Bob")); },
         "{BuyerID=\"FF\",BuyerName=\"Bob\",CostQuantity=5,CostType=2,OfferQuantity=-1,OfferType=1}", {}},
        {"all trades",
         [](GInterface& ui) { ui.OnGetAllTrades({Trade(255, "Ann", 1, 2, 3, 4), Trade(1, "Cy", -5, 6, 7, 8)}); },
         "{[1]={CostQuantity=4,CostType=3,OfferQuantity=2,OfferType=1,SellerID=\"FF\",SellerName=\"Ann\"},"
         "[2]={CostQuantity=8,CostType=7,OfferQuantity=6,OfferType=-5,SellerID=\"1\",SellerName=\"Cy\"}}",
         {}},
        {"poll", [&](GInterface& ui) { ui.OnPollGetResult(max_u32, "Best map?", poll); },
         "4294967296, \"Best map?\", {[3]={text=\"Coast\",vote_count=4294967296},[7]={text=\"Hills\",vote_count=1}}",
         {"OnPollGetResult(4294967295,2)"}},
        {"news", [](GInterface& ui) { ui.OnNewsResult({"d1", "t1", "b1", "d2", "t2", "b2"}); },
         "{[1]={Body=\"b1\",Date=\"d1\",Title=\"t1\"},[2]={Body=\"b2\",Date=\"d2\",Title=\"t2\"}}",
         {"OnNewsResult(6)"}},
        {"no news", [](GInterface& ui) { ui.OnNewsResult({}); }, "{}", {"OnNewsResult(0)"}},
        // The hooks raised by name leave their log lines to their callers.
        {"shutdown", [](GInterface& ui) { ui.OnServerShutdown(max_u32); }, "4294967296", {}},
        {"announcement", [](GInterface& ui) { ui.OnAnnouncement("maintenance"); }, "\"maintenance\"", {}},
        {"bank", [](GInterface& ui) { ui.OnAllianceBankWithdraw(true); }, "true", {}},
        {"leave room", [](GInterface& ui) { ui.OnPlayerLeaveRoom("Ann"); }, "\"Ann\"", {}},
        {"disconnected player", [](GInterface& ui) { ui.OnPlayerDisconnected(""); }, "\"\"", {}},
    };
    GInterface& ui = StartRecording();
    for (const Case& c : cases) {
        Calls().clear();
        // Taken right before the hook is raised, so that only lines of this case are compared.
        const size_t before = LogSize();
        ui.PushNumber(3); // a caller's value stays
        c.raise(ui);
        // Comparing with a list of one also fails when the handler was called twice or not at all.
        EXPECT_EQ(Calls(), lines{c.arguments}) << c.name;
        EXPECT_EQ(LogLinesFrom(before), c.log) << c.name;
        // Only the 3 pushed above is left; the handler and its arguments have been taken off.
        EXPECT_EQ(ui.GetTop(), 1) << c.name;
        // Removes the 3, since the next case again expects a height of exactly 1.
        ui.SetTop(0);
    }
    EXPECT_TRUE(errors().empty());
}

// Values at the borders of each rule. Log lines and stack height are left to the test above; only
// the arguments are compared here.
TEST_F(OnlineHooks, TheRulesOfTheValuesHoldAtTheirEdges)
{
    struct Case {
        const char* name;
        std::function<void(GInterface&)> raise;
        std::string arguments;
    };
    // Alliance codes outside 0 to 3, below as well as above, still call the handler, with an empty
    // string. The lowest 32-bit integer is a power of two, so it arrives without rounding.
    const Case cases[] = {
        {"alliance code 0", [](GInterface& ui) { ui.OnCreateAlliance(0); }, "\"success\""},
        {"alliance code 1", [](GInterface& ui) { ui.OnCreateAlliance(1); }, "\"in alliance\""},
        {"alliance code 3", [](GInterface& ui) { ui.OnCreateAlliance(3); }, "\"tag taken\""},
        {"alliance code 4", [](GInterface& ui) { ui.OnCreateAlliance(4); }, "\"\""},
        {"alliance code -1", [](GInterface& ui) { ui.OnCreateAlliance(-1); }, "\"\""},
        // The second ranking number goes only while it is below the third; the count stays four.
        {"ranking second equal", [](GInterface& ui) { ui.OnRankingResults(1, 10, 10, {}); }, "1, nil, 10, {}"},
        {"ranking second above", [](GInterface& ui) { ui.OnRankingResults(1, max_u32, 10, {}); }, "1, nil, 10, {}"},
        {"ranking second below", [](GInterface& ui) { ui.OnRankingResults(1, 9, 10, {}); }, "1, 9, 10, {}"},
        // Buyer 0: exactly the four terms, whatever the buyer name holds.
        {"own trade unsold", [](GInterface& ui) { ui.OnGetOwnTrade(Trade(0, "", 1, 2, 3, 4, 0, "ghost")); },
         "{CostQuantity=4,CostType=3,OfferQuantity=2,OfferType=1}"},
        {"all trades sold", [](GInterface& ui) { ui.OnGetAllTrades({Trade(2, "A", 1, 2, 3, 4, 9, "B")}); },
         "{[1]={CostQuantity=4,CostType=3,OfferQuantity=2,OfferType=1,SellerID=\"2\",SellerName=\"A\"}}"},
        {"signed extremes", [](GInterface& ui) { ui.OnPlayerJoinRoom("", INT32_MIN, -128); },
         "\"\", -2147483648, -128"},
        {"lobby and match chat", [](GInterface& ui) { ui.OnReceivedChat(0, 63, 0, "", ""); },
         "h0, 63, \"\", \"\", \"\""},
    };
    GInterface& ui = StartRecording();
    for (const Case& c : cases) {
        Calls().clear();
        c.raise(ui);
        EXPECT_EQ(Calls(), lines{c.arguments}) << c.name;
    }
}

// Handlers can be missing in three ways: no entry, an entry that is not a function, and a CallBack
// that is not even a table. None of them may raise an error, leave something on the stack or
// suppress the log line.
TEST_F(OnlineHooks, AMissingHandlerIsSkippedAndTheLineIsStillWritten)
{
    const char* const scripts[] = {"", "CallBack.OnLoginResult = 5\nCallBack.OnNewsResult = {}\n",
                                   "CallBack = 7\n"};
    for (const char* script : scripts) {
        log.clear();
        // Each script gets its own start, so the CallBack overwritten by the last script cannot
        // affect another one.
        GInterface& ui = Start(script);
        const size_t before = LogSize();
        ui.PushNumber(3);
        ui.OnLoginResult("banned");
        ui.OnNewsResult({"d", "t", "b"});
        ui.OnAnnouncement("hello");
        // Three hooks are raised but two lines are expected, because OnAnnouncement writes none
        // itself. The news line counts the three strings of one item.
        EXPECT_EQ(LogLinesFrom(before), (lines{"OnLoginResult(banned)", "OnNewsResult(3)"})) << script;
        EXPECT_TRUE(Hooks().empty()) << script;
        EXPECT_EQ(ui.GetTop(), 1) << script;
        EXPECT_TRUE(errors().empty()) << script;
    }
}

// The handler counts its call first and fails afterwards, so the counter shows how often it was
// really entered. A failure must not remove it, unlike a unit template's stat handler, which is
// emptied when it fails.
TEST_F(OnlineHooks, AFailingHandlerStaysAndIsCalledWithTheNextResult)
{
    GInterface& ui = Start("__InterfaceData.Calls = 0\n"
                           "CallBack.OnLoginResult = function(text)\n"
                           "  __InterfaceData.Calls = __InterfaceData.Calls + 1\n"
                           "  local x = nil + 1\n"
                           "end\n"
                           "CallBack.OnPlayerLeaveRoom = CallBack.OnLoginResult\n");
    ui.OnLoginResult("wait");
    ui.OnLoginResult("success");
    ui.OnPlayerLeaveRoom("Ann");
    // Every attempt leaves two entries, the call and its failure. The repeated pairs show that the
    // second result reached the handler again.
    EXPECT_EQ(Hooks(), (lines{"OnLoginResult(wait)", "OnLoginResult(wait) failed", "OnLoginResult(success)",
                              "OnLoginResult(success) failed", "OnPlayerLeaveRoom(Ann)",
                              "OnPlayerLeaveRoom(Ann) failed"}));
    EXPECT_EQ(errors().size(), 3u);
    const LuaValue& data = ui.GlobalValue("__InterfaceData");
    ASSERT_TRUE(data.IsTable());
    // Two login results and one leaving player: both hooks share one function, so they raise the
    // same counter to 3.
    EXPECT_EQ(Describe(data.t->Get(ui.StringValue("Calls"))), "3");
    EXPECT_TRUE(ui.GlobalValue("CallBack").t->Get(ui.StringValue("OnLoginResult")).tag == LUA_TFUNCTION);
    EXPECT_EQ(ui.GetTop(), 0);
}

// The callback pushes a number and a table and then throws. The exception must reach the caller,
// while everything pushed since the call began is taken off again.
TEST_F(OnlineHooks, AnExceptionWhileBuildingTheArgumentsLeavesTheStackAsItWas)
{
    GInterface& ui = StartRecording();
    ui.PushNumber(3);
    EXPECT_THROW(ui.CallOnlineHook("OnLoginResult", "", [](LuaState* L) {
        L->PushNumber(1);
        L->PushNewTable();
        throw std::bad_alloc();
    }),
                 std::bad_alloc);
    // Only the caller's 3 remains.
    EXPECT_EQ(ui.GetTop(), 1);
    EXPECT_TRUE(Calls().empty());
    ui.OnLoginResult("success");
    EXPECT_EQ(Calls(), lines{"\"success\""}) << "the hook works on afterwards";
}

// Connects a real client to the interface. A name of 300 characters is refused with "name
// invalid", which gives a result to follow from the client through the hook to the handler and the
// log.
TEST_F(OnlineHooks, TheOnlineClientRaisesItsResultsThroughTheInterface)
{
    GInterface& ui = StartRecording();
    conline client;
    // The client goes on calling through this pointer, so the interface has to stay alive until
    // the hooks are replaced.
    client.set_hooks(&ui);
    const size_t before = LogSize();
    EXPECT_FALSE(client.request_login(std::string(300, 'x')));
    EXPECT_EQ(Calls(), lines{"\"name invalid\""});
    EXPECT_EQ(LogLinesFrom(before), lines{"OnLoginResult(name invalid)"}) << "one line, not the client's as well";

    // A null pointer puts the client back on its own hooks, which write the same log line but call
    // no script.
    client.set_hooks(nullptr);
    Calls().clear();
    const size_t after = LogSize();
    // 256 characters are already too many, so this request ends in the same result as the longer
    // name above.
    client.request_login(std::string(256, 'x'));
    EXPECT_TRUE(Calls().empty()) << "the client's own hooks only log";
    EXPECT_EQ(LogLinesFrom(after), lines{"OnLoginResult(name invalid)"});
}

} // namespace
