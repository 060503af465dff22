// Time stamps, achievements and Crash. A time stamp is a plain Handle whose
// payload is the machine clock's seconds since 1970-01-01 00:00 UTC, kept as
// 32 bits so that it is stored and compared exactly.
#include "platform/steam.h"
#include "script/args.h"
#include "script/engine/engine_lib_internal.h"
#include "script/lib_internal.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

uint32_t Now() { return static_cast<uint32_t>(std::time(nullptr)); }

// The time stamp (a plain Handle) at the cursor.
uint32_t Stamp(LuaArgs& a)
{
    if (a.Type() != LUA_THANDLE)
        a.TypeError("Handle");
    return static_cast<uint32_t>(a.Value().u);
}

int PushStamp(LuaState* L, uint32_t stamp) { return L->PushHandle(stamp); }

} // namespace

namespace engine_lib {

int GetServerTime(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    PushStamp(L, Now());
    return 1;
}

int AddToServerTime(LuaState* L)
{
    LuaArgs a(L);
    a.Count(4);
    const int64_t days = a.Int();
    const int64_t hours = a.Int();
    const int64_t minutes = a.Int();
    const int64_t seconds = a.Int();
    const int64_t offset = days * 86400 + hours * 3600 + minutes * 60 + seconds;
    PushStamp(L, static_cast<uint32_t>(static_cast<int64_t>(Now()) + offset));
    return 1;
}

int ServerTimePast(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    L->PushBoolean(Stamp(a) < Now());
    return 1;
}

int TillServerTimePast(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const int64_t left = static_cast<int64_t>(Stamp(a)) - static_cast<int64_t>(Now());
    L->PushNumber(static_cast<float>(left / 86400));
    L->PushNumber(static_cast<float>(left % 86400 / 3600));
    L->PushNumber(static_cast<float>(left % 3600 / 60));
    L->PushNumber(static_cast<float>(left % 60));
    return 4;
}

int ServerTimeToDateTime(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const std::time_t stamp = static_cast<std::time_t>(Stamp(a));
    std::tm utc{};
    gmtime_r(&stamp, &utc);
    L->PushNumber(static_cast<float>(utc.tm_year + 1900));
    L->PushNumber(static_cast<float>(utc.tm_mon + 1));
    L->PushNumber(static_cast<float>(utc.tm_mday));
    L->PushNumber(static_cast<float>(utc.tm_hour));
    L->PushNumber(static_cast<float>(utc.tm_min));
    L->PushNumber(static_cast<float>(utc.tm_sec));
    return 6;
}

int SetSteamAchievement(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const std::string name(a.String());
    if (ISteamUserStats* stats = SteamUserStats()) {
        stats->SetAchievement(name.c_str());
        stats->StoreStats();
    }
    return 0;
}

// At once, with no shut-down and no handlers: exit code 3 tells it from a
// normal end.
int Crash(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    std::_Exit(3);
}

} // namespace engine_lib
