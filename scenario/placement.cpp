/*
 * Creates objects, corpses and battalions on a map and finds free ground for them. A new object's
 * position and directions go through the map copy's transform, then it is linked to its sector and
 * its OnCreation is fired or queued for FireDeferredCreations. The ring and footprint searches
 * list candidate points in order of preference and take the first that PlacementTest accepts,
 * meaning reachable on the path map and clear of other destination circles. Those circles come
 * from the sectors' destination lists, so a spot is judged by where creatures are bound, not by
 * where objects stand.
 */
#include "scenario/placement.h"

#include "game/battalion.h"
#include "game/dead_object.h"
#include "game/unit_creature.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "util/numeric.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

// One set of flags for the whole program, built on the first call; callers get a reference and so
// change the shared copy.
GLoadFlags& load_flags()
{
    static GLoadFlags flags;
    return flags;
}

namespace {

constexpr float full_turn = 6.2831855f;
constexpr float pi = 3.1415927f;

// Candidates on a ring of radius ring for spots of step s, in 32-bit floats
// (r = 10 gives 6 on the first ring where doubles give 5).
int32_t RingCount(float s, float ring)
{
    // A spot of width s on the ring spans twice this angle from the centre. With the ring at 2s
    // the half angle is asin(0.25) = 0.2527, and 6.2832 / 0.5054 = 12.4 gives 12 spots.
    const float half_angle = std::asin(s / (2.0f * ring));
    const float n = std::floor(full_turn / (2.0f * half_angle));
    // A ring narrower than half a spot makes asin return NaN; the count is then 1, so callers can
    // divide by it.
    return std::isfinite(n) && n >= 1.0f ? stx::truncate_clamped<int32_t>(n) : 1;
}

const GCreatureDest* OwnDest(const GMapObjectBase* object)
{
    const GUnitCreature* creature = object ? object->AsCreature() : nullptr;
    return creature ? creature->Dest : nullptr;
}

// The 64-bit passage mask of placement: the owning player's bit and the bit of SubType + 9.
uint64_t PassageMask(const GMapObjectBase* object)
{
    uint64_t mask = 0;
    // Without an object, player 0 and SubType 0 are assumed, giving bits 0 and 9. Player 3 with
    // SubType 2 gives bits 3 and 11, or 0x808. Values outside 0 to 63 set no bit, which also keeps
    // the shifts defined.
    const int32_t player = object ? object->GetPlayer() : 0;
    if (player >= 0 && player < 64)
        mask |= uint64_t{1} << player;
    const int32_t bit = (object && object->Template ? object->Template->SubType : 0) + 9;
    if (bit >= 0 && bit < 64)
        mask |= uint64_t{1} << bit;
    return mask;
}

float LargerScale(const GMapObjectBase* object)
{
    const GUnitObject* unit = object ? object->AsUnit() : nullptr;
    return unit ? std::max(unit->Scale[0], unit->Scale[1]) : 1.0f;
}

// Unscaled, and 0 for anything without a unit template; users multiply it by LargerScale to get
// the radius on the map.
float TemplateRadius(const GMapObjectBase* object)
{
    const GUnitObjectTemplate* t = object && object->Template ? object->Template->AsUnit() : nullptr;
    return t ? t->CollisionRadius : 0.0f;
}

// What a placement search checks each candidate with.
struct PlacementTest {
    const GAIMap& map;
    float radius;      // placement radius
    float path_radius; // reachability
    uint64_t mask;
    int32_t flag;
    gpath_location from;
    const GMapObjectBase* object; // its own destination does not count

