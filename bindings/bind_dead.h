// Corpses ("DeadObject"): object scope only; reads fall through to the
// bare-interactive template table of the dead unit's template.
#pragma once

#include "bindings/bind_bi.h"
#include "game/dead_object.h"

void LuaSetUp_Dead(LuaState* L);
