/*
 * Keeps a group of creatures acting as one: it registers the group with its scenario and player,
 * averages member state for readers, and turns one order into a path and an order for each member.
 * A move order goes through FormationMove, which solves the paths for the whole group and stores
 * them on the members; the end of each stored path then becomes that member's own order. Attack
 * orders first compare the distance with a reach and either charge directly or take the same
 * formation route to an approach point. Member orders can run handlers that remove members, so the
 * loops that give them work from saved IDs and look each member up again.
 */
#include "game/battalion.h"

#include <algorithm>
#include <cmath>

#include "game/player.h"
#include "game/unit_creature.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"

namespace {

// One factor for circle radii: a creature scaled 1.0 by 1.5 with a radius of 8 counts as 12, so
// the circle covers its wider side.
float larger_scale(const GUnitCreature& c)
{
    return std::max(c.Scale[0], c.Scale[1]);
}

// Null without a template or when it is not a creature's; callers then fall back to a radius of 0
// for collision or 8 for pathing.
const GUnitCreatureTemplate* creature_template(const GUnitCreature& c)
{
    return c.Template ? c.Template->AsCreature() : nullptr;
}

// Action bits of a creature: idle, and the moving states (move to location,
// move to target, charge).
constexpr uint32_t idle = 0x1, moving = 0x2 | 0x4 | 0x8;

// The creatures' blocker mask: bit (SubType mod 32) + 9 and bit (player).
void passage_mask(const GUnitCreature& leader, uint32_t& low, uint32_t& high)
{
    const int32_t sub_type = leader.Template ? leader.Template->SubType : 0;
    // Sub type 2 and player 3 give bits 11 and 3, so low is 0x808 and high is 0. Sub type 30 gives
    // bit 39, which lands in high as bit 7. The modulo and the & 63 keep both shifts inside 64
    // bits, even for negative values.
    const uint64_t mask = (uint64_t{1} << (static_cast<uint32_t>(sub_type) % 32u + 9u)) |
                          (uint64_t{1} << (static_cast<uint32_t>(leader.GetPlayer()) & 63u));
    low = static_cast<uint32_t>(mask);
    high = static_cast<uint32_t>(mask >> 32);
}

// Mean x and y, and the most common level (the lowest on a tie).
template <class Objects>
GBattalionLocation mean_location(const Objects& objects)
{
    GBattalionLocation c;
    // Returns the zero location and keeps the divisions below from dividing by zero.
    if (objects.empty())
        return c;
    // Levels 0 and 1 counted in place (the scans ask this every step); any
    // other level, after them in level order.
    int32_t ground = 0, raised = 0;
    std::map<uint32_t, int32_t> others;
    for (const GMapObjectBase* o : objects) {
        c.x += o->X;
        c.y += o->Y;
        if (o->MapLevel == 0)
            ++ground;
        else if (o->MapLevel == 1)
            ++raised;
        else
            ++others[o->MapLevel];
    }
    c.x /= static_cast<float>(objects.size());
    c.y /= static_cast<float>(objects.size());
    int32_t best = 0;
    // Only a strictly larger count replaces the best, and levels are offered in ascending order,
    // so the lower level wins a tie: levels 0, 0, 1, 1, 3 give counts 2, 2, 1 and the result is
    // level 0.
    auto consider = [&](uint32_t level, int32_t count) {
        if (count > best) {
            best = count;
            c.level = static_cast<int32_t>(level);
        }
    };
    consider(0, ground);
    consider(1, raised);
    for (const auto& [level, count] : others)
        consider(level, count);
    return c;
}


} // namespace

GBattalion::GBattalion(GScenario* scenario, GBattalionTemplate* t, int32_t player)
{
    // Without a scenario or a template there is no ID to draw and the battalion gets 0.
    Register(scenario, t, scenario && t ? scenario->NewMapObjectID(t->Name) : 0, player);
}

GBattalion::GBattalion(GScenario* scenario, GBattalionTemplate* t, uint32_t id, int32_t player)
{
    Register(scenario, t, id, player);
}

