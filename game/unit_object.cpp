/*
 * Gives a placed map object its physical presence, its scripted events and its picture on screen.
 * Facing, scale and the template's collision shape yield the footprint used for hit tests, path
 * blocking and walk mesh placement, so a change of scale refreshes them all. OnCreation enters the
 * object into path blocking and the path map, and OnDestruction takes it out again. Each HeartBeat
 * may run a script handler, then advances the animation, then copies the result into the render
 * twin of the given buffer. The bits in Flags record what is currently in force, and the setters
 * return early when the requested state already holds.
 */
#include "game/unit_object.h"

#include "pathfinding/gpathmap.h"
#include "render/resources.h"
#include "scenario/ai_map.h"
#include "render/animation.h"
#include "scenario/map_sector.h"
#include "script/handle_names.h"
#include "script/state.h"
#include "util/log.h"
#include "util/numeric.h"

#include <algorithm>
#include <cmath>

namespace {

// Yields null for a missing key, so a template default that names no loaded resource leaves the
// matching Cur pointer null instead of failing.
template <class R>
R* Entry(const GResourceMap<R>& resources, int32_t key)
{
    auto found = resources.find(key);
    return found == resources.end() ? nullptr : found->second;
}

// The vertical scale is left out because footprints are measured on the ground.
float LargerScale(const float scale[3]) { return std::max(scale[0], scale[1]); }

} // namespace

GUnitObject::GUnitObject(GAIMap* map, GUnitObjectTemplate* t, uint32_t id, float x, float y, uint32_t level,
                         float hover, const float forward[3], const float up[3])
    : GModeledObject(map, t, id, x, y, level, hover, forward, up)
{
    // The base constructor has stored Forward by now, and the footprint code needs the flattened,
    // normalised direction.
    UpdateForward2d();
    std::copy(t->DefaultScale, t->DefaultScale + 3, Scale);
    if (t->Selectable)
        Flags |= Selectable;
    if (t->Targetable)
        Flags |= Targetable;
    // MarkFootprintSquare and PlaceWalkMesh both do nothing on the map for an object without this
    // flag.
    Flags |= Static;
    // Count and resources are taken as a pair here, and the destructor gives both back.
    ++t->InstanceCount;
    t->AcquireResources();
    if (t->HasCollision)
        Flags |= BlocksPath;
    CurMesh = Entry(t->Meshes, t->DefaultMesh);
    CurAnimation = Entry(t->Animations, t->DefaultAnimation);
    CurTexture = Entry(t->Textures, t->DefaultTexture);
    CurNormalMap = Entry(t->Textures, t->DefaultNormalMap);
    CurOverlay = Entry(t->Textures, t->DefaultOverlay);
}

GUnitObject::~GUnitObject()
{
    // Without a template or with a zero ID nothing is given back to the template.
    if (GUnitObjectTemplate* t = UnitTemplate(); t && ID) {
        --t->InstanceCount;
        t->ReleaseResources();
    }
    // This drops just the object's own reference; taking the instance out of the path map is done
    // earlier, by OnDestruction through PlaceWalkMesh(false).
    WalkMeshInstance.reset();
    // Twins are deleted on the main thread, never here.
    Twins.Release();
}

// Projects Forward on the ground and scales it to length 1: a forward of (0.6, 0, 0.8) gives (1,
// 0). The box tests rely on that unit length.
void GUnitObject::UpdateForward2d()
{
    const float length = std::sqrt(Forward[0] * Forward[0] + Forward[1] * Forward[1]);
    // A vertical forward has no direction on the ground: keep the last one.
    if (!(length > 0.0f) || !std::isfinite(length))
        return;
    Forward2d[0] = Forward[0] / length;
    Forward2d[1] = Forward[1] / length;
}

void GUnitObject::LinkToSector(GAIMapSector* sector) { sector->Link(sector->units, this); }

void GUnitObject::UnlinkFromSector(GAIMapSector* sector) { sector->Unlink(sector->units, this); }

void GUnitObject::MarkSectorChanged(GAIMapSector* sector)
{
    sector->units.changed = 1;
    sector->changed = 1;
}

void GUnitObject::Rotate(const float axis[3], float angle)
{
    GModeledObject::Rotate(axis, angle);
    UpdateForward2d();
}

