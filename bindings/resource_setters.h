// Setters of graphics properties: the assigned value of a member write (stack
// slot 2) names a texture, mesh or animation; the named resource is taken with
// a use and the one held before is released. A name whose file does not exist
// stores null. Every graphics property assignment goes through these, so that
// the managers' use counts stay right.
#pragma once

class LuaState;
class GTexture;
class GMesh;
class GAnimation;

void LuaSetTextureFromValue(LuaState* L, GTexture** slot);
void LuaSetMeshFromValue(LuaState* L, GMesh** slot);
void LuaSetAnimationFromValue(LuaState* L, GAnimation** slot);
