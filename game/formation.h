// Formations of a battalion template and the slot placer of a formation move.
//
// A formation is a list of points (x along the depth, y across); every
// formation of a template holds MaxMemberCap points. Formations are kept by
// key in an ordered table, so "the first formation" is the lowest key in
// every build.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/unit_creature.h"
#include "pathfinding/formation_path.h"
#include "script/object_ref.h"

struct GFormationPoint {
    float x = 0.0f, y = 0.0f;
};

using GFormation = std::vector<GFormationPoint>;

class GBattalionTemplate : public GUnitCreatureTemplate {
public:
    using GUnitCreatureTemplate::GUnitCreatureTemplate;

    bool IsBattalion() const override { return true; }
    GBattalionTemplate* AsBattalion() override { return this; }
    const GBattalionTemplate* AsBattalion() const override { return this; }
    // A "BattalionTemplate" handle.
    int PushScriptValue(LuaState* L) override;

    // Half the diagonal of the first formation's box plus the creature's
    // radius at its larger scale; builds the default formation when none exists.
    float GetRadius() const override;

    // The default formation (key 0) when the template has none, else every
    // formation resized to MaxMemberCap points.
    void EnsureFormations();
    void BuildDefaultFormation();
    // The lowest key's formation, or none.
    const GFormation* FirstFormation() const;
    const GFormation* FindFormation(int32_t key) const;

    // Replaces the points of the formation of the key (made when absent) by
    // the pairs; an empty result, or the error text when the count is not
    // MaxMemberCap pairs.
    std::string AddFormation(int32_t key, const std::vector<float>& values);

    // Truncated and clamped to 1..64.
    static int32_t ClampMemberCap(double value);

    std::map<int32_t, GFormation> Formations;
    int32_t DefaultFormation = 1;
    int32_t MaxMemberCap = 9;
    int32_t InitialMemberCap = 9;
    float IgnoreAttackTaskDistance = 1500.0f;
    float PathSize = 8.0f;  // the clearance of new battalions' layout
    CLuaObjectRef OnBattalionIdle, OnBattalionDeath, OnBattalionHeartBeat;

private:
    // The spacing radius of one member.
    float MemberRadius() const;
};

// The box of a formation's points: minimum and extents (depth, width).
struct GFormationBox {
    float min_x = 1e6f, min_y = 1e6f;
    float extent_x = 0.0f, extent_y = 0.0f;
};
GFormationBox FormationBox(const GFormation& points, size_t count);

// Lays each member's slot at the destination and its start slot behind the
// route's first leg, then swaps members while that shortens their total walk
// to the start slots.
class cset_formation : public gpathmap::cset_formation {
public:
    float facing_x = 0.0f, facing_y = 0.0f;  // (0, 0): from the route's last leg
    const GFormationPoint* next_point = nullptr;
    size_t point_count = 0;  // slots past the last point stand at (0, 0)
    float min_x = 0.0f, min_y = 0.0f;
    float extent_x = 0.0f, extent_y = 0.0f;

    void PlaceSlots(float x, float y, int32_t level, const cpath_path& route,
                    std::vector<gpath_formation_slot>& slots) override;
};
