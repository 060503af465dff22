/*
 * Turns a type name into a half-transparent ghost model on the ground, and a set of points into
 * flag models that face the camera. SetType and SetTemplate take over the render resources and
 * collision shape, the location and orientation methods only store state, and Update writes that
 * state into the twin, creating or replacing it as needed. IsObstructed works from the stored
 * state alone. Both classes own their twins; the updates retire them through QueueDelete and then
 * drop the pointer. Ground heights are read under the walk mesh mutex, which the simulation step
 * shares.
 */
#include "scene/cursor_object.h"

#include "pathfinding/gpathmap.h"
#include "render/animation.h"
#include "render/mesh.h"
#include "render/resources.h"
#include "scene/map_scene.h"
#include "util/log.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// Does not release what the slot held before, so the caller must have saved or given back the old
// pointer.
template <class R>
void Take(CResourceManager& manager, R*& slot, R* next)
{
    slot = next;
    manager.Acquire(next);
}

// Clears the slot as well as releasing, so that a resource given back is not used or released
// again through the same pointer.
template <class R>
void Give(CResourceManager& manager, R*& slot)
{
    manager.Release(slot);
    slot = nullptr;
}

// v turned by the unit quaternion (axis sin(angle / 2), cos(angle / 2)).
void Rotate(float v[3], const float axis[3], float angle)
{
    // Computes v + w t + q x t with t = 2 (q x v), which avoids building a matrix. The axis must
    // be a unit vector. A quarter turn of (1, 0, 0) about z has s = w = 0.7071, so t = (0, 1.4142,
    // 0) and the result is (0, 1, 0).
    const float s = std::sin(angle * 0.5f), w = std::cos(angle * 0.5f);
    const float q[3] = {axis[0] * s, axis[1] * s, axis[2] * s};
    const float t[3] = {2.0f * (q[1] * v[2] - q[2] * v[1]), 2.0f * (q[2] * v[0] - q[0] * v[2]),
                        2.0f * (q[0] * v[1] - q[1] * v[0])};
    const float r[3] = {v[0] + w * t[0] + (q[1] * t[2] - q[2] * t[1]), v[1] + w * t[1] + (q[2] * t[0] - q[0] * t[2]),
                        v[2] + w * t[2] + (q[0] * t[1] - q[1] * t[0])};
    std::copy(r, r + 3, v);
}

// The water fields of a model twin from the record under (x, y).
void SetWater(GFXModeledObject& twin, const GFXMapScene& scene, float x, float y)
{
    // The water is looked up at one point, so a model that spans two water levels takes the one
    // under its origin.
    const GFXWaterRecord water = scene.WaterAt(x, y);
    twin.waterColor = water.Color;
    twin.waterLevel = static_cast<float>(water.Height);
    twin.waterDepth = static_cast<float>(water.ShadingB);
}

// The flags face the camera's side axis, or its view where that is (nearly) vertical.
void FacingColumns(const GFXCamera& camera, float s, float columns[3][3])
{
    float a = camera.side[1], b = camera.side[0];
    // A side axis with almost no horizontal part gives no usable heading, so the horizontal part
    // of the view direction is used instead, turned back towards the camera.
    if (std::sqrt(a * a + b * b) < 0.05f) {
        a = -camera.forward[0];
        b = camera.forward[1];
    }
    const float l = std::sqrt(a * a + b * b);
    if (l > 0.0f) {
        a /= l;
        b /= l;
    }
    // Each row here is one axis of the model, already scaled. With the side axis at (1, 0, 0), a
    // is 0 and b is 1, so the model's x axis points along -y and its y axis along +x. Its z axis
    // stays upright.
    const float m[3][3] = {{a * s, -b * s, 0.0f}, {b * s, a * s, 0.0f}, {0.0f, 0.0f, s}};
    std::copy(&m[0][0], &m[0][0] + 9, &columns[0][0]);
}

