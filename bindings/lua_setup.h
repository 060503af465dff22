// Stand-in for the binding families of the game not built yet (the built
// ones are in the headers included here):
// each family registers the handle types that argument checks and make_mo
// look for by name, without members. The real bindings replace this header.
#pragma once

#include "bindings/arg_helpers.h"
#include "bindings/bind_actioner.h"
#include "bindings/bind_bi.h"
#include "bindings/bind_building.h"
#include "bindings/bind_child.h"
#include "bindings/bind_creature.h"
#include "bindings/bind_dead.h"
#include "bindings/bind_light.h"
#include "bindings/bind_map_object.h"
#include "bindings/bind_marker.h"
#include "bindings/bind_particle.h"
#include "bindings/bind_projectile.h"
#include "bindings/bind_weapon.h"
#include "bindings/bind_player.h"
#include "bindings/lua_setup_map.h"
#include "script/handle_names.h"
#include "script/state.h"

#include <initializer_list>

namespace bindings_standin {

inline void RegisterTypes(LuaState* L, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        L->RegisterHandleType(name);
}

} // namespace bindings_standin

inline void LuaSetUp_Battalion(LuaState* L)
{
    bindings_standin::RegisterTypes(L, {"BattalionTemplate", lua_type::Battalion});
}
