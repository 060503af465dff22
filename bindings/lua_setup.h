// The set-up functions of every binding family of the game, for the
// engine's script set-up.
#pragma once

#include "bindings/arg_helpers.h"
#include "bindings/bind_actioner.h"
#include "bindings/bind_battalion.h"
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

