/*
 * Files render twins in the cell they stand in, swaps the counted resources they draw with and
 * works out the bounds of their cells. GetOrCreate keeps or replaces a buffer's twin, the setters
 * give it mesh and textures, and PlaceInSector links it and grows its list's bounds through
 * UpdateSectorBounds. Those bounds only grow, so ResetBounds has to run before twins are placed
 * and UpdateBounds after, to gather the lists into the cell. Tick then turns movements into
 * positions for a frame. A dropped twin keeps its sector pointer, through which QueueDelete
 * reaches the scene's pending set.
 */
#include "scene/render_twin.h"

#include "render/mesh.h"
#include "render/resources.h"
#include "scene/effect_twins.h"
#include "scene/map_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

std::mutex& gfx_twin_delete_mutex()
{
    // Made on the first call, which the language guards against racing threads, so no other
    // static's start-up can reach it too early.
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
    // Setting the same resource again leaves its count untouched.
    if (slot == next)
        return;
    // Null is passed on unchecked, for example when a constructor fills a slot that is still
    // empty.
    manager.Acquire(next);
    manager.Release(slot);
    slot = next;
}

// Starting value for empty bounds: any finite value replaces it under min, and its negative under
// max.
constexpr float kHuge = std::numeric_limits<float>::max();

} // namespace

// --- bounds ---

void GFXListBounds::Clear()
{
    for (int i = 0; i < 3; ++i) {
        boxMin[i] = kHuge;
        boxMax[i] = -kHuge;
    }
    for (float& s : sphere)
        s = 0.0f;
    rect[0] = rect[1] = kHuge;
    rect[2] = rect[3] = -kHuge;
}

void GFXListBounds::Grow(const float p[3])
{
    // One bad component drops the whole point. An infinity let in would stay in the box until the
    // next Clear and make the sphere's radius infinite.
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
        return;
    for (int i = 0; i < 3; ++i) {
        boxMin[i] = std::min(boxMin[i], p[i]);
        boxMax[i] = std::max(boxMax[i], p[i]);
    }
}

// The smaller corner must come first: x0 and y0 are compared with the minimum alone, x1 and y1
// with the maximum alone.
void GFXListBounds::GrowRect(float x0, float y0, float x1, float y1)
{
    rect[0] = std::min(rect[0], x0);
    rect[1] = std::min(rect[1], y0);
    rect[2] = std::max(rect[2], x1);
    rect[3] = std::max(rect[3], y1);
}

void GFXListBounds::GrowTransformed(const float world[3][4], const float p[3])
{
    float q[3];
    for (int r = 0; r < 3; ++r)
        q[r] = world[r][0] * p[0] + world[r][1] * p[1] + world[r][2] * p[2] + world[r][3];
    Grow(q);
}

void GFXListBounds::GrowBox(const float world[3][4], const float position[3], const float box_min[3],
                            const float box_max[3])
{
    // The bits of the number choose the corner: 5 is binary 101, so maximum x, minimum y, maximum
    // z. All eight are needed because a turn can make any of them the outermost.
    for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {(corner & 1) ? box_max[0] : box_min[0], (corner & 2) ? box_max[1] : box_min[1],
                            (corner & 4) ? box_max[2] : box_min[2]};
        // The offset comes from position and not from the last column of world, so a caller can
        // place the same turned box elsewhere.
        float q[3];
        for (int r = 0; r < 3; ++r)
            q[r] = world[r][0] * p[0] + world[r][1] * p[1] + world[r][2] * p[2] + position[r];
        Grow(q);
    }
}

// --- cells ---

GFXMapSector::~GFXMapSector()
{
    // Each pass takes the head off, so the loop ends when the list is empty.
    for (int k = gfx_list_kinds - 1; k >= 0; --k)
        while (GFXMapObjectBase* twin = lists[k].head) {
            // Must come before sector is cleared: unlinking finds the list through sector and
            // returns early without it, so the head would never advance.
            twin->UnlinkFromSector();
            twin->sector = nullptr; // the cell is gone: a later deletion goes at once
        }
}

