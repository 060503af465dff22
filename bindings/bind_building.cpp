/*
 * Exposes buildings to Lua: their spawn point, their rally point and the queue of units in
 * gestation. Methods check their arguments, turn names into templates and seconds into step
 * counts, then change the building they were called on. Progress queries read the same
 * GestationList, either by entry name or from its front entry. LuaSetUp_Building ties these
 * functions to their script names.
 */
#include "bindings/bind_building.h"

#include "bindings/bind_static_modeled.h"
#include "bindings/game_sources.h"
#include "game/step.h"
#include "game/template_registry.h"
#include "script/point_args.h"

namespace {

using T = GUnitBuildingTemplate;
using O = GUnitBuilding;

void PushTemplateSpawn(LuaState* L, T* t) { LuaPushPoint2D(L, t->SpawnPoint); }
void AssignTemplateSpawn(LuaState* L, T* t) { LuaAssignedPoint2D(L, t->SpawnPoint); }
void PushSpawn(LuaState* L, O* o) { LuaPushPoint2D(L, o->SpawnPoint); }
void AssignSpawn(LuaState* L, O* o) { LuaAssignedPoint2D(L, o->SpawnPoint); }

// Arguments 1.. of the given kinds ('s' String, 'n' Number), after the exact
// count, checked first; the cursor is back at argument 1.
void CheckArgs(LuaArgs& a, const char* kinds)
{
    const int count = static_cast<int>(std::char_traits<char>::length(kinds));
    a.Count(count);
    for (int n = 1; n <= count; ++n) {
        a.At(n);
        const bool ok = kinds[n - 1] == 's' ? a.IsString() : a.IsNumber();
        if (!ok)
            a.TypeError(kinds[n - 1] == 's' ? "String" : "Number");
    }
    a.At(1);
}

// A creature or battalion template of that name, else null.
GUnitBITemplate* GestatingTemplate(const std::string& name)
{
    GTemplateRegistry* registry = LuaTemplateRegistry();
    GMapObjectBaseTemplate* t = registry ? registry->FindByName(name) : nullptr;
    // A name that belongs to another kind, such as a building, gives null just as an unknown name
    // does.
    return t && (t->IsCreature() || t->IsBattalion()) ? t->AsBI() : nullptr;
}

// Stops a negative count from wrapping when it becomes unsigned: -1 gives 0, not 4294967295.
uint32_t Steps(int32_t v) { return v > 0 ? static_cast<uint32_t>(v) : 0; }

// Takes period and elapsed directly in steps, so an entry can be queued partly done.
// Script_AddGestatingUnit takes seconds instead and starts at 0.
int Script_AddGU(LuaState*, O& o, LuaArgs& a)
{
    CheckArgs(a, "ssnn");
    // Each declarator is complete before the next begins, so the cursor is read in argument order.
    // Moving these reads into the argument list of AddGestatingUnit would lose that, because C++
    // does not fix the order there.
    const std::string template_name = a.ToString(), name = a.ToString();
    const uint32_t period = Steps(a.ToInteger()), elapsed = Steps(a.ToInteger());
    o.AddGestatingUnit(GestatingTemplate(template_name), name, period, elapsed);
    return 0;
}

int Script_AddGestatingUnit(LuaState*, O& o, LuaArgs& a)
{
    CheckArgs(a, "ssn");
    const std::string template_name = a.ToString(), name = a.ToString();
    const float seconds = a.ToNumber();
    // The building's GestationRate is applied here, at queueing time, to turn the seconds into a
    // period.
    o.AddGestatingUnit(GestatingTemplate(template_name), name, GestationPeriod(o.GestationRate, seconds), 0);
    return 0;
}

int Script_RemoveGestatingUnit(LuaState* L, O& o, LuaArgs& a)
{
    CheckArgs(a, "s");
    return (L->PushBoolean(o.RemoveGestatingUnit(a.ToString()))), 1;
}

int Script_SetRallyPoint(LuaState*, O& o, LuaArgs& a)
{
    a.Count(1);
    const GMapObjectBase* target = a.Read<GMapObjectBase*>();
    // Copies the target's position once, so the point does not follow a target that moves later.
    // Script_SetRallyTarget stores an ID instead.
    o.RallyLocation = {target->X, target->Y, static_cast<int32_t>(target->MapLevel)};
    return 0;
}

int Script_GetRallyPoint(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(0);
    L->PushNumber(o.RallyLocation.X);
    L->PushNumber(o.RallyLocation.Y);
    L->PushNumber(static_cast<float>(o.RallyLocation.Level));
    return 3;
}

int Script_SetRallyTarget(LuaState*, O& o, LuaArgs& a)
{
    a.Count(1);
    o.RallyTargetID = a.Read<GUnitBI*>()->ID;
    return 0;
}

int Script_SetRP(LuaState*, O& o, LuaArgs& a)
{
    CheckArgs(a, "nnn");
    const float x = a.ToNumber(), y = a.ToNumber();
    o.RallyLocation = {x, y, a.ToInteger()};
    return 0;
}

int Script_SetSP(LuaState*, O& o, LuaArgs& a)
{
    CheckArgs(a, "nn");
    // CheckArgs has tested both numbers by now, so a bad second argument can't leave only the
    // first coordinate changed.
    o.SpawnPoint[0] = a.ToNumber();
    o.SpawnPoint[1] = a.ToNumber();
    return 0;
}

// Answers with a fraction taken from the first entry of that name: 30 of 120 steps gives 0.25. A
// zero period, which would otherwise divide by zero, gives 1, and so does a name that is not
// queued; a result of 1 alone does not prove that the unit was in the queue.
int Script_GetGestationCompletionPercent(LuaState* L, O& o, LuaArgs& a)
{
    CheckArgs(a, "s");
    const std::string name = a.ToString();
    for (const GGestationEntry& e : o.GestationList)
        if (e.Name == name)
            return (L->PushNumber(e.Period ? static_cast<float>(e.Elapsed) / static_cast<float>(e.Period) : 1.0f)), 1;
    return (L->PushNumber(1.0f)), 1;
}

// Steps of the front entry in seconds; 0 for an empty queue.
template <uint32_t GGestationEntry::*Member>
int Script_FrontSeconds(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(0);
    L->PushNumber(o.GestationList.empty() ? 0.0f : static_cast<float>(o.GestationList.front().*Member) * step_seconds);
    return 1;
}

int Script_GetCurrentGestationTemplate(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(0);
    // The front entry's template pointer is tested as well as the queue, since the name is read
    // through it.
    if (o.GestationList.empty() || !o.GestationList.front().Template)
        return (L->PushNil()), 1;
    return (L->PushString(o.GestationList.front().Template->Name)), 1;
}

int Script_GetGestatingCount(LuaState* L, O& o, LuaArgs& a)
{
    CheckArgs(a, "s");
    const std::string name = a.ToString();
    int count = 0;
    // The comparison adds 1 or 0; entries may share a name, so the count can exceed 1.
    for (const GGestationEntry& e : o.GestationList)
        count += e.Name == name;
    return (L->PushNumber(static_cast<float>(count))), 1;
}

} // namespace

