// Creature movement: paths, following them, facing and the destination record.
#include "game/unit_creature.h"

#include "scenario/ai_map.h"
#include "scenario/map_sector.h"

#include <algorithm>
#include <cmath>

void GCreatureDest::Link(GAIMap& map)
{
    if (GAIMapSector* s = map.SectorAt(x, y))
        s->LinkDest(this);
}

void GCreatureDest::MoveTo(GAIMap& map, float to_x, float to_y, int32_t to_level, GUnitCreature* creature)
{
    GAIMapSector* target = map.SectorAt(to_x, to_y);
    if (!target)
        return;
    if (sector)
        sector->UnlinkDest(this);
    x = to_x;
    y = to_y;
    level = to_level;
    target->LinkDest(this);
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

int32_t GUnitCreature::PathSizeClass() const
{
    const float r = PathRadius() * 0.125f;
    // NaN and negative radii are the smallest class.
    if (!(r >= 1.0f))
        return 1;
    return r >= 4.0f ? 4 : static_cast<int32_t>(r);
}

uint64_t GUnitCreature::PathBlockerMask() const
{
    const GUnitCreatureTemplate* t = CreatureTemplate();
    // A large or negative subtype stays inside the 64-bit mask.
    const int64_t sub = t ? ((static_cast<int64_t>(t->SubType) % 32) + 32) % 32 : 0;
    const uint64_t player = Player >= 0 && Player < 64 ? uint64_t(1) << Player : 0;
    return (uint64_t(1) << (sub + 9)) | player;
}

bool GUnitCreature::FindPath(float x, float y, int32_t level, bool manual)
{
    if (!(Flags & BlocksPath)) {
        Path.assign(1, GCreaturePathNode{x, y, level});
        return true;
    }
    const bool same_goal = !Path.empty() && Path.back().x == x && Path.back().y == y && Path.back().level == level;
    if (!same_goal)
        // The grid search for creatures that block the path is not wired yet.
        Path.clear();
    if (Path.empty())
        return false;
    MoveDestTo(Path.back().x, Path.back().y, Path.back().level);
    return true;
}

bool GUnitCreature::FollowPath(float speed)
{
    if (Path.empty() || WalkSpeed <= 0.0f || (Flags & Static))
        return false;
    float left = speed * 0.25f;
    if (!(left > 0.0f))
        return true;
    float px = X, py = Y;
    int32_t level = static_cast<int32_t>(MapLevel);
    size_t passed = 0;
    while (passed < Path.size()) {
        const GCreaturePathNode& node = Path[passed];
        const float dx = node.x - px, dy = node.y - py;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d <= left) {
            px = node.x;
            py = node.y;
            level = node.level;
            left -= d;
            ++passed;
            continue;
        }
        px += dx * (left / d);
        py += dy * (left / d);
        break;
    }
    if (passed == Path.size() && (PathEndFacing[0] != 0.0f || PathEndFacing[1] != 0.0f)) {
        Forward[0] = PathEndFacing[0];
        Forward[1] = PathEndFacing[1];
        Forward[2] = 0.0f;
        const float d = std::hypot(Forward[0], Forward[1]);
        Forward2d[0] = Forward[0] / d;
        Forward2d[1] = Forward[1] / d;
    }
    Path.erase(Path.begin(), Path.begin() + static_cast<std::ptrdiff_t>(passed));
    PositionEnd[0] = px;
    PositionEnd[1] = py;
    MapLevel = static_cast<uint32_t>(std::max(level, 0));
    return true;
}

bool GUnitCreature::PathStep(LuaState* L, float speed)
{
    const float from[2] = {X, Y};
    if (FollowPath(speed)) {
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
    if (!(d > 0.0f))
        return;
    Forward[0] = dx / d;
    Forward[1] = dy / d;
    Forward[2] = 0.0f;
    Forward2d[0] = Forward[0];
    Forward2d[1] = Forward[1];
}
