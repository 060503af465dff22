/*
 * Flies a projectile from launch to impact by evaluating one closed-form parabola, so each step's
 * position comes from the launch values and the age, not from the last position. Both constructors
 * end in Aim, which scatters the aim point and has SolveLaunch fix the launch velocity. After that
 * HeartBeat drives everything: it searches the coming step's path, advances the age, places the
 * object, reports a hit and refreshes the render twin. AgeStep, HitAge and HitBoneIndex carry the
 * state between these parts; HitAge counts in steps with a fraction, and a HitBoneIndex of 0 or
 * more means something was hit. Gravity must be set before Aim runs, and the search must run
 * before the age advances.
 */
#include "game/projectile_object.h"

#include "game/step.h"

#include "game/hit_test.h"
#include "game/player.h"
#include "game/unit_creature.h"
#include "game/weapon.h"
#include "render/animation.h"
#include "render/mesh.h"
#include "render/resources.h"
#include "scenario/ai_map.h"
#include "script/handle_names.h"
#include "scene/twin_movement.h"
#include "script/state.h"

#include <algorithm>
#include <cstdint>
#include <cmath>

namespace {

constexpr float two_pi = 6.28318530717958647692f;
constexpr float cell_size = 32.0f;

float Sqrt(float v) { return static_cast<float>(std::sqrt(static_cast<double>(v))); }

void Cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Normalises in place; false (and v unchanged) for a zero vector.
bool Normalise(float v[3])
{
    const float length = Sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > 0.0f))
        return false;
    for (int i = 0; i < 3; ++i)
        v[i] /= length;
    return true;
}

// A vertical shot is parallel to world_up, so a cross product with that would vanish; this
// horizontal axis takes its place.
constexpr float up_of_vertical[3] = {1.0f, 0.0f, 0.0f};
constexpr float world_up[3] = {0.0f, 0.0f, 1.0f};
constexpr float launch_forward[3] = {1.0f, 0.0f, 0.0f};

// The filter a relation selects: 0 enemy, 1 neutral, 2 allied; null for
// another relation or an empty filter.
const GObjectFilter* FilterFor(const GProjectileObjectTemplate& t, int32_t relation)
{
    const GObjectFilter* f = relation == 0   ? &t.HittableEnemy
                             : relation == 1 ? &t.HittableNeutral
                             : relation == 2 ? &t.HittableAllied
                                             : nullptr;
    // Only an include filter with no names and no subtypes counts as empty, as it could match
    // nothing. With empty lists in another mode the filter is kept.
    if (!f || (f->Mode == GObjectFilter::include && f->SubTypes.empty() && f->Names.empty()))
        return nullptr;
    return f;
}

} // namespace

GProjectileObject::GProjectileObject(GAIMap* map, GProjectileObjectTemplate* t, uint32_t id, const float start[3],
                                     const float aim[3], const float target_velocity[3], int32_t player)
    : GModeledObject(map, t, id, start[0], start[1], 0, 0.0f, launch_forward, world_up)
{
    // Set before Aim, because SolveLaunch reads Gravity; without a template the member's default
    // stays.
    Gravity = t ? t->Gravity : Gravity;
    if (t) {
        CurMesh = t->Mesh;
        CurTexture = t->Texture;
        CurAnimation = t->Animation;
        for (int i = 0; i < 3; ++i)
            Scale[i] = t->Scale[i];
    }
    SetPlayer(player);
    Aim(start, aim, target_velocity);
}

GProjectileObject::GProjectileObject(GAIMap* map, GProjectileObjectTemplate* t, uint32_t id, const float start[3],
                                     float gravity, const float aim[3], GMesh* mesh, GTexture* texture,
                                     GAnimation* animation, int32_t player)
    : GModeledObject(map, t, id, start[0], start[1], 0, 0.0f, launch_forward, world_up)
{
    Gravity = gravity;
    CurMesh = mesh;
    CurTexture = texture;
    CurAnimation = animation;
    if (t)
        for (int i = 0; i < 3; ++i)
            Scale[i] = t->Scale[i];
    SetPlayer(player);
    // A zero target velocity makes Aim stop after the first solution, so a script's projectile
    // flies at the scattered aim point itself.
    const float still[3] = {0.0f, 0.0f, 0.0f};
    Aim(start, aim, still);
}

GProjectileObject::~GProjectileObject()
{
    // Twins are deleted on the main thread, never here.
    Twins.Release();
}

