#include "bindings/resource_setters.h"

#include "render/raster.h"
#include "render/resource_manager.h"
#include "script/state.h"

#include <string>

namespace {

// A String as it is, a Number turned into its "%.5g" text in place, else empty.
std::string AssignedName(LuaState* L)
{
    LuaValue* v = L->Slot(3);
    if (!v)
        return std::string();
    if (v->IsString())
        return std::string(v->s->bytes, v->s->length);
    if (v->IsNumber())
        return L->g->NumberToString(v);
    return std::string();
}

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
    Replace(raster.TextureManager, slot, raster.TextureManager.Get(AssignedName(L)));
}

void LuaSetMeshFromValue(LuaState* L, GMesh** slot)
{
    GMesh* mesh = raster.MeshManager.FindOrCreate(AssignedName(L));
    raster.MeshManager.Acquire(mesh);
    Replace(raster.MeshManager, slot, mesh);
}

void LuaSetAnimationFromValue(LuaState* L, GAnimation** slot)
{
    GAnimation* animation = raster.AnimationManager.FindOrCreate(AssignedName(L));
    raster.AnimationManager.Acquire(animation);
    Replace(raster.AnimationManager, slot, animation);
}