// The fields are filled before the battalion is entered in the scenario's table and the player's
// list, since the table finds battalions by ID. Without a scenario only the fields are set.
void GBattalion::Register(GScenario* scenario, GBattalionTemplate* t, uint32_t id, int32_t player)
{
    scenario_ = scenario;
    Template = t;
    ID = id;
    Player = player;
    if (t) {
        // Must come first: the fallback below takes the first formation, which is only valid when
        // the map has one.
        t->EnsureFormations();
        FormationKey = t->FindFormation(t->DefaultFormation) ? t->DefaultFormation : t->Formations.begin()->first;
        MemberCap = t->InitialMemberCap;
    }
    if (!scenario)
        return;
    scenario->Battalions().Insert(this);
    if (GPlayer* owner = scenario->Player(player))
        owner->AddBattalion(this);
}

GBattalion::~GBattalion()
{
    if (!scenario_)
        return;
    // Uses the current Player to find the list to leave, so a change of owner has to go through
    // SetPlayer; writing the field alone would leave the old owner with a dangling entry.
    if (GPlayer* owner = scenario_->Player(Player))
        owner->RemoveBattalion(this);
    scenario_->RemoveBattalionFromSelections(this);
    // The ID's entry is erased only if it is this object, so another battalion entered under the
    // same ID keeps its place.
    if (scenario_->Battalions().Find(ID) == this)
        scenario_->Battalions().Erase(ID);
}

GMapObjectBase* GBattalion::FindObject(uint32_t id) const
{
    return scenario_ && id ? scenario_->MapObjects().Find(id) : nullptr;
}

// Touches the member table only: the cap is not checked and the creature's own Battalion pointer
// is left to the caller. Adding a creature with a lower ID than the present leader makes it the
// leader.
void GBattalion::AddMember(GUnitCreature* creature)
{
    if (creature)
        Members[creature->ID] = creature;
}

void GBattalion::RemoveMember(GUnitCreature* creature)
{
    if (creature)
        Members.erase(creature->ID);
}

GBattalionLocation GBattalion::GetCenter() const
{
    std::vector<const GMapObjectBase*> members;
    for (const auto& [id, m] : Members)
        members.push_back(m);
    return mean_location(members);
}


GBattalionLocation GBattalion::GetTargetsCenter() const
{
    // Kept from call to call: the target scans ask this of every member.
    thread_local std::vector<const GMapObjectBase*> targets;
    targets.clear();
    for (const auto& [id, m] : Members) {
        const GMapObjectBase* current = m->CurrentTarget();
        // The second lookup by ID keeps only targets the scenario still holds, so outside a
        // scenario none count. A target shared by three members is pushed three times and pulls
        // the mean accordingly.
        const GMapObjectBase* t = current ? FindObject(current->ID) : nullptr;
        if (t && t->AsBI())
            targets.push_back(t);
    }
    return mean_location(targets);
}

bool GBattalion::AllMembersIdle() const
{
    // An action type of 0 passes as idle too, and so does a battalion without members.
    return std::all_of(Members.begin(), Members.end(), [](const auto& e) { return (e.second->Action.Type & ~idle) == 0; });
}

bool GBattalion::AnyMemberMoving() const
{
    // One moving bit on one member is enough; an empty battalion gives false.
    return std::any_of(Members.begin(), Members.end(), [](const auto& e) { return (e.second->Action.Type & moving) != 0; });
}

bool GBattalion::AnyMemberGarrisoned() const
{
    return std::any_of(Members.begin(), Members.end(),
                       [](const auto& e) { return (e.second->Flags & GMapObjectBase::Garrisoned) != 0; });
}

void GBattalion::SetMemberFlags(uint32_t bits, bool set)
{
    for (const auto& [id, m] : Members)
        m->Flags = set ? (m->Flags | bits) : (m->Flags & ~bits);
}