void GProjectileObject::Aim(const float start[3], const float aim_point[3], const float target_velocity[3])
{
    for (int i = 0; i < 3; ++i) {
        Forward[i] = launch_forward[i];
        Up[i] = world_up[i];
        InitialPosition[i] = start[i];
    }
    Elevation = start[2]; // x and y stay as the base placed them, inside the map
    GProjectileObjectTemplate* t = ProjectileTemplate();
    // Stands in for a missing template, so the launch still has speeds and an error factor; built
    // once, on first use.
    static const GProjectileObjectTemplate defaults{"Projectile-Defaults"};
    const GProjectileObjectTemplate& p = t ? *t : defaults;
    float aim[3] = {aim_point[0], aim_point[1], aim_point[2]};
    // Scattered once, before the first solution: the lead below shifts the already scattered
    // point, and no further randoms are drawn.
    ScatterAim(p.MaxErrorFactor, aim);
    const auto solve = [&] {
        return SolveLaunch(p.Speed, p.ArcSizeModifier, aim, p.MinSpeed, p.UseBiggerAngle != 0,
                           p.MinDistanceBeforeBiggerAngle);
    };
    const float time = solve();
    launched_ = time >= 0.0f;
    const bool moving = target_velocity[0] != 0.0f || target_velocity[1] != 0.0f || target_velocity[2] != 0.0f;
    // The lead is a single correction: the first flight time moves the aim and the launch is
    // solved again, without feeding the new time back. With a flight of 2 seconds and a target
    // moving at 10 along x, the aim moves 20 along x. A vertical shot returns time 0 and gets no
    // lead.
    if (time > 0.0f && moving) {
        for (int i = 0; i < 3; ++i)
            aim[i] += target_velocity[i] * time;
        // Checked again, since the shifted aim may fall on the start point and leave no launch.
        launched_ = solve() >= 0.0f;
    }
}

GProjectileObjectTemplate* GProjectileObject::ProjectileTemplate() const
{
    return Template && Template->IsProjectile() ? static_cast<GProjectileObjectTemplate*>(Template) : nullptr;
}

void GProjectileObject::ScatterAim(float max_error, float aim[3])
{
    // Scales a random number by 2^32 into the range from low to high.
    auto draw = [this](float low, float high) {
        return low + (high - low) * static_cast<float>(NextRandom()) / 4294967296.0f;
    };
    // Both draws come before the return for a zero distance, so the number of randoms used does
    // not depend on the aim. Their order matters too: swapping them changes the flight for the
    // same random sequence.
    const float phi = draw(0.0f, two_pi);
    const float r = draw(0.0f, max_error);
    float u[3] = {aim[0] - InitialPosition[0], aim[1] - InitialPosition[1], aim[2] - InitialPosition[2]};
    const float distance = Sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (!Normalise(u))
        return; // no line of fire to lie across
    // The helper axis must not be nearly parallel to the line of fire, or the cross product would
    // be too short to normalise well.
    const float* a = std::fabs(u[2]) > 0.999f ? up_of_vertical : world_up;
    float p[3], q[3];
    Cross(u, a, p);
    Normalise(p);
    Cross(u, p, q);
    Normalise(q);
    // The rotation about u by phi of p + q: u x p = q and u x q = -p.
    const float c = std::cos(phi), s = std::sin(phi);
    // p and q are perpendicular unit vectors, so p + q has length sqrt(2) and the rotation keeps
    // it. Multiplying by the distance makes the error an angular one: r = 0.05 at distance 200
    // shifts the aim by about 14.1, and at distance 400 by twice that.
    for (int i = 0; i < 3; ++i)
        aim[i] += ((p[i] + q[i]) * c + (q[i] - p[i]) * s) * r * distance;
}

