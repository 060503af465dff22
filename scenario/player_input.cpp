// A player's input events of one step, run on the main thread between two
// steps in slot order, then list order, the same on every machine of a
// match. Events come from remote peers: every count and kind is checked
// before use, and numbers reach integers only through the clamping
// conversion.
#include "game/player.h"

#include "scenario/scenario.h"
#include "util/log.h"

namespace {

void LogBadParameters() { program_log() << "Input Event has bad parameters" << std::endl; }

bool FirstIs(const std::vector<GScriptValue>& arguments, int kind)
{
    return !arguments.empty() && arguments[0].kind == kind;
}

} // namespace

// The replay of recorded input comes with the orders and selections.
void GPlayer::ExecuteInputEvents(uint32_t)
{
    JustSelected.clear();
    std::vector<GInputEvent> events;
    events.swap(InputEvents);
    for (const GInputEvent& event : events)
        DispatchInputEvent(event);
}

// Types 1, 2, 5 to 11, 13, 16, 19 and 20 act on selections and orders,
// which are not built yet; they are ignored like 12 and unknown types.
void GPlayer::DispatchInputEvent(const GInputEvent& event)
{
    if (!Scenario)
        return;
    const std::vector<GScriptValue>& a = event.Arguments;
    GTriggerManager& triggers = Scenario->triggers;
    switch (event.Type) {
    case 3:
    case 4:
        if (!FirstIs(a, GScriptValue::string))
            return LogBadParameters();
        if (event.Type == 3)
            triggers.EnableTrigger(a[0].s, a);
        else
            triggers.ResumeTrigger(a[0].s, a);
        return;
    case 14:
        Scenario->paused = true;
        return;
    case 15:
        Scenario->paused = false;
        return;
    case 17:
        if (!FirstIs(a, GScriptValue::number))
            return LogBadParameters();
        triggers.PressKey(InputKeyCode(a[0].n));
        return;
    case 18:
        if (!FirstIs(a, GScriptValue::string))
            return LogBadParameters();
        if (LuaState* L = ScenarioMainState())
            triggers.CallBack(L, a[0].s, a);
        return;
    default:
        return;
    }
}