float GBattalion::GetFormationRadius() const
{
    const GBattalionTemplate* t = BattalionTemplate();
    const GUnitCreature* leader = Leader();
    if (!t || !leader)
        return 0.0f;
    const GFormation* points = t->FindFormation(FormationKey);
    float half_diagonal = 0.0f;
    if (points) {
        // Measured over as many points as there are members now, so the radius follows losses;
        // FormationMove measures the full formation instead.
        const GFormationBox box = FormationBox(*points, Members.size());
        // Half the diagonal is the circle around the box: extents 30 and 40 give 25. A leader with
        // collision radius 4 at scale 1.5 then adds 6, for 31.
        half_diagonal = std::sqrt(box.extent_x * box.extent_x + box.extent_y * box.extent_y) / 2.0f;
    }
    const GUnitCreatureTemplate* ct = creature_template(*leader);
    return half_diagonal + (ct ? ct->CollisionRadius : 0.0f) * larger_scale(*leader);
}

namespace {

// Each member's value clamped to 0 .. its own cap, summed.
template <class V, class C>
float clamped_sum(const std::map<uint32_t, GUnitCreature*>& members, V C::*value, V C::*cap)
{
    float sum = 0.0f;
    // The cap is raised to at least 0 because std::clamp needs its upper bound not below the lower
    // one. With a cap of 100, values of 130 and -5 add 100 and 0.
    for (const auto& [id, m] : members)
        sum += static_cast<float>(std::clamp(m->*value, V{0}, std::max(m->*cap, V{0})));
    return sum;
}

} // namespace

// Missing members count as dead: the whole is the leader's cap times the member cap.
float GBattalion::GetHealthFraction() const
{
    const GUnitCreature* leader = Leader();
    if (!leader)
        return 0.0f;
    // With a leader cap of 100 and a member cap of 10 the whole is 1000, so six members at 50 give
    // 0.3. A whole below 2 is replaced by 1, which avoids dividing by zero. The result may exceed
    // 1 when members have larger caps than the leader.
    const float whole = static_cast<float>(leader->HitPointCap) * static_cast<float>(MemberCap);
    return clamped_sum(Members, &GUnitCreature::HitPoints, &GUnitCreature::HitPointCap) / (whole < 2.0f ? 1.0f : whole);
}

float GBattalion::GetFatigueFraction() const
{
    const GUnitCreature* leader = Leader();
    if (!leader)
        return 0.0f;
    // Same scheme as the health fraction: absent members add nothing to the sum but still count in
    // the whole, and the divisor is at least 1.
    const float whole = leader->FatigueCap * static_cast<float>(MemberCap);
    return clamped_sum(Members, &GUnitCreature::Fatigue, &GUnitCreature::FatigueCap) / (whole > 1.0f ? whole : 1.0f);
}

void GBattalion::SetStance(int32_t stance)
{
    for (const auto& [id, m] : Members)
        m->SetStance(stance);
}

bool GBattalion::SetFormation(int32_t key)
{
    const GBattalionTemplate* t = BattalionTemplate();
    // Choosing the formation already in use also gives false, so true means the key changed.
    // Nobody moves here; FormationMove and GetFormationRadius read the new key when they next run.
    if (!t || !t->FindFormation(key) || key == FormationKey)
        return false;
    FormationKey = key;
    return true;
}

// Puts members straight onto the points of the template's first formation, whatever FormationKey
// says, facing from the old centre towards the new place, and sets them idle. No path is involved.
void GBattalion::SetLocation(const GBattalionLocation& l)
{
    const GBattalionTemplate* t = BattalionTemplate();
    const GFormation* points = t ? t->FirstFormation() : nullptr;
    if (!points || Members.empty())
        return;
    const GBattalionLocation c = GetCenter();
    float dx = l.x - c.x, dy = l.y - c.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // With no distance to cover there is no direction to normalise, so the group faces along +x.
    if (length > 0.0f) {
        dx /= length;
        dy /= length;
    } else {
        dx = 1.0f;
        dy = 0.0f;
    }
    size_t i = 0;
    for (const auto& [id, m] : Members) {
        // Members beyond the last formation point stay where they are, with their facing and
        // action unchanged.
        if (i == points->size())
            break;
        const GFormationPoint p = (*points)[i++];
        // Turns the point into the facing: p.x runs forward along (dx, dy) and p.y sideways along
        // (-dy, dx). Facing (0, 1), the point (10, 5) lands at l.x - 5, l.y + 10.
        m->SetLocation(l.x + p.x * dx - p.y * dy, l.y + p.x * dy + p.y * dx, static_cast<uint32_t>(l.level));
        m->Forward[0] = dx;
        m->Forward[1] = dy;
        m->Forward[2] = 0.0f;
        m->Forward2d[0] = dx;
        m->Forward2d[1] = dy;
        m->SetIdle();
    }
}