float GProjectileObject::SolveLaunch(float speed, float arc_size, const float aim[3], float min_speed,
                                     bool use_bigger_angle, float min_distance_before_bigger_angle)
{
    const float g = Gravity;
    const float dx = aim[0] - InitialPosition[0];
    const float dy = aim[1] - InitialPosition[1];
    const float dz = aim[2] - InitialPosition[2];
    // No speed or no distance has no direction: nothing may fly with a NaN velocity.
    if (!(speed > 0.0f) || (dx == 0.0f && dy == 0.0f && dz == 0.0f))
        return -1.0f;
    const float h = Sqrt(dx * dx + dy * dy);
    const float range = Sqrt(h * h + dz * dz);
    // The least launch speed that can reach the aim under this gravity. For g = 10, a horizontal
    // distance of 100 and no height difference it is sqrt(1000), about 31.6.
    const float vmin = Sqrt((range + dz) * g);
    const bool high = use_bigger_angle && range > min_distance_before_bigger_angle;
    float v = speed;
    // Speed beyond the minimum is blended by arc_size: with vmin 100, speed 200 and arc_size 0.25,
    // the low shot gets 175 and the high one 125, unless min_speed is larger. A speed at or below
    // vmin is used unchanged.
    if (speed > vmin) {
        const float k = high ? arc_size : 1.0f - arc_size;
        v = std::max(min_speed, vmin + k * (speed - vmin));
    }
    // Clamped at zero for a speed too low to reach the aim; the two angles then merge into one and
    // the shot falls short instead of producing a NaN.
    const float disc = std::max(0.0f, v * v - 2.0f * g * (dz + g * h * h / (2.0f * v * v)));
    const float root = Sqrt(disc);
    // The two roots of the ballistic equation, plus for the steep arc and minus for the flat one.
    // With g = 10, h = 100, dz = 0 and v = 40, root is about 31.2 and the divisor 25, giving about
    // 70.7 or 19.3 degrees. In a vertical shot h is 0 and the quotient becomes infinite, which
    // atan turns into straight up or straight down by its sign.
    const float theta = std::atan((high ? v + root : v - root) / (std::max(g, 1.0f) * h / v));
    const float cos_theta = std::cos(theta), sin_theta = std::sin(theta);
    const bool vertical = dx == 0.0f && dy == 0.0f;
    float direction[3];
    // Handled apart because the other branch divides by h, which is 0 here.
    if (vertical) {
        direction[0] = direction[1] = 0.0f;
        direction[2] = sin_theta;
    } else {
        direction[0] = cos_theta * dx / h;
        direction[1] = cos_theta * dy / h;
        direction[2] = sin_theta;
    }
    for (int i = 0; i < 3; ++i) {
        Forward[i] = direction[i];
        InitialVelocity[i] = direction[i] * v;
    }
    if (vertical) {
        for (int i = 0; i < 3; ++i)
            Up[i] = up_of_vertical[i];
    } else {
        // The horizontal unit vector to the left of the shot. Crossing the direction with it gives
        // an up that leans with the climb: a level shot along x gets (0, 0, 1).
        const float w[3] = {-dy / h, dx / h, 0.0f};
        Cross(direction, w, Up);
        Normalise(Up);
    }
    Elevation = InitialPosition[2];
    // Horizontal distance over horizontal speed, which gravity does not change. Aim reads 0 as a
    // launch without a lead and a negative value as no launch.
    return vertical ? 0.0f : h / (v * cos_theta);
}

void GProjectileObject::PositionAt(float t, float out[3]) const
{
    // Measured from the launch, so rounding does not build up from step to step and the position
    // at a fraction of a step is as easy to get as at a whole one.
    for (int i = 0; i < 3; ++i)
        out[i] = InitialPosition[i] + InitialVelocity[i] * t;
    out[2] -= Gravity / 2.0f * t * t;
}

void GProjectileObject::VelocityAt(float t, float out[3]) const
{
    for (int i = 0; i < 3; ++i)
        out[i] = InitialVelocity[i];
    out[2] -= Gravity * t;
}

void GProjectileObject::OrientAlong(const float velocity[3])
{
    float forward[3] = {velocity[0], velocity[1], velocity[2]};
    // A projectile momentarily at rest, such as a vertical shot at its peak, has no direction and
    // keeps its last orientation.
    if (!Normalise(forward))
        return;
    for (int i = 0; i < 3; ++i)
        Forward[i] = forward[i];
    // The side axis comes from the launch velocity, whose horizontal part stays constant in
    // flight, so the projectile pitches over along the arc without rolling.
    const float vx = InitialVelocity[0], vy = InitialVelocity[1];
    const float horizontal = Sqrt(vx * vx + vy * vy);
    if (!(horizontal > 0.0f)) {
        for (int i = 0; i < 3; ++i)
            Up[i] = up_of_vertical[i];
        return;
    }
    const float w[3] = {-vy / horizontal, vx / horizontal, 0.0f};
    float up[3];
    Cross(forward, w, up);
    if (Normalise(up))
        for (int i = 0; i < 3; ++i)
            Up[i] = up[i];
}