void GUnitObject::SetOrientation(float spin, float lean, float lean_direction)
{
    // UpdateForward2d keeps the old direction when the new forward is vertical, so it is first
    // reset to (1, 0); the result then depends on the arguments alone and not on the earlier
    // facing.
    Forward2d[0] = 1.0f;
    Forward2d[1] = 0.0f;
    GModeledObject::SetOrientation(spin, lean, lean_direction);
    UpdateForward2d();
}

int GUnitObject::PushScriptValue(LuaState* L)
{
    // A script state without this handle type gets nil, so exactly one value is pushed either way.
    const int tag = LuaFindHandleTag(L, lua_type::SMObject);
    if (tag < 0)
        L->PushNil();
    else
        L->PushHandle(ID, tag);
    return 1;
}

// A CollisionRadius of 10 with scale (1, 2, 5) gives 20. Without a template the footprint is a
// point.
float GUnitObject::FootprintRadius() const
{
    const GUnitObjectTemplate* t = UnitTemplate();
    return t ? t->CollisionRadius * LargerScale(Scale) : 0.0f;
}

// Tests whether a circle of radius r around the point overlaps the footprint. The bounding circle
// is tried first, for boxes too, so a box counts only as far as its scaled CollisionRadius
// reaches. Comparisons are strict: merely touching is not within.
bool GUnitObject::IsWithinRadius2d(float px, float py, float r) const
{
    const float dx = px - X;
    const float dy = py - Y;
    const float reach = FootprintRadius() + r;
    if (!(dx * dx + dy * dy < reach * reach))
        return false;
    const GUnitObjectTemplate* t = UnitTemplate();
    if (!t || t->CollisionShape != GUnitObjectTemplate::box_shape)
        return true;
    // The offset is turned into the object's own axes, a along the facing and b to its left, so
    // the box can be tested as if it were axis aligned. CollisionWidth and CollisionLength act as
    // half extents.
    const float a = dx * Forward2d[0] + dy * Forward2d[1] - t->CollisionOffset[0];
    const float b = dx * -Forward2d[1] + dy * Forward2d[0] - t->CollisionOffset[1];
    const float hx = t->CollisionWidth * Scale[0];
    const float hy = t->CollisionLength * Scale[1];
    if (std::fabs(a) < hx && std::fabs(b) < hy + r)
        return true;
    if (std::fabs(b) < hy && std::fabs(a) < hx + r)
        return true;
    // Past both sides only the corners can still be reached. With hx 10, hy 20 and r 5, the point
    // (12, 22) is 4 + 4 = 8 from the corner squared, below 25, and hits; (14, 24) gives 32 and
    // misses.
    for (float cx : {-hx, hx})
        for (float cy : {-hy, hy})
            if (r * r > (a - cx) * (a - cx) + (b - cy) * (b - cy))
                return true;
    return false;
}

// Grows the bounds by the footprint: a circle adds its enclosing square, a box adds its four
// turned corners one at a time, so a rotated box is covered in full.
void GUnitObject::ExtendBounds(GMapBounds& bounds) const
{
    const GUnitObjectTemplate* t = UnitTemplate();
    if (!t || t->CollisionShape != GUnitObjectTemplate::box_shape) {
        const float r = FootprintRadius();
        bounds.Grow(X - r, Y - r, X + r, Y + r);
        return;
    }
    const float f[2] = {Forward2d[0], Forward2d[1]};
    const float s[2] = {-f[1], f[0]};
    const float ox = t->CollisionOffset[0] * Scale[0];
    const float oy = t->CollisionOffset[1] * Scale[1];
    const float centre[2] = {X + ox * f[0] + oy * s[0], Y + ox * f[1] + oy * s[1]};
    // Half extents are at least 8, so a very thin or zero-sized box still takes up room in the
    // bounds.
    const float hx = std::max(t->CollisionWidth * Scale[0], 8.0f);
    const float hy = std::max(t->CollisionLength * Scale[1], 8.0f);
    for (float u : {-hx, hx})
        for (float v : {-hy, hy}) {
            const float px = centre[0] + u * f[0] + v * s[0];
            const float py = centre[1] + u * f[1] + v * s[1];
            bounds.Grow(px, py, px, py);
        }
}

