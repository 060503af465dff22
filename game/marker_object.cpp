/*
 * Takes and returns a marker's render resources, feeds the scene of the current buffer each step
 * and works out which path cells the marker blocks. The constructor acquires one use of each
 * template resource and the destructor releases it, so the two must stay in step. HeartBeat either
 * fills the buffer's twin or lists the marker as hidden. Footprint is the one source of the
 * blocking shape: bounds and rasterising both read it, while creation and destruction report a
 * simpler square to the map.
 */
#include "game/marker_object.h"

#include "pathfinding/gpathmap.h"
#include "pathfinding/path_grid.h"
#include "render/animation.h"
#include "render/resources.h"
#include "render/resource_manager.h"
#include "scenario/ai_map.h"
#include "scenario/map_sector.h"
#include "script/handle_names.h"
#include "script/state.h"
#include "scene/map_scene.h"

#include <algorithm>
#include <cmath>

// Gives back the template's own uses; markers take and return theirs separately.
GMarkerObjectTemplate::~GMarkerObjectTemplate()
{
    render_resources().MeshManager.Release(Mesh);
    render_resources().TextureManager.Release(Texture);
    render_resources().AnimationManager.Release(Animation);
}

int GMarkerObjectTemplate::PushScriptValue(LuaState* L)
{
    return PushHandleOfType(L, "MarkerObjectTemplate", Serial());
}

GMapObjectBase* GMarkerObjectTemplate::NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level,
                                                 float hover, const float forward[3], const float up[3],
                                                 int32_t player)
{
    // The marker keeps this template as a plain pointer and reads it again in its destructor, so
    // the template must outlive its markers.
    return new GMarkerObject(map, this, id, x, y, level, hover, forward, up, player);
}

GCollisionShape GMarkerObjectTemplate::Shape()
{
    return {CollisionShape, CollisionWidth, CollisionLength, CollisionQuickRadius};
}

void GMarkerObjectTemplate::SetCollisionRadius(float radius) { Shape().SetRadius(radius); }
void GMarkerObjectTemplate::SetCollisionWidth(float width) { Shape().SetWidth(width); }
void GMarkerObjectTemplate::SetCollisionLength(float length) { Shape().SetLength(length); }

namespace {

// One use of a template resource; one that cannot be had is dropped from the template.
template <class R, class Manager>
void AcquireOrClear(Manager& manager, R*& resource)
{
    // The pointer is taken by reference, so a failed acquire clears the template's own field and
    // later markers skip that resource.
    if (resource && !manager.Acquire(resource)) {
        manager.Release(resource);
        resource = nullptr;
    }
}

} // namespace

GMarkerObject::GMarkerObject(GAIMap* map, GMarkerObjectTemplate* t, uint32_t id, float x, float y, uint32_t level,
                             float hover, const float forward[3], const float up[3], int32_t player)
    : GModeledObject(map, t, id, x, y, level, hover, forward, up), View(t->View), Player(t->NoPlayer ? 0 : player)
{
    std::copy(t->DefaultScale, t->DefaultScale + 3, Scale);
    if (t->HasCollision)
        Flags |= BlocksPath;
    Flags |= Static;
    AcquireOrClear(render_resources().MeshManager, t->Mesh);
    AcquireOrClear(render_resources().TextureManager, t->Texture);
    AcquireOrClear(render_resources().AnimationManager, t->Animation);
    ++t->InstanceCount;
    // Copied only after the acquires, so a resource that was just dropped arrives here as null.
    CurMesh = t->Mesh;
    CurTexture = t->Texture;
    CurAnimation = t->Animation;
}

GMarkerObject::~GMarkerObject()
{
    // A default-constructed marker has ID 0 and acquired nothing, so it must release nothing and
    // leave the count alone.
    if (GMarkerObjectTemplate* t = MarkerTemplate(); t && ID) {
        render_resources().MeshManager.Release(t->Mesh);
        render_resources().TextureManager.Release(t->Texture);
        render_resources().AnimationManager.Release(t->Animation);
        --t->InstanceCount;
    }
    Twins.Release();
}

GMarkerObjectTemplate* GMarkerObject::MarkerTemplate() const
{
    // The IsMarker test is what makes the cast valid; callers must handle null for a missing
    // template or one of another kind.
    return Template && Template->IsMarker() ? static_cast<GMarkerObjectTemplate*>(Template) : nullptr;
}

void GMarkerObject::LinkToSector(GAIMapSector* sector) { sector->Link(sector->markers, this); }