void GFXMapSector::ResetBounds()
{
    // Column 3, row 2 covers x from 1536 to 2048 and y from 1024 to 1536.
    boxMin[0] = static_cast<float>(column) * 512.0f;
    boxMin[1] = static_cast<float>(row) * 512.0f;
    boxMin[2] = static_cast<float>(TerrainMin);
    boxMax[0] = static_cast<float>(column + 1) * 512.0f;
    boxMax[1] = static_cast<float>(row + 1) * 512.0f;
    boxMax[2] = static_cast<float>(TerrainMax);
    for (float& s : sphere)
        s = 0.0f;
    rect[0] = rect[1] = kHuge;
    rect[2] = rect[3] = -kHuge;
    for (GFXTwinList& list : lists)
        list.bounds.Clear();
}

namespace {

// Centre of the box and half its diagonal: a flat 512 by 512 box gives a radius of about 362. The
// box must not be empty, as the huge limits overflow to an infinite radius.
void SphereOfBox(const float lo[3], const float hi[3], float sphere[4])
{
    float d2 = 0.0f;
    for (int i = 0; i < 3; ++i) {
        sphere[i] = (lo[i] + hi[i]) * 0.5f;
        d2 += (hi[i] - lo[i]) * (hi[i] - lo[i]);
    }
    sphere[3] = std::sqrt(d2) * 0.5f;
}

} // namespace

void GFXMapSector::UpdateBounds()
{
    // The box starts again from the terrain, so a second call does not build on the first. The
    // rectangle is not restarted here and keeps growing until ResetBounds.
    boxMin[0] = static_cast<float>(column) * 512.0f;
    boxMin[1] = static_cast<float>(row) * 512.0f;
    boxMin[2] = static_cast<float>(TerrainMin);
    boxMax[0] = static_cast<float>(column + 1) * 512.0f;
    boxMax[1] = static_cast<float>(row + 1) * 512.0f;
    boxMax[2] = static_cast<float>(TerrainMax);
    const float terrain_min = static_cast<float>(TerrainMin);
    for (int k = 0; k < gfx_list_kinds; ++k) {
        GFXListBounds& b = lists[k].bounds;
        // Both ends are lifted to the lowest terrain, so nothing stretches the cell downwards.
        // With a minimum of 10, a list from -5 to 30 becomes 10 to 30, and one from -8 to -2
        // becomes flat at 10.
        b.boxMin[2] = std::max(b.boxMin[2], terrain_min);
        b.boxMax[2] = std::max(b.boxMax[2], terrain_min);
        // Grow widens all axes together, so x and y are enough to tell. The negated form also
        // counts NaN as empty.
        const bool empty = !(b.boxMin[0] <= b.boxMax[0] && b.boxMin[1] <= b.boxMax[1]);
        if (!empty)
            SphereOfBox(b.boxMin, b.boxMax, b.sphere);
        // Placed after the sphere is set, so the lights' own list still gets one.
        if (k == static_cast<int>(GFXListKind::Lights))
            continue; // lights stay out of the cell's bounds
        if (!empty)
            for (int i = 0; i < 3; ++i) {
                boxMin[i] = std::min(boxMin[i], b.boxMin[i]);
                boxMax[i] = std::max(boxMax[i], b.boxMax[i]);
            }
        // Needs no test for empty: the limits of an empty rectangle change nothing under min and
        // max.
        rect[0] = std::min(rect[0], b.rect[0]);
        rect[1] = std::min(rect[1], b.rect[1]);
        rect[2] = std::max(rect[2], b.rect[2]);
        rect[3] = std::max(rect[3], b.rect[3]);
    }
    // Never an empty box, since it holds at least the cell's terrain square.
    SphereOfBox(boxMin, boxMax, sphere);
}

