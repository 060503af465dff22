// A player's input events of one step, run on the main thread between two
// steps in slot order, then list order, the same on every machine of a
// match. Events come from remote peers: every count and kind is checked
// before use, and numbers reach integers only through the clamping
// conversion.
#include "game/player.h"

#include "game/battalion.h"
#include "game/unit_building.h"
#include "game/unit_creature.h"
#include "scenario/scenario.h"
#include "script/handle_names.h"
#include "script/state.h"
#include "util/log.h"
#include "util/numeric.h"

namespace {

using arguments = std::vector<GScriptValue>;

void LogBadParameters() { program_log() << "Input Event has bad parameters" << std::endl; }

// Looks at the first argument only, for events whose remaining arguments are checked separately or
// passed on as they are. An empty list gives false before a[0] is read.
bool FirstIs(const arguments& a, int kind) { return !a.empty() && a[0].kind == kind; }

// Exactly these kinds, in order.
bool Kinds(const arguments& a, std::initializer_list<int> kinds)
{
    // The length test has to come first: it keeps a[i++] below inside the list, and it makes a
    // surplus argument as wrong as a missing one.
    if (a.size() != kinds.size())
        return false;
    size_t i = 0;
    for (int kind : kinds)
        if (a[i++].kind != kind)
            return false;
    return true;
}

// In C++ a plain cast of a floating-point value outside the target's range is undefined, so the
// value is clamped on its way to int32_t.
int32_t Integer(const GScriptValue& v) { return stx::truncate_clamped<int32_t>(v.n); }

// InterfaceData[key] = value in the main state; kinds other than number,
// boolean and string store nil.
void SetGameValue(LuaState* L, const std::string& key, const GScriptValue& value)
{
    // The height is restored below on both paths. When InterfaceData is not a table the value is
    // dropped without a message.
    const int top = L->GetTop();
    L->GetGlobal("InterfaceData");
    if (L->IsTable(-1)) {
        // Kept as an absolute index, because the key and value pushed next would shift a relative
        // one such as -1.
        const int table = L->GetTop();
        L->PushString(key);
        PushPlainScriptValue(L, value);
        L->SetTable(table);
    }
    L->SetTop(top);
}

} // namespace

// Works in two passes. The first collects an ID and a function for each entry that offers this
// actioner; the second pushes one shared set of arguments and presses the objects one by one. Only
// IDs are carried between the passes, since a script call can change the objects that the
// selection's pointers refer to.
void GPlayer::RunActioner(const std::string& name, const arguments& list,
                          const std::map<std::string, GScriptValue>& named)
{
    LuaState* L = Scenario ? Scenario->MainState() : nullptr;
    if (!Scenario || !L || (Selection.Entries.empty() && Focused.Empty()))
        return;
    // One function to run. A non-zero unit decides the path; otherwise battalion names the group
    // whose members are pressed.
    struct call {
        uint32_t unit = 0, battalion = 0;
        CLuaObjectRef function;
    };
    std::vector<call> calls;
    const GStanceFunctions& stances = Scenario->Host().StanceActioners();
    auto record = [&](const GPlayerSelectionEntry& e) {
        // A peer may only press its own objects' buttons.
        if (e.Empty() || e.Owner() != Index)
            return;
        // For a battalion the first member's template picks the function, and that one function is
        // then used for all its members.
        const GUnitBI* leader = e.Leader();
        const GUnitBITemplate* t = leader && leader->Template ? leader->Template->AsBI() : nullptr;
        if (!t)
            return;
        if (CLuaObjectRef fn = t->FindActioner(name, stances))
            calls.push_back({e.Unit ? e.Unit->ID : 0, e.Battalion ? e.Battalion->ID : 0, std::move(fn)});
    };
    for (const GPlayerSelectionEntry& e : Selection.Entries)
        record(e);
    // The focused entry takes part even when the selection is empty; record ignores it when it is
    // empty itself.
    record(Focused);
    if (calls.empty())
        return;

    const int top = L->GetTop();
    // The name goes on the stack before its table because SetGlobal() takes no arguments and finds
    // both there. The clearing after the calls uses the same order.
    L->PushCString("ActionerTable");
    L->PushNewTable();
    const int table = L->GetTop();
    for (const auto& [key, value] : named) {
        L->PushString(key);
        Scenario->Triggers().PushArguments(L, {value}, 0);
        L->SetTable(table);
    }
    L->SetGlobal();
    // first and last are absolute stack positions that every press shares, so they must stay valid
    // until the final SetTop. With the stack at 10 and a list that pushes two values, first is 11
    // and the player handle brings last to 13.
    const int first = L->GetTop() + 1;
    Scenario->Triggers().PushArguments(L, list, 0);
    const int player_tag = LuaFindHandleTag(L, lua_type::Player);
    // The nil keeps the player's place in the argument range when no tag is found for the handle.
    if (player_tag >= 0)
        L->PushHandle(Serial(), player_tag);
    else
        L->PushNil();
    const int last = L->GetTop();

    // The object's own press: it skips a garrisoned object and names the actioner.
    auto press = [&](GUnitBI* object, CLuaObjectRef& fn) {
        if (object)
            object->ActionerPressed(L, name, fn, first, last);
    };
    // Looked up again per call: an earlier call may have removed a later object.
    for (call& c : calls) {
        if (c.unit) {
            GMapObjectBase* object = Scenario->MapObjects().Find(c.unit);
            press(object ? object->AsBI() : nullptr, c.function);
        } else if (GBattalion* battalion = Scenario->Battalions().Find(c.battalion)) {
            // The member IDs are copied before the first press, because a handler may change
            // Members and break a loop running over it.
            std::vector<uint32_t> members;
            for (const auto& m : battalion->Members)
                members.push_back(m.first);
            for (uint32_t id : members) {
                GMapObjectBase* object = Scenario->MapObjects().Find(id);
                press(object ? object->AsBI() : nullptr, c.function);
            }
        }
    }
    // Handlers can read ActionerTable only while the calls run; afterwards the global is nil
    // again, so one press leaves no named arguments behind for later scripts.
    L->PushCString("ActionerTable");
    L->PushNil();
    L->SetGlobal();
    ActionersChanged = true;
    L->SetTop(top);
}

