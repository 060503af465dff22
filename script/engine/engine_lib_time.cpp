// Time stamps, achievements and Crash. A time stamp is a plain Handle whose
// payload is the machine clock's seconds since 1970-01-01 00:00 UTC, kept as
// 32 bits so that it is stored and compared exactly.
#include "platform/steam.h"
#include "script/engine/engine_lib_internal.h"
#include "script/lib_internal.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

using lualib::CheckInt;
using lualib::CheckString;

namespace {

uint32_t Now() { return static_cast<uint32_t>(std::time(nullptr)); }

uint32_t CheckStamp(LuaState* L, int pos)
{
    if (!L->IsHandle(pos + 1))
        L->ArgTypeError(pos, pos + 1, "Handle");
    return L->Slot(pos + 1)->u;
}

int PushStamp(LuaState* L, uint32_t stamp) { return L->PushHandle(stamp); }

} // namespace

namespace engine_lib {

int GetServerTime(LuaState* L)
{
    L->CheckArgCount(0, 0);
    PushStamp(L, Now());
    return 1;
}

int AddToServerTime(LuaState* L)
{
    L->CheckArgCount(4, 4);
    const int64_t days = CheckInt(L, 0);
    const int64_t hours = CheckInt(L, 1);
    const int64_t minutes = CheckInt(L, 2);
    const int64_t seconds = CheckInt(L, 3);
    const int64_t offset = days * 86400 + hours * 3600 + minutes * 60 + seconds;
    PushStamp(L, static_cast<uint32_t>(static_cast<int64_t>(Now()) + offset));
    return 1;
}

int ServerTimePast(LuaState* L)
{
    L->CheckArgCount(1, 1);
    L->PushBoolean(CheckStamp(L, 0) < Now());
    return 1;
}

int TillServerTimePast(LuaState* L)
{
    L->CheckArgCount(1, 1);
    const int64_t left = static_cast<int64_t>(CheckStamp(L, 0)) - static_cast<int64_t>(Now());
    L->PushNumber(static_cast<float>(left / 86400));
    L->PushNumber(static_cast<float>(left % 86400 / 3600));
    L->PushNumber(static_cast<float>(left % 3600 / 60));
    L->PushNumber(static_cast<float>(left % 60));
    return 4;
}

int ServerTimeToDateTime(LuaState* L)
{
    L->CheckArgCount(1, 1);
    const std::time_t stamp = static_cast<std::time_t>(CheckStamp(L, 0));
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
    L->CheckArgCount(1, 1);
    const std::string name(CheckString(L, 0));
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
    L->CheckArgCount(0, 0);
    std::_Exit(3);
}

} // namespace engine_lib
