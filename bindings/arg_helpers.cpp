#include "bindings/arg_helpers.h"

#include "bindings/game_sources.h"
#include "game/battalion.h"
#include "game/player.h"
#include "game/template_registry.h"
#include "game/unit_creature.h"
#include "scenario/scenario.h"
#include "script/handle_names.h"
#include "script/lib_internal.h"

#include <cmath>

namespace {

constexpr char kMapObjectInvalid[] = "Map Object Invalid";

// The value at 0-based slot pos, nil when absent.
LuaValue ArgValue(LuaState* L, int pos)
{
    const LuaValue* v = L->Slot(pos + 1);
    return v ? *v : LuaValue();
}

int32_t Truncate(float x)
{
    return lualib::TruncateToInt(x);
}

// Players belong to the running scenario: without one a handle's player is gone.
GPlayer* HandlePlayer(const LuaValue& v)
{
    return LuaRunningScenario() ? GPlayer::FindBySerial(static_cast<uint32_t>(v.u)) : nullptr;
}

GPlayer* PlayerSlot(int slot)
{
    GScenario* scenario = LuaRunningScenario();
    if (!scenario || slot < 0 || slot >= GScenario::player_slots)
        return nullptr;
    return scenario->Players()[slot].get();
}

} // namespace

GMapObjectBase* LuaFindMapObject(uint32_t id)
{
    GScenario* scenario = LuaRunningScenario();
    return scenario ? scenario->MapObjects().Find(id) : nullptr;
}

uint32_t LuaIDFromNumber(float value)
{
    return value >= 1.0f && value < 4294967296.0f ? static_cast<uint32_t>(value) : 0;
}

GBattalion* LuaFindBattalion(uint32_t id)
{
    GScenario* scenario = LuaRunningScenario();
    return scenario ? scenario->Battalions().Find(id) : nullptr;
}

int LuaOptIntArg(LuaState* L, int pos, int n)
{
    const LuaValue v = ArgValue(L, pos);
    if (v.IsNumber())
        return Truncate(v.n);
    if (!v.IsNil())
        L->ArgTypeEitherError(pos, n, "Number", "Nil");
    return 0;
}

GUnitCreature* LuaOptCreatureArg(LuaState* L, int pos, int n)
{
    const LuaValue v = ArgValue(L, pos);
    if (v.IsNil())
        return nullptr;
    if (!LuaIsHandleTypeNamed(L, v.tag, lua_type::CreatureObject))
        L->ArgTypeEitherError(pos, n, lua_type::CreatureObject, "Nil");
    return dynamic_cast<GUnitCreature*>(LuaFindMapObject(v.u));
}

GPlayer* LuaOptPlayerArg(LuaState* L, int pos, int n)
{
    const LuaValue v = ArgValue(L, pos);
    if (v.IsNil())
        return nullptr;
    if (LuaIsHandleTypeNamed(L, v.tag, lua_type::Player))
        return HandlePlayer(v);
    if (v.IsNumber()) {
        const int32_t slot = Truncate(v.n);
        if (slot >= 0 && slot < GScenario::player_slots)
            return PlayerSlot(slot);
    }
    L->ArgTypeEitherError(pos, n, lua_type::Player, "Number 0 to 29");
}

GPlayer* LuaCheckPlayerArg(LuaState* L, int pos, int n)
{
    const LuaValue v = ArgValue(L, pos);
    if (LuaIsHandleTypeNamed(L, v.tag, lua_type::Player))
        return HandlePlayer(v);
    if (v.IsNumber()) {
        const int32_t slot = Truncate(v.n);
        if (slot == -1)
            return nullptr;
        if (slot >= 0 && slot <= 8)
            return PlayerSlot(slot);
    }
    L->ArgTypeEitherError(pos, n, lua_type::Player, "Number 0 to 8");
}

GMapObjectBase* LuaCheckMapObjectArg(LuaState* L, int pos, int n)
{
    const LuaValue v = ArgValue(L, pos);
    if (!LuaIsMapObjectTag(L, v.tag))
        L->ArgTypeError(pos, n, "MapObjectBase");
    GMapObjectBase* object = LuaFindMapObject(v.u);
    if (!object)
        L->RaiseError(kMapObjectInvalid);
    return object;
}

GUnitBI* LuaCheckBIArg(LuaState* L, int pos, int n)
{
    const LuaValue v = ArgValue(L, pos);
    if (!LuaIsBIGroupTag(L, v.tag))
        L->ArgTypeError(pos, n, lua_type::BIObject);
    GUnitBI* unit = dynamic_cast<GUnitBI*>(LuaFindMapObject(v.u));
    if (!unit)
        L->RaiseError(kMapObjectInvalid);
    return unit;
}

GUnitCreature* LuaCheckSelfCreature(LuaState* L)
{
    const LuaValue v = ArgValue(L, 0);
    if (!LuaIsHandleTypeNamed(L, v.tag, lua_type::CreatureObject))
        L->ArgTypeError(0, 1, lua_type::CreatureObject);
    GUnitCreature* creature = dynamic_cast<GUnitCreature*>(LuaFindMapObject(v.u));
    if (!creature)
        L->RaiseError(kMapObjectInvalid);
    return creature;
}

void LuaCheckBIOrBattalionArg(LuaState* L, GUnitBI*& bi, GBattalion*& battalion)
{
    bi = nullptr;
    battalion = nullptr;
    const LuaValue v = ArgValue(L, 1);
    if (LuaIsBIGroupTag(L, v.tag))
        bi = dynamic_cast<GUnitBI*>(LuaFindMapObject(v.u));
    else if (LuaIsHandleTypeNamed(L, v.tag, lua_type::Battalion))
        battalion = LuaFindBattalion(v.u);
    else
        L->ArgTypeEitherError(1, 1, lua_type::BIObject, lua_type::Battalion);
}

GMapObjectBase* LuaToMapObject(LuaState* L, int index)
{
    const LuaValue* slot = L->Slot(index);
    const LuaValue v = slot ? *slot : LuaValue();
    return LuaIsMapObjectTag(L, v.tag) ? LuaFindMapObject(v.u) : nullptr;
}

void LuaCheckTemplateNameFree(LuaState* L, const std::string& name)
{
    GTemplateRegistry* registry = LuaTemplateRegistry();
    if (!registry)
        return;
    const GMapObjectBaseTemplate* existing = registry->FindByName(name);
    if (existing)
        L->RaiseError("Attempt to create object template \"" + name +
                      "\" that already exists created first in \"" + existing->SourceFile + "\"");
}

int LuaYieldUntilResumed(LuaState* L)
{
    L->PushNumber(864000.0f);
    return L->Yield();
}