// Bit 9 + n is cleared for each excluded subtype n, the same bit a creature sets in its
// PathBlockerMask; the low nine bits stay set. Excluding subtype 0 clears bit 9 alone. The
// widening comes before the inversion so that the bits above the 32 subtypes stay set as well.
uint64_t GUnitObject::GetBlockingMask() const
{
    const GUnitObjectTemplate* t = UnitTemplate();
    const uint32_t exclude = t ? t->WalkMeshExcludeSubTypes : 0;
    return (~static_cast<uint64_t>(exclude) << 9) | 0x1FF;
}

// Marks the square around the footprint radius, whatever the collision shape or facing, at the
// current position and scale.
void GUnitObject::MarkFootprintSquare()
{
    if (!Map || !(Flags & Static))
        return;
    const float r = FootprintRadius();
    Map->MarkPathSquare(X - r, Y - r, X + r, Y + r);
}

// Cursor objects never change their blocking here. The flag is switched before the square is
// marked.
void GUnitObject::SetPathBlocking(bool on)
{
    if (IsCursorObject || ((Flags & BlocksPath) != 0) == on)
        return;
    Flags = on ? (Flags | BlocksPath) : (Flags & ~BlocksPath);
    MarkFootprintSquare();
}

void GUnitObject::RefreshPathBlocking()
{
    if (!(Flags & BlocksPath))
        return;
    // Switching off first is needed because SetPathBlocking returns at once when the flag already
    // has the wanted value.
    SetPathBlocking(false);
    SetPathBlocking(true);
}

// Builds the mesh-to-world transform and its inverse. The adjustment is in mesh units, so it is
// turned and scaled with the object. Unrotated at x = 10 with scale 2 and adjustment 3, the
// translation is 10 + 3 * 2 = 16 and the inverse one is -16 / 2 = -8, which takes 16 back to 0.
void GUnitObject::WalkMeshPlacement(gpath_transform& placement, gpath_transform& inverse) const
{
    const GUnitObjectTemplate* t = UnitTemplate();
    const float position[3] = {X, Y, Elevation + Hover};
    const GMatrix4x3 m = MatrixFromAxes(Forward, Up, position, Scale);
    const float hack[2] = {t ? t->WalkMeshAdjustmentHack[0] : 0.0f, t ? t->WalkMeshAdjustmentHack[1] : 0.0f};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            placement[r][c] = m.m[r][c];
        placement[r][3] = m.m[r][3] + hack[0] * m.m[r][0] + hack[1] * m.m[r][1];
    }
    // Rows are the unit axes over their scales; the translation goes back through them.
    const float unscaled[3] = {1.0f, 1.0f, 1.0f};
    // Transposing the axes inverts the rotation only while they are perpendicular unit vectors, so
    // the scale is kept out and divided away per row. No scale component may be zero.
    const GMatrix4x3 axes = MatrixFromAxes(Forward, Up, position, unscaled);
    for (int row = 0; row < 3; ++row) {
        float back = 0.0f;
        for (int c = 0; c < 3; ++c) {
            inverse[row][c] = axes.m[c][row] / Scale[row];
            back += inverse[row][c] * placement[c][3];
        }
        inverse[row][3] = -back;
    }
}

void GUnitObject::RemoveWalkMeshInstance(bool tell_sectors)
{
    // Only an instance the path map still holds is taken out of it.
    if (WalkMeshInstance && WalkMeshInstance.use_count() > 1 && Map && Map->PathMap) {
        const cpath_vec3 low = WalkMeshInstance->world_min, high = WalkMeshInstance->world_max;
        Map->PathMap->remove_walk_mesh_object(WalkMeshInstance);
        if (tell_sectors && Map->sectors) {
            // Sectors are 512 units wide, and the range is clamped to the map. Bounds from 500 to
            // 1030 cover columns 0 to 2. The refresh runs after the removal, so the sectors see
            // the path map without this mesh.
            auto first = [](float v) { return std::max(0, static_cast<int32_t>(std::floor(v / 512.0f))); };
            auto end = [](float v, int32_t count) {
                return std::min(count, static_cast<int32_t>(std::floor(v / 512.0f)) + 1);
            };
            for (int32_t row = first(low.y); row < end(high.y, Map->SectorsDown); ++row)
                for (int32_t column = first(low.x); column < end(high.x, Map->SectorsAcross); ++column)
                    Map->Sector(column, row).RefreshStandingOn(*Map, ID, low.x, low.y, high.x, high.y);
        }
    }
    WalkMeshInstance.reset();
}