void Mark(uint32_t& flags, uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

// Animation time of step-locked models: whole quarters of the step counter,
// wrapped by the animation's length. An animation of no quarters stays at 0.
float StepAnimationTime(uint32_t step_counter, uint32_t quarters)
{
    // With 8 quarters, step 10 wraps to 2 and gives a time of 0.5. The test for 0 also keeps the
    // modulo from dividing by zero.
    return quarters == 0 ? 0.0f : static_cast<float>(step_counter % quarters) * 0.25f;
}

// 0 .. extent - 1; std::clamp would pass NaN through, which lands at 0 here.
float ClampToExtent(float v, float extent)
{
    // For an extent of 512, 600 becomes 511 and -3 becomes 0. The inner max keeps the upper limit
    // from going negative when the extent is below 1.
    return v > 0.0f ? std::min(v, std::max(extent - 1.0f, 0.0f)) : 0.0f;
}

} // namespace

// --- the cursor object ---

GFXCursorObject::~GFXCursorObject()
{
    delete twin; // its cell, if it had one, unlinked it and forgot itself
    twin = nullptr;
    ReleaseResources();
}

// Leaves all four pointers null, which Update takes as nothing to show and FitTwin as no mask.
void GFXCursorObject::ReleaseResources()
{
    GRenderResources& r = render_resources();
    Give(r.MeshManager, mesh);
    Give(r.TextureManager, baseTexture);
    Give(r.TextureManager, maskTexture);
    Give(r.AnimationManager, animation);
}

void GFXCursorObject::SetType(const std::string& name, const GFXCursorTemplateLookup& lookup)
{
    if (name.empty()) {
        if (!objectTemplate)
            return;
        // The twin leaves its cell before it is deleted, so that the cell's list does not keep a
        // pointer to freed memory.
        if (twin) {
            twin->UnlinkFromSector();
            delete twin;
            twin = nullptr;
        }
        objectTemplate = nullptr;
        description = GFXCursorTemplate();
        ReleaseResources();
        return;
    }
    GFXCursorTemplate found;
    // An unset lookup, an unknown name and a result with no template are treated alike: a log line
    // is written and the cursor keeps the type it had.
    if (!lookup || !lookup(name, found) || !found.objectTemplate) {
        program_log() << "Type not found for Cursor Unit" << std::endl;
        return;
    }
    // Choosing the current type again changes nothing, so the orientation set since then survives.
    // A different type starts with a fresh one in SetTemplate.
    if (found.objectTemplate == objectTemplate)
        return;
    ReleaseResources();
    SetTemplate(found);
}

void GFXCursorObject::SetTemplate(const GFXCursorTemplate& t)
{
    GRenderResources& r = render_resources();
    // The new uses first, so that a resource both templates share stays loaded.
    GMesh* old_mesh = mesh;
    // Take overwrites the members, so the old pointers are kept in locals and released through
    // them. Give then clears only those locals, not the new members.
    GTexture *old_base = baseTexture, *old_mask = maskTexture;
    GAnimation* old_animation = animation;
    Take(r.MeshManager, mesh, t.mesh);
    Take(r.TextureManager, baseTexture, t.baseTexture);
    Take(r.TextureManager, maskTexture, t.maskTexture);
    Take(r.AnimationManager, animation, t.animation);
    Give(r.MeshManager, old_mesh);
    Give(r.TextureManager, old_base);
    Give(r.TextureManager, old_mask);
    Give(r.AnimationManager, old_animation);
    // The whole template is kept, since FitTwin and Update read the draw distance, shadow and
    // reflection settings from it and CopyFrom passes it on to another cursor.
    description = t;
    objectTemplate = t.objectTemplate;
    // A new type faces along x with z up. Location and scale are left as they were.
    const float f[3] = {1.0f, 0.0f, 0.0f}, u[3] = {0.0f, 0.0f, 1.0f};
    std::copy(f, f + 3, forward);
    std::copy(u, u + 3, up);
    hasCollision = t.hasCollision;
    std::copy(t.collisionOffset, t.collisionOffset + 2, collisionOffset);
    collisionQuickRadius = t.collisionQuickRadius;
    collisionWidth = t.collisionWidth;
    collisionLength = t.collisionLength;
    collisionKind = t.collisionKind;
    collisionHeight = t.collisionHeight;
}

