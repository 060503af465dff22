/*
 * Keeps the sink in one atomic pointer that trace loads once, so it cannot turn null between test
 * and call.
 */
#include "util/trace.h"

#include <atomic>

namespace stx {

namespace {

std::atomic<trace_sink> current_sink{nullptr};

} // namespace

trace_sink set_trace_sink(trace_sink sink) { return current_sink.exchange(sink); }

bool tracing() { return current_sink.load() != nullptr; }

void trace(std::string_view channel, const std::string& call)
{
    if (const trace_sink sink = current_sink.load())
        sink(channel, call);
}

} // namespace stx
