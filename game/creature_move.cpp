// Creature movement: paths, following them, facing and the destination record.
#include "game/unit_creature.h"
#include "game/step.h"

#include "scenario/ai_map.h"
#include "scenario/map_sector.h"

#include <algorithm>
#include <cmath>

// Turns a goal into Path nodes and uses them up step by step. FindPath fills Path, by a grid
// search or with one straight node, and PathStep walks it through FollowPath, which crosses
// portals within reach and lets AdvanceAlongPath spend the remaining distance. A step sets
// PositionEnd and the facing and leaves X and Y alone, except at portals, which move the creature
// at once. An empty Path is the shared sign that the walk is over, so clearing it ends the walk.
void GCreatureDest::Link(GAIMap& map)
{
    if (GAIMapSector* s = map.SectorAt(x, y))
        s->LinkDest(this);
}

void GCreatureDest::MoveTo(GAIMap& map, float to_x, float to_y, int32_t to_level, GUnitCreature* creature)
{
    GAIMapSector* target = map.SectorAt(to_x, to_y);
    // Off the map nothing changes: the record keeps its old spot and list.
    if (!target)
        return;
    // Level 1 has its own list and all other levels share list 0, so going from level 0 to 2 keeps
    // the list while 0 to 1 changes it.
    const auto list_of = [](int32_t l) { return l == 1 ? 1 : 0; };
    if (sector == target && list_of(level) == list_of(to_level)) {
        // Same list: it keeps its place.
        x = to_x;
        y = to_y;
        level = to_level;
        GCreatureDestList& list = target->dests[list_of(level)];
        list.changed = 1;
        list.bounds.Grow(x - radius, y - radius, x + radius, y + radius);
    } else {
        // The record leaves its old list while x, y and level still describe the old spot, and
        // joins the new one after they are overwritten.
        if (sector)
            sector->UnlinkDest(this);
        x = to_x;
        y = to_y;
        level = to_level;
        target->LinkDest(this);
    }
    if (creature)
        creature->DestLinked = true;
}

void GCreatureDest::Unlink(GAIMap&, GUnitCreature* creature)
{
    if (sector)
        sector->UnlinkDest(this);
    sector = nullptr;
    if (creature)
        creature->DestLinked = false;
}

float GUnitCreature::PathRadius() const
{
    const GUnitCreatureTemplate* t = CreatureTemplate();
    return t ? t->PathingRadius * std::max(Scale[0], Scale[1]) : 0.0f;
}

// One class per 8 units of radius, rounded down and held within 1 to 4: radius 20 gives 2.5 and so
// class 2, radius 40 gives 5 and so class 4. Huge radii are caught before the integer cast.
int32_t GUnitCreature::PathSizeClass() const
{
    const float r = PathRadius() * 0.125f;
    // NaN and negative radii are the smallest class.
    if (!(r >= 1.0f))
        return 1;
    return r >= 4.0f ? 4 : static_cast<int32_t>(r);
}

// The subtype, wrapped to 0 to 31, sets one of bits 9 to 40; a player from 0 to 63 sets the bit of
// its own number. Subtype 5 of player 2 gives bits 14 and 2, subtype -1 gives bit 40.
uint64_t GUnitCreature::PathBlockerMask() const
{
    const GUnitCreatureTemplate* t = CreatureTemplate();
    // A large or negative subtype stays inside the 64-bit mask.
    const int64_t sub = t ? ((static_cast<int64_t>(t->SubType) % 32) + 32) % 32 : 0;
    const uint64_t player = Player >= 0 && Player < 64 ? uint64_t(1) << Player : 0;
    return (uint64_t(1) << (sub + 9)) | player;
}