void GFXCursorObject::SetOrientation(float angle, const float axis[3])
{
    // Both vectors get the same turn, so they keep their lengths and the angle between them. The
    // turn adds to the present orientation instead of replacing it.
    Rotate(forward, axis, angle);
    Rotate(up, axis, angle);
}

float GFXCursorObject::SetOrientationTowards(const GFXMapScene& scene, float tx, float ty, int32_t level)
{
    tx = ClampToExtent(tx, scene.WorldWidth());
    ty = ClampToExtent(ty, scene.WorldHeight());
    level = std::clamp(level, 0, 1);
    float from, to;
    {
        // Both heights are read under one lock, so they belong to the same state of the walk
        // meshes. The lock ends with the block, before the arithmetic.
        std::lock_guard<std::mutex> lock(gpath_walk_mesh_mutex());
        from = scene.GetGroundHeight(x, y, mapLevel);
        to = scene.GetGroundHeight(tx, ty, level);
    }
    const float d[3] = {tx - x, ty - y, to - from};
    // A target at the cursor's own spot has no direction. Forward and up stay unchanged, and the
    // division by g below cannot meet zero.
    if (d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f)
        return 0.0f;
    // Returns the distance and stores the unit direction. An offset of (30, 40, 0) gives g = 50,
    // forward (0.6, 0.8, 0) and up (0, 0, 1).
    const float g = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; ++i)
        forward[i] = d[i] / g;
    // Up is tilted back against the slope: its dot product with forward cancels to zero, so the
    // two are perpendicular.
    up[0] = -forward[0] * forward[2];
    up[1] = -forward[1] * forward[2];
    up[2] = forward[0] * forward[0] + forward[1] * forward[1];
    return g;
}

void GFXCursorObject::SetLocation(const GFXMapScene& scene, float px, float py, int32_t level)
{
    // Positions are kept inside the map and the level at 0 or 1, so later height and water lookups
    // start from a valid place. NaN becomes 0.
    x = ClampToExtent(px, scene.WorldWidth());
    y = ClampToExtent(py, scene.WorldHeight());
    mapLevel = std::clamp(level, 0, 1);
}

void GFXCursorObject::CopyFrom(const GFXCursorObject& other)
{
    if (!other.objectTemplate) {
        // An empty name is handled before the lookup is touched, so passing none is fine here.
        SetType(std::string(), nullptr);
    } else if (other.objectTemplate != objectTemplate) {
        // The template is applied only when it differs. SetTemplate resets the orientation, so the
        // copies of forward and up have to come after it.
        SetTemplate(other.description);
    }
    invalid = other.invalid;
    x = other.x;
    y = other.y;
    mapLevel = other.mapLevel;
    std::copy(other.forward, other.forward + 3, forward);
    std::copy(other.up, other.up + 3, up);
    std::copy(other.scale, other.scale + 3, scale);
}

GFXCursorInfo GFXCursorObject::Info(SpinLeanConverter convert) const
{
    GFXCursorInfo info;
    info.Template = description.name;
    info.Invalid = invalid;
    info.PosX = x;
    info.PosY = y;
    info.MapLevel = mapLevel;
    // Without a converter the spin and lean fields keep the defaults of a new info.
    if (convert)
        convert(forward, up, info.Spin, info.Lean, info.LeanDirection);
    const bool rectangle = collisionKind == 2;
    // The stored sizes are half extents. A rectangle of width 10 and length 20 with offset (5, 0)
    // reports 20 by 40, starting at -5 and -20. Other kinds use the width for both sides.
    const float side = rectangle ? collisionLength : collisionWidth;
    info.Width = 2.0f * collisionWidth;
    info.Length = 2.0f * side;
    info.MinWidth = collisionOffset[0] - collisionWidth;
    info.MinLength = collisionOffset[1] - side;
    return info;
}