void GFXMapSector::Tick(float fraction)
{
    // Cleared at once, so further calls do nothing until the flag is set again. Sphere icons and
    // lights are not visited at all.
    if (!tick)
        return;
    tick = false;
    static const GFXListKind models[] = {GFXListKind::StaticModels, GFXListKind::MaskedModels,
                                         GFXListKind::AnimatedModels, GFXListKind::AnimatedMaskedModels};
    for (GFXListKind kind : models)
        for (GFXMapObjectBase* t = List(kind).head; t; t = t->next) {
            if (t->flags & GFXMapObjectBase::Hidden)
                continue;
            // The cast holds because a twin is linked by its ListKind, and these four kinds all
            // derive from GFXModeledObject.
            auto* model = static_cast<GFXModeledObject*>(t);
            if (model->movement)
                model->movement->Interpolate(fraction, model->scale, model->world, model->alpha);
            // Comes after the interpolation, which may rewrite the matrix and would undo the turn.
            if ((model->flags & GFXMapObjectBase::FaceCamera) && scene) {
                const float* f = scene->camera.forward;
                float a[3] = {-f[0], -f[1], 0.0f};
                const float l = std::sqrt(a[0] * a[0] + a[1] * a[1]);
                // A camera looking straight up or down has no horizontal direction, so the model
                // keeps its present turn.
                if (!(l > 0.0f))
                    continue;
                a[0] /= l;
                a[1] /= l;
                // The first axis points back at the camera, the second is it turned by 90 degrees,
                // the third stays vertical. A forward of (0.6, 0, -0.8) gives (-1, 0, 0), (0, -1,
                // 0) and (0, 0, 1).
                const float axes[3][3] = {{a[0], a[1], 0.0f}, {-a[1], a[0], 0.0f}, {0.0f, 0.0f, 1.0f}};
                for (int c = 0; c < 3; ++c) {
                    // The length of a column is the scale of that axis; it is measured before the
                    // column is overwritten, so turning keeps the size.
                    const float length = std::sqrt(model->world[0][c] * model->world[0][c] +
                                                   model->world[1][c] * model->world[1][c] +
                                                   model->world[2][c] * model->world[2][c]);
                    for (int r = 0; r < 3; ++r)
                        model->world[r][c] = axes[c][r] * length;
                }
            }
        }
    const float unit[3] = {1.0f, 1.0f, 1.0f};
    for (GFXMapObjectBase* t = List(GFXListKind::ParticleEmitters).head; t; t = t->next)
        if (!(t->flags & GFXMapObjectBase::Hidden) && t->movement) {
            // Interpolate needs an alpha to write to, and the value is dropped here.
            float scratch = 1.0f;
            t->movement->Interpolate(fraction, unit, static_cast<GFXParticleEffectBase*>(t)->world, scratch);
        }
    for (GFXMapObjectBase* t = List(GFXListKind::Texts).head; t; t = t->next)
        if (!(t->flags & GFXMapObjectBase::Hidden) && t->movement) {
            // A text holds just a position, so the movement works on a local matrix and only its
            // last column is kept.
            float m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
            float scratch = 1.0f;
            t->movement->Interpolate(fraction, unit, m, scratch);
            auto* text = static_cast<GFXTextObject*>(t);
            for (int i = 0; i < 3; ++i)
                text->position[i] = m[i][3];
        }
}

// --- the base ---

GFXMapObjectBase::~GFXMapObjectBase() = default;

void GFXMapObjectBase::UnlinkFromSector()
{
    if (!sector)
        return;
    GFXTwinList& list = sector->List(ListKind());
    // A linked twin without prev can only be the head. This lets the destructors of a class chain
    // call in turn: after the first has unlinked, the others stop here.
    if (list.head != this && !prev)
        return; // not linked
    if (list.head == this)
        list.head = next;
    if (list.tail == this)
        list.tail = prev;
    if (prev)
        prev->next = next;
    if (next)
        next->prev = prev;
    // Cleared so that Linked turns false. The list's bounds are not shrunk.
    next = prev = nullptr;
}

// Appends at the tail. The twin must not be linked already, since its old neighbours are not
// repaired here.
void GFXMapObjectBase::LinkToSector(GFXMapSector* cell)
{
    sector = cell;
    GFXTwinList& list = cell->List(ListKind());
    prev = list.tail;
    next = nullptr;
    if (list.tail)
        list.tail->next = this;
    list.tail = this;
    if (!list.head)
        list.head = this;
    // Comes last because it finds the list through sector.
    UpdateSectorBounds();
}

void GFXMapObjectBase::WriteReference(const GFXMapScene&, std::ostream& out) const { out << "\"\""; }

void GFXMapObjectBase::PlaceInSector(GFXMapScene* scene, float x, float y)
{
    GFXMapSector* cell = scene ? scene->CellAt(x, y) : nullptr;
    if (!cell)
        return; // a scene without cells has nowhere to put it
    // Staying in the cell keeps the twin's place in the list, but the bounds still have to cover
    // its new position.
    if (cell == sector && Linked()) {
        UpdateSectorBounds();
        return;
    }
    UnlinkFromSector();
    LinkToSector(cell);
}

void GFXMapObjectBase::Hide()
{
    // The twin stays linked, so whoever walks the list has to test the flag, as Tick does.
    flags |= Hidden;
    movement.reset();
}