void LuaSetUp_Building(LuaState* L)
{
    LuaSetUpFamily<BuildingFamily>(L, [](auto& tables) {
        auto& t = tables.templates;
        LUA_BIND(t, SpawnPoint, CLuaBind_Accessor<T, PushTemplateSpawn, AssignTemplateSpawn>);
        LUA_BIND(t, OnGestationFinished, LuaBindHeld<T, &T::OnGestationFinished>);
        auto& o = tables.objects;
        LUA_BIND(o, SpawnPoint, CLuaBind_Accessor<O, PushSpawn, AssignSpawn>);
        LUA_BIND(o, GestationRate, LuaBindNumber<O, &O::GestationRate>);
        LUA_BIND(o, Level, LuaBindNumber<O, &O::Level>);
        LUA_BIND(o, AddGU, CLuaBind_Method<O, Script_AddGU>);
        LUA_BIND(o, AddGestatingUnit, CLuaBind_Method<O, Script_AddGestatingUnit>);
        LUA_BIND(o, RemoveGestatingUnit, CLuaBind_Method<O, Script_RemoveGestatingUnit>);
        LUA_BIND(o, SetRallyPoint, CLuaBind_Method<O, Script_SetRallyPoint>);
        LUA_BIND(o, GetRallyPoint, CLuaBind_Method<O, Script_GetRallyPoint>);
        LUA_BIND(o, SetRallyTarget, CLuaBind_Method<O, Script_SetRallyTarget>);
        LUA_BIND(o, SetRP, CLuaBind_Method<O, Script_SetRP>);
        LUA_BIND(o, SetSP, CLuaBind_Method<O, Script_SetSP>);
        LUA_BIND(o, GetGestationCompletionPercent, CLuaBind_Method<O, Script_GetGestationCompletionPercent>);
        LUA_BIND(o, GetCurrentGestationTime, CLuaBind_Method<O, Script_FrontSeconds<&GGestationEntry::Elapsed>>);
        LUA_BIND(o, GetCurrentGestationPeriod, CLuaBind_Method<O, Script_FrontSeconds<&GGestationEntry::Period>>);
        LUA_BIND(o, GetCurrentGestationTemplate, CLuaBind_Method<O, Script_GetCurrentGestationTemplate>);
        LUA_BIND(o, GetGestatingCount, CLuaBind_Method<O, Script_GetGestatingCount>);
    });
    // Both names create the same kind of template.
    for (const char* name : {"NewUnitBuildingTemplate", "NewBuildingObjectTemplate"})
        L->RegisterFunction(name, LuaNewObjectTemplate<BuildingFamily>);
}
