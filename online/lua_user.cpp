/*
 * Gives scripts the player's account: login and logout, identity, stored values, email, referrals,
 * friends and news, plus a lookup in a separate server database. Handlers that read or change the
 * client's account fields take its account lock first, and the local player database is shared out
 * as a counted pointer so that it can be used after that lock is released. One table holds two
 * forms of each call, one for interface scripts and one for game scripts, and LuaSetUp_User
 * registers the column its flag selects. Server_GetValue stands apart, with its own mutex and
 * database.
 */
#include "online/lua_user.h"

#include "app/records/engine.h"
#include "app/records/static_objects.h"
#include "online/lua_lobby.h"
#include "online/protocol/messages.h"
#include "online/online.h"
#include "online/player_db.h"
#include "online/user_id_text.h"
#include "online/protocol/wire.h"
#include "script/args.h"
#include "util/log.h"
#include "util/memfile.h"
#include "util/sql.h"

#include <cmath>
#include <mutex>
#include <string>

using namespace online_id;

namespace {

// A Number truncated toward zero to an unsigned 32-bit value, saturated as the
// lobby functions do it.
uint32_t Unsigned(float x) { return lobby_numbers::to_unsigned(x); }

std::string Text(LuaArgs& a) { return std::string(a.CString()); } // up to the first zero byte

// Returns whether the client sent the message; most callers ignore it, and User_SetReferrer uses
// it to decide whether to log.
bool Send(conline& c, const stx::memfile::writer& w) { return c.send_to_server(w.data(), w.buffer().size()); }

int User_Login(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    // A missing text comes back as null and is passed on as an empty string, since building a
    // string from null is undefined.
    const char* text = a.OptCString();
    L->PushBoolean(online_client().request_login(text ? text : ""));
    return 1;
}

int User_LoginLocal(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const float x = a.Number();
    // Truncation comes before the range test: 0.5 becomes 0 and is refused, while 255.9 becomes
    // 255 and is accepted. NaN is treated as 0 and refused too.
    const double n = std::isnan(x) ? 0.0 : std::trunc(static_cast<double>(x));
    if (n < 1 || n > 255) {
        L->PushBoolean(false);
        return 1;
    }
    // Loaded before the client holds it, so no get or set can overlap the load.
    auto db = std::make_shared<cplayer_db>();
    db->Load(static_cast<int32_t>(n));
    {
        // The lock covers only the swap of the pointer, not the load. A handler that fetched the
        // previous database keeps it alive through its own shared pointer until it finishes.
        conline& c = online_client();
        auto lock = c.account_lock();
        c.player_db = std::move(db);
    }
    L->PushBoolean(true);
    return 1;
}

// Only raises a flag for the engine; the account fields are untouched when this returns, so
// User_ID still answers as before within the same call.
int User_Logout(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    engine().logout_requested = true;
    return 0;
}

// Gives an empty string while logged out, whereas User_Name gives nil; scripts have to test the
// two differently.
int User_ID(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    conline& c = online_client();
    auto lock = c.account_lock();
    L->PushString(c.logged_in ? user_id_to_text(c.user_id) : std::string());
    return 1;
}

int User_Name(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    conline& c = online_client();
    auto lock = c.account_lock();
    if (c.logged_in)
        L->PushCString(c.name.c_str());
    else
        L->PushNil();
    return 1;
}

// Copies the pointer under the lock and lets the lock go on return. Callers then work on the
// database without holding up the account, and a User_LoginLocal in between cannot destroy it
// under them. The result is null until a database has been set.
std::shared_ptr<cplayer_db> Database()
{
    conline& c = online_client();
    auto lock = c.account_lock();
    return c.player_db;
}

int User_GetValue(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const std::string key(a.CString()); // up to the first zero byte
    // The database pushes the value itself and returns the number of results, which is handed
    // straight back to Lua.
    if (std::shared_ptr<cplayer_db> db = Database())
        return db->GetValue(L, key);
    L->PushNil();
    return 1;
}

int User_SetValue(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    const std::string key(a.CString()); // up to the first zero byte
    // The 2 is the stack position of the script's second argument, which the database reads
    // itself, so its type is not checked here. Without a database the value is dropped silently.
    if (std::shared_ptr<cplayer_db> db = Database())
        db->SetValue(L, 2, key);
    return 0;
}

int User_GetOnlineValue(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const uint32_t key = Unsigned(a.Number());
    conline& c = online_client();
    auto lock = c.account_lock();
    // Without a peer or a login the script gets no result at all, not a nil.
    if (!c.peer || !c.logged_in)
        return 0;
    // Script Numbers are floats here, so whole values are exact up to 16777216; beyond that they
    // may be rounded, as 16777217 is to 16777216.
    L->PushNumber(static_cast<float>(c.online_values[key]));
    return 1;
}

int User_SetOnlineValue(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    const uint32_t key = Unsigned(a.Number());
    const int32_t value = a.Int();
    conline& c = online_client();
    auto lock = c.account_lock();
    if (!c.peer || !c.logged_in)
        return 0;
    // The local copy changes before the message goes out, so a following User_GetOnlineValue sees
    // the new value without waiting for the server.
    c.online_values[key] = value;
    stx::memfile::writer w;
    online_wire::write_u8(w, ID_SET_ONLINE_VALUE);
    online_wire::write_u32(w, key);
    online_wire::write_i32(w, value);
    Send(c, w);
    return 0;
}

int User_GetEmail(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    conline& c = online_client();
    auto lock = c.account_lock();
    L->PushString(c.email);
    return 1;
}

int User_SetEmail(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const std::string text = Text(a);
    conline& c = online_client();
    auto lock = c.account_lock();
    // The longest text accepted is 255 bytes. An unchanged address ends here too, which spares the
    // server a message that says nothing new.
    if (text.size() >= 256 || text == c.email)
        return 0;
    c.email = text;
    stx::memfile::writer w;
    online_wire::write_u8(w, ID_SET_EMAIL);
    online_wire::write_rest(w, text);
    Send(c, w);
    return 0;
}

int User_SetReferrer(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const uint64_t id = user_id_from_text(a.CString());
    stx::memfile::writer w;
    online_wire::write_u8(w, ID_REFERRAL);
    online_wire::write_u64(w, id);
    // The script gives the ID in hexadecimal but the log shows it in decimal: "ff" appears as 255.
    if (Send(online_client(), w))
        program_log() << "send_set_referrer(" << id << ")" << std::endl;
    return 0;
}

int User_GetReferralCount(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    conline& c = online_client();
    auto lock = c.account_lock();
    L->PushUnsigned(c.referral_count);
    return 1;
}

// Adding and deleting use the same message; the byte after the identifier tells them apart: 1 or 3
// here, depending on the flag, and 0 in DeleteFriend.
int AddFriend(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    const uint64_t id = user_id_from_text(a.CString());
    const bool flag = a.Boolean();
    stx::memfile::writer w;
    online_wire::write_u8(w, ID_FRIEND);
    online_wire::write_u8(w, flag ? 3 : 1);
    online_wire::write_u64(w, id);
    Send(online_client(), w);
    return 0;
}

int DeleteFriend(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const uint64_t id = user_id_from_text(a.CString());
    stx::memfile::writer w;
    // Keep the field order in step with AddFriend, as the server reads one layout for both.
    online_wire::write_u8(w, ID_FRIEND);
    online_wire::write_u8(w, 0);
    online_wire::write_u64(w, id);
    Send(online_client(), w);
    return 0;
}

// Only asks: the two numbers go out unsigned, in argument order, and the script gets no result
// from this call.
int GetNews(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    const uint32_t first = Unsigned(a.Number());
    const uint32_t second = Unsigned(a.Number());
    stx::memfile::writer w;
    online_wire::write_u8(w, ID_NEWS);
    online_wire::write_u32(w, first);
    online_wire::write_u32(w, second);
    Send(online_client(), w);
    return 0;
}

int GetServerAddress(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    conline& c = online_client();
    auto lock = c.account_lock();
    L->PushString(c.host);
    return 1;
}

// A message of the identifier alone needs no writer; the parameter itself serves as the one-byte
// buffer.
int SendSingleByte(LuaState* L, uint8_t id)
{
    LuaArgs a(L);
    a.Count(0);
    online_client().send_to_server(&id, 1);
    return 0;
}

int GetRoomCounts(LuaState* L) { return SendSingleByte(L, ID_ROOM_COUNTS); }
int GetCurrentPoll(LuaState* L) { return SendSingleByte(L, ID_POLL); }

// Game scripts may read the account but not change it.
template <const char* Name>
int Refused(LuaState* L)
{
    // Raises a script error that names the function, so a game script's author sees why the call
    // failed instead of meeting a missing global.
    L->RaiseError(std::string(Name) + " is not available to game scripts");
}

// These names are arrays because a string literal cannot be a template argument, and Refused takes
// its name as one. The table uses the same arrays, so the registered name and the one in the error
// cannot drift apart.
constexpr char set_online_value_name[] = "User_SetOnlineValue";
constexpr char set_email_name[] = "User_SetEmail";
constexpr char set_referrer_name[] = "User_SetReferrer";
constexpr char add_friend_name[] = "AddFriend";
constexpr char delete_friend_name[] = "DeleteFriend";

// One call in its two forms. The same handler in both columns means game scripts may use it as the
// interface does.
struct user_function {
    const char* name;
    LuaCFunction interface_form;
    LuaCFunction game_form; // null: not registered for game scripts
};

// Calls that change the account on the server carry a Refused form for game scripts, while the
// login and logout calls have none. User_SetValue is open to both, as it writes to the local
// player database.
const user_function user_functions[] = {
    {"User_Login", User_Login, nullptr},
    {"User_LoginLocal", User_LoginLocal, nullptr},
    {"User_Logout", User_Logout, nullptr},
    {"User_ID", User_ID, User_ID},
    {"User_Name", User_Name, User_Name},
    {"User_GetValue", User_GetValue, User_GetValue},
    {"User_SetValue", User_SetValue, User_SetValue},
    {"User_GetOnlineValue", User_GetOnlineValue, User_GetOnlineValue},
    {set_online_value_name, User_SetOnlineValue, Refused<set_online_value_name>},
    {"User_GetEmail", User_GetEmail, User_GetEmail},
    {set_email_name, User_SetEmail, Refused<set_email_name>},
    {set_referrer_name, User_SetReferrer, Refused<set_referrer_name>},
    {"User_GetReferralCount", User_GetReferralCount, User_GetReferralCount},
    {add_friend_name, AddFriend, Refused<add_friend_name>},
    {delete_friend_name, DeleteFriend, Refused<delete_friend_name>},
    {"GetNews", GetNews, GetNews},
    {"GetServerAddress", GetServerAddress, GetServerAddress},
    {"GetRoomCounts", GetRoomCounts, GetRoomCounts},
    {"GetCurrentPoll", GetCurrentPoll, GetCurrentPoll},
};

} // namespace