    PlacementTest(const GAIMap& map, const GMapObjectBase* object, int32_t flag, const gpath_location& from)
        : map(map), radius(TemplateRadius(object) * LargerScale(object)), path_radius(radius),
          mask(PassageMask(object)), flag(flag), from(from), object(object)
    {
    }
    bool Accepts(const gpath_location& p) const
    {
        // Without a path map every point counts as reachable. The mask is handed over as its low
        // and high 32-bit halves.
        const bool reachable = !map.PathMap || map.PathMap->can_reach(from, p, static_cast<uint32_t>(mask),
                                                                      static_cast<uint32_t>(mask >> 32), flag,
                                                                      path_radius);
        return reachable && map.IsSpotFree(object, p, radius);
    }
};

// The rings of a placement search: centre + R d, then + R rot(d, +-k a) for
// k a below pi, then centre - R d. The first accepted candidate goes to out.
bool SearchRings(const PlacementTest& test, const gpath_location& centre, const float d[2], float first_ring,
                 float ring_step, int32_t rings, gpath_location& out)
{
    // The diameter plus a small gap, so that neighbouring spots on a ring do not touch.
    const float s = 2.0f * test.radius + 0.1f;
    float ring = first_ring;
    // ring_step may be negative, which searches from the outside in. A count of 0 or less tries
    // nothing and fails.
    for (int32_t k = 0; k < rings; ++k, ring += ring_step) {
        auto at = [&](float angle) {
            const float c = std::cos(angle), sn = std::sin(angle);
            gpath_location p = centre;
            p.x = centre.x + ring * (d[0] * c - d[1] * sn);
            p.y = centre.y + ring * (d[0] * sn + d[1] * c);
            return p;
        };
        std::vector<gpath_location> candidates{at(0.0f)};
        const float a = full_turn / static_cast<float>(RingCount(s, ring));
        // Angles fan out from d to both sides, so points nearest the wanted direction are tried
        // first. With 5 spots a is 72 degrees and the order is 0, 72, -72, 144, -144, then 180.
        // The last is added whatever the count, so it can lie closer than one spot to its
        // neighbours.
        for (int32_t i = 1; static_cast<float>(i) * a < pi; ++i) {
            candidates.push_back(at(static_cast<float>(i) * a));
            candidates.push_back(at(-static_cast<float>(i) * a));
        }
        candidates.push_back(at(pi));
        for (const gpath_location& p : candidates)
            if (test.Accepts(p)) {
                // Callers may pass the same location as centre and out, so out is written only
                // when no further candidate will be computed from centre.
                out = p;
                return true;
            }
    }
    return false;
}

// The unit vector from a toward b; (1, 0) when they coincide.
void UnitToward(float ax, float ay, float bx, float by, float d[2])
{
    const float dx = bx - ax, dy = by - ay;
    const float length = std::sqrt(dx * dx + dy * dy);
    d[0] = length > 0.0f ? dx / length : 1.0f;
    d[1] = length > 0.0f ? dy / length : 0.0f;
}

} // namespace

// Rounds down to whole 8-unit cells, at least one, and adds one cell. A path size of 20 gives 2
// cells and so 24; anything below 16 gives 16.
float BattalionClearance(float path_size)
{
    const int32_t s = TruncToInt(path_size / 8.0f);
    return static_cast<float>((std::max(1, s) + 1) * 8);
}

// Exact comparison without tolerance; a NaN coordinate always counts as different.
bool PointDiffers(float stored_x, float stored_y, int32_t stored_level, float x, float y, int32_t level)
{
    return stored_x != x || stored_y != y || stored_level != level;
}

GUnitCreature* FindUnitCreatureByID(const GObjectIDTable<GMapObjectBase>& table, uint32_t id)
{
    GMapObjectBase* o = id ? table.Find(id) : nullptr;
    return o ? o->AsCreature() : nullptr;
}

namespace {

// The position and the two directions through a map copy's placement transform.
void Place(const GAIMap& map, float& x, float& y, float f[3], float u[3])
{
    if (!map.PlacementActive)
        return;
    // Two rows of three: a 2 x 2 matrix with the shift in elements 2 and 5. Directions get the
    // matrix without the shift, and their third component is left alone.
    const float* p = map.Placement;
    const float px = p[0] * x + p[1] * y + p[2];
    const float py = p[3] * x + p[4] * y + p[5];
    // Assigned only now because both sums need the old x and y.
    x = px;
    y = py;
    for (float* v : {f, u}) {
        const float vx = p[0] * v[0] + p[1] * v[1];
        const float vy = p[3] * v[0] + p[4] * v[1];
        v[0] = vx;
        v[1] = vy;
    }
}

} // namespace

