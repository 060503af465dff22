#include "scene/render_twin.h"

#include "render/mesh.h"
#include "render/resources.h"
#include "scene/map_scene.h"

#include <algorithm>

std::mutex& gfx_twin_delete_mutex()
{
    static std::mutex mutex;
    return mutex;
}

namespace {

CResourceManager& Meshes() { return render_resources().MeshManager; }
CResourceManager& Textures() { return render_resources().TextureManager; }
CResourceManager& Animations() { return render_resources().AnimationManager; }

// A new use of the new resource before the old one is dropped, so a shared one stays alive.
template <class R>
void Replace(CResourceManager& manager, R*& slot, R* next)
{
    if (slot == next)
        return;
    manager.Acquire(next);
    manager.Release(slot);
    slot = next;
}

} // namespace

GFXMapObjectBase::~GFXMapObjectBase() = default;

void GFXMapObjectBase::UnlinkFromSector()
{
    if (!linked || !sector)
        return;
    auto& members = sector->members;
    members.erase(std::remove(members.begin(), members.end(), this), members.end());
    linked = false;
}

void GFXMapObjectBase::LinkToSector(GFXMapSector* cell)
{
    cell->members.push_back(this);
    sector = cell;
    linked = true;
}

void GFXMapObjectBase::PlaceInSector(GFXMapScene* scene, float x, float y)
{
    GFXMapSector* cell = scene->CellAt(x, y);
    if (linked && cell == sector)
        return;
    UnlinkFromSector();
    LinkToSector(cell);
}

void GFXMapObjectBase::Hide()
{
    flags |= Hidden;
    movement.reset();
}

void GFXMapObjectBase::QueueDelete()
{
    if (!sector) {
        delete this;
        return;
    }
    std::lock_guard<std::mutex> lock(gfx_twin_delete_mutex());
    sector->scene->pending_deletes.insert(this);
}

GFXModeledObject::GFXModeledObject(uint32_t id, GMapObjectBaseTemplate* t, float draw_distance)
    : GFXMapObjectBase(id, t, draw_distance)
{
    Replace(Meshes(), mesh, render_resources().geosphere_static);
}

GFXModeledObject::~GFXModeledObject()
{
    Meshes().Release(mesh);
    Textures().Release(baseTexture);
    Textures().Release(normalTexture);
    Textures().Release(overlayTexture);
}

void GFXModeledObject::SetMesh(GMesh* m) { Replace(Meshes(), mesh, m); }
void GFXModeledObject::SetBaseTexture(GTexture* t) { Replace(Textures(), baseTexture, t); }
void GFXModeledObject::SetNormalTexture(GTexture* t) { Replace(Textures(), normalTexture, t); }
void GFXModeledObject::SetOverlayTexture(GTexture* t) { Replace(Textures(), overlayTexture, t); }

GFXModeledObject_Ani::GFXModeledObject_Ani(uint32_t id, GMapObjectBaseTemplate* t, float draw_distance)
    : GFXModeledObject(id, t, draw_distance)
{
    Replace(Animations(), animation, render_resources().default_animation);
}

GFXModeledObject_Ani::~GFXModeledObject_Ani() { Animations().Release(animation); }

void GFXModeledObject_Ani::SetAnimation(GAnimation* a, float time)
{
    Replace(Animations(), animation, a);
    animationTime = time;
}

template <>
GFXModeledObject* GFXTwin<GFXModeledObject>::Create(int buffer, uint32_t id, GMapObjectBaseTemplate* t, GMesh* mesh,
                                                    float draw_distance)
{
    GFXModeledObject*& twin = twins[buffer & 1];
    if (mesh && mesh->animated)
        twin = new GFXModeledObject_Ani(id, t, draw_distance);
    else
        twin = new GFXModeledObject(id, t, draw_distance);
    return twin;
}

template <>
GFXModeledObject* GFXTwin<GFXModeledObject>::GetOrCreate(int buffer, uint32_t id, GMapObjectBaseTemplate* t,
                                                         GMesh* mesh, float draw_distance)
{
    GFXModeledObject* twin = twins[buffer & 1];
    const bool animated = mesh && mesh->animated;
    if (!twin || (twin->flags & GFXMapObjectBase::Creature) || twin->IsAnimated() != animated) {
        if (twin)
            twin->QueueDelete();
        twin = Create(buffer, id, t, mesh, draw_distance);
    }
    twin->flags &= ~GFXMapObjectBase::Hidden;
    return twin;
}

GFXModeledObject_Mask::~GFXModeledObject_Mask() { Textures().Release(maskTexture); }
void GFXModeledObject_Mask::SetMaskTexture(GTexture* t) { Replace(Textures(), maskTexture, t); }

GFXModeledObject_Ani_Mask::~GFXModeledObject_Ani_Mask() { Textures().Release(maskTexture); }
void GFXModeledObject_Ani_Mask::SetMaskTexture(GTexture* t) { Replace(Textures(), maskTexture, t); }

template <>
GFXModeledObject* GFXTwin<GFXModeledObject>::CreateMasked(int buffer, uint32_t id, GMapObjectBaseTemplate* t,
                                                          GMesh* mesh, GTexture* mask, float draw_distance)
{
    if (!mask)
        return Create(buffer, id, t, mesh, draw_distance);
    GFXModeledObject*& twin = twins[buffer & 1];
    if (mesh && mesh->animated)
        twin = new GFXModeledObject_Ani_Mask(id, t, draw_distance);
    else
        twin = new GFXModeledObject_Mask(id, t, draw_distance);
    return twin;
}

template <>
GFXModeledObject* GFXTwin<GFXModeledObject>::GetOrCreateMasked(int buffer, uint32_t id, GMapObjectBaseTemplate* t,
                                                               GMesh* mesh, GTexture* mask, float draw_distance)
{
    GFXModeledObject* twin = twins[buffer & 1];
    const bool animated = mesh && mesh->animated;
    if (!twin || twin->IsAnimated() != animated || twin->IsMasked() != (mask != nullptr)) {
        if (twin)
            twin->QueueDelete();
        twin = CreateMasked(buffer, id, t, mesh, mask, draw_distance);
    }
    twin->flags &= ~GFXMapObjectBase::Hidden;
    return twin;
}
