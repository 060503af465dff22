/*
 * Loads the trigger script, runs the script threads it defines and feeds them events. Load lets
 * the script fill a definition record, then turns each recorded function into a thread of its own.
 * Step counts waits down and hands each due trigger to Run, which resumes it and sorts out whether
 * it returned, waits, failed or yielded the marker. Enabling and resuming events do not run a
 * trigger: they set its state and append arguments, which its next run picks up. CallBack stands
 * apart and calls a function in the given state at once.
 */
#include "scenario/trigger_manager.h"

#include "game/battalion.h"
#include "game/map_object_base.h"
#include "game/step.h"
#include "script/args.h"
#include "script/handle_names.h"
#include "util/log.h"
#include "util/numeric.h"

namespace {

constexpr char trigger_table_type[] = "TriggerTable";

// The manager whose trigger is being resumed: DisableSelf reaches it here,
// since triggers run one at a time on the main state's thread.
GTriggerManager* resuming = nullptr;

void SetGlobalTriggerTable(LuaState* L, uint64_t payload)
{
    const int tag = LuaFindHandleTag(L, trigger_table_type);
    L->PushCString("Trigger");
    if (tag < 0)
        L->PushNil();
    else
        L->PushHandle(payload, tag);
    L->SetGlobal();
}

// Steps of a yielded wait: four per second, truncated; a script's huge wait
// clamps instead of wrapping round to "at once".
int32_t WaitSteps(float seconds) { return stx::truncate_clamped<int32_t>(seconds * steps_per_second + 0.5f); }

} // namespace

bool GTriggerManager::Load(LuaState* L, const std::string& text)
{
    current_ = nullptr;
    main_ = L;
    const int top = L->GetTop();
    L->PushCString("CallBack");
    L->PushNewTable();
    L->SetGlobal();
    L->PushCString("DisableSelf");
    L->PushCFunction(DisableSelf);
    L->SetGlobal();
    definitions_ = {};
    defining_ = true;
    SetGlobalTriggerTable(L, Serial());

    bool ran = L->Compile(text.data(), text.size(), "MapScript") == 0 && L->CallFunction("MapScript", 0, 0) == 0;
    defining_ = false;
    if (ran) {
        for (const auto& [name, function] : definitions_.functions) {
            auto trigger = std::make_unique<GTrigger>();
            trigger->InitThread(*L);
            trigger->name = name;
            trigger->PushObjectRef(function);
            // A missing flag leaves the trigger enabled; a flag whose name has no function is
            // never looked at.
            auto flag = definitions_.flags.find(name);
            if (flag != definitions_.flags.end())
                trigger->enabled = flag->second;
            triggers_[name] = std::move(trigger);
        }
    } else {
        program_log() << "Triggers stuff failed" << std::endl;
    }
    definitions_ = {};
    SetGlobalTriggerTable(L, 0);
    L->SetTop(top);
    return ran;
}

void GTriggerManager::Step(bool trigger_script)
{
    if (!trigger_script)
        return;
    // Waits drop before any trigger runs, so one set in this pass first counts in the next: a wait
    // of 4 goes 3, 2, 1, 0 and resumes on the fourth pass. A disabled trigger's wait stands still.
    for (auto& [name, trigger] : triggers_)
        if (trigger->enabled)
            --trigger->wait_count;
    for (auto it = triggers_.begin(); it != triggers_.end();) {
        GTrigger& trigger = *it->second;
        if (!trigger.enabled || (trigger.waiting && trigger.wait_count > 0)) {
            ++it;
            continue;
        }
        const run_result result = Run(trigger);
        if (result == run_result::failed) {
            trigger.CloseThread();
            it = triggers_.erase(it);
            continue;
        }
        // The marker cuts the pass short for triggers later in name order. Their waits have
        // already dropped, perhaps below zero, so the test above asks for more than 0, not for
        // equality.
        if (result == run_result::marker)
            break;
        ++it;
    }
    // Each pass takes one press off every key, so a key pressed three times reads as pressed until
    // the third pass ends.
    for (auto it = pressed_keys_.begin(); it != pressed_keys_.end();)
        if (--it->second < 1)
            it = pressed_keys_.erase(it);
        else
            ++it;
}

GTriggerManager::run_result GTriggerManager::Run(GTrigger& trigger)
{
    current_ = &trigger;
    resuming = this;
    // Resuming uses up the function it starts, so a fresh start pushes a copy and the original
    // stays in slot 1. A suspended thread goes on from its yield and takes only the arguments.
    if (!trigger.waiting)
        trigger.PushValue(1);
    trigger.wait_count = 0;
    // Moved out first, so anything appended while the trigger runs is kept for its next run.
    const std::vector<GScriptValue> arguments = std::move(trigger.pending_arguments);
    trigger.pending_arguments.clear();
    PushArguments(&trigger, arguments, 0);
    // A trigger runs under the main state's limit, as an event handler does:
    // an endless loop in one stops with "Run time limit reached".
    trigger.time_limit_ms = main_ ? main_->time_limit_ms : 0;
    const int failed = trigger.Resume(static_cast<int>(arguments.size()));
    run_result result = run_result::done;
    if (failed) {
        result = run_result::failed;
    } else if (trigger.CallDepth() == 0) {
        trigger.waiting = false;
        trigger.RewindThread();
    } else {
        // Only the top yielded value counts. A number sets the wait; without one it stays 0 and an
        // enabled trigger is due again next pass. The marker leaves the trigger both waiting and
        // disabled, a state that ResumeTrigger ends and EnableTrigger ignores.
        trigger.waiting = true;
        const LuaValue* yielded = trigger.GetTop() > 0 ? trigger.Slot(trigger.GetTop()) : nullptr;
        if (yielded && yielded->IsNumber()) {
            trigger.wait_count = WaitSteps(yielded->n);
        } else if (yielded && yielded->tag == LUA_THANDLE && yielded->bits == disable_marker) {
            trigger.enabled = false;
            result = run_result::marker;
        }
    }
    current_ = nullptr;
    resuming = nullptr;
    return result;
}