// Returns null for a missing template or a failed creation. An object that has no sector is still
// returned, unlinked, and still gets its creation event.
GMapObjectBase* GAIMap::NewObject(LuaState* L, GMapObjectBaseTemplate* t, uint32_t id, float x, float y,
                                  uint32_t level, float elevation, const float forward[3], const float up[3],
                                  int32_t player)
{
    if (!t)
        return nullptr;
    float f[3] = {forward[0], forward[1], forward[2]};
    float u[3] = {up[0], up[1], up[2]};
    Place(*this, x, y, f, u);
    GMapObjectBase* o = t->NewObject(this, id, x, y, level, elevation, f, u, player);
    if (!o)
        return nullptr;
    if (o->Sector)
        o->LinkToSector(o->Sector);
    // A map without a scenario fires at once, since there is nothing to ask about deferral.
    if (!scenario_ || scenario_->CreationFiresNow())
        o->OnCreation(L, true);
    else
        DeferredCreations.push_back(o);
    return o;
}

GDeadObject* GAIMap::NewDeadObject(GMapObjectBaseTemplate* t, uint32_t id, float x, float y, uint32_t level,
                                   float hover, const float forward[3], const float up[3], int32_t player)
{
    if (!t)
        return nullptr;
    float f[3] = {forward[0], forward[1], forward[2]};
    float u[3] = {up[0], up[1], up[2]};
    Place(*this, x, y, f, u);
    auto* corpse = new GDeadObject(this, t, id, x, y, level, hover, f, u, player);
    // Unlike NewObject, a corpse outside every sector is not kept: no list would own it. Corpses
    // get no creation event here.
    if (!corpse->Sector) {
        delete corpse;
        return nullptr;
    }
    corpse->LinkToSector(corpse->Sector);
    return corpse;
}

