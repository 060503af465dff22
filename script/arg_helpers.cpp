/*
 * Turns the arguments of script calls into engine pointers, integers and float arrays, and pushes
 * typed handles back to scripts. An argument is copied from its stack slot, its tag is matched
 * against a handle type, and the payload is then resolved: map objects and battalions by id in the
 * running scenario, players, points and locations through a pointer held in the handle. Argument
 * checks raise a script error on a wrong type, while the index-based reads fall back to zeros or
 * null. Positions named pos are 0-based, whereas stack indices start at 1.
 */
#include "script/arg_helpers.h"

#include "game/battalion.h"
#include "game/player.h"
#include "game/template_registry.h"
#include "game/unit_creature.h"
#include "app/app_state.h"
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

// The value at a stack-API index, nil outside the frame.
LuaValue IndexValue(LuaState* L, int index)
{
    const LuaValue* v = L->Slot(index);
    return v ? *v : LuaValue();
}

int32_t Truncate(float x)
{
    return lualib::TruncateToInt(x);
}

// Players belong to the running scenario: without one a handle's player is gone.
GPlayer* HandlePlayer(const LuaValue& v)
{
    return the_scenario ? static_cast<GPlayer*>(v.p) : nullptr;
}

// Null can mean no scenario, a slot out of range or a slot without a player, so callers that need
// to report a bad number must test the range themselves.
GPlayer* PlayerSlot(int slot)
{
    if (!the_scenario || slot < 0 || slot >= GScenario::player_slots)
        return nullptr;
    return the_scenario->players[slot].get();
}

// floats from a handle of the named type or from t[1..count]; zeros otherwise.
void ReadFloats(LuaState* L, const LuaValue& v, const char* type_name, float* out, int count)
{
    // Clearing first leaves every element defined when the value has another type or the handle's
    // payload is null.
    for (int i = 0; i < count; ++i)
        out[i] = 0.0f;
    if (LuaIsHandleTypeNamed(L, v.tag, type_name)) {
        // The payload is read for count floats without a length to check, so the type name and
        // count must agree: 2 for Point2D, 3 for Point3D, 4 for Point4D.
        const float* source = static_cast<const float*>(v.p);
        if (source)
            for (int i = 0; i < count; ++i)
                out[i] = source[i];
    } else if (v.IsTable()) {
        for (int i = 0; i < count; ++i) {
            // Script tables start at 1. A short table is padded with zeros: {5} read with a count
            // of 3 gives 5, 0, 0.
            const LuaValue& e = v.t->GetInt(i + 1);
            out[i] = e.IsNumber() ? e.n : 0.0f;
        }
    }
}

// Accepts a table whatever it contains; bad or missing elements are left for the readers to turn
// into zeros.
bool IsPointOrTable(LuaState* L, const LuaValue& v, const char* type_name)
{
    return v.IsTable() || LuaIsHandleTypeNamed(L, v.tag, type_name);
}

void ReadLocation(LuaState* L, const LuaValue& v, LuaLocationRecord& out)
{
    // The default record is also the answer for a null payload or an unsuitable value. A table
    // {10, 20} gives x 10, y 20 and level 0.
    out = LuaLocationRecord();
    if (LuaIsHandleTypeNamed(L, v.tag, lua_type::Location)) {
        if (const auto* source = static_cast<const LuaLocationRecord*>(v.p))
            out = *source;
    } else if (v.IsTable()) {
        const LuaValue& x = v.t->GetInt(1);
        const LuaValue& y = v.t->GetInt(2);
        const LuaValue& level = v.t->GetInt(3);
        out.x = x.IsNumber() ? x.n : 0.0f;
        out.y = y.IsNumber() ? y.n : 0.0f;
        out.level = level.IsNumber() ? Truncate(level.n) : 0;
    }
}

int PushTagged(LuaState* L, const char* type_name, void* payload)
{
    const int tag = LuaFindHandleTag(L, type_name);
    if (tag < 0)
        return L->PushNil(); // the type is not registered in this universe
    LuaValue v = LuaValue::Handle(0, tag);
    // Only the pointer is stored, not the data behind it, so that memory must stay valid for as
    // long as a script can use the handle.
    v.p = payload;
    return L->Push(v);
}

} // namespace

// Object handles carry an id instead of a pointer, so they are looked up again at each use and the
// result can be null.
GMapObjectBase* LuaFindMapObject(uint32_t id)
{
    return the_scenario ? the_scenario->map_objects.Find(id) : nullptr;
}

GBattalion* LuaFindBattalion(uint32_t id)
{
    return the_scenario ? the_scenario->battalions.Find(id) : nullptr;
}

// Nil and an absent argument both give 0, so the caller cannot tell them from an explicit 0.
int LuaOptIntArg(LuaState* L, int pos, int n)
{
    const LuaValue v = ArgValue(L, pos);
    if (v.IsNumber())
        return Truncate(v.n);
    if (!v.IsNil())
        L->ArgTypeEitherError(pos, n, "Number", "Nil");
    return 0;
}