void GTriggerManager::PushArguments(LuaState* L, const std::vector<GScriptValue>& values, size_t first) const
{
    const int battalion_tag = LuaFindHandleTag(L, lua_type::Battalion);
    // Every value must fill exactly one slot, because callers pass the count on to Resume or
    // CallFunction; hence a nil wherever nothing else can be pushed.
    for (size_t i = first; i < values.size(); ++i) {
        const GScriptValue& v = values[i];
        switch (v.kind) {
        case GScriptValue::handle:
            L->PushHandle(v.handle_payload);
            break;
        case GScriptValue::number:
            L->PushNumber(v.n);
            break;
        case GScriptValue::boolean:
            L->PushBoolean(v.b);
            break;
        case GScriptValue::string:
            L->PushString(v.s);
            break;
        case GScriptValue::object_id:
            // A map object or battalion that died since the event was made arrives as nil.
            if (GMapObjectBase* object = objects_.Find(v.id)) {
                if (object->PushScriptValue(L) == 0)
                    L->PushNil();
            } else if (battalions_.Find(v.id) && battalion_tag >= 0) {
                L->PushHandle(v.id, battalion_tag);
            } else {
                L->PushNil();
            }
            break;
        default:
            L->PushNil();
        }
    }
}

GTrigger* GTriggerManager::Find(const std::string& name) const
{
    auto found = triggers_.find(name);
    return found == triggers_.end() ? nullptr : found->second.get();
}

// The name is read through the pointer, so it must point to a live trigger; the address then tells
// it from another trigger of the same name.
bool GTriggerManager::Contains(const GTrigger* trigger) const
{
    return trigger && Find(trigger->name) == trigger;
}

void GTriggerManager::CallBack(LuaState* L, const std::string& name, const std::vector<GScriptValue>& arguments)
{
    const int top = L->GetTop();
    L->GetGlobal("CallBack");
    const int table = L->GetTop();
    L->PushString(name);
    L->GetTable(table);
    if (L->IsFunction(-1)) {
        PushArguments(L, arguments, 1);
        const int count = arguments.empty() ? 0 : static_cast<int>(arguments.size() - 1);
        if (L->CallFunction(name.c_str(), count, 0) != 0) {
            // Drops whatever the failed call left above the table, then sets CallBack[name] to nil
            // so that later calls by this name find no function.
            L->SetTop(table);
            L->PushString(name);
            L->PushNil();
            L->SetTable(table);
        }
    }
    L->SetTop(top);
}

void GTriggerManager::Clear()
{
    for (auto& [name, trigger] : triggers_)
        trigger->CloseThread();
    triggers_.clear();
}

namespace {

// The event's arguments after the trigger's name.
void AppendPending(GTrigger& trigger, const std::vector<GScriptValue>& arguments)
{
    // Element 0 is the name. Arguments add up: two events before the next run hand over both
    // lists, in order of arrival.
    if (arguments.size() > 1)
        trigger.pending_arguments.insert(trigger.pending_arguments.end(), arguments.begin() + 1, arguments.end());
}

} // namespace

void GTriggerManager::EnableTrigger(const std::string& name, const std::vector<GScriptValue>& arguments)
{
    GTrigger* trigger = Find(name);
    if (!trigger || trigger->waiting)
        return;
    trigger->enabled = true;
    AppendPending(*trigger, arguments);
}

void GTriggerManager::ResumeTrigger(const std::string& name, const std::vector<GScriptValue>& arguments)
{
    GTrigger* trigger = Find(name);
    if (!trigger || !trigger->waiting)
        return;
    trigger->wait_count = 0;
    trigger->enabled = true;
    AppendPending(*trigger, arguments);
}

void GTriggerManager::PressKey(int32_t code)
{
    // 'q' (113) becomes 'Q' (81). KeyPressed does not fold case, so it must be asked with the
    // upper-case code.
    if (code >= 'a' && code <= 'z')
        code -= 'a' - 'A';
    ++pressed_keys_[code];
}

// Only clears the flag: the running script goes on to its next return or yield and is not run
// again until something enables it. A call from outside a trigger does nothing beyond the argument
// check.
int GTriggerManager::DisableSelf(LuaState* L)
{
    LuaArgs a(L);
    a.Count(0);
    if (resuming && resuming->current_)
        resuming->current_->enabled = false;
    return 0;
}