// Needs a scenario, which supplies the member IDs and the battalion table. Members are all created
// and linked before the first creation event, so a handler sees the whole battalion.
std::shared_ptr<GBattalion> GAIMap::NewBattalion(LuaState* L, GBattalionTemplate* t, float x, float y,
                                                 int32_t level, int32_t player, float direction_x,
                                                 float direction_y)
{
    GScenario* scenario = scenario_;
    if (!t || !scenario)
        return nullptr;
    const float clearance = BattalionClearance(t->PathSize);
    gpath_location centre{x, y, level};
    // If this fails or there is no path map, members stand on the plain formation points with no
    // passability search.
    const bool centred = PathMap && PathMap->find_nearest_passable(centre, clearance, 512.0f);

    // Takes its ID and enters the battalion table.
    auto battalion = std::make_shared<GBattalion>(scenario, t, player);

    const float rdx = Placement[0] * direction_x + Placement[1] * direction_y;
    const float rdy = Placement[3] * direction_x + Placement[4] * direction_y;
    // The clearance in cells, held to 1 to 4: 24 gives class 3, and 40 or more gives 4.
    const int32_t size_class = std::clamp(static_cast<int32_t>(clearance / 8.0f), 1, 4);
    const cpath_level_cell centre_cell = gpathmap::to_cell(centre);
    const uint16_t area = centred ? PathMap->core.areas.area_of(size_class, centre_cell) : 0;

    std::vector<GMapObjectBase*> members;
    // The members stand on the battalion's current formation.
    const GFormation* offsets = t->FindFormation(battalion->FormationKey);
    int32_t used = 0;
    // A skipped point still uses up a place, because continue runs both increments. With a cap of
    // 3 and no room at the second point, the battalion gets two members, from points 0 and 2. A
    // missing formation gives none.
    for (size_t i = 0; offsets && i < offsets->size() && used < battalion->MemberCap; ++i, ++used) {
        const float ox = (*offsets)[i].x, oy = (*offsets)[i].y;
        // Turns the offset so that its x axis lies along the direction: offset (16, 0) facing (0,
        // 1) lands at (0, 16) from the centre.
        const float sx = centre.x + ox * rdx - oy * rdy;
        const float sy = centre.y + ox * rdy + oy * rdx;
        float px = Placement[0] * sx + Placement[1] * sy + Placement[2];
        float py = Placement[3] * sx + Placement[4] * sy + Placement[5];
        if (centred) {
            cpath_level_cell cell{TruncToInt(px) / 8, TruncToInt(py) / 8, centre.level};
            const cpath_level_cell before = cell;
            // Looks only in the centre's area, so no member is put on ground cut off from the
            // rest.
            if (!PathMap->core.areas.find_nearest_in_area(cell, size_class, area, 128))
                continue;
            // The exact position is kept unless the cell had to change. At x = 101 a member in
            // cell 12 stays at 101; moved to cell 13 it stands at 104.
            if (cell.x != before.x || cell.y != before.y) {
                px = static_cast<float>(cell.x * 8);
                py = static_cast<float>(cell.y * 8);
            }
        }
        const float forward[3] = {rdx, rdy, 0.0f};
        const float up[3] = {0.0f, 0.0f, 1.0f};
        // Goes to the template directly: the map's NewObject would transform the position again
        // and handle the creation event before the other members exist.
        GMapObjectBase* member = t->NewObject(this, scenario->NewMapObjectID(t->Name), px, py,
                                              static_cast<uint32_t>(centre.level), 0.0f, forward, up, player);
        if (!member)
            continue;
        if (member->Sector)
            member->LinkToSector(member->Sector);
        // Members that are not creatures stay on the map and get their event, but do not join the
        // battalion.
        if (GUnitCreature* creature = member->AsCreature()) {
            battalion->Members[member->ID] = creature;
            creature->Battalion = battalion;
        }
        members.push_back(member);
    }
    // Events then run in ID order, whatever order the formation handed the IDs out in.
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->ID < b->ID; });
    // Asked once, so that all members are treated alike even if a handler changes the answer.
    const bool now = scenario->CreationFiresNow();
    for (GMapObjectBase* member : members) {
        if (now)
            member->OnCreation(L, true);
        else
            DeferredCreations.push_back(member);
    }
    if (battalion->Members.empty())
        scenario->Battalions().Erase(battalion->ID); // nothing keeps it alive past the caller
    return battalion;
}

void GAIMap::FireDeferredCreations(bool creation, bool reload)
{
    LuaState* L = scenario_ ? scenario_->MainState() : nullptr;
    const bool unit_ai = scenario_ && scenario_->Settings().EnableUnitAI;
    // Handlers may create objects, which then join a fresh list.
    std::vector<GMapObjectBase*> pending;
    pending.swap(DeferredCreations);
    for (GMapObjectBase* o : pending) {
        // OnReload runs before OnCreation of the same object, and only for units whose template is
        // known.
        if (reload && unit_ai) {
            if (GUnitObject* unit = o->AsUnit())
                if (GUnitObjectTemplate* t = unit->UnitTemplate())
                    o->CallEvent(L, "OnReload", t->OnReload);
        }
        o->OnCreation(L, creation);
    }
}

void GAIMap::CreateQueuedBattalions()
{
    DeferBattalions = false;
    LuaState* L = scenario_ ? scenario_->MainState() : nullptr;
    std::vector<GBattalionRequest> requests;
    // Swapped out first, so that a request queued by a creation handler cannot disturb the vector
    // being walked.
    requests.swap(BattalionRequests);
    for (const GBattalionRequest& r : requests)
        NewBattalion(L, r.Template, r.X, r.Y, r.MapLevel, r.Player, r.DirectionX, r.DirectionY);
}