void GProjectileObject::SetPlayer(int32_t player)
{
    // The player picks the sector list: keep it to a slot that exists.
    player = std::clamp(player, 0, GAIMapSector::player_count - 1);
    if (player == Player)
        return;
    // Copied first, since UnlinkFromSector clears linked_to_. Unlinking has to come before Player
    // changes, because the list to unlink from is chosen by Player; changing it first would search
    // the wrong player's list.
    GAIMapSector* sector = linked_to_;
    if (sector)
        UnlinkFromSector(sector);
    Player = player;
    if (sector)
        LinkToSector(sector);
}

void GProjectileObject::LinkToSector(GAIMapSector* sector)
{
    // The list belongs to the current Player, so Player must not change while linked except
    // through SetPlayer.
    sector->Link(sector->players[Player].projectiles, this);
    linked_to_ = sector;
}

void GProjectileObject::UnlinkFromSector(GAIMapSector* sector)
{
    sector->Unlink(sector->players[Player].projectiles, this);
    linked_to_ = nullptr;
}

void GProjectileObject::MarkSectorChanged(GAIMapSector* sector)
{
    // Both levels are flagged: the player's projectile list and the sector that holds it.
    sector->players[Player].projectiles.changed = 1;
    sector->changed = 1;
}

int GProjectileObject::PushScriptValue(LuaState* L)
{
    // Scripts receive the ID under a handle tag, not a pointer. A state without that tag gets nil,
    // so one value is pushed either way.
    const int tag = LuaFindHandleTag(L, lua_type::ProjectileObject);
    if (tag < 0)
        L->PushNil();
    else
        L->PushHandle(ID, tag);
    return 1;
}

void GProjectileObject::SetAge(int32_t steps)
{
    AgeStep = steps;
    const float t = static_cast<float>(steps) * step_seconds;
    float v[3];
    // Direction and position are both derived from the launch values, so the age can be set
    // forwards or back without stepping through the flight. At 0.25 seconds a step, 8 steps mean t
    // = 2.
    VelocityAt(t, v);
    float forward[3] = {v[0], v[1], v[2]};
    if (Normalise(forward))
        for (int i = 0; i < 3; ++i)
            Forward[i] = forward[i];
    float p[3];
    PositionAt(t, p);
    SetLocation(p[0], p[1], 0);
    Elevation = p[2];
}

bool GProjectileObject::HeartBeat(int buffer, const bool turn_flags[3], uint32_t* state_hash)
{
    // True once the impact lies behind. With HitAge 10.4 the impact beat leaves AgeStep at 11,
    // later beats only count and animate, and the one that brings AgeStep to 32 returns true,
    // since 32 - 10 exceeds 21.
    if (static_cast<float>(AgeStep) >= HitAge) {
        ++AgeStep;
        if (AgeStep - static_cast<int32_t>(HitAge) > lying_steps)
            return true;
        UpdateTwin(buffer);
        AdvanceAnimation();
        return false;
    }
    // Must run before AgeStep is advanced: it searches from the current position to the one at
    // AgeStep + 1. The returned ID is 0 for terrain as well as for no hit, so HitBoneIndex tells
    // those apart.
    const uint32_t hit_id = FindHit();
    const bool hit = HitBoneIndex >= 0;
    ++AgeStep;
    // Stops the flight at the impact within the step: with HitAge 10.4 and AgeStep now 11, t is
    // 10.4 steps or 2.6 seconds, not 2.75.
    const float t = std::min(HitAge, static_cast<float>(AgeStep)) * step_seconds;
    float v[3], p[3];
    VelocityAt(t, v);
    PositionAt(t, p);
    OrientAlong(v);
    // Ends the beat before the new position is stored, and a hit found in this step is then not
    // dispatched.
    if (RequestSectorChange(p[0], p[1]))
        return true;
    // Stored before DispatchHit, so a hit handler finds the projectile at the point of impact.
    X = p[0];
    Y = p[1];
    Elevation = p[2];
    if (hit) {
        // Looked up again: only a unit that still exists is the target.
        GMapObjectBase* object = FindObject(hit_id);
        DispatchHit(object ? object->AsBI() : nullptr);
    }
    UpdateTwin(buffer);
    AdvanceAnimation();
    return false;
}

