// The creature's render twin for the buffer a step fills: a straight movement
// from where the creature stood to PositionEnd and, while the unit AI runs, a
// turn from the facing shown last step towards the real one, at most the
// template's TurnSpeed a step. Drawn once a step: by the state's collision
// and twin, else at the end of the step.
#include "game/unit_creature.h"

#include "game/battalion.h"
#include "game/step.h"
#include "scenario/scenario.h"
#include "scene/twin_movement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The elevation the creature would have at (x, y) on its level.
float ElevationAt(const GUnitCreature& c, float x, float y)
{
    if (!c.Map)
        return c.Elevation;
    if (c.MapLevel == 0) {
        const float terrain = c.Map->GetTerrainHeight(x, y);
        const float mesh = c.Map->WalkMeshHeight(x, y, 0, &c, nullptr);
        return std::isnan(mesh) ? terrain : std::max(terrain, mesh);
    }
    if (c.MapLevel == 1) {
        const float mesh = c.Map->WalkMeshHeight(x, y, 1, &c, nullptr);
        if (!std::isnan(mesh))
            return std::max(c.Map->GetTerrainHeight(x, y), mesh);
    }
    return c.Elevation;
}

// The facing after one step's turn from `from` towards `to`.
void Turn(const float from[2], const float to[2], float largest, float out[2])
{
    const float angle = std::acos(std::clamp(from[0] * to[0] + from[1] * to[1], -1.0f, 1.0f));
    if (!(angle > largest)) {
        out[0] = to[0];
        out[1] = to[1];
        return;
    }
    const float side = from[0] * to[1] - to[0] * from[1];
    const float a = side < 0.0f ? -largest : largest; // negative: clockwise
    const float c = std::cos(a), s = std::sin(a);
    out[0] = from[0] * c - from[1] * s;
    out[1] = from[0] * s + from[1] * c;
}

} // namespace

void GUnitCreature::UpdateTwin(int buffer)
{
    if (!TwinSynced)
        SyncCreatureTwin(buffer);
    TwinSynced = false;
}

void GUnitCreature::SyncCreatureTwin(int buffer)
{
    TwinSynced = true;
    const GUnitCreatureTemplate* t = CreatureTemplate();
    const GScenario* scenario = Scenario();
    const bool unseen = t && t->VisibleOnlyByOwner && !(scenario && scenario->Settings().DrawHiddenUnits) &&
                        Player != LocalPlayer();
    const bool fogged = t && t->HideInFogofWar && scenario && scenario->FogHides(*Map, X, Y);
    if (!t || !CurMesh || (Flags & Garrisoned) || unseen || fogged) {
        GFXModeledObject*& twin = Twins.twins[buffer & 1];
        if (twin)
            twin->QueueDelete();
        twin = nullptr;
        Children.HideGFX(buffer, AnimationPosition);
        return;
    }
    GFXModeledObject* twin = Twins.GetOrCreateMasked(buffer, ID, Template, CurMesh, CurPlayerMask, t->MaxDrawDistance);
    twin->battalionId = Battalion ? Battalion->ID : 0;
    const bool ai = UnitAIEnabled();
    if (ai) {
        // The transform shows last step's facing; the movement turns it.
        Forward[0] = TurnMemory[0];
        Forward[1] = TurnMemory[1];
        Forward[2] = 0.0f;
    }
    SyncGFXTwin(*twin);
    if (ai) {
        Forward[0] = Forward2d[0];
        Forward[1] = Forward2d[1];
        Forward[2] = 0.0f;
    }

    const float start[3] = {X, Y, ElevationAt(*this, X, Y) + Hover};
    const float end[3] = {PositionEnd[0], PositionEnd[1], ElevationAt(*this, PositionEnd[0], PositionEnd[1]) + Hover};
    if (!ai)
        twin->SetStraitMovement(start, end);
    else {
        float facing[2];
        Turn(TurnMemory, Forward2d, t->TurnSpeed * step_seconds * std::numbers::pi_v<float> / 180.0f, facing);
        const float from_forward[3] = {TurnMemory[0], TurnMemory[1], 0.0f};
        const float to_forward[3] = {facing[0], facing[1], 0.0f};
        twin->SetStraitAndTurningMovement(start, end, from_forward, to_forward);
        TurnMemory[0] = facing[0];
        TurnMemory[1] = facing[1];
    }
    FinishTwin(*twin, buffer);
}