bool GFXCursorObject::IsObstructed(const GFXMapScene& scene) const
{
    // Checked before the grid, so a type without collision is free even where there is no path
    // map.
    if (!hasCollision)
        return false;
    if (!scene.path_map || mapLevel < 0 || mapLevel > 1)
        return true; // no grid to stand on
    if (collisionKind == 2) {
        // Half extents are raised to at least 8 units, the size of one grid cell, so that a thin
        // shape still covers some cells.
        const float w = std::max(collisionWidth, 8.0f), l = std::max(collisionLength, 8.0f);
        const float f[2] = {forward[0], forward[1]};
        const float s[2] = {-forward[1], forward[0]};
        // The offset is turned with the object: its first part runs along forward, its second
        // along the side. Facing (0, 1), an offset of (10, 4) moves the centre by (-4, 10).
        const float c[2] = {x + collisionOffset[0] * f[0] + collisionOffset[1] * s[0],
                            y + collisionOffset[0] * f[1] + collisionOffset[1] * s[1]};
        // Around the rectangle: front left, front right, back right, back left.
        const cpath_fpoint corners[4] = {
            {c[0] + w * f[0] + l * s[0], c[1] + w * f[1] + l * s[1]},
            {c[0] + w * f[0] - l * s[0], c[1] + w * f[1] - l * s[1]},
            {c[0] - w * f[0] - l * s[0], c[1] - w * f[1] - l * s[1]},
            {c[0] - w * f[0] + l * s[0], c[1] - w * f[1] + l * s[1]},
        };
        return !scene.path_map->is_quad_open(corners, mapLevel);
    }
    if (collisionKind == 1) {
        const cpath_grid& grid = scene.path_map->core.grids[mapLevel];
        const float r = std::max(collisionQuickRadius, 8.0f);
        // A position that is not finite counts as obstructed; converting it to a row number below
        // would be undefined.
        if (!std::isfinite(x) || !std::isfinite(y))
            return true;
        // Walks the circle row by row. At x = y = 100 with r = 20, rows 10 to 15 are visited. Row
        // 10 has its centre at 84, so off is -16, h is 12 and columns 11 to 14 are checked. Row 15
        // has its centre at 124, beyond the radius, and is skipped.
        const int32_t first_row = static_cast<int32_t>(std::trunc((y - r) / 8.0f));
        const int32_t last_row = static_cast<int32_t>(std::floor((y + r) / 8.0f));
        for (int32_t row = first_row; row <= last_row; ++row) {
            const float centre = 8.0f * static_cast<float>(row) + 4.0f;
            const float off = centre - y;
            if (std::fabs(off) > r)
                continue;
            const float h = std::sqrt(r * r - off * off);
            const int32_t first = static_cast<int32_t>(std::trunc((x - h) / 8.0f));
            const int32_t last = static_cast<int32_t>(std::floor((x + h) / 8.0f));
            for (int32_t column = first; column <= last; ++column) {
                // Cells outside the grid count as obstructed. The test must come before get, so
                // that the grid is not read out of bounds.
                if (column < 0 || row < 0 || column >= grid.width || row >= grid.height)
                    return true;
                if (grid.get(column, row) == 0)
                    return true;
            }
        }
        return false;
    }
    // A type that has collision but neither of the two known shapes is reported as obstructed.
    return true;
}