namespace {

struct BlockerMask {
    uint32_t low, high;
};

BlockerMask SplitMask(uint64_t mask)
{
    return {static_cast<uint32_t>(mask), static_cast<uint32_t>(mask >> 32)};
}

float Distance(float ax, float ay, float bx, float by)
{
    const float dx = bx - ax, dy = by - ay;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace

bool PortalOwnerAccepts(const GMapObjectBase& asker, uint32_t owner_id, bool manual)
{
    GMapObjectBase* found = asker.FindObject(owner_id);
    const GUnitBI* owner = found ? found->AsBI() : nullptr;
    return owner && owner->HasPortalRoom(manual ? 1 : 0);
}

// The grid search from the nearest passable cell to the goal's cell; the
// nodes go to Path, the last one at the exact goal.
bool GUnitCreature::SearchPath(float x, float y, int32_t level, bool manual)
{
    if (!Map || !Map->PathMap)
        return false;
    const gpathmap& paths = *Map->PathMap;
    const int32_t size = PathSizeClass();
    cpath_level_cell start{gpathmap::to_cell(X), gpathmap::to_cell(Y), static_cast<int32_t>(MapLevel)};
    if (!paths.core.find_nearest_passable(start, size, 256))
        return false;
    const cpath_level_cell goal{gpathmap::to_cell(x), gpathmap::to_cell(y), level};
    const BlockerMask mask = SplitMask(PathBlockerMask());
    // Kept per thread so that searches reuse the memory; without the clearing, an earlier search's
    // cells could remain.
    thread_local cpath_path cells;
    thread_local std::vector<gpath_point> points;
    cells.clear();
    points.clear();
    paths.core.find_path(start, goal, static_cast<uint8_t>(size), mask.low, mask.high, manual ? 1 : 0, cells);
    if (cells.size() <= 1)
        return false;
    paths.to_world_path(cells, points);
    const bool at_start = cells.front().x == start.x && cells.front().y == start.y && cells.front().level == start.level;
    for (size_t i = at_start ? 1 : 0; i < points.size(); ++i) {
        const gpath_point& p = points[i];
        Path.push_back({p.x, p.y, p.level, p.kind, p.teleporter_owner, static_cast<uint32_t>(p.teleporter_wait)});
    }
    // FindPath compares the last node with the goal by ==, so without the exact values here a
    // repeated order could be searched anew.
    Path.back().x = x;
    Path.back().y = y;
    return true;
}

bool GUnitCreature::FindPath(float x, float y, int32_t level, bool manual)
{
    if (!(Flags & BlocksPath)) {
        Path.assign(1, GCreaturePathNode{x, y, level});
        return true;
    }
    // Asking again for the present goal keeps the remaining nodes and PathEndFacing. A new goal
    // drops both first, so a failed search leaves Path empty.
    const bool same_goal = !Path.empty() && Path.back().x == x && Path.back().y == y && Path.back().level == level;
    if (!same_goal) {
        Path.clear();
        PathEndFacing[0] = PathEndFacing[1] = 0.0f;
        if (!SearchPath(x, y, level, manual))
            return false;
    }
    // Only a manual order asks, and only the first owned portal; later ones on the path are not
    // checked here.
    if (manual)
        for (const GCreaturePathNode& node : Path)
            if (node.kind == GCreaturePathNode::portal && node.owner) {
                if (!PortalOwnerAccepts(*this, node.owner, true))
                    return false;
                break;
            }
    MoveDestTo(Path.back().x, Path.back().y, Path.back().level);
    return true;
}

// Hands the creature through the portal node: the nodes up to it go, its
// wait moves to the next one. True when the walk goes on from (px, py).
bool GUnitCreature::CrossPortal(size_t node, float& px, float& py)
{
    // A copy, since the erase below would leave a reference into Path dangling.
    const GCreaturePathNode portal = Path[node];
    if (node + 1 < Path.size())
        Path[node + 1].wait = portal.wait;
    Path.erase(Path.begin(), Path.begin() + static_cast<std::ptrdiff_t>(node + 1));
    if (portal.owner) {
        // The owner takes the creature in at the map's tick.
        X = portal.x;
        Y = portal.y;
        MapLevel = static_cast<uint32_t>(std::max(portal.level, 0));
        if (Map)
            Map->CreatureGrid.Moved(this);
        if (Map)
            Map->GarrisonRequests.emplace_back(portal.owner, ID);
        return false;
    }
    gpath_location spot{portal.x, portal.y, portal.level};
    if (!Map || !Map->FindFreeSpotNear(this, spot, FootprintRadius()))
        return false;
    X = px = spot.x;
    Y = py = spot.y;
    MapLevel = static_cast<uint32_t>(std::max(portal.level, 0));
    Map->CreatureGrid.Moved(this);
    // If the nodes left over still end at Dest, FindPath keeps them. If the portal was the last
    // node, Path is empty and gets built again from the exit.
    return Dest && FindPath(Dest->x, Dest->y, Dest->level, (Action.Flags & GCreatureAction::Manual) != 0);
}

bool GUnitCreature::FollowPath(float speed)
{
    if (Path.empty() || WalkSpeed <= 0.0f || (Flags & Static))
        return false;
    const float budget = speed * step_seconds;
    const bool blocks = (Flags & BlocksPath) && Map && Map->PathMap;
    if (blocks && Dest) {
        const gpath_location here{X, Y, static_cast<int32_t>(MapLevel)};
        const gpath_location there{Dest->x, Dest->y, Dest->level};
        const BlockerMask mask = SplitMask(PathBlockerMask());
        // An unreachable goal clears Path, which PathStep takes as the end of the walk, not as
        // being stuck. From an impassable spot the test is skipped.
        if (Map->PathMap->is_passable(here, PathRadius()) &&
            !Map->PathMap->can_reach(here, there, mask.low, mask.high, 0, PathRadius())) {
            Path.clear();
            return false;
        }
    }
    // Walk the budget ahead for portals; past one only the rest of it remains.
    float left = budget, allowed = budget, px = X, py = Y;
    size_t node = 0;
    while (node < Path.size()) {
        const GCreaturePathNode& n = Path[node];
        if (n.kind == GCreaturePathNode::portal) {
            const bool owned = n.owner != 0;
            if (!CrossPortal(node, px, py))
                return owned; // an owner takes the creature in
            // With a budget of 2 and 1.5 spent on the nodes before the portal, 0.5 remains beyond
            // it. Counting restarts at 0 because CrossPortal erased the nodes up to the portal.
            allowed = left;
            node = 0;
            continue;
        }
        const float d = Distance(px, py, n.x, n.y);
        if (d > left)
            break;
        left -= d;
        px = n.x;
        py = n.y;
        ++node;
    }
    allowed = FriendlySlowDown(allowed);
    float point[2] = {X, Y};
    int32_t level = static_cast<int32_t>(MapLevel);
    size_t passed = 0;
    if (allowed > 0.0f && !Path.empty()) {
        const float start[2] = {X, Y};
        const bool open = AdvanceAlongPath(start, point, level, passed, allowed);
        // Reached nodes go even when the end is held by fighters; Path is then empty and PathStep
        // reports the walk as over.
        Path.erase(Path.begin(), Path.begin() + static_cast<std::ptrdiff_t>(passed));
        if (!open)
            return false;
    }
    PositionEnd[0] = point[0];
    PositionEnd[1] = point[1];
    MapLevel = static_cast<uint32_t>(std::max(level, 0));
    return true;
}

// Spends distance node by node: with 5 to spend and nodes 3 and then 4 away, it passes the first
// and stops halfway to the second. The end checks run only once the last node is reached.
bool GUnitCreature::AdvanceAlongPath(const float start[2], float point[2], int32_t& level, size_t& node,
                                     float distance)
{
    while (node < Path.size()) {
        const GCreaturePathNode& n = Path[node];
        const float d = Distance(point[0], point[1], n.x, n.y);
        if (d > distance) {
            point[0] += (n.x - point[0]) * (distance / d);
            point[1] += (n.y - point[1]) * (distance / d);
            return true;
        }
        point[0] = n.x;
        point[1] = n.y;
        level = n.level;
        distance -= d;
        ++node;
    }
    if (EndHeldByFighters(point, level)) {
        point[0] = start[0];
        point[1] = start[1];
        return false;
    }
    if (PathEndFacing[0] != 0.0f || PathEndFacing[1] != 0.0f) {
        Forward[0] = PathEndFacing[0];
        Forward[1] = PathEndFacing[1];
        Forward[2] = 0.0f;
    }
    return true;
}

// True means the walk is over. The step that uses up the path still returns false; the next one
// finds Path empty and returns true. A failure with nodes left goes to OnStuck.
bool GUnitCreature::PathStep(LuaState* L, float speed)
{
    const float from[2] = {X, Y};
    if (FollowPath(speed)) {
        // On arrival the end facing of a formation move holds.
        if (Path.empty() && (PathEndFacing[0] != 0.0f || PathEndFacing[1] != 0.0f)) {
            const float to[2] = {from[0] + PathEndFacing[0], from[1] + PathEndFacing[1]};
            FaceTowards(from, to);
        } else
            FaceTowards(from, PositionEnd);
        return false;
    }
    if (Path.empty())
        return true;
    OnStuck(L);
    return false;
}

void GUnitCreature::FaceTowards(const float from[2], const float to[2])
{
    const float dx = to[0] - from[0], dy = to[1] - from[1];
    const float d = std::sqrt(dx * dx + dy * dy);
    // Also catches NaN; the old facing stays when there is no direction to take.
    if (!(d > 0.0f))
        return;
    Forward[0] = dx / d;
    Forward[1] = dy / d;
    Forward[2] = 0.0f;
    Forward2d[0] = Forward[0];
    Forward2d[1] = Forward[1];
}