// HasWalkMesh records that placement was asked for, not that an instance exists: it is set even
// when the object is not static or has no mesh. WalkMeshInstance may therefore be null while the
// flag is on.
void GUnitObject::PlaceWalkMesh(bool on)
{
    if (IsCursorObject)
        return;
    if (!on) {
        if (Flags & HasWalkMesh) {
            RemoveWalkMeshInstance(true);
            Flags &= ~HasWalkMesh;
        }
        return;
    }
    if (Flags & HasWalkMesh)
        return;
    RemoveWalkMeshInstance(false);
    const GUnitObjectTemplate* t = UnitTemplate();
    // Only static objects place their walk mesh.
    if (t && t->WalkMesh && (Flags & Static) && Map && Map->PathMap) {
        gpath_transform placement{}, inverse{};
        WalkMeshPlacement(placement, inverse);
        // The path map takes the 64-bit mask as two halves, low one first.
        const uint64_t mask = GetBlockingMask();
        WalkMeshInstance = Map->PathMap->add_walk_mesh_object(ID, placement, inverse, static_cast<uint32_t>(mask),
                                                              static_cast<uint32_t>(mask >> 32), t->WalkMesh);
    }
    Flags |= HasWalkMesh;
}

void GUnitObject::RefreshWalkMesh()
{
    if (!(Flags & HasWalkMesh))
        return;
    // PlaceWalkMesh(true) ignores an object whose flag is set, so the old instance has to go
    // before one with the new placement can be added.
    PlaceWalkMesh(false);
    PlaceWalkMesh(true);
}

void GUnitObject::SetScale(float x, float y, float z)
{
    if (x == Scale[0] && y == Scale[1] && z == Scale[2])
        return;
    // The scale is stored before the refreshes because the footprint radius and the walk mesh
    // placement both read it.
    Scale[0] = x;
    Scale[1] = y;
    Scale[2] = z;
    if (GUnitCreature* c = AsCreature(); c && Map)
        Map->CreatureGrid.Moved(c); // its footprint may have grown
    RefreshPathBlocking();
    RefreshWalkMesh();
}

void GUnitObject::OnCreation(LuaState* L, bool fire)
{
    GUnitObjectTemplate* t = UnitTemplate();
    if (!t)
        return;
    // The handler runs before the walk mesh is placed, so the placement uses whatever position and
    // scale the handler leaves behind. With fire false the event is skipped but the object is
    // still entered into the map's path data.
    if (fire && UnitAIEnabled())
        CallAnimationEvent(L, "OnCreation", t->OnCreation);
    if (t->HasCollision && !IsCursorObject)
        SetPathBlocking(true);
    if (t->WalkMesh)
        PlaceWalkMesh(true);
}

void GUnitObject::OnDestruction()
{
    GUnitObjectTemplate* t = UnitTemplate();
    // The handler runs first, while the path blocking and the walk mesh are still in place.
    if (t && UnitAIEnabled())
        CallAnimationEvent(MainState(), "OnDestruction", t->OnDestruction);
    GModeledObject::OnDestruction();
    if (!IsCursorObject && (Flags & BlocksPath)) {
        Flags &= ~BlocksPath;
        MarkFootprintSquare();
    }
    PlaceWalkMesh(false);
}

bool GUnitObject::HeartBeat(int buffer, const bool turn_flags[3], uint32_t* state_hash)
{
    GUnitObjectTemplate* t = UnitTemplate();
    // The script handler is tied to the first turn flag, while the animation and the twin advance
    // on each call. An animation chosen by the handler is already advanced and shown in the same
    // step.
    if (t && turn_flags && turn_flags[0] && UnitAIEnabled())
        CallAnimationEvent(MainState(), "HeartBeat", t->OnHeartBeat);
    if (CurAnimation)
        AdvanceAnimation();
    UpdateTwin(buffer);
    return false;
}

