/*
 * Keeps traced calls in one process-wide map from channel to texts, guarded by a mutex.
 * Constructing a call_log empties the map and installs keep as the trace sink; destroying it
 * detaches the sink and empties the map again. The state isn't per object, so a second log would
 * wipe what the first had gathered.
 */
#include "testsupport/call_log.h"

#include "util/trace.h"

#include <map>
#include <mutex>

namespace testsupport {

namespace {

std::mutex log_mutex;
// std::less<> lets find take a string_view directly; a std::string key is built just for a
// channel's first call.
std::map<std::string, std::vector<std::string>, std::less<>> log_calls;

void keep(std::string_view channel, const std::string& call)
{
    std::lock_guard<std::mutex> lock(log_mutex);
    auto found = log_calls.find(channel);
    if (found == log_calls.end())
        found = log_calls.emplace(std::string(channel), std::vector<std::string>()).first;
    found->second.push_back(call);
}

} // namespace

call_log::call_log()
{
    clear();
    stx::set_trace_sink(keep);
}

call_log::~call_log()
{
    // Detached before clearing: in the other order, a call traced between the two steps would stay
    // in the map.
    stx::set_trace_sink(nullptr);
    clear();
}

std::vector<std::string> call_log::of(std::string_view channel) const
{
    std::lock_guard<std::mutex> lock(log_mutex);
    auto found = log_calls.find(channel);
    return found == log_calls.end() ? std::vector<std::string>() : found->second;
}

void call_log::clear(std::string_view channel)
{
    std::lock_guard<std::mutex> lock(log_mutex);
    auto found = log_calls.find(channel);
    if (found != log_calls.end())
        found->second.clear();
}

void call_log::clear()
{
    std::lock_guard<std::mutex> lock(log_mutex);
    log_calls.clear();
}

} // namespace testsupport