void GMarkerObject::UnlinkFromSector(GAIMapSector* sector) { sector->Unlink(sector->markers, this); }

void GMarkerObject::MarkSectorChanged(GAIMapSector* sector)
{
    // Both marks are set: one for the marker list, one for the sector as a whole.
    sector->markers.changed = 1;
    sector->changed = 1;
}

int GMarkerObject::PushScriptValue(LuaState* L)
{
    return PushHandleOfType(L, lua_type::MarkerObject, ID);
}

// Never asks for removal and adds nothing to the state hash.
bool GMarkerObject::HeartBeat(int buffer, const bool*, uint32_t*)
{
    // Runs before the visibility choice, so the animation keeps its pace while the marker is
    // hidden.
    if (CurAnimation)
        AdvanceAnimation();
    const bool debug_view = SimSettings().DrawHiddenUnits;
    if (View > 0.0f || debug_view) {
        FillTwin(buffer, debug_view);
        return false;
    }
    if (GFXMapScene* scene = Map ? Map->scenes[buffer & 1] : nullptr)
        scene->hidden_markers.push_back({ID, Template, X, Y});
    // A twin may remain from a step in which the marker revealed or debug drawing was on; none is
    // created just to be hidden.
    if (GFXModeledObject* twin = Twins[buffer])
        twin->Hide();
    return false;
}

void GMarkerObject::FillTwin(int buffer, bool debug_view)
{
    GFXModeledObject* twin =
        Twins.GetOrCreate(buffer, ID, Template, CurMesh, Template ? Template->MaxDrawDistance : 0.0f);
    if (debug_view) {
        twin->SetMesh(CurMesh);
        twin->SetAnimation(CurAnimation, AnimationPosition);
        twin->SetBaseTexture(CurTexture ? CurTexture : render_resources().white_texture);
    } else {
        // Invisible, but it still carries the revealer values.
        twin->Hide();
    }
    // The twin is reused between steps, so its transform and the fields below are written afresh
    // each time.
    const GMatrix4x3 m = GetWorldMatrix();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            twin->world[r][c] = m.m[r][c];
    twin->alpha = 1.0f;
    twin->alphaRate = 0.0f;
    std::copy(Scale, Scale + 3, twin->scale);
    twin->flags &= ~(GFXMapObjectBase::NoShadow | GFXMapObjectBase::RectFootprint |
                     GFXMapObjectBase::CircleFootprint | GFXMapObjectBase::NoReflection);
    if (Map) {
        // Water is looked up by squares of 32 units: X 100, Y 70 reads square 3, 2.
        const GWaterRecord water = Map->GetWater(static_cast<int32_t>(X) / 32, static_cast<int32_t>(Y) / 32);
        twin->waterColor = water.Color;
        twin->waterLevel = static_cast<float>(water.Height);
        twin->waterDepth = static_cast<float>(water.ShadingB);
    }
    twin->player = Player;
    twin->viewRadius = View;
    if (GFXMapScene* scene = Map ? Map->scenes[buffer & 1] : nullptr)
        twin->PlaceInSector(scene, X, Y);
}

void GMarkerObject::PlaceGFXObjects(float x, float y, float z)
{
    // Moves the existing twins of both buffers; only the position column changes, so rotation and
    // scale stay.
    for (GFXModeledObject* twin : Twins.twins)
        if (twin) {
            twin->world[0][3] = x;
            twin->world[1][3] = y;
            twin->world[2][3] = z;
        }
}

