// The program log's line of each online hook that has one: the hook's name and
// its log items in parentheses, separated by ",". IDs are unsigned decimal
// here (scripts get them in hexadecimal), flags 1 or 0, and items that are
// quoted stay quoted whatever they hold. Both the interface and the client's
// log-only hooks write them from here; the hooks raised directly by name
// (server shutdown, bank withdrawal, leaving a room, a match player lost) are
// logged by their callers.
#pragma once

#include <cstdint>
#include <string>

namespace hook_line {

inline std::string quoted(const std::string& text) { return "\"" + text + "\""; }
inline std::string flag(bool b) { return b ? "1" : "0"; }
inline std::string line(const char* hook, const std::string& items) { return std::string(hook) + "(" + items + ")"; }

inline std::string OnLoginResult(const std::string& text) { return line("OnLoginResult", text); }
inline std::string OnServerDisconnected(const std::string& text) { return line("OnServerDisconnected", text); }
inline std::string OnGameLaunchStatus(const std::string& text) { return line("OnGameLaunchStatus", text); }
inline std::string OnReferralResult(const std::string& text) { return line("OnReferralResult", quoted(text)); }
inline std::string OnPlayerJoinRoom(const std::string& name, int32_t first, int8_t second)
{
    return line("OnPlayerJoinRoom", name + "," + std::to_string(first) + "," + std::to_string(second));
}
inline std::string OnAddFriend(uint64_t id, const std::string& name, bool first, uint8_t state, bool second)
{
    return line("OnAddFriend", quoted(std::to_string(id) + "," + name) + "," + flag(first) + "," +
                                   std::to_string(state) + "," + flag(second));
}
inline std::string OnDeleteFriend(uint64_t id, bool b)
{
    return line("OnDeleteFriend", quoted(std::to_string(id)) + "," + flag(b));
}
inline std::string OnFriendStatusChange(uint64_t id, uint8_t status)
{
    return line("OnFriendStatusChange", quoted(std::to_string(id)) + "," + std::to_string(status));
}
inline std::string OnCreateAlliance(const std::string& text) { return line("OnCreateAlliance", quoted(text)); }
inline std::string OnRequestAllianceData(const std::string& name)
{
    return line("OnRequestAllianceData", quoted(name));
}
inline std::string OnRequestAllAllianceData(size_t count)
{
    return line("OnRequestAllAllianceData", std::to_string(count));
}
inline std::string OnRequestAllianceMembers(size_t count)
{
    return line("OnRequestAllianceMembers", std::to_string(count));
}
inline std::string OnRequestAllianceMembership(uint64_t id, const std::string& first, const std::string& second)
{
    return line("OnRequestAllianceMembership", std::to_string(id) + "," + quoted(first) + "," + quoted(second));
}
inline std::string OnPollGetResult(uint32_t poll, size_t options)
{
    return line("OnPollGetResult", std::to_string(poll) + "," + std::to_string(options));
}
inline std::string OnNewsResult(size_t strings) { return line("OnNewsResult", std::to_string(strings)); }

// The directly raised hooks' lines, for their callers.
inline std::string OnServerShutdown(uint32_t value) { return line("OnServerShutdown", std::to_string(value)); }
inline std::string OnAllianceBankWithdraw(int8_t result)
{
    return line("OnAllianceBankWithdraw", quoted(std::to_string(result)));
}
inline std::string OnPlayerLeaveRoom(const std::string& name) { return line("OnPlayerLeaveRoom", name); }
inline std::string OnPlayerDisconnected(const std::string& name) { return line("OnPlayerDisconnected", name); }

} // namespace hook_line