namespace {

// No destination circle but the ignored ones overlaps the circle at the point.
template <class Ignored>
bool SpotFree(const GAIMap& map, Ignored ignored, const gpath_location& p, float r)
{
    // Range of 512-unit sectors, high end excluded, with one more on each side because a circle
    // centred in a neighbouring sector can reach in. For v = 600 and r = 20 it is 0 to 3, so
    // sectors 0, 1 and 2, cut to the map.
    auto window = [](float v, float r, int32_t count, int32_t& low, int32_t& high) {
        low = std::clamp(TruncToInt(v - r) / 512 - 1, 0, count);
        high = std::clamp(TruncToInt(v + r) / 512 + 2, 0, count);
    };
    int32_t x0, x1, y0, y1;
    window(p.x, r, map.SectorsAcross, x0, x1);
    window(p.y, r, map.SectorsDown, y0, y1);
    const int level = p.level == 1 ? 1 : 0;
    for (int32_t sy = y0; sy < y1; ++sy)
        for (int32_t sx = x0; sx < x1; ++sx) {
            const GCreatureDestList& list = map.sectors[sy * map.SectorsAcross + sx].dests[level];
            // LinkDest widens these bounds at once, so a destination linked a moment ago is
            // already seen here.
            if (!CircleTouchesBounds(list.bounds, p.x, p.y, r))
                continue;
            for (const GCreatureDest* d = list.head; d; d = d->next) {
                if (ignored(d))
                    continue;
                const float dx = d->x - p.x, dy = d->y - p.y;
                // Squares spare the root. Circles that just touch are free: radii 10 and 10 at
                // distance 20 compare 400 > 400.
                if ((d->radius + r) * (d->radius + r) > dx * dx + dy * dy)
                    return false;
            }
        }
    return true;
}

} // namespace

bool GAIMap::IsSpotFree(const std::set<const GCreatureDest*>& ignore, const gpath_location& p, float r) const
{
    return SpotFree(*this, [&](const GCreatureDest* d) { return ignore.count(d) != 0; }, p, r);
}

bool GAIMap::IsSpotFree(const GMapObjectBase* object, const gpath_location& p, float radius) const
{
    const GCreatureDest* own = OwnDest(object);
    return SpotFree(*this, [own](const GCreatureDest* d) { return own && d == own; }, p, radius);
}

// Passability uses the creature's own path radius, while the overlap test uses the scaled
// collision radius. With a path map, levels other than 0 and 1 are refused.
bool GAIMap::ObjectFits(const GMapObjectBase* object, const gpath_location& p) const
{
    const float scale = LargerScale(object);
    const GUnitCreature* creature = object ? object->AsCreature() : nullptr;
    const float path_radius = creature ? creature->PathRadius() : TemplateRadius(object) * scale;
    if (PathMap && (p.level < 0 || p.level > 1 || !PathMap->is_passable(p, path_radius)))
        return false;
    return IsSpotFree(object, p, TemplateRadius(object) * scale);
}

// Tests destination circles only, not passability or reachability. The point itself comes first,
// then eight rings; with r = 10 they lie at 20.1, 40.2 and on to 160.8. On failure p is unchanged.
bool GAIMap::FindFreeSpotNear(const GMapObjectBase* object, gpath_location& p, float r) const
{
    if (IsSpotFree(object, p, r))
        return true;
    const float s = 2.0f * r + 0.1f;
    for (int k = 1; k <= 8; ++k) {
        const float ring = static_cast<float>(k) * s;
        const int32_t n = RingCount(s, ring);
        for (int32_t i = 0; i < n; ++i) {
            const float angle = static_cast<float>(i) * full_turn / static_cast<float>(n);
            gpath_location c = p;
            c.x = p.x + ring * std::cos(angle);
            c.y = p.y + ring * std::sin(angle);
            if (IsSpotFree(object, c, r)) {
                p.x = c.x;
                p.y = c.y;
                return true;
            }
        }
    }
    return false;
}

bool GAIMap::FindPlacement(const GMapObjectBase* object, int32_t flag, const gpath_location& reference,
                           gpath_location& p, float spacing, int32_t rings) const
{
    const PlacementTest test(*this, object, flag, reference);
    float d[2];
    UnitToward(p.x, p.y, reference.x, reference.y, d);
    const float s = 2.0f * test.radius + 0.1f;
    // Rings grow outwards from p, starting on the side facing the reference. Radius 10 and spacing
    // 30 put them at 40.1, 60.2 and so on.
    return SearchRings(test, p, d, test.radius + spacing + 0.1f, s, rings, p);
}

