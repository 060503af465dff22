// Names of the engine's handle types that argument checks and the binding core
// recognise. A value's handle type is recognised by its registered name, so
// every universe (main state, interface state) answers for its own registry
// and no tag has to be kept in a process-wide variable.
#pragma once

#include "script/state.h"

#include <cstring>

namespace lua_type {

inline constexpr char Dummy[] = "Dummy";
inline constexpr char CustomPropertyEmptyValue[] = "ObjectCustomPropertyEmptyValue";
inline constexpr char Point2D[] = "Point2D";
inline constexpr char Point3D[] = "Point3D";
inline constexpr char Point4D[] = "Point4D";
inline constexpr char Location[] = "Location";
inline constexpr char Mesh[] = "Mesh";
inline constexpr char Texture[] = "Texture";
inline constexpr char Animation[] = "Animation";
inline constexpr char SoundEffect[] = "SoundEffect";

// The map-object kinds (payload: the object's ID).
inline constexpr char SMObject[] = "SMObject";
inline constexpr char BIObject[] = "BIObject";
inline constexpr char BuildingObject[] = "BuildingObject";
inline constexpr char CreatureObject[] = "CreatureObject";
inline constexpr char LightObject[] = "LightObject";
inline constexpr char MarkerObject[] = "MarkerObject";
inline constexpr char ParticleEffectObject[] = "ParticleEffectObject";
inline constexpr char ProjectileObject[] = "ProjectileObject";

inline constexpr char Player[] = "Player";       // payload: the GPlayer's serial
inline constexpr char Battalion[] = "Battalion"; // payload: the battalion's ID

// The eight map-object kinds with the class names of the save text.
struct MapObjectKind {
    const char* type_name;
    const char* class_name;
};
inline constexpr MapObjectKind MapObjectKinds[] = {
    {SMObject, "ObjectClass.StaticModel"},
    {BIObject, "ObjectClass.BareInteractive"},
    {CreatureObject, "ObjectClass.Creature"},
    {BuildingObject, "ObjectClass.Building"},
    {LightObject, "ObjectClass.Light"},
    {MarkerObject, "ObjectClass.Marker"},
    {ParticleEffectObject, "ObjectClass.ParticleEffect"},
    {ProjectileObject, "ObjectClass.Projectile"},
};

} // namespace lua_type

// The registered name of a handle tag (>= 8), or null for the built-in tags.
inline const char* LuaHandleTypeName(const LuaState* L, int tag)
{
    if (tag < LUA_TFIRSTHANDLETYPE)
        return nullptr;
    const LuaHandleType* type = L->g->HandleType(tag);
    return type ? type->name : nullptr;
}

inline bool LuaIsHandleTypeNamed(const LuaState* L, int tag, const char* name)
{
    const char* registered = LuaHandleTypeName(L, tag);
    return registered && (registered == name || std::strcmp(registered, name) == 0);
}

// The tag of the first type registered under name in L's universe, or -1.
int LuaFindHandleTag(const LuaState* L, const char* name);

// The save-text class name when tag is one of the eight map-object kinds, else null.
const char* LuaMapObjectClassName(const LuaState* L, int tag);
inline bool LuaIsMapObjectTag(const LuaState* L, int tag)
{
    return LuaMapObjectClassName(L, tag) != nullptr;
}
// "BIObject", "BuildingObject" or "CreatureObject".
bool LuaIsBIGroupTag(const LuaState* L, int tag);