void GUnitObject::UpdateTwin(int buffer)
{
    GUnitObjectTemplate* t = UnitTemplate();
    // Without a mesh there is nothing to draw, so an existing twin is hidden instead of being left
    // showing its last state.
    if (!CurMesh || !t) {
        HideTwin(buffer);
        return;
    }
    GFXModeledObject* twin = Twins.GetOrCreate(buffer, ID, Template, CurMesh, t->MaxDrawDistance);
    SyncGFXTwin(*twin);
    twin->movement.reset(); // static objects are not interpolated
    twin->player = 0;
    twin->viewRadius = 0.0f;
    auto mark = [&](uint32_t bit, bool on) { twin->flags = on ? (twin->flags | bit) : (twin->flags & ~bit); };
    // A fully transparent object casts no shadow even if its template allows one.
    mark(GFXMapObjectBase::NoShadow, !(Transparency > 0.0f && t->CastsShadow));
    mark(GFXMapObjectBase::NoReflection, !t->HasReflection);
    GFXMapScene* scene = Map ? Map->scenes[buffer & 1] : nullptr;
    if (scene)
        twin->PlaceInSector(scene, X, Y);
    SyncChildren(scene, buffer, Map, DrawSettings().fade_top && t->FadeTop, twin);
}

void GUnitObject::HideTwin(int buffer)
{
    // Children are hidden along with a twin; if this buffer never had one, nothing is done.
    if (GFXModeledObject* twin = Twins[buffer]) {
        twin->Hide();
        Children.HideGFX(buffer, AnimationPosition);
    }
}

void GUnitObject::SyncChildren(GFXMapScene* scene, int buffer, GAIMap* map, bool fade, GFXModeledObject* twin)
{
    Children.SyncGFX(scene, buffer, map, fade, twin);
}

// Copies the drawable state into the twin. Twins are reused from step to step, so each property is
// written in both cases, set or cleared, or an old value would linger.
void GUnitObject::SyncGFXTwin(GFXModeledObject& twin) const
{
    const GUnitObjectTemplate* t = UnitTemplate();
    const GMatrix4x3 world = GetWorldMatrix();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            twin.world[r][c] = world.m[r][c];
    twin.SetMesh(CurMesh);
    twin.SetBaseTexture(CurTexture ? CurTexture : render_resources().white_texture);
    twin.SetNormalTexture(CurNormalMap);
    twin.SetOverlayTexture(CurOverlay);
    // The position is capped at AnimationEnd, so an animation that has run past its end holds
    // there.
    twin.SetAnimation(CurAnimation, std::min(AnimationPosition, AnimationEnd));
    twin.SetAnimationEnd(AnimationEnd);
    const GObjectDrawSettings draw = DrawSettings();
    if (draw.fade_top && t && t->FadeTop && draw.FadeTopRate != 0.0f) { // a zero rate fades nothing
        // The line alpha + alphaRate * h equals 1 at h = FadeTopBegin and 0 a further FadeTopRate
        // on. Begin 100 and rate 50 give 3 and -0.02: 1 at 100, 0 at 150. Transparency is not used
        // in this case.
        twin.alpha = draw.FadeTopBegin / draw.FadeTopRate + 1.0f;
        twin.alphaRate = -1.0f / draw.FadeTopRate;
    } else {
        twin.alpha = Transparency;
        twin.alphaRate = 0.0f;
    }
    std::copy(Scale, Scale + 3, twin.scale);
    if (Map) {
        // Water is stored in cells of 32 units, so X = 100 reads column 3.
        const GWaterRecord water = Map->GetWater(static_cast<int32_t>(X) / 32, static_cast<int32_t>(Y) / 32);
        twin.waterColor = water.Color;
        twin.waterLevel = static_cast<float>(water.Height);
        twin.waterDepth = static_cast<float>(water.ShadingB);
    }
    const int32_t shape = t ? t->CollisionShape : 0;
    auto mark = [&](uint32_t bit, bool on) { twin.flags = on ? (twin.flags | bit) : (twin.flags & ~bit); };
    mark(GFXMapObjectBase::CircleFootprint, shape == GUnitObjectTemplate::circle_shape);
    mark(GFXMapObjectBase::RectFootprint, shape == GUnitObjectTemplate::box_shape);
    mark(GFXMapObjectBase::OnWalkMesh, (Flags & HasWalkMesh) != 0);
    // The footprint pick compares it with the level of the ground point.
    mark(GFXMapObjectBase::MapLevel1, MapLevel == 1);
    mark(GFXMapObjectBase::Creature, IsCreature());
    mark(GFXMapObjectBase::Highlightable, t && t->HighlightedWhenSelected);
}

