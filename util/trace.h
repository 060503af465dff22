// Trace points: the places where the order of calls into a subsystem is itself
// the behaviour (the frame loop's step, the shared render resources of set-up,
// the online turn, the interface's input). The subsystem names each call it
// receives with stx::trace(channel, call); nothing happens unless a sink is
// installed, which tests do (testsupport/call_log.h). The real subsystems keep
// the same trace points, so tests of the order outlive the stand-ins.
//
// Threads: any; the sink is read atomically and must be safe to call from the
// step thread.
#pragma once

#include <string>
#include <string_view>

namespace stx {

using trace_sink = void (*)(std::string_view channel, const std::string& call);

// Installs sink (null: none) and returns the one it replaces.
trace_sink set_trace_sink(trace_sink sink);
bool tracing();
void trace(std::string_view channel, const std::string& call);

} // namespace stx