// Takes input from one of two sources. With a recording it runs the stored script texts of this
// step and leaves the live queue alone; without one it dispatches the queued events.
void GPlayer::ExecuteInputEvents(uint32_t step, GRecordedGame* recording)
{
    JustSelected.clear();
    if (recording) {
        // The slot number indexes the recording's arrays below, so a player outside the slots has
        // nothing to replay.
        if (Index < 0 || Index >= slot_count)
            return;
        const std::vector<GRecordedGame::record>& records = recording->Records[Index];
        // A reference, so the read position carries over to the next step.
        size_t& at = recording->Position[Index];
        LuaState* L = Scenario ? Scenario->MainState() : nullptr;
        // Records must be in ascending step order for this test. With steps 5, 5 and 8, step 5
        // runs two records, steps 6 and 7 run none, and step 8 runs the third.
        while (at < records.size() && records[at].Step == static_cast<int64_t>(step)) {
            const std::string& text = records[at++].Text;
            // The position has already moved on, so records are used up at their step even when
            // there is no main state to run them.
            if (!L)
                continue;
            const int top = L->GetTop();
            // A text that does not compile is skipped, and the SetTop below removes whatever the
            // attempt left on the stack.
            if (L->Compile(text.data(), text.size(), "InputEvent") == 0)
                L->CallFunction("InputEvent", 0, 0);
            L->SetTop(top);
        }
        return;
    }
    // The queue is emptied before dispatch. An event added while these run lands in InputEvents
    // for the next call and cannot disturb the loop.
    std::vector<GInputEvent> events;
    events.swap(InputEvents);
    for (const GInputEvent& event : events)
        DispatchInputEvent(event);
}