void GProjectileObject::UpdateTwin(int buffer)
{
    GFXMapScene* scene = Map ? Map->scenes[buffer & 1] : nullptr;
    if (!CurMesh || !CurMesh->is_loaded() || !Template) {
        // The pointer is cleared along with the queued deletion, so a mesh that loads later gets a
        // fresh twin and nothing touches the old one.
        if (GFXModeledObject*& twin = Twins.twins[buffer & 1]) {
            twin->QueueDelete();
            twin = nullptr;
        }
        Children.SyncGFX(scene, buffer, Map, false, nullptr);
        return;
    }
    GFXModeledObject* twin = Twins.GetOrCreate(buffer, ID, Template, CurMesh, Template->MaxDrawDistance);
    const GMatrix4x3 world = GetWorldMatrix();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            twin->world[r][c] = world.m[r][c];
    twin->SetMesh(CurMesh);
    twin->SetBaseTexture(CurTexture ? CurTexture : render_resources().white_texture);
    // The position is capped at the end, so the twin is not handed a time past the animation.
    twin->SetAnimation(CurAnimation, std::min(AnimationPosition, AnimationEnd));
    twin->SetAnimationEnd(AnimationEnd);
    twin->alpha = Transparency;
    twin->alphaRate = 0.0f;
    std::copy(Scale, Scale + 3, twin->scale);
    if (Map) {
        // Water is looked up by cell, and a cell is 32 units wide: X = 100 reads column 3.
        const GWaterRecord water = Map->GetWater(TruncToInt(X) / 32, TruncToInt(Y) / 32);
        twin->waterColor = water.Color;
        twin->waterLevel = static_cast<float>(water.Height);
        twin->waterDepth = static_cast<float>(water.ShadingB);
    }
    auto mark = [&](uint32_t bit, bool on) { twin->flags = on ? (twin->flags | bit) : (twin->flags & ~bit); };
    // Transparency is used as alpha, so 0 means invisible, and an invisible projectile casts no
    // shadow.
    mark(GFXMapObjectBase::NoShadow, !(Transparency > 0.0f));
    mark(GFXMapObjectBase::NoReflection, !Template->HasReflection);
    // One arc per twin, refilled every step: the flight of the two steps.
    twin->SetArcMovement(InitialVelocity, InitialPosition, std::max(AgeStep - 1, 0), HitAge, Gravity);
    if (scene)
        twin->PlaceInSector(scene, X, Y);
    Children.SyncGFX(scene, buffer, Map, false, twin);
}

uint32_t GProjectileObject::FindHit()
{
    float start[3] = {X, Y, Elevation};
    float end[3];
    PositionAt(static_cast<float>(AgeStep + 1) * step_seconds, end);
    const HitSegment segment = MakeHitSegment(start, end);
    // Shared by all the sector tests below and started at the full segment length, so distances
    // compare across players and sectors.
    GProjectileHit best{segment.Length};
    const GProjectileObjectTemplate* t = ProjectileTemplate();
    GPlayer* owner = Map ? Map->host.Player(Player) : nullptr;
    if (t && owner && Map->sectors && segment.Length > 0.0f) {
        const int32_t sx = SectorIndexOf(X), sy = SectorIndexOf(Y);
        for (int32_t i = 0; i < GAIMapSector::player_count; ++i) {
            // The slot's relation to the owner picks the filter; a slot without one is skipped
            // before any sector is visited.
            const GObjectFilter* filter = FilterFor(*t, owner->Relations[i]);
            if (!filter)
                continue;
            // The sector of the current position and its eight neighbours, clipped to the map,
            // since the segment can leave the sector it starts in.
            for (int32_t row = sy - 1; row <= sy + 1; ++row) {
                if (row < 0 || row >= Map->SectorsDown)
                    continue;
                for (int32_t column = sx - 1; column <= sx + 1; ++column)
                    if (column >= 0 && column < Map->SectorsAcross)
                        Map->Sector(column, row).TestProjectileHit(segment, i, *filter, best);
            }
        }
    }
    if (best.Object) {
        // T is a distance along the segment, turned here into a fraction of the step: T = 16 of
        // length 40 at AgeStep 10 gives HitAge 10.4.
        HitBoneIndex = 0;
        HitAge = best.T / segment.Length + static_cast<float>(AgeStep);
        return best.Object->ID;
    }
    // Terrain is searched only when no unit was hit, and it sets HitAge itself.
    FindTerrainHit(segment);
    return 0;
}