// A nonzero flag registers the interface forms, zero the game forms.
void LuaSetUp_User(LuaState* L, int flag)
{
    for (const user_function& f : user_functions) {
        LuaCFunction fn = flag ? f.interface_form : f.game_form;
        // A null form is skipped, so User_Login, User_LoginLocal and User_Logout are not
        // registered by this call for game scripts.
        if (fn)
            L->RegisterFunction(f.name, fn);
    }
}

// Looks up one value by name. A failed query gives no result, a name without a row gives nil, and
// a found value is converted by the type its column holds.
int Server_GetValue(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const std::string name(a.String());
    // Held until the function returns, because the query is still being stepped and read after
    // execute.
    std::lock_guard<std::mutex> lock(remote_server_db_mutex());
    stx::sql& db = remote_server_db();
    int32_t count = 0;
    // The name is bound to the placeholder instead of being joined into the statement, so quotes
    // in it need no escaping.
    auto query = db.execute("select value from data where name = ?", {name}, count);
    if (!db.last_error().empty() || !query)
        return 0;
    // Only the first row is read; further rows with the same name would be ignored.
    if (!query->step()) {
        L->PushNil();
        return 1;
    }
    switch (query->type(0)) {
    case stx::sql::query::column_type::integer:
        L->PushNumber(static_cast<float>(query->column_integer(0)));
        break;
    case stx::sql::query::column_type::floating:
        L->PushNumber(static_cast<float>(query->column_double(0)));
        break;
    case stx::sql::query::column_type::text: {
        const std::string text = query->column_text(0);
        // Booleans are stored as text and turned back here. The match is exact, so "True" stays a
        // string.
        if (text == "true" || text == "false")
            L->PushBoolean(text == "true");
        else
            L->PushCString(text.c_str());
        break;
    }
    // Any other column type counts as no value.
    default:
        L->PushNil();
    }
    return 1;
}