void GFXCursorObject::Update(GFXMapScene& scene, uint32_t step_counter)
{
    if (!objectTemplate) {
        // The twin is queued instead of deleted here, and the pointer is dropped at once so that
        // neither a later update nor the destructor uses it again.
        if (twin)
            twin->QueueDelete();
        twin = nullptr;
        return;
    }
    if (!mesh) {
        // A type without a mesh keeps its twin and only hides it; the flag is cleared further down
        // once a mesh is there.
        if (twin)
            twin->Hide();
        return;
    }
    // Must come before any use of the twin, since it may replace the object or create the first
    // one.
    FitTwin();
    twin->flags &= ~GFXMapObjectBase::Hidden;
    float z;
    {
        // The step may be placing walk meshes meanwhile.
        std::lock_guard<std::mutex> lock(gpath_walk_mesh_mutex());
        z = scene.GetGroundHeight(x, y, mapLevel);
    }
    PlaceTwin(z);
    twin->SetMesh(mesh);
    twin->SetBaseTexture(baseTexture ? baseTexture : render_resources().white_texture);
    if (maskTexture)
        twin->SetMaskTexture(maskTexture);
    if (animation)
        twin->SetAnimation(animation, StepAnimationTime(step_counter, static_cast<uint32_t>(animation->quarter_count)));
    else
        twin->SetAnimation(nullptr, 0.0f);
    // Half transparent, yet above zero, because the cells' gathers skip twins whose alpha is not
    // positive.
    twin->alpha = 0.5f;
    twin->alphaRate = 0.0f;
    std::copy(scale, scale + 3, twin->scale);
    SetWater(*twin, scene, x, y);
    twin->flags &= ~(GFXMapObjectBase::RectFootprint | GFXMapObjectBase::CircleFootprint);
    twin->player = 0;
    twin->viewRadius = 0.0f;
    // The template says what the model has, while the flags say what to leave out, hence the
    // negations.
    Mark(twin->flags, GFXMapObjectBase::NoShadow, !description.castsShadow);
    Mark(twin->flags, GFXMapObjectBase::NoReflection, !description.hasReflection);
    twin->PlaceInSector(&scene, x, y);
    // Lit red while invalid: the scene answers for the ghost itself
    // (FindTimedHighlight), since every scene-owned twin shares its ID.
}

void GFXCursorObject::FitTwin()
{
    // The class of a twin is fixed when it is made, and the batch tables cast by it, so a change
    // of animation or mask needs a new object. The mesh must not be null; Update returns earlier
    // in that case.
    const bool animated = mesh->animated, masked = maskTexture != nullptr;
    if (twin && (twin->IsAnimated() != animated || twin->IsMasked() != masked)) {
        twin->QueueDelete();
        twin = nullptr;
    }
    if (twin)
        return;
    const float distance = description.maxDrawDistance;
    if (animated && masked)
        twin = new GFXModeledObject_Ani_Mask(gfx_scene_owned_id, objectTemplate, distance);
    else if (animated)
        twin = new GFXModeledObject_Ani(gfx_scene_owned_id, objectTemplate, distance);
    else if (masked)
        twin = new GFXModeledObject_Mask(gfx_scene_owned_id, objectTemplate, distance);
    else
        twin = new GFXModeledObject(gfx_scene_owned_id, objectTemplate, distance);
}

void GFXCursorObject::PlaceTwin(float z)
{
    // The side axis is up x forward: with forward along x and up along z it is +y. It is
    // normalised because the cross product is shorter than 1 when its inputs are not perpendicular
    // unit vectors.
    float side[3] = {up[1] * forward[2] - up[2] * forward[1], up[2] * forward[0] - up[0] * forward[2],
                     up[0] * forward[1] - up[1] * forward[0]};
    const float length = std::sqrt(side[0] * side[0] + side[1] * side[1] + side[2] * side[2]);
    if (length > 0.0f)
        for (float& v : side)
            v /= length;
    const float position[3] = {x, y, z};
    // The axes go in as columns, each with its own scale, and the position is the fourth column.
    for (int r = 0; r < 3; ++r) {
        twin->world[r][0] = forward[r] * scale[0];
        twin->world[r][1] = side[r] * scale[1];
        twin->world[r][2] = up[r] * scale[2];
        twin->world[r][3] = position[r];
    }
}

