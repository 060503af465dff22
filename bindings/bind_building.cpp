#include "bindings/bind_building.h"

#include "bindings/bind_static_modeled.h"
#include "bindings/game_sources.h"
#include "game/template_registry.h"
#include "script/point_args.h"

namespace {

using T = GUnitBuildingTemplate;
using O = GUnitBuilding;

void PushTemplateSpawn(LuaState* L, T* t) { LuaPushPoint2D(L, t->SpawnPoint); }
void AssignTemplateSpawn(LuaState* L, T* t) { LuaGetPoint2D(L, 3, t->SpawnPoint); }
void PushSpawn(LuaState* L, O* o) { LuaPushPoint2D(L, o->SpawnPoint); }
void AssignSpawn(LuaState* L, O* o) { LuaGetPoint2D(L, 3, o->SpawnPoint); }

O* CheckSelf(LuaState* L) { return LuaCheckSelfOfType<O>(L, lua_type::BuildingObject, BuildingFamily::FindObject); }

// Arguments 1.. of the given kinds ('s' String, 'n' Number), after the exact count.
void CheckArgs(LuaState* L, const char* kinds)
{
    const int count = static_cast<int>(std::char_traits<char>::length(kinds));
    L->CheckArgCount(count + 1, count);
    for (int n = 1; n <= count; ++n) {
        const bool ok = kinds[n - 1] == 's' ? L->IsString(n + 1) : L->IsNumber(n + 1);
        if (!ok)
            L->ArgTypeError(n, n, kinds[n - 1] == 's' ? "String" : "Number");
    }
}

// A creature or battalion template of that name, else null.
GUnitBITemplate* GestatingTemplate(const std::string& name)
{
    GTemplateRegistry* registry = LuaTemplateRegistry();
    GMapObjectBaseTemplate* t = registry ? registry->FindByName(name) : nullptr;
    return t && (t->IsCreature() || t->IsBattalion()) ? t->AsBI() : nullptr;
}

uint32_t Steps(LuaState* L, int index)
{
    const int32_t v = L->ToInteger(index);
    return v > 0 ? static_cast<uint32_t>(v) : 0;
}

int Script_AddGU(LuaState* L)
{
    O* o = CheckSelf(L);
    CheckArgs(L, "ssnn");
    o->AddGestatingUnit(GestatingTemplate(L->ToString(2)), L->ToString(3), Steps(L, 4), Steps(L, 5));
    return 0;
}

int Script_AddGestatingUnit(LuaState* L)
{
    O* o = CheckSelf(L);
    CheckArgs(L, "ssn");
    o->AddGestatingUnit(GestatingTemplate(L->ToString(2)), L->ToString(3),
                        GestationPeriod(o->GestationRate, L->ToNumber(4)), 0);
    return 0;
}

int Script_RemoveGestatingUnit(LuaState* L)
{
    O* o = CheckSelf(L);
    CheckArgs(L, "s");
    return (L->PushBoolean(o->RemoveGestatingUnit(L->ToString(2)))), 1;
}

int Script_SetRallyPoint(LuaState* L)
{
    O* o = CheckSelf(L);
    L->CheckArgCount(2, 1);
    const GMapObjectBase* target = LuaCheckMapObjectArg(L, 1, 1);
    o->RallyLocation = {target->X, target->Y, static_cast<int32_t>(target->MapLevel)};
    return 0;
}

int Script_GetRallyPoint(LuaState* L)
{
    O* o = CheckSelf(L);
    L->CheckArgCount(1, 0);
    L->PushNumber(o->RallyLocation.X);
    L->PushNumber(o->RallyLocation.Y);
    L->PushNumber(static_cast<float>(o->RallyLocation.Level));
    return 3;
}

int Script_SetRallyTarget(LuaState* L)
{
    O* o = CheckSelf(L);
    L->CheckArgCount(2, 1);
    o->RallyTargetID = LuaCheckBIArg(L, 1, 1)->ID;
    return 0;
}

int Script_SetRP(LuaState* L)
{
    O* o = CheckSelf(L);
    CheckArgs(L, "nnn");
    o->RallyLocation = {L->ToNumber(2), L->ToNumber(3), L->ToInteger(4)};
    return 0;
}

int Script_SetSP(LuaState* L)
{
    O* o = CheckSelf(L);
    CheckArgs(L, "nn");
    o->SpawnPoint[0] = L->ToNumber(2);
    o->SpawnPoint[1] = L->ToNumber(3);
    return 0;
}

int Script_GetGestationCompletionPercent(LuaState* L)
{
    O* o = CheckSelf(L);
    CheckArgs(L, "s");
    const std::string name = L->ToString(2);
    for (const GGestationEntry& e : o->GestationList)
        if (e.Name == name)
            return (L->PushNumber(e.Period ? static_cast<float>(e.Elapsed) / static_cast<float>(e.Period) : 1.0f)), 1;
    return (L->PushNumber(1.0f)), 1;
}

// Steps of the front entry in seconds; 0 for an empty queue.
int PushFrontSeconds(LuaState* L, uint32_t GGestationEntry::*member)
{
    O* o = CheckSelf(L);
    L->CheckArgCount(1, 0);
    L->PushNumber(o->GestationList.empty() ? 0.0f : static_cast<float>(o->GestationList.front().*member) * 0.25f);
    return 1;
}

int Script_GetCurrentGestationTime(LuaState* L) { return PushFrontSeconds(L, &GGestationEntry::Elapsed); }
int Script_GetCurrentGestationPeriod(LuaState* L) { return PushFrontSeconds(L, &GGestationEntry::Period); }

int Script_GetCurrentGestationTemplate(LuaState* L)
{
    O* o = CheckSelf(L);
    L->CheckArgCount(1, 0);
    if (o->GestationList.empty() || !o->GestationList.front().Template)
        return (L->PushNil()), 1;
    return (L->PushString(o->GestationList.front().Template->Name)), 1;
}

int Script_GetGestatingCount(LuaState* L)
{
    O* o = CheckSelf(L);
    CheckArgs(L, "s");
    const std::string name = L->ToString(2);
    int count = 0;
    for (const GGestationEntry& e : o->GestationList)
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
        LUA_BIND(o, GetCurrentGestationTime, CLuaBind_Method<O, Script_GetCurrentGestationTime>);
        LUA_BIND(o, GetCurrentGestationPeriod, CLuaBind_Method<O, Script_GetCurrentGestationPeriod>);
        LUA_BIND(o, GetCurrentGestationTemplate, CLuaBind_Method<O, Script_GetCurrentGestationTemplate>);
        LUA_BIND(o, GetGestatingCount, CLuaBind_Method<O, Script_GetGestatingCount>);
    });
    for (const char* name : {"NewUnitBuildingTemplate", "NewBuildingObjectTemplate"})
        L->RegisterFunction(name, LuaNewObjectTemplate<BuildingFamily>);
}