void GFXMapObjectBase::QueueDelete()
{
    // Tests sector and not Linked: a twin that was unlinked may still be known to the main thread
    // and must wait in the set.
    if (!sector) {
        delete this;
        return;
    }
    std::lock_guard<std::mutex> lock(gfx_twin_delete_mutex());
    sector->scene->pending_deletes.insert(this);
}

// --- models ---

GFXModeledObject::GFXModeledObject(uint32_t id, GMapObjectBaseTemplate* t, float draw_distance)
    : GFXMapObjectBase(id, t, draw_distance)
{
    Replace(Meshes(), mesh, render_resources().geosphere_static);
}

GFXModeledObject::~GFXModeledObject()
{
    // In a destructor ListKind answers for the class being destroyed, so a derived twin left
    // linked until here would be sought in the static list.
    UnlinkFromSector(); // each class unlinks from its own list before its base does
    Meshes().Release(mesh);
    Textures().Release(baseTexture);
    Textures().Release(normalTexture);
    Textures().Release(overlayTexture);
}

void GFXModeledObject::SetMesh(GMesh* m)
{
    if (!m || m->animated)
        m = render_resources().geosphere_static;
    Replace(Meshes(), mesh, m);
}

void GFXModeledObject::SetBaseTexture(GTexture* t) { Replace(Textures(), baseTexture, t); }
void GFXModeledObject::SetNormalTexture(GTexture* t) { Replace(Textures(), normalTexture, t); }
void GFXModeledObject::SetOverlayTexture(GTexture* t) { Replace(Textures(), overlayTexture, t); }

void GFXModeledObject::ModelBox(float box_min[3], float box_max[3])
{
    // Without a mesh the box is a point, so the twin still adds its own position to the bounds.
    if (!mesh) {
        std::fill(box_min, box_min + 3, 0.0f);
        std::fill(box_max, box_max + 3, 0.0f);
        return;
    }
    const GBoundsRecord& b = mesh->GetBounds();
    std::copy(b.minimum, b.minimum + 3, box_min);
    std::copy(b.maximum, b.maximum + 3, box_max);
}

float GFXModeledObject::BoundingRadius()
{
    if (!mesh)
        return 0.0f;
    const GBoundsRecord& b = mesh->GetBounds();
    // The largest axis keeps the sphere around the model under uneven scale: scales 1, 2 and 1.5
    // with radius 4 give 8.
    return std::max({scale[0], scale[1], scale[2]}) * b.radius;
}

void GFXModeledObject::UpdateSectorBounds()
{
    if (!sector)
        return;
    float lo[3], hi[3];
    ModelBox(lo, hi);
    GFXListBounds& bounds = sector->List(ListKind()).bounds;
    // A moving twin must be covered along its whole path, as Tick can show it anywhere on it
    // without growing the bounds again.
    if (movement) {
        movement->ExtendBounds(bounds, world, scale, lo, hi);
    } else {
        const float position[3] = {world[0][3], world[1][3], world[2][3]};
        bounds.GrowBox(world, position, lo, hi);
    }
    if (viewRadius > 0.0f) {
        // The square around the view circle: radius 50 at (100, 200) grows the rectangle by 50,
        // 150, 150, 250.
        const float x = world[0][3], y = world[1][3];
        bounds.GrowRect(x - viewRadius, y - viewRadius, x + viewRadius, y + viewRadius);
    }
}

void GFXModeledObject::WriteReference(const GFXMapScene& scene, std::ostream& out) const
{
    // The divisions cut to the cell's column and row: x 1300 gives 2.
    out << '"' << scene.map_index << ',' << static_cast<int32_t>(world[0][3] / 512.0f) << ','
        << static_cast<int32_t>(world[1][3] / 512.0f) << ',' << player << ',' << id << '"';
}

// Walks to finer meshes while the present one switches beyond the distance, then to coarser ones
// already reached. With switch distances 0, 50 and 120, a distance of 60 ends on the 50 mesh from
// either end. SetMesh is virtual, so each step keeps to the twin's kind.
void GFXModeledObject::SelectLOD(const float eye[3])
{
    const float dx = eye[0] - world[0][3], dy = eye[1] - world[1][3], dz = eye[2] - world[2][3];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Bounded walks: a chain linked into a ring must not hold the frame.
    for (int guard = 0; guard < 64 && mesh && mesh->switch_distance > d && mesh->higher_detail; ++guard)
        SetMesh(mesh->higher_detail);
    for (int guard = 0; guard < 64 && mesh && mesh->lower_detail && d >= mesh->lower_detail->switch_distance;
         ++guard)
        SetMesh(mesh->lower_detail);
}