// Moves just the drawn copies; the object's own position is unchanged, and the next twin update
// overwrites this one. Movement is reset so the jump is not interpolated.
void GUnitObject::PlaceGFXObjects(float x, float y, float z)
{
    for (GFXModeledObject* twin : Twins.twins) {
        if (!twin)
            continue;
        twin->world[0][3] = x;
        twin->world[1][3] = y;
        twin->world[2][3] = z;
        twin->movement.reset();
    }
}

// Restarts playback from the beginning at normal speed, even for the key already playing. An
// unknown key leaves no animation, and HeartBeat then stops advancing it. The huge AnimationEnd
// means no cut-off.
void GUnitObject::SetAnimationKey(int32_t key)
{
    const GUnitObjectTemplate* t = UnitTemplate();
    CurAnimation = t ? Entry(t->Animations, key) : nullptr;
    AnimationPosition = 0.0f;
    AnimationLoop = 1;
    AnimationSpeed = 1.0f;
    AnimationEnd = std::numeric_limits<float>::max();
}

namespace {

int32_t TruncOrZero(const LuaValue& v)
{
    return v.IsNumber() ? stx::truncate_clamped<int32_t>(v.n) : 0; // a script's number may be any float
}

} // namespace

// The handler's type decides what happens: a number is an animation key, a table holds keys, and
// anything else is called as a function. True means the event was handled, which for a table
// includes the case where no animation was set. If both index and other are given, index wins.
bool GUnitObject::CallAnimationHandler(LuaState* L, const char* name, CLuaObjectRef& handler, const int32_t* index,
                                       GMapObjectBase* other)
{
    if (handler.IsEmpty() || !L)
        return false;
    const LuaValue v = handler.Value();
    if (v.IsNumber()) {
        SetAnimationKey(TruncOrZero(v));
        return true;
    }
    if (v.IsTable()) {
        const int top = L->GetTop();
        L->PushObjectRef(handler);
        if (index) {
            L->PushNumber(static_cast<float>(*index));
            L->GetTable(-2);
            SetAnimationKey(TruncOrZero(*L->Slot(-1)));
        } else {
            L->PushCString("FirstAni");
            L->GetTable(-2);
            const int32_t a = TruncOrZero(*L->Slot(-1));
            // Drops the value just read so that the table is on top again; after the next key is
            // pushed it sits at -2, where GetTable expects it.
            L->SetTop(top + 1);
            L->PushCString("LastAni");
            L->GetTable(-2);
            const int32_t b = TruncOrZero(*L->Slot(-1));
            // A reversed range, such as FirstAni 5 and LastAni 3, keeps the current animation.
            // Missing fields read as 0, so a table with neither field selects key 0.
            if (b >= a) {
                program_log() << "Simple event as table was called" << std::endl;
                SetAnimationKey(RandomInRange(a, b));
            }
        }
        L->SetTop(top);
        return true;
    }
    if (!index && !other)
        return CallEvent(L, name, handler);
    const int top = L->GetTop();
    L->PushObjectRef(handler);
    PushScriptValue(L);
    if (index)
        L->PushNumber(static_cast<float>(*index));
    else if (other)
        other->PushScriptValue(L);
    const bool ok = L->CallFunction(name, 2, 0) == 0;
    // The reference is usually a field of the template, so one failed call switches the event off
    // for the other objects of that template too.
    if (!ok)
        handler.Reset();
    L->SetTop(top);
    return ok;
}

bool GUnitObject::CallAnimationEvent(LuaState* L, const char* name, CLuaObjectRef& handler)
{
    return CallAnimationHandler(L, name, handler, nullptr, nullptr);
}

bool GUnitObject::CallAnimationEvent(LuaState* L, const char* name, CLuaObjectRef& handler, int32_t index)
{
    return CallAnimationHandler(L, name, handler, &index, nullptr);
}

// A null other makes this a plain event, and a function handler is then called through CallEvent
// without a second argument from here.
bool GUnitObject::CallAnimationEvent(LuaState* L, const char* name, CLuaObjectRef& handler, GMapObjectBase* other)
{
    return CallAnimationHandler(L, name, handler, nullptr, other);
}