// Hands the members' positions and the formation's points to the path solver, then copies each
// solved path onto its member. It gives no orders; the callers do that from the path ends. On
// failure the members keep the paths they had.
bool GBattalion::FormationMove(const GBattalionLocation& l, float direction_x, float direction_y)
{
    const GBattalionTemplate* t = BattalionTemplate();
    GUnitCreature* leader = Leader();
    if (!t || !leader || !leader->Map || !leader->Map->PathMap)
        return false;
    const GFormation* points = t->FindFormation(FormationKey);
    if (!points)
        return false;
    std::vector<gpath_formation_slot> slots;
    for (const auto& [id, m] : Members) {
        gpath_formation_slot s;
        s.member = m;
        s.x = m->X;
        s.y = m->Y;
        s.level = static_cast<int32_t>(m->MapLevel);
        slots.push_back(std::move(s));
    }
    // The box covers the whole formation, not just the points the present members will fill.
    const GFormationBox box = FormationBox(*points, points->size());
    cset_formation placer;
    placer.facing_x = direction_x;
    placer.facing_y = direction_y;
    // A pointer into the template's own points, so the formation must not change while the solver
    // runs.
    placer.next_point = points->data();
    placer.point_count = points->size();
    placer.min_x = box.min_x;
    placer.min_y = box.min_y;
    placer.extent_x = box.extent_x;
    placer.extent_y = box.extent_y;
    uint32_t low = 0, high = 0;
    // The leader's mask and radius stand for the whole group, so one passage test serves all
    // slots.
    passage_mask(*leader, low, high);
    const GUnitCreatureTemplate* ct = creature_template(*leader);
    const float radius = (ct ? ct->PathingRadius : 8.0f) * larger_scale(*leader);
    // Note the argument order: the extent in y goes before the extent in x.
    if (!leader->Map->PathMap->solve_formation_path(l.x, l.y, l.level, low, high, box.extent_y, box.extent_x,
                                                    placer, slots, radius))
        return false;
    for (gpath_formation_slot& s : slots) {
        // The cast back is valid because the slots were filled from Members above.
        auto* m = static_cast<GUnitCreature*>(s.member);
        m->Path.clear();
        for (const gpath_point& p : s.path)
            m->Path.push_back({p.x, p.y, p.level, p.kind, p.teleporter_owner, static_cast<uint32_t>(p.teleporter_wait)});
        // A member left without a path gets no end facing here, and path_ends skips it, so it
        // receives no order.
        if (!m->Path.empty()) {
            m->PathEndFacing[0] = direction_x;
            m->PathEndFacing[1] = direction_y;
        }
    }
    return true;
}

namespace {

// Holds the end by value, so it stays usable if an order changes the member's path or removes the
// member.
struct path_end {
    uint32_t id;
    gpath_point end;
};

// The members that got a path, by ID: an order handler may remove members
// while later ones are ordered.
std::vector<path_end> path_ends(const std::map<uint32_t, GUnitCreature*>& members)
{
    std::vector<path_end> out;
    for (const auto& [id, m] : members)
        if (!m->Path.empty()) {
            const GCreaturePathNode& n = m->Path.back();
            out.push_back({id, {n.x, n.y, n.level, n.kind, n.owner, static_cast<int32_t>(n.wait)}});
        }
    return out;
}

} // namespace

void GBattalion::MoveTo(const GBattalionLocation& l, bool run, bool attack_on_sight, uint32_t formation_id)
{
    // Order state is recorded before the path is tried, so it is replaced even when no path is
    // found. Clearing TargetID ends an earlier attack order.
    OrderLocation = l;
    TargetID = 0;
    if (!FormationMove(l, 0.0f, 0.0f))
        return;
    for (const path_end& e : path_ends(Members)) {
        const auto found = Members.find(e.id);
        if (found != Members.end())
            found->second->MoveTo(e.end.x, e.end.y, e.end.level, run, attack_on_sight, formation_id);
    }
}