// --- rally flags ---

GFXRallyFlags::~GFXRallyFlags()
{
    for (GFXModeledObject_Ani_Mask* twin : pool)
        delete twin;
}

void GFXRallyFlags::UpdatePlaced(GFXMapScene& scene, bool hidden, uint32_t step_counter,
                                 const GFXRallyFlagResources& r)
{
    // The height of each point is used as it stands.
    Update(scene, hidden, false, step_counter, r);
}

void GFXRallyFlags::UpdateOnGround(GFXMapScene& scene, bool hidden, uint32_t step_counter,
                                   const GFXRallyFlagResources& r)
{
    // Here the z of each point is a map level, not a height; the height is looked up on the
    // ground.
    Update(scene, hidden, true, step_counter, r);
}

void GFXRallyFlags::Update(GFXMapScene& scene, bool hidden, bool on_ground, uint32_t step_counter,
                           const GFXRallyFlagResources& r)
{
    // Counts the twins in use. While hidden it stays 0, so the whole pool is retired at the end.
    size_t used = 0;
    if (!hidden) {
        const float s = r.scale;
        float columns[3][3];
        FacingColumns(scene.camera, s, columns);
        // Whole quarters of the animation's duration wrap the step counter.
        const uint32_t quarters = r.animation ? static_cast<uint32_t>(r.animation->duration * 4.0f) : 0u;
        for (const auto& [key, p] : points) {
            // The pool grows only when the points outnumber it. Twins are matched to points by
            // order, not by key, so every field that differs between points has to be written
            // again on each update.
            if (used == pool.size())
                pool.push_back(new GFXModeledObject_Ani_Mask(gfx_scene_owned_id, r.objectTemplate, r.drawDistance));
            GFXModeledObject_Ani_Mask* twin = pool[used++];
            float z = p.z;
            if (on_ground) {
                // A z that is not finite cannot be converted to an integer, so it falls back to
                // level 0.
                const int32_t level = std::isfinite(p.z) ? static_cast<int32_t>(p.z) : 0;
                std::lock_guard<std::mutex> lock(gpath_walk_mesh_mutex());
                z = scene.GetGroundHeight(p.x, p.y, level);
            }
            const float position[3] = {p.x, p.y, z};
            for (int row = 0; row < 3; ++row) {
                // FacingColumns stores the axes one after another, so the indices are swapped to
                // lay them out as columns of the matrix.
                for (int c = 0; c < 3; ++c)
                    twin->world[row][c] = columns[c][row];
                twin->world[row][3] = position[row];
            }
            twin->flags &= ~GFXMapObjectBase::Hidden;
            twin->SetMesh(r.mesh);
            twin->SetBaseTexture(r.texture ? r.texture : render_resources().white_texture);
            twin->SetMaskTexture(r.mask);
            if (r.animation)
                twin->SetAnimation(r.animation, StepAnimationTime(step_counter, quarters));
            else
                twin->SetAnimation(nullptr, 0.0f);
            twin->alpha = 1.0f;
            twin->alphaRate = 0.0f;
            std::fill(twin->scale, twin->scale + 3, s);
            SetWater(*twin, scene, p.x, p.y);
            twin->player = player;
            twin->viewRadius = 0.0f;
            twin->flags &= ~GFXMapObjectBase::NoShadow;
            twin->flags |= GFXMapObjectBase::NoReflection;
            twin->PlaceInSector(&scene, p.x, p.y);
        }
    }
    // The surplus goes with the next flush of this scene, after the next step is joined.
    for (size_t i = used; i < pool.size(); ++i)
        pool[i]->QueueDelete();
    // Drops the pointers just queued, so that the destructor does not delete them a second time.
    pool.resize(used);
}