bool GAIMap::FindSpotBetweenRadii(const GUnitCreature* creature, int32_t flag, const gpath_location& reference,
                                  gpath_location& centre, float inner, float outer) const
{
    const PlacementTest test(*this, creature, flag, reference);
    float d[2];
    UnitToward(centre.x, centre.y, reference.x, reference.y, d);
    const float s = 2.0f * test.radius + 0.1f;
    // Counts whole steps from outer inwards, so no ring falls below inner. With radius 10, outer
    // 100 and inner 40, 60 / 20.1 gives 2 rings, at 100 and 79.9.
    const int32_t rings = TruncToInt((outer - inner) / s);
    return SearchRings(test, centre, d, outer, -s, rings, centre);
}

// Tries points on a rectangle around the footprint, nearest to the target first. The direction
// must have unit length, as it is used unscaled to turn local offsets. Local x runs along it, so
// half_width is measured along the direction and half_length across it.
bool GAIMap::FindSpotAroundFootprint(const GMapObjectBase* placing, const gpath_location& target,
                                     const float centre[2], const float direction[2], const float offset[2],
                                     float half_width, float half_length, gpath_location& result) const
{
    const PlacementTest test(*this, placing, 0, target);
    const float r = test.radius;
    const float s = 2.0f * r + 0.1f;
    const float A = r + half_width + 0.1f;
    const float B = r + half_length + 0.1f;
    const float dx = direction[0], dy = direction[1];
    const float cx = centre[0] + offset[0] * dx - offset[1] * dy;
    const float cy = centre[1] + offset[0] * dy + offset[1] * dx;
    // Keyed by squared distance to the target; equal distances keep the order in which they were
    // added.
    std::multimap<float, gpath_location> candidates;
    auto add = [&](float lx, float ly) {
        gpath_location p = target;
        p.x = cx + lx * dx - ly * dy;
        p.y = cy + lx * dy + ly * dx;
        const float ex = p.x - target.x, ey = p.y - target.y;
        candidates.emplace(ex * ex + ey * ey, p);
    };
    // Stretches the step so that a whole number fits the side, never closer than s. With radius 10
    // and half_width 30, 80.2 / 20.1 gives 3 steps of 26.7.
    const float a = 2.0f * A / std::floor(2.0f * A / s);
    const float b = 2.0f * B / std::floor(2.0f * B / s);
    if (!std::isfinite(a) || !std::isfinite(b) || !(a > 0.0f) || !(b > 0.0f))
        return false;
    // Starts at 1 and stops short of A because the corners belong to the next loop.
    for (int k = 1; -A + static_cast<float>(k) * a < A; ++k)
        for (float side : {-B, B})
            add(-A + static_cast<float>(k) * a, side);
    for (int k = 0; -B + static_cast<float>(k) * b <= B; ++k)
        for (float side : {-A, A})
            add(side, -B + static_cast<float>(k) * b);
    for (const auto& [key, p] : candidates)
        if (test.Accepts(p)) {
            result = p;
            return true;
        }
    return false;
}

bool GAIMap::FindSpotAtReach(const GUnitCreature* creature, int32_t flag, const gpath_location& from,
                             gpath_location& out, float target_radius, float reach) const
{
    const PlacementTest test(*this, creature, flag, from);
    const float s = 2.0f * test.radius + 0.1f;
    // Whole steps between the reach and the target's edge. Reach 100, target radius 20 and radius
    // 10 give 3 rings, at 100, 79.9 and 59.8.
    const int32_t rings = TruncToInt((reach - target_radius) / s);
    if (rings < 1)
        return false;
    float d[2];
    UnitToward(out.x, out.y, from.x, from.y, d);
    gpath_location centre = out;
    // Candidates copy the centre's level, so the search runs on the level of from. Working on a
    // copy leaves out untouched if nothing is found.
    centre.level = from.level;
    return SearchRings(test, centre, d, reach, -s, rings, out);
}