GFXModeledObject_Ani::GFXModeledObject_Ani(uint32_t id, GMapObjectBaseTemplate* t, float draw_distance)
    : GFXModeledObject(id, t, draw_distance)
{
    // The mesh is still the static geosphere from the base constructor until SetMesh is called.
    Replace(Animations(), animation, render_resources().default_animation);
}

GFXModeledObject_Ani::~GFXModeledObject_Ani()
{
    UnlinkFromSector();
    Animations().Release(animation);
}

void GFXModeledObject_Ani::SetMesh(GMesh* m)
{
    if (!m || !m->animated)
        m = render_resources().geosphere_ani;
    Replace(Meshes(), mesh, m);
}

void GFXModeledObject_Ani::SetAnimation(GAnimation* a, float time)
{
    Replace(Animations(), animation, a ? a : render_resources().default_animation);
    animationTime = time;
}

void GFXModeledObject_Ani::ModelBox(float box_min[3], float box_max[3])
{
    // The animated bounds need an animation to refer to; without one the static box serves.
    if (!mesh || !animation) {
        GFXModeledObject::ModelBox(box_min, box_max);
        return;
    }
    // Depends on the animation but not on animationTime, so playing on does not change the box.
    const GBoundsRecord& b = mesh->GetAnimatedBounds(*animation);
    std::copy(b.minimum, b.minimum + 3, box_min);
    std::copy(b.maximum, b.maximum + 3, box_max);
}

GFXModeledObject_Mask::~GFXModeledObject_Mask()
{
    // Has to happen here, while ListKind still names the masked list.
    UnlinkFromSector();
    Textures().Release(maskTexture);
}
void GFXModeledObject_Mask::SetMaskTexture(GTexture* t)
{
    // Until the first call the field is null; from then on a null argument gives white.
    Replace(Textures(), maskTexture, t ? t : render_resources().white_texture);
}

GFXModeledObject_Ani_Mask::~GFXModeledObject_Ani_Mask()
{
    // Here the list is AnimatedMaskedModels; in the next destructor down ListKind would already
    // say AnimatedModels.
    UnlinkFromSector();
    Textures().Release(maskTexture);
}
void GFXModeledObject_Ani_Mask::SetMaskTexture(GTexture* t)
{
    Replace(Textures(), maskTexture, t ? t : render_resources().white_texture);
}

// --- the buffer pair ---

template <>
GFXModeledObject* GFXTwin<GFXModeledObject>::Create(int buffer, uint32_t id, GMapObjectBaseTemplate* t, GMesh* mesh,
                                                    float draw_distance)
{
    // Only the low bit counts, so a running number works: 2 means buffer 0, 3 means buffer 1. The
    // old pointer is overwritten, so the caller must have queued that twin first.
    GFXModeledObject*& twin = twins[buffer & 1];
    // The mesh only chooses the class; it is not set on the twin.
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
    // An object cannot change its class, so a switch between static and animated needs a new twin.
    if (!twin || (twin->flags & GFXMapObjectBase::Creature) || twin->IsAnimated() != animated) {
        if (twin)
            twin->QueueDelete();
        twin = Create(buffer, id, t, mesh, draw_distance);
    }
    // Undoes Hide, though the dropped movement does not come back. A kept twin still has its other
    // flags, textures and links.
    twin->flags &= ~GFXMapObjectBase::Hidden;
    return twin;
}

template <>
GFXModeledObject* GFXTwin<GFXModeledObject>::CreateMasked(int buffer, uint32_t id, GMapObjectBaseTemplate* t,
                                                          GMesh* mesh, GTexture* mask, float draw_distance)
{
    // Without a mask the plain kinds are made, which have no mask slot.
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
    // A mask that appears or goes also changes the class: a plain twin asked for with a mask is
    // queued and replaced.
    if (!twin || twin->IsAnimated() != animated || twin->IsMasked() != (mask != nullptr)) {
        if (twin)
            twin->QueueDelete();
        twin = CreateMasked(buffer, id, t, mesh, mask, draw_distance);
    }
    twin->flags &= ~GFXMapObjectBase::Hidden;
    return twin;
}