GMarkerFootprint GMarkerObject::Footprint() const
{
    GMarkerFootprint fp;
    const GMarkerObjectTemplate* t = MarkerTemplate();
    if (!t)
        return fp;
    // Only the horizontal part of Forward counts. If it is zero, as for a marker facing straight
    // up, or not finite, the heading falls back to +X rather than dividing by a bad length.
    float f[2] = {Forward[0], Forward[1]};
    const float length = std::sqrt(f[0] * f[0] + f[1] * f[1]);
    if (length > 0.0f && std::isfinite(length)) {
        f[0] /= length;
        f[1] /= length;
    } else {
        f[0] = 1.0f;
        f[1] = 0.0f;
    }
    // Side is forward turned a quarter turn counterclockwise: forward (0, 1) gives side (-1, 0).
    const float s[2] = {-f[1], f[0]};
    const float sx = Scale[0], sy = Scale[1];
    fp.shape = t->CollisionShape;
    // Any shape other than the rectangle is treated as a disc centred on the location, without
    // CollisionOffset. The larger horizontal scale applies: quick radius 3 at scales 1 and 1.5
    // gives 4.5, raised to 8.
    if (fp.shape != GMarkerObjectTemplate::rectangle_shape) {
        fp.shape = GMarkerObjectTemplate::disc_shape;
        fp.centre[0] = X;
        fp.centre[1] = Y;
        fp.radius = std::max(8.0f, t->CollisionQuickRadius * std::max(sx, sy));
        return fp;
    }
    // The offset is scaled, then turned with the marker. At (100, 100) facing (0, 1), offsets 10
    // and 4 at scale 1 put the centre at (96, 110).
    const float a = t->CollisionOffset[0] * sx, b = t->CollisionOffset[1] * sy;
    fp.centre[0] = X + a * f[0] + b * s[0];
    fp.centre[1] = Y + a * f[1] + b * s[1];
    fp.half_extents[0] = std::max(8.0f, t->CollisionWidth * sx);
    fp.half_extents[1] = std::max(8.0f, t->CollisionLength * sy);
    // The signs walk around the rectangle, so neighbouring entries share an edge; fill_quad
    // receives the corners in this order.
    const float signs[4][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        const float along = signs[i][0] * fp.half_extents[0], across = signs[i][1] * fp.half_extents[1];
        fp.corners[i][0] = fp.centre[0] + along * f[0] + across * s[0];
        fp.corners[i][1] = fp.centre[1] + along * f[1] + across * s[1];
    }
    return fp;
}

void GMarkerObject::ExtendFootprintBounds(GMapBounds& bounds) const
{
    const GMarkerFootprint fp = Footprint();
    if (fp.shape == GMarkerObjectTemplate::rectangle_shape) {
        for (const auto& c : fp.corners)
            bounds.Grow(c[0], c[1], c[0], c[1]);
        return;
    }
    bounds.Grow(fp.centre[0] - fp.radius, fp.centre[1] - fp.radius, fp.centre[0] + fp.radius,
                fp.centre[1] + fp.radius);
}

GMapBounds GMarkerObject::GetBounds() const
{
    // Starts from the location point, so the box contains it even when the offset moves the
    // rectangle away.
    GMapBounds b = GMapObjectBase::GetBounds();
    if (const GMarkerObjectTemplate* t = MarkerTemplate(); t && t->HasCollision)
        ExtendFootprintBounds(b);
    return b;
}

// Level 1 uses the second grid; every other level uses the first.
void GMarkerObject::RasteriseFootprint(gpathmap& paths) { RasteriseFootprint(paths.core.grids[MapLevel == 1 ? 1 : 0]); }

void GMarkerObject::RasteriseFootprint(cpath_grid& grid) const
{
    const GMarkerFootprint fp = Footprint();
    if (fp.shape == GMarkerObjectTemplate::rectangle_shape) {
        cpath_fpoint c[4];
        // Division by 8 turns world units into cells, so the 8-unit minimum in Footprint becomes
        // at least one cell.
        for (int i = 0; i < 4; ++i)
            c[i] = {fp.corners[i][0] / 8.0f, fp.corners[i][1] / 8.0f};
        grid.fill_quad(c[0], c[1], c[2], c[3]);
        return;
    }
    grid.fill_disc({fp.centre[0] / 8.0f, fp.centre[1] / 8.0f}, fp.radius / 8.0f, 0);
}

void GMarkerObject::MarkCollisionSquare()
{
    const GMarkerObjectTemplate* t = MarkerTemplate();
    if (!t || !Map)
        return;
    // A square around the location, independent of heading: quick radius 10 at scales 1 and 2
    // gives 20, so a marker at (100, 100) reports 80 to 120 on both axes.
    const float r = t->CollisionQuickRadius * std::max(Scale[0], Scale[1]);
    Map->MarkPathSquare(X - r, Y - r, X + r, Y + r);
}

void GMarkerObject::OnCreation(LuaState*, bool)
{
    if (const GMarkerObjectTemplate* t = MarkerTemplate(); t && t->HasCollision)
        MarkCollisionSquare();
}

void GMarkerObject::OnDestruction()
{
    GModeledObject::OnDestruction();
    // The flag is cleared before the square is reported, so the marker no longer counts as a
    // blocker by then, and a repeated call reports nothing.
    if (Flags & BlocksPath) {
        Flags &= ~BlocksPath;
        MarkCollisionSquare();
    }
}