bool GProjectileObject::FindTerrainHit(const HitSegment& s)
{
    if (!Map || Map->Heights.empty() || !(s.Length > 0.0f))
        return false;
    const float* o = s.Origin;
    const float* d = s.Direction;
    // The first downward crossing of the cell's two triangles, or -1.
    auto cell_hit = [&](int32_t c, int32_t r) {
        if (c < 0 || r < 0 || c >= Map->Width || r >= Map->Height)
            return -1.0f;
        // Corners are read at c + 1 and r + 1, so the grid must hold one more column and row of
        // heights than there are cells.
        auto h = [&](int32_t cc, int32_t rr) { return static_cast<float>(Map->Heights[rr * Map->VertexColumns + cc]); };
        const float h00 = h(c, r), h10 = h(c + 1, r), h01 = h(c, r + 1), h11 = h(c + 1, r + 1);
        const float x0 = static_cast<float>(c) * cell_size, y0 = static_cast<float>(r) * cell_size;
        float best = -1.0f;
        // Triangle 0 lies where fx >= fy, triangle 1 where fx <= fy (split on the diagonal).
        for (int tri = 0; tri < 2; ++tri) {
            // The slopes of the triangle's plane along x and y. Both planes pass through h00, so
            // one height formula serves both triangles.
            const float a = tri == 0 ? (h10 - h00) / cell_size : (h11 - h01) / cell_size;
            const float b = tri == 0 ? (h11 - h10) / cell_size : (h01 - h00) / cell_size;
            const float above = o[2] - h00 - a * (o[0] - x0) - b * (o[1] - y0);
            // The change in height above the plane for each unit travelled. Only a start on or
            // above the plane with a falling gap counts: above = 8 and slope = -0.5 meet at t =
            // 16.
            const float slope = d[2] - a * d[0] - b * d[1];
            if (!(slope < 0.0f) || above < 0.0f)
                continue;
            const float t = -above / slope;
            if (!(t >= 0.0f && t <= s.Length))
                continue;
            const float fx = o[0] + t * d[0] - x0, fy = o[1] + t * d[1] - y0;
            if (fx < 0.0f || fy < 0.0f || fx > cell_size || fy > cell_size)
                continue;
            // The plane extends past its triangle, so a crossing on the other side of the diagonal
            // is dropped. A point on the diagonal passes for both.
            if ((tri == 0 && fx < fy) || (tri == 1 && fx > fy))
                continue;
            if (best < 0.0f || t < best)
                best = t;
        }
        return best;
    };
    // Walk the cells from the start's to the end's along the segment.
    int32_t c = static_cast<int32_t>(std::floor(o[0] / cell_size));
    int32_t r = static_cast<int32_t>(std::floor(o[1] / cell_size));
    const int32_t ce = static_cast<int32_t>(std::floor(s.End[0] / cell_size));
    const int32_t re = static_cast<int32_t>(std::floor(s.End[1] / cell_size));
    const int32_t step_c = d[0] > 0.0f ? 1 : (d[0] < 0.0f ? -1 : 0);
    const int32_t step_r = d[1] > 0.0f ? 1 : (d[1] < 0.0f ? -1 : 0);
    // Distance along the segment to the next column and row line.
    auto next_line = [&](int32_t cell, int32_t step, float origin, float dir) {
        // An axis without movement gets a distance past the segment's end, which avoids dividing
        // by zero and leaves the stepping to the other axis.
        if (step == 0)
            return s.Length * 2.0f + 1.0f;
        // Going up, the next line is the cell's far edge, going down its near one: from column 3
        // that is 128 or 96.
        const float line = static_cast<float>(step > 0 ? cell + 1 : cell) * cell_size;
        return (line - origin) / dir;
    };
    float t_column = next_line(c, step_c, o[0], d[0]);
    float t_row = next_line(r, step_r, o[1], d[1]);
    const float dt_column = step_c ? cell_size / std::fabs(d[0]) : 0.0f;
    const float dt_row = step_r ? cell_size / std::fabs(d[1]) : 0.0f;
    // The most cells a walk of single steps can visit. It also bounds the loop should rounding
    // make the walk pass the end cell.
    const int32_t cells = std::abs(ce - c) + std::abs(re - r) + 1;
    for (int32_t n = 0; n < cells; ++n) {
        // Cells are visited in order along the segment, so the first cell with a crossing ends the
        // search.
        const float t = cell_hit(c, r);
        if (t >= 0.0f) {
            HitBoneIndex = 0;
            HitAge = t / s.Length + static_cast<float>(AgeStep);
            return true;
        }
        if (c == ce && r == re)
            break;
        if (t_column < t_row) {
            c += step_c;
            t_column += dt_column;
        } else if (t_row < t_column) {
            r += step_r;
            t_row += dt_row;
        } else { // through a corner: on to the diagonal cell
            c += step_c;
            r += step_r;
            t_column += dt_column;
            t_row += dt_row;
        }
    }
    return false;
}

