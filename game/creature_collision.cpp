// How creatures make room for each other: a walker slows down behind friends
// going its way, stops short of a path end held by fighters, and is pushed
// aside by fighting creatures. Every search is the map's creature search,
// which finds nothing for a creature that does not block the path map.
#include "game/unit_creature.h"
#include "game/step.h"

#include "scenario/ai_map.h"

#include <algorithm>
#include <cmath>

namespace {

float LargerScaleOf(const GUnitCreature& c) { return std::max(c.Scale[0], c.Scale[1]); }

float FollowingReach(const GUnitCreature& c)
{
    const GUnitCreatureTemplate* t = c.CreatureTemplate();
    return t ? t->FollowingDistance * LargerScaleOf(c) : 0.0f;
}

bool IsHeavy(const GUnitCreature& c)
{
    const GUnitCreatureTemplate* t = c.CreatureTemplate();
    return t && t->HeavyWeight;
}

// A blocking creature in a fighting state that this one cannot walk through:
// a heavy creature passes light ones.
bool BlocksAsFighter(const GUnitCreature& self, const GUnitCreature& other)
{
    if (!(other.Flags & GMapObjectBase::BlocksPath) || !(other.Action.Type & action_fighting))
        return false;
    return !IsHeavy(self) || IsHeavy(other);
}

// The searches' result list, kept from call to call so that the step does not
// allocate one per creature.
GAIMap::NeighbourList& NeighbourScratch()
{
    thread_local GAIMap::NeighbourList list;
    return list;
}

} // namespace

float GUnitCreature::FriendlySlowDown(float allowed) const
{
    if (!Map)
        return allowed;
    const float reach = FollowingReach(*this);
    GAIMap::NeighbourList& found = NeighbourScratch();
    Map->FindCreaturesNear(this, X, Y, static_cast<int32_t>(MapLevel), reach,
                           [](const GUnitCreature* c) { return (c->Action.Type & action_moving) != 0; }, found);
    if (found.empty())
        return allowed;
    const float factor = SimSettings().FriendlyCollisionSlowDownFactor;
    for (const auto& [d2, m] : found) {
        const float dot = Forward2d[0] * m->Forward2d[0] + Forward2d[1] * m->Forward2d[1];
        const float ax = Forward2d[0] + m->Forward2d[0], ay = Forward2d[1] + m->Forward2d[1];
        if (!(dot > 0.0f) || !(X * ax + Y * ay < m->X * ax + m->Y * ay))
            continue;
        const float speed = (m->Action.Flags & GCreatureAction::Run) ? m->RunSpeed : m->WalkSpeed;
        const float closeness = std::min(1.0f, std::sqrt(d2) / (FollowingReach(*m) + reach));
        allowed = std::min(allowed, (1.0f - dot + closeness) * factor * speed * step_seconds);
    }
    return allowed;
}

bool GUnitCreature::EndHeldByFighters(const float point[2], int32_t level) const
{
    if (!Map)
        return false;
    return Map->FindCreaturesNear(this, point[0], point[1], level, FootprintRadius(),
                                  [this](const GUnitCreature* c) { return BlocksAsFighter(*this, *c); },
                                  NeighbourScratch()) > 0;
}

void GUnitCreature::CollisionPush()
{
    if (!Map || !Map->PathMap)
        return;
    const float reach = FollowingReach(*this);
    GAIMap::NeighbourList& found = NeighbourScratch();
    Map->FindCreaturesNear(
        this, PositionEnd[0], PositionEnd[1], static_cast<int32_t>(MapLevel), reach,
        [this](const GUnitCreature* c) {
            const GUnitCreatureTemplate* t = c->CreatureTemplate();
            return t && t->FriendlyCollision && BlocksAsFighter(*this, *c);
        },
        found);
    if (found.empty())
        return;
    float push[2] = {0.0f, 0.0f};
    for (const auto& [d2, other] : found) {
        const float d = std::sqrt(d2);
        if (!(d > 0.0f))
            continue;
        const float r = FollowingReach(*other) + reach;
        const float w = std::clamp((r - d) / r, 0.0f, 1.0f);
        push[0] += (X - other->PositionEnd[0]) / d * w;
        push[1] += (Y - other->PositionEnd[1]) / d * w;
    }
    auto normalise = [](float v[2]) {
        const float n = std::sqrt(v[0] * v[0] + v[1] * v[1]);
        if (n > 0.0f) {
            v[0] /= n;
            v[1] /= n;
        }
    };
    normalise(push);
    const float step[2] = {PositionEnd[0] - X, PositionEnd[1] - Y};
    const float length = std::sqrt(step[0] * step[0] + step[1] * step[1]);
    float direction[2] = {push[0], push[1]};
    if (length > 0.0f) {
        direction[0] = push[0] + step[0] / length;
        direction[1] = push[1] + step[1] / length;
        if (direction[0] == 0.0f && direction[1] == 0.0f) {
            // Straight against the push: step aside to the right.
            direction[0] = step[1];
            direction[1] = -step[0];
        } else
            normalise(direction);
    }
    const float force = SimSettings().CollisionForce * step_seconds;
    const gpath_location candidate{X + direction[0] * force, Y + direction[1] * force, static_cast<int32_t>(MapLevel)};
    if (Map->PathMap->is_passable(candidate, PathRadius())) {
        PositionEnd[0] = candidate.x;
        PositionEnd[1] = candidate.y;
    }
}
