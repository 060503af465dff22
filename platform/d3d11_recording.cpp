// The structured records of the graphics test API and what tests read from
// them: the calls per frame and the constant bytes that draws saw.
//
// Threads: the context records on the render thread; tests read after it has
// drawn. One mutex guards the list.
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d11_test.h"
#include "platform/graphics_internal.h"

namespace {

using platform::test::call_kind;
using platform::test::recorded_call;

struct call_list {
    std::mutex mutex;
    std::vector<recorded_call> calls;
};

call_list& list()
{
    static call_list l;
    return l;
}

// The last draw's bytes that the predicate picks.
template <class Match>
std::vector<unsigned char> last_bytes(Match match)
{
    call_list& l = list();
    std::lock_guard<std::mutex> lock(l.mutex);
    for (auto call = l.calls.rbegin(); call != l.calls.rend(); ++call) {
        if (call->kind != call_kind::draw)
            continue;
        for (const platform::test::recorded_constants& c : call->constants)
            if (match(c))
                return c.bytes;
    }
    return {};
}

} // namespace

namespace platform::detail {

void record_call(recorded_call call)
{
    call_list& l = list();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.calls.push_back(std::move(call));
}

void clear_call_list()
{
    call_list& l = list();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.calls.clear();
}

} // namespace platform::detail

namespace platform::test {

std::vector<recorded_call> recorded_call_list()
{
    call_list& l = list();
    std::lock_guard<std::mutex> lock(l.mutex);
    return l.calls;
}

std::vector<frame_counts> recorded_frame_counts()
{
    call_list& l = list();
    std::lock_guard<std::mutex> lock(l.mutex);
    std::vector<frame_counts> frames;
    bool open = false;
    for (const recorded_call& call : l.calls) {
        if (!open)
            frames.emplace_back();
        open = true;
        frame_counts& f = frames.back();
        switch (call.kind) {
        case call_kind::targets:
            ++f.target_binds;
            ++f.state_changes;
            break;
        case call_kind::state: ++f.state_changes; break;
        case call_kind::clear_target:
        case call_kind::clear_depth: ++f.clears; break;
        case call_kind::draw:
            ++f.draws;
            f.triangles += call.triangles;
            break;
        case call_kind::present: open = false; break;
        }
    }
    return frames;
}

std::vector<unsigned char> last_constants(const std::string& name)
{
    return last_bytes([&](const recorded_constants& c) { return c.name == name; });
}

std::vector<unsigned char> last_constants(int stage, uint32_t slot)
{
    return last_bytes([&](const recorded_constants& c) { return c.stage == stage && c.slot == slot; });
}

} // namespace platform::test