namespace {

// Calls a hit handler with (launcher, target or nil, projectile, weapon); a
// failing handler is cleared. False when it failed.
bool CallHitHandler(LuaState* L, CLuaObjectRef& handler, GUnitCreature* launcher, GUnitBI* target,
                    GProjectileObject* projectile, size_t weapon)
{
    if (!L || handler.IsEmpty())
        return true;
    const int top = L->GetTop();
    L->PushObjectRef(handler);
    launcher->PushScriptValue(L);
    // A target already at 0 hit points is passed as nil, as is a terrain hit.
    if (target && target->HitPoints > 0)
        target->PushScriptValue(L);
    else
        L->PushNil();
    projectile->PushScriptValue(L);
    PushWeaponHandle(L, launcher, weapon);
    const bool ok = L->CallFunction("OnProjectileHit", 4, 0) == 0;
    // The handler is held by reference in a template, so clearing it silences it for everything
    // that shares that template, not just this projectile.
    if (!ok)
        handler.Reset();
    // Restores the stack on both paths, whatever a failed call left there.
    L->SetTop(top);
    return ok;
}

} // namespace

void GProjectileObject::DispatchHit(GUnitBI* target)
{
    GMapObjectBase* found = FindObject(LauncherID);
    GUnitCreature* launcher = LauncherID && found ? found->AsCreature() : nullptr;
    // Cleared before anything else, so a second call finds no launcher and returns. With the
    // launcher gone, neither handlers nor damage run.
    LauncherID = 0;
    if (!launcher)
        return;
    LuaState* L = MainState();
    GUnitCreatureTemplate* ct = launcher->CreatureTemplate();
    const int32_t w = launcher->CurWeapon;
    // The handler lives in the template's weapon list and the damage data in the launcher's own.
    // Each index is checked against its own list.
    GCreatureWeapon* handled = ct && w >= 0 && static_cast<size_t>(w) < ct->Weapon.size() ? &ct->Weapon[w] : nullptr;
    const WeaponData* weapon =
        w >= 0 && static_cast<size_t>(w) < launcher->Weapon.size() ? &launcher->Weapon[w] : nullptr;
    if (handled && !handled->OnProjectileHit.IsEmpty()) {
        cstrike_flags& flags = StrikeFlags();
        // Reset so that flags.hit, read after the call, reflects this hit and not an earlier one.
        flags = cstrike_flags();
        CallHitHandler(L, handled->OnProjectileHit, launcher, target, this, static_cast<size_t>(w));
        // A weapon handler replaces the built-in roll and damage; only the struck and attacked
        // notices still follow, and only for a target alive after the call.
        if (target && target->HitPoints > 0) {
            const bool struck = flags.hit != 0;
            if (struck)
                target->OnStruck(nullptr);
            target->OnAttacked(nullptr, struck, 1);
        }
    } else if (target && weapon) {
        if (RollWeaponHit(*launcher, weapon->HitRating, weapon->Type, *target)) {
            int32_t damage[WeaponData::damage_count];
            weapon->GetDamage(damage);
            target->DoWeaponDamage(damage);
            // This return also skips the template's OnHit below.
            if (target->HitPoints <= 0)
                return; // a target that dies ends the hit here
            target->OnStruck(nullptr);
            target->OnAttacked(nullptr, true, 1);
        } else if (target->HitPoints > 0) {
            target->OnAttacked(nullptr, false, 1);
        }
    }
    // Runs after either branch and for terrain hits too. SIZE_MAX stands for no current weapon.
    if (GProjectileObjectTemplate* t = ProjectileTemplate())
        CallHitHandler(L, t->OnHit, launcher, target, this, w >= 0 ? static_cast<size_t>(w) : SIZE_MAX);
}