// Each case checks its arguments before it changes anything, so a rejected event is logged and has
// no effect. Events that are well formed but name a missing target, group or position are mostly
// dropped without a message, and unlisted types are ignored.
void GPlayer::DispatchInputEvent(const GInputEvent& event)
{
    if (!Scenario)
        return;
    const arguments& a = event.Arguments;
    GTriggerManager& triggers = Scenario->Triggers();
    using V = GScriptValue;
    using E = GInputEventType;
    switch (event.Type) {
    case E::TaskOnObject: {
        if (!Kinds(a, {V::boolean, V::object_id}))
            return LogBadParameters();
        if (GUnitBI* target = Scenario->FindUnitBIByID(a[1].id)) {
            TaskOnObject(target, a[0].b);
            SpeakSelection(4);
        }
        return;
    }
    case E::TaskAtLocation: {
        if (!Kinds(a, {V::boolean, V::number, V::number, V::number, V::number, V::number}))
            return LogBadParameters();
        // The level is the last event argument but the third part of the location, and it is the
        // only one of the five numbers turned into an integer.
        TaskAtLocation({a[1].n, a[2].n, Integer(a[5])}, a[0].b, a[3].n, a[4].n);
        SpeakSelection(2 + (a[0].b ? 1 : 0));
        return;
    }
    case E::EnableTrigger:
    case E::ResumeTrigger:
        if (!FirstIs(a, V::string))
            return LogBadParameters();
        // The full list is handed over, so a[0] is still the trigger's name there.
        if (event.Type == E::EnableTrigger)
            triggers.EnableTrigger(a[0].s, a);
        else
            triggers.ResumeTrigger(a[0].s, a);
        return;
    case E::ClearSelection:
        ClearSelection();
        return;
    case E::SelectUnit: {
        if (a.size() < 2 || a[0].kind != V::boolean)
            return LogBadParameters();
        // All IDs are checked before the selection is cleared, so a malformed event leaves the old
        // selection in place. An ID that finds no object is handled later and skips only that
        // entry.
        for (size_t i = 1; i < a.size(); ++i)
            if (a[i].kind != V::object_id)
                return LogBadParameters();
        if (a[0].b)
            ClearSelection();
        for (size_t i = 1; i < a.size(); ++i) {
            GMapObjectBase* object = Scenario->MapObjects().Find(a[i].id);
            if (!object) {
                program_log() << "Input Event Select got bad id" << std::endl;
                continue;
            }
            GUnitBI* unit = object->AsBI();
            if (!unit) {
                program_log() << "Input Event Select got id of non-BI" << std::endl;
                continue;
            }
            Select(EntryOf(unit), false);
        }
        SpeakSelection(1);
        return;
    }
    case E::SelectFromSelection: {
        if (a.size() < 2 || a[0].kind != V::boolean)
            return LogBadParameters();
        // Clearing waits until a valid entry is at hand. Unlike SelectUnit, an event whose
        // positions all turn out empty keeps the current selection.
        bool clear_pending = a[0].b;
        // Positions name the entries as they were before this event.
        std::vector<GPlayerSelectionEntry> picked;
        // Arguments that are not numbers are passed over here instead of rejecting the event.
        for (size_t i = 1; i < a.size(); ++i)
            if (a[i].kind == V::number) {
                GPlayerSelectionEntry entry = GetSelectionEntry(Integer(a[i]));
                if (!entry.Empty())
                    picked.push_back(std::move(entry));
            }
        for (const GPlayerSelectionEntry& entry : picked) {
            if (clear_pending) {
                ClearSelection();
                clear_pending = false;
            }
            Select(entry, true);
        }
        SpeakSelection(1);
        return;
    }
    case E::Actioner: {
        if (!FirstIs(a, V::string))
            return LogBadParameters();
        // FirstIs has shown that the list is not empty, so begin() + 1 is valid. The name is cut
        // off and the rest become the script's arguments.
        RunActioner(a[0].s, arguments(a.begin() + 1, a.end()), event.NamedArguments);
        return;
    }
    case E::RemoveGestation: {
        if (!Kinds(a, {V::string}))
            return LogBadParameters();
        for (const GPlayerSelectionEntry& e : Selection.Entries)
            if (GUnitBuilding* building = e.Unit ? e.Unit->AsBuilding() : nullptr)
                building->RemoveGestatingUnit(a[0].s);
        return;
    }
    case E::GroupSelection: {
        if (!Kinds(a, {V::number}))
            return LogBadParameters();
        const int32_t group = Integer(a[0]);
        if (group < 0 || group >= group_count)
            return;
        // Replaces what the group held before, so storing an empty selection empties the group.
        Groups[group].Entries = Selection.Entries;
        Groups[group].PrimaryID = Selection.PrimaryID;
        GroupsChanged = true;
        return;
    }
    case E::SelectGroup: {
        if (!Kinds(a, {V::number}))
            return LogBadParameters();
        const int32_t group = Integer(a[0]);
        if (group < 0 || group >= group_count)
            return;
        SelectGroup(group); // speaks itself
        return;
    }
    case E::SetStance: {
        if (!Kinds(a, {V::number}))
            return LogBadParameters();
        const int32_t stance = Integer(a[0]);
        for (const GPlayerSelectionEntry& e : Selection.Entries) {
            // A lone creature takes the stance directly and a battalion through its own method;
            // other units are left as they are.
            if (GUnitCreature* creature = e.Unit ? e.Unit->AsCreature() : nullptr)
                creature->Stance = stance;
            else if (e.Battalion)
                e.Battalion->SetStance(stance);
        }
        return;
    }
    case E::Pause:
        Scenario->SetPaused(true);
        return;
    case E::Unpause:
        Scenario->SetPaused(false);
        return;
    case E::SetGameValue: {
        if (a.size() != 2 || a[0].kind != V::string)
            return LogBadParameters();
        if (LuaState* L = Scenario->MainState())
            SetGameValue(L, a[0].s, a[1]);
        return;
    }
    case E::KeyPressed:
        if (!FirstIs(a, V::number))
            return LogBadParameters();
        triggers.PressKey(InputKeyCode(a[0].n));
        return;
    case E::ScenarioSignal:
        if (!FirstIs(a, V::string))
            return LogBadParameters();
        if (LuaState* L = Scenario->MainState())
            triggers.CallBack(L, a[0].s, a);
        return;
    case E::ReorderSelection:
    case E::UnselectUnit: {
        if (!Kinds(a, {V::number}))
            return LogBadParameters();
        const GPlayerSelectionEntry entry = GetSelectionEntry(Integer(a[0]));
        if (entry.Empty())
            return;
        if (event.Type == E::UnselectUnit)
            return Unselect(entry);
        // PrimaryID must be set before the regrouping, which reads it to move that entry to the
        // front.
        Selection.PrimaryID = entry.ID();
        Selection.GroupByTemplate();
        SelectionChanged = true;
        return;
    }
    default:
        return;
    }
}