// Null has two meanings: the argument was nil, or the handle's id no longer leads to a creature.
// Only a wrong type raises an error.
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
        // Tested here as well as in PlayerSlot so that a number out of range raises the error
        // below, while a valid slot without a player quietly returns null.
        if (slot >= 0 && slot < GScenario::player_slots)
            return PlayerSlot(slot);
    }
    // The function ends without a return value, relying on the error call not coming back.
    L->ArgTypeEitherError(pos, n, lua_type::Player, "Number 0 to 29");
}

// Differs from LuaOptPlayerArg in that nil is an error, -1 is the way to ask for no player, and
// numbers stop at 8. Slot 9 therefore raises an error here. The result can still be null for an
// empty slot or without a scenario.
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

// A wrong type and a stale id raise different errors, so a returned pointer is never null.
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
    // dynamic_cast passes null through, so the single test below covers both an id that finds
    // nothing and an object of another class.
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

// At most one output is set. Both stay null when the handle has an accepted type but its id finds
// nothing, so callers must test for that.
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

void LuaCheckPoint2DArg1(LuaState* L, float out[2])
{
    if (!IsPointOrTable(L, ArgValue(L, 1), lua_type::Point2D))
        L->ArgTypeError(1, 1, lua_type::Point2D);
    // Stack index 2 is the same value as 0-based position 1 checked above.
    LuaGetPoint2D(L, 2, out);
}

void LuaCheckPoint3DArg(LuaState* L, int pos, int n, float out[3])
{
    const LuaValue v = ArgValue(L, pos);
    if (!IsPointOrTable(L, v, lua_type::Point3D))
        L->ArgTypeError(pos, n, lua_type::Point3D);
    ReadFloats(L, v, lua_type::Point3D, out, 3);
}

// Nil yields the zero point, which the caller cannot distinguish from a point given as 0, 0, 0.
void LuaOptPoint3DArg(LuaState* L, int pos, int n, float out[3])
{
    const LuaValue v = ArgValue(L, pos);
    if (!v.IsNil() && !IsPointOrTable(L, v, lua_type::Point3D))
        L->ArgTypeEitherError(pos, n, lua_type::Point3D, "Nil");
    ReadFloats(L, v, lua_type::Point3D, out, 3);
}

void LuaCheckLocationArg(LuaState* L, int pos, int n, LuaLocationRecord& out)
{
    const LuaValue v = ArgValue(L, pos);
    if (!IsPointOrTable(L, v, lua_type::Location))
        L->ArgTypeError(pos, n, lua_type::Location);
    ReadLocation(L, v, out);
}

void LuaGetPoint2D(LuaState* L, int index, float out[2])
{
    ReadFloats(L, IndexValue(L, index), lua_type::Point2D, out, 2);
}

void LuaGetPoint3D(LuaState* L, int index, float out[3])
{
    ReadFloats(L, IndexValue(L, index), lua_type::Point3D, out, 3);
}

void LuaGetLocation(LuaState* L, int index, LuaLocationRecord& out)
{
    ReadLocation(L, IndexValue(L, index), out);
}

// Reads the fixed 0-based position 2, stack index 3, and gives zeros instead of an error when it
// holds no usable point.
void LuaGetPoint4D(LuaState* L, float out[4])
{
    ReadFloats(L, ArgValue(L, 2), lua_type::Point4D, out, 4);
}

// The quiet counterpart of LuaCheckMapObjectArg: a wrong type and an unknown id both return null.
GMapObjectBase* LuaToMapObject(LuaState* L, int index)
{
    const LuaValue v = IndexValue(L, index);
    return LuaIsMapObjectTag(L, v.tag) ? LuaFindMapObject(v.u) : nullptr;
}

// Returns normally when the name is unused, and also when there is no registry to search.
void LuaCheckTemplateNameFree(LuaState* L, const std::string& name)
{
    if (!the_template_registry)
        return;
    const GMapObjectBaseTemplate* existing = the_template_registry->FindByName(name);
    if (existing)
        L->RaiseError("Attempt to create object template \"" + name +
                      "\" that already exists created first in \"" + existing->ScriptFile + "\"");
}

int LuaYieldUntilResumed(LuaState* L)
{
    L->PushNumber(864000.0f);
    return L->Yield();
}

int LuaPushDummy(LuaState* L) { return PushTagged(L, lua_type::Dummy, nullptr); }
// The handle refers to the caller's array, so a later LuaGetPoint2D sees whatever the array holds
// by then.
int LuaPushPoint2D(LuaState* L, float* xy) { return PushTagged(L, lua_type::Point2D, xy); }
int LuaPushPoint3D(LuaState* L, float* xyz) { return PushTagged(L, lua_type::Point3D, xyz); }
int LuaPushPoint4D(LuaState* L, float* xyzw) { return PushTagged(L, lua_type::Point4D, xyzw); }
int LuaPushLocation(LuaState* L, LuaLocationRecord* location) { return PushTagged(L, lua_type::Location, location); }
// With a null payload, the tag alone tells this value apart from others.
int LuaPushCustomPropertyEmptyValue(LuaState* L)
{
    return PushTagged(L, lua_type::CustomPropertyEmptyValue, nullptr);
}
