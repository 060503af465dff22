// Stand-in for the binding families of the game not built yet (the map objects
// and static models are in bind_map_object.h, the maps in lua_setup_map.h):
// each family registers the handle types that argument checks and make_mo
// look for by name, without members. The real bindings replace this header.
#pragma once

#include "bindings/arg_helpers.h"
#include "bindings/bind_actioner.h"
#include "bindings/bind_bi.h"
#include "bindings/bind_building.h"
#include "bindings/bind_creature.h"
#include "bindings/bind_dead.h"
#include "bindings/bind_map_object.h"
#include "bindings/lua_setup_map.h"
#include "bindings/bind_projectile.h"
#include "bindings/bind_weapon.h"
#include "script/handle_names.h"
#include "script/state.h"

#include <initializer_list>

namespace bindings_standin {

inline void RegisterTypes(LuaState* L, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        L->RegisterHandleType(name);
}

// Object creation is not possible yet: a Dummy absorbs what the script does next.
inline int NewLightObjectTemplate(LuaState* L) { return LuaPushDummy(L); }

} // namespace bindings_standin

inline void LuaSetUp_Battalion(LuaState* L)
{
    bindings_standin::RegisterTypes(L, {"BattalionTemplate", lua_type::Battalion});
}
inline void LuaSetUp_ParticleEffect(LuaState* L)
{
    bindings_standin::RegisterTypes(L, {"ParticleEffectObjectTemplate", lua_type::ParticleEffectObject});
}
// The light types and their constructor.
inline void LuaSetUp_Light(LuaState* L)
{
    bindings_standin::RegisterTypes(L, {lua_type::LightObject, "LightObjectTemplate"});
    L->RegisterFunction("NewLightObjectTemplate", bindings_standin::NewLightObjectTemplate);
}
inline void LuaSetUp_Marker(LuaState* L)
{
    bindings_standin::RegisterTypes(L, {"MarkerObjectTemplate", lua_type::MarkerObject});
}
inline void LuaSetUp_ChildParticle(LuaState* L)
{
    bindings_standin::RegisterTypes(L, {"ChildParticleObject"});
}
inline void LuaSetUp_ChildText(LuaState* L) { bindings_standin::RegisterTypes(L, {"ChildTextObject"}); }
inline void LuaSetUp_ChildModeled(LuaState* L)
{
    bindings_standin::RegisterTypes(L, {"ChildModeledObject"});
}
inline void LuaSetUp_Player(LuaState* L) { bindings_standin::RegisterTypes(L, {lua_type::Player}); }
