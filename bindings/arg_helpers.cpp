/*
 * Turns script values into game objects in two steps: the value's tag or number is checked first,
 * then its ID, serial or slot is looked up in the running scenario. A value of the wrong kind
 * raises a type error, while a handle of the right kind whose object is gone either raises or
 * yields null, depending on the reader. Because handles are looked up anew on each call, a removed
 * object is simply not found. The returned pointers are borrowed from the scenario, and without a
 * running scenario the lookups give null.
 */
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

int32_t Truncate(float x)
{
    return lualib::TruncateToInt(x);
}

// Players belong to the running scenario: without one a handle's player is gone.
GPlayer* HandlePlayer(const LuaValue& v)
{
    return LuaRunningScenario() ? GPlayer::FindBySerial(static_cast<uint32_t>(v.u)) : nullptr;
}

// Null covers three cases alike: no running scenario, a slot outside the array, and a slot with no
// player in it.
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
    // The range must be tested before the cast, as converting a float that doesn't fit is
    // undefined. NaN fails both comparisons and gives 0; 7.9 gives 7 and 0.5 gives 0. The upper
    // bound is 2^32 itself, excluded, because a float can't hold 2^32 - 1.
    return value >= 1.0f && value < 4294967296.0f ? static_cast<uint32_t>(value) : 0;
}

GBattalion* LuaFindBattalion(uint32_t id)
{
    GScenario* scenario = LuaRunningScenario();
    return scenario ? scenario->Battalions().Find(id) : nullptr;
}

GUnitCreature* LuaArgReader<GUnitCreature*>::Read(const LuaArg& arg)
{
    if (!LuaIsHandleTypeNamed(arg.L, arg.value.tag, lua_type::CreatureObject))
        arg.TypeError(lua_type::CreatureObject);
    // The cast passes null through, so a missing object and one of another class end in the same
    // error below.
    GUnitCreature* creature = dynamic_cast<GUnitCreature*>(LuaFindMapObject(arg.value.u));
    if (!creature)
        arg.L->RaiseError(kMapObjectInvalid);
    return creature;
}

// Only the type is enforced here: a creature that is gone comes back as null, just like nil, and
// the caller can't tell them apart.
GUnitCreature* LuaArgReader<GUnitCreature*>::Opt(const LuaArg& arg)
{
    if (arg.value.IsNil())
        return nullptr;
    if (!LuaIsHandleTypeNamed(arg.L, arg.value.tag, lua_type::CreatureObject))
        arg.TypeError(lua_type::CreatureObject, "Nil");
    return dynamic_cast<GUnitCreature*>(LuaFindMapObject(arg.value.u));
}

GPlayer* LuaArgReader<GPlayer*>::Opt(const LuaArg& arg)
{
    const LuaValue& v = arg.value;
    if (v.IsNil())
        return nullptr;
    if (LuaIsHandleTypeNamed(arg.L, v.tag, lua_type::Player))
        return HandlePlayer(v);
    if (v.IsNumber()) {
        const int32_t slot = Truncate(v.n);
        // A number out of range falls through to the same type error as a value of the wrong type.
        // The message spells out 29 as text while the test uses player_slots, so the two must
        // change together.
        if (slot >= 0 && slot < GScenario::player_slots)
            return PlayerSlot(slot);
    }
    arg.TypeError(lua_type::Player, "Number 0 to 29");
}

// Null is a normal result here: it stands for -1, for an empty slot and for a handle whose player
// is gone. Slots 9 and up are refused, although Opt takes them.
GPlayer* LuaArgReader<GPlayer*>::Read(const LuaArg& arg)
{
    const LuaValue& v = arg.value;
    if (LuaIsHandleTypeNamed(arg.L, v.tag, lua_type::Player))
        return HandlePlayer(v);
    if (v.IsNumber()) {
        const int32_t slot = Truncate(v.n);
        if (slot == -1)
            return nullptr;
        if (slot >= 0 && slot <= 8)
            return PlayerSlot(slot);
    }
    // No return follows, so the function relies on TypeError not coming back.
    arg.TypeError(lua_type::Player, "Number 0 to 8");
}

GMapObjectBase* LuaArgReader<GMapObjectBase*>::Read(const LuaArg& arg)
{
    if (!LuaIsMapObjectTag(arg.L, arg.value.tag))
        arg.TypeError("MapObjectBase");
    GMapObjectBase* object = LuaFindMapObject(arg.value.u);
    if (!object)
        arg.L->RaiseError(kMapObjectInvalid);
    return object;
}

GUnitBI* LuaArgReader<GUnitBI*>::Read(const LuaArg& arg)
{
    if (!LuaIsBIGroupTag(arg.L, arg.value.tag))
        arg.TypeError(lua_type::BIObject);
    GUnitBI* unit = dynamic_cast<GUnitBI*>(LuaFindMapObject(arg.value.u));
    if (!unit)
        arg.L->RaiseError(kMapObjectInvalid);
    return unit;
}

// The tag decides which ID table is searched, since units and battalions are kept in separate
// ones. Both members stay null if the lookup fails, so callers must test them.
LuaUnitOrBattalion LuaArgReader<LuaUnitOrBattalion>::Read(const LuaArg& arg)
{
    LuaUnitOrBattalion r;
    const LuaValue& v = arg.value;
    if (LuaIsBIGroupTag(arg.L, v.tag))
        r.unit = dynamic_cast<GUnitBI*>(LuaFindMapObject(v.u));
    else if (LuaIsHandleTypeNamed(arg.L, v.tag, lua_type::Battalion))
        r.battalion = LuaFindBattalion(v.u);
    else
        arg.TypeError(lua_type::BIObject, lua_type::Battalion);
    return r;
}

GMapObjectBase* LuaMapObjectOf(LuaState* L, const LuaValue& v)
{
    // The tag must be checked first: in a value of another type, u is no object ID and might match
    // an unrelated object.
    return LuaIsMapObjectTag(L, v.tag) ? LuaFindMapObject(v.u) : nullptr;
}

// Without a registry the name counts as free. The check reserves nothing, so it belongs directly
// before the template is added.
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

// The pushed number is what the yield hands over, so a binding should end by returning this
// function's result.
int LuaYieldUntilResumed(LuaState* L)
{
    L->PushNumber(864000.0f);
    return L->Yield();
}