namespace {

// A walk mesh of a unit object under the point: the formation faces across
// the mesh's longer side and stands centred on its axis, so on a wall its rows
// run along the wall.
bool AlignOnWalkMesh(const GBattalion& battalion, const gpathmap& paths, const GFormation& points,
                     GBattalionLocation& l, float& dx, float& dy)
{
    uint32_t owner = 0;
    // NaN means no walk mesh at this point and level; owner 0 means the mesh belongs to no object.
    // On every false return l, dx and dy are untouched, so the caller can ignore the result.
    if (std::isnan(paths.walk_mesh_height(l.x, l.y, l.level, owner, {})) || owner == 0)
        return false;
    GMapObjectBase* object = battalion.FindObject(owner);
    if (!object || !object->AsUnit())
        return false;
    const gpath_mesh_instance* placed = nullptr;
    paths.quadtree.for_each_instance([&](const gpath_mesh_instance& i) {
        // The scan has no early exit, so the check on placed keeps the first match.
        if (!placed && i.object_id == owner && i.mesh)
            placed = &i;
    });
    if (!placed)
        return false;
    const cpath_vec3& lo = placed->mesh->bounds_min;
    const cpath_vec3& hi = placed->mesh->bounds_max;
    const gpath_transform& m = placed->transform;
    const bool wide_in_x = hi.x - lo.x > hi.y - lo.y;
    // Takes the transform's column for the shorter local axis. A mesh 40 wide in x and 6 in y uses
    // the y column, so an unrotated one gives the facing (0, 1), across its length.
    float ax = wide_in_x ? m[0][1] : m[0][0], ay = wide_in_x ? m[1][1] : m[1][0];
    const float length = std::sqrt(ax * ax + ay * ay);
    // Written as a negation so that NaN is rejected along with zero, before the divisions.
    if (!(length > 0.0f))
        return false;
    ax /= length;
    ay /= length;
    const cpath_vec3 centre =
        placed->to_world({(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f});
    const GFormationBox box = FormationBox(points, points.size());
    // The shift is measured along the facing only, so the ordered position along the longer side
    // is kept.
    const float shift = ax * (centre.x - l.x) + ay * (centre.y - l.y) + box.min_x + box.extent_x * 0.5f;
    l.x += ax * shift;
    l.y += ay * shift;
    dx = ax;
    dy = ay;
    return true;
}

} // namespace

void GBattalion::TaskToLocation(const GBattalionLocation& location, bool run, uint32_t formation_id,
                                float direction_x, float direction_y)
{
    // A copy, because the alignment may move the point and turn the direction; the aligned point
    // is what OrderLocation then records.
    GBattalionLocation l = location;
    const GBattalionTemplate* t = BattalionTemplate();
    const GUnitCreature* leader = Leader();
    const GFormation* points = t ? t->FindFormation(FormationKey) : nullptr;
    if (points && leader && leader->Map && leader->Map->PathMap)
        AlignOnWalkMesh(*this, *leader->Map->PathMap, *points, l, direction_x, direction_y);
    OrderLocation = l;
    TargetID = 0;
    if (!FormationMove(l, direction_x, direction_y))
        return;
    for (const path_end& e : path_ends(Members)) {
        const auto found = Members.find(e.id);
        if (found != Members.end())
            found->second->ClickOnLocation(e.end.x, e.end.y, e.end.level, run, formation_id);
    }
}

// For a box, the point is expressed in the box's own axes (a along the heading, b across it),
// brought to the outline there and turned back into world coordinates.
GBattalionLocation NearestOutlinePoint(const GUnitObject& target, float x, float y)
{
    const GUnitObjectTemplate* t = target.UnitTemplate();
    GBattalionLocation out{target.X, target.Y, static_cast<int32_t>(target.MapLevel)};
    if (t && t->CollisionShape == GUnitObjectTemplate::box_shape) {
        const float f[2] = {target.Forward2d[0], target.Forward2d[1]};
        const float s[2] = {-f[1], f[0]};
        const float ox = t->CollisionOffset[0] * target.Scale[0], oy = t->CollisionOffset[1] * target.Scale[1];
        // The collision offset is turned with the heading, so the box centre may differ from the
        // object's position.
        const float cx = target.X + ox * f[0] + oy * s[0], cy = target.Y + ox * f[1] + oy * s[1];
        const float hx = t->CollisionWidth * target.Scale[0], hy = t->CollisionLength * target.Scale[1];
        float a = (x - cx) * f[0] + (y - cy) * f[1];
        float b = (x - cx) * s[0] + (y - cy) * s[1];
        if (std::fabs(a) <= hx && std::fabs(b) <= hy) {
            // Inside: out through the nearest side.
            if (hx - std::fabs(a) < hy - std::fabs(b))
                a = a < 0.0f ? -hx : hx;
            else
                b = b < 0.0f ? -hy : hy;
        } else {
            // Outside, clamping both axes gives the nearest point: for half sizes 10 and 5, (20,
            // 3) becomes (10, 3) and (20, 9) the corner (10, 5).
            a = std::clamp(a, -hx, hx);
            b = std::clamp(b, -hy, hy);
        }
        out.x = cx + a * f[0] + b * s[0];
        out.y = cy + a * f[1] + b * s[1];
        return out;
    }
    float dx = x - target.X, dy = y - target.Y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A point exactly at the target's centre has no direction, so +x is used.
    dx = length > 0.0f ? dx / length : 1.0f;
    dy = length > 0.0f ? dy / length : 0.0f;
    const float r = t ? t->CollisionRadius : 0.0f;
    out.x = target.X + dx * r;
    out.y = target.Y + dy * r;
    return out;
}

std::vector<uint32_t> GBattalion::MembersNearestTo(float x, float y) const
{
    std::vector<std::pair<float, uint32_t>> order;
    // Squared distances sort the same way as real ones. Pairs enter in ID order and the sort is
    // stable, which keeps ties in ID order.
    for (const auto& [id, m] : Members)
        order.emplace_back((m->X - x) * (m->X - x) + (m->Y - y) * (m->Y - y), id);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<uint32_t> ids;
    for (const auto& [d, id] : order)
        ids.push_back(id);
    return ids;
}

bool GBattalion::PassableNear(GBattalionLocation& point) const
{
    const GUnitCreature* leader = Leader();
    if (!leader || !leader->Map || !leader->Map->PathMap)
        return false;
    const GUnitCreatureTemplate* ct = creature_template(*leader);
    gpath_location p{point.x, point.y, point.level};
    // Searches with the leader's scaled pathing radius, up to 1024. The point is changed only on
    // success, and only in x and y; the caller's level stands.
    if (!leader->Map->PathMap->find_nearest_passable(p, (ct ? ct->PathingRadius : 8.0f) * larger_scale(*leader),
                                                     1024.0f))
        return false;
    point.x = p.x;
    point.y = p.y;
    return true;
}

namespace {

// Distance at which a group charges instead of marching. With r1 = 20, r2 = 60, f = 5 and third =
// 7.5 the candidates are 50, 10 and 7.5, so it is 50. With f = 40 and third = 46 both ranges go
// negative and third decides.
float reach_of(float r1, float r2, float f, float third)
{
    return std::max({r2 - 2.0f * f, r1 - 2.0f * f, third});
}

} // namespace

bool GBattalion::TaskToObject(GUnitBI* target, bool run)
{
    GUnitCreature* leader = Leader();
    if (!target || !leader)
        return false;
    // Saved before any order runs, since a handler may remove the target; the loops below look it
    // up again by this ID.
    const uint32_t target_id = target->ID;
    TargetID = target_id;
    // Only the level is overwritten; x and y keep the values of the last location order.
    OrderLocation.level = -1;
    // A creature that belongs to a battalion stands for all of it, so the order goes on to the
    // whole group while TargetID keeps the clicked creature's ID.
    if (GUnitCreature* c = target->AsCreature(); c && c->Battalion) {
        const std::shared_ptr<GBattalion> other = c->Battalion;  // held while its members are ordered
        return TaskToBattalion(other.get(), run);
    }
    const float r1 = 2.0f * leader->EffectiveRange(), r2 = 2.0f * leader->GetSightRange();
    const float f = GetFormationRadius();
    const GBattalionLocation c = GetCenter();
    const float tx = target->X, ty = target->Y;
    const auto level = static_cast<int32_t>(target->MapLevel);
    GBattalionLocation approach;
    const WeaponData* weapon = leader->CurrentWeapon();
    if (target->IsCreature() || (weapon && weapon->Type == 3)) {
        const GUnitObjectTemplate* tt = target->UnitTemplate();
        const float own = (tt ? tt->CollisionRadius : 0.0f) * std::max(target->Scale[0], target->Scale[1]);
        // The last term is the target's own radius plus 1.1 times the formation radius, so reach
        // stays positive for a group of some size and the division by d below is not met with d =
        // 0.
        const float reach = reach_of(r1, r2, f, own + 1.1f * f);
        const float dx = c.x - tx, dy = c.y - ty, d = std::sqrt(dx * dx + dy * dy);
        if (d <= reach) {
            bool any = false;
            for (uint32_t id : MembersNearestTo(tx, ty)) {
                const auto m = Members.find(id);
                GMapObjectBase* t = FindObject(target_id);
                // The call stands before || any on purpose: the other way round, the first success
                // would stop the remaining members from being ordered.
                if (m != Members.end() && t)
                    any = m->second->ChargeObject(t, run, true, false) || any;
            }
            return any;
        }
        // The point on the line from target to group centre at exactly reach: 80 away with a reach
        // of 50, the group closes 30.
        approach = {tx + dx / d * reach, ty + dy / d * reach, level};
    } else {
        approach = NearestOutlinePoint(*target, c.x, c.y);
    }
    approach.level = level;
    // Still true when no approach point or path is found: the order counts as taken and TargetID
    // stays set.
    if (!PassableNear(approach) || !FormationMove(approach, 0.0f, 0.0f))
        return true;
    for (const path_end& e : path_ends(Members)) {
        const auto m = Members.find(e.id);
        GMapObjectBase* t = FindObject(target_id);
        if (m != Members.end() && t)
            m->second->MoveToTarget(e.end, t, run, true, false);
    }
    return true;
}

// Same choice as in TaskToObject, measured between the two centres. The target must stay alive
// through the charge loop; TaskToObject holds a shared pointer for that. A direct call leaves
// TargetID as it was.
bool GBattalion::TaskToBattalion(GBattalion* target, bool run)
{
    GUnitCreature* leader = Leader();
    if (!target || !leader || target->Members.empty())
        return false;
    const float r1 = 2.0f * leader->EffectiveRange(), r2 = 2.0f * leader->GetSightRange();
    const float f = GetFormationRadius();
    // Both formation radii enter the last term, so two large groups charge before their outlines
    // meet.
    const float reach = reach_of(r1, r2, f, 1.1f * f + target->GetFormationRadius());
    const GBattalionLocation c = GetCenter();
    const GBattalionLocation t = target->GetCenter();
    const float dx = c.x - t.x, dy = c.y - t.y, d = std::sqrt(dx * dx + dy * dy);
    if (d <= reach) {
        bool any = false;
        for (uint32_t id : MembersNearestTo(t.x, t.y)) {
            const auto m = Members.find(id);
            if (m != Members.end())
                any = m->second->ChargeBattalion(target, run, true, false) || any;
        }
        return any;
    }
    GBattalionLocation approach{t.x + dx / d * reach, t.y + dy / d * reach, t.level};
    // The paths are already on the members at this point; without a scenario or with EnableUnitAI
    // off they get no target order, yet the result is true.
    if (!PassableNear(approach) || !FormationMove(approach, 0.0f, 0.0f) || !scenario_ ||
        !scenario_->Settings().EnableUnitAI)
        return true;
    // Each member heads for its slot with the battalion as its target; the
    // order may run handlers that remove members or the target battalion.
    const uint32_t target_id = target->ID;
    for (const path_end& e : path_ends(Members)) {
        const auto m = Members.find(e.id);
        GUnitCreature* c = m == Members.end() ? nullptr : m->second;
        // No object is passed as target; the battalion's ID is written into the action instead,
        // and only for members that accepted the order.
        if (c && c->MoveToTarget(e.end, nullptr, run, true, false))
            c->Action.TargetBattalionID = target_id;
    }
    return true;
}

namespace {

// The leader's point when the new member fits there, else a free reachable
// place near it; the member stays where it was made when neither exists.
void place_spawned(GAIMap& map, GUnitCreature& member, const GUnitCreature& leader)
{
    gpath_location p{leader.X, leader.Y, static_cast<int32_t>(leader.MapLevel)};
    const uint64_t mask = member.PathBlockerMask();
    // Asks for a way from the point to itself, which tests whether the new member can stand there
    // with its own blocker mask and radius.
    if (!map.PathMap || !map.PathMap->can_reach(p, p, static_cast<uint32_t>(mask), static_cast<uint32_t>(mask >> 32),
                                                0, member.PathRadius()))
        return;
    const GUnitCreatureTemplate* t = creature_template(member);
    const float radius = (t ? t->CollisionRadius : 0.0f) * larger_scale(member);
    if (!map.ObjectFits(&member, p)) {
        // The start is copied because p is also the argument that receives the place found.
        const gpath_location reference = p;
        if (!map.FindPlacement(&member, 0, reference, p, radius, 32))
            return;
    }
    member.SetLocation(p.x, p.y, static_cast<uint32_t>(p.level));
    // The spot is taken from now on: later spawns and placements see it.
    if (member.Dest)
        member.Dest->MoveTo(map, p.x, p.y, p.level, &member);
}

} // namespace

GUnitCreature* GBattalion::SpawnMember(LuaState* L)
{
    GBattalionTemplate* t = BattalionTemplate();
    GUnitCreature* leader = Leader();
    // The count is compared as a signed number, so a negative cap reads as full rather than as a
    // huge limit.
    if (!t || !leader || !leader->Map || static_cast<int64_t>(Members.size()) >= MemberCap)
        return nullptr;
    const uint32_t id = scenario_ ? scenario_->NewMapObjectID(t->Name) : 0;
    if (!id)
        return nullptr;
    // Held while the new member's creation handler runs.
    const std::shared_ptr<GBattalion> self = leader->Battalion;
    // Creating the object can run script code that removes the leader, so its ID is kept and the
    // pointer is fetched again afterwards.
    const uint32_t leader_id = leader->ID;
    GAIMap& map = *leader->Map;
    // The new member stands where the leader does, facing as it does.
    GMapObjectBase* made = map.NewObject(L, t, id, leader->X, leader->Y, leader->MapLevel, leader->Hover,
                                         leader->Forward, leader->Up, leader->GetPlayer());
    GUnitCreature* member = made ? made->AsCreature() : nullptr;
    const auto still = Members.find(leader_id);
    // If the leader is gone by then, the creature is returned as made, but it has not joined the
    // battalion or taken over any caps.
    if (!member || still == Members.end())
        return member;
    leader = still->second;
    Members[member->ID] = member;
    member->Battalion = self;
    // The member starts at full health with the leader's cap, whatever its own template gave it,
    // so the health fraction's whole still fits.
    member->HitPointCap = member->HitPoints = leader->HitPointCap;
    member->FatigueCap = leader->FatigueCap;
    place_spawned(map, *member, *leader);
    return member;
}

bool GBattalion::SetPlayer(int32_t player)
{
    if (player < 0 || player >= 30)
        return false;
    // The old owner is looked up and left before Player changes, because that field is the only
    // record of which list holds the battalion. Members switch next, and the new owner is told
    // last, when the group already belongs to it.
    GPlayer* owner = scenario_ ? scenario_->Player(Player) : nullptr;
    if (owner)
        owner->RemoveBattalion(this);
    if (scenario_)
        scenario_->RemoveBattalionFromSelections(this);
    Player = player;
    for (const auto& [id, m] : Members)
        m->SetPlayer(player);
    if (GPlayer* next = scenario_ ? scenario_->Player(Player) : nullptr)
        next->AddBattalion(this);
    return true;
}
