#include "bindings/resource_setters.h"

#include "bindings/bind_static_modeled.h"
#include "render/raster.h"
#include "render/resource_manager.h"
#include "script/state.h"

#include <string>

namespace {

// The new resource is taken before the old one is released, so assigning the
// resource already held keeps it alive.
template <class R, class Manager>
void Replace(Manager& manager, R** slot, R* taken)
{
    R* old = *slot;
    manager.Release(old);
    *slot = taken;
}

} // namespace

void LuaSetTextureFromValue(LuaState* L, GTexture** slot)
{
    Replace(raster.TextureManager, slot, raster.TextureManager.Get(LuaAssignedText(L)));
}

void LuaSetMeshFromValue(LuaState* L, GMesh** slot)
{
    GMesh* mesh = raster.MeshManager.FindOrCreate(LuaAssignedText(L));
    raster.MeshManager.Acquire(mesh);
    Replace(raster.MeshManager, slot, mesh);
}

void LuaSetAnimationFromValue(LuaState* L, GAnimation** slot)
{
    GAnimation* animation = raster.AnimationManager.FindOrCreate(LuaAssignedText(L));
    raster.AnimationManager.Acquire(animation);
    Replace(raster.AnimationManager, slot, animation);
}
